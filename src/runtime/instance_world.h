// What variable access needs of the world: finding instances by id and walking the instance lists
// that an instance target names, the instance fields it tests, object names and the current self;
// and the index of the current room, which error reports quote.
// The world subsystem implements this interface and installs it; until then the runtime uses an
// empty world in which no instance exists.
//
// Ownership: the installed world is borrowed and must outlive its installation (install null to
// go back to the empty world). Instances it hands out are collector objects of object kind 1.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"

namespace runtime {

// Instance state bits that every lookup tests: such instances are skipped.
constexpr uint32_t kInstanceDestroyed = 0x1;
constexpr uint32_t kInstanceDeactivated = 0x2;

// Target numbers of instance targets (-1 self and -2 other are resolved by the callers).
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetNoone = -4;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kFirstInstanceId = 100000;

// Called for each instance of a walk; returning false ends the walk.
using InstanceVisitor = bool (*)(QXObjectBase* instance, void* context);

class InstanceWorld {
public:
    virtual ~InstanceWorld() = default;

    // The instance with this id (destroyed ones included), or null.
    virtual QXObjectBase* find_instance(int32_t id) = 0;
    // The room's active instances, in list order.
    virtual void visit_active(InstanceVisitor visit, void* context) = 0;
    // The instance list of the object with this index.
    virtual void visit_object_instances(int32_t objectIndex, InstanceVisitor visit, void* context) = 0;
    // The changed-object array and the newly deactivated array.
    virtual void visit_changed_object(InstanceVisitor visit, void* context) = 0;
    virtual void visit_newly_deactivated(InstanceVisitor visit, void* context) = 0;

    // Fields of an instance.
    virtual int32_t instance_id(const QXObjectBase* instance) = 0;
    virtual int32_t instance_object_index(const QXObjectBase* instance) = 0;
    virtual uint32_t instance_state(const QXObjectBase* instance) = 0;

    // The name of the object with this index, or null when there is no such object.
    virtual const char* object_name(int32_t objectIndex) = 0;
    // The self of the code that is running, or null.
    virtual QXObjectBase* current_self() = 0;
    // The index of the current room, or -1 when no room is current (the empty world has none).
    virtual int32_t current_room_index() { return -1; }
};

// Installs the world (null: the empty world).
void set_instance_world(InstanceWorld* world);
InstanceWorld& instance_world();

// True when the instance is neither destroyed nor deactivated.
inline bool instance_is_live(QXObjectBase* instance)
{
    return (instance_world().instance_state(instance) & (kInstanceDestroyed | kInstanceDeactivated)) == 0;
}

}  // namespace runtime
