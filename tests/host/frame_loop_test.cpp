// Frame pacing: refresh matching against the display, the wait of a frame, a room speed of 0,
// the game clock, and the pending room codes that end the game.
#include "frame_harness.h"
#include "render/debug_overlay.h"
#include "runtime/conversions.h"
#include "runtime/gc_worker.h"
#include "runtime/object_base.h"
#include "world/builtin_variables.h"

namespace host_test {
namespace {

TEST(FramePacing, WholeMultiplesOfTheRefreshPresentWithoutSleeping)
{
    host::FrameState display;  // 60 Hz, vertical sync requested
    struct Case {
        int32_t rate;
        int32_t swap;
        bool sleeps;
    };
    for (const Case& c : {Case{60, 1, false}, Case{30, 2, false}, Case{20, 3, false}, Case{45, 1, true},
                          Case{12, 1, true}, Case{1000, 1, false}}) {
        const host::FramePacing p = host::compute_frame_pacing(c.rate, true, 0, display);
        EXPECT_EQ(p.swapInterval, c.swap) << c.rate;
        EXPECT_EQ(p.wait > 0, c.sleeps) << c.rate;
    }
    EXPECT_EQ(host::compute_frame_pacing(45, true, 0, display).wait, 22222);
    EXPECT_EQ(host::compute_frame_pacing(45, true, 30000, display).wait, 0) << "a step longer than the period";

    display.vsyncRequested = false;
    EXPECT_EQ(host::compute_frame_pacing(1000, true, 0, display).swapInterval, 0)
        << "rate ten times the refresh: n is 0, the swap interval keeps the vertical-sync value";
    display.timingMethod = true;
    display.swapInterval = 7;
    const host::FramePacing sleepTimed = host::compute_frame_pacing(60, true, 0, display);
    EXPECT_EQ(sleepTimed.swapInterval, 7) << "sleep timing leaves the swap interval alone";
    EXPECT_EQ(sleepTimed.wait, 16666);
    EXPECT_EQ(host::compute_frame_pacing(60, false, 0, display).wait, 0) << "no fixed rate: no wait";
}

TEST(GameClockTest, FixedSpeedTicksAndMeasuredRate)
{
    GameClock::SetSpeed(30.0);
    const int64_t start = g_GameClock.timeStamp;
    GameClock::Tick();
    GameClock::Tick();
    EXPECT_EQ(g_GameClock.timeStamp - start, 2 * 33333);
    EXPECT_EQ(g_GameClock.total, 2 * 33333);
    EXPECT_EQ(GameClock::GetFPS(), 30.0);
    GameClock::SetSpeed(0.0);
    EXPECT_EQ(GameClock::GetFPS(), 30.0) << "no speed and no measurement yet";
    g_GameClock.lastDuration = 20000;
    EXPECT_EQ(GameClock::GetFPS(), 50.0);
    GameClock::SetSpeed(0.0);
}

class FrameLoopTest : public FrameHarness {};

TEST_F(FrameLoopTest, RoomSpeedSetsTheFramePeriod)
{
    datafile::RoomDefinition slow;
    slow.speed = 0;
    datafile::RoomDefinition matched;
    matched.name = "room1";
    matched.speed = 30;
    ASSERT_TRUE(load_rooms({slow, matched}, {0, 1}));
    Run_GameStart();

    run_frames(3);
    EXPECT_EQ(CurrentRoom->speed, 1) << "a speed of 0 becomes 1";
    // The first frame is already a second late (its period began at time 0) and waits nothing;
    // the next ones wait a whole second.
    EXPECT_EQ(sleeps(), (std::vector<int64_t>{1000000, 1000000}));
    EXPECT_EQ(host::frame_state().targetRate, 1);

    PendingRoomCode = 1;
    run_frames(1);
    EXPECT_EQ(presents().back(), false) << "a pending room index suppresses the present";
    EXPECT_EQ(CurrentRoomIndex, 1);
    sleeps().clear();
    run_frames(2);
    EXPECT_TRUE(sleeps().empty()) << "30 on a 60 Hz display is paced by the present";
    EXPECT_EQ(host::frame_state().swapInterval, 2);
}

TEST_F(FrameLoopTest, RoomSpeedsOnASixtyHertzDisplay)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    step_cost() = 1000;
    struct Case {
        int32_t speed;
        int32_t swap;
        std::vector<int64_t> sleeps;
    };
    // 45 frames per second: 22222 microseconds a frame, of which the step took 1000.
    for (const Case& c : {Case{60, 1, {}}, Case{30, 2, {}}, Case{20, 3, {}}, Case{45, 1, {21222, 21222}}}) {
        CurrentRoom->speed = c.speed;
        run_frames(1);  // the first frame at a new speed may still be late
        sleeps().clear();
        run_frames(2);
        EXPECT_EQ(host::frame_state().swapInterval, c.swap) << c.speed;
        EXPECT_EQ(sleeps(), c.sleeps) << c.speed;
        EXPECT_EQ(host::frame_state().targetRate, c.speed);
    }
}

TEST_F(FrameLoopTest, TheCollectorsWorkerPacesItselfByTheGameSpeed)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    host::connect_frame_services();
    for (const int32_t speed : {45, 20}) {
        CurrentRoom->speed = speed;
        run_frames(1);
        EXPECT_EQ(runtime::gc_worker_frame_rate(), speed);
    }
    runtime::gc_set_frame_rate_source(nullptr);
}

