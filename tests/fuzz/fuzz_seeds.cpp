// Writes small valid inputs for the harnesses into a folder:
//   fuzz_seeds <folder>  ->  <folder>/kav/*, <folder>/keyword/*, <folder>/memfile/*,
//                            <folder>/images/* (for tests/fuzz_images)
//                            <folder>/shaderasm/*
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FoundationTestSupport.h"
#include "ImageFile.h"

namespace {

// Builds small, well-formed starting inputs in memory and writes them under the folder named on
// the command line, one subfolder per kind of input. The helpers below return byte vectors, from
// which main pairs each result with a path and hands it to this function. An empty vector still
// creates its file, with length zero. The folders must be made before the first write, since
// opening a file creates no directories.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> Archive(const std::vector<KAVTestMember>& members) {
    return BuildKAV(members).bytes;
}

// The length comes from strlen, so the saved file carries no terminating zero, and a zero byte
// inside the literal would cut the text short.
std::vector<uint8_t> Text(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// A small picture with alpha, written by the image layer's own writers.
std::vector<uint8_t> Picture(D3DXIMAGE_FILEFORMAT kind, bool alpha) {
    // At three bytes a pixel a 9-pixel row takes 27 bytes, so a BMP of that depth has to pad each
    // row to 28.
    vxd3dx::ArgbImage img(9, 7);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) img.At(x, y) = vxd3dx::MakeArgb(x * 28, x * 30, y * 36, (x ^ y) * 20);
    std::vector<uint8_t> out;
    vxd3dx::EncodeImage(img, alpha, kind, out);
    return out;
}

// A 4 x 2 run-length TGA (type 10, 24-bit, top-left origin): one repeat
// packet and one raw packet.
std::vector<uint8_t> RunLengthTga() {
    std::vector<uint8_t> f = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20};
    // 0x84 repeats one pixel 0x04 + 1 = 5 times and 0x02 introduces 2 + 1 = 3 raw pixels, together
    // the 8 of a 4 x 2 picture. The run crosses from the first row into the second. Keep the sum
    // at 8 when changing a packet or the size.
    const uint8_t packets[] = {0x84, 10, 20, 30, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    f.insert(f.end(), packets, packets + sizeof packets);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 1;
    }
    const std::string root = argv[1];
    // The empty suffix comes first so the root exists before its subfolders. mkdir makes one level
    // only, so the root's parent must already exist; folders left from an earlier run are kept.
    for (const char* sub : {"", "/kav", "/keyword", "/memfile", "/images", "/shaderasm"})
        mkdir((root + sub).c_str(), 0755);

    Save(root + "/kav/empty.kav", Archive({}));
    Save(root + "/kav/plain.kav", Archive({{"A.TXT", "hello"}}));
    Save(root + "/kav/mixed.kav", Archive({{"SCENE.SCN", "NAME=\"x\"\n", false, KAVTYPE_SCN},
                                           {"MODEL.VXR", std::string(300, 'm'), true, KAVTYPE_VXR},
                                           {"PIC.BMP", "BM....", false, KAVTYPE_BMP},
                                           {"EMPTY.DAT", "", true}}));

    Save(root + "/keyword/scene.txt",
         Text("// a scene\nNAME=\"Main scene\"\nMESH=(box.vxr,12)\n  POS=(1.5,-2,3e2) ROT=(0,90,0,1)\n"
              "LIGHT=(sun,spot,4,5,extra)\nCOUNT=7 TEX=(a,b,c,d,e,f,g,h,i)\n}\n\r\n"));
    // Number edge cases: an empty field, an integer beyond 32 bits, and 1e40, which exceeds the
    // largest float of about 3.4e38.
    Save(root + "/keyword/ints.txt", Text("SIZE=(640,480,32,1)\nBAD=(x,,99999999999,)\nF=(nan,inf,1e40)\n"));

    std::vector<uint8_t> mem = {4, 0, 0, 0};
    const uint8_t program[] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 8,   0,   0, 0, 0, 0, 0, 0,
                               0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 255, 255, 0, 0, 0, 0, 0, 0};
    mem.insert(mem.end(), program, program + sizeof program);
    // The tail counts 0 to 39, so each byte's value gives its own offset there.
    for (int i = 0; i < 40; ++i) mem.push_back(uint8_t(i));
    Save(root + "/memfile/ops.bin", mem);

    Save(root + "/images/alpha.bmp", Picture(D3DXIFF_BMP, true));
    Save(root + "/images/plain.bmp", Picture(D3DXIFF_BMP, false));
    Save(root + "/images/alpha.png", Picture(D3DXIFF_PNG, true));
    Save(root + "/images/plain.jpg", Picture(D3DXIFF_JPG, false));
    Save(root + "/images/runs.tga", RunLengthTga());
    // Shader texts: every version, the preprocessor, modifiers and flow.
    Save(root + "/shaderasm/vs11.vsh", Text("vs.1.1\n#ifdef ALTPROFILE\ndcl_position v0\n#endif\n"
                                            "mov a0.x, v0.x\nmov r0, BASE\nmul r1, v0.x, c0\nmad r1, v0.y, c1, r1\n"
                                            "m4x4 oPos, r1, c4 ; clip\nmov oT0.xy, -v0\n"));
    // With LIGHTS defined as 3 and ALTPROFILE defined, as the assembler harness does, the first
    // branch is kept and i0 drives the loop: three passes with aL at 0, 1 and 2, reading c72 to
    // c74.
    Save(root + "/shaderasm/vs20.vsh", Text("vs_2_0\n#if LIGHTS > 1 && defined(ALTPROFILE)\ndefi i0, 3, 0, 1, 0\n"
                                            "#elif 1\n#else\n#endif\ndcl_texcoord1 v1\nloop aL, i0\n"
                                            "add r0, r0, c[aL + 72]\nendloop\nif b0\ncall l0\nendif\nret\n"
                                            "label l0\nsincos r1.xy, r0.x, c0, c1\nret\n"));
    Save(root + "/shaderasm/ps11.psh", Text("ps_1_1\n#define HALF 0.5\ndef c0, HALF, HALF, HALF, 1\ntex t0\n"
                                            "texm3x3pad t1, t0_bx2\nmul_x2 r0, t0, v0\n"
                                            "+add_sat r0.a, 1 - t0, c0_bias\n"));
    // The block comment spans a line end and an instruction follows it on the same line, so
    // dropping the comment must not drop the instruction.
    Save(root + "/shaderasm/ps20.psh", Text("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexldp r0, t0, s0\n"
                                            "/* a\ncomment */ mad_sat_pp oC0, r0, v0, -r1.x\ntexkill t0\n"));
    return 0;
}
