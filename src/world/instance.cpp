// CInstance: construction, collector slots, end of life, copy, object change and activation.
//
// End of life runs on the main thread: the collector calls ClearWeakRefs on a dead instance on
// the main thread before it queues it, and that call takes the instance out of the world (lists,
// spatial index, object lists, id map) and releases its attachments. The destructor repeats
// those steps only when they have not run, so a destructor that runs on the collector's worker
// thread touches nothing but the instance itself.
#include "world/instance.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/virtual_memory.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/instance_pages.h"
#include "runtime/memory_manager.h"
#include "runtime/script_ref.h"
#include "world/address_order_sweep.h"
#include "world/event_dispatch.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_table.h"

namespace {

QXObjectBase* g_instancePrototype = nullptr;
int32_t g_instancePrototypeRoots = -1;  // GC_RootsDroppedCount() when it was made
int32_t g_instanceSlotCount = 0;
world::InstanceServices g_services;

// The shared "[[Instance]]" prototype, made on first use and rooted. It lives until the collector
// drops its roots (a reset that frees everything, the world's among them, or the shut-down), and
// is made again after that. Its registry slot says nothing: the collector moves survivors down
// into freed slots, and a struct made after a reset can take the slot and the memory of the one
// before.
QXObjectBase* instance_prototype()
{
    if (g_instancePrototype != nullptr && g_instancePrototypeRoots == GC_RootsDroppedCount()) return g_instancePrototype;
    g_instancePrototype = Struct_NewMethodPrototype();
    g_instancePrototype->className = "[[Instance]]";
    g_instancePrototypeRoots = GC_RootsDroppedCount();
    return g_instancePrototype;
}

}  // namespace

namespace world {
InstanceServices& instance_services() { return g_services; }
int32_t instance_slot_count() { return g_instanceSlotCount; }
void set_instance_slot_count(int32_t count) { g_instanceSlotCount = count > 0 ? count : 0; }
}  // namespace world

// ---- construction ----

// Instances are cells of large blocks, kept for reuse (never returned, like the memory manager's
// pools). Blocks after the first are 2 MB large pages (with many instances a walk in depth order
// jumps across all of them: one address translation per large page instead of one per 4 KB).
//
// A free cell is a bit of its block's map, and cells are handed out in address order: a sweep
// through the blocks from where the last one was found, so that instances made one after another
// lie one after another in memory, fresh blocks or not. Instances leave in depth order, random in
// memory; a list of freed cells would hand them out again in that order, and a walk over the next
// room's instances in creation order would then jump a line or more an instance instead of
// streaming through memory the processor fetches ahead. The collector's worker frees instances
// too, hence the lock. Sanitizer builds give every instance a block of its own, so that the
// sanitizer sees each one's end and its release.
namespace {

constexpr size_t kInstanceCellsPerBlock = 256;

// The collector's pointer sets (the keep-alive container, the remembered sets) give an object its
// place by the line number of its address (64-byte lines) modulo their capacity, a power of two.
// A large page is 32768 lines: cells at the same offset of two large pages would take the same
// place in every set of up to 32768 entries, and in a larger set whenever the pages are a
// multiple of (capacity / 32768) pages apart, so that with many pages each look-up walks a run of
// entries. The cells of a large page start (page number modulo the cell's length in lines) lines
// into it instead: two pages that would share places then put their cells a different number of
// lines into the stretch of places, which no cell's length in lines can make up, unless their
// shifts are equal (pages a multiple of 11 x (capacity / 32768) apart for 11-line cells). The
// page's spare end holds the shift.
constexpr size_t kCellLines = sizeof(CInstance) / 64;
static_assert(sizeof(CInstance) % 64 == 0, "cells are whole lines");
static_assert(platform::kLargePageBytes % sizeof(CInstance) >= (kCellLines - 1) * 64,
              "a large page has room for the shift of its cells");

size_t large_block_shift(const void* start)
{
    return (reinterpret_cast<uintptr_t>(start) / platform::kLargePageBytes) % kCellLines * 64;
}

struct CellBlock {
    char* start = nullptr;
    size_t freeCount = 0;
    std::vector<uint64_t> free;  // bit set: the cell is free

    const void* base() const { return start; }
    uint64_t* free_map() { return free.data(); }
    size_t map_words() const { return free.size(); }
};

class InstanceCells {
public:
    void* take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (sweep_.free_count() == 0) add_block();
        const auto [block, index] = sweep_.take();
        return block->start + index * sizeof(CInstance);
    }

