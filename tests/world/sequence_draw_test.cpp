// Sequence elements drawn on the headless device (Mesa's software rasteriser) into a surface with
// a depth and stencil buffer: the room pass evaluates the element's sequence, the element is drawn
// through the room drawing's sequence member, and the pixels are read back. Clip masks clip through
// the stencil buffer and nest; graphic tracks place, colour and animate their sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "render/batcher.h"
#include "render/clip_stack.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_session.h"
#include "render/gpu_state.h"
#include "render/surfaces.h"
#include "render/transforms.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/font.h"
#include "sprites/text.h"
#include "world/layer.h"
#include "world/room_draw_services.h"
#include "world/room_layers.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/sequence_services.h"

namespace {

constexpr int kSize = 32;
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kClear = 0x00000000u;

class SequenceDraw : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        sequences::reset_state();
        render_test::quiet_render_hooks();
        render::install_texture_and_surface_hooks();
        ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(kSize));
        surface_ = Surface_Create(kSize, kSize, -1);
        ASSERT_GE(surface_, 0);
        sprites::set_culling_suspended(true);
        world::set_layers_enabled(true);
        world::install_sequence_services();
        sequences::world_services().fps = [] { return 60.0; };
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
        layer_ = Room_CreateLayer(room_, 0, "Sequences");
        seq_ = SequenceManager::NewSequence();
        seq_->length = 10;
        seq_->playbackSpeed = 0;  // the head stays where it is put
    }
    void TearDown() override
    {
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        sequences::reset_state();
        sequences::world_services() = sequences::WorldServices{};
        world::room_services() = world::RoomServices{};
        world::room_draw_services() = world::RoomDrawServices{};
        world::reset_state();
        sprites::reset_state();
        render::reset_state();
        WorldTest::TearDown();
    }

    // A 32 x 32 sprite (frames side by side) whose pixel (x, y) of frame f is colour(f, x, y).
    static int32_t make_sprite(const char* name, std::function<uint32_t(int, int, int)> colour, int frames = 1,
                               int xorigin = 0, int yorigin = 0)
    {
        std::vector<uint32_t> texels(size_t(kSize * frames * kSize));
        for (int f = 0; f < frames; ++f)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) texels[size_t(y * kSize * frames + f * kSize + x)] = colour(f, x, y);
        auto* sprite = new CSprite();
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), kSize * frames, kSize, frames, false,
                               false, false, xorigin, yorigin, true);
        return sprites::add_sprite(sprite, name);
    }
    static int32_t solid(const char* name, uint32_t colour, std::function<bool(int, int)> inside)
    {
        return make_sprite(name, [=](int, int x, int y) { return inside(x, y) ? colour : kClear; });
    }

    // A keyframe at `frame` whose channel-0 key is made by `fill`.
    template <typename Key>
    static Key* add_key(CSequenceBaseTrack* track, float frame, float length, bool stretch = false)
    {
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        auto* key = static_cast<Key*>(TrackKey_Create(track->store->keyType));
        key->channel = 0;
        map.Insert(0, key);
        EXPECT_TRUE(track->store->AddKeyframe(frame, length, stretch, false, map));
        return key;
    }
    // A graphic track showing `sprite` from `frame` for `length` frames.
    static CSequenceBaseTrack* graphic(int32_t sprite, float frame = 0, float length = 10)
    {
        CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_GRAPHIC);
        add_key<CGraphicTrackKey>(t, frame, length)->spriteIndex = sprite;
        return t;
    }
    // A real parameter track `name` holding `values` (one per channel) over the whole sequence.
    static CSequenceBaseTrack* real_track(const char* name, std::vector<float> values)
    {
        CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_REAL);
        t->name = name;
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        for (size_t c = 0; c < values.size(); ++c) {
            auto* key = static_cast<CRealTrackKey*>(TrackKey_Create(KeyType::Real));
            key->channel = int32_t(c);
            key->value = values[c];
            map.Insert(int32_t(c), key);
        }
        EXPECT_TRUE(t->store->AddKeyframe(0, 10, false, false, map));
        return t;
    }
    // A clip mask: its mask and subject tracks, each with their sub-tracks drawn in list order.
    static CSequenceBaseTrack* clip_mask(std::vector<CSequenceBaseTrack*> mask, std::vector<CSequenceBaseTrack*> subject)
    {
        auto group = [](int32_t type, const std::vector<CSequenceBaseTrack*>& tracks) {
            CSequenceBaseTrack* t = SequenceTrack_Create(type);
            for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) t->AddSubTrack(*it);
            return t;
        };
        CSequenceBaseTrack* clip = SequenceTrack_Create(TRACK_CLIPMASK);
        clip->AddSubTrack(group(TRACK_CLIPMASK_SUBJECT, subject));
        clip->AddSubTrack(group(TRACK_CLIPMASK_MASK, mask));
        return clip;
    }
    // Tracks of the sequence in drawing order (each added goes before the ones already there).
    void set_tracks(std::vector<CSequenceBaseTrack*> tracks)
    {
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) seq_->AddTrack(*it);
    }

    // The element of seq_ at head `head`, evaluated by the room pass.
    SequenceElement* add_element(float head = 0)
    {
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = seq_->sequenceId;
        e->headPos = head;
        EXPECT_NE(Layer_AddElement(room_, layer_, e, true), -1);
        SequenceManager::UpdateRoomSequences();
        return e;
    }
    void set_head(SequenceElement* e, float head)
    {
        CSequenceInstance* in = SequenceManager::GetInstance(e->instanceId);
        in->headPosition = in->previousHeadPosition = head;
        in->finished = false;
        SequenceManager::UpdateRoomSequences();
    }

    // The surface cleared (colour, depth and stencil), `draw` run into it, its pixels read back.
    std::vector<uint32_t> draw_into(const std::function<void()>& draw)
    {
        EXPECT_TRUE(Surface_SetTarget(0, surface_));
        Graphics_Clear(kClear, 1.0f, 0, kClearColour | kClearDepthStencil);
        draw();
        VertexBuilder_Flush();
        EXPECT_TRUE(Surface_ResetTarget());
        return render_test::surface_pixels(surface_);
    }
    std::vector<uint32_t> draw_element(SequenceElement* e)
    {
        return draw_into([&] { world::room_draw_services().sequence_draw(CullRect{0, 0, kSize, kSize}, layer_, e); });
    }
    static uint32_t at(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y * kSize + x)]; }

    int32_t surface_ = -1;
    Room* room_ = nullptr;
    Layer* layer_ = nullptr;
    CSequence* seq_ = nullptr;
};

