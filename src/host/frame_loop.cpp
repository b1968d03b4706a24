/*
 * Runs the game one frame at a time: Run_Frame works out the rate, waits out the rest of the
 * previous frame, then ticks audio, steps, draws and acts on a pending room change, end, restart
 * or load under the run lock. The frame state carries times and counts from one frame to the next,
 * and a replaceable table of services does the outside work. GameClock supplies the rate for
 * second-generation games, the current room's speed for the others.
 */
#include "debug/debug_link.h"
#include "host/debug_file.h"
#include "host/frame_loop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

#include "audio/audio_module.h"
#include "data/game_header.h"
#include "host/game_flow_rooms.h"
#include "host/gamepad.h"
#include "host/keyboard_mouse.h"
#include "host/run_state.h"
#include "host/step.h"
#include "particles/particle_services.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/render_hooks.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/game_generation.h"
#include "runtime/gc_worker.h"
#include "runtime/object_base.h"
#include "runtime/profiler.h"
#include "runtime/threads.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/room.h"
#include "world/room_lifecycle.h"

GameClock g_GameClock;

namespace host {
namespace {

FrameState g_frame;
FrameLoopServices g_services = default_frame_loop_services();
// Set up by the first call of run_lock, so code here reaches it through that function and not
// directly.
NamedMutex g_run_lock;
bool g_run_lock_ready = false;
// The rate of the last frame, for the collector's worker thread (which may not read g_frame).
std::atomic<int32_t> g_collectorRate{60};

// The current room's speed, 1 when it is 0 or less; 60 without a room.
int32_t room_rate()
{
    if (CurrentRoom == nullptr) return 60;
    // The correction is written back to the room, so later readers of the speed see 1 as well, and
    // the rate used as a divisor is never 0.
    if (CurrentRoom->speed <= 0) CurrentRoom->speed = 1;
    return CurrentRoom->speed;
}

void real_sleep(int64_t us) { Clock_SleepMicroseconds(us, true); }
bool real_end_frame(bool present) { return End_Frame(present); }
void read_display(FrameState& state)
{
    state.refreshRate = Display_GetRefreshRate();
    // When true, compute_frame_pacing leaves the swap interval alone and relies on the wait.
    state.timingMethod = Display_GetTimingMethod() != 0 || Display_IsSleepTimingFallback();
}

void real_restart()
{
    // The end pass must finish before the start pass, since both work on the same game.
    Run_GameEnd();
    Run_GameStart();
    // The restarted game learns about the pads that are already attached.
    Gamepad_PostDiscoveredForAll();
}

}  // namespace

FrameState& frame_state() { return g_frame; }
FrameLoopServices& frame_loop_services() { return g_services; }
// All frame timing goes through here, so replacing the service replaces the time for the loop, the
// recycler and GameClock together.
int64_t frame_now() { return g_services.now != nullptr ? g_services.now() : Clock_GetMicroseconds(); }

FrameLoopServices default_frame_loop_services()
{
    FrameLoopServices s;
    s.now = Clock_GetMicroseconds;
    s.sleep = real_sleep;
    s.recycle = Run_RecycleWithBudget;
    s.audio_tick = Audio_Tick;
    s.start_frame = Start_Frame;
    s.step = DoAStep;
    s.end_frame = real_end_frame;
    s.switch_room = Run_SwitchRoom;
    s.restart = real_restart;
    s.read_display = read_display;
    s.set_swap_interval = Display_SetSyncInterval;
    return s;
}

NamedMutex& run_lock()
{
    if (!g_run_lock_ready) {
        g_run_lock.Init("g_pBufferMutex");
        g_run_lock_ready = true;
    }
    return g_run_lock;
}

void connect_frame_services()
{
    // The collector's worker sleeps a frame at a time: it reads the game speed from its own thread.
    runtime::gc_set_frame_rate_source([] { return g_collectorRate.load(std::memory_order_relaxed); });
    // The functions installed here read the frame state when called, so they give the current
    // values and need no second connection.
    world::BuiltinVarServices& vars = world::builtin_var_services();
    vars.room_goto = [](int32_t room, int32_t) { Room_Goto(room); };
    vars.game_clock_fps = GameClock::GetFPS;
    vars.game_clock_set_speed = GameClock::SetSpeed;
    vars.fps = [] { return g_frame.fps; };
    vars.fps_real = [] { return g_frame.realRate; };
    vars.delta_time = step_delta;
    particles::room_services().game_clock_fps = GameClock::GetFPS;
    particles::room_services().measured_fps = [] { return g_frame.fps; };
    // The display's own pacing measures frames against the rate the frame loop runs at.
    g_RenderHooks.game_speed = [] { return double(g_frame.targetRate); };
}

// Chooses between sleeping and waiting for the display. At rate 60 with 4000 microseconds elapsed
// the wait is 16666 - 4000, about 12666. It is never negative and never above one second.
FramePacing compute_frame_pacing(int32_t rate, bool fixed, int64_t elapsed, const FrameState& state)
{
    FramePacing p;
    p.rate = rate;
    p.swapInterval = state.swapInterval;
    if (fixed && rate > 0) {
        const float left = std::min(std::max(1000000.0f / static_cast<float>(rate) - static_cast<float>(elapsed), 0.0f),
                                    1000000.0f);
        p.wait = static_cast<int64_t>(left);
    }
    // Without display pacing the computed wait stands and the swap interval stays as it was.
    if (!state.pacing || state.timingMethod || state.displayBusy) return p;
    p.swapInterval = state.vsyncRequested ? 1 : 0;
    if (fixed && rate > 0) {
        const float t = state.refreshRate / static_cast<float>(rate);
        const float n = std::floor(t + 0.5f);
        // When the refresh rate is close to a whole multiple of the game rate, up to 4, the
        // display does the waiting. A 60 Hz display at rate 30 gives interval 2 and no sleep; 144
        // Hz at rate 60 gives 2.4, too far from 2, so the sleep stays.
        if (std::fabs(t - n) < 0.1f && n < 5.0f) {
            p.swapInterval = std::max(p.swapInterval, static_cast<int32_t>(n));
            p.wait = 0;
        }
    }
    return p;
}

}  // namespace host

