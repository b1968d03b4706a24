// The table controller's Draw GUI event: the match phase screens (game over, setup and title,
// first-dealer pick, betting countdown), the classification of a resting roll with its sound and
// dice colours, the roll history, the banners and the launch of the dice.
#include <array>
#include <deque>

#include "builtins/math_builtins.h"
#include "render/draw_state.h"
#include "routines.h"
#include "runtime/operators.h"
#include "runtime/script_call_frame.h"
#include "table_helpers.h"

using game::Value;
namespace var = game::var;
namespace fn = game::fn;
namespace obj = game::obj;
using namespace game::table;

namespace {

// Draws the controller's screen and, in the same event, moves the match from phase to phase. While
// betMode is on, phases() shows setup, dealer pick or countdown, and it ends by clearing betMode
// and setting rollReady. A set throwDice then makes launch() choose the faces and start the dice,
// whose own Draw events move them. Once all three rest, classify() turns the faces into
// pointValue, which sound() and colour_dice() read. All state lives in instance and global
// variables, except the queue of forced faces.
constexpr int32_t kDice[3] = {var::dice1, var::dice2, var::dice3};
constexpr double kWhite = 16777215;
constexpr double kDark = 2238743;
constexpr double kGrey = 10658466;

// Triples wait here in the order they were queued. Each launch takes one from the front, and an
// empty queue means random faces.
std::deque<std::array<int32_t, 3>> g_forced_faces;

// Built anew for each Draw GUI event, so it holds nothing between frames; it only bundles the
// instance pointers that the steps share.
struct Gui {
    CInstance* self;
    CInstance* other;
    QXObjectBase* g = game::global();

    double n(int32_t v) const { return num(self, v); }
    Value die(int32_t i) const { return game::read(self, kDice[i]); }
    // Height is the sole test, so dice whose z has just been set to 0 by launch() count as resting
    // until their next Draw event lifts them.
    bool dice_rest() const
    {
        for (int32_t i = 0; i < 3; ++i)
            if (gt(tnum(die(i), var::z), 0)) return false;
        return true;
    }
    void text(double x, double y, const char* t, double colour = kWhite) const { shadow_text(self, other, x, y, t, colour); }

