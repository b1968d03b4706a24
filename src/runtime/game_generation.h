// The process-wide switches that the loaded game's header sets and every layer reads: the
// second-generation switch (the header's generation word is 2 or more), the data generation
// (800 after a "GEN8" header, 700 after "GEN7" or "GENL", 0 before any header) and whether the
// header's format version is 15 or more.
//
// Thread: written on the main thread while the data file loads; atomics that any thread may read
// (the consoles read the second-generation switch).
#pragma once

#include <cstdint>

namespace runtime {

bool second_generation();
void set_second_generation(bool on);
int32_t data_generation();
void set_data_generation(int32_t generation);
bool format15_or_later();
void set_format15_or_later(bool on);

}  // namespace runtime
