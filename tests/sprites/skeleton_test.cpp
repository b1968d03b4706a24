// Skeleton sprites: frames to animation time, drawing on the headless device, sprite blocks and
// malformed data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fstream>

#include "chunk_loading.h"
#include "datafile/gen8.h"
#include "datafile/sprt.h"
#include "runtime/game_generation.h"
#include "render/pages_fixture.h"
#include "render/scratch_save_area.h"
#include "render/surfaces.h"
#include "render/draw_state_builtins.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/texture_table.h"
#include "runtime/array.h"
#include "skeleton_fixture.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_builtins.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"

namespace {

using render_test::Box;
using skeleton_test::make_asset;

// The pointers are followed unchecked, so this fits an animator that has a skeleton with a bone
// "body"; the x it reads is the one left by the last pose.
float body_x(SkeletonAnimator& a) { return a.GetSkeleton()->FindBone("body")->worldX; }

// Looks at the start of each line in turn by moving on to the character after the newline. A last
// line shorter than `start` compares unequal because compare() clips at the end of the text, and
// an empty text counts 0.
size_t count_lines(const std::string& text, const std::string& start)
{
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (text.compare(at, start.size(), start) == 0) ++n;
        // A last line without a newline ends the loop here; npos + 1 would wrap to 0 and start the
        // text over for ever.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

// The sprite table is cleared on both sides of a test, before PagesTest sets up and before it
// tears down, so sprites of one test are not met by name or index in the next.
class SkeletonSprites : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        sprites::reset_state();
        PagesTest::SetUp();
        sprites::set_culling_suspended(true);
    }
    void TearDown() override
    {
        sprites::reset_state();
        PagesTest::TearDown();
    }

    CSprite* skeleton_sprite()
    {
        auto* sprite = new CSprite();
        sprite->SetSkeleton(make_asset());
        sprites::add_sprite(sprite, "spr_skeleton");
        return sprite;
    }
};

