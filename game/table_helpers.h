// Shorthands of the table's routines (controller, seats, dice, hand, pop-ups): numbers, flags and
// texts of an object or of a target, the game's comparisons with their tolerance, the runtime's
// rounding, builtins the game calls directly by name, and the outlined text.
#pragma once

#include <cmath>
#include <initializer_list>

#include "game_runtime.h"

namespace game::table {

inline double num(QXObjectBase* o, int32_t v) { return read(o, v).real(); }
bool flag(QXObjectBase* o, int32_t v);
inline void set(QXObjectBase* o, int32_t v, double d) { write(o, v, d); }
inline void set_flag(QXObjectBase* o, int32_t v, bool b) { write(o, v, *Value::boolean(b)); }
inline void set_text(QXObjectBase* o, int32_t v, const char* t) { write(o, v, *Value(t)); }

inline double tnum(const Value& t, int32_t v) { return read_target(t, v).real(); }
bool tflag(const Value& t, int32_t v);
inline void tset(const Value& t, int32_t v, double d) { write_target(t, v, d); }
inline void tset_flag(const Value& t, int32_t v, bool b) { write_target(t, v, *Value::boolean(b)); }
inline void tset_text(const Value& t, int32_t v, const char* s) { write_target(t, v, *Value(s)); }

// The controller's seat variables, the globals of the seats and the controller's bust flags, for
// seats 1 to 4.
inline constexpr int32_t kSeats[4] = {var::player1, var::player2, var::player3, var::player4};
inline constexpr int32_t kSeatGlobals[4] = {var::pl1, var::pl2, var::pl3, var::pl4};
inline constexpr int32_t kBusts[4] = {var::p1Bust, var::p2Bust, var::p3Bust, var::p4Bust};

// The controller (object index 2) as a target.
inline Value controller() { return Value(2.0); }

// Comparisons of game code: numbers within 0.00001 are equal.
inline bool eq(double a, double b) { return std::fabs(a - b) <= 1e-5; }
inline bool lt(double a, double b) { return b - a > 1e-5; }
inline bool gt(double a, double b) { return a - b > 1e-5; }
inline bool le(double a, double b) { return !gt(a, b); }
inline bool ge(double a, double b) { return !lt(a, b); }

// round(): halves to the even neighbour.
inline double rnd(double v) { return std::nearbyint(v); }

// A builtin the game calls directly (draw_set_font, irandom_range, ...), by its name.
Value direct(CInstance* self, CInstance* other, const char* name, std::initializer_list<Value> args);

// keyboard_check_pressed(key), mouse_check_button_pressed(button).
bool key_pressed(CInstance* self, CInstance* other, int32_t key);
bool mouse_pressed(CInstance* self, CInstance* other, int32_t button);
// audio_play_sound(sound, priority, false), audio_stop_sound(sound).
void play(CInstance* self, CInstance* other, int32_t sound, double priority);
void stop(CInstance* self, CInstance* other, int32_t sound);
// draw_set_font, draw_set_halign.
void font(CInstance* self, CInstance* other, int32_t f);
void halign(CInstance* self, CInstance* other, int32_t a);

// text_shadow(x, y, text, 0, colour, outline).
void shadow_text(CInstance* self, CInstance* other, double x, double y, const Value& text, double colour, double outline);
// The same with the outline global.shadowColor and the colour white unless given.
void shadow_text(CInstance* self, CInstance* other, double x, double y, const char* text, double colour = 16777215);

// string(v) as the game's text conversion gives it.
Value str(CInstance* self, CInstance* other, const Value& v);

}  // namespace game::table

namespace game {
// Faces that the next dice launches give the three dice in place of their random draws (the
// random numbers are still drawn), one triple a launch, in the order queued. For the game driver.
void queue_dice_faces(int32_t a, int32_t b, int32_t c);
}  // namespace game
