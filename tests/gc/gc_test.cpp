// The collector on real objects: remembered sets, dispose callbacks, promotion and compaction,
// abandoning an incremental collection, the enable switch, the policy's ceiling, and freeing on
// the main thread or on the worker thread. This suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/clock.h"
#include "runtime/gc.h"
#include "runtime/gc_worker.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/script_ref.h"
#include "runtime/weak_ref.h"

namespace {

class GcTest : public ::testing::Test {
protected:
    // The marking budget is measured in microseconds: the clock needs its counter.
    static void SetUpTestSuite() { Clock_Init(); }
    void SetUp() override
    {
        reset();
        use_worker(false);
    }
    void TearDown() override { reset(); }

    // The collector as at start-up, its registry included: where a new object lands depends on
    // the registry's free list, which the collections of an earlier test reorder.
    static void reset() { runtime::reset_state(); }
    static void use_worker(bool on)
    {
        runtime::gc_switches.worker = on;
        runtime::gc_switches.workerRequested = on;
        if (on) GC_StartThread();
    }

    // No time at all for a step: each does its least work (the work rate and the debt, at least
    // one clock check).
    static void no_time_for_steps()
    {
        runtime::gc_switches.timeBudgetUs = 0;
        runtime::gc_switches.stepCeilingUs = 0;
        runtime::gc_switches.lateStepCeilingUs = 0;
    }
    static QXObjectBase* make(int32_t generation = 0)
    {
        GC_SetNewObjectGeneration(generation);
        QXObjectBase* object = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_SetNewObjectGeneration(0);
        return object;
    }
    // A struct's shell stays in memory after the collector frees it (it waits for reuse), so its
    // registry slot can be read; nothing in these tests makes a struct after a collection.
    static bool alive(const QXObjectBase* object)
    {
        return object->registrySlot >= 0 && GCRegistry_Get(object->registrySlot) == object;
    }
    // A rooted chain of `count` structs linked through member "next".
    static QXObjectBase* rooted_chain(int32_t count)
    {
        GC_CreateObjectContainer();
        QXObjectBase* head = make();
        GC_AddRoot(head);
        QXObjectBase* tail = head;
        for (int32_t i = 1; i < count; ++i) {
            QXObjectBase* next = make();
            Struct_AddObject(tail, "next", next, 0);
            tail = next;
        }
        return head;
    }
    static QXObjectBase* next_of(QXObjectBase* node)
    {
        RValue* next = node->FindMemberByName("next");
        return next != nullptr && RValue_Kind(*next) == KIND_OBJECT ? next->obj : nullptr;
    }
    static int32_t chain_length(QXObjectBase* head)
    {
        int32_t length = 0;
        for (QXObjectBase* node = head; node != nullptr; node = next_of(node)) ++length;
        return length;
    }
};

TEST_F(GcTest, YoungStructReferencedOnlyFromAnOlderOneSurvives)
{
    QXObjectBase* old = make(2);
    QXObjectBase* young = make(0);
    QXObjectBase* garbage = make(0);
    Struct_AddObject(old, "child", young, 0);
    EXPECT_TRUE(GCGeneration_Remembers(0, young));
    EXPECT_TRUE(GCGeneration_Remembers(1, old));  // every generation between the two

    GC_Step(0);
    EXPECT_TRUE(alive(young));
    EXPECT_TRUE(alive(old));
    EXPECT_FALSE(alive(garbage));
    // A collection of generation 1 reaches it through the older struct in generation 1's set.
    GC_Step(1);
    EXPECT_TRUE(alive(young));
}

int g_disposeCalls = 0;
QXObjectBase* g_keeper = nullptr;

void count_dispose(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++g_disposeCalls; }

void resurrect(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    ++g_disposeCalls;
    Struct_AddObject(g_keeper, "saved", reinterpret_cast<QXObjectBase*>(self), 0);
}

TEST_F(GcTest, DisposeCallbackRunsOnceThenTheNextCollectionFreesTheObject)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        runtime::set_game_running(true);
        g_disposeCalls = 0;
        QXObjectBase* object = make();
        Struct_AddObject(object, "@@Dispose@@", Function_CreateNative(count_dispose, 0, false), 0);

        GC_Step(0);  // the callback runs and the collection is abandoned
        EXPECT_EQ(g_disposeCalls, 1);
        EXPECT_TRUE(alive(object));
        EXPECT_NE(object->flags & OBJECT_FLAG_DISPOSED, 0);
        GC_Step(0);
        GC_CollectAll();
        EXPECT_EQ(g_disposeCalls, 1);
        EXPECT_FALSE(alive(object));
        GC_StopThread();
    }
}

