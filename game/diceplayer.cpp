// The seat o_diceplayer: its Create event. The table controller creates the four seats and sets
// each one's `player` right after this event has run, so the seat first binds itself to the pad
// reader of seat 1.
#include "builtins/math_builtins.h"
#include "game_runtime.h"
#include "runtime/rvalue.h"
#include "table_helpers.h"
#include "routines.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;

void vnl_Object_o_diceplayer_Create_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_diceplayer_Create_0");
    game::set_owner(self);
    game::write(self, var::player, 1.0);

    // The pad reader of the seat's number, by its name "o_con<player>".
    frame.set_line(2);
    Value reader_name("o_con");
    RValue_AddAssign(reader_name.get(), game::call(self, other, fn::string, {game::read(self, var::player)}).get());
    // Player 1 gives "o_con1". Draw repeats this lookup, so the seat moves to its own reader once
    // its real number is set.
    game::write(self, var::cont, *game::call(self, other, fn::asset_get_index, {reader_name}));

    game::write(self, var::betRoll, Math_IRandomRange(0, 100));
    game::write(self, var::dealerTurns, 0.0);

    // The reader's buttons as they stand, and their hold copies.
    frame.set_line(5);
    const Value reader = game::read(self, var::cont);
    for (int32_t button : {var::cB1, var::cB2, var::cB3, var::cB4, var::cR1})
        game::write(self, button, *game::read_target(reader, button));
    // Taking the present state as held keeps a button that is already down at creation from
    // counting as a fresh press.
    game::write(self, var::r1hold, *game::read(self, var::cR1));
    game::write(self, var::b1hold, *game::read(self, var::cB1));
    game::write(self, var::b2hold, *game::read(self, var::cB2));

    frame.set_line(7);
    // Counted down in decide, where it must fall below 0, so a computer seat first acts on the
    // 101st call. Later waits are drawn from 20 to 50.
    game::write(self, var::aiTimer, 100.0);
    game::write(self, var::bet, 0.0);
    game::write(self, var::money, 50.0);
    game::write(self, var::busted, *Value::boolean(false));
    game::write(self, var::customName, *Value::boolean(false));
    game::write(self, var::customNameString, *Value(""));
    game::write(self, var::playerName, *Value(""));
    // Draw replaces this with the seat's own colour unless customName is set.
    game::write(self, var::playerColor, 11184895.0);
    // Stands for no throw yet; first_pass shows it as a blank.
    game::write(self, var::roll, -2.0);
    game::write(self, var::rollString, *Value(""));
    game::write(self, var::aiCooldown, 30.0);
}

namespace {

using namespace game::table;

constexpr const char* kNames[4] = {"RED", "GREEN", "BLUE", "YELLOW"};
// Indexed by player - 1, in the same order as kNames.
constexpr double kColours[4] = {12237567, 11599792, 16760767, 10616831};

// Serves one seat for a single Draw event. Button flags link its parts: the pad copy or decide
// sets them, and bet_actions turns a fresh press into a change of the bet. Outside betting, the
// controller's Step event reads the same flags of the seat whose turn it is, so a computer seat
// throws by pressing a button too.
struct Seat {
    CInstance* self;
    CInstance* other;
    Value ctl = controller();
    QXObjectBase* g = game::global();

    double n(int32_t v) const { return num(self, v); }
    double c(int32_t v) const { return tnum(ctl, v); }
    // True while the button is down but its copy from the previous Draw is not, so holding it
    // doesn't repeat the action.
    bool edge(int32_t button, int32_t hold) const { return flag(self, button) && !flag(self, hold); }
    // The press lasts until the next Draw copies the pad over it, which lets the Step event in
    // between see it.
    void press(int32_t button) const { set_flag(self, button, true); }
    void text(double x, double y, const Value& t, double colour) const
    {
        shadow_text(self, other, x, y, t, colour, num(g, var::shadowColor));
    }
    void sprite(double sprite, double x, double y) const
    {
        direct(self, other, "draw_sprite", {Value(sprite), Value(0.0), Value(x), Value(y)});
    }

