// WELL512a generator of random.h.
#include "runtime/random.h"

namespace {

// Keeps one 16-word generator state from which all the draws here are taken. Seeding refills the
// words and rewinds the index; each draw rewrites two words and moves the index, so the integer,
// real and 63-bit forms all advance the same sequence, and adding or dropping a draw shifts every
// later result.
constexpr uint32_t kWellMask = 0xDA442D24u;

struct Generator {
    uint32_t state[16];
    uint32_t index = 0;
    uint32_t seed = 0;

    void fill(uint32_t s) {
        seed = s;
        uint32_t x = s;
        for (uint32_t& word : state) {
            // The shifted value is fed back, so each word fits 16 bits: seed 0 gives 38, then 162.
            x = (x * 214013u + 2531011u) >> 16;
            word = x;
        }
        index = 0;
    }
    Generator() { fill(0); }
};

Generator g_random;

}  // namespace

uint32_t Random_SetSeed(uint32_t seed) {
    g_random.fill(seed);
    return seed;
}

uint32_t Random_GetSeed() { return g_random.seed; }

uint32_t Random_Next() {
    uint32_t* s = g_random.state;
    uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    const uint32_t d = a ^ ((a << 5) & kWellMask);
    // Steps the index back by one modulo 16: 0 goes to 15.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return s[i];
}

uint32_t Random_Int(int32_t n) {
    // Negating in unsigned arithmetic keeps INT32_MIN defined (2^31); -5 gives modulus 5, result 0
    // to 4.
    const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    return Random_Next() % m;
}

double Random_Real(double x) {
    const double u = double(Random_Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? u : u * x;
}

int64_t Random_Next63() {
    // Separate statements fix the draw order: the low word comes first.
    const uint64_t c = Random_Next();
    const uint64_t d = Random_Next();
    return int64_t(((d & 0x7FFFFFFFu) << 32) | c);
}

int64_t Random_IntInclusive(int64_t n) {
    // The modulus is n + 1 or n - 1 so that both ends are reachable; its magnitude |n| + 1 is at
    // most 2^63 + 1, which unsigned 64-bit arithmetic holds.
    const uint64_t v = uint64_t(Random_Next63());
    if (n >= 0) return int64_t(v % (uint64_t(n) + 1));
    const uint64_t m = (uint64_t(0) - uint64_t(n)) + 1;
    // For n = -3, m is 4, so the result runs from -3 to 0.
    return -int64_t(v % m);
}

uint32_t Random_SeedFromTime(uint64_t t) {
    const uint32_t lo = uint32_t(t);
    const uint32_t hi = uint32_t(t >> 32);
    return (lo + hi) ^ (lo >> 16) ^ (lo << 16);
}

void Random_SetState(uint32_t seed, const RandomState& state) {
    // Only recorded, without a refill, since the words are restored directly.
    g_random.seed = seed;
    for (int i = 0; i < 16; ++i) g_random.state[i] = state.words[i];
    g_random.index = uint32_t(state.index) & 15u;
}

RandomState Random_GetState() {
    RandomState out{};
    for (int i = 0; i < 16; ++i) out.words[i] = g_random.state[i];
    out.index = int32_t(g_random.index);
    return out;
}
