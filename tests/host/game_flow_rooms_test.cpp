// Whole frames through the step and the room changes: a room change asked for in the begin step
// ends the step; persistent rooms are found again without new create events; a restart runs the
// game end event after the room end event and starts the game again in its first room.
#include "data/game_header.h"
#include "frame_harness.h"
#include "debug/debug_link.h"
#include "host/async_queue.h"
#include "host/debug_file.h"
#include "host/event_phases.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host/options.h"
#include "host/window.h"
#include "net/qx_socket.h"
#include "net/socket_table.h"
#include "render/draw_state.h"
#include "runtime/game_generation.h"
#include "world/builtin_variables.h"
#include "world/game_flow.h"
#include "world/motion.h"

namespace host_test {
namespace {

// Appends to the log shared through RoomTest, a static accessor, which lets the plain event
// functions below record their order without a fixture object.
void say(const char* what) { world_test::RoomTest::log().push_back(what); }

void begin_step_goto(CInstance*, CInstance*)
{
    say("begin step");
    // Asks for the change only; the switch itself comes after the step has ended early, which is
    // why "room end" follows "begin step" in the log.
    Room_Goto(1);
}
void step(CInstance*, CInstance*) { say("step"); }
void end_step(CInstance*, CInstance*) { say("end step"); }
void alarm(CInstance* self, CInstance*)
{
    say("alarm");
    self->alarm[0] = 1;  // fires again in the next step
}
void draw(CInstance*, CInstance*) { say("draw"); }
void create(CInstance*, CInstance*) { say("create"); }
void room_start(CInstance*, CInstance*) { say("room start"); }
void room_end(CInstance*, CInstance*) { say("room end"); }
void game_end(CInstance*, CInstance*) { say("game end"); }

// The runner's step and alarm passes; drawing stands in as a draw event on every instance.
void install_phases()
{
    // Replaces entries of the shared step services, so it runs after FrameHarness::SetUp has reset
    // the host state.
    host::StepServices& s = host::step_services();
    s.handle_step = HandleStep;
    s.handle_alarm = HandleAlarm;
    s.draw_room = [] { PerformEvent_AllInstances(EVENT_DRAW, 0); };
}

datafile::RoomInstanceDefinition placed(int32_t id, int32_t object)
{
    // The id is what Instance_FindById looks up later, and the object number must match one given
    // to make_object; the remaining fields keep their defaults.
    datafile::RoomInstanceDefinition d;
    d.id = id;
    d.object = object;
    return d;
}

class GameFlowTest : public FrameHarness {
protected:
    void SetUp() override
    {
        FrameHarness::SetUp();
        install_phases();
        // Object number 0 is what placed(100001, 0) refers to. Events added here, and those a test
        // adds itself, have to be in place before Object_LinkParentsAndEvents is called.
        thing_ = make_object(0, "oThing");
        add_event(thing_, EVENT_CREATE, 0, create);
        add_event(thing_, EVENT_OTHER, EVENT_OTHER_ROOM_START, room_start);
        add_event(thing_, EVENT_OTHER, EVENT_OTHER_ROOM_END, room_end);
        add_event(thing_, EVENT_OTHER, EVENT_OTHER_GAME_END, game_end);
    }
    // Room 0 holds the single instance 100001 and room 1 is empty, so entries logged by instance
    // events come from room 0. A failed ASSERT in this helper returns from the helper only, not
    // from the test that called it.
    void load_two_rooms(bool firstPersistent)
    {
        datafile::RoomDefinition first;
        first.persistent = firstPersistent ? 1 : 0;
        first.instances = {placed(100001, 0)};
        datafile::RoomDefinition second;
        second.name = "room1";
        ASSERT_TRUE(load_rooms({first, second}, {0, 1}));
    }
    // Links the objects, loads the two rooms and starts the game in the first.
    void start_in_two_rooms(bool firstPersistent)
    {
        Object_LinkParentsAndEvents();
        load_two_rooms(firstPersistent);
        Run_GameStart();
    }
    // Step, end step, alarm 0 and draw events that log themselves.
    void add_logging_phase_events()
    {
        add_event(thing_, EVENT_STEP, 0, step);
        add_event(thing_, EVENT_STEP, 2, end_step);
        add_event(thing_, EVENT_ALARM, 0, alarm);
        add_event(thing_, EVENT_DRAW, 0, draw);
    }
    ObjectDefinition* thing_ = nullptr;
};

TEST_F(GameFlowTest, RoomGotoInBeginStepEndsTheStep)
{
    add_event(thing_, EVENT_STEP, 1, begin_step_goto);
    add_logging_phase_events();
    start_in_two_rooms(false);
    Instance_FindById(100001)->alarm[0] = 1;  // due in this step
    // Drops the "create" and "room start" entries of the game start, so that the log holds this
    // one frame alone.
    log().clear();
    const int64_t steps = host::step_counter();

    run_frames(1);
    EXPECT_EQ(log(), (std::vector<std::string>{"begin step", "room end"}))
        << "no alarm, step, end step or draw event in the frame of the change";
    EXPECT_EQ(presents(), std::vector<bool>{false});
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomNone);
    EXPECT_EQ(host::step_counter(), steps) << "the movement phase never ran";
}

TEST_F(GameFlowTest, WithoutAChangeEveryPhaseRunsInOrder)
{
    add_logging_phase_events();
    start_in_two_rooms(false);
    // With hspeed 4 the instance goes from 10 to 14 to 18 in two frames, and xprevious keeps the
    // 14 it had before the last move. The alarm appears in both frames because its own event sets
    // it back to 1.
    CInstance* thing = Instance_FindById(100001);
    thing->x = 10;
    thing->hspeed = 4;
    thing->alarm[0] = 1;
    log().clear();
    const int64_t steps = host::step_counter();
    run_frames(2);
    EXPECT_EQ(log(), (std::vector<std::string>{"alarm", "step", "end step", "draw", "alarm", "step", "end step",
                                               "draw"}));
    EXPECT_EQ(thing->x, 18.0f);
    EXPECT_EQ(thing->xprevious, 14.0f);
    EXPECT_EQ(host::step_counter() - steps, 2);
    EXPECT_EQ(presents(), (std::vector<bool>{true, true}));
}

TEST_F(GameFlowTest, TheRunnersOwnPhasesAreInPlaceFromTheStart)
{
    add_event(thing_, EVENT_STEP, 1, [](CInstance*, CInstance*) { say("begin step"); });
    add_event(thing_, EVENT_STEP, 0, step);
    add_event(thing_, EVENT_STEP, 2, end_step);
    add_event(thing_, EVENT_ALARM, 0, alarm);
    add_event(thing_, EVENT_OTHER, 63, [](CInstance*, CInstance*) { say("async"); });
    Object_LinkParentsAndEvents();
    load_two_rooms(false);
    // Puts the runner's default phases back in place of those SetUp installed, since the defaults
    // are what this test is about.
    host::step_services() = host::default_step_services();
    host::step_services().draw_room = nullptr;  // no display in this test
    EXPECT_EQ(host::step_services().handle_network, &Network_Process);
    host::step_services().handle_network = [] { say("network"); };
    Run_GameStart();
    CInstance* thing = Instance_FindById(100001);
    thing->alarm[0] = 1;
    thing->hspeed = 2;
    // hspeed was written directly, so speed and direction are derived from it again before the
    // step applies friction. Friction comes off before the move: 2 - 0.5 = 1.5, and x goes from 0
    // to 1.5 in the same step.
    Instance_ComputeSpeedDirection(thing);
    thing->friction = 0.5f;
    // Queues an event with the number 63 used for the "async" handler above; it is delivered
    // between the step and end step events.
    AsyncQueue_PostMap(-1, 63);
    log().clear();
    run_frames(1);
    EXPECT_EQ(log(), (std::vector<std::string>{"begin step", "network", "alarm", "step", "async", "end step"}));
    EXPECT_EQ(thing->hspeed, 1.5f) << "friction applied by the motion phase";
    EXPECT_EQ(thing->x, 1.5f);
}

TEST_F(GameFlowTest, GameEndFreesTheSockets)
{
    start_in_two_rooms(false);
    const int32_t index = Socket_AllocSlot();
    // The slot takes over the socket: the test never deletes it and expects the game end to empty
    // the slot.
    Socket_Slot(index)->socket = new qxSocket(eSocketType_udp);
    Socket_Slot(index)->socket->CreateHandle();
    // Called directly, without a frame. TearDown calls it again only if a current room is still
    // set.
    Run_GameEnd();
    EXPECT_FALSE(Socket_Slot(index)->in_use);
    EXPECT_EQ(Socket_Slot(index)->socket, nullptr);
}

TEST_F(GameFlowTest, FrozenInTheBackgroundOnlyTheInputIsUpdated)
{
    add_event(thing_, EVENT_STEP, 1, step);
    add_event(thing_, EVENT_ALARM, 0, alarm);
    add_event(thing_, EVENT_DRAW, 0, draw);
    start_in_two_rooms(false);
    Instance_FindById(100001)->alarm[0] = 1;
    // Static because a lambda without captures cannot reach a local variable, and set to 0
    // separately because a static keeps its value when the test is repeated in one process.
    static int32_t inputUpdates;
    inputUpdates = 0;
    host::step_services().input_update = [] { ++inputUpdates; };
    host::step_services().frozen_in_background = [] { return true; };
    log().clear();
    run_frames(2);
    EXPECT_EQ(inputUpdates, 2);
    EXPECT_TRUE(log().empty()) << "no events and no drawing";
    // The alarm was not even counted down, so it is still due when the game is no longer frozen.
    EXPECT_EQ(Instance_FindById(100001)->alarm[0], 1);
}

TEST_F(GameFlowTest, PreparingAGameResetsItsValues)
{
    // Each value is moved away from what the reset should give, so a field the reset forgets shows
    // up in the checks.
    g_GameGlobals.score = 12;
    g_GameGlobals.lives = 3;
    g_GameGlobals.cursorSprite = 4;
    g_GameGlobals.transitionKind = 2;
    GameClock::SetSpeed(50.0);
    Draw_SetColour(0xFF00FF00u);
    // The options are shared by the whole process. They are put back before the checks, which
    // therefore see what the reset stored and not the live options.
    const runtime::GameOptions savedOptions = runtime::options();
    runtime::options().show_cursor = false;
    runtime::options().default_draw_colour = 0xFF112233u;
    runtime::set_second_generation(true);
    Run_ResetGameState();
    runtime::set_second_generation(false);
    runtime::options() = savedOptions;
    EXPECT_EQ(g_GameGlobals.score, 0);
    EXPECT_EQ(g_GameGlobals.lives, -1);
    EXPECT_EQ(g_GameGlobals.cursorSprite, -1);
    EXPECT_EQ(g_GameGlobals.transitionKind, 0);
    EXPECT_EQ(g_GameClock.speed, 0.0) << "a header without a game speed";
    EXPECT_EQ(Draw_GetColour(), 0xFF112233u);
    EXPECT_EQ(Window_GetCursor(), -1) << "no cursor when the options hide it";
    // The reset hid the cursor, and restoring the options does not undo that, so it is set back by
    // hand for later tests.
    Window_SetCursor(0);
}

TEST_F(GameFlowTest, PersistentRoomKeepsItsInstancesWithoutNewCreateEvents)
{
    start_in_two_rooms(true);
    CInstance* thing = Instance_FindById(100001);
    ASSERT_NE(thing, nullptr);
    // A marker value: an instance built afresh from the room's definition would not have it.
    thing->x = 77;
    EXPECT_EQ(log(), (std::vector<std::string>{"create", "room start"}));
    log().clear();

    Room_Goto(1);
    run_frames(1);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "the kept room's instance is not in the running world";
    Room_Goto(0);
    run_frames(1);
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"room end", "room start"})) << "no second create event";
    // Compares pointers, so the kept room must give back the very same instance and not a copy
    // with the same id.
    ASSERT_EQ(Instance_FindById(100001), thing);
    EXPECT_EQ(thing->x, 77.0f);
}

