// Gamepads and joysticks over SDL.
#include "platform/gamepad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace platform::gamepad {

namespace {

// When `controller` is set it owns `joystick`, so closing must go through the controller alone.
struct Open {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;   // the controller's own joystick when it is one
};

// A failure is remembered too: start does not try again until stop has put this back to -1.
int g_started = -1;   // -1 not tried, 0 failed, 1 up
std::map<int32_t, Open> g_open;
// These handles are separate from those in g_open, so a virtual device that devices() has listed
// is open twice and each handle is closed on its own.
std::map<int32_t, SDL_Joystick*> g_virtual;   // virtual devices, held open for their values

// The motor speeds a virtual device was sent last.
struct Motors {
    Uint16 low = 0, high = 0;
};
// Held by pointer because SDL keeps the address as the callback's userdata: it must exist before
// the id is known and must not move afterwards.
std::map<int32_t, std::unique_ptr<Motors>> g_motors;

// SDL calls this when a virtual device is told to rumble; virtual_rumble later reads the stored
// speeds. Zero reports success.
int SDLCALL record_rumble(void* userdata, Uint16 low, Uint16 high)
{
    auto* motors = static_cast<Motors*>(userdata);
    motors->low = low;
    motors->high = high;
    return 0;
}

// Indexes shift as devices come and go while an instance id stays with its device, so the index is
// looked up afresh before each use. Gives -1 once the device is gone.
int32_t device_index_of(int32_t id)
{
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

float stick(Sint16 value, bool negate)
{
    // The divisor maps -32768 to exactly -1 and 16384 to 0.5, while 32767 stays just below 1.
    // Negating after the conversion to float avoids overflow at -32768.
    float v = float(value) / 32768.0f;
    if (negate) v = -v;
    return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
}

// A trigger of 0..32767 as the byte value of a pad trigger, / 256.
float trigger(Sint16 value)
{
    // Full travel gives 255 / 256 = 0.99609375, not 1. Half travel, 16384, is about 127.504,
    // rounds to 128 and gives 0.5.
    const int32_t v = value < 0 ? 0 : value;
    return float(std::lround(double(v) * 255.0 / 32767.0)) / 256.0f;
}

}  // namespace

bool start()
{
    if (g_started >= 0) return g_started == 1;
    g_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0 ? 1 : 0;
    return g_started == 1;
}

void stop()
{
    // The order matters: virtual devices are detached before their motor records are freed, since
    // SDL holds those addresses, and every handle is closed before the subsystem shuts down.
    for (auto& [id, joystick] : g_virtual) {
        SDL_JoystickClose(joystick);
        const int32_t index = device_index_of(id);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    g_virtual.clear();
    g_motors.clear();
    for (auto& [id, open] : g_open) {
        if (open.controller != nullptr) SDL_GameControllerClose(open.controller);
        else if (open.joystick != nullptr) SDL_JoystickClose(open.joystick);
    }
    g_open.clear();
    if (g_started == 1) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    g_started = -1;
}

bool started() { return g_started == 1; }

bool window_system_headless()
{
    // Without a video subsystem there is no window at all; the "offscreen" and "dummy" drivers run
    // without showing one, so they count the same.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

void update()
{
    // The read functions return the state SDL gathered last, so this has to run before them to see
    // new input, values set on virtual devices included.
    if (g_started == 1) SDL_JoystickUpdate();
}

std::vector<DeviceInfo> devices()
{
    std::vector<DeviceInfo> list;
    if (g_started != 1) return list;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const int32_t id = SDL_JoystickGetDeviceInstanceID(i);
        // The device can vanish between the count and this call; SDL then gives a negative id.
        if (id < 0) continue;
        auto at = g_open.find(id);
        // A device is opened when first seen and its handle is reused on later calls. This is the
        // only place that fills g_open, so read_controller, read_joystick, rumble and close know
        // an id only after devices() has listed it.
        if (at == g_open.end()) {
            Open open;
            if (SDL_IsGameController(i)) {
                open.controller = SDL_GameControllerOpen(i);
                if (open.controller != nullptr) open.joystick = SDL_GameControllerGetJoystick(open.controller);
            } else {
                open.joystick = SDL_JoystickOpen(i);
            }
            // Nothing is stored for a device that would not open, so the next call tries it again.
            if (open.joystick == nullptr) continue;
            at = g_open.emplace(id, open).first;
        }
        SDL_Joystick* joystick = at->second.joystick;
        DeviceInfo info;
        info.id = id;
        info.controller = at->second.controller != nullptr;
        info.vendor = SDL_JoystickGetVendor(joystick);
        info.product = SDL_JoystickGetProduct(joystick);
        const char* name = SDL_JoystickName(joystick);
        info.name = name != nullptr ? name : "";
        info.buttons = SDL_JoystickNumButtons(joystick);
        info.axes = SDL_JoystickNumAxes(joystick);
        info.hats = SDL_JoystickNumHats(joystick);
        switch (SDL_JoystickGetType(joystick)) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER: info.subtype = 1; break;
        case SDL_JOYSTICK_TYPE_WHEEL: info.subtype = 2; break;
        case SDL_JOYSTICK_TYPE_ARCADE_STICK: info.subtype = 3; break;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK: info.subtype = 4; break;
        case SDL_JOYSTICK_TYPE_DANCE_PAD: info.subtype = 5; break;
        case SDL_JOYSTICK_TYPE_GUITAR: info.subtype = 6; break;
        case SDL_JOYSTICK_TYPE_DRUM_KIT: info.subtype = 8; break;
        case SDL_JOYSTICK_TYPE_ARCADE_PAD: info.subtype = 19; break;
        default: info.subtype = 0; break;
        }
        list.push_back(std::move(info));
    }
    return list;
}

void close(int32_t id)
{
    // An unknown id is ignored. A device that is still plugged in is opened again by the next
    // devices() call.
    auto at = g_open.find(id);
    if (at == g_open.end()) return;
    if (at->second.controller != nullptr) SDL_GameControllerClose(at->second.controller);
    else SDL_JoystickClose(at->second.joystick);
    g_open.erase(at);
}

bool read_controller(int32_t id, float buttons[16], float axes[4])
{
    auto at = g_open.find(id);
    if (at == g_open.end() || at->second.controller == nullptr) return false;
    SDL_GameController* c = at->second.controller;
    // An unplugged pad keeps its entry until close is called. The read then fails and leaves the
    // caller's arrays untouched.
    if (SDL_GameControllerGetAttached(c) != SDL_TRUE) return false;
    // The position in this table is the index in `buttons`. Slots 10 and 11 have no SDL button;
    // the loop sets them to 0 and the trigger axes fill them afterwards, so those lines must stay
    // below the loop.
    static const SDL_GameControllerButton kBits[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,      SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
    };
    for (int i = 0; i < 16; ++i)
        buttons[i] = kBits[i] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kBits[i]) != 0 ? 1.0f : 0.0f;
    buttons[10] = trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    buttons[11] = trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    axes[0] = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX), false);
    // SDL's vertical axes grow downwards; negating makes up positive.
    axes[1] = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), true);
    axes[2] = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX), false);
    axes[3] = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY), true);
    return true;
}