TEST_F(SequenceDraw, NestedClipMasksDrawTheInnerSubjectWhereBothCoverAndTheOuterSubjectAfterItStillShows)
{
    const int32_t left = solid("left", kWhite, [](int x, int) { return x < 16; });
    const int32_t top = solid("top", kWhite, [](int, int y) { return y < 16; });
    const int32_t green = solid("green", kGreen, [](int, int) { return true; });
    const int32_t bottomBlue = solid("bottom", kBlue, [](int, int y) { return y >= 24; });
    // Outer: mask = left half; subject = (inner clip: mask = top half, subject = all green), then a
    // blue band along the bottom drawn after the inner level is popped.
    set_tracks({clip_mask({graphic(left)}, {clip_mask({graphic(top)}, {graphic(green)}), graphic(bottomBlue)})});
    SequenceElement* e = add_element();
    const std::vector<uint32_t> p = draw_element(e);

    EXPECT_EQ(at(p, 4, 4), kGreen) << "inside both masks";
    EXPECT_EQ(at(p, 24, 4), kClear) << "inside the inner mask only";
    EXPECT_EQ(at(p, 4, 20), kClear) << "inside the outer mask only, no subject there";
    EXPECT_EQ(at(p, 4, 28), kBlue) << "the outer subject drawn after the inner level";
    EXPECT_EQ(at(p, 24, 28), kClear) << "the outer mask still clips after the inner level";
    EXPECT_TRUE(ClipStack::Get().Empty());
    EXPECT_EQ(GPUState_GetRenderState(RS_STENCILENABLE), 0);
    EXPECT_EQ(GPUState_GetRenderState(RS_COLORWRITEENABLE), 15);
    EXPECT_EQ(GPUState_GetRenderState(RS_ALPHATESTENABLE), 0);

    // The stencil is clean again: the same element drawn twice in one pass gives the same picture.
    const std::vector<uint32_t> twice = draw_into([&] {
        for (int i = 0; i < 2; ++i) world::room_draw_services().sequence_draw(CullRect{0, 0, kSize, kSize}, layer_, e);
    });
    EXPECT_EQ(twice, p);
}

