// Copies between resources and fills: UpdateSurface, UpdateTexture,
// StretchRect, ColorFill, GetRenderTargetData, GetFrontBufferData and Clear.
#include <algorithm>
#include <cstring>
#include <vector>

#include "D3D9CallLog.h"
#include "D3D9Device.h"
#include "D3D9Formats.h"
#include "D3D9Pixels.h"
#include "D3D9SurfaceCopy.h"

namespace vxd3d9 {

namespace {

// Right and bottom are exclusive throughout these helpers: a 64 by 32 surface gives {0, 0, 64,
// 32}, and a width is simply right minus left.
RECT WholeSurface(const Surface& s) {
    return RECT{0, 0, LONG(s.Width()), LONG(s.Height())};
}

LONG RectWidth(const RECT& r) {
    return r.right - r.left;
}

LONG RectHeight(const RECT& r) {
    return r.bottom - r.top;
}

// Takes the larger of the near edges and the smaller of the far edges. The strict comparisons make
// touching rectangles count as separate: spans 0 to 64 and 64 to 128 meet at 64 and give false.
// When the result is false, out still holds the empty or inverted rectangle and must not be used.
bool Intersect(const RECT& a, const RECT& b, RECT& out) {
    // All four edges are computed before out is assigned, so out may be the same object as a or b.
    // Clear relies on this when it narrows its area in place.
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

}  // namespace

// ---- Shared copy helpers (D3D9SurfaceCopy.h) ----------------------------------------------------------

void CopySurfaceRect(const Surface& src, const RECT& srcRect, Surface& dst, POINT dstPoint) {
    // The source format sets the row size and the offsets on both sides, so the two surfaces must
    // share one format. Nothing is clipped here either; callers check or build rectangles that fit
    // first.
    D3DFORMAT format = src.Format();
    // The count comes from the format because a block-compressed format stores several pixel rows
    // in one row of memory. Looping over the pixel height would then run past the data.
    UINT rows = RowCount(format, UINT(RectHeight(srcRect)));
    size_t rowBytes = RowPitch(format, UINT(RectWidth(srcRect)));
    const BYTE* from = src.Bits() + PixelOffset(format, src.Pitch(), UINT(srcRect.left), UINT(srcRect.top));
    BYTE* to = dst.Bits() + PixelOffset(format, dst.Pitch(), UINT(dstPoint.x), UINT(dstPoint.y));
    // Each side steps by its own pitch, since two surfaces of one format may differ in width.
    // Memmove covers overlap inside a single row only; the rows run top to bottom, so overlapping
    // rectangles on one surface must be refused by the caller, as StretchRect does.
    for (UINT row = 0; row < rows; ++row)
        std::memmove(to + size_t(row) * dst.Pitch(), from + size_t(row) * src.Pitch(), rowBytes);
}

void StretchSurfaceRect(const Surface& src, const RECT& srcRect, Surface& dst, const RECT& dstRect, bool linear,
                        const PALETTEENTRY* palette) {
    // Both rectangles must already lie inside their surfaces and hold at least one pixel, because
    // the linear path computes sw - 1 and sh - 1 on unsigned values.
    const UINT sw = UINT(RectWidth(srcRect)), sh = UINT(RectHeight(srcRect));
    const UINT dw = UINT(RectWidth(dstRect)), dh = UINT(RectHeight(dstRect));
    const UINT srcBytes = BytesPerPixel(src.Format()), dstBytes = BytesPerPixel(dst.Format());
    // Coordinates are absolute in the source surface, so callers add the rectangle's origin. The
    // palette goes along for formats whose pixels are indices into it.
    auto fetch = [&](UINT x, UINT y) {
        return ReadPixel(src.Format(), src.Bits() + size_t(y) * src.Pitch() + size_t(x) * srcBytes, palette);
    };
    for (UINT y = 0; y < dh; ++y) {
        BYTE* row = dst.Bits() + size_t(dstRect.top + LONG(y)) * dst.Pitch() + size_t(dstRect.left) * dstBytes;
        for (UINT x = 0; x < dw; ++x) {
            D3DCOLOR colour;
            // With equal sizes each destination centre falls exactly on a source centre, so
            // blending would give the same colour back. The cheaper single fetch is taken even if
            // linear was asked for.
            if (!linear || (sw == dw && sh == dh)) {
                // The source pixel under the destination pixel's centre.
                UINT sx = UINT((uint64_t(2 * x + 1) * sw) / (2 * uint64_t(dw)));
                // With 4 source and 2 destination pixels, index 0 gives 1 * 4 / 4 = 1 and index 1
                // gives 3 * 4 / 4 = 3. The result stays below the source size because 2 * y + 1 is
                // less than 2 * dh, and the 64-bit product avoids overflow.
                UINT sy = UINT((uint64_t(2 * y + 1) * sh) / (2 * uint64_t(dh)));
                colour = fetch(UINT(srcRect.left) + sx, UINT(srcRect.top) + sy);
            } else {
                // Maps the destination pixel's centre into source space, then takes off the half
                // pixel so that whole numbers mean source centres. Going from 2 pixels to 4, the
                // positions are -0.25, 0.25, 0.75 and 1.25.
                double fx = (x + 0.5) * double(sw) / dw - 0.5, fy = (y + 0.5) * double(sh) / dh - 0.5;
                // Positions beyond the outer pixel centres are pulled back to the edge pixel, so
                // -0.25 becomes 0 and 1.25 becomes 1 in that case. This also keeps the conversion
                // to UINT from seeing a negative number.
                fx = std::clamp(fx, 0.0, double(sw - 1));
                fy = std::clamp(fy, 0.0, double(sh - 1));
                UINT x0 = UINT(fx), y0 = UINT(fy);
                // On the last column or row the second neighbour is the pixel itself, which keeps
                // all four fetches inside the source rectangle and never blends in pixels just
                // outside it.
                UINT x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                double ax = fx - x0, ay = fy - y0;
                D3DCOLOR c00 = fetch(UINT(srcRect.left) + x0, UINT(srcRect.top) + y0);
                D3DCOLOR c10 = fetch(UINT(srcRect.left) + x1, UINT(srcRect.top) + y0);
                D3DCOLOR c01 = fetch(UINT(srcRect.left) + x0, UINT(srcRect.top) + y1);
                D3DCOLOR c11 = fetch(UINT(srcRect.left) + x1, UINT(srcRect.top) + y1);
                colour = 0;
                // Blends the four 8-bit channels separately, first along x and then along y. With
                // neighbours 0 and 100 and ax at 0.25, the value is 25, and adding 0.5 before the
                // conversion rounds to the nearest whole number.
                for (int shift = 0; shift < 32; shift += 8) {
                    auto ch = [shift](D3DCOLOR v) { return double((v >> shift) & 0xFF); };
                    double top = ch(c00) * (1 - ax) + ch(c10) * ax;
                    double bottom = ch(c01) * (1 - ax) + ch(c11) * ax;
                    DWORD v = DWORD(top * (1 - ay) + bottom * ay + 0.5);
                    colour |= std::min<DWORD>(v, 255) << shift;
                }
            }
            WritePixel(dst.Format(), colour, row + size_t(x) * dstBytes);
        }
    }
}

// Works on a bare pointer, pitch and format instead of a Surface, so Clear can gather these once
// and run fills later or on other threads. The rectangle must already be clipped; an empty one
// writes nothing.
void FillRect(BYTE* bits, UINT pitch, D3DFORMAT format, const RECT& rect, D3DCOLOR colour) {
    const UINT bytes = BytesPerPixel(format);
    BYTE pixel[4] = {};
    // The colour is converted once and the resulting bytes are repeated, so the format must be one
    // that CanConvertPixels accepts. The buffer holds at most four bytes per pixel.
    WritePixel(format, colour, pixel);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        BYTE* row = bits + size_t(y) * pitch + size_t(rect.left) * bytes;
        if (bytes == 4) {
            // A fixed-size copy the compiler turns into wide stores.
            for (LONG x = rect.left; x < rect.right; ++x, row += 4) std::memcpy(row, pixel, 4);
            continue;
        }
        for (LONG x = rect.left; x < rect.right; ++x, row += bytes) std::memcpy(row, pixel, bytes);
    }
}

void FillSurfaceRect(Surface& surface, const RECT& rect, D3DCOLOR colour) {
    FillRect(surface.Bits(), surface.Pitch(), surface.Format(), rect, colour);
}

// ---- UpdateSurface / UpdateTexture ----------------------------------------------------------------------

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationSurface, const POINT* destPoint) {
    VX_D3D9_CALL("IDirect3DDevice9::UpdateSurface", sourceSurface, sourceRect, destinationSurface, destPoint);
    // Draws may still be held back, so they are finished before surface memory is read or written
    // here. Otherwise a pending draw could land after the copy. The other copy and fill calls
    // start the same way.
    FinishDraws();
    Surface* src = AsSurface(sourceSurface);
    Surface* dst = AsSurface(destinationSurface);
    // Only system memory to the default pool, in one format, whole pixels.
    if (!src || !dst || src == dst || src->OwnerDevice() != this || dst->OwnerDevice() != this)
        return c.Return(D3DERR_INVALIDCALL);
    if (src->Desc().Pool != D3DPOOL_SYSTEMMEM || dst->Desc().Pool != D3DPOOL_DEFAULT ||
        src->Format() != dst->Format() || src->IsDepthStencil() || dst->IsDepthStencil() ||
        src->Desc().MultiSampleType != D3DMULTISAMPLE_NONE || dst->Desc().MultiSampleType != D3DMULTISAMPLE_NONE ||
        src->IsLocked() || dst->IsLocked())
        return c.Return(D3DERR_INVALIDCALL);
    RECT s = sourceRect ? *sourceRect : WholeSurface(*src);
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    // The destination takes its size from the source rectangle, as nothing is scaled. A source of
    // {8, 8, 24, 16} sent to point (4, 0) covers {4, 0, 20, 8}.
    RECT d{p.x, p.y, p.x + RectWidth(s), p.y + RectHeight(s)};
    if (!SurfaceRectFits(s, *src) || !SurfaceRectFits(d, *dst)) return c.Return(D3DERR_INVALIDCALL);
    CopySurfaceRect(*src, s, *dst, p);
    return c.Return(D3D_OK);
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) {
    VX_D3D9_CALL("IDirect3DDevice9::UpdateTexture", sourceTexture, destinationTexture);
    FinishDraws();
    TextureBase* src = AsTexture(sourceTexture);
    TextureBase* dst = AsTexture(destinationTexture);
    if (!src || !dst || src == dst || src->TextureDevice() != this || dst->TextureDevice() != this)
        return c.Return(D3DERR_INVALIDCALL);
    const TextureParams& sp = src->Params();
    const TextureParams& dp = dst->Params();
    if (src->TextureType() != dst->TextureType() || sp.pool != D3DPOOL_SYSTEMMEM || dp.pool != D3DPOOL_DEFAULT ||
        sp.format != dp.format)
        return c.Return(D3DERR_INVALIDCALL);
    // A smaller destination takes the source levels from the one of its top
    // level's size onwards.
    UINT skip = 0;
    // Width, height and depth must all match at the same level. A 256 by 256 source with 9 levels
    // and a 64 by 64 destination stop at skip = 2, which leaves 7 source levels.
    while (skip < sp.levels && (LevelSize(sp.width, skip) != dp.width || LevelSize(sp.height, skip) != dp.height ||
                                LevelSize(sp.depth, skip) != dp.depth))
        ++skip;
    // Fails when no source level has the destination's top size, or when too few levels remain
    // below it. In the example above, a destination of up to 7 levels is accepted.
    if (skip == sp.levels || sp.levels - skip < dp.levels) return c.Return(D3DERR_INVALIDCALL);
    // Nothing is copied while any level involved is locked.
    for (UINT face = 0; face < dst->Faces(); ++face)
        for (UINT level = 0; level < dp.levels; ++level) {
            // Checking runs as a separate pass before the first copy, so a refusal here leaves the
            // destination as it was rather than half updated.
            Surface* from = src->LevelSurface(face, skip + level);
            Surface* to = dst->LevelSurface(face, level);
            if ((from && from->IsLocked()) || (to && to->IsLocked())) return c.Return(D3DERR_INVALIDCALL);
        }
    for (UINT face = 0; face < dst->Faces(); ++face)
        for (UINT level = 0; level < dp.levels; ++level) {
            if (src->TextureType() == D3DRTYPE_VOLUMETEXTURE) {
                Volume* from = src->LevelVolume(skip + level);
                Volume* to = dst->LevelVolume(level);
                // One copy moves all slices of the level. It relies on both volumes having the
                // same slice pitch, which follows from their equal format and matching level size.
                std::memcpy(to->Bits(), from->Bits(), size_t(from->SlicePitch()) * from->Desc().Depth);
                continue;
            }
            Surface* from = src->LevelSurface(face, skip + level);
            Surface* to = dst->LevelSurface(face, level);
            CopySurfaceRect(*from, WholeSurface(*from), *to, POINT{0, 0});
        }
    return c.Return(D3D_OK);
}

