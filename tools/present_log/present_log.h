// Counting the presents of a runner process from outside: the library present_log.cc, preloaded
// into the runner (LD_PRELOAD), appends the CLOCK_MONOTONIC time in microseconds of every present
// (SDL_GL_SwapWindow) to the file named by the environment variable QX_PRESENT_LOG, one line
// each. The runner is unchanged; the pacing test and the benchmarks read the file with the
// helpers below. Header only; no state.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace present_log {

constexpr const char* kVariable = "QX_PRESENT_LOG";

// Now on the clock the log uses, in microseconds.
inline int64_t now_us()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The present times in the log file (empty when there is none).
inline std::vector<int64_t> read(const std::string& path)
{
    std::vector<int64_t> stamps;
    std::ifstream in(path);
    for (int64_t t = 0; in >> t;) stamps.push_back(t);
    return stamps;
}

// The presents in the last `window_us` microseconds of the log, up to its last present.
inline int32_t presents_in_last(const std::vector<int64_t>& stamps, int64_t window_us)
{
    if (stamps.empty()) return 0;
    const int64_t end = stamps.back();
    return int32_t(std::count_if(stamps.begin(), stamps.end(), [&](int64_t t) { return t > end - window_us; }));
}

}  // namespace present_log
