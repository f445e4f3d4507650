// The walk camera's parameter file: keyword lines such as FORE=(75,50,100)
// or XFUNC=SIN. Each line is tested against the keys in a fixed order and the
// first key found wins; values missing from a list read as 0.
#include <cstring>
#include <string>

#include "KeywordFile.h"
#include "KeywordLines.h"
#include "PlayerController.h"

namespace viewer {

namespace {

// The token is matched whole against SIN and COS, and anything else, an empty token included,
// selects kNone. The result is still true then, because the key was found and TakeLine must stop
// at this line.
bool ReadFunction(KeywordFile& reader, const char* key, BobWave& wave) {
    char token[KeywordFile::kLineSize] = {};
    if (!reader.ReadStrings(key, KeyText(token))) return false;
    wave.function = !std::strcmp(token, "SIN")   ? BobWave::kSin
                    : !std::strcmp(token, "COS") ? BobWave::kCos
                                                 : BobWave::kNone;
    return true;
}

// Fills the three numbers and leaves wave.function alone, so a wave's FUNC and MODEL lines can
// come in either order.
bool ReadModel(KeywordFile& reader, const char* key, BobWave& wave) {
    return reader.ReadFloats(key, &wave.frequency, &wave.amplitude, &wave.amplitudePerSpeed) != 0;
}

// Values go straight into the controller, and each return ends the line at its first matching key.
// When a key is repeated in the file, the later line overwrites the earlier one.
void TakeLine(KeywordFile& r, PlayerController& p) {
    // Both tables must follow the order of mWaves, since one index serves all three: i = 3 pairs
    // PFUNC and PMODEL with mWaves[3]. Each needs at least kNumWaves entries.
    static const char* const kFunctionKeys[] = {"XFUNC", "YFUNC", "ZFUNC", "PFUNC", "QFUNC", "RFUNC"};
    static const char* const kModelKeys[] = {"XMODEL", "YMODEL", "ZMODEL", "PMODEL", "QMODEL", "RMODEL"};
    // A short list replaces the whole vector: FORE=(75) gives 75, 0, 0 and does not keep the old
    // second and third values.
    if (r.ReadFloats("FORE", &p.mFore[0], &p.mFore[1], &p.mFore[2])) return;
    if (r.ReadFloats("AFT", &p.mAft[0], &p.mAft[1], &p.mAft[2])) return;
    if (r.ReadFloats("YAWRATE", &p.mYawRate)) return;
    if (r.ReadFloats("JUMPRATE", &p.mJumpRate)) return;
    if (r.ReadFloats("STRAFE", &p.mStrafe[0], &p.mStrafe[1], &p.mStrafe[2])) return;
    if (r.ReadFloats("EYERATE", &p.mEyeRate[0], &p.mEyeRate[1])) return;
    if (r.ReadFloats("CROUCHHEIGHT", &p.mCrouchHeight)) return;
    if (r.ReadFloats("CROUCHSPEED", &p.mCrouchSpeed)) return;
    if (r.ReadFloats("CROUCHMOVE", &p.mCrouchMove)) return;
    for (int i = 0; i < PlayerController::kNumWaves; ++i)
        if (ReadFunction(r, kFunctionKeys[i], p.mWaves[i])) return;
    for (int i = 0; i < PlayerController::kNumWaves; ++i)
        if (ReadModel(r, kModelKeys[i], p.mWaves[i])) return;
    if (r.ReadFloats("EYEHEIGHT", &p.mEyeHeight)) return;
    if (r.ReadFloats("STEPHEIGHT", &p.mStepHeight)) return;
    if (r.ReadFloats("INSHEIGHT", &p.mInsHeight)) return;
    if (r.ReadFloats("LOOKRATE", &p.mLookRate)) return;
    if (r.ReadFloats("COLLREST", &p.mCollRest)) return;
    float fov[2];
    // No test is needed on the last key; lines with an unknown key also end up here.
    r.ReadFloats("FOV", &fov[0], &fov[1]);  // read and not used
}

}  // namespace

void PlayerController::ReadParamsText(const char* data, size_t size) {
    KeywordFile reader;
    ForEachKeywordLine(reader, data, size, [&](int32_t status) {
        // Only data lines reach TakeLine, which reads the current line through the shared reader.
        if (status == KEYLINE_DATA) TakeLine(reader, *this);
        return true;
    });
}

// If the file can't be read, the parameters keep their present values and the caller isn't told.
void PlayerController::ReadParams(const char* fileName) {
    std::string text;
    if (ReadWholeFile(fileName, text)) ReadParamsText(text.data(), text.size());
}

}  // namespace viewer
