// The change lists, the room's intrusive instance lists and the record of the current room.
//
// Room list invariant: an instance is on at most one room list at a time, the one its roomList
// names; roomNext / roomPrev are null at the ends. The active list is in ascending sort depth
// when built by InsertByDepth. The depth index (lastOfDepth_) is kept up to date only while the
// list is ascending without NaN; otherwise it is marked stale and made again when it is next
// needed in that state.
#include "world/instance_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "data/game_header.h"
#include "platform/large_page_allocator.h"
#include "platform/prefetch.h"
#include "runtime/game_generation.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/object_definition.h"

InstanceArray ActivationChangeList{nullptr, 0, 0, 0x1};
InstanceArray DepthChangeList{nullptr, 0, 0, 0x2};
InstanceArray ObjectChangeList{nullptr, 0, 0, 0x4};
bool DeactivatedListStale = false;
bool ActiveListStale = false;

namespace {

world::RunningRoomView g_runningRoom;
int8_t g_layersOverride = -1;  // -1 follows the data header, else 0 / 1

}  // namespace

Room*& CurrentRoom = g_runningRoom.room;
int32_t& CurrentRoomIndex = g_runningRoom.index;

// ---- InstanceArray ----

void InstanceArray::Clear()
{
    // Many entries are random in memory: each one's line is fetched a few entries ahead.
    constexpr int32_t kAhead = 32;
    if (memberBit != 0)
        for (int32_t i = 0; i < count; ++i) {
            if (i + kAhead < count && items[i + kAhead] != nullptr) platform::prefetch_line(&items[i + kAhead]->changeLists);
            if (items[i] != nullptr) items[i]->changeLists &= uint8_t(~memberBit);
        }
    count = 0;
}

void InstanceArray::Free()
{
    if (items != nullptr) QX_FREE(items);
    items = nullptr;
    capacity = count = 0;
}

int32_t InstanceArray::Find(const CInstance* instance) const
{
    if (memberBit != 0 && instance != nullptr && (instance->changeLists & memberBit) == 0) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == instance) return i;
    return -1;
}

bool InstanceArray::Contains(const CInstance* instance) const { return Find(instance) >= 0; }

void InstanceArray::Remove(const CInstance* instance)
{
    if (memberBit != 0 && instance != nullptr && (instance->changeLists & memberBit) == 0) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (items[i] != instance) items[kept++] = items[i];
    count = kept;
    if (memberBit != 0 && instance != nullptr) const_cast<CInstance*>(instance)->changeLists &= uint8_t(~memberBit);
}

int32_t InstanceArray_AddUnique(InstanceArray* array, CInstance* instance)
{
    // With a membership bit only an instance already present is searched for.
    if (array->memberBit == 0 || (instance->changeLists & array->memberBit) != 0) {
        const int32_t found = array->Find(instance);
        if (found >= 0) return found;
    }
    if (array->count == array->capacity) {
        const int32_t capacity = array->capacity == 0 ? 8 : array->capacity * 2;
        void* block = QX_ALLOC(sizeof(CInstance*) * size_t(capacity), false);
        if (array->items != nullptr) {
            std::memcpy(block, array->items, sizeof(CInstance*) * size_t(array->count));
            QX_FREE(array->items);
        }
        array->items = static_cast<CInstance**>(block);
        array->capacity = capacity;
    }
    array->items[array->count] = instance;
    instance->changeLists |= array->memberBit;
    return array->count++;
}

// ---- DepthIndex ----

DepthIndex::DepthIndex() = default;

DepthIndex::~DepthIndex() { Clear(); }

void DepthIndex::Clear()
{
    lastValid_ = false;
    for (Run* run : runs_) delete run;
    runs_.clear();
    firsts_.clear();
}

namespace {

// The place in ascending [first, first + n) of the first value greater than `value`, without a
// branch on the comparisons (a conditional move each halving): with places spread at random the
// branches of a plain binary search are mispredicted about every second step.
size_t first_greater(const float* first, size_t n, float value)
{
    const float* from = first;
    while (n > 1) {
        const size_t half = n / 2;
        from = from[half - 1] <= value ? from + half : from;
        n -= half;
    }
    return size_t(from - first) + size_t(n == 1 && *from <= value);
}

}  // namespace

