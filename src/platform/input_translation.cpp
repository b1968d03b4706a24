// SDL scancodes to Windows virtual-key codes, and key and text events to the runner's messages.
#include "platform/input_translation.h"

#include <SDL2/SDL.h>

#include <array>

#include "platform/utf8.h"
#include "platform/window_display.h"

namespace platform::input {
namespace {

// Each row ties one scancode to its codes, and the table is read both ways: by scancode through
// kByScancode, and by virtual key in row order. Row order therefore matters wherever two rows
// share a code: 13 stands for both Return and keypad Enter, and reads back as Return because that
// row comes first.
struct KeyEntry {
    int32_t scancode;
    int32_t virtualKey;   // the code of the key's messages
    int32_t sidedKey;     // the left/right code of a modifier (0: none)
};

// Every key the runner knows. Keys missing here produce no key messages.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_A, 65, 0}, {SDL_SCANCODE_B, 66, 0}, {SDL_SCANCODE_C, 67, 0}, {SDL_SCANCODE_D, 68, 0},
    {SDL_SCANCODE_E, 69, 0}, {SDL_SCANCODE_F, 70, 0}, {SDL_SCANCODE_G, 71, 0}, {SDL_SCANCODE_H, 72, 0},
    {SDL_SCANCODE_I, 73, 0}, {SDL_SCANCODE_J, 74, 0}, {SDL_SCANCODE_K, 75, 0}, {SDL_SCANCODE_L, 76, 0},
    {SDL_SCANCODE_M, 77, 0}, {SDL_SCANCODE_N, 78, 0}, {SDL_SCANCODE_O, 79, 0}, {SDL_SCANCODE_P, 80, 0},
    {SDL_SCANCODE_Q, 81, 0}, {SDL_SCANCODE_R, 82, 0}, {SDL_SCANCODE_S, 83, 0}, {SDL_SCANCODE_T, 84, 0},
    {SDL_SCANCODE_U, 85, 0}, {SDL_SCANCODE_V, 86, 0}, {SDL_SCANCODE_W, 87, 0}, {SDL_SCANCODE_X, 88, 0},
    {SDL_SCANCODE_Y, 89, 0}, {SDL_SCANCODE_Z, 90, 0},
    {SDL_SCANCODE_0, 48, 0}, {SDL_SCANCODE_1, 49, 0}, {SDL_SCANCODE_2, 50, 0}, {SDL_SCANCODE_3, 51, 0},
    {SDL_SCANCODE_4, 52, 0}, {SDL_SCANCODE_5, 53, 0}, {SDL_SCANCODE_6, 54, 0}, {SDL_SCANCODE_7, 55, 0},
    {SDL_SCANCODE_8, 56, 0}, {SDL_SCANCODE_9, 57, 0},
    {SDL_SCANCODE_RETURN, 13, 0}, {SDL_SCANCODE_ESCAPE, 27, 0}, {SDL_SCANCODE_BACKSPACE, 8, 0},
    {SDL_SCANCODE_TAB, 9, 0}, {SDL_SCANCODE_SPACE, 32, 0},
    {SDL_SCANCODE_MINUS, 189, 0}, {SDL_SCANCODE_EQUALS, 187, 0}, {SDL_SCANCODE_LEFTBRACKET, 219, 0},
    {SDL_SCANCODE_RIGHTBRACKET, 221, 0}, {SDL_SCANCODE_BACKSLASH, 220, 0}, {SDL_SCANCODE_NONUSHASH, 220, 0},
    {SDL_SCANCODE_SEMICOLON, 186, 0}, {SDL_SCANCODE_APOSTROPHE, 222, 0}, {SDL_SCANCODE_GRAVE, 192, 0},
    {SDL_SCANCODE_COMMA, 188, 0}, {SDL_SCANCODE_PERIOD, 190, 0}, {SDL_SCANCODE_SLASH, 191, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, 226, 0}, {SDL_SCANCODE_CAPSLOCK, 20, 0},
    {SDL_SCANCODE_F1, 112, 0}, {SDL_SCANCODE_F2, 113, 0}, {SDL_SCANCODE_F3, 114, 0}, {SDL_SCANCODE_F4, 115, 0},
    {SDL_SCANCODE_F5, 116, 0}, {SDL_SCANCODE_F6, 117, 0}, {SDL_SCANCODE_F7, 118, 0}, {SDL_SCANCODE_F8, 119, 0},
    {SDL_SCANCODE_F9, 120, 0}, {SDL_SCANCODE_F10, 121, 0}, {SDL_SCANCODE_F11, 122, 0}, {SDL_SCANCODE_F12, 123, 0},
    {SDL_SCANCODE_F13, 124, 0}, {SDL_SCANCODE_F14, 125, 0}, {SDL_SCANCODE_F15, 126, 0}, {SDL_SCANCODE_F16, 127, 0},
    {SDL_SCANCODE_F17, 128, 0}, {SDL_SCANCODE_F18, 129, 0}, {SDL_SCANCODE_F19, 130, 0}, {SDL_SCANCODE_F20, 131, 0},
    {SDL_SCANCODE_F21, 132, 0}, {SDL_SCANCODE_F22, 133, 0}, {SDL_SCANCODE_F23, 134, 0}, {SDL_SCANCODE_F24, 135, 0},
    {SDL_SCANCODE_PRINTSCREEN, 44, 0}, {SDL_SCANCODE_SCROLLLOCK, 145, 0}, {SDL_SCANCODE_PAUSE, 19, 0},
    {SDL_SCANCODE_INSERT, 45, 0}, {SDL_SCANCODE_HOME, 36, 0}, {SDL_SCANCODE_PAGEUP, 33, 0},
    {SDL_SCANCODE_DELETE, 46, 0}, {SDL_SCANCODE_END, 35, 0}, {SDL_SCANCODE_PAGEDOWN, 34, 0},
    {SDL_SCANCODE_LEFT, 37, 0}, {SDL_SCANCODE_UP, 38, 0}, {SDL_SCANCODE_RIGHT, 39, 0}, {SDL_SCANCODE_DOWN, 40, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144, 0}, {SDL_SCANCODE_KP_DIVIDE, 111, 0}, {SDL_SCANCODE_KP_MULTIPLY, 106, 0},
    {SDL_SCANCODE_KP_MINUS, 109, 0}, {SDL_SCANCODE_KP_PLUS, 107, 0}, {SDL_SCANCODE_KP_ENTER, 13, 0},
    {SDL_SCANCODE_KP_0, 96, 0}, {SDL_SCANCODE_KP_1, 97, 0}, {SDL_SCANCODE_KP_2, 98, 0}, {SDL_SCANCODE_KP_3, 99, 0},
    {SDL_SCANCODE_KP_4, 100, 0}, {SDL_SCANCODE_KP_5, 101, 0}, {SDL_SCANCODE_KP_6, 102, 0},
    {SDL_SCANCODE_KP_7, 103, 0}, {SDL_SCANCODE_KP_8, 104, 0}, {SDL_SCANCODE_KP_9, 105, 0},
    {SDL_SCANCODE_KP_PERIOD, 110, 0}, {SDL_SCANCODE_APPLICATION, 93, 0},
    {SDL_SCANCODE_LSHIFT, 16, 160}, {SDL_SCANCODE_RSHIFT, 16, 161},
    {SDL_SCANCODE_LCTRL, 17, 162}, {SDL_SCANCODE_RCTRL, 17, 163},
    {SDL_SCANCODE_LALT, 18, 164}, {SDL_SCANCODE_RALT, 18, 165},
    {SDL_SCANCODE_LGUI, 91, 0}, {SDL_SCANCODE_RGUI, 92, 0},
};

// Scancode-indexed lookup built from kKeys once at compile time: index into kKeys plus 1 (0 none).
constexpr auto kByScancode = [] {
    // Zero-filled first, so a scancode without a row reads 0, the "no entry" mark.
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    // The shift by one keeps row 0 distinct from "no entry": A is row 0 and stores 1. If a
    // scancode had two rows, the later one would win here.
    for (size_t i = 0; i < std::size(kKeys); ++i) table[static_cast<size_t>(kKeys[i].scancode)] = static_cast<uint8_t>(i + 1);
    return table;
}();
// The largest number stored equals the row count, and the cast to a byte would wrap silently
// beyond 255.
static_assert(std::size(kKeys) < 255, "the lookup keeps entry numbers in a byte");

// Gives a pointer into the constant table, so it stays valid for the whole run; null means the
// scancode is out of range or has no row.
const KeyEntry* entry_of(int32_t scancode)
{
    // Must come before the cast below, which would turn a negative scancode into a huge index.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return nullptr;
    const uint8_t slot = kByScancode[static_cast<size_t>(scancode)];
    return slot == 0 ? nullptr : &kKeys[slot - 1];
}

// The control character a key gives as text on the original platform.
int32_t control_character(int32_t scancode)
{
    // 0 means the key gives no control character, and key_event tests for it. Both Enter keys give
    // 13.
    switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
    }
}