TEST_F(GcTest, DisposeCallbackThatMakesTheObjectReachableKeepsIt)
{
    runtime::set_game_running(true);
    GC_CreateObjectContainer();
    g_keeper = make();
    GC_AddRoot(g_keeper);
    g_disposeCalls = 0;
    QXObjectBase* object = make();
    Struct_AddObject(object, "@@Dispose@@", Function_CreateNative(resurrect, 0, false), 0);

    GC_Step(0);
    GC_Step(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_TRUE(alive(object));
    // Reached again, its flag was cleared: it may be disposed again once it is dropped.
    EXPECT_EQ(object->flags & OBJECT_FLAG_DISPOSED, 0);
}

// A "dispose" member that stores self (with what it holds) where the collector reaches it: the
// object and its members stay, with the worker on or off; dropped again, it is disposed again and
// freed.
TEST_F(GcTest, ADisposeMemberThatStoresSelfInARootedStructKeepsTheObject)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        GC_CreateObjectContainer();
        g_keeper = make();
        GC_AddRoot(g_keeper);
        g_disposeCalls = 0;
        QXObjectBase* object = make();
        QXObjectBase* child = make();
        Struct_AddObject(object, "child", child, 0);
        Struct_AddObject(object, "dispose", Function_CreateNative(resurrect, 0, false), 0);

        for (int i = 0; i < 3; ++i) GC_Step(0);
        GC_CollectAll();
        EXPECT_EQ(g_disposeCalls, 1);
        ASSERT_TRUE(alive(object));
        EXPECT_TRUE(alive(child));
        EXPECT_EQ(g_keeper->FindMemberByName("saved")->obj, object);

        // Dropped by the keeper: disposed once more (it stores itself again, so it stays).
        Struct_AddObject(g_keeper, "saved", make(), 0);
        GC_CollectAll();
        GC_CollectAll();
        EXPECT_EQ(g_disposeCalls, 2);
        EXPECT_TRUE(alive(object));
        GC_StopThread();
    }
}

TEST_F(GcTest, OnlyCollectionsOfGenerationTwoAndAbovePromoteAndPackTheRegistry)
{
    GC_CreateObjectContainer();
    std::vector<QXObjectBase*> garbage;
    for (int i = 0; i < 10; ++i) garbage.push_back(make(0));
    QXObjectBase* g0 = make(0);
    QXObjectBase* g1 = make(1);
    QXObjectBase* g2 = make(2);
    for (QXObjectBase* root : {g0, g1, g2}) GC_AddRoot(root);
    const int32_t slotBefore = g0->registrySlot;

    for (int32_t generation : {0, 1}) {
        GC_Step(generation);
        EXPECT_EQ(g0->generation, 0);
        EXPECT_EQ(g1->generation, 1);
        EXPECT_EQ(g2->generation, 2);
        EXPECT_EQ(g0->registrySlot, slotBefore);  // no compaction either
    }
    for (QXObjectBase* object : garbage) EXPECT_FALSE(alive(object));

    GC_Step(2);
    EXPECT_EQ(g0->generation, 1);  // generation 0 moved up
    EXPECT_EQ(g1->generation, 1);  // generation G - 1 stays
    EXPECT_EQ(g2->generation, 2);
    EXPECT_TRUE(alive(g0));
    EXPECT_LT(g0->registrySlot, slotBefore);  // moved down into the slots the garbage left
    runtime::GCGenerationStats stats;
    runtime::gc_generation_stats(0, &stats);
    EXPECT_EQ(stats.highestSlot, -1);  // generation 0 is empty now
}

// A promoted struct sits in the remembered set of its new generation (the sets move up with it);
// once dropped, the sweep that frees it takes it out of that set, so that no later collection
// greys a freed object through it.
// A collection of generation 0 frees without packing, so its survivors stay spread over the slots
// of the structs it freed; the next collection's range spans them all while holding few. Objects
// made while it runs take the empty slots outside that range: the registry grows only once none
// is left, however many objects the range holds.
TEST_F(GcTest, ARegistrationDuringACollectionFillsTheSlotsOutsideItsRangeBeforeTheRegistryGrows)
{
    constexpr int32_t kMade = 2000;
    GC_CreateObjectContainer();
    QXObjectBase* holder = make();
    GC_AddRoot(holder);
    std::vector<QXObjectBase*> kept;
    for (int32_t i = 0; i < kMade; ++i) {
        QXObjectBase* object = make();
        if (i % 8 == 0) {
            Struct_AddObject(holder, ("m" + std::to_string(i)).c_str(), object, 0);
            kept.push_back(object);
        }
    }
    GC_Step(0);
    ASSERT_TRUE(alive(kept.front()));
    ASSERT_TRUE(alive(kept.back()));
    const int32_t capacity = GCRegistry_Capacity();
    // Generation 0's slots, not packed: the range of the next collection is wide.
    const int32_t low = std::min(holder->registrySlot, kept.front()->registrySlot);
    const int32_t high = std::max(holder->registrySlot, kept.back()->registrySlot);
    ASSERT_GT(high - low, kMade * 9 / 10);

    no_time_for_steps();
    runtime::gc_switches.smallCollectionUnits = 0;
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    // Every empty slot outside the range, counted before anything is made.
    int32_t outside = 0;
    for (int32_t slot = 0; slot < capacity; ++slot) {
        if ((slot < low || slot > high) && GCRegistry_Get(slot) == nullptr) ++outside;
    }
    ASSERT_GT(outside, 16);
    std::vector<QXObjectBase*> made;
    for (int32_t i = 0; i < outside; ++i) made.push_back(make());
    EXPECT_EQ(GCRegistry_Capacity(), capacity);
    for (QXObjectBase* object : made) {
        const int32_t slot = object->registrySlot;
        EXPECT_TRUE(slot < low || slot > high) << slot;
    }
    made.push_back(make());  // no empty slot is left outside the range
    EXPECT_EQ(GCRegistry_Capacity(), capacity + capacity / 2);
    EXPECT_GE(made.back()->registrySlot, capacity);
    GC_CollectAll();
    for (QXObjectBase* object : kept) EXPECT_TRUE(alive(object));
}

