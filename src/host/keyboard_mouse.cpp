// Keyboard and mouse: shadow state written by the window's messages, latched once per step.
#include "host/gamepad.h"
#include "host/keyboard_mouse.h"
#include "host/input_recording.h"

#include <cstring>

#include "host/event_phases.h"
#include "host/mouse_mapping.h"
#include "platform/input_translation.h"
#include "platform/utf8.h"

namespace {

// Gathers the input of device 0 between two steps. The message handlers write here as events
// arrive; IO_LatchWindowInput copies it into g_live and then empties the pressed, released and
// wheel flags, while the down flags last until a release or a clear. The game therefore sees keys
// and buttons change at the latch, however many messages came in between.
struct InputShadow {
    int32_t lastchar = 0;
    uint32_t string[IO_STRING_CAPACITY] = {};  // its length is the live one
    int32_t lastkey = 0, key = 0, previousKey = 0;
    uint8_t keyDown[IO_KEY_COUNT] = {};
    uint8_t keyReleased[IO_KEY_COUNT] = {};
    uint8_t keyPressed[IO_KEY_COUNT] = {};
    int32_t mouseLastButton = 0, mouseButton = 0;
    uint8_t mouseDown[IO_BUTTON_COUNT] = {};
    uint8_t mouseReleased[IO_BUTTON_COUNT] = {};
    uint8_t mousePressed[IO_BUTTON_COUNT] = {};
    uint8_t wheelUp = 0, wheelDown = 0;
    int32_t windowX = 0, windowY = 0;
};

InputState g_live;
// A clear has to reach both g_live and g_shadow: a down flag cleared only in g_live would come
// back from the shadow at the next latch.
InputShadow g_shadow;

// Touch contacts as pointer devices 1..9 (device 0 is the mouse): a contact holds button 1 of the
// lowest free device at its window position from down to up; a contact with none free is ignored.
struct TouchDevice {
    bool used = false;  // a finger holds the device
    int64_t finger = 0;
    // The two edges are kept apart from down so that a tap shorter than a step is not lost: after
    // a down and an up between two latches, down is false but pressed and released are both set.
    bool down = false, pressed = false, released = false;
    int32_t x = 0, y = 0;
};
TouchDevice g_touch[IO_DEVICE_COUNT];

TouchDevice* touch_of(int64_t finger)
{
    // A freed device keeps its old finger number, so used is tested as well; otherwise a lifted
    // finger could still match.
    for (int32_t d = 1; d < IO_DEVICE_COUNT; ++d)
        if (g_touch[d].used && g_touch[d].finger == finger) return &g_touch[d];
    return nullptr;
}

// Latches the touch devices into the live state.
void latch_touch()
{
    for (int32_t d = 1; d < IO_DEVICE_COUNT; ++d) {
        TouchDevice& t = g_touch[d];
        const int32_t i = d * IO_BUTTON_COUNT;
        g_live.mouseDown[i] = t.down ? 1 : 0;
        // Edges are only raised here, since IO_Update has already zeroed the live ones. If one
        // finger lifts and another takes the device between two latches, the step shows a press
        // and a release with the button still down.
        if (t.pressed) {
            g_live.mousePressed[i] = 1;
            g_live.mouseLastButton[d] = 1;
        }
        if (t.released) g_live.mouseReleased[i] = 1;
        g_live.mouseButton[d] = t.down ? 1 : 0;
        g_live.windowX[d] = t.x;
        g_live.windowY[d] = t.y;
        t.pressed = t.released = false;
    }
}
bool g_firstLatch = true;
InputPoint g_windowPoints[IO_INPUT_POINT_COUNT];
InputPoint g_stepPoints[IO_INPUT_POINT_COUNT];
VirtualKey g_virtualKeys[VIRTUAL_KEY_COUNT];
bool g_virtualKeysMade = false;
// One bit for each virtual key, set when the last update hit it; slot 10 is bit 2 of byte 1.
// Comparing these bits with the new hits gives the press and release edges.
uint8_t g_previousHits[VIRTUAL_KEY_COUNT / 8] = {};

constexpr int32_t kMaxTypedLength = 1023;
constexpr int32_t kMaxStringLength = IO_STRING_CAPACITY - 1;
constexpr int32_t kShift = 16, kLeftShift = 160, kRightShift = 161;

// The result need not be a valid key: a code out of range passes through unchanged, and a script
// may have stored any value in the map. Callers must check the range after the call, not before
// it.
int32_t mapped_key(int32_t virtualKey)
{
    if (virtualKey < 0 || virtualKey >= IO_KEY_COUNT) return virtualKey;
    return g_live.keyMap[virtualKey];
}

bool valid_button(int32_t button, int32_t device)
{
    return button >= 1 && button <= IO_BUTTON_COUNT && device >= 0 && device < IO_DEVICE_COUNT;
}

// Buttons count from 1 and devices from 0, all in one flat array. If a device had 3 buttons,
// button 2 of device 1 would be 1 * 3 + 2 - 1 = 4. Nothing is checked here, so the arguments must
// have passed valid_button or come from a bounded loop.
int32_t button_index(int32_t button, int32_t device) { return device * IO_BUTTON_COUNT + button - 1; }

void clear_device(int32_t device)
{
    g_live.mouseLastButton[device] = 0;
    g_live.mouseButton[device] = 0;
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) {
        const int32_t i = button_index(b, device);
        g_live.mouseDown[i] = g_live.mouseReleased[i] = g_live.mousePressed[i] = 0;
    }
    g_live.wheelUp[device] = g_live.wheelDown[device] = 0;
    if (device != 0) return;
    g_shadow.mouseLastButton = g_shadow.mouseButton = 0;
    std::memset(g_shadow.mouseDown, 0, sizeof g_shadow.mouseDown);
    std::memset(g_shadow.mouseReleased, 0, sizeof g_shadow.mouseReleased);
    std::memset(g_shadow.mousePressed, 0, sizeof g_shadow.mousePressed);
    g_shadow.wheelUp = g_shadow.wheelDown = 0;
}