// ---- StretchRect / ColorFill ----------------------------------------------------------------------------

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    VX_D3D9_CALL("IDirect3DDevice9::StretchRect", sourceSurface, sourceRect, destSurface, destRect, filter);
    FinishDraws();
    Surface* src = AsSurface(sourceSurface);
    Surface* dst = AsSurface(destSurface);
    if (!src || !dst || src->OwnerDevice() != this || dst->OwnerDevice() != this || filter > D3DTEXF_LINEAR)
        return c.Return(D3DERR_INVALIDCALL);
    if (src->Desc().Pool != D3DPOOL_DEFAULT || dst->Desc().Pool != D3DPOOL_DEFAULT || src->IsLocked() ||
        dst->IsLocked() || mInScene)
        return c.Return(D3DERR_INVALIDCALL);

    // Depth surfaces leave through this branch in every case, so the colour path below never has
    // to convert or scale depth values.
    if (src->IsDepthStencil() || dst->IsDepthStencil()) {
        // Depth copies: whole surfaces of one size and format only.
        if (!src->IsDepthStencil() || !dst->IsDepthStencil() || sourceRect || destRect ||
            src->Format() != dst->Format() || src->Width() != dst->Width() || src->Height() != dst->Height() ||
            src == dst)
            return c.Return(D3DERR_INVALIDCALL);
        CopySurfaceRect(*src, WholeSurface(*src), *dst, POINT{0, 0});
        return c.Return(D3D_OK);
    }
    // The destination must be a render target; the source a render target,
    // a plain surface or a texture level.
    if (!dst->IsRenderTarget()) return c.Return(D3DERR_INVALIDCALL);
    RECT s = sourceRect ? *sourceRect : WholeSurface(*src);
    RECT d = destRect ? *destRect : WholeSurface(*dst);
    if (!SurfaceRectFits(s, *src) || !SurfaceRectFits(d, *dst)) return c.Return(D3DERR_INVALIDCALL);
    RECT overlap;
    // Copying inside one surface is allowed as long as the rectangles share no pixel, because
    // neither copy helper buffers its source.
    if (src == dst && Intersect(s, d, overlap)) return c.Return(D3DERR_INVALIDCALL);
    bool sameSize = RectWidth(s) == RectWidth(d) && RectHeight(s) == RectHeight(d);
    // An equal format and size needs no conversion, so the bytes are copied as they are. This
    // comes before the conversion check, so formats that cannot be converted still pass here.
    if (src->Format() == dst->Format() && sameSize) {
        CopySurfaceRect(*src, s, *dst, POINT{d.left, d.top});
        return c.Return(D3D_OK);
    }
    if (!CanConvertPixels(src->Format()) || !CanConvertPixels(dst->Format())) return c.Return(D3DERR_INVALIDCALL);
    // The current texture palette is looked up for palettised sources. An empty one is passed on
    // as null.
    const std::vector<PALETTEENTRY>& palette = Palette(mState.currentTexturePalette);
    StretchSurfaceRect(*src, s, *dst, d, filter == D3DTEXF_LINEAR, palette.empty() ? nullptr : palette.data());
    return c.Return(D3D_OK);
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    VX_D3D9_CALL("IDirect3DDevice9::ColorFill", surface, rect, color);
    FinishDraws();
    Surface* s = AsSurface(surface);
    // The format test matters because FillRect builds its pixel with WritePixel, which needs a
    // format that can be converted.
    if (!s || s->OwnerDevice() != this || s->Desc().Pool != D3DPOOL_DEFAULT || s->IsDepthStencil() || s->IsLocked() ||
        !CanConvertPixels(s->Format()))
        return c.Return(D3DERR_INVALIDCALL);
    // Plain surfaces and render targets only, not ordinary texture levels.
    if (!s->IsRenderTarget() && s->Role() != SurfaceRole::Plain) return c.Return(D3DERR_INVALIDCALL);
    RECT r = rect ? *rect : WholeSurface(*s);
    if (!SurfaceRectFits(r, *s)) return c.Return(D3DERR_INVALIDCALL);
    FillSurfaceRect(*s, r, color);
    return c.Return(D3D_OK);
}

