// Touch gestures from finger events pushed into SDL's queue (offscreen driver) through the window
// procedure and the per-step input latch, on a hand-moved clock, reaching game code as the global
// gesture events of an object with their event_data maps.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "../world/instance_fixture.h"
#include "call_builtin.h"
#include "data/ds_map.h"
#include "host/gestures.h"
#include "host/keyboard_mouse.h"
#include "host/window.h"
#include "host_reset.h"
#include "platform/main_window.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/game_generation.h"
#include "runtime/rvalue.h"
#include "world/builtin_variables.h"

namespace {

// Values are copied out while the event runs, so a test can examine them after the step has
// finished.
struct Seen {
    int32_t event;  // gesture event number 0..12
    double tapcount, isflick, rawposX, relativeangle, relativescale;
};
std::vector<Seen> g_seen;

// A missing map or key gives NAN, which is equal to nothing, so an equality check on an absent
// value fails instead of passing by chance.
double value(int32_t map, const char* key)
{
    DsMap* m = DsMap_FromIndex(map);
    const RValue* v = m != nullptr ? m->FindValue(key) : nullptr;
    return v != nullptr ? RValue_ToReal(v) : NAN;
}

// A handler is not told which gesture called it, so the number is a template argument. This gives
// a separate function for each of the 13 events, all with the same signature.
template <int N>
void record(CInstance*, CInstance*)
{
    const int32_t map = world::builtin_var_services().event_data();
    g_seen.push_back({N, value(map, "tapcount"), value(map, "isflick"), value(map, "rawposX"),
                      value(map, "relativeangle"), value(map, "relativescale")});
}

class Gestures : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        world_test::WorldTest::SetUp();
        runtime::set_second_generation(true);
        // Time now moves just when step() adds to clock_, so the durations in these tests are
        // exact and do not depend on the machine.
        runtime::set_manual_clock(&clock_);
        g_seen.clear();
        ObjectDefinition* object = make_object(0, "obj_touch");
        EventRoutine routines[] = {record<0>, record<1>, record<2>, record<3>, record<4>,  record<5>, record<6>,
                                   record<7>, record<8>, record<9>, record<10>, record<11>, record<12>};
        // The global form of gesture n is sub-event 64 + n, so 64 to 76 are filled here, as
        // Gesture_SubEvent(12, true) confirms further down.
        for (int32_t n = 0; n <= 12; ++n) add_event(object, EVENT_GESTURE, 64 + n, routines[n]);
        ObjectLists_Build();
        make_instance(0, 100001);
        start_room();

        platform::main_window::WindowRequest request;
        request.width = 400;
        request.height = 300;
        request.headless = true;
        std::string error;
        window_ = platform::main_window::create(request, &error);
        // A skip here leaves out the test body, but TearDown still runs, which is why it checks
        // window_ for null.
        if (window_ == nullptr) GTEST_SKIP() << "no SDL video: " << error;
        host::install_window_procedure();
        Gesture_ConnectServices();
        IO_Init();
        // Takes in what creating the window may have queued, so the first step of a test deals
        // with its own finger events.
        platform::main_window::pump_events();
        IO_Update();
    }
    void TearDown() override
    {
        Gesture_Shutdown();
        if (window_ != nullptr) platform::main_window::destroy(window_);
        world_test::WorldTest::TearDown();
        host_test::reset_all_state();
    }

    // Takes pixels and converts them to SDL's 0..1 range, so 400 and 300 must stay equal to the
    // size requested in SetUp. The event is just queued; nothing reacts until the next step().
    void finger(Uint32 type, SDL_FingerID id, float x, float y)
    {
        SDL_Event event{};
        event.type = type;
        event.tfinger.touchId = 1;
        event.tfinger.fingerId = id;
        event.tfinger.x = x / 400.0f;
        event.tfinger.y = y / 300.0f;
        event.tfinger.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window_));
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void down(SDL_FingerID id, float x, float y) { finger(SDL_FINGERDOWN, id, x, y); }
    void move(SDL_FingerID id, float x, float y) { finger(SDL_FINGERMOTION, id, x, y); }
    void up(SDL_FingerID id, float x, float y) { finger(SDL_FINGERUP, id, x, y); }
    // One step `us` microseconds after the last: the window's events, the input latch, gestures.
    void step(int64_t us)
    {
        // The order matters: the time moves first, pumping hands the queued events to the window
        // procedure, IO_Update latches the result, and Gesture_Update then judges that latched
        // state at the new time.
        clock_.fetch_add(us);
        platform::main_window::pump_events();
        IO_Update();
        Gesture_Update();
    }
    std::vector<int32_t> events() const
    {
        std::vector<int32_t> out;
        for (const Seen& s : g_seen) out.push_back(s.event);
        return out;
    }
    std::vector<Seen> of(int32_t event) const
    {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            if (s.event == event) out.push_back(s);
        return out;
    }

    // Counted in microseconds, so the clock starts at 10 seconds.
    std::atomic<int64_t> clock_{10000000};
    void* window_ = nullptr;
};