// Clears the live and the shadow keys together but leaves the typed string alone. It does not
// publish; IO_Clear and IO_ClearKeyboard do that once they have finished.
void clear_keys()
{
    g_live.lastchar = g_live.lastkey = g_live.key = 0;
    g_live.anyKeyPressed = g_live.anyKeyReleased = g_live.anyKeyDown = 0;
    std::memset(g_live.keyDown, 0, sizeof g_live.keyDown);
    std::memset(g_live.keyPressed, 0, sizeof g_live.keyPressed);
    std::memset(g_live.keyReleased, 0, sizeof g_live.keyReleased);
    g_shadow.lastchar = g_shadow.lastkey = g_shadow.key = g_shadow.previousKey = 0;
    std::memset(g_shadow.keyDown, 0, sizeof g_shadow.keyDown);
    std::memset(g_shadow.keyPressed, 0, sizeof g_shadow.keyPressed);
    std::memset(g_shadow.keyReleased, 0, sizeof g_shadow.keyReleased);
}

// Appends one code point as UTF-8; false when it does not fit.
bool append_utf8(char* out, size_t capacity, size_t* used, uint32_t cp)
{
    if (cp >= 0x110000) return true;  // not a code point: left out
    char bytes[4];
    const size_t n = static_cast<size_t>(platform::utf8_encode(bytes, cp));
    // The >= keeps one byte free for the terminator: with capacity 8 and 4 bytes used, a 4-byte
    // code point is refused, while a 3-byte one still leaves room for the final zero.
    if (*used + n >= capacity) return false;
    std::memcpy(out + *used, bytes, n);
    *used += n;
    return true;
}

// The next code point of UTF-8 text, by the runner's decoder.
uint32_t next_code_point(const unsigned char** text) { return platform::utf8_decode(text); }

// Copies the live device-0 keys, buttons and wheel into the event phases' step record. The passes
// read the live state: a clear made by game code earlier in the step holds for the passes after it.
void publish_flags()
{
    host::InputState& phases = host::input_state();
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        phases.keyDown[k] = g_live.keyDown[k] != 0;
        phases.keyPressed[k] = g_live.keyPressed[k] != 0;
        phases.keyReleased[k] = g_live.keyReleased[k] != 0;
    }
    phases.anyKeyDown = g_live.anyKeyDown != 0;
    phases.anyKeyPressed = g_live.anyKeyPressed != 0;
    phases.anyKeyReleased = g_live.anyKeyReleased != 0;
    for (int32_t b = 1; b <= 3; ++b) {
        phases.buttonDown[b] = g_live.mouseDown[b - 1] != 0;
        phases.buttonPressed[b] = g_live.mousePressed[b - 1] != 0;
        phases.buttonReleased[b] = g_live.mouseReleased[b - 1] != 0;
    }
    phases.wheelUp = g_live.wheelUp[0] != 0;
    phases.wheelDown = g_live.wheelDown[0] != 0;
}

