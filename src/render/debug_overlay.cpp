// The overlay text and timing markers of debug_overlay.h.
#include "render/debug_overlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/batcher.h"
#include "render/builtin_images.h"
#include "render/display.h"
#include "render/gpu_state.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/texture_stages.h"
#include "runtime/clock.h"

namespace render {

namespace {

constexpr float kFontTextureWidth = 256.0f;
constexpr float kFontTextureHeight = 128.0f;
constexpr int32_t kTabStop = 64;

// State kept between calls, one instance for the process. The markers stay readable after the
// frame ends, until the next one begins; the counts of the last ended frame are held apart from
// those still running.
struct OverlayFrame {
    TimingMarker markers[kOverlayMaxMarkers];
    int32_t count = 0;
    // A stack of indices into markers, with depth as its height, so that EndTiming closes the
    // marker opened last.
    int32_t open[kOverlayMaxMarkers] = {};
    int32_t depth = 0;
    bool begun = false;
    float fps = 0.0f;
    int32_t frames = 0;
    int64_t draws_at_begin = 0;  // the batcher's draw count when the frame began
    int32_t batches = 0;         // draws of the last ended frame
    int32_t binds_counting = 0;  // texture binds since the frame began
    int32_t binds = 0;           // texture binds of the last ended frame
    int32_t tap_progress = 0;
    float saved_view[16] = {};
    float saved_projection[16] = {};
};

DebugOverlayServices& services()
{
    static DebugOverlayServices table;
    return table;
}

// The width of the bar chart in microseconds: a fifteenth of a second.
constexpr float kFrameTimeScale = 66666.664f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

OverlayFrame& frame()
{
    static OverlayFrame state;
    return state;
}

}  // namespace

// Measures and places text in one walk, which ends at count bytes, at a zero byte, or at once for
// null text. Without quads it only measures.
int32_t DebugOverlay_Layout(float x, float y, float sx, float sy, const char* text, int32_t count,
                            std::vector<OverlayQuad>* quads)
{
    const int32_t startX = int32_t(x);
    const float top = float(int32_t(y));
    float pen = float(startX);
    for (int32_t i = 0; text != nullptr && i < count && text[i] != 0; ++i) {
        // Read as unsigned so that codes 128 to 136 are not negative where char is signed, which
        // would fail the range test.
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == 9) {
            const int32_t at = int32_t(pen);
            // Stops are counted from the window's left edge, not from x: a pen at 10 moves to 64,
            // one at 65 to 128, and one already at 64 stays.
            pen = float((at + kTabStop - 1) / kTabStop * kTabStop);
            continue;
        }
        if (c < 32 || c > 136) continue;
        const BuiltinGlyph g = builtin_font_glyph(c);
        const float width = float(g.width) * sx;
        if (c != 32 && quads != nullptr) {
            // The scale affects the rectangle alone; the texture coordinates are the glyph's
            // texels divided by the texture size, so a glyph at u 64 starts at 0.25.
            quads->push_back({pen, top, pen + width, top + float(g.height) * sy, float(g.u) / kFontTextureWidth,
                              float(g.v) / kFontTextureHeight, float(g.u + g.width) / kFontTextureWidth,
                              float(g.v + g.height) / kFontTextureHeight});
        }
        pen += width;
    }
    return int32_t(pen) - startX;
}

int32_t DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text, int32_t count)
{
    std::vector<OverlayQuad> quads;
    const int32_t advance = DebugOverlay_Layout(x, y, sx, sy, text, count, &quads);
    // Text of spaces and tabs has an advance but no quads, so no vertices are requested for it.
    if (quads.empty()) return advance;
    auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, Display_GetOverlayFontTexture(),
                                                         kVertexFormatTextured, int32_t(quads.size() * 6)));
    // Without vertex space the text is not drawn, but the advance still holds for the caller's
    // positioning.
    if (v == nullptr) return advance;
    for (const OverlayQuad& q : quads) {
        // Top-left, top-right, bottom-right; bottom-right, bottom-left, top-left.
        *v++ = {q.u0, q.v0, colour, q.x0, q.y0, 0.7f};
        *v++ = {q.u1, q.v0, colour, q.x1, q.y0, 0.7f};
        *v++ = {q.u1, q.v1, colour, q.x1, q.y1, 0.7f};
        *v++ = {q.u1, q.v1, colour, q.x1, q.y1, 0.7f};
        *v++ = {q.u0, q.v1, colour, q.x0, q.y1, 0.7f};
        *v++ = {q.u0, q.v0, colour, q.x0, q.y0, 0.7f};
    }
    return advance;
}