// (Garbage made before the young struct makes the promotion move it down into the slots it
// left: its membership must move with it.)
TEST_F(GcTest, AFreedStructLeavesTheRememberedSetItWasPromotedInto)
{
    for (const auto& [worker, garbage] : {std::pair{false, 0}, std::pair{true, 0}, std::pair{false, 64}, std::pair{true, 64}}) {
        SCOPED_TRACE(testing::Message() << (worker ? "worker on" : "worker off") << ", garbage " << garbage);
        reset();
        use_worker(worker);
        GC_CreateObjectContainer();
        QXObjectBase* old = make(2);
        GC_AddRoot(old);
        for (int32_t i = 0; i < garbage; ++i) make(0);
        QXObjectBase* young = make(0);
        Struct_AddObject(old, "child", young, 0);
        ASSERT_TRUE(GCGeneration_Remembers(0, young));
        const int32_t slotBefore = young->registrySlot;

        GC_Step(2);
        ASSERT_TRUE(alive(young));
        if (garbage > 0) {
            EXPECT_LT(young->registrySlot, slotBefore);
        }
        EXPECT_EQ(young->generation, 1);
        EXPECT_TRUE(GCGeneration_Remembers(1, young));
        EXPECT_FALSE(GCGeneration_Remembers(0, young));

        RValue nothing = RValue_MakeUndefined();
        Struct_AddValue(old, "child", &nothing, 0);
        GC_Step(2);
        EXPECT_FALSE(alive(young));
        for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) EXPECT_FALSE(GCGeneration_Remembers(g, young)) << g;
        GC_Step(1);
        GC_CollectAll();
        EXPECT_TRUE(alive(old));
        GC_StopThread();
    }
}

TEST_F(GcTest, AnExplicitGenerationAbandonsAnIncrementalCollection)
{
    QXObjectBase* head = rooted_chain(4000);
    no_time_for_steps();
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    EXPECT_EQ(runtime::gc_pending_generation(), 0);

    GC_Step(4);
    EXPECT_FALSE(runtime::gc_marking_in_progress());
    EXPECT_EQ(runtime::gc_last_collected_generation(), 4);
    EXPECT_EQ(chain_length(head), 4000);
    EXPECT_TRUE(alive(head));
}

// A collection whose estimated work is small ends in the step it began in whatever the time
// budget; a larger one, or any with the rule off, is spread over steps by the budget. Steps of a
// game that made objects fast come first: the work rate they leave must not outlive the reset.
TEST_F(GcTest, ASmallCollectionEndsInItsFirstStepAndALargerOneIsSpread)
{
    for (int frame = 0; frame < 30; ++frame) {
        for (int i = 0; i < 5000; ++i) make();
        GC_Step(-1);
    }
    struct Case {
        const char* name;
        int32_t live;
        int32_t smallUnits;
        bool endsInFirstStep;
    };
    for (const Case& c : {Case{"small", 500, 65536, true}, Case{"small, rule off", 500, 0, false},
                          Case{"larger", 20000, 65536, false}}) {
        SCOPED_TRACE(c.name);
        reset();
        runtime::gc_switches.timeBudgetUs = 0;
        // Ceilings no step reaches: only the work a step must do decides where it stops.
        runtime::gc_switches.stepCeilingUs = runtime::gc_switches.lateStepCeilingUs = 60000000;
        runtime::gc_switches.nurseryStepUs = 60000000;
        runtime::gc_switches.smallCollectionUnits = c.smallUnits;
        QXObjectBase* head = rooted_chain(c.live);
        QXObjectBase* garbage = make();
        GC_Step(-1);
        EXPECT_EQ(!runtime::gc_marking_in_progress(), c.endsInFirstStep);
        for (int step = 0; step < 100000 && runtime::gc_marking_in_progress(); ++step) GC_Step(-1);
        EXPECT_FALSE(runtime::gc_marking_in_progress());
        EXPECT_FALSE(alive(garbage));
        EXPECT_EQ(chain_length(head), c.live);
    }
}

TEST_F(GcTest, AnUnmarkedStructMovedIntoAMarkedOneDuringMarkingSurvives)
{
    QXObjectBase* head = rooted_chain(3000);
    std::vector<QXObjectBase*> nodes;
    for (QXObjectBase* node = head; node != nullptr; node = next_of(node)) nodes.push_back(node);
    no_time_for_steps();
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    QXObjectBase* victim = nodes.back();
    ASSERT_NE(victim->markFrame, runtime::gc_epoch());  // not reached yet
    ASSERT_EQ(head->markFrame, runtime::gc_epoch());

    // Cut the last node from the chain and hang it on the marked head: only the barrier can
    // tell the collector about it now.
    nodes[nodes.size() - 2]->FindMemberByName("next")->kind = KIND_UNDEFINED;
    Struct_AddObject(head, "moved", victim, 0);
    for (int step = 0; step < 100000 && runtime::gc_marking_in_progress(); ++step) GC_Step(-1);
    EXPECT_FALSE(runtime::gc_marking_in_progress());
    EXPECT_TRUE(alive(victim));
    EXPECT_EQ(chain_length(head), 2999);
}

TEST_F(GcTest, WithTheEnableSwitchOffOnlyARequestCollects)
{
    QXObjectBase* garbage = make();
    runtime::gc_switches.enabled = false;
    const int32_t frame = runtime::gc_frame();
    GC_Step(-1);
    EXPECT_TRUE(alive(garbage));
    EXPECT_EQ(runtime::gc_frame(), frame);

    GC_RequestCollection();
    GC_Step(-1);
    EXPECT_FALSE(alive(garbage));
    EXPECT_EQ(runtime::gc_last_collected_generation(), 3);
    EXPECT_EQ(runtime::gc_frame(), frame + 1);
}

