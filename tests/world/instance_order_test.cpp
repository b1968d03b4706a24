// The orders that the indexed instance lists must keep, checked against a plain model of each
// list at sizes where the indexes and the merged re-sorting take over: the room's active list in
// depth order (insertion, depth changes one by one and many at once, equal depths, NaN and -0),
// the step's depth update from the change list, the room lists after activation changes, the
// objects' lists in order of joining after removals in another order (also over many blocks of
// nodes freed in a random order and on another thread), the id map's lookups and
// bucket order, the change lists' membership, and the room list's depth index against an ordered
// map.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "room_fixture.h"
#include "runtime/memory_manager.h"
#include "world/room.h"

namespace world_test {
namespace {

// The active list as InsertByDepth describes it, one step at a time: an instance goes after the
// last instance (walking from the tail, the first met) whose sort depth is not greater than its
// depth, or at the front.
struct DepthModel {
    struct Entry {
        CInstance* instance;
        float sortDepth;
    };
    std::vector<Entry> entries;

    void insert(CInstance* instance)
    {
        size_t at = entries.size();
        while (at > 0 && entries[at - 1].sortDepth > instance->depth) --at;
        entries.insert(entries.begin() + std::ptrdiff_t(at), Entry{instance, instance->depth});
    }
    void remove(CInstance* instance)
    {
        entries.erase(std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.instance == instance; }));
    }
    std::vector<CInstance*> order() const
    {
        std::vector<CInstance*> out;
        for (const Entry& e : entries) out.push_back(e.instance);
        return out;
    }
};

// The list's order along its links, checked against its links back, its count and its array.
std::vector<CInstance*> list_order(RoomInstanceList& list)
{
    std::vector<CInstance*> out;
    for (CInstance* i = list.head; i != nullptr; i = i->roomNext) {
        EXPECT_EQ(i->roomList, &list);
        EXPECT_EQ(i->roomNext != nullptr ? i->roomNext->roomPrev : list.tail, i);
        out.push_back(i);
    }
    EXPECT_EQ(int32_t(out.size()), list.count);
    EXPECT_EQ(list.Ordered(), out);
    return out;
}

std::vector<CInstance*> object_list(const InstanceList& list)
{
    std::vector<CInstance*> out;
    for (InstanceListNode* n = list.first; n != nullptr; n = n->next) out.push_back(n->instance);
    return out;
}

class InstanceOrderTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        base_ = make_object(0, "oBase");
        child_ = make_object(1, "oChild", 0);
        Object_LinkParentsAndEvents();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
    }
    void TearDown() override
    {
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomTest::TearDown();
    }

    CInstance* create(float depth, int32_t object = 0)
    {
        auto* i = new CInstance(0.0f, 0.0f, ++LastInstanceId, object, true);
        i->depth = depth;
        Room_AddInstance(room_, i);
        return i;
    }

    ObjectDefinition* base_ = nullptr;
    ObjectDefinition* child_ = nullptr;
    Room* room_ = nullptr;
};

// Depths with many ties, a few NaN and both zeros, so that the list leaves and regains ascending
// order and the index is made again.
float pick_depth(std::mt19937& rng, bool withNaN)
{
    const int32_t r = int32_t(rng() % 40);
    if (withNaN && r == 0) return std::numeric_limits<float>::quiet_NaN();
    if (r == 1) return -0.0f;
    return float(int32_t(rng() % 25) - 12);
}

