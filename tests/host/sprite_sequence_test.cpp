// Sprites that carry their own sequence: the sprite chunk hands the record's sequence to the
// sequences (a damaged one fails the load), and an instance showing such a sprite plays it in the
// real step: its head moves, image_index follows the frames track, and the messages the head
// crosses reach Other 76 as sprite events after the step events.
#include <algorithm>
#include <cstring>

#include "chunk_loading.h"
#include "data/ds_map.h"
#include "datafile/sprt.h"
#include "frame_harness.h"
#include "host/frame_loop.h"
#include "host/step.h"
#include "runtime/game_generation.h"
#include "runtime/ref_string.h"
#include "sequences/sequence_reader.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"
#include "world/sequence_services.h"

namespace host_test {
namespace {

using W = datafile::SequenceWord;

std::vector<std::string> g_log;

datafile::SequenceKeyframeDefinition key(float frame, float length, std::vector<datafile::SequenceChannel> channels)
{
    datafile::SequenceKeyframeDefinition k;
    k.frame = frame;
    k.length = length;
    k.channels = std::move(channels);
    return k;
}

// Four frames shown one per frame of a looping 4-frame sequence played one frame per game frame,
// with the message "hit" at frame 2.
datafile::SequenceDefinition frames_sequence()
{
    datafile::SequenceDefinition s;
    s.name = "sprite seq";
    s.mode = 1;
    s.speed = 1;
    s.speed_type = 1;
    s.length = 4;
    datafile::SequenceTrackDefinition frames;
    frames.model = "GMSpriteFramesTrack";
    for (int32_t f = 0; f < 4; ++f) frames.keys.push_back(key(float(f), 1, {{W::i(0), W::i(3 - f)}}));
    s.tracks = {frames};
    s.messages = {key(2, 0, {datafile::message_channel(0, {"hit"})})};
    return s;
}

uint32_t get(const std::vector<uint8_t>& b, uint32_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// File offset of the body of chunk `tag` (after its tag and size), 0 when absent.
uint32_t chunk_body(const std::vector<uint8_t>& b, const char* tag)
{
    for (uint32_t at = 8; at + 8 <= b.size(); at += 8 + get(b, at + 4))
        if (std::memcmp(b.data() + at, tag, 4) == 0) return at + 8;
    return 0;
}

class SpriteSequence : public FrameHarness {
protected:
    void SetUp() override
    {
        FrameHarness::SetUp();
        sequences::reset_state();
        sprites::reset_state();
        runtime::set_second_generation(true);
        host::step_services() = host::default_step_services();
        host::step_services().draw_room = nullptr;  // no display in this test
        world::install_sequence_services();
        sequences::world_services().fps = [] { return 60.0; };
        sprites::sprite_sequence_services().read = Sequence_ReadSpriteSequence;
        g_log.clear();
    }
    void TearDown() override
    {
        if (CurrentRoom != nullptr) Run_GameEnd();
        sprites::sprite_sequence_services() = sprites::SpriteSequenceServices{};
        sequences::reset_state();
        sprites::reset_state();
        sequences::world_services() = sequences::WorldServices{};
        runtime::set_second_generation(false);
        test_chunks::forget();
        FrameHarness::TearDown();
    }

    // A file with one room holding instance 100001 of object 0, and sprite 0 carrying `sequence`.
    std::vector<uint8_t> build(const datafile::SequenceDefinition& sequence)
    {
        datafile::DataFileWriter writer;
        datafile::Gen8Definition header;
        header.room_order = {0};
        header.last_instance_id = 100100;
        datafile::write_gen8(writer, header);
        datafile::RoomDefinition room;
        datafile::RoomInstanceDefinition placed;
        placed.id = 100001;
        placed.object = 0;
        room.instances = {placed};
        datafile::write_room(writer, {room});
        datafile::SpriteDefinition sprite;
        sprite.name = "sFrames";
        sprite.frames.assign(4, datafile::Location{-1, 0});
        sprite.sequence = sequence;
        datafile::write_sprt(writer, {sprite}, true);
        return writer.finish();
    }
    bool load(std::vector<uint8_t>& bytes)
    {
        file_ = bytes;
        return test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                         {"ROOM", Room_LoadChunk},
                                         {"SPRT", Sprite_LoadChunk}});
    }
};

// A second-generation sprite without a sequence animates at its own speed: per game frame, or per
// second of the game clock's rate (60 here); the speed type 1 is the per-game-frame one.
TEST_F(SpriteSequence, ASpriteWithoutASequenceAnimatesAtItsOwnSpeed)
{
    struct Case {
        float speed;
        int32_t type;
        float imageSpeed, after;
    } cases[] = {{2, 1, 1, 2}, {0.5f, 1, 1, 0.5f}, {15, 0, 1, 0.25f}, {30, 0, 2, 1}, {30, 0, -1, 3.5f}};
    GameClock::SetSpeed(60);
    world::instance_services().sprite_exists = Sprite_Exists;
    world::instance_services().sprite_frame_count = [](int32_t i) { return Sprite_Get(i)->frame_count; };
    auto* sprite = new CSprite();
    sprite->frame_count = 4;
    const int32_t index = sprites::add_sprite(sprite, "sPlain");
    make_object(0, "oPlain");
    CInstance* i = make_instance(0, 100001);
    for (const Case& c : cases) {
        sprite->playback_speed = c.speed;
        sprite->speed_type = c.type;
        i->sprite_index = index;
        i->image_index = 0;
        i->image_speed = c.imageSpeed;
        Run_StepInstance(i);
        EXPECT_FLOAT_EQ(i->image_index, c.after) << c.speed << " type " << c.type;
    }
}

TEST_F(SpriteSequence, TheSpriteKeepsTheSequenceItsRecordCarries)
{
    std::vector<uint8_t> bytes = build(frames_sequence());
    ASSERT_TRUE(load(bytes));
    ASSERT_NE(Sprite_Get(0), nullptr);
    EXPECT_TRUE(Sprite_Get(0)->has_sequence);
    CSequence* s = SequenceManager::GetSpriteSequence(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, std::string("sprite seq"));
    EXPECT_FLOAT_EQ(s->length, 4);
    EXPECT_EQ(s->messageEventKeyframes->GetKeyCount(), 1);
    ASSERT_NE(s->tracksHead, nullptr);
    EXPECT_EQ(s->tracksHead->type, TRACK_SPRITE_FRAMES);
    EXPECT_EQ(SequenceManager::GetSequence(0), nullptr) << "a sprite's sequence is not in the sequence table";
}

TEST_F(SpriteSequence, ADamagedSpriteSequenceFailsTheLoad)
{
    const std::vector<uint8_t> whole = build(frames_sequence());
    const uint32_t body = chunk_body(whole, "SPRT");
    ASSERT_GT(body, 0u);
    const uint32_t record = get(whole, body + 4);
    const uint32_t sequence = get(whole, record + 76);
    ASSERT_GT(sequence, record);
    const struct {
        uint32_t at, value;
        const char* what;
    } damage[] = {
        {record + 76, uint32_t(whole.size()) - 8, "sequence offset near the end of the file"},
        {record + 76, 0xFFFFFF00u, "sequence offset past the file"},
        {sequence + 32, 1000000000u, "message keyframe count"},
        {sequence + 36 + 28, 0xFFFFFFF0u, "message text offset"},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> bytes = whole;
        put(bytes, d.at, d.value);
        sprites::reset_state();
        sequences::reset_state();
        EXPECT_FALSE(load(bytes)) << d.what;
        EXPECT_EQ(SequenceManager::GetSpriteSequence(0), nullptr) << d.what;
        test_chunks::forget();
    }
}

TEST_F(SpriteSequence, AnInstanceShowingTheSpriteGetsItsMessagesAsSpriteEventsAfterTheStepEvents)
{
    ObjectDefinition* thing = make_object(0, "oThing");
    add_event(thing, EVENT_STEP, 0, [](CInstance*, CInstance*) { g_log.push_back("step"); });
    add_event(thing, EVENT_OTHER, 76, [](CInstance* self, CInstance*) {
        const DsMap* m = DsMap_FromIndex(world::event_data());
        ASSERT_NE(m, nullptr);
        g_log.push_back(std::to_string(self->id) + " " + RValue_StringTextOrEmpty(m->FindValue("event_type")) + " " +
                        std::to_string(int32_t(m->FindValue("element_id")->real)) + " " +
                        RValue_StringTextOrEmpty(m->FindValue("message")));
    });
    Object_LinkParentsAndEvents();
    std::vector<uint8_t> bytes = build(frames_sequence());
    ASSERT_TRUE(load(bytes));
    world::set_layers_enabled(true);
    Run_GameStart();
    CInstance* i = CurrentRoom->active.head;
    ASSERT_NE(i, nullptr);
    i->sprite_index = 0;
    i->image_speed = 1;
    i->sequenceHead = 0;

    run_frames(2);  // head 0 -> 1 -> 2: the key at 2 is not crossed yet
    EXPECT_FLOAT_EQ(i->sequenceHead, 2);
    EXPECT_FLOAT_EQ(i->image_index, 1) << "the frames track shows frame 3 - 2 at head 2";
    EXPECT_EQ(g_log, (std::vector<std::string>{"step", "step"}));

    g_log.clear();
    run_frames(1);  // 2 -> 3 crosses the message
    EXPECT_FLOAT_EQ(i->sequenceHead, 3);
    EXPECT_FLOAT_EQ(i->image_index, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"step", "100001 sprite event 100001 hit"}));
    EXPECT_EQ(world::event_data(), -1);
    EXPECT_EQ(DsMap_Count(), 0);

    g_log.clear();
    run_frames(4);  // once round the loop: the message once more
    EXPECT_FLOAT_EQ(i->sequenceHead, 3);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "100001 sprite event 100001 hit"), 1);
}

