// The device and the display: the GPU device (`GR_D3D_Device`), its immediate context
// (`GR_D3D_Context`) and the swap chain (`g_SwapChain`) of the game window, with the device's
// fallback from the hardware to the software driver; windowed and fullscreen changes and
// resizing; presenting the screen target with frame pacing against the display's refresh rate;
// rebuilding everything after a lost device; and the display queries (desktop size, cursor,
// anti-aliasing levels).
//
// The window is an SDL window (SDL_Window*, passed as void* so that nothing here names SDL)
// made with SDL_WINDOW_OPENGL; a null window runs headless (EGL surfaceless, nothing shown, a
// 1920 x 1080 desktop at 60 Hz).
//
// Ownership: the display owns the device, the context and the swap chain; the three globals
// below are borrowed pointers to them (null while there is no device).
// Thread: main thread only (the frame lock of the host is held across present).
#pragma once

#include <cstdint>

#include "platform/gpu/device.h"

// Init flags.
constexpr uint32_t kDisplayFlagFullscreen = 0x1;
constexpr uint32_t kDisplayFlagVSync = 0x2;
constexpr uint32_t kDisplayFlagInterpolate = 0x8;
constexpr uint32_t kDisplayFlagRoomOption = 0x10;
constexpr uint32_t kDisplayFlagShowOnce = 0x4000;

extern platform::gpu::Device* GR_D3D_Device;
extern platform::gpu::Context* GR_D3D_Context;
extern platform::gpu::SwapChain* g_SwapChain;

// ---- Device state read by the texture and state code ----
// Raised whenever the device is made again; objects made for an older generation are re-made.
int32_t Display_GetDeviceGeneration();
// The multisample count of the device (the requested anti-aliasing level; 0 = off).
int32_t Display_GetMultisampleCount();
platform::gpu::FeatureLevel Display_GetFeatureLevel();
platform::gpu::RenderTargetView* Display_GetBackBufferView();
platform::gpu::DepthStencilView* Display_GetBackBufferDepthView();
bool Display_IsDeviceLost();
bool Display_IsDeviceReady();

// Reports a failed device call: nothing for a success or once the device is marked lost;
// otherwise "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s" (the file
// name after its last separator) goes to the message box; a removed device marks the device lost
// and appends "\nDevice lost - reason: 0x%x\n", and when that reason is the removal itself the
// text only goes to the debug console.
void Display_CheckHResult(platform::gpu::HResult result, const char* call, const char* file, int line);
#define D3D_CheckResult(result, call) Display_CheckHResult((result), (call), __FILE__, __LINE__)

// ---- Life cycle ----
// Makes the device and the swap chain for the window (null: headless) at w x h; true.
bool Display_Init(void* window, int32_t width, int32_t height, uint32_t flags);
void Display_CreateDevice();
void Display_CreateSwapChain(void* window, int32_t width, int32_t height, uint32_t flags);
void Display_RecreateDevice();
void Display_Release();
void Display_ReleaseDeviceObjects();

// ---- Frames ----
// The display layer's frame start and end (called by the frame code), each only once per open
// frame: the start binds the white texture to every stage, makes the screen target slot 0 and
// starts the overlay's timing; the end lets the overlay draw, flushes the batch and ends the
// batcher's frame.
void Display_StartFrame();
void Display_EndFrame();
void Display_Present();
// Frame pacing against the vertical blank (the swap of the present waits for the blanks): keeps
// the timing error; true when Present must wait for the blank itself (no sync interval).
bool Display_WaitForFrame();
void Display_BlitScreenTexture();
// The frame loop's present sync interval, and the wait time of the last present (microseconds).
void Display_SetSyncInterval(int32_t interval);
int64_t Display_GetLastWaitTime();

// ---- Display changes ----
bool Display_ApplyChange();
void Display_ApplyWindowChange();
void Display_ResizeWindowToPending();
// Requests (applied by the next display reset): a window size, fullscreen, the reset countdown.
void Display_SetPendingSize(int32_t width, int32_t height);
void Display_SetFullscreenWanted(bool fullscreen);
bool Display_IsFullscreen();
void Display_SetResetCountdown(int32_t frames);
int32_t Display_GetResetCountdown();
// Marks the next window change as needing no resize of the window (the window already has its
// new place and size, window_set_rectangle): the change keeps the window where it is instead of
// centring it. The change itself clears the mark.
void Display_SetNoResizeNeeded();

// ---- Settings and queries ----
void Display_SetAntiAliasing(int32_t level);
int32_t Display_GetAntiAliasingMask();  // bits 2, 4, 8, 16
int32_t Display_GetAntiAliasing();
void Display_SetVSync(bool on);
bool Display_GetVSync();
// 0 vertical blank, 1 sleep (display_set_timing_method).
void Display_SetTimingMethod(int32_t method);
int32_t Display_GetTimingMethod();
bool Display_IsSleepTimingFallback();
float Display_GetRefreshRate();
void Display_SetWindowActive(bool active);
bool Display_IsResizing();
bool Display_GetTextureInterpolation();
bool Display_GetRoomOption();
// Back-buffer size (the screen target is made at this size, at least 1 x 1).
int32_t Display_GetWidth();
int32_t Display_GetHeight();
int32_t Display_GetMaxWidth();
int32_t Display_GetMaxHeight();
int32_t Display_GetDesktopWidth();
int32_t Display_GetDesktopHeight();
int32_t Display_GetCursorX();
int32_t Display_GetCursorY();
void Display_SetCursorPos(int32_t x, int32_t y);
// The adapter description (the driver's renderer text).
const char* Display_GetAdapterDescription();
// Clears the debug overlay's timing markers (hook). The overlay's font texture, from built-in
// image 15, is made by the first Display_GetOverlayFontTexture (null without a device) and kept
// until the display is released.
void Display_InitDebugOverlay();
struct GPUTexture;
GPUTexture* Display_GetOverlayFontTexture();

// Hooks that do nothing on this platform.
void Display_PrepareModalDialog();
void Display_Hook();
void Display_ReleaseHook();
bool Display_ReturnTrue();
