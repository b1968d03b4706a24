// Weak references and their targets' lists.
//
// Invariant: a weak reference with a target is in that target's weak-reference list exactly once
// (WeakRef_Create and WeakRef_Retarget keep it so); the target clears every listed weak
// reference's target before it is freed, and a weak reference freed first leaves the list.
#include "runtime/weak_ref.h"

#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/property.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

namespace {

// Removes `weakRef` from `target`'s list: the last entry takes its place.
void leave_list(QXObjectBase* target, QXObjectBase* weakRef)
{
    // List order carries no meaning, so the gap is filled instead of shifting entries: removing
    // index 0 of 3 moves entry 2 to index 0, nulls slot 2 and leaves a count of 2. A weak
    // reference that isn't listed changes nothing.
    for (int32_t i = 0; i < target->weakRefCount; ++i) {
        if (target->weakRefs[i] != weakRef) continue;
        target->weakRefs[i] = target->weakRefs[target->weakRefCount - 1];
        target->weakRefs[target->weakRefCount - 1] = nullptr;
        --target->weakRefCount;
        return;
    }
}

}  // namespace

CWeakRef::CWeakRef() : QXObjectBase(runtime::default_struct_slot_count(), KIND_UNSET)
{
    // Installed by the constructor, so the hook is in place before any weak reference can have a
    // target.
    runtime::set_weak_ref_clear_target(WeakRef_ClearTargetOnly);
    RegisterWithCollector(OBJECT_KIND_WEAK_REF);
    RValue self = RValue_MakeObject(this);
    Struct_InitAsObject(&self);
    className = "WeakRef";
    Struct_AddObject(this, "ref", Property_Create(this, WeakRef_GetRef, nullptr), 0);
}

CWeakRef::~CWeakRef()
{
    // After Free the target is already null and this does nothing. FreeDeferred does not call
    // ClearWeakRefs itself, so a target still set there leaves its list here.
    if (target_ != nullptr) leave_list(target_, this);
    target_ = nullptr;
}

void CWeakRef::Free(bool keepMap)
{
    ClearWeakRefs();
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    delete this;
}

void CWeakRef::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
    delete this;
}

void CWeakRef::ClearWeakRefs()
{
    // The list must be left while target_ still names its owner. The base call then deals with the
    // opposite direction, the weak references that point at this one.
    if (target_ != nullptr) leave_list(target_, this);
    target_ = nullptr;
    QXObjectBase::ClearWeakRefs();
}

void CWeakRef::SetTarget(QXObjectBase* object)
{
    // Setting the same target again keeps the existing entry, because no caller would enter it a
    // second time.
    if (target_ != nullptr && target_ != object) leave_list(target_, this);
    target_ = object;
}

CWeakRef* WeakRef_Create(QXObjectBase* target)
{
    auto* weakRef = new CWeakRef();
    weakRef->SetTarget(target);
    if (target != nullptr) target->AddWeakRef(weakRef);
    return weakRef;
}

void WeakRef_Retarget(CWeakRef* weakRef, QXObjectBase* target)
{
    // SetTarget would keep the entry for an unchanged target, and AddWeakRef would then be called
    // for a weak reference already listed.
    if (weakRef->Target() == target) return;
    weakRef->SetTarget(target);
    if (target != nullptr) target->AddWeakRef(weakRef);
}

CWeakRef* WeakRef_FromValue(const RValue* value)
{
    if (RValue_Kind(*value) != KIND_OBJECT || value->obj == nullptr) return nullptr;
    // The kind check is what makes the downcast below valid.
    if (value->obj->objectKind != OBJECT_KIND_WEAK_REF) return nullptr;
    return static_cast<CWeakRef*>(value->obj);
}

void WeakRef_GetRef(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The index is read straight from the integer payload without conversion; a call without
    // arguments counts as a read of the whole value.
    const int64_t index = argc > 0 ? args[0]->i64 : int64_t(runtime::kNoArrayIndex);
    if (int32_t(index) != runtime::kNoArrayIndex) {
        VM_ThrowError("trying to index a property which is not an array");
        return;
    }
    QXObjectBase* object = runtime::as_object(self);
    QXObjectBase* target = nullptr;
    if (object != nullptr && object->objectKind == OBJECT_KIND_WEAK_REF) target = static_cast<CWeakRef*>(object)->Target();
    // A target the collector has condemned reads as undefined even while target_ still points at
    // it.
    if (target == nullptr || GC_IsCondemned(target)) {
        *result = RValue_MakeUndefined();
        return;
    }
    *result = RValue_MakeObject(target);
}

void WeakRef_ClearTargetOnly(QXObjectBase* weakRef)
{
    if (weakRef != nullptr && weakRef->objectKind == OBJECT_KIND_WEAK_REF) static_cast<CWeakRef*>(weakRef)->target_ = nullptr;
}
