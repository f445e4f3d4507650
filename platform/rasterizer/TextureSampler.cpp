/*
 * Turns a texture, its sampler state and a coordinate with its screen-space footprint into one
 * filtered colour. PrepareSampler gathers and bounds the state once per texture slot, and
 * SampleTexture then works from that Sampler without checking it again, so it may be called only
 * after PrepareSampler returned true. Each sample goes from a cube face and level of detail to one
 * or two mip levels, then to texel indices brought into range by the address modes, and last to
 * the texel reads. Anisotropic filtering repeats the path from the level choice onwards for
 * several taps and averages them.
 */
#include "TextureSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxr {

// Returns false when the slot can't be sampled; out may then be partly filled and must not be
// used.
bool PrepareSampler(const PipelineState& state, uint32_t index, Sampler& out) {
    out = Sampler{};
    const TextureView* tex = index < kMaxSamplers ? state.textures[index] : nullptr;
    if (!tex) return false;
    out.texture = tex;
    out.fetch = GetTexelFetch(tex->format);
    out.levelCount = tex->levelCount < kMaxLevels ? tex->levelCount : kMaxLevels;
    if (!out.fetch || out.levelCount == 0) return false;
    const uint32_t* ss = state.samplerStates[index];
    out.addressU = ss[D3DSAMP_ADDRESSU];
    out.addressV = ss[D3DSAMP_ADDRESSV];
    out.addressW = ss[D3DSAMP_ADDRESSW];
    out.magFilter = ss[D3DSAMP_MAGFILTER];
    out.minFilter = ss[D3DSAMP_MINFILTER];
    out.mipFilter = ss[D3DSAMP_MIPFILTER];
    out.lodBias = StateFloat(ss[D3DSAMP_MIPMAPLODBIAS]);
    out.maxAnisotropy = std::min<uint32_t>(std::max<uint32_t>(ss[D3DSAMP_MAXANISOTROPY], 1), 16);
    if (!std::isfinite(out.lodBias)) out.lodBias = 0.0f;
    // Bounded so that it is a valid level index: with 4 levels, a state value of 9 gives 3.
    out.firstLevel = ss[D3DSAMP_MAXMIPLEVEL] < out.levelCount ? ss[D3DSAMP_MAXMIPLEVEL] : out.levelCount - 1;
    out.border = UnpackColor(ss[D3DSAMP_BORDERCOLOR]);
    // A cube face ends where the next face begins: no wrapping inside a face.
    if (tex->kind == TextureKind::Cube) out.addressU = out.addressV = out.addressW = D3DTADDRESS_CLAMP;
    // Fetch decodes these two formats inline instead of calling through the fetch pointer.
    if (tex->format == D3DFMT_A8R8G8B8 || tex->format == D3DFMT_X8R8G8B8) out.packed32 = tex->format;
    const int faces = tex->kind == TextureKind::Cube ? 6 : 1;
    // Sampling reads bits and sizes untested, and Address divides by the size, so one empty level
    // on any face rejects the whole texture, even a level before firstLevel.
    for (int f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < out.levelCount; ++l)
            if (!tex->levels[f][l].bits || !tex->levels[f][l].width || !tex->levels[f][l].height) return false;
    return true;
}

