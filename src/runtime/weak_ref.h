// Weak references: CWeakRef (object kind 6), a plain "Object" struct of class "WeakRef" whose
// target does not keep the target alive. The target lists the weak references that point at it;
// when the target is freed it clears them (QXObjectBase::ClearWeakRefs), so member "ref" then
// reads undefined. Marking the target marks its weak references, so a weak reference lives at
// least as long as its target.
//
// Ownership: weak references belong to the collector. The target pointer is borrowed and is
// cleared by the target before it goes away.
// Thread: main thread only (FreeDeferred: collector worker).
// Failure: reading "ref" with an index raises "trying to index a property which is not an array".
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

class CWeakRef : public QXObjectBase {
public:
    // Registers the weak reference, makes it a plain "Object" struct of class "WeakRef" and gives
    // it member "ref", a "Property" object whose target is the weak reference and whose getter is
    // WeakRef_GetRef. No target yet.
    CWeakRef();
    ~CWeakRef() override;

    // ClearWeakRefs, member release, delete.
    void Free(bool keepMap) override;
    // Deferred member release, delete.
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    // Leaves its target's list and clears its target; then, as the base does, clears the weak
    // references that point at this one and frees its own list.
    void ClearWeakRefs() override;

    // Leaves the list of the old target (the last entry takes its place) and takes `object` as
    // target. Does not enter the new target's list: the caller does (QXObjectBase::AddWeakRef).
    void SetTarget(QXObjectBase* object);
    QXObjectBase* Target() const { return target_; }

private:
    friend void WeakRef_ClearTargetOnly(QXObjectBase* weakRef);
    QXObjectBase* target_ = nullptr;
};

// A new weak reference to `target` (which may be null), entered in the target's list: what the
// weak_ref_create builtin makes.
CWeakRef* WeakRef_Create(QXObjectBase* target);
// Moves a weak reference to another target: leaves the old target's list, enters the new one's.
void WeakRef_Retarget(CWeakRef* weakRef, QXObjectBase* target);
// The weak reference held by `value` (an object value of object kind 6), else null.
CWeakRef* WeakRef_FromValue(const RValue* value);
// The getter behind member "ref" (self: the weak reference; args[0]: the element index as int64).
// Whole value: the target as an object value, or undefined when the target is gone.
void WeakRef_GetRef(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
// Clears a weak reference's target without touching the target's list (the target is being freed
// and drops its whole list itself).
void WeakRef_ClearTargetOnly(QXObjectBase* weakRef);