bool read_joystick(int32_t id, std::vector<float>* buttons, std::vector<float>* axes, std::vector<int32_t>* hats)
{
    auto at = g_open.find(id);
    if (at == g_open.end()) return false;
    SDL_Joystick* j = at->second.joystick;
    if (SDL_JoystickGetAttached(j) != SDL_TRUE) return false;
    // SDL reports an error as a negative count, which would turn into a huge size without the max.
    buttons->assign(size_t(std::max(0, SDL_JoystickNumButtons(j))), 0.0f);
    axes->assign(size_t(std::max(0, SDL_JoystickNumAxes(j))), 0.0f);
    hats->assign(size_t(std::max(0, SDL_JoystickNumHats(j))), 0);
    for (size_t i = 0; i < buttons->size(); ++i) (*buttons)[i] = SDL_JoystickGetButton(j, int(i)) != 0 ? 1.0f : 0.0f;
    for (size_t i = 0; i < axes->size(); ++i) (*axes)[i] = stick(SDL_JoystickGetAxis(j, int(i)), false);
    // The four low bits are SDL's directions: up 1, right 2, down 4, left 8. Up and right together
    // give 3.
    for (size_t i = 0; i < hats->size(); ++i) (*hats)[i] = SDL_JoystickGetHat(j, int(i)) & 15;
    return true;
}

