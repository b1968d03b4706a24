// The runner's lists of instances outside the object lists: the three change lists that the
// active-list update applies after each phase (activation, depth, object), the room's
// depth-sorted instance lists (active and deactivated), and the view of the running room that the
// instance code and event dispatch need.
//
// Ownership: the change lists own their pointer arrays, not the instances. A RoomInstanceList is
// intrusive (CInstance::roomNext / roomPrev); it belongs to its Room and borrows the instances.
// RunningRoomView is filled by the room code at room start and cleared at room end; it borrows
// the running room's lists.
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/large_page_allocator.h"
#include "world/instance_tree.h"

class CInstance;
struct Room;

// A growable array of instance pointers {items, capacity, count}, growing by doubling.
//
// A change list has a membership bit (`memberBit`, one of the bits of CInstance::changeLists)
// that is set exactly while the instance is in it, so adding an instance already present and
// removing one that is absent cost nothing. Arrays without a bit (memberBit 0) search.
struct InstanceArray {
    CInstance** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    uint8_t memberBit = 0;

    // Empties the array (the membership bits of its non-null entries are cleared).
    void Clear();
    // Drops the array without touching its entries (for a reset after the instances are gone).
    void Free();
    // Index of `instance`, or -1.
    int32_t Find(const CInstance* instance) const;
    // Removes every entry of `instance` (order kept).
    void Remove(const CInstance* instance);
    bool Contains(const CInstance* instance) const;
};
// Appends the instance unless it is already present; returns its index.
int32_t InstanceArray_AddUnique(InstanceArray* array, CInstance* instance);

extern InstanceArray ActivationChangeList;  // deactivated flag changed: move between room lists
extern InstanceArray DepthChangeList;       // depth changed: re-sort
extern InstanceArray ObjectChangeList;      // object changed during this step
// Tell the instance listings to rebuild their cached arrays.
extern bool DeactivatedListStale;
extern bool ActiveListStale;

// The last instance of each sort depth of an ascending room list, ordered by depth: sorted runs
// of up to kRun depths (each run two small arrays) under an array of the runs' first depths. A
// look-up is two binary searches over a few cache lines, where a tree of nodes would take a
// memory access per level once it outgrows the caches. Depths compare as floats (-0 and 0 are
// one depth); NaN is never stored.
class DepthIndex {
public:
    DepthIndex();
    ~DepthIndex();
    DepthIndex(const DepthIndex&) = delete;
    DepthIndex& operator=(const DepthIndex&) = delete;

    void Clear();
    // The instance of the greatest depth not greater than `depth`, or null; `same` tells whether
    // its depth equals `depth`. `following`, when given, receives the entry of the least depth
    // greater than `depth` (null when none).
    CInstance* LastNotAbove(float depth, bool* same, CInstance** following = nullptr) const;
    // The entry of `depth`, or null.
    CInstance** Find(float depth);
    // Makes `instance` the entry of `depth` (adding the depth when missing).
    void Set(float depth, CInstance* instance);
    void Erase(float depth);
    // Set for a depth not less than every depth held (one pass over an ascending list).
    void Append(float depth, CInstance* instance);

private:
    static constexpr int32_t kRun = 64;
    struct Run {
        int32_t count = 0;
        float depths[kRun];
        CInstance* instances[kRun];
    };
    // The run that holds or would hold `depth`, and the place in it of the first greater depth.
    void locate(float depth, size_t* run, int32_t* at) const;
    void split(size_t run);
    void remove_run(size_t run);

    std::vector<float> firsts_;  // first depth of each run
    std::vector<Run*> runs_;     // owned
    // The last look-up (locate's answer for lastDepth_, compared bit for bit), while the depths
    // held have not changed since.
    mutable float lastDepth_ = 0.0f;
    mutable size_t lastRun_ = 0;
    mutable int32_t lastAt_ = 0;
    mutable bool lastValid_ = false;
};