// Poses are passed at x = 100, so the body's world x reads as 100 plus the walk's pixels. The
// animator turns the change of the image index since the last pose into time, which is why the
// calls below must come in this order.
TEST_F(SkeletonSprites, ImageIndexPlaysForwardsAndAWrapAdvancesOneFrame)
{
    CSprite* sprite = skeleton_sprite();
    ASSERT_TRUE(sprite->skeleton->IsValid());
    SkeletonAnimator a(sprite->skeleton, sprite->index);
    ASSERT_EQ(a.GetTrackAnimationName(0), "walk");
    // 30 frames a second of a 1-second walk moving 30 pixels: one pixel a frame.
    EXPECT_FLOAT_EQ(a.GetTrackFrameCount(sprite, 0), 30.0f);
    for (int frame = 0; frame <= 2; ++frame) {
        a.UpdatePose(float(frame), 100, 0, 1, 1, 0, nullptr, sprite);
        EXPECT_NEAR(body_x(a), 100 + frame, 1e-3) << frame;
    }
    for (int frame = 3; frame <= 29; ++frame) a.UpdatePose(float(frame), 100, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_NEAR(body_x(a), 129, 1e-3);
    const float before = a.GetState()->GetCurrent(0)->trackTime;
    a.UpdatePose(0, 100, 0, 1, 1, 0, nullptr, sprite);
    // 29 -> 0 is one frame on, not 29 back.
    EXPECT_NEAR(a.GetState()->GetCurrent(0)->trackTime - before, 1.0f / 30.0f, 1e-5);
    // 29/30 + 1/30 is 1 second, a full walk, so the looped pose is back at its start: x = 100 + 0.
    EXPECT_NEAR(body_x(a), 100, 1e-3);
    a.UpdatePose(1, 100, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_NEAR(body_x(a), 101, 1e-3);
    // Right after forward steps, a step back is taken as the rest of the loop forwards.
    a.UpdatePose(0, 100, 0, 1, 1, 0, nullptr, sprite);
    // The index went 0, 1, 0: track time was 1 s, then 31/30 s, and going back to 0 adds the other
    // 29 frames, 31/30 + 29/30 = 2 s.
    EXPECT_NEAR(a.GetState()->GetCurrent(0)->trackTime, 2.0f, 1e-5);
    // A set frame is applied at the next pose even at the same image index.
    a.SetTrackFrame(0, 10);
    a.UpdatePose(0, 100, 0, 1, 1, 0, nullptr, sprite);
    // Frame 10 is 10/30 s into the walk, 10 pixels along. The image index stays 0 across the two
    // poses, so without the pending set frame the body would be at 100.
    EXPECT_NEAR(body_x(a), 110, 1e-3);
    EXPECT_NEAR(a.GetTrackFrame(0), 10, 1e-3);
}

// State that a fresh animator lacks is set first (a second track, a mix, a cleared slot), so
// finding it in the copy proves that CopyFrom carried it.
TEST_F(SkeletonSprites, ACopyKeepsTracksSkinAttachmentsMixesAndTime)
{
    CSprite* sprite = skeleton_sprite();
    SkeletonAnimator a(sprite->skeleton, sprite->index);
    a.SetAnimationOnTrack("idle", 1);
    a.SetMix("walk", "idle", 0.5f);
    a.SetAttachment("torso", nullptr, false);
    a.SetSlotColour("hit", 0x00FF00);
    // Seven poses, frames 0 to 6, move the body 6 pixels from x = 10; the idle on track 1 keys a
    // rotation of 0 and leaves x alone.
    for (int frame = 0; frame <= 6; ++frame) a.UpdatePose(float(frame), 10, 20, 1, 1, 0, nullptr, sprite);
    SkeletonAnimator copy(nullptr, sprite->index);
    copy.CopyFrom(a);
    EXPECT_EQ(copy.GetTrackAnimationName(0), "walk");
    EXPECT_EQ(copy.GetTrackAnimationName(1), "idle");
    EXPECT_EQ(copy.GetSkinName(), "default");
    EXPECT_EQ(copy.GetSlotAttachment("torso"), "") << "the cleared slot stays cleared";
    EXPECT_EQ(copy.GetSlotAttachment("hit"), "hitbox");
    EXPECT_NEAR(copy.GetTrackFrame(0), a.GetTrackFrame(0), 1e-4);
    // No UpdatePose is called on the copy: its bones must already stand where the source's do, at
    // 10 + 6 = 16.
    EXPECT_NEAR(copy.GetSkeleton()->FindBone("body")->worldX, 16, 1e-3);
    EXPECT_TRUE(copy.SetAnimation("idle")) << "the mix from walk to idle came along";
}

// An instance keeps its animator while game code deletes or replaces the sprite under it: the
// animators of a freed asset are left without a skeleton instead of reading the freed data.
TEST_F(SkeletonSprites, AnimatorsOfADeletedSkeletonSpriteAreLeftEmpty)
{
    CSprite* sprite = skeleton_sprite();
    SkeletonAnimator a(sprite->skeleton, sprite->index);
    a.UpdatePose(1, 0, 0, 1, 1, 0, nullptr, sprite);
    // The copy gets its asset through CopyFrom and not through the constructor, so deleting the
    // sprite has to reach animators attached in both ways.
    SkeletonAnimator copy(nullptr, sprite->index);
    copy.CopyFrom(a);
    ASSERT_TRUE(Sprite_Delete(sprite->index));
    for (SkeletonAnimator* animator : {&a, &copy}) {
        EXPECT_EQ(animator->GetSkeleton(), nullptr);
        EXPECT_EQ(animator->Asset(), nullptr);
        EXPECT_EQ(animator->GetTrackAnimationName(0), "");
        EXPECT_EQ(animator->GetBoundsCount(), 0);
        animator->UpdatePose(2, 0, 0, 1, 1, 0, nullptr, nullptr);
        EXPECT_FALSE(animator->CollidePoint(0, 0));
    }
}

TEST_F(SkeletonSprites, ASkeletonDrawsItsRegionsInTheSlotColour)
{
    CSprite* sprite = skeleton_sprite();
    const int32_t surface = Surface_Create(64, 64, -1);
    ASSERT_GE(surface, 0);
    // Without a current instance: a temporary pose at the frame (frame 4 moves the body 4 right).
    auto pixels = DrawInto(surface, [&] { SpriteDraw(sprite, 4, 28, 32, 1, 1, 0, 0xFFFFFF, 1); });
    // The walk adds 4 to x = 28, which centres the 16-pixel region on 32: columns 24 to 39, and
    // rows 24 to 39 around y = 32. Box edges are inclusive.
    EXPECT_EQ(Covered(pixels, 64), (Box{24, 24, 39, 39}));
    // Pixels are indexed row * 64 + column and hold red in the low byte and alpha in the high
    // byte, so opaque red is 0xFF0000FF.
    EXPECT_EQ(pixels[32 * 64 + 32], 0xFF0000FFu) << "white page tinted by the red slot";
    // Scaled twice and blended with half green: the red slot keeps no green.
    pixels = DrawInto(surface, [&] { SpriteDraw(sprite, 0, 32, 32, 2, 2, 0, 0x00FF00, 1); });
    EXPECT_EQ(Covered(pixels, 64), (Box{16, 16, 47, 47}));
    EXPECT_EQ(pixels[32 * 64 + 32] & 0xFF000000u, 0xFF000000u);
    // Slot colour and draw colour multiply channel by channel: red 255 * 0, green 0 * 255, blue 0
    // * 0. The result is opaque black, not a transparent pixel.
    EXPECT_EQ(pixels[32 * 64 + 32] & 0x00FFFFFFu, 0u);
}

// Slots "mask" (a clipping triangle, apex up, base 16 wide at y + 8), "inside" (a red 32 x 32
// region over it, the clip's end slot) and "after" (a green 8 x 8 region 20 to the right).
std::string clipped_skeleton(const std::string& end)
{
    // `end` is pasted into the clip object right behind its vertices, so it must be empty or start
    // with a comma. Drawn at (32, 32) with y flipped, the triangle has its apex at (32, 24) and
    // its base at y = 40 from x = 24 to 40.
    return R"({"bones": [{"name": "root"}, {"name": "body", "parent": "root"}],
      "slots": [{"name": "mask", "bone": "body", "attachment": "clip"},
        {"name": "inside", "bone": "body", "attachment": "box", "color": "ff0000ff"},
        {"name": "after", "bone": "body", "attachment": "box", "color": "00ff00ff"}],
      "skins": [{"name": "default", "attachments": {
        "mask": {"clip": {"type": "clipping", "vertices": [-8, -8, 8, -8, 0, 8])" + end + R"(}},
        "inside": {"box": {"width": 32, "height": 32}},
        "after": {"box": {"x": 20, "width": 8, "height": 8}}}}]})";
}

