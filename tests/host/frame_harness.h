// Runs whole frames of the main loop without a window: a fake clock that only the frame's sleep
// moves forward (plus a fixed cost per step), a test display that records what each frame
// presented, and the world of room_fixture.h with rooms from a test data file. The real step,
// room changes and restart run; the event phases are the test's own (host::step_services()).
#pragma once

#include <vector>

#include "host/frame_loop.h"
#include "host/game_flow_rooms.h"
#include "host/host_state.h"
#include "host/run_state.h"
#include "host/step.h"
#include "world/room_fixture.h"

namespace host_test {

class FrameHarness : public world_test::RoomTest {
public:
    static int64_t& clock() { static int64_t now = 0; return now; }
    static std::vector<int64_t>& sleeps() { static std::vector<int64_t> s; return s; }
    static std::vector<bool>& presents() { static std::vector<bool> p; return p; }
    static int64_t& step_cost() { static int64_t cost = 0; return cost; }

protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        clock() = 1000000;
        sleeps().clear();
        presents().clear();
        step_cost() = 0;
        host::reset_state();
        host::FrameLoopServices s = host::default_frame_loop_services();
        s.now = [] { return clock(); };
        s.sleep = [](int64_t us) {
            sleeps().push_back(us);
            if (us > 0) clock() += us;
        };
        s.recycle = nullptr;
        s.audio_tick = nullptr;
        s.start_frame = [] { return true; };
        s.step = [] {
            clock() += step_cost();
            DoAStep();
        };
        s.end_frame = [](bool present) {
            presents().push_back(present);
            return true;
        };
        s.read_display = nullptr;  // the test's display: 60 Hz, vertical-blank timing
        s.set_swap_interval = nullptr;
        s.restart = [] {
            Run_GameEnd();
            Run_GameStart();
        };
        host::frame_loop_services() = s;
        host::set_run_state(1);
    }
    void TearDown() override
    {
        if (CurrentRoom != nullptr) Run_GameEnd();
        host::reset_state();
        RoomTest::TearDown();
    }

    // Runs `frames` frames of the main loop.
    static void run_frames(int32_t frames)
    {
        for (int32_t k = 0; k < frames && host::run_state() == 1; ++k) Run_Frame();
    }
};

}  // namespace host_test
