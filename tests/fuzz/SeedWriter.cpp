// Writes the seed corpora the fuzz harnesses start from, each file made by our
// own writers (or, for formats we only read, built field by field here), and
// the reproducers of faults found before the fuzzers ran in CI, rebuilt from
// their descriptions:
//   write_fuzz_seeds <corpus> [<regressions>]  ->  <folder>/<harness>/<file>
// The committed files in tests/fuzz/corpus and tests/fuzz/regressions come
// from this program (cmake --build build-fuzz --target seed_corpus); its
// output is the same on every run, so regenerating changes only what a writer
// changed. Crash files the fuzzers find later go into the regression folder
// as they are; they are not made here.
//
// A new harness's seeds: add rows to Seeds() below, naming the harness's
// target. Keep each seed small (a few hundred bytes to a few KB) and valid;
// the fuzzer damages them itself.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "AnimationWriter.h"
#include "DdsFile.h"
#include "EngineStateSupport.h"
#include "FontSheet.h"
#include "ImageFile.h"
#include "JpegFixtures.h"
#include "MaterialLib.h"
#include "MeshFixtures.h"
#include "PixelConversion.h"
#include "ShaderAssembler.h"
#include "TestHost.h"
#include "TestVideo.h"
#include "ViewerSettings.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::vector<std::string> harnesses;  // targets whose corpus gets the file
    std::string file;
    std::function<Bytes()> make;
};

// ---- Writers of the formats the seeds use ----

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// head, then link times, then tail.
Bytes Chain(const std::string& head, const char* link, int times, const char* tail) {
    std::string s = head;
    for (int k = 0; k < times; ++k) s += link;
    s += tail;
    return Bytes(s.begin(), s.end());
}

const std::string kMain = "float4 main(float4 p : POSITION) : POSITION {\n    ";

// Macros M0 (base) to M14, each twice the one before: M14 is base 16384 times.
std::string Doubling(const char* base) {
    std::string s = "#define M0 " + std::string(base) + "\n";
    for (int i = 1; i <= 14; ++i)
        s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    return s;
}

// A file's bytes; empty when it cannot be read (the seed is then refused).
Bytes FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian words, as a shader token stream is stored.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

// A token stream from our shader assembler.
Bytes Assembled(const char* text) {
    std::vector<uint32_t> tokens;
    vxd3dx::ShaderDiagnostic diag;
    if (!vxd3dx::AssembleShaderText(text, tokens, diag)) return {};
    Bytes bytes;
    for (uint32_t w : tokens)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

Bytes Archive(const std::vector<KAVTestMember>& members) {
    return BuildKAV(members).bytes;
}

std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A small picture with every channel varying, alpha included.
vxd3dx::ArgbImage Pattern(uint32_t w, uint32_t h) {
    vxd3dx::ArgbImage image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.At(x, y) = vxd3dx::MakeArgb(255 - 16 * (x ^ y), 32 * x, 32 * y, 8 * (x + y));
    return image;
}

Bytes Encoded(D3DXIMAGE_FILEFORMAT kind, bool alpha, uint32_t w = 8, uint32_t h = 8) {
    Bytes out;
    if (vxd3dx::EncodeImage(Pattern(w, h), alpha, kind, out) != vxd3dx::Status::Ok) out.clear();
    return out;
}

// A DDS file with a full or partial level chain, each level the pattern.
Bytes Dds(D3DFORMAT format, uint32_t w, uint32_t h, uint32_t levelCount, uint32_t faces) {
    const bool dxt = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
    const size_t unit = format == D3DFMT_DXT1 ? 8 : dxt ? 16 : format == D3DFMT_R5G6B5 ? 2 : 4;
    std::vector<Bytes> store;
    store.reserve(size_t(faces) * levelCount);  // the rects point into it
    std::vector<vxd3dx::ConstPixelRect> rects;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levelCount; ++level) {
            const uint32_t lw = w >> level ? w >> level : 1, lh = h >> level ? h >> level : 1;
            const size_t pitch = dxt ? (lw + 3) / 4 * unit : lw * unit;
            const size_t rows = dxt ? (lh + 3) / 4 : lh;
            store.emplace_back(pitch * rows);
            vxd3dx::PixelRect rect{store.back().data(), pitch, lw, lh, format, nullptr};
            if (vxd3dx::WritePixels(Pattern(lw, lh), rect) != vxd3dx::Status::Ok) return {};
            rects.push_back(rect);
        }
    }
    Bytes out;
    if (vxd3dx::WriteDds(format, w, h, levelCount, faces, rects, out) != vxd3dx::Status::Ok) out.clear();
    return out;
}

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A TGA header: no image ID unless given, the colour map as described.
Bytes TgaHeader(uint8_t type, uint32_t w, uint32_t h, uint8_t bits, uint8_t descriptor, uint32_t mapLength = 0,
                uint8_t mapBits = 0, const char* id = "") {
    Bytes b;
    b.push_back(uint8_t(std::strlen(id)));
    b.push_back(mapLength ? 1 : 0);
    b.push_back(type);
    Put16(b, 0);  // first colour-map index
    Put16(b, mapLength);
    b.push_back(mapBits);
    Put16(b, 0);  // origin x, y
    Put16(b, 0);
    Put16(b, w);
    Put16(b, h);
    b.push_back(bits);
    b.push_back(descriptor);
    b.insert(b.end(), id, id + std::strlen(id));
    return b;
}

// TGA files of the main kinds: true colour plain and run-length, colour
// mapped, grey.
Bytes Tga(uint8_t type) {
    const vxd3dx::ArgbImage image = Pattern(8, 8);
    Bytes b;
    switch (type) {
        case 2:  // 32 bits, top-left origin, eight alpha bits
            b = TgaHeader(2, 8, 8, 32, 0x28, 0, 0, "seed");
            for (uint32_t p : image.pixels) {
                for (int shift : {0, 8, 16, 24}) b.push_back(uint8_t(p >> shift));
            }
            break;
        case 10:  // 24 bits run-length: each row one run and one raw packet
            b = TgaHeader(10, 8, 8, 24, 0);
            for (uint32_t y = 0; y < 8; ++y) {
                b.push_back(0x80 | 3);  // four pixels of one colour
                for (int shift : {0, 8, 16}) b.push_back(uint8_t(image.At(0, y) >> shift));
                b.push_back(3);  // four raw pixels
                for (uint32_t x = 4; x < 8; ++x)
                    for (int shift : {0, 8, 16}) b.push_back(uint8_t(image.At(x, y) >> shift));
            }
            break;
        case 1:  // 8-bit indices into a 16-entry map of 24 bits
            b = TgaHeader(1, 8, 8, 8, 0, 16, 24);
            for (uint32_t i = 0; i < 16; ++i) {
                b.push_back(uint8_t(16 * i));
                b.push_back(uint8_t(255 - 16 * i));
                b.push_back(uint8_t(i * 7));
            }
            for (uint32_t i = 0; i < 64; ++i) b.push_back(uint8_t(i % 16));
            break;
        case 3:  // 8-bit grey
            b = TgaHeader(3, 8, 8, 8, 0);
            for (uint32_t p : image.pixels) b.push_back(uint8_t(p >> 8));
            break;
    }
    return b;
}

