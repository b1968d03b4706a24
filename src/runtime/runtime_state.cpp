/*
 * Puts the runtime back to its start-up state in one straight pass whose order matters. The
 * collector's worker stops first, because the objects may be freed only once it has. The script
 * and code tables go while the objects still exist, since Script_Free takes its function prototype
 * off the collector's roots. Runtime_FreeGlobals then frees the objects and the registry, and the
 * builtin tables, hooks and plain settings follow.
 */
#include "runtime/runtime_state.h"

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/compare.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"
#include "runtime/game_options.h"
#include "runtime/gc.h"
#include "runtime/gc_worker.h"
#include "runtime/instance_world.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/object_builtins.h"
#include "runtime/profiler.h"
#include "runtime/random.h"
#include "runtime/runtime_globals.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_registry_state.h"
#include "runtime/vm_buffer.h"
#include "runtime/with_iterator.h"

void runtime::reset_state()
{
    GC_StopThread();
    // What refers to collector objects goes before the objects.
    with_list_clear();
    // Script_Free logs every call: only when there is something to free.
    if (Script_Count() > 0 || global_init_count() > 0 || script_function_prototype() != nullptr) Script_Free();
    Code_FreeTable();
    CompiledCode_Free();
    clear_code_records();
    set_pending_room_reader(nullptr);
    set_compiled_code_describer(nullptr);
    reset_error_state();
    set_error_report_names({});
    set_error_host_services({});
    set_interpreter_error_services({});
    reset_interpreter_state();
    set_compiled_code(true);
    error_event_context() = ErrorEventContext{};
    g_CurrentArguments = {};

    // The collector as at start-up: no objects, no shells, no registry, fresh generations.
    GC_ResetGenerations();
    // This also clears the mark that the globals are set up, so the next Runtime_InitGlobals runs
    // its table again instead of returning at once.
    Runtime_FreeGlobals();
    gc_switches = GCSwitches{};
    GC_SetNewObjectGeneration(0);
    set_game_running(false);

    Builtin_FreeTable();
    set_script_finder(nullptr);
    set_extension_finder(nullptr);
    BuiltinVar_FreeTable();
    Variable_InitTables(0, 0);
    free_names(legacy_variable_names());
    set_legacy_variable_names(false);
    set_global_slots_provider(nullptr);
    forget_cached_length_id();
    forget_member_ids();
    set_script_services({});
    set_instance_world(nullptr);
    g_CurrentOwner = 0;
    g_ArrayCopyOnWrite = true;
    g_VMErrorSuppress = false;
    g_VMErrorSeen = false;

    options() = GameOptions{};
    set_second_generation(false);
    set_loaded_game_file(FileView{});
    clear_bad_chunk();
    set_exit_code(0);
    configure_consoles({});
    set_message_box(nullptr);
    set_message_pump(nullptr);
    set_manual_clock(nullptr);
    Profiler::Free();
    sleep_margin_ms = 10;
    MemoryManager_OutOfMemoryHandler = nullptr;
    // Runtime_FreeGlobals leaves the generator alone, as its row has no tear-down. Seed 0 is what
    // set-up gives too, so a test starts from the same seed with or without Runtime_InitGlobals.
    Random_SetSeed(0);
    MathEpsilon = 0.00001;
}