TEST_F(GcTest, ThePolicyNeverPicksTheOldestGenerationByItself)
{
    QXObjectBase* head = rooted_chain(300);
    GC_Step(3);  // reference collection: about 300 marked
    // Survivors more than double: growth escalates, and beyond 3 it stays at 3.
    QXObjectBase* tail = head;
    while (QXObjectBase* next = next_of(tail)) tail = next;
    for (int i = 0; i < 700; ++i) {
        QXObjectBase* next = make(3);
        Struct_AddObject(tail, "next", next, 0);
        tail = next;
    }
    GC_Step(3);
    EXPECT_EQ(runtime::gc_pending_generation(), 3);
}

// Dead structs holding a string and an array, the arrays made first (lower slots) so that a
// naive sweep would free an array before the struct that refers to it.
struct Garbage {
    RValue text;
    std::vector<QXObjectBase*> structs;
};

Garbage make_garbage(int count)
{
    Garbage garbage;
    RValue_InitString(&garbage.text, "shared text");
    std::vector<RefDynamicArrayOfRValue*> arrays;
    for (int i = 0; i < count; ++i) arrays.push_back(Array_New());
    for (int i = 0; i < count; ++i) {
        QXObjectBase* object = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        Struct_AddValue(object, "text", &garbage.text, 0);
        RValue array;
        array.arr = arrays[i];
        array.flags = 0;
        array.kind = KIND_ARRAY;
        Struct_AddValue(object, "array", &array, 0);
        Array_Release(arrays[i]);  // the local value's reference: the struct's member is the only holder
        garbage.structs.push_back(object);
    }
    return garbage;
}

TEST_F(GcTest, WithTheWorkerOffEverythingIsFreedOnTheMainThread)
{
    use_worker(true);  // the thread runs, but the switch is off
    runtime::gc_switches.worker = false;
    runtime::gc_switches.workerRequested = false;
    Garbage garbage = make_garbage(64);
    ASSERT_EQ(garbage.text.str->refCount, 65);
    const int32_t batches = runtime::gc_batches_handed();

    GC_Step(0);
    EXPECT_EQ(runtime::gc_batches_handed(), batches);  // the worker was handed nothing
    EXPECT_EQ(GCRegistry_Count(), 0);
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 64);  // shells at once
    EXPECT_EQ(garbage.text.str->refCount, 1);
    RValue_Release(&garbage.text);
}

TEST_F(GcTest, WithTheWorkerOnShellsAndValuesComeBackWhenTheBatchIsFinished)
{
    use_worker(true);
    Garbage garbage = make_garbage(64);
    const int32_t batches = runtime::gc_batches_handed();

    GC_Step(0);
    EXPECT_EQ(runtime::gc_batches_handed(), batches + 1);
    EXPECT_EQ(GCRegistry_Count(), 0);  // unregistered by the sweep
    GC_WaitForWorker();
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 0);  // still on the worker's lists
    EXPECT_EQ(garbage.text.str->refCount, 65);                    // strings wait for the main thread
    GC_FinishWorkerBatch();
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 64);
    EXPECT_EQ(garbage.text.str->refCount, 1);
    RValue_Release(&garbage.text);
    // A shell keeps its emptied member map: a struct made from it has none of the old members.
    QXObjectBase* reused = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    ASSERT_NE(reused->members, nullptr);
    EXPECT_EQ(reused->members->count(), 0);
    EXPECT_FALSE(reused->HasMember("text"));
    EXPECT_FALSE(reused->HasMember("array"));
}

TEST_F(GcTest, FramesOfIncrementalCollectionsWithTheWorkerKeepWhatIsReachable)
{
    use_worker(true);
    QXObjectBase* head = rooted_chain(200);
    RValue text;
    RValue_InitString(&text, "kept");
    for (int frame = 0; frame < 200; ++frame) {
        runtime::gc_switches.timeBudgetUs = frame % 3 == 0 ? 0 : 100;
        // Garbage with values, and a struct that stays reachable from the chain.
        for (int i = 0; i < 20; ++i) {
            QXObjectBase* dead = make();
            Struct_AddValue(dead, "text", &text, 0);
        }
        QXObjectBase* kept = make();
        Struct_AddValue(kept, "text", &text, 0);
        Struct_AddObject(head, frame % 2 == 0 ? "even" : "odd", kept, 0);
        GC_Step(frame % 50 == 49 ? 2 : -1);
    }
    GC_CollectAll();
    EXPECT_EQ(chain_length(head), 200);
    for (const char* name : {"even", "odd"}) {
        RValue* member = head->FindMemberByName(name);
        ASSERT_NE(member, nullptr);
        ASSERT_TRUE(alive(member->obj));
        EXPECT_STREQ(RValue_StringText(member->obj->FindMemberByName("text")), "kept");
    }
    EXPECT_EQ(text.str->refCount, 3);  // ours and the two kept structs'
    RValue_Release(&text);
}

