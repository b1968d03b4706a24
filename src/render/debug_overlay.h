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

#include <cstddef>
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
// The number of markers open now ("Total" and those opened inside it).
int32_t DebugOverlay_OpenMarkers();
const TimingMarker& DebugOverlay_Marker(int32_t index);
float DebugOverlay_FpsReal();
// One texture bind in this frame (the renderer's bind counter hook); the binds of the last ended
// frame; and the frame-rate line "<fps>fps\t\t(<texture binds>)(<vertex batches>)" of that frame.
void DebugOverlay_CountTextureBind();
int32_t DebugOverlay_TextureBinds();
void DebugOverlay_FormatFrameRateLine(char* out, size_t capacity);
int32_t DebugOverlay_FrameCounter();
void DebugOverlay_Reset();

// The overlay's switches (the host's flag word): 0x01 band (version, game, CLOSE), 0x02 frame-rate
// line and timing bars, 0x08 menu (FPS and AUDIO switches), 0x10 audio debug view, 0x20 audio
// group debug view.
constexpr int32_t kOverlayBand = 0x01;
constexpr int32_t kOverlayFps = 0x02;
constexpr int32_t kOverlayMenu = 0x08;
constexpr int32_t kOverlayAudio = 0x10;
constexpr int32_t kOverlayAudioGroups = 0x20;

// What the overlay reads from the layers above it, installed by the host. Every member may stay
// null: no flag word shows nothing, no pointer or tap means no taps, sizes default to the back
// buffer's.
struct DebugOverlayServices {
    int32_t* flags = nullptr;
    // The pointer in overlay pixels (the mouse's window position scaled to the room or view 0).
    void (*pointer)(int32_t* x, int32_t* y) = nullptr;
    // True when the left button of mouse device 0 was released in this step.
    bool (*tapped)() = nullptr;
    int32_t (*base_width)() = nullptr;
    int32_t (*base_height)() = nullptr;
    // The band's game line ("Game : %s v%d.%d"): false when the data file has no general header.
    bool (*game_line)(const char** name, int32_t* major, int32_t* minor) = nullptr;
    // True when an object definition carried the object marker bit ('*' after the version).
    bool (*object_marker)() = nullptr;
    // The audio views, drawn in the overlay's 2D state.
    void (*audio_debug_draw)() = nullptr;
    void (*audio_group_debug_draw)() = nullptr;
};
void DebugOverlay_SetServices(const DebugOverlayServices& services);
DebugOverlayServices& DebugOverlay_Services();

// The frame end with the drawing: DebugOverlay_EndFrame, then the taps and, in the overlay's 2D
// state, the frame-rate line with the bars, the band, the menu and the audio views as the flag
// word says. The graphics frame end calls it before its last flush.
void DebugOverlay_DrawFrame();
// The overlay's 2D state around other drawing: window pixels with y downward, no cull, depth test,
// lighting or fog, blending on, the overlay font bound. End2D restores what Begin2D saved.
void DebugOverlay_Begin2D();
void DebugOverlay_End2D();
// The height of an overlay text line.
constexpr float kOverlayLineHeight = 14.0f;
// One untextured rectangle (a 4-vertex triangle strip) at depth 0.
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour);
// Formatted text (at most 2047 characters) at scale 1; the advance. A null format draws nothing.
int32_t DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Centred over `width`: x = (width + 1 - text width) / 2.
int32_t DebugOverlay_PrintCentred(float y, int32_t width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The text at the four diagonal neighbours in `outline`, then at (x, y) in `colour`; advance + 2.
int32_t DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The tap sequences' shared progress (taps matched so far of the sequence being fed).
int32_t DebugOverlay_TapProgress();
// The two tap sequences, {cell x, cell y, tolerance, 0} in a 10 x 10 grid of the base size.
struct OverlayTap {
    uint8_t cell_x, cell_y, tolerance, zero;
};
constexpr int32_t kOverlayOpeningTaps = 7;
constexpr int32_t kOverlayMenuTaps = 8;
const OverlayTap* DebugOverlay_OpeningSequence();
const OverlayTap* DebugOverlay_MenuSequence();

}  // namespace render
