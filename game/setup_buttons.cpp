// The setup-screen buttons (o_menu_buttons: the match settings up and down, fullscreen and name
// entry), the start button and the restart button. A button is pressed when a pointer touches it
// while face button 1 of the first pad or the left mouse button goes down; every press plays the
// button sound.
#include <cstring>
#include <utility>

#include "control_routines.h"
#include "game_runtime.h"
#include "routines.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/operators.h"
#include "runtime/ref_string.h"
#include "runtime/script_call_frame.h"
#include "runtime/variable_access.h"
#include "sprites/text_builtins.h"
#include "world/sprite_draw_builtins.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

namespace {

// Turns presses on the setup, start and restart buttons into writes on the controller, which is
// reached as a target by its object index and holds the state they share. The settings object
// reads its type1 text each step to learn which button it is, and a press then goes to change,
// toggle_fullscreen or toggle_names. The start button clears startGame; the restart button lays
// out the setup buttons, sets startGame again and clears endGame. All three objects use the same
// pressed test.
const Value& controller()
{
    static const Value kController(double(game::obj::o_dicegame));
    return kController;
}

// Any pointer on the button, and pad 1's face button 1 or the left mouse button newly down.
bool pressed(CInstance* self, CInstance* other)
{
    // The pointer test comes first, so a press elsewhere on the screen ends here and neither the
    // pad nor the mouse button is asked.
    if (!game::pointer_on(self, other, Value(double(game::obj::o_mouse)))) return false;
    if (game::reader_fresh_press(game::obj::o_con1)) return true;
    return RValue_ToBool(game::call(self, other, fn::mouse_check_button_pressed, {Value(1.0)}).get());
}

// A ladder step: the first threshold the value is below gives the step.
struct Rung {
    // Exclusive limit: a value equal to below falls through to the next rung.
    double below;
    double step;
};
// Walks the rungs in order, so they must be sorted by rising below. With kMoneyUp, 75 is not below
// 50 but is below 100, giving 10; a value of 200 or more passes every rung and gets last.
double ladder_step(double value, const Rung* rungs, int32_t count, double last)
{
    for (int32_t i = 0; i < count; ++i)
        if (value < rungs[i].below) return rungs[i].step;
    return last;
}

// Names the end of the range that change checks after the step, matching the direction of the
// button.
enum class Bound { Upper, Lower };

// setting += delta (the delta from the value before), sound, then the one bound named.
void change(CInstance* self, CInstance* other, int32_t setting, double (*delta)(double), Bound side, double bound)
{
    // The delta is worked out from the value before the step, so the rung belongs to the starting
    // value: 45 on the money ladder is below 50, moves by 5 and lands on 50.
    Value v = game::read_target(controller(), setting);
    const Value d(delta(v.real()));
    RValue_AddAssign(v.get(), d.get());
    game::write_target(controller(), setting, *v);
    game::play_button_sound(self, other);
    // The sum is stored first and corrected afterwards: starting money of 450 goes up by 100, is
    // written as 550, then is brought back to 500. Only the bound on the named side is tested, and
    // a value exactly on it stays as it is.
    const Value now = game::read_target(controller(), setting);
    const int32_t order = game::compare(now, Value(bound));
    if ((side == Bound::Upper && order == 1) || (side == Bound::Lower && order == -1)) game::write_target(controller(), setting, bound);
}

// Rungs for rising money; from 200 on the callers pass 100 as the last step. At 50 the step is
// already 10, giving 60.
const Rung kMoneyUp[] = {{50, 5}, {100, 10}, {200, 25}};
// The limits are one higher than on the way up, so a value on a boundary goes down by the smaller
// step. 200 rises to 300 and comes back by 100 to 200, then 200 is below 201 and drops by 25 to
// 175. Change both tables together to keep the steps reversible.
const Rung kMoneyDown[] = {{51, 5}, {101, 10}, {201, 25}};
// The bet limit follows the same scheme with 50 as the last step: 4 goes to 5, 5 to 10, and 200 to
// 250.
const Rung kLimitUp[] = {{5, 1}, {50, 5}, {200, 10}};
const Rung kLimitDown[] = {{6, 1}, {51, 5}, {201, 10}};
const Rung kMinUp[] = {{5, 1}};
// With 5 as the last step, 10 goes down to 5, and 5, being below 6, goes down to 4; kMinUp takes
// the same values back up.
const Rung kMinDown[] = {{6, 1}};

// The new state is the opposite of what the window reports at the press, so no flag of its own has
// to be kept in step with the window.
void toggle_fullscreen(CInstance* self, CInstance* other)
{
    game::play_button_sound(self, other);
    const bool full = RValue_ToBool(game::call(self, other, fn::window_get_fullscreen, {}).get());
    game::call(self, other, fn::window_set_fullscreen, {Value(full ? 0.0 : 1.0)});
}

void toggle_names(CInstance* self, CInstance* other)
{
    game::play_button_sound(self, other);
    const int32_t seats[4] = {var::pl1, var::pl2, var::pl3, var::pl4};
    // The first seat alone decides the new state, and all four seats then get it. If the seats
    // differ, one press makes them equal again.
    const bool on = !RValue_ToBool(game::read_target(game::read(game::global(), var::pl1), var::customName).get());
    Value flag;
    *flag = RValue_MakeBool(on);
    for (int32_t seat : seats) game::write_target(game::read(game::global(), seat), var::customName, *flag);
    // Name entry is shown and hidden by moving its parts: y 245 puts them on the screen, -3000 far
    // outside it. The instances stay alive, so their x and other variables are kept.
    const double y = on ? 245.0 : -3000.0;
    game::write_target(game::read_target(controller(), var::butb), var::y, y);
    // Entries 0 to 26 of the controller's letter array must all hold targets before this runs.
    for (int32_t i = 0; i < 27; ++i) game::write_target(game::read_target(controller(), var::letter, i), var::y, y);
}

// Where the restart button puts the two toggles: right of the labels, two clear rows apart.
constexpr double kToggleOffset = 12;
constexpr double kFullscreenToggleY = 308;
constexpr double kNamesToggleY = 320;

void set_sprite(CInstance* self, double sprite, double frame)
{
    // A negative sprite means keep the current one and change just the frame.
    if (sprite >= 0) game::write(self, var::sprite_index, sprite);
    game::write(self, var::image_index, frame);
}

// Draw of the start and restart buttons: the plate, then its label.
void label_draw(CInstance* self, CInstance* other, const char* text)
{
    // The plate has to be drawn before the text or it would cover it. Alignment and font are draw
    // state that the label picks up, so both are set before shadow_label.
    Draw_SelfDirect(self);
    Draw_SetHalignDirect(1);
    Draw_SetFontDirect(3);
    game::shadow_label(self, other, 2, 0, Value(text));
}

}  // namespace

