// Kept with the foundation: every layer that loads (scene files, meshes)
// counts its steps here.
#include "LoadProgress.h"

#include "EngineObject.h"
#include "EngineState.h"
#include "Timer.h"

namespace {

// Paces the callback.
Timer LoadProgressTimer VX_STATE_ORDER_CORE;

LoadProgressCallback sCallback = nullptr;
float sRate = 1.0f;
int32_t sTotal = 1;
int32_t sCount = 0;
float sScale = 0.0f;

}  // namespace

void SetLoadProgressCallback(LoadProgressCallback callback, float rate) {
    sCallback = callback;
    sRate = rate;
}

void StartLoadProgress(int32_t total, float scale) {
    sCount = 0;
    sTotal = total;
    sScale = scale;
}

void EngineObject::StepLoadProgress(bool force) {
    if (!sCallback) return;
    if (force) LoadProgressTimer.Init(TIMER_PERFCOUNTER);
    if (sCount < INT32_MAX) ++sCount;
    if (sCount > sTotal) ReportError(VX_NOTFOUND, "Total scene callback ins count is incorrect");
    // A load of no steps counts as complete rather than dividing by zero.
    float value = sTotal > 0 ? static_cast<float>(sCount) / static_cast<float>(sTotal) * sScale : sScale;
    if (value > sScale) value = sScale;
    if (!force && (sRate <= 0.0f || LoadProgressTimer.GetTime() <= 1.0 / sRate)) return;
    LoadProgressTimer.Reset(true);
    sCallback(force, value);
}
