// Bitmaps and the bitmap manager. Images are decoded from files (BMP, TGA,
// PNG and JPG, by the D3DX layer's picture readers) into 8-bit RGBA and
// handed out as floating-point pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MaxTypes.h"

typedef unsigned short BMMRES;
#define BMMRES_SUCCESS 0
#define BMMRES_ERRORTAKENCARE 1
#define BMMRES_FILENOTFOUND 2
#define BMMRES_BADFILE 3
#define BMMRES_NODRIVER 4
#define BMMRES_MEMORYERROR 5

// Names a bitmap (a file, or a device) and, once loaded, tells its size.
class MAXAPI BitmapInfo {
public:
    void SetName(const char* name) { name_ = name ? name : ""; }
    const char* Name() const { return name_.c_str(); }
    void SetDevice(const char* device) { device_ = device ? device : ""; }
    const char* Device() const { return device_.c_str(); }
    // The name without its folder (either slash counts).
    const char* Filename() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int w) { width_ = w; }
    void SetHeight(int h) { height_ = h; }

private:
    std::string name_;
    std::string device_;
    int width_ = 0;
    int height_ = 0;
};

class MAXAPI Bitmap {
public:
    Bitmap(int width, int height, std::vector<uint8_t> rgba);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void DeleteThis();
    // Single-frame images: every frame is the one image.
    BMMRES GoTo(BitmapInfo* bi);
    // Copies `count` pixels of row y from column x on. Returns 1, or 0 (and
    // copies nothing) when the run does not lie inside the image.
    int GetLinearPixels(int x, int y, int count, BMM_Color_fl* out) const;

private:
    ~Bitmap() = default;
    int width_;
    int height_;
    std::vector<uint8_t> rgba_;
};

class MAXAPI BitmapManager {
public:
    // Returns the previous mode. In silent mode load failures show no message.
    BOOL SetSilentMode(BOOL silent);
    BOOL SilentMode() const { return silent_; }
    // Loads the file the information names and fills in its size; null and a
    // status other than BMMRES_SUCCESS on failure.
    Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
    // Loads into *bm when it is empty or when forced (the old bitmap goes).
    BMMRES LoadInto(BitmapInfo* bi, Bitmap** bm, BOOL forceReload = FALSE);
    int LoadCount() const { return loads_; }

private:
    BOOL silent_ = FALSE;
    int loads_ = 0;
};

extern MAXAPI BitmapManager* TheManager;
