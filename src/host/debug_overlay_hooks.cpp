// The debug overlay's services from the host: see debug_overlay_hooks.h.
#include "host/debug_overlay_hooks.h"

#include "audio/audio_debug.h"
#include "data/game_header.h"
#include "host/command_line.h"
#include "host/keyboard_mouse.h"
#include "host/window.h"
#include "render/debug_overlay.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "runtime/game_options.h"

namespace host {

namespace {

// The mouse's window position scaled from the back buffer to the base size (integer arithmetic).
void overlay_pointer(int32_t* x, int32_t* y)
{
    // With a back buffer 1920 wide and a base width of 960, mouse x 500 becomes 500 * 960 / 1920 =
    // 250. Multiplying first keeps the ratio from truncating to 0. A back buffer size of 0 passes
    // the position through and avoids the division.
    const int32_t bw = Display_GetWidth(), bh = Display_GetHeight();
    *x = bw > 0 ? Window_GetMouseX() * Window_GetBaseWidth() / bw : Window_GetMouseX();
    *y = bh > 0 ? Window_GetMouseY() * Window_GetBaseHeight() / bh : Window_GetMouseY();
}

// Returns false before touching the outputs when the header has no game name.
bool overlay_game_line(const char** name, int32_t* major, int32_t* minor)
{
    const data::GameHeader& header = data::game_header();
    if (header.game_name == nullptr) return false;
    *name = header.game_name;
    *major = runtime::options().version_major;
    *minor = runtime::options().version_minor;
    return true;
}

}  // namespace

void connect_debug_overlay()
{
    render::DebugOverlayServices s;
    // The overlay gets the address of the flag word, not a copy of its value.
    s.flags = &command_line().debug_flags;
    s.pointer = overlay_pointer;
    s.tapped = [] { return IO_MouseButtonReleased(1, 0); };
    s.base_width = Window_GetBaseWidth;
    s.base_height = Window_GetBaseHeight;
    s.game_line = overlay_game_line;
    s.audio_debug_draw = ALu_DrawAudioDebug;
    s.audio_group_debug_draw = Audio_DrawSyncGroupDebug;
    render::DebugOverlay_SetServices(s);
    // The services are handed over before the frame hooks are installed, so no hook reaches the
    // overlay without them.
    g_RenderHooks.debug_overlay_frame_start = render::DebugOverlay_BeginFrame;
    g_RenderHooks.debug_overlay_draw = render::DebugOverlay_DrawFrame;
    g_RenderHooks.count_texture_bind = render::DebugOverlay_CountTextureBind;
}

}  // namespace host
