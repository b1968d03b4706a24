// The user primitive: vertices collected by draw_vertex* between draw_primitive_begin and
// draw_primitive_end.
#include <algorithm>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/primitives.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/error.h"

namespace {

// Tied to the limit in Append: a vertex arriving at count 1000 goes to store[1000], the last slot,
// so the two numbers must change together.
constexpr int32_t kStoreSize = 1001;

// Draw_PrimitiveBegin resets the header fields, Append fills the store, and Draw_PrimitiveEnd
// copies the first count vertices to the batch. Old store contents stay but lie beyond count.
struct UserPrimitive {
    int32_t type = 0;
    TextureEntry* texture = nullptr;   // null: no texture
    TexturePageEntry* entry = nullptr; // with a page: uv are placed across its stored part
    int32_t count = 0;
    Vertex24 store[kStoreSize];
};
UserPrimitive g_primitive;

void Append(float x, float y, float u, float v, uint32_t colour) {
    // A count above 1000 refuses; the 1001st vertex still fits the store.
    if (g_primitive.count > 1000) return;
    const TexturePageEntry* e = g_primitive.entry;
    const TextureEntry* t = g_primitive.texture;
    // Maps 0..1 across the entry's crop to texture coordinates. With crop_width 64, x 128 and
    // texel_width 1/256, u = 0.5 becomes (32 + 128) / 256 = 0.625.
    if (e && t) {
        u = (e->crop_width * u + e->x) * t->texel_width;
        v = (e->crop_height * v + e->y) * t->texel_height;
    }
    g_primitive.store[g_primitive.count++] = Vertex24{u, v, colour, x, y, Draw_GetDepth()};
}

// Seven triangle-list vertices give 2. Strips and fans can give zero or less (an empty fan gives
// -2), so the caller tests for less than 1.
int32_t WholePrimitives(int32_t type, int32_t count) {
    switch (type) {
        case kPrimPointList: return count;
        case kPrimLineList: return count / 2;
        case kPrimLineStrip: return count - 1;
        case kPrimTriangleList: return count / 3;
        case kPrimTriangleStrip:
        case kPrimTriangleFan: return count - 2;
        default: return 0;
    }
}

}  // namespace

void Draw_PrimitiveBegin(int32_t type, int32_t texture_id, TexturePageEntry* entry) {
    g_primitive.count = 0;
    g_primitive.type = type;
    g_primitive.texture = nullptr;
    g_primitive.entry = nullptr;
    // An entry takes precedence over texture_id. If its texture is not found the primitive is
    // untextured without an error, unlike a bad id below.
    if (entry) {
        g_primitive.texture = Texture_GetEntry(entry->texture_id);
        if (g_primitive.texture) g_primitive.entry = entry;
        return;
    }
    if (texture_id == -1) return;
    g_primitive.texture = Texture_GetEntry(texture_id);
    if (!g_primitive.texture) VM_ThrowError("Illegal texture supplied.");
}

void Draw_Vertex(float x, float y) { Append(x, y, 0, 0, Draw_GetColour()); }

void Draw_VertexColour(float x, float y, uint32_t colour, double alpha) {
    Append(x, y, 0, 0, (colour & 0xFFFFFFu) | Colour_AlphaToByte(alpha) << 24);
}

void Draw_VertexTexture(float x, float y, float u, float v) { Append(x, y, u, v, Draw_GetColour()); }

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha) {
    Append(x, y, u, v, (colour & 0xFFFFFFu) | Colour_AlphaToByte(alpha) << 24);
}

// Leaves count alone, so Draw_GetPrimitiveVertexCount still reports this primitive until the next
// begin.
void Draw_PrimitiveEnd() {
    const int32_t count = g_primitive.count;
    if (WholePrimitives(g_primitive.type, count) < 1) return;
    GPUTexture* texture = g_primitive.texture ? g_primitive.texture->texture : nullptr;
    auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(g_primitive.type, texture, kVertexFormatTextured, count));
    if (v) std::copy(g_primitive.store, g_primitive.store + count, v);
}

int32_t Draw_GetPrimitiveVertexCount() { return g_primitive.count; }