// Derives a sided Shift code from the physical key state and the shadow's Shift.
void derive_sided_shift(int32_t code)
{
    const bool held = platform::input::key_held_now(code);
    // The live flag still holds the previous latch. When left Shift goes down, slot 16 is set and
    // the key reads as held while slot 160 was 0, so down and pressed become 1. At the next latch
    // wasDown is true and pressed falls to 0. When the key goes up, down turns 0 and released is 1
    // for that latch.
    const bool wasDown = g_live.keyDown[code] != 0;
    if (held && g_shadow.keyDown[kShift] != 0) {
        g_shadow.keyDown[code] = 1;
        g_shadow.keyReleased[code] = 0;
        g_shadow.keyPressed[code] = wasDown != held ? 1 : 0;
    } else {
        g_shadow.keyDown[code] = 0;
        g_shadow.keyPressed[code] = 0;
        g_shadow.keyReleased[code] = wasDown != held ? 1 : 0;
    }
}

}  // namespace

InputState& IO_Live() { return g_live; }
InputPoint* IO_WindowInputPoints() { return g_windowPoints; }
// Reads the shadow, so it sees a button change as soon as the message is handled, before the next
// latch.
bool IO_ShadowMouseButtonDown(int32_t button)
{
    return button >= 1 && button <= IO_BUTTON_COUNT && g_shadow.mouseDown[button - 1] != 0;
}
InputPoint* IO_StepInputPoints() { return g_stepPoints; }

// ---- window messages ----

void IO_OnKeyDown(int32_t virtualKey, int32_t, bool repeat)
{
    const int32_t k = mapped_key(virtualKey);
    if (k < 0 || k >= IO_KEY_COUNT) return;
    // The old key must be saved before it is overwritten. Repeat messages pass through here too
    // and make previousKey equal to key, which IO_OnKeyUp allows for.
    g_shadow.previousKey = g_shadow.key;
    g_shadow.lastkey = k;
    g_shadow.key = k;
    // A press needs a slot that was up and a message that is not a repeat. If a script clears a
    // key that is still held, the next repeat marks it down again but does not count as a new
    // press.
    if (g_shadow.keyDown[k] == 0 && !repeat) g_shadow.keyPressed[k] = 1;
    g_shadow.keyDown[k] = 1;
}

void IO_OnKeyUp(int32_t virtualKey, int32_t)
{
    const int32_t k = mapped_key(virtualKey);
    if (k < 0 || k >= IO_KEY_COUNT) return;
    if (k == g_shadow.key) {
        const int32_t p = g_shadow.previousKey;
        // Falls back to the earlier key if that is still held. Hold 65, then 66, and release 66:
        // previousKey is 65 and down, so key becomes 65. Had 66 repeated, previousKey would be 66
        // as well, and its down flag is cleared only further below, so the p == k test turns that
        // case into 0.
        if (p >= 0 && p < IO_KEY_COUNT && g_shadow.keyDown[p] != 0) g_shadow.key = p == k ? 0 : p;
        else g_shadow.key = 0;
    }
    g_shadow.keyDown[k] = 0;
    g_shadow.keyReleased[k] = 1;
}

void IO_OnChar(int32_t character)
{
    g_shadow.lastchar = character;
    int32_t& length = g_live.stringLength;
    // Backspace removes the last character and does nothing on an empty string. Other codes below
    // 32, such as Enter (13), set lastchar but do not enter the text.
    if (character == 8) {
        if (length > 0) g_shadow.string[--length] = 0;
        return;
    }
    if (character < 32) return;
    // A full string drops its oldest character so the newest text is kept.
    if (length >= kMaxTypedLength) {
        // At length 1023, 1022 entries move down one place and the length drops to 1022. The new
        // character then takes index 1022, the terminator index 1023, and the length is 1023
        // again.
        std::memmove(g_shadow.string, g_shadow.string + 1, sizeof(uint32_t) * static_cast<size_t>(length - 1));
        --length;
    }
    g_shadow.string[length++] = static_cast<uint32_t>(character);
    g_shadow.string[length] = 0;
}