TEST_F(Gestures, ThreeQuickTapsCountOneTwoThreeWithOneDoubleTap)
{
    for (int k = 0; k < 3; ++k) {
        // 20 ms down and 20 ms up keep the gaps well inside the default double-tap time of 0.1 s,
        // so the three taps form one series.
        down(7, 50, 60);
        step(20000);
        up(7, 50, 60);
        step(20000);
    }
    step(200000);  // the series ends
    const std::vector<Seen> taps = of(0);
    ASSERT_EQ(taps.size(), 3u);
    EXPECT_EQ(taps[0].tapcount, 1.0);
    EXPECT_EQ(taps[1].tapcount, 2.0);
    EXPECT_EQ(taps[2].tapcount, 3.0);
    EXPECT_EQ(taps[0].rawposX, 50.0);
    EXPECT_EQ(of(1).size(), 1u);
    // The double tap, event 1, follows the second tap. The third carries the count on to 3 but
    // makes no second double tap.
    EXPECT_EQ(events(), (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_TRUE(of(2).empty());  // no drag
}

TEST_F(Gestures, AHeldTouchStartsADragAtItsDownPointAndAFastReleaseIsAFlick)
{
    down(3, 30, 40);
    step(50000);  // the first update sees the contact
    for (int k = 0; k < 3; ++k) step(50000);
    EXPECT_TRUE(events().empty());  // 0.15 s: still undecided
    step(50000);                    // 0.2 s still
    ASSERT_EQ(events(), (std::vector<int32_t>{2}));
    EXPECT_EQ(of(2)[0].rawposX, 30.0);
    step(50000);
    EXPECT_EQ(events(), (std::vector<int32_t>{2}));  // no dragging while still

    // 30 pixels every 1/8 s: 240 pixels a second, 2.5 inches a second at 96 DPI.
    move(3, 60, 40);
    step(125000);
    move(3, 90, 40);
    step(125000);
    // The finger lifts at the point of its last move, so nothing moves in the final step. The
    // flick has to be judged from the earlier movement.
    up(3, 90, 40);
    step(125000);
    // The drag starts (2), follows the two moves (3, 3) and ends (4), and the flick (5) comes
    // after the end.
    EXPECT_EQ(events(), (std::vector<int32_t>{2, 3, 3, 4, 5}));
    EXPECT_EQ(of(4)[0].isflick, 1.0);
}

TEST_F(Gestures, ASlowReleaseEndsTheDragWithoutAFlick)
{
    down(3, 30, 40);
    step(20000);
    // 18 pixels are 0.1875 inches at 96 DPI, far enough for a drag to start by movement instead of
    // by holding still.
    move(3, 48, 40);  // 18 pixels in 1/8 s: 1.5 inches a second
    step(125000);
    move(3, 66, 40);
    step(125000);
    up(3, 66, 40);
    step(125000);
    ASSERT_FALSE(of(4).empty());
    // 1.5 inches a second is no flick while the 2.5 of the test before is one, so the limit lies
    // between these speeds.
    EXPECT_EQ(of(4)[0].isflick, 0.0);
    EXPECT_TRUE(of(5).empty());
}

TEST_F(Gestures, TenPixelsAt96DpiIsADragAndNinePixelsIsNot)
{
    down(1, 100, 100);
    step(20000);
    move(1, 109, 100);
    step(20000);
    EXPECT_TRUE(of(2).empty());  // 0.094 inches
    // The finger is now 19 pixels from where it went down, but 10 from the last update, and it is
    // that single step which passes the limit the earlier 9 pixels missed.
    move(1, 119, 100);
    step(20000);
    EXPECT_EQ(of(2).size(), 1u);  // 0.104 inches in one update
    EXPECT_EQ(host::Gesture_DistanceInches(10, 0), 10.0f / 96.0f);
}

TEST_F(Gestures, FingersMovingApartPinchOutAndFingersMovingAlikeDoNot)
{
    down(1, 100, 100);
    down(2, 200, 100);
    step(20000);
    move(1, 90, 100);
    move(2, 210, 100);
    step(20000);  // 0.104 inches each, apart along their line: a pinch
    move(1, 80, 100);
    move(2, 220, 100);
    step(20000);
    move(1, 70, 100);
    move(2, 230, 100);
    step(20000);
    // Event 6 starts the pinch, 8 reports the fingers moving apart, 7 would report them closing
    // in, and 9 ends it.
    ASSERT_GE(of(6).size(), 1u);
    ASSERT_GE(of(8).size(), 1u);
    // The distance grows from 100 through 120 and 140 to 160 pixels, so a later distance divided
    // by an earlier one is above 1.
    EXPECT_GT(of(8)[0].relativescale, 1.0);
    EXPECT_TRUE(of(7).empty());
    up(1, 70, 100);
    up(2, 230, 100);
    step(20000);
    // One more step after the release shows that the end is reported once and not again.
    step(20000);
    EXPECT_EQ(of(9).size(), 1u);

    g_seen.clear();
    down(3, 100, 200);
    down(4, 200, 200);
    step(20000);
    for (int k = 1; k <= 4; ++k) {
        // Both fingers move 15 pixels a step, 0.156 inches and so enough for a gesture by length,
        // but their distance stays 100 and their line does not turn. Neither a pinch (6) nor a
        // rotation (10) may start.
        move(3, 100.0f + 15 * k, 200);
        move(4, 200.0f + 15 * k, 200);
        step(20000);
    }
    EXPECT_TRUE(of(6).empty());
    EXPECT_TRUE(of(10).empty());
}

TEST_F(Gestures, ARotationAcrossBDirectlyBelowAReportsSmallAngles)
{
    const float ax = 200, ay = 100, r = 60;
    // Places the second finger on a circle around the first. Screen y grows downwards, so 0
    // degrees is straight below; 57.295776 is 180 / pi.
    auto b_at = [&](float degrees, bool first) {
        const float t = degrees / 57.295776f;
        const float x = ax + r * std::sin(t), y = ay + r * std::cos(t);
        if (first) down(2, x, y);
        else move(2, x, y);
    };
    down(1, ax, ay);
    b_at(-50, true);
    step(50000);
    // Runs from -40 to 30 and so passes through 0, the spot directly below the first finger.
    for (float d = -40; d <= 30; d += 10) {
        b_at(d, false);
        step(50000);
    }
    ASSERT_EQ(of(10).size(), 1u);
    const std::vector<Seen> rotating = of(11);
    ASSERT_FALSE(rotating.empty());
    for (const Seen& s : rotating) {
        // One step turns 10 degrees, so 15 leaves some room. An angle that wrapped on the way past
        // 0 would come out near 350 and fail.
        EXPECT_LT(std::fabs(s.relativeangle), 15.0) << s.relativeangle;
        EXPECT_NE(s.relativeangle, 0.0);
    }
}

TEST_F(Gestures, NineFingersAreTrackedAndATenthMakesNoTouch)
{
    // All ten go down before a single step, so one update meets more contacts than it can track.
    for (SDL_FingerID f = 1; f <= 10; ++f) down(f, 10.0f * float(f), 10);
    step(20000);
    EXPECT_EQ(Gesture_TrackerCount(), 9);
}

TEST_F(Gestures, TheSettingsBuiltinsSetAndGetInSecondsInchesAndDegrees)
{
    Gesture_RegisterBuiltins();
    auto call = [](const char* name, std::vector<double> args = {}) {
        const RValue result = host_test::call_builtin(name, nullptr, std::move(args));
        return result.kind == KIND_REAL ? RValue_ToReal(&result) : NAN;  // the setters give nothing
    };
    EXPECT_DOUBLE_EQ(call("gesture_get_double_tap_time"), 0.1);
    call("gesture_double_tap_time", {0.25});
    EXPECT_DOUBLE_EQ(call("gesture_get_double_tap_time"), 0.25);
    // The builtin takes seconds and the setting is stored in microseconds, so 0.25 becomes 250000.
    EXPECT_EQ(host::gesture_settings().doubleTapTime, 250000);
    call("gesture_rotate_angle", {12.5});
    EXPECT_DOUBLE_EQ(call("gesture_get_rotate_angle"), 12.5);
    EXPECT_DOUBLE_EQ(call("gesture_get_tap_count"), 1.0);
    call("gesture_tap_count", {0});
    EXPECT_DOUBLE_EQ(call("gesture_get_tap_count"), 0.0);
    // The global form adds 64, so 12 gives 76. Gestures end at 12, and 13 yields -1.
    EXPECT_EQ(host::Gesture_SubEvent(12, true), 76);
    EXPECT_EQ(host::Gesture_SubEvent(13, false), -1);

    // With the tap count off, one tap is reported only once the double-tap time has passed, and
    // two quick taps report only the double tap.
    call("gesture_double_tap_time", {0.1});
    down(5, 20, 20);
    step(20000);
    up(5, 20, 20);
    step(20000);
    // Just 20 ms have passed since the release, so a second tap could still follow and the single
    // one is held back.
    EXPECT_TRUE(events().empty());
    step(120000);
    EXPECT_EQ(events(), (std::vector<int32_t>{0}));
    g_seen.clear();
    down(5, 20, 20);
    step(20000);
    up(5, 20, 20);
    step(20000);
    down(5, 20, 20);
    step(20000);
    up(5, 20, 20);
    step(20000);
    // This long step would let a held-back single tap through. None arrives, so the double tap has
    // replaced both.
    step(200000);
    EXPECT_EQ(events(), (std::vector<int32_t>{1}));
}

}  // namespace
