// The main window's size fit, its procedure and the window operations, without a window
// (headless state), and the message boxes and "Code Error" dialog with a scripted button picker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_header.h"
#include "host/code_error_dialog.h"
#include "host/command_line.h"
#include "host/message_box.h"
#include "host/options.h"
#include "host/window.h"
#include "host_reset.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "runtime/console.h"

namespace {

using platform::main_window::WindowEvent;
using Kind = WindowEvent::Kind;

TEST(WindowFit, TooLargeWindowsAreCutToTheScreenKeepingTheAspectOnlyWithItsBit)
{
    const struct {
        int32_t w, h;
        uint32_t flags;
        int32_t want_w, want_h;
        uint32_t style;
    } cases[] = {
        // fits: unchanged, fixed style
        {800, 600, 0, 800, 600, host::kStyleFixed},
        // too wide, keep aspect: 2560 x 1440 -> 1920 x 1080, then too tall for 1080 - 30 - 2 x 5
        {2560, 1440, host::kFlagKeepAspect, 1848, 1040, host::kStyleFixed},
        // too wide without the bit: only the width is cut
        {2560, 600, 0, 1920, 600, host::kStyleFixed},
        // too tall without the bit: only the height is cut to the usable height
        {800, 2000, host::kFlagResizable, 800, 1040, host::kStyleOverlapped},
        // borderless: the whole screen height is usable
        {800, 2000, host::kFlagBorderless, 800, 1080, host::kStylePopup},
        // fullscreen is a popup window
        {800, 600, host::kFlagFullscreen | host::kFlagResizable, 800, 600, host::kStylePopup},
    };
    for (const auto& c : cases) {
        const host::WindowFit fit = host::window_fit(c.w, c.h, c.flags, 1920, 1080, 30, 5);
        EXPECT_EQ(fit.width, c.want_w) << c.w << "x" << c.h << " flags " << c.flags;
        EXPECT_EQ(fit.height, c.want_h) << c.w << "x" << c.h << " flags " << c.flags;
        EXPECT_EQ(fit.style, c.style) << c.w << "x" << c.h << " flags " << c.flags;
        EXPECT_EQ(fit.fullscreen, (c.flags & host::kFlagFullscreen) != 0);
    }
}

std::vector<WindowEvent> g_forwarded;
void record_input(const WindowEvent& event) { g_forwarded.push_back(event); }

class WindowProc : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        g_forwarded.clear();
        host::set_window_input_handler(record_input);
    }
    void TearDown() override { host_test::reset_all_state(); }
    static WindowEvent event(Kind kind)
    {
        WindowEvent e;
        e.kind = kind;
        return e;
    }
};

// "Create Window" through the window layer: the caption is forced, the header's size is the base
// size, and without option bit 5 there is no cursor.
TEST(WindowCreate, TheNewWindowKeepsCaptionBaseSizeAndCursor)
{
    data::clear_game_header();
    host::reset_window_state();
    std::string error;
    void* window = Window_Create(320, 200, "Dice", true, &error);
    if (window == nullptr) GTEST_SKIP() << "no SDL video: " << error;
    EXPECT_STREQ(Window_GetCaption(), "Dice");
    EXPECT_EQ(Window_GetBaseWidth(), 320);
    EXPECT_EQ(Window_GetBaseHeight(), 200);
    EXPECT_EQ(Window_GetCursor(), -1);
    EXPECT_FALSE(Window_GetFullscreen());
    platform::main_window::destroy(window);
    host::reset_window_state();
}

TEST_F(WindowProc, CloseWritesTheGameEndLine)
{
    testing::internal::CaptureStdout();
    Window_Proc(event(Kind::Close));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "###game_end###254\n");
    EXPECT_TRUE(g_forwarded.empty());
}