void DepthIndex::locate(float depth, size_t* run, int32_t* at) const
{
    // A creation looks its depth up up to three times in a row (the fetch ahead of its place, the
    // place, the new entry): the last answer stands until the index changes.
    if (lastValid_ && std::memcmp(&lastDepth_, &depth, sizeof depth) == 0) {
        *run = lastRun_;
        *at = lastAt_;
        return;
    }
    size_t r = first_greater(firsts_.data(), firsts_.size(), depth);
    if (r > 0) --r;
    const Run& in = *runs_[r];
    // A run's depths are a few lines that the search reads one after another: all are asked for
    // at once (with many runs they are out of the nearer caches).
    const char* from = reinterpret_cast<const char*>(&in);
    const char* end = reinterpret_cast<const char*>(in.depths + in.count);
    for (const char* line = from; line < end; line += 64) platform::prefetch_line(line);
    platform::prefetch_line(end - 1);
    *run = r;
    *at = int32_t(first_greater(in.depths, size_t(in.count), depth));
    lastDepth_ = depth;
    lastRun_ = r;
    lastAt_ = *at;
    lastValid_ = true;
}

CInstance* DepthIndex::LastNotAbove(float depth, bool* same, CInstance** following) const
{
    *same = false;
    if (following != nullptr) *following = nullptr;
    if (runs_.empty()) return nullptr;
    size_t r;
    int32_t at;
    locate(depth, &r, &at);
    if (following != nullptr) {
        if (at < runs_[r]->count) *following = runs_[r]->instances[at];
        else if (r + 1 < runs_.size()) *following = runs_[r + 1]->instances[0];
    }
    // Only the first run can start above the depth; a later one starts at or below it.
    if (at == 0) return nullptr;
    *same = runs_[r]->depths[at - 1] == depth;
    return runs_[r]->instances[at - 1];
}

CInstance** DepthIndex::Find(float depth)
{
    if (runs_.empty()) return nullptr;
    size_t r;
    int32_t at;
    locate(depth, &r, &at);
    if (at == 0 || runs_[r]->depths[at - 1] != depth) return nullptr;
    return &runs_[r]->instances[at - 1];
}

void DepthIndex::split(size_t run)
{
    lastValid_ = false;
    Run* low = runs_[run];
    auto* high = new Run;
    high->count = kRun / 2;
    std::memcpy(high->depths, low->depths + kRun / 2, sizeof(float) * (kRun / 2));
    std::memcpy(high->instances, low->instances + kRun / 2, sizeof(CInstance*) * (kRun / 2));
    low->count = kRun / 2;
    runs_.insert(runs_.begin() + std::ptrdiff_t(run + 1), high);
    firsts_.insert(firsts_.begin() + std::ptrdiff_t(run + 1), high->depths[0]);
}

void DepthIndex::remove_run(size_t run)
{
    lastValid_ = false;
    delete runs_[run];
    runs_.erase(runs_.begin() + std::ptrdiff_t(run));
    firsts_.erase(firsts_.begin() + std::ptrdiff_t(run));
}

void DepthIndex::Set(float depth, CInstance* instance)
{
    if (runs_.empty()) {
        runs_.push_back(new Run);
        firsts_.push_back(depth);
    }
    size_t r;
    int32_t at;
    locate(depth, &r, &at);
    Run* run = runs_[r];
    if (at > 0 && run->depths[at - 1] == depth) {
        run->instances[at - 1] = instance;
        return;
    }
    lastValid_ = false;  // a depth joins: places after it move
    if (run->count == kRun) {
        split(r);
        if (at > kRun / 2) {
            at -= kRun / 2;
            run = runs_[++r];
        }
    }
    const int32_t tail = run->count - at;
    std::memmove(run->depths + at + 1, run->depths + at, sizeof(float) * size_t(tail));
    std::memmove(run->instances + at + 1, run->instances + at, sizeof(CInstance*) * size_t(tail));
    run->depths[at] = depth;
    run->instances[at] = instance;
    ++run->count;
    if (at == 0) firsts_[r] = depth;
}

