// Drawing vector sprites: objects in depth order with stencil clipping, their shapes' fill and line
// meshes with solid, gradient and bitmap fills, optional anti-aliasing fringes, and tiling.
#include <algorithm>
#include <cmath>
#include <vector>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/draw_state_builtins.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/shaders.h"
#include "render/textured_quads.h"
#include "render/texture_table.h"
#include "render/transforms.h"
#include "runtime/console.h"
#include "sprites/sprite.h"
#include "sprites/vector_sprite.h"

namespace {

// Draws the frames of vector sprites as batched triangles and fits a sprite's fields to its vector
// data. CSprite::DrawVector builds one drawing matrix, walks the frame's objects and calls
// DrawVectorObject, which fills an ObjectContext for render_shape; from there each fill or line
// mesh goes through render_part and emit to the vertex builder. Clip objects are drawn into the
// stencil buffer alone, adding one where they cover and taking it away when they end. Render and
// sampler states are shared along the whole path, so DrawVector saves them first and restores them
// last. Drawing needs the data that UseVectorData stores.
constexpr size_t kMostPoints = 65536;

// Direct3D numbering of the stencil states.
constexpr int32_t kStencilRef = 30, kStencilFunc = 29, kStencilPass = 28;
constexpr int32_t kCompareEqual = 3, kCompareAlways = 8;
// Of Direct3D's increment and decrement operations these are the wrapping pair, not the saturating
// one.
constexpr int32_t kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;
constexpr int32_t kAddressWrap = 1, kAddressClamp = 3;

// Channel k of a 0xAABBGGRR colour (0 red .. 3 alpha) takes the object's multiply and add at
// this position (the data stores them blue, green, red, alpha).
constexpr int kTransformIndex[4] = {2, 1, 0, 3};

struct Point {
    float x, y;
};

struct Vertex {
    float x, y, u, v;
    uint32_t colour;
};

// What every mesh of one object shares.
struct ObjectContext {
    float m[16];              // object matrix
    // Multiplies the meshes' anti-alias offsets; stays 0 without anti-aliasing.
    float fringe = 0;         // anti-alias width in twips
    bool aa = false;
    GPUTexture* solid_texture = nullptr;  // with a user shader: the first entry's page
    // The one texture coordinate given to all vertices of solid fills and lines.
    float solid_u = 0, solid_v = 0;
    const float* gradient_matrix = nullptr;
    // The drawing colour in bytes, with its alpha and with alpha 0; the second colours the
    // fringe's outer edge.
    uint8_t with_alpha[4], without_alpha[4];
    const VectorObject* object = nullptr;
    const CSprite* sprite = nullptr;
};

// Takes 64 bits so that a sum below 0 or above 255 reaches the clamp without wrapping.
uint8_t clamp_byte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

uint32_t pack(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

void unpack(uint32_t c, uint8_t* b)
{
    for (int k = 0; k < 4; ++k) b[k] = uint8_t(c >> (8 * k));
}

// The inner and outer colours of a fill: solid fills scale the fill colour by the drawing colour,
// textured fills take the drawing colour alone; both then go through the colour transform. The
// fringe's outer edge takes the same add as the inner edge, so that it fades from the same colour.
void fill_colours(const ObjectContext& c, const uint8_t* fill, uint32_t* inner, uint32_t* outer)
{
    uint8_t in[4], out[4];
    for (int k = 0; k < 4; ++k) {
        const int64_t mul = c.object->multiply[kTransformIndex[k]], add = c.object->add[kTransformIndex[k]];
        // The shift divides by 256, not 255, so full values lose a little: 255 by 255 is 65025,
        // which gives 254. A multiply of 256 then leaves it at 254.
        const int64_t a = fill != nullptr ? (int64_t(fill[k]) * c.with_alpha[k]) >> 8 : c.with_alpha[k];
        // The alpha byte of without_alpha is 0, so for channel 3 this is 0 and the outer alpha is
        // just the clamped add.
        const int64_t b = fill != nullptr ? (int64_t(fill[k]) * c.without_alpha[k]) >> 8 : c.without_alpha[k];
        in[k] = clamp_byte(((a * mul) >> 8) + add);
        out[k] = clamp_byte(((b * mul) >> 8) + add);
    }
    *inner = pack(in);
    *outer = pack(out);
}

// Treats the point as a row vector with z 0 and w 1, so elements 12 and 13 are the translation.
Point through(const float* m, float x, float y) { return {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]}; }

// How a fill turns a shape point into texture coordinates.
struct Mapping {
    GPUTexture* texture = nullptr;
    const float* fill = nullptr;      // the fill's matrix
    const float* gradient = nullptr;  // gradients: then the gradient matrix
    float scale_u = 1, scale_v = 1, move_u = 0, move_v = 0;