TEST_F(InstanceOrderTest, TheActiveListKeepsTheInsertionOrderOfDepthThroughEveryChange)
{
    std::mt19937 rng(7);
    DepthModel model;
    std::vector<CInstance*> all;
    for (bool withNaN : {false, true}) {
        SCOPED_TRACE(withNaN ? "with NaN depths" : "without NaN");
        // Creation one at a time.
        for (int32_t k = 0; k < 1200; ++k) {
            CInstance* i = create(pick_depth(rng, withNaN));
            model.insert(i);
            all.push_back(i);
        }
        ASSERT_EQ(list_order(room_->active), model.order());
        // Depth changes: a few (one by one) and many (merged; more than a thousand sort by radix),
        // each batch leaving first and going back in the order given; then single insertions and
        // removals on the result.
        for (int32_t size : {3, 150, 1200, 40}) {
            std::vector<CInstance*> moved;
            for (CInstance* i : all)
                if (int32_t(rng() % 1200) < size) moved.push_back(i);
            std::shuffle(moved.begin(), moved.end(), rng);
            for (CInstance* i : moved) i->depth = pick_depth(rng, withNaN);
            for (CInstance* i : moved) model.remove(i);
            for (CInstance* i : moved) model.insert(i);
            room_->active.ReinsertByDepth(moved.data(), int32_t(moved.size()));
            ASSERT_EQ(list_order(room_->active), model.order()) << size << " moved";
            for (int32_t k = 0; k < 20; ++k) {
                CInstance* gone = all[rng() % all.size()];
                if (!room_->active.Contains(gone)) continue;
                room_->active.Unlink(gone);
                model.remove(gone);
                gone->depth = pick_depth(rng, withNaN);
                room_->active.InsertByDepth(gone);
                model.insert(gone);
            }
            ASSERT_EQ(list_order(room_->active), model.order()) << size << " moved, then single changes";
        }
        // Back to numbers only, so the second round starts from an ascending list.
        std::vector<CInstance*> every = model.order();
        for (CInstance* i : every) i->depth = float(int32_t(rng() % 9));
        for (CInstance* i : every) model.remove(i);
        for (CInstance* i : every) model.insert(i);
        room_->active.ReinsertByDepth(every.data(), int32_t(every.size()));
        ASSERT_EQ(list_order(room_->active), model.order());
    }
}

// A list about to be emptied stops keeping its depth index: removals from the front (as when a
// room is freed) and from the middle leave it behind, and the next insertion by depth must find
// its place from the list as it is then, not from entries of instances that have left.
TEST_F(InstanceOrderTest, InsertionsAfterTheDepthIndexIsDroppedFindThePlacesOfTheListAsItIs)
{
    std::mt19937 rng(5);
    DepthModel model;
    for (int32_t k = 0; k < 400; ++k) model.insert(create(pick_depth(rng, false)));
    room_->active.DropDepthIndex();
    for (int32_t k = 0; k < 150; ++k) {
        CInstance* gone = k % 3 == 0 ? model.entries[model.entries.size() / 2].instance : room_->active.head;
        room_->active.Unlink(gone);
        model.remove(gone);
    }
    ASSERT_EQ(list_order(room_->active), model.order());
    for (int32_t k = 0; k < 100; ++k) model.insert(create(pick_depth(rng, false)));
    EXPECT_EQ(list_order(room_->active), model.order());
}

// The step's depth update takes the change list as it is: of its entries only those on the active
// list without the deactivated flag are re-sorted (in the list's order, a few one by one, many
// merged); the others keep their places; the change list is left empty with every membership bit
// cleared.
TEST_F(InstanceOrderTest, DepthChangesReSortOnlyTheActiveEntriesAndEmptyTheChangeList)
{
    std::mt19937 rng(11);
    DepthModel model;
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 600; ++k) {
        CInstance* i = create(pick_depth(rng, false));
        model.insert(i);
        all.push_back(i);
    }
    // A few instances sit on the deactivated list, a few more only carry the flag so far.
    std::vector<CInstance*> parked;
    for (int32_t k = 0; k < 600; k += 97) {
        room_->active.Unlink(all[size_t(k)]);
        model.remove(all[size_t(k)]);
        room_->deactivated.Append(all[size_t(k)]);
        parked.push_back(all[size_t(k)]);
    }
    for (int32_t k = 5; k < 600; k += 89) all[size_t(k)]->instanceFlags |= INSTANCE_DEACTIVATED;
    for (int32_t size : {30, 400}) {
        SCOPED_TRACE(size);
        std::vector<CInstance*> changed;
        for (CInstance* i : all)
            if (int32_t(rng() % 600) < size) changed.push_back(i);
        std::shuffle(changed.begin(), changed.end(), rng);
        std::vector<CInstance*> moved;
        for (CInstance* i : changed) {
            i->depth = pick_depth(rng, false);
            InstanceArray_AddUnique(&DepthChangeList, i);
            if (i->roomList == &room_->active && (i->instanceFlags & INSTANCE_DEACTIVATED) == 0) moved.push_back(i);
        }
        for (CInstance* i : moved) model.remove(i);
        for (CInstance* i : moved) model.insert(i);
        room_->active.ApplyDepthChanges(DepthChangeList, INSTANCE_DEACTIVATED);
        ASSERT_EQ(list_order(room_->active), model.order());
        EXPECT_EQ(list_order(room_->deactivated), parked);
        EXPECT_EQ(DepthChangeList.count, 0);
        for (CInstance* i : all) EXPECT_EQ(i->changeLists & DepthChangeList.memberBit, 0);
    }
    for (CInstance* i : all) i->instanceFlags &= ~INSTANCE_DEACTIVATED;
}