void DepthIndex::Erase(float depth)
{
    if (runs_.empty()) return;
    size_t r;
    int32_t at;
    locate(depth, &r, &at);
    Run* run = runs_[r];
    if (at == 0 || run->depths[at - 1] != depth) return;
    lastValid_ = false;
    --at;
    const int32_t tail = run->count - at - 1;
    std::memmove(run->depths + at, run->depths + at + 1, sizeof(float) * size_t(tail));
    std::memmove(run->instances + at, run->instances + at + 1, sizeof(CInstance*) * size_t(tail));
    --run->count;
    if (run->count == 0) remove_run(r);
    else if (at == 0) firsts_[r] = run->depths[0];
}

void DepthIndex::Append(float depth, CInstance* instance)
{
    lastValid_ = false;
    Run* last = runs_.empty() ? nullptr : runs_.back();
    if (last != nullptr && last->depths[last->count - 1] == depth) {
        last->instances[last->count - 1] = instance;
        return;
    }
    if (last == nullptr || last->count == kRun) {
        last = new Run;
        runs_.push_back(last);
        firsts_.push_back(depth);
    }
    last->depths[last->count] = depth;
    last->instances[last->count] = instance;
    ++last->count;
}

// ---- RoomInstanceList ----

namespace {

// A neighbour pair that InsertByDepth's walk would not treat as ascending.
bool out_of_order(const CInstance* a, const CInstance* b) { return !(a->sortDepth <= b->sortDepth); }

// Fewer instances than this at once are inserted one by one.
constexpr int32_t kMergeMinimum = 64;

// The keys of many instances are read this many instances ahead of their use.
constexpr int32_t kKeyAhead = 32;

}  // namespace

void RoomInstanceList::forget_pair(const CInstance* a, const CInstance* b)
{
    if (a != nullptr && b != nullptr && out_of_order(a, b)) --descents_;
}

void RoomInstanceList::count_pair(const CInstance* a, const CInstance* b)
{
    if (a != nullptr && b != nullptr && out_of_order(a, b)) ++descents_;
}

void RoomInstanceList::link_after(CInstance* after, CInstance* instance)
{
    if (orderValid_) {
        if (after == tail) order_.push_back(instance);
        else orderValid_ = false;
    }
    CInstance* next = after != nullptr ? after->roomNext : head;
    forget_pair(after, next);
    count_pair(after, instance);
    count_pair(instance, next);
    instance->roomPrev = after;
    instance->roomNext = next;
    if (after != nullptr) after->roomNext = instance;
    else head = instance;
    if (next != nullptr) next->roomPrev = instance;
    else tail = instance;
    instance->roomList = this;
    if (std::isnan(instance->sortDepth)) ++nans_;
    ++count;
}

void RoomInstanceList::rebuild_index()
{
    lastOfDepth_.Clear();
    for (CInstance* i = head; i != nullptr; i = i->roomNext) lastOfDepth_.Append(i->sortDepth, i);
    indexStale_ = false;
}

void RoomInstanceList::Append(CInstance* instance)
{
    // Appending fills the deactivated list, whose places are never looked up by depth: the index
    // is left to be made when InsertByDepth first needs it.
    link_after(tail, instance);
    indexStale_ = true;
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    CInstance* prev = instance->roomPrev;
    CInstance* next = instance->roomNext;
    if (orderValid_) {
        if (instance == tail) order_.pop_back();
        else orderValid_ = false;
    }
    if (sorted() && !indexStale_) {
        CInstance** last = lastOfDepth_.Find(instance->sortDepth);
        if (last != nullptr && *last == instance) {
            if (prev != nullptr && prev->sortDepth == instance->sortDepth) *last = prev;
            else lastOfDepth_.Erase(instance->sortDepth);
        }
    }
    forget_pair(prev, instance);
    forget_pair(instance, next);
    count_pair(prev, next);
    if (std::isnan(instance->sortDepth)) --nans_;
    if (prev != nullptr) prev->roomNext = next;
    else head = next;
    if (next != nullptr) next->roomPrev = prev;
    else tail = prev;
    instance->roomNext = instance->roomPrev = nullptr;
    instance->roomList = nullptr;
    --count;
    if (count == 0) {
        order_.clear();
        orderValid_ = true;
        descents_ = nans_ = 0;
        lastOfDepth_.Clear();
        indexStale_ = false;
    } else if (!sorted()) {
        indexStale_ = true;
    }
}

