// The frame loop: the game clock of second-generation games, the pacing of one frame (the wait
// until the frame period is over, spent partly on deleting recycled objects and then asleep, or
// handed to the present when the display refresh is a whole multiple of the game rate), the run
// lock "g_pBufferMutex" around the step, and the pending room code acted on at the end of a frame.
//
// Seams: every outside call of a frame (clock, sleep, frame start and end, audio tick, the step,
// the recycle deletion) goes through host::frame_loop_services(), filled with the real functions
// at start; a test installs a fake clock and a test display there and runs frames with Run_Frame.
//
// Ownership: all state here is process-wide and owned here. Thread: main thread only, except the
// run lock, which other threads take to run between frames.
// Failure: a script exception escaping the locked part of a frame releases the run lock and is
// handed to VM_HandleUnhandledException; the frame ends there.
#pragma once

#include <cstdint>

class NamedMutex;

// The game clock: fixed-speed time for second-generation games.
class GameClock {
public:
    int64_t total = 0;         // microseconds over ticks while not paused
    int64_t timeStamp = 0;     // microseconds of the last tick
    bool paused = false;
    double speed = 0.0;        // frames per second; 0 or less: measured
    int64_t lastDuration = 0;  // microseconds between the last two ticks

    static void Tick();
    static double GetFPS();
    static void SetSpeed(double fps);
    static void Reset();
};
extern GameClock g_GameClock;

namespace host {

// The frame state the display and the builtin variables read.
struct FrameState {
    int64_t frameStart = 0;
    int32_t targetRate = 60;
    int64_t secondStart = 0;
    int32_t frameCount = 0;
    int32_t fps = 0;  // frames begun in the last whole second
    // Frames per second the game could run at: 1,000,000 over the microseconds the last frame
    // spent on its step, its end and its room change (the wait not counted); 0 before the first.
    float realRate = 0.0f;
    int64_t timeOfDay = 0;
    int32_t swapInterval = 0;
    bool pacing = true;
    bool vsyncRequested = true;
    float refreshRate = 60.0f;
    bool timingMethod = false;  // sleep timing chosen: no refresh matching
    bool displayBusy = false;
    bool held = false;
    bool drawing = true;
};
FrameState& frame_state();

// What one frame waits: the rate it runs at, the microseconds it sleeps and the swap interval.
struct FramePacing {
    int32_t rate = 60;
    int64_t wait = 0;
    int32_t swapInterval = 0;
};
// The wait and refresh matching for a frame of `rate` frames per second (`fixed` false: no fixed
// rate, no wait) whose step began `elapsed` microseconds ago, with the display settings of `state`.
// The swap interval is taken from `state` when refresh matching is off.
FramePacing compute_frame_pacing(int32_t rate, bool fixed, int64_t elapsed, const FrameState& state);

// The outside calls of a frame; null members do nothing (start_frame/end_frame then report no
// device, the step does not run).
struct FrameLoopServices {
    int64_t (*now)() = nullptr;
    void (*sleep)(int64_t microseconds) = nullptr;
    int64_t (*recycle)(int64_t budget) = nullptr;  // returns the budget left
    void (*audio_tick)() = nullptr;
    bool (*start_frame)() = nullptr;
    void (*step)() = nullptr;
    bool (*end_frame)(bool present) = nullptr;
    // Acts on a pending room index (Run_SwitchRoom) and a restart (kPendingRoomRestart).
    void (*switch_room)(int32_t index) = nullptr;
    void (*restart)() = nullptr;
    void (*load_game)() = nullptr;  // kPendingRoomLoadGame
    // Copies what the display knows into the frame state before the frame is paced: its refresh
    // rate, and whether it times frames by sleeping (chosen, or fallen back to because its
    // present does not wait for the vertical blank), which turns refresh matching off.
    void (*read_display)(FrameState& state) = nullptr;
    // Hands the frame's swap interval to the present.
    void (*set_swap_interval)(int32_t interval) = nullptr;
};
FrameLoopServices& frame_loop_services();
// The frame loop's clock in microseconds: the installed `now`, else the runner's clock. The step
// and the game start read the same clock as the frame.
int64_t frame_now();
// The real functions of the runner.
FrameLoopServices default_frame_loop_services();

// The run lock "g_pBufferMutex".
NamedMutex& run_lock();

// Lets the builtin variables read and set what the frame, the step and the game flow keep: the
// game clock's rate and speed, fps and fps_real, delta_time, and room changes through `room`.
void connect_frame_services();

}  // namespace host

// One frame; returns the rate used (or 60). Declared in host/run_state.h as well.
int64_t Run_Frame();
// Deletes recycled objects while the budget (microseconds) lasts; returns the budget left.
int64_t Run_RecycleWithBudget(int64_t microseconds);
