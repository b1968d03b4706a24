#include "host/entry.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "host/command_line.h"
#include "host/console.h"
#include "host/crash_handling.h"
#include "host/game_file.h"
#include "host/run_state.h"
#include "host/startup.h"
#include "platform/flattened_names.h"
#include "platform/main_window.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/runtime_globals.h"
#include "runtime/threads.h"

namespace host {

namespace {

std::atomic<std::thread::id> g_main_thread{};

struct Scheduler {
    bool in_force = false;
    int32_t period = 0;
    int32_t saved_sleep_margin = 0;
};
Scheduler g_scheduler;

void release_scheduler()
{
    if (!g_scheduler.in_force) return;
    DebugConsole_Printf("Unsetting previous scheduler resolution of %d\n", g_scheduler.period);
    g_scheduler.in_force = false;
    runtime::sleep_margin_ms.store(g_scheduler.saved_sleep_margin);
}

// What the parsed command line switches on outside the host: the execution switch of code
// entries, the consoles, and with "-headless" no collection but on request.
void apply_command_line()
{
    const CommandLineOptions& options = command_line();
    runtime::set_code_execution(options.new_execution);
    configure_consoles();
    if (options.headless) {
        runtime::gc_switches.enabled = false;
        runtime::gc_switches.collectAllDisabled = true;
    }
}

// One pass of the entry loop: from the command line to the shut-down.
void run_pass(int argc, const char* const* argv, bool restarting)
{
    clear_restart();
    use_default_game_file();
    if (restarting) parse_restart_command_line();
    else parse_arguments(argc, argv);
    // Once per process, not per restart, and only in the game's own folder: a user's folder
    // that merely is the working folder is never touched.
    if (!restarting && working_folder_holds_game_file()) platform::restore_flattened_names(".");
    apply_command_line();
    Host_InstallCrashHandling();
    make_game_file_absolute();
    if (!Runner_InitAll()) std::exit(0);
    Scheduler_SetResolution(kSchedulerMinimumPeriod);
    Runner_StartUp();

    while (!command_line().headless && run_state() == 1) {
        Run_Frame();
        Runner_ProcessMessages();
    }

    if (run_state() == 0) Run_GameEnd();
    Runner_EndRun();
    Runner_FreeAll();
    Runner_PrepareRestart();
    Run_FreeRunState();
}

}  // namespace

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

}  // namespace host

int32_t Runner_Main(int argc, const char* const* argv)
{
    runtime::set_exit_code(0);
    host::g_main_thread.store(std::this_thread::get_id());
    MemoryManager_Init();
    Runtime_InitGlobals();

    bool restarting = false;
    do {
        host::run_pass(argc, argv, restarting);
        restarting = true;
    } while (host::restart_requested());

    host::release_scheduler();
    const int32_t exit_code = runtime::exit_code();
    Runtime_FreeGlobals();
    return exit_code;
}

void Runner_ProcessMessages()
{
    if (!host::on_main_thread()) return;
    if (platform::main_window::pump_events()) {
        host::set_run_state(0);
        host::set_quit_requested(true);
    }
}

void Scheduler_SetResolution(int32_t milliseconds)
{
    host::release_scheduler();
    if (milliseconds <= 0) return;
    const int32_t period =
        std::max(std::min(milliseconds, host::kSchedulerMaximumPeriod), host::kSchedulerMinimumPeriod);
    host::g_scheduler.in_force = true;
    host::g_scheduler.period = period;
    DebugConsole_Printf("Setting scheduler resolution to %d\n", period);
    const int32_t margin = runtime::sleep_margin_ms.load();
    host::g_scheduler.saved_sleep_margin = margin;
    runtime::sleep_margin_ms.store(std::min(margin, period));
}

int32_t Scheduler_GetResolution() { return host::g_scheduler.in_force ? host::g_scheduler.period : -1; }