void vnl_Object_o_menu_buttons_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_menu_buttons_Create_0");
    game::set_owner(self);
    // With the animation stopped, the frame that the step event chooses stays on show.
    game::write(self, var::image_speed, 0.0);
    // The button acts as "player_up" until type1 is given another name.
    game::write(self, var::type1, *Value("player_up"));
}

void vnl_Object_o_menu_buttons_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_menu_buttons_Step_0");
    game::set_owner(self);
    const Value type = game::read(self, var::type1);
    // A type1 that is not a string gives a null kind and ends the step, so the strcmp calls below
    // never see a null pointer.
    const char* kind = RValue_Kind(*type) == KIND_STRING ? RValue_StringTextOrEmpty(type.get()) : nullptr;
    if (kind == nullptr) return;
    const auto is = [&](const char* name) { return std::strcmp(kind, name) == 0; };
    const bool down = is("player_down") || is("humans_down") || is("money_down") || is("limit_down") || is("minimum_down");
    const bool toggle = is("fullscreen_on") || is("names_on");
    const bool up = is("player_up") || is("humans_up") || is("money_up") || is("limit_up") || is("minimum_up");
    // An unknown name leaves before the press test, so such an instance changes nothing and makes
    // no sound.
    if (!down && !toggle && !up) return;
    // The look is written every step, pressed or not: down buttons show frame 1 of their own
    // sprite, toggles frame 0 of sprite 9, and up buttons keep what they have.
    if (down) set_sprite(self, -1, 1);
    else if (toggle) set_sprite(self, 9, 0);
    if (!pressed(self, other)) return;
    using B = Bound;
    // The names exclude each other, so one press runs one branch. A new button needs its name both
    // here and in one of the three groups above, or the early return drops it.
    if (is("player_up")) change(self, other, var::playerCount, [](double) { return 1.0; }, B::Upper, 4);
    else if (is("player_down")) change(self, other, var::playerCount, [](double) { return -1.0; }, B::Lower, 1);
    else if (is("humans_up")) {
        // The bound of 1e300 is out of reach and serves as no limit, because the real one is not a
        // constant: the count is compared with playerCount right after. With 3 players and 3
        // humans the count becomes 4 and is set back to 3.
        change(self, other, var::humanCount, [](double) { return 1.0; }, B::Upper, 1e300);
        const Value players = game::read_target(controller(), var::playerCount);
        if (game::compare(game::read_target(controller(), var::humanCount), players) == 1)
            game::write_target(controller(), var::humanCount, *players);
    } else if (is("humans_down")) change(self, other, var::humanCount, [](double) { return -1.0; }, B::Lower, 0);
    else if (is("money_up")) change(self, other, var::startingMoney, [](double v) { return ladder_step(v, kMoneyUp, 3, 100); }, B::Upper, 500);
    else if (is("money_down")) change(self, other, var::startingMoney, [](double v) { return -ladder_step(v, kMoneyDown, 3, 100); }, B::Lower, 5);
    else if (is("fullscreen_on")) toggle_fullscreen(self, other);
    else if (is("limit_up")) change(self, other, var::betLimit, [](double v) { return ladder_step(v, kLimitUp, 3, 50); }, B::Upper, 500);
    else if (is("limit_down")) change(self, other, var::betLimit, [](double v) { return -ladder_step(v, kLimitDown, 3, 50); }, B::Lower, 1);
    else if (is("names_on")) toggle_names(self, other);
    else if (is("minimum_up")) change(self, other, var::betMin, [](double v) { return ladder_step(v, kMinUp, 1, 5); }, B::Upper, 50);
    else if (is("minimum_down")) change(self, other, var::betMin, [](double v) { return -ladder_step(v, kMinDown, 1, 5); }, B::Lower, 1);
}

