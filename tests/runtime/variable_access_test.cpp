/*
 * Checks how script variables are found, read and written through an object pointer, a number, a
 * target value, a global slot or the scope chain. Numbers name targets by range: in these tests
 * small ones such as 3 are object indices, those above 100000 instance ids, and negative ones
 * special targets such as -1 for self and -3 for all. A TestWorld supplies the instances and
 * object names that the lookups work on. Variable_ReadFromObject reports a bad index through a
 * global record and a false result, while Variable_ReadFromId turns the same failure into a script
 * error unless errors are suppressed.
 */
#include "runtime/variable_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/property.h"
#include "script_objects_fixture.h"
#include "test_world_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;
using test_objects::TestInstance;
using test_objects::TestWorld;

bool get_x(CInstance* self, int32_t, RValue* out)
{
    *out = RValue_MakeReal(reinterpret_cast<TestInstance*>(self)->x);
    return true;
}
bool set_x(CInstance* self, int32_t, RValue* value)
{
    // Takes the real member without looking at the kind, so callers must pass a real.
    reinterpret_cast<TestInstance*>(self)->x = value->real;
    return true;
}

class VariableAccessTest : public ScriptObjectsTest {
protected:
    void SetUp() override
    {
        ScriptObjectsTest::SetUp();
        runtime::set_instance_world(&world_);
        world_.names[3] = "obj_die";
    }

    // Reads and returns the real (NaN when the read gives something else).
    double read_real(int32_t target, int32_t id, int32_t index = runtime::kNoArrayIndex)
    {
        RValue out = RValue_MakeUnset();
        // A failed read gives -1 and a value of another kind NaN, which equals nothing, so a
        // comparison with the expected number fails in both cases. A raised script error is not
        // caught here.
        if (!Variable_ReadFromId(target, id, index, &out, false, false)) return -1;
        return RValue_Kind(out) == KIND_REAL ? out.real : __builtin_nan("");
    }
    void write_real(int32_t target, int32_t id, double real, int32_t index = runtime::kNoArrayIndex)
    {
        RValue value = RValue_MakeReal(real);
        Variable_WriteToId(target, id, index, &value);
    }

    TestWorld world_;
};

TEST_F(VariableAccessTest, IndexOutOfRangeIsReportedWithIndexLengthTargetAndId)
{
    const int32_t scores = id_of("scores");
    const std::string id = std::to_string(scores);
    RValue three = array_of({1, 2, 3});
    ASSERT_TRUE(Variable_WriteToObject(global_, scores, runtime::kNoArrayIndex, &three));

    RValue out = RValue_MakeUnset();
    // Three elements make 2 the last index. The read by object does not raise: it returns false,
    // sets out to real 0 and leaves index 5 and length 3 in g_VariableIndexError.
    EXPECT_FALSE(Variable_ReadFromObject(global_, scores, 5, &out, false, false));
    EXPECT_EQ(RValue_Kind(out), KIND_REAL);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_TRUE(runtime::g_VariableIndexError.set);
    EXPECT_EQ(runtime::g_VariableIndexError.index, 5);
    EXPECT_EQ(runtime::g_VariableIndexError.length, 3);

    EXPECT_EQ(error_of([&] { Variable_ReadFromId(runtime::kTargetGlobal, scores, 5, &out, false, false); }),
              "Variable Index [5] out of range [3] - -5." + id + "(" + id + ",5)");
    // -1 is an ordinary index out of range here. Reading the whole variable is asked for with
    // kNoArrayIndex, a separate value, so a computed index of -1 cannot be mistaken for it.
    EXPECT_EQ(error_of([&] { Variable_ReadFromId(runtime::kTargetGlobal, scores, -1, &out, false, false); }),
              "Variable Index [-1] out of range [3] - -5." + id + "(" + id + ",-1)");
    EXPECT_EQ(read_real(runtime::kTargetGlobal, scores, 2), 3.0);

    // Suppressed errors: the read gives false and real 0.
    g_VMErrorSuppress = true;
    EXPECT_FALSE(Variable_ReadFromId(runtime::kTargetGlobal, scores, 5, &out, false, false));
    EXPECT_EQ(out.real, 0.0);
}

