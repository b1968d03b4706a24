/*
 * Checks the random generator against fixed outputs for seed 0, then derives the expected integer,
 * real and 63-bit draws from those same two outputs. The generator state is shared by the whole
 * process, so a test seeds it before it draws, and a draw without a new seed continues the
 * sequence.
 */
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, SeedZeroStateAndFirstOutputs) {
    Random_SetSeed(0);
    const RandomState s = Random_GetState();
    const uint32_t expected[16] = {38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 32927, 42028,
                                   6212, 20324, 872, 2886};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.words[i], expected[i]) << i;
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(Random_Next(), 0xCF0C5FECu);
    EXPECT_EQ(Random_Next(), 0xE6E40FCEu);
}

TEST(Random, SeedIsKeptAndRepeatsTheSequence) {
    EXPECT_EQ(Random_SetSeed(12345), 12345u);
    EXPECT_EQ(Random_GetSeed(), 12345u);
    std::vector<uint32_t> first;
    for (int i = 0; i < 100; ++i) first.push_back(Random_Next());
    Random_SetSeed(12345);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Random_Next(), first[size_t(i)]);
}

TEST(Random, IntAndRealDraws) {
    Random_SetSeed(0);
    EXPECT_EQ(Random_Int(6), 0xCF0C5FECu % 6);
    Random_SetSeed(0);
    // Reseeding makes this use the first output again: 3473694700 % 6 is 4 for both 6 and -6.
    EXPECT_EQ(Random_Int(-6), 0xCF0C5FECu % 6);  // the sign of n does not matter
    Random_SetSeed(0);
    EXPECT_DOUBLE_EQ(Random_Real(1), double(0xCF0C5FECu) / 4294967296.0);
    // No reseed here: the second real draw takes the second output, about 0.902, scaled to 9.02.
    EXPECT_DOUBLE_EQ(Random_Real(10), double(0xE6E40FCEu) / 4294967296.0 * 10);
    for (int i = 0; i < 1000; ++i) {
        const double r = Random_Real(3);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 3);
    }
}

TEST(Random, SixtyThreeBitDrawAndInclusiveRange) {
    Random_SetSeed(0);
    // The first output becomes the low word; the second loses its top bit and becomes the high
    // word, so the result cannot be negative.
    EXPECT_EQ(Random_Next63(), int64_t((uint64_t(0xE6E40FCEu & 0x7FFFFFFFu) << 32) | 0xCF0C5FECu));
    Random_SetSeed(7);
    bool sawZero = false, sawMinusOne = false, sawTop = false;
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(Random_IntInclusive(0), 0);
        const int64_t m = Random_IntInclusive(-1);
        EXPECT_TRUE(m == 0 || m == -1);
        sawZero |= m == 0;
        sawMinusOne |= m == -1;
        const int64_t p = Random_IntInclusive(3);
        EXPECT_TRUE(p >= 0 && p <= 3);
        sawTop |= p == 3;
    }
    EXPECT_TRUE(sawZero && sawMinusOne && sawTop);
    // INT64_MIN has no positive counterpart in int64_t, so only the sign of the result is checked.
    const int64_t extreme = Random_IntInclusive(INT64_MIN);
    EXPECT_LE(extreme, 0);
}

TEST(Random, SeedFromTime) {
    const uint64_t t = 0x0000000512345678ull;
    const uint32_t lo = 0x12345678u, hi = 5;
    // By hand: 0x1234567D ^ 0x1234 ^ 0x56780000 = 0x444C4449.
    EXPECT_EQ(Random_SeedFromTime(t), (lo + hi) ^ (lo >> 16) ^ (lo << 16));
}

}  // namespace