TEST_F(InstanceOrderTest, ActivationChangesMoveInstancesInListOrder)
{
    std::mt19937 rng(11);
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 300; ++k) all.push_back(create(float(int32_t(rng() % 7)), int32_t(k % 2)));
    const std::vector<CInstance*> joined = object_list(base_->instancesRecursive);

    for (int32_t round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The expected lists: deactivated instances leave the active list in its order and are
        // appended to the deactivated list; activated ones leave the deactivated list in its
        // order and go back by depth one after another.
        std::vector<CInstance*> active = list_order(room_->active);
        std::vector<CInstance*> deactivated = list_order(room_->deactivated);
        for (CInstance* i : all) {
            const bool off = rng() % 3 == 0;
            if (off) i->Deactivate();
            else i->Activate();
            i->depth = float(int32_t(rng() % 7));  // takes effect for those that move back
        }
        DepthModel model;
        for (CInstance* i : active) model.entries.push_back({i, i->sortDepth});
        std::vector<CInstance*> stillOff;
        std::vector<CInstance*> back;
        for (CInstance* i : deactivated) {
            if ((i->instanceFlags & INSTANCE_DEACTIVATED) == 0) back.push_back(i);
            else stillOff.push_back(i);
        }
        for (CInstance* i : back) model.insert(i);
        std::vector<CInstance*> expectedActive, expectedOff = stillOff;
        for (CInstance* i : model.order()) {
            if ((i->instanceFlags & INSTANCE_DEACTIVATED) != 0) expectedOff.push_back(i);
            else expectedActive.push_back(i);
        }
        Room_UpdateActivation(room_);
        ActivationChangeList.Clear();
        EXPECT_EQ(list_order(room_->active), expectedActive);
        EXPECT_EQ(list_order(room_->deactivated), expectedOff);
        for (CInstance* i : expectedOff) EXPECT_NE(i->instanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    }
    // Everything active again: the object lists hold every instance once, in order of (re)joining.
    for (CInstance* i : all) i->Activate();
    std::vector<CInstance*> rejoin;
    for (CInstance* i : list_order(room_->deactivated)) rejoin.push_back(i);
    std::vector<CInstance*> expected;
    for (CInstance* i : object_list(base_->instancesRecursive))
        if (std::find(rejoin.begin(), rejoin.end(), i) == rejoin.end()) expected.push_back(i);
    expected.insert(expected.end(), rejoin.begin(), rejoin.end());
    Room_UpdateActivation(room_);
    ActivationChangeList.Clear();
    EXPECT_EQ(object_list(base_->instancesRecursive), expected);
    EXPECT_EQ(base_->instancesRecursive.count, int32_t(all.size()));
    EXPECT_EQ(room_->active.count, int32_t(all.size()));
    EXPECT_EQ(joined.size(), all.size());
}

