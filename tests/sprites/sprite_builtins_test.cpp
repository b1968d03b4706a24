// Sprites made at run time through their builtins: strips from PNG files of the save area, merge,
// assign, alpha from another sprite, frames saved into the save area, and the flush of an array.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "render/pages_fixture.h"
#include "render/scratch_save_area.h"
#include "render/surfaces.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sprites/sprite.h"
#include "sprites/sprite_builtins.h"
#include "sprites/sprite_draw.h"
#include "sprites/texture_builtins.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"

namespace {

using render_test::ReadPng;
using render_test::ScratchSaveArea;
namespace fs = std::filesystem;
using Builtin = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// An argument list of reals and strings that releases its strings.
struct Args {
    Args(std::initializer_list<RValue> values) : v(values) {}
    ~Args()
    {
        for (RValue& value : v) RValue_Release(&value);
    }
    std::vector<RValue> v;
};
// Starts from an undefined value because RValue_InitString fills in an existing one. The string
// belongs to whoever holds the value, so it goes into an Args list that releases it.
RValue text(const char* s)
{
    RValue value = RValue_MakeUndefined();
    RValue_InitString(&value, s);
    return value;
}
RValue real(double d) { return RValue_MakeReal(d); }

// Runs a builtin without self and other. Gives back the number field of the result, which means
// nothing for a string or array result; a test that needs the array calls the builtin directly.
double call(Builtin builtin, Args args)
{
    RValue result = RValue_MakeUndefined();
    builtin(result, nullptr, nullptr, int32_t(args.v.size()), args.v.data());
    const double value = result.real;
    RValue_Release(&result);
    return value;
}

// Turns a thrown error into its message and a normal return into "", so a test can state both a
// refusal and a success as a string.
std::string error_of(Builtin builtin, Args args)
{
    try {
        call(builtin, std::move(args));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

// A strip of `frames` frames of w x h in the save area, frame i a solid colour i + 1 (red byte).
void write_strip(const char* name, int32_t frames, int32_t w, int32_t h)
{
    // Column x belongs to frame x / w: in a strip of 16-pixel frames, column 50 is in frame 3 and
    // gets red 4. Counting from 1 keeps frame 0 apart from cleared texels, which are 0.
    std::vector<uint32_t> texels(size_t(frames * w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < frames * w; ++x) texels[size_t(y * frames * w + x)] = 0xFF000000u | uint32_t(x / w + 1);
    // An ASSERT in a helper leaves just the helper; the test goes on and fails where it uses the
    // file.
    ASSERT_TRUE(write_png_file(name, reinterpret_cast<const uint8_t*>(texels.data()), frames * w, h));
}

// A data-file sprite: one w x h frame drawn from a page entry that it does not own.
int32_t page_sprite(TexturePageEntry* entry, int32_t w, int32_t h)
{
    auto* sprite = new CSprite();
    sprite->width = w;
    sprite->height = h;
    sprite->frame_count = 1;
    // The sprite borrows the entry, a local of the test, which must stay alive while the sprite is
    // drawn or read back. With `bitmaps` left empty the sprite counts as not duplicated, which the
    // refusal tests below build on.
    sprite->entries = {entry};
    sprite->has_entries = true;
    return sprites::add_sprite(sprite, "spr_file");
}

class SpriteBuiltins : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        sprites::reset_state();
        PagesTest::SetUp();
        area_.emplace();  // after the reset of the runtime's state
    }
    void TearDown() override
    {
        sprites::reset_state();
        // Undone in the reverse order of SetUp: sprites, save area, then the base fixture.
        area_.reset();
        PagesTest::TearDown();
    }
    // The folder in which file names given to the builtins end up; tests use it to check the disk
    // directly.
    fs::path saved(const char* name) const { return area_->root / "data" / "pagestest" / name; }

    // Optional because the fixture object is constructed before SetUp runs, and the area has to
    // wait until PagesTest has reset the state.
    std::optional<ScratchSaveArea> area_;
};

TEST_F(SpriteBuiltins, APngStripIsCutIntoFramesAndMergesScaleToTheDestination)
{
    write_strip("walk.png", 4, 16, 16);
    const double walk = call(sprites::Fsprite_add, {text("walk.png"), real(4), real(0), real(0), real(0), real(0)});
    ASSERT_GE(walk, 0);
    const CSprite* s = Sprite_Get(int32_t(walk));
    EXPECT_EQ(s->frame_count, 4);
    EXPECT_EQ(s->width, 16);
    EXPECT_EQ(s->height, 16);
    EXPECT_EQ(s->bitmaps[3].GetData().texels[0] & 0xFFu, 4u);
    // Zero frames is taken as one: the frame is the whole 64-pixel strip.
    const double whole = call(sprites::Fsprite_add, {text("walk.png"), real(0), real(0), real(0), real(0), real(0)});
    EXPECT_EQ(Sprite_Get(int32_t(whole))->frame_count, 1);
    EXPECT_EQ(Sprite_Get(int32_t(whole))->width, 64);
    // A failed load must not leave an empty slot behind, so the table's size is taken before it.
    const int32_t tables = Sprite_TableSize();
    EXPECT_EQ(call(sprites::Fsprite_add, {text("missing.png"), real(1), real(0), real(0), real(0), real(0)}), -1);
    EXPECT_EQ(Sprite_TableSize(), tables);

    // A 2-frame 8 x 8 sprite merged into a 3-frame 16 x 16 one: 5 frames of 16 x 16, the merged
    // ones scaled up by nearest neighbour.
    write_strip("small.png", 2, 8, 8);
    write_strip("big.png", 3, 16, 16);
    const double small = call(sprites::Fsprite_add, {text("small.png"), real(2), real(0), real(0), real(0), real(0)});
    const double big = call(sprites::Fsprite_add, {text("big.png"), real(3), real(0), real(0), real(0), real(0)});
    call(sprites::Fsprite_merge, {real(big), real(small)});
    const CSprite* merged = Sprite_Get(int32_t(big));
    EXPECT_EQ(merged->frame_count, 5);
    ASSERT_EQ(merged->bitmaps.size(), 5u);
    for (const CBitmap32& frame : merged->bitmaps) {
        EXPECT_EQ(frame.GetWidth(), 16);
        EXPECT_EQ(frame.GetHeight(), 16);
    }
    // Frame 4 is the second small frame, red 2. Its last texel, (15, 15), comes from (7, 7) of the
    // 8 x 8 source, so the scaled frame is filled to its far corner.
    EXPECT_EQ(merged->bitmaps[4].GetData().texels[15 * 16 + 15] & 0xFFu, 2u);
    // One page entry per frame must follow the merge, or the new frames would have nothing to be
    // drawn from.
    EXPECT_EQ(merged->own_entries.size(), 5u);

    // Index 99 was not added. It stands once as the source of a merge and once as the destination
    // of an assignment.
    EXPECT_EQ(error_of(sprites::Fsprite_merge, {real(big), real(99)}), "Cannot merge to or from non-existing sprite");
    EXPECT_EQ(error_of(sprites::Fsprite_assign, {real(99), real(big)}), "Cannot assign to or from non-existing sprite");
}

TEST_F(SpriteBuiltins, MergingIntoACopyOfADataFileSpriteNeedsADuplicate)
{
    const int32_t page = SolidTexture(8, 8, 0xFF0000FFu);
    TexturePageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    const int32_t original = page_sprite(&entry, 8, 8);
    write_strip("one.png", 1, 8, 8);
    const double run_time = call(sprites::Fsprite_add, {text("one.png"), real(1), real(0), real(0), real(0), real(0)});

    // Assigned: the copy shares the page entries, has no editable frames, and refuses the merge.
    const int32_t assigned = Sprite_CreateEmpty();
    call(sprites::Fsprite_assign, {real(assigned), real(original)});
    // Compared by address: assigning shares the entry and does not copy it.
    EXPECT_EQ(Sprite_Get(assigned)->GetFrameEntry(0), &entry);
    EXPECT_TRUE(Sprite_Get(assigned)->bitmaps.empty());
    EXPECT_EQ(error_of(sprites::Fsprite_merge, {real(assigned), real(run_time)}),
              "sprite_merge() requires the destination sprite to have been duplicated");
    EXPECT_EQ(Sprite_Get(assigned)->frame_count, 1);
    EXPECT_EQ(error_of(sprites::Fsprite_merge, {real(run_time), real(assigned)}),
              "sprite_merge() requires the source sprite to have been duplicated");
    EXPECT_EQ(Sprite_Get(int32_t(run_time))->frame_count, 1);
    EXPECT_EQ(error_of(sprites::Fsprite_set_alpha_from_sprite, {real(assigned), real(run_time)}),
              "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");

    // Duplicated: the copy reads its frame back and merges.
    const double copy = call(sprites::Fsprite_duplicate, {real(original)});
    // Duplicating turns the page's pixels into an editable bitmap, which the merge needs; "" means
    // that nothing was thrown.
    EXPECT_EQ(error_of(sprites::Fsprite_merge, {real(copy), real(run_time)}), "");
    EXPECT_EQ(Sprite_Get(int32_t(copy))->frame_count, 2);

    // Changing the kind is enough to reach the skeleton refusals, as they come before a skeleton
    // is looked at. It is done last because the original no longer works as a bitmap sprite.
    Sprite_Get(original)->kind = kSpriteSkeleton;
    EXPECT_EQ(error_of(sprites::Fsprite_duplicate, {real(original)}),
              "sprite_duplicate: not supported for skeleton based sprites");
    EXPECT_EQ(error_of(sprites::Fsprite_merge, {real(copy), real(original)}),
              "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite");
}

// A page entry of the data file whose trim is negative (a damaged file) reads back cut at the
// frame's top-left edge: the rows and columns before it are dropped, not written before the frame.
TEST_F(SpriteBuiltins, ADuplicateOfAFrameWithANegativeTrimStaysInsideItsFrame)
{
    const int32_t page = SolidTexture(8, 8, 0xFF0000FFu);
    // With a trim of (-3, -2) the 8 x 8 image covers x from -3 to 4 and y from -2 to 5, of which
    // columns 0 to 4 and rows 0 to 5 lie in the frame.
    TexturePageEntry entry{0, 0, 8, 8, -3, -2, 8, 8, 8, 8, int16_t(page)};
    const double copy = call(sprites::Fsprite_duplicate, {real(page_sprite(&entry, 8, 8))});
    const CSprite* s = Sprite_Get(int32_t(copy));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->bitmaps.size(), 1u);
    const CBitmap32& frame = s->bitmaps[0];
    ASSERT_EQ(frame.GetWidth(), 8);
    ASSERT_EQ(frame.GetHeight(), 8);
    const uint32_t* texels = frame.GetData().texels;
    EXPECT_EQ(texels[0], 0xFF0000FFu);
    // (4, 5) is the last texel covered; (5, 5) and (0, 6) lie just past it and must stay clear.
    EXPECT_EQ(texels[5 * 8 + 4], 0xFF0000FFu);
    EXPECT_EQ(texels[5 * 8 + 5], 0u);
    EXPECT_EQ(texels[6 * 8 + 0], 0u);
}

TEST_F(SpriteBuiltins, AlphaFromASpriteTakesTheSmallerOfBothAlphas)
{
    // Both mask texels are opaque, so the difference between them is their brightness: white
    // counts as 0xFF, black as 0.
    std::vector<uint32_t> texels = {0xFFFFFFFFu, 0xFF000000u};  // white, black
    ASSERT_TRUE(write_png_file("mask.png", reinterpret_cast<const uint8_t*>(texels.data()), 2, 1));
    texels = {0xC00000FFu, 0xC00000FFu};
    ASSERT_TRUE(write_png_file("red.png", reinterpret_cast<const uint8_t*>(texels.data()), 2, 1));
    const double mask = call(sprites::Fsprite_add, {text("mask.png"), real(1), real(0), real(0), real(0), real(0)});
    const double red = call(sprites::Fsprite_add, {text("red.png"), real(1), real(0), real(0), real(0), real(0)});
    call(sprites::Fsprite_set_alpha_from_sprite, {real(red), real(mask)});
    const uint32_t* out = Sprite_Get(int32_t(red))->bitmaps[0].GetData().texels;
    EXPECT_EQ(out[0], 0xC00000FFu);
    // min(0xC0, 0) = 0 takes the alpha away while the red byte stays; the texel before keeps
    // min(0xC0, 0xFF) = 0xC0.
    EXPECT_EQ(out[1], 0x000000FFu);
}

TEST_F(SpriteBuiltins, FramesAreSavedIntoTheSaveAreaOnly)
{
    write_strip("walk.png", 3, 4, 2);
    const double walk = call(sprites::Fsprite_add, {text("walk.png"), real(3), real(0), real(0), real(0), real(0)});
    // The folder "out" has not been made by the test, so saving has to create it.
    call(sprites::Fsprite_save, {real(walk), real(2), text("out/frame.png")});
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = ReadPng(saved("out/frame.png"), &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(pixels.size(), 8u);
    // Frame 2 is filled with red 3; texel 7 is its last, at column 3 of row 1.
    EXPECT_EQ(pixels[7], 0xFF000003u);
    call(sprites::Fsprite_save_strip, {real(walk), text("strip.png")});
    pixels = ReadPng(saved("strip.png"), &w, &h);
    EXPECT_EQ(w, 12);
    ASSERT_EQ(pixels.size(), 24u);
    // Row 1, column 5 of the 12-wide strip: 5 / 4 is frame 1, so red 2.
    EXPECT_EQ(pixels[12 + 5], 0xFF000002u);

    // Names that climb out, and frames that do not exist, write nothing.
    ::testing::internal::CaptureStdout();
    call(sprites::Fsprite_save, {real(walk), real(0), text("../escape.png")});
    // This name starts inside the save area and climbs out later: "out" is undone by the first
    // "..", and the second leaves the folder, so looking at the start of the name is not enough.
    call(sprites::Fsprite_save_strip, {real(walk), text("out/../../escape.png")});
    // The sprite has frames 0 to 2, so 3 is the first index past the end.
    call(sprites::Fsprite_save, {real(walk), real(3), text("none.png")});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(area_->root / "data" / "escape.png"));
    EXPECT_FALSE(fs::exists(area_->root / "escape.png"));
    EXPECT_FALSE(fs::exists(saved("none.png")));
    EXPECT_NE(printed.find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
    EXPECT_NE(printed.find("sprite_save_strip: not allowing file name 'out/../../escape.png'"), std::string::npos);

    // A data-file sprite has no editable frames: no strip.
    const int32_t page = SolidTexture(4, 4, 0xFF0000FFu);
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)};
    const int32_t original = page_sprite(&entry, 4, 4);
    ::testing::internal::CaptureStdout();
    call(sprites::Fsprite_save_strip, {real(original), text("file.png")});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sprite_save_strip() failed - Missing bitmap data\n");
    EXPECT_FALSE(fs::exists(saved("file.png")));
}