TEST_F(SequenceDraw, APoppedLevelBringsBackTheStatesOfTheEnclosingSubjectPass)
{
    GPUState_SetRenderState(RS_ALPHATESTENABLE, 0);
    ClipStack& stack = ClipStack::Get();
    stack.PushLevel();
    stack.BeginSubjectPass();
    const int32_t ref = GPUState_GetRenderState(30), func = GPUState_GetRenderState(29);
    const int32_t pass = GPUState_GetRenderState(28);
    stack.PushLevel();
    EXPECT_EQ(GPUState_GetRenderState(RS_COLORWRITEENABLE), 0) << "the inner mask pass writes no colour";
    stack.BeginSubjectPass();
    EXPECT_EQ(GPUState_GetRenderState(30), 2);
    EXPECT_EQ(GPUState_GetRenderState(29), 3) << "equal";
    EXPECT_EQ(GPUState_GetRenderState(RS_COLORWRITEENABLE), 15) << "the inner subject shows";
    stack.BeginCleanupPass();
    stack.PopLevel();
    EXPECT_EQ(GPUState_GetRenderState(30), ref);
    EXPECT_EQ(GPUState_GetRenderState(29), func);
    EXPECT_EQ(GPUState_GetRenderState(28), pass);
    EXPECT_EQ(GPUState_GetRenderState(RS_COLORWRITEENABLE), 15);
    EXPECT_EQ(GPUState_GetRenderState(RS_ALPHATESTENABLE), 0);
    EXPECT_EQ(GPUState_GetRenderState(RS_STENCILENABLE), 1);
    stack.BeginCleanupPass();
    stack.PopLevel();
    EXPECT_EQ(GPUState_GetRenderState(RS_STENCILENABLE), 0);
    EXPECT_TRUE(stack.Empty());
}

TEST_F(SequenceDraw, TheElementTransformMatchesTheSameSpriteDrawnDirectly)
{
    // A red block with a green corner, origin (4, 4), so that turns and mirrors show.
    const int32_t spr = make_sprite(
        "block", [](int, int x, int y) { return x < 8 && y < 8 ? (x < 3 && y < 3 ? kGreen : kRed) : kClear; }, 1, 4,
        4);
    set_tracks({graphic(spr)});
    SequenceElement* e = add_element();
    e->x = 14;
    e->y = 12;
    e->angle = 90;
    e->xscale = 2;
    e->yscale = -1.5f;
    const std::vector<uint32_t> drawn = draw_element(e);
    const std::vector<uint32_t> direct =
        draw_into([&] { SpriteDraw(Sprite_Get(spr), 0, 14, 12, 2, -1.5f, 90, 0xFFFFFF, 1); });
    EXPECT_EQ(drawn, direct);
    EXPECT_EQ(at(drawn, 17, 16), kGreen) << "the origin corner, turned and scaled";

    // The same through the world matrix (lighting makes the drawing set it): the same pixels.
    GPUState_SetRenderState(21, 1);
    const std::vector<uint32_t> throughMatrix = draw_element(e);
    GPUState_SetRenderState(21, 0);
    int differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differing += (drawn[i] & 0xFF000000u) != (throughMatrix[i] & 0xFF000000u);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(throughMatrix[16 * kSize + 17] >> 24, 0xFFu);
}

