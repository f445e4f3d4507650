// Writes small valid inputs for the harnesses into a folder:
//   fuzz_seeds <folder>  ->  <folder>/kav/*, <folder>/keyword/*, <folder>/memfile/*
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KAVFormat.h"

namespace {

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct Member {
    const char* name;
    uint32_t type;
    std::string body;
    bool compressed;
};

std::vector<uint8_t> Archive(const std::vector<Member>& members) {
    std::vector<uint8_t> data;
    std::vector<KAVEntry> entries;
    for (const Member& m : members) {
        KAVEntry e;
        std::snprintf(e.mName, sizeof e.mName, "%s", m.name);
        e.mFlags = m.type | (m.compressed ? KAVEF_COMPRESSED : 0);
        e.mOffset = uint32_t(data.size());
        e.mSize = uint32_t(m.body.size());
        std::vector<uint8_t> stored(m.body.begin(), m.body.end());
        if (m.compressed) {
            uLongf n = compressBound(m.body.size());
            stored.resize(n);
            compress(stored.data(), &n, reinterpret_cast<const Bytef*>(m.body.data()), m.body.size());
            stored.resize(n);
        }
        e.mStoredSize = uint32_t(stored.size());
        data.insert(data.end(), stored.begin(), stored.end());
        entries.push_back(e);
    }
    KAVHeader h;
    ScrambleTag(KAV_VERSION_TAG, h.tag);
    h.count = uint32_t(entries.size());
    h.totalDataSize = uint32_t(data.size());
    std::vector<uint8_t> out(KAV_HEADER_SIZE + KAV_ENTRY_SIZE * entries.size());
    EncodeKAVHeader(h, out.data());
    for (size_t i = 0; i < entries.size(); ++i)
        EncodeKAVEntry(entries[i], out.data() + KAV_HEADER_SIZE + KAV_ENTRY_SIZE * i);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Text(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 1;
    }
    const std::string root = argv[1];
    for (const char* sub : {"", "/kav", "/keyword", "/memfile"}) mkdir((root + sub).c_str(), 0755);

    Save(root + "/kav/empty.kav", Archive({}));
    Save(root + "/kav/plain.kav", Archive({{"A.TXT", KAVTYPE_GENERIC, "hello", false}}));
    Save(root + "/kav/mixed.kav",
         Archive({{"SCENE.SCN", KAVTYPE_SCN, "NAME=\"x\"\n", false},
                  {"MODEL.VXR", KAVTYPE_VXR, std::string(300, 'm'), true},
                  {"PIC.BMP", KAVTYPE_BMP, "BM....", false},
                  {"EMPTY.DAT", KAVTYPE_GENERIC, "", true}}));

    Save(root + "/keyword/scene.txt",
         Text("// a scene\nNAME=\"Main scene\"\nMESH=(box.vxr,12)\n  POS=(1.5,-2,3e2) ROT=(0,90,0,1)\n"
              "LIGHT=(sun,spot,4,5,extra)\nCOUNT=7 TEX=(a,b,c,d,e,f,g,h,i)\n}\n\r\n"));
    Save(root + "/keyword/ints.txt", Text("SIZE=(640,480,32,1)\nBAD=(x,,99999999999,)\nF=(nan,inf,1e40)\n"));

    std::vector<uint8_t> mem = {4, 0, 0, 0};
    const uint8_t program[] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0, 0,
                               0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 255, 255, 0, 0, 0, 0, 0, 0};
    mem.insert(mem.end(), program, program + sizeof program);
    for (int i = 0; i < 40; ++i) mem.push_back(uint8_t(i));
    Save(root + "/memfile/ops.bin", mem);
    return 0;
}