TEST_F(VariableAccessTest, WritingBeyondTheEndGrowsTheArrayWithRealZeroes)
{
    const int32_t scores = id_of("scores");
    RValue three = array_of({1, 2, 3});
    Variable_WriteToObject(global_, scores, runtime::kNoArrayIndex, &three);
    RValue nine = RValue_MakeReal(9);
    Variable_WriteToObject(global_, scores, 5, &nine);
    const RValue* cell = global_->FindMemberCell(scores);
    // Index 5 needs length 6, so the old length of 3 leaves a gap at 3 and 4, which must hold real
    // 0 rather than unset values.
    ASSERT_EQ(Array_GetLength(cell->arr), 6);
    EXPECT_EQ(read_real(runtime::kTargetGlobal, scores, 3), 0.0);
    EXPECT_EQ(read_real(runtime::kTargetGlobal, scores, 4), 0.0);
    EXPECT_EQ(read_real(runtime::kTargetGlobal, scores, 5), 9.0);

    // A value taken from the array itself survives the move of the element block.
    Variable_WriteToObject(global_, scores, 40, Array_GetElement(cell->arr, 0));
    // The length had to go from 6 to 41 while the source pointer aimed at element 0 of the same
    // array. Reading through that pointer after the old block is freed could not be relied on to
    // give 1.
    EXPECT_EQ(read_real(runtime::kTargetGlobal, scores, 40), 1.0);
}

TEST_F(VariableAccessTest, AWriteThroughASharedVariableLeavesTheOtherOwnersArrayAlone)
{
    const int32_t a = id_of("a");
    const int32_t b = id_of("b");
    QXObjectBase* first = world_.add(100001, 3);
    QXObjectBase* second = world_.add(100002, 3);
    g_CurrentOwner = 0x100;
    RValue list = array_of({1, 2});
    Variable_WriteToObject(first, a, runtime::kNoArrayIndex, &list);
    RValue shared = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadFromObject(first, a, runtime::kNoArrayIndex, &shared, false, false));
    Variable_WriteToObject(second, b, runtime::kNoArrayIndex, &shared);
    // Gives up the reference the read took, so that shared does not count as a further holder
    // during the write below.
    drop(&shared);

    g_CurrentOwner = 0x200;
    // Both variables hold one array at this point. A write under another owner must go into a copy
    // for b: b[0] becomes 7 while a[0] stays 1.
    write_real(100002, b, 7, 0);
    EXPECT_EQ(read_real(100001, a, 0), 1.0);
    EXPECT_EQ(read_real(100002, b, 0), 7.0);
}

TEST_F(VariableAccessTest, InstanceTargetsPickLiveInstancesInListOrder)
{
    const int32_t hp = id_of("hp");
    TestInstance* destroyed = world_.add(100001, 3, runtime::kInstanceDestroyed);
    TestInstance* deactivated = world_.add(100002, 3, runtime::kInstanceDeactivated);
    TestInstance* live = world_.add(100003, 3);
    TestInstance* other = world_.add(100004, 4);
    // The value written is the instance's own id, so the number a later read returns tells which
    // instance answered.
    for (TestInstance* instance : {destroyed, deactivated, live, other}) write_real(instance->id, hp, instance->id);

    EXPECT_EQ(read_real(3, hp), 100003.0);          // first live instance of object 3
    EXPECT_EQ(read_real(runtime::kTargetAll, hp), 100004.0);  // the last live instance read wins
    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadFromId(runtime::kTargetNoone, hp, runtime::kNoArrayIndex, &out, false, false));
    EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);
    EXPECT_EQ(read_real(100002, hp), 100002.0);  // an id names a deactivated instance too
    EXPECT_EQ(Code_FindInstanceOfObject(3), runtime::as_instance(live));

    // Object 3 writes reach its live instances only.
    write_real(3, hp, 5);
    EXPECT_EQ(live->FindMemberCell(hp)->real, 5.0);
    EXPECT_EQ(deactivated->FindMemberCell(hp)->real, 100002.0);
    EXPECT_EQ(other->FindMemberCell(hp)->real, 100004.0);

    // An instance that changed object is found through the changed-object array.
    TestInstance* changed = new TestInstance(100005, 6);
    GC_AddRoot(changed);
    // world_.add is not used for this instance, so object 6 can be resolved only if the lookup
    // also goes through the changed array.
    world_.changed.push_back(changed);
    write_real(6, hp, 11);
    EXPECT_EQ(read_real(6, hp), 11.0);
}