void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y)
{
    if (button < 1 || button > IO_BUTTON_COUNT) return;
    g_shadow.mouseLastButton = button;
    g_shadow.mouseButton = button;
    if (g_shadow.mouseDown[button - 1] == 0) g_shadow.mousePressed[button - 1] = 1;
    g_shadow.mouseDown[button - 1] = 1;
    if (button == 1) {
        // The top bit marks the point as active; it is the bit VirtualKey_Update looks for in a
        // step point. Only button 1 drives this point.
        g_windowPoints[0].state = static_cast<int32_t>(0x80000003u);
        g_windowPoints[0].x = x;
        g_windowPoints[0].y = y;
        g_windowPoints[0].word4 = 0;
    }
}

void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y)
{
    if (button < 1 || button > IO_BUTTON_COUNT) return;
    g_shadow.mouseButton = 0;
    g_shadow.mouseDown[button - 1] = 0;
    // Withdraws a press that was not latched yet, so a click that starts and ends between two
    // latches shows as a release alone. Keys and touch contacts keep both edges.
    g_shadow.mousePressed[button - 1] = 0;
    g_shadow.mouseReleased[button - 1] = 1;
    if (button == 1) {
        g_windowPoints[0].state = 0;
        g_windowPoints[0].x = x;
        g_windowPoints[0].y = y;
        g_windowPoints[0].word4 = 0;
    }
}

void IO_OnWheelUp(bool* handled)
{
    g_shadow.wheelUp = 1;
    if (handled != nullptr) *handled = true;
}

void IO_OnWheelDown(bool* handled)
{
    g_shadow.wheelDown = 1;
    if (handled != nullptr) *handled = true;
}

void IO_OnMouseMove(int32_t x, int32_t y)
{
    g_shadow.windowX = x;
    g_shadow.windowY = y;
}

void IO_OnFinger(int32_t phase, int64_t finger, int32_t x, int32_t y)
{
    TouchDevice* t = touch_of(finger);
    if (phase == 0) {
        if (t != nullptr) return;
        for (int32_t d = 1; d < IO_DEVICE_COUNT && t == nullptr; ++d)
            if (!g_touch[d].used) t = &g_touch[d];
        if (t == nullptr) return;  // every touch device is held
        t->used = true;
        t->finger = finger;
        t->down = true;
        t->pressed = true;
    }
    if (t == nullptr) return;
    t->x = x;
    t->y = y;
    // The position is stored before the lift is handled, so the release is reported at the
    // finger's final place. The device is free for another finger at once, even before the latch.
    if (phase == 2) {
        t->used = false;
        t->down = false;
        t->released = true;
    }
}

void IO_OnWindowEvent(const platform::main_window::WindowEvent& event)
{
    using Kind = platform::main_window::WindowEvent::Kind;
    static const platform::input::InputSink sink{IO_OnKeyDown, IO_OnKeyUp, IO_OnChar};
    switch (event.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
        platform::input::key_event(event.scancode, event.kind == Kind::KeyDown, event.repeat, event.modifiers, sink);
        break;
    case Kind::Text: platform::input::text_event(event.text, sink); break;
    case Kind::MouseMove: IO_OnMouseMove(event.x, event.y); break;
    case Kind::MouseDown: IO_OnMouseButtonDown(event.button, event.x, event.y); break;
    case Kind::MouseUp: IO_OnMouseButtonUp(event.button, event.x, event.y); break;
    case Kind::FingerDown: IO_OnFinger(0, event.finger, event.x, event.y); break;
    case Kind::FingerMove: IO_OnFinger(1, event.finger, event.x, event.y); break;
    case Kind::FingerUp: IO_OnFinger(2, event.finger, event.x, event.y); break;
    case Kind::Wheel:
        if (event.wheel > 0) IO_OnWheelUp(nullptr);
        if (event.wheel < 0) IO_OnWheelDown(nullptr);
        break;
    case Kind::FocusLost:
        // The release of a key or button held at this moment may go to another window, and the
        // flag would then stay down. The typed string and the touch contacts are kept.
        IO_ClearKeyboard();
        IO_ClearMouseDevice(0);
        break;
    default: break;
    }
}

// ---- per step ----

