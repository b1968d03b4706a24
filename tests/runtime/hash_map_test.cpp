/*
 * Checks the open-addressing map under string, member id and integer keys. An insert compares the
 * count with a growth threshold before it adds, so the tests fix both the size at which the table
 * doubles and the rule that entries stay findable afterwards. They also cover replacement of equal
 * keys, the reserved hash 0 and removal, and compare a long random run with std::map.
 */
#include "runtime/hash_map.h"
#include "runtime/rvalue.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using IntMap = runtime::RobinHoodMap<int32_t, int32_t, runtime::IntKeyTraits, 8>;

TEST(HashMap, StringIdMapDoublesWhenTheSeventyEighthKeyIsInserted)
{
    StringIdMap map;
    map.Init();
    EXPECT_EQ(map.capacity(), 128);
    EXPECT_EQ(map.mask(), 127);
    // The thresholds tested here equal six tenths of the capacity, rounded down: 76 of 128, 153 of
    // 256, 4 of 8 and 9 of 16.
    EXPECT_EQ(map.grow_threshold(), 76);

    std::vector<std::string> keys;
    for (int i = 0; i < 78; ++i) keys.push_back("variable_" + std::to_string(i));
    // The 77th insert finds a count of 76, which is not above the threshold, so the table keeps
    // its size.
    for (int i = 0; i < 77; ++i) map.Insert(keys[i].c_str(), 100000 + i);
    EXPECT_EQ(map.capacity(), 128);
    EXPECT_EQ(map.count(), 77);

    map.Insert(keys[77].c_str(), 100077);  // count 77 is above the threshold 76
    EXPECT_EQ(map.capacity(), 256);
    EXPECT_EQ(map.mask(), 255);
    EXPECT_EQ(map.grow_threshold(), 153);
    EXPECT_EQ(map.count(), 78);
    for (int i = 0; i < 78; ++i) {
        std::string probe = keys[i];  // another buffer: keys compare by text
        const StringIdMap::Entry* entry = map.Find(probe.c_str());
        ASSERT_NE(entry, nullptr) << probe;
        EXPECT_EQ(entry->value, 100000 + i);
    }
    EXPECT_EQ(map.Find("variable_78"), nullptr);
}

TEST(HashMap, MemberMapStartsWithEightEntriesAndGrowsAtItsSixthMember)
{
    MemberMap map;
    map.Init();
    EXPECT_EQ(map.capacity(), 8);
    EXPECT_EQ(map.mask(), 7);
    EXPECT_EQ(map.grow_threshold(), 4);

    RValue cells[6];
    // The fifth insert finds 4 entries and still fits; the sixth finds 5, above the threshold 4,
    // and doubles the table.
    for (int i = 0; i < 5; ++i) map.Insert(100000 + i, &cells[i]);
    EXPECT_EQ(map.capacity(), 8);
    map.Insert(100005, &cells[5]);
    EXPECT_EQ(map.capacity(), 16);
    EXPECT_EQ(map.grow_threshold(), 9);
    for (int i = 0; i < 6; ++i) {
        MemberMap::Entry* entry = map.Find(100000 + i);
        ASSERT_NE(entry, nullptr);
        // The map holds pointers to the cells, and growth moves entries without changing them.
        EXPECT_EQ(entry->value, &cells[i]);
    }
}

TEST(HashMap, IntKeyHashIsTheGoldenRatioFormAndHashZeroIsNeverStored)
{
    // key x 0x9E3779B1 + 1 equals 1 - key x 1640531535 modulo 2^32.
    for (int32_t key : {0, 1, -1, 100000, 123456789, INT32_MIN, INT32_MAX}) {
        // The cast to unsigned makes the product wrap modulo 2^32, also for negative keys.
        const uint32_t other = 1u - static_cast<uint32_t>(key) * 1640531535u;
        EXPECT_EQ(Hash_IntKey(key), other) << key;
    }
    EXPECT_EQ(Hash_IntKey(1), 0x9E3779B2u);

    // This key hashes to 0 once the top bit is cleared; 0 marks an empty entry, so it must be
    // stored under another hash to be found again.
    const int32_t zeroKey = 1903481007;
    ASSERT_EQ(Hash_IntKey(zeroKey) & 0x7FFFFFFFu, 0u);
    IntMap map;
    map.Insert(zeroKey, 7);
    map.Insert(5, 8);
    ASSERT_NE(map.Find(zeroKey), nullptr);
    EXPECT_EQ(map.Find(zeroKey)->value, 7);
    EXPECT_EQ(map.count(), 2);
    EXPECT_TRUE(map.Remove(zeroKey));
    EXPECT_EQ(map.Find(zeroKey), nullptr);
}