    void give(void* cell)
    {
        std::lock_guard<std::mutex> guard(lock_);
        CellBlock* block = sweep_.holding(cell);
        sweep_.give(block, size_t(static_cast<char*>(cell) - block->start) / sizeof(CInstance));
    }

private:
    void add_block()
    {
        // The first block is small; later ones are large pages.
        const bool large = made_ > 0;
        const size_t cells = large ? platform::kLargePageBytes / sizeof(CInstance) : kInstanceCellsPerBlock;
        const size_t bytes = large ? platform::kLargePageBytes : sizeof(CInstance) * cells;
        auto* start = static_cast<char*>(MemoryManager_AllocAligned(
            bytes, large ? platform::kLargePageBytes : alignof(CInstance), __FILE__, __LINE__, false, false));
        if (start == nullptr) throw std::bad_alloc();
        if (large) {
            platform::advise_large_pages(start, bytes);
            runtime::instance_page_add(start);
        }
        auto* b = new CellBlock;  // kept to the end, like its cells
        b->start = start + (large ? large_block_shift(start) : 0);
        b->freeCount = cells;
        b->free.assign((cells + 63) / 64, ~uint64_t(0));
        if (cells % 64 != 0) b->free.back() = (uint64_t(1) << (cells % 64)) - 1;
        sweep_.add(b);
        ++made_;
    }

    std::mutex lock_;
    world::AddressOrderSweep<CellBlock> sweep_;
    int32_t made_ = 0;  // blocks made so far
};

InstanceCells& instance_cells()
{
    static InstanceCells* cells = new InstanceCells;  // kept to the end: the worker may free late
    return *cells;
}

constexpr bool kInstanceCells = !QX_ADDRESS_SANITIZER;

void* allocate_instance(size_t size)
{
    void* block = nullptr;
    if (kInstanceCells && size == sizeof(CInstance)) {
        block = instance_cells().take();
        std::memset(block, 0, size);
        return block;
    }
    block = MemoryManager_AllocAligned(size, alignof(CInstance), __FILE__, __LINE__, true);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void free_instance(void* block, size_t size)
{
    if (block == nullptr) return;
    if (kInstanceCells && size == sizeof(CInstance)) {
        instance_cells().give(block);
        return;
    }
    QX_FREE(block);
}

}  // namespace

void* CInstance::operator new(size_t size) { return allocate_instance(size); }
void* CInstance::operator new(size_t size, std::align_val_t) { return allocate_instance(size); }
void CInstance::operator delete(void* block, size_t size) { free_instance(block, size); }
void CInstance::operator delete(void* block, size_t size, std::align_val_t) { free_instance(block, size); }

CInstance::CInstance(float newX, float newY, int32_t newId, int32_t objectIndex, bool addToObjectLists)
    : QXObjectBase(world::instance_slot_count(), KIND_UNSET)
{
    eventStamp = EventPassCounter;
    for (int32_t& a : alarm) a = -1;
    collisionLink.reset();
    movedLink.reset();
    gatherLink.reset();

    SetObjectIndex(objectIndex, addToObjectLists);

    x = xstart = xprevious = newX;
    y = ystart = yprevious = newY;
    id = newId;
    image_index = 0.0f;
    image_speed = 1.0f;
    image_xscale = image_yscale = 1.0f;
    image_angle = 0.0f;
    image_alpha = 1.0f;
    image_blend = 0xFFFFFF;
    gravity_direction = 270.0f;
    layer = -1;
    mouseHover = 2;

    RegisterWithCollector(OBJECT_KIND_INSTANCE);
    prototype = instance_prototype();
}

CInstance::~CInstance()
{
    if (!worldDetached_) DetachFromWorld();
    delete pathState;
    pathState = nullptr;
    if (registrySlot >= 0) {
        GC_ForgetObject(this);
        runtime::gc_detail::registry_remove(this);
    }
}

// Everything that links the instance to the world, in the destructor's order: the runner's
// lists, the physics body, the spatial index, the object lists, the skeleton, the sequence
// instance; the id map too, so that no lookup can reach a freed instance.
void CInstance::DetachFromWorld()
{
    worldDetached_ = true;
    Run_RemoveFromInstanceLists(this);
    if (physicsBody != nullptr && g_services.destroy_body != nullptr) g_services.destroy_body(physicsBody);
    physicsBody = nullptr;
    InstanceTree_Remove(this);
    LeaveObjectLists();
    ReleaseAttachments();
    InstanceIdMap_Remove(this);
    InstanceTree_Remove(this);
}

