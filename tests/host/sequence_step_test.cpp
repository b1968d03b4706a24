// Sequences in whole frames of the real step: the room's sequences' step functions run before the
// instances' events of the same kind, and the room pass (which runs the moments the head crossed)
// comes between the begin-step and the step events.
#include "frame_harness.h"
#include "runtime/script_ref.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"
#include "sequences/sequence_services.h"
#include "world/layer.h"
#include "world/room_services.h"
#include "world/sequence_services.h"

namespace host_test {
namespace {

// Runs one whole frame and compares the order in which callbacks add their text to the shared log.
// The fixture gives an object three step events and places one instance; the test adds a sequence
// whose step functions and moment log as well. The log is cleared just before the frame, so it
// holds that frame's calls alone.
void log_line(const char* line) { world_test::RoomTest::log().push_back(line); }

// The text is a template argument, so each line gets its own plain function that fits the routine
// signature without captured data.
template <const char* Line>
void log_method(CInstance*, CInstance*, RValue*, int32_t, RValue**)
{
    log_line(Line);
}
template <const char* Line>
void log_event(CInstance*, CInstance*)
{
    log_line(Line);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kSeqBegin[] = "sequence step_begin", kSeqStep[] = "sequence step", kSeqEnd[] = "sequence step_end",
               kMoment[] = "moment", kBegin[] = "instance begin step", kStep[] = "instance step",
               kEnd[] = "instance end step";

// Works for a sequence as well as a moment key. The local value is released once the holder has
// it.
void set_method(QXObjectBase* holder, const char* name, ScriptRoutine routine)
{
    RValue method = RValue_MakeUndefined();
    Method_CreateForRoutine(&method, routine, nullptr);
    Struct_AddValue(holder, name, &method, 0);
    RValue_Release(&method);
}

class SequenceFrames : public FrameHarness {
protected:
    void SetUp() override
    {
        FrameHarness::SetUp();
        sequences::reset_state();
        host::step_services() = host::default_step_services();
        // Must follow the assignment of the defaults, which would overwrite it.
        host::step_services().draw_room = nullptr;  // no display in this test
        world::install_sequence_services();
        sequences::world_services().fps = [] { return 60.0; };
        ObjectDefinition* thing = make_object(0, "oThing");
        // The event numbers are not in running order: 1 is begin step, 0 is step and 2 is end
        // step.
        add_event(thing, EVENT_STEP, 1, log_event<kBegin>);
        add_event(thing, EVENT_STEP, 0, log_event<kStep>);
        add_event(thing, EVENT_STEP, 2, log_event<kEnd>);
        Object_LinkParentsAndEvents();
        datafile::RoomDefinition room;
        datafile::RoomInstanceDefinition placed;
        placed.id = 100001;
        placed.object = 0;
        room.instances = {placed};
        ASSERT_TRUE(load_rooms({room}, {0}));
    }
    void TearDown() override
    {
        // The game ends while the sequence state still exists; only then is that state reset.
        Run_GameEnd();
        sequences::reset_state();
        sequences::world_services() = sequences::WorldServices{};
        FrameHarness::TearDown();
    }
};

TEST_F(SequenceFrames, SequenceStepFunctionsAndMomentsRunInTheirPlacesOfTheStep)
{
    world::set_layers_enabled(true);
    Run_GameStart();
    CSequence* s = SequenceManager::NewSequence();
    s->length = 10;
    s->playbackMode = 1;
    s->playbackSpeedType = 1;
    // Moves the head by one per game frame, from 0 to 1 in the single frame run here.
    s->playbackSpeed = 1;
    set_method(s, "event_step_begin", log_method<kSeqBegin>);
    set_method(s, "event_step", log_method<kSeqStep>);
    set_method(s, "event_step_end", log_method<kSeqEnd>);
    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    CTrackKeyBase* moment = TrackKey_Create(KeyType::MomentEvent);
    moment->channel = 0;
    map.Insert(0, moment);
    // A key at 0.5 lies between the head's positions 0 and 1, so this frame crosses it once.
    ASSERT_TRUE(s->momentKeyframes->AddKeyframe(0.5f, 0, false, false, map));
    set_method(moment, "event", log_method<kMoment>);

    SequenceElement* e = ElementPool_AllocSequence();
    e->sequence = s->sequenceId;
    ASSERT_NE(Room_AddElementAtDepth(CurrentRoom, 0, e, true, false), -1);
    log().clear();
    run_frames(1);
    EXPECT_EQ(log(), (std::vector<std::string>{kSeqBegin, kBegin, kMoment, kSeqStep, kStep, kSeqEnd, kEnd}));
    EXPECT_FLOAT_EQ(SequenceManager::GetInstance(e->instanceId)->headPosition, 1.0f);
}

}  // namespace
}  // namespace host_test
