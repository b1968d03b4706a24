// The runner's random generator: WELL512a over 16 words of state, seeded through the 16-bit
// linear congruential sequence x = (x * 214013 + 2531011) >> 16. The same seed followed by the
// same draws gives the same values; the input recording keeps the seed for playback.
//
// State: one process-wide generator, filled at program start as Random_SetSeed(0) fills it.
// Thread: main thread only; the state is not locked.
#pragma once

#include <cstdint>

// Keeps the seed (what random_get_seed returns) and refills the state from it; returns the seed.
uint32_t Random_SetSeed(uint32_t seed);
// The seed last given to Random_SetSeed.
uint32_t Random_GetSeed();
// One step of the generator.
uint32_t Random_Next();
// Random_Next() modulo |n| (unsigned); n must not be 0.
uint32_t Random_Int(int32_t n);
// Random_Next() * 2^-32 * x: in [0, x) for positive x.
double Random_Real(double x);
// Two draws, c then d: ((d & 0x7FFFFFFF) << 32) | c. The draw of irandom and irandom_range.
int64_t Random_Next63();
// irandom's integer: in [0, n] for n >= 0, in [n, 0] for n < 0 (both ends included).
int64_t Random_IntInclusive(int64_t n);
// Seed from a 64-bit time stamp t (randomize): (lo + hi) ^ (lo >> 16) ^ (lo << 16), where lo and
// hi are t's words. Does not seed; the caller passes the result to Random_SetSeed.
uint32_t Random_SeedFromTime(uint64_t t);

// The state words and index, for tests and the input recording.
struct RandomState {
    uint32_t words[16];
    int32_t index;
};
RandomState Random_GetState();
// Puts back a state that Random_GetState gave (the index taken modulo 16) with its seed: the
// draws that follow repeat those that followed the saved state.
void Random_SetState(uint32_t seed, const RandomState& state);
