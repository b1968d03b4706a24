// Start-up against the peer engine: the time from launching `tamborell` on the game's data file
// to its first presented frame, back to back with the peer engine starting a game that quits at
// its first frame (../shared/bench/love-startup, timed from launch to exit), many runs each; prints
// both medians and their ratio (target: at most 0.5).
//
//   startup_bench [--runs N] [--x11]      (--x11: both under an X server, made by xvfb-run)
//
// The runner is stopped once its first present is logged (tools/present_log). Without the peer
// engine's program ("love", Debian package love) the README's measured median stands in for it,
// labelled as such.
#include <fcntl.h>

#include <cstring>

#include "bench/runner_process.h"
#include "present_log/present_log.h"

namespace {

constexpr double kReadmeOffscreenMs = 139.0;  // ../shared/bench/README.md, "Start-up"
constexpr double kReadmeX11Ms = 199.0;

// Milliseconds from launch to the runner's first present; negative when it never presented.
double runner_start(const std::vector<std::string>& env_base, const std::string& scratch)
{
    const std::string log = scratch + "/presents.txt";
    ::unlink(log.c_str());
    std::vector<std::string> env = env_base;
    env.push_back(std::string(present_log::kVariable) + "=" + log);
    env.push_back("LD_PRELOAD=" QX_PRESENT_LOG_PATH);
    const int64_t start = present_log::now_us();
    const pid_t pid = bench::spawn({QX_TAMBORELL_PATH, "-game", QX_GAME_DATA_PATH}, env, scratch);
    if (pid < 0) return -1.0;
    double ms = -1.0;
    while (present_log::now_us() - start < 20000000) {
        const std::vector<int64_t> stamps = present_log::read(log);
        if (!stamps.empty()) {
            ms = double(stamps.front() - start) / 1000.0;
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1.0;
        ::usleep(200);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ms;
}

// Milliseconds from launch to exit of the peer engine on its start-up game.
double peer_start(const std::vector<std::string>& env, const std::string& scratch)
{
    const int64_t start = present_log::now_us();
    const pid_t pid = bench::spawn({"love", QX_PEER_STARTUP_GAME}, env, scratch);
    if (pid < 0) return -1.0;
    ::waitpid(pid, nullptr, 0);
    return double(present_log::now_us() - start) / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 21;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--x11") == 0) x11 = true;
    }
    if (x11 && !bench::ensure_x_display(argc, argv)) {
        std::fprintf(stderr, "no X display and no xvfb-run\n");
        return 1;
    }
    const std::string scratch = bench::make_scratch("qx-startup");
    const std::vector<std::string> env = bench::child_environment(x11 ? "x11" : "offscreen", scratch);
    const bool peer = bench::on_path("love");
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        const double a = runner_start(env, scratch);
        if (a >= 0) ours.push_back(a);
        if (peer) {
            const double b = peer_start(env, scratch);
            if (b >= 0) theirs.push_back(b);
        }
    }
    if (ours.empty()) {
        std::fprintf(stderr, "the runner never presented a frame\n");
        return 1;
    }
    const double our_median = bench::median(ours);
    const char* video = x11 ? "x11 (Xvfb)" : "offscreen";
    std::printf("start-up, %s, %d runs\n", video, runs);
    std::printf("  tamborell, launch to first presented frame: median %.1f ms\n", our_median);
    double their_median = 0.0;
    if (peer && !theirs.empty()) {
        their_median = bench::median(theirs);
        std::printf("  peer engine, launch to exit after its first frame: median %.1f ms (measured in this run)\n",
                    their_median);
    } else {
        their_median = x11 ? kReadmeX11Ms : kReadmeOffscreenMs;
        std::printf("  peer engine: not installed here; its README median %.1f ms stands in (NOT measured in this run)\n",
                    their_median);
    }
    const double ratio = our_median / their_median;
    std::printf("  ratio tamborell / peer: %.2f (target at most 0.50: %s)\n", ratio, ratio <= 0.5 ? "met" : "NOT met");
    return 0;
}