// A collection that marks a large live set spreads over many steps; a struct made meanwhile is
// outside its slots, so the collection after it frees it. Both collections progress at the work
// rate, so that happens within a bounded number of steps, whatever the step's time allows.
TEST_F(GcTest, AStructMadeDuringALongMarkAndDroppedIsFreedWithinBoundedSteps)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        constexpr int32_t kLive = 20000;
        QXObjectBase* head = rooted_chain(kLive);
        // No time at all: each step does its least work (the work rate, at least one clock check).
        no_time_for_steps();
        GC_Step(-1);
        ASSERT_TRUE(runtime::gc_marking_in_progress());
        const int32_t collections = runtime::gc_frame();

        QXObjectBase* dropped = make();
        int32_t steps = 0;
        for (; alive(dropped) && steps < 100000; ++steps) {
            for (int i = 0; i < 8; ++i) make();  // a little garbage every step
            GC_Step(-1);
            if (worker) GC_WaitForWorker();  // the test outpaces a worker that sleeps a frame
        }
        EXPECT_FALSE(alive(dropped));
        // The collection that was marking, and the one after it: at least 32 units a step over
        // the live chain and the slots, twice.
        EXPECT_LE(runtime::gc_frame() - collections, 3);
        EXPECT_LT(steps, 4 * (2 * kLive + 8 * steps) / 32 + 64);
        EXPECT_EQ(chain_length(head), kLive);
        GC_StopThread();
    }
}

// A traced step records its parts in the order they ran: with a nursery collection due, the
// nursery's parts come first and the collection in progress last, at times that never go back.
// Untraced steps record nothing.
TEST_F(GcTest, ATracedStepRecordsItsPartsInOrder)
{
    QXObjectBase* head = rooted_chain(20000);
    no_time_for_steps();
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    const runtime::GCStepPart* parts = nullptr;
    EXPECT_EQ(runtime::gc_step_parts(&parts), 0);

    runtime::gc_switches.traceSteps = true;
    for (int32_t i = 0; i < runtime::gc_switches.nurseryObjects; ++i) make();
    GC_Step(-1);
    const int32_t count = runtime::gc_step_parts(&parts);
    ASSERT_GE(count, 3);
    EXPECT_STREQ(parts[0].name, "nursery mark");
    EXPECT_EQ(parts[0].count, runtime::gc_switches.nurseryObjects);
    EXPECT_EQ(std::string(parts[count - 1].name).rfind("collection", 0), 0u) << parts[count - 1].name;
    for (int32_t p = 1; p < count; ++p) {
        EXPECT_GE(parts[p].endUs, parts[p - 1].endUs) << parts[p].name;
        EXPECT_GE(parts[p].endCpuUs, parts[p - 1].endCpuUs) << parts[p].name;
    }
    EXPECT_EQ(chain_length(head), 20000);
}

// Young collections go on during a long collection: structs made while a large live set is being
// marked are a nursery, collected on their own. The dropped ones are freed while that collection
// is still marking; those stored into older structs (marked already, or not reached yet), and
// what they refer to in turn, survive and stay intact.
TEST_F(GcTest, NurseryCollectionsFreeDroppedStructsWhileALongMarkGoesOn)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        constexpr int32_t kLive = 20000;
        QXObjectBase* head = rooted_chain(kLive);
        QXObjectBase* tail = head;
        while (next_of(tail) != nullptr) tail = next_of(tail);
        no_time_for_steps();
        runtime::gc_switches.debtAllowance = 0.0f;
        runtime::gc_switches.nurseryObjects = 64;
        GC_Step(-1);
        ASSERT_TRUE(runtime::gc_marking_in_progress());
        ASSERT_EQ(head->markFrame, runtime::gc_epoch());
        ASSERT_NE(tail->markFrame, runtime::gc_epoch());
        const int32_t epoch = runtime::gc_epoch();
        const int32_t nurseryCollections = runtime::gc_nursery_collections();

        RValue text;
        RValue_InitString(&text, "young");
        QXObjectBase* dropped = make();
        Struct_AddValue(dropped, "text", &text, 0);
        QXObjectBase* onMarked = make();   // hung on the marked head
        QXObjectBase* onUnmarked = make(); // hung on the tail, not reached yet
        QXObjectBase* inner = make();      // reachable only through a nursery struct
        ASSERT_TRUE(runtime::gc_in_nursery(dropped));
        Struct_AddObject(head, "young", onMarked, 0);
        Struct_AddObject(tail, "young", onUnmarked, 0);
        Struct_AddObject(onMarked, "inner", inner, 0);
        Struct_AddValue(inner, "text", &text, 0);
        for (int step = 0; step < 8; ++step) {
            for (int i = 0; i < 64; ++i) make();
            GC_Step(-1);
            if (worker) GC_WaitForWorker();  // the test outpaces a worker that sleeps a frame
        }
        EXPECT_TRUE(runtime::gc_marking_in_progress());
        EXPECT_EQ(runtime::gc_epoch(), epoch);  // the same long collection
        EXPECT_GT(runtime::gc_nursery_collections(), nurseryCollections);
        EXPECT_FALSE(alive(dropped));
        for (QXObjectBase* kept : {onMarked, onUnmarked, inner}) {
            EXPECT_TRUE(alive(kept));
            EXPECT_FALSE(runtime::gc_in_nursery(kept));  // survivors leave the nursery
        }

        GC_CollectAll();
        EXPECT_EQ(chain_length(head), kLive);
        EXPECT_TRUE(alive(onMarked) && alive(onUnmarked) && alive(inner));
        EXPECT_STREQ(RValue_StringText(inner->FindMemberByName("text")), "young");
        EXPECT_EQ(text.str->refCount, 2);  // ours and inner's: the dropped struct's was released
        RValue_Release(&text);
        GC_StopThread();
    }
}