// Code points of UTF-8 text, by the runner's decoder.
template <typename Fn>
void for_each_code_point(const char* text, Fn fn)
{
    while (*text != 0) fn(static_cast<int32_t>(utf8_decode(&text)));
}

}  // namespace

// Modifiers give their generic code here: either Shift key yields 16, not 160 or 161.
int32_t virtual_key_from_scancode(int32_t scancode)
{
    const KeyEntry* entry = entry_of(scancode);
    return entry == nullptr ? 0 : entry->virtualKey;
}

int32_t scancode_from_virtual_key(int32_t virtualKey)
{
    // The first matching row wins, so 16 and 160 both give left Shift while 161 gives right Shift,
    // and 220 gives the backslash key rather than the NONUSHASH one.
    for (const KeyEntry& entry : kKeys) {
        if (entry.virtualKey == virtualKey || entry.sidedKey == virtualKey) return entry.scancode;
    }
    return 0;
}

// Key messages go out before the character. Return pressed calls key_down with 13, then character
// with 13; left Ctrl pressed calls key_down with 17, then 162, and no character.
void key_event(int32_t scancode, bool down, bool repeat, int32_t modifiers, const InputSink& sink)
{
    if (const KeyEntry* entry = entry_of(scancode); entry != nullptr) {
        // Shift reports only its generic code: the sided Shift codes come from the key state.
        const int32_t sided = entry->virtualKey == 16 ? 0 : entry->sidedKey;
        if (down) {
            if (sink.key_down != nullptr) {
                sink.key_down(entry->virtualKey, modifiers, repeat);
                if (sided != 0) sink.key_down(sided, modifiers, repeat);
            }
        } else if (sink.key_up != nullptr) {
            sink.key_up(entry->virtualKey, modifiers);
            if (sided != 0) sink.key_up(sided, modifiers);
        }
    }
    // Only a press gives a character. The repeat flag is not consulted, so a held Backspace sends
    // 8 again with each repeated press.
    const int32_t control = down ? control_character(scancode) : 0;
    if (control != 0 && sink.character != nullptr) sink.character(control);
}

