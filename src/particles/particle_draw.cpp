// Drawing the particles of a system, the depth queries of the room drawing, and the shape images.
#include <algorithm>
#include <cmath>

#include "particles/particle_layers.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "render/builtin_images.h"
#include "render/draw_state.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/texture_groups.h"
#include "render/textured_quads.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"

namespace {

// The position in this table is the shape number that a particle type stores, and the built-in
// image number is that position plus 1, so the order must not change: shape 4 is "pt_shape_star",
// drawn from built-in image 5.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow",
};

// Owned here: an entry is null until shape_texture makes it, and is freed by
// particles::free_shape_textures.
GPUTexture* g_shapeTextures[kParticleShapeCount] = {};
// Borrowed entries, never freed here. A null entry makes draw_particle fall back to the built-in
// texture of the same shape.
TexturePageEntry* g_shapeImages[kParticleShapeCount] = {};

// The start value and the "none" answer of both depth queries. They compare with a strict
// greater-than, so a system at this depth or lower is not reported.
constexpr float kNoDepth = -1e9f;
constexpr float kHalfShape = 32.0f;

// A triangle wave in -1 .. 1: `phase` (0 .. 4) folded above 2, less 1.
float fold(float phase) { return (phase > 2 ? 4 - phase : phase) - 1; }

// The index is not checked here: draw_particle rejects shapes outside the table, and the start-up
// loop stays inside it. A creation that gives null is tried again at the next call.
GPUTexture* shape_texture(int32_t shape)
{
    // Made at start-up; a run that draws before that (or after a renderer reset) makes it here.
    if (g_shapeTextures[shape] == nullptr) g_shapeTextures[shape] = Texture_CreateFromBuiltinImage(shape + 1);
    return g_shapeTextures[shape];
}

// A built-in shape: a quad of 64 x 64 texels at the scale, centred on the position truncated to
// whole pixels, turned anticlockwise by `angle` radians.
void draw_builtin_shape(int32_t shape, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha)
{
    GPUTexture* texture = shape_texture(shape);
    if (texture == nullptr) return;
    // Truncation goes toward zero, so 10.7 becomes 10 and -0.5 becomes 0. Only the centre is
    // truncated; the corner offsets keep their fractions.
    const float cx = std::trunc(x), cy = std::trunc(y);
    const float hx = kHalfShape * xscale, hy = kHalfShape * yscale;
    float dx[4] = {-hx, hx, hx, -hx};
    float dy[4] = {-hy, -hy, hy, hy};
    // With y growing downward this turns anticlockwise on screen: at a quarter turn the corner
    // (-32, -32) moves to (-32, 32), from top left to bottom left. Both old offsets are copied
    // first because each new one needs the two of them.
    if (std::fabs(angle) >= 0.0001f) {
        const float s = std::sin(angle), c = std::cos(angle);
        for (int k = 0; k < 4; ++k) {
            const float ox = dx[k], oy = dy[k];
            dx[k] = ox * c + oy * s;
            dy[k] = -ox * s + oy * c;
        }
    }
    // The fraction is dropped, so alpha 0.5 gives 127. Both range tests come before the
    // conversion, because converting an out-of-range float to an integer is undefined.
    const float scaled = alpha * 255;
    const uint32_t a = scaled > 0 ? (scaled < 255 ? uint32_t(scaled) : 255u) : 0u;  // NaN: 0
    const uint32_t argb = a << 24 | (colour & 0xFFFFFF);
    Texture_EmitQuad(texture, cx + dx[0], cy + dy[0], cx + dx[1], cy + dy[1], cx + dx[2], cy + dy[2], cx + dx[3],
                     cy + dy[3], 0, 0, 1, 1, argb, argb, argb, argb);
}