// The display's refresh rate and its timing reach the pacing each frame, and the swap interval
// reaches the present: on a 120 Hz display speed 60 presents every other blank; once the display
// has found that its present does not wait (sleep timing), the frame sleeps out its period.
TEST_F(FrameLoopTest, TheDisplaysRefreshAndTimingPaceTheFrameAndTheIntervalReachesThePresent)
{
    static float refresh;
    static bool sleep_timing;
    static std::vector<int32_t> intervals;
    refresh = 120.0f;  // set on every run: the lambdas below read these across repeated runs
    sleep_timing = false;
    intervals.clear();
    host::frame_loop_services().read_display = [](host::FrameState& state) {
        state.refreshRate = refresh;
        state.timingMethod = sleep_timing;
    };
    host::frame_loop_services().set_swap_interval = [](int32_t interval) { intervals.push_back(interval); };
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    CurrentRoom->speed = 60;
    step_cost() = 1000;
    run_frames(1);
    sleeps().clear();
    run_frames(2);
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(intervals.back(), 2);
    sleep_timing = true;
    refresh = 60.0f;
    run_frames(1);
    sleeps().clear();
    run_frames(2);
    EXPECT_EQ(sleeps(), (std::vector<int64_t>{15666, 15666}));
    EXPECT_EQ(intervals.back(), 2) << "sleep timing leaves the interval as it was";
    sleep_timing = false;
}

TEST_F(FrameLoopTest, SpareTimeDeletesWaitingShellsUntilTheBudgetIsSpent)
{
    QXObjectBase_FreeRecycled();
    for (int32_t k = 0; k < 40; ++k) QXObjectBase_PushShell(new QXObjectBase(0, KIND_UNDEFINED));
    // Every clock read moves the clock by 10 microseconds: the batches of 8 end once more than
    // 25 microseconds have passed, after the third batch.
    host::frame_loop_services().now = [] { return clock() += 10; };
    EXPECT_EQ(Run_RecycleWithBudget(25), 0);
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 16);
    EXPECT_EQ(Run_RecycleWithBudget(1000), 1000 - 30) << "two batches of 8, then the lists are empty";
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 0);
}

