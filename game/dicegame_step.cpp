// The table controller's Step event: seat layout and window keys, the seat mapping, throw input,
// and while a result stands its settlement, the money count, the move to the next thrower and the
// round end (busts, dealer rotation, game over).
#include "builtins/math_builtins.h"
#include "routines.h"
#include "runtime/script_call_frame.h"
#include "table_helpers.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;
namespace obj = game::obj;
using namespace game::table;

namespace {


constexpr int32_t kSoundWin = 7;
constexpr int32_t kSoundLose = 4;
constexpr int32_t kSoundCount = 15;

// Lives for a single Step event, so what must persist sits in the controller's variables, the
// seats and the globals. The phases after a throw share postrolltimer: settle counts it down and
// pays once, then count_and_move uses lower thresholds of the same timer to empty the bets and
// pass the turn.
struct Step {
    CInstance* self;
    CInstance* other;
    QXObjectBase* g = game::global();

    // Seats are numbered from 1, as turn and dealer are, while kSeats is indexed from 0.
    Value seat(int32_t n) const { return game::read(self, kSeats[n - 1]); }
    double n(int32_t v) const { return num(self, v); }

    // A pop-up over a seat showing `amount`.
    void popup(const Value& s, double amount) const
    {
        // The depth of -1000 puts it in front of instances with a higher depth. The amount keeps
        // its sign, so a loss arrives as a negative number.
        const Value p = game::create(self, other, tnum(s, var::x), tnum(s, var::y) - 90, -1000, obj::o_valuepop);
        tset(p, var::amount, amount);
    }