    // The fill's matrix comes first, then the gradient matrix if there is one. Scale and move come
    // last, because they place the finished coordinates inside a page entry's rectangle.
    Point uv(float x, float y) const
    {
        Point p = through(fill, x, y);
        if (gradient != nullptr) p = through(gradient, p.x, p.y);
        return {p.x * scale_u + move_u, p.y * scale_v + move_v};
    }
};

const TexturePageEntry* sprite_entry(const CSprite* sprite, int32_t index)
{
    // Null for an index out of range; fill_mapping then turns to the texture held by the fill or
    // bitmap itself.
    if (index < 0 || size_t(index) >= sprite->entries.size()) return nullptr;
    return sprite->entries[size_t(index)];
}

// The mapping of a gradient or bitmap fill; false when the fill has nothing to draw with.
bool fill_mapping(const ObjectContext& c, const VectorData& data, const VectorFillStyle& fill, Mapping* out)
{
    out->fill = fill.matrix;
    if (fill.type == kVectorFillGradient) {
        out->gradient = c.gradient_matrix;
        if (const TexturePageEntry* e = sprite_entry(c.sprite, fill.entry)) {
            GPUTexture* page = Texture_GetGPUTexture(e->texture_id);
            if (page == nullptr || page->width <= 0 || page->height <= 0) return false;
            out->texture = page;
            // One texel less than the entry's size, so that 1.0 stays inside the entry: 256 wide
            // at x 10 on a page 1024 wide, it runs from 10 / 1024 to 265 / 1024, where the entry's
            // last texel begins.
            out->scale_u = float(e->width - 1) / float(page->width);
            out->scale_v = float(e->height - 1) / float(page->height);
            out->move_u = float(e->x) / float(page->width);
            out->move_v = float(e->y) / float(page->height);
        } else {
            // Scale stays 1 and move 0 here, since the ramp fills its whole texture.
            out->texture = Texture_GetGPUTexture(fill.ramp_texture);
        }
        // On a ramp texture of its own, clamping holds the end colours for points beyond the
        // gradient's range.
        GPUState_SetSamplerState(0, SS_ADDRESSU, kAddressClamp);
        GPUState_SetSamplerState(0, SS_ADDRESSV, kAddressClamp);
        return out->texture != nullptr;
    }
    if (fill.bitmap_item < 0 || size_t(fill.bitmap_item) >= data.items.size()) return false;
    const VectorItem& bitmap = data.items[size_t(fill.bitmap_item)];
    if (bitmap.type != kVectorItemBitmap) return false;
    if (const TexturePageEntry* e = sprite_entry(c.sprite, bitmap.entry)) {
        GPUTexture* page = Texture_GetGPUTexture(e->texture_id);
        if (page == nullptr || page->width <= 0 || page->height <= 0 || bitmap.width <= 0 || bitmap.height <= 0)
            return false;
        out->texture = page;
        // Fill coordinates count the bitmap's own pixels, while the entry may have another size.
        // For a bitmap 200 wide kept as an entry 100 wide on a page 1000 wide, 200 becomes 200 *
        // 100 / 200 / 1000 = 0.1, the entry's full width on the page.
        out->scale_u = float(e->width) / float(bitmap.width) / float(page->width);
        out->scale_v = float(e->height) / float(bitmap.height) / float(page->height);
        out->move_u = float(e->x) / float(page->width);
        out->move_v = float(e->y) / float(page->height);
    } else {
        GPUTexture* own = Texture_GetGPUTexture(bitmap.texture);
        if (own == nullptr || own->width <= 0 || own->height <= 0) return false;
        out->texture = own;
        out->scale_u = 1.0f / float(own->width);
        out->scale_v = 1.0f / float(own->height);
    }
    // Kinds 1 and 3 clamp and other values repeat the bitmap. The setting stays until the next
    // mapped fill or until DrawVector restores the sampler.
    const int32_t address = (fill.bitmap_kind == 1 || fill.bitmap_kind == 3) ? kAddressClamp : kAddressWrap;
    GPUState_SetSamplerState(0, SS_ADDRESSU, address);
    GPUState_SetSamplerState(0, SS_ADDRESSV, address);
    return true;
}

// Sends vertices (whole triangles) in batches of at most `per_batch` vertices.
void emit(const std::vector<Vertex>& vertices, GPUTexture* texture, bool textured, size_t per_batch)
{
    const float z = Draw_GetDepth();
    // per_batch has to be a multiple of 3 above 0: that keeps triangles whole and the loop moving.
    for (size_t start = 0; start < vertices.size(); start += per_batch) {
        const size_t n = std::min(per_batch, vertices.size() - start);
        if (textured) {
            auto* out = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, texture, kVertexFormatTextured,
                                                                   int32_t(n)));
            // With no room in the builder the rest of the mesh is dropped; batches already filled
            // stay.
            if (out == nullptr) return;
            for (size_t i = 0; i < n; ++i) {
                const Vertex& v = vertices[start + i];
                out[i] = {v.u, v.v, v.colour, v.x, v.y, z};
            }
        } else {
            auto* out =
                static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, int32_t(n)));
            if (out == nullptr) return;
            for (size_t i = 0; i < n; ++i) {
                const Vertex& v = vertices[start + i];
                out[i] = {v.x, v.y, z, v.colour};
            }
        }
    }
}

