// The drawing colour, alpha, depth and circle tables, and the shared colour routines.
#include "render/draw_state.h"

#include <algorithm>
#include <cmath>

#include "render/batcher.h"
#include "render/frame.h"

namespace {

// Keeps the current colour, alpha byte, depth, circle precision and corner-id switch as static
// state. The top byte of the current colour mirrors the separate alpha byte, so both setters
// rewrite it. A precision change refills the cosine and sine tables in place. The colour routines
// compute from their arguments, except the quad one, which also reads the corner-id switch and a
// cache for white. Both clears flush the vertex builder first.
uint32_t g_colour = 0xFF000000u;
uint32_t g_alpha_byte = 255;
float g_depth = 0.0f;
// A multiple of 4 from 4 to 64; entries 0 to 64 are why the tables need 65 places.
int32_t g_precision = 24;
float g_cos[kCircleTableSize];
float g_sin[kCircleTableSize];
bool g_corner_ids = false;

// The white corner colours, built for `alpha`.
struct WhiteCache {
    // The alpha at the last rebuild; it must change together with both arrays.
    double alpha = 1.0;
    uint32_t plain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t marked[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
};
WhiteCache g_white;

// Changes red and blue by at most 1: 0xFF204060 gives 0xFF204060, 0xFF204061, 0xFF214060 and
// 0xFF214061.
void MarkCorners(uint32_t c, uint32_t out[4]) {
    const uint32_t base = c & ~0x10001u;
    out[0] = base;
    out[1] = base | 1u;
    out[2] = base | 0x10000u;
    out[3] = c | 0x10001u;
}

void FillCircleTables() {
    // The end is inclusive, so entry p repeats the start direction up to rounding and closes the
    // circle. With p = 24, entry 6 is a quarter turn.
    for (int32_t i = 0; i <= g_precision; ++i) {
        const float angle = static_cast<float>(i) * 2.0f * static_cast<float>(M_PI) / static_cast<float>(g_precision);
        g_cos[i] = std::cos(angle);
        g_sin[i] = std::sin(angle);
    }
}

// The tables hold p = 24 from the start, before Draw_InitCircleTable runs.
const bool g_tables_filled = (FillCircleTables(), true);

}  // namespace

uint32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>(b & 0xFF) << 16 | static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(r & 0xFF);
}

uint32_t Colour_AlphaToByte(double alpha) {
    const double a = alpha * 255.0;
    if (!(a >= 0.0)) return 0;  // below 0, or NaN
    // Tested before the cast, since converting a float that is out of range for the integer type
    // is undefined.
    if (a > 255.0) return 255;
    return static_cast<uint32_t>(a);
}

uint32_t Colour_WithAlpha(uint32_t colour, double alpha) { return Colour_AlphaToByte(alpha) << 24 | (colour & 0xFFFFFFu); }

uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, double amount) {
    // Single precision, as the colour builtins and the health bar compute it.
    const float t = static_cast<float>(amount);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = static_cast<float>((colour1 >> shift) & 0xFF);
        const float b = static_cast<float>((colour2 >> shift) & 0xFF);
        // The signed step lets a negative sum wrap into a byte: bytes 100 and 0 with amount 2 give
        // -100, kept as 156.
        out |= (static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(a * (1.0f - t) + b * t))) & 0xFFu) << shift;
    }
    return out;
}

QuadColours Colour_GetQuadColours(uint32_t colour, double alpha) {
    QuadColours q;
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // Compares with the alpha of the last rebuild, not of the last call, so small steps add up
        // until they pass the limit.
        if (std::fabs(alpha - g_white.alpha) > 0.0001) {
            const uint32_t c = Colour_WithAlpha(colour, alpha);
            g_white.alpha = alpha;
            std::fill(g_white.plain, g_white.plain + 4, c);
            // Both sets are rebuilt together, so switching the corner ids needs no rebuild.
            MarkCorners(c, g_white.marked);
        }
        const uint32_t* source = g_corner_ids ? g_white.marked : g_white.plain;
        std::copy(source, source + 4, q.c);
        return q;
    }
    const uint32_t c = Colour_WithAlpha(colour, alpha);
    if (g_corner_ids) {
        MarkCorners(c, q.c);
    } else {
        std::fill(q.c, q.c + 4, c);
    }
    return q;
}

void Colour_SetCornerIds(bool on) { g_corner_ids = on; }
bool Colour_GetCornerIds() { return g_corner_ids; }

void Draw_SetColour(uint32_t colour) { g_colour = (colour & 0xFFFFFFu) | g_alpha_byte << 24; }
uint32_t Draw_GetColour() { return g_colour; }

void Draw_SetAlpha(double alpha) {
    g_alpha_byte = static_cast<uint32_t>(std::clamp(alpha, 0.0, 1.0) * 255.0);
    g_colour = (g_colour & 0xFFFFFFu) | g_alpha_byte << 24;
}
double Draw_GetAlpha() { return static_cast<double>(g_alpha_byte) / 255.0; }
uint32_t Draw_GetAlphaByte() { return g_alpha_byte; }

void Draw_SetDepth(float depth) { g_depth = std::clamp(depth, -16000.0f, 16000.0f); }
float Draw_GetDepth() { return g_depth; }

void Draw_SetCirclePrecision(int32_t n) {
    int32_t p = std::max(n, 4);
    // 3 gives 4, 30 gives 28 and 100 gives 64.
    p = p > 64 ? 64 : p & ~3;
    g_precision = p;
    FillCircleTables();
}
int32_t Draw_GetCirclePrecision() { return g_precision; }
void Draw_InitCircleTable() {
    g_precision = 24;
    FillCircleTables();
}
// The same array for the whole run; a precision change rewrites its contents, and entries above p
// may be left from a larger p.
const float* Draw_GetCosTable() { return g_cos; }
const float* Draw_GetSinTable() { return g_sin; }

void Draw_Clear(uint32_t colour) {
    // Vertices batched before the clear must be drawn first, or they would land on top of it.
    VertexBuilder_Flush();
    Graphics_Clear(colour & 0xFFFFFFu, 1.0f, 0, kClearColour | kClearDepthStencil | 4);
}

void Draw_ClearAlpha(uint32_t colour, double alpha) {
    VertexBuilder_Flush();
    Graphics_Clear(Colour_WithAlpha(colour, alpha), 1.0f, 0, kClearColour | kClearDepthStencil | 4);
}

void Draw_ResetState() {
    g_colour = 0xFF000000u;
    g_alpha_byte = 255;
    g_depth = 0.0f;
    g_corner_ids = false;
    g_white = WhiteCache{};
    Draw_InitCircleTable();
}