// One particle; `additive` is whether additive blending is on in this draw.
void draw_particle(const ParticleSystem& s, const Particle& p, bool* additive)
{
    // This also keeps p.life from being zero in the stretched-frame division below.
    if (p.life <= 0) return;
    const ParticleType* t = ParticleType_Get(p.type);
    if (t == nullptr) return;
    // An existing sprite wins over the shape, so the shape number is checked only when there is no
    // sprite to draw.
    CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
    if (sprite == nullptr && (t->shape < 0 || t->shape >= kParticleShapeCount)) return;
    // A sprite without frames draws nothing; it does not fall back to the shape.
    if (sprite != nullptr && sprite->frame_count <= 0) return;

    const int64_t w = p.wigglePhase, age = p.age;
    // Both waves repeat every 16 steps, and wigglePhase shifts them apart between particles. With
    // age 5 and wigglePhase 3, q1 uses 11 / 4 = 2.75, folded to 0.25, and q2 uses 8 / 4 = 2, which
    // is the peak, 1.
    const float q1 = fold(float((age + 2 * w) % 16) / 4);
    const float q2 = fold(float((age + w) % 16) / 4);
    // Degrees from here on: SpriteDraw gets the angle as it is, while the two shape paths multiply
    // it by pi / 180.
    const float angle =
        p.orientation + (t->orientationRelative ? p.direction : 0.0f) + q1 * t->orientationWiggle;
    const float size = p.size + q2 * t->sizeWiggle;

    // The blend mode is set only when it differs from that of the particle drawn before, so a run
    // of particles with the same setting changes the GPU state at most once.
    if (t->additive != *additive) {
        GPUState_SetBlendModeType(t->additive ? 1 : 0);
        *additive = t->additive;
    }
    const float x = s.x + p.x, y = s.y + p.y;
    const float xscale = size * t->xscale, yscale = size * t->yscale;
    if (sprite != nullptr) {
        // The 64-bit type keeps age * frame_count from overflowing. A stretched animation spreads
        // the frames over the life: age 10 of life 40 with 8 frames gives frame 2, plus the
        // particle's offset.
        int64_t frame = age + p.imageOffset;
        if (!t->animate)
            frame = p.imageOffset;
        else if (t->stretch)
            frame = age * sprite->frame_count / p.life + p.imageOffset;
        SpriteDraw(sprite, float(frame), x, y, xscale, yscale, angle, p.colour, p.alpha);
    } else if (TexturePageEntry* image = g_shapeImages[t->shape]) {
        TexturePageEntry_DrawTransformed(image, kHalfShape, kHalfShape, x, y, xscale, yscale, angle * 0.017453292f,
                                         p.colour, p.alpha);
    } else {
        draw_builtin_shape(t->shape, x, y, xscale, yscale, angle * 0.017453292f, p.colour, p.alpha);
    }
}

}  // namespace

const char* Particle_ShapeName(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? kShapeNames[shape] : nullptr;
}

void ParticleSystem_Draw(int32_t index)
{
    const ParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // Drawing starts on the assumption that additive blending is off, which is why the mode is set
    // back to 0 at the end, even for an empty system.
    bool additive = false;
    const size_t n = s->particles.size();
    // Later particles cover earlier ones, so the direction of this walk decides which end of the
    // vector lies on top.
    for (size_t k = 0; k < n; ++k) draw_particle(*s, s->particles[s->oldToNew ? k : n - 1 - k], &additive);
    GPUState_SetBlendModeType(0);
}

void ParticleSystem_DrawIfAutomatic(int32_t index)
{
    const ParticleSystem* s = ParticleSystem_Get(index);
    if (s != nullptr && s->automaticDraw) ParticleSystem_Draw(index);
}

void ParticleSystem_DrawAtDepth(float depth)
{
    for (int32_t k = 0; k < ParticleSystem_TableSize(); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        if (s != nullptr && s->automaticDraw && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(k);
    }
}

float ParticleSystem_GetMaxDepth()
{
    float best = kNoDepth;
    for (int32_t k = 0; k < ParticleSystem_TableSize(); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        if (s != nullptr && s->automaticDraw && s->depth > best) best = s->depth;
    }
    return best;
}

// Starting from ParticleSystem_GetMaxDepth and passing each result back in visits the distinct
// depths from back to front: systems at 10, 5, 5 and -3 give 10, 5, -3 and then -1e9.
float ParticleSystem_GetNextDepthBelow(float depth)
{
    float best = kNoDepth;
    for (int32_t k = 0; k < ParticleSystem_TableSize(); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        if (s != nullptr && s->automaticDraw && s->depth < depth && s->depth > best) best = s->depth;
    }
    return best;
}

void Particle_CreateShapeTextures()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) shape_texture(shape);
}

void Particle_FindShapeImages()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        const EmbeddedImage* image = EmbeddedImage_FindByName(kShapeNames[shape], true);
        // Written even when nothing is found, so a repeated search leaves no entry from an earlier
        // one.
        g_shapeImages[shape] = image != nullptr ? image->entry : nullptr;
    }
}

void particles::free_shape_textures()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        if (g_shapeTextures[shape] != nullptr) GPUTexture_Free(g_shapeTextures[shape]);
        // Clearing the pointer lets shape_texture make the texture again at the next draw, and
        // makes a second call harmless.
        g_shapeTextures[shape] = nullptr;
        g_shapeImages[shape] = nullptr;
    }
}