// One mesh part (fill or line): its triangles in the inner colour and, with anti-aliasing, a
// fringe quad for each edge from the inner colour to the outer one.
void render_part(const ObjectContext& c, const std::vector<float>& vertices, const std::vector<uint16_t>& triangles,
                 const std::vector<uint16_t>& edges, const std::vector<float>& offsets, uint32_t inner, uint32_t outer,
                 const Mapping* mapping)
{
    const size_t count = vertices.size() / 2;
    // Triangles and edges use 16-bit indices, which reach points 0 .. 65535. A larger mesh is
    // reported and left out whole.
    if (count > kMostPoints) {
        DebugConsole_Printf("SWF subshape has too many verts!!\n");
        return;
    }
    if (c.aa && offsets.size() / 2 > kMostPoints) {
        DebugConsole_Printf("SWF subshape has too many aa verts!!\n");
        return;
    }
    // A mapping brings its own texture. A solid part has one only if DrawVectorObject found a page
    // for the user shader, and otherwise uses the format without texture coordinates.
    GPUTexture* texture = mapping != nullptr ? mapping->texture : c.solid_texture;
    const bool textured = texture != nullptr;
    // The fringe offset is added in shape units, before the object matrix. Texture coordinates
    // come from that same moved point, so a gradient or bitmap runs on across the fringe.
    auto vertex = [&](size_t i, bool fringe, uint32_t colour) {
        float sx = vertices[i * 2], sy = vertices[i * 2 + 1];
        if (fringe) {
            sx += c.fringe * offsets[i * 2];
            sy += c.fringe * offsets[i * 2 + 1];
        }
        const Point p = through(c.m, sx, sy);
        Point uv{c.solid_u, c.solid_v};
        if (mapping != nullptr) uv = mapping->uv(sx, sy);
        return Vertex{p.x, p.y, uv.x, uv.y, colour};
    };

    // Static so that its memory is reused from mesh to mesh. It must be cleared before each use,
    // and two threads must not draw at once.
    static std::vector<Vertex> scratch;
    scratch.clear();
    for (uint16_t i : triangles) scratch.push_back(vertex(i, false, inner));
    const size_t most = size_t(VertexBuilder_GetMaxVertices());
    // Rounds the builder's limit down to whole triangles: 1000 becomes 999.
    emit(scratch, texture, textured, most / 3 * 3);
    if (!c.aa || edges.empty()) return;
    scratch.clear();
    // Edges are pairs of point indices; the e + 1 test skips a lone index at the end of an odd
    // list.
    for (size_t e = 0; e + 1 < edges.size(); e += 2) {
        const Vertex pi = vertex(edges[e], false, inner), pj = vertex(edges[e + 1], false, inner);
        const Vertex ai = vertex(edges[e], true, outer), aj = vertex(edges[e + 1], true, outer);
        // Two triangles for each edge: i, j, outer i, then outer i, j, outer j.
        scratch.insert(scratch.end(), {pi, pj, ai, ai, pj, aj});
    }
    // A fringe quad takes six vertices, so a limit of 1000 becomes 996 and no quad is split
    // between batches.
    emit(scratch, texture, textured, most / 6 * 6);
}

