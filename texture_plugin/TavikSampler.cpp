#include "TavikSampler.h"

#include <cmath>

#include "ParamBlock2.h"
#include "ResourceIds.h"
#include "TavikTexmap.h"

namespace {

// The fraction of a coordinate in [0, 1]; NaN and infinities count as 0.
float Fraction(float c) {
    float f = c - std::floor(c);
    return std::isfinite(f) ? f : 0.0f;
}

// Index of the cell a fraction in [0, 1] falls into, kept inside 0..n-1
// (a fraction that rounded up to 1 would otherwise name cell n).
int Cell(int n, float fraction) {
    int i = static_cast<int>(n * fraction);
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

const AColor kNoBitmap(0.0f, 0.5f, 0.5f, 0.5f);

}  // namespace

TavikSampler::~TavikSampler() {
    FreeBitmap();
}

void TavikSampler::FreeBitmap() {
    if (bitmap_) bitmap_->DeleteThis();
    bitmap_ = nullptr;
}

int TavikSampler::Init(TavikTexmap* owner) {
    if (!owner) return 0;
    owner_ = owner;
    IParamBlock2* pblock = owner->GetParamBlock(0);
    if (bitmap_ || !pblock) return 0;
    PBBitmap* chosen = pblock->GetBitmap(pb_bmap1, 0);
    if (!chosen) return -1;
    BitmapInfo info = chosen->bi;
    BOOL wasSilent = TheManager->SetSilentMode(TRUE);
    BMMRES status = BMMRES_SUCCESS;
    bitmap_ = TheManager->Load(&info, &status);
    TheManager->SetSilentMode(wasSilent);
    return bitmap_ ? 0 : -1;
}

AColor TavikSampler::Sample(ShadeContext&, float u, float v) {
    if (!bitmap_ || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return kNoBitmap;
    int w = bitmap_->Width();
    int h = bitmap_->Height();
    // Rows count from the top: v = 0 is the last row.
    int x = Cell(w, Fraction(u));
    int y = Cell(h, 1.0f - Fraction(v));
    BMM_Color_fl px;
    if (!bitmap_->GetLinearPixels(x, y, 1, &px)) return kNoBitmap;
    AColor c(px.r, px.g, px.b, px.a);
    if (owner_ && owner_->AlphaAsGray()) c.r = c.g = c.b = c.a;
    return c;
}

AColor TavikSampler::SampleFilter(ShadeContext& sc, float u, float v, float, float) {
    return Sample(sc, u, v);
}

float TavikSampler::SampleMono(ShadeContext&, float, float) {
    return 0.5f;
}

float TavikSampler::SampleMonoFilter(ShadeContext&, float, float, float, float) {
    return 0.5f;
}
