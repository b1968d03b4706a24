// Frame pacing against the vertical blank: the history of the last 60 vertical-blank waits, which
// decides when waiting misbehaves and the display falls back to sleep timing, and the check that
// a present with a swap interval really waits for the blank.
//
// Thread: main thread only. Plain value types.
#pragma once

#include <cstdint>

// The last N yes/no marks, in a ring, and how many of them are set: the entry that leaves a full
// ring takes its mark with it.
template <int32_t N>
class RecentMarks {
public:
    void record(bool mark) {
        if (count_ == N) {
            if (marks_[write_]) --marked_;
        } else {
            ++count_;
        }
        marks_[write_] = mark;
        write_ = (write_ + 1) % N;
        if (mark) ++marked_;
    }
    void clear() { *this = RecentMarks{}; }
    int32_t marked() const { return marked_; }
    int32_t count() const { return count_; }

private:
    bool marks_[N] = {};
    int32_t write_ = 0;
    int32_t count_ = 0;
    int32_t marked_ = 0;
};

class VBlankWaitHistory {
public:
    static constexpr int32_t kCapacity = 60;
    static constexpr int32_t kMostLongWaits = 9;

    // Records one wait (microseconds) against the refresh period (microseconds). A wait longer
    // than 1.1 periods is long. True when more than 9 of the recorded waits are long.
    bool record(int64_t wait_us, double period_us);
    void clear() { long_.clear(); }
    int32_t long_waits() const { return long_.marked(); }
    int32_t count() const { return long_.count(); }

private:
    RecentMarks<kCapacity> long_;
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
    void clear() { short_.clear(); }
    int32_t short_periods() const { return short_.marked(); }

private:
    RecentMarks<kCapacity> short_;
};
