// The main window's size fit, request and procedure.
#include "host/window.h"

#include "data/game_header.h"
#include "host/code_error_dialog.h"
#include "host/command_line.h"
#include "host/error_dialog.h"
#include "host/event_phases.h"
#include "host/gamepad.h"
#include "host/options.h"
#include "host/platform_builtins.h"
#include "host/splash_drawing.h"
#include "host/startup.h"
#include "platform/window.h"
#include "render/display.h"
#include "runtime/console.h"

namespace host {

namespace {

using platform::main_window::WindowEvent;

WindowProcState g_proc;
WindowInputHandler g_input = nullptr;

constexpr int32_t kKeycodeReturn = '\r';

// A size change of the window: the display resizes its back buffer after the countdown.
void on_resized(int32_t width, int32_t height)
{
    if (Window_GetFullscreen() || Display_IsResizing()) return;
    if (Display_GetResetCountdown() > 0) return;
    if (width > 0 && height > 0)
        Display_SetPendingSize(width, height);
    else
        Display_SetPendingSize(-1, -1);
    Display_SetResetCountdown(kResetFrames);
}

void on_focus(bool focus)
{
    g_proc.focus = focus;
    Display_SetWindowActive(focus);
}

void on_mouse_button(const WindowEvent& event)
{
    g_proc.mouse_x = event.x;
    g_proc.mouse_y = event.y;
    if (event.kind == WindowEvent::Kind::MouseDown) {
        if (g_proc.capture_count++ == 0) platform::window::capture_mouse(true);
    } else if (g_proc.capture_count-- <= 1) {
        // Stays captured until the last held button is released.
        g_proc.capture_count = 0;
        platform::window::capture_mouse(false);
    }
}

}  // namespace

WindowFit window_fit(int32_t width, int32_t height, uint32_t option_flags, int32_t screen_width, int32_t screen_height,
                     int32_t caption_height, int32_t frame_height)
{
    WindowFit fit;
    const bool keep_aspect = (option_flags & kFlagKeepAspect) != 0;
    if (width > screen_width) {
        if (keep_aspect) height = int32_t(float(height) * (float(screen_width) / float(width)));
        width = screen_width;
    }
    int32_t usable = screen_height;
    if ((option_flags & kFlagBorderless) == 0) usable -= caption_height + 2 * frame_height;
    if (height > usable) {
        if (keep_aspect) width = int32_t(float(width) * (float(usable) / float(height)));
        height = usable;
    }
    fit.width = width;
    fit.height = height;
    if ((option_flags & kFlagBorderless) != 0)
        fit.style = kStylePopup;
    else
        fit.style = (option_flags & kFlagResizable) != 0 ? kStyleOverlapped : kStyleFixed;
    if ((option_flags & kFlagFullscreen) != 0) {
        fit.fullscreen = true;
        fit.style = kStylePopup;
    }
    return fit;
}

platform::main_window::WindowRequest window_request(int32_t width, int32_t height, bool headless)
{
    const data::GameHeader& header = data::game_header();
    platform::main_window::WindowRequest request;
    request.headless = headless;
    int32_t screen_width = 0, screen_height = 0;
    platform::window::usable_screen(nullptr, &screen_width, &screen_height);
    // The frame of a window manager is not known before the window exists; the usable bounds
    // already leave out panels.
    const WindowFit fit = window_fit(width, height, header.option_flags, screen_width, screen_height, 0, 0);
    request.width = fit.width;
    request.height = fit.height;
    request.borderless = fit.style == kStylePopup;
    request.resizable = fit.style == kStyleOverlapped;
    request.fullscreen = fit.fullscreen;
    request.title = "";
    return request;
}

const WindowProcState& window_proc_state() { return g_proc; }

void set_window_input_handler(WindowInputHandler handler) { g_input = handler; }

void install_window_procedure()
{
    platform::main_window::set_event_sink(Window_Proc);
    if (command_line().headless) return;
    set_error_dialog_provider(code_error_dialog_show);
    install_splash_drawer();
}

}  // namespace host

void* Window_Create(int32_t width, int32_t height, const char* caption, bool headless, std::string* error)
{
    host::install_window_procedure();
    // The usable size of the screen is known once the video is up; the fit needs it.
    platform::main_window::start_video(headless, nullptr);
    const platform::main_window::WindowRequest request = host::window_request(width, height, headless);
    StartupConsole->Output("AdjustWindowRectEx\n");
    StartupConsole->Output("RegisterClassEx\n");
    StartupConsole->Output("CreateWindowEx\n");
    void* window = platform::main_window::create(request, error);
    if (window == nullptr) {
        StartupConsole->Output("Failed to create mainwindow\n");
        return nullptr;
    }
    Window_SetBaseSize(width, height);
    // The operations below act on host::main_window(), which the caller sets from the result;
    // the title and the cursor are applied here directly.
    platform::window::set_title(window, caption != nullptr ? caption : "");
    const bool arrow = (data::game_header().option_flags & host::kFlagShowCursor) != 0 && runtime::options().show_cursor;
    if (!headless) platform::window::set_cursor(arrow ? 0 : 1);
    host::window_created(caption, arrow ? 0 : -1, request.fullscreen);
    return window;
}

void Window_Proc(const platform::main_window::WindowEvent& event)
{
    using Kind = platform::main_window::WindowEvent::Kind;
    using host::g_proc;
    switch (event.kind) {
    case Kind::Close:
        // The window stays; the main loop ends on the quit that pump_events reports. Only the
        // window's own close says so: the quit request that follows it, and one from a signal,
        // end the loop silently.
        OutputConsole_Printf("###game_end###254\n");
        return;
    case Kind::Quit: return;
    case Kind::Resized: host::on_resized(event.width, event.height); return;
    case Kind::FocusGained:
    case Kind::FocusLost:
        host::on_focus(event.kind == Kind::FocusGained);
        if (event.kind == Kind::FocusLost) {
            Gamepad_OnFocusLost();
            // SDL reports the loss of activation to another program (its own message boxes run
            // while the window is blocked and bring no event here).
            Pause_RegisterEvent();
        }
        break;
    case Kind::DeviceAdded:
    case Kind::DeviceRemoved:
        Joystick_Rescan();
        Gamepad_Rescan();
        break;
    case Kind::KeyDown:
        // Alt+Enter switches fullscreen when the game allows it; the key is taken either way.
        if (event.keycode == host::kKeycodeReturn && (event.modifiers & 2) != 0) {
            if (!event.repeat && runtime::options().fullscreen_switching) Window_SetFullscreen(!Window_GetFullscreen());
            return;
        }
        break;
    case Kind::MouseMove:
        g_proc.mouse_x = event.x;
        g_proc.mouse_y = event.y;
        break;
    case Kind::MouseDown:
    case Kind::MouseUp: host::on_mouse_button(event); break;
    case Kind::Wheel:
        if (event.wheel == 0) return;
        break;
    default: break;
    }
    if (host::g_input != nullptr) host::g_input(event);
}

void Window_BringToFront() { platform::window::bring_to_front(host::main_window()); }

void Host_PostQuit() { platform::main_window::post_quit(); }