void IO_LatchWindowInput()
{
    // The first latch starts the other way round and seeds the shadow from g_live, so that values
    // placed in the live state before the first step are not wiped by the copies below. Of the
    // button arrays only the first IO_BUTTON_COUNT entries are taken, which are those of device 0.
    if (g_firstLatch) {
        g_firstLatch = false;
        g_shadow.lastchar = g_live.lastchar;
        std::memcpy(g_shadow.string, g_live.string, sizeof g_shadow.string);
        g_shadow.lastkey = g_live.lastkey;
        g_shadow.key = g_live.key;
        g_shadow.mouseLastButton = g_live.mouseLastButton[0];
        g_shadow.mouseButton = g_live.mouseButton[0];
        std::memcpy(g_shadow.mouseDown, g_live.mouseDown, IO_BUTTON_COUNT);
        std::memcpy(g_shadow.mouseReleased, g_live.mouseReleased, IO_BUTTON_COUNT);
        std::memcpy(g_shadow.mousePressed, g_live.mousePressed, IO_BUTTON_COUNT);
        std::memcpy(g_shadow.keyDown, g_live.keyDown, IO_KEY_COUNT);
        std::memcpy(g_shadow.keyReleased, g_live.keyReleased, IO_KEY_COUNT);
        std::memcpy(g_shadow.keyPressed, g_live.keyPressed, IO_KEY_COUNT);
        g_shadow.wheelUp = g_live.wheelUp[0];
        g_shadow.wheelDown = g_live.wheelDown[0];
    }

    platform::input::cursor_screen_position(&g_live.cursorScreenX, &g_live.cursorScreenY);
    g_live.windowX[0] = g_live.cursorWindowX = g_windowPoints[0].x = g_shadow.windowX;
    g_live.windowY[0] = g_live.cursorWindowY = g_windowPoints[0].y = g_shadow.windowY;
    g_windowPoints[0].word4 = 0;

    // Must run before the copies below: it reads the previous state from g_live and writes shadow
    // slots that the copies carry over. Run after them, the new down state would reach the game a
    // step late.
    derive_sided_shift(kLeftShift);
    derive_sided_shift(kRightShift);

    g_live.lastchar = g_shadow.lastchar;
    std::memcpy(g_live.string, g_shadow.string, sizeof g_live.string);
    g_live.lastkey = g_shadow.lastkey;
    g_live.key = g_shadow.key;
    std::memcpy(g_live.keyDown, g_shadow.keyDown, IO_KEY_COUNT);
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        // The down flags are replaced as a whole, but edges are only raised, so one already set in
        // g_live is kept.
        if (g_shadow.keyPressed[k] != 0) g_live.keyPressed[k] = 1;
        if (g_shadow.keyReleased[k] != 0) g_live.keyReleased[k] = 1;
    }

    g_live.mouseLastButton[0] = g_shadow.mouseLastButton;
    g_live.mouseButton[0] = g_shadow.mouseButton;
    std::memcpy(g_live.mouseDown, g_shadow.mouseDown, IO_BUTTON_COUNT);
    g_live.wheelUp[0] = g_shadow.wheelUp;
    g_live.wheelDown[0] = g_shadow.wheelDown;
    for (int32_t b = 0; b < IO_BUTTON_COUNT; ++b) {
        if (g_shadow.mousePressed[b] != 0) g_live.mousePressed[b] = 1;
        if (g_shadow.mouseReleased[b] != 0) g_live.mouseReleased[b] = 1;
    }

    latch_touch();

    // Each edge is handed over once; left set, a single press would be raised again at the next
    // latch.
    std::memset(g_shadow.keyPressed, 0, sizeof g_shadow.keyPressed);
    std::memset(g_shadow.keyReleased, 0, sizeof g_shadow.keyReleased);
    std::memset(g_shadow.mousePressed, 0, sizeof g_shadow.mousePressed);
    std::memset(g_shadow.mouseReleased, 0, sizeof g_shadow.mouseReleased);
    g_shadow.wheelUp = g_shadow.wheelDown = 0;
}

