// The scramble of the JSON and atlas texts of a skeleton sprite block, shared by the runner that
// reads blocks and the data-file writer that makes them: a running key k is subtracted from each
// byte (added when scrambling), k becoming k x (k + 1) modulo 256 after each byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kSkeletonTextKey = 0x5B;
void SkeletonText_Restore(uint8_t* bytes, size_t length);
void SkeletonText_Scramble(uint8_t* bytes, size_t length);