    void phases();
    void setup_screen();
    void hide_setup_controls();
    void skip_busted_dealer();
    void classify();
    void sound();
    void colour_dice();
    void history();
    void turn_texts();
    void launch();
};

// The first three branches do not return, so whether the countdown further down runs depends on
// dealerPick alone. Create sets dealerPick together with startGame, which keeps betTimer still
// during setup.
void Gui::phases()
{
    const double rw = n(var::room_width);
    if (flag(self, var::endGame)) {
        font(self, other, 10);
        halign(self, other, 1);
        text(rw / 2, 45, "GAME OVER");
        font(self, other, 3);
        game::write_target(game::read(self, var::but11), var::x, *game::read(self, var::restartButtonX));
    } else if (flag(self, var::startGame)) {
        setup_screen();
    } else if (flag(self, var::dealerPick)) {
        hide_setup_controls();
        const Value ctl = controller();
        // With fewer than two players there is no dealer to pick and nothing to bet against, so
        // the controller goes straight to rolling.
        if (lt(tnum(ctl, var::playerCount), 2)) {
            tset_flag(ctl, var::rollReady, true);
            tset_flag(ctl, var::betMode, false);
        } else {
            font(self, other, 10);
            halign(self, other, 1);
            font(self, other, 10);
            text(rw / 2, 45, "SELECTING FIRST DEALER...");
            set(self, var::pickTimer, n(var::pickTimer) + 1);
            set(self, var::pickTimer2, n(var::pickTimer2) + 1);
            set(self, var::a1, 0);
            // One pass of skip_busted_dealer can stop on a busted seat after wrapping from 4 to 1,
            // hence the repeats. The fixed count also ends the loop when all four seats are
            // busted.
            while (lt(n(var::a1), 5)) {
                skip_busted_dealer();
                set(self, var::a1, n(var::a1) + 1);
            }
            // A new dealer is drawn on every tenth frame, and turn follows so that the dealer
            // rolls first.
            if (gt(n(var::pickTimer), 9)) {
                set(g, var::dealer, Math_IRandomRange(1, int64_t(n(var::playerCount))));
                set(self, var::a2, 0);
                while (lt(n(var::a2), 5)) {
                    skip_busted_dealer();
                    set(self, var::a2, n(var::a2) + 1);
                }
                game::write(g, var::turn, *game::read(g, var::dealer));
                set(self, var::pickTimer, 0);
            }
            // The pick ends on frame 161, after 16 draws, and the last dealer drawn stays. The
            // countdown below then starts in this same frame.
            if (gt(n(var::pickTimer2), 160)) {
                set_flag(self, var::dealerPick, false);
                set(self, var::pickTimer2, 0);
            }
        }
    }
    // D and E.
    halign(self, other, 1);
    font(self, other, 10);
    if (flag(self, var::dealerPick)) return;
    if (lt(n(var::playerCount), 2)) {
        set_flag(self, var::betMode, false);
        set_flag(self, var::rollReady, true);
    }
    set(self, var::betTimer, n(var::betTimer) - 1);
    text(rw / 2, 45, lt(n(var::betTimer), 200) ? "BETS CLOSING!" : "PLACE BETS!");
    // The bar shows the share of time left: 300 of 600 gives 50. It spans 0.3 to 0.7 of the room
    // width, so a width of 640 puts it from 192 to 448.
    const double percent = n(var::betTimer) / n(var::betTimerMax) * 100;
    game::call(self, other, fn::draw_healthbar,
               {Value(rnd(rw * 0.3)), Value(30.0), Value(rnd(rw * 0.7)), Value(34.0), Value(percent), Value(2635030.0),
                Value(198401.0), Value(198401.0), Value(0.0), Value::boolean(true), Value::boolean(false)});
    // The timer is refilled on expiry, so the next betting phase starts with the full time.
    if (lt(n(var::betTimer), 0)) {
        game::write(self, var::betTimer, *game::read(self, var::betTimerMax));
        set_flag(self, var::betMode, false);
        set_flag(self, var::rollReady, true);
    }
    font(self, other, 3);
    // The button hints appear once, for the first reader whose device is not -1, and not at all
    // when the four readers have none.
    for (int32_t reader : {obj::o_con1, obj::o_con2, obj::o_con3, obj::o_con4}) {
        if (eq(tnum(Value(double(reader)), var::device), -1)) continue;
        text(rw / 2, 70, "A - +1   X - +5");
        text(rw / 2, 82, "B - -1   Y - -5");
        break;
    }
    font(self, other, 10);
}

// Walking k upwards lets one call pass several busted seats in a row: with 2 and 3 busted, a
// dealer of 2 becomes 3 and then 4. Seat 4 wraps to 1, which this call no longer checks.
void Gui::skip_busted_dealer()
{
    for (int32_t k = 1; k <= 4; ++k)
        if (flag(self, kBusts[k - 1]) && eq(num(g, var::dealer), k)) set(g, var::dealer, k == 4 ? 1 : num(g, var::dealer) + 1);
}

// The controls are moved far off the screen and not destroyed, so their stored ids stay valid and
// a control returns when its coordinate is written back, as phases() does with but11 at game over.
// The name keys are moved by y, which keeps their places within the row.
void Gui::hide_setup_controls()
{
    for (int32_t b : {var::but1, var::but2, var::but3, var::but4, var::but5, var::but6, var::but7, var::but8, var::but9,
                      var::but10, var::but11, var::but32, var::but40, var::but49})
        tset(game::read(self, b), var::x, -3000);
    tset(game::read(self, var::butb), var::y, -3000);
    for (int32_t i = 0; i < 27; ++i) tset(game::read(self, var::letter, i), var::y, -3000);
}

// Runs on every frame of the setup phase, so the values it writes to seats and flags follow the
// setup buttons at once and override other changes made meanwhile.
void Gui::setup_screen()
{
    font(self, other, 2);
    tset(game::read(self, var::but11), var::x, -3000);
    font(self, other, 3);
    halign(self, other, 2);
    // Joins label and value into one right-aligned string that ends at x 88, so the numbers line
    // up however long the label is.
    auto line = [&](double y, const char* label, const Value& v) {
        Value t(label);
        RValue_AddAssign(t.get(), v.get());
        shadow_text(self, other, 88, y, t, kWhite, num(g, var::shadowColor));
    };
    // string_format pads on the left to the given width: 50 at width 3 becomes " 50".
    auto formatted = [&](int32_t v, double width) {
        return game::call(self, other, fn::string_format, {game::read(self, v), Value(width), Value(0.0)});
    };
    line(138, "PLAYERS: ", str(self, other, game::read(self, var::playerCount)));
    line(167, "HUMANS: ", str(self, other, game::read(self, var::humanCount)));
    line(197, "MONEY: ", formatted(var::startingMoney, 3));
    line(227, "MAXBET: ", formatted(var::betLimit, 3));
    line(257, "MINBET: ", formatted(var::betMin, 2));
    if (eq(n(var::room), 2)) {
        text(108, 310, "fullscreen");
        text(108, 320, "names");
    } else {
        // The fullscreen and names buttons belong to room 2 alone; elsewhere they are kept off the
        // screen along with their labels.
        tset(game::read(self, var::but8), var::x, -3000);
        tset(game::read(self, var::but32), var::x, -3000);
    }
    halign(self, other, 0);
    set(self, var::bustCount, 0);
    // Busts are recorded twice, as flags on the controller and as busted on each seat, and both
    // have to be cleared for a new match.
    for (int32_t b : kBusts) set_flag(self, b, false);
    for (int32_t s : kSeatGlobals) tset_flag(game::read(g, s), var::busted, false);
    for (int32_t s : kSeats) game::write_target(game::read(self, s), var::money, *game::read(self, var::startingMoney));
    // Lowering the player count pulls the human count down with it, so humans never outnumber
    // players after this line.
    if (gt(n(var::humanCount), n(var::playerCount))) game::write(self, var::humanCount, *game::read(self, var::playerCount));
    const double count = n(var::playerCount);
    // Unused seats are parked off the screen: a count of 3 hides player4 alone. Below 2 even
    // player1 is hidden, since a lone player has no betting seats.
    tset(game::read(self, var::player4), var::y, lt(count, 4) ? -3000 : 300);
    tset(game::read(self, var::player3), var::y, lt(count, 3) ? -3000 : 300);
    tset(game::read(self, var::player2), var::y, lt(count, 2) ? -3000 : 300);
    tset(game::read(self, var::player1), var::y, lt(count, 2) ? -3000 : 300);
    font(self, other, 9);
    const double shadow = std::trunc(num(g, var::shadowColor));
    // Four shadow-coloured copies around the centre form the outline. The white one has to come
    // last to lie on top of them.
    const double logo[5][3] = {{134, 20, shadow}, {135, 19, shadow}, {137, 17, shadow}, {138, 18, shadow}, {137, 18, kWhite}};
    for (const auto& l : logo)
        direct(self, other, "draw_sprite_ext",
               {Value(10.0), Value(0.0), Value(l[0]), Value(l[1]), Value(1.0), Value(1.0), Value(0.0), Value(l[2]), Value(1.0)});
    font(self, other, 3);
    halign(self, other, 1);
    text(48, 390, "v0.1");
    text(48, 405, "dice.example.net");
    shadow_text(self, other, 220, 65, Value("TAMBORELL"), num(g, var::shadowColor), 4216351);
    font(self, other, 5);
    shadow_text(self, other, 220, 115, Value("dice.example.net"), 5084732, 3703340);
    shadow_text(self, other, 220, 125, Value("v1.0"), 5084732, 3703340);
    halign(self, other, 0);
}

// Sets pointValue, the code the rest of the event works with: 1 to 6 for a pair's odd die, 7 for
// 4-5-6, 8 for a triple, 9 for three ones, 0 for 1-2-3 and -1 when the last try misses.
void Gui::classify()
{
    const double a = tnum(die(0), var::rollvalue), b = tnum(die(1), var::rollvalue), c = tnum(die(2), var::rollvalue);
    auto point = [&](double p) {
        const Value text = str(self, other, Value(p));
        Value banner("POINT ");
        RValue_AddAssign(banner.get(), text.get());
        game::write(self, var::pointString1, *banner);
        game::write(self, var::pointString2, *text);
        set(self, var::pointValue, p);
        set_flag(self, var::rollDone, true);
    };
    auto special = [&](const char* banner, double code) {
        set_text(self, var::pointString1, banner);
        set_text(self, var::pointString2, "");
        set(self, var::pointValue, code);
        set_flag(self, var::rollDone, true);
    };
    // One die shows `low` and the other two show the remaining faces in either order.
    auto run = [&](double low) {
        // Compares the other two dice in both orders. For 5, 4, 6 and low 4 the second die matches
        // low, and 5 and 6 complete the run.
        auto pair = [&](double p, double q) { return (eq(p, low + 1) && eq(q, low + 2)) || (eq(p, low + 2) && eq(q, low + 1)); };
        return (eq(a, low) && pair(b, c)) || (eq(b, low) && pair(a, c)) || (eq(c, low) && pair(a, b));
    };
    // The odd die is the point, so 4, 4, 2 scores 2. Each pair test also rules out the third die
    // being equal, which leaves triples to the branch below.
    if (eq(a, b) && !eq(a, c)) point(c);
    else if (eq(b, c) && !eq(b, a)) point(a);
    else if (eq(c, a) && !eq(c, b)) point(b);
    else if (eq(a, b) && eq(a, c)) special(eq(a, 1) ? "ACES! 5x WIN" : "TRIPLE! 3x WIN", eq(a, 1) ? 9 : 8);
    else if (run(4)) special("SHIGORO! 2x WIN", 7);
    else if (run(1)) special("BUMMER! 2x LOSS", 0);
    else {
        // The flag limits the cost to one try per throw; launch() clears it for the next one.
        if (!flag(self, var::missed)) {
            set_flag(self, var::missed, true);
            set(self, var::missCount, n(var::missCount) - 1);
        }
        set_text(self, var::pointString1, "");
        // Starting from missCount 3, the first miss leaves 2 and the second 1, and the third
        // brings it to 0 and ends the turn.
        const double misses = n(var::missCount);
        if (gt(n(var::playerCount), 1))
            set_text(self, var::pointString1, eq(misses, 1) ? "1 ROLL LEFT" : eq(misses, 0) ? "MISS! NO POINT" : "2 ROLLS LEFT");
        else set_text(self, var::pointString1, "MISS!");
        if (le(misses, 0)) {
            set_flag(self, var::rollDone, true);
            set(self, var::pointValue, -1);
        } else {
            // A miss with tries left keeps the turn open and does not touch pointValue, which may
            // still hold an older result. That is why sound() and colour_dice() test missed as
            // well.
            set_flag(self, var::rollReady, true);
            tset(game::read(self, var::currentPlayer), var::aiCooldown, 50);
        }
    }
}

// Relies on classify() having just set pointValue and missed. A miss with tries left matches no
// branch and stays silent.
void Gui::sound()
{
    const double p = n(var::pointValue), dp = n(var::dealerPoint);
    const bool missed = flag(self, var::missed);
    int32_t s = -1;
    if (eq(p, -1) && eq(n(var::missCount), 0)) s = 19;
    else if (eq(p, 0) && !missed) s = 16;
    else if (gt(p, 6) && !missed) s = eq(p, 9) ? 14 : 23;
    else if (gt(p, 0) && lt(p, 7) && !missed) {
        // The dealer's own point has nothing to be measured against. Other players' points are
        // compared with dealerPoint: against a 4, a roll of 2 plays sound 13, a 5 plays 6 and
        // another 4 plays 25.
        if (eq(num(g, var::dealer), num(g, var::turn))) s = 5;
        else if (lt(p, dp)) s = 13;
        else if (gt(p, dp)) s = 6;
        else s = 25;
    }
    if (s >= 0) play(self, other, s, 10);
}

// Writes drawColor, which the dice use in their next Draw event. It is repeated on each frame at
// rest, because the pulsing cases change with pulseOn.
void Gui::colour_dice()
{
    const double p = n(var::pointValue);
    const bool missed = flag(self, var::missed);
    const double a = tnum(die(0), var::rollvalue), b = tnum(die(1), var::rollvalue), c = tnum(die(2), var::rollvalue);
    auto thrower = [&] { return game::read_target(game::read(self, var::currentPlayer), var::playerColor); };
    auto all = [&](const Value& colour) {
        for (int32_t i = 0; i < 3; ++i) game::write_target(die(i), var::drawColor, *colour);
    };
    if (gt(p, 0) && lt(p, 7) && !missed) {
        // Only the die that makes the point takes the thrower's colour: with 4, 4, 2 that is the
        // third. The pair keeps the white set at launch.
        if (eq(a, b) && !eq(a, c)) game::write_target(die(2), var::drawColor, *thrower());
        else if (eq(b, c) && !eq(a, c)) game::write_target(die(0), var::drawColor, *thrower());
        else if (eq(a, c) && !eq(b, c)) game::write_target(die(1), var::drawColor, *thrower());
    } else if (gt(p, 6) && !missed) {
        all(flag(self, var::pulseOn) ? thrower() : Value(kWhite));
    } else if (eq(p, 0) && !missed) {
        all(Value(flag(self, var::pulseOn) ? kGrey : kWhite));
    } else if (eq(p, -1) || missed) {
        all(Value(kGrey));
    }
}

void Gui::history()
{
    font(self, other, 2);
    // The two lists run in parallel: a roll and its colour share an index, so an entry added to
    // one needs its partner in the other.
    const Value list = game::read(self, var::rollhistory), colours = game::read(self, var::rollhistorycolor);
    if (key_pressed(self, other, 119)) {
        game::call(self, other, fn::ds_list_add, {list, Value("3 3 3")});
        game::call(self, other, fn::ds_list_add,
                   {colours, game::read_target(game::read(self, var::currentPlayer), var::playerColor)});
    }
    if (!(flag(self, var::rollHistoryOn) && !flag(self, var::startGame) && !flag(self, var::endGame))) return;
    set(self, var::o, 0);
    // The whole list is walked, but only indices 0 to 7 are drawn, from y 26 down to y 187 in
    // steps of 23.
    while (lt(n(var::o), game::call(self, other, fn::ds_list_size, {list}).real())) {
        const Value o = game::read(self, var::o);
        game::write(self, var::val, *game::call(self, other, fn::ds_list_find_value, {list, o}));
        game::write(self, var::val2, *game::call(self, other, fn::ds_list_find_value, {colours, o}));
        if (lt(o.real(), 8))
            shadow_text(self, other, 43, 26 + o.real() * 23, game::read(self, var::val), n(var::val2), kDark);
        set(self, var::o, o.real() + 1);
    }
    font(self, other, 3);
    shadow_text(self, other, 49, 8, Value("roll history"), 15395562, kDark);
}

void Gui::turn_texts()
{
    halign(self, other, 1);
    font(self, other, 10);
    const double rw = n(var::room_width), shadow = num(g, var::shadowColor);
    // With a single player there is no dealer to tell apart, so the banner is left out.
    if (!flag(self, var::betMode) && gt(n(var::playerCount), 1)) {
        if (eq(num(g, var::turn), num(g, var::dealer)))
            shadow_text(self, other, rw / 2, 12, Value("DEALER ROLL"),
                        tnum(game::read(self, var::currentDealer), var::playerColor), shadow);
        else
            shadow_text(self, other, rw / 2, 12, Value("PLAYER ROLL"),
                        tnum(game::read(self, var::currentPlayer), var::playerColor), shadow);
    }
    halign(self, other, 0);
    font(self, other, 2);
    const double room = n(var::room);
    // The roll text is placed by room: a third of the width in room 0, fixed spots in room 3 and
    // in the others. Its text grows as each die lands and appends its face.
    const double x = eq(room, 0) ? rnd(rw / 3) : eq(room, 3) ? 159 : 261;
    const double y = eq(room, 3) ? 41 : 45;
    shadow_text(self, other, x, y, game::read(self, var::rollString),
                tnum(game::read(self, var::currentPlayer), var::playerColor), kDark);
}

// The motion bounds of one die for one kind of throw: xSpeed, ySpeed, zSpeed, zTimer.
struct Motion {
    // Each pair holds the two ends handed to the random functions, and the arrays below are
    // indexed by die. zSpeed largely decides how long the flight lasts, as the die cannot land
    // before it has run down to 0.
    double x[2], y[2], z[2], t[2];
};
// All three move up the screen; the first stays near the middle while the second drifts left and
// the third right, which spreads them from their shared start.
constexpr Motion kStraight[3] = {{{-0.3, 0.3}, {-1.5, -1.86}, {4.8, 9.8}, {40, 50}},
                                 {{-0.6, -1.0}, {-1.7, -1.3}, {4.5, 9.6}, {30, 50}},
                                 {{0.6, 1.0}, {-1.7, -1.3}, {4.6, 9.2}, {30, 50}}};
// Thrown to the right, the dice fan out by ySpeed: two go upwards at different rates and the third
// goes down or level.
constexpr Motion kFromLeft[3] = {{{1.1, 1.5}, {-0.6, -0.1}, {4.4, 6.4}, {40, 50}},
                                 {{1.3, 1.7}, {-1.2, -0.9}, {4.6, 6.8}, {30, 50}},
                                 {{1.3, 1.7}, {0.7, 0}, {4.8, 6.4}, {30, 50}}};
// Mirrors kFromLeft: the xSpeed signs are reversed and the other bounds are the same, so a change
// to one table belongs in both.
constexpr Motion kFromRight[3] = {{{-1.1, -1.5}, {-0.6, -0.1}, {4.4, 6.4}, {40, 50}},
                                  {{-1.3, -1.7}, {-1.2, -0.9}, {4.6, 6.8}, {30, 50}},
                                  {{-1.3, -1.7}, {0.7, 0}, {4.8, 6.4}, {30, 50}}};
// The throw from the top edge: no input of the table asks for it, a launch with rollType 3 does.
constexpr Motion kFromTop[3] = {{{-0.8, -0.2}, {1.7, 1.9}, {2.8, 3.1}, {40, 50}},
                                {{0.2, 0.8}, {1.7, 1.9}, {3.5, 3.2}, {30, 50}},
                                {{-0.2, 0.2}, {2.1, 2.0}, {3.8, 3.6}, {30, 50}}};

void Gui::launch()
{
    // Clears the last result and arms the next: rollMade lets the event classify once the dice
    // rest, and clearing throwDice makes one request give one throw.
    set_flag(self, var::rollDone, false);
    set_flag(self, var::missed, false);
    set_flag(self, var::throwDice, false);
    set_flag(self, var::rollMade, true);
    // The strings have to be empty before the dice land, since each die appends its face to what
    // is there.
    for (int32_t t : {var::rollHistoryString, var::rollString, var::pointString1, var::pointString2}) set_text(self, t, "");
    for (int32_t i = 0; i < 3; ++i) {
        const Value d = die(i);
        tset(d, var::timer, 0);
        tset(d, var::life, 0);
        tset(d, var::z, 0);
        // Clearing sfx lets the die report its face once when it lands.
        tset_flag(d, var::sfx, false);
    }
    for (int32_t i = 0; i < 3; ++i) tset_flag(die(i), var::match, false);
    for (int32_t i = 0; i < 3; ++i) tset(die(i), var::drawColor, kWhite);
    for (int32_t i = 0; i < 3; ++i)
        game::write_target(die(i), var::rot, *direct(self, other, "choose", {Value(1.0), Value(-1.0)}));
    for (int32_t i = 0; i < 3; ++i) tset(die(i), var::particleTimer, 20);
    // Types 1 and 2 start 88 units in from the right and left edges, so a gui_w of 640 gives x 552
    // and 88. A type other than 1, 2 or 3 keeps the straight throw from the middle.
    const double type = n(var::rollType), w = n(var::gui_w), h = n(var::gui_h);
    double x = w / 2, y = 270;
    const Motion* motion = kStraight;
    if (eq(type, 2)) {
        x = 88;
        y = rnd(h / 1.9);
        motion = kFromLeft;
    } else if (eq(type, 1)) {
        x = w - 88;
        y = rnd(h / 1.9);
        motion = kFromRight;
    } else if (eq(type, 3)) {
        y = 60;
        motion = kFromTop;
    }
    for (int32_t i = 0; i < 3; ++i) {
        tset(die(i), var::x, x);
        tset(die(i), var::y, y);
    }
    // The triple is taken off the queue before the loop, so one throw uses up one entry, whole.
    std::array<int32_t, 3> forced{};
    const bool force = !g_forced_faces.empty();
    if (force) {
        forced = g_forced_faces.front();
        g_forced_faces.pop_front();
    }
    for (int32_t i = 0; i < 3; ++i) {
        const Value d = die(i);
        const Motion& m = motion[i];
        tset(d, var::xSpeed, Math_RandomRange(m.x[0], m.x[1]));
        tset(d, var::ySpeed, Math_RandomRange(m.y[0], m.y[1]));
        tset(d, var::zSpeed, Math_RandomRange(m.z[0], m.z[1]));
        tset(d, var::zTimer, Math_IRandomRange(int64_t(m.t[0]), int64_t(m.t[1])));
        // The face is settled here and the flight only displays it. The random draw is made even
        // for a forced face, so both kinds of throw take the same number of random values.
        const double face = Math_IRandomRange(1, 6);
        tset(d, var::rollvalue, force ? forced[size_t(i)] : face);
    }
}

}  // namespace