void IO_Update()
{
    ++g_live.stepCounter;
    // The live edges of all devices go first, because the latch only raises them: without this a
    // press would be reported in every later step.
    std::memset(g_live.keyPressed, 0, sizeof g_live.keyPressed);
    std::memset(g_live.keyReleased, 0, sizeof g_live.keyReleased);
    std::memset(g_live.mousePressed, 0, sizeof g_live.mousePressed);
    std::memset(g_live.mouseReleased, 0, sizeof g_live.mouseReleased);
    std::memset(g_live.wheelUp, 0, sizeof g_live.wheelUp);
    std::memset(g_live.wheelDown, 0, sizeof g_live.wheelDown);
    if (InputRecord_IsPlaying()) {
        // The record file stands in for the window, the virtual keys and the recorder.
        InputRecord_ReadFrame();
    } else {
        // The virtual keys run after the latch, which overwrites the down flags and would erase
        // what they set. The recorder follows both, once window and virtual keys are in the live
        // state.
        IO_LatchWindowInput();
        VirtualKey_Update();
        InputRecorder& recorder = Input_Recorder();
        if (recorder.recording()) recorder.RecordFrame();
        else if (recorder.playing()) recorder.PlayFrame();
    }
    InputRecord_WriteFrame();
    IO_PublishToEventPhases();
}

void IO_PublishToEventPhases()
{
    publish_flags();
    host::InputState& phases = host::input_state();
    IO_GetDeviceMouse(0, &phases.deviceMouseX, &phases.deviceMouseY);
}

void IO_ResetState()
{
    std::memset(g_stepPoints, 0, sizeof g_stepPoints);
    std::memset(g_windowPoints, 0, sizeof g_windowPoints);
    IO_Clear();
    IO_ResetKeyMap();
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
        g_virtualKeys[i] = VirtualKey{};
        g_virtualKeys[i].slot = static_cast<uint16_t>(i);
    }
    std::memset(g_previousHits, 0, sizeof g_previousHits);
    // Hides the table again, which is why IO_Init raises the flag only after calling this
    // function.
    g_virtualKeysMade = false;
    for (TouchDevice& t : g_touch) t = TouchDevice{};
}

void IO_Init()
{
    IO_ResetState();
    g_virtualKeysMade = true;
    IO_ConnectServices();
    InputRecord_Open();
}

void IO_Shutdown()
{
    g_virtualKeysMade = false;
    std::memset(g_previousHits, 0, sizeof g_previousHits);
    InputRecord_Close();
    Gamepad_Shutdown();
}
void IO_OnGameLoaded() {}

// ---- clearing ----

void IO_Clear()
{
    // The shadow shares this length. Zeroing the first entry is enough to empty the text, because
    // reading stops at a zero and IO_OnChar writes a new terminator after each character it adds.
    g_live.stringLength = 0;
    g_live.string[0] = 0;
    g_shadow.string[0] = 0;
    clear_keys();
    clear_device(0);
    publish_flags();
}

void IO_ClearKeyboard()
{
    clear_keys();
    publish_flags();
}

// Drops the key's three flags in both states; the current and last key numbers stay. Publishing at
// once makes the clear hold for passes later in the same step.
void IO_ClearKey(int32_t key)
{
    if (key < 0 || key >= IO_KEY_COUNT) return;
    g_live.keyDown[key] = g_live.keyPressed[key] = g_live.keyReleased[key] = 0;
    g_shadow.keyDown[key] = g_shadow.keyPressed[key] = g_shadow.keyReleased[key] = 0;
    publish_flags();
}

void IO_ClearMouseDevice(int32_t device)
{
    if (device < 0 || device >= IO_DEVICE_COUNT) return;
    clear_device(device);
    if (device == 0) publish_flags();
}

void IO_ClearMouseButton(int32_t button, int32_t device)
{
    if (!valid_button(button, device)) return;
    const int32_t i = button_index(button, device);
    g_live.mouseDown[i] = g_live.mousePressed[i] = g_live.mouseReleased[i] = 0;
    if (device != 0) return;
    g_shadow.mouseDown[button - 1] = g_shadow.mousePressed[button - 1] = g_shadow.mouseReleased[button - 1] = 0;
    publish_flags();
}

// ---- accessors ----

bool IO_KeyDown(int32_t key) { return key >= 0 && key < IO_KEY_COUNT && g_live.keyDown[key] != 0; }
bool IO_KeyPressed(int32_t key) { return key >= 0 && key < IO_KEY_COUNT && g_live.keyPressed[key] != 0; }
bool IO_KeyReleased(int32_t key) { return key >= 0 && key < IO_KEY_COUNT && g_live.keyReleased[key] != 0; }