TEST_F(FrameLoopTest, BuiltinVariablesReadTheFrame)
{
    datafile::RoomDefinition room;
    room.speed = 60;
    ASSERT_TRUE(load_rooms({room, room}, {0, 1}));
    Run_GameStart();
    host::connect_frame_services();
    const world::BuiltinVarServices& vars = world::builtin_var_services();
    step_cost() = 2000;  // 60 on a 60 Hz display: no sleep, so a frame lasts its step
    run_frames(600);
    EXPECT_EQ(vars.fps_real(), 500.0f);
    EXPECT_EQ(vars.delta_time(), 2000);
    EXPECT_NEAR(vars.fps(), 500, 1) << "frames begun in the last whole second";
    g_GameGlobals.transitionKind = 3;
    vars.room_goto(1, 3);
    EXPECT_EQ(PendingRoomCode, 1);
    EXPECT_EQ(g_GameGlobals.transitionKind, 0);
    GameClock::SetSpeed(40.0);
    EXPECT_EQ(vars.game_clock_fps(), 40.0);
    vars.game_clock_set_speed(0.0);
    PendingRoomCode = runtime::kPendingRoomNone;
}

TEST_F(FrameLoopTest, GameEndCodesStopTheRun)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    for (int32_t code : {runtime::kPendingRoomGameEnded, runtime::kPendingRoomQuit}) {
        host::set_run_state(1);
        PendingRoomCode = code;
        run_frames(5);
        EXPECT_EQ(host::run_state(), 0) << code;
        EXPECT_EQ(presents().size(), 1u) << "no further frame steps once the run state is 0";
        presents().clear();
        PendingRoomCode = runtime::kPendingRoomNone;
    }
}

TEST_F(FrameLoopTest, LoadCodeClearsTheCodeAndLoadsOnce)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    static int32_t loads;
    loads = 0;
    host::frame_loop_services().load_game = [] { ++loads; };
    PendingRoomCode = runtime::kPendingRoomLoadGame;
    run_frames(2);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomNone);
    EXPECT_EQ(host::run_state(), 1);
    EXPECT_EQ(presents(), (std::vector<bool>{true, true})) << "only a pending room index holds the present back";
}

// The step opens the overlay's timing markers, one after the other inside the frame's "Total":
// the input update, the events and movement, the room drawing, the scrolling and the collector.
TEST_F(FrameLoopTest, TheStepTimesItsPhasesOnTheDebugOverlay)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    render::DebugOverlay_BeginFrame();
    DoAStep();
    std::vector<std::string> labels;
    std::vector<uint32_t> colours;
    for (int32_t i = 0; i < render::DebugOverlay_MarkerCount(); ++i) {
        labels.push_back(render::DebugOverlay_Marker(i).label);
        colours.push_back(render::DebugOverlay_Marker(i).colour);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Total", "IO&Quillon", "Update", "Draw", "Scroll", "Garbage Collector"}));
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF000080u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFF008080u,
                                              0xFFFF0000u}));
    EXPECT_EQ(render::DebugOverlay_OpenMarkers(), 1) << "only \"Total\" is still open";
    render::DebugOverlay_EndFrame();

    // A step that ends early (a room change asked for) still closes what it opened.
    render::DebugOverlay_BeginFrame();
    PendingRoomCode = 0;
    DoAStep();
    EXPECT_EQ(render::DebugOverlay_MarkerCount(), 3);
    EXPECT_EQ(render::DebugOverlay_OpenMarkers(), 1);
    render::DebugOverlay_Reset();
}

// Compiled code calls builtins without entering the interpreter, so the frame is what rewinds the
// scratch texts of builtin arguments; without it the pool would grow for as long as the game runs.
TEST_F(FrameLoopTest, EachFrameRewindsTheScratchTextOfBuiltinArguments)
{
    ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}}, {0}));
    Run_GameStart();
    const RValue number = RValue_MakeReal(12.5);
    Arg_ResetScratchText();
    const char* first = Arg_AsString(&number, 0);
    EXPECT_STREQ(first, "12.50");
    run_frames(1);
    const char* next = Arg_AsString(&number, 0);
    EXPECT_EQ(next, first) << "the frame starts the pool again from its first byte";
}

}  // namespace
}  // namespace host_test