// With a set speed the clock advances by a fixed step whatever the real time: at 60 each tick adds
// 16666 microseconds. Without one it follows the real clock. A paused clock still moves its stamp,
// so the pause is not added to the total on resuming.
void GameClock::Tick()
{
    GameClock& c = g_GameClock;
    const int64_t stamp =
        c.speed > 0.0 ? c.timeStamp + static_cast<int64_t>(1000000.0 / c.speed) : host::frame_now();
    c.lastDuration = stamp - c.timeStamp;
    if (!c.paused) c.total += c.lastDuration;
    c.timeStamp = stamp;
}

double GameClock::GetFPS()
{
    const GameClock& c = g_GameClock;
    if (c.speed > 0.0) return c.speed;
    // Without a set speed the rate comes from the last tick: 20000 microseconds give 50. Before a
    // first measured tick the answer is 30.
    if (c.lastDuration > 0) return 1000000.0 / static_cast<double>(c.lastDuration);
    return 30.0;
}

void GameClock::SetSpeed(double fps)
{
    GameClock& c = g_GameClock;
    c.total = 0;
    c.speed = fps;
    c.timeStamp = fps > 0.0 ? host::frame_now() : 0;
    c.lastDuration = 0;
    c.paused = false;
}

void GameClock::Reset() { SetSpeed(g_GameClock.speed); }

// Deletes waiting shells 8 at a time, reading the clock after each batch, until the lists are
// empty or more than the budget has passed.
int64_t Run_RecycleWithBudget(int64_t microseconds)
{
    // A batch smaller than 8 means the lists ran empty. The time is checked only between batches,
    // so the last one may overrun the budget. The unused part is returned, never below 0.
    const int64_t start = host::frame_now();
    while (QXObjectBase_FreeSomeRecycled(8) == 8)
        if (host::frame_now() - start > microseconds) break;
    return std::max<int64_t>(microseconds - (host::frame_now() - start), 0);
}