    void decide() const;
    void minimum_bet() const;
    void first_pass() const;
    void bet_actions() const;
    void second_pass() const;
};

// A computer seat presses its own buttons at random moments.
void Seat::decide() const
{
    set(self, var::aiTimer, n(var::aiTimer) - 1);
    if (gt(n(var::aiCooldown), -2)) set(self, var::aiCooldown, n(var::aiCooldown) - 1);
    // Both timers must have run out. Only aiTimer is restarted here, so once the cooldown is spent
    // it no longer delays a decision.
    if (!(lt(n(var::aiTimer), 0) && lt(n(var::aiCooldown), 0))) return;
    set(self, var::aiTimer, Math_IRandomRange(20, 50));
    set(self, var::ar2, Math_IRandomRange(int64_t(n(var::betRoll) - 200), 200));
    // betRoll sets the lower end of the range: at 0, ar2 runs from -200 to 200, and at 100 from
    // -100 to 200. A higher betRoll therefore makes the first case, below 70, less likely.
    const double ar2 = n(var::ar2), money = n(var::money);
    const bool betting = tflag(ctl, var::betMode);
    // Button 1 adds 1 to the bet while betting and throws otherwise, so it is the one press made
    // outside bet mode; the others require betting.
    if (lt(ar2, 70)) {
        if (gt(money, 150)) {
            // Of 21 values, 0 asks for 10 more, 1 and 2 for 5 more, and the rest for 1 more.
            const double r = Math_IRandomRange(0, 20);
            if (eq(r, 0) && betting) press(var::cR1);
            else if (lt(r, 3) && betting) press(var::cB3);
            else press(var::cB1);
        } else {
            press(var::cB1);
        }
    } else if (lt(ar2, 199)) {
        if (gt(n(var::bet), 1) && betting) press(var::cB2);
    } else if (gt(money, 10) && betting) {
        // Reached when ar2 is 199 or 200. A seat with less than 70 adds five only while its bet is
        // below 15.
        if (lt(money, 70)) {
            if (lt(n(var::bet), 15)) press(var::cB3);
        } else {
            press(var::cB3);
        }
    }
}

// Posts the table minimum for a seat without a bet: with betMin 5 and money 50 it goes to 5 and
// 45. The bet is then above 0, so later Draws don't post it again. The dealer is left out, as he
// puts up no stake.
void Seat::minimum_bet() const
{
    if (tflag(ctl, var::betMode) && !tflag(ctl, var::dealerPick) && !tflag(ctl, var::endGame) && le(n(var::bet), 0) &&
        !eq(num(g, var::dealer), n(var::player)) && !flag(self, var::busted) && gt(c(var::betMin), 0)) {
        set(self, var::bet, n(var::bet) + c(var::betMin));
        set(self, var::money, n(var::money) - c(var::betMin));
    }
}

void Seat::first_pass() const
{
    font(self, other, 10);
    halign(self, other, 1);
    const double roll = n(var::roll);
    if (eq(roll, -1)) set_text(self, var::rollString, "X");
    else if (eq(roll, 0)) set_text(self, var::rollString, "1-2-3");
    else if (eq(roll, 7)) set_text(self, var::rollString, "4-5-6");
    else if (eq(roll, 8)) set_text(self, var::rollString, "TRIPLE");
    else if (eq(roll, 9)) set_text(self, var::rollString, "ACES");
    else if (eq(roll, -2)) set_text(self, var::rollString, " ");
    else game::write(self, var::rollString, *str(self, other, game::read(self, var::roll)));

    const double x = rnd(n(var::x)), yv = n(var::y), bet = n(var::bet);
    const double bases[6][3] = {{0, 0, 39}, {5, -7, 32}, {10, 9, 32}, {15, 1, 25}, {20, -15, 25}, {25, 17, 25}};
    // A base appears as soon as its stack holds a chip: a bet of 12 draws those for 0, 5 and 10.
    for (const auto& b : bases)
        if (gt(bet, b[0])) sprite(15, x + b[1], rnd(yv - b[2]));
    // Chips in stacks of five on a pyramid of six places a row, rows 20 pixels apart.
    const double dx[6] = {0, -8, 8, 0, -16, 16}, d[6] = {38, 31, 31, 24, 24, 24};
    set(self, var::i, 0);
    while (lt(n(var::i), n(var::bet))) {
        const int64_t i = int64_t(n(var::i));
        // Five rows of six stacks of five make 150 chips; from there on a single column grows in
        // the middle.
        if (i < 150) {
            // Chip 37 gives s 7, h 2, k 1 and row 1: the third chip of its stack, drawn at x - 8
            // and 31 + 20 + 8 = 59 pixels above the seat.
            const int64_t s = i / 5, h = i - 5 * s, k = s % 6, row = s / 6;
            sprite(37, x + dx[k], rnd(yv - (d[k] + 20 * double(row))) - 4 * double(h));
        } else {
            sprite(37, x, rnd(yv - 138) - 4 * double(i - 150));
        }
        set(self, var::i, n(var::i) + 1);
    }
    const double turn = num(g, var::turn), player = n(var::player);
    // With one player there are no seats to tell apart, so the turn marker and the dealer and CPU
    // labels are left out.
    const bool start = tflag(ctl, var::startGame), several = gt(c(var::playerCount), 1);
    if (eq(turn, player) && !start && several)
        direct(self, other, "draw_sprite_ext",
               {Value(7.0), Value(2.0), Value(x), Value(rnd(yv) - 4), Value(1.0), Value(1.0), Value(0.0),
                Value(16777215.0), Value(1.0)});
    halign(self, other, 1);
    font(self, other, 3);
    const double colour = n(var::playerColor);
    if (!tflag(ctl, var::endGame) && eq(num(g, var::dealer), player) && !start && several)
        text(x + 1, rnd(yv) - 26, Value("DEALER"), colour);
    font(self, other, 0);
    if (lt(c(var::humanCount), player) && several) text(x, rnd(yv) + 45, Value("CPU"), 16777215);
    font(self, other, 10);
    if (flag(self, var::busted)) text(x + 1, rnd(yv) - 22, Value("BUST!"), colour);
}

// Performs at most one change per Draw, because the triggers form a single else-if chain and the
// first that applies wins.
void Seat::bet_actions() const
{
    if (tflag(ctl, var::dealerPick)) return;
    if (!tflag(ctl, var::betMode) || eq(num(g, var::dealer), n(var::player))) return;
    // Mouse triggers: a human seat's own chips, or anywhere for the one human at seat 1.
    const double humans = c(var::humanCount), player = n(var::player);
    bool mouse_here = false;
    if (le(player, humans)) {
        const Value pointer = game::read(g, var::mouse5);
        // Measured from a point 32 pixels above the seat's position, in the area of its chips,
        // rather than from the position itself.
        const double distance = game::call(self, other, fn::point_distance,
                                           {game::read_target(pointer, var::x), game::read_target(pointer, var::y),
                                            game::read(self, var::x), Value(n(var::y) - 32)})
                                    .real();
        mouse_here = lt(distance, 30);
    }
    // A lone human can click anywhere, since no other human seat could claim the click.
    const bool anywhere = eq(humans, 1) && eq(player, 1);
    auto mouse = [&](int32_t button) { return (mouse_here || anywhere) && mouse_pressed(self, other, button); };
    const double bet = n(var::bet), money = n(var::money), limit = c(var::betLimit), minimum = c(var::betMin);
    // Moves the change from money to bet, so their sum stays the same; a negative change gives
    // chips back. Both sounds are stopped first so that quick clicks don't overlap.
    auto act = [&](double change, int32_t sound) {
        set(self, var::bet, n(var::bet) + change);
        set(self, var::money, n(var::money) - change);
        stop(self, other, 2);
        stop(self, other, 20);
        play(self, other, sound, 10);
    };
    // The bounds keep a change from overshooting: with a limit of 100, five more is allowed at 95
    // but not at 96, and with a minimum of 5, five less needs a bet of at least 10. A seat without
    // money may still add single chips while its bet is below 5, which takes money below zero.
    if ((mouse(1) || edge(var::cB1, var::b1hold)) && lt(bet, limit) && (gt(money, 0) || lt(bet, 5))) act(1, 2);
    else if ((mouse(2) || edge(var::cB2, var::b2hold)) && gt(bet, minimum)) act(-1, 20);
    else if (edge(var::cB3, var::b3hold) && lt(bet, limit - 4) && ge(money, 5)) act(5, 2);
    else if (edge(var::cB4, var::b4hold) && gt(bet, minimum + 4)) act(-5, 20);
    else if (edge(var::cR1, var::r1hold) && lt(bet, limit - 9) && ge(money, 10)) act(10, 2);
}

// Follows bet_actions, so the money and bet texts show a change at once, while the chips from
// first_pass catch up in the next Draw.
void Seat::second_pass() const
{
    font(self, other, 10);
    halign(self, other, 1);
    const double x = rnd(n(var::x)), y = rnd(n(var::y)), colour = n(var::playerColor);
    if (flag(self, var::customName)) {
        const Value name = game::read(self, var::customNameString);
        // The kind is tested first so that only a string is compared. An empty custom name falls
        // back on playerName.
        const bool empty = RValue_Kind(*name) == KIND_STRING && game::compare(name, Value("")) == 0;
        text(x, y + 4, empty ? game::read(self, var::playerName) : name, colour);
    }
    if (gt(c(var::playerCount), 1)) {
        font(self, other, 2);
        Value money("$");
        RValue_AddAssign(money.get(), str(self, other, game::read(self, var::money)).get());
        text(x, y + 23, money, colour);
        text(x + 1, y - 14, game::read(self, var::rollString), colour);
    }
    font(self, other, 3);
    if (gt(n(var::bet), 0)) text(x + 2, y - 44, str(self, other, game::read(self, var::bet)), colour);
}

}  // namespace