const std::vector<CInstance*>& RoomInstanceList::Ordered()
{
    if (!orderValid_) {
        order_.clear();
        order_.reserve(size_t(count));
        for (CInstance* i = head; i != nullptr; i = i->roomNext) order_.push_back(i);
        orderValid_ = true;
    }
    return order_;
}

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    return instance != nullptr && instance->roomList == this;
}

void RoomInstanceList::InsertByDepth(CInstance* instance)
{
    const float depth = instance->depth;
    CInstance* after;
    if (sorted() && !std::isnan(depth)) {
        if (indexStale_) rebuild_index();
        bool same = false;
        CInstance* following = nullptr;
        after = lastOfDepth_.LastNotAbove(depth, &same, &following);
        // The link reads the instance before the new place and the one after it, which with many
        // instances are two memory accesses, one waiting for the other. The one after is the
        // first of the next greater depth: the index holds the last of that depth, the same
        // instance while the depth has one (as when depths are spread), so both are fetched now.
        if (after != nullptr) platform::prefetch_line(&after->object);
        if (following != nullptr) platform::prefetch_line(&following->object);
        instance->sortDepth = depth;
        link_after(after, instance);
        // The new instance is the last of its sort depth.
        if (!sorted()) indexStale_ = true;
        else lastOfDepth_.Set(depth, instance);
        return;
    }
    after = tail;
    while (after != nullptr && after->sortDepth > depth) after = after->roomPrev;
    instance->sortDepth = depth;
    link_after(after, instance);
    // The new instance follows every instance of its sort depth, whichever path found its place.
    if (!sorted()) indexStale_ = true;
    else if (!indexStale_) lastOfDepth_.Set(depth, instance);
}

void RoomInstanceList::PrefetchPlace(float depth) const
{
    // A shorter list's lines (the links are on one line per instance) fit in a core's 1 MB cache,
    // where the look-up would cost more than it saves.
    constexpr int32_t kPrefetchPlaceMinimum = 16384;
    if (count < kPrefetchPlaceMinimum || !sorted() || indexStale_ || std::isnan(depth)) return;
    bool same = false;
    CInstance* following = nullptr;
    const CInstance* after = lastOfDepth_.LastNotAbove(depth, &same, &following);
    if (after != nullptr) platform::prefetch_line(&after->object);
    if (following != nullptr) platform::prefetch_line(&following->object);
}

