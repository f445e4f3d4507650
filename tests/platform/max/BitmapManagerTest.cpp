// The host's bitmap manager on files from outside: a good JPG loads, and one
// whose Huffman tables would overrun the decoder is a bad file, not a crash.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "Bitmap.h"
#include "JpegFixtures.h"
#include "TempFolder.h"

namespace {

// Encodes an 8x8 image of uniform 0x80 bytes (8 * 8 * 3 = 192) at quality 90. The encoder may hand
// over its output in several pieces, so the callback appends each one to the vector behind ctx.
std::vector<uint8_t> SmallJpg() {
    std::vector<uint8_t> rgb(8 * 8 * 3, 0x80);
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* bytes = static_cast<uint8_t*>(data);
            static_cast<std::vector<uint8_t>*>(ctx)->insert(static_cast<std::vector<uint8_t>*>(ctx)->end(), bytes,
                                                            bytes + size);
        },
        &out, 8, 8, 3, rgb.data(), 90);
    return out;
}

}  // namespace

TEST(BitmapManager, JpgTablesTooLargeForTheDecoderAreABadFile) {
    TempFolder dir;
    const std::vector<uint8_t> good = SmallJpg();
    // The pair 256 and 257 pins the limit from both sides: the first must still load, the second
    // must be refused.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        BMMRES expected;
    } cases[] = {
        {"good.jpg", good, BMMRES_SUCCESS},
        {"full.jpg", JpgWithHuffmanTable(good, 256, false), BMMRES_SUCCESS},
        {"over.jpg", JpgWithHuffmanTable(good, 257, false), BMMRES_BADFILE},
        {"late.jpg", JpgWithHuffmanTable(good, 2040, true), BMMRES_BADFILE},
    };
    // The manager is global, so the earlier silent mode is kept and put back after the loop.
    const BOOL wasSilent = TheManager->SetSilentMode(TRUE);
    for (const Case& c : cases) {
        dir.WriteFile(c.name, c.bytes);
        BitmapInfo bi;
        bi.SetName(dir.At(c.name).c_str());
        // Starts as success, so a refused file passes only if Load itself writes BMMRES_BADFILE.
        BMMRES status = BMMRES_SUCCESS;
        Bitmap* bm = TheManager->Load(&bi, &status);
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_EQ(bm != nullptr, c.expected == BMMRES_SUCCESS) << c.name;
        if (bm) {
            EXPECT_EQ(bi.Width(), 8) << c.name;
            // A loaded bitmap is the caller's to delete; a refused file gives null and skips this.
            bm->DeleteThis();
        }
    }
    TheManager->SetSilentMode(wasSilent);
}