// Four frames in order, image f at frame `first` + f, no messages.
datafile::SequenceDefinition forward_frames(float first)
{
    datafile::SequenceDefinition s = frames_sequence();
    s.tracks[0].keys.clear();
    for (int32_t f = 0; f < 4; ++f) s.tracks[0].keys.push_back(key(first + float(f), 1, {{W::i(0), W::i(f)}}));
    s.length = first + 4;
    s.messages.clear();
    return s;
}

// Sprite 0 exists with 4 frames for the instances, for the life of the scope.
class FourFrameSprite {
public:
    FourFrameSprite() : saved_(world::instance_services())
    {
        world::instance_services().sprite_exists = [](int32_t sprite) { return sprite == 0; };
        world::instance_services().sprite_frame_count = [](int32_t) { return 4; };
    }
    ~FourFrameSprite() { world::instance_services() = saved_; }

private:
    world::InstanceServices saved_;
};

TEST_F(SpriteSequence, GameCodeSettingImageIndexMovesTheHeadToThatImage)
{
    FourFrameSprite sprite;
    make_object(0, "oThing");
    Object_LinkParentsAndEvents();
    std::vector<uint8_t> bytes = build(forward_frames(0));
    ASSERT_TRUE(load(bytes));
    world::set_layers_enabled(true);
    Run_GameStart();
    CInstance* i = CurrentRoom->active.head;
    ASSERT_NE(i, nullptr);
    i->sprite_index = 0;
    i->image_speed = 1;
    run_frames(1);
    EXPECT_FLOAT_EQ(i->sequenceHead, 1);
    EXPECT_FLOAT_EQ(i->image_index, 1);

    i->image_index = 3;  // game code: the head jumps to 3, then steps on (the loop brings it to 0)
    run_frames(1);
    EXPECT_FLOAT_EQ(i->sequenceHead, 0);
    EXPECT_FLOAT_EQ(i->image_index, 0);

    i->image_index = 6;  // a second round of the frames: image 2 one loop on, then a step
    run_frames(1);
    EXPECT_FLOAT_EQ(i->image_index, 3);
}

TEST_F(SpriteSequence, SettingTheSpriteStartsTheHeadAtTheFirstFramesKey)
{
    std::vector<uint8_t> bytes = build(forward_frames(1.5f));
    ASSERT_TRUE(load(bytes));
    FourFrameSprite sprite;
    CInstance* i = make_instance(0, 100050);
    i->image_index = 6;  // not below the new sprite's 4 frames
    i->sequenceHead = 3.25f;
    i->SetSpriteIndex(0);
    EXPECT_FLOAT_EQ(i->sequenceHead, 1.5f);
    EXPECT_FLOAT_EQ(i->image_index, 0);

    i->SetSpriteIndex(-1);
    i->image_index = 2;  // below the frame count: the head stays
    i->sequenceHead = 3.25f;
    i->SetSpriteIndex(0);
    EXPECT_FLOAT_EQ(i->sequenceHead, 3.25f);
}

}  // namespace
}  // namespace host_test
