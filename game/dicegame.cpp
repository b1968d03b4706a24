// The table controller o_dicegame: its Create event gives the controller's state and the game's
// globals their first values and builds the table (pad readers when missing, seats, setup buttons,
// start and restart buttons, name-entry keys, dice, title dice and pointers); its Draw event only
// sets the draw colour, since the controller itself is never drawn.
#include "builtins/math_builtins.h"
#include "game_runtime.h"
#include "render/draw_state.h"
#include "routines.h"
#include "runtime/script_call_frame.h"
#include "world/instance_builtins.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;
namespace obj = game::obj;

namespace {

constexpr double kSetupDepth = -10000000;   // setup buttons, start and restart buttons, keys
constexpr double kTableDepth = -10000;      // seats, dice, title dice
constexpr double kPointerDepth = -1000;

// The setup buttons in creation order: the variable that keeps the id, the row's y, whether the
// button starts 1000 units left of the column, and its kind.
struct SetupButton {
    int32_t variable;
    double y;
    bool hidden;
    const char* kind;
};
constexpr SetupButton kSetupButtons[] = {
    {var::but1, 134, false, "player_up"},     {var::but2, 146, false, "player_down"},
    {var::but3, 163, false, "humans_up"},     {var::but4, 175, false, "humans_down"},
    {var::but5, 193, false, "money_up"},      {var::but6, 205, false, "money_down"},
    {var::but9, 223, false, "limit_up"},      {var::but10, 235, false, "limit_down"},
    {var::but49, 253, false, "minimum_up"},   {var::but40, 265, false, "minimum_down"},
    {var::but8, 236, true, "fullscreen_on"},  {var::but32, 201, true, "names_on"},
};

constexpr int32_t kSeatVariables[4] = {var::player1, var::player2, var::player3, var::player4};
constexpr int32_t kSeatGlobals[4] = {var::pl1, var::pl2, var::pl3, var::pl4};
constexpr double kSeatX[4] = {148, 259, 381, 492};
constexpr int32_t kLetterKeys = 27;

double number(CInstance* self, int32_t variable) { return game::read(self, variable).real(); }

void set_flag(QXObjectBase* object, int32_t variable, bool b) { game::write(object, variable, *Value::boolean(b)); }

void set_text(QXObjectBase* object, int32_t variable, const char* text) { game::write(object, variable, *Value(text)); }

// The pointers: global variable, seat (0 for the system-mouse pointer) and `player`, in creation
// order.
struct Pointer {
    int32_t global;
    int32_t seat;
    double player;
};
constexpr Pointer kPointers[] = {
    {var::mouse1, 1, 1}, {var::mouse5, 0, 5}, {var::mouse2, 2, 2}, {var::mouse3, 3, 3}, {var::mouse4, 4, 4},
};

}  // namespace

