// Gamepads and joysticks over SDL's game controller and joystick APIs: which devices are attached,
// their readings, rumble, and virtual devices for tests.
//
// Two kinds of device:
//  - controllers: devices SDL knows a game-controller layout for (its own database, and the
//    mapping lines of SDL_GAMECONTROLLERCONFIG, which SDL reads itself). They are read in the
//    fixed pad layout: 16 buttons at the pad word's bit positions (d-pad up, down, left, right,
//    start, back, left stick, right stick, left shoulder, right shoulder, left trigger, right
//    trigger, A, B, X, Y), the triggers as their byte value / 256, and 4 stick axes as value /
//    32768 with up positive;
//  - joysticks: every other device, read raw: buttons 0 or 1, axes value / 32768 as SDL reports
//    them, hats as direction masks (1 up, 2 right, 4 down, 8 left).
// A device is named by SDL's instance id, which stays the same while it is attached.
//
// Thread: main thread only. Failure: start() is false when SDL's joystick support cannot start;
// every other call then finds no device and reads false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gamepad {

// Starts SDL's joystick and game-controller support once (later calls answer the first result).
bool start();
// Closes every open device and stops SDL's joystick support.
void stop();
bool started();

// True when the window system has no real focus to give (the offscreen and dummy video drivers,
// or no video at all): such a window counts as the active one.
bool window_system_headless();

struct DeviceInfo {
    int32_t id = -1;            // SDL instance id
    bool controller = false;    // read in the pad layout
    uint16_t vendor = 0, product = 0;
    std::string name;
    int32_t buttons = 0, axes = 0, hats = 0;   // raw counts (joysticks)
    // The kind of device in the pad subtype numbers: 1 gamepad, 2 wheel, 3 arcade stick, 4 flight
    // stick, 5 dance pad, 6 guitar, 8 drum kit, 19 arcade pad, 0 another or unknown kind.
    int32_t subtype = 0;
};

// Reads SDL's joystick state (virtual devices apply their pending values here).
void update();
// The attached devices, in SDL's device order; devices not yet open are opened.
std::vector<DeviceInfo> devices();
// Closes a device that is no longer wanted (no effect when it is not open).
void close(int32_t id);

// Reads a controller in the pad layout; false when it is gone or not a controller.
bool read_controller(int32_t id, float buttons[16], float axes[4]);
// Reads a joystick raw; the vectors take the device's counts. False when it is gone.
bool read_joystick(int32_t id, std::vector<float>* buttons, std::vector<float>* axes, std::vector<int32_t>* hats);
// Motor speeds 0..1 (low-frequency left, high-frequency right); 0 and 0 stops the motors.
void rumble(int32_t id, float left, float right);

// ---- virtual devices (tests and the game driver) ----
struct VirtualDevice {
    bool controller = true;     // a game controller (SDL's button and axis numbering) or a plain joystick
    int32_t buttons = 0, axes = 0, hats = 0;   // plain joysticks only
    uint16_t vendor = 0, product = 0;
    const char* name = "Virtual pad";
};
// Attaches a virtual device; its SDL instance id, or -1 with SDL's reason in `error`.
int32_t attach_virtual(const VirtualDevice& device, std::string* error);
bool detach_virtual(int32_t id);
// Sets a control of an attached virtual device; the value reaches readings at the next update().
// Controller buttons and axes use SDL's game-controller numbering (button 0 is A; axes 0..3 the
// sticks with y down positive, 4 and 5 the triggers 0..32767).
bool set_virtual_button(int32_t id, int32_t button, bool down);
bool set_virtual_axis(int32_t id, int32_t axis, int16_t value);
bool set_virtual_hat(int32_t id, int32_t hat, uint8_t mask);
// The motor speeds last sent to a virtual device (0..65535 each; false when it is not virtual).
bool virtual_rumble(int32_t id, uint16_t* low, uint16_t* high);

}  // namespace platform::gamepad
