// Keyframe stores: insertion order, the key covering a head, key lengths and the keys a step
// crosses under each playback mode.
#include "sequence_fixture.h"

namespace {

using sequence_test::SequenceTest;

// Tests a store of real-valued keys, which keeps its keyframes sorted by frame and answers three
// questions: which key covers a head position, how long a key lasts, and which keys a step
// crosses. Every test adds keys to a fresh store and queries it by index, so expected results are
// positions in frame order, not frame numbers. Crossing is tested first on single ranges with
// FindKeysInRange, then with GetKeysBetween, which splits a step into up to two ranges by playback
// mode.
class KeyframeStoreTest : public SequenceTest {
protected:
    IKeyframeStore* store = nullptr;
    void SetUp() override
    {
        SequenceTest::SetUp();
        store = new IKeyframeStore(KeyType::Real);
    }
    std::vector<float> frames() const
    {
        std::vector<float> out;
        for (const Keyframe* k : store->keyframes) out.push_back(k->frame);
        return out;
    }
    // The crossed keys of one step as "first..last" per range ("-" for none).
    std::string crossed(int32_t mode, float c, float d, float dir, bool include, bool wrapped, float L = 10)
    {
        // One slot per range. A negative first index means that the range holds no key, and its
        // last index is then not read.
        int32_t f[2], l[2];
        store->GetKeysBetween(mode, 1.0f, L, c, d, dir, f, l, include, wrapped);
        std::string out;
        for (int r = 0; r < 2; ++r)
            out += (r ? " " : "") + (f[r] < 0 ? std::string("-") : std::to_string(f[r]) + ".." + std::to_string(l[r]));
        return out;
    }
};

TEST_F(KeyframeStoreTest, KeysKeepFrameOrderAndRefuseAFrameAlreadyPresent)
{
    bool added = false;
    add_key(store, 5);
    add_key(store, 1);
    add_key(store, 3);
    EXPECT_EQ(frames(), (std::vector<float>{1, 3, 5}));
    // A refused key must leave the stamp alone, or whatever compares stamps would see a change
    // that never happened.
    const int32_t stampBefore = store->changeStamp;
    add_key(store, 3, 0, false, &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(frames(), (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(store->changeStamp, stampBefore);

    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    map.Insert(0, TrackKey_Create(KeyType::Real));
    // Channel 0 of the map holds the key data, and the fourth argument is the disabled flag. Frame
    // 7 lies after 1, 3 and 5, so the new keyframe is the last one.
    ASSERT_TRUE(store->AddKeyframe(7, 0, false, true, map));
    EXPECT_TRUE(store->keyframes.back()->disabled);
}

TEST_F(KeyframeStoreTest, NewObjectsTakeConsecutiveStamps)
{
    auto* a = new CCurvePoint();
    auto* b = new CCurvePoint();
    // A new object starts with equal stamps, and the next object takes the following number, so
    // both draw from one counter.
    EXPECT_EQ(a->changeStamp, a->recomputeStamp);
    EXPECT_EQ(b->changeStamp, a->changeStamp + 1);
}

TEST_F(KeyframeStoreTest, KeyIndexAtAHeadFollowsLengthsAndStretch)
{
    // The key at 0 covers frames 0 up to but not including 5, leaving a gap until 10. The
    // stretched key at 10 has length 0 but runs to the next key at 20, which itself ends before
    // 21.
    add_key(store, 0, 5);
    add_key(store, 10, 0, true);
    add_key(store, 20, 1);
    const struct {
        float head;
        int32_t index;
    } cases[] = {{4.9f, 0}, {5, -1}, {10, 1}, {15, 1}, {19.99f, 1}, {20, 2}, {21, -1}};
    for (const auto& c : cases) EXPECT_EQ(store->GetKeyIndexAt(c.head, 30), c.index) << "head " << c.head;
}

TEST_F(KeyframeStoreTest, AStretchedLastKeyCoversEverythingAndLastsToTheEndMinusOne)
{
    add_key(store, 0, 0, true);
    EXPECT_EQ(store->GetKeyIndexAt(0, 30), 0);
    EXPECT_EQ(store->GetKeyIndexAt(1e6f, 30), 0);
    // In a sequence of 30 the stretched key at frame 0 lasts 30 - 0 - 1 = 29. Index 1 does not
    // exist and gives length 0.
    EXPECT_EQ(store->GetKeyLength(0, 30), 29);
    EXPECT_EQ(store->GetKeyLength(1, 30), 0);
}

TEST_F(KeyframeStoreTest, AForwardStepExcludesItsUpperEnd)
{
    add_key(store, 10, 1);
    int32_t first = -1, last = -1;
    // Leaving out the upper end means that two joined steps, 9 to 10 and 10 to 11, report a key at
    // 10 once and not twice.
    EXPECT_FALSE(store->FindKeysInRange(9, 10, &first, &last, 1, true, 30));
    EXPECT_TRUE(store->FindKeysInRange(10, 11, &first, &last, 1, true, 30));
    EXPECT_EQ(first, 0);
    // Ending exactly at the sequence end includes it.
    EXPECT_TRUE(store->FindKeysInRange(9, 10, &first, &last, 1, true, 10));
    // Backwards the upper end counts.
    EXPECT_TRUE(store->FindKeysInRange(11, 10, &first, &last, -1, true, 30));
}

TEST_F(KeyframeStoreTest, ABackwardStepReachesFrameZeroOnlyWithTheIncludeFlag)
{
    add_key(store, 0, 0);
    int32_t first = -1, last = -1;
    // Both calls make the same step from 1 down to 0; only the include flag decides whether the
    // key at the lower end counts.
    EXPECT_TRUE(store->FindKeysInRange(1, 0, &first, &last, -1, true, 30));
    EXPECT_FALSE(store->FindKeysInRange(1, 0, &first, &last, -1, false, 30));
}

TEST_F(KeyframeStoreTest, ALongKeyIsReportedOnEveryStepThatOverlapsIt)
{
    // The key spans 10 to 12. The first step enters it, the second lies wholly inside, and the
    // third begins at 12.5, after its end.
    add_key(store, 10, 2);
    int32_t first = -1, last = -1;
    EXPECT_TRUE(store->FindKeysInRange(9.5f, 10.5f, &first, &last, 1, true, 30));
    EXPECT_TRUE(store->FindKeysInRange(10.5f, 11.5f, &first, &last, 1, true, 30));
    EXPECT_FALSE(store->FindKeysInRange(12.5f, 13.5f, &first, &last, 1, true, 30));
}

TEST_F(KeyframeStoreTest, ModesSplitAWrappedOrBouncedStepIntoTwoRanges)
{
    add_key(store, 0.2f);
    add_key(store, 5);
    add_key(store, 9.8f);
    EXPECT_EQ(crossed(0, 4, 6, 1, true, false), "1..1 -");
    // The wrapped step covers 9.5 to 10 and then 0 to 0.5, so the key at 9.8 (index 2) comes
    // before the one at 0.2 (index 0). The backward case below mirrors this.
    EXPECT_EQ(crossed(1, 9.5f, 0.5f, 1, true, true), "2..2 0..0");
    EXPECT_EQ(crossed(1, 0.5f, 9.5f, -1, true, true), "0..0 2..2");
    // Ping-pong: a full forward step is one range.
    EXPECT_EQ(crossed(2, 4, 6, 1, true, false), "1..1 -");
    // Mode 7 is none of the handled modes, so even a step over the whole sequence reports no keys.
    EXPECT_EQ(crossed(7, 0, 10, 1, true, false), "- -");
    // A backward range walks from the later key to the earlier.
    EXPECT_EQ(crossed(0, 9.9f, 0, -1, true, false), "2..0 -");
}

}  // namespace