void vnl_Object_o_dicegame_Create_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_dicegame_Create_0");
    game::set_owner(self);
    QXObjectBase* const global = game::global();

    game::call(self, other, fn::randomize, {});
    game::write(global, var::shadowColor, 2370323.0);

    // The pad readers and the hot-plug object, each only when none exists yet.
    frame.set_line(3);
    for (int32_t reader : {obj::o_async, obj::o_con1, obj::o_con2, obj::o_con3, obj::o_con4})
        if (!Instance_ExistsDirect(self, other, reader)) game::create(self, other, -50, -50, 0, reader);

    set_flag(self, var::htmlVersion, false);

    // The layout and the GUI space follow the room.
    frame.set_line(5);
    const Value room = game::read(self, var::room);
    double gui_w = 360, guicrop = 360;
    if (game::compare(room, Value(2.0)) == 0) {
        gui_w = 640;
        guicrop = 545;
    } else if (game::compare(room, Value(3.0)) == 0) {
        gui_w = 440;
        guicrop = 440;
    }
    game::write(self, var::gui_w, gui_w);
    game::write(self, var::guicrop, guicrop);
    game::write(self, var::gui_h, *game::read(self, var::room_height));
    game::write(self, var::winheight, *game::read(self, var::room_height));
    game::write(global, var::scaling, 2.0);
    const double scaling = game::read(global, var::scaling).real();
    game::call(self, other, fn::window_set_size,
               {Value(number(self, var::guicrop) * scaling), Value(number(self, var::winheight) * scaling)});
    game::call(self, other, fn::display_set_gui_size, {game::read(self, var::guicrop), game::read(self, var::winheight)});

    frame.set_line(10);
    set_flag(self, var::rollMade, false);
    game::write(self, var::rollhistory, *game::call(self, other, fn::ds_list_create, {}));
    game::write(self, var::rollhistorycolor, *game::call(self, other, fn::ds_list_create, {}));
    game::write(global, var::bustMode, 1.0);

    game::write(self, var::betTimerMax, 600.0);
    game::write(self, var::betTimer, *game::read(self, var::betTimerMax));
    set_flag(self, var::endGame, false);
    game::write(self, var::pulseTimer, 17.0);
    set_flag(self, var::pulseOn, false);
    game::write(self, var::bustCount, 0.0);
    for (int32_t bust : {var::p1Bust, var::p2Bust, var::p3Bust, var::p4Bust}) set_flag(self, bust, false);
    set_text(self, var::pointString1, "");
    set_text(self, var::pointString2, "");
    game::write(self, var::playerCount, 4.0);
    game::write(self, var::humanCount, 1.0);
    game::write(self, var::countTimer, 0.0);

    // The seats 1 to 4.
    frame.set_line(13);
    for (int32_t n = 0; n < 4; ++n) {
        game::write(self, kSeatVariables[n], *game::create(self, other, kSeatX[n], 300, kTableDepth, obj::o_diceplayer));
        const Value seat = game::read(self, kSeatVariables[n]);
        game::write_target(seat, var::player, double(n + 1));
        game::write(global, kSeatGlobals[n], *game::read_target(seat, var::id));
    }

    game::write(self, var::betMin, 1.0);
    game::write(self, var::currentPlayer, *game::read(self, var::player1));
    game::write(self, var::buttonX, 100.0);

    // The setup buttons, each given its kind once its own Create event has run.
    frame.set_line(15);
    for (const SetupButton& b : kSetupButtons) {
        const double x = number(self, var::buttonX) - (b.hidden ? 1000 : 0);
        game::write(self, b.variable, *game::create(self, other, x, b.y, kSetupDepth, obj::o_menu_buttons));
        game::write_target(game::read(self, b.variable), var::type1, *Value(b.kind));
    }

    frame.set_line(16);
    game::write(self, var::startButtonX, 70.0);
    game::write(self, var::restartButtonX, 218.0);
    game::write(self, var::but7,
                *game::create(self, other, number(self, var::startButtonX), 100, kSetupDepth, obj::o_startbutton));
    game::write(self, var::but11,
                *game::create(self, other, number(self, var::restartButtonX) - 1000, 130, kSetupDepth, obj::o_restartbutton));
    game::write(self, var::butb, *game::create(self, other, 131, 3245, kSetupDepth, obj::o_letterbuttonsback));

    game::write(self, var::winAmount, 0.0);

    // The name-entry keys: one row below the room, "a" to "z" and the space key; their letters
    // once all 27 exist.
    frame.set_line(18);
    for (int32_t i = 0; i < kLetterKeys; ++i)
        game::write(self, var::letter, *game::create(self, other, 145 + 14 * i, 3245, kSetupDepth, obj::o_letterbuttons), i);
    for (int32_t i = 0; i < kLetterKeys; ++i) {
        const char text[2] = {i < 26 ? char('a' + i) : ' ', '\0'};
        game::write_target(game::read(self, var::letter, i), var::letter, *Value(text));
    }

    // The dice and the title dice, placed from the layout width.
    frame.set_line(19);
    const double middle = number(self, var::gui_w) / 2;
    game::write(self, var::dice1, *game::create(self, other, middle, 660, kTableDepth, obj::o_dice));
    game::write(self, var::dice2, *game::create(self, other, middle - 30, 700, kTableDepth, obj::o_dice));
    game::write(self, var::dice3, *game::create(self, other, middle + 30, 700, kTableDepth, obj::o_dice));
    game::create(self, other, middle, 170, kTableDepth, obj::o_titledice);
    game::create(self, other, middle - 30, 210, kTableDepth, obj::o_titledice);
    game::create(self, other, middle + 30, 210, kTableDepth, obj::o_titledice);

    frame.set_line(21);
    set_text(self, var::rollString, "");
    set_text(self, var::rollHistoryString, "");
    set_flag(self, var::rollHistoryOn, false);
    game::write(self, var::betLimit, 20.0);
    set_flag(self, var::throwDice, false);
    game::write(self, var::rollType, 0.0);

    // The first dealer, drawn while playerCount is still 4.
    const double player_count = number(self, var::playerCount);
    game::write(global, var::dealer, Math_IRandomRange(1, int64_t(player_count)));
    game::write(global, var::turn, *game::read(global, var::dealer));

    frame.set_line(23);
    set_flag(self, var::betMode, true);
    game::write(self, var::roundTurns, 0.0);
    game::write(self, var::missCount, 3.0);
    set_flag(self, var::rollDone, false);
    set_flag(self, var::missed, false);
    game::write(self, var::pointValue, -1.0);
    game::write(self, var::dealerPoint, -1.0);
    game::write(self, var::postrolltimer, 420.0);
    set_flag(self, var::rollReady, false);
    game::write(self, var::currentDealer, -1.0);
    set_flag(self, var::betPaid, false);
    game::write(self, var::rollsMade, 0.0);
    game::write(self, var::winFactor, 0.0);
    set_flag(self, var::dealerPick, true);
    set_flag(self, var::startGame, true);
    game::write(self, var::startingMoney, 50.0);
    game::write(self, var::pickTimer, 0.0);
    game::write(self, var::pickTimer2, 0.0);

    // The pointers: above their seats (far above outside the table room), the system-mouse
    // pointer off the room.
    frame.set_line(24);
    const bool table_room = game::compare(game::read(self, var::room), Value(2.0)) == 0;
    for (const Pointer& p : kPointers) {
        double x = -50, y = table_room ? -50 : -5000;
        if (p.seat > 0) {
            const Value seat = game::read(self, kSeatVariables[p.seat - 1]);
            x = game::read_target(seat, var::x).real();
            y = game::read_target(seat, var::y).real() - (table_room ? 230 : 1230);
        }
        game::write(global, p.global, *game::create(self, other, x, y, kPointerDepth, obj::o_mouse));
        game::write_target(game::read(global, p.global), var::player, p.player);
    }
}

void vnl_Object_o_dicegame_Draw_0(CInstance* self, CInstance*)
{
    ScriptCallFrameLink frame("vnl_Object_o_dicegame_Draw_0");
    game::set_owner(self);
    Draw_SetColour(3158804);
}
