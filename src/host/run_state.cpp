#include "host/run_state.h"

#include <atomic>

#include "runtime/object_base.h"

namespace host {

namespace {

std::atomic<int32_t> g_run_state{0};
std::atomic<bool> g_quit{false};

}  // namespace

int32_t run_state() { return g_run_state.load(); }
void set_run_state(int32_t state)
{
    g_run_state.store(state);
    // Dispose callbacks of collected objects run only while the game runs.
    runtime::set_game_running(state == 1);
}
bool quit_requested() { return g_quit.load(); }
void set_quit_requested(bool quit) { g_quit.store(quit); }

}  // namespace host

void Run_InitRunState()
{
    host::set_run_state(0);
    host::set_quit_requested(false);
}

void Run_FreeRunState() { Run_InitRunState(); }