TEST_F(GameFlowTest, RestartRunsGameEndAfterRoomEndAndStartsAgain)
{
    start_in_two_rooms(true);
    PendingRoomCode = 1;
    run_frames(1);
    log().clear();

    PendingRoomCode = 1;  // an ordinary change: no game end event
    run_frames(1);
    EXPECT_TRUE(log().empty()) << "room 1 has no instances";

    // Back to room 0, so that its instance is in the running world and can receive the room end
    // and game end events of the restart.
    PendingRoomCode = 0;
    run_frames(1);
    log().clear();
    // Only leaves a code behind; the restart itself happens in the next run_frames call, through
    // the harness's restart service, which ends the game and starts it again.
    Game_Restart();
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomRestart);
    // Logged for the debugger in a second-generation game whose header lets it in.
    runtime::set_second_generation(true);
    ASSERT_TRUE(host::debugger_events_logged());
    // Taken just before the frame, so the count doubles as the index of the one entry the restart
    // should add.
    const int32_t events = debug::Debug_EventCount();
    run_frames(1);
    runtime::set_second_generation(false);
    ASSERT_EQ(debug::Debug_EventCount(), events + 1);
    EXPECT_STREQ(debug::Debug_EventText(events, nullptr), "Game restarted");
    EXPECT_EQ(log(), (std::vector<std::string>{"room end", "game end", "create", "room start"}))
        << "the kept persistent room is dropped: the restarted game creates its instance again";
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomNone);
    EXPECT_EQ(host::run_state(), 1);
}