// Goes through sub-shapes and meshes in stored order. A fill of another type, or one that
// fill_mapping refuses, is left out, but the mesh's lines are still drawn.
void render_shape(const ObjectContext& c, const VectorData& data, const VectorItem& shape)
{
    for (const VectorSubShape& sub : shape.sub_shapes)
        for (const VectorMesh& mesh : sub.meshes) {
            if (mesh.fill_style >= 0 && !mesh.fill_triangles.empty()) {
                const VectorFillStyle& fill = sub.fills[size_t(mesh.fill_style)];
                uint32_t inner = 0, outer = 0;
                if (fill.type == kVectorFillSolid) {
                    uint8_t bytes[4];
                    unpack(fill.colour, bytes);
                    fill_colours(c, bytes, &inner, &outer);
                    render_part(c, mesh.fill_vertices, mesh.fill_triangles, mesh.fill_aa_edges, mesh.fill_aa_offsets,
                                inner, outer, nullptr);
                } else if (fill.type == kVectorFillGradient || fill.type == kVectorFillBitmap) {
                    Mapping mapping;
                    if (fill_mapping(c, data, fill, &mapping)) {
                        fill_colours(c, nullptr, &inner, &outer);
                        render_part(c, mesh.fill_vertices, mesh.fill_triangles, mesh.fill_aa_edges,
                                    mesh.fill_aa_offsets, inner, outer, &mapping);
                    }
                }
            }
            // Lines follow the fill of their own mesh in drawing order. Each style is a plain
            // colour, so it takes the same path as a solid fill.
            if (mesh.line_style >= 0 && !mesh.line_triangles.empty()) {
                uint8_t bytes[4];
                unpack(sub.lines[size_t(mesh.line_style)], bytes);
                uint32_t inner = 0, outer = 0;
                fill_colours(c, bytes, &inner, &outer);
                render_part(c, mesh.line_vertices, mesh.line_triangles, mesh.line_aa_edges, mesh.line_aa_offsets,
                            inner, outer, nullptr);
            }
        }
}

// Half the larger screen length (pixels) of the object's unit x and unit y vectors.
float half_unit_length(const float* m)
{
    float wvp[16];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    const GraphicsViewport& vp = Graphics_GetViewport();
    Point screen[3];
    const Point unit[3] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const Point p = through(m, unit[i].x, unit[i].y);
        float out[4];
        // The point's z is 0, so elements 8 to 11 of the matrix drop out.
        for (int k = 0; k < 4; ++k) out[k] = p.x * wvp[k] + p.y * wvp[4 + k] + wvp[12 + k];
        // Stands in 1 for a w of 0, which could not be divided by.
        const float w = out[3] != 0.0f ? out[3] : 1.0f;
        // Clip space is 2 units across, so multiplying by the full viewport size doubles the pixel
        // length, and the halving at the end undoes that. On a viewport 800 wide, a vector 0.01
        // long in clip space gives 8 here and 4 as the result, its length in pixels.
        screen[i] = {out[0] / w * float(vp.width), out[1] / w * float(vp.height)};
    }
    const float lx = std::hypot(screen[1].x - screen[0].x, screen[1].y - screen[0].y);
    const float ly = std::hypot(screen[2].x - screen[0].x, screen[2].y - screen[0].y);
    return std::max(lx, ly) / 2.0f;
}

struct SavedStates {
    int32_t address_u, address_v, ref, enable, func, pass, colour_writes, depth_writes;
};

SavedStates save_states()
{
    // The order must follow the members of SavedStates: all are int32_t, so a swapped pair would
    // still compile and restore the wrong states.
    return {GPUState_GetSamplerState(0, SS_ADDRESSU), GPUState_GetSamplerState(0, SS_ADDRESSV),
            GPUState_GetRenderState(kStencilRef),     GPUState_GetRenderState(RS_STENCILENABLE),
            GPUState_GetRenderState(kStencilFunc),    GPUState_GetRenderState(kStencilPass),
            GPUState_GetRenderState(RS_COLORWRITEENABLE), GPUState_GetRenderState(RS_ZWRITEENABLE)};
}

