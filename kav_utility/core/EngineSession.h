// The engine as the archive utility runs it: started without timers or
// system information, with a hidden 640 x 480 window and a windowed video
// mode on the software device. The device is never drawn to; it serves the
// image information of the list and the texture conversion of the writer.
#pragma once

#include <string>

#include "D3D9Types.h"

class EngineCore;

class EngineSession {
public:
    EngineSession() = default;
    ~EngineSession() { Stop(); }
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // False, with the reason in Error(), when the engine, the window or both
    // video modes (R5G6B5, then A8R8G8B8) cannot be set up. The engine stays
    // stopped then: conversion needs all three.
    bool Start();
    void Stop();
    bool Running() const { return core_ != nullptr; }
    const std::string& Error() const { return error_; }

private:
    EngineCore* core_ = nullptr;
    HWND focus_ = nullptr;
    HWND device_ = nullptr;
    std::string error_;
};
