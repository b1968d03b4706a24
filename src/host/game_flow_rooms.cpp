/*
 * Takes a game from the reset of its values through the first room and later room changes to its
 * end. First rooms and switches both pass through Run_StartRoom, so the observer hears of either.
 * PendingRoomCode is the shared state: a room index left there by events is acted on after the
 * first room has started. Run_Start begins the game only in run state 0, then resets the frame
 * counters.
 */
#include "host/game_flow_rooms.h"

#include "audio/audio_module.h"
#include "data/game_header.h"
#include "debug/debug_link.h"
#include "host/debug_file.h"
#include "host/entry.h"
#include "host/extensions.h"
#include "host/frame_loop.h"
#include "host/options.h"
#include "host/profiling.h"
#include "host/run_state.h"
#include "host/step.h"
#include "host/window.h"
#include "net/socket_table.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/gpu_state.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"
#include "runtime/gc.h"
#include "sprites/text.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/room_table.h"

void Run_ResetGameState()
{
    Text_ResetDrawState();
    if (runtime::second_generation()) {
        Draw_SetColour(runtime::options().default_draw_colour);
        // Without a speed in the header the clock gets 0, which makes it measure the rate.
        GameClock::SetSpeed(data::game_header().has_game_speed ? data::game_header().game_speed : 0.0);
    }
    Runner_ResetGameGlobals();
    Window_SetCursor(runtime::options().show_cursor ? 0 : -1);
    GPUState_SetTextureInterpolation(Display_GetTextureInterpolation());
}

namespace {

host::RoomStartObserver g_room_start_observer = nullptr;

}  // namespace

void host::set_room_start_observer(RoomStartObserver observer) { g_room_start_observer = observer; }

void Run_StartRoom(int32_t index, bool gameStarting)
{
    if (g_room_start_observer != nullptr) g_room_start_observer(index);
    Room_Start(index, gameStarting);
}

void Run_EndRoom(bool gameEnding) { Room_End(gameEnding); }

void Run_SwitchRoom(int32_t index)
{
    Run_EndRoom(false);
    Run_StartRoom(index, false);
}

void Run_GameStart()
{
    world::room_services().update_active_lists = UpdateActiveLists;
    ObjectLists_Build();
    if (!Extension_RunInitFunctions()) return;
    const int32_t rooms = Room_GetCount();
    // Sized by the highest index: 5 rooms need index 4.
    if (rooms > 0) PersistentRoomCopies.EnsureIndex(rooms - 1);
    CarriedInstances.Clear();
    // Both codes mean the first room here; any other value, such as an index set beforehand, is
    // kept and range-checked below.
    if (PendingRoomCode == runtime::kPendingRoomNone || PendingRoomCode == runtime::kPendingRoomRestart)
        PendingRoomCode = Room_GetFirst();
    // A game without rooms has nothing to start.
    if (PendingRoomCode < 0 || PendingRoomCode >= rooms) {
        PendingRoomCode = runtime::kPendingRoomNone;
        return;
    }
    // Kept because the create events may overwrite PendingRoomCode, while the log line still needs
    // the room being left.
    const int32_t first = PendingRoomCode;
    Run_StartRoom(first, true);
    // A room change asked for by the first room's create events is made before the first frame.
    if (PendingRoomCode >= 0) {
        if (host::debugger_events_logged()) {
            const Room* from = Room_Get(first);
            const Room* to = Room_Get(PendingRoomCode);
            debug::Debug_LogEvent(2, "Room switch from %s to %s", from != nullptr && from->name != nullptr ? from->name : "<null>",
                                  to != nullptr && to->name != nullptr ? to->name : "<null>");
        }
        // Done once and not in a loop: a request made during this switch is not followed here.
        Run_SwitchRoom(PendingRoomCode);
    }
}

void Run_GameEnd()
{
    // Comes first, while a room is still current and the room copies still exist.
    Run_EndRoom(true);
    PersistentRoomCopies.FreeAll();
    world::set_current_room(nullptr, -1);
    if (!Extension_RunFinalFunctions()) return;
    Audio_StopAll();
    Network_FreeAllSockets();
    GPUState_Reset();
    GC_Step(GC_OLDEST_GENERATION);
}

void Run_Start()
{
    if (host::run_state() == 0) {
        host::set_run_state(1);
        Run_GameStart();
    }
    host::FrameState& frame = host::frame_state();
    frame.held = false;
    // Read after the game start, so the time spent on the first room does not count toward the
    // first frame or second.
    const int64_t now = host::frame_now();
    frame.frameStart = now;
    frame.secondStart = now;
    frame.frameCount = 0;
    frame.fps = 0;
    Runner_ProcessMessages();
    OutputConsole.Output("**********************************.\n");
    OutputConsole.Output("Entering main loop.\n");
    OutputConsole.Output("**********************************.\n");
    host::start_profiler();
}