// Kept apart from the stencil states because end_clip_pass brings back just these two and leaves
// the stencil set for the objects that follow.
void restore_writes(const SavedStates& s)
{
    GPUState_SetRenderState(RS_COLORWRITEENABLE, s.colour_writes);
    GPUState_SetRenderState(RS_ZWRITEENABLE, s.depth_writes);
}

// The stencil pass for drawing a clip shape: every covered pixel counts up (or down).
void begin_clip_pass(int32_t operation)
{
    GPUState_SetRenderState(RS_STENCILENABLE, 1);
    GPUState_SetRenderState(kStencilFunc, kCompareAlways);
    GPUState_SetRenderState(kStencilPass, operation);
    // With colour and depth writes off, the clip shape leaves its mark in the stencil alone.
    GPUState_SetRenderState(RS_COLORWRITEENABLE, 0);
    GPUState_SetRenderState(RS_ZWRITEENABLE, 0);
}

// After a clip pass: later objects draw where all `active` clips cover.
void end_clip_pass(const SavedStates& saved, size_t active)
{
    // A pixel passes only if its count equals the number of active clips: with two active, a pixel
    // inside just one holds 1 and fails against 2. This relies on counts of 0 before the first
    // clip.
    GPUState_SetRenderState(kStencilRef, int32_t(active));
    GPUState_SetRenderState(kStencilFunc, kCompareEqual);
    GPUState_SetRenderState(kStencilPass, kOpKeep);
    restore_writes(saved);
}

}  // namespace

void CSprite::DrawVectorObject(const VectorObject& object, const float* drawing, const float* gradient,
                               uint32_t with_alpha, uint32_t without_alpha, bool antialias) const
{
    // An object of kind 0, or one whose item is out of range or not a shape, draws nothing.
    if (object.kind == 0 || vector == nullptr || object.item < 0 || size_t(object.item) >= vector->items.size())
        return;
    const VectorItem& item = vector->items[size_t(object.item)];
    if (item.type != kVectorItemShape) return;
    ObjectContext c;
    Matrix_Multiply(c.m, object.matrix, drawing);
    c.object = &object;
    c.sprite = this;
    c.gradient_matrix = gradient;
    unpack(with_alpha, c.with_alpha);
    unpack(without_alpha, c.without_alpha);
    c.aa = antialias;
    if (antialias) {
        const float level = render::vector_antialias_level();
        const float half = half_unit_length(c.m);
        // Turns a width in pixels into shape units: with level 1 and a unit 0.05 pixels long, 1 /
        // 0.05 = 20 units come out one pixel wide. A length of 0 cannot be divided by, so the
        // level is used as it stands.
        c.fringe = half != 0.0f ? level / half : level;
    }
    // With a user shader set, solid parts are also sent as textured vertices, all at the corner of
    // the first entry. Without a usable page they stay untextured.
    if (Shader_GetCurrent() >= 0) {
        if (const TexturePageEntry* e = sprite_entry(this, 0)) {
            GPUTexture* page = Texture_GetGPUTexture(e->texture_id);
            if (page != nullptr && page->width > 0 && page->height > 0) {
                c.solid_texture = page;
                c.solid_u = float(e->x) / float(page->width);
                c.solid_v = float(e->y) / float(page->height);
            }
        }
    }
    render_shape(c, *vector, item);
}

