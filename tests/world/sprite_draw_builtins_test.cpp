// The sprite drawing builtins on a headless device: the calling instance's frame for a negative
// sub-image, the errors of missing sprites, and the default draw of an instance without a draw
// event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance_fixture.h"
#include "render/gpu_session.h"
#include "render/draw_state.h"
#include "render/surfaces.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"
#include "world/room_draw.h"
#include "world/sprite_draw_builtins.h"
#include "world/sprite_services.h"
#include "sprites/sprite_builtins.h"

namespace {

// Checks the sprite builtins by the pixels they leave on a 32 x 32 surface and by the exact text
// of the errors they raise. The fixture starts a headless GPU frame and loads a strip whose four
// frames have different colours, so one sampled pixel tells which frame was drawn. Tests go
// through builtin or pixel_after, which target the surface, clear it, draw, flush and read it
// back. The last two tests leave the pixels aside and check texture coordinates and the dirty
// flags of instances.
constexpr uint32_t kColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};

// Fixture with the surface, the four-colour strip and one calling instance at the origin. The
// instance has no sprite until a test assigns one.
class SpriteDrawBuiltins : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        render_test::quiet_render_hooks();
        render::install_texture_and_surface_hooks();
        // A failed GPU start ends SetUp here, before a surface is asked for.
        ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(32));
        surface_ = Surface_Create(32, 32, -1);
        ASSERT_GE(surface_, 0);
        sprites::set_culling_suspended(true);
        // A strip of four 4 x 4 frames, frame i in kColours[i].
        std::vector<uint32_t> texels(4 * 4 * 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) texels[size_t(y * 16 + x)] = kColours[x / 4];
        auto* strip = new CSprite();
        strip->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 16, 4, 4, false, false, false, 0, 0,
                              true);
        sprite_ = sprites::add_sprite(strip, "spr_strip");
        make_object(0, "o_die");
        instance_ = make_instance(0, 100001, 0, 0);
    }
    void TearDown() override
    {
        // Runs from the instances down to the renderer, with the base fixture last.
        world::reset_state();
        sprites::reset_state();
        render::reset_state();
        WorldTest::TearDown();
    }

    // Runs `draw` with the surface as the target and returns the colour at (x, y).
    template <typename F>
    uint32_t pixel_after(F draw, int x, int y)
    {
        EXPECT_TRUE(Surface_SetTarget(0, surface_));
        // Clears to zero, so a colour left by an earlier call can't pass for this one's.
        Draw_ClearAlpha(0, 0);
        draw();
        // Quads are batched, so they must be flushed while the surface is still the target. After
        // the reset they would land somewhere else.
        VertexBuilder_Flush();
        EXPECT_TRUE(Surface_ResetTarget());
        return render_test::surface_pixels(surface_)[size_t(y * 32 + x)];
    }

    // Wraps a builtin for pixel_after. The arguments are reals, which hold nothing to release, and
    // the calling instance is passed as self and other.
    uint32_t builtin(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<double> values,
                     int x, int y)
    {
        std::vector<RValue> args;
        for (double v : values) args.push_back(RValue_MakeReal(v));
        return pixel_after([&] {
            RValue result = RValue_MakeUndefined();
            routine(result, instance_, instance_, int32_t(args.size()), args.data());
        }, x, y);
    }

    // Takes a plain function pointer, so a lambda passed here can't capture. An empty string means
    // that nothing was thrown.
    static std::string error_of(void (*call)())
    {
        try {
            call();
        } catch (const QXVNLException& e) {
            return e.what();
        }
        return "";
    }

    int32_t surface_ = -1, sprite_ = -1;
    CInstance* instance_ = nullptr;
};

// The caller's image index 2.7 is truncated to frame 2. The sprite covers pixels 8 to 11 on both
// axes, so (9, 9) lies inside it.
TEST_F(SpriteDrawBuiltins, ANegativeSubImageDrawsTheCallersFrame)
{
    instance_->image_index = 2.7f;
    EXPECT_EQ(builtin(Fdraw_sprite, {double(sprite_), -1, 8, 8}, 9, 9), kColours[2]);
    // Wrapping -4 over four frames would give frame 0, so this tells the caller's frame apart from
    // a plain modulo.
    EXPECT_EQ(builtin(Fdraw_sprite, {double(sprite_), -4, 8, 8}, 9, 9), kColours[2]);  // never -4 mod 4
    // A sub-image past the end does wrap: 7 mod 4 is 3.
    EXPECT_EQ(builtin(Fdraw_sprite, {double(sprite_), 7, 8, 8}, 9, 9), kColours[3]);
    EXPECT_EQ(builtin(Fdraw_sprite_ext, {double(sprite_), -1, 8, 8, 1, 1, 0, 0xFFFFFF, 1}, 9, 9), kColours[2]);
    // draw_sprite_pos passes its sub-image on: -1 is the last frame, not the caller's.
    EXPECT_EQ(builtin(Fdraw_sprite_pos, {double(sprite_), -1, 8, 8, 12, 8, 12, 12, 8, 12, 1}, 9, 9), kColours[3]);
}