TEST_F(VariableAccessTest, FailedReadsAndWritesNameWhatWasMissing)
{
    const int32_t hp = id_of("hp");
    RValue out = RValue_MakeUnset();
    RValue value = RValue_MakeReal(1);
    EXPECT_EQ(error_of([&] { Variable_ReadFromId(3, hp, runtime::kNoArrayIndex, &out, false, false); }),
              "Unable to find any instance for object index '3' name 'obj_die'");
    // Self is 100007 from here on, so target -1 resolves to it and the message prints that id in
    // place of -1.
    world_.self = world_.add(100007, 9);
    const std::string id = std::to_string(hp);
    EXPECT_EQ(error_of([&] { Variable_ReadFromId(-1, hp, 2, &out, false, false); }), "Variable Get 100007 (" + id + ", 2)");
    // kNoArrayIndex shows up in the text as its number, -2147483648.
    EXPECT_EQ(error_of([&] { Variable_ReadFromId(100007, hp, runtime::kNoArrayIndex, &out, false, false); }),
              "Variable Get 100007 (" + id + ", -2147483648)");
    EXPECT_EQ(error_of([&] { Code_FindInstanceOfObject(5); }),
              "Unable to find any instance for object index '5' name '<undefined>'");

    // -3 with no live instance: the plain write does nothing, the builtin-aware write complains.
    static_cast<TestInstance*>(world_.self)->state = runtime::kInstanceDestroyed;
    EXPECT_TRUE(Variable_WriteToId(runtime::kTargetAll, hp, runtime::kNoArrayIndex, &value));
    EXPECT_FALSE(Variable_WriteToId(-7, hp, runtime::kNoArrayIndex, &value));
    EXPECT_EQ(error_of([&] { Variable_WriteBuiltinToId(runtime::kTargetAll, hp, runtime::kNoArrayIndex, &value); }),
              "Unable to find any instance for object index '-3'");
    EXPECT_EQ(error_of([&] { Variable_WriteBuiltinToId(8, hp, runtime::kNoArrayIndex, &value); }),
              "Unable to find any instance for object index '8' name '(null)'");
    EXPECT_EQ(error_of([&] { Variable_WriteBuiltinToId(100099, hp, runtime::kNoArrayIndex, &value); }),
              "Unable to find any instance for object index '100099'");
    // An instance id still finds the destroyed instance 100007, so this write raises nothing,
    // unlike 100099, which names no instance at all.
    EXPECT_EQ(error_of([&] { Variable_WriteBuiltinToId(100007, hp, runtime::kNoArrayIndex, &value); }), "");

    // A struct target without the variable.
    const RValue target = RValue_MakeObject(Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false));
    // rfind with start position 0 can match only at the beginning, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(error_of([&] { Variable_ReadFromTarget(&target, hp, runtime::kNoArrayIndex, &out, false, false); })
                  .rfind("Unable to get variable hp from object ", 0),
              0u);
}