TEST_F(InstanceOrderTest, ObjectListsKeepTheOrderOfJoiningWhenInstancesLeaveInDepthOrder)
{
    std::mt19937 rng(3);
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 500; ++k) all.push_back(create(float(int32_t(rng() % 50)), int32_t(k % 3 == 0)));
    std::vector<CInstance*> own, children, every = all;
    for (CInstance* i : all) (i->object_index == 0 ? own : children).push_back(i);
    // An instance joined twice is listed twice, and leaves from its first place.
    Object_AddInstance(base_, all[10]);
    every.push_back(all[10]);

    // Leave in depth order (the order a room is torn down in), checking the order of the rest.
    std::vector<CInstance*> byDepth = list_order(room_->active);
    size_t step = 0;
    for (CInstance* i : byDepth) {
        if (step++ % 2 == 0) continue;
        Room_RemoveInstance(room_, i, true);
        auto drop = [&](std::vector<CInstance*>& v) {
            auto at = std::find(v.begin(), v.end(), i);
            if (at != v.end()) v.erase(at);
        };
        drop(own);
        drop(children);
        drop(every);
    }
    EXPECT_EQ(object_list(base_->instancesRecursive), every);
    EXPECT_EQ(object_list(child_->instancesRecursive), children);
    EXPECT_EQ(object_list(child_->instances), children);
    EXPECT_EQ(base_->instancesRecursive.count, int32_t(every.size()));

    // The object target walks the with-descendants list in that order.
    std::vector<CInstance*> walked;
    InstanceIterator it;
    for (InstanceIterator_Init(&it, 0, nullptr, nullptr); InstanceIterator_Get(&it) != nullptr; InstanceIterator_Next(&it))
        walked.push_back(static_cast<CInstance*>(InstanceIterator_Get(&it)));
    EXPECT_EQ(walked, every);
}

// An instance keeps its entries of the first few lists it joins; further lists index it in their
// own table. Joins and leaves over more lists than that, twice-joined instances and a list cleared
// under live instances keep every list in order of joining.
TEST_F(InstanceOrderTest, ObjectListsKeepTheirOrderBeyondTheEntriesAnInstanceHoldsAndAfterAClear)
{
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 40; ++k) all.push_back(create(0.0f));
    constexpr size_t kLists = world::kObjectListSlots + 3;
    std::vector<InstanceList> lists(kLists);
    std::vector<std::vector<CInstance*>> model(kLists);
    std::mt19937 rng(11);
    auto check = [&] {
        for (size_t l = 0; l < kLists; ++l) {
            ASSERT_EQ(object_list(lists[l]), model[l]) << "list " << l;
            ASSERT_EQ(lists[l].count, int32_t(model[l].size()));
            for (CInstance* i : all)
                ASSERT_EQ(lists[l].Contains(i), std::find(model[l].begin(), model[l].end(), i) != model[l].end());
        }
    };
    for (int32_t round = 0; round < 6; ++round) {
        for (int32_t n = 0; n < 400; ++n) {
            const size_t l = rng() % kLists;
            CInstance* i = all[rng() % all.size()];
            if (rng() % 3 != 0) {
                lists[l].Append(i);
                model[l].push_back(i);
            } else {
                auto at = std::find(model[l].begin(), model[l].end(), i);
                EXPECT_EQ(lists[l].Remove(i), at != model[l].end());
                if (at != model[l].end()) model[l].erase(at);
            }
        }
        check();
        if (round == 2) {
            // Cleared under live instances: none of them is on it, and they join it afresh.
            lists[1].Clear();
            model[1].clear();
            check();
        }
    }
    for (size_t l = 0; l < kLists; ++l)
        while (!model[l].empty()) {
            CInstance* i = model[l][rng() % model[l].size()];
            ASSERT_TRUE(lists[l].Remove(i));
            model[l].erase(std::find(model[l].begin(), model[l].end(), i));
        }
    check();
}

