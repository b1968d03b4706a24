// CInstance: one live copy of an object in the running room, the script-visible object of kind 1.
// It holds position, motion, image, bounding box, alarms, flags, its links into the room's lists
// and the runner's lists, and the attachments some instances carry (physics body, skeleton
// animation, sequence instance, path and timeline state). Game code reaches its builtin
// variables through the variable registry and its own member variables through QXObjectBase.
//
// Every change of position, scale, angle, sprite or mask sets the bounding-box flag (0x8) and
// marks the instance moved in the spatial index (world/instance_tree.h). Changes of object,
// activation and depth are queued (world/instance_lists.h) and applied by the active-list update
// after each phase of the step.
//
// Ownership: an instance is a collector object. It is made with `new` (memory-manager block,
// zero-filled) and registered with the collector by its constructor; the room code takes it out
// of the world (RemoveFromWorld) when it leaves the room, and the collector frees it (Free /
// FreeDeferred delete it). At shutdown Instance_DeleteAll deletes the remaining ones. The
// instance owns its path and timeline state and its skeleton animation; it borrows its object
// definitions, its creation codes (owned by the room table) and its sequence instance.
// Thread: main thread only, except FreeDeferred (collector worker, on an unreachable instance).
// Failure: allocation failures are reported by the memory manager; physics shape errors raise a
// script error (VM_ThrowError) and leave the instance without a body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/object_base.h"

class IBuffer;
class CCode;
class CPhysicsObject;
class SkeletonAnimator;
struct InstanceListNode;
struct ObjectDefinition;
struct Room;
struct RoomInstanceList;

// ---- instance flags (CInstance::instanceFlags) ----
constexpr uint32_t INSTANCE_DESTROYED = 0x1;
constexpr uint32_t INSTANCE_DEACTIVATED = 0x2;
constexpr uint32_t INSTANCE_CREATED = 0x4;
constexpr uint32_t INSTANCE_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_SOLID = 0x20;
constexpr uint32_t INSTANCE_PERSISTENT = 0x40;
constexpr uint32_t INSTANCE_BEING_DESTROYED = 0x80;
constexpr uint32_t INSTANCE_CARRIED = 0x100;
constexpr uint32_t INSTANCE_PRECISE_MASK = 0x200;
constexpr uint32_t INSTANCE_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTANCE_WAS_OUTSIDE = 0x2000;
constexpr uint32_t INSTANCE_SIMPLE_DRAW = 0x4000;
constexpr uint32_t INSTANCE_IN_TREE = 0x8000;
constexpr uint32_t INSTANCE_SEQUENCE_DRAWN = 0x10000;
constexpr uint32_t INSTANCE_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTANCE_OBJECT_CHANGED = 0x40000;
constexpr uint32_t INSTANCE_IN_DEACTIVATED_LIST = 0x80000;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

namespace world {

// A node of an intrusive list (collision checks, moved instances, gathering): next, previous and
// the list it is on (null when unlinked). An unlinked node points at itself.
struct InstanceLink {
    InstanceLink* next;
    InstanceLink* prev;
    void* list;

    void reset() { next = prev = this; list = nullptr; }
    bool linked() const { return list != nullptr; }
};

// The instance's entry of one object list (InstanceList): the list's serial number (0 for a free
// slot), the instance's first node on it and its number of nodes there. Kept on the instance, so
// that joining and leaving a list read the instance's own memory instead of probing an index.
struct ObjectListSlot {
    uint32_t list = 0;
    int32_t count = 0;
    InstanceListNode* first = nullptr;
};
constexpr int32_t kObjectListSlots = 4;  // own list and the with-descendants lists of two levels

}  // namespace world

// A node of the id map's bucket lists (world/instance_target.h). Each instance holds the storage
// of its own node (CInstance::idNodeCell): joining and leaving the map allocate and free nothing,
// and the node lies beside the instance's other fields instead of at a random heap address.
struct InstanceIdNode {
    InstanceIdNode* prev;
    InstanceIdNode* next;
    int32_t id;
    CInstance* instance;
};

// The path and timeline fields of an instance, made on the first write of one of them. Motion and
// path following (and the setters with side effects) belong to the motion code; this is the
// record the instance owns, copies and saves.
struct PathTimelineState {
    int32_t pathIndex = -1;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;
    float pathScale = 0.0f;  // path_start sets the scale it is given
    float pathOrientation = 0.0f;
    int32_t pathEndAction = 0;
    float pathXStart = 0.0f;
    float pathYStart = 0.0f;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

class CInstance : public QXObjectBase {
public:
    // Builds an instance of `objectIndex` (-1 is stored as 0) at (x, y) with `id`, joining its
    // object's instance lists when `addToObjectLists` is set. Registers it with the collector.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
    // Leaves every list (runner, spatial index, object), frees the attachments, gives the
    // collector registry slot back.
    ~CInstance() override;
    // Instances live in zero-filled cells on cache-line boundaries (the hot group of the fields is
    // then one line), made one after another in memory (world/instance.cpp).
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment);
    static void operator delete(void* block, size_t size);
    static void operator delete(void* block, size_t size, std::align_val_t alignment);