TEST_F(SequenceDraw, GraphicColourComesFromTheNodeAndTheElement)
{
    const int32_t white = solid("white", kWhite, [](int, int) { return true; });
    CSequenceBaseTrack* g = graphic(white);
    CSequenceBaseTrack* multiply = SequenceTrack_Create(TRACK_COLOUR);
    multiply->name = "blend_multiply";
    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    for (int32_t c = 0; c < 4; ++c) {
        auto* key = static_cast<CColorTrackKey*>(TrackKey_Create(KeyType::Color));
        key->channel = c;
        key->colour = 0xFFFFFF80u;  // red 128, the rest full
        map.Insert(c, key);
    }
    ASSERT_TRUE(multiply->store->AddKeyframe(0, 10, false, false, map));
    g->AddSubTrack(multiply);
    set_tracks({g});
    SequenceElement* e = add_element();
    e->blend = 0xFF00FFFFu;  // yellow: blue 0
    const uint32_t p = at(draw_element(e), 5, 5);
    EXPECT_NEAR(double(p & 0xFFu), 128.0, 1.0);
    EXPECT_EQ((p >> 8) & 0xFFu, 255u);
    EXPECT_EQ((p >> 16) & 0xFFu, 0u);

    e->blend = 0xFFFFFFFFu;
    e->alpha = 0.0f;
    EXPECT_EQ(at(draw_element(e), 5, 5), kClear) << "element alpha 0";
}

TEST_F(SequenceDraw, KeysUnderTheHeadAndTheWalkOfDisabledAndInvisibleTracks)
{
    // Four frames: red, green, blue, white; the sprite plays one frame per sequence frame.
    const uint32_t frames[4] = {kRed, kGreen, kBlue, kWhite};
    const int32_t strip = make_sprite("strip", [&](int f, int, int) { return frames[f]; }, 4);
    Sprite_Get(strip)->playback_speed = 1;
    Sprite_Get(strip)->speed_type = 1;  // frames per game frame: one sprite frame per sequence frame
    const int32_t red = solid("red", kRed, [](int, int) { return true; });
    const int32_t blue = solid("blue", kBlue, [](int, int) { return true; });

    // A stretched key at 2 lasts exactly up to the key at 6; the last key (6, length 4) ends on the
    // sequence length.
    CSequenceBaseTrack* g = SequenceTrack_Create(TRACK_GRAPHIC);
    add_key<CGraphicTrackKey>(g, 0, 1)->spriteIndex = strip;
    add_key<CGraphicTrackKey>(g, 2, 1, true)->spriteIndex = red;
    add_key<CGraphicTrackKey>(g, 6, 4)->spriteIndex = blue;
    set_tracks({g});
    SequenceElement* e = add_element();
    const struct {
        float head;
        uint32_t colour;
    } cases[] = {{0, kRed},      {0.5f, kRed}, {1, kClear}, {2, kRed},   {5.5f, kRed},
                 {6, kBlue},     {9.9f, kBlue}, {10, kBlue}};
    for (const auto& c : cases) {
        set_head(e, c.head);
        EXPECT_EQ(at(draw_element(e), 3, 3), c.colour) << "head " << c.head;
    }

    // Frame choice inside a key: 1 sprite frame per sequence frame from the key's start (key 0 at
    // 0 is frame 0 at 0.5); a longer key shows later frames, wrapping.
    CSequenceBaseTrack* playing = SequenceTrack_Create(TRACK_GRAPHIC);
    add_key<CGraphicTrackKey>(playing, 0, 10)->spriteIndex = strip;
    seq_->tracksHead = seq_->tracksTail = nullptr;
    set_tracks({playing});
    for (const auto& c : {std::pair<float, uint32_t>{0, kRed}, {1.5f, kGreen}, {3, kWhite}, {5, kGreen}}) {
        set_head(e, c.first);
        EXPECT_EQ(at(draw_element(e), 3, 3), c.second) << "head " << c.first;
    }

    // A disabled track (with a visible sub-track) draws nothing and takes no node, so the next
    // track still draws; an invisible one takes its node and draws nothing.
    const int32_t green = solid("greenleft", kGreen, [](int x, int) { return x < 16; });
    CSequenceBaseTrack* disabled = graphic(red);
    disabled->AddSubTrack(graphic(red));
    disabled->SetTag(new TrackTag(TAG_DISABLE));
    CSequenceBaseTrack* invisible = graphic(red);
    invisible->SetTag(new TrackTag(TAG_INVISIBLE));
    seq_->tracksHead = seq_->tracksTail = nullptr;
    set_tracks({disabled, invisible, graphic(green)});
    set_head(e, 1);
    const std::vector<uint32_t> p = draw_element(e);
    EXPECT_EQ(at(p, 3, 3), kGreen);
    EXPECT_EQ(at(p, 24, 3), kClear);
}