    void layout();
    void window_keys();
    void map_seats();
    void throw_input();
    void start_throw(double x, double y, double depth, int32_t kind);
    void settle();
    void settle_player();
    void settle_dealer();
    void count_and_move();
    // Busted seats owe no throw: with 4 players and 1 bust, 3 throws complete the round.
    // settle_dealer forces this true by setting rollsMade to the player count.
    bool round_complete() const { return ge(n(var::rollsMade), n(var::playerCount) - n(var::bustCount)); }
    void round_end();
    void bust_check(bool counted_in_play_only);
    void end_check();
};

// Positions are recomputed in each step. This also puts a seat that is out of play back in the
// row, until its own Draw event moves it to y -4000 again.
void Step::layout()
{
    const double room = num(self, var::room);
    const double w = num(self, var::room_width), h = num(self, var::room_height);
    const bool first = eq(room, 0);
    const double xs[4] = {first ? 0.15 : 0.14, 0.37, 0.63, first ? 0.85 : 0.86};
    const double y = rnd(h * (first ? 0.48 : 0.83));
    for (int32_t i = 0; i < 4; ++i) {
        const Value s = seat(i + 1);
        tset(s, var::x, rnd(w * xs[i]));
        tset(s, var::y, y);
    }
    if (first) {
        game::call(self, other, fn::device_mouse_dbclick_enable, {Value::boolean(false)});
        return;
    }
    // Only the first scale key pressed in the step acts.
    for (int32_t k = 0; k < 4; ++k) {
        // Codes 112 to 115 are F1 to F4, for scales 1 to 4. Room 0 has already returned above, so
        // they do nothing there.
        if (!key_pressed(self, other, 112 + k)) continue;
        set(g, var::scaling, k + 1);
        const double scaling = num(g, var::scaling);
        game::call(self, other, fn::window_set_size, {Value(n(var::guicrop) * scaling), Value(n(var::winheight) * scaling)});
        break;
    }
}

void Step::window_keys()
{
    if (!flag(self, var::htmlVersion) && key_pressed(self, other, 121)) {
        const Value full = game::call(self, other, fn::window_get_fullscreen, {});
        game::call(self, other, fn::window_set_fullscreen, {Value::boolean(!(full.real() > 0.5))});
    }
    if (key_pressed(self, other, 27)) direct(self, other, "game_restart", {});
}

// Runs before input and settlement, so when count_and_move later raises turn, currentPlayer still
// refers to the seat that threw. The next step picks up the new one. A number outside 1 to 4
// leaves the old reference in place.
void Step::map_seats()
{
    const double turn = num(g, var::turn), dealer = num(g, var::dealer);
    for (int32_t k = 1; k <= 4; ++k) {
        if (eq(turn, k)) game::write(self, var::currentPlayer, *seat(k));
        if (eq(dealer, k)) game::write(self, var::currentDealer, *seat(k));
    }
}

// Kind 0 leaves the hand's direction, angle and flip as its creation set them; kind 2 sends it to
// the right, and kind 1 to the left with the opposite flip.
void Step::start_throw(double x, double y, double depth, int32_t kind)
{
    const Value hand = game::create(self, other, x, y, depth, obj::o_hand);
    game::write_target(hand, var::player, *game::read(g, var::turn));
    if (kind == 2) {
        tset(hand, var::direction, 0);
        tset(hand, var::image_angle, 0);
        tset(hand, var::flip, 1);
    } else if (kind == 1) {
        tset(hand, var::direction, 180);
        tset(hand, var::image_angle, 0);
        tset(hand, var::flip, -1);
    }
    // Closes open() at once, so two ordinary triggers in the same step start a single throw.
    // count_and_move sets it again.
    set_flag(self, var::rollReady, false);
    set(self, var::rollType, kind);
}

void Step::throw_input()
{
    const Value cp = game::read(self, var::currentPlayer);
    // A pad button of the seat asks when its flag is true and its hold flag false.
    auto button = [&](int32_t b, int32_t hold) { return tflag(cp, b) && !tflag(cp, hold); };
    auto open = [&] { return !flag(self, var::betMode) && flag(self, var::rollReady); };

    // Down arrow, left mouse button or pad button 1. The hold flags are refreshed in the seat's
    // Draw event, so a pad button kept down doesn't trigger again.
    if ((key_pressed(self, other, 40) || mouse_pressed(self, other, 1) || button(var::cB1, var::b1hold)) && open())
        start_throw(n(var::room_width) / 2, 390, -50, 0);
    // F9 throws straight in any phase.
    if (key_pressed(self, other, 120)) start_throw(n(var::room_width) / 2, 390, -50, 0);
    if ((key_pressed(self, other, 37) || button(var::cB2, var::b2hold)) && open()) start_throw(-20, 190, 1, 2);
    if ((mouse_pressed(self, other, 2) || key_pressed(self, other, 39) || button(var::cB3, var::b3hold)) && open())
        start_throw(460, 190, 1, 1);
}

// From the 420 that count_and_move sets, the timer drops below 270 on the 151st step. betPaid then
// keeps the payment from repeating while the result still stands.
void Step::settle()
{
    const Value cp = game::read(self, var::currentPlayer);
    game::write_target(cp, var::roll, *game::read(self, var::pointValue));
    if (gt(n(var::postrolltimer), -600)) set(self, var::postrolltimer, n(var::postrolltimer) - 1);
    if (!(lt(n(var::postrolltimer), 270) && !flag(self, var::betPaid))) return;
    set_flag(self, var::betPaid, true);
    set(self, var::rollsMade, n(var::rollsMade) + 1);
    if (!eq(num(g, var::turn), num(g, var::dealer))) settle_player();
    else settle_dealer();
}

// Compares the throw with the dealerPoint stored by the dealer's own throw. Equal points pass both
// branches, so bet and money stay as they are.
void Step::settle_player()
{
    const Value cp = game::read(self, var::currentPlayer), cd = game::read(self, var::currentDealer);
    const double point = n(var::pointValue), dealer_point = n(var::dealerPoint);
    // Reads the bet anew at each call, so amounts must be worked out before the bet itself
    // changes.
    auto b = [&] { return tnum(cp, var::bet); };
    if (gt(point, dealer_point)) {
        if (eq(point, 9)) set(self, var::winFactor, 5);
        else if (eq(point, 8)) set(self, var::winFactor, 3);
        else if (eq(point, 7)) set(self, var::winFactor, 2);
        else if (ge(point, 1) && le(point, 6)) set(self, var::winFactor, 1);
        const double factor = n(var::winFactor);
        set(self, var::winAmount, b() * factor);
        const double pot = tnum(cd, var::bet);
        // The dealer pays from his bet first and from money for the rest. With a bet of 10, factor
        // 3 and a pot of 20, the pot goes to 0 and the dealer's money falls by 10.
        if (gt(pot, 0) && ge(pot, b() * factor)) {
            tset(cd, var::bet, pot - b() * factor);
        } else {
            const double shortfall = b() * factor - tnum(cd, var::bet);
            tset(cd, var::bet, 0);
            tset(cd, var::money, tnum(cd, var::money) - shortfall);
        }
        // Stake and winnings stay together in the bet, 10 becoming 40 at factor 3, until
        // count_and_move counts them into money.
        tset(cp, var::bet, b() + b() * factor);
        popup(cp, n(var::winAmount));
        popup(cd, -n(var::winAmount));
        play(self, other, kSoundWin, 11);
    } else if (lt(point, dealer_point)) {
        set(self, var::winFactor, eq(point, 0) ? 2 : 1);
        const double factor = n(var::winFactor);
        tset(cd, var::bet, tnum(cd, var::bet) + b() * factor);
        set(self, var::winAmount, b() * factor);
        // The stake left money when it was bet, so it is credited before the full loss is charged:
        // a bet of 10 at factor 2 changes money by 10 - 20 = -10, for 20 lost in all.
        tset(cp, var::money, tnum(cp, var::money) + b());
        tset(cp, var::money, tnum(cp, var::money) - b() * factor);
        tset(cp, var::bet, 0);
        popup(cp, -n(var::winAmount));
        popup(cd, n(var::winAmount));
        play(self, other, kSoundLose, 11);
    }
}

// A dealer point of 1 to 6 moves nothing here and stands as the point to beat. The other results
// settle the table at once, and rollsMade set to the player count completes the round without
// further throws.
void Step::settle_dealer()
{
    const Value cd = game::read(self, var::currentDealer);
    game::write(self, var::dealerPoint, *game::read(self, var::pointValue));
    set(self, var::winAmount, 0);
    const double dp = n(var::dealerPoint), count = n(var::playerCount);
    // The seats settled at once: 1 and 2 always, 3 and 4 when in play; the dealer and busted
    // seats passed over.
    auto settled = [&](int32_t k) {
        if (k == 3 && !gt(count, 2)) return false;
        if (k == 4 && !gt(count, 3)) return false;
        if (eq(num(g, var::dealer), k)) return false;
        return !tflag(game::read(g, kSeatGlobals[k - 1]), var::busted);
    };
    if (eq(dp, -1) || eq(dp, 0)) {
        set(self, var::rollsMade, count);
        play(self, other, kSoundLose, 11);
        set(self, var::winFactor, eq(dp, 0) ? 2 : 1);
        const double f = n(var::winFactor);
        for (int32_t k = 1; k <= 4; ++k) {
            if (!settled(k)) continue;
            const Value s = game::read(g, kSeatGlobals[k - 1]);
            set(self, var::winAmount, n(var::winAmount) + f * tnum(s, var::bet));
            // The pop-up and the dealer's payment need the original bet, so they come before it
            // grows; at factor 2 a bet of 10 becomes 30. The payment comes from the dealer's
            // money, not his bet.
            popup(s, f * tnum(s, var::bet));
            tset(cd, var::money, tnum(cd, var::money) - f * tnum(s, var::bet));
            tset(s, var::bet, tnum(s, var::bet) + f * tnum(s, var::bet));
        }
        popup(cd, -n(var::winAmount));
    } else if (gt(dp, 6)) {
        play(self, other, kSoundWin, 11);
        set(self, var::rollsMade, count);
        set(self, var::winFactor, eq(dp, 9) ? 5 : eq(dp, 8) ? 3 : 2);
        const double f = n(var::winFactor);
        for (int32_t k = 1; k <= 4; ++k) {
            if (!settled(k)) continue;
            const Value s = game::read(g, kSeatGlobals[k - 1]);
            set(self, var::winAmount, n(var::winAmount) + f * tnum(s, var::bet));
            tset(cd, var::bet, tnum(cd, var::bet) + f * tnum(s, var::bet));
            popup(s, -(f * tnum(s, var::bet)));
            // A bet of 10 at factor 3 changes money by -30 + 10, since the stake was taken from it
            // earlier. The bet is cleared last because the lines before still read it.
            tset(s, var::money, tnum(s, var::money) - f * tnum(s, var::bet));
            tset(s, var::money, tnum(s, var::money) + tnum(s, var::bet));
            tset(s, var::bet, 0);
        }
        popup(cd, n(var::winAmount));
    }
}

// Below 180 on the timer a request may move on, below 120 a completed round counts its bets, and
// below 90 no request is needed. A single human player may ask at once.
void Step::count_and_move()
{
    const double timer = n(var::postrolltimer);
    if (lt(timer, 120) && round_complete()) {
        set(self, var::countTimer, n(var::countTimer) + 1);
        // Each third step moves one unit from bet to money in the seats that still hold a bet, so
        // a bet of 10 takes 30 steps.
        if (ge(n(var::countTimer), 3)) {
            set(self, var::countTimer, 0);
            for (int32_t k = 1; k <= 4; ++k) {
                const Value s = seat(k);
                if (!gt(tnum(s, var::bet), 0)) continue;
                tset(s, var::money, tnum(s, var::money) + 1);
                tset(s, var::bet, tnum(s, var::bet) - 1);
                stop(self, other, kSoundCount);
                play(self, other, kSoundCount, 10);
            }
        }
    }
    const double humans = n(var::humanCount), count = n(var::playerCount);
    // For seats 2 to 4 the button counts only if the seat is human, because computer seats set cB1
    // themselves when they decide to act.
    const bool request = mouse_pressed(self, other, 1) || tflag(seat(1), var::cB1) ||
                         (tflag(seat(2), var::cB1) && gt(humans, 1)) || (tflag(seat(3), var::cB1) && gt(humans, 2)) ||
                         (tflag(seat(4), var::cB1) && gt(humans, 3));
    const bool solo_human = eq(count, 1) && ge(humans, 1);
    const bool may = (request && (lt(timer, 180) || solo_human)) || lt(timer, 90);
    if (!may) return;
    double bets = 0;
    for (int32_t k = 1; k <= 4; ++k) bets += tnum(seat(k), var::bet);
    // A completed round waits for empty bets, as bust_check looks at money alone: a seat with all
    // its chips in the bet would be marked as busted.
    if (!(!round_complete() || eq(bets, 0) || solo_human)) return;

    set(g, var::turn, num(g, var::turn) + 1);
    set(self, var::roundTurns, n(var::roundTurns) + 1);
    // Both lists take the new entry at index 0, so the newest comes first and text and colour
    // match by index. The text must be stored before it is cleared below.
    game::call(self, other, fn::ds_list_insert,
               {game::read(self, var::rollhistory), Value(0.0), game::read(self, var::rollHistoryString)});
    game::call(self, other, fn::ds_list_insert,
               {game::read(self, var::rollhistorycolor), Value(0.0),
                game::read_target(game::read(self, var::currentPlayer), var::playerColor)});
    // round_end replaces turn with the new dealer, so it runs before the wrap and the skipping
    // below.
    if (round_complete()) round_end();
    for (int32_t t : {var::pointString1, var::pointString2, var::rollString, var::rollHistoryString}) set_text(self, t, "");
    // The passes below repeat because a skip can wrap round to another busted seat: with seats 4
    // and 1 busted in a game of four, the first pass moves turn from 4 to 1 and the second from 1
    // to 2.
    if (gt(num(g, var::turn), count)) set(g, var::turn, 1);
    // Seats without money are skipped.
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t k = 1; k <= 4; ++k)
            if (flag(self, kBusts[k - 1]) && eq(num(g, var::turn), k))
                set(g, var::turn, eq(n(var::playerCount), k) ? 1 : k + 1);
    const double away[3] = {-2000, -2100, -2200};
    const int32_t dice[3] = {var::dice1, var::dice2, var::dice3};
    for (int32_t d = 0; d < 3; ++d) tset(game::read(self, dice[d]), var::x, away[d]);
    set(self, var::postrolltimer, 420);
    // Ends the settlement phase: the Step event passes over settle and count_and_move until this
    // is true again.
    set_flag(self, var::rollDone, false);
    set_flag(self, var::rollReady, true);
    set(self, var::missCount, 3);
    set_flag(self, var::betPaid, false);
}

