#include "host/run_state.h"

#include <atomic>

#include "audio/audio_module.h"
#include "host/console.h"
#include "host/entry.h"
#include "host/options.h"
#include "render/frame.h"
#include "runtime/clock.h"

namespace host {

namespace {

std::atomic<int32_t> g_run_state{0};
std::atomic<bool> g_quit{false};

// One frame every 60th of a second until the frame loop paces by the game clock.
constexpr int64_t kFrameMicroseconds = 1000000 / 60;

}  // namespace

int32_t run_state() { return g_run_state.load(); }
void set_run_state(int32_t state) { g_run_state.store(state); }
bool quit_requested() { return g_quit.load(); }
void set_quit_requested(bool quit) { g_quit.store(quit); }

}  // namespace host

void Run_InitRunState()
{
    host::set_run_state(0);
    host::set_quit_requested(false);
}

void Run_Start()
{
    if (host::run_state() == 0) host::set_run_state(1);
    Runner_ProcessMessages();
    OutputConsole.Output("**********************************.\n");
    OutputConsole.Output("Entering main loop.\n");
    OutputConsole.Output("**********************************.\n");
}

void Run_Frame()
{
    const int64_t start = Clock_GetMicroseconds();
    Audio_Tick();
    if (Start_Frame()) {
        Graphics_Clear(host::options().window_colour, 1.0f, 0, kClearColour | kClearDepthStencil);
        End_Frame(true);
    }
    const int64_t left = host::kFrameMicroseconds - (Clock_GetMicroseconds() - start);
    if (left > 0) Clock_Sleep(left, false);
}

void Run_GameEnd() { Audio_StopAll(); }

void Run_FreeRunState() { Run_InitRunState(); }
