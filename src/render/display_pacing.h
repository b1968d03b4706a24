// Frame pacing against the vertical blank: the history of the last 60 vertical-blank waits, which
// decides when waiting misbehaves and the display falls back to sleep timing, and the check that
// a present with a swap interval really waits for the blank.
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

// The time between the last presents made with a swap interval, against the time those intervals
// take at the display's refresh rate. A present that does not wait for the vertical blank (no
// blank to wait for: an X server without one, an offscreen or software path that ignores the
// interval) returns at once, so the presents come faster than the display refreshes; the frame
// loop must then sleep instead. One short period means little (a driver may queue a frame ahead),
// most of the last eight do.
class PresentPeriodCheck {
public:
    static constexpr int32_t kCapacity = 8;
    static constexpr int32_t kMostShort = 5;

    // Records the microseconds since the previous present against the microseconds its swap
    // interval should have taken. A period under 0.8 of that is short. True when more than 5 of
    // the last 8 were short: the present does not wait.
    bool record(int64_t period_us, double expected_us);
    void clear();
    int32_t short_periods() const { return short_; }

private:
    bool short_marks_[kCapacity] = {};
    int32_t write_ = 0;
    int32_t count_ = 0;
    int32_t short_ = 0;
};
