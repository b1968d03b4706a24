// SDL keyboard events turned into the runner's key and character messages: SDL scancodes become
// Windows virtual-key codes (the numbering game code compares: 65..90 letters, 48..57 digits,
// 112..123 F1..F12, 27 Escape, 37..40 arrows, 160..165 left/right modifiers). Also the physical
// key state, Num Lock and synthetic key events of our own input.
//
// `key_event` applies the window's key rules: Ctrl and Alt give key messages for the generic
// code (17, 18) and for the sided one (162/163, 164/165); Shift gives the generic code (16) only
// (the sided Shift codes are derived from the physical key state each step). Text input gives one
// character message per code point; Backspace, Tab, Return and Escape, which SDL does not deliver
// as text, give their control character (8, 9, 13, 27) on key down, auto-repeat included.
//
// Thread: main thread (SDL's event and keyboard calls). Nothing is allocated; the table is
// constant data.
#pragma once

#include <cstdint>

namespace platform::input {

// Virtual-key code of an SDL scancode; 0 when the key has none.
int32_t virtual_key_from_scancode(int32_t scancode);
// The SDL scancode that a virtual-key code reads back (first in the table); 0 when none. The
// generic modifier codes 16, 17 and 18 read the left key.
int32_t scancode_from_virtual_key(int32_t virtualKey);

// Receivers of the translated messages; any member may be null. Modifiers: bit 0 Shift, bit 1 Alt,
// bit 2 Ctrl.
struct InputSink {
    void (*key_down)(int32_t virtualKey, int32_t modifiers, bool repeat) = nullptr;
    void (*key_up)(int32_t virtualKey, int32_t modifiers) = nullptr;
    void (*character)(int32_t character) = nullptr;
};

// One key event by SDL scancode, under the key rules above (modifiers as in InputSink).
void key_event(int32_t scancode, bool down, bool repeat, int32_t modifiers, const InputSink& sink);
// One text input (UTF-8): a character message per code point, as platform::utf8_decode reads them.
void text_event(const char* text, const InputSink& sink);

// The physical state of a key now, not the step's state (the keyboard_check_direct read): true
// when the key is held. Key 1 is true when any key from 8 to 254 is held. Needs SDL's video.
bool key_held_now(int32_t virtualKey);
// Num Lock toggled on (SDL's modifier state).
bool num_lock_on();
// Sets or clears the Num Lock toggle in SDL's modifier state (our own input only).
void set_num_lock(bool on);
// The cursor's position on the screen (0, 0 without SDL's video): window_display::cursor_position.
void cursor_screen_position(int32_t* x, int32_t* y);
// Puts a key press or release of a virtual key into our own event queue (never system-wide).
// False when the code has no scancode or the queue refused it.
bool post_key(int32_t virtualKey, bool down);

}  // namespace platform::input