// Adds plain glyph widths with neither tab stops nor the range test of DebugOverlay_Layout, so the
// two can differ for text holding tabs or characters outside 32..136.
int32_t DebugOverlay_TextWidth(const char* text, int32_t count)
{
    int32_t width = 0;
    for (int32_t i = 0; text != nullptr && i < count && text[i] != 0; ++i)
        width += builtin_font_glyph(static_cast<uint8_t>(text[i])).width;
    return width;
}

void DebugOverlay_BeginFrame()
{
    OverlayFrame& f = frame();
    f.count = 0;
    f.depth = 0;
    // Must be set before the BeginTiming call below, which would otherwise begin the frame again
    // and recurse without end.
    f.begun = true;
    // The batcher's count runs on across frames, so a frame's draws are the difference from this
    // value.
    f.draws_at_begin = VertexBuilder_GetStats().draw_calls;
    f.binds_counting = 0;
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* label)
{
    OverlayFrame& f = frame();
    // A marker opened outside a frame begins one, so "Total" still takes index 0 and this marker
    // follows it.
    if (!f.begun) DebugOverlay_BeginFrame();
    // Returning before either index moves keeps depth at or below count, so open cannot overflow.
    if (f.count >= kOverlayMaxMarkers) return;
    TimingMarker& m = f.markers[f.count];
    m.start = Clock_GetMicroseconds();
    // Until it is closed, a marker has length zero rather than an end time from an earlier frame.
    m.end = m.start;
    m.colour = colour;
    // Only the pointer is kept, so the label must live as long as the marker is read; string
    // literals do.
    m.label = label;
    f.open[f.depth++] = f.count++;
}

void DebugOverlay_EndTiming()
{
    OverlayFrame& f = frame();
    if (f.depth == 0) return;
    f.markers[f.open[--f.depth]].end = Clock_GetMicroseconds();
}

// Expects the markers opened inside "Total" to be closed already: one EndTiming runs here, and it
// reaches marker 0 when that is the only one open. A call with no frame begun starts one and ends
// it at once.
void DebugOverlay_EndFrame()
{
    OverlayFrame& f = frame();
    if (!f.begun) DebugOverlay_BeginFrame();
    if (f.depth > 0) DebugOverlay_EndTiming();
    f.depth = 0;
    const int64_t total = f.markers[0].end - f.markers[0].start;
    // Microseconds to frames per second: 20000 gives 50. A total of zero keeps the previous rate
    // and avoids the division.
    if (total > 0) f.fps = 1000000.0f / float(total);
    f.batches = int32_t(VertexBuilder_GetStats().draw_calls - f.draws_at_begin);
    f.binds = f.binds_counting;
    ++f.frames;
    // The next BeginTiming or EndFrame without a BeginFrame will now start a new frame.
    f.begun = false;
}

int32_t DebugOverlay_MarkerCount() { return frame().count; }
int32_t DebugOverlay_OpenMarkers() { return frame().depth; }
const TimingMarker& DebugOverlay_Marker(int32_t index) { return frame().markers[index]; }
float DebugOverlay_FpsReal() { return frame().fps; }
void DebugOverlay_CountTextureBind() { ++frame().binds_counting; }
int32_t DebugOverlay_TextureBinds() { return frame().binds; }
// The rate is truncated, so 59.9 shows as 59. When drawn, the first tab takes the pen to a
// multiple of 64 and the second leaves it there.
void DebugOverlay_FormatFrameRateLine(char* out, size_t capacity)
{
    const OverlayFrame& f = frame();
    std::snprintf(out, capacity, "%dfps\t\t(%d)(%d)", int32_t(f.fps), f.binds, f.batches);
}
int32_t DebugOverlay_FrameCounter() { return frame().frames; }
// Clears the installed services too, so the host has to set them again before the overlay can show
// anything.
void DebugOverlay_Reset()
{
    frame() = OverlayFrame{};
    services() = DebugOverlayServices{};
}