namespace {

using DepthKey = RoomInstanceList::DepthKey;
using DepthKeys = RoomInstanceList::DepthKeys;

// A scratch bit of CInstance::changeLists: the instance is being re-inserted.
constexpr uint8_t kReinsertingBit = 0x80;

// An unsigned key in the order of the (non-NaN) float; -0 and 0 share a key, as they compare equal.
uint32_t radix_key(float depth)
{
    if (depth == 0.0f) depth = 0.0f;
    uint32_t u;
    std::memcpy(&u, &depth, sizeof u);
    return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
}

// The sort's word arrays: each pass scatters its words over the whole array, so they are kept in
// large pages (one translation entry for 2 MB instead of one for each 4 KB).
using SortWords = std::vector<uint64_t, platform::LargePageAllocator<uint64_t>>;

// Scratch arrays of the merges (main thread only), kept between updates so that a step with many
// depth changes does not allocate and fault in fresh memory each time.
struct MergeScratch {
    SortWords sortA, sortB;  // (sort key << 32) | index of the key
    DepthKeys changed;       // the keys of ApplyDepthChanges
    size_t counts[3][2048];  // the radix sort's digit counts
};
MergeScratch& merge_scratch()
{
    static MergeScratch* scratch = new MergeScratch;
    return *scratch;
}

// The indexes of the keys sorted by depth, keeping their given order among equal depths: each
// key's index joins its sort key in one 64-bit word, so that the words' order is that order. Many
// keys are sorted by a least-significant-digit radix sort of the sort keys (digits of 11, 11 and
// 10 bits; all three counted in one pass, a digit that every key shares is skipped), few by the
// library's sort. The result is in the low 32 bits of the returned words.
const SortWords& sort_by_depth(const DepthKeys& keys)
{
    MergeScratch& s = merge_scratch();
    const size_t n = keys.size();
    SortWords& a = s.sortA;
    a.resize(n);
    for (size_t j = 0; j < n; ++j) a[j] = (uint64_t(keys[j].bits) << 32) | uint64_t(j);
    if (n < 1024) {
        std::sort(a.begin(), a.end());
        return a;
    }
    SortWords& b = s.sortB;
    b.resize(n);
    constexpr int32_t kShifts[3] = {32, 43, 54};
    size_t (&counts)[3][2048] = s.counts;
    std::memset(counts, 0, sizeof counts);
    for (const uint64_t v : a) {
        ++counts[0][(v >> 32) & 0x7FF];
        ++counts[1][(v >> 43) & 0x7FF];
        ++counts[2][v >> 54];
    }
    SortWords* from = &a;
    SortWords* to = &b;
    for (int32_t d = 0; d < 3; ++d) {
        const int32_t shift = kShifts[d];
        size_t* c = counts[d];
        if (c[((*from)[0] >> shift) & 0x7FF] == n) continue;  // one digit for every key: order kept
        size_t at = 0;
        for (size_t k = 0; k < 2048; ++k) {
            const size_t m = c[k];
            c[k] = at;
            at += m;
        }
        for (const uint64_t v : *from) (*to)[c[(v >> shift) & 0x7FF]++] = v;
        std::swap(from, to);
    }
    return *from;
}

}  // namespace

RoomInstanceList::DepthKeys RoomInstanceList::keys_of(CInstance* const* instances, int32_t n)
{
    DepthKeys keys(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t k = 0; k < n; ++k) {
        if (k + kKeyAhead < n) platform::prefetch_line(&instances[k + kKeyAhead]->depth);
        keys[size_t(k)] = key_of(instances[k]);
    }
    return keys;
}

RoomInstanceList::DepthKey RoomInstanceList::key_of(CInstance* instance)
{
    const float depth = instance->depth;
    return DepthKey{depth, std::isnan(depth) ? 0u : radix_key(depth), instance};
}

bool RoomInstanceList::mergeable(const DepthKeys& keys)
{
    if (keys.size() < size_t(kMergeMinimum)) return false;
    for (const DepthKey& k : keys)
        if (std::isnan(k.depth)) return false;
    return true;
}

void RoomInstanceList::merge(const std::vector<CInstance*>& residents, DepthKeys& keys)
{
    // One insertion after another into an ascending list puts every newcomer after the residents
    // of a sort depth not greater than its depth and after the earlier newcomers of its depth:
    // the newcomers stably sorted by depth, merged behind the residents of equal depth.
    const SortWords& sorted = sort_by_depth(keys);
    CInstance* prev = nullptr;
    order_.clear();
    order_.reserve(residents.size() + keys.size());
    orderValid_ = true;
    auto append = [&](CInstance* instance) {
        order_.push_back(instance);
        instance->roomPrev = prev;
        if (prev != nullptr) prev->roomNext = instance;
        else head = instance;
        instance->roomList = this;
        prev = instance;
    };
    // In sorted order the keys and their instances are random in memory: both are fetched ahead,
    // the key first, its instance once the key has arrived; the residents (in list order, random
    // in memory too) as they are taken.
    constexpr size_t kAhead = 32;
    size_t r = 0;
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (k + 2 * kAhead < sorted.size()) platform::prefetch_line(&keys[uint32_t(sorted[k + 2 * kAhead])]);
        if (k + kAhead < sorted.size()) platform::prefetch_line(&keys[uint32_t(sorted[k + kAhead])].instance->depth);
        const DepthKey& key = keys[uint32_t(sorted[k])];
        while (r < residents.size() && residents[r]->sortDepth <= key.depth) {
            if (r + kAhead < residents.size()) platform::prefetch_line(&residents[r + kAhead]->depth);
            append(residents[r++]);
        }
        key.instance->sortDepth = key.depth;
        append(key.instance);
    }
    while (r < residents.size()) append(residents[r++]);
    tail = prev;
    if (prev != nullptr) prev->roomNext = nullptr;
    count = int32_t(residents.size() + keys.size());
    descents_ = nans_ = 0;
    indexStale_ = true;
}

