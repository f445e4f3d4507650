// Starting and stopping the engine around renderer tests: a render window
// from the window layer, the device stand-in's hooks and profile reset, and
// a check that nothing of the device outlives the engine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "D3D9Profile.h"
#include "D3D9TestHooks.h"
#include "DX9Pipe.h"
#include "DisplayDriver.h"
#include "EngineCore.h"
#include "EngineState.h"
#include "PipeState.h"
#include "SceneState.h"
#include "WinWindow.h"

class PipeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the engine with these configuration flags (the window handles
    // are set first, as a program does).
    void Start(uint32_t flags);
    // Stops it and checks that no device object is left.
    void Stop();

    DX9Pipe* Pipe() const { return CurrentDX9Pipe; }
    IDirect3DDevice9* Device() const { return CurrentDX9Pipe ? CurrentDX9Pipe->mDevice : nullptr; }
    D3DPRESENT_PARAMETERS PresentParameters() const;
    D3DDEVICE_CREATION_PARAMETERS CreationParameters() const;

    static int32_t LastCode();
    static std::string LastText();

    EngineCore* mCore = nullptr;
    HWND mWindow = nullptr;
};

// Adapter profiles for tests: the default adapter with changes.
vxd3d9::AdapterProfile AdapterNamed(const char* description);
void UseAdapters(std::initializer_list<vxd3d9::AdapterProfile> adapters);
