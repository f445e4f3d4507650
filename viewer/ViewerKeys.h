// The DirectInput scan codes of the viewer's command keys.
#pragma once

#include <cstdint>

namespace viewer {

enum ViewerKey : int32_t {
    KEY_ESCAPE = 0x01,
    KEY_1 = 0x02,
    KEY_2 = 0x03,
    KEY_3 = 0x04,
    KEY_4 = 0x05,
    KEY_9 = 0x0A,
    KEY_0 = 0x0B,
    KEY_MINUS = 0x0C,
    KEY_EQUALS = 0x0D,
    KEY_BACK = 0x0E,
    KEY_W = 0x11,
    KEY_R = 0x13,
    KEY_T = 0x14,
    KEY_Y = 0x15,
    KEY_U = 0x16,
    KEY_I = 0x17,
    KEY_S = 0x1F,
    KEY_D = 0x20,
    KEY_F = 0x21,
    KEY_G = 0x22,
    KEY_H = 0x23,
    KEY_L = 0x26,
    KEY_C = 0x2E,
    KEY_V = 0x2F,
    KEY_B = 0x30,
    KEY_N = 0x31,
    KEY_SPACE = 0x39,
    KEY_F1 = 0x3B,
    KEY_F2 = 0x3C,
    KEY_F3 = 0x3D,
    KEY_F4 = 0x3E,
    KEY_F5 = 0x3F,
    KEY_F6 = 0x40,
    KEY_NUMPAD8 = 0x48,
    KEY_NUMPAD9 = 0x49,
    KEY_NUMPAD4 = 0x4B,
    KEY_NUMPAD5 = 0x4C,
    KEY_NUMPAD6 = 0x4D,
    KEY_NUMPAD2 = 0x50,
    KEY_F11 = 0x57,
    KEY_F12 = 0x58,
    KEY_HOME = 0xC7,
    KEY_PRIOR = 0xC9,
    KEY_END = 0xCF,
    KEY_NEXT = 0xD1,
    KEY_INSERT = 0xD2,
    KEY_DELETE = 0xD3,
};

// True when the key produced an event in this frame's keyboard update.
bool Pressed(int32_t key);

}  // namespace viewer