    // ---- collector slots ----
    bool Mark(uint32_t* bitset, int32_t capacity) override;  // base mark, then the sequence instance
    void Free(bool keepMap) override;                          // free members, delete
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    void ClearWeakRefs() override;  // releases attachments (not the path state), then weak refs

    // ---- copy and end of life ----
    // Makes this a copy of `other`, id included (room start, room copy).
    void CopyFrom(const CInstance& other, bool addToObjectLists);
    // Leaves the runner's lists, the spatial index and its object's lists.
    void RemoveFromWorld();

    // ---- object ----
    void SetObjectIndex(int32_t index, bool addToObjectLists);
    // The object change of instance_change; the move between object lists waits for
    // ApplyObjectChange (the active-list update calls it for each entry of ObjectChangeList).
    void ChangeObject(int32_t index);
    void ApplyObjectChange();

    // ---- activation (the lists move when the active lists are updated) ----
    void Deactivate();
    void Activate();
    void SetDeactivated(bool deactivated);

    // ---- setters: each sets the bounding-box flag and marks the instance moved ----
    void SetPosition(float newX, float newY);
    void SetImageAngle(float angle);
    void SetImageXscale(float scale);
    void SetImageYscale(float scale);
    void SetSpriteIndex(int32_t sprite);
    void SetMaskIndex(int32_t mask);
    void SetAlarm(uint32_t index, int32_t value);  // ignored above index 11

    // ---- getters ----
    int32_t GetAlarm(uint32_t index) const;  // -1 above index 11
    float GetImageIndex();
    float GetImageNumber();
    SkeletonAnimator* GetSkeletonAnimation();

    // ---- physics body ----
    void CreatePhysicsBody(Room* room);
    void RecreatePhysicsBody(Room* room);

    // ---- saved game ----
    // Writes the instance record (bounding box brought up to date first). Never writes an address.
    void Serialise(IBuffer* buffer);
    // Reads a record written by Serialise. False when the record ends early (a field, a member or
    // the fixed part of a member's value lies past the end of the buffer, or the member count
    // claims more than the bytes left); values missing at the end read as zero, and the loader
    // refuses the record.
    bool Deserialise(IBuffer* buffer, bool addToObjectLists);

    // ---- bounding box and collision tests (world/instance_collision.cpp) ----
    // The mask sprite is mask_index when >= 0, else sprite_index (world/collision.h gives what is
    // read of it). Destroyed instances meet nothing; deactivated ones are not excluded here.
    // Recomputes the bounding box (clears 0x8, sets 0x200 from the mask); with `updateIndex` the
    // instance's entry in the spatial index follows the new box.
    void Compute_BoundingBox(bool updateIndex);
    // Whether the two masks meet; with `updateBoxes` dirty boxes are recomputed first.
    bool Collision_Instance(CInstance* other, bool updateBoxes);
    // Whether the mask meets the point, the rectangle, the segment or the ellipse inscribed in the
    // rectangle; `precise` asks for the pixel test where the mask is precise.
    bool Collision_Point(float px, float py, bool precise);
    bool Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Line(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise);
    // Collision_Instance for an instance whose mask is its skeleton animation.
    bool Collision_Skeleton(CInstance* other, bool precise);
    // Tests of the rotated-rectangle mask (the mask quad) against shapes.
    bool RotatedMaskOverlap(CInstance* other);
    bool RotatedMaskHitsRect(float x1, float y1, float x2, float y2);
    bool RotatedMaskHitsLine(float x1, float y1, float x2, float y2);
    bool RotatedMaskHitsEllipse(float x1, float y1, float x2, float y2);
    bool RotatedMaskHitsPoint(float x, float y);

