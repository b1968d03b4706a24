// The runner's monotonic clock and its two sleeps over the platform clock.
#include "runtime/clock.h"

#include <algorithm>

#include "platform/clock.h"

namespace runtime {

std::atomic<int32_t> sleep_margin_ms{10};

namespace {

// Written only by Clock_Init, before any worker thread exists.
int64_t g_frequency = 0;
int64_t g_start = 0;
int64_t g_start_stamp = 0;

std::atomic<MessagePump> g_message_pump{nullptr};
std::atomic<const std::atomic<int64_t>*> g_manual_clock{nullptr};

void pump_messages()
{
    MessagePump pump = g_message_pump.load(std::memory_order_acquire);
    if (pump != nullptr) pump();
}

}  // namespace

void drain_messages() { pump_messages(); }

void set_message_pump(MessagePump pump)
{
    g_message_pump.store(pump, std::memory_order_release);
}

int64_t clock_start_stamp()
{
    return g_manual_clock.load(std::memory_order_acquire) != nullptr ? 0 : g_start_stamp;
}

void set_manual_clock(const std::atomic<int64_t>* now) { g_manual_clock.store(now, std::memory_order_release); }

int64_t clock_sleep_length(int64_t microseconds)
{
    constexpr int64_t kLongestSleep = 3000000;  // no single sleep lasts longer than 3 seconds
    return std::clamp<int64_t>(microseconds, 0, kLongestSleep);
}

int64_t clock_coarse_wait_ms(int64_t microseconds, int32_t margin_ms)
{
    // display_set_sleep_margin keeps a negative margin as given (it reads back unsigned); sleeping
    // by it would overshoot every deadline, so the wait treats it as no margin.
    if (margin_ms < 0) margin_ms = 0;
    int64_t coarse = (microseconds - static_cast<int64_t>(margin_ms) * 1000) / 1000;
    return coarse < 0 ? 0 : coarse;
}

int64_t clock_ticks_to_microseconds(int64_t ticks, int64_t frequency)
{
    // Whole seconds and the remainder apart: ticks x 1,000,000 alone leaves 64 bits after a few
    // hours of a nanosecond counter. Both parts truncate toward zero with the same sign, so the
    // sum equals the truncated quotient of the full product.
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

}  // namespace runtime

void Clock_Init()
{
    using namespace runtime;
    g_frequency = platform::clock_counter_frequency();
    g_start = g_frequency != 0 ? platform::clock_counter() : platform::clock_tick_count_ms() * 1000;
    g_start_stamp = g_start;
}

int64_t Clock_GetMicroseconds()
{
    using namespace runtime;
    if (const std::atomic<int64_t>* manual = g_manual_clock.load(std::memory_order_acquire))
        return manual->load(std::memory_order_acquire);
    if (g_frequency == 0) return platform::clock_tick_count_ms() * 1000 - g_start;
    return clock_ticks_to_microseconds(platform::clock_counter() - g_start, g_frequency);
}

void Clock_Sleep(int64_t microseconds, bool precise)
{
    using namespace runtime;
    microseconds = clock_sleep_length(microseconds);
    if (microseconds == 0) return;
    // A manual clock does not move while this thread waits: the wait is a plain one, never spun
    // against the clock.
    if (!precise || g_manual_clock.load(std::memory_order_acquire) != nullptr) {
        platform::sleep_microseconds(microseconds);
        return;
    }
    int64_t start = Clock_GetMicroseconds();
    int64_t deadline = start + microseconds;
    int64_t coarse = clock_coarse_wait_ms(microseconds, sleep_margin_ms.load(std::memory_order_relaxed));
    if (coarse != 0) platform::sleep_microseconds(coarse * 1000);
    // The timer wakes up late by up to a tick; the rest is spun so the frame starts on time.
    for (;;) {
        pump_messages();
        int64_t now = Clock_GetMicroseconds();
        if (now >= deadline || now < start) break;
    }
}

void Clock_SleepMicroseconds(int64_t microseconds, bool precise)
{
    Clock_Sleep(microseconds, precise);
}
