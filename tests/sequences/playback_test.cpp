// Playback of a sequence instance: head moves per playback mode, crossed message and moment keys
// queued in walking order, message delivery text by text.
#include "sequence_fixture.h"

#include "sequences/sequence_playback.h"

namespace {

using sequence_test::SequenceTest;

// Steps a sequence instance and checks where its head lands and which keys it queues on the way.
// The fixture makes a sequence of length 10 and an instance that refers to it by id; each step
// moves the head, folds it by playback mode and queues the moment and message keys it crossed.
// Queued messages reach the callback only on dispatch, and the callback records them in a global
// list of deliveries. The queues are shared, so tests clear them before the step they inspect.
struct Delivery {
    std::string type;
    int32_t id;
    std::string message;
};
// Global because the delivery callback captures nothing and so cannot reach the fixture. SetUp
// empties it, keeping one test's messages out of the next.
std::vector<Delivery> g_deliveries;

class PlaybackTest : public SequenceTest {
protected:
    CSequence* seq = nullptr;
    CSequenceInstance* in = nullptr;

    void SetUp() override
    {
        SequenceTest::SetUp();
        g_deliveries.clear();
        seq = SequenceManager::NewSequence();
        seq->length = 10;
        in = SequenceManager::NewInstance();
        in->sequenceIndex = seq->sequenceId;
    }
    // Frames per game frame (speed type 1) at `speed`.
    void per_step(float speed, int32_t mode)
    {
        seq->playbackSpeedType = 1;
        seq->playbackSpeed = speed;
        seq->playbackMode = mode;
    }
    // Applies the loop mode alone to a head that has already moved, without an instance or keys.
    // The direction is both read and updated; finished is written only when the caller passes a
    // pointer.
    static float fold(int32_t mode, float length, float head, float* direction, bool* finished = nullptr)
    {
        auto* s = new CSequence();  // the collector's, like every sequence object
        s->playbackMode = mode;
        s->length = length;
        bool f = false, w = false;
        Sequence_ApplyLoopMode(s, &head, direction, &f, &w);
        if (finished != nullptr) *finished = f;
        return head;
    }
};

TEST_F(PlaybackTest, PlayOnceAtHalfTheGameSpeedEndsExactlyOnTheLength)
{
    seq->playbackSpeed = 30;  // frames per second, in a 60 fps game: 0.5 a step
    int32_t steps = 0;
    // The limit of 100 turns a head that never finishes into a failed check instead of an endless
    // loop.
    while (!in->finished && steps < 100) {
        ASSERT_TRUE(SequenceInstance_Step(in, 0, 60));
        ++steps;
    }
    // 10 frames at 0.5 a step take 20 steps. Since 0.5 is exact in binary, the head can be
    // compared with 10 without a tolerance.
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(in->headPosition, 10.0f);
    // Finished instances stay where they are.
    SequenceInstance_Step(in, 0, 60);
    EXPECT_EQ(in->headPosition, 10.0f);
}

TEST_F(PlaybackTest, PlayOnceBackwardsFromZeroFinishesAtOnce)
{
    float direction = -1;
    bool finished = false;
    EXPECT_EQ(fold(0, 10, -0.5f, &direction, &finished), 0.0f);
    EXPECT_TRUE(finished);
    direction = 1;
    // Frame 0 is the end only when moving backwards; moving forwards it is the start. The call
    // overwrites the true left by the previous one.
    fold(0, 10, 0.0f, &direction, &finished);
    EXPECT_FALSE(finished);
}

TEST_F(PlaybackTest, PingPongBouncesAtBothEnds)
{
    per_step(1, 2);
    // One step leads to 10.5, which is 0.5 past the end and folds back to 9.5 with the direction
    // reversed. The next step then goes down to 8.5.
    in->headPosition = 9.5f;
    SequenceInstance_Step(in, 0, 60);
    EXPECT_FLOAT_EQ(in->headPosition, 9.5f);
    EXPECT_EQ(in->headDirection, -1.0f);
    SequenceInstance_Step(in, 0, 60);
    EXPECT_FLOAT_EQ(in->headPosition, 8.5f);

    // A head of 20 in a length of 10 bounces at 10 and arrives at 0, facing forwards again.
    // Exactly 10 stays there but already turns. -2.5 reflects to 2.5, and a length of 0 leaves
    // head and direction untouched.
    const struct {
        float head, length, wantHead, wantDirection;
    } cases[] = {{20, 10, 0, 1}, {10, 10, 10, -1}, {-2.5f, 10, 2.5f, 1}, {3, 0, 3, 1}};
    for (const auto& c : cases) {
        float direction = 1;
        EXPECT_FLOAT_EQ(fold(2, c.length, c.head, &direction), c.wantHead) << c.head << " in " << c.length;
        EXPECT_EQ(direction, c.wantDirection) << c.head << " in " << c.length;
    }
}

TEST_F(PlaybackTest, ALoopRunsTheMomentsBeforeAndAfterTheWrapInOrder)
{
    per_step(1, 1);
    // The step runs from 9.5 to 10.5 and wraps to 0.5. It passes 9.8 before the wrap and 0.2 after
    // it, the reverse of their order in the store.
    for (float frame : {0.2f, 9.8f}) add_key(seq->momentKeyframes, frame);
    in->headPosition = 9.5f;
    Sequence_ClearStepQueues();
    SequenceInstance_Step(in, 0, 60);
    EXPECT_FLOAT_EQ(in->headPosition, 0.5f);
    EXPECT_TRUE(in->wrapped);
    std::vector<float> frames;
    for (const SequenceMoment& m : SequenceMomentQueue()) {
        frames.push_back(m.keyframe->frame);
        EXPECT_EQ(m.instance, in);
    }
    EXPECT_EQ(frames, (std::vector<float>{9.8f, 0.2f}));
    // A moment whose "event" is not a method is skipped.
    Sequence_RunMoments();
}

TEST_F(PlaybackTest, EachMessageTextIsDeliveredOnItsOwn)
{
    per_step(1, 0);
    // The step from 2.5 to 3.5 crosses this key once, yet its two texts must arrive as two
    // deliveries.
    auto* key = add_key<CMessageEventKey>(seq->messageEventKeyframes, 3);
    key->messages = {"one", "two"};
    Sequence_SetMessageDelivery([](const char* type, int32_t id, const char* message) {
        g_deliveries.push_back({type, id, message});
    });
    in->headPosition = 2.5f;
    Sequence_ClearStepQueues();
    // The 7 given here comes back as the id of each delivery.
    SequenceInstance_Step(in, 7, 60);
    Sequence_DispatchMessageEvents();
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_EQ(g_deliveries[0].type, "sequence event");
    EXPECT_EQ(g_deliveries[0].id, 7);
    EXPECT_EQ(g_deliveries[0].message, "one");
    EXPECT_EQ(g_deliveries[1].message, "two");
    // Paused: the head stays and nothing is queued.
    in->paused = true;
    // Cleared again so that an entry could only come from the paused step.
    Sequence_ClearStepQueues();
    SequenceInstance_Step(in, 7, 60);
    EXPECT_TRUE(SequenceMessageQueue().empty());
}

TEST_F(PlaybackTest, TablesReuseFreedSlotsAndGrowByDoubling)
{
    // Drops the sequence and instance made by SetUp, so ids start from 0 again.
    SequenceManager::Clear();
    CSequenceInstance* a = SequenceManager::NewInstance();
    CSequenceInstance* b = SequenceManager::NewInstance();
    SequenceManager::NewInstance();
    EXPECT_EQ(a->instanceId, 0);
    SequenceManager::DestroyInstance(b);
    EXPECT_EQ(SequenceManager::GetInstance(1), nullptr);
    // The third instance holds slot 2, so the freed slot 1 is reused before slot 3.
    EXPECT_EQ(SequenceManager::NewInstance()->instanceId, 1);
    EXPECT_EQ(SequenceManager::GetInstance(4), nullptr);

    std::vector<int32_t> slots;
    for (int i = 0; i < 4; ++i) {
        SequenceManager::NewSequence()->name = i == 1 ? "Walk" : "other";
        // The count is the size of the table, empty slots included: the third sequence takes it
        // from 2 to 4, and the fourth fits without growth.
        slots.push_back(SequenceManager::SequenceCount());
    }
    EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 4, 4}));
    EXPECT_EQ(SequenceManager::FindSequenceIdByName("Walk"), 1);
    // The name lookup is case-sensitive, and a miss gives -1.
    EXPECT_EQ(SequenceManager::FindSequenceIdByName("walk"), -1);
}

}  // namespace
