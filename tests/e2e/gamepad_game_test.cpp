// The game's pad readers, hot-plug object, pointers, setup buttons and name-entry keys in the real
// runner through the game driver, with SDL virtual controllers read by the runner's pad back end.
//
// The table controller's create event makes the hot-plug object, the readers and the five pointers
// in the table room before the first frame; the scenarios add the buttons and keys they press.
#include <string>

#include "e2e/runner_process.h"

namespace {

// The hot-plug object and the four readers when absent (the controller made them before a restart).
const std::string kControllers = "ensure o_async 0 0\nensure o_con1 0 0\nensure o_con2 0 0\nensure o_con3 0 0\nensure o_con4 0 0\n";
// With the mouse at window (602, 124): frames until the window has the table room's size (the
// controller asks for 1090 x 720 and the display takes it a few frames later), where that window
// point is room (301, 62).
const std::string kSettled = "until global.mouse_x == 301 max 60\nframes 1\n";

// The fixture adds a counter for repeated output lines to RunnerProcess. It serves the tests that
// must tell one sound or change from several, which a plain find cannot do.
class GamepadGame : public e2e::RunnerProcess {
protected:
    // The search resumes one character after the start of each match, so overlapping matches count
    // too: "aa" occurs twice in "aaa". An empty part would match at each position and give the
    // text's length plus one.
    static size_t count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(GamepadGame, APadAttachedBeforeStartGoesToSeatOneAndItsLossFreesIt)
{
    // The prints after each frame follow one button through its life. In the first frame it is
    // both down and pressed, with cB1Hold still 0; in the second it is down but no longer pressed,
    // and cB1Hold is 1. After the detach and one more frame the button reads 0 and the reader's
    // device returns to -1, the value of a reader without a pad.
    const e2e::RunResult r = drive("pad attach 0\n"
                                   "frames 1\n"
                                   "print o_con1.device o_con2.device\n"
                                   "pad button 0 32769 down\n"
                                   "frames 1\n"
                                   "call gamepad_button_check 0 32769\n"
                                   "call gamepad_button_check_pressed 0 32769\n"
                                   "print o_con1.cB1 o_con1.cB1Hold\n"
                                   "frames 1\n"
                                   "call gamepad_button_check 0 32769\n"
                                   "call gamepad_button_check_pressed 0 32769\n"
                                   "print o_con1.cB1 o_con1.cB1Hold\n"
                                   "pad detach 0\n"
                                   "frames 1\n"
                                   "call gamepad_button_check 0 32769\n"
                                   "print o_con1.device\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    EXPECT_EQ(r.out, "o_con1.device = 0\no_con2.device = -1\n"
                     "gamepad_button_check(0, 32769) = 1\ngamepad_button_check_pressed(0, 32769) = 1\n"
                     "o_con1.cB1 = 1\no_con1.cB1Hold = 0\n"
                     "gamepad_button_check(0, 32769) = 1\ngamepad_button_check_pressed(0, 32769) = 0\n"
                     "o_con1.cB1 = 1\no_con1.cB1Hold = 1\n"
                     "gamepad_button_check(0, 32769) = 0\no_con1.device = -1\nok\n");
    const std::string log = file_text("runner.txt");
    // The hot-plug messages are looked for in the runner's log, since the driver's own output does
    // not carry them. Both must name pad 0.
    EXPECT_NE(log.find("~~ async event = gamepad discovered\n~~ gamepad = 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("~~ async event = gamepad lost\n~~ gamepad = 0\n"), std::string::npos) << log;
}

TEST_F(GamepadGame, PadsGoToTheFirstFreeReaderAndARestartAnnouncesThemAgain)
{
    // Detaching pad 1 empties the second reader while the fourth has been empty from the start, so
    // the pad attached next shows which free reader is taken first. After the restart a frame
    // runs, kControllers puts back the objects that are absent, and another frame lets the pads be
    // announced to them.
    const e2e::RunResult r = drive("pad attach 0\npad attach 1\npad attach 2\n"
                                   "frames 1\n"
                                   "print o_con1.device o_con2.device o_con3.device o_con4.device\n"
                                   "call gamepad_get_button_threshold 2\n"
                                   "pad detach 1\n"
                                   "frames 1\n"
                                   "print o_con2.device\n"
                                   "pad attach 3\n"
                                   "frames 1\n"
                                   "print o_con2.device o_con4.device\n"
                                   "call game_restart\n"
                                   "frames 1\n" +
                                   kControllers + "frames 1\n" +
                                   "print o_con1.device o_con2.device o_con3.device o_con4.device\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // The pad attached as number 3 appears in o_con2 as device 1: the game's device number is the
    // slot that was freed, not the number used by the scenario. After the restart the three pads
    // are again on the first three readers in order.
    EXPECT_EQ(r.out, "o_con1.device = 0\no_con2.device = 1\no_con3.device = 2\no_con4.device = -1\n"
                     "gamepad_get_button_threshold(2) = 0.10\n"
                     "o_con2.device = -1\n"
                     "o_con2.device = 1\no_con4.device = -1\n"
                     "game_restart() = undefined\n"
                     "o_con1.device = 0\no_con2.device = 1\no_con3.device = 2\no_con4.device = -1\nok\n");
}

TEST_F(GamepadGame, ReadersApplyTheirDeadZoneAndSelectIsAFreshPress)
{
    // The buttons stay down across both frames, so cSelect going from 1 to 0 shows that it reports
    // the press and not the hold. The dead zone call comes after the last frame and directly
    // before the axis is read, because another reader step would put 0.05 back.
    const e2e::RunResult r = drive("pad attach 0\n"
                                   "frames 1\n"
                                   "pad axis 0 32785 0.03\n"
                                   "pad axis 0 32786 -1\n"
                                   "pad button 0 32777 down\n"
                                   "pad button 0 32776 down\n"
                                   "frames 1\n"
                                   "print o_con1.cAxisLH o_con1.cAxisLV o_con1.cSelect o_con1.cR2\n"
                                   "frames 1\n"
                                   "print o_con1.cSelect\n"
                                   // Dead zone 0.2 with the axis at 0.6 (the readers set 0.05 in their step).
                                   "pad axis 0 32785 0.6\n"
                                   "frames 1\n"
                                   "call gamepad_set_axis_deadzone 0 0.2\n"
                                   "call gamepad_axis_value 0 32785\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // An axis of 0.03 is inside the readers' dead zone of 0.05 and gives 0, while a full -1 keeps
    // its whole size. What lies beyond the dead zone is stretched to the full range: (0.6 - 0.2) /
    // (1 - 0.2) = 0.50. With the readers' 0.05 it would be about 0.58.
    EXPECT_EQ(r.out, "o_con1.cAxisLH = 0\no_con1.cAxisLV = -1.00\no_con1.cSelect = 1\no_con1.cR2 = 1\n"
                     "o_con1.cSelect = 0\n"
                     "gamepad_set_axis_deadzone(0, 0.2) = 0\ngamepad_axis_value(0, 32785) = 0.50\nok\n");
}

TEST_F(GamepadGame, TheFirstSeatsPointerEasesIntoItsStickSpeed)
{
    // The position and both speeds are set after the pad has its reader, so the movement starts
    // from a known place at rest. Just one axis is pushed, which is why y must still be 100 at the
    // end.
    const e2e::RunResult r = drive("pad attach 0\n"
                                                                      "frames 1\n"   // the pad goes to o_con1 at the end of this frame
                                   "set o_mouse.x 100\nset o_mouse.y 100\nset o_mouse.xSpeed 0\nset o_mouse.ySpeed 0\n"
                                   "pad axis 0 32785 1\n"
                                   // The reader sees the stick in the first frame's step; the pointer
                                   // steers from the next begin step on: 0.8, 1.6, 1.8 pixels a frame.
                                   "frames 1\nprint o_mouse.x\nframes 1\nprint o_mouse.x\nframes 1\nprint o_mouse.x\n"
                                   "frames 1\nprint o_mouse.x o_mouse.y\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // The steps between the prints are 0, 0.8, 1.6 and 1.8. The first print shows the one-frame
    // delay between the reader seeing the stick and the pointer moving, and the last step shows
    // the speed levelling off instead of growing by 0.8 again.
    EXPECT_EQ(r.out, "o_mouse.x = 100\no_mouse.x = 100.80\no_mouse.x = 102.40\no_mouse.x = 104.20\no_mouse.y = 100\nok\n");
}

TEST_F(GamepadGame, ALeftClickOnFewerPlayersSetsThreePlayersAndPlaysTheButtonSoundOnce)
{
    // A "fewer players" button at room (300, 60), under the mouse pointer (the controller's
    // pointer 5): the table room's 545 x 360 fill the 1090 x 720 window.
    const e2e::RunResult r = drive("create o_menu_buttons 300 60\n"
                                   "set o_menu_buttons[-1].type1 player_down\n"
                                   "set o_dicegame.playerCount 4\n"
                                   "trace sound on\n"
                                   "mouse 602 124\n" + kSettled +
                                   "print o_dicegame.playerCount o_menu_buttons[-1].image_index\n"
                                   "click 602 124\n"
                                   "frames 1\n"
                                   "print o_dicegame.playerCount\n"
                                   "frames 3\n"
                                   "print o_dicegame.playerCount\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // Before the click the pointer already rests on the button, which shows in image_index 1, and
    // the player count is still 4: hovering alone changes nothing.
    EXPECT_NE(r.out.find("o_dicegame.playerCount = 4\no_menu_buttons[-1].image_index = 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("o_dicegame.playerCount = 3\n"), std::string::npos) << r.out;
    // The sound trace stays on through the last three frames, so a button that fired again would
    // add a second line.
    EXPECT_EQ(count(r.out, "sound 18\n"), 1u) << r.out;
    // The value is printed one frame after the click and again three frames later. A click that
    // repeated would bring the second print down to 2 and leave one match here.
    EXPECT_EQ(count(r.out, "o_dicegame.playerCount = 3\n"), 2u) << "one click, one step down: " << r.out;
}

TEST_F(GamepadGame, TheSetupLaddersStepByTheValueBeforeTheChangeAndHoldTheirBounds)
{
    // The kind goes into the button's type1 and the setting is a variable of o_dicegame. The
    // setting is put to from before the click and must be to after it.
    struct Case {
        const char* kind;
        const char* setting;
        int from, to;
    };
    // The size of a step depends on the starting value and the direction: from 50 the money goes
    // up by 10 to 60 but down by 5 to 45. Rows with equal from and to sit at a bound, such as 500
    // and 5 for the money. The humans_up row stops at 3 because the scenario has set playerCount
    // to 3, so it has to run before the player rows change that.
    const Case cases[] = {
        {"money_up", "startingMoney", 45, 50},   {"money_up", "startingMoney", 50, 60},
        {"money_up", "startingMoney", 500, 500}, {"money_down", "startingMoney", 60, 50},
        {"money_down", "startingMoney", 50, 45}, {"money_down", "startingMoney", 5, 5},
        {"limit_up", "betLimit", 20, 25},        {"limit_up", "betLimit", 50, 60},
        {"limit_down", "betLimit", 50, 45},      {"limit_down", "betLimit", 5, 4},
        {"minimum_up", "betMin", 5, 10},         {"minimum_down", "betMin", 10, 5},
        {"minimum_down", "betMin", 5, 4},        {"humans_up", "humanCount", 3, 3},
        {"humans_down", "humanCount", 0, 0},     {"player_up", "playerCount", 4, 4},
        {"player_down", "playerCount", 1, 1},
    };
    // All rows share one run and one button, with the mouse settled on it once at the start.
    // Sounds are traced throughout, so the output also tells how often the button fired.
    std::string scenario = std::string("") + "create o_menu_buttons 300 60\n"
                                          "set o_dicegame.playerCount 3\ntrace sound on\nmouse 602 124\n" + kSettled;
    // The expected text grows in the same loop as the scenario, which keeps the two in the same
    // order.
    std::string expected;
    for (const Case& c : cases) {
        const std::string setting = std::string("o_dicegame.") + c.setting;
        // The button is turned into the row's kind, the setting gets its starting value, and two
        // frames after the click the result is printed.
        scenario += std::string("set o_menu_buttons[-1].type1 ") + c.kind + "\nset " + setting + " " + std::to_string(c.from) +
                    "\nclick 602 124\nframes 2\nprint " + setting + "\n";
        // The sound comes first because it starts during the frames that run before the print. It
        // is expected at a bound too: a click that leaves 500 at 500 still plays it.
        expected += "sound 18\n" + setting + " = " + std::to_string(c.to) + "\n";
        if (std::string(c.kind) == "humans_down") scenario += "set o_dicegame.playerCount 4\n";
    }
    const e2e::RunResult r = drive(scenario);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // An exact comparison also rules out a second sound from a single click.
    EXPECT_EQ(r.out, expected + "ok\n");
}

TEST_F(GamepadGame, TheStartButtonShowsItsLabelAndTheFirstPadsFaceButtonPressesIt)
{
    // Text is traced for a single frame, so the label's copies are counted for one drawing. The
    // mouse then brings a pointer onto the button, and the press comes from the pad. The button is
    // held through the last two frames to show that holding does not press again.
    const e2e::RunResult r = drive("pad attach 0\n"
                                   "create o_startbutton 300 60\n"
                                   "set o_dicegame.startGame 1\n"
                                   "frames 1\n"
                                   "trace text on\nframes 1\ntrace text off\n"
                                   "trace sound on\n"
                                   "mouse 602 124\n" + kSettled +
                                   "print o_dicegame.startGame\n"
                                   "pad button 0 32769 down\nframes 1\n"
                                   "print o_dicegame.startGame\n"
                                   "frames 2\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // The button at y 60 (the controller's own START stands at y 100).
    size_t near = 0;
    // A text trace line ends with its y coordinate, so counting line ends from " 59" to " 62"
    // finds the texts drawn around y 60 and leaves out those at y 100.
    for (int y = 59; y <= 62; ++y) near += count(r.out, " " + std::to_string(y) + "\n");
    EXPECT_EQ(near, 12u) << "eleven outline copies and the label: " << r.out;
    // The three lines have to follow each other: startGame is still 1 with the pointer resting
    // there, the press plays one sound, and the value is 0 afterwards. The ok directly after it
    // leaves no room for another sound from the held button.
    EXPECT_NE(r.out.find("o_dicegame.startGame = 1\nsound 18\no_dicegame.startGame = 0\nok\n"), std::string::npos)
        << "pressed once while held: " << r.out;
}

// The new seat is put into global.pl1 with a leading "=", which makes the driver read the value
// from the game; without it the word is taken as text, as with the letter q. A frame follows each
// click so that two clicks on the same key are two presses. The click at window (602, 244) is room
// (301, 122), on the delete key placed at (300, 120).
TEST_F(GamepadGame, NameKeysTypeAndDeleteForTheSeatWhosePointerIsOnThem)
{
    // Seat 1 is a seat of the scenario's own; the mouse pointer is the controller's pointer 5.
    const e2e::RunResult r = drive("create o_diceplayer 0 0\n"
                                   "set o_diceplayer[-1].customNameString \"\"\n"
                                   "set global.pl1 =o_diceplayer[-1].id\n"
                                   "create o_letterbuttons 300 60\n"
                                   "set o_letterbuttons[-1].letter q\n"
                                   "create o_letterbuttonsback 300 120\n"
                                   "trace sound on\n"
                                   "mouse 602 124\n" + kSettled +
                                   "click 602 124\nframes 1\nclick 602 124\nframes 1\n"
                                   "print o_diceplayer[-1].customNameString o_diceplayer[-1].customName\n"
                                   "click 602 244\nframes 1\n"
                                   "print o_diceplayer[-1].customNameString\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // Three clicks give three sounds, one per click. Typing q twice gives "qq" and sets customName
    // to 1, and the delete key takes off one letter, not the whole name.
    EXPECT_EQ(r.out, "sound 18\nsound 18\no_diceplayer[-1].customNameString = qq\no_diceplayer[-1].customName = 1\n"
                     "sound 18\no_diceplayer[-1].customNameString = q\nok\n");
}

}  // namespace

namespace {

// A suite name of its own for the window test; it needs nothing beyond RunnerProcess.
class WindowScaling : public e2e::RunnerProcess {};

TEST_F(WindowScaling, InTheScalersRoomA1280By720DrawingAreaGivesA640By360CanvasAndGuiAndA1280By720ApplicationSurface)
{
    // The new window size arrives some frames after the call, so the scenario waits for
    // browser_width, at most 60 frames, and then gives the scaler two more to react. The camera
    // and the surface are passed with a leading "=", so the calls receive the values of those
    // globals.
    const e2e::RunResult r = drive("goto 1\nframes 3\n"
                                   "call window_set_size 1280 720\n"
                                   "until global.browser_width == 1280 max 60\nframes 2\n"
                                   "print o_scaler.width o_scaler.height\n"
                                   "call view_get_wport 0\ncall view_get_hport 0\n"
                                   "call display_get_gui_width\ncall display_get_gui_height\n"
                                   "call camera_get_view_width =global.view_camera\n"
                                   "call camera_get_view_height =global.view_camera\n"
                                   "frames 1\n"
                                   "call surface_get_width =global.application_surface\n"
                                   "call surface_get_height =global.application_surface\n");
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << file_text("runner.txt");
    // The view port and the application surface take the full 1280 x 720, while the camera view
    // and the GUI stay at half of it, 640 x 360, so one canvas unit covers two window pixels each
    // way. The call lines echo an argument as it was written, "=" included, and not the value it
    // stood for.
    EXPECT_EQ(r.out, "window_set_size(1280, 720) = undefined\n"
                     "o_scaler.width = 1280\no_scaler.height = 720\n"
                     "view_get_wport(0) = 1280\nview_get_hport(0) = 720\n"
                     "display_get_gui_width() = 640\ndisplay_get_gui_height() = 360\n"
                     "camera_get_view_width(=global.view_camera) = 640\n"
                     "camera_get_view_height(=global.view_camera) = 360\n"
                     "surface_get_width(=global.application_surface) = 1280\n"
                     "surface_get_height(=global.application_surface) = 720\nok\n");
}

}  // namespace