TEST_F(SpriteBuiltins, FlushingAnArrayGoesOnPastAMissingSprite)
{
    write_strip("a.png", 2, 4, 4);
    const double a = call(sprites::Fsprite_add, {text("a.png"), real(2), real(0), real(0), real(0), real(0)});
    const double b = call(sprites::Fsprite_add, {text("a.png"), real(1), real(0), real(0), real(0), real(0)});
    RValue array = RValue_MakeUndefined();
    array.kind = KIND_ARRAY;
    array.arr = Array_New();
    // The missing id stands between two good ones; the second one is flushed only if the loop goes
    // on after the message.
    Array_SetLength(array.arr, 3);
    *Array_GetElement(array.arr, 0) = real(a);
    *Array_GetElement(array.arr, 1) = real(77);
    *Array_GetElement(array.arr, 2) = real(b);
    ::testing::internal::CaptureStdout();
    RValue result = RValue_MakeUndefined();
    sprites::Fsprite_flush_multi(result, nullptr, nullptr, 1, &array);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sprite_flush_multi: Sprite id 77 not found\n");
    EXPECT_EQ(result.real, 0);
    for (double index : {a, b}) {
        const CSprite* s = Sprite_Get(int32_t(index));
        for (int32_t i = 0; i < s->frame_count; ++i) {
            // A frame's texture is found through its own texture id if it has one, otherwise
            // through its page entry.
            const GPUTexture* t = Texture_GetGPUTexture(s->GetFrameTextureId(i) >= 0 ? s->GetFrameTextureId(i)
                                                                                      : s->GetFrameEntry(i)->texture_id);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->flags & 0x80u, 0u) << "frame " << i << " of sprite " << index;
        }
    }
    Array_Free(array.arr);

    ::testing::internal::CaptureStdout();
    // Prefetch returns 0 both for a missing and for an existing bitmap sprite, so the message and
    // the flag tell them apart.
    EXPECT_EQ(call(sprites::Fsprite_prefetch, {real(55)}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sprite_prefetch: Sprite id 55 not found\n");
    EXPECT_EQ(call(sprites::Fsprite_prefetch, {real(a)}), 0);
    EXPECT_NE(Texture_GetGPUTexture(Sprite_Get(int32_t(a))->GetFrameEntry(0)->texture_id)->flags & 0x80u, 0u);
}

// A global, so that the hook lambdas can reach it without a capture. Tests that use it clear it
// first, as it keeps its content from one test to the next.
std::vector<int32_t> g_refreshed;

TEST_F(SpriteBuiltins, PropertiesReadBackAndBoxChangesRefreshTheInstances)
{
    // The hook is shared state; it is put back to null at the end of the test so that later ones
    // do not record into the list.
    sprites::draw_services().refresh_instances = [](int32_t sprite) { g_refreshed.push_back(sprite); };
    g_refreshed.clear();
    write_strip("walk.png", 2, 8, 4);
    const double walk = call(sprites::Fsprite_add, {text("walk.png"), real(2), real(0), real(0), real(3), real(1)});
    EXPECT_EQ(call(sprites::Fsprite_get_number, {real(walk)}), 2);
    EXPECT_EQ(call(sprites::Fsprite_get_width, {real(walk)}), 8);
    EXPECT_EQ(call(sprites::Fsprite_get_xoffset, {real(walk)}), 3);
    EXPECT_EQ(call(sprites::Fsprite_get_width, {real(40)}), -1);
    EXPECT_EQ(call(sprites::Fsprite_exists, {real(40)}), 0);

    // Outside the manual mode the box stays, but the instances are still refreshed.
    call(sprites::Fsprite_set_bbox, {real(walk), real(3.7), real(-0.5), real(6), real(2)});
    EXPECT_EQ(call(sprites::Fsprite_get_bbox_left, {real(walk)}), 0);
    // Mode 3 is refused and the mode stays 0, yet the call still counts as a refresh in the list
    // below.
    call(sprites::Fsprite_set_bbox_mode, {real(walk), real(3)});
    EXPECT_EQ(call(sprites::Fsprite_get_bbox_mode, {real(walk)}), 0);
    call(sprites::Fsprite_set_bbox_mode, {real(walk), real(2)});
    call(sprites::Fsprite_set_bbox, {real(walk), real(3.7), real(-0.5), real(6), real(2)});
    // The fraction is dropped, not rounded: 3.7 gives 3, and -0.5 gives 0.
    EXPECT_EQ(call(sprites::Fsprite_get_bbox_left, {real(walk)}), 3);
    EXPECT_EQ(call(sprites::Fsprite_get_bbox_top, {real(walk)}), 0);
    // Four calls, four refreshes: the box set in vain, the refused mode, the manual mode and the
    // box that took hold.
    EXPECT_EQ(g_refreshed, (std::vector<int32_t>{int32_t(walk), int32_t(walk), int32_t(walk), int32_t(walk)}));

    call(sprites::Fsprite_set_speed, {real(walk), real(15), real(1)});
    EXPECT_EQ(call(sprites::Fsprite_get_speed, {real(walk)}), 15);
    EXPECT_EQ(call(sprites::Fsprite_get_speed_type, {real(walk)}), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(sprites::Fsprite_get_speed, {real(40)}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Sprite id 40 not found\n");
    sprites::draw_services().refresh_instances = nullptr;
}

// New frames from a file may change the box: the instances that show the sprite are refreshed.
TEST_F(SpriteBuiltins, ReplacingFromAFileRefreshesTheInstances)
{
    sprites::draw_services().refresh_instances = [](int32_t sprite) { g_refreshed.push_back(sprite); };
    g_refreshed.clear();
    write_strip("small.png", 1, 4, 4);
    write_strip("big.png", 2, 16, 8);
    const double index = call(sprites::Fsprite_add, {text("small.png"), real(1), real(0), real(0), real(0), real(0)});
    ASSERT_GE(index, 0);
    EXPECT_EQ(call(sprites::Fsprite_replace,
                   {real(index), text("big.png"), real(2), real(0), real(0), real(0), real(0)}),
              1);
    // The new file is 32 pixels wide and cut into 2 frames, so the sprite's width goes from 4 to
    // 32 / 2 = 16.
    EXPECT_EQ(Sprite_Get(int32_t(index))->width, 16);
    // The list was cleared before the sprite was added, so one entry also shows that adding does
    // not refresh.
    EXPECT_EQ(g_refreshed, std::vector<int32_t>{int32_t(index)});
    // A missing file replaces nothing and refreshes nothing.
    EXPECT_EQ(call(sprites::Fsprite_replace,
                   {real(index), text("missing.png"), real(1), real(0), real(0), real(0), real(0)}),
              0);
    EXPECT_EQ(g_refreshed.size(), 1u);
    sprites::draw_services().refresh_instances = nullptr;
}

TEST_F(SpriteBuiltins, TexturesByIdAndTheDebugLogOfTexturesWithoutAGroup)
{
    sprites::install_texture_debug_log();
    const int32_t texture = SolidTexture(4, 2, 0xFF0000FFu);
    EXPECT_EQ(call(sprites::Ftexture_prefetch, {real(texture)}), -1);
    EXPECT_EQ(call(sprites::Ftexture_is_ready, {real(texture)}), 1);
    ::testing::internal::CaptureStdout();
    call(sprites::Ftexture_debug_messages, {real(1)});
    call(sprites::Ftexture_flush, {real(texture)});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "level 1 logs grouped textures only";
    EXPECT_EQ(call(sprites::Ftexture_is_ready, {real(texture)}), 0);
    // The silent flush did take the texture out, so it is fetched again to give the next flush
    // something to log.
    call(sprites::Ftexture_prefetch, {real(texture)});
    call(sprites::Ftexture_debug_messages, {real(2)});
    ::testing::internal::CaptureStdout();
    call(sprites::Ftexture_flush, {real(texture)});
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Texture flushed - Group: None, Texture ID: " +
                                                            std::to_string(texture) + ", Width: 4, Height 2\n"),
              std::string::npos);
    EXPECT_EQ(call(sprites::Ftexture_is_ready, {real(999)}), 0);

    ::testing::internal::CaptureStdout();
    // A string argument is taken as a texture group's name, a number as a texture id.
    EXPECT_EQ(call(sprites::Ftexture_is_ready, {text("nogroup")}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "texture_is_ready(): Texture group nogroup not found\n");
    RValue result = RValue_MakeUndefined();
    // The result is an array, so the builtin is run directly instead of through call(); the named
    // list keeps the string alive until it returns.
    Args name{text("nogroup")};
    sprites::Ftexturegroup_get_sprites(result, nullptr, nullptr, 1, name.v.data());
    ASSERT_EQ(result.kind, uint32_t(KIND_ARRAY));
    EXPECT_EQ(Array_GetLength(result.arr), 0);
    Array_Free(result.arr);
    EXPECT_EQ(error_of(sprites::Ftexturegroup_get_fonts, {}), "texturegroup_get_fonts() - needs the name of the texture group");
}

TEST_F(SpriteBuiltins, SpritesFromSurfacesTakeTheirPixelsAndGrowByFrames)
{
    const int32_t surface = Surface_Create(8, 4, -1);
    ASSERT_GE(surface, 0);
    DrawInto(surface, [] { Draw_ClearAlpha(0x0000FF, 1); });  // opaque red
    const double made = call(sprites::Fsprite_create_from_surface,
                             {real(surface), real(0), real(0), real(4), real(4), real(0), real(0), real(1), real(2)});
    const CSprite* s = Sprite_Get(int32_t(made));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frame_count, 1);
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->xorigin, 1);
    ASSERT_EQ(s->bitmaps.size(), 1u);
    EXPECT_EQ(s->bitmaps[0].GetData().texels[5], 0xFF0000FFu);
    // A wider grab is resized to the sprite's size.
    call(sprites::Fsprite_add_from_surface, {real(made), real(surface), real(0), real(0), real(8), real(4), real(0), real(0)});
    EXPECT_EQ(s->frame_count, 2);
    ASSERT_EQ(s->bitmaps.size(), 2u);
    EXPECT_EQ(s->bitmaps[1].GetWidth(), 4);
    EXPECT_EQ(s->own_entries.size(), 2u);
    // A surface that does not exist still gives a new, empty sprite.
    const double empty = call(sprites::Fsprite_create_from_surface,
                              {real(77), real(0), real(0), real(4), real(4), real(0), real(0), real(0), real(0)});
    EXPECT_GT(empty, made);
    EXPECT_EQ(Sprite_Get(int32_t(empty))->frame_count, 0);
    // A sprite without frames has no bitmaps either, so it is refused like one that was not
    // duplicated.
    EXPECT_EQ(error_of(sprites::Fsprite_add_from_surface,
                       {real(empty), real(surface), real(0), real(0), real(4), real(4), real(0), real(0)}),
              "sprite_add_from_surface() requires the destination sprite to have been duplicated");
}

