// The frame: graphics start-up (GR_D3D_Init), the frame start and end around every step, the
// clear of the current render targets, the display reset and graphics shut-down. Also the frame
// globals: the 1 x 1 white texture the 2D primitives draw with, the last present time and the last
// clear colour.
//
// Ownership: the white texture is made and freed here. Thread: main thread, inside the frame
// lock of the main loop.
#pragma once

#include <cstdint>

struct GPUTexture;

// Graphics_Clear flags.
constexpr int32_t kClearColour = 0x1;
constexpr int32_t kClearDepthStencil = 0x2;

// Limits the size to the display size and keeps it as the render size, brings the display up,
// loads the default states, clears, sets viewport and view area to the back buffer and makes the
// white texture. Returns the display's result.
bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags);
// False without a device. The start binds the default texture everywhere and makes the screen
// target slot 0 (once per open frame); the end flushes, ends the batcher's frame and, when
// `present`, presents (else only the frame pacing runs).
bool Start_Frame();
bool End_Frame(bool present);
// Clears the current render-target level (or the back buffer): flags bit 0 colour
// (0xAABBGGRR), bit 1 depth to `depth` and stencil to 0. With a viewport that does not cover the
// whole target the clear is drawn as a quad over the viewport. The third argument is not read.
void Graphics_Clear(uint32_t colour, float depth, int32_t unused, int32_t flags);
// Frees every surface, applies the pending display change (false when it fails), clears, and
// re-applies the states (games of header version 2 and up) or loads the defaults (older ones).
bool Display_Reset();
void GR_D3D_Shutdown();

// The white texture (null before start-up) and its texture id (-1 when it has none).
GPUTexture* Frame_GetWhiteTexture();
int32_t Frame_GetWhiteTextureId();
// Microseconds the last present took, less its vertical-sync wait (0 when not presented).
int64_t Frame_GetLastPresentTime();
uint32_t Frame_GetLastClearColour();
// Clears made so far (each Graphics_Clear that did something counts once).
int64_t Frame_GetClearCount();
