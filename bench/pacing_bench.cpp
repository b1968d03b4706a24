// Frame pacing of the real runner in an X window (under xvfb-run when there is no display): for
// room speeds 60, 30, 20 and 45 the runner runs a one-room game for a little over three seconds
// and the presents of its last two seconds are counted (tools/present_log). Prints the frames per
// second and their ratio to the room speed; the lower bound (at least 95% of the room speed) is
// judged here, since a loaded machine may miss it; the test suite checks only the upper bound.
//
//   pacing_bench [--seconds S]    (S: the counted window, 2 by default)
#include <fcntl.h>

#include <cstring>

#include "bench/runner_process.h"
#include "datafile/minimal_game.h"
#include "present_log/present_log.h"

namespace {

// Presents in the last `window_us` of a run of window + 1.2 seconds; -1 when it did not run.
int32_t presents_at_speed(int32_t speed, int64_t window_us, const std::string& scratch)
{
    datafile::MinimalGameDefinition def = datafile::one_room_game(speed);
    def.function_name = "room_goto";  // a builtin the runner registers
    const std::string game = scratch + "/speed" + std::to_string(speed) + ".win";
    const std::string log = scratch + "/presents" + std::to_string(speed) + ".txt";
    if (!datafile::write_file(game, datafile::write_minimal_game(def))) return -1;
    ::unlink(log.c_str());
    std::vector<std::string> env = bench::child_environment("x11", scratch);
    env.push_back(std::string(present_log::kVariable) + "=" + log);
    env.push_back("LD_PRELOAD=" QX_PRESENT_LOG_PATH);
    const pid_t pid = bench::spawn({QX_TAMBORELL_PATH, "-game", game}, env, scratch);
    if (pid < 0) return -1;
    // The clock starts at the first present (the main loop is running by then).
    const int64_t limit = present_log::now_us() + 20000000;
    while (present_log::read(log).empty() && present_log::now_us() < limit) ::usleep(1000);
    ::usleep(useconds_t(window_us + 1200000));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    const std::vector<int64_t> stamps = present_log::read(log);
    return stamps.empty() ? -1 : present_log::presents_in_last(stamps, window_us);
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 2.0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(0.5, std::atof(argv[++i]));
    if (!bench::ensure_x_display(argc, argv)) {
        std::fprintf(stderr, "no X display and no xvfb-run\n");
        return 1;
    }
    const std::string scratch = bench::make_scratch("qx-pacing");
    const int64_t window = int64_t(seconds * 1000000.0);
    std::printf("frame pacing under X (%s), presents counted over %.1f s\n", std::getenv("DISPLAY"), seconds);
    bool all = true;
    for (int32_t speed : {60, 30, 20, 45}) {
        const int32_t presents = presents_at_speed(speed, window, scratch);
        const double fps = presents / seconds;
        const double ratio = fps / speed;
        const bool ok = presents >= 0 && ratio >= 0.95 && ratio <= 1.05;
        all = all && ok;
        std::printf("  room speed %2d: %6.1f frames per second (%.3f of the room speed) %s\n", speed, fps, ratio,
                    ok ? "within 5%" : "OUTSIDE 5%");
    }
    return all ? 0 : 1;
}
