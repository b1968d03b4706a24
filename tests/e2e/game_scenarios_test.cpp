// The game's scenarios (tests/e2e/scenarios) run by the game driver on the real runner and the
// generated data file: each must run to its end, and the values it prints must agree.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <sstream>
#include <vector>

#include "e2e/runner_process.h"

namespace {

class GameScenarios : public e2e::RunnerProcess {
protected:
    e2e::RunResult run(const std::string& scenario)
    {
        const std::string path = std::string(QX_SCENARIO_DIR) + "/" + scenario;
        const pid_t pid = spawn_in_root({QX_GAMEDRIVER_PATH, path, "-log", "runner.txt"}, child_environment("offscreen"),
                                        "stdout.txt", "stderr.txt");
        // Whole rounds and matches: under the sanitizers on a loaded machine they take minutes.
        return finish(pid, std::chrono::seconds(300));
    }

    // The numbers of the "sound N" lines of the output that are in `wanted`, in order.
    static std::vector<int> sounds(const std::string& out, const std::set<int>& wanted)
    {
        std::vector<int> found;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("sound ", 0) == 0 && wanted.count(std::stoi(line.substr(6))) > 0) found.push_back(std::stoi(line.substr(6)));
        return found;
    }

    // The "NAME = value" lines of the output (the last one of each name).
    static std::map<std::string, std::string> printed(const std::string& out)
    {
        std::map<std::string, std::string> values;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find(" = ");
            if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
        }
        return values;
    }

    // The part of the output from the line "string(TAG) = TAG" (printed by "call string TAG") to
    // the next such line.
    static std::string section(const std::string& out, const std::string& tag)
    {
        const std::string mark = "string(" + tag + ") = " + tag + "\n";
        const size_t from = out.find(mark);
        if (from == std::string::npos) return "";
        const size_t to = out.find("string(", from + mark.size());
        return out.substr(from + mark.size(), to == std::string::npos ? std::string::npos : to - from - mark.size());
    }

    // The lines of the output that start with `prefix`.
    static std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix)
    {
        std::vector<std::string> found;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
};

