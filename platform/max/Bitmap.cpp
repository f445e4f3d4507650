#include "Bitmap.h"

#include <cstdio>
#include <cstring>

#include "WinApi.h"
#include "WinPath.h"

#include "JpegTables.h"
#include "PngChunks.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

const char* BitmapInfo::Filename() const {
    size_t cut = name_.find_last_of("/\\");
    return cut == std::string::npos ? name_.c_str() : name_.c_str() + cut + 1;
}

Bitmap::Bitmap(int width, int height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {}

void Bitmap::DeleteThis() {
    delete this;
}

BMMRES Bitmap::GoTo(BitmapInfo*) {
    return BMMRES_SUCCESS;
}

int Bitmap::GetLinearPixels(int x, int y, int count, BMM_Color_fl* out) const {
    if (!out || count < 0 || x < 0 || y < 0 || y >= height_ || x > width_ || count > width_ - x) return 0;
    const uint8_t* p = rgba_.data() + (size_t(y) * width_ + x) * 4;
    for (int i = 0; i < count; ++i, p += 4) out[i] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    return 1;
}

BOOL BitmapManager::SetSilentMode(BOOL silent) {
    BOOL old = silent_;
    silent_ = silent;
    return old;
}

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) out.insert(out.end(), chunk, chunk + got);
    const bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

}  // namespace

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
    BMMRES result = BMMRES_SUCCESS;
    Bitmap* bm = nullptr;
    std::string path;
    if (!bi || !bi->Name()[0]) {
        result = BMMRES_NODRIVER;
    } else if (!vxfs::Resolve(bi->Name(), path) || !vxfs::IsRegularFile(path.c_str())) {
        result = BMMRES_FILENOTFOUND;
    } else {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = nullptr;
        // Read whole so a JPG's tables and a PNG's chunk lengths are checked
        // before the decoder, which overruns its own tables on a JPG table of
        // more than 256 symbols and allocates whatever a PNG chunk claims.
        std::vector<uint8_t> file;
        if (ReadWholeFile(path, file) && file.size() <= size_t(INT32_MAX) &&
            vxd3dx::JpegHuffmanTablesFit(file.data(), file.size()) && vxd3dx::PngChunksFit(file.data(), file.size()))
            pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        if (!pixels) {
            result = BMMRES_BADFILE;
        } else {
            std::vector<uint8_t> rgba(pixels, pixels + size_t(w) * h * 4);
            stbi_image_free(pixels);
            bm = new Bitmap(w, h, std::move(rgba));
            bi->SetWidth(w);
            bi->SetHeight(h);
            ++loads_;
        }
    }
    if (result != BMMRES_SUCCESS && !silent_) {
        char text[320];
        std::snprintf(text, sizeof text, "Cannot load the bitmap \"%s\".", bi ? bi->Name() : "");
        maxwin::MessageBoxA(nullptr, text, "Bitmap Error", MB_OK);
    }
    if (status) *status = result;
    return bm;
}

BMMRES BitmapManager::LoadInto(BitmapInfo* bi, Bitmap** bm, BOOL forceReload) {
    if (!bm) return BMMRES_ERRORTAKENCARE;
    if (*bm && !forceReload) return BMMRES_SUCCESS;
    BMMRES status = BMMRES_SUCCESS;
    Bitmap* fresh = Load(bi, &status);
    if (!fresh) return status;
    if (*bm) (*bm)->DeleteThis();
    *bm = fresh;
    return BMMRES_SUCCESS;
}

static BitmapManager theManager;
BitmapManager* TheManager = &theManager;