TEST_F(VariableAccessTest, PerInstanceBuiltinVariablesUseTheirGetterAndSetter)
{
    // Registration order gives the ids: x is 0 and id is 1, the numbers used below. The second has
    // no setter.
    ASSERT_TRUE(BuiltinVar_Register("x", get_x, set_x, false));
    ASSERT_TRUE(BuiltinVar_Register("id", get_x, nullptr, false));
    runtime::fix_builtin_var_split();
    TestInstance* instance = world_.add(100001, 3);
    const RValue target = RValue_MakeReal(100001);
    RValue value = RValue_MakeReal(64);
    ASSERT_TRUE(Variable_WriteBuiltinToTarget(&target, 0, runtime::kNoArrayIndex, &value));
    EXPECT_EQ(instance->x, 64.0);
    EXPECT_EQ(instance->FindMemberCell(0), nullptr);  // no member cell was made
    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadBuiltinFromTarget(&target, 0, runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, 64.0);
    // A null setter raises an error on this path, where BuiltinVar_Write only returns false.
    EXPECT_EQ(error_of([&] { Variable_WriteToObject(instance, 1, runtime::kNoArrayIndex, &value); }),
              "unable to set built in variable id\n");
}

TEST_F(VariableAccessTest, MissingVariablesFallBackToThePrototypeAndGetAnArrayWhenAReferenceIsWanted)
{
    const int32_t level = id_of("level");
    QXObjectBase* prototype = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    QXObjectBase* object = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    object->prototype = prototype;
    // The value goes on the prototype alone, so the read of object can give 4 only by following
    // the prototype link.
    Struct_AddReal(prototype, "level", 4, 0);
    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadFromObject(object, level, runtime::kNoArrayIndex, &out, false, false));
    EXPECT_EQ(out.real, 4.0);

    const int32_t grid = id_of("grid");
    EXPECT_FALSE(Variable_ReadFromObject(object, grid, 0, &out, false, false));
    // With a reference wanted, the missing grid is made as an array on object itself. Index 2
    // gives it length 3, and out becomes a pointer to that element, not a copy, so it is valid
    // only while the element block stays where it is.
    ASSERT_TRUE(Variable_ReadFromObject(object, grid, 2, &out, true, true));
    ASSERT_EQ(out.kind, KIND_PTR);
    const RValue* cell = object->FindMemberCell(grid);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(RValue_Kind(*cell), KIND_ARRAY);
    EXPECT_EQ(Array_GetLength(cell->arr), 3);
    EXPECT_EQ(out.ptr, Array_GetElement(cell->arr, 2));

    // An indexed read of something that is not an array.
    EXPECT_EQ(error_of([&] { Variable_ReadFromObject(object, level, 0, &out, false, false); }),
              "trying to index a variable which is not an array");
}

TEST_F(VariableAccessTest, TargetClassNames)
{
    world_.names[3] = "obj_die";
    world_.add(100001, 3);
    QXObjectBase* plain = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    QXObjectBase* json = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    json->className = "___struct___";
    QXObjectBase* made = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The prefix before Card is dropped from the result, while the name ___struct___ above is
    // shown as plain struct.
    made->className = "vnl_Script_Card";
    RValue method = RValue_MakeUnset();
    Method_NewEmpty(&method);
    const struct {
        RValue target;
        const char* name;
    } cases[] = {
        {RValue_MakeObject(plain), "struct"},
        {RValue_MakeObject(json), "struct"},
        {RValue_MakeObject(made), "Card"},
        {method, "function"},
        {RValue_MakeObject(AccessorPair_Create(nullptr, nullptr)), "accessor"},
        {RValue_MakeReal(3), "obj_die"},
        {RValue_MakeReal(100001), "obj_die"},
        {RValue_MakeReal(7), "<unknown_object>"},
    };
    for (const auto& c : cases) {
        // Cleared before each case, so the check after the loop speaks for the last one only. The
        // case with object 7, which has no instance and no name, must therefore stay last.
        runtime::g_InstanceNotFound = false;
        EXPECT_STREQ(Variable_TargetClassName(&c.target), c.name);
    }
    EXPECT_TRUE(runtime::g_InstanceNotFound);  // set by the last case
}

