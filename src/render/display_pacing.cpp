// The vertical-blank wait history.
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