TEST_F(SkeletonSprites, AClippingAttachmentClipsTheSlotsUpToItsEndSlot)
{
    auto* sprite = new CSprite();
    sprite->SetSkeleton(make_asset(clipped_skeleton(R"(, "end": "inside")")));
    sprites::add_sprite(sprite, "spr_clipped");
    auto* open = new CSprite();
    open->SetSkeleton(make_asset(clipped_skeleton("")));
    sprites::add_sprite(open, "spr_clipped_to_the_end");
    const int32_t surface = Surface_Create(64, 64, -1);
    ASSERT_GE(surface, 0);
    auto pixels = DrawInto(surface, [&] { SpriteDraw(sprite, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1); });
    // The triangle widens by half a pixel to each side per row below the apex: row 36 reaches
    // about 6 pixels either side of 32, row 26 about 1, which leaves (25, 26) outside.
    EXPECT_EQ(pixels[36 * 64 + 32], 0xFF0000FFu) << "inside the triangle";
    EXPECT_EQ(pixels[26 * 64 + 32], 0xFF0000FFu) << "near the apex";
    EXPECT_EQ(pixels[20 * 64 + 20], 0u) << "the region outside the triangle's box";
    EXPECT_EQ(pixels[26 * 64 + 25], 0u) << "inside the triangle's box, outside the triangle";
    EXPECT_EQ(pixels[44 * 64 + 32], 0u) << "below the base";
    // The green region is centred on 32 + 20 = 52 and covers columns 48 to 55 and rows 28 to 35;
    // (49, 29) checks it near its corner.
    EXPECT_EQ(pixels[32 * 64 + 52], 0xFF00FF00u) << "the slot after the end slot is drawn whole";
    EXPECT_EQ(pixels[29 * 64 + 49], 0xFF00FF00u);
    const Box covered = Covered(pixels, 64);
    EXPECT_LE(covered.left, 25);
    EXPECT_GE(covered.left, 23);
    EXPECT_EQ(covered.right, 55) << "the whole 8 x 8 region after the end";
    // Without an end slot the clip lasts to the skeleton's end: the green region is cut away too.
    pixels = DrawInto(surface, [&] { SpriteDraw(open, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(pixels[36 * 64 + 32], 0xFF0000FFu);
    EXPECT_EQ(pixels[32 * 64 + 52], 0u);
    EXPECT_LE(Covered(pixels, 64).right, 40);
    // The clip polygon follows the pose: moved with the sprite, rotated half a turn (apex down).
    pixels = DrawInto(surface, [&] { SpriteDraw(sprite, 0, 32, 32, 1, 1, 180, 0xFFFFFF, 1); });
    // Half a turn puts the base at y = 24 and the apex at y = 40, so row 28 is wide and row 37
    // spans less than 2 pixels to either side of 32.
    EXPECT_EQ(pixels[28 * 64 + 32], 0xFF0000FFu) << "above the base, now on top";
    EXPECT_EQ(pixels[37 * 64 + 25], 0u) << "beside the apex, now at the bottom";
}

TEST_F(SkeletonSprites, PrefetchAndFlushReachTheAtlasPagesOfSkeletonSprites)
{
    CSprite* sprite = skeleton_sprite();
    const int32_t page = sprite->skeleton->GetAtlasPageTexture(0);
    ASSERT_GE(page, 0);
    // Residency is read from flag 0x80 of the page's GPU texture, looked up anew at each call so
    // that the answer follows a flush or a prefetch.
    auto resident = [&] { return (Texture_GetGPUTexture(page)->flags & 0x80u) != 0; };
    // Takes plain builtins with one argument and returns the number in the result. Skeleton
    // sprites answer -1 here also on success, so the test relies on the flag and the printed text.
    auto run = [](void (*builtin)(RValue&, CInstance*, CInstance*, int32_t, RValue*), RValue arg) {
        RValue result = RValue_MakeUndefined();
        builtin(result, nullptr, nullptr, 1, &arg);
        return result.real;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(sprites::Fsprite_prefetch, RValue_MakeReal(sprite->index)), -1);
    EXPECT_TRUE(resident());
    EXPECT_EQ(run(sprites::Fsprite_flush, RValue_MakeReal(sprite->index)), -1);
    EXPECT_FALSE(resident());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "pages with textures print nothing";

    // The array forms handle the skeleton and stop there: the bitmap after it is not reached.
    RValue array = RValue_MakeUndefined();
    array.kind = KIND_ARRAY;
    array.arr = Array_New();
    Array_SetLength(array.arr, 1);
    *Array_GetElement(array.arr, 0) = RValue_MakeReal(sprite->index);
    RValue result = RValue_MakeUndefined();
    sprites::Fsprite_prefetch_multi(result, nullptr, nullptr, 1, &array);
    EXPECT_EQ(result.real, -1);
    EXPECT_TRUE(resident());
    Array_Free(array.arr);

    // A page without a texture, and a skeleton sprite without a skeleton, are reported.
    auto* bare = new CSprite();
    bare->SetSkeleton(new SkeletonAsset(skeleton_test::kSkeletonJson, skeleton_test::kSkeletonAtlas, {}));
    const int32_t bareIndex = sprites::add_sprite(bare, "spr_no_pages");
    auto* none = new CSprite();
    // Setting a null skeleton still marks the sprite as a skeleton sprite, as the message expected
    // for it below shows.
    none->SetSkeleton(nullptr);
    const int32_t noneIndex = sprites::add_sprite(none, "spr_no_skeleton");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(sprites::Fsprite_flush, RValue_MakeReal(bareIndex)), -1);
    EXPECT_EQ(run(sprites::Fsprite_prefetch, RValue_MakeReal(noneIndex)), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "sprite_flush: spine sprite atlas texture not valid (sprite id " + std::to_string(bareIndex) +
                  ")\nsprite_prefetch: spine sprite does not have skeleton (sprite id " + std::to_string(noneIndex) +
                  ")\n");
}

TEST_F(SkeletonSprites, SlotBlendModesApplyOnlyWithTheSwitchOnAndAreRestored)
{
    std::string json = skeleton_test::kSkeletonJson;
    const std::string red = R"("color": "ff0000ff")";
    json.replace(json.find(red), red.size(), red + R"(, "blend": "additive")");
    auto* sprite = new CSprite();
    sprite->SetSkeleton(make_asset(json));
    sprites::add_sprite(sprite, "spr_additive");
    const int32_t surface = Surface_Create(64, 64, -1);
    auto draw = [&] {
        // Colours passed to drawing keep red in the low byte, so 0xFF0000 is blue. Clearing inside
        // the lambda gives both passes the same background.
        Draw_ClearAlpha(0xFF0000, 1);  // opaque blue
        SpriteDraw(sprite, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1);
    };
    // State 7 is read before the first draw to compare with after the additive one: a slot's blend
    // must not leak into later drawing.
    const int32_t destination = GPUState_GetRenderState(7);
    auto pixels = DrawInto(surface, draw);
    EXPECT_EQ(pixels[32 * 64 + 32], 0xFF0000FFu) << "switch off: drawn with the current blend";
    RValue result = RValue_MakeUndefined();
    RValue on = RValue_MakeReal(1);
    render::Fdraw_enable_skeleton_blendmodes(result, nullptr, nullptr, 1, &on);
    pixels = DrawInto(surface, draw);
    // Red FF plus blue FF with opaque alpha gives 0xFFFF00FF; a normal blend would have replaced
    // the blue, as in the pass before.
    EXPECT_EQ(pixels[32 * 64 + 32], 0xFFFF00FFu) << "additive: red added to blue";
    EXPECT_EQ(GPUState_GetRenderState(7), destination);
    RValue off = RValue_MakeReal(0);
    render::Fdraw_enable_skeleton_blendmodes(result, nullptr, nullptr, 1, &off);
}

TEST_F(SkeletonSprites, MalformedSkeletonsLoadWithoutThatDataAndOneErrorLine)
{
    std::string json = skeleton_test::kSkeletonJson;
    // A bone naming a later parent.
    const std::string later = R"({"name": "body", "parent": "root"})";
    // A parent has to be listed before its child. Here "body" comes before its parent "tail" and
    // is dropped, while "tail" itself, under "root", stays.
    json.replace(json.find(later), later.size(), R"({"name": "body", "parent": "tail"}, {"name": "tail", "parent": "root"})");
    SkeletonAsset* asset = nullptr;
    std::string printed = Printed([&] { asset = make_asset(json); });
    EXPECT_EQ(count_lines(printed, "Error: "), 1u) << printed;
    EXPECT_NE(printed.find("Error: Parent bone not found: tail\n"), std::string::npos) << printed;
    ASSERT_NE(asset->Data(), nullptr);
    EXPECT_EQ(asset->Data()->bones.size(), 2u);
    EXPECT_EQ(asset->Data()->FindBone("body"), -1);
    // Animators of it pose what is left.
    {
        SkeletonAnimator a(asset);
        a.UpdatePose(3, 0, 0, 1, 1, 0, nullptr, nullptr);
        // The torso slot hung on the dropped bone, so it is gone too and its colour reads -1.
        EXPECT_EQ(a.GetSlotColour("torso"), -1);
    }
    delete asset;

    // JSON cut short: no data at all.
    const std::string whole = skeleton_test::kSkeletonJson;
    printed = Printed([&] { asset = make_asset(whole.substr(0, whole.size() / 2)); });
    EXPECT_EQ(count_lines(printed, "Error: "), 1u) << printed;
    EXPECT_FALSE(asset->IsValid());
    {
        SkeletonAnimator a(asset);
        EXPECT_EQ(a.GetSkeleton(), nullptr);
        a.UpdatePose(1, 0, 0, 1, 1, 0, nullptr, nullptr);
    }
    delete asset;
}

// A sprite block as the data-file writer makes it: scrambled texts and one raw RGBA page record.
std::vector<uint8_t> block_of(const std::string& json, const std::string& atlas)
{
    const auto& page = skeleton_test::white_page();
    const auto* bytes = reinterpret_cast<const uint8_t*>(page.data());
    return datafile::skeleton_block(json, atlas, {{16, 16, std::vector<uint8_t>(bytes, bytes + page.size() * 4)}});
}

TEST_F(SkeletonSprites, SpriteBlocksAreRestoredAndCheckedAgainstTheirBytes)
{
    const std::vector<uint8_t> block = block_of(skeleton_test::kSkeletonJson, skeleton_test::kSkeletonAtlas);
    // The JSON text begins at byte 20, behind the block's header, and its plain form begins with
    // "{"; a different byte there shows the scrambling.
    EXPECT_NE(std::memcmp(block.data() + 20, "{", 1), 0) << "texts are stored scrambled";
    SkeletonAsset* asset = SkeletonAsset::FromBlock(block.data(), block.size());
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->IsValid());
    EXPECT_EQ(asset->GetAtlasPageCount(), 1);
    EXPECT_GE(asset->GetAtlasPageTexture(0), 0);
    // The atlas has one page, so asking for page 5 falls back to the one there is instead of
    // failing.
    EXPECT_EQ(asset->GetAtlasPageTexture(5), asset->GetAtlasPageTexture(0));
    delete asset;

    // Cut inside the texts: nothing is made, one line. Cut inside the page: data without it.
    const size_t json = strlen(skeleton_test::kSkeletonJson);
    std::string printed = Printed([&] { asset = SkeletonAsset::FromBlock(block.data(), 20 + json / 2); });
    EXPECT_EQ(asset, nullptr);
    EXPECT_EQ(printed, "Error: Skeleton block cut short\n");
    // The page record is last and holds 1024 bytes of texels, so 10 bytes less cuts the image and
    // leaves both texts whole.
    printed = Printed([&] { asset = SkeletonAsset::FromBlock(block.data(), block.size() - 10); });
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(count_lines(printed, "Error: "), 1u) << printed;
    EXPECT_TRUE(asset->IsValid());
    delete asset;
    printed = Printed([&] { asset = SkeletonAsset::FromBlock(block.data(), 12); });
    EXPECT_EQ(asset, nullptr);
}

TEST_F(SkeletonSprites, TheDataFileWriterMakesSkeletonSpritesTheLoaderReads)
{
    datafile::DataFileWriter w;
    datafile::Gen8Definition header;
    header.generation = 2;
    datafile::write_gen8(w, header);
    datafile::SpriteDefinition s;
    s.name = "spr_walker";
    s.kind = kSpriteSkeleton;
    s.width = s.height = 32;
    s.skeleton_block = block_of(skeleton_test::kSkeletonJson, skeleton_test::kSkeletonAtlas);
    datafile::write_sprt(w, {s}, true);
    std::vector<uint8_t> file = w.finish();
    runtime::set_second_generation(true);
    ASSERT_TRUE(test_chunks::load(file, {{"GEN8", test_chunks::load_header}, {"SPRT", Sprite_LoadChunk}}));
    const CSprite* sprite = Sprite_Get(Sprite_Find("spr_walker"));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->kind, kSpriteSkeleton);
    ASSERT_NE(sprite->skeleton, nullptr);
    EXPECT_TRUE(sprite->skeleton->IsValid());
    EXPECT_EQ(sprite->skeleton->GetAtlasPageCount(), 1);
    // A skeleton sprite has no fixed number of frames; the largest int32 stands for an endless
    // count.
    EXPECT_EQ(sprite->frame_count, 0x7FFFFFFF);
    // The sprites go before the chunks are forgotten and before `file`, a local, is freed, so
    // nothing built from its bytes outlives them.
    sprites::reset_state();
    test_chunks::forget();
}