// Marks seats without money. Seats out of play are parked with negative money: the check of a
// completed dealer cycle looks only at seats 1 to playerCount, and the check of every round end
// marks a parked seat without counting it, so a parked seat never ends the game.
void Step::bust_check(bool every_round)
{
    const double count = n(var::playerCount);
    for (int32_t k = 1; k <= 4; ++k) {
        const bool in_play = le(k, count);
        if (!in_play && !every_round) continue;
        const Value s = seat(k);
        // The flag test keeps a seat from being counted twice in bustCount, on which
        // round_complete and end_check rely.
        if (le(tnum(s, var::money), 0) && !flag(self, kBusts[k - 1])) {
            set_flag(self, kBusts[k - 1], true);
            tset_flag(s, var::busted, true);
            if (in_play) set(self, var::bustCount, n(var::bustCount) + 1);
        }
    }
}

void Step::end_check()
{
    // Three busts in a game of four end it. With one player the limit is 0, so this passes at each
    // round end and reopens throwing without a betting phase.
    if (!ge(n(var::bustCount), n(var::playerCount) - 1)) return;
    if (gt(n(var::playerCount), 1)) {
        set_flag(self, var::endGame, true);
    } else {
        set_flag(self, var::betMode, false);
        set_flag(self, var::rollReady, true);
    }
    set_flag(self, var::dealerPick, true);
}