// Nodes are many blocks' worth and are freed in a random order, some on another thread (as the
// collector's worker may free a listed instance): every list keeps its order of joining, and
// nodes freed on the list's own thread are taken again in address order.
TEST_F(InstanceOrderTest, ObjectListsKeepTheirOrderThroughChurnOverManyNodeBlocks)
{
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 64; ++k) all.push_back(create(0.0f));
    constexpr size_t kLists = 3;
    std::vector<InstanceList> lists(kLists);
    std::vector<std::vector<CInstance*>> model(kLists);
    std::mt19937 rng(5);
    auto check = [&] {
        for (size_t l = 0; l < kLists; ++l) {
            ASSERT_EQ(object_list(lists[l]), model[l]) << "list " << l;
            ASSERT_EQ(lists[l].count, int32_t(model[l].size()));
        }
    };
    auto remove_some = [&](size_t l, size_t n) {
        for (size_t k = 0; k < n && !model[l].empty(); ++k) {
            CInstance* i = model[l][rng() % model[l].size()];
            ASSERT_TRUE(lists[l].Remove(i));
            model[l].erase(std::find(model[l].begin(), model[l].end(), i));
        }
    };
    for (int32_t round = 0; round < 4; ++round) {
        for (int32_t n = 0; n < 6000; ++n) {
            const size_t l = rng() % kLists;
            CInstance* i = all[rng() % all.size()];
            lists[l].Append(i);
            model[l].push_back(i);
        }
        for (size_t l = 0; l < kLists; ++l) remove_some(l, model[l].size() / 2);
        check();
    }
    // Removed on another thread, while this one waits.
    std::thread other([&] { remove_some(0, model[0].size() / 2); });
    other.join();
    check();
    // Emptied in a random order, then filled again: the new nodes lie in ascending addresses.
    for (size_t l = 0; l < kLists; ++l) remove_some(l, model[l].size());
    check();
    for (int32_t n = 0; n < 3000; ++n) {
        lists[1].Append(all[size_t(n) % all.size()]);
        model[1].push_back(all[size_t(n) % all.size()]);
    }
    check();
    if (!QX_ADDRESS_SANITIZER) {
        size_t descents = 0;
        for (InstanceListNode* n = lists[1].first; n->next != nullptr; n = n->next) descents += n->next < n;
        EXPECT_LE(descents, 2u) << "a sweep through the blocks wraps around at most once";
    }
    for (InstanceList& list : lists) list.Clear();  // a bare list leaves its nodes to its owner
}

TEST_F(InstanceOrderTest, TheIdMapFindsEveryIdAndKeepsItsBucketOrder)
{
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 3000; ++k) all.push_back(create(0.0f));
    // A second instance under an existing id (a persistent copy): the first one added is found
    // until it leaves.
    auto* twin = new CInstance(0.0f, 0.0f, all[5]->id, 0, true);
    InstanceIdMap_Add(twin);
    InstanceIdMap_Add(twin);  // present already: not added twice
    EXPECT_EQ(InstanceIdMap_Count(), 3001);
    for (CInstance* i : all) ASSERT_EQ(Instance_FindById(i->id), i);
    // Removal in another order, one of them after its id changed.
    std::vector<int32_t> added;
    for (CInstance* i : all) added.push_back(i->id);
    all[7]->id = 99;
    for (size_t k = 0; k < all.size(); k += 3) EXPECT_TRUE(InstanceIdMap_Remove(all[k]));
    EXPECT_FALSE(InstanceIdMap_Remove(all[0]));
    EXPECT_EQ(Instance_FindById(added[5]), all[5]);
    EXPECT_TRUE(InstanceIdMap_Remove(all[5]));
    EXPECT_EQ(Instance_FindById(added[5]), twin);
    auto gone = [](size_t k) { return k % 3 == 0 || k == 5; };
    for (size_t k = 0; k < all.size(); ++k) {
        if (k == 5) continue;
        EXPECT_EQ(Instance_FindById(added[k]), gone(k) ? nullptr : all[k]);
    }
    EXPECT_EQ(Instance_FindById(99), nullptr) << "found under the id it was added with";
    // The bucket walk: buckets in index order, each in order of addition.
    std::vector<CInstance*> expected;
    for (int32_t b = 0; b < kInstanceIdBuckets; ++b) {
        for (size_t k = 0; k < all.size(); ++k)
            if (!gone(k) && (added[k] & (kInstanceIdBuckets - 1)) == b) expected.push_back(all[k]);
        if ((twin->id & (kInstanceIdBuckets - 1)) == b) expected.push_back(twin);
    }
    std::vector<CInstance*> walked;
    HashIterator walk;
    for (CInstance* first = walk.SeekBucket_Copy4(); first != nullptr; ++walk.bucket, first = walk.SeekBucket_Copy4())
        for (InstanceIdNode* n = walk.node; n != nullptr; n = n->next) walked.push_back(n->instance);
    EXPECT_EQ(walked, expected);
    InstanceIdMap_Remove(twin);
    delete twin;
}