// ---- Reading back ----------------------------------------------------------------------------------------

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
    VX_D3D9_CALL("IDirect3DDevice9::GetRenderTargetData", renderTarget, destSurface);
    FinishDraws();
    Surface* src = AsSurface(renderTarget);
    Surface* dst = AsSurface(destSurface);
    if (!src || !dst || src->OwnerDevice() != this || dst->OwnerDevice() != this || !src->IsRenderTarget() ||
        src->Desc().MultiSampleType != D3DMULTISAMPLE_NONE || dst->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        src->Format() != dst->Format() || src->Width() != dst->Width() || src->Height() != dst->Height() ||
        dst->IsLocked())
        return c.Return(D3DERR_INVALIDCALL);
    // Arguments are judged before the device state, so a bad call reports D3DERR_INVALIDCALL even
    // while the device is lost.
    if (mLoss != Loss::None) return c.Return(D3DERR_DEVICELOST);
    CopySurfaceRect(*src, WholeSurface(*src), *dst, POINT{0, 0});
    return c.Return(D3D_OK);
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) {
    VX_D3D9_CALL("IDirect3DDevice9::GetFrontBufferData", swapChain, destSurface);
    FinishDraws();
    // Index 0 is the only swap chain accepted. The destination surface is passed on unchecked, and
    // CopyFrontBuffer's result is returned as it stands.
    if (swapChain != 0 || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    if (mLoss != Loss::None) return c.Return(D3DERR_DEVICELOST);
    return c.Return(mSwapChain->CopyFrontBuffer(destSurface));
}

// ---- Clear ---------------------------------------------------------------------------------------------

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    VX_D3D9_CALL("IDirect3DDevice9::Clear", count, rects, flags, color, z, stencil);
    const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // The depth range is written as a negated test so that NaN fails too, since every comparison
    // with NaN is false. It applies even when only the colour is cleared.
    if (flags == 0 || (flags & ~all) || !(z >= 0.0f && z <= 1.0f)) return c.Return(D3DERR_INVALIDCALL);
    // Drivers take a count without rectangles as "the whole target" and
    // rectangles without a count as nothing to clear; both succeed.
    if (count && !rects) count = 0;
    const bool nothing = !count && rects;
    Surface* ds = mState.depthStencil;
    // Depth or stencil without a depth buffer fails the whole call, colour
    // included, as in Direct3D 9.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds) return c.Return(D3DERR_INVALIDCALL);
    if ((flags & D3DCLEAR_STENCIL) && FindFormat(ds->Format())->stencilBits == 0) return c.Return(D3DERR_INVALIDCALL);
    // A lost device and an empty request both succeed without touching memory, but only after the
    // checks above, so wrong flags are still reported.
    if (mLoss != Loss::None || nothing) return c.Return(D3D_OK);

    const D3DVIEWPORT9& vp = mState.viewport;
    // Clearing is limited to the viewport and, if enabled, the scissor rectangle. A viewport at X
    // = 10 with width 100 covers columns 10 to 109, so right is 110.
    RECT area{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (mState.renderStates[D3DRS_SCISSORTESTENABLE] && !Intersect(area, mState.scissor, area)) return c.Return(D3D_OK);
    std::vector<RECT> regions;
    if (count == 0) {
        regions.push_back(area);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}, clipped;
            // Rectangles wholly outside the area drop out. Those that overlap each other are kept
            // as they are, since filling a pixel twice with one value changes nothing.
            if (Intersect(r, area, clipped)) regions.push_back(clipped);
        }
    }

    if (regions.empty()) return c.Return(D3D_OK);
    // Surface memory is taken for writing once (that counts the change),
    // then the rows are filled in bands, on the rasterizer's threads.
    struct Target {
        BYTE* bits;
        UINT pitch;
        D3DFORMAT format;
        RECT whole;
    };
    std::vector<Target> targets;
    std::vector<Surface*> written;
    if (flags & D3DCLEAR_TARGET)
        for (Surface* rt : mState.renderTargets)
            if (rt && CanConvertPixels(rt->Format())) {
                // Each target keeps its own bounds, because render targets may differ in size from
                // each other and from the viewport. Targets whose format cannot be converted are
                // left out of the clear.
                targets.push_back({rt->Bits(), rt->Pitch(), rt->Format(), WholeSurface(*rt)});
                written.push_back(rt);
            }
    const bool depth = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    struct DepthTarget {
        BYTE* bits = nullptr;
        UINT pitch = 0, bytes = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        RECT whole{};
    } dt;
    if (depth) {
        dt = {ds->Bits(), ds->Pitch(), FindFormat(ds->Format())->bitsPerPixel / 8, ds->Format(), WholeSurface(*ds)};
        written.push_back(ds);
    }
    // A part of a region: its own pixels of every surface cleared. Held
    // back with the draws where the rasterizer takes it (the surfaces are
    // held until it is drawn), else drawn now in bands.
    const auto fill = [targets, depth, dt, color, z, stencil, flags](const RECT& part) {
        RECT r;
        for (const Target& t : targets)
            if (Intersect(part, t.whole, r)) FillRect(t.bits, t.pitch, t.format, r, color);
        if (depth && Intersect(part, dt.whole, r))
            for (LONG y = r.top; y < r.bottom; ++y)
                FillDepthStencil(dt.format, dt.bits + size_t(y) * dt.pitch + size_t(r.left) * dt.bytes,
                                 UINT(r.right - r.left), z, (flags & D3DCLEAR_ZBUFFER) != 0, stencil,
                                 (flags & D3DCLEAR_STENCIL) != 0);
    };
    for (const RECT& region : regions) {
        // When the rasterizer accepts the fill, it stays in order with the draws already held
        // back. When it declines, those draws must finish first, or they would later paint over
        // the cleared pixels.
        if (mRasterizer && mRasterizer->Fill(*this, region, written, fill)) continue;
        FinishDraws();
        // The bands are split by rows and keep the region's full width, so no two of them write
        // the same pixel.
        ShareRows(region.top, region.bottom, UINT(region.right - region.left),
                  [&](LONG top, LONG bottom) { fill(RECT{region.left, top, region.right, bottom}); });
    }
    return c.Return(D3D_OK);
}

}  // namespace vxd3d9