// With the worker on, a nursery collection frees its dead within the step's budget: what it has
// no time for waits, condemned (weak references read it as gone), and goes in the next steps, at
// the latest with the next nursery collection, so that at most one nursery collection's dead
// wait. With the worker off it frees them all at once.
TEST_F(GcTest, ANurseryCollectionsDeadBeyondTheStepsBudgetAreFreedByTheNextOne)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        QXObjectBase* head = rooted_chain(20000);
        no_time_for_steps();
        runtime::gc_switches.debtAllowance = 0.0f;
        runtime::gc_switches.nurseryObjects = 64;
        runtime::gc_switches.nurseryStepUs = 0;  // the nursery's frees stop at the first clock check
        GC_Step(-1);
        ASSERT_TRUE(runtime::gc_marking_in_progress());
        const int32_t epoch = runtime::gc_epoch();

        std::vector<QXObjectBase*> dropped;
        for (int i = 0; i < 4000; ++i) dropped.push_back(make());
        QXObjectBase* last = dropped.back();
        CWeakRef* watch = WeakRef_Create(last);
        GC_AddRoot(watch);
        const int32_t registered = GCRegistry_Count();
        GC_Step(-1);
        if (worker) GC_WaitForWorker();
        ASSERT_EQ(runtime::gc_epoch(), epoch);
        EXPECT_FALSE(alive(dropped.front()));  // freed first
        if (worker) {
            ASSERT_TRUE(alive(last));  // not yet: condemned
            EXPECT_TRUE(GC_IsCondemned(last));
            RValue ref = RValue_MakeUndefined();
            WeakRef_GetRef(reinterpret_cast<CInstance*>(watch), nullptr, &ref, 0, nullptr);
            EXPECT_EQ(RValue_Kind(ref), KIND_UNDEFINED);
        } else {
            EXPECT_FALSE(alive(last));
            EXPECT_EQ(watch->Target(), nullptr);
        }

        // The next nursery collection frees every one that waits, whatever its budget.
        for (int i = 0; i < 64; ++i) make();
        GC_Step(-1);
        if (worker) GC_WaitForWorker();
        EXPECT_EQ(runtime::gc_epoch(), epoch);  // the same long collection
        // (The new structs reuse the freed shells: the registry's count tells what is left.)
        EXPECT_LE(GCRegistry_Count(), registered - 4000 + 64);
        EXPECT_EQ(watch->Target(), nullptr);
        EXPECT_TRUE(alive(watch));

        GC_CollectAll();
        EXPECT_EQ(chain_length(head), 20000);
        GC_StopThread();
    }
}

// With the worker off a nursery collection frees its dead in its step, many at a time with what
// they hold asked for ahead: every one goes (structs without members, with a few, and with more
// than a map's first size), their strings are released by the end of the step, weak references to
// them are cleared, and what survives keeps its members.
TEST_F(GcTest, WithTheWorkerOffANurseryCollectionFreesAllItsDeadInItsStep)
{
    QXObjectBase* head = rooted_chain(20000);
    no_time_for_steps();
    runtime::gc_switches.debtAllowance = 0.0f;
    runtime::gc_switches.nurseryObjects = 64;
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    const int32_t epoch = runtime::gc_epoch();

    RValue text;
    RValue_InitString(&text, "short-lived");
    static const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    std::vector<QXObjectBase*> dropped;
    std::vector<QXObjectBase*> kept;
    std::vector<CWeakRef*> watches;
    int32_t holders = 0;      // structs holding the string
    int32_t keptHolders = 0;  // of them, the kept ones
    for (int i = 0; i < 700; ++i) {
        QXObjectBase* object = make();
        const int members = i % 3 == 0 ? 0 : i % 3 == 1 ? 3 : 12;
        holders += members > 0 ? 1 : 0;
        for (int m = 0; m < members; ++m) {
            if (m == 1) Struct_AddValue(object, kNames[m], &text, 0);
            else Struct_AddReal(object, kNames[m], i, 0);
        }
        if (i % 50 == 0) {
            watches.push_back(WeakRef_Create(object));
            GC_AddRoot(watches.back());
        }
        if (i % 100 == 7) {
            Struct_AddObject(head, ("kept" + std::to_string(i)).c_str(), object, 0);
            kept.push_back(object);
            keptHolders += members > 0 ? 1 : 0;
        } else {
            dropped.push_back(object);
        }
    }
    ASSERT_EQ(text.str->refCount, 1 + holders);
    GC_Step(-1);
    EXPECT_EQ(runtime::gc_epoch(), epoch);  // the same long collection
    for (QXObjectBase* object : dropped) EXPECT_FALSE(alive(object));
    for (QXObjectBase* object : kept) {
        EXPECT_TRUE(alive(object));
        if (object->members != nullptr && object->members->count() > 0) {
            EXPECT_STREQ(RValue_StringText(object->FindMemberByName("b")), "short-lived");
        }
    }
    EXPECT_EQ(text.str->refCount, 1 + keptHolders);  // ours and the kept structs'
    for (CWeakRef* watch : watches) EXPECT_EQ(watch->Target(), nullptr);

    GC_CollectAll();
    EXPECT_EQ(chain_length(head), 20000);
    RValue_Release(&text);
}

