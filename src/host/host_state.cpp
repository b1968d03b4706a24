/*
 * Puts the host's global state back to its start-up values in one fixed sequence. Most steps
 * assign a default-constructed value or call the reset of the module that owns the state; handlers
 * and observers are set to null.
 */
#include "host/host_state.h"
#include "host/input_recording.h"

#include "host/async_queue.h"
#include "host/code_error_dialog.h"
#include "host/dialogs.h"
#include "host/command_line.h"
#include "host/data_file.h"
#include "host/entry.h"
#include "host/event_phases.h"
#include "host/extensions.h"
#include "host/frame_loop.h"
#include "host/gamepad.h"
#include "host/game_flow_rooms.h"
#include "host/gestures.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host/platform_builtins.h"
#include "host/run_state.h"
#include "host/saved_game.h"
#include "host/step.h"
#include "host/tag_manager.h"
#include "host/window.h"

void host::reset_state()
{
    // Runs while the current data-file hooks are still installed; they are replaced in the next
    // step.
    GameData_Free();
    game_data_hooks() = GameDataHooks{};
    set_run_state(0);
    // Taken from a function rather than an empty value, so the frame loop has its default services
    // again.
    frame_loop_services() = default_frame_loop_services();
    frame_state() = FrameState{};
    step_services() = StepServices{};
    input_state() = InputState{};
    event_phases_reset();
    event_phase_services().device_mouse = nullptr;
    async_queue_free_all();
    dialog_reset();
    reset_pause_state();
    set_break_on_error(false);
    tag_manager_reset();
    Extension_Reset();
    set_asset_name_lookup(nullptr);
    set_room_start_observer(nullptr);
    set_main_loop_driver(nullptr);
    reset_window_state();
    set_window_input_handler(nullptr);
    Window_ClearAllViewMappings();
    Window_MappingDisplay() = WindowMappingDisplay{};
    IO_ResetState();
    reset_saved_game_state();
    InputRecord_Close();
    Input_Recorder().Reset();
    Gesture_Shutdown();
    host::gesture_settings() = host::GestureSettings{};
    Gamepad_ResetState();
    // The parameter list and the parsed options are separate state, so both are cleared, and
    // before the consoles are configured from them.
    CommandLine_Parse("");  // empties the parameter list
    command_line() = CommandLineOptions{};
    configure_consoles_from_command_line();
    reset_bundle_directory();
}