void builtin_for_fallback(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeReal(1); }

TEST_F(VariableAccessTest, GlobalSlotsKeepTheirFlagsAndUnsetOnesReadAsTheFunctionOfTheirName)
{
    runtime::add_global_variable_name("score");
    runtime::add_global_variable_name("show_message");
    RValue value = RValue_MakeReal(10);
    Variable_WriteGlobalSlot(0, runtime::kNoArrayIndex, &value);
    EXPECT_EQ(global_->slots[0].flags, 7u);  // a new slot: enumerable, configurable, writable
    // Flags belong to the slot, not to the value: with 1 set here and 4 on the incoming value, the
    // write must change the real to 11 and leave the 1.
    global_->slots[0].flags = 1;
    value = RValue_MakeReal(11);
    value.flags = 4;
    Variable_WriteGlobalSlot(0, runtime::kNoArrayIndex, &value);
    EXPECT_EQ(global_->slots[0].flags, 1u);
    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadGlobalSlot(0, runtime::kNoArrayIndex, &out, false, false));
    EXPECT_EQ(out.real, 11.0);
    EXPECT_FALSE(Variable_ReadGlobalSlot(test_objects::kGlobalSlots, runtime::kNoArrayIndex, &out, false, false));

    ASSERT_TRUE(Builtin_Register("show_message", builtin_for_fallback, 1, false));
    // Slot 1 was named show_message but never written, so the read looks for a function of that
    // name and returns it as a method.
    ASSERT_TRUE(Variable_ReadGlobalSlot(1, runtime::kNoArrayIndex, &out, false, false));
    CScriptRef* method = Method_FromValue(&out);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->builtinRoutine, builtin_for_fallback);
    Builtin_FreeTable();
}

TEST_F(VariableAccessTest, ScopeChainReadsWritesAndDeletesOnTheGlobalObject)
{
    const int32_t lives = id_of("lives");
    RValue value = RValue_MakeReal(3);
    Variable_WriteToScopeChain(lives, runtime::kNoArrayIndex, &value);
    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadFromScopeChain(lives, runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, 3.0);
    EXPECT_EQ(global_->FindMemberCell(lives)->flags, 7u);

    // An accessor pair found on the chain is read and written through its methods.
    const int32_t speed = id_of("speed");
    QXObjectBase* getter = Function_CreateNative(builtin_for_fallback, 0, false);
    // The pair has a getter and no setter; the read must call the getter and give its 1, not hand
    // back the pair.
    RValue pair = RValue_MakeObject(AccessorPair_Create(static_cast<CScriptRef*>(getter), nullptr));
    *global_->GetMemberCell(speed) = pair;
    ASSERT_TRUE(Variable_ReadFromScopeChain(speed, runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, 1.0);

    // Deleting depends on the configurable flag: writable without it is refused, and configurable
    // without writable is accepted.
    global_->FindMemberCell(lives)->flags = RVALUE_FLAG_WRITABLE;
    EXPECT_FALSE(Variable_DeleteFromScopeChain(lives, runtime::kNoArrayIndex));
    global_->FindMemberCell(lives)->flags = RVALUE_FLAG_CONFIGURABLE;
    EXPECT_TRUE(Variable_DeleteFromScopeChain(lives, runtime::kNoArrayIndex));
    // Deletion keeps the cell and sets its kind to unset, so a cell pointer that is not null does
    // not prove that the variable exists; the read below reports it as missing.
    EXPECT_EQ(RValue_Kind(*global_->FindMemberCell(lives)), KIND_UNSET);
    EXPECT_FALSE(Variable_ReadFromScopeChain(lives, runtime::kNoArrayIndex, &out));
}

}  // namespace