namespace game {
// The values go to the first, second and third die unchanged, and they wait until a launch takes
// them.
void queue_dice_faces(int32_t a, int32_t b, int32_t c) { g_forced_faces.push_back({a, b, c}); }
}  // namespace game

void vnl_Object_o_dicegame_Draw_64(CInstance* self, CInstance* other)
{
    ScriptCallFrameLink frame("vnl_Object_o_dicegame_Draw_64");
    game::set_owner(self);
    Gui gui{self, other};
    font(self, other, 10);
    halign(self, other, 1);
    Draw_SetColour(3158804);
    if (flag(self, var::betMode)) {
        frame.set_line(10);
        gui.phases();
    }
    frame.set_line(30);
    halign(self, other, 1);
    // Clearing rollMade afterwards makes classification and sound happen once per throw, not on
    // each frame the dice lie still.
    if (flag(self, var::rollMade) && gui.dice_rest()) {
        gui.classify();
        gui.sound();
        set_flag(self, var::rollMade, false);
    }
    set(self, var::pulseTimer, num(self, var::pulseTimer) - 1);
    // From 17 the timer takes 18 frames to pass below 0, then the colour phase flips. A landing
    // die also sets it to 17, which restarts the count.
    if (lt(num(self, var::pulseTimer), 0)) {
        set(self, var::pulseOn, flag(self, var::pulseOn) ? 0 : 1);
        set(self, var::pulseTimer, 17);
    }
    if (gui.dice_rest()) gui.colour_dice();
    frame.set_line(50);
    gui.history();
    font(self, other, 2);
    shadow_text(self, other, num(self, var::room_width) / 2 + 1, 68, game::read(self, var::pointString1), 16777215, 2238743);
    gui.turn_texts();
    // A throw requested during betting stays pending until betMode is off. Launching comes last
    // because it sets z to 0: ahead of the rest check, the new faces would be classified before
    // the dice had flown.
    if (flag(self, var::throwDice) && !flag(self, var::betMode)) {
        frame.set_line(80);
        gui.launch();
    }
}