// A library image for the material library harness: its first byte picks
// the current form (0), then the count and the records.
Bytes MaterialLibrary(const std::vector<const Material*>& materials) {
    Bytes out = {0};
    const uint32_t n = uint32_t(materials.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    for (const Material* m : materials) MaterialLib::EncodeMaterial(m, out);
    return out;
}

// Two materials: a plain one, and one with a unique texture, an animated
// stage with a frame order and a video stage.
Bytes TwoMaterials() {
    Material plain, staged;
    plain.SetName("PLAIN");
    staged.SetName("STAGED");
    staged.SetNumStages(3);
    staged.SetNumLevelStages(1, 3);
    staged.GetStage(0)->SetName("wall.tga", TEXF_UNIQUE);
    TextureStage* frames = staged.GetStage(1);
    frames->SetName("water.bmp", 0);
    frames->SetFrameCount(3);
    const uint32_t order[] = {0, 1, 2, 1};
    frames->SetFrameOrder(order, 4);
    frames->SetAnimRate(12.0f);
    staged.GetStage(2)->SetName("intro", TEXF_VIDEO);
    return MaterialLibrary({&plain, &staged});
}

// The same library in the old form (first byte 1): each level's shader
// name takes 4 bytes instead of 64, and 4 more bytes follow the extra bytes.
// Built from the current form's records, field by field.
Bytes OldFormLibrary(const std::vector<const Material*>& materials) {
    constexpr size_t kHead = 64 + 4 + 16 * 4 + 3 * 4;  // name, flags, colours, blends, power
    constexpr size_t kProps = 8 * (ShaderProp::kNameSize + 8);
    Bytes out = {1};
    const uint32_t n = uint32_t(materials.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    for (const Material* m : materials) {
        Bytes record;
        MaterialLib::EncodeMaterial(m, record);
        size_t at = 0;
        auto copy = [&](size_t count) {
            out.insert(out.end(), record.begin() + long(at), record.begin() + long(at + count));
            at += count;
        };
        copy(kHead);
        for (int level = 0; level < 3; ++level) {
            copy(8);  // first stage, stage count
            copy(4);  // the short shader name
            at += 60;
            copy(kProps);
        }
        copy(32);  // extra bytes
        out.insert(out.end(), 4, 0);
        copy(record.size() - at);  // stage count and stages as they are
    }
    return out;
}

// A plain material and one with a level shader and a stage, for the old form.
Bytes OldFormMaterials() {
    Material plain, staged;
    plain.SetName("OLDPLAIN");
    staged.SetName("OLDSTAGED");
    staged.SetNumStages(2);
    staged.SetNumLevelStages(1, 2);
    staged.SetShaderName(1, "L1");  // fits the old form's 4 bytes
    staged.GetStage(0)->SetName("old.bmp", 0);
    TextureStage* frames = staged.GetStage(1);
    frames->SetName("anim.tga", 0);
    frames->SetFrameCount(2);
    const uint32_t order[] = {1, 0};
    frames->SetFrameOrder(order, 2);
    return OldFormLibrary({&plain, &staged});
}

// A 16x16, three-frame video made with FFmpeg's encoders.
Bytes Video(const char* container) {
    TestVideoSettings small;
    small.width = 16;
    small.height = 16;
    small.frames = 3;
    small.container = container;
    return MakeTestVideo(small);
}

// The Texture plug-in's saved data, as the host writes it.
Bytes PluginScene(bool picked, bool chunksOnly) {
    if (!PluginLibrary::Get().Loaded()) return {};
    auto map = NewMap();
    if (picked) {
        PickBitmap(map->Block(), "C:\\maps\\wall01.tga");
        map->Block()->SetValue(9, 0, 5);      // animation "Random"
        map->Block()->SetValue(20, 0, 0.5f);  // mip bias
    }
    return chunksOnly ? SaveMapChunks(map->Map()) : SaveScene(map->Map());
}

// A font grid as the grid harness reads it: format byte, width, rows of
// 32-bit or 16-bit (A1R5G5B5) pixels.
Bytes FontGrid(int columns, int rows, int cellWidth, int cellHeight, bool sixteen) {
    const vxtest::FontSheet sheet =
        vxtest::MakeFontSheet(columns, rows, cellWidth, cellHeight, [](int k) { return 1 + k % 3; });
    Bytes out = {uint8_t(sixteen ? 1 : 4), uint8_t(sheet.width), uint8_t(sheet.width >> 8)};
    for (uint32_t p : sheet.pixels) {
        if (sixteen) {
            const uint32_t v = (p >> 31) << 15 | ((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31);
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
        } else {
            out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
        }
    }
    return out;
}

// A small animation file of the kind the flags name: 8 frames a second,
// tracks "ARM" (3 keys turning about y), "HAND" (1 key) and "EMPTY", or two
// groups of record blocks.
Bytes AnimationSeed(uint32_t flags) {
    anm::Description d;
    d.name = "seed";
    d.flags = flags;
    d.framesPerSecond = 8.0f;
    d.duration = 0.5f;
    anm::Track arm{"ARM", -1, {}};
    for (int k = 0; k < 3; ++k) {
        anm::Key key;
        key.time = float(k);
        key.position = {float(k), 0, 1};
        key.rotation = anm::AxisAngle(0, 1, 0, 0.7f * float(k));
        arm.keys.push_back(key);
    }
    d.tracks = {arm, anm::Track{"HAND", -1, {anm::Key{}}}, anm::Track{"EMPTY", -1, {}}};
    d.groups = {{2, 1}, {0}};
    return anm::Encode(d);
}

// ---- The seeds, harness by harness ----

std::vector<Seed> Seeds() {
    const std::vector<std::string> kav = {"fuzz_kav", "fuzz_kav_list"};
    const std::vector<std::string> images = {"fuzz_image_files"};
    const std::vector<std::string> dds = {"fuzz_image_files", "fuzz_dds_layout"};
    std::vector<Seed> seeds = {
        // KAV archives, with members stored and compressed.
        {kav, "empty.kav", [] { return Archive({}); }},
        {kav, "plain.kav",
         [] {
             return Archive({{"A.TXT", "hello"}});
         }},
        {kav, "mixed.kav",
         [] {
             return Archive({{"SCENE.SCN", "NAME=\"x\"\n", false, KAVTYPE_SCN},
                             {"MODEL.VXR", std::string(300, 'm'), true, KAVTYPE_VXR},
                             {"PIC.BMP", "BM....", false, KAVTYPE_BMP},
                             {"EMPTY.DAT", "", true}});
         }},
        {kav, "images.kav",
         [] {
             return Archive({{"WALL.BMP", AsString(Encoded(D3DXIFF_BMP, false, 4, 4)), true, KAVTYPE_BMP},
                             {"SKY.DDS", AsString(Dds(D3DFMT_DXT1, 8, 8, 4, 1)), false, KAVTYPE_DDS}});
         }},

        // The writer's list files: names with either separator and either
        // line end, wildcards (one matching nothing), an empty line, a
        // folder's files, a line as long as one read takes; and two lines
        // naming one member, which the writer refuses.
        {{"fuzz_kav_list_file"},
         "lines.txt",
         [] { return Text("in\\ONE.TXT\r\nin/two.txt\n\nin\\Sub\\*.*\nin\\EMPTY.DAT"); }},
        {{"fuzz_kav_list_file"},
         "wildcards.txt",
         [] {
             // The long line fills the writer's read exactly (127 characters).
             return Text(("in\\*.TXT\nin\\Sub\\THREE.SCN\nin\\*.NONE\nin\\Sub\\" + std::string(116, 'L') +
                          ".TXT\nin\\Sub\\FOUR.VXR\n")
                             .c_str());
         }},
        {{"fuzz_kav_list_file"}, "same-member.txt", [] { return Text("in\\ONE.TXT\nin/one.txt\n"); }},
        // Archives whose members are extracted: plain names and a subfolder,
        // then names that try to leave the folder or name a device.
        {{"fuzz_kav_extract"},
         "plain.kav",
         [] {
             return Archive({{"OK.TXT", "fine"}, {"SUB\\DEEP.TXT", std::string(200, 'd'), true}, {"EMPTY", ""}});
         }},
        {{"fuzz_kav_extract"},
         "climbing.kav",
         [] {
             return Archive({{"..\\ESCAPE.TXT", "out"},
                             {"SUB\\..\\..\\UP.TXT", "up"},
                             {"../SLASH.TXT", "up"},
                             {"SUB/../../../ROOT.TXT", "up"},
                             {"..", "dots"},
                             {"...", "three dots"}});
         }},
        {{"fuzz_kav_extract"},
         "absolute.kav",
         [] {
             return Archive({{"\\ROOT.TXT", "abs"},
                             {"/tmp/ABS.TXT", "abs"},
                             {"C:\\DRIVE.TXT", "drive"},
                             {"c:REL.TXT", "drive"},
                             {"SUB\\C:\\INNER.TXT", "inner"}});
         }},
        {{"fuzz_kav_extract"},
         "devices.kav",
         [] {
             return Archive({{"CON", "c"}, {"NUL.TXT", "n"}, {"AUX", "a"}, {"COM1", "1"}, {"LPT1.TXT", "l"},
                             {"SUB\\PRN", "p"}});
         }},
        {{"fuzz_kav_extract"},
         "long-names.kav",
         [] {
             return Archive({{std::string(235, 'L'), "longest"},
                             {"SUB\\" + std::string(230, 'S'), "deep"},
                             {std::string(120, 'A') + "\\" + std::string(114, 'B'), "no such folder"}});
         }},

        // Bitmap font grids: 32-bit and 16-bit pixels.
        {{"fuzz_font_grid"}, "grid32.bin", [] { return FontGrid(4, 3, 5, 6, false); }},
        {{"fuzz_font_grid"}, "grid16.bin", [] { return FontGrid(3, 2, 4, 5, true); }},

        // Keyword text: scene-like lines, numbers at their limits, cut lines.
        {{"fuzz_keyword"},
         "scene.txt",
         [] {
             return Text(
                 "// a scene\nNAME=\"Main scene\"\nMESH=(box.vxr,12)\n  POS=(1.5,-2,3e2) ROT=(0,90,0,1)\n"
                 "LIGHT=(sun,spot,4,5,extra)\nCOUNT=7 TEX=(a,b,c,d,e,f,g,h,i)\n}\n\r\n");
         }},
        {{"fuzz_keyword"},
         "ints.txt",
         [] { return Text("SIZE=(640,480,32,1)\nBAD=(x,,99999999999,)\nF=(nan,inf,1e40)\n"); }},

        // Scene files: every block kind, nested, with includes of the fixture
        // file and of the input itself.
        {{"fuzz_scene_file"},
         "views_lights.scn",
         [] {
             return Text(
                 "//DescFile=seed\nAMBIENTCOLOR=(10,20,30)\nFOGMODE=LINEAR\nFOGIN=(5)\nFOGOUT=(50)\n"
                 "REFLECTPLANE=(0,1,0,2)\nVIEW=(MAIN)\nPOS=(0,0,10)\nFOV=(90,60)\nCLIPPLANES=(1,100)\n"
                 "SIZE=(0.5,1)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\nVIEW=(INSET)\nSIZE=(64,64)\n}\n}\n"
                 "LIGHT=(SUN)\nTYPE=DIRECTIONAL\nDIR=(0,-1,0)\nCOLOR=(255,255,200)\n}\n"
                 "LIGHT=(BOX)\nTYPE=VOLUME\nPLANE0=(1,0,0,5)\nPLANE5=(0,0,1,5)\nCASTSHADOW=TRUE\n}\n");
         }},
        {{"fuzz_scene_file"},
         "instances.scn",
         [] {
             return Text(
                 "INCLUDEFILE=\"INC.SCN\"\nINSTANCE=(CAR)\nMOVEABLE=TRUE\nPOS=(1,2,3)\nORIENT=(0,1.5,0)\n"
                 "VISGROUPS=(1)\nLIGHT=(HEAD)\nTYPE=SPOT\nHOTSPOT=(30)\nRANGE=(0,40)\n}\n"
                 "PROJECTOR=(GLOW)\nTEXMAP=GLOW.DDS\nBLEND=(SRCALPHA,ONE)\n}\nINSTANCE=(WHEEL)\n"
                 "SPECIAL1=(4)\nREFLECTPLANE=(0,0,1,0)\n}\n}\nREFLECTIONMAPPER=(W)\nTYPE=CUBIC\n"
                 "REFLECTOR=(CAR)\n}\n");
         }},
        {{"fuzz_scene_file"},
         "probes_shadows.scn",
         [] {
             return Text(
                 "INSTANCE=(GROUND)\nMESHFILE=TRI.VXR HATTARGET=TRUE SHADOWRECEIVER=(TRUE,TEXTURE)\n}\n"
                 "INSTANCE=(ROCK)\nMESHFILE=TRI.VXR SHADOWCASTER=(DYNAMIC,TEXTURE,0,0,ROCK.BMP)\n"
                 "PROJECTOR=(SPOT)\nPOS=(0,5,0)\nDIR=(1,0,0)\nRADIUS=(3000)\nOFFSET=(10)\nTEXMAP=TRI.VXR\n}\n}\n"
                 "INSTANCE=(MOVER)\nMOVEABLE=TRUE\nMESHFILE=TRI.VXR SHADOWCASTER=(TRUE,SOLID,0,0)\n}\n");
         }},
        // Every block kind with its keys, nested, with the include and the
        // archive of the fixture folder (the include first: it closes the
        // archives named before it); last a projector animated over
        // FRAMES, whose texture then fails to load (no renderer here), as
        // shadow casters would (probes_shadows.scn has them).
        {{"fuzz_scene_file"},
         "every_block.scn",
         [] {
             return Text(
                 "//DescFile=\"Every block\"\nINCLUDEFILE=\"INC.SCN\"\nSEARCHPATH=\".\"\nKAVFILE=EXTRA.KAV\n"
                 "AMBIENTCOLOR=(10,20,30)\nFOGMODE=EXP2\nFOGCOLOR=(40,50,60)\nFOGIN=(5)\nFOGOUT=(500)\n"
                 "FOGDENSITY=(0.01)\nREFLECTPLANE=(0,1,0,0)\n"
                 "VIEW=(MAIN)\nPOS=(0,2,-10)\nORIENT=(0,15,0)\nDIR=(0,0,1)\nFOV=(90,60)\nCOLOR=(0,0,64)\n"
                 "CLIPPLANES=(1,1000)\nSIZE=(1,1)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\n"
                 "VIEW=(INSET)\nSIZE=(0.25,0.25)\nCENTER=(0.8,0.2)\n}\n}\n"
                 "LIGHT=(SUN)\nTYPE=DIRECTIONAL\nDIR=(0,-1,0)\nCOLOR=(255,255,220)\nINTENSITY=(0.8)\n}\n"
                 "LIGHT=(LAMP)\nTYPE=OMNI\nPOS=(0,5,0)\nRANGE=(1,50)\nACTIVE=TRUE\n}\n"
                 "LIGHT=(BEAM)\nTYPE=SPOT\nPOS=(2,6,0)\nDIR=(0,-1,0.2)\nHOTSPOT=(20)\nRANGE=(0,30)\nMOVEABLE=TRUE\n}\n"
                 "LIGHT=(ROOM)\nTYPE=VOLUME\nPLANE0=(1,0,0,5)\nPLANE1=(-1,0,0,5)\nPLANE2=(0,1,0,5)\n"
                 "PLANE3=(0,-1,0,5)\nPLANE4=(0,0,1,5)\nPLANE5=(0,0,-1,5)\nCASTSHADOW=TRUE\n}\n"
                 "INSTANCE=(GROUND)\nMESHFILE=TRI.VXR LODIN=(0) LODOUT=(1000) ZBIAS=(1) VISIBLE=TRUE HATTARGET=TRUE "
                 "COLLTARGET=TRUE SPHERETARGET=TRUE ZBUFFER=TRUE DEFORMABLE=FALSE SHADOWRECEIVER=(TRUE,TEXTURE) "
                 "REFLECT=TRUE\nPOS=(0,0,0)\nORIENT=(0,0,0)\nVISGROUPS=(3)\nSTAMP=TRUE\nPLANES=(2)\nSPECIAL1=(4)\n"
                 "SPECIAL2=(8)\nREFLECTPLANE=(0,1,0,0)\n"
                 "INSTANCE=(CAR)\nMOVEABLE=TRUE\nMESHFILE=BOX.VXR\nBILLBOARD=FALSE\nRENDER=TRUE\nACTOR=DRIVER\n"
                 "RESPONSE=(DRIVER,HIT)\n"
                 "LIGHT=(HEAD)\nTYPE=SPOT\nPOS=(0,1,2)\nDIR=(0,0,1)\nHOTSPOT=(30)\nRANGE=(0,40)\n}\n}\n}\n"
                 "REFLECTIONMAPPER=(MIRROR)\nTYPE=CUBIC\nTEXTURESIZE=(64)\nUPDATERATE=(2)\nSTATICSWITCH=(1)\n"
                 "TRACKINGINS=GROUND\nREFLECTOR=(GROUND)\n}\n"
                 // Last, as its texture needs a renderer the harness has not.
                 "INSTANCE=(LAMPPOST)\nMESHFILE=TRI.VXR\n"
                 "PROJECTOR=(GLOW)\nPOS=(0,5,0)\nDIR=(0,-1,0)\nRADIUS=(30)\nOFFSET=(2)\nLODOUT=(500)\n"
                 "FILTER=SHADOW\nBLEND=(SRCALPHA,INVSRCALPHA)\nTEXMAP=GLOW.DDS\nFRAMES=(4)\nANIMTYPE=CYCLE\n"
                 "DYN=TRUE\nACTIVE=TRUE\nMOVEABLE=TRUE\n}\n}\n");
         }},
        {{"fuzz_scene_file"}, "self_include.scn", [] { return Text("INSTANCE=(A)\n}\nINCLUDEFILE=\"FUZZ.SCN\"\n"); }},
        // The viewer's settings file as its writer puts it down, and the walk
        // camera's parameter file (read only; built here).
        {{"fuzz_viewer_settings"},
         "setup2.ini",
         [] {
             viewer::ViewerSettings s;
             std::strcpy(s.sceneFile, "TRACK.SCN");
             s.sceneDirs.Add("C:\\SCENES");
             s.sceneDirs.Add("D:\\MORE SCENES");
             s.sceneDirs.selected = 1;
             s.shaderDirs.Add(".\\SHADERS");
             return Text(viewer::FormatViewerSettings(s).c_str());
         }},
        // The top of a scene file with its description line, quoted and not.
        {{"fuzz_scene_description"},
         "quoted.scn",
         [] { return Text("// track\r\n//DescFile=\"Race track\"\r\nMESHFILE=(A.VXR)\r\n"); }},
        {{"fuzz_scene_description"}, "unquoted.scn", [] { return Text("//DescFile=Open \"city\n"); }},
        // The demo scene and its walk-camera file, as the demo generator
        // writes them.
        {{"fuzz_scene_file", "fuzz_scene_description"},
         "demo.scn",
         [] { return FileBytes(VORNEX_DEMO_DIR "/SCENES/DEMO.SCN"); }},
        {{"fuzz_walk_params"}, "demo_walk.txt", [] { return FileBytes(VORNEX_DEMO_DIR "/WALKCAM.TXT"); }},
        // A run script with every kind of line.
        {{"fuzz_viewer_script"},
         "walk.txt",
         [] {
             return Text(
                 "# walk\ndialog ok\ndialog exit\nat 5 hold 0xC8 60\nat 10 move 30 -10\nat 20 press 59\n"
                 "at 180 lose\nat 250 close\n");
         }},
        {{"fuzz_walk_params"},
         "walk.txt",
         [] {
             return Text(
                 "// walk\r\nFORE=(75,50,100)\r\nAFT=(60,50,60)\nSTRAFE=(5,25,50)\nEYERATE=(2,0.7)\nXFUNC=SIN\n"
                 "YFUNC=cos\nYMODEL=(2,0.05,0.01)\nEYEHEIGHT=(1.71)\nLOOKRATE=(2)\nFOV=(90,60)\n}\nZFUNC=COS");
         }},
        // Shader description files: a technique over three levels with
        // passes, constants, stage and sampler entries; an unterminated one.
        {{"fuzz_gfx"},
         "levels.gfx",
         [] {
             return Text(
                 "// levels\nSHADERNAME=(L0TEST)\n{\nSHADERDESC=\"Test\"\nSHADERPUBLIC=(FALSE)\n"
                 "SHADERDOWNGRADE=(L0NOLIGHTING)\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nCONDITIONAL=(TRUE)\n"
                 "VERTEXSHADER=\"vs0\"\n{\nVERTEXDECL=(PSHADEDECL)\nSHADERCONSTANTS=(DEFAULT,FOG)\n"
                 "DEFINE=(LIGHTS,4)\n}\nPIXELSHADER=\"ps0\"\n{\nSTAGESTATE=(0,DIFFUSEMAP,MODULATE)\n"
                 "STAGESTATE=(1,CUBEMAP,LERP)\nSAMPLERSTATE=(0,CLAMP,WRAP,MIRROR)\n"
                 "SHADERCONSTANTS=(CUBEMAPBLEND)\n}\n}\nPASS=(1)\n{\nVERTEXSHADER=\"default\"\n{\n}\n"
                 "PIXELSHADER=\"default\"\n{\n}\n}\n}\nSHADERLEVEL=(2)\n{\nPASS=(0)\n{\n"
                 "VERTEXSHADER=\"vs2\"\n{\nLANGUAGE=(ASM)\n}\nPIXELSHADER=\"ps2\"\n{\nALTPROFILE=(TRUE)\n"
                 "SAMPLERSTATE=(7,WRAP,WRAP,WRAP)\n}\n}\n}\n}\n");
         }},
        // Programs named by file (the harness's folder holds VS.VSH and
        // PS.PSH) at two levels, in both languages, one missing.
        {{"fuzz_gfx"},
         "program_files.gfx",
         [] {
             return Text(
                 "SHADERNAME=(FILES)\n{\nSHADERDESC=\"Programs from files\"\nSHADERLEVEL=(1)\n{\nPASS=(0)\n{\n"
                 "VERTEXSHADER=\"vsfile\"\n{\nFILE=(ASM)\nFILE=(VS.VSH)\nVERTEXDECL=(PSHADEDECL)\n"
                 "DEFINE=(LIGHTS,2)\nSHADERCONSTANTS=(DEFAULT)\n}\nPIXELSHADER=\"psfile\"\n{\nFILE=(PS.PSH)\n"
                 "ALTPROFILE=(TRUE)\nSTAGESTATE=(0,DIFFUSEMAP,MODULATE)\n}\n}\n}\nSHADERLEVEL=(2)\n{\nPASS=(0)\n{\n"
                 "VERTEXSHADER=\"vs2file\"\n{\nFILE=(HLSL)\nFILE=(VS.VSH)\n}\nPIXELSHADER=\"missing\"\n{\n"
                 "FILE=(NOFILE.PSH)\n}\n}\n}\n}\n");
         }},
        {{"fuzz_gfx"},
         "open.gfx",
         [] {
             return Text(
                 "SHADERNAME=(OPEN)\n{\nSHADERLEVEL=(9)\n{\nPASS=(-1)\n{\nVERTEXSHADER=\"default\"\n{\n"
                 "FILE=(HLSL)\n}\nPIXELSHADER=\"none\"\n{\nSTAGESTATE=(12,MATH,ODD)\n");
         }},

        // Memory files: a length, a program of seeks and reads, the file.
        {{"fuzz_memfile"},
         "ops.bin",
         [] {
             Bytes mem = {4, 0, 0, 0};
             const uint8_t program[] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 8,   0,   0, 0, 0, 0, 0, 0,
                                        0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 255, 255, 0, 0, 0, 0, 0, 0};
             mem.insert(mem.end(), program, program + sizeof program);
             for (int i = 0; i < 40; ++i) mem.push_back(uint8_t(i));
             return mem;
         }},

        // Image files of every kind the image layer reads.
        {images, "rgb.bmp", [] { return Encoded(D3DXIFF_BMP, false); }},
        {images, "argb.bmp", [] { return Encoded(D3DXIFF_BMP, true); }},
        {images, "rgb.png", [] { return Encoded(D3DXIFF_PNG, false); }},
        {images, "argb.png", [] { return Encoded(D3DXIFF_PNG, true); }},
        {images, "colour.jpg", [] { return Encoded(D3DXIFF_JPG, false); }},
        {images, "wide.jpg", [] { return Encoded(D3DXIFF_JPG, false, 24, 3); }},
        {images, "argb.tga", [] { return Tga(2); }},
        {images, "rle.tga", [] { return Tga(10); }},
        {images, "mapped.tga", [] { return Tga(1); }},
        {images, "grey.tga", [] { return Tga(3); }},
        {dds, "dxt1-mips.dds", [] { return Dds(D3DFMT_DXT1, 8, 8, 4, 1); }},
        {dds, "dxt5.dds", [] { return Dds(D3DFMT_DXT5, 8, 4, 1, 1); }},
        {dds, "argb-cube.dds", [] { return Dds(D3DFMT_A8R8G8B8, 4, 4, 2, 6); }},
        {dds, "r5g6b5-odd.dds", [] { return Dds(D3DFMT_R5G6B5, 5, 3, 3, 1); }},

        // Shader texts: every version, the preprocessor, modifiers and flow.
        {{"fuzz_shader_asm"},
         "vs11.vsh",
         [] {
             return Text(
                 "vs.1.1\n#ifdef ALTPROFILE\ndcl_position v0\n#endif\nmov a0.x, v0.x\nmov r0, BASE\n"
                 "mul r1, v0.x, c0\nmad r1, v0.y, c1, r1\nm4x4 oPos, r1, c4 ; clip\nmov oT0.xy, -v0\n");
         }},
        {{"fuzz_shader_asm"},
         "vs20.vsh",
         [] {
             return Text(
                 "vs_2_0\n#if LIGHTS > 1 && defined(ALTPROFILE)\ndefi i0, 3, 0, 1, 0\n#elif 1\n#else\n#endif\n"
                 "dcl_texcoord1 v1\nloop aL, i0\nadd r0, r0, c[aL + 72]\nendloop\nif b0\ncall l0\nendif\nret\n"
                 "label l0\nsincos r1.xy, r0.x, c0, c1\nret\n");
         }},
        {{"fuzz_shader_asm"},
         "ps11.psh",
         [] {
             return Text(
                 "ps_1_1\n#define HALF 0.5\ndef c0, HALF, HALF, HALF, 1\ntex t0\ntexm3x3pad t1, t0_bx2\n"
                 "mul_x2 r0, t0, v0\n+add_sat r0.a, 1 - t0, c0_bias\n");
         }},
        {{"fuzz_shader_asm"},
         "ps20.psh",
         [] {
             return Text(
                 "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexldp r0, t0, s0\n"
                 "/* a\ncomment */ mad_sat_pp oC0, r0, v0, -r1.x\ntexkill t0\n");
         }},

        // HLSL sources: the first character picks the profile ('0' vs_1_1,
        // '1' vs_2_0, '2' ps_1_1, '3' ps_1_2, '4' ps_1_3, '5' ps_2_0), the
        // entry point is main.
        {{"fuzz_hlsl"}, "vs11_lights.fx", [] { return Text("0" R"hlsl(row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 Fog : register(c9);
float4 Ambient : register(c12);
float4 Diffuse : register(c13);
float4 Towards : register(c14);
float4 LightPos[8] : register(c72);
float4 LightColour[8] : register(c84);
struct In { float3 p : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD0; };
struct Out { float4 p : POSITION; float4 c : COLOR0; float2 uv : TEXCOORD0; float fog : FOG; };
Out main(In v) {
    Out o;
    float4 w = mul(float4(v.p, 1), World);
    o.p = mul(w, ViewProj);
    float3 n = normalize(mul(v.n, (float3x3)World));
    float4 c = Ambient + max(dot(n, Towards.xyz), 0) * Diffuse;
    for (int i = 0; i < 8; i++) {
        float3 l = LightPos[i].xyz - w.xyz;
        float d2 = max(dot(l, l), 0.000001);
        float k = rsqrt(d2);
        c.rgb += LightColour[i].rgb * max(dot(n, l * k), 0) * max(1 - d2 * k * LightColour[i].w, 0);
    }
    o.c = c;
    o.uv = v.uv;
    o.fog = Fog.y - o.p.w * Fog.x;
    return o;
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "vs20_loop.fx", [] { return Text("1" R"hlsl(float4 LightPos[12] : register(c72);
float4 LightColour[12] : register(c136);
int Count : register(i0);
float4 Palette[16];
void main(float4 p : POSITION, float4 idx : BLENDINDICES, out float4 o : POSITION, out float4 c : COLOR0) {
    float4 sum = 0;
    for (int i = 0; i < Count; i++) {
        float3 d = LightPos[i].xyz - p.xyz;
        sum.rgb += LightColour[i].rgb / dot(d, d);
    }
    c = sum + Palette[(int)idx.x];
    o = p;
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "ps11_bump.fx", [] { return Text("2" R"hlsl(sampler2D Base : register(s0);
sampler2D Bump : register(s1);
float4 Ambient : register(c0);
float4 Diffuse : register(c1);
float4 main(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 light : COLOR0) : COLOR {
    float3 n = tex2D(Bump, uv1).rgb * 2 - 1;
    float ndl = saturate(dot(n, light.rgb * 2 - 1));
    float4 c = tex2D(Base, uv0) * float4(ndl * Diffuse.rgb + Ambient.rgb, Ambient.a);
    c.a *= 1 - light.a;
    return c;
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "ps13_select.fx", [] { return Text("4" R"hlsl(float4 K : register(c2);
float4 main(float4 a : COLOR0, float4 b : COLOR1, float3 t : TEXCOORD2) : COLOR {
    float4 x = a.a >= K.a ? a : lerp(b, float4(t, 1), 0.5);
    return saturate(x * 2);
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "ps20_cubemap.fx", [] { return Text("5" R"hlsl(sampler2D Base : register(s0);
samplerCUBE Env : register(s1);
float4 Blend : register(c4);
float4 main(float2 uv : TEXCOORD0, float3 n : TEXCOORD1, float3 v : TEXCOORD2, float4 lit : COLOR0) : COLOR {
    float4 c = tex2D(Base, uv) * lit;
    float3 r = reflect(-normalize(v), normalize(n));
    c.rgb = lerp(c.rgb, texCUBE(Env, r).rgb, saturate(Blend.a));
    if (c.a < 0.1) discard;
    return c.a > 0.5 ? c : pow(c, 2.2);
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "language.fx", [] { return Text("1" R"hlsl(#define SCALE(x) ((x) * 0.5)
#ifdef ALTPROFILE
#pragma pack_matrix(row_major)
#endif
typedef float3 vec3;
struct Pair { float4 first; float second; };
static const float4 kTable[3] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} };
float3x3 M;
Pair Make(float4 v) { Pair p; p.first = v; p.second = v.w; return p; }
void Split(float4 v, out float2 lo, inout float2 hi) { lo = v.xy; hi += v.zw; }
float Sum(float4 v) { float s = 0; for (int i = 0; i < 4; i++) { if (v[i] < 0) continue; s += v[i]; } return s; }
float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1, out float4 position : POSITION) : TEXCOORD0 {
    position = a;
    Pair p = Make(a);
    float2 lo, hi = 1;
    Split(b, lo, hi);
    vec3 x = mul(M, a.xyz) + cross(a.xyz, b.xyz);
    int n = (int)(a.x * 3) % 2;
    float4 r = float4(x, Sum(b)) * p.second + kTable[1] + SCALE(lo.xyxy) + hi.xxyy;
    r.yz = sincos_free(r.x) > 0 ? r.zy : -r.zy;
    return n ? frac(r) : saturate(r) + smoothstep(0, 1, b) * step(a, b) + fmod(a, 0.75) + determinant(float2x2(a));
}
float sincos_free(float x) { float s, c; sincos(x, s, c); return s * c + tan(x) + exp(x) - log(abs(x) + 1); }
)hlsl"); }},
        {{"fuzz_hlsl"}, "vs20_kept_loops.fx", [] { return Text("1" R"hlsl(float4 L[64] : register(c10);
float4x4 M[4] : register(c80);
int N : register(i0);
float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION {
    float4 s = 0;
    for (int i = 0; i < N; i++) s += L[i] * i + mul(p, M[i]);
    [loop] for (int i = 2; i <= 10; i += 3) s += L[i] + i;
    [loop] for (int i = 0; i < 5; i++) for (int j = 0; j < 2; j++) s = s * 0.5 + p * j;
    for (int i = 0; i < 64; i++) { s += L[i] * p; s = frac(s * 0.5 + i); s = s * s + L[i].w; }
    c = s;
    return p;
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "ps20_textures.fx", [] { return Text("5" R"hlsl(sampler2D S2 : register(s0);
sampler3D S3 : register(s1);
samplerCUBE SC : register(s2);
sampler1D S1 : register(s3);
float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, out float d : DEPTH) : COLOR {
    float4 r = tex2D(S2, tex2D(S2, t0.xy).xy) + tex2Dproj(S2, t0) + tex2Dbias(S2, t2) + tex1D(S1, t2.x);
    r += tex1Dproj(S1, t0) + tex3D(S3, t2.xyz) + tex3Dbias(S3, float4(t0.zyx, 0)) + texCUBE(SC, t1.xyz);
    r += texCUBEbias(SC, float4(-t0.z, t0.xy, 0)) + texCUBEproj(SC, t1);
    d = r.w * 0.5;
    return lerp(r, texCUBE(SC, t2.zyx), 0.25) * tex3D(S3, t0.xyz).a;
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "ps12_product_alpha.fx", [] { return Text("3" R"hlsl(sampler2D Map : register(s0);
sampler2D Receiver : register(s1);
sampler1D Ramp;
float4 main(float4 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 u : TEXCOORD2, float4 facing : COLOR0) : COLOR {
    float4 c = tex2D(Map, uv0.xy) * tex2D(Receiver, uv1) * tex1D(Ramp, u.x);
    c.a *= facing.a;
    return clamp(c, 0, 1);
}
)hlsl"); }},
        {{"fuzz_hlsl"}, "errors.fx", [] { return Text("1" R"hlsl(float4 main(float4 p : POSITION) : POSITION {
    float2x2 m = p;
    float3 v = m;
    int i = 3 & 1;
    return undefined + v.xz;
}
)hlsl"); }},

        // Hostile texts the compilers must end with a message: chains past
        // the depth bound, arrays in unrolled loops, macros expanding past
        // the output and expansion bounds (made long here, kept short).
        {{"fuzz_hlsl"}, "hostile_sum_chain.fx", [] { return Chain("1" + kMain + "return ", "p + ", 1500, "p;\n}\n"); }},
        {{"fuzz_hlsl"}, "hostile_comma_chain.fx", [] { return Chain("1" + kMain + "return ", "p, ", 1500, "p;\n}\n"); }},
        {{"fuzz_hlsl"}, "hostile_swizzle_chain.fx", [] { return Chain("1" + kMain + "return p", ".x", 1500, ";\n}\n"); }},
        {{"fuzz_hlsl"}, "hostile_index_chain.fx", [] { return Chain("1" + kMain + "return p", "[0]", 1500, ";\n}\n"); }},
        {{"fuzz_hlsl"}, "hostile_unrolled_arrays.fx",
         [] {
             return Text("1" R"hlsl(float4 main(float4 p : POSITION) : POSITION {
    for (int i = 0; i < 250; i++) for (int j = 0; j < 100; j++) { float4x4 a[4096], b[4096], c[4096], d[4096]; }
    return p;
}
)hlsl");
         }},
        {{"fuzz_hlsl"}, "hostile_expanding_macro.fx", [] { return Chain("1" + Doubling("x"), "M14\n", 150, ""); }},
        {{"fuzz_shader_asm"}, "hostile_expanding_macro.vsh", [] { return Chain("vs_1_1\n" + Doubling("x"), "M14\n", 150, ""); }},
        {{"fuzz_shader_asm"}, "hostile_expanding_if.vsh",
         [] { return Chain("vs_1_1\n" + Doubling("1 +"), "#if M14 0\n#endif\n", 150, ""); }},

        // Token streams in Direct3D 9's layout (see tests/support/ShaderTokenKit.h).
        // vs_1_1 dcl_position v0, m4x4 oPos, v0, c0, mov oD0, c[a0.x + 4]
        {{"fuzz_shader_tokens", "fuzz_vertex_program"},
         "vs11.bin",
         [] {
             return Words({0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014, 0xC00F0000, 0x90E40000,
                           0xA0E40000, 0x00000001, 0xD00F0000, 0xA0E42004, 0x0000FFFF});
         }},
        // vs_2_0 defi i0, rep i0, add r0, r0, c0, endrep, mov oPos, r0
        {{"fuzz_shader_tokens", "fuzz_vertex_program"},
         "vs20.bin",
         [] {
             return Words({0xFFFE0200, 0x05000030, 0xF00F0000, 3, 0, 1, 0, 0x01000026, 0xF0E40000, 0x03000002,
                           0x800F0000, 0x80E40000, 0xA0E40000, 0x00000027, 0x02000001, 0xC00F0000, 0x80E40000,
                           0x0000FFFF});
         }},
        // ps_2_0 dcl t0, dcl_2d s0, texld r0, t0, s0, mov oC0, r0
        {{"fuzz_shader_tokens", "fuzz_pixel_program"},
         "ps20.bin",
         [] {
             return Words({0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x0200001F, 0x90000000, 0xA00F0800,
                           0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x02000001, 0x800F0800, 0x80E40000,
                           0x0000FFFF});
         }},
        // ps_1_1 tex t0, texm3x3pad t1, t0 (x2), texm3x3vspec t3, t0, mul r0, t3, v0
        {{"fuzz_shader_tokens", "fuzz_pixel_program"},
         "ps11.bin",
         [] {
             return Words({0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000049, 0xB00F0001, 0xB0E40000, 0x00000049,
                           0xB00F0002, 0xB0E40000, 0x0000004D, 0xB00F0003, 0xB0E40000, 0x00000005, 0x800F0000,
                           0xB0E40003, 0x90E40000, 0x0000FFFF});
         }},

        // Pixel programs touching every family the quad interpreter runs.
        {{"fuzz_pixel_program"},
         "ps20-families.bin",
         [] {
             return Assembled(
                 "ps_2_0\ndef c0, 0.5, -1, 2, 0.25\ndef c1, 1, 2, 3, 4\ndef c2, 0, 1, 0, 1\n"
                 "dcl v0\ndcl t0\ndcl t1\ndcl_2d s0\ndcl_cube s1\n"
                 "texkill t1\ntexldp r0, t0, s0\ntexldb r1, t1, s1\nmad r2, r0, c0, r1\nnrm r3, r2\n"
                 "dp2add r4, r3, c0, c0.x\nsincos r5.xy, r4.x, c1, c2\ncmp r6, r5, r2, v0\n"
                 "rcp r7, r4.x\nlog r8, r7.x\npow r9, r8.x, c0.w\nmov oC0, r6\nmov oDepth, r9.x\n");
         }},
        {{"fuzz_pixel_program"},
         "ps13-bump.bin",
         [] {
             return Assembled(
                 "ps_1_3\ndef c0, 0.5, 0.25, 1, 1\ntex t0\ntexbeml t1, t0\ntexm3x2pad t2, t0_bx2\n"
                 "texm3x2tex t3, t0_bx2\nmul_x2 r0.rgb, t1, v0\n+add_sat r0.a, t3, c0\n"
                 "cnd r1, r0.a, t3, 1-c0\nlrp r0, c0, r0, r1\n");
         }},

        // Vertex programs touching every family the runner executes: the
        // 1.1 matrix, lighting and exponent helpers with an address register;
        // 2.0 loops, repeats, branches, calls and relative addressing.
        {{"fuzz_vertex_program"},
         "vs11-families.bin",
         [] {
             return Assembled(
                 "vs_1_1\ndcl_position v0\ndcl_normal v1\ndcl_color v2\ndcl_texcoord v3\ndcl_blendweight v4\n"
                 "def c10, 0.5, 2, -1, 0.25\nm4x4 oPos, v0, c0\ndp3 r0.x, v1, c4\nlit r1, r0\ndst r2, r1, c10\n"
                 "expp r3, c10.y\nlogp r4, c10.w\nfrc r5, v3\nmov a0.x, c10.y\nmov oD0, c[a0.x + 5]\n"
                 "mad oD1, v2, c10.x, r1\nrcp r6.x, c10.z\nrsq r7.x, c10.y\nmin r8, v3, c10\nmax r9, v3, c10\n"
                 "slt r10, v3, c10\nsge r11, v3, c10\nmul oT0, r8, r9\nadd oT1, r10, r11\nmov oT2, r5\n"
                 "mov oFog, r6.x\nmov oPts, c10.y\nm3x3 oT3.xyz, v1, c4\nm4x3 oT4.xyz, v0, c4\nm3x4 oT5, v1, c4\n"
                 "m3x2 oT6.xy, v1, c4\nsub oT7, v4, c10\nexp r2, r3.x\nlog r4, r3.y\nmov oT3.w, r2.x\n");
         }},
        {{"fuzz_vertex_program"},
         "vs20-flow.bin",
         [] {
             return Assembled(
                 "vs_2_0\ndcl_position v0\ndcl_texcoord v1\ndefi i0, 4, 0, 1, 0\ndefb b0, true\n"
                 "def c20, 1, 0.5, 2, 0\nmov r0, c20.y\nmov r1, v0\nloop aL, i0\nadd r0, r0, c[aL + 4]\n"
                 "endloop\nrep i1\nmad r1, r1, c20.y, c20.x\nendrep\nif b0\nnrm r2, r0\nelse\nabs r2, r0\n"
                 "endif\ncall l0\ncallnz l1, b1\nmova a0.x, c20.z\nmov oT1, c[a0.x]\ncrs r3.xyz, r0, r1\n"
                 "pow r4, r0.x, c20.z\nlrp r6, c20.y, r0, r1\nm4x4 oPos, v0, c0\nmov oT0, r1\nmov oT2, r3\n"
                 "mov oT3, r4\nmov oT4, r6\nret\nlabel l0\nmul r2, r2, c20.y\nret\nlabel l1\nmov oD0, r2\nret\n");
         }},

        // Material libraries: none, and two materials with stages.
        {{"fuzz_material_lib"}, "empty.bin", [] { return MaterialLibrary({}); }},
        {{"fuzz_material_lib"}, "two.bin", TwoMaterials},
        {{"fuzz_material_lib"}, "old-form.bin", OldFormMaterials},

        // VXR model files from the engine's writer: one triangle, and two
        // strips (one with bump, bone and second texture parts) with faces,
        // planes and a channel template over two materials.
        // Animation files: tracks of keys (one short, one empty), grouped
        // records, and a file of neither kind.
        {{"fuzz_anm"}, "tracks.anm", [] { return AnimationSeed(0x1); }},
        {{"fuzz_anm"}, "grouped.anm", [] { return AnimationSeed(0x2); }},
        {{"fuzz_anm"}, "kindless.anm", [] { return AnimationSeed(0x0); }},
        {{"fuzz_vxr"}, "tri.vxr", [] { return meshfix::VXRBytes(meshfix::MeshSpec{}); }},
        {{"fuzz_vxr"},
         "full.vxr",
         [] {
             meshfix::MeshSpec desc;
             desc.name = "FULL";
             desc.strips = {meshfix::StripSpec{4, 6, true, true, true, 1},
                            meshfix::StripSpec{3, 4, false, false, false, 0}};
             desc.faces = 2;
             desc.planes = 2;
             desc.channels = 1;
             return meshfix::VXRBytes(desc, 2);
         }},

        // Videos in the two containers the engine meets, from memory and
        // opened by name.
        {{"fuzz_video_memory", "fuzz_video_file"}, "ffv1.nut", [] { return Video("nut"); }},
        {{"fuzz_video_memory", "fuzz_video_file"}, "ffv1.avi", [] { return Video("avi"); }},

        // The Texture plug-in's saved scenes and bare map chunks.
        {{"fuzz_plugin_chunks"}, "default.scene", [] { return PluginScene(false, false); }},
        {{"fuzz_plugin_chunks"}, "picked.scene", [] { return PluginScene(true, false); }},
        {{"fuzz_plugin_chunks"}, "picked.chunks", [] { return PluginScene(true, true); }},
    };
    // The core shader set's HLSL (shipped, and the twins of the programs
    // shipped in assembly), each under its own profile (the PS11 ones under
    // ps_1_1, as the retry compiles them) with its entry point named main.
    std::vector<std::filesystem::path> programs;
    for (const char* folder : {VX_HLSL_SHIPPED_DIR, VX_HLSL_TWINS_DIR}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".HLSL") programs.push_back(entry.path());
    }
    std::sort(programs.begin(), programs.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    // A file's programs: functions named like the set's, defined at the start of a line.
    const std::regex definition(R"((^|\n)[A-Za-z_][A-Za-z0-9_]*\s+((VS|PS)(11|20)_[A-Za-z0-9_]+)\s*\()");
    for (const std::filesystem::path& path : programs) {
        const Bytes text = FileBytes(path.c_str());
        const std::string source(text.begin(), text.end());
        for (std::sregex_iterator it(source.begin(), source.end(), definition), end; it != end; ++it) {
            const std::string entry = (*it)[2];
            const char profile = entry.rfind("VS11", 0) == 0 ? '0' : entry.rfind("VS20", 0) == 0 ? '1'
                                 : entry.rfind("PS11", 0) == 0 ? '2' : '5';
            seeds.push_back({{"fuzz_hlsl"}, "core_" + entry + ".fx", [source, entry, profile] {
                                 const std::string seed = std::string(1, profile) + "#define " + entry + " main\n" + source;
                                 return Bytes(seed.begin(), seed.end());
                             }});
        }
    }
    return seeds;
}

// ---- Reproducers of earlier faults ----

// A copy of a good PNG whose first chunk of the given type claims `length`
// bytes (the bytes that follow stay as they were).
Bytes PngWithChunkLength(Bytes png, const char type[4], uint32_t length) {
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t stored =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
            break;
        }
        at += 12 + size_t(stored);
    }
    return png;
}

// 74 bytes: a run-length TGA claiming 12792x246 pixels, which the decoder once
// expanded into 3 megapixels of filler (seconds per load).
Bytes TgaClaimingMegapixels() {
    Bytes b = TgaHeader(10, 12792, 246, 24, 0);
    while (b.size() + 4 <= 74) b.insert(b.end(), {0xFF, 0x20, 0x40, 0x60});  // runs of 128 pixels
    while (b.size() < 74) b.push_back(0);
    return b;
}

std::vector<Seed> Reproducers() {
    return {
        // A Huffman table of more than 256 symbols, before and after the scan.
        {{"fuzz_image_files"},
         "jpg-huffman-300-symbols.jpg",
         [] { return JpgWithHuffmanTable(Encoded(D3DXIFF_JPG, false), 300, false); }},
        {{"fuzz_image_files"},
         "jpg-huffman-400-symbols-after-scan.jpg",
         [] { return JpgWithHuffmanTable(Encoded(D3DXIFF_JPG, false), 400, true); }},
        // A data chunk claiming 1.8 GB, which the decoder once allocated
        // before finding the data missing.
        {{"fuzz_image_files"},
         "png-data-chunk-claims-1.8GB.png",
         [] { return PngWithChunkLength(Encoded(D3DXIFF_PNG, false), "IDAT", 1800000000); }},
        {{"fuzz_image_files"}, "tga-rle-74-bytes-claims-3-megapixels.tga", TgaClaimingMegapixels},
    };
}

int WriteAll(const std::vector<Seed>& seeds, const std::string& root) {
    mkdir(root.c_str(), 0755);
    int failures = 0;
    for (const Seed& seed : seeds) {
        const Bytes bytes = seed.make();
        if (bytes.empty() && seed.file.rfind("empty", 0) != 0) {
            std::fprintf(stderr, "write_fuzz_seeds: could not make %s\n", seed.file.c_str());
            ++failures;
            continue;
        }
        for (const std::string& harness : seed.harnesses) {
            const std::string folder = root + "/" + harness;
            mkdir(folder.c_str(), 0755);
            const std::string path = folder + "/" + seed.file;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) {
                std::fprintf(stderr, "write_fuzz_seeds: could not write %s\n", path.c_str());
                ++failures;
            }
            if (f) std::fclose(f);
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: write_fuzz_seeds <corpus folder> [<regressions folder>]\n");
        return 2;
    }
    int failures = WriteAll(Seeds(), argv[1]);
    if (argc == 3) failures += WriteAll(Reproducers(), argv[2]);
    return failures ? 1 : 0;
}