TEST_F(SequenceDraw, ANestedSequenceDrawsAtItsLocalHead)
{
    const int32_t red = solid("red", kRed, [](int, int) { return true; });
    const int32_t green = solid("green", kGreen, [](int, int) { return true; });
    CSequence* inner = SequenceManager::NewSequence();
    inner->length = 4;
    inner->playbackSpeedType = 1;
    inner->playbackSpeed = 1;
    CSequenceBaseTrack* g = SequenceTrack_Create(TRACK_GRAPHIC);
    add_key<CGraphicTrackKey>(g, 0, 1)->spriteIndex = red;
    add_key<CGraphicTrackKey>(g, 1, 3)->spriteIndex = green;
    inner->AddTrack(g);
    // The outer sequence plays one frame a step and shows the inner one from 2 for 5 frames.
    seq_->playbackSpeedType = 1;
    seq_->playbackSpeed = 1;
    CSequenceBaseTrack* nested = SequenceTrack_Create(TRACK_SEQUENCE);
    add_key<CSequenceTrackKey>(nested, 2, 5)->sequence = inner->sequenceId;
    set_tracks({nested});
    SequenceElement* e = add_element();
    CSequenceInstance* in = SequenceManager::GetInstance(e->instanceId);
    const struct {
        float head;
        uint32_t colour;
    } cases[] = {{2.5f, kRed}, {4, kGreen}, {6, kGreen}, {8, kClear}};
    for (const auto& c : cases) {
        in->headPosition = in->previousHeadPosition = c.head - 1;  // the room pass moves it by 1
        SequenceManager::UpdateRoomSequences();
        ASSERT_EQ(in->headPosition, c.head);
        EXPECT_EQ(at(draw_element(e), 3, 3), c.colour) << "head " << c.head;
    }
}

TEST_F(SequenceDraw, AnInstanceTrackDrawsItsInstanceInRoomSpaceWhileItsKeyIsActive)
{
    const int32_t red = solid("redleft", kRed, [](int x, int) { return x < 8; });
    make_object(0, "o_driven");
    CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_INSTANCE);
    add_key<CInstanceTrackKey>(t, 0, 5)->objectIndex = 0;
    set_tracks({t});
    SequenceElement* e = add_element();
    CSequenceInstance* in = SequenceManager::GetInstance(e->instanceId);
    ASSERT_EQ(in->instanceMap.size(), 1u);
    CInstance* driven = Instance_FindById(in->instanceMap.begin()->second.instanceId);
    ASSERT_NE(driven, nullptr);
    driven->sprite_index = red;
    // The element's transform does not move the instance: it is drawn with the identity world.
    e->x = 16;
    std::vector<uint32_t> p = draw_element(e);
    EXPECT_EQ(at(p, 3, 3), kRed);
    EXPECT_EQ(at(p, 20, 3), kClear);

    set_head(e, 7);  // past the key: the instance is hidden and not drawn
    EXPECT_EQ(at(draw_element(e), 3, 3), kClear);
}