TEST_F(WindowProc, MouseCaptureLastsUntilTheLastButtonIsReleased)
{
    WindowEvent e = event(Kind::MouseDown);
    e.button = 1;
    e.x = 10;
    e.y = 20;
    Window_Proc(e);
    e.button = 2;
    Window_Proc(e);
    EXPECT_EQ(host::window_proc_state().capture_count, 2);
    e.kind = Kind::MouseUp;
    e.button = 1;
    Window_Proc(e);
    EXPECT_EQ(host::window_proc_state().capture_count, 1);
    e.button = 2;
    Window_Proc(e);
    EXPECT_EQ(host::window_proc_state().capture_count, 0);
    // A stray release (pressed outside the window) does not go below 0.
    Window_Proc(e);
    EXPECT_EQ(host::window_proc_state().capture_count, 0);
    EXPECT_EQ(Window_GetMouseX(), 10);
    EXPECT_EQ(Window_GetMouseY(), 20);
    EXPECT_EQ(g_forwarded.size(), 5u);
}

TEST_F(WindowProc, WheelWithoutDeltaIsDroppedAndAltEnterIsTakenWhetherOrNotItSwitches)
{
    Window_Proc(event(Kind::Wheel));
    EXPECT_TRUE(g_forwarded.empty());

    WindowEvent alt_enter = event(Kind::KeyDown);
    alt_enter.keycode = '\r';
    alt_enter.modifiers = 2;
    runtime::options().fullscreen_switching = false;
    Window_Proc(alt_enter);
    EXPECT_FALSE(Window_GetFullscreen());
    runtime::options().fullscreen_switching = true;
    Window_Proc(alt_enter);
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    EXPECT_TRUE(g_forwarded.empty());

    // Enter alone is an ordinary key.
    WindowEvent enter = event(Kind::KeyDown);
    enter.keycode = '\r';
    Window_Proc(enter);
    EXPECT_EQ(g_forwarded.size(), 1u);
}

TEST_F(WindowProc, ASizeChangeStartsOneResetCountdownAndIsIgnoredInFullscreen)
{
    WindowEvent e = event(Kind::Resized);
    e.width = 1024;
    e.height = 768;
    Window_Proc(e);
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    // While a reset counts down, another size change starts nothing.
    Display_SetResetCountdown(4);
    Window_Proc(e);
    EXPECT_EQ(Display_GetResetCountdown(), 4);
    Display_SetResetCountdown(0);
    Window_SetFullscreen(true);
    Display_SetResetCountdown(0);
    Window_Proc(e);
    EXPECT_EQ(Display_GetResetCountdown(), 0);
}

TEST_F(WindowProc, CursorIdsMapToTableSlotsAndUnknownIdsAreOnlyKept)
{
    const struct {
        int32_t id, slot;
    } cases[] = {{0, 0},   {-2, 0},  {-1, 1},  {-5, 1},   {-3, 2},   {-4, 3},   {-6, 4},   {-7, 5},
                 {-8, 6},  {-9, 7},  {-10, 8}, {-11, 9},  {-12, 10}, {-21, 10}, {-13, 11}, {-18, 11},
                 {-19, 12}, {-22, 14}, {-20, -1}, {1, -1}, {-23, -1}};
    for (const auto& c : cases) EXPECT_EQ(Window_CursorSlot(c.id), c.slot) << c.id;
    Window_SetCursor(-20);
    EXPECT_EQ(Window_GetCursor(), -20);
}

TEST_F(WindowProc, SizeRequestsCaptionAndColour)
{
    Window_SetSize(0, 100);
    EXPECT_EQ(Window_GetPendingWidth(), -1);
    EXPECT_EQ(Display_GetResetCountdown(), 0);
    Window_SetSize(640, 480);
    EXPECT_EQ(Window_GetPendingWidth(), 640);
    EXPECT_EQ(Window_GetPendingHeight(), 480);
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    // A countdown at 1 is about to apply: it is not put back.
    Display_SetResetCountdown(1);
    Window_SetSize(320, 240);
    EXPECT_EQ(Display_GetResetCountdown(), 1);

    // The game that was not loaded has splash mode 0: only a forced caption is taken.
    Window_SetCaption("game", false);
    EXPECT_STREQ(Window_GetCaption(), "");
    Window_SetCaption("game", true);
    EXPECT_STREQ(Window_GetCaption(), "game");
    Window_SetCaption(nullptr, true);
    EXPECT_STREQ(Window_GetCaption(), "");

    Window_SetColour(int32_t(0x7F123456));
    EXPECT_EQ(Window_GetColour(), 0x123456);
    EXPECT_EQ(runtime::options().window_colour, 0xFF123456u);
}

TEST_F(WindowProc, ARectangleIsAppliedInPlaceWhileASizeAloneIsCentred)
{
    ASSERT_TRUE(Display_Init(nullptr, 64, 32, 0));
    // window_set_rectangle has placed the window: the change resizes nothing and centres nothing.
    Window_SetRectangle(10, 20, 40, 24);
    testing::internal::CaptureStdout();
    Display_ApplyChange();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Resizing window..."), std::string::npos) << out;
    EXPECT_EQ(Display_GetWidth(), 40);
    EXPECT_EQ(Display_GetMaxWidth(), 64) << "the largest render size follows only a resize";
    // The mark lasts for one change: a size alone is a resize, centred on the screen.
    Window_SetSize(50, 30);
    testing::internal::CaptureStdout();
    Display_ApplyChange();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Resizing window..."), std::string::npos) << out;
    EXPECT_EQ(Display_GetMaxWidth(), 50);
    Display_Release();
}

// Message boxes: the picker sees the boxes shown and answers from a script.
struct Shown {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};
std::vector<Shown> g_shown;
std::vector<int32_t> g_answers;

int32_t scripted_picker(const char* title, const char* text, const std::vector<std::string>& buttons)
{
    g_shown.push_back({title, text, buttons});
    if (g_answers.empty()) return -1;
    const int32_t answer = g_answers.front();
    g_answers.erase(g_answers.begin());
    return answer;
}

TEST(CodeErrorDialog, ButtonsAnswersAndClear)
{
    host::set_message_box_picker(scripted_picker);
    const std::vector<std::string> fatal = {"Abort", "Copy", "Clear"};
    const std::vector<std::string> ignorable = {"Abort", "Ignore", "Copy", "Clear"};

    g_shown.clear();
    g_answers = {0};
    // Break-on-error without a debugger traces nothing: the dialog shows as usual.
    host::set_break_on_error(true);
    EXPECT_EQ(host::code_error_dialog_show("boom", false), host::ErrorChoice::Abort);
    host::set_break_on_error(false);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Code Error");
    EXPECT_EQ(g_shown[0].buttons, fatal);

    // Clear blanks the text and shows the box again; Ignore then goes on.
    g_shown.clear();
    g_answers = {3, 1};
    EXPECT_EQ(host::code_error_dialog_show("boom", true), host::ErrorChoice::Continue);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].buttons, ignorable);
    EXPECT_EQ(g_shown[0].text, "boom");
    EXPECT_EQ(g_shown[1].text, " ");

    // No box could be shown: the text goes to the console and the run does not go on after a
    // fatal error, as if the user had been asked.
    g_shown.clear();
    g_answers.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(host::code_error_dialog_show("fatal text", false), host::ErrorChoice::Abort);
    EXPECT_EQ(host::code_error_dialog_show("soft text", true), host::ErrorChoice::Continue);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fatal text\n"), std::string::npos);
    EXPECT_NE(out.find("soft text\n"), std::string::npos);
    host::set_message_box_picker(nullptr);
}

TEST(MessageBox, RunnerBoxIsCaptionedWithTheWindowAndFallsBackToStandardError)
{
    host::reset_window_state();
    host::window_created("Dice", 0);
    host::set_message_box_picker(scripted_picker);
    host::install_message_box();

    // The renderer's and the loader's messages reach the box through the hook.
    g_shown.clear();
    g_answers = {0};
    runtime::show_message_box("Unable to find game!!: x.win");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Dice");
    EXPECT_EQ(g_shown[0].text, "Unable to find game!!: x.win");
    EXPECT_EQ(g_shown[0].buttons, std::vector<std::string>{"OK"});

    // No box could be shown: the user still gets the text, on standard error.
    g_answers.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Runner_MessageBox("no box"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no box\n");

    // Headless runs show no box at all, whatever the display.
    host::set_message_box_picker(nullptr);
    host::command_line().headless = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Runner_MessageBox("headless"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "headless\n");
    host::command_line().headless = false;
    runtime::set_message_box(nullptr);
    host::reset_window_state();
}

}  // namespace