void CSprite::DrawVector(int32_t frame, float xorig, float yorig, float x, float y, float xs, float ys, float angle,
                         uint32_t colour, float alpha) const
{
    if (vector == nullptr || vector->items.empty() || vector->frames.empty()) return;
    // Taken after the early return and before the first state change; from here the function runs
    // through to the restore.
    const SavedStates saved = save_states();
    const int32_t frames = int32_t(vector->frames.size());
    // Wraps the frame number both ways: with 5 frames, 7 gives 2, while -1 leaves a remainder of
    // -1 and becomes 4.
    int32_t f = frame % frames;
    if (f < 0) f += frames;
    const VectorFrame& shown = vector->frames[size_t(f)];
    const uint32_t with_alpha = Colour_WithAlpha(colour, double(alpha));
    const uint32_t without_alpha = colour & 0xFFFFFFu;

    float drawing[16], step[16], product[16];
    // The steps run in this order: origin to 0, 0, scale, rotate, move to x, y. Rotating before
    // the origin is moved would turn the sprite about another point. The origin is divided by
    // kTwipScale to reach shape units, and the scale step multiplies it back.
    Matrix_SetTranslation(drawing, -xorig / kTwipScale, -yorig / kTwipScale, 0.0f);
    Matrix_Identity(step);
    step[0] = xs * kTwipScale;
    step[5] = ys * kTwipScale;
    // drawing and product take turns as the target, so no multiply writes over its own input; the
    // finished matrix ends up in product.
    Matrix_Multiply(product, drawing, step);
    Matrix_BuildRotationZ(step, angle);
    Matrix_Multiply(drawing, product, step);
    Matrix_SetTranslation(step, x, y, 0.0f);
    Matrix_Multiply(product, drawing, step);
    float gradient[16];
    Matrix_Identity(gradient);
    // Maps -16384 .. 16384 to 0 .. 1: -16384 / 32768 + 0.5 is 0 and 16384 / 32768 + 0.5 is 1.
    gradient[0] = gradient[5] = 1.0f / 32768.0f;
    gradient[12] = gradient[13] = 0.5f;

    const bool antialias = render::vector_antialias_enabled();
    // The clips in force, oldest first; their number is also the stencil reference. They point
    // into the frame's objects, which must not change during the drawing.
    std::vector<const VectorObject*> clips;
    clips.reserve(shown.objects.size());
    // Erases the clip first, so that clips.size() already counts only the others when the
    // reference is set. Drawing the same shape with the same matrix, again without a fringe, takes
    // back the counts it added.
    auto remove_clip = [&](size_t at) {
        const VectorObject* clip = clips[at];
        clips.erase(clips.begin() + ptrdiff_t(at));
        begin_clip_pass(kOpDecrement);
        DrawVectorObject(*clip, product, gradient, with_alpha, without_alpha, false);
        end_clip_pass(saved, clips.size());
    };
    for (const VectorObject& object : shown.objects) {
        // Runs backwards because remove_clip shifts the entries after i, which have been visited
        // by then. A clip with clip_depth 5 still holds for an object at depth 5 and goes at depth
        // 6, so the objects have to come in depth order.
        for (size_t i = clips.size(); i-- > 0;)
            if (clips[i]->clip_depth < object.depth) remove_clip(i);
        // A clip object is never shown itself. It is pushed before its pass ends, so that the new
        // reference includes it.
        if (object.clip_depth > 0) {
            clips.push_back(&object);
            begin_clip_pass(kOpIncrement);
            DrawVectorObject(object, product, gradient, with_alpha, without_alpha, false);
            end_clip_pass(saved, clips.size());
            continue;
        }
        // end_clip_pass leaves the stencil test on, so it is switched off once no clip is left.
        if (clips.empty()) GPUState_SetRenderState(RS_STENCILENABLE, 0);
        DrawVectorObject(object, product, gradient, with_alpha, without_alpha, antialias);
    }
    while (!clips.empty()) remove_clip(clips.size() - 1);

    // The loop above has taken back the counts of clips that lasted to the end of the frame, which
    // leaves only the states to restore.
    GPUState_SetSamplerState(0, SS_ADDRESSU, saved.address_u);
    GPUState_SetSamplerState(0, SS_ADDRESSV, saved.address_v);
    GPUState_SetRenderState(kStencilRef, saved.ref);
    GPUState_SetRenderState(RS_STENCILENABLE, saved.enable);
    GPUState_SetRenderState(kStencilFunc, saved.func);
    GPUState_SetRenderState(kStencilPass, saved.pass);
    restore_writes(saved);
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xs, float ys, bool htiled, bool vtiled,
                              float left, float top, float region_width, float region_height, uint32_t colour,
                              float alpha) const
{
    // A zero scale gives tiles of no size, so there is nothing to repeat.
    if (xs == 0.0f || ys == 0.0f) return;
    const float tw = std::fabs(xs) * float(width), th = std::fabs(ys) * float(height);
    float ox = float(xorigin) * xs, oy = float(yorigin) * ys;
    // A negative scale mirrors the tile. With origin 10, width 64 and scale -1, ox is -10 and
    // becomes 54, the distance from the mirrored tile's left edge to its origin.
    if (ox < 0.0f) ox += tw;
    if (oy < 0.0f) oy += th;
    const float l = htiled ? left : 0.0f, t = vtiled ? top : 0.0f;
    // On a tiled axis, finds the first tile at or before the region's start. The second fmod
    // brings negative remainders into range. With size 64, origin 0 and start 0, a c of 100 wraps
    // to 36 and gives -28; a c of -10 wraps to 54 and gives -10.
    auto first = [](float c, float size, float origin, float start) {
        if (size > 0.0f) c = std::fmod(std::fmod(c, size) + size, size);
        return origin + start + (c > 0.0f ? c - size : c);
    };
    const float x0 = first(x - l - ox, tw, ox, l), y0 = first(y - t - oy, th, oy, t);
    // One column more than the region's width asks for, because the first may begin almost a tile
    // early: 200 / 64 rounds up to 4, plus 1 is 5, and five tiles from -28 reach 292.
    const int32_t columns = htiled && tw > 0.0f ? int32_t(std::ceil(region_width / tw)) + 1 : 1;
    const int32_t rows = vtiled && th > 0.0f ? int32_t(std::ceil(region_height / th)) + 1 : 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t col = 0; col < columns; ++col)
            DrawVector(frame, float(xorigin), float(yorigin), x0 + float(col) * tw, y0 + float(r) * th, xs, ys, 0.0f,
                       colour, alpha);
}

