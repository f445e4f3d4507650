// Controls and observations for tests of code written against our Direct3D 9
// device: a call log, failure injection, simulated device loss, the adapter
// profile and budget (D3D9Profile.h), and a census of live objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "D3D9.h"

namespace vxd3d9 {

// ---- Call log -------------------------------------------------------------
// Every interface method records itself ("IDirect3DDevice9::SetRenderState")
// with its main arguments ("137, 0") while logging is on.
struct CallRecord {
    std::string method;
    std::string arguments;
    HRESULT result;
};

void SetCallLogging(bool on);
void ClearCallLog();
const std::vector<CallRecord>& CallLog();
// Calls of a method since the log was last cleared; the name may be given
// with or without its interface ("SetRenderState").
size_t CallCount(const std::string& method);

// ---- Failure injection ----------------------------------------------------
// Makes the nth call (1 = the next one) of a creation method fail with result,
// counting from now. Names as in the call log, with or without interface:
// "CreateTexture", "IDirect3D9::CreateDevice", "Direct3DCreate9" (which then
// returns null), "GetAdapterDisplayMode", "GetDeviceCaps", "Lock" and any
// other method that returns an HRESULT.
void InjectFailure(const std::string& method, int nthCall, HRESULT result = E_OUTOFMEMORY);
void ClearInjectedFailures();
// Injected failures that have not fired yet.
size_t PendingInjectedFailures();

// ---- Device loss ----------------------------------------------------------
// Loses the device: Present returns D3DERR_DEVICELOST, TestCooperativeLevel
// returns D3DERR_DEVICELOST lostPolls times and then D3DERR_DEVICENOTRESET
// until a successful Reset.
void LoseDevice(IDirect3DDevice9* device, int lostPolls = 1);

// ---- Queries ----------------------------------------------------------------
// Queries issued from now on answer S_FALSE to this many GetData calls
// before their data is ready (0 = ready at once).
void SetQueryNotReadyPolls(int polls);

// ---- Texture memory -------------------------------------------------------
// Changes the budget of a live device (the profile gives the initial one).
void SetTextureMemoryBudget(IDirect3DDevice9* device, uint64_t bytes);
uint64_t DefaultPoolBytes(IDirect3DDevice9* device);

// ---- Live objects ---------------------------------------------------------
enum class ObjectKind {
    Factory,
    Device,
    SwapChain,
    Surface,
    Volume,
    Texture,
    CubeTexture,
    VolumeTexture,
    VertexBuffer,
    IndexBuffer,
    VertexDeclaration,
    VertexShader,
    PixelShader,
    Query,
    Count
};

// Objects that exist (whatever their counts), in total or of one kind.
int LiveObjectCount();
int LiveObjectCount(ObjectKind kind);

// ---- Presented pictures and gamma -------------------------------------------
// The last picture Present showed, as A8R8G8B8 rows of width x 4 bytes.
struct PresentedFrame {
    UINT width = 0;
    UINT height = 0;
    std::vector<DWORD> pixels;
    HWND window = nullptr;
    int presentCount = 0;
};
PresentedFrame LastPresentedFrame(IDirect3DDevice9* device);

// Clears the log, injected failures, query delays and the profile.
void ResetTestHooks();

}  // namespace vxd3d9
