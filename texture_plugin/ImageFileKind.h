// What kind of image a file holds, judged from its header: the two facts of
// D3DX's image information that the cube-map check needs.
#pragma once

// D3DXIMAGE_FILEFORMAT values.
enum {
    kImageFileBMP = 0,
    kImageFileJPG = 1,
    kImageFileTGA = 2,
    kImageFilePNG = 3,
    kImageFileDDS = 4,
    kImageFilePPM = 5,
    kImageFileHDR = 7,
    kImageFilePFM = 8,
};

// D3DRESOURCETYPE values.
enum {
    kResourceTexture = 3,
    kResourceVolumeTexture = 4,
    kResourceCubeTexture = 5,
};

struct ImageFileKind {
    int fileFormat = -1;
    int resourceType = -1;
};

// False when the file cannot be opened or holds no image format D3DX reads.
bool ReadImageFileKind(const char* file, ImageFileKind* out);