void DebugOverlay_SetServices(const DebugOverlayServices& table) { services() = table; }
DebugOverlayServices& DebugOverlay_Services() { return services(); }
int32_t DebugOverlay_TapProgress() { return frame().tap_progress; }

// ---- 2D state and drawing ----------------------------------------------------------------------

namespace {

// A missing callback or a size of zero or less falls back to the display width, so the tap grid
// and the bars have a usable scale.
int32_t base_width()
{
    const DebugOverlayServices& s = services();
    const int32_t w = s.base_width != nullptr ? s.base_width() : 0;
    return w > 0 ? w : Display_GetWidth();
}

int32_t base_height()
{
    const DebugOverlayServices& s = services();
    const int32_t h = s.base_height != nullptr ? s.base_height() : 0;
    return h > 0 ? h : Display_GetHeight();
}

// vsnprintf answers the length the full text would have had, so a longer text is cut to the 2047
// characters the buffer holds; an encoding error counts as empty text. The array reference keeps
// sizeof at 2048.
int32_t vformat(char (&out)[2048], const char* format, va_list args)
{
    const int n = std::vsnprintf(out, sizeof out, format, args);
    return n < 0 ? 0 : (n > 2047 ? 2047 : n);
}

// The opening sequence: the four corners clockwise from the top left, then back along the top
// edge to its middle; the menu sequence: the corners anticlockwise, the middle, and three taps
// down the centre column. Each within one cell.
constexpr OverlayTap kOpening[kOverlayOpeningTaps] = {
    {0, 0, 1, 0}, {9, 0, 1, 0}, {9, 9, 1, 0}, {0, 9, 1, 0}, {0, 0, 1, 0}, {9, 0, 1, 0}, {4, 0, 1, 0}};
constexpr OverlayTap kMenu[kOverlayMenuTaps] = {
    {0, 0, 1, 0}, {0, 9, 1, 0}, {9, 9, 1, 0}, {9, 0, 1, 0}, {4, 4, 1, 0}, {4, 1, 1, 0}, {4, 4, 1, 0}, {4, 8, 1, 0}};

// Feeds a tap at (x, y) to `sequence`; true when it completes it.
bool feed_tap(const OverlayTap* sequence, int32_t length, int32_t x, int32_t y)
{
    OverlayFrame& f = frame();
    const int32_t w = base_width(), h = base_height();
    // Such a tap leaves the progress as it was, unlike a wrong tap inside the grid.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x >= w || y >= h) return false;  // outside the grid
    // Scales the position to cells 0 to 9: at width 1280, x 640 is cell 5 and x 1279 is cell 9.
    const int32_t cx = int32_t(float(x) / float(w) * 10.0f);
    const int32_t cy = int32_t(float(y) / float(h) * 10.0f);
    // Both sequences share the progress. Seven matched menu taps, carried over when the band is
    // switched off, would index past the seven opening taps.
    if (f.tap_progress >= length) f.tap_progress = 0;
    const OverlayTap& want = sequence[f.tap_progress];
    // With tolerance 1, a wanted cell 4 accepts 3 to 5 and a corner cell 9 accepts 8 and 9.
    if (std::abs(cx - want.cell_x) <= want.tolerance && std::abs(cy - want.cell_y) <= want.tolerance) {
        if (++f.tap_progress == length) {
            f.tap_progress = 0;
            return true;
        }
        return false;
    }
    // The wrong tap is used up: it is not tried as the first tap of a new attempt.
    f.tap_progress = 0;
    return false;
}

// Edits the host's flag word in place. With the band hidden, taps feed the opening sequence; with
// it shown they can hit CLOSE, and then either the menu's switches or, while the menu is hidden,
// the menu sequence.
void handle_taps(int32_t& flags)
{
    const DebugOverlayServices& s = services();
    if (s.tapped == nullptr || s.pointer == nullptr || !s.tapped()) return;
    int32_t x = 0, y = 0;
    s.pointer(&x, &y);
    if (flags & kOverlayBand) {
        const int32_t w = base_width();
        // The hit box of the CLOSE text that DebugOverlay_DrawFrame prints at (w - 80, 80); at
        // width 1280 it is x 1201 to 1263. Text and box must move together. The menu bit goes as
        // well, so a reopened band starts without its menu.
        if (x > w - 80 && x < w - 16 && y >= 81 && y <= 95) flags &= ~(kOverlayBand | kOverlayMenu);
        if (flags & kOverlayMenu) {
            // This box and the next lie over the menu's FPS and AUDIO lines, printed at y 10 and y
            // 30.
            if (x >= 11 && x <= 73 && y >= 11 && y <= 25) {
                flags ^= kOverlayFps;
            } else if (x > 10 && x < 74 && y > 30 && y < 46) {
                flags ^= kOverlayAudio;
            }
        } else if (feed_tap(kMenu, kOverlayMenuTaps, x, y)) {
            flags |= kOverlayMenu;
        }
    } else if (feed_tap(kOpening, kOverlayOpeningTaps, x, y)) {
        flags |= kOverlayBand;
    }
}

// Runs after DebugOverlay_EndFrame, which leaves the finished frame's markers in place. A nested
// marker comes later in the array than its parent and, with the depth test off, is painted over
// the parent's bar.
void draw_timing_bars()
{
    const OverlayFrame& f = frame();
    const float width = float(base_width());
    const int64_t start = f.markers[0].start;
    if (f.count > 0) {
        auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, f.count * 6));
        if (v != nullptr) {
            for (int32_t i = 0; i < f.count; ++i) {
                const TimingMarker& m = f.markers[i];
                // Time since "Total" began, as a share of the chart: 33333 microseconds at width
                // 1280 lands near x 640.
                const float x0 = float(m.start - start) / kFrameTimeScale * width;
                const float x1 = float(m.end - start) / kFrameTimeScale * width;
                *v++ = {x0, 10, 0.5f, m.colour};
                *v++ = {x1, 10, 0.5f, m.colour};
                *v++ = {x1, 20, 0.5f, m.colour};
                *v++ = {x1, 20, 0.5f, m.colour};
                *v++ = {x0, 20, 0.5f, m.colour};
                *v++ = {x0, 10, 0.5f, m.colour};
            }
        }
    }
    auto* line = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimLineList, nullptr, kVertexFormatColour, 10));
    if (line == nullptr) return;
    // Five ticks bound four quarters of about 16.7 ms, one frame at 60 Hz each. The integer
    // division can leave the last tick short of the edge: width 1366 puts it at 1364.
    const int32_t quarter = base_width() / 4;
    for (int32_t i = 0; i < 5; ++i) {
        *line++ = {float(i * quarter), 8, 0.4f, kWhite};
        *line++ = {float(i * quarter), 20, 0.4f, kWhite};
    }
}

}  // namespace