// While errors are suppressed (a breakpoint condition) a refused sprite stays as it was: a skeleton
// sprite's endless frame count must not grow past the int range, and a data-file sprite keeps the
// page entries it draws.
TEST_F(SpriteBuiltins, ARefusedAddFromSurfaceLeavesTheSpriteAloneWhileErrorsAreSuppressed)
{
    const int32_t surface = Surface_Create(4, 4, -1);
    ASSERT_GE(surface, 0);
    auto* skeleton = new CSprite();
    skeleton->kind = kSpriteSkeleton;
    // One frame more would overflow: 0x7FFFFFFF is the largest int32.
    skeleton->frame_count = 0x7FFFFFFF;
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    const int32_t file_sprite = page_sprite(&entry, 4, 4);
    for (const int32_t index : {sprites::add_sprite(skeleton, "spr_skeleton"), file_sprite}) {
        const CSprite* s = Sprite_Get(index);
        const int32_t frames = s->frame_count;
        {
            // While the guard lives an error does not leave the builtin as an exception, so the
            // builtin itself must stop after the refusal. The inner scope ends the guard before
            // the checks.
            VMErrorSuppressGuard quiet;
            call(sprites::Fsprite_add_from_surface,
                 {real(index), real(surface), real(0), real(0), real(4), real(4), real(0), real(0)});
        }
        EXPECT_EQ(s->frame_count, frames) << index;
        EXPECT_TRUE(s->bitmaps.empty()) << index;
    }
    // The same address as before: the entry was not swapped for one of a grabbed frame.
    EXPECT_EQ(Sprite_Get(file_sprite)->GetFrameEntry(0), &entry);
}

}  // namespace