void CInstance::LeaveObjectLists()
{
    // Only definitions that the table still holds are touched: an instance that never joined
    // its object's lists is not detached when the object is deleted. An object change that is
    // still pending leaves the instance on the old object's lists.
    if (previousObject != nullptr && Object_IsLive(previousObject)) Object_RemoveInstance(previousObject, this);
    if (object != nullptr && Object_FindByIndex(object_index) == object) Object_RemoveInstance(object, this);
}

void CInstance::ReleaseAttachments()
{
    if (skeleton != nullptr && g_services.skeleton_free != nullptr) g_services.skeleton_free(skeleton);
    skeleton = nullptr;
    sequenceInstance = nullptr;
}

// ---- collector slots ----

bool CInstance::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    if (sequenceInstance != nullptr) GC_MarkObject(sequenceInstance, false);
    return true;
}

void CInstance::Free(bool keepMap)
{
    ClearWeakRefs();
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    delete this;
}

void CInstance::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
    delete this;
}

void CInstance::ClearWeakRefs()
{
    if (!worldDetached_) DetachFromWorld();
    QXObjectBase::ClearWeakRefs();
}

void CInstance::RemoveFromWorld()
{
    Run_RemoveFromInstanceLists(this);
    InstanceTree_Remove(this);
    LeaveObjectLists();
}

// ---- object ----

void CInstance::ApplyObjectFlags()
{
    if ((object->flags & OBJECT_SOLID) != 0) {
        instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        InstanceTree_MarkMoved(this);
    } else {
        instanceFlags &= ~INSTANCE_SOLID;
        if (!TreeTracksAllInstances && (object->flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_TRACKED)) == 0)
            InstanceTree_Remove(this);
    }
    if ((object->flags & OBJECT_VISIBLE) != 0) instanceFlags |= INSTANCE_VISIBLE;
    else instanceFlags &= ~INSTANCE_VISIBLE;
    if ((object->flags & OBJECT_PERSISTENT) != 0) instanceFlags |= INSTANCE_PERSISTENT;
    else instanceFlags &= ~INSTANCE_PERSISTENT;
}

void CInstance::SetObjectIndex(int32_t index, bool addToObjectLists)
{
    object_index = index == -1 ? 0 : index;
    if (object != nullptr) {
        Object_RemoveInstance(object, this);
        object = nullptr;
    }
    ObjectDefinition* found = Object_FindByIndex(index);
    if (found == nullptr) return;
    object = found;
    if (addToObjectLists) Object_AddInstance(object, this);
    mask_index = object->mask;
    depth = float(object->depth);
    ApplyObjectFlags();
    SetSpriteIndex(object->sprite);
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(this);
}

void CInstance::ChangeObject(int32_t index)
{
    InstanceArray_AddUnique(&ObjectChangeList, this);
    instanceFlags |= INSTANCE_OBJECT_CHANGED;
    if (previousObject == nullptr) previousObject = object;

    object_index = index;
    object = Object_FindByIndex(index);
    if (object == nullptr) return;
    mask_index = object->mask;
    if (!world::layers_enabled()) depth = float(object->depth);
    ApplyObjectFlags();
    SetSpriteIndex(object->sprite);
    if (!world::layers_enabled()) InstanceArray_AddUnique(&DepthChangeList, this);

    if (physicsBody != nullptr) {
        if (g_services.destroy_body != nullptr) g_services.destroy_body(physicsBody);
        physicsBody = nullptr;
    }
    if (object->usesPhysics) CreatePhysicsBody(world::running_room().room);
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(this);
}

void CInstance::ApplyObjectChange()
{
    if (previousObject != nullptr) {
        Object_RemoveInstance(previousObject, this);
        previousObject = nullptr;
        Object_AddInstance(object, this);
    }
    if ((instanceFlags & INSTANCE_DEACTIVATED) != 0) return;
    RoomInstanceList* active = world::running_room().active;
    if (active == nullptr || !active->Contains(this)) return;
    active->Unlink(this);
    active->InsertByDepth(this);
}

// ---- copy ----

