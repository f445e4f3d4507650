// Progress of a scene load, handed to a program's callback at most a given
// number of times a second.
#pragma once

#include <cstdint>

// first is set for a forced step (the first of a load); value runs from 0 to
// the scale given to SetLoadProgress. The result is not used.
typedef int (*LoadProgressCallback)(bool first, float value);

// Null disables the service. A rate of 0 or less lets only forced steps through.
void SetLoadProgressCallback(LoadProgressCallback callback, float rate);
// Starts a load of total steps (the count back to 0), reported from 0 to
// scale; EngineCore::SetLoadProgress is the program's way in. Each
// EngineObject::StepLoadProgress is one step. A forced step always reaches
// the callback; others only when more than 1 / rate seconds have passed
// since the last call.
void StartLoadProgress(int32_t total, float scale);
