// Writes small valid inputs for the harnesses into a folder:
//   fuzz_seeds <folder>  ->  <folder>/kav/*, <folder>/keyword/*, <folder>/memfile/*, <folder>/shader_tokens/*
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "FoundationTestSupport.h"

namespace {

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> Archive(const std::vector<KAVTestMember>& members) {
    return BuildKAV(members).bytes;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> Text(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 1;
    }
    const std::string root = argv[1];
    for (const char* sub : {"", "/kav", "/keyword", "/memfile", "/shader_tokens"}) mkdir((root + sub).c_str(), 0755);

    Save(root + "/kav/empty.kav", Archive({}));
    Save(root + "/kav/plain.kav", Archive({{"A.TXT", "hello"}}));
    Save(root + "/kav/mixed.kav", Archive({{"SCENE.SCN", "NAME=\"x\"\n", false, KAVTYPE_SCN},
                                           {"MODEL.VXR", std::string(300, 'm'), true, KAVTYPE_VXR},
                                           {"PIC.BMP", "BM....", false, KAVTYPE_BMP},
                                           {"EMPTY.DAT", "", true}}));

    Save(root + "/keyword/scene.txt",
         Text("// a scene\nNAME=\"Main scene\"\nMESH=(box.vxr,12)\n  POS=(1.5,-2,3e2) ROT=(0,90,0,1)\n"
              "LIGHT=(sun,spot,4,5,extra)\nCOUNT=7 TEX=(a,b,c,d,e,f,g,h,i)\n}\n\r\n"));
    Save(root + "/keyword/ints.txt", Text("SIZE=(640,480,32,1)\nBAD=(x,,99999999999,)\nF=(nan,inf,1e40)\n"));

    std::vector<uint8_t> mem = {4, 0, 0, 0};
    const uint8_t program[] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 8,   0,   0, 0, 0, 0, 0, 0,
                               0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 255, 255, 0, 0, 0, 0, 0, 0};
    mem.insert(mem.end(), program, program + sizeof program);
    for (int i = 0; i < 40; ++i) mem.push_back(uint8_t(i));
    Save(root + "/memfile/ops.bin", mem);

    // Token streams in Direct3D 9's layout (see tests/d3d9/ShaderTokenKit.h):
    // vs_1_1 dcl_position v0, m4x4 oPos, v0, c0, mov oD0, c[a0.x + 4];
    Save(root + "/shader_tokens/vs11.bin",
         Words({0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000,
                0x00000001, 0xD00F0000, 0xA0E42004, 0x0000FFFF}));
    // vs_2_0 defi i0, rep i0, add r0, r0, c0, endrep, mov oPos, r0
    Save(root + "/shader_tokens/vs20.bin",
         Words({0xFFFE0200, 0x05000030, 0xF00F0000, 3, 0, 1, 0, 0x01000026, 0xF0E40000, 0x03000002, 0x800F0000,
                0x80E40000, 0xA0E40000, 0x00000027, 0x02000001, 0xC00F0000, 0x80E40000, 0x0000FFFF}));
    // ps_2_0 dcl t0, dcl_2d s0, texld r0, t0, s0, mov oC0, r0
    Save(root + "/shader_tokens/ps20.bin",
         Words({0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042,
                0x800F0000, 0xB0E40000, 0xA0E40800, 0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF}));
    // ps_1_1 tex t0, texm3x3pad t1, t0 (x2), texm3x3vspec t3, t0, mul r0, t3, v0
    Save(root + "/shader_tokens/ps11.bin",
         Words({0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000049, 0xB00F0001, 0xB0E40000, 0x00000049, 0xB00F0002,
                0xB0E40000, 0x0000004D, 0xB00F0003, 0xB0E40000, 0x00000005, 0x800F0000, 0xB0E40003, 0x90E40000,
                0x0000FFFF}));
    return 0;
}
