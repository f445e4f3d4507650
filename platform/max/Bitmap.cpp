/*
 * Turns image files into RGBA byte bitmaps and hands their pixels out as floats. Load finds the
 * real file, reads it whole, decodes it, repacks the pixels and writes the size back into the
 * BitmapInfo. LoadInto builds on Load to fill or replace a bitmap the caller holds. The silent
 * flag and the count of successful loads live in the one manager behind TheManager.
 */
#include "Bitmap.h"

#include <cstdio>
#include <cstring>

#include "WinApi.h"
#include "WinPath.h"

#include "ImageCodecs.h"

// The result points into name_, so it is good only until the next SetName. A name ending in a
// slash gives an empty string.
const char* BitmapInfo::Filename() const {
    size_t cut = name_.find_last_of("/\\");
    return cut == std::string::npos ? name_.c_str() : name_.c_str() + cut + 1;
}

// The vector must hold width * height * 4 bytes, because GetLinearPixels checks only the
// coordinates.
Bitmap::Bitmap(int width, int height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {}

// The destructor is private, so a bitmap must come from new and end here.
void Bitmap::DeleteThis() {
    delete this;
}

BMMRES Bitmap::GoTo(BitmapInfo*) {
    return BMMRES_SUCCESS;
}

int Bitmap::GetLinearPixels(int x, int y, int count, BMM_Color_fl* out) const {
    // Testing x against width_ first keeps width_ - x from going negative, and no sum can
    // overflow. An empty run at x == width_ passes and returns 1.
    if (!out || count < 0 || x < 0 || y < 0 || y >= height_ || x > width_ || count > width_ - x) return 0;
    // With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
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
    // fread returns 0 both at the end and on an error; only ferror tells them apart. An empty file
    // counts as read.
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
        // The same readers as the engine's image layer: a file reads the
        // same in the host as in the engine.
        std::vector<uint8_t> file;
        vxd3dx::ImageHeader header;
        vxd3dx::ArgbImage image;
        if (!ReadWholeFile(path, file) ||
            vxd3dx::DecodePicture(file.data(), file.size(), header, image) != vxd3dx::Status::Ok) {
            result = BMMRES_BADFILE;
        } else {
            std::vector<uint8_t> rgba(image.pixels.size() * 4);
            uint8_t* p = rgba.data();
            for (uint32_t px : image.pixels) {
                *p++ = uint8_t(vxd3dx::Red(px));
                *p++ = uint8_t(vxd3dx::Green(px));
                *p++ = uint8_t(vxd3dx::Blue(px));
                *p++ = uint8_t(vxd3dx::Alpha(px));
            }
            const int w = int(image.width), h = int(image.height);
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
    // The old bitmap goes only once the new one is there, so a failed reload leaves *bm usable.
    if (*bm) (*bm)->DeleteThis();
    *bm = fresh;
    return BMMRES_SUCCESS;
}

static BitmapManager theManager;
BitmapManager* TheManager = &theManager;
