// The vertical-blank wait history and the check that presents wait for the blank.
#include "render/display_pacing.h"

bool VBlankWaitHistory::record(int64_t wait_us, double period_us) {
    const double limit = 1.1 * period_us;
    if (count_ == kCapacity) {
        if (static_cast<double>(waits_[write_]) > limit) --long_waits_;
    } else {
        ++count_;
    }
    waits_[write_] = wait_us;
    write_ = (write_ + 1) % kCapacity;
    if (static_cast<double>(wait_us) > limit) ++long_waits_;
    return long_waits_ > kMostLongWaits;
}

void VBlankWaitHistory::clear() { *this = VBlankWaitHistory{}; }

bool PresentPeriodCheck::record(int64_t period_us, double expected_us) {
    const bool is_short = static_cast<double>(period_us) < 0.8 * expected_us;
    if (count_ == kCapacity) {
        if (short_marks_[write_]) --short_;
    } else {
        ++count_;
    }
    short_marks_[write_] = is_short;
    write_ = (write_ + 1) % kCapacity;
    if (is_short) ++short_;
    return short_ > kMostShort;
}

void PresentPeriodCheck::clear() { *this = PresentPeriodCheck{}; }