// A room's instance list linked through CInstance::roomNext / roomPrev; CInstance::roomList
// names the list an instance is on, so membership is one comparison.
//
// Depth order: InsertByDepth puts an instance after the last instance (walking from the tail,
// the first met) whose sort depth is not greater than its depth, or at the head. While the list
// is in ascending sort depth with no NaN (the usual case: only InsertByDepth fills it) that place
// is found in an ordered index of the last instance of each sort depth; otherwise the walk runs.
// The list counts its out-of-order neighbour pairs and its NaN sort depths to know which case
// holds.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;

    RoomInstanceList() = default;
    RoomInstanceList(const RoomInstanceList&) = delete;
    RoomInstanceList& operator=(const RoomInstanceList&) = delete;

    void Append(CInstance* instance);
    // Unlinks the instance (it must be on this list).
    void Unlink(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    // Walking from the tail towards the head, inserts after the first instance whose sort depth is
    // not greater than the instance's depth, or at the head; the sort depth becomes its depth.
    void InsertByDepth(CInstance* instance);
    // Fetches the instances beside the place that InsertByDepth would give an instance of `depth`
    // now, for a caller with other work to do before the insertion (nothing for a short list or
    // when the place is not found in the depth index).
    void PrefetchPlace(float depth) const;
    // A newcomer of a merge: its depth, that depth as an unsigned sort key, the instance.
    struct DepthKey {
        float depth;
        uint32_t bits;
        CInstance* instance;
    };
    // The keys of many instances; the merge reads them in sorted order, all over the array.
    using DepthKeys = std::vector<DepthKey, platform::LargePageAllocator<DepthKey>>;
    // The key of an instance (reads its depth).
    static DepthKey key_of(CInstance* instance);
    // InsertByDepth of each key's instance in turn (the result is the same; many at once are
    // merged in one pass).
    void InsertAllByDepth(DepthKeys& keys);
    // Unlink of each of the instances (all on this list, each once), then InsertByDepth of each
    // in turn; the same result, many at once in one pass.
    void ReinsertByDepth(CInstance* const* instances, int32_t n);
    // ReinsertByDepth of the instances of the change list `changes` (in its order) that are on
    // this list and have none of `skipFlags`; empties `changes` (clearing its membership bits).
    void ApplyDepthChanges(InstanceArray& changes, uint32_t skipFlags);
    // The instances in list order, as an array. Kept up to date while the list only grows at its
    // tail or is merged anew (the usual ways of filling it); made again by a walk of the list when
    // it is asked for after other changes. A loop over it can fetch instances ahead, which a walk
    // along the links (in depth order, random in memory) cannot. Valid until the list changes.
    const std::vector<CInstance*>& Ordered();
    // Stops keeping the depth index up to date (for a list about to be emptied): removals no
    // longer touch it, and InsertByDepth makes it anew when it next needs it. Order and places are
    // as before.
    void DropDepthIndex() { indexStale_ = true; }

private:
    bool sorted() const { return descents_ == 0 && nans_ == 0; }
    void link_after(CInstance* after, CInstance* instance);
    void forget_pair(const CInstance* a, const CInstance* b);
    void count_pair(const CInstance* a, const CInstance* b);
    void rebuild_index();
    // The keys of `n` instances, in their order.
    static DepthKeys keys_of(CInstance* const* instances, int32_t n);
    // Whether a merge stands for the keys' insertions one after another: enough of them, no NaN.
    static bool mergeable(const DepthKeys& keys);
    // ReinsertByDepth of the keys' instances, in the keys' order.
    void reinsert(DepthKeys& keys);
    // Links `residents` (ascending, in list order) and the newcomers (keys in the order of their
    // insertion) as one insertion after another would place them; the list is made anew.
    void merge(const std::vector<CInstance*>& residents, DepthKeys& keys);

    std::vector<CInstance*> order_;  // the list in order while orderValid_
    bool orderValid_ = true;
    int32_t descents_ = 0;  // neighbour pairs a, b with !(a.sortDepth <= b.sortDepth)
    int32_t nans_ = 0;      // instances whose sort depth is NaN
    bool indexStale_ = false;
    DepthIndex lastOfDepth_;  // sort depth -> the last instance with it
};

// Takes the instance out of the room list it is on (nothing when it is on none).
void RoomInstanceList_UnlinkAny(CInstance* instance);

namespace world {

// The record of the current room: the one place that says which room runs. CurrentRoom and
// CurrentRoomIndex name its room and index; the runtime's error reports read the index through
// the installed world (runtime/instance_world.h). world::set_current_room (world/room_lifecycle.h)
// fills it; instance code and event dispatch reach the room's lists through it. `active` is null
// when no room is current.
struct RunningRoomView {
    Room* room = nullptr;
    RoomInstanceList* active = nullptr;
    RoomInstanceList* deactivated = nullptr;
    int32_t index = -1;
};
RunningRoomView& running_room();
inline bool room_is_current() { return running_room().active != nullptr; }

// Whether the world uses layers (data header generation 2 or more): instances sit on layers,
// object changes keep the depth.
bool layers_enabled();
void set_layers_enabled(bool on);

}  // namespace world

// The running room (null before the first room) and its index (the builtin variable `room`): the
// room and index of world::running_room(), under the names the room code uses.
extern Room*& CurrentRoom;
extern int32_t& CurrentRoomIndex;

// Takes a freed or departing instance out of the runner's lists: the room's active and deactivated
// lists (whichever holds it) and the three change lists.
void Run_RemoveFromInstanceLists(CInstance* instance);

// The spatial-index calls that instance setters make (InstanceTree_MarkMoved, InstanceTree_Remove,
// TreeTracksAllInstances) are declared in world/instance_tree.h.
