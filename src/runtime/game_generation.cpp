/*
 * Stores three load-time switches as separate atomics, so any thread can read each one whole while
 * the main thread writes.
 */
#include "runtime/game_generation.h"

#include <atomic>

namespace runtime {

namespace {

std::atomic<bool> g_second_generation{false};
std::atomic<int32_t> g_data_generation{0};
std::atomic<bool> g_format15{false};

}  // namespace

// Relaxed order covers this value alone: a thread that sees it changed may still read old values
// of the other two.
bool second_generation() { return g_second_generation.load(std::memory_order_relaxed); }
void set_second_generation(bool on) { g_second_generation.store(on, std::memory_order_relaxed); }
int32_t data_generation() { return g_data_generation.load(std::memory_order_relaxed); }
void set_data_generation(int32_t generation) { g_data_generation.store(generation, std::memory_order_relaxed); }
bool format15_or_later() { return g_format15.load(std::memory_order_relaxed); }
void set_format15_or_later(bool on) { g_format15.store(on, std::memory_order_relaxed); }

}  // namespace runtime
