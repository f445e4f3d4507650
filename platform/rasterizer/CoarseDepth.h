// A coarse depth test: per 8 x 8 block of the depth buffer, the nearest and
// the farthest value stored there, so that the part of a triangle lying in
// blocks where no pixel of it can pass the depth test is never walked.
//
// Nothing is kept from one draw to the next: a block's values are read from
// the depth buffer the first time a draw asks for them, so clears, copies,
// locks and a changed surface between draws need no notice. Within a draw
// they only grow stale the safe way: under LESS or LESSEQUAL a passing pixel
// writes a nearer value, under GREATER or GREATEREQUAL a farther one, under
// EQUAL the same, so the stored farthest (nearest) value never moves past
// what the block holds.
//
// A rejected pixel must be one that would have failed the depth test and
// left no trace: the rasterizer turns this on only when failing does not
// touch the stencil, no pixel program writes depth and the depth buffer
// covers every pixel drawn. A triangle's depth in a block is bounded from
// its plane at the block's corners, widened by more than the rounding of
// the walkers' (c0 + c1 * fx) + c2 * fy, then converted as the depth test
// converts it; conversion keeps order, so a bound that cannot pass means
// no pixel can.
//
// Set-up asks the same of a whole small triangle (Hidden) before it works
// out its planes, so that one hidden everywhere it lies costs no more: its
// threads read blocks at the same time, each block by the first to claim
// it, before any pixel of the draw is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PixelFormats.h"
#include "RasterState.h"

namespace vxr {

class CoarseDepth {
public:
    // Block side in pixels: tiles and the parts a tile is drawn in are whole
    // blocks, so one thread owns each block during a draw.
    static constexpr int kBlockShift = 3;
    static constexpr int kBlock = 1 << kBlockShift;

    // An inclusive rectangle of pixels.
    struct Rect {
        int x0, y0, x1, y1;
    };

    // Starts a draw: rejection on for `func` (LESS, LESSEQUAL, GREATER,
    // GREATEREQUAL or EQUAL; any other turns it off) over `depth` in
    // `format`. Blocks are read again as the draw asks for them.
    void Begin(const SurfaceView& depth, const DepthFormat& format, uint32_t func);
    void Off() { on_ = false; }
    bool On() const { return on_; }

    // The pixels of [x0, x1] x [y0, y1] (inside one tile) the triangle with
    // depth plane `plane` (refX, refY, then the value, d/dx and d/dy as
    // TrianglePlanes lays them out) may still pass in, as rectangles, one a
    // run of block rows with the same columns, top to bottom, into `out`
    // (room for `room`); returns their count, 0 when all are hidden.
    int Visible(const float* plane, int x0, int y0, int x1, int y1, Rect* out, int room) {
        return (this->*visible_)(plane, x0, y0, x1, y1, out, room);
    }
    // Whether no pixel of [x0, x1] x [y0, y1] (on the depth buffer) of the
    // triangle with depth plane `plane` can pass: Visible's test over the
    // whole rectangle at once. For the set-up threads of a draw, before its
    // tiles: a block another thread is reading counts as visible, and so
    // does a rectangle of more than kHiddenBlocks blocks (a triangle that
    // large is cut block by block when drawn).
    static constexpr int kHiddenBlocks = 16;
    bool Hidden(const float* plane, int x0, int y0, int x1, int y1) {
        return (this->*hidden_)(plane, x0, y0, x1, y1);
    }

    // When to try a test that costs more than it saves where it finds
    // nothing (nothing in front yet, layers at one depth): after kMisses
    // tries in a row that find nothing it is tried half as often, down to
    // once in kMost, and every time again as soon as it finds something.
    class Tries {
    public:
        Tries() = default;
        // Tried once in kMost from the first: for a test that is cheap to
        // miss elsewhere, where what it finds comes in long runs.
        static Tries Sparse() {
            Tries t;
            t.every_ = kMost;
            return t;
        }
        bool Now() {
            if (skip_ == 0) return true;
            --skip_;
            return false;
        }
        // After a try: whether it found something.
        void Found(bool found) {
            if (found) {
                every_ = 1;
                misses_ = 0;
            } else if (++misses_ == kMisses) {
                every_ = std::min(2 * every_, kMost);
                misses_ = 0;
            }
            skip_ = every_ - 1;
        }

    private:
        static constexpr int kMisses = 2, kMost = 256;
        int every_ = 1, skip_ = 0, misses_ = 0;
    };

private:
    struct Block {
        uint32_t stamp;    // the draw the keys were read in, or kReading
        uint32_t nearKey;  // least key stored
        uint32_t farKey;   // greatest
    };
    // How a depth (saturated) becomes the key blocks keep: the stored
    // value for fixed-point formats (through float up to 24 bits, double
    // above, as DepthStencil converts), an order-keeping map of the float
    // for float depth.
    enum class KeyKind : uint8_t { Fixed, FixedWide, Float };
    template <KeyKind kKind>
    uint32_t Key(double z) const;
    // Visible for one key kind and the tests the compare needs (kNear: the
    // triangle's least key against farKey, kFar: its greatest against
    // nearKey), chosen per draw.
    template <KeyKind kKind, bool kNear, bool kFar>
    int VisibleOf(const float* plane, int x0, int y0, int x1, int y1, Rect* out, int room);
    using VisibleFn = int (CoarseDepth::*)(const float*, int, int, int, int, Rect*, int);
    VisibleFn visible_ = nullptr;
    template <KeyKind kKind, bool kNear, bool kFar>
    bool HiddenOf(const float* plane, int x0, int y0, int x1, int y1);
    using HiddenFn = bool (CoarseDepth::*)(const float*, int, int, int, int);
    HiddenFn hidden_ = nullptr;
    // A block's keys from the depth buffer (its stamp left to the caller).
    void Read(int bx, int by, Block& b) const;
    // The stamp of a block one set-up thread is reading; never a draw's.
    static constexpr uint32_t kReading = 0xFFFFFFFFu;

    bool on_ = false;
    KeyKind kind_ = KeyKind::Fixed;
    // The compare as two tests: hidden when the least key of the triangle
    // reaches farKey + nearSlack, or nearKey reaches its greatest key plus
    // farSlack; kNever turns a test off.
    static constexpr uint64_t kNever = uint64_t(1) << 40;
    uint64_t nearSlack_ = kNever, farSlack_ = kNever;
    SurfaceView depth_;
    DepthFormat format_;
    uint32_t maxValue_ = 0;
    // 32-bit fixed-point words read eight at a time (AVX2) in the blocks
    // left of fullX_ and above fullY_ (the whole ones).
    bool wordBlocks_ = false;
    int fullX_ = 0, fullY_ = 0;
    int blocksX_ = 0, blocksY_ = 0;
    uint32_t draw_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace vxr
