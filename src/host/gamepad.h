// The gamepad device table: one GamepadDevice per slot, the readings game code sees (buttons with
// a per-pad threshold, pressed and released edges, axes after a per-pad dead zone, hats), the
// control codes (32769.. buttons, 32785.. axes) translated per slot, and the "gamepad discovered"
// and "gamepad lost" system events (asynchronous event 75) when a slot's connected state changes.
//
// Slots and what feeds them (platform/gamepad.h):
//  - 0 to 3: game controllers, read in the fixed pad layout (16 buttons, 4 axes); a controller
//    takes the lowest free slot when it arrives and keeps it while attached;
//  - 4 to 11: other joysticks, read raw (or through a registry mapping found by the device's
//    product GUID, vendor and product in the DirectInput form), record k always in slot 4 + k,
//    records reused last-freed first so that a joystick plugged out and in again gets its slot
//    back. "-nodirectinput" leaves these slots out (a table of 4).
// The pad slots are read only while the main window is active (a headless window counts as
// active); while it is not, every step still moves the current readings into the previous ones,
// so a press is seen once and not on every inactive step, and the motors are stopped when the
// focus goes.
//
// Ownership: the table owns its records; a record owns its arrays and its mapping when the mapping
// is not in the registry. Thread: main thread only.
// Failure: reads of a bad index give 0 or false; a device that cannot be read is reported lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GamepadMapping;

class GamepadDevice {
public:
    GamepadDevice(int32_t buttons, int32_t axes);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    void SetConnected(bool state);
    bool IsConnected() const { return connected; }
    // Previous takes current; then the given arrays (null: unchanged) become current.
    void SetState(const float* buttons, const float* axes);
    void SetStateWithHats(const float* buttons, const float* axes, const int32_t* hats);
    void Resize(int32_t buttons, int32_t axes);
    void ResizeWithHats(int32_t buttons, int32_t axes, int32_t hats);
    // The GUID text from 16 bytes, and the registry's mapping for it.
    void SetGuid(const uint8_t guid[16]);
    void SetDescription(const char* text);
    void SetVibration(float left, float right);
    // The mapping the pad uses, replacing (and freeing, when owned) the old one.
    void SetMapping(GamepadMapping* mapping);

    bool ButtonDown(int32_t index) const;
    bool ButtonPressed(int32_t index) const;
    bool ButtonReleased(int32_t index) const;
    float ButtonValue(int32_t index) const;
    float AxisValue(int32_t index) const;
    int32_t HatValue(int32_t index) const;
    int32_t ButtonCount() const { return connected ? buttonCount : 0; }
    int32_t AxisCount() const { return connected ? axisCount : 0; }
    int32_t HatCount() const { return connected ? hatCount : 0; }

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    std::vector<float> previousButtons, currentButtons, currentAxes, previousAxes;
    std::vector<int32_t> currentHats, previousHats;
    GamepadMapping* mapping = nullptr;
    std::string guid;   // empty: none
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;
    float leftMotor = 0.0f, rightMotor = 0.0f;
    std::string description;

private:
    float axis_as_button(int32_t index, const std::vector<float>& axes) const;
    void clear_values();
};

// ---- the table ----
void Gamepad_SetCount(int32_t count);
int32_t Gamepad_GetCount();
// The record of a slot; null outside 0..count-1.
GamepadDevice* Gamepad_Get(int32_t slot);
// Control codes to the slot's button or axis index (codes below 32768 are indices already).
int32_t Gamepad_TranslateButton(int32_t slot, int32_t code);
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code);
// Posts "gamepad discovered" for every connected slot, in slot order (restart).
void Gamepad_PostDiscoveredForAll();

// ---- the back end ----
// Starts the platform's pad support (the end of the builtin registration).
void Gamepad_LoadBackEnd();
bool Gamepad_IsSupported();
// Prints "!!!!! %s not found. Gamepad support disabled" once per run when unsupported.
void Gamepad_WarnIfUnsupported();
// The mappings, once per run: the built-in text, "gamecontrollerdb.txt" (save area, else the
// game's folder), then SDL_GAMECONTROLLERCONFIG; each newer than the one before.
void Gamepad_LoadMappings();
// Loads the mappings, sizes the table (12, or 4 with "-nodirectinput"), makes the records and
// scans once (window creation).
void Gamepad_InitTable();
// Device change: connects new devices to slots and disconnects the ones that went.
void Gamepad_Rescan();
// The per-step poll (the input update): Gamepad_Poll with whether the main window is active.
void Gamepad_Update();
// Reads the devices: joysticks always, pads only while the window is active.
void Gamepad_Poll(bool windowActive);
// The window lost the focus: the motors stop.
void Gamepad_OnFocusLost();
// Destroys every record, sets the count to 0 and stops the platform's pad support.
void Gamepad_Shutdown();
// Back to the state before the first registration (tests): records, registry and platform.
void Gamepad_ResetState();

// Registers the 29 gamepad builtins and starts the back end ("Gamepad.."). The mappings are read
// when the window is made (Gamepad_InitTable): the save area the file may lie in is ready then.
void Gamepad_RegisterBuiltins();