TEST_F(GameFlowTest, AContactHeldAcrossARoomChangePressesItsVirtualKeyAgain)
{
    IO_Init();
    Window_MappingDisplay() = WindowMappingDisplay{};
    // Done before any contact exists, so that the presses below are measured against an update
    // that has already run.
    IO_Update();  // the first latch of the process
    VirtualKey* key = VirtualKey_FindFree();
    ASSERT_NE(key, nullptr);
    // The key covers the square from 0 to 40 in both directions, so the contact at 5, 5 falls
    // inside it and counts as key code 32.
    key->left = 0, key->top = 0, key->width = 40, key->height = 40;
    key->right = 40, key->bottom = 40, key->keyCode = 32, key->flags = VIRTUAL_KEY_IN_USE;
    start_in_two_rooms(false);

    IO_OnMouseMove(5, 5);
    IO_OnMouseButtonDown(1, 5, 5);
    auto held_step = [] {
        // No frames run in this test, so the window's contact is copied by hand before each
        // update; only the first contact is needed.
        IO_StepInputPoints()[0] = IO_WindowInputPoints()[0];  // the main loop's copy
        IO_Update();
    };
    held_step();
    EXPECT_TRUE(IO_KeyPressed(32));
    // The contact has not moved or lifted, so the second update reports the key as down but no
    // longer as newly pressed.
    held_step();
    EXPECT_FALSE(IO_KeyPressed(32));
    EXPECT_TRUE(IO_KeyDown(32));
    // The room end forgets the held keys: the next room sees a new press.
    Run_SwitchRoom(1);
    held_step();
    EXPECT_TRUE(IO_KeyPressed(32));
    // Lifts the contact and frees the key's slot, because neither the input state nor the key
    // table belongs to this test alone.
    IO_OnMouseButtonUp(1, 5, 5);
    VirtualKey_Delete(key->slot);
}

