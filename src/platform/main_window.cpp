/*
 * Connects SDL's video and event queue to one registered sink. A window is made only once
 * start_video has brought the video up; create does that itself. pump_events then polls the queue,
 * passes each event through translate and hands the ones it accepts to the sink. Three file-level
 * variables carry the state between calls: whether video is up, the sink, and a quit waiting for
 * the next pump. They have no lock, so all calls belong on one thread.
 */
#include "platform/main_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::main_window {

namespace {

// Set once by a successful start_video and not cleared again, so destroying a window leaves it
// true.
bool g_video = false;
EventSink g_sink = nullptr;
// Kept outside SDL's queue, so that a quit can be posted and collected even while video is down.
bool g_quit_posted = false;

}  // namespace

bool start_video(bool headless, std::string* error)
{
    // A later call ends here whatever its `headless` says: the driver picked by the first
    // successful call stays in use.
    if (g_video) return true;
    // An explicit SDL_VIDEODRIVER wins (tests pick "offscreen" or "x11" themselves).
    if (headless && std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // A touch is its own pointer device: SDL must not also report it as the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // SDL reads the driver hint while the subsystem starts, so it must be set before this call. On
    // failure g_video stays false and a later call tries again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error != nullptr) *error = SDL_GetError();
        return false;
    }
    g_video = true;
    // SDL unloads the GL library when its last GL window is destroyed. Holding one load of our
    // own keeps the driver in the process as long as the video is up (see the header).
    if (!headless) SDL_GL_LoadLibrary(nullptr);
    return true;
}

namespace {

// Packs SDL's key state into the low bits of WindowEvent::modifiers. Each KMOD mask covers the
// left and the right key, so left Ctrl with right Shift gives 4 | 1 = 5.
int32_t key_modifiers(Uint16 mod)
{
    int32_t bits = 0;
    if ((mod & KMOD_SHIFT) != 0) bits |= 1;
    if ((mod & KMOD_ALT) != 0) bits |= 2;
    if ((mod & KMOD_CTRL) != 0) bits |= 4;
    return bits;
}

// SDL numbers the middle button 2 and the right one 3; the game numbers them the other way.
int32_t game_button(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    // 0 means the button has no number in the game; translate then refuses the event.
    default: return 0;
    }
}