    // Makes the path and timeline state when missing and returns it.
    PathTimelineState* EnsurePathState();
    bool IsDestroyedOrDeactivated() const { return (instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0; }

    // ---- fields ----
    // Fields of the record that fill the bytes up to the next cache line after the object part.
    int64_t eventStamp = 0;                   // EventPassCounter at construction
    CPhysicsObject* physicsBody = nullptr;    // borrowed from the room's physics world
    QXObjectBase* sequenceInstance = nullptr; // the sequence instance that made it (borrowed)
    int32_t id = 0;
    int32_t object_index = 0;
    int32_t sprite_index = -1;
    float sequenceHead = 0.0f;
    float sequenceHeadPrevious = 0.0f;
    float sequenceHeadRate = 1.0f;
    // The fields that a step of many moving instances touches (position, flags, depth and the
    // room list's links): 64 bytes, starting a cache line (instances are allocated on cache-line
    // boundaries), so that they are one cache line. With 100,000 instances each line is a memory
    // access per instance.
    alignas(64) ObjectDefinition* object = nullptr;  // record of object_index, or null
    SkeletonAnimator* skeleton = nullptr;     // owned
    uint32_t instanceFlags = 0;
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
    float sortDepth = 0.0f;                   // depth under which it was last inserted
    uint8_t changeLists = 0;                  // membership bits of the change lists (InstanceArray)
    bool objectListsOverflow = false;         // some object list indexes it (see objectLists)
    CInstance* roomNext = nullptr;            // room's active or deactivated list
    CInstance* roomPrev = nullptr;
    RoomInstanceList* roomList = nullptr;     // the room list it is on, or null
    // The rest in the order of the record.
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xFFFFFF;
    float xstart = 0.0f;
    float ystart = 0.0f;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float friction = 0.0f;
    float gravity_direction = 270.0f;
    float gravity = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float bbox_left = 0.0f;
    float bbox_top = 0.0f;
    float bbox_right = 0.0f;
    float bbox_bottom = 0.0f;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    PathTimelineState* pathState = nullptr;   // owned, made on first use
    CCode* creationCode = nullptr;            // borrowed from the room's instance definition
    CCode* preCreateCode = nullptr;
    ObjectDefinition* previousObject = nullptr;  // object before a pending object change
    int32_t layer = -1;
    int32_t mask_index = -1;
    int16_t mouseHover = 2;                   // bits 0-1 over (1) / not over (2); bits 2-3 change
    world::InstanceLink collisionLink;        // CollisionCheckList
    world::InstanceLink movedLink;            // MovedInstanceList
    world::InstanceLink gatherLink;           // the runtime's with-gathering
    float skeletonFrameCount = -1.0f;
    int32_t collisionPassStamp = -1;
    // Entries of the object lists the instance is on (the lists of its first kObjectListSlots
    // joins); further lists index it in their own table (objectListsOverflow, on the first line,
    // is then set). One cache line.
    alignas(64) world::ObjectListSlot objectLists[world::kObjectListSlots];
    // The instance's node in the id map (world/instance_target.h), or null when it is not there.
    InstanceIdNode* idNode = nullptr;
    InstanceIdNode idNodeCell{};  // the storage of idNode while the instance is in the map

private:
    void DetachFromWorld();
    void LeaveObjectLists();
    void ReleaseAttachments();
    void CopyMembersFrom(const CInstance& other);
    void UpdateSimpleDrawFlag();
    void ApplyObjectFlags();  // solid, visible, persistent and the spatial index, from `object`

    bool worldDetached_ = false;  // DetachFromWorld has run (on the main thread)
};

// `depth` truncated towards zero for an instance; for any other self the current drawing depth.
int32_t Instance_GetDrawDepth(QXObjectBase* self);
// The object kind test: true for a non-null object of kind 1.
inline bool Object_IsInstance(const QXObjectBase* object)
{
    return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE;
}

namespace world {

// The description of a physics fixture that CreatePhysicsBody hands to bind_fixture.
struct PhysicsFixtureDef {
    int32_t shape = -1;        // -1 none, 0 circle, 1 polygon (box and polygon shapes)
    float radius = 0.0f;
    const float* points = nullptr;  // x, y pairs in metres, count pairs (valid during the call)
    int32_t pointCount = 0;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool sensor = false;
    int16_t collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
    bool awake = false;
    bool kinematic = false;
};

// What instances need of subsystems that are built elsewhere (sprites, skeletons, physics, the
// drawing depth). Each member may stay null: no sprite exists, no physics world exists, the
// drawing depth is 0. Installed by the owners at start-up; tests install fakes.
struct InstanceServices {
    bool (*sprite_exists)(int32_t sprite) = nullptr;
    int32_t (*sprite_frame_count)(int32_t sprite) = nullptr;
    // Sprite kind (2 skeleton); 0 when unknown.
    int32_t (*sprite_kind)(int32_t sprite) = nullptr;
    // True with `start` when the sprite's frames come from a sequence whose frames track has a key.
    bool (*sprite_sequence_start)(int32_t sprite, float* start) = nullptr;
    // Current drawing depth (Instance_GetDrawDepth for a self that is not an instance).
    float (*draw_depth)() = nullptr;
    // Physics: whether the room has a physics world and its pixel-to-metre scale.
    bool (*room_physics_world)(Room* room, float* scale) = nullptr;
    // Creates the body from a fixture description; returns it (null when refused).
    CPhysicsObject* (*bind_fixture)(Room* room, const PhysicsFixtureDef& fixture, CInstance* instance,
                                    float offsetX, float offsetY) = nullptr;
    // Destroys a body through the world that owns it.
    void (*destroy_body)(CPhysicsObject* body) = nullptr;
    // Skeleton animation: made from a kind-2 sprite, copied, deleted, frame count of track 0.
    SkeletonAnimator* (*skeleton_create)(int32_t sprite) = nullptr;
    SkeletonAnimator* (*skeleton_copy)(const SkeletonAnimator* source) = nullptr;
    void (*skeleton_free)(SkeletonAnimator* animator) = nullptr;
    int32_t (*skeleton_frame_count)(SkeletonAnimator* animator) = nullptr;
    void (*skeleton_scale_frame)(SkeletonAnimator* animator, float ratio) = nullptr;
};
InstanceServices& instance_services();

// The per-instance variable slot count given to new instances' QXObjectBase part (0: members
// live in the member map only).
int32_t instance_slot_count();
void set_instance_slot_count(int32_t count);

}  // namespace world