int g_replaced = 0;
int32_t g_replacedValue = 0;

// The replace routine runs before the new value is written, so it sees the old value 1 although 2
// is being inserted.
TEST(HashMap, InsertOfAnEqualKeyReplacesTheValueAndCallsTheReplaceRoutine)
{
    g_replaced = 0;
    StringIdMap map;
    map.set_replace_routine([](const char** key, StringIdMap::Entry* entry) {
        ++g_replaced;
        g_replacedValue = entry->value;
        EXPECT_STREQ(*key, "x");
    });
    // Two buffers with the same text give two different addresses, so a match must come from
    // comparing characters.
    std::string first = "x", second = "x";
    EXPECT_TRUE(map.Insert(first.c_str(), 1));
    EXPECT_FALSE(map.Insert(second.c_str(), 2));
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(g_replaced, 1);
    EXPECT_EQ(g_replacedValue, 1);
    const StringIdMap::Entry* entry = map.Find("x");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, 2);
    // This compares addresses: the map keeps the first caller's pointer and makes no copy, so that
    // string must outlive the entry.
    EXPECT_EQ(entry->key, first.c_str());  // the resident key stays
}

// Random inserts, overwrites and removals against std::map, with keys chosen to collide in a
// small table so that probing, displacement and the backward shift all run.
TEST(HashMap, RandomOperationsMatchAReferenceMap)
{
    IntMap map;
    std::map<int32_t, int32_t> reference;
    // A fixed seed makes a failure repeatable.
    std::mt19937 random(12345);
    for (int step = 0; step < 20000; ++step) {
        // Gives 300 possible keys, the multiples of 16 from -2000 to 2784, so that repeats are
        // frequent over the 20000 steps.
        const int32_t key = static_cast<int32_t>(random() % 300) * 16 - 2000;
        const int op = static_cast<int>(random() % 3);
        if (op < 2) {
            const int32_t value = static_cast<int32_t>(random());
            const bool added = map.Insert(key, value);
            EXPECT_EQ(added, reference.count(key) == 0);
            reference[key] = value;
        } else {
            EXPECT_EQ(map.Remove(key), reference.erase(key) == 1);
        }
        ASSERT_EQ(map.count(), static_cast<int32_t>(reference.size()));
        // The count may pass the threshold by one, because growth waits for the next insert.
        ASSERT_LE(map.count(), map.grow_threshold() + 1);
    }
    // Walks the whole key range, so keys that were removed or never added are checked as well.
    for (int32_t k = -2000; k < 300 * 16 - 2000; k += 16) {
        const IntMap::Entry* entry = map.Find(k);
        auto it = reference.find(k);
        ASSERT_EQ(entry != nullptr, it != reference.end()) << k;
        if (entry != nullptr) {
            EXPECT_EQ(entry->value, it->second);
        }
    }
    int32_t seen = 0;
    map.for_each([&](const IntMap::Entry&) { ++seen; });
    EXPECT_EQ(seen, map.count());
}

TEST(HashMap, EmptyMapFindsNothingAndFreeEmptiesIt)
{
    MemberMap map;
    // Init has not been called: lookup and removal must cope with a map that has no table yet.
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_FALSE(map.Remove(3));
    RValue cell;
    map.Insert(3, &cell);  // the first insert gives the map its initial capacity
    EXPECT_EQ(map.capacity(), 8);
    map.Free();
    EXPECT_EQ(map.capacity(), 0);
    EXPECT_EQ(map.Find(3), nullptr);
}

}  // namespace
