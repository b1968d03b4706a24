// The vertical-blank wait history and the check that presents wait for the blank.
#include "render/display_pacing.h"

bool VBlankWaitHistory::record(int64_t wait_us, double period_us) {
    long_.record(static_cast<double>(wait_us) > 1.1 * period_us);
    return long_.marked() > kMostLongWaits;
}

bool PresentPeriodCheck::record(int64_t period_us, double expected_us) {
    short_.record(static_cast<double>(period_us) < 0.8 * expected_us);
    return short_.marked() > kMostShort;
}
