// The automatic rollup of a parameter block: a recorded dialog built from the
// plug-in's dialog template, whose controls follow the block's values. Tests
// act as the user through the User* calls, which respect disabled controls.
#pragma once

#include "ParamBlock2.h"
#include "WinApi.h"

class MAXAPI IParamMap2 {
public:
    IParamMap2(IParamBlock2* pblock, const DialogTemplate* tmpl, const char* title);
    ~IParamMap2();
    IParamMap2(const IParamMap2&) = delete;
    IParamMap2& operator=(const IParamMap2&) = delete;

    IParamBlock2* GetParamBlock() const { return pblock_; }
    HWND GetHWnd() { return window_.Handle(); }
    DialogWindow& Window() { return window_; }

    // Enables or disables every control bound to the parameter.
    void Enable(ParamID id, BOOL onOff);
    // Shows the parameter's current value (as read) in its controls.
    void Invalidate(ParamID id);
    void Invalidate();

    // The user at work. Each returns FALSE, changing nothing, when the control
    // is unknown, hidden or disabled, or the value does not suit it.
    BOOL UserSetValue(int controlId, float value);  // spinner or its edit, clamped to the range
    BOOL UserClick(int controlId);                  // check box (toggles) or radio button
    BOOL UserSelect(int controlId, int item);       // list item
    BOOL UserSetText(int controlId, const char* text);
    BOOL UserPickBitmap(int controlId, const char* file);  // null: no bitmap
    BOOL UserPickColor(int controlId, const Color& c);

    // The block is going away; the rollup stays but no longer shows it.
    void Detach() { pblock_ = nullptr; }

private:
    const ParamDef* ParamOfControl(int controlId, ControlState** control);
    ParamBlockDesc2* desc_;
    IParamBlock2* pblock_;
    DialogWindow window_;
};