TEST_F(SpriteDrawBuiltins, MissingSpritesRaiseTheirMessages)
{
    EXPECT_EQ(error_of([] {
                  RValue result = RValue_MakeUndefined();
                  RValue args[4] = {RValue_MakeReal(9), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0)};
                  Fdraw_sprite(result, nullptr, nullptr, 4, args);
              }),
              "Trying to draw non-existing sprite.");
    // The direct call names the sprite index and ends its message with a newline. The builtin's
    // message has neither.
    EXPECT_EQ(error_of([] { Draw_SpriteDirect(nullptr, 9, 0, 0, 0); }), "Unable to render sprite 9\n");
}

TEST_F(SpriteDrawBuiltins, AnInstanceWithoutADrawEventDrawsItsSpriteFrame)
{
    instance_->sprite_index = sprite_;
    instance_->image_index = 1.9f;  // truncated: frame 1
    instance_->x = 20;
    instance_->y = 4;
    // At (20, 4) the sprite covers x 20 to 23 and y 4 to 7, so the sample at (21, 5) is inside.
    EXPECT_EQ(pixel_after([&] { Instance_DrawDefault(instance_, 0x13); }, 21, 5), kColours[1]);
    EXPECT_EQ(pixel_after([&] { Draw_SelfDirect(instance_); }, 21, 5), kColours[1]);
}

// A 3-frame sprite on a 64 x 16 page: frame f at x = 16 f. Sub-image 5 is frame 2; -1 the
// caller's frame; the strip sprite, without entries, gives the default array.
TEST_F(SpriteDrawBuiltins, FrameUVsWrapAndFollowTheCaller)
{
    std::vector<uint32_t> page(64 * 16, 0xFFFFFFFFu);
    const int32_t texture = Texture_CreateFromPixels(64, 16, page.data(), uint32_t(page.size() * 4));
    // Static because the sprite stores pointers to these entries and stays in the table until
    // TearDown, after this function's locals are gone.
    static TexturePageEntry frames[3];
    for (int16_t f = 0; f < 3; ++f)
        frames[f] = TexturePageEntry{int16_t(16 * f), 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(texture)};
    auto* sprite = new CSprite();
    sprite->frame_count = 3;
    sprite->has_entries = true;
    sprite->entries = {&frames[0], &frames[1], &frames[2]};
    const int32_t index = sprites::add_sprite(sprite, "spr_three");
    auto uvs = [&](double subimg) {
        RValue result = RValue_MakeUndefined();
        RValue args[2] = {RValue_MakeReal(index), RValue_MakeReal(subimg)};
        Fsprite_get_uvs(result, instance_, instance_, 2, args);
        std::vector<double> out;
        for (int32_t i = 0; i < Array_GetLength(result.arr); ++i) out.push_back(Array_GetElement(result.arr, i)->real);
        // The values are copied out first, since freeing the array ends the life of its elements.
        Array_Free(result.arr);
        return out;
    };
    // 5 mod 3 is frame 2, at x = 32 on a page 64 wide: 32 / 64 = 0.5 to 48 / 64 = 0.75. The last
    // four values are 0, 0, 1, 1 for an untrimmed frame.
    EXPECT_EQ(uvs(5), (std::vector<double>{0.5, 0, 0.75, 1, 0, 0, 1, 1}));
    instance_->image_index = 1.5f;
    // The image index 1.5 truncates to frame 1, so u runs from 16 / 64 to 32 / 64.
    EXPECT_EQ(uvs(-1), (std::vector<double>{0.25, 0, 0.5, 1, 0, 0, 1, 1}));
    RValue result = RValue_MakeUndefined();
    RValue args[2] = {RValue_MakeReal(sprite_), RValue_MakeReal(0)};
    Fsprite_get_uvs(result, instance_, instance_, 2, args);
    EXPECT_EQ(Array_GetElement(result.arr, 2)->real, 1.0);
    Array_Free(result.arr);
    RValue missing[2] = {RValue_MakeReal(99), RValue_MakeReal(0)};
    try {
        Fsprite_get_uvs(result, instance_, instance_, 2, missing);
        ADD_FAILURE() << "no error";
    } catch (const QXVNLException& e) {
        EXPECT_STREQ(e.what(), "Trying to get texture from non-existing sprite.");
    }
}

// A changed box of a sprite marks the instances that show it, not those that use it as a mask.
TEST_F(SpriteDrawBuiltins, ABoxChangeMarksTheInstancesShowingTheSprite)
{
    // Must come before the offset changes, because the sprite code reaches the instances through
    // these services.
    world::install_sprite_services();
    start_room();
    CInstance* masked = make_instance(0, 100002, 0, 0);
    world::running_room().active->Append(instance_);
    world::running_room().deactivated->Append(masked);
    instance_->sprite_index = sprite_;
    masked->mask_index = sprite_;
    // Cleared on both, so that a flag seen afterwards can come only from the offset change.
    instance_->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    masked->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    RValue args[3] = {RValue_MakeReal(sprite_), RValue_MakeReal(2), RValue_MakeReal(1)};
    RValue result = RValue_MakeUndefined();
    sprites::Fsprite_set_offset(result, nullptr, nullptr, 3, args);
    EXPECT_NE(instance_->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    EXPECT_EQ(masked->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    // Shows that the call took effect, so the masked instance's clear flag isn't the result of a
    // call that did nothing.
    EXPECT_EQ(Sprite_Get(sprite_)->xorigin, 2);
}

}  // namespace