// Three instances share an id next to ordinary ones: whatever order they leave in, the earliest
// added of those left is found, and its neighbours' ids are not disturbed. Once one is left,
// another one under that id comes after it.
TEST_F(InstanceOrderTest, AnIdSharedByThreeInstancesFindsTheEarliestLeftInEveryRemovalOrder)
{
    std::vector<CInstance*> around;
    for (int32_t k = 0; k < 20; ++k) around.push_back(create(0.0f));
    const int32_t shared = around[10]->id;
    std::vector<size_t> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        std::vector<CInstance*> same;
        for (int32_t k = 0; k < 3; ++k) {
            same.push_back(new CInstance(0.0f, 0.0f, shared + 100, 0, true));
            InstanceIdMap_Add(same.back());
        }
        std::vector<bool> left(3, false);
        for (size_t step = 0; step < 3; ++step) {
            left[order[step]] = true;
            EXPECT_TRUE(InstanceIdMap_Remove(same[order[step]]));
            CInstance* earliest = nullptr;
            for (size_t k = 0; k < 3 && earliest == nullptr; ++k)
                if (!left[k]) earliest = same[k];
            EXPECT_EQ(Instance_FindById(shared + 100), earliest) << "after step " << step;
            if (step == 1) {
                auto* later = new CInstance(0.0f, 0.0f, shared + 100, 0, true);
                InstanceIdMap_Add(later);
                EXPECT_EQ(Instance_FindById(shared + 100), earliest);
                EXPECT_TRUE(InstanceIdMap_Remove(earliest));
                left[size_t(std::find(same.begin(), same.end(), earliest) - same.begin())] = true;
                EXPECT_EQ(Instance_FindById(shared + 100), later);
                EXPECT_TRUE(InstanceIdMap_Remove(later));
                delete later;
                break;
            }
        }
        EXPECT_EQ(Instance_FindById(shared + 100), nullptr);
        for (CInstance* i : around) ASSERT_EQ(Instance_FindById(i->id), i);
        for (CInstance* i : same) delete i;
    } while (std::next_permutation(order.begin(), order.end()));
}

// Lookups by id against a model while the ids come in increasing order (the usual case), far
// above and below the others, twice, at the ends of the id range, in runs that leave gaps, and
// again after every instance has left; absent ids between and around them are not found. Once
// with the table's compact slots throughout, once turned to pointer slots after the first run.
TEST_F(InstanceOrderTest, TheIdMapFindsIdsFarApartAndBelowTheOthersAndAfterItEmpties)
{
    for (const bool pointerSlots : {false, true}) {
        SCOPED_TRACE(pointerSlots ? "pointer slots" : "compact slots");
        std::mt19937 rng(17);
        std::map<int32_t, std::vector<CInstance*>> model;  // id -> its instances in order of addition
        std::vector<CInstance*> live;
        auto add = [&](int32_t id) {
            auto* i = new CInstance(0.0f, 0.0f, id, 0, true);
            InstanceIdMap_Add(i);
            model[id].push_back(i);
            live.push_back(i);
        };
        auto remove_at = [&](size_t k) {
            CInstance* i = live[k];
            std::vector<CInstance*>& same = model[i->id];
            same.erase(std::find(same.begin(), same.end(), i));
            if (same.empty()) model.erase(i->id);
            live.erase(live.begin() + std::ptrdiff_t(k));
            EXPECT_TRUE(InstanceIdMap_Remove(i));
            delete i;
        };
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            ASSERT_EQ(InstanceIdMap_Count(), int32_t(live.size()));
            for (const auto& [id, same] : model) ASSERT_EQ(Instance_FindById(id), same.front()) << id;
            for (int32_t probe = 0; probe < 3000; ++probe) {
                const int32_t id = int32_t(100000 + rng() % 400000);
                if (model.count(id) == 0) {
                    ASSERT_EQ(Instance_FindById(id), nullptr) << id;
                }
            }
            for (int32_t id : {0, 99999, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1})
                if (model.count(id) == 0) {
                    EXPECT_EQ(Instance_FindById(id), nullptr) << id;
                }
        };
        // Increasing ids with gaps, then ids far above, below, repeated and at the ends of the range.
        int32_t next = 200000;
        for (int32_t k = 0; k < 4000; ++k) add(next += 1 + int32_t(rng() % 3));
        check("increasing");
        if (pointerSlots) {
            InstanceIdMap_UsePointerSlotsForTest();
            check("turned to pointer slots");
        }
        const int32_t top = std::numeric_limits<int32_t>::max();
        for (int32_t id : {next + 5000000, 150000, 100001, 200004, next + 5000000, top, 0}) add(id);
        check("far apart");
        // The first instance of a repeated id far above leaves: the second one is found.
        remove_at(size_t(std::find(live.begin(), live.end(), model[next + 5000000].front()) - live.begin()));
        check("the first of a repeated id far above gone");
        // Removal in random order interleaved with more increasing ids: the old ones leave, the new
        // ones come.
        for (int32_t round = 0; round < 6000; ++round) {
            if (rng() % 2 == 0) add(next += 1 + int32_t(rng() % 5));
            else remove_at(rng() % live.size());
        }
        check("churn");
        while (!live.empty()) remove_at(rng() % live.size());
        check("empty");
        // Emptied, the map takes a new run of ids (lower than before), then one below it.
        next = 120000;
        for (int32_t k = 0; k < 2000; ++k) add(++next);
        add(110000);
        check("after emptying");
        while (!live.empty()) remove_at(live.size() - 1);
        check("emptied again");
    }
}

