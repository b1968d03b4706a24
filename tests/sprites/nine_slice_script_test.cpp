// Nine-slice data as game code sees it: the "NineSlice" struct's members read and written through
// their prototype, and the builtins that get, attach, detach and create it, with their errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "property_access.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/property.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "sprites/nine_slice.h"
#include "sprites/sprite.h"
#include "sprites/sprite_builtins.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"

namespace {

using Builtin = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// The property helper base provides get, set and reals, which go through the struct's members as
// game code would, while the tests compare the result with the C++ fields directly.
class NineSliceScript : public ::testing::Test, protected test_properties::PropertyAccess {
protected:
    void SetUp() override
    {
        reset();
        Variable_InitTables(4, 16);
        // The global object is created in the oldest generation because it lives as long as the
        // test. The setting goes back to 0 right after, so that objects made by the tests start
        // out young.
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        GC_SetGlobalObject(Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true));
        GC_SetNewObjectGeneration(0);
        GC_CreateObjectContainer();
    }
    void TearDown() override { reset(); }
    // Sprites (and their collector proxies) go before the collector's objects.
    static void reset()
    {
        sprites::reset_state();
        runtime::reset_state();
    }

    // Releases every argument after the call, so a value passed in is given up by the caller and
    // must not be released again. The result belongs to the caller.
    static RValue call(Builtin f, std::vector<RValue> args)
    {
        RValue r = RValue_MakeUndefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& v : args) RValue_Release(&v);
        return r;
    }
    static CNineSliceData* data_of(const RValue& r) { return NineSlice_FromValue(&r); }

    template <typename F>
    static std::string error_of(F body)
    {
        // Gives the exact message text, or an empty string if nothing was thrown, which then fails
        // the comparison in the test.
        try {
            body();
        } catch (const QXVNLException& e) {
            return e.Message();
        }
        return "";
    }
    template <typename F>
    static std::string printed(F body)
    {
        ::testing::internal::CaptureStdout();
        // The body must not throw: the capture ends only with the call after it, and a capture
        // left open would disturb the next one.
        body();
        return ::testing::internal::GetCapturedStdout();
    }

    // A value that is not a real gives -999, so an undefined member cannot pass for a setting of
    // 0. Without an index the property is read as a whole.
    static double get_real(QXObjectBase* o, const char* name, int32_t index = runtime::kNoArrayIndex)
    {
        RValue r = get(o, name, index);
        const double v = RValue_Kind(r) == KIND_REAL ? r.real : -999.0;
        RValue_Release(&r);
        return v;
    }
};