namespace {

// A texel index after addressing, or -1 for the border colour.
inline int32_t Address(int32_t i, int32_t size, uint32_t mode) {
    if (i >= 0 && i < size) return i;
    switch (mode) {
        case D3DTADDRESS_WRAP: {
            // For a power of two the mask also wraps negatives: -1 & 7 is 7. Other sizes need the
            // remainder, which keeps the sign of i, hence the correction below.
            if ((size & (size - 1)) == 0) return i & (size - 1);
            int32_t r = i % size;
            return r < 0 ? r + size : r;
        }
        case D3DTADDRESS_MIRROR: {
            // The edge texel is repeated at each fold: with size 4 the period is 8, so index 4
            // gives 3, and -1 becomes 7 and gives 0.
            const int32_t period = 2 * size;
            int32_t r = i % period;
            if (r < 0) r += period;
            return r < size ? r : period - 1 - r;
        }
        // Mirrors about zero only, then clamps: with size 4, -1 gives 0, -4 gives 3 and -5 stays
        // at 3.
        case D3DTADDRESS_MIRRORONCE: {
            int32_t r = i < 0 ? -i - 1 : i;
            return r < size ? r : size - 1;
        }
        case D3DTADDRESS_BORDER: return -1;
        case D3DTADDRESS_CLAMP:
        default: return i < 0 ? 0 : size - 1;
    }
}

struct LevelRef {
    const SurfaceView* level;
    int32_t w, h, d;
};

// One negative index is enough to give the border colour, so a linear filter at the edge blends
// texels with it.
inline Vec4 Fetch(const Sampler& s, const LevelRef& l, int32_t x, int32_t y, int32_t z) {
    if (x < 0 || y < 0 || z < 0) return s.border;
    if (s.packed32) {
        uint32_t v;
        // The offsets are widened to 64 bits before multiplying, and memcpy makes no demand on the
        // alignment of the row.
        std::memcpy(&v, l.level->bits + int64_t(z) * l.level->slicePitch + int64_t(y) * l.level->pitch + int64_t(x) * 4,
                    4);
        return UnpackColor(s.packed32 == D3DFMT_X8R8G8B8 ? (v | 0xFF000000u) : v);
    }
    return s.fetch(*l.level, uint32_t(x), uint32_t(y), uint32_t(z));
}

Vec4 FilterLevel(const Sampler& s, const LevelRef& l, float u, float v, float w, uint32_t filter) {
    const float fu = Tame(u * float(l.w)), fv = Tame(v * float(l.h));
    const float fw = l.d > 1 ? Tame(w * float(l.d)) : 0.5f;
    auto zAt = [&](int32_t z) { return l.d > 1 ? Address(z, l.d, s.addressW) : 0; };
    if (filter == D3DTEXF_POINT || filter == D3DTEXF_NONE) {
        return Fetch(s, l, Address(int32_t(std::floor(fu)), l.w, s.addressU),
                     Address(int32_t(std::floor(fv)), l.h, s.addressV), zAt(int32_t(std::floor(fw))));
    }
    // Linear (anisotropic and the quad filters are served as linear).
    const float xu = fu - 0.5f, xv = fv - 0.5f;
    // Texel centres lie at half positions. At size 8, fu = 0.25 gives xu = -0.25, x0f = -1 and au
    // = 0.75; with wrapping this blends a quarter of texel 7 with three quarters of texel 0. A
    // plain cast would round -0.25 to 0 instead.
    const float x0f = std::floor(xu), y0f = std::floor(xv);
    const float au = xu - x0f, av = xv - y0f;
    const int32_t x0 = Address(int32_t(x0f), l.w, s.addressU), x1 = Address(int32_t(x0f) + 1, l.w, s.addressU);
    const int32_t y0 = Address(int32_t(y0f), l.h, s.addressV), y1 = Address(int32_t(y0f) + 1, l.h, s.addressV);
    auto bilinear = [&](int32_t z) {
        const Vec4 t00 = Fetch(s, l, x0, y0, z), t10 = Fetch(s, l, x1, y0, z);
        const Vec4 t01 = Fetch(s, l, x0, y1, z), t11 = Fetch(s, l, x1, y1, z);
        const Vec4 top = t00 + (t10 - t00) * au;
        const Vec4 bottom = t01 + (t11 - t01) * au;
        return top + (bottom - top) * av;
    };
    if (l.d <= 1) return bilinear(0);
    const float xw = fw - 0.5f;
    const float z0f = std::floor(xw);
    const float aw = xw - z0f;
    const Vec4 a = bilinear(zAt(int32_t(z0f))), b = bilinear(zAt(int32_t(z0f) + 1));
    return a + (b - a) * aw;
}

// Cube face selection: the major axis picks the face, the other two
// components give (u, v) on it, as Direct3D lays the faces out.
void CubeFace(float x, float y, float z, int& face, float& u, float& v) {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        ma = ax;
        face = x >= 0 ? 0 : 1;
        sc = x >= 0 ? -z : z;
        tc = -y;
    } else if (ay >= az) {
        ma = ay;
        face = y >= 0 ? 2 : 3;
        sc = x;
        tc = y >= 0 ? z : -z;
    } else {
        ma = az;
        face = z >= 0 ? 4 : 5;
        sc = z >= 0 ? x : -x;
        tc = -y;
    }
    // A zero direction has no major axis; it takes the centre of face 0 rather than dividing zero
    // by zero.
    if (ma == 0.0f) {
        u = v = 0.5f;
        return;
    }
    u = 0.5f * (sc / ma + 1.0f);
    v = 0.5f * (tc / ma + 1.0f);
}

}  // namespace

