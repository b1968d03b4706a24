// The object builtins.
#include "world/object_builtins.h"

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "world/event_dispatch.h"
#include "world/object_definition.h"
#include "world/object_table.h"

namespace world {

namespace {

// Lets game code read and change object definitions through script calls: each builtin turns its
// arguments into indexes or flags, works on the shared object table and answers, if at all,
// through result. Most look the definition up by their first argument on every call and keep no
// pointer between calls. Getters answer with a default when the lookup finds nothing, while plain
// setters then do nothing. Changing the parent is the one with a strict order: refusals first,
// then inherited events out, parent fields changed, and events inherited again.
void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
ObjectDefinition* object_arg(RValue* args) { return Object_FindByIndex(Arg_AsInt32(args, 0)); }

// A missing object and a clear bit both give 0, so the caller cannot tell them apart.
void get_flag(RValue& result, RValue* args, int32_t bit)
{
    const ObjectDefinition* object = object_arg(args);
    set_real(result, object != nullptr && (object->flags & bit) != 0 ? 1 : 0);
}

void set_flag(RValue* args, int32_t bit)
{
    ObjectDefinition* object = object_arg(args);
    if (object == nullptr) return;
    // Only the given bit changes, because the same word also carries state such as
    // OBJECT_COLLISIONS_PREPARED. Clearing 0x10 in 0x13, for example, leaves 0x3.
    if (Arg_AsBool(args, 1))
        object->flags |= bit;
    else
        object->flags &= ~bit;
}

}  // namespace

void Fobject_exists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, object_arg(args) != nullptr ? 1 : 0);
}
void Fobject_get_name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The bare index is passed on, so the text for a missing object is chosen by Object_GetName.
    RValue_AssignString(&result, Object_GetName(Arg_AsInt32(args, 0)));
}
void Fobject_get_sprite(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ObjectDefinition* object = object_arg(args);
    // ObjectDefinition::Clear also sets sprite to -1, so a definition without a sprite answers
    // like a missing one.
    set_real(result, object != nullptr ? object->sprite : -1);
}
void Fobject_get_mask(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ObjectDefinition* object = object_arg(args);
    set_real(result, object != nullptr ? object->mask : -1);
}
void Fobject_get_parent(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ObjectDefinition* object = object_arg(args);
    set_real(result, object != nullptr ? object->parentIndex : -1);
}
void Fobject_get_solid(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    get_flag(result, args, OBJECT_SOLID);
}
void Fobject_get_visible(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    get_flag(result, args, OBJECT_VISIBLE);
}
void Fobject_get_persistent(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    get_flag(result, args, OBJECT_PERSISTENT);
}
void Fobject_get_physics(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ObjectDefinition* object = object_arg(args);
    set_real(result, object != nullptr && object->usesPhysics ? 1 : 0);
}

void Fobject_is_ancestor(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set first, so a missing object or a walk that runs out of parents answers 0.
    set_real(result, 0);
    const ObjectDefinition* object = object_arg(args);
    const int32_t parent = Arg_AsInt32(args, 1);
    // At most as many steps as there are objects, so a cycle cannot hang the walk.
    for (int32_t steps = 0; object != nullptr && steps <= Object_Count(); ++steps) {
        // The test looks at the parent's index before moving up, so an object does not count as
        // its own ancestor. With 5 under 3 under 1, asking (5, 1) fails on 3, moves to 3 and
        // matches 1.
        if (object->parentIndex == parent) {
            set_real(result, 1);
            return;
        }
        object = Object_FindByIndex(object->parentIndex);
    }
}

void Fobject_set_sprite(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (ObjectDefinition* object = object_arg(args)) object->sprite = Arg_AsInt32(args, 1);
}
void Fobject_set_mask(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (ObjectDefinition* object = object_arg(args)) object->mask = Arg_AsInt32(args, 1);
}
void Fobject_set_solid(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { set_flag(args, OBJECT_SOLID); }
void Fobject_set_visible(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { set_flag(args, OBJECT_VISIBLE); }
void Fobject_set_persistent(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_flag(args, OBJECT_PERSISTENT);
}

void Fobject_set_parent(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = Arg_AsInt32(args, 0);
    const int32_t parent_index = Arg_AsInt32(args, 1);
    ObjectDefinition* object = Object_FindByIndex(index);
    // Naming the object as its own parent returns silently here, before the cycle error can be
    // raised.
    if (index == parent_index || object == nullptr) return;
    // Both refusals come before anything changes, so a refused call leaves the object with its
    // parent and its inherited events (also while errors are suppressed and the raise returns).
    ObjectDefinition* parent = parent_index >= 0 ? Object_FindByIndex(parent_index) : nullptr;
    // A negative index is no error: it asks for the parent to be removed.
    if (parent_index >= 0 && parent == nullptr) {
        VM_ThrowError("Setting a non-existing parent.");
        return;
    }
    // The walk goes up from the new parent. If 5 is under 3, giving 3 the parent 5 finds 3 above 5
    // and is refused.
    if (parent != nullptr && (parent_index == index || Object_IsDescendantOf(parent, index))) {
        VM_ThrowError("Creating a cycle in the parent relation.");
        return;
    }
    // Must precede Object_InheritEvents, which skips keys already present: an entry left from the
    // old parent would hide the new parent's entry for the same event.
    Object_RemoveInheritedEvents(object);
    if (parent == nullptr) {
        // Any negative argument is stored as -1, so -4 also ends up as -1.
        object->parentIndex = -1;
        object->parent = nullptr;
    } else {
        // Both fields must change together: event inheritance walks parentIndex, while adding and
        // removing instances walks the parent pointers.
        object->parentIndex = parent_index;
        object->parent = parent;
        ObjectLists_Build();
    }
    // Reads the parentIndex just stored, and returns at once when it is -1, leaving the object
    // with its own events.
    Object_InheritEvents(object);
}

void Fobject_add(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, Object_Add()); }

void Fobject_delete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set before the check, so a raise that returns still leaves 0 as the answer.
    set_real(result, 0);
    const int32_t index = Arg_AsInt32(args, 0);
    if (!Object_Exists(index)) {
        VM_ThrowError("Trying to delete non-existing object.");
        return;
    }
    Object_Delete(index);
    set_real(result, 1);
}

void Fobject_event_clear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ObjectDefinition* object = object_arg(args);
    if (object != nullptr && Object_FindOwnEvent(object, Arg_AsInt32(args, 1), Arg_AsInt32(args, 2)) != nullptr)
        ObjectLists_Build();
}

void Fobject_event_add(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    DebugConsole_Printf("object_event_add :: deprecated function\n");
}

}  // namespace world