TEST_F(InstanceOrderTest, ChangeListsHoldAnInstanceOnce)
{
    CInstance* a = create(1.0f);
    CInstance* b = create(2.0f);
    a->Deactivate();
    a->Deactivate();
    b->Deactivate();
    EXPECT_EQ(ActivationChangeList.count, 2) << "deactivating twice adds once";
    EXPECT_EQ(InstanceArray_AddUnique(&ActivationChangeList, a), 0);
    ActivationChangeList.Remove(a);
    EXPECT_FALSE(ActivationChangeList.Contains(a));
    EXPECT_EQ(InstanceArray_AddUnique(&ActivationChangeList, a), 1) << "back at the end";
    ActivationChangeList.Clear();
    EXPECT_FALSE(ActivationChangeList.Contains(b));
    EXPECT_EQ(InstanceArray_AddUnique(&ActivationChangeList, b), 0) << "a cleared list takes it again";
    EXPECT_EQ(InstanceArray_AddUnique(&DepthChangeList, b), 0) << "each list has its own membership";
    ActivationChangeList.Clear();
    DepthChangeList.Clear();
}

// Instances start on cache lines (their hot fields are declared as one aligned line), also in the
// cells of freed instances, and a reused cell starts as a new instance; the room list keeps depth
// order through the churn.
TEST_F(InstanceOrderTest, InstancesStartOnCacheLinesAlsoWhenTheirPlaceIsReused)
{
    static_assert(alignof(CInstance) >= 64);
    std::vector<CInstance*> made;
    for (int32_t k = 0; k < 600; ++k) made.push_back(create(float(k % 7)));
    for (size_t k = 1; k < made.size(); k += 2) {
        made[k]->SetPosition(5.0f, 6.0f);
        made[k]->image_xscale = 3.0f;
        delete made[k];
    }
    std::vector<CInstance*> again;
    for (int32_t k = 0; k < 400; ++k) again.push_back(create(float(k % 5)));
    for (CInstance* i : again) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(i) % alignof(CInstance), 0u);
        EXPECT_EQ(i->x, 0.0f);
        EXPECT_EQ(i->image_xscale, 1.0f);
        EXPECT_EQ(i->pathState, nullptr);
        EXPECT_EQ(Instance_FindById(i->id), i);
    }
    for (size_t k = 0; k < made.size(); k += 2)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made[k]) % alignof(CInstance), 0u);
    int32_t n = 0;
    for (CInstance* i = room_->active.head; i != nullptr; i = i->roomNext, ++n)
        if (i->roomNext != nullptr) ASSERT_LE(i->sortDepth, i->roomNext->sortDepth);
    EXPECT_EQ(n, 700);
}

