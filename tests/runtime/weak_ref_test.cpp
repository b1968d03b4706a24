#include "runtime/weak_ref.h"

#include <gtest/gtest.h>

#include "runtime/gc_worker.h"
#include "runtime/variable_access.h"
#include "script_objects_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;

class WeakRefTest : public ScriptObjectsTest {
protected:
    // Keeps an object alive through global slot `slot`.
    void hold_in_global(int32_t slot, QXObjectBase* object)
    {
        RValue value = RValue_MakeObject(object);
        Variable_WriteGlobalSlot(slot, runtime::kNoArrayIndex, &value);
    }
    // The weak reference's "ref", read as game code reads a member.
    RValue read_ref(CWeakRef* weakRef, int32_t index = runtime::kNoArrayIndex)
    {
        RValue out = RValue_MakeUnset();
        EXPECT_TRUE(Variable_ReadFromObject(weakRef, id_of("ref"), index, &out, false, false));
        return out;
    }
};

TEST_F(WeakRefTest, RefReadsTheTargetUntilTheCollectorFreesItThenUndefined)
{
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "worker switch on" : "worker switch off");
        runtime::gc_switches.worker = worker;
        QXObjectBase* target = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        CWeakRef* weakRef = WeakRef_Create(target);
        hold_in_global(0, weakRef);
        EXPECT_EQ(weakRef->className, std::string("WeakRef"));
        ASSERT_EQ(target->weakRefCount, 1);

        RValue ref = read_ref(weakRef);
        ASSERT_EQ(RValue_Kind(ref), KIND_OBJECT);
        EXPECT_EQ(ref.obj, target);

        GC_CollectAll();  // nothing holds the target but the weak reference
        EXPECT_EQ(weakRef->Target(), nullptr);
        EXPECT_EQ(RValue_Kind(read_ref(weakRef)), KIND_UNDEFINED);
        EXPECT_GE(weakRef->registrySlot, 0);  // the weak reference itself stays

        // Its struct members still work: "ref" is a Property member of a plain "Object" struct.
        EXPECT_EQ(weakRef->prototype, runtime::g_ObjectPrototype);
    }
}

TEST_F(WeakRefTest, ReachableTargetSurvivesAndKeepsItsWeakReferenceAlive)
{
    QXObjectBase* target = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    hold_in_global(1, target);
    CWeakRef* weakRef = WeakRef_Create(target);  // held by nothing but the target's list
    GC_CollectAll();
    ASSERT_EQ(target->weakRefCount, 1);
    EXPECT_EQ(target->weakRefs[0], weakRef);
    EXPECT_EQ(read_ref(weakRef).obj, target);
}

TEST_F(WeakRefTest, ReadingRefWithAnIndexIsAnError)
{
    CWeakRef* weakRef = WeakRef_Create(nullptr);
    RValue out = RValue_MakeUnset();
    EXPECT_EQ(error_of([&] { Variable_ReadFromObject(weakRef, id_of("ref"), 0, &out, false, false); }),
              "trying to index a property which is not an array");
    EXPECT_EQ(RValue_Kind(read_ref(weakRef)), KIND_UNDEFINED);  // no target yet
}

TEST_F(WeakRefTest, MovingToAnotherTargetLeavesTheFirstTargetsList)
{
    QXObjectBase* first = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    QXObjectBase* second = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    CWeakRef* other = WeakRef_Create(first);
    CWeakRef* moved = WeakRef_Create(first);
    CWeakRef* last = WeakRef_Create(first);
    hold_in_global(0, moved);
    hold_in_global(1, second);
    hold_in_global(2, other);
    hold_in_global(3, last);

    WeakRef_Retarget(moved, second);
    ASSERT_EQ(first->weakRefCount, 2);  // the last entry took its place
    EXPECT_EQ(first->weakRefs[0], other);
    EXPECT_EQ(first->weakRefs[1], last);
    ASSERT_EQ(second->weakRefCount, 1);

    GC_CollectAll();  // frees the first target only
    EXPECT_EQ(moved->Target(), second);
    EXPECT_EQ(other->Target(), nullptr);
    EXPECT_EQ(last->Target(), nullptr);
}

TEST_F(WeakRefTest, AWeakReferenceFreedBeforeItsTargetLeavesTheTargetsList)
{
    QXObjectBase* target = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    hold_in_global(0, target);
    CWeakRef* weakRef = WeakRef_Create(target);
    GC_ForgetObject(weakRef);
    GC_FreeObject(weakRef, false);  // freed at once, through its own Free
    EXPECT_EQ(target->weakRefCount, 0);

    // A weak reference pointing at a weak reference is cleared when that one goes.
    CWeakRef* inner = WeakRef_Create(target);
    CWeakRef* outer = WeakRef_Create(inner);
    hold_in_global(1, outer);
    inner->ClearWeakRefs();
    EXPECT_EQ(outer->Target(), nullptr);
    EXPECT_EQ(target->weakRefCount, 0);
}

}  // namespace