// Null text or a sink without a character receiver is ignored, and empty text makes no calls.
void text_event(const char* text, const InputSink& sink)
{
    if (text != nullptr && sink.character != nullptr) for_each_code_point(text, sink.character);
}

bool key_held_now(int32_t virtualKey)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    int count = 0;
    // The array belongs to SDL and must not be freed. SDL refreshes it when events are pumped, so
    // the answer is as fresh as the last pump.
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (const KeyEntry& entry : kKeys) {
        // The bound check guards the read of SDL's array, whose length is known only at run time.
        if (entry.scancode >= count || state[entry.scancode] == 0) continue;
        if (virtualKey == 1) {
            // Only keys with a row in kKeys count towards "any key"; others stay unseen even when
            // held.
            if (entry.virtualKey >= 8 && entry.virtualKey <= 254) return true;
        } else if (entry.virtualKey == virtualKey || entry.sidedKey == virtualKey) {
            return true;
        }
    }
    return false;
}

bool num_lock_on() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void set_num_lock(bool on)
{
    // The current state is read first so that changing the Num Lock bit leaves the others, such as
    // Shift or Caps Lock, as they were.
    const SDL_Keymod mod = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

void cursor_screen_position(int32_t* x, int32_t* y) { window_display::cursor_position(x, y); }

// The event only joins the queue: SDL does not update its own keyboard state from pushed events,
// so key_held_now does not see a key posted here.
bool post_key(int32_t virtualKey, bool down)
{
    const int32_t scancode = scancode_from_virtual_key(virtualKey);
    // 0 is also SDL's number for an unknown key, so it can safely stand for "no scancode".
    if (scancode == 0 || SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    // Zeroing the event leaves its repeat field 0, so a posted press counts as a first press, not
    // an auto-repeat.
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    // The key symbol follows the current keyboard layout, while the scancode names the physical
    // position.
    event.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    event.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
    SDL_Window* focus = SDL_GetKeyboardFocus();
    // Window id 0 marks an event that belongs to no window, used when none of ours has the
    // keyboard focus.
    event.key.windowID = focus != nullptr ? SDL_GetWindowID(focus) : 0;
    // SDL copies the event, so the local may go out of scope. It returns 1 when queued, 0 when an
    // event filter dropped it and a negative number on error; only the first counts as success.
    return SDL_PushEvent(&event) == 1;
}

}  // namespace platform::input