// The matrices have a single save slot, so a second Begin2D before End2D would overwrite the ones
// to bring back.
void DebugOverlay_Begin2D()
{
    OverlayFrame& f = frame();
    // Vertices batched so far must be drawn under the states and matrices they were built for,
    // before these change.
    VertexBuilder_Flush();
    GPUState_Push();
    Matrix_Get(MATRIX_VIEW, f.saved_view);
    Matrix_Get(MATRIX_PROJECTION, f.saved_projection);
    const int32_t w = Display_GetWidth(), h = Display_GetHeight();
    float world[16], view[16], projection[16];
    Matrix_Identity(world);
    Matrix_Identity(view);
    // The projection is centred on the origin, so the view shifts by half the window to put pixel
    // (0, 0) in the top-left corner; the negative height given to the projection makes y grow
    // downward. Depth 16000 sets the overlay midway between the planes at 1 and 32000.
    view[12] = -float(w / 2) - 1.0f / float(w);
    view[13] = -float(h / 2) + 1.0f / float(h);
    view[14] = 16000.0f;
    Matrix_BuildOrtho(projection, float(w), -float(h), 1.0f, 32000.0f);
    Matrix_SetAll(world, view, projection);
    GPUState_SetRenderState(8, 0);   // cull
    GPUState_SetRenderState(1, 0);   // depth test
    GPUState_SetRenderState(21, 0);  // lighting
    GPUState_SetRenderState(13, 0);  // fog
    GPUState_SetRenderState(12, 1);  // blending
    Texture_SetStageTexture(0, Display_GetOverlayFontTexture(), false);
}

void DebugOverlay_End2D()
{
    OverlayFrame& f = frame();
    // Draws the pending overlay vertices while the 2D states and matrices still hold; after the
    // restore they would land elsewhere.
    VertexBuilder_Flush();
    Texture_SetStageTexture(0, nullptr, false);
    Matrix_SetAll(nullptr, f.saved_view, f.saved_projection);
    GPUState_Pop();
}