int32_t IO_GetKey() { return g_live.key; }
// Changes only the live value, which the next latch replaces from the shadow.
void IO_SetKey(int32_t key)
{
    if (key < IO_KEY_COUNT) g_live.key = key;
}

int32_t IO_GetLastKey() { return g_live.lastkey; }
void IO_SetLastKey(int32_t key)
{
    g_live.lastkey = g_shadow.lastkey = key;
    // From the next latch on the current key reads 0 until another key goes down; within this step
    // IO_GetKey still gives the old one.
    g_shadow.key = 0;
}

int32_t IO_GetLastChar() { return g_live.lastchar; }
void IO_SetLastChar(const char* text)
{
    // Takes the first byte as a signed number: 0xC3 becomes -61, not 195, so text outside ASCII
    // gives a negative value and not its code point. Null gives 0.
    const int32_t c = text != nullptr ? static_cast<int8_t>(text[0]) : 0;
    g_live.lastchar = g_shadow.lastchar = c;
}

const char* IO_GetKeyboardString()
{
    // The buffer is static, so the next call overwrites it; copy the text to keep it. Four bytes
    // for each entry hold the longest UTF-8 form and leave room for the terminator.
    static char text[IO_STRING_CAPACITY * 4];
    size_t used = 0;
    for (int32_t i = 0; i < kMaxStringLength && g_live.string[i] != 0; ++i) {
        if (!append_utf8(text, sizeof text, &used, g_live.string[i])) break;
    }
    text[used] = 0;
    return text;
}

void IO_SetKeyboardString(const char* utf8)
{
    int32_t n = 0;
    if (utf8 != nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(utf8);
        while (*p != 0 && n < kMaxStringLength) g_live.string[n++] = next_code_point(&p);
    }
    g_live.string[n] = 0;
    g_live.stringLength = n;
    // Without this copy the next latch would bring the old text back. A null argument leaves n at
    // 0 and empties the text.
    std::memcpy(g_shadow.string, g_live.string, sizeof g_shadow.string);
}

int32_t IO_GetKeyMap(int32_t key) { return key >= 0 && key < IO_KEY_COUNT ? g_live.keyMap[key] : key; }
void IO_SetKeyMap(int32_t key, int32_t value)
{
    if (key >= 0 && key < IO_KEY_COUNT) g_live.keyMap[key] = value;
}
void IO_ResetKeyMap()
{
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) g_live.keyMap[k] = k;
}

bool IO_MouseButtonDown(int32_t button, int32_t device)
{
    return valid_button(button, device) && g_live.mouseDown[button_index(button, device)] != 0;
}
bool IO_MouseButtonPressed(int32_t button, int32_t device)
{
    return valid_button(button, device) && g_live.mousePressed[button_index(button, device)] != 0;
}
bool IO_MouseButtonReleased(int32_t button, int32_t device)
{
    return valid_button(button, device) && g_live.mouseReleased[button_index(button, device)] != 0;
}

int32_t IO_GetMouseButton(int32_t device)
{
    return device >= 0 && device < IO_DEVICE_COUNT ? g_live.mouseButton[device] : 0;
}
void IO_SetMouseButton(int32_t button, int32_t device)
{
    if (valid_button(button, device)) g_live.mouseButton[device] = button;
}
int32_t IO_GetMouseLastButton(int32_t device)
{
    return device >= 0 && device < IO_DEVICE_COUNT ? g_live.mouseLastButton[device] : 0;
}
void IO_SetMouseLastButton(int32_t button, int32_t device)
{
    if (valid_button(button, device)) g_live.mouseLastButton[device] = button;
}

bool IO_WheelUp(int32_t device) { return device >= 0 && device < IO_DEVICE_COUNT && g_live.wheelUp[device] != 0; }
bool IO_WheelDown(int32_t device) { return device >= 0 && device < IO_DEVICE_COUNT && g_live.wheelDown[device] != 0; }

namespace {

// The one rule behind the three button tests. A button of 1 or more is tested alone, 0 means none,
// -1 means at least one, and lower numbers are false. With only button 2 down, 2 and -1 are true,
// 0 and 1 false. A device out of range fails each single test, so 0 answers true for it.
bool check_any(bool (*test)(int32_t, int32_t), int32_t button, int32_t device)
{
    if (button >= 1) return test(button, device);
    bool any = false;
    for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) any = any || test(b, device);
    if (button == 0) return !any;
    if (button == -1) return any;
    return false;
}

}  // namespace