// The seat's Draw event: pad binding and copies, parking out of play, the roll-history toggle,
// computer play, the minimum bet, the chips and labels, the betting actions, the name and colour,
// and the money, roll and bet texts.
void vnl_Object_o_diceplayer_Draw_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_diceplayer_Draw_0");
    game::set_owner(self);
    Seat s{self, other};
    Value reader_name("o_con");
    // Looked up in each Draw because the seat's number changes after its Create event.
    RValue_AddAssign(reader_name.get(), game::call(self, other, fn::string, {game::read(self, var::player)}).get());
    game::write(self, var::cont, *game::call(self, other, fn::asset_get_index, {reader_name}));

    // The toggle of the roll history answers a fresh press of Select: a copy that stays true (a
    // held button, or the frozen copy of a seat out of play) flips it once, not every frame.
    const bool select_before = RValue_Kind(*game::read(self, var::cSelect)) != KIND_UNSET && flag(self, var::cSelect);
    // Copied before the buttons are refreshed below, so each hold flag keeps the state from the
    // previous Draw. Copied afterwards, it would equal the button and no pad press would register
    // in edge.
    game::write(self, var::b1hold, *game::read(self, var::cB1));
    game::write(self, var::b2hold, *game::read(self, var::cB2));
    game::write(self, var::b3hold, *game::read(self, var::cB3));
    game::write(self, var::b4hold, *game::read(self, var::cB4));
    game::write(self, var::r1hold, *game::read(self, var::cR1));

    const double player = s.n(var::player), count = s.c(var::playerCount);
    // Needed in each Draw, as the controller's layout puts the seat back in its row in every step.
    // The negative money is what makes bust_check mark it.
    if (gt(player, count)) {
        set(self, var::y, -4000);
        set(self, var::money, -10);
    }
    // A busted or parked seat keeps its last button states. The hold copies catch up with them, so
    // no new press arises.
    if (le(player, count) && !flag(self, var::busted)) {
        const Value reader = game::read(self, var::cont);
        for (int32_t button : {var::cB1, var::cB2, var::cB3, var::cB4, var::cR1, var::cSelect})
            game::write(self, button, *game::read_target(reader, button));
    }
    // The Create event doesn't set cSelect, so a seat that has not been in play may still have it
    // unset.
    if (RValue_Kind(*game::read(self, var::cSelect)) != KIND_UNSET && flag(self, var::cSelect) && !select_before)
        tset_flag(s.ctl, var::rollHistoryOn, !tflag(s.ctl, var::rollHistoryOn));

    frame.set_line(20);
    // Must follow the pad copy, which would overwrite the presses, and precede bet_actions, which
    // uses them in this same Draw.
    if (gt(player, s.c(var::humanCount)) && le(player, count) && !flag(self, var::busted)) s.decide();
    s.minimum_bet();
    s.first_pass();
    frame.set_line(40);
    s.bet_actions();
    // A custom name also keeps the colour from being reset. A new colour reaches second_pass in
    // this Draw and first_pass in the next.
    if (!flag(self, var::customName)) {
        for (int32_t k = 1; k <= 4; ++k) {
            if (!eq(player, k)) continue;
            set_text(self, var::playerName, kNames[k - 1]);
            set(self, var::playerColor, kColours[k - 1]);
        }
    }
    s.second_pass();
}