TEST_F(SkeletonSprites, SpriteAddOfAJsonFileReadsTheAtlasBesideIt)
{
    render_test::ScratchSaveArea area;
    const auto saved = area.root / "data" / "pagestest";
    // The folder must exist first: an ofstream does not create directories, and it would fail
    // without a word.
    std::filesystem::create_directories(saved);
    std::ofstream(saved / "hero.json") << skeleton_test::kSkeletonJson;
    std::ofstream(saved / "hero.atlas") << skeleton_test::kSkeletonAtlas;
    std::ofstream(saved / "lonely.json") << skeleton_test::kSkeletonJson;
    // The page image the atlas names, beside it.
    ASSERT_TRUE(write_png_file("page.png", reinterpret_cast<const uint8_t*>(skeleton_test::white_page().data()), 16, 16));
    int32_t index = -1;
    // The atlas is not named in the call; it is found under the JSON file's name with ".atlas".
    // The 3 and 4 are the origin.
    const std::string printed = Printed([&] { index = Sprite_Add("hero.json", 1, false, true, false, false, 3, 4); });
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->kind, kSpriteSkeleton);
    ASSERT_NE(sprite->skeleton, nullptr);
    EXPECT_TRUE(sprite->skeleton->IsValid());
    EXPECT_EQ(sprite->xorigin, 3);
    EXPECT_EQ(sprite->skeleton->GetAtlasPageCount(), 1);
    EXPECT_GE(sprite->skeleton->GetAtlasPageTexture(0), 0) << "page.png read through the save area";
    EXPECT_NE(printed.find("First region name: box, x: 0, y: 0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Default skin name: default\n"), std::string::npos) << printed;
    // Without its ".atlas" a skeleton has no data and is not added.
    EXPECT_EQ(Sprite_Add("lonely.json", 1, false, true, false, false, 0, 0), -1);
}

}  // namespace