// Busts are marked before the dealer is chosen, so that the role skips a seat that lost its last
// money in this round.
void Step::round_end()
{
    for (int32_t k = 1; k <= 4; ++k) tset(seat(k), var::roll, -2);
    for (int32_t k = 1; k <= 4; ++k) tset_text(seat(k), var::rollString, "");
    set_flag(self, var::betMode, true);
    const double count = n(var::playerCount);
    // With 4 players and 1 bust, 5 turns pass the test: 5 mod 4 is 1, less 1 is 0.
    if (eq(std::fmod(n(var::roundTurns), count) - n(var::bustCount), 0)) {
        set(self, var::roundTurns, 0);
        for (int32_t k = 1; k <= 4; ++k) tset(seat(k), var::betRoll, Math_IRandomRange(0, 100));
        bust_check(false);
        end_check();
    }
    if (eq(num(g, var::bustMode), 1)) bust_check(true);
    // The dealer's role moves on past seats without money.
    set(g, var::dealer, num(g, var::dealer) + 1);
    if (gt(num(g, var::dealer), count)) set(g, var::dealer, 1);
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t k = 1; k <= 4; ++k)
            if (flag(self, kBusts[k - 1]) && eq(num(g, var::dealer), k)) set(g, var::dealer, eq(count, k) ? 1 : k + 1);
    // The new dealer throws first, which gives the other seats a point to compare with.
    game::write(g, var::turn, *game::read(g, var::dealer));
    set(self, var::rollsMade, 0);
    // Repeated because the bustMode check may have raised bustCount since the first call.
    end_check();
}

}  // namespace

void vnl_Object_o_dicegame_Step_0(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_dicegame_Step_0");
    game::set_owner(self);
    Step s{self, other};
    s.layout();
    frame.set_line(20);
    s.window_keys();
    s.map_seats();
    frame.set_line(40);
    s.throw_input();
    if (flag(self, var::rollDone)) {
        frame.set_line(60);
        s.settle();
        s.count_and_move();
    }
    // Undoes the advance made by count_and_move. With turn equal to dealer, a lone player's throws
    // go through settle_dealer.
    if (eq(num(self, var::playerCount), 1)) {
        set(s.g, var::turn, 1);
        set(s.g, var::dealer, 1);
    }
}
