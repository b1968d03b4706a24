// The game driver (tools/gamedriver) running the real runner on the game's data file: each of its
// commands, its failures and its exit codes.
#include <png.h>

#include "e2e/runner_process.h"

namespace {

// The fixture adds nothing to RunnerProcess; it gives these tests a suite name and hands them
// drive, file_text, root and the spawn calls. The usual path is drive(scenario), then r.exited,
// then r.exit_code, then the text in r.out.
class GameDriver : public e2e::RunnerProcess {};

TEST_F(GameDriver, RunsFramesGoesToARoomAndPrintsVariablesInTheRunnersTextForm)
{
    // A set and a passing expect print nothing, so the expected output holds just the traces, the
    // prints and the closing ok. After goto 3 the until command runs frames, at most 3, until that
    // room is current. The name is set without an index and checked at index 0, so both forms must
    // reach the same instance. The quotes keep "Ann Lee" one value.
    const e2e::RunResult r = drive("trace room on\n"
                                   "frames 3\n"
                                   "print global.room\n"
                                   "goto 3\n"
                                   "until global.room == 3 max 3\n"
                                   "print global.room_width o_dicegame.x o_particles[0].y\n"
                                   "set global.money 50\n"
                                   "set o_dicegame.playerName \"Ann Lee\"\n"
                                   "print global.money o_dicegame.playerName\n"
                                   "expect global.money 50\n"
                                   "expect o_dicegame[0].playerName \"Ann Lee\"\n");
    // An exit code has meaning only for a process that did exit, so a failure here ends the test
    // before the code is compared.
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err << file_text("runner.txt");
    // The start-up room's o_init moves the game to room 2 before the first frame.
    EXPECT_EQ(r.out, "room 0\n"
                     "room 2\n"
                     "global.room = 2\n"
                     "room 3\n"
                     "global.room_width = 440\n"
                     "o_dicegame.x = 0\n"
                     "o_particles[0].y = 0\n"
                     "global.money = 50\n"
                     "o_dicegame.playerName = Ann Lee\n"
                     "ok\n");
    // The runner's own console output went to the log, not among the driver's lines.
    EXPECT_NE(file_text("runner.txt").find("Entering main loop."), std::string::npos);
}

TEST_F(GameDriver, KeysAndTheMouseReachTheGameAsWindowInputDoes)
{
    // A frame runs after each input and before the print that looks for its effect. Key 66 stays
    // down over two frames and is still the last key after its release. For the mouse, 200 * 545 /
    // 1024 = 106.4 gives room x 106, and 100 * 360 / 720 gives y 50. A click without a button name
    // is a left click.
    const e2e::RunResult r = drive("key PRESS 65\nframes 1\nprint global.keyboard_lastkey\n"
                                   "key DOWN 66\nframes 2\nkey UP 66\nframes 1\nprint global.keyboard_lastkey\n"
                                   "mouse 200 100\nframes 1\nprint global.mouse_x global.mouse_y\n"
                                   "click 10 10 right\nframes 1\nprint global.mouse_lastbutton\n"
                                   "click 10 10\nframes 1\nprint global.mouse_lastbutton\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    EXPECT_NE(r.out.find("global.keyboard_lastkey = 65\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("global.keyboard_lastkey = 66\n"), std::string::npos) << r.out;
    // Window pixels map to room coordinates: the table room (545 x 360) fills the 720 pixels high
    // window, which the offscreen display makes 1024 wide.
    EXPECT_NE(r.out.find("global.mouse_x = 106\nglobal.mouse_y = 50\n"), std::string::npos) << r.out;
    // One search string holds both lines, so the right click (2) must be reported directly before
    // the left click (1).
    EXPECT_NE(r.out.find("global.mouse_lastbutton = 2\nglobal.mouse_lastbutton = 1\n"), std::string::npos) << r.out;
}

TEST_F(GameDriver, TheGameIsInTheTableRoomBeforeItsFirstFrame)
{
    // The first room's create events ask for the next room; the change is made before the first
    // frame, so the start-up room never runs one.
    const e2e::RunResult r = drive("trace room on\nprint global.room\nframes 3\nexpect global.room 2\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // The whole output is compared, so a further room change during the three frames would add a
    // "room" line and fail here.
    EXPECT_EQ(r.out, "room 0\nroom 2\nglobal.room = 2\nok\n");
}

TEST_F(GameDriver, TheClockMovesOneFramePeriodPerFrame)
{
    // 60 frames at 60 per second: 999,960 microseconds, whatever the machine's speed.
    const e2e::RunResult r = drive("frames 60\nprint global.current_time global.delta_time\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // One frame period is 1,000,000 / 60 microseconds cut to 16,666. Sixty of them make 999,960
    // microseconds, which current_time shows as 999 whole milliseconds and not 1000.
    EXPECT_EQ(r.out, "global.current_time = 999\nglobal.delta_time = 16666\nok\n");
}

TEST_F(GameDriver, AShotIsThePresentedFrameAsAPng)
{
    // The frames come before the shot because it saves a frame that has been presented. The
    // picture's name is relative to the directory the driver runs in, which is root.
    const e2e::RunResult r = drive("goto 2\nframes 2\nshot table.png\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out;
    png_image image{};
    // libpng's simplified API needs a zeroed png_image with its version set before the read
    // begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (root / "table.png").c_str()), 0);
    // The format must be chosen between the two read calls: it makes libpng convert to four bytes
    // per pixel, and PNG_IMAGE_SIZE below computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    EXPECT_GT(image.width, 500u);
    EXPECT_GT(image.height, 300u);
    // The middle of the window shows the table's felt.
    const size_t at = (size_t(image.height / 2) * image.width + image.width / 2) * 4;
    // Pixels lie row by row, four bytes each. In a 1024 x 720 picture the middle is (360 * 1024 +
    // 512) * 4 = byte 1,476,608. Red, green and blue must match exactly; alpha is not compared.
    EXPECT_EQ(pixels[at], 0x1F);
    EXPECT_EQ(pixels[at + 1], 0x6B);
    EXPECT_EQ(pixels[at + 2], 0x2E);
}

TEST_F(GameDriver, ThePegBoardRoomDrawsItsPiecesFromTheGamesSprites)
{
    // Room 1 places pegs and walls whose sprites come from the data file; objects without a draw
    // event are drawn with their sprite. The canvas scaler placed there has run its Create event.
    const e2e::RunResult r = drive("goto 1\nframes 3\nshot board.png\nexpect o_scaler.base_size 640\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (root / "board.png").c_str()), 0);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    // The room (440 x 360) fills the window: a room pixel is window/440 wide and window/360 high.
    const auto at = [&](double room_x, double room_y) {
        // The result is cut to a whole pixel: in a 1024 x 720 picture, room point (40, 80) is
        // pixel (93, 160). Room points must stay below 440 and 360, since x = 440 would land on
        // the next row and y = 360 past the buffer.
        const size_t x = size_t(room_x * image.width / 440.0), y = size_t(room_y * image.height / 360.0);
        const uint8_t* p = &pixels[(y * image.width + x) * 4];
        // The sum of the three channels runs from 0 to 765. The limits below are written as 3 * n,
        // so n is the average channel value they ask for.
        return int(p[0]) + int(p[1]) + int(p[2]);
    };
    EXPECT_GT(at(40, 80), 3 * 150);    // the first peg's centre: light grey
    EXPECT_LT(at(50, 50), 3 * 90);     // the board between pegs: dark blue
    EXPECT_GT(at(2, 200), 3 * 70);     // the left wall: wood
}

TEST_F(GameDriver, CountsInstancesAndCallsScriptsAndBuiltins)
{
    // A count without a number prints what it found, while a count with a number is a check that
    // stays silent when it holds, so o_diceplayer has no line below. The call to approach goes
    // from 3 towards 10 by 4 and gives 7.
    const e2e::RunResult r = drive("frames 1\n"
                                   "count o_dicegame\ncount o_hand\ncount o_diceplayer 4\n"
                                   "call approach 3 10 4\n"
                                   "call string_length \"Ann Lee\"\n"
                                   "call string_upper abc\n"
                                   "set global.money 7\nprint global.money\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    EXPECT_EQ(r.out, "count o_dicegame = 1\n"
                     "count o_hand = 0\n"
                     "approach(3, 10, 4) = 7\n"
                     "string_length(Ann Lee) = 7\n"
                     "string_upper(abc) = ABC\n"
                     "global.money = 7\n"
                     "ok\n");
}

TEST_F(GameDriver, TracesShowTextDrawnAndSoundsStartedWhileTheyAreOn)
{
    // The game's labels leave the alignment centred; the text is placed from its left.
    const e2e::RunResult r = drive("frames 1\ncall draw_set_halign 0\ntrace text on\ntrace sound on\n"
                                   "call draw_text 10 20 hello\ncall audio_play_sound 0 0 0\n"
                                   "trace text off\ntrace sound off\n"
                                   "call draw_text 5 5 unseen\ncall audio_play_sound 1 0 0\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    EXPECT_NE(r.out.find("text \"hello\" 10 20\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sound 0\n"), std::string::npos) << r.out;
    // The call command echoes its arguments without quotes, so the word itself may well be in the
    // output. The closing quote and the space after it occur in the trace's form, which is what
    // must be absent.
    EXPECT_EQ(r.out.find("unseen\" "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sound 1\n"), std::string::npos) << r.out;
}

TEST_F(GameDriver, FailuresNameTheLineAndEndWithExitCodeOne)
{
    // The message is the complete standard output expected, so a failing scenario must not print
    // ok or anything else.
    struct Case {
        const char* scenario;
        const char* message;
    };
    const Case cases[] = {
        {"expect global.room 1\n", "line 1: expected global.room = 1, found 2\n"},
        {"frames 1\nuntil global.room == 3 max 5\n", "line 2: \"global.room == 3\" did not hold after 5 frames\n"},
        {"print o_nothing.x\n", "line 1: no object named o_nothing\n"},
        {"print o_hand.x\n", "line 1: o_hand has 0 instance(s); none at 0\n"},
        {"goto 9\n", "line 1: no room 9\n"},
        {"count o_dice 2\n", "line 1: expected 2 instance(s) of o_dice, found 3\n"},
        {"count o_nothing\n", "line 1: no object named o_nothing\n"},
        {"call no_such_thing 1\n", "line 1: no script or builtin named no_such_thing\n"},
        {"call surface_resize -1 0 0\n", "line 1: surface_resize raised a runtime error: Invalid surface dimensions\n"},
        {"print o_dicegame.nothing_here\n", "line 1: the instance has no variable nothing_here\n"},
        {"pad button 0 32769 down\n", "line 1: pad 0 is not attached\n"},
        {"pad attach 0\nframes 1\npad button 0 5 down\n", "line 3: not a button code: 5\n"},
        {"pad attach 0\nframes 1\npad axis 0 32785 2\n", "line 3: not an axis value in -1..1: 2\n"},
        {"create o_nothing 0 0\n", "line 1: no object named o_nothing\n"},
    };
    // Each row gets its own run of the driver, so no state passes from one failure to the next.
    for (const Case& c : cases) {
        const e2e::RunResult r = drive(c.scenario);
        ASSERT_TRUE(r.exited) << c.scenario;
        EXPECT_EQ(r.exit_code, 1) << c.scenario;
        EXPECT_EQ(r.out, c.message) << c.scenario;
    }
}

TEST_F(GameDriver, AScenarioThatDoesNotParseIsAUsageError)
{
    // The three scenarios are an unknown command, a missing number and a missing operand. They end
    // with code 2 and report on standard error, while a scenario that fails as it runs ends with 1
    // and reports on standard output.
    for (const char* scenario : {"bogus 1\n", "frames\n", "print\n"}) {
        const e2e::RunResult r = drive(scenario);
        ASSERT_TRUE(r.exited) << scenario;
        EXPECT_EQ(r.exit_code, 2) << scenario;
        EXPECT_NE(r.err.find("scenario.txt: line 1: "), std::string::npos) << r.err;
    }
}

}  // namespace

TEST_F(GameDriver, ASavedGameLoadsAtTheNextStepAndASecondLoadIsIgnored)
{
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the driver is started. The score is saved as 42 and then set to 7, so the two prints tell
    // whether the load has happened yet.
    std::ofstream(root / "save.txt") << "frames 3\nset global.score 42\ncall game_save slot.sav\n"
                                        "set global.score 7\ncall game_load slot.sav\ncall game_load slot.sav\n"
                                        "print global.score\nframes 1\nprint global.score global.room\n";
    pid_t pid = spawn_in_root({QX_GAMEDRIVER_PATH, "save.txt", "-log", "runner.txt"}, child_environment("offscreen"),
                              "stdout.txt", "stderr.txt");
    e2e::RunResult r = finish(pid);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    const size_t before = r.out.find("global.score = 7\n");
    // The score and room lines are matched together, with the room's number left open.
    const size_t after = r.out.find("global.score = 42\nglobal.room = ");
    EXPECT_NE(before, std::string::npos) << r.out;
    EXPECT_NE(after, std::string::npos) << "loaded at the start of the next step: " << r.out;
    // npos is the largest size_t, so this comparison would also hold with the second text absent;
    // the two checks above rule that out.
    EXPECT_LT(before, after);
    EXPECT_NE(file_text("runner.txt").find("WARNING: Load game being ignored due to load game already queued\n"),
              std::string::npos);
    bool saved = false;
    // The expected place is root/data/(some directory)/slot.sav. Going up two parents checks it
    // without fixing the name of the directory between.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == "slot.sav") saved = entry.path().parent_path().parent_path() == root / "data";
    EXPECT_TRUE(saved) << "the file lies in the save area";
}

TEST_F(GameDriver, PlaybackOfARecordFileGivesTheSameKeyboardString)
{
    // The string is set by the scenario and the key pressed after two frames; three more frames
    // follow, so the recording covers five in all.
    std::ofstream(root / "record.txt") << "frames 2\nset global.keyboard_string \"dice 4 5 6\"\nkey PRESS 65\n"
                                          "frames 3\nprint global.keyboard_string global.keyboard_lastkey\n";
    pid_t pid = spawn_in_root({QX_GAMEDRIVER_PATH, "record.txt", "-log", "runner.txt", "-record", "input.rec"},
                              child_environment("offscreen"), "stdout.txt", "stderr.txt");
    e2e::RunResult r = finish(pid);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    EXPECT_EQ(r.out, "global.keyboard_string = dice 4 5 6\nglobal.keyboard_lastkey = 65\nok\n");
    // The file lies in the save area, one 5146-byte frame per step.
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == "input.rec") file = entry.path();
    // An empty path means the search found no recording, and the checks below need one.
    ASSERT_FALSE(file.empty()) << file_text("runner.txt");
    EXPECT_EQ(file.parent_path().parent_path(), root / "data") << "in the save area: " << file;
    // With an error_code, file_size reports a failure through its result instead of throwing.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    EXPECT_EQ(size % 5146, 0u);
    // Five frames of 5146 bytes are 25,730 bytes. More whole frames are allowed, a partial one is
    // not.
    EXPECT_GE(size, 5u * 5146);

    // This scenario sets no string and presses no key, so the values it prints have to come from
    // the recording. Its five frames match the 2 + 3 that were recorded.
    std::ofstream(root / "play.txt") << "frames 5\nprint global.keyboard_string global.keyboard_lastkey\n";
    // The second run uses the same root, where the recording lies, and its own log name, so the
    // first run's log is kept.
    pid = spawn_in_root({QX_GAMEDRIVER_PATH, "play.txt", "-log", "runner2.txt", "-playback", "input.rec"},
                        child_environment("offscreen"), "stdout.txt", "stderr.txt");
    r = finish(pid);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner2.txt");
    EXPECT_EQ(r.out, "global.keyboard_string = dice 4 5 6\nglobal.keyboard_lastkey = 65\nok\n");
}