void CInstance::CopyFrom(const CInstance& other, bool addToObjectLists)
{
    LeaveObjectLists();
    previousObject = nullptr;
    skeletonFrameCount = -1.0f;

    id = other.id;
    sprite_index = other.sprite_index;
    sequenceHead = other.sequenceHead;
    sequenceHeadPrevious = other.sequenceHeadPrevious;
    sequenceHeadRate = other.sequenceHeadRate;
    image_index = other.image_index;
    image_speed = other.image_speed;
    image_xscale = other.image_xscale;
    image_yscale = other.image_yscale;
    image_angle = other.image_angle;
    image_alpha = other.image_alpha;
    image_blend = other.image_blend;
    mask_index = other.mask_index;
    depth = other.depth;
    x = other.x;
    y = other.y;
    xstart = other.xstart;
    ystart = other.ystart;
    xprevious = other.xprevious;
    yprevious = other.yprevious;
    direction = other.direction;
    speed = other.speed;
    friction = other.friction;
    gravity_direction = other.gravity_direction;
    gravity = other.gravity;
    hspeed = other.hspeed;
    vspeed = other.vspeed;

    if ((other.instanceFlags & INSTANCE_BBOX_DIRTY) != 0) {
        instanceFlags |= INSTANCE_BBOX_DIRTY;
        InstanceTree_MarkMoved(this);
    } else {
        instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    }
    bbox_left = other.bbox_left;
    bbox_top = other.bbox_top;
    bbox_right = other.bbox_right;
    bbox_bottom = other.bbox_bottom;
    object_index = other.object_index;
    object = other.object;
    if (addToObjectLists && object != nullptr) Object_AddInstance(object, this);
    std::memcpy(alarm, other.alarm, sizeof alarm);

    CopyMembersFrom(other);
    instanceFlags = other.instanceFlags;

    if (other.pathState != nullptr) {
        PathTimelineState* state = EnsurePathState();
        *state = *other.pathState;
        if (state->pathPosition < 0.0f) state->pathPosition = 0.0f;
        if (state->pathPosition > 1.0f) state->pathPosition = 1.0f;
    }
    creationCode = other.creationCode;
    preCreateCode = other.preCreateCode;
    if (other.skeleton != nullptr && g_services.skeleton_copy != nullptr) {
        if (skeleton != nullptr && g_services.skeleton_free != nullptr) g_services.skeleton_free(skeleton);
        skeleton = g_services.skeleton_copy(other.skeleton);
    }
    layer = other.layer;
}

// A new member map replaces this one's; each member of `other` is copied under its variable id
// into a fresh cell (strings, arrays and objects by reference).
void CInstance::CopyMembersFrom(const CInstance& other)
{
    if (other.members == nullptr || other.members->count() == 0) return;
    QXObjectBase* kept = prototype;  // freeing the members clears the prototype link
    QXObjectBase_FreeMembers(this, false, nullptr);
    prototype = kept;
    other.members->for_each([this](const MemberMap::Entry& e) {
        RValue* cell = GetMemberCell(e.key);
        if (cell == nullptr || e.value == nullptr) return;
        *cell = RValue_MakeUnset();
        RValue_Copy(cell, e.value);
    });
}

PathTimelineState* CInstance::EnsurePathState()
{
    if (pathState == nullptr) pathState = new PathTimelineState();
    return pathState;
}

// ---- activation ----

void CInstance::Deactivate()
{
    const uint32_t before = instanceFlags;
    if ((instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) == 0) InstanceArray_AddUnique(&ActivationChangeList, this);
    instanceFlags |= INSTANCE_DEACTIVATED;
    if (instanceFlags != before) DeactivatedListStale = ActiveListStale = true;
}

void CInstance::Activate()
{
    const uint32_t before = instanceFlags;
    if ((instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0) InstanceArray_AddUnique(&ActivationChangeList, this);
    if ((instanceFlags & INSTANCE_DEACTIVATED) != 0) InstanceTree_MarkMoved(this);
    instanceFlags &= ~INSTANCE_DEACTIVATED;
    if (instanceFlags != before) DeactivatedListStale = ActiveListStale = true;
}

void CInstance::SetDeactivated(bool deactivated)
{
    const uint32_t before = instanceFlags;
    if (!deactivated && (instanceFlags & INSTANCE_DEACTIVATED) != 0) InstanceTree_MarkMoved(this);
    if (deactivated) instanceFlags |= INSTANCE_DEACTIVATED;
    else instanceFlags &= ~INSTANCE_DEACTIVATED;
    if (instanceFlags != before) DeactivatedListStale = ActiveListStale = true;
}