bool CSprite::LoadVectorData(const uint8_t* block, size_t size, int32_t xorig, int32_t yorig, bool from_data_file)
{
    // Dropped before reading, so that after a failed read DrawVector finds no data and returns.
    vector.reset();
    std::unique_ptr<VectorData> data = VectorData_Read(block, size, true);
    if (data == nullptr) {
        frame_count = 0;
        return true;  // loaded without the damaged data: nothing to draw
    }
    UseVectorData(std::move(data), xorig, yorig, from_data_file);
    return true;
}

void CSprite::UseVectorData(std::unique_ptr<VectorData> data, int32_t xorig, int32_t yorig, bool from_data_file)
{
    // This count hides the member of the same name, hence this->masks below.
    const int32_t masks = data->mask_count;
    if (masks > 0) {
        width = data->mask_width;
        height = data->mask_height;
        // Outside a data file, the presence of masks decides whether the sprite is precise; a
        // sprite from a data file keeps its own flag, and takes the masks only if that is set.
        if (!from_data_file) precise = true;
        FreeMasks();
        if (precise) {
            this->masks = std::move(data->masks);
            masks_built = true;
        }
    } else {
        // Without masks the size is the right and bottom bounds with their fractions cut off: 90.7
        // gives 90.
        width = int32_t(data->bounds[1]);
        height = int32_t(data->bounds[3]);
        if (!from_data_file) precise = false;
    }
    // Empties the list whether the masks were moved out above or not wanted, so the stored data
    // holds none.
    data->masks.clear();
    if (!from_data_file) {
        bbox_mode = kBBoxAutomatic;
        preload = true;
    }
    // A sprite from a data file that is not precise keeps its box and origin, and xorig and yorig
    // go unused.
    if (!from_data_file || precise) {
        bbox.left = std::trunc(data->bounds[0]);
        bbox.right = std::trunc(data->bounds[1]);
        bbox.top = std::trunc(data->bounds[2]);
        bbox.bottom = std::trunc(data->bounds[3]);
        xorigin = xorig;
        yorigin = yorig;
    }
    frame_count = int32_t(data->frames.size());
    transparent = true;
    // The distance from the origin to the farthest corner of the box, so box and origin must be
    // settled by now. A box of 0 .. 30 by 0 .. 40 with its origin at 0, 0 gives 50.
    float radius = 0.0f;
    for (float bx : {bbox.left, bbox.right})
        for (float by : {bbox.top, bbox.bottom})
            radius = std::max(radius, std::hypot(bx - float(xorigin), by - float(yorigin)));
    // Converting a float too large for int32_t is undefined, so such a radius becomes INT32_MAX
    // instead.
    cull_radius = radius < 2147483647.0f ? int32_t(radius) : INT32_MAX;
    // Moved last, because the lines above still read from data.
    vector = std::move(data);
    vector_data = true;
}
