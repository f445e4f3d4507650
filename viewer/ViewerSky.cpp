// Time of day and weather: the sky state machine (Backspace, F1 to F4), the
// light transitions with their dome cross-fades, and the sun keys.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Font.h"
#include "GraphicsMath.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "Mesh.h"
#include "PlayerController.h"
#include "Projector.h"
#include "Scene.h"
#include "TextureStage.h"
#include "Timer.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerKeys.h"
#include "ViewerSettings.h"

namespace viewer {

// The methods below reach the pause flag through the pointer mSkyPaused and do not name these
// variables.
bool TheSkyPaused = false;
bool TheAltSkyPaused = false;
bool TheAltShadowsEnabled = true;

namespace {

// Sky texture frame and the transition leading into each of the 8 states:
// clear day, sunset, night, sunrise, then the same cloudy.
constexpr int32_t kSkyFrame[8] = {0, 3, 5, 6, 1, 4, 5, 6};
// The numbers count kTransitions from 1: state 1, sunset, takes 3, "day to sunset". The cloudy
// states reuse the clear ones' transitions, so 5 and 6 do not occur here.
constexpr int32_t kStateTransition[8] = {2, 3, 4, 1, 2, 3, 4, 1};

// Holds pointers to members instead of values, so colours, domes and materials are looked up when
// a transition starts and a changed colour setting counts from the next one.
struct Transition {
    const char* text;
    int32_t ViewerSettings::*ambientFrom;
    int32_t ViewerSettings::*ambientTo;
    int32_t ViewerSettings::*directFrom;
    int32_t ViewerSettings::*directTo;
    // Directions in which the light travels, not where the sun stands: a negative y shines down,
    // and the night's y of 1 shines up from below.
    float sunFrom[3], sunTo[3];
    Instance* ViewerAppBase::*domeFrom;
    Instance* ViewerAppBase::*domeTo;
    Material* ViewerAppBase::*materialFrom;
    Material* ViewerAppBase::*materialTo;
};

// The order is fixed by the kind numbers, where entry i is kind i + 1. The first four form a ring
// in which each starts with the colours, sun direction and dome the one before ended with, so
// stepping through the day makes no jump.
const Transition kTransitions[] = {
    {"Transitioning from night to sunrise",
     &ViewerSettings::ambientNight,
     &ViewerSettings::ambientDawn,
     &ViewerSettings::directNight,
     &ViewerSettings::directDawn,
     {0.0f, 1.0f, 0.0f},
     {0.8f, -0.3f, -0.8f},
     &ViewerAppBase::mNightDome,
     &ViewerAppBase::mSunriseDome,
     &ViewerAppBase::mNightMaterial,
     &ViewerAppBase::mSunriseMaterial},
    {"Transitioning from sunrise to day",
     &ViewerSettings::ambientDawn,
     &ViewerSettings::ambientDay,
     &ViewerSettings::directDawn,
     &ViewerSettings::directDay,
     {0.8f, -0.3f, -0.8f},
     {-0.3f, -0.8f, 0.3f},
     &ViewerAppBase::mSunriseDome,
     &ViewerAppBase::mDayDome,
     &ViewerAppBase::mSunriseMaterial,
     &ViewerAppBase::mDayMaterial},
    {"Transitioning from day to sunset",
     &ViewerSettings::ambientDay,
     &ViewerSettings::ambientDusk,
     &ViewerSettings::directDay,
     &ViewerSettings::directDusk,
     {-0.3f, -0.8f, 0.3f},
     {-0.8f, -0.3f, 0.8f},
     &ViewerAppBase::mDayDome,
     &ViewerAppBase::mSunsetDome,
     &ViewerAppBase::mDayMaterial,
     &ViewerAppBase::mSunsetMaterial},
    {"Transitioning from sunset to night",
     &ViewerSettings::ambientDusk,
     &ViewerSettings::ambientNight,
     &ViewerSettings::directDusk,
     &ViewerSettings::directNight,
     {-0.8f, -0.3f, 0.8f},
     {0.0f, 1.0f, 0.0f},
     &ViewerAppBase::mSunsetDome,
     &ViewerAppBase::mNightDome,
     &ViewerAppBase::mSunsetMaterial,
     &ViewerAppBase::mNightMaterial},
    {"Transitioning from clear to clouds",
     &ViewerSettings::ambientSunny,
     &ViewerSettings::ambientCloudy,
     &ViewerSettings::directSunny,
     &ViewerSettings::directCloudy,
     {0.3f, -0.8f, 0.3f},
     {0.0f, -1.0f, 0.0f},
     &ViewerAppBase::mDayDome,
     &ViewerAppBase::mCloudDome,
     &ViewerAppBase::mDayMaterial,
     &ViewerAppBase::mCloudyMaterial},
    {"Transitioning from clouds to clear",
     &ViewerSettings::ambientCloudy,
     &ViewerSettings::ambientSunny,
     &ViewerSettings::directCloudy,
     &ViewerSettings::directSunny,
     {0.0f, -1.0f, 0.0f},
     {0.3f, -0.8f, 0.3f},
     &ViewerAppBase::mCloudDome,
     &ViewerAppBase::mDayDome,
     &ViewerAppBase::mCloudyMaterial,
     &ViewerAppBase::mDayMaterial},
};

// Keeps the table in step with the range of 1 to 6 that StartTransition accepts.
static_assert(std::size(kTransitions) == 6);

// A COLORREF (0x00BBGGRR) as r, g, b in 0..1.
void ColorOf(int32_t colorref, float out[3]) {
    // 0x33334C gives red 0x4C / 255, about 0.298, and 0.2 for both green and blue.
    const uint32_t v = uint32_t(colorref);
    out[0] = float(v & 0xFF) / 255.0f;
    out[1] = float((v >> 8) & 0xFF) / 255.0f;
    out[2] = float((v >> 16) & 0xFF) / 255.0f;
}

// Truncates, so 0.5 gives 127. There is no clamp: v has to lie in 0 to 1.
int32_t Byte(float v) {
    return int32_t(255.0f * v);
}

// Set on both materials while a fade runs and taken off the incoming one when it ends.
constexpr uint32_t kAlphaBlend = 0x800;

}  // namespace

// Stores both ends for SkyFade to blend between and applies the starting values at once, so the
// light is right before the first blend. A null sun direction keeps the stored one.
void ViewerAppBase::SetLightTransition(const float* ambientFrom, const float* ambientTo, const float* directFrom,
                                       const float* directTo, const float* sunFrom, const float* sunTo) {
    std::copy(ambientFrom, ambientFrom + 3, mAmbientFrom);
    std::copy(ambientTo, ambientTo + 3, mAmbientTo);
    std::copy(directFrom, directFrom + 3, mDirectFrom);
    std::copy(directTo, directTo + 3, mDirectTo);
    if (sunFrom) std::copy(sunFrom, sunFrom + 3, mSunFrom);
    if (sunTo) std::copy(sunTo, sunTo + 3, mSunTo);
    if (mScene) mScene->SetAmbientColor(Byte(mAmbientFrom[0]), Byte(mAmbientFrom[1]), Byte(mAmbientFrom[2]));
    if (mSunLight) {
        mSunLight->SetColor(2, Byte(mDirectFrom[0]), Byte(mDirectFrom[1]), Byte(mDirectFrom[2]));
        if (sunFrom) mSunLight->SetDirection(mSunFrom[0], mSunFrom[1], mSunFrom[2]);
    }
}

// The timer and duration set here also drive the light change in SkyFade, not just the domes.
void ViewerAppBase::CrossFadeSky(Instance* fadeOut, Instance* fadeIn, Material* fadeOutMaterial,
                                 Material* fadeInMaterial, float seconds) {
    if (!mSkyFadeEnabled) return;
    // All domes are hidden before the two are shown, so a fade begun in the middle of another
    // leaves no third dome in view.
    for (Instance* dome : {mSunsetDome, mSunriseDome, mDayDome, mNightDome, mCloudDome})
        if (dome) dome->SetVisible(0, 0, 0);
    if (mFadeTimer) mFadeTimer->Reset(true);
    mFadeDuration = seconds;
    mFadeOutInstance = fadeOut;
    mFadeInInstance = fadeIn;
    mFadeOutMaterial = fadeOutMaterial;
    mFadeInMaterial = fadeInMaterial;
    // The alphas start at 255 and 0, so until SkyFade runs only the outgoing dome shows.
    if (fadeOutMaterial) fadeOutMaterial->SetAlpha(2, 255);
    if (fadeOut) fadeOut->SetVisible(1, 1, 0);
    if (fadeInMaterial) fadeInMaterial->SetAlpha(2, 0);
    if (fadeIn) fadeIn->SetVisible(1, 1, 0);
}

// Kinds count from 1; one out of range, or no settings, changes nothing. The colours are read
// here, so editing them does not affect a transition already running.
void ViewerAppBase::StartTransition(int32_t kind) {
    if (kind < 1 || kind > 6 || !mSettings) return;
    const Transition& t = kTransitions[kind - 1];
    float ambientFrom[3], ambientTo[3], directFrom[3], directTo[3];
    ColorOf(mSettings->*t.ambientFrom, ambientFrom);
    ColorOf(mSettings->*t.ambientTo, ambientTo);
    ColorOf(mSettings->*t.directFrom, directFrom);
    ColorOf(mSettings->*t.directTo, directTo);
    SetLightTransition(ambientFrom, ambientTo, directFrom, directTo, t.sunFrom, t.sunTo);
    CrossFadeSky(this->*t.domeFrom, this->*t.domeTo, this->*t.materialFrom, this->*t.materialTo, kBlendSeconds);
    std::snprintf(mTransitionText, sizeof mTransitionText, "%s", t.text);
}

// Backspace steps through all eight states, with 7 wrapping to 0. F1 to F4 pick the clear states 0
// to 3 directly: F3 has index 3 and gives state 2, night.
void ViewerApp::SkyKeys() {
    if (!mSky || !mSkyMaterial) return;
    const int32_t keys[5] = {KEY_BACK, KEY_F1, KEY_F2, KEY_F3, KEY_F4};
    int32_t pressed = -1;
    // The search stops at the first key found, so Backspace wins over the function keys.
    for (int i = 0; i < 5 && pressed < 0; ++i)
        if (Pressed(keys[i])) pressed = i;
    if (pressed < 0) return;
    // The exact comparison of floats works because SkyBlend assigns kBlendSeconds itself once the
    // time has reached or passed it. Any other value counts as a change still running.
    if (mSkyBlendTime == kBlendSeconds) {
        mSkyState = pressed == 0 ? (mSkyState + 1) % 8 : pressed - 1;
        *mSkyPaused = false;
        mSkyBlendTime = 0.0f;
        // Must follow the new mSkyState, which both this call and the transition lookup read.
        SetSkyFrame();
        if (mSunLight) StartTransition(kStateTransition[mSkyState]);
        return;
    }
    // A key during a change freezes it; the next one resumes it.
    ToggleSkyPause();
}

// The mask keeps the index within the eight entries whatever mSkyState holds.
int32_t ViewerAppBase::StateTransition() const {
    return kStateTransition[mSkyState & 7];
}

void ViewerAppBase::SetSkyFrame() {
    if (mSky) mSky->SetTextureFrame(kSkyFrame[mSkyState & 7], mSkyMaterial, 0);
}

// The flag alone halts SkyBlend and SunKeys. SkyFade does not look at it and goes by the timer, so
// the two have to change together.
void ViewerAppBase::ToggleSkyPause() {
    *mSkyPaused = !*mSkyPaused;
    if (mFadeTimer) {
        if (*mSkyPaused)
            mFadeTimer->Stop();
        else
            mFadeTimer->Start();
    }
}

// Uses the blend time before advancing it, so the first frame after a key press is drawn with
// factor 0. While paused it returns early and the time stands still.
void ViewerAppBase::SkyBlend() {
    if (!mSky || !mSkyMaterial || *mSkyPaused) return;
    // A material without a stage at its level has nothing to blend.
    if (TextureStage* stage = mSkyMaterial->GetStage(mSkyMaterial->GetFirstStage(Material::kCurrentLevel))) {
        const float b = mSkyBlendTime / kBlendSeconds;
        stage->SetBlendFactor(b);
        // The multiplication copies one byte into all four channels: b = 0.5 gives 127, or
        // 0x7F7F7F7F.
        stage->SetBlendFactorColor(uint32_t(int32_t(255.0f * b)) * 0x01010101u);
    }
    // The time may step past the end in one call; the next call sets it to exactly kBlendSeconds,
    // the value SkyKeys waits for.
    if (mSkyBlendTime < kBlendSeconds)
        mSkyBlendTime += mFrameTime;
    else
        mSkyBlendTime = kBlendSeconds;
}

// A running fade sets the sun's direction again in SkyFade, so a change made here lasts only
// outside a fade. While paused the shadow direction is not refreshed either.
void ViewerAppBase::SunKeys() {
    if (!mSunLight || *mSkyPaused) return;
    float x, y, z;
    mSunLight->GetWorldDirection(&x, &y, &z);
    // Each row holds the complete direction its key would give, worked out from the current one.
    // Steps are 0.01 and stop at 1 or -1, so z = 0.995 becomes 1. Numpad 5 points the light
    // straight down, and 9 sets a low sun by changing y alone.
    const struct {
        int32_t key;
        float d[3];
    } keys[] = {
        {KEY_NUMPAD8, {x, y, std::min(z + 0.01f, 1.0f)}},
        {KEY_NUMPAD2, {x, y, std::max(z - 0.01f, -1.0f)}},
        {KEY_NUMPAD6, {std::min(x + 0.01f, 1.0f), y, z}},
        {KEY_NUMPAD4, {std::max(x - 0.01f, -1.0f), y, z}},
        {KEY_NUMPAD5, {0.0f, -1.0f, 0.0f}},
        {KEY_NUMPAD9, {x, -0.1f, z}},
    };
    const float* chosen = nullptr;
    // Without a break the last pressed row wins and steps do not add up: with 8 and 4 together,
    // only x changes.
    for (const auto& k : keys)
        if (Pressed(k.key)) chosen = k.d;
    if (chosen) {
        mSunLight->SetDirection(chosen[0], chosen[1], chosen[2]);
        // The world direction follows at once, as the next frame's lighting
        // would read it.
        mSunLight->UpdateWorld(nullptr, true);
    }
    // Shadows are cast along the sun as it now stands.
    if (mScene)
        mSunLight->GetWorldDirection(&mScene->mShadowDirection[0], &mScene->mShadowDirection[1],
                                     &mScene->mShadowDirection[2]);
}

// Blends domes, lights and sun direction by the fade timer, then keeps the sun and its projector
// in place whether or not a fade runs. Returns true only in the one call that ends a fade by
// hiding its outgoing dome.
bool ViewerAppBase::SkyFade() {
    bool ended = false;
    // Without a timer t stays 0, so a fade with a positive duration holds at its start.
    const float t = mFadeTimer ? float(mFadeTimer->GetTime()) : 0.0f;
    // The second test keeps a duration of 0 out of the division below.
    if (t <= mFadeDuration && mFadeDuration > 0.0f) {
        // One second into a four-second fade f is 0.25, which gives the outgoing material alpha
        // 191 and the incoming one 63.
        const float f = t / mFadeDuration;
        if (mFadeOutMaterial) {
            mFadeOutMaterial->SetRenderFlags(mFadeOutMaterial->GetRenderFlags(0) | kAlphaBlend, 0);
            mFadeOutMaterial->SetAlpha(2, int32_t(255.0f * (1.0f - f)));
        }
        if (mFadeInMaterial) {
            mFadeInMaterial->SetRenderFlags(mFadeInMaterial->GetRenderFlags(0) | kAlphaBlend, 0);
            mFadeInMaterial->SetAlpha(2, int32_t(255.0f * f));
        }
        float c[3];
        GraphicsMath::LerpColor(mAmbientFrom, mAmbientTo, c, f);
        if (mScene) mScene->SetAmbientColor(Byte(c[0]), Byte(c[1]), Byte(c[2]));
        if (mSunLight) {
            GraphicsMath::LerpColor(mDirectFrom, mDirectTo, c, f);
            mSunLight->SetColor(2, Byte(c[0]), Byte(c[1]), Byte(c[2]));
            // Blends the components in a straight line, not by angle: halfway from night to
            // sunrise the direction is (0.4, 0.35, -0.4). c served as a colour just before and is
            // fully overwritten.
            GraphicsMath::Lerp(mSunFrom, mSunTo, c, f);
            mSunLight->SetDirection(c[0], c[1], c[2]);
        }
        if (mFont) {
            char line[300];
            std::snprintf(line, sizeof line, "%s : %.2f", mTransitionText, double(t));
            mFont->DrawTextNdc(line, 0.35f, 0.00625f, EngineObject::GetScreenSurface(), 0);
        }
    } else if (t > mFadeDuration) {
        // Clearing the pointer below makes this end step run once; later calls find it null and
        // skip it.
        if (mFadeOutInstance) {
            ended = true;
            mFadeOutInstance->SetVisible(0, 0, 0);
            mFadeOutInstance = nullptr;
            if (mFadeInMaterial) mFadeInMaterial->SetRenderFlags(mFadeInMaterial->GetRenderFlags(0) & ~kAlphaBlend, 0);
        }
    }
    if (mSun) {
        // Without a sun light the light falls straight down, as the
        // projector was made.
        float light[3] = {0.0f, -1.0f, 0.0f};
        if (mSunLight) {
            mSunLight->GetWorldDirection(&light[0], &light[1], &light[2]);
            // A renormalised direction can stand a hair beyond 1.
            const float pitch = std::asin(std::clamp(light[1], -1.0f, 1.0f));
            // Pitch comes from the height of the light and heading from its reversed x and z:
            // light (0, -0.6, -0.8) gives a pitch of about -0.64 radians and a heading of 0.
            mSun->SetOrientation(pitch, std::atan2(-light[0], -light[2]), 0.0f);
            // Only the height follows the walk camera; x and z stay 0.
            mSun->SetPosition(0.0f, TheWalkCamera ? TheWalkCamera->mPosition[1] : 0.0f, 0.0f);
        }
        if (mSunProjector) FollowSun(light);
    }
    return ended;
}

// The pointer is cleared first and again on failure, and SkyFade tests it before calling
// FollowSun.
void ViewerAppBase::CreateSunProjector() {
    mSunProjector = nullptr;
    // A mesh is fetched only if both mSun and mScene exist, so the test for it also covers the use
    // of mScene below.
    Mesh* mesh = mSun && mScene ? mSun->GetMesh(0) : nullptr;
    // Without a mesh the sun has no size to take the projector's from.
    if (!mesh) return;
    // Straight up, the reverse of the downward light SkyFade assumes when there is no sun light.
    float d[3] = {0.0f, 1.0f, 0.0f};
    if (mSunLight) {
        mSunLight->GetWorldDirection(&d[0], &d[1], &d[2]);
        // The projector looks towards the sun, against the light.
        for (float& c : d) c = -c;
    }
    static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    // Its size is a hundredth of the sun mesh's radius, so a radius of 500 gives 5. A result other
    // than 0 means failure.
    if (mScene->CreateShadowProjector("SUNOCCLUSION", kOrigin, d, 0.01f * mesh->GetRadius(), 50000.0f, 256, 256,
                                      &mSunProjector, 0) != 0)
        mSunProjector = nullptr;
}

// Needs a projector, which the caller has to check. It stands at the walk camera and looks at the
// sun; without a camera it keeps its position and only turns.
void ViewerAppBase::FollowSun(const float lightDirection[3]) {
    if (TheWalkCamera) mSunProjector->SetPosition(TheWalkCamera->mPosition);
    const float towardsSun[3] = {-lightDirection[0], -lightDirection[1], -lightDirection[2]};
    mSunProjector->SetDirection(towardsSun, 0.0f);
    if (View* view = mSunProjector->GetView()) {
        // Position and direction have just changed, so the matrices are renewed before the frustum
        // is drawn into the main view.
        view->UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);
        if (mView) view->DrawFrustum(mView, kFrustumColour);
    }
}

}  // namespace viewer