TEST_F(GameScenarios, TheControllerBuildsTheTableInTheFirstRoomThatRuns)
{
    const e2e::RunResult r = run("table_setup.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    // Room 2 had started before the first frame ran.
    EXPECT_EQ(r.out.rfind("room 0\nroom 2\nglobal.room = 2\n", 0), 0u) << r.out;
    std::map<std::string, std::string> v = printed(r.out);
    // The first dealer is the seat whose turn it is.
    EXPECT_EQ(v["global.dealer"], v["global.turn"]);
    // The seats are known by the controller and the globals.
    EXPECT_EQ(v["global.pl1"], v["o_diceplayer[0].id"]);
    EXPECT_EQ(v["global.pl4"], v["o_diceplayer[3].id"]);
    EXPECT_EQ(v["o_dicegame.player1"], v["o_diceplayer[0].id"]);
    EXPECT_EQ(v["o_dicegame.player4"], v["o_diceplayer[3].id"]);
    // The step has mapped the turn and the dealer (the same seat at first) to their seat.
    EXPECT_EQ(v["o_dicegame.currentPlayer"], v["o_dicegame.currentDealer"]);
    EXPECT_NE(v["o_dicegame.currentPlayer"], "-1");
    // Each die owns its shadow; the pointers are held in the globals in creation order.
    EXPECT_EQ(v["o_diceshadow[0].owner"], v["o_dice[0].id"]);
    EXPECT_EQ(v["global.mouse1"], v["o_mouse[0].id"]);
    EXPECT_EQ(v["global.mouse5"], v["o_mouse[1].id"]);
    // The GUI space is the cropped width and the room's height.
    EXPECT_EQ(v["display_get_gui_width()"], "545");
    EXPECT_EQ(v["display_get_gui_height()"], "360");
}

TEST_F(GameScenarios, TheScriptLibraryAnswersAsTheGameCallsIt)
{
    const e2e::RunResult r = run("script_library.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    std::map<std::string, std::string> v = printed(r.out);
    EXPECT_EQ(v["approach(3, 10, 4)"], "7");
    EXPECT_EQ(v["approach(8, 10, 4)"], "10");
    EXPECT_EQ(v["approach(10, 10, 4)"], "10");
    EXPECT_EQ(v["approach(15, 10, 4)"], "11");
    EXPECT_EQ(v["approach(9.999995, 10, 0)"], "10");
    EXPECT_EQ(v["approach(3, 10, -2)"], "1");

    EXPECT_EQ(v["instance_nth_nearest(76, 299, 10, 0)"], v["global.pl1"]);
    EXPECT_EQ(v["instance_nth_nearest(76, 299, 10, 2.9)"], v["global.pl2"]);
    EXPECT_EQ(v["instance_nth_nearest(76, 299, 10, 9)"], v["global.pl4"]);
    EXPECT_EQ(v["instance_nth_nearest(76, 299, 12, 1)"], "-4");

    // Twelve draws: the eleven outline copies at their offsets, then the text; the draw colour
    // stays the text colour and the arguments stay on the caller.
    const std::string draws = "text \"BUST!\" 99 52\ntext \"BUST!\" 98 51\ntext \"BUST!\" 101 50\n"
                              "text \"BUST!\" 100 49\ntext \"BUST!\" 101 49\ntext \"BUST!\" 98 50\n"
                              "text \"BUST!\" 100 52\ntext \"BUST!\" 98 52\ntext \"BUST!\" 99 50\n"
                              "text \"BUST!\" 100 51\ntext \"BUST!\" 99 51\ntext \"BUST!\" 100 50\n"
                              "text_shadow(100, 50, BUST!, 0, 16777215, 2370323) = undefined\n";
    EXPECT_NE(r.out.find(draws), std::string::npos) << r.out;
    EXPECT_EQ(v["draw_get_colour()"], "16777215");
    EXPECT_EQ(v["global.colin"], "16777215");
    EXPECT_EQ(v["global.colout"], "2370323");
    EXPECT_EQ(v["global.t"], "BUST!");
}

TEST_F(GameScenarios, ARoundWithFixedFacesSettlesEveryOutcome)
{
    // The scenario checks money, bets, pop-ups, banners and the next dealer itself, and that the
    // seats' money and bets add up to 200 after every frame.
    const e2e::RunResult r = run("match_settlement.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    // The sounds of the results and settlements: the dealer's point (5); a player's higher point
    // (6) and its win (7); a tie (25); a lower point (13) and its loss (4); the dealer's 4-5-6
    // (23) and win (7); the dealer's 1-2-3 (16) and loss (4).
    const std::vector<int> want = {5, 6, 7, 25, 13, 4, 23, 7, 16, 4};
    EXPECT_EQ(sounds(r.out, {4, 5, 6, 7, 13, 16, 23, 25}), want) << r.out;
    EXPECT_EQ(printed(r.out)["ds_list_find_value(0, 0)"], " 3 2 1");
}

TEST_F(GameScenarios, EveryFaceTripleGivesItsRollCodeBannerAndSound)
{
    // The scenario checks the code and banner of each of the 216 triples; here the sounds, one a
    // triple, in the same order.
    const e2e::RunResult r = run("roll_classification.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    std::vector<int> want;
    for (int a = 1; a <= 6; ++a)
        for (int b = 1; b <= 6; ++b)
            for (int c = 1; c <= 6; ++c) {
                std::array<int, 3> f = {a, b, c};
                std::sort(f.begin(), f.end());
                if (f[0] == f[2]) want.push_back(f[0] == 1 ? 14 : 23);          // aces, triple
                else if (f[0] == f[1] || f[1] == f[2]) want.push_back(5);       // the dealer's point
                else if (f == std::array<int, 3>{4, 5, 6}) want.push_back(23);  // 4-5-6
                else if (f == std::array<int, 3>{1, 2, 3}) want.push_back(16);  // 1-2-3
                else want.push_back(19);                                        // the last miss
            }
    EXPECT_EQ(sounds(r.out, {5, 6, 13, 14, 16, 19, 23, 25}), want);
}

TEST_F(GameScenarios, FourComputerSeatsPlayToGameOverWithTheMoneyKept)
{
    // The scenario runs the match and holds the total of money and bets after every frame.
    const e2e::RunResult r = run("match_to_game_over.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out.substr(0, 4000) << r.err << file_text("runner.txt");
    EXPECT_NE(r.out.find("text \"GAME OVER\""), std::string::npos);
    std::map<std::string, std::string> v = printed(r.out);
    // One seat or none has money left, and only the seats without money are marked.
    EXPECT_GE(std::stoi(v["o_dicegame.bustCount"]), 3);
    int solvent = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        const bool busted = v["o_dicegame.p" + std::to_string(i + 1) + "Bust"] == "1";
        const double money = std::stod(v["o_diceplayer[" + n + "].money"]);
        EXPECT_EQ(busted, money <= 0) << "seat " << i + 1;
        solvent += money > 0 ? 1 : 0;
    }
    EXPECT_LE(solvent, 1);
}

TEST_F(GameScenarios, ParkedSeatsDoNotEndATwoSeatGame)
{
    // The scenario plays one round of two seats that completes a dealer cycle and checks that the
    // parked seats 3 and 4 are marked but not counted, so the game goes on.
    const e2e::RunResult r = run("two_seat_round.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
}


TEST_F(GameScenarios, AfterRestartNoTwoSetupControlsComeWithinAPixelOfEachOther)
{
    const e2e::RunResult r = run("setup_controls_after_restart.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    struct Box {
        double left, top, right, bottom;
    };
    for (const char* tag : {"before", "restart", "names"}) {
        std::map<std::string, std::string> v = printed(section(r.out, tag));
        std::map<std::string, Box> boxes;  // the controls whose box lies (partly) in the room
        for (const auto& [name, value] : v) {
            const size_t dot = name.find(".bbox_left");
            if (dot == std::string::npos) continue;
            const std::string c = name.substr(0, dot);
            const Box b{std::stod(value), std::stod(v[c + ".bbox_top"]), std::stod(v[c + ".bbox_right"]),
                        std::stod(v[c + ".bbox_bottom"])};
            if (b.right >= 0 && b.left < 545 && b.bottom >= 0 && b.top < 360) boxes[c] = b;
        }
        ASSERT_GE(boxes.size(), 11u) << tag;
        for (auto a = boxes.begin(); a != boxes.end(); ++a)
            for (auto b = std::next(a); b != boxes.end(); ++b) {
                // The space between the two boxes (right and bottom are the far edges).
                const double clear = std::max({b->second.left - a->second.right, a->second.left - b->second.right,
                                               b->second.top - a->second.bottom, a->second.top - b->second.bottom});
                EXPECT_GT(clear, 1) << tag << ": " << a->first << " and " << b->first;
            }
        if (std::string(tag) != "before") {
            // The fullscreen and name toggles are in reach after the restart.
            EXPECT_EQ(boxes.count("o_menu_buttons[10]"), 1u) << tag;
            EXPECT_EQ(boxes.count("o_menu_buttons[11]"), 1u) << tag;
        }
        if (std::string(tag) == "names") EXPECT_EQ(boxes.count("o_letterbuttons[26]"), 1u);
    }
    // One press, one change: limit down and money down step their settings and toggle nothing.
    std::string values;
    for (const std::string& line : lines_starting(r.out, "o_")) values += line + "\n";
    for (const std::string& line : lines_starting(r.out, "window_")) values += line + "\n";
    EXPECT_NE(values.find("o_dicegame.betLimit = 20\no_dicegame.startingMoney = 50\n"
                         "o_dicegame.betLimit = 15\no_dicegame.startingMoney = 45\n"
                         "o_diceplayer[0].customName = 0\n"),
              std::string::npos)
        << values;
    EXPECT_NE(values.find("window_get_fullscreen() = 0\n"), std::string::npos) << values;
    EXPECT_EQ(printed(r.out)["o_diceplayer[0].customName"], "1");
    // Restart, limit down, money down, names: one button sound each.
    EXPECT_EQ(sounds(r.out, {18}).size(), 4u) << r.out;
}

TEST_F(GameScenarios, TheTitleDiceTurnEveryThirtyOneDrawsAndShowOnlyOnTheSetupScreen)
{
    const e2e::RunResult r = run("title_dice.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    // Three blocks of sprite draws, each after a print of startGame: setup screen, match, setup.
    std::vector<std::string> blocks;
    for (size_t at = r.out.find("o_dicegame.startGame = "); at != std::string::npos;
         at = r.out.find("o_dicegame.startGame = ", at + 1))
        blocks.push_back(r.out.substr(at, r.out.find("o_dicegame.startGame = ", at + 1) - at));
    ASSERT_EQ(blocks.size(), 3u) << r.out;
    // The layout width is 640: the dice at (320, 170), (290, 210) and (350, 210), each die's face
    // followed by its shadow 20 below it.
    const auto die = [](int face, const char* x, int y) {
        return "sprite 7 " + std::to_string(face) + " " + x + " " + std::to_string(y) + " 0\nsprite 11 0 " + x + " " +
               std::to_string(y + 20) + " 0\n";
    };
    for (const auto& [x, y] : {std::pair{"320", 170}, std::pair{"290", 210}, std::pair{"350", 210}}) {
        EXPECT_NE(blocks[0].find(die(1, x, y)), std::string::npos) << blocks[0];
        EXPECT_EQ(blocks[1].find(std::string(" ") + x + " " + std::to_string(y) + " "), std::string::npos) << blocks[1];
        EXPECT_NE(blocks[2].find(die(2, x, y)), std::string::npos) << blocks[2];
    }
    EXPECT_EQ(blocks[1].find("sprite 11 "), std::string::npos) << blocks[1];
}

TEST_F(GameScenarios, ALaunchFromTheTopStartsTheDiceAtTheTopAndTheyLandDownTheTable)
{
    const e2e::RunResult r = run("top_throw.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    std::map<std::string, std::string> v = printed(r.out);
    ASSERT_EQ(v["o_dicegame.gui_w"], "640");
    EXPECT_EQ(v["o_dice[0].id"], v["o_dicegame.dice1"]);
    EXPECT_EQ(v["o_dice[2].id"], v["o_dicegame.dice3"]);
    struct Range {
        double low, high;
    };
    const Range x_speed[3] = {{-0.8, -0.2}, {0.2, 0.8}, {-0.2, 0.2}};
    const Range y_speed[3] = {{1.7, 1.9}, {1.7, 1.9}, {2.0, 2.1}};
    const Range z_speed[3] = {{2.8, 3.1}, {3.2, 3.5}, {3.6, 3.8}};
    const Range z_timer[3] = {{40, 50}, {30, 50}, {30, 50}};
    // The first print of each die's place is the launch's; the last its resting place.
    std::istringstream in(r.out);
    std::string line;
    std::map<std::string, std::string> launch;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos && launch.count(line.substr(0, eq)) == 0) launch[line.substr(0, eq)] = line.substr(eq + 3);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string d = "o_dice[" + std::to_string(i) + "].";
        EXPECT_EQ(launch[d + "x"], "320") << i;
        EXPECT_EQ(launch[d + "y"], "60") << i;
        const auto within = [&](const std::string& name, const Range& range) {
            const double value = std::stod(launch[d + name]);
            EXPECT_GE(value, range.low - 0.005) << d << name;
            EXPECT_LE(value, range.high + 0.005) << d << name;
        };
        within("xSpeed", x_speed[i]);
        within("ySpeed", y_speed[i]);
        within("zSpeed", z_speed[i]);
        within("zTimer", z_timer[i]);
        // The dice travel down from the top edge.
        EXPECT_GT(std::stod(v[d + "y"]), 80) << i;
    }
}

TEST_F(GameScenarios, TheCoinFlipsAndTurnsAndThePegBoardBallScoresInItsBins)
{
    const e2e::RunResult r = run("extra_room.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    // The coin: draws counted from its state (8 a quarter turn, 4 a face) grow by one a frame.
    std::vector<double> draws, angles;
    std::vector<std::string> frames = lines_starting(r.out, "o_coinflip.frame = ");
    std::vector<std::string> timers = lines_starting(r.out, "o_coinflip.frametimer = ");
    std::vector<std::string> rots = lines_starting(r.out, "o_coinflip.rot = ");
    ASSERT_EQ(frames.size(), 5u) << r.out;
    for (size_t i = 0; i < frames.size(); ++i) {
        const double frame = std::stod(frames[i].substr(19)), timer = std::stod(timers[i].substr(24)),
                     rot = std::stod(rots[i].substr(17));
        EXPECT_TRUE(frame == 0 || frame == 1) << frames[i];
        EXPECT_LE(timer, 3) << timers[i];
        draws.push_back(rot / 90 * 8 + frame * 4 + timer);
        angles.push_back(rot);
    }
    EXPECT_EQ(draws[1] - draws[0], 8);
    EXPECT_EQ(draws[2] - draws[1], 64);
    EXPECT_EQ(draws[3] - draws[2], 4);
    EXPECT_EQ(draws[4] - draws[3], 1);
    EXPECT_EQ(angles[2] - angles[1], 720) << "never wrapped";
    // The draw shows the face and angle of the state before it, at the coin's place (400, 40).
    const std::string coin = "sprite 33 " + frames[3].substr(19) + " 400 40 " + rots[3].substr(17) + "\n";
    EXPECT_NE(r.out.find(coin), std::string::npos) << r.out;

    // The ball knocked pegs on its way down and scored; it rests at a whole place along the top.
    std::map<std::string, std::string> v = printed(r.out.substr(0, r.out.find("text \"")));
    EXPECT_FALSE(sounds(r.out.substr(0, r.out.find("o_pegball.x = ")), {20}).empty());
    const double x = std::stod(v["o_pegball.x"]), y = std::stod(v["o_pegball.y"]);
    EXPECT_EQ(x, std::floor(x));
    EXPECT_EQ(y, std::floor(y));
    EXPECT_TRUE(x >= 30 && x <= 410 && y >= -8 && y <= 0) << x << " " << y;
    EXPECT_EQ(v["o_pegball.speed"], "0");
    EXPECT_EQ(std::stod(v["o_pegball.wins1P"]) + std::stod(v["o_pegball.wins2P"]) + std::stod(v["o_pegball.wins3P"]) +
                  std::stod(v["o_pegball.wins4P"]),
              1);
    // The counts 1, 1, 0 and 1 centred on the bins' middles 55, 165, 275 and 385 (the trace gives
    // the left end of the centred text; the outline copies lie one pixel around it).
    const std::pair<const char*, double> counts[] = {{"1", 55}, {"1", 165}, {"0", 275}, {"1", 385}};
    for (const auto& [text, middle] : counts) {
        bool found = false;
        for (const std::string& line : lines_starting(r.out, std::string("text \"") + text + "\" ")) {
            const double at = std::stod(line.substr(8));
            found = found || (line.substr(line.rfind(' ')) == " 330" && at > middle - 10 && at < middle);
        }
        EXPECT_TRUE(found) << text << " at " << middle;
    }
    // The knock: one sound, the timer at 3 after the step, 2 after the next (no second knock).
    const std::string knock = r.out.substr(r.out.rfind("o_pegball.bouncetimer = 0\n"));
    EXPECT_EQ(knock, "o_pegball.bouncetimer = 0\nsound 20\no_pegball.bouncetimer = 3\no_pegball.bouncetimer = 2\nok\n");
}

TEST_F(GameScenarios, TheMidRoundTableShotIsWritten)
{
    // The scenario that makes the table's picture (under Xvfb by hand, offscreen here).
    const e2e::RunResult r = run("table_shot.txt");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    for (const char* text : {"text \"DEALER ROLL\"", "text \"POINT 4\"", "text \"DEALER\"", "text \"$46\"", "text \"$47\""})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
    const std::string png = file_text("table.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace

