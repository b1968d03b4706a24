// The clipboard builtins against another program's view of the X clipboard: an Xvfb server of
// the test's own, SDL's x11 video driver, and xclip reading and writing the clipboard; the
// system message box on the same server, answered by xdotool; keys sent by xdotool to the
// window reach the per-step key state. Skips with a message when Xvfb or
// xclip (xdotool and xwininfo for the box) is absent, or when SDL's video already runs on another driver in
// this process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/code_error_dialog.h"
#include "host/keyboard_mouse.h"
#include "host/message_box.h"
#include "host/window.h"
#include "host/window_builtins.h"
#include "platform/main_window.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool on_path(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((fs::path(dirs.substr(start, end - start)) / tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

pid_t spawn(const std::vector<std::string>& args, int in_fd, const std::string& out_path, int extra_fd = -1)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to 20 seconds for `pid` to end while the window's events are pumped (a clipboard
// request to our window is answered only then); kills it after that and returns false. `status`
// gets its wait status.
bool wait_pumping(pid_t pid, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, status, WNOHANG) == 0) {
        platform::main_window::pump_events();
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One Xvfb for the process, started on a free display and stopped after the last test (SDL's
// video stays connected to it until the process ends).
class XServer : public ::testing::Environment {
public:
    static std::string display;
    static pid_t pid;
    void TearDown() override
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    static bool start(std::string* why)
    {
        if (pid > 0) return true;
        if (!on_path("Xvfb")) return *why = "Xvfb is not installed", false;
        int fds[2];
        if (::pipe(fds) != 0) return *why = "no pipe", false;
        // Xvfb picks a free display and writes its number on descriptor 3.
        pid = spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, -1, "/dev/null",
                    fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (pid <= 0 || number.empty()) return *why = "Xvfb did not start", false;
        display = ":" + number;
        return true;
    }
};
std::string XServer::display;
pid_t XServer::pid = -1;
const auto* const g_xserver = ::testing::AddGlobalTestEnvironment(new XServer);

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed: the clipboard is not checked from outside";
        std::string why;
        if (!XServer::start(&why)) GTEST_SKIP() << why;
        if (platform::main_window::video_started() && window_ == nullptr)
            GTEST_SKIP() << "SDL's video already runs on another driver in this process";
        ::setenv("DISPLAY", XServer::display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        if (window_ == nullptr) {
            platform::main_window::WindowRequest request;
            request.headless = true;  // a hidden window, no GL
            std::string error;
            window_ = platform::main_window::create(request, &error);
            ASSERT_NE(window_, nullptr) << error;
        }
        scratch_ = fs::temp_directory_path() / ("qx-clip-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!scratch_.empty()) fs::remove_all(scratch_, ec);
        // Later tests of this process must not find a display for their message boxes.
        ::unsetenv("DISPLAY");
    }

    // Runs xclip with `args` while the window's events are pumped (the clipboard's owner answers
    // other programs from its event queue); xclip's output.
    std::string xclip(const std::vector<std::string>& args, const std::string& input = "")
    {
        const fs::path in_path = scratch_ / "in.txt";
        std::ofstream(in_path, std::ios::binary) << input;
        const int in_fd = ::open(in_path.c_str(), O_RDONLY);
        std::vector<std::string> argv = {"xclip", "-selection", "clipboard"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, in_fd, (scratch_ / "out.txt").string());
        ::close(in_fd);
        EXPECT_GT(pid, 0);
        int status = 0;
        if (!wait_pumping(pid, &status)) ADD_FAILURE() << "xclip did not end";
        std::ifstream out(scratch_ / "out.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(out), {});
    }

    static void call(void (*builtin)(RValue&, CInstance*, CInstance*, int32_t, RValue*), RValue* arg, RValue* result)
    {
        builtin(*result, nullptr, nullptr, arg != nullptr ? 1 : 0, arg);
    }

    static void* window_;
    fs::path scratch_;
};
void* ClipboardX11::window_ = nullptr;

TEST_F(ClipboardX11, SetTextIsReadByAnotherProgramAndNumbersGoAsText)
{
    RValue text;
    RValue_InitString(&text, "x");
    RValue result = RValue_MakeReal(-1);
    call(host::Fclipboard_set_text, &text, &result);
    EXPECT_EQ(xclip({"-o"}), "x");
    RValue_Release(&text);

    RValue number = RValue_MakeReal(12);
    call(host::Fclipboard_set_text, &number, &result);
    EXPECT_EQ(xclip({"-o"}), "12");
    EXPECT_EQ(result.real, 0.0);
}

TEST_F(ClipboardX11, TextPutThereByAnotherProgramIsReadAndTheEmptyTextLeavesNoText)
{
    // xclip -i stays in the background to serve the text until the clipboard changes owner.
    xclip({"-i"}, "h\xC3\xA9llo");
    // Its background copy takes the clipboard a moment after the command returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (xclip({"-o"}) != "h\xC3\xA9llo" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RValue result = RValue_MakeReal(-1);
    call(host::Fclipboard_has_text, nullptr, &result);
    EXPECT_EQ(result.real, 1.0);
    call(host::Fclipboard_get_text, nullptr, &result);
    ASSERT_EQ(RValue_Kind(result), KIND_STRING);
    EXPECT_STREQ(RValue_StringText(&result), "h\xC3\xA9llo");
    RValue_Release(&result);

    RValue empty;
    RValue_InitString(&empty, "");
    call(host::Fclipboard_set_text, &empty, &result);
    RValue_Release(&empty);
    call(host::Fclipboard_has_text, nullptr, &result);
    EXPECT_EQ(result.real, 0.0);
    call(host::Fclipboard_get_text, nullptr, &result);
    EXPECT_STREQ(RValue_StringText(&result), "");
    RValue_Release(&result);
}

}  // namespace

namespace {

// The monitors of the same X server: one screen of 640 x 480.
TEST_F(ClipboardX11, VisibleRectsPerMonitorOnTheXServer)
{
    std::vector<double> rects;
    ASSERT_EQ(Window_GetVisibleRects(100, 50, 2000, 2000, &rects), 1);
    EXPECT_EQ(rects, (std::vector<double>{100, 50, 640, 480, 0, 0, 640, 480}));
    // A rectangle that covers no monitor gives a record whose visible part is 0.
    ASSERT_EQ(Window_GetVisibleRects(-50, -50, -10, -10, &rects), 1);
    EXPECT_EQ(rects, (std::vector<double>{0, 0, 0, 0, 0, 0, 640, 480}));
}

}  // namespace


namespace {

// A real modal box: a helper waits for its window (xwininfo finds it by its title), presses
// Return in it (the first button is the default) and waits for it to go; should it still be
// there seconds later, the helper kills its connection, so that the test fails instead of hanging.
TEST_F(ClipboardX11, MessageBoxIsShownOnTheDisplayAndAnsweredWithReturn)
{
    for (const char* tool : {"xdotool", "xwininfo"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: nobody can answer the box";
    host::reset_window_state();
    host::window_created("Box from the runner", 0);
    const std::string answer =
        "id=; i=0; while [ -z \"$id\" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); "
        "id=$(xwininfo -root -tree | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Box from the runner\".*/\\1/p' | head -n 1); done; "
        "[ -n \"$id\" ] || exit 1; echo \"$id\"; xdotool key --window \"$id\" Return; i=0; "
        "while xwininfo -id \"$id\" >/dev/null 2>&1; do [ $i -ge 80 ] && { xdotool windowkill \"$id\"; exit 2; }; "
        "sleep 0.1; i=$((i+1)); done; exit 0";
    const pid_t helper = spawn({"sh", "-c", answer}, -1, (scratch_ / "helper.txt").string());
    ASSERT_GT(helper, 0);
    EXPECT_EQ(Runner_MessageBox("Unable to find game!!: absent.win"), 1);
    int status = 0;
    ::waitpid(helper, &status, 0);  // the helper ends by itself within about 20 seconds
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the box was not answered by a key";
    host::reset_window_state();
}

}  // namespace

namespace {

// Runs a command through the shell while the window's events are pumped; its exit status.
int run_pumping(const std::string& command, const std::string& out_path)
{
    const pid_t pid = spawn({"sh", "-c", command}, -1, out_path);
    if (pid <= 0) return -1;
    int status = 0;
    if (!wait_pumping(pid, &status)) return -1;
    platform::main_window::pump_events();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The key "a" pressed and released by another program on the X server: the step after the press
// sees it pressed, the following steps see it down only, and the release is seen in one step;
// typed characters and Backspace reach the keyboard string.
TEST_F(ClipboardX11, KeySentByXdotoolIsPressedInOneStepDownAfterAndReleasedOnce)
{
    if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed: no key can be sent to the window";
    IO_Init();
    host::install_window_procedure();
    platform::main_window::pump_events();
    IO_Update();
    const std::string out = (scratch_ / "xdotool.txt").string();
    const std::string find = "xdotool search --classname '^test_host$' ";

    ASSERT_EQ(run_pumping(find + "keydown --window %1 a", out), 0);
    int32_t pressed = 0, down = 0, released = 0;
    for (int32_t i = 0; i < 3; ++i) {
        IO_Update();
        EXPECT_EQ(IO_KeyPressed('A'), i == 0) << "step " << i;
        pressed += IO_KeyPressed('A');
        down += IO_KeyDown('A');
        platform::main_window::pump_events();
    }
    ASSERT_EQ(run_pumping(find + "keyup --window %1 a", out), 0);
    for (int32_t i = 0; i < 3; ++i) {
        IO_Update();
        released += IO_KeyReleased('A');
        EXPECT_FALSE(IO_KeyDown('A'));
    }
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(down, 3);
    EXPECT_EQ(released, 1);

    // Backspace takes back what was typed, and on the empty string leaves it empty.
    IO_SetKeyboardString("");
    ASSERT_EQ(run_pumping(find + "key --window %1 a BackSpace BackSpace", out), 0);
    IO_Update();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "");
    EXPECT_EQ(IO_GetLastChar(), 8);
    ASSERT_EQ(run_pumping(find + "key --window %1 b", out), 0);
    IO_Update();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "b");
}

}  // namespace

namespace {

// The "Code Error" dialog's Copy: the error text is on the clipboard for other programs, and the
// box comes back until a choice ends it.
TEST_F(ClipboardX11, CodeErrorCopyPutsTheTextOnTheClipboard)
{
    static int32_t shown = 0;
    shown = 0;
    host::set_message_box_picker([](const char*, const char*, const std::vector<std::string>& buttons) {
        // First Copy, then Abort.
        return ++shown == 1 ? int32_t(std::find(buttons.begin(), buttons.end(), "Copy") - buttons.begin()) : 0;
    });
    EXPECT_EQ(host::code_error_dialog_show("ERROR in action number 1\nof Step Event0", true), host::ErrorChoice::Abort);
    host::set_message_box_picker(nullptr);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(xclip({"-o"}), "ERROR in action number 1\nof Step Event0");
}

}  // namespace