namespace {

// Mip selection and filtering at one level of detail.
Vec4 SampleAtLod(const Sampler& s, int face, float u, float v, float w, float lod) {
    const TextureView& tex = *s.texture;
    auto levelRef = [&](uint32_t level) {
        const SurfaceView& l = tex.levels[face][level];
        return LevelRef{&l, int32_t(l.width), int32_t(l.height),
                        tex.kind == TextureKind::Volume ? int32_t(l.depth ? l.depth : 1) : 1};
    };
    // A wild LOD bias must not reach the level arithmetic.
    lod = std::isnan(lod) ? 0.0f : std::clamp(lod, -32.0f, 32.0f);
    const LevelPick pick = PickLevels(s.firstLevel, s.levelCount - 1, s.mipFilter, lod);
    const uint32_t filter = pick.magnify ? s.magFilter : s.minFilter;
    const Vec4 a = FilterLevel(s, levelRef(pick.level), u, v, w, filter);
    // The second level is filtered only when the pick asks for a blend, with the same filter as
    // the first.
    if (!pick.blend) return a;
    const Vec4 b = FilterLevel(s, levelRef(pick.next), u, v, w, filter);
    return a + (b - a) * pick.frac;
}

inline float ClampLod(float lod) {
    return lod > 32.0f ? 32.0f : lod;
}

}  // namespace

Vec4 SampleTexture(const Sampler& s, float u, float v, float w, const Footprint& fp) {
    const TextureView& tex = *s.texture;
    int face = 0;
    float scale = 1.0f;  // cube maps: texture-space size of the direction derivatives
    if (tex.kind == TextureKind::Cube) {
        const float ma = std::fmax(std::fabs(u), std::fmax(std::fabs(v), std::fabs(w)));
        // CubeFace maps sc to 0.5 * sc / ma, so a direction derivative shrinks by 0.5 / ma, taking
        // ma as constant over the pixel.
        scale = ma > 0.0f ? 0.5f / ma : 0.0f;
        // u and v are both input and output here, which works because CubeFace takes the direction
        // by value.
        CubeFace(u, v, w, face, u, v);
    }
    // The footprint is measured in texels of firstLevel, not of level 0.
    const SurfaceView& base = tex.levels[face][s.firstLevel];
    const float bw = float(base.width) * scale, bh = float(base.height) * scale;
    const float bd = tex.kind == TextureKind::Volume ? float(base.depth) : 0.0f;
    const float lx =
        (fp.dudx * bw) * (fp.dudx * bw) + (fp.dvdx * bh) * (fp.dvdx * bh) + (fp.dwdx * bd) * (fp.dwdx * bd);
    const float ly =
        (fp.dudy * bw) * (fp.dudy * bw) + (fp.dvdy * bh) * (fp.dvdy * bh) + (fp.dwdy * bd) * (fp.dwdy * bd);
    const float rho2 = std::fmax(lx, ly);
    // log2 of the footprint's longer side, from its square.
    const float lod = LodOfRho2(rho2, s.lodBias);
    // Written as a negated test so that NaN also leaves here, before the ratio and logarithms
    // below.
    if (!(rho2 > 0.0f) || !std::isfinite(rho2)) return SampleAtLod(s, face, u, v, w, lod);

    // Anisotropic minification of plain textures: taps along the footprint's
    // longer axis, each filtered at the level of its shorter one.
    const float minor2 = std::fmin(lx, ly);
    // The 1.5 compares squared lengths, so taps start once the longer side is about 1.22 times the
    // shorter.
    if (s.minFilter == D3DTEXF_ANISOTROPIC && s.maxAnisotropy > 1 && tex.kind == TextureKind::Plain && lod > 0.0f &&
        minor2 > 0.0f && rho2 > minor2 * 1.5f) {
        const float ratio = std::fmin(std::sqrt(rho2 / minor2), float(s.maxAnisotropy));
        const int taps = int(std::ceil(ratio));
        // Sides of 8 and 2 texels give 4 taps at lod 3 - 2 = 1, before bias, which suits the
        // shorter side. If maxAnisotropy is 2, there are 2 taps at lod 2, blurring rather than
        // leaving gaps.
        const float tapLod = ClampLod(0.5f * FastLog2(rho2) - FastLog2(float(taps)) + s.lodBias);
        const bool alongX = lx >= ly;
        const float du = alongX ? fp.dudx : fp.dudy, dv = alongX ? fp.dvdx : fp.dvdy;
        Vec4 sum{};
        for (int i = 0; i < taps; ++i) {
            // Taps are centred on the sample: 4 of them sit at -0.375, -0.125, 0.125 and 0.375 of
            // the longer axis.
            const float t = (float(i) + 0.5f) / float(taps) - 0.5f;
            sum = sum + SampleAtLod(s, face, u + du * t, v + dv * t, w, tapLod);
        }
        return sum * (1.0f / float(taps));
    }
    return SampleAtLod(s, face, u, v, w, lod);
}

}  // namespace vxr
