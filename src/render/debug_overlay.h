// The debug overlay's text: its own bitmap font (the table font of the built-in images, glyphs
// 32 to 136) drawn into the vertex batcher, and the frame's timing markers with the measured
// frame rate. Overlay coordinates are window pixels with y downward.
//
// A tab moves the pen to the next multiple of 64 at or after it; a space moves it by the space's
// width; other characters outside 33..136 draw nothing and do not move it.
//
// Thread: main thread (the renderer's). Failure: none; more than 1024 markers in a frame are
// dropped, closing with no marker open does nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

struct OverlayQuad {
    float x0, y0, x1, y1;  // the character's rectangle
    float u0, v0, u1, v1;  // its texels in the font texture, as fractions
};

// Lays out at most `count` bytes of `text` from (x, y) (both truncated to whole pixels) at scale
// (sx, sy): appends a quad per drawn character when `quads` is given and answers the pen's
// advance.
int32_t DebugOverlay_Layout(float x, float y, float sx, float sy, const char* text, int32_t count,
                            std::vector<OverlayQuad>* quads);
// Draws the laid-out text with the overlay font in `colour` (0xAABBGGRR), depth 0.7; the advance.
int32_t DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text, int32_t count);
// The sum of the glyph widths of the first `count` bytes (tabs by their glyph width).
int32_t DebugOverlay_TextWidth(const char* text, int32_t count);

// The frame's timing markers: the frame begins with marker 0 "Total"; EndFrame closes what is
// open and measures the frame rate (fps_real) from marker 0.
constexpr int32_t kOverlayMaxMarkers = 1024;
struct TimingMarker {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* label = nullptr;
};
void DebugOverlay_BeginFrame();
void DebugOverlay_BeginTiming(uint32_t colour, const char* label);
void DebugOverlay_EndTiming();
void DebugOverlay_EndFrame();
int32_t DebugOverlay_MarkerCount();
const TimingMarker& DebugOverlay_Marker(int32_t index);
float DebugOverlay_FpsReal();
int32_t DebugOverlay_FrameCounter();
void DebugOverlay_Reset();

}  // namespace render