// With the worker on, a nursery collection in every step (each handing the worker a batch) does
// not keep the collection in progress from ending: its sweep does not wait for a batch of the
// nursery's dead, and once it has walked its range the nursery keeps its dead for the sweep's batch
// instead of handing the worker another one. Steps come a frame apart, as in a game.
TEST_F(GcTest, ACollectionEndsWhileNurseryCollectionsRunEveryStepWithTheWorker)
{
    use_worker(true);
    constexpr int32_t kLive = 20000;
    QXObjectBase* head = rooted_chain(kLive);
    runtime::gc_switches.nurseryObjects = 64;
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    const int32_t collections = runtime::gc_frame();
    const int32_t nurseryCollections = runtime::gc_nursery_collections();
    int32_t steps = 0;
    for (; runtime::gc_frame() == collections && steps < 2000; ++steps) {
        for (int i = 0; i < 128; ++i) make();
        Clock_SleepMicroseconds(2000, false);  // the rest of the frame: the worker has time to free
        GC_Step(-1);
    }
    EXPECT_GT(runtime::gc_frame(), collections);
    EXPECT_LT(steps, 2000);
    EXPECT_GE(runtime::gc_nursery_collections() - nurseryCollections, steps - 1);
    GC_CollectAll();
    EXPECT_EQ(chain_length(head), kLive);
    GC_StopThread();
}

// With the worker still freeing the last batch, a nursery collection's dead wait and join the
// next batch (a batch of the nursery's dead, or the sweep's). An array they refer to that dies
// later with its last holder is freed in the same batch as they are or a later one, never before
// them (under ASan a wrong order reads freed memory).
TEST_F(GcTest, DeadNurseryStructsWaitingForTheWorkerGoWithTheNextSweep)
{
    use_worker(true);
    QXObjectBase* head = rooted_chain(20000);
    no_time_for_steps();
    runtime::gc_switches.debtAllowance = 0.0f;
    runtime::gc_switches.nurseryObjects = 16;
    GC_Step(-1);
    ASSERT_TRUE(runtime::gc_marking_in_progress());
    RefDynamicArrayOfRValue* shared = Array_New();
    RValue array;
    array.arr = shared;
    array.flags = 0;
    array.kind = KIND_ARRAY;
    QXObjectBase* holder = make();
    Struct_AddValue(holder, "array", &array, 0);
    Struct_AddObject(head, "holder", holder, 0);
    Array_Release(shared);  // the holder's member and the dead structs' hold it now

    // Steps without waiting for the worker: it sleeps about a frame after each hand-off, so the
    // nursery collections after one find it busy.
    int32_t mostWaiting = 0;
    for (int step = 0; step < 200 && mostWaiting == 0; ++step) {
        for (int i = 0; i < 16; ++i) Struct_AddValue(make(), "array", &array, 0);
        GC_Step(-1);
        mostWaiting = std::max(mostWaiting, runtime::gc_nursery_waiting_dead());
    }
    EXPECT_GT(mostWaiting, 0);
    EXPECT_TRUE(runtime::gc_marking_in_progress());

    // The array's last live holder lets go; collections run to the end.
    head->FindMemberByName("holder")->kind = KIND_UNDEFINED;
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_EQ(runtime::gc_nursery_waiting_dead(), 0);
    EXPECT_FALSE(alive(holder));
    EXPECT_EQ(chain_length(head), 20000);
    GC_StopThread();
}

// With the worker on, the dead of nursery collections do not pile up behind a long collection
// (a range full of garbage, no time for a step): the dead held back at any time stay within a few
// steps' garbage. Two ways they piled up: while the sweep filled the dead-object list over many
// steps they waited for its end; and with the dead holding strings, finishing a batch (releasing
// them) spreads over many steps when the nursery's part of a step has no time either, and they
// waited for the sweep's batch to be finished, then for their own. Now they go to the worker in
// batches of their own whenever it is idle, and their own batch is finished at a least share per
// step whatever the budget. Steps come as fast as the worker frees.
TEST_F(GcTest, GarbageHeldDuringALongCollectionStaysBounded)
{
    for (bool strings : {false, true}) {
        SCOPED_TRACE(strings ? "dead holding strings, no time for the nursery" : "plain dead");
        reset();
        use_worker(true);
        constexpr int32_t kLive = 500;
        constexpr int32_t kGarbagePerStep = 256;
        QXObjectBase* head = rooted_chain(kLive);
        RValue text;
        RValue_InitString(&text, "dropped");
        auto make_dead = [&] {
            QXObjectBase* object = make();
            if (strings) Struct_AddValue(object, "text", &text, 0);
        };
        for (int32_t i = 0; i < 8 * kLive; ++i) make_dead();  // dead before the collection: a long sweep
        no_time_for_steps();
        runtime::gc_switches.debtAllowance = 0.0f;
        runtime::gc_switches.nurseryObjects = kGarbagePerStep;
        if (strings) runtime::gc_switches.nurseryStepUs = 0;  // its part of a step stops at the first clock check
        const int32_t collections = runtime::gc_frame();
        int32_t most = 0;
        int32_t step = 0;
        for (; step < 5000 && runtime::gc_frame() < collections + 2; ++step) {
            for (int32_t i = 0; i < kGarbagePerStep; ++i) make_dead();
            GC_Step(-1);
            GC_WaitForWorker();
            most = std::max(most, runtime::gc_held_counts().total());
        }
        EXPECT_GE(runtime::gc_frame(), collections + 2);
        EXPECT_LE(most, (strings ? 8 : 2) * kGarbagePerStep) << "after " << step << " steps";
        GC_CollectAll();
        EXPECT_EQ(runtime::gc_held_counts().total(), 0);
        EXPECT_EQ(chain_length(head), kLive);
        EXPECT_EQ(text.str->refCount, 1);
        RValue_Release(&text);
        GC_StopThread();
    }
}

