// The runner in a real X window: under xvfb-run with SDL's x11 video driver the minimal game
// opens its window (titled with the game's name, fitted to the screen), the screen is captured, and closing the window (the window manager's delete
// request) prints the game-end line and ends the run with exit code 0.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "e2e/runner_process.h"

namespace {

using e2e::on_path;
using e2e::RunnerProcess;
using e2e::shell_output;

// Sends the window manager's delete request (WM_PROTOCOLS / WM_DELETE_WINDOW) to `window` on
// `display`, as a close box does; libX11 is opened at run time so that the test needs no X
// headers. False when it could not be sent.
bool send_delete_request(const std::string& display, unsigned long window)
{
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr) return false;
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using SendEvent = int (*)(void*, unsigned long, int, long, void*);
    using Display = int (*)(void*);
    auto open_display = reinterpret_cast<OpenDisplay>(::dlsym(x11, "XOpenDisplay"));
    auto intern_atom = reinterpret_cast<InternAtom>(::dlsym(x11, "XInternAtom"));
    auto send_event = reinterpret_cast<SendEvent>(::dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<Display>(::dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<Display>(::dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open_display != nullptr && intern_atom != nullptr && send_event != nullptr && flush != nullptr &&
        close_display != nullptr) {
        if (void* dpy = open_display(display.c_str())) {
            // The client message event as Xlib lays it out, padded to the event union's size.
            struct ClientMessage {
                int type;
                unsigned long serial;
                int send_event;
                void* display;
                unsigned long window;
                unsigned long message_type;
                int format;
                long data[5];
            };
            union {
                ClientMessage message;
                long pad[24];
            } event{};
            event.message.type = 33;  // ClientMessage
            event.message.display = dpy;
            event.message.window = window;
            event.message.message_type = intern_atom(dpy, "WM_PROTOCOLS", 0);
            event.message.format = 32;
            event.message.data[0] = long(intern_atom(dpy, "WM_DELETE_WINDOW", 0));
            sent = send_event(dpy, window, 0, 0, &event) != 0;
            flush(dpy);
            close_display(dpy);
        }
    }
    ::dlclose(x11);
    return sent;
}

TEST_F(RunnerProcess, UnderXvfbTheWindowIsShownCapturedAndClosedWithTheGameEndLine)
{
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: no X server for the window test";
    const bool have_import = on_path("import");
    const bool have_xdotool = on_path("xdotool");

    write_game("min.win", e2e::minimal_game());
    // A red splash image in the bundle, when ImageMagick can make one: the start-up shows it
    // fitted into the window for about two seconds. The screen is captured every 0.1 s from the
    // "Splash!" line on until a capture shows it (a loaded machine presents the first frame late).
    const bool have_convert = have_import && on_path("convert");
    if (have_convert) shell_output("cd '" + root.string() + "' &&", "convert -size 64x48 xc:red splash.png");
    // The script runs inside xvfb-run: it tells the test the display, starts the runner, captures
    // the screen once the main loop runs, and waits for the runner to end.
    const std::string shot = have_import ? "import -window root shot.png" : "true";
    const std::string splash_shot =
        have_convert ? "i=0; while ! grep -q 'Splash!' log.txt 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; "
                       "i=$((i+1)); done; i=0; while [ $i -lt 40 ]; do sleep 0.1; "
                       "import -window root splash_shot.png 2> splash_shot.err; "
                       "case \"$(convert splash_shot.png -format '%[pixel:p{400,300}]' info:)\" in "
                       "red|'srgb(255,0,0)') break;; esac; i=$((i+1)); done; "
                     : "";
    const std::string script =
        "echo \"$DISPLAY\" > display.tmp; echo \"$XAUTHORITY\" > xauth.tmp; mv display.tmp display.txt; "
        "mv xauth.tmp xauth.txt; \"" QX_TAMBORELL_PATH "\" -debugoutput log.txt -game min.win > stdout.txt 2> stderr.txt & pid=$!; echo $pid > runner.pid; " +
        splash_shot + "i=0; while ! grep -q 'Entering main loop.' stdout.txt && [ $i -lt 600 ] && kill -0 $pid 2>/dev/null; "
        "do sleep 0.1; i=$((i+1)); done; sleep 0.5; " +
        shot + " 2> shot.err; touch shot.done; wait $pid; echo $? > exit.txt";

    const pid_t pid = spawn_in_root({"xvfb-run", "-a", "-s", "-screen 0 800x600x24", "sh", "-c", script},
                                    x11_environment({"DISPLAY="}), "xvfb.out", "xvfb.err");
    ASSERT_GT(pid, 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!e2e::fs::exists(root / "shot.done") && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(e2e::fs::exists(root / "shot.done"))
        << file_text("xvfb.err") << file_text("stdout.txt") << file_text("stderr.txt");
    const std::string out_so_far = file_text("stdout.txt");
    EXPECT_NE(out_so_far.find("Entering main loop."), std::string::npos) << out_so_far << file_text("stderr.txt");

    // Close the window as a window manager's close box does; without xdotool to find it, end the
    // run with SIGTERM, which SDL also turns into a quit.
    std::string display = file_text("display.txt");
    std::string xauth = file_text("xauth.txt");
    while (!display.empty() && display.back() == '\n') display.pop_back();
    while (!xauth.empty() && xauth.back() == '\n') xauth.pop_back();
    bool closed = false;
    if (have_xdotool) {
        const std::string ids = shell_output("DISPLAY='" + display + "' XAUTHORITY='" + xauth + "'",
                                             "xdotool search --classname tamborell 2>/dev/null");
        const unsigned long window = std::strtoul(ids.c_str(), nullptr, 10);
        // Titled with the game's name; the 1024 x 768 game window is cut to the 800 x 600
        // screen.
        const std::string x_env = "DISPLAY='" + display + "' XAUTHORITY='" + xauth + "'";
        const std::string id = std::to_string(window);
        EXPECT_EQ(shell_output(x_env, "xdotool getwindowname " + id), "tamborell\n");
        const std::string geometry = shell_output(x_env, "xdotool getwindowgeometry " + id);
        EXPECT_NE(geometry.find("Geometry: 800x600"), std::string::npos) << geometry;
        ::setenv("XAUTHORITY", xauth.c_str(), 1);
        if (window != 0) closed = send_delete_request(display, window);
        EXPECT_TRUE(closed) << "the runner's window was not found: " << ids;
    }
    if (!closed) {
        std::printf("xdotool is absent: the run is ended with SIGTERM instead of a close request\n");
        const pid_t runner = pid_t(std::atoi(file_text("runner.pid").c_str()));
        if (runner > 0) ::kill(runner, SIGTERM);
    }

    int status = 0;
    if (!wait_or_kill(pid, deadline, &status)) FAIL() << "the runner did not end after the close request";
    const std::string out = file_text("stdout.txt");
    // Once for the window's close; the quit request that follows it says nothing (and a signal
    // says nothing at all).
    const size_t game_end = out.find("###game_end###254\n");
    if (closed) {
        EXPECT_NE(game_end, std::string::npos) << out << file_text("stderr.txt");
        EXPECT_EQ(out.find("###game_end###", game_end + 1), std::string::npos) << out;
    } else {
        EXPECT_EQ(game_end, std::string::npos) << out;
    }
    EXPECT_EQ(file_text("exit.txt"), "0\n") << file_text("stderr.txt");

    if (have_convert) {
        // The middle of the screen is the middle of the centred window, where the splash is.
        const std::string middle =
            shell_output("cd '" + root.string() + "' &&", "convert splash_shot.png -format '%[pixel:p{400,300}]' info:");
        EXPECT_TRUE(middle == "red" || middle == "srgb(255,0,0)") << middle << file_text("splash_shot.err");
    }
    if (!have_import) {
        std::printf("ImageMagick's import is absent: no screenshot taken\n");
        return;
    }
    // The capture is a PNG of the whole 800 x 600 screen.
    const std::string png = file_text("shot.png");
    ASSERT_GE(png.size(), 24u) << file_text("shot.err");
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 800u);
    EXPECT_EQ(be32(20), 600u);
}

}  // namespace
