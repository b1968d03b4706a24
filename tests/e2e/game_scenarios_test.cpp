// The game's scenarios (tests/e2e/scenarios) run by the game driver on the real runner and the
// generated data file: each must run to its end, and the values it prints must agree.
#include <algorithm>
#include <array>
#include <map>
#include <set>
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

}  // namespace