TEST_F(SequenceDraw, AWrappedTextIsClippedToItsFrameOnlyWhenItOverflows)
{
    CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_TEXT);
    auto* key = add_key<CTextTrackKey>(t, 0, 10);
    key->text = "M M M M";  // one M a line in a frame 10 wide
    key->wrap = true;
    CSequenceBaseTrack* frame = real_track("frameSize", {10, 6});
    t->AddSubTrack(frame);
    set_tracks({t});
    SequenceElement* e = add_element();
    auto inked = [](const std::vector<uint32_t>& p, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (at(p, x, y) >> 24) != 0;
        return n;
    };
    const std::vector<uint32_t> clipped = draw_element(e);
    EXPECT_GT(inked(clipped, 0, 0, 11, 7), 0) << "the text shows inside its frame";
    EXPECT_EQ(inked(clipped, 0, 7, kSize, kSize) + inked(clipped, 11, 0, kSize, 7), 0) << "nothing outside it";
    EXPECT_TRUE(ClipStack::Get().Empty());

    // A frame the text fits in: no clipping (the same text, unwrapped at this width).
    static_cast<CRealTrackKey*>(frame->store->Get(0)->ChannelKey(0))->value = 200;
    static_cast<CRealTrackKey*>(frame->store->Get(0)->ChannelKey(1))->value = 200;
    frame->MarkChanged();
    static_cast<CSequenceParameterTrack*>(frame)->rows.clear();
    set_head(e, 1);
    const std::vector<uint32_t> whole = draw_element(e);
    EXPECT_GT(inked(whole, 12, 0, kSize, 7), 0) << "one line, wider than the old frame";

    frame->SetTag(new TrackTag(TAG_DISABLE));  // no frame at all: nothing to clip to
    set_head(e, 2);
    EXPECT_GT(inked(draw_element(e), 12, 0, kSize, 7), 0);
}

// ---- text layout: alignment and spacing ----

// Where a text track of the built-in font leaves ink, on a surface large enough for a few lines.
class SequenceTextDraw : public SequenceDraw {
protected:
    static constexpr int kWide = 96, kHigh = 64;
    struct Ink {
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    };
    void SetUp() override
    {
        SequenceDraw::SetUp();
        Text_SetFont(-1);
        advance_ = Text_SelectFont()->GetCharAdvance('M');
        line_ = Text_SelectFont()->lineHeight;
    }
    // A new sequence with one text track (its key: text, wrap, alignment) and the given parameter
    // tracks as sub-tracks, drawn alone; the pixels of rows [rowFrom, rowTo) with ink.
    Ink text_ink(const char* text, bool wrap, int32_t alignment, std::vector<CSequenceBaseTrack*> params,
                 int rowFrom = 0, int rowTo = kHigh)
    {
        seq_ = SequenceManager::NewSequence();
        seq_->length = 10;
        seq_->playbackSpeed = 0;
        CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_TEXT);
        auto* key = add_key<CTextTrackKey>(t, 0, 10);
        key->text = text;
        key->wrap = wrap;
        key->alignment = alignment;
        for (CSequenceBaseTrack* p : params) t->AddSubTrack(p);
        set_tracks({t});
        SequenceElement* e = add_element();
        const int32_t small = surface_;
        surface_ = Surface_Create(kWide, kHigh, -1);
        const std::vector<uint32_t> p = draw_into(
            [&] { world::room_draw_services().sequence_draw(CullRect{0, 0, kWide, kHigh}, layer_, e); });
        Surface_Free(surface_, true);
        surface_ = small;
        Ink ink;
        for (int y = rowFrom; y < rowTo; ++y)
            for (int x = 0; x < kWide; ++x)
                if ((p[size_t(y * kWide + x)] >> 24) != 0) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
        return ink;
    }
    int advance_ = 0, line_ = 0;
};