// Cells of instances freed in a random order (as a room's instances leave, in depth order) are
// taken again in address order, so that instances made one after another lie one after another
// in memory, and never while another instance holds them.
TEST_F(InstanceOrderTest, FreedInstanceCellsAreTakenAgainInAddressOrder)
{
    std::vector<CInstance*> live;
    for (int32_t k = 0; k < 3000; ++k) live.push_back(create(float(k % 11)));
    std::mt19937 rng(3);
    std::shuffle(live.begin(), live.end(), rng);
    for (size_t k = 1000; k < live.size(); ++k) delete live[k];
    live.resize(1000);
    std::vector<CInstance*> again;
    for (int32_t k = 0; k < 4000; ++k) again.push_back(create(float(k % 13)));
    for (CInstance* i : again) ASSERT_EQ(Instance_FindById(i->id), i);
    live.insert(live.end(), again.begin(), again.end());
    std::sort(live.begin(), live.end());
    for (size_t k = 1; k < live.size(); ++k)
        ASSERT_GE(reinterpret_cast<const char*>(live[k]) - reinterpret_cast<const char*>(live[k - 1]),
                  std::ptrdiff_t(sizeof(CInstance)));
    if (!QX_ADDRESS_SANITIZER) {
        // The 2000 freed cells (and any left free by earlier instances) do not hold all 4000: the
        // sweep wraps around at most once, and the one new block may lie below the others.
        size_t descents = 0;
        for (size_t k = 1; k < again.size(); ++k) descents += again[k] < again[k - 1];
        EXPECT_LE(descents, 2u);
    }
}

// The depth index against an ordered map, through additions, replacements and removals that
// split runs and empty them, with -0 and 0 as one depth, and a rebuild by appending. The index
// never reads an instance, so stand-in addresses serve.
TEST(DepthIndexTest, AnswersAsAnOrderedMapThroughSplitsRemovalsAndRebuilds)
{
    auto stand_in = [](uint32_t k) { return reinterpret_cast<CInstance*>(uintptr_t(k + 1) * 64); };
    DepthIndex index;
    std::map<float, CInstance*> model;
    std::mt19937 rng(7);
    auto check = [&](float depth) {
        bool same = false;
        CInstance* last = index.LastNotAbove(depth, &same);
        auto it = model.upper_bound(depth);
        if (it == model.begin()) {
            EXPECT_EQ(last, nullptr) << depth;
            EXPECT_FALSE(same);
        } else {
            EXPECT_EQ(last, std::prev(it)->second) << depth;
            EXPECT_EQ(same, std::prev(it)->first == depth) << depth;
        }
        CInstance** found = index.Find(depth);
        auto at = model.find(depth);
        ASSERT_EQ(found != nullptr, at != model.end()) << depth;
        if (found != nullptr) EXPECT_EQ(*found, at->second);
    };
    for (int32_t round = 0; round < 3; ++round) {
        // Grows to hundreds of depths (many runs), then mostly shrinks to nothing.
        for (uint32_t k = 0; k < 6000; ++k) {
            const int32_t span = round == 1 ? 40 : 2000;
            float depth = float(int32_t(rng() % uint32_t(span)) - span / 2);
            if (depth == 0.0f && (rng() & 1) != 0) depth = -0.0f;
            const bool grow = k < 3000 ? rng() % 4 != 0 : rng() % 4 == 0;
            if (grow) {
                index.Set(depth, stand_in(k));
                model[depth] = stand_in(k);
            } else {
                index.Erase(depth);
                model.erase(depth);
            }
            check(depth);
            check(depth + 0.5f);
            check(depth - 0.5f);
        }
        for (auto& [depth, instance] : std::map<float, CInstance*>(model)) {
            index.Erase(depth);
            model.erase(depth);
            check(depth);
        }
        check(0.0f);
    }
    // A rebuild appends an ascending walk: equal neighbours leave the later one.
    index.Clear();
    model.clear();
    for (uint32_t k = 0; k < 1000; ++k) {
        const float depth = float(k / 3);
        index.Append(depth, stand_in(k));
        model[depth] = stand_in(k);
    }
    for (float depth = -2.0f; depth < 340.0f; depth += 0.5f) check(depth);
}

}  // namespace
}  // namespace world_test