void rumble(int32_t id, float left, float right)
{
    auto at = g_open.find(id);
    if (at == g_open.end()) return;
    // Values outside 0..1 are clamped first, so the result fits 16 bits; 0.5 becomes 32768.
    const auto motor = [](float v) { return Uint16(std::lround(double(v < 0 ? 0 : v > 1 ? 1 : v) * 65535.0)); };
    // The effect ends by itself after 1000 milliseconds, so a longer rumble must be sent again.
    // For a virtual device this ends up in record_rumble.
    SDL_JoystickRumble(at->second.joystick, motor(left), motor(right), 1000);
}

int32_t attach_virtual(const VirtualDevice& device, std::string* error)
{
    if (!start()) {
        if (error != nullptr) *error = SDL_GetError();
        return -1;
    }
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.vendor_id = device.vendor;
    desc.product_id = device.product;
    desc.name = device.name;
    // A controller gets SDL's full set of axes and buttons, whatever counts the caller gave, and
    // no hats since the description was zeroed.
    if (device.controller) {
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    } else {
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = Uint16(device.axes);
        desc.nbuttons = Uint16(device.buttons);
        desc.nhats = Uint16(device.hats);
    }
    auto motors = std::make_unique<Motors>();
    // The record stays owned here until the device is open; each failure return below frees it.
    desc.userdata = motors.get();
    desc.Rumble = record_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        if (error != nullptr) *error = SDL_GetError();
        return -1;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) {
        if (error != nullptr) *error = SDL_GetError();
        // Without this a failed call would leave a device attached that no id leads to.
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    const int32_t id = SDL_JoystickInstanceID(joystick);
    g_virtual[id] = joystick;
    g_motors[id] = std::move(motors);
    return id;
}

bool detach_virtual(int32_t id)
{
    auto at = g_virtual.find(id);
    if (at == g_virtual.end()) return false;
    SDL_JoystickClose(at->second);
    g_virtual.erase(at);
    const int32_t index = device_index_of(id);
    const bool detached = index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
    // Freed last, because SDL may use the address until the device is detached.
    g_motors.erase(id);
    return detached;
}

bool set_virtual_button(int32_t id, int32_t button, bool down)
{
    auto at = g_virtual.find(id);
    return at != g_virtual.end() && SDL_JoystickSetVirtualButton(at->second, button, down ? 1 : 0) == 0;
}

bool set_virtual_axis(int32_t id, int32_t axis, int16_t value)
{
    auto at = g_virtual.find(id);
    return at != g_virtual.end() && SDL_JoystickSetVirtualAxis(at->second, axis, value) == 0;
}

bool set_virtual_hat(int32_t id, int32_t hat, uint8_t mask)
{
    auto at = g_virtual.find(id);
    return at != g_virtual.end() && SDL_JoystickSetVirtualHat(at->second, hat, mask) == 0;
}

bool virtual_rumble(int32_t id, uint16_t* low, uint16_t* high)
{
    // Both speeds are 0 until the first rumble, and reading does not reset them.
    auto at = g_motors.find(id);
    if (at == g_motors.end()) return false;
    *low = at->second->low;
    *high = at->second->high;
    return true;
}

}  // namespace platform::gamepad
