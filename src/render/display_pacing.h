// Frame pacing against the vertical blank: the history of the last 60 vertical-blank waits, which
// decides when waiting misbehaves and the display falls back to sleep timing.
//
// Thread: main thread only. Plain value type.
#pragma once

#include <cstdint>

class VBlankWaitHistory {
public:
    static constexpr int32_t kCapacity = 60;
    static constexpr int32_t kMostLongWaits = 9;

    // Records one wait (microseconds) against the refresh period (microseconds). A wait longer
    // than 1.1 periods is long; the entry that leaves a full ring takes its long mark with it.
    // True when more than 9 of the recorded waits are long.
    bool record(int64_t wait_us, double period_us);
    void clear();
    int32_t long_waits() const { return long_waits_; }
    int32_t count() const { return count_; }

private:
    int64_t waits_[kCapacity] = {};
    int32_t write_ = 0;
    int32_t count_ = 0;
    int32_t long_waits_ = 0;
};