TEST_F(GameFlowTest, RoomGotoInTheFirstCreateEventIsHonouredBeforeTheFirstFrame)
{
    ObjectDefinition* mover = make_object(1, "oMover");
    // Sets the pending code directly and logs nothing, so the single "create" in the log comes
    // from instance 100001.
    add_event(mover, EVENT_CREATE, 0, [](CInstance*, CInstance*) { PendingRoomCode = 1; });
    Object_LinkParentsAndEvents();
    datafile::RoomDefinition first;
    first.instances = {placed(100001, 0), placed(100002, 1)};
    datafile::RoomDefinition second;
    second.name = "room1";
    ASSERT_TRUE(load_rooms({first, second}, {0, 1}));
    // A second-generation game whose header lets the debugger in logs the switch for it.
    runtime::set_second_generation(true);
    ASSERT_TRUE(host::debugger_events_logged());
    const int32_t events = debug::Debug_EventCount();
    // No frame is run in this test: the game start itself has to notice the pending code and carry
    // out the switch before it returns.
    Run_GameStart();
    runtime::set_second_generation(false);
    EXPECT_EQ(log(), (std::vector<std::string>{"create", "room end"}))
        << "with the change pending, the first room's start event is held back";
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomNone);
    ASSERT_EQ(debug::Debug_EventCount(), events + 1);
    // Starts at 0 so that the 2 checked below must have been written by Debug_EventText.
    int32_t category = 0;
    const std::string text = debug::Debug_EventText(events, &category);
    EXPECT_EQ(category, 2);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("Room switch from ", 0), 0u) << text;
    // " to room1" is nine characters long, hence the last nine are compared; the first room's name
    // in between is left unchecked.
    EXPECT_EQ(text.substr(text.size() - 9), " to room1") << text;
}

}  // namespace
}  // namespace host_test