bool Mouse_CheckButton(int32_t button, int32_t device) { return check_any(IO_MouseButtonDown, button, device); }
bool Mouse_CheckButtonPressed(int32_t button, int32_t device)
{
    return check_any(IO_MouseButtonPressed, button, device);
}
bool Mouse_CheckButtonReleased(int32_t button, int32_t device)
{
    return check_any(IO_MouseButtonReleased, button, device);
}

// ---- virtual keys ----

VirtualKey* VirtualKey_Table() { return g_virtualKeysMade ? g_virtualKeys : nullptr; }

// Finds the lowest free slot but does not reserve it: until the caller sets VIRTUAL_KEY_IN_USE,
// the next call returns the same one. Null means that the table is not made or is full.
VirtualKey* VirtualKey_FindFree()
{
    if (!g_virtualKeysMade) return nullptr;
    for (VirtualKey& key : g_virtualKeys) {
        if ((key.flags & VIRTUAL_KEY_IN_USE) == 0) return &key;
    }
    return nullptr;
}

void VirtualKey_Delete(int32_t slot)
{
    if (slot < 0 || slot >= VIRTUAL_KEY_COUNT) return;
    g_virtualKeys[slot] = VirtualKey{};
    g_virtualKeys[slot].slot = static_cast<uint16_t>(slot);
}

// A key that is still hit at the next update then counts as newly pressed.
void IO_ClearVirtualKeyStates() { std::memset(g_previousHits, 0, sizeof g_previousHits); }

void VirtualKey_Update()
{
    if (!g_virtualKeysMade) return;
    uint8_t hits[VIRTUAL_KEY_COUNT / 8] = {};
    for (InputPoint& point : g_stepPoints) {
        if ((static_cast<uint32_t>(point.state) & 0x80000000u) == 0) continue;
        float gx = 0.0f, gy = 0.0f;
        Gui_FromWindow(static_cast<float>(point.x), static_cast<float>(point.y), &gx, &gy);
        const auto x = static_cast<int32_t>(gx), y = static_cast<int32_t>(gy);
        for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
            const VirtualKey& key = g_virtualKeys[i];
            if ((key.flags & VIRTUAL_KEY_IN_USE) == 0) continue;
            // Left and top lie inside, right and bottom outside: left 10 and right 20 take x from
            // 10 to 19, so two keys side by side share no column. Where keys overlap, each of them
            // is hit.
            if (key.left <= x && x < key.right && key.top <= y && y < key.bottom) hits[i / 8] |= 1u << (i % 8);
        }
        // Uses the point up: it counts for this update only, unless its state is set again.
        point.state = 0;
    }
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
        const VirtualKey& key = g_virtualKeys[i];
        if ((key.flags & VIRTUAL_KEY_IN_USE) == 0) continue;
        const bool hit = (hits[i / 8] >> (i % 8) & 1u) != 0;
        const bool changed = hit != ((g_previousHits[i / 8] >> (i % 8) & 1u) != 0);
        uint8_t* pressed = nullptr;
        uint8_t* down = nullptr;
        uint8_t* released = nullptr;
        // A key code takes precedence; the mouse button is used only when the code is 0. Codes or
        // buttons out of range are skipped before an address is formed.
        if (key.keyCode != 0) {
            if (key.keyCode < 0 || key.keyCode >= IO_KEY_COUNT) continue;
            pressed = &g_live.keyPressed[key.keyCode];
            down = &g_live.keyDown[key.keyCode];
            released = &g_live.keyReleased[key.keyCode];
        } else {
            if (!valid_button(key.mouseButton, 0)) continue;
            const int32_t b = button_index(key.mouseButton, 0);
            pressed = &g_live.mousePressed[b];
            down = &g_live.mouseDown[b];
            released = &g_live.mouseReleased[b];
        }
        // The first update of a hit raises only pressed, and down follows from the second on. Hit
        // in updates 1 and 2 and gone in 3, a key gives pressed, down, released. Down has to be
        // raised anew in each update, because the latch copies the shadow's down flags over it.
        if (hit && changed) *pressed = 1;
        else if (hit) *down = 1;
        else if (changed) *released = 1;
    }
    std::memcpy(g_previousHits, hits, sizeof hits);
}
