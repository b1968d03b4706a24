// The game driver: runs the real runner with the game's data file frame by frame, without pacing,
// drawing on, on a clock that moves one frame period per frame and a fixed random seed, and runs a
// scenario between the frames (gamedriver/scenario.h).
//
//   gamedriver SCENARIO [-game FILE] [-log FILE] [-record FILE | -playback FILE] [-- RUNNER-OPTION...]
//
// FILE defaults to the "data.win" beside the driver. "-record" and "-playback" go to the runner
// as they are (its input record file). The runner's own console output goes to the
// log (discarded without -log); the driver's output (print, traces, failures, "ok") to standard
// output. The words after "--" go to the runner as its own command-line options (after -game FILE).
// Exit code 0 when the scenario ran to its end, 1 on a failure, 2 on a usage error.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gamedriver/scenario.h"
#include "audio/audio_voices.h"
#include "host/entry.h"
#include "host/frame_loop.h"
#include "host/game_flow_rooms.h"
#include "host/keyboard_mouse.h"
#include "host/run_state.h"
#include "runtime/clock.h"
#include "runtime/compiled_code.h"
#include "runtime/random.h"
#include "sprites/text.h"
#include "world/sprite_draw_builtins.h"

namespace {

std::atomic<int64_t> g_clock{0};
std::unique_ptr<gamedriver::Scenario> g_scenario;
bool g_started = false;

// The frame loop's sleep moves the clock on instead of waiting.
void sleep_on_the_clock(int64_t microseconds)
{
    if (microseconds > 0) g_clock.fetch_add(microseconds);
}

// Frames are timed by that sleep: no refresh matching, no wait inside the present.
void read_display(host::FrameState& state)
{
    state.refreshRate = 60.0f;
    state.timingMethod = true;
}

bool drive()
{
    // The start-up (again after a restart) installs the real frame services; they are replaced
    // before the first frame of each run.
    host::FrameLoopServices& s = host::frame_loop_services();
    if (s.sleep != sleep_on_the_clock) {
        s.sleep = sleep_on_the_clock;
        s.read_display = read_display;
    }
    if (!g_started) {
        Random_SetSeed(0);   // every run draws the same random numbers
        // The first latch of window input takes the live state over whatever arrived before it;
        // it is made now, with nothing pending, so that input the scenario gives before the first
        // frame reaches that frame's step, as input between later frames does.
        Runner_ProcessMessages();
        IO_LatchWindowInput();
        g_started = true;
    }
    return g_scenario->next_frame();
}

std::string beside_the_driver(const std::string& name)
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return name;
    path[n] = '\0';
    std::string folder(path);
    const size_t cut = folder.find_last_of('/');
    return cut == std::string::npos ? name : folder.substr(0, cut + 1) + name;
}

int usage()
{
    std::fprintf(stderr, "usage: gamedriver SCENARIO [-game FILE] [-log FILE] [-record FILE | -playback FILE] "
                         "[-- RUNNER-OPTION...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') return usage();
    std::string game = beside_the_driver("data.win");
    std::string log = "/dev/null";
    std::vector<std::string> passed;  // options handed to the runner
    for (int i = 2; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--") == 0) {
            passed.insert(passed.end(), argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) return usage();
        if (std::strcmp(argv[i], "-game") == 0) game = argv[i + 1];
        else if (std::strcmp(argv[i], "-log") == 0) log = argv[i + 1];
        else if (std::strcmp(argv[i], "-record") == 0 || std::strcmp(argv[i], "-playback") == 0)
            passed.insert(passed.end(), {argv[i], argv[i + 1]});
        else return usage();
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gamedriver: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<gamedriver::Command> commands;
    std::string error;
    if (!gamedriver::parse_scenario(text.str(), &commands, &error)) {
        std::fprintf(stderr, "gamedriver: %s: %s\n", argv[1], error.c_str());
        return 2;
    }

    // The driver keeps standard output; the runner's consoles write into the log.
    std::fflush(stdout);
    const int out_fd = ::dup(STDOUT_FILENO);
    FILE* out = out_fd >= 0 ? ::fdopen(out_fd, "w") : nullptr;
    if (out == nullptr || std::freopen(log.c_str(), "w", stdout) == nullptr) {
        std::fprintf(stderr, "gamedriver: cannot open the log %s\n", log.c_str());
        return 2;
    }

    // Drawing on, without a display or a sound card.
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);

    // Pads answer while the offscreen window has no focus; pads the scenario attaches at its start
    // are attached before the runner starts, so that its start-up finds them.
    ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
    if (!gamedriver::attach_leading_pads(&commands, &error)) {
        std::fprintf(out, "%s\n", error.c_str());
        std::fflush(out);
        return 1;
    }
    g_scenario = std::make_unique<gamedriver::Scenario>(std::move(commands), out);
    runtime::set_manual_clock(&g_clock);
    runtime::set_compiled_code_describer(CompiledCode_Describe);
    host::set_main_loop_driver(drive);
    host::set_room_start_observer([](int32_t index) { g_scenario->room_started(index); });
    sprites::set_text_draw_observer([](const std::string& text, float x, float y) { g_scenario->text_drawn(text, x, y); });
    audio::set_sound_start_observer([](int32_t sound) { g_scenario->sound_started(sound); });
    set_sprite_draw_observer(
        [](int32_t sprite, int32_t subimg, float x, float y, float angle) { g_scenario->sprite_drawn(sprite, subimg, x, y, angle); });

    const std::string name = "gamedriver";
    const std::string game_switch = "-game";
    std::vector<const char*> runner_argv = {name.c_str(), game_switch.c_str(), game.c_str()};
    for (const std::string& option : passed) runner_argv.push_back(option.c_str());
    const int32_t runner_exit = Runner_Main(int32_t(runner_argv.size()), runner_argv.data());

    const bool ok = g_scenario->finished() && !g_scenario->failed();
    if (!g_scenario->finished() && !g_scenario->failed())
        std::fprintf(out, "the game ended before the scenario did (runner exit code %d)\n", runner_exit);
    std::fflush(out);
    runtime::set_manual_clock(nullptr);
    gamedriver::detach_all_pads();
    return ok ? 0 : 1;
}