TEST_F(SequenceTextDraw, TheKeysAlignmentPlacesTheTextWithinItsFrame)
{
    ASSERT_GT(advance_, 0);
    auto frame = [] { return real_track("frameSize", {80, 40}); };
    const Ink left = text_ink("MM", true, 0x000, {frame()});
    ASSERT_GE(left.right, 0) << "the text draws";
    EXPECT_LE(left.left, 2) << "left and top: at the frame's corner";
    EXPECT_LE(left.top, line_);
    const int spare = 80 - 2 * advance_;
    const struct {
        int32_t alignment;
        float dx, dy;
    } cases[] = {
        {0x001, spare * 0.5f, 0},                       // centre
        {0x002, float(spare), 0},                       // right: the run's right edge at the frame's
        {0x100, 0, (40 - line_) * 0.5f},                // middle
        {0x202, float(spare), float(40 - line_)},       // bottom right
    };
    for (const auto& c : cases) {
        const Ink ink = text_ink("MM", true, c.alignment, {frame()});
        EXPECT_NEAR(ink.right - left.right, c.dx, 1.0f) << "alignment " << c.alignment;
        EXPECT_NEAR(ink.left - left.left, c.dx, 1.0f) << "alignment " << c.alignment;
        EXPECT_NEAR(ink.bottom - left.bottom, c.dy, 1.0f) << "alignment " << c.alignment;
    }
    // Without wrapping the horizontal reference is the widest line, and there is no vertical one.
    const Ink unwrapped = text_ink("MM", false, 0x202, {frame()});
    EXPECT_EQ(unwrapped.right, left.right);
    EXPECT_EQ(unwrapped.bottom, left.bottom);
}

TEST_F(SequenceTextDraw, CharacterLineAndParagraphSpacingMoveTheText)
{
    ASSERT_GT(advance_, 0);
    // Character spacing widens the run: the third M starts two spacings further right.
    const Ink run = text_ink("MMM", false, 0, {});
    const Ink spaced = text_ink("MMM", false, 0, {real_track("characterSpacing", {3})});
    EXPECT_EQ(spaced.left, run.left);
    EXPECT_EQ(spaced.right, run.right + 6);

    // Line spacing moves the second line down by that amount; the first stays.
    const Ink lines = text_ink("M\nM", false, 0, {});
    const Ink apart = text_ink("M\nM", false, 0, {real_track("lineSpacing", {5})});
    EXPECT_EQ(apart.top, lines.top);
    EXPECT_EQ(apart.bottom, lines.bottom + 5);

    // Paragraph spacing follows each paragraph of a wrapped text; unwrapped, only the last one,
    // where it moves nothing.
    auto frame = [] { return real_track("frameSize", {90, 60}); };
    const Ink wrapped = text_ink("M\nM", true, 0, {frame()});
    const Ink paragraphs = text_ink("M\nM", true, 0, {frame(), real_track("paragraphSpacing", {7})});
    EXPECT_EQ(wrapped.bottom, lines.bottom);
    EXPECT_EQ(paragraphs.bottom, lines.bottom + 7);
    EXPECT_EQ(text_ink("M\nM", false, 0, {real_track("paragraphSpacing", {7})}).bottom, lines.bottom);
}

TEST_F(SequenceTextDraw, AJustifiedLineFillsTheFrameButAParagraphsLastLineDoesNot)
{
    ASSERT_GT(advance_, 0);
    // Words of two Ms: two words and a space fit a frame of 6.25 Ms, the third word does not.
    const float width = 6.25f * float(advance_);
    auto frame = [&] { return real_track("frameSize", {width, 60}); };
    const Ink first = text_ink("MM  MM MM", true, 0, {frame()}, 0, line_);
    const Ink justified = text_ink("MM  MM MM", true, 3, {frame()}, 0, line_);
    const int extra = int(width) - 5 * advance_;   // the one space of the closed-up line widens by this
    EXPECT_EQ(justified.left, first.left);
    EXPECT_EQ(justified.right, first.right + extra);
    EXPECT_EQ(first.right, text_ink("MM MM", true, 0, {frame()}, 0, line_).right) << "two spaces closed up to one";
    const Ink last = text_ink("MM  MM MM", true, 0, {frame()}, line_, 2 * line_);
    const Ink lastJustified = text_ink("MM  MM MM", true, 3, {frame()}, line_, 2 * line_);
    EXPECT_GE(last.right, 0) << "the third word is on the second line";
    EXPECT_EQ(lastJustified.right, last.right);
}

}  // namespace