// A nursery struct with a dispose member is left to the collections, which run it once.
TEST_F(GcTest, ANurseryStructsDisposeCallbackRunsOnceBeforeItIsFreed)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        runtime::set_game_running(true);
        g_disposeCalls = 0;
        rooted_chain(2000);
        no_time_for_steps();
        runtime::gc_switches.nurseryObjects = 16;
        GC_Step(-1);
        ASSERT_TRUE(runtime::gc_marking_in_progress());
        QXObjectBase* object = make();
        Struct_AddObject(object, "@@Dispose@@", Function_CreateNative(count_dispose, 0, false), 0);
        ASSERT_TRUE(runtime::gc_in_nursery(object));
        for (int step = 0; step < 20000 && alive(object); ++step) {
            for (int i = 0; i < 16; ++i) make();
            GC_Step(-1);
            if (worker) GC_WaitForWorker();
        }
        EXPECT_FALSE(alive(object));
        EXPECT_EQ(g_disposeCalls, 1);
        GC_StopThread();
    }
}

// Collections keep pace with allocation: with no time at all for a step, a large live set to
// mark and much garbage made every step, the garbage waiting at any time stays within a bound set
// by the live set, not by how long the run lasts. Either of two things bounds it: the debt (each
// step pays its share of the collection's work for the objects made) or the nursery (the garbage
// made during the collection is freed by nursery collections meanwhile). With both off the same
// run piles garbage up.
TEST_F(GcTest, GarbageMadeDuringLongCollectionsStaysBounded)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        for (const auto& [debt, nursery] : {std::pair{1.0f, false}, std::pair{0.0f, true}, std::pair{0.0f, false}}) {
            SCOPED_TRACE(testing::Message() << "debt " << debt << (nursery ? ", nursery" : ", no nursery"));
            reset();
            use_worker(worker);
            runtime::gc_switches.nursery = nursery;
            constexpr int32_t kLive = 20000;
            constexpr int32_t kGarbagePerStep = 1000;
            QXObjectBase* head = rooted_chain(kLive);
            no_time_for_steps();
            runtime::gc_switches.debtAllowance = debt;
            int32_t most = 0;
            for (int step = 0; step < 300; ++step) {
                for (int i = 0; i < kGarbagePerStep; ++i) make();
                GC_Step(-1);
                if (worker) GC_WaitForWorker();  // the test outpaces a worker that sleeps a frame
                most = std::max(most, GCRegistry_Count());
            }
            // The live set, the garbage of the collection before and that of the one running
            // (one live set's worth each), and a few steps' worth of slack.
            const int32_t bound = kLive * 3 + 4 * kGarbagePerStep;
            if (debt > 0.0f || nursery) EXPECT_LE(most, bound);
            else EXPECT_GT(most, bound);
            GC_CollectAll();
            EXPECT_EQ(chain_length(head), kLive);
            GC_StopThread();
        }
    }
}

// Collections spread over as many steps as there are phases and chunks: the world keeps changing
// between the steps (young structs hung on old nodes, garbage with strings), the policy escalates
// to collections that promote, and everything reachable survives intact.
TEST_F(GcTest, CollectionsSpreadOverManyStepsKeepEverythingReachable)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker on" : "worker off");
        reset();
        use_worker(worker);
        runtime::set_game_running(true);
        no_time_for_steps();
        constexpr int32_t kLive = 3000;
        QXObjectBase* head = rooted_chain(kLive);
        std::vector<QXObjectBase*> nodes;
        for (QXObjectBase* node = head; node != nullptr; node = next_of(node)) nodes.push_back(node);
        RValue text;
        RValue_InitString(&text, "young");
        int32_t oldest = 0;
        for (int frame = 0; frame < 3000; ++frame) {
            for (int i = 0; i < 4; ++i) {
                QXObjectBase* dead = make();
                Struct_AddValue(dead, "text", &text, 0);
            }
            // A young struct replaces the previous one on a node: the barrier must see the store
            // in whatever phase the collection is.
            QXObjectBase* young = make();
            Struct_AddValue(young, "text", &text, 0);
            Struct_AddObject(nodes[(frame * 7) % kLive], "young", young, 0);
            GC_Step(-1);
            if (worker) GC_WaitForWorker();  // the test outpaces a worker that sleeps a frame
            if (!runtime::gc_marking_in_progress()) oldest = std::max(oldest, runtime::gc_last_collected_generation());
        }
        EXPECT_GE(oldest, 2) << "no collection promoted";
        GC_CollectAll();
        ASSERT_EQ(chain_length(head), kLive);
        int32_t youngCount = 0;
        for (QXObjectBase* node : nodes) {
            ASSERT_TRUE(alive(node));
            RValue* member = node->FindMemberByName("young");
            if (member == nullptr || RValue_Kind(*member) != KIND_OBJECT) continue;
            ASSERT_TRUE(alive(member->obj));
            ASSERT_STREQ(RValue_StringText(member->obj->FindMemberByName("text")), "young");
            ++youngCount;
        }
        EXPECT_EQ(youngCount, kLive);
        EXPECT_EQ(text.str->refCount, 1 + kLive);
        RValue_Release(&text);
        GC_StopThread();
    }
}

}  // namespace