void vnl_Object_o_startbutton_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_startbutton_Create_0");
    game::set_owner(self);
    game::write(self, var::image_speed, 0.0);
}

void vnl_Object_o_startbutton_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_startbutton_Step_0");
    game::set_owner(self);
    if (!pressed(self, other)) return;
    game::play_button_sound(self, other);
    Value no;
    *no = RValue_MakeBool(false);
    // Clearing startGame is all that the press does to the controller; the restart button writes
    // the opposite value.
    game::write_target(controller(), var::startGame, *no);
}

void vnl_Object_o_startbutton_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_startbutton_Draw_0");
    game::set_owner(self);
    label_draw(self, other, "START");
}

void vnl_Object_o_restartbutton_Create_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_restartbutton_Create_0");
    game::set_owner(self);
    game::write(self, var::image_speed, 0.0);
}

void vnl_Object_o_restartbutton_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_restartbutton_Step_0");
    game::set_owner(self);
    if (!pressed(self, other)) return;
    game::play_button_sound(self, other);
    struct Move {
        int32_t button;
        int32_t column;
    };
    // Pairs each button variable of the controller with the variable holding its x. But7 alone
    // uses startButtonX; the two toggles are left out because they are placed separately below.
    const Move moves[] = {
        {var::but1, var::buttonX}, {var::but2, var::buttonX},  {var::but3, var::buttonX},  {var::but4, var::buttonX},
        {var::but5, var::buttonX}, {var::but6, var::buttonX},  {var::but7, var::startButtonX},
        {var::but9, var::buttonX}, {var::but10, var::buttonX}, {var::but40, var::buttonX}, {var::but49, var::buttonX},
    };
    // Both the button and its column are read from the controller at the press, so the current
    // values count. Just x is written here; y stays.
    for (const Move& m : moves) {
        const Value button = game::read_target(controller(), m.button);
        const Value column = game::read_target(controller(), m.column);
        Code_FindInstanceOfObject(int32_t(RValue_ToInt64(button.get())));
        game::write_target(button, var::x, *column);
    }
    // The fullscreen and name-entry toggles come beside their labels ("fullscreen" and "names",
    // drawn right-aligned to x 108 at y 310 and 320), not into the ladder's column: there they
    // would lie one pixel below "limit down" and across "money down", and one press would take
    // both buttons.
    const double toggle_x = game::read_target(controller(), var::buttonX).real() + kToggleOffset;
    // Unlike the buttons in the table, the toggles get both x and y. If buttonX were 100, both
    // would stand at x 112, at y 308 and 320.
    for (const auto& [button, y] : {std::pair{var::but8, kFullscreenToggleY}, std::pair{var::but32, kNamesToggleY}}) {
        const Value toggle = game::read_target(controller(), button);
        game::write_target(toggle, var::x, toggle_x);
        game::write_target(toggle, var::y, y);
    }
    Value yes, no;
    *yes = RValue_MakeBool(true);
    *no = RValue_MakeBool(false);
    // The flags are written after all the moves, so the buttons are already in place when
    // startGame turns true.
    game::write_target(controller(), var::startGame, *yes);
    game::write_target(controller(), var::endGame, *no);
}

void vnl_Object_o_restartbutton_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_restartbutton_Draw_0");
    game::set_owner(self);
    label_draw(self, other, "RESTART");
}