// The corners go top-left, top-right, bottom-left, bottom-right, the zigzag a strip needs for its
// two triangles to fill the rectangle.
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour)
{
    auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
    if (v == nullptr) return;
    v[0] = {x, y, 0, colour};
    v[1] = {x + width, y, 0, colour};
    v[2] = {x, y + height, 0, colour};
    v[3] = {x + width, y + height, 0, colour};
}

int32_t DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    const int32_t n = vformat(text, format, args);
    va_end(args);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, n);
}

int32_t DebugOverlay_PrintCentred(float y, int32_t width, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    const int32_t n = vformat(text, format, args);
    va_end(args);
    // Measured after formatting: a width of 100 and a text of 41 start at x 30. A text wider than
    // the space starts at a negative x.
    const int32_t x = (width + 1 - DebugOverlay_TextWidth(text, n)) / 2;
    return DebugOverlay_DrawText(float(x), y, 1, 1, colour, text, n);
}

int32_t DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    const int32_t n = vformat(text, format, args);
    va_end(args);
    // The outline copies are submitted first so that the text itself ends up on top of them.
    DebugOverlay_DrawText(x - 1, y - 1, 1, 1, outline, text, n);
    DebugOverlay_DrawText(x + 1, y - 1, 1, 1, outline, text, n);
    DebugOverlay_DrawText(x - 1, y + 1, 1, 1, outline, text, n);
    DebugOverlay_DrawText(x + 1, y + 1, 1, 1, outline, text, n);
    // The 2 extra pixels are the outline's one pixel on either side.
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, n) + 2;
}

void DebugOverlay_DrawFrame()
{
    // Runs before any overlay drawing, so the draws and time of the overlay stay out of the
    // figures it shows. The measurement happens even when no flag word is installed.
    DebugOverlay_EndFrame();
    const DebugOverlayServices& s = services();
    if (s.flags == nullptr) return;
    int32_t& flags = *s.flags;
    // Comes before the test for an empty flag word, since the opening sequence has to work while
    // nothing is shown; a switch it changes takes effect in this same frame.
    handle_taps(flags);
    if ((flags & (kOverlayBand | kOverlayFps | kOverlayMenu | kOverlayAudio | kOverlayAudioGroups)) == 0) return;
    DebugOverlay_Begin2D();
    const OverlayFrame& f = frame();
    if (flags & kOverlayFps) {
        draw_timing_bars();
        char line[64];
        DebugOverlay_FormatFrameRateLine(line, sizeof line);
        DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, kWhite, "%s", line);
    }
    if (flags & kOverlayBand) {
        const int32_t w = base_width();
        DebugOverlay_FillRect(0, 0, float(w), 100, 0xC0000000u);
        const bool marker = s.object_marker != nullptr && s.object_marker();
        DebugOverlay_PrintCentred(40, w, kWhite, "Quillon Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                                  marker ? '*' : ' ');
        const char* name = nullptr;
        int32_t major = 0, minor = 0;
        if (s.game_line != nullptr && s.game_line(&name, &major, &minor))
            DebugOverlay_PrintCentred(54, w, kWhite, "Game : %s v%d.%d", name != nullptr ? name : "", major, minor);
        DebugOverlay_Print(float(w - 80), 80, kWhite, "CLOSE");
        // The menu is drawn as part of the band, so its bit alone shows nothing.
        if (flags & kOverlayMenu) {
            DebugOverlay_Print(10, 10, kWhite, "%s", (flags & kOverlayFps) ? "FPS : ON" : "FPS : OFF");
            DebugOverlay_Print(10, 30, kWhite, "%s", (flags & kOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
        }
    }
    // The audio views do not depend on the band, and are called before End2D so that they draw in
    // window pixels.
    if ((flags & kOverlayAudio) && s.audio_debug_draw != nullptr) s.audio_debug_draw();
    if ((flags & kOverlayAudioGroups) && s.audio_group_debug_draw != nullptr) s.audio_group_debug_draw();
    DebugOverlay_End2D();
}

const OverlayTap* DebugOverlay_OpeningSequence() { return kOpening; }
const OverlayTap* DebugOverlay_MenuSequence() { return kMenu; }

}  // namespace render