// The event in the window procedure's terms; false for events the procedure does not take.
bool translate(const SDL_Event& in, WindowEvent* out)
{
    using Kind = WindowEvent::Kind;
    // Each case fills only the fields of its kind. The rest keep their defaults because
    // pump_events passes a new WindowEvent for each event.
    switch (in.type) {
    case SDL_QUIT: out->kind = Kind::Quit; return true;
    case SDL_WINDOWEVENT:
        switch (in.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out->kind = Kind::Close; return true;
        // SDL sends this for size changes made by the user and by calls alike. Its separate
        // RESIZED event falls to the default below, so one change is not reported twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->kind = Kind::Resized;
            out->width = in.window.data1;
            out->height = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_MOVED:
            out->kind = Kind::Moved;
            out->x = in.window.data1;
            out->y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out->kind = Kind::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = Kind::FocusLost; return true;
        case SDL_WINDOWEVENT_MINIMIZED: out->kind = Kind::Minimised; return true;
        case SDL_WINDOWEVENT_RESTORED: out->kind = Kind::Restored; return true;
        default: return false;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->kind = in.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp;
        out->scancode = int32_t(in.key.keysym.scancode);
        out->keycode = int32_t(in.key.keysym.sym);
        out->repeat = in.key.repeat != 0;
        out->modifiers = key_modifiers(in.key.keysym.mod);
        return true;
    case SDL_TEXTINPUT:
        out->kind = Kind::Text;
        // The copy takes the whole array, which is valid only while both have the same size. The
        // last byte is then set to zero so that the text ends inside the array.
        static_assert(sizeof out->text == sizeof in.text.text);
        std::memcpy(out->text, in.text.text, sizeof out->text);
        out->text[sizeof out->text - 1] = '\0';
        return true;
    case SDL_MOUSEMOTION:
        out->kind = Kind::MouseMove;
        out->x = in.motion.x;
        out->y = in.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out->kind = in.type == SDL_MOUSEBUTTONDOWN ? Kind::MouseDown : Kind::MouseUp;
        out->button = game_button(in.button.button);
        out->x = in.button.x;
        out->y = in.button.y;
        // The fields are already filled when a button is refused, so a caller must ignore `out`
        // after false.
        return out->button != 0;
    case SDL_MOUSEWHEEL: {
        out->kind = Kind::Wheel;
        // With flipped scrolling SDL gives the opposite sign; negating it keeps positive as up, so
        // a flipped -1 becomes 1.
        out->wheel = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -in.wheel.y : in.wheel.y;
        out->modifiers = key_modifiers(SDL_GetModState());
        // Position and held buttons come from SDL's current mouse state, not from the wheel event.
        // The buttons use bits 3 to 5, above the three key bits: Ctrl with the left button gives 4
        // | 8 = 12.
        const Uint32 held = SDL_GetMouseState(&out->x, &out->y);
        if ((held & SDL_BUTTON_LMASK) != 0) out->modifiers |= 8;
        if ((held & SDL_BUTTON_RMASK) != 0) out->modifiers |= 16;
        if ((held & SDL_BUTTON_MMASK) != 0) out->modifiers |= 32;
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        out->kind = in.type == SDL_FINGERDOWN ? Kind::FingerDown : in.type == SDL_FINGERUP ? Kind::FingerUp : Kind::FingerMove;
        out->finger = static_cast<int64_t>(in.tfinger.fingerId);
        // SDL gives the contact as a fraction of the window.
        SDL_Window* window = SDL_GetWindowFromID(in.tfinger.windowID);
        // When the event's window id finds nothing, a focused window supplies the size. With no
        // window at all the size stays 0 by 0 and the contact is reported at 0, 0.
        if (window == nullptr) window = SDL_GetKeyboardFocus();
        if (window == nullptr) window = SDL_GetMouseFocus();
        int width = 0;
        int height = 0;
        if (window != nullptr) SDL_GetWindowSize(window, &width, &height);
        // A contact at 0.25 in a window 800 wide gives x = 200; the cast drops any fraction.
        out->x = static_cast<int32_t>(in.tfinger.x * static_cast<float>(width));
        out->y = static_cast<int32_t>(in.tfinger.y * static_cast<float>(height));
        return true;
    }
    // SDL treats a game controller as a joystick too, so one pad can reach the sink as two
    // DeviceAdded events.
    case SDL_JOYDEVICEADDED:
    case SDL_CONTROLLERDEVICEADDED: out->kind = Kind::DeviceAdded; return true;
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMOVED: out->kind = Kind::DeviceRemoved; return true;
    default: return false;
    }
}

}  // namespace

// pump_events reads the pointer again for each event, so a sink replaced from inside a sink call
// takes effect at the next event.
void set_event_sink(EventSink sink) { g_sink = sink; }

void* create(const WindowRequest& request, std::string* error)
{
    if (!start_video(request.headless, error)) return nullptr;
    const int width = std::max<int32_t>(request.width, 1);
    const int height = std::max<int32_t>(request.height, 1);
    // Headless windows get no GL surface: the renderer draws on its surfaceless device instead.
    Uint32 flags = request.headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (!request.headless) {
        if (request.borderless || request.fullscreen) flags |= SDL_WINDOW_BORDERLESS;
        if (request.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (request.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window = SDL_CreateWindow(request.title != nullptr ? request.title : "", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, width, height, flags);
    // The video stays up after a failed window, so the next create goes straight to making its
    // own.
    if (window == nullptr && error != nullptr) *error = SDL_GetError();
    return window;
}

void destroy(void* window)
{
    if (window != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

bool pump_events()
{
    // Read and cleared before the sink runs: one post_quit is reported by one pump, and one made
    // by the sink during this pump waits for the next.
    bool quit = g_quit_posted;
    g_quit_posted = false;
    if (!g_video) return quit;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        WindowEvent out;
        if (!translate(event, &out)) continue;
        // A quit does not end the loop: the sink still gets this event and the rest of the queue.
        if (out.kind == WindowEvent::Kind::Close || out.kind == WindowEvent::Kind::Quit) quit = true;
        if (g_sink != nullptr) g_sink(out);
    }
    return quit;
}

void post_quit() { g_quit_posted = true; }

bool video_started() { return g_video; }

}  // namespace platform::main_window
