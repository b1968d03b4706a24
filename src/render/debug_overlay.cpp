// The overlay text and timing markers of debug_overlay.h.
#include "render/debug_overlay.h"

#include <cstring>

#include "render/batcher.h"
#include "render/builtin_images.h"
#include "render/display.h"
#include "runtime/clock.h"

namespace render {

namespace {

constexpr float kFontTextureWidth = 256.0f;
constexpr float kFontTextureHeight = 128.0f;
constexpr int32_t kTabStop = 64;

struct OverlayFrame {
    TimingMarker markers[kOverlayMaxMarkers];
    int32_t count = 0;
    int32_t open[kOverlayMaxMarkers] = {};
    int32_t depth = 0;
    bool begun = false;
    float fps = 0.0f;
    int32_t frames = 0;
};

OverlayFrame& frame()
{
    static OverlayFrame state;
    return state;
}

}  // namespace

int32_t DebugOverlay_Layout(float x, float y, float sx, float sy, const char* text, int32_t count,
                            std::vector<OverlayQuad>* quads)
{
    const int32_t startX = int32_t(x);
    const float top = float(int32_t(y));
    float pen = float(startX);
    for (int32_t i = 0; text != nullptr && i < count && text[i] != 0; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == 9) {
            const int32_t at = int32_t(pen);
            pen = float((at + kTabStop - 1) / kTabStop * kTabStop);
            continue;
        }
        if (c < 32 || c > 136) continue;
        const BuiltinGlyph g = builtin_font_glyph(c);
        const float width = float(g.width) * sx;
        if (c != 32 && quads != nullptr) {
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
    if (quads.empty()) return advance;
    auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, Display_GetOverlayFontTexture(),
                                                         kVertexFormatTextured, int32_t(quads.size() * 6)));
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
    f.begun = true;
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* label)
{
    OverlayFrame& f = frame();
    if (!f.begun) DebugOverlay_BeginFrame();
    if (f.count >= kOverlayMaxMarkers) return;
    TimingMarker& m = f.markers[f.count];
    m.start = Clock_GetMicroseconds();
    m.end = m.start;
    m.colour = colour;
    m.label = label;
    f.open[f.depth++] = f.count++;
}

void DebugOverlay_EndTiming()
{
    OverlayFrame& f = frame();
    if (f.depth == 0) return;
    f.markers[f.open[--f.depth]].end = Clock_GetMicroseconds();
}

void DebugOverlay_EndFrame()
{
    OverlayFrame& f = frame();
    if (!f.begun) DebugOverlay_BeginFrame();
    if (f.depth > 0) DebugOverlay_EndTiming();
    f.depth = 0;
    const int64_t total = f.markers[0].end - f.markers[0].start;
    if (total > 0) f.fps = 1000000.0f / float(total);
    ++f.frames;
    f.begun = false;
}

int32_t DebugOverlay_MarkerCount() { return frame().count; }
const TimingMarker& DebugOverlay_Marker(int32_t index) { return frame().markers[index]; }
float DebugOverlay_FpsReal() { return frame().fps; }
int32_t DebugOverlay_FrameCounter() { return frame().frames; }
void DebugOverlay_Reset() { frame() = OverlayFrame{}; }

}  // namespace render