int64_t Run_Frame()
{
    using namespace host;
    FrameState& f = g_frame;
    // Compiled code calls builtins without entering the interpreter, whose calls rewind the
    // scratch texts of builtin arguments: the frame rewinds them, or they would pile up all game.
    Arg_ResetScratchText();
    Profiler::StartFrame();
    int64_t now = frame_now();
    // If the clock has gone backwards, the elapsed time becomes 0 instead of negative, which would
    // lengthen the wait.
    if (now < f.frameStart) f.frameStart = now;

    int32_t rate = 60;
    bool fixed = true;
    if (runtime::second_generation()) {
        GameClock::Tick();
        // Without a set speed the frame is not fixed: rate stays 60 as a nominal value and no wait
        // is computed.
        if (g_GameClock.speed > 0.0) rate = static_cast<int32_t>(GameClock::GetFPS());
        else fixed = false;
    } else if (CurrentRoom != nullptr) {
        rate = room_rate();
    }
    f.targetRate = rate;
    g_collectorRate.store(runtime::second_generation() ? static_cast<int32_t>(GameClock::GetFPS()) : rate,
                          std::memory_order_relaxed);
    f.timeOfDay = static_cast<int64_t>(std::time(nullptr));
    if (g_services.read_display != nullptr) g_services.read_display(f);
    // The profiler's own time in the last frame is not the game's: it does not shorten the wait.
    const int64_t overhead = Profiler::Active() ? Profiler::PreviousFrameOverhead() : 0;
    // Subtracting the overhead lengthens the wait: 5000 microseconds elapsed with 1000 of
    // profiling count as 4000.
    const FramePacing pacing = compute_frame_pacing(rate, fixed, now - f.frameStart - overhead, f);
    int64_t wait = pacing.wait;
    if (f.pacing) {
        runtime::ProfileScope sync(Profiler::RoomSpeedSync);
        f.swapInterval = pacing.swapInterval;
        if (g_services.set_swap_interval != nullptr) g_services.set_swap_interval(f.swapInterval);
        if (wait > 0) {
            const int64_t start = frame_now();
            if (g_services.recycle != nullptr) g_services.recycle(wait);
            // Recycling uses the idle time first, and only what is left of the wait is slept.
            wait = std::max<int64_t>(wait - (frame_now() - start), 0);
            if (g_services.sleep != nullptr) g_services.sleep(wait);
        }
    }
    if (run_state() == 0) {
        Profiler::EndFrame();
        return 60;
    }

    now = frame_now();
    // Stamped after the wait, so the work time below leaves the sleep out, and the next frame
    // measures its elapsed time from here.
    f.frameStart = now;
    if (now < f.secondStart) f.secondStart = now;
    // Compares whole seconds, so the count is published when the clock enters a new second: from
    // 1950000 to 2000001 counts, although only about 50 milliseconds passed.
    if (now / 1000000 > f.secondStart / 1000000) {
        f.fps = f.frameCount;
        f.frameCount = 0;
        f.secondStart = now;
    }
    ++f.frameCount;

    NamedMutex& lock = run_lock();
    // Locked by hand, so every way out of the block below has to unlock it.
    lock.Lock();
    try {
        if (g_services.audio_tick != nullptr) g_services.audio_tick();
        // A held game still ticks audio but does not step, draw or change rooms.
        if (!f.held) {
            // The reset is delayed by whole frames: a countdown of 3 becomes 2, then 1, and the
            // third frame resets the display.
            const int32_t countdown = Display_GetResetCountdown();
            if (countdown > 1) {
                Display_SetResetCountdown(countdown - 1);
            } else if (countdown == 1) {
                Display_Reset();
                Display_SetResetCountdown(0);
            }
            if (g_services.start_frame != nullptr) g_services.start_frame();
            Profiler::BeginStep();
            if (g_services.step != nullptr) g_services.step();
            Profiler::EndStep();
            // A frame that ends with a room change, restart or end pending is not presented.
            if (g_services.end_frame != nullptr) g_services.end_frame(PendingRoomCode < 0 && f.drawing);
            const int32_t code = PendingRoomCode;
            if (code >= 0) {
                if (g_services.switch_room != nullptr) g_services.switch_room(code);
            } else if (code == runtime::kPendingRoomGameEnded || code == runtime::kPendingRoomQuit) {
                set_run_state(0);
                lock.Unlock();
                return 60;
            } else if (code == runtime::kPendingRoomRestart) {
                // The restart asked for during the step (game_restart or the debugger's command).
                if (host::debugger_events_logged()) debug::Debug_LogEvent(2, "Game restarted");
                if (g_services.restart != nullptr) g_services.restart();
                debug::Debug_RearmBreakpoints();
            } else if (code == runtime::kPendingRoomLoadGame) {
                // Cleared before loading, so that a room change requested by the load itself is
                // not wiped.
                PendingRoomCode = runtime::kPendingRoomNone;
                IO_Clear();
                if (g_services.load_game != nullptr) g_services.load_game();
            }
        }
    } catch (const QXVNLException& e) {
        lock.Unlock();
        VM_HandleUnhandledException(e);  // ends the process
    }
    const int64_t work = frame_now() - f.frameStart;
    // The rate the work alone would allow: 10000 microseconds give 100. A frame measured as 0
    // keeps the previous value, which avoids a division by zero.
    if (work > 0) f.realRate = 1000000.0f / static_cast<float>(work);
    Profiler::EndFrame();
    // The debugger link's turn (nothing without its server).
    debug::Debug_SetFrameTime(static_cast<float>(work));
    debug::Debug_FrameUpdate();
    lock.Unlock();
    if (runtime::second_generation()) return static_cast<int64_t>(GameClock::GetFPS());
    // Read again, not taken from rate, because the step may have changed the room or its speed.
    return room_rate();
}
