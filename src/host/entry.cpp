#include "host/entry.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "host/command_line.h"
#include "host/crash_handling.h"
#include "host/game_file.h"
#include "host/run_state.h"
#include "host/startup.h"
#include "platform/flattened_names.h"
#include "platform/main_window.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/runtime_globals.h"
#include "runtime/scheduler.h"
#include "runtime/threads.h"

namespace host {

namespace {

std::atomic<std::thread::id> g_main_thread{};
MainLoopDriver g_main_loop_driver = nullptr;

// Whether the main loop runs another frame.
bool another_frame()
{
    if (run_state() != 1) return false;
    if (g_main_loop_driver != nullptr) return g_main_loop_driver();
    return !command_line().headless;
}

// What the parsed command line switches on outside the host: the execution switch of code
// entries, the consoles, and with "-headless" no collection but on request.
void apply_command_line()
{
    const CommandLineOptions& options = command_line();
    runtime::set_code_execution(options.new_execution);
    configure_consoles_from_command_line();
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
    Scheduler_SetResolution(runtime::kSchedulerMinimumPeriod);
    Runner_StartUp();

    while (another_frame()) {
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

void set_main_loop_driver(MainLoopDriver driver) { g_main_loop_driver = driver; }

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

    runtime::release_scheduler();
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