TEST_F(NineSliceScript, GetMakesTheDataOnceAndSetAttachesOrDetachesIt)
{
    CSprite* sprite = new CSprite();
    // The table takes over the sprite; the test does not delete it and leaves that to the reset.
    const int32_t index = sprites::add_sprite(sprite, "spr_panel");

    RValue first = call(sprites::Fsprite_get_nineslice, {RValue_MakeReal(index)});
    CNineSliceData* data = data_of(first);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(sprite->NineSlice(), data);
    EXPECT_STREQ(data->className, "NineSlice");
    EXPECT_EQ(get_real(data, "left"), 0.0);
    EXPECT_EQ(get_real(data, "enabled"), 0.0);
    // The second call returns the same data, so changes made through one reference are seen
    // through every other.
    EXPECT_EQ(data_of(call(sprites::Fsprite_get_nineslice, {RValue_MakeReal(index)})), data);

    // Attached data outlives collections; detached, the sprite no longer holds it.
    set(data, "left", RValue_MakeReal(6));
    GC_CollectAll();
    EXPECT_EQ(get_real(sprite->NineSlice(), "left"), 6.0);

    RValue made = call(sprites::Fsprite_nineslice_create, {});
    CNineSliceData* other = data_of(made);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, data);
    RValue r = call(sprites::Fsprite_set_nineslice, {RValue_MakeReal(index), made});
    // -1 is the normal result of setting, and also what getting returns for a missing sprite
    // below, so it cannot be used to tell success from failure.
    EXPECT_EQ(r.real, -1.0);
    EXPECT_EQ(sprite->NineSlice(), other);

    // Only -1 detaches. Any other value that is not nine-slice data, such as 0, prints a message
    // and leaves the attached data as it was.
    EXPECT_EQ(printed([&] { call(sprites::Fsprite_set_nineslice, {RValue_MakeReal(index), RValue_MakeReal(0)}); }),
              "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    EXPECT_EQ(sprite->NineSlice(), other);
    call(sprites::Fsprite_set_nineslice, {RValue_MakeReal(index), RValue_MakeReal(-1)});
    EXPECT_EQ(sprite->NineSlice(), nullptr);

    // A missing sprite, and the argument counts.
    std::string out = printed([&] {
        RValue missing = call(sprites::Fsprite_get_nineslice, {RValue_MakeReal(77)});
        EXPECT_EQ(missing.real, -1.0);
        call(sprites::Fsprite_set_nineslice, {RValue_MakeReal(77), RValue_MakeReal(-1)});
    });
    EXPECT_EQ(out, "Sprite id 77 not found\nSprite id 77 not found\n");
    // A wrong argument count raises an error, whereas a missing sprite only prints a line and lets
    // the game go on.
    EXPECT_EQ(error_of([&] { call(sprites::Fsprite_get_nineslice, {}); }),
              "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    EXPECT_EQ(error_of([&] { call(sprites::Fsprite_set_nineslice, {RValue_MakeReal(index)}); }),
              "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
}

TEST_F(NineSliceScript, MembersReadAndWriteTheSettingsAndRefuseBadIndices)
{
    CNineSliceData* data = data_of(call(sprites::Fsprite_nineslice_create, {}));
    ASSERT_NE(data, nullptr);
    // Cleared by hand so that the next write shows whether it marks the cache as stale.
    data->cache_stale = false;
    set(data, "top", RValue_MakeReal(8.7));
    // The fraction is cut off, not rounded: 8.7 becomes 8.
    EXPECT_EQ(data->top, 8);
    EXPECT_TRUE(data->cache_stale);
    data->cache_stale = false;
    set(data, "enabled", RValue_MakeReal(1));
    EXPECT_TRUE(data->enabled);
    EXPECT_FALSE(data->cache_stale);  // switching on does not touch the cache
    EXPECT_EQ(get_real(data, "enabled"), 1.0);

    // Index 0 is refused too; a plain member does not act as an array of one element.
    EXPECT_EQ(error_of([&] { get(data, "left", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(error_of([&] { set(data, "right", RValue_MakeReal(3), 1); }),
              "trying to index a property which is not an array");
    // The refused write is rejected before anything is stored.
    EXPECT_EQ(data->right, 0);

    // Whole arrays: out-of-range modes fall back to stretch with a message.
    const std::string out = printed([&] { set(data, "tilemode", reals({0, 1, 2, 3, 7})); });
    EXPECT_EQ(out, "Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n");
    RValue modes = get(data, "tilemode");
    ASSERT_EQ(RValue_Kind(modes), KIND_ARRAY);
    ASSERT_EQ(modes.arr->length, 5);
    // Modes 0 to 3 are kept as given. The 7 in the last place was replaced by 0, which is stretch.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(modes.arr->elements[i].real, double(i < 4 ? i : 0)) << i;
    RValue_Release(&modes);
    EXPECT_EQ(error_of([&] { set(data, "tilemode", reals({1, 1, 1, 1})); }),
              "Array passed to tilemode property is too small - should have 5 elements");
    // The first element would be 1 if the short array had been copied up to its end; the length is
    // checked before any element is stored.
    EXPECT_EQ(data->tile_modes[0], 0);
    set(data, "tilemode", RValue_MakeReal(2));  // not an array: ignored
    EXPECT_EQ(data->tile_modes[1], 1);

    // One element: stored without a range check; indices outside 0 .. 4 raise.
    set(data, "tilemode", RValue_MakeReal(7), 2);
    // Unlike a whole array, a single element keeps the 7, so code that reads tile_modes can meet
    // values above 3.
    EXPECT_EQ(data->tile_modes[2], 7);
    EXPECT_EQ(get_real(data, "tilemode", 2), 7.0);
    EXPECT_EQ(error_of([&] { get(data, "tilemode", 5); }), "trying to access index 5 from an array with 5 elements");
    EXPECT_EQ(error_of([&] { set(data, "tilemode", RValue_MakeReal(1), -1); }),
              "trying to access index -1 from an array with 5 elements");
}

}  // namespace