void RoomInstanceList::InsertAllByDepth(DepthKeys& keys)
{
    if (!sorted() || !mergeable(keys)) {
        for (const DepthKey& k : keys) InsertByDepth(k.instance);
        return;
    }
    const std::vector<CInstance*> residents = Ordered();
    merge(residents, keys);
}

void RoomInstanceList::ReinsertByDepth(CInstance* const* instances, int32_t n)
{
    DepthKeys keys = keys_of(instances, n);
    reinsert(keys);
}

void RoomInstanceList::ApplyDepthChanges(InstanceArray& changes, uint32_t skipFlags)
{
    // One pass over the changed instances reads all that the re-sort needs of each (the room list,
    // the flags, the depth) and clears its membership bit, fetching a few instances ahead: with
    // many instances each of these is a memory access (all on the instance's first line).
    DepthKeys& keys = merge_scratch().changed;
    keys.clear();
    keys.reserve(size_t(changes.count));
    for (int32_t k = 0; k < changes.count; ++k) {
        if (k + kKeyAhead < changes.count && changes.items[k + kKeyAhead] != nullptr)
            platform::prefetch_line(&changes.items[k + kKeyAhead]->depth);
        CInstance* i = changes.items[k];
        if (i == nullptr) continue;
        i->changeLists &= uint8_t(~changes.memberBit);
        if (i->roomList == this && (i->instanceFlags & skipFlags) == 0) keys.push_back(key_of(i));
    }
    changes.count = 0;
    reinsert(keys);
}

void RoomInstanceList::reinsert(DepthKeys& keys)
{
    const int32_t n = int32_t(keys.size());
    if (mergeable(keys)) {
        // The instances that stay, in list order; a merge stands for the insertions only when
        // they are ascending. When every instance moves none stays, and the list is not walked.
        std::vector<CInstance*> residents;
        bool ascending = true;
        if (n < count) {
            for (const DepthKey& k : keys) k.instance->changeLists |= kReinsertingBit;
            residents.reserve(size_t(count - n));
            for (CInstance* i = head; i != nullptr; i = i->roomNext) {
                if ((i->changeLists & kReinsertingBit) != 0) continue;
                if (std::isnan(i->sortDepth) || (!residents.empty() && residents.back()->sortDepth > i->sortDepth))
                    ascending = false;
                residents.push_back(i);
            }
            for (const DepthKey& k : keys) k.instance->changeLists &= uint8_t(~kReinsertingBit);
        }
        if (ascending) {
            merge(residents, keys);
            return;
        }
    }
    for (const DepthKey& k : keys) Unlink(k.instance);
    for (const DepthKey& k : keys) InsertByDepth(k.instance);
}

void RoomInstanceList_UnlinkAny(CInstance* instance)
{
    if (instance != nullptr && instance->roomList != nullptr) instance->roomList->Unlink(instance);
}

// ---- running room ----

namespace world {

RunningRoomView& running_room() { return g_runningRoom; }

bool layers_enabled() { return g_layersOverride >= 0 ? g_layersOverride != 0 : runtime::second_generation(); }
void set_layers_enabled(bool on) { g_layersOverride = on ? 1 : 0; }

}  // namespace world

void Run_RemoveFromInstanceLists(CInstance* instance)
{
    RoomInstanceList_UnlinkAny(instance);
    ActivationChangeList.Remove(instance);
    DepthChangeList.Remove(instance);
    ObjectChangeList.Remove(instance);
}
