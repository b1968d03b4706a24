#include "runtime/script_ref.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/conversions.h"
#include "runtime/gc.h"
#include "runtime/property.h"
#include "runtime/variable_access.h"
#include "runtime/weak_ref.h"
#include "script_objects_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;

// What the last routine call saw.
struct Seen {
    QXObjectBase* self = nullptr;
    QXObjectBase* other = nullptr;
    QXObjectBase* container = nullptr;
    // Holds the values themselves, because the routine receives only pointers into its caller's
    // arguments.
    std::vector<RValue> args;
    // No real call has a count of -1, so finding it after a call attempt means the routine did not
    // run.
    int32_t argc = -1;
} g_seen;

// Has the form that takes an array of argument pointers. The collector's container is read here
// because it is set only while the call runs.
void record_compiled(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    g_seen.self = runtime::as_object(self);
    g_seen.other = runtime::as_object(other);
    g_seen.container = GC_TopContainer();
    g_seen.argc = argc;
    g_seen.args.clear();
    for (int32_t i = 0; i < argc; ++i) g_seen.args.push_back(*args[i]);
    *result = RValue_MakeReal(42);
}

// Has the native form, with the arguments in one contiguous array. It builds the pointer array
// record_compiled expects, so both forms fill g_seen alike and return 42.
void record_builtin(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    RValue* pointers[8];
    for (int32_t i = 0; i < argc && i < 8; ++i) pointers[i] = &args[i];
    record_compiled(self, other, &result, argc, pointers);
}

class MethodValueTest : public ScriptObjectsTest {
protected:
    void SetUp() override
    {
        ScriptObjectsTest::SetUp();
        g_seen = Seen{};
    }
    // Asks for no slots and makes unset the kind of newly created member cells.
    static QXObjectBase* new_struct() { return Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }
};

TEST_F(MethodValueTest, BoundMethodRunsWithItsBoundStructAsSelfWhoeverCallsIt)
{
    QXObjectBase* bound = new_struct();
    QXObjectBase* caller = new_struct();
    RValue method = RValue_MakeUnset();
    Method_CreateForRoutine(&method, record_compiled, bound);
    CScriptRef* ref = Method_FromValue(&method);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(RValue_Kind(ref->boundSelf), KIND_OBJECT);
    EXPECT_STREQ(RValue_KindName(&method), "method");
    const RValue plain = RValue_MakeObject(bound);
    EXPECT_STREQ(RValue_KindName(&plain), "struct");

    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    RValue result = RValue_MakeUndefined();
    // The caller is passed as both self and other; the bound struct replaces it as self only, so
    // it still shows up as other.
    EXPECT_EQ(Method_Call(caller, caller, &result, ref, 2, args), 0);
    EXPECT_EQ(g_seen.self, bound);
    EXPECT_EQ(g_seen.other, caller);
    EXPECT_EQ(g_seen.container, bound);  // self is the collector's current container meanwhile
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(result.real, 42.0);
    // The container set for the call is taken off again afterwards.
    EXPECT_EQ(GC_TopContainer(), nullptr);

    // Unbound: the caller is self. Method_TryCall gives self and other the object.
    RValue unbound = RValue_MakeUnset();
    Method_CreateForRoutine(&unbound, record_compiled, nullptr);
    EXPECT_EQ(Method_TryCall(caller, &result, &unbound, 0, nullptr), 0);
    EXPECT_EQ(g_seen.self, caller);
    EXPECT_EQ(g_seen.other, caller);
    const RValue notMethod = RValue_MakeObject(caller);
    g_seen = Seen{};
    // Method_TryCall returns 0 when it ran a method and 1 when the value is not one, as with this
    // plain struct.
    EXPECT_EQ(Method_TryCall(caller, &result, &notMethod, 0, nullptr), 1);
    EXPECT_EQ(g_seen.argc, -1);  // nothing was called
}

// A member called by name runs only when the object holds a method under that name, with the
// object as self and other; anything else is passed over without an error.
TEST_F(MethodValueTest, CallingAMemberByNameRunsOnlyAMethodTheObjectHolds)
{
    QXObjectBase* object = new_struct();
    RValue method = RValue_MakeUnset();
    Method_CreateForRoutine(&method, record_compiled, nullptr);
    Struct_AddValue(object, "run", &method, RVALUE_FLAG_WRITABLE);
    Struct_AddReal(object, "plain", 3.0, RVALUE_FLAG_WRITABLE);
    // From here on the calls reach the method through the object's "run" member, not through this
    // local value.
    RValue_Release(&method);

    RValue arg = RValue_MakeInt32(7);
    EXPECT_TRUE(Object_CallMethodByName(object, "run", 1, &arg));
    EXPECT_EQ(g_seen.self, object);
    EXPECT_EQ(g_seen.other, object);
    ASSERT_EQ(g_seen.argc, 1);
    EXPECT_EQ(RValue_ToInt32(&g_seen.args[0]), 7);

    // One name holds a number and the other does not exist; both must give false without running
    // the routine.
    for (const char* name : {"plain", "missing"}) {
        g_seen = Seen{};
        EXPECT_FALSE(Object_CallMethodByName(object, name, 0, nullptr)) << name;
        EXPECT_EQ(g_seen.argc, -1) << name;
        EXPECT_FALSE(object->HasMember("missing")) << "the lookup adds no member";
    }
    EXPECT_FALSE(Object_CallMethodByName(nullptr, "run", 0, nullptr));
    EXPECT_EQ(g_seen.argc, -1);
}

TEST_F(MethodValueTest, BoundSelfAndStaticStructSurviveAsLongAsTheMethod)
{
    QXObjectBase* bound = new_struct();
    CWeakRef* watch = WeakRef_Create(bound);
    RValue method = RValue_MakeUnset();
    Method_CreateForRoutine(&method, record_compiled, bound);
    // The global slot keeps the method reachable, and the method's bound self is the link that
    // must carry the struct through the collection.
    Variable_WriteGlobalSlot(0, runtime::kNoArrayIndex, &method);
    RValue watchValue = RValue_MakeObject(watch);
    // The weak reference is a collected object too, so it needs a slot of its own to be readable
    // afterwards.
    Variable_WriteGlobalSlot(1, runtime::kNoArrayIndex, &watchValue);
    GC_CollectAll();
    EXPECT_EQ(watch->Target(), bound);
}

// A script service that records the call and lets a test choose the code flags.
struct ScriptCall {
    // Set by the test as input, whereas the fields below are filled in by execute_script.
    int32_t codeFlags = 0;
    QXObjectBase* locals = nullptr;
    // Tells whether the locals were freed without touching their memory, which the plain pointer
    // in locals could not do.
    CWeakRef* localsWatch = nullptr;
    std::vector<uint32_t> kinds;
    QXObjectBase* self = nullptr;
} g_script;

void execute_script(CScript*, QXObjectBase* self, QXObjectBase*, RValue* result, QXObjectBase* locals, int32_t argc,
                    RValue* args, QXObjectBase*)
{
    g_script.self = self;
    g_script.locals = locals;
    g_script.localsWatch = WeakRef_Create(locals);
    // Rooted so that the watch itself outlives the call and can be asked for its target.
    GC_AddRoot(g_script.localsWatch);
    g_script.kinds.clear();
    for (int32_t i = 0; i < argc; ++i) g_script.kinds.push_back(RValue_Kind(args[i]));
    *result = RValue_MakeReal(argc);
}

TEST_F(MethodValueTest, ScriptMethodPadsMissingArgumentsToItsLengthAndFreesItsLocals)
{
    g_script = ScriptCall{};  // nothing recorded by an earlier run
    runtime::ScriptServices services;
    services.execute = execute_script;
    // Reads g_script at call time, so a test can change the flags between calls without installing
    // the services again.
    services.code_flags = [](const CScript*) { return g_script.codeFlags; };
    runtime::set_script_services(services);

    RValue method = RValue_MakeUnset();
    Method_NewEmpty(&method);
    CScriptRef* ref = Method_FromValue(&method);
    // Neither service function here reads through the script pointer, so the address of a static
    // char is enough to mark the method as having a script.
    static char scriptStandIn;
    ref->script = reinterpret_cast<CScript*>(&scriptStandIn);
    // With "length" at 3, the single argument below is followed by two undefined ones.
    Struct_AddReal(ref, "length", 3, 0);

    RValue one[1] = {RValue_MakeReal(5)};
    RValue result = RValue_MakeUndefined();
    QXObjectBase* self = new_struct();
    Method_Call(self, self, &result, ref, 1, one);
    EXPECT_EQ(g_script.kinds, (std::vector<uint32_t>{KIND_REAL, KIND_UNDEFINED, KIND_UNDEFINED}));
    EXPECT_EQ(g_script.self, self);
    EXPECT_EQ(g_script.localsWatch->Target(), nullptr);  // freed at once

    RValue four[4] = {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3), RValue_MakeReal(4)};
    Method_Call(self, self, &result, ref, 4, four);
    EXPECT_EQ(g_script.kinds.size(), 4u);  // more arguments than "length" are passed as given

    // Code that keeps its locals (flag bits 0 or 1) leaves them to the collector; the accessor
    // rule keeps them only for bit 1.
    for (const int32_t flags : {1, 2}) {
        g_script.codeFlags = flags;
        Method_Call(self, self, &result, ref, 0, nullptr);
        EXPECT_EQ(g_script.localsWatch->Target(), g_script.locals) << "flags " << flags;
        // The final true selects the accessor rule. Flags 1 keep the locals under Method_Call but
        // have them freed here; flags 2 keep them in both cases.
        runtime::call_method_value(self, self, &result, ref, 0, nullptr, true);
        EXPECT_EQ(g_script.localsWatch->Target() != nullptr, flags == 2) << "accessor, flags " << flags;
    }
}

TEST_F(MethodValueTest, NativeFunctionObjects)
{
    // The 2 becomes the function's "length" member, stored as a real, and the true gives it a
    // construct routine; with false, construct stays null.
    QXObjectBase* function = Function_CreateNative(record_builtin, 2, true);
    auto* ref = static_cast<CScriptRef*>(function);
    EXPECT_EQ(function->objectKind, OBJECT_KIND_SCRIPT_REF);
    EXPECT_STREQ(function->className, "Function");
    const RValue* length = function->FindMemberByName("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(RValue_Kind(*length), KIND_REAL);
    EXPECT_EQ(length->real, 2.0);
    ASSERT_NE(ref->construct, nullptr);
    RValue made = RValue_MakeUndefined();
    // Constructing yields an object of class "Object" in made, even with no arguments.
    ref->construct(&made, function, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    EXPECT_STREQ(made.obj->className, "Object");
    EXPECT_EQ(static_cast<CScriptRef*>(Function_CreateNative(record_builtin, 0, false))->construct, nullptr);

    QXObjectBase* self = new_struct();
    RValue args[1] = {RValue_MakeReal(8)};
    RValue result = RValue_MakeUndefined();
    // Other is null and nothing is bound, so the self passed in is used and also becomes the
    // collector's container.
    Method_Call(self, nullptr, &result, ref, 1, args);
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.container, self);
    ASSERT_EQ(g_seen.argc, 1);
    EXPECT_EQ(g_seen.args[0].real, 8.0);
}

TEST_F(MethodValueTest, MethodStaticStructPrintsItsOwnMembers)
{
    QXObjectBase* statics = Struct_NewMethodPrototype();
    EXPECT_STREQ(statics->className, "[[Method]]");
    EXPECT_TRUE(runtime::g_ObjectContainer->Contains(statics));
    // The method is copied out of the struct and then called with that same struct as self, so the
    // text lists the struct's own members.
    RValue toString = RValue_MakeUnset();
    RValue_Copy(&toString, statics->FindMemberByName("toString"));
    Struct_AddReal(statics, "count", 2, 7);
    RValue text = RValue_MakeUndefined();
    ASSERT_EQ(Method_TryCall(statics, &text, &toString, 0, nullptr), 0);
    ASSERT_EQ(RValue_Kind(text), KIND_STRING);
    // Only this fragment is looked for, so the check does not depend on what else the struct
    // prints or in which order.
    EXPECT_NE(std::string(RValue_StringText(&text)).find("count : 2"), std::string::npos);
    drop(&text);
}

// ---- accessor properties ----

struct PropertyCalls {
    QXObjectBase* self = nullptr;
    int64_t index = 0;
    double stored = 0;
    int32_t argc = 0;
} g_property;

// A getter receives the index as its first argument, as a 64-bit integer. Returning twice that
// index lets the tests tell from the result which one arrived.
void get_doubled_index(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    g_property.self = runtime::as_object(self);
    g_property.index = args[0]->i64;
    EXPECT_EQ(args[0]->kind, KIND_INT64);
    *result = RValue_MakeReal(double(g_property.index) * 2);
}

void set_stored(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    g_property.self = runtime::as_object(self);
    g_property.argc = argc;
    g_property.stored = args[0]->real;
    // The index lies one place past the counted arguments: argc is 1 for the value, yet args[1] is
    // filled in.
    g_property.index = args[1]->i64;
}

class PropertyTest : public MethodValueTest {
protected:
    // `holder`'s member `name` holds a new "Property" object.
    QXObjectBase* add_property(QXObjectBase* holder, const char* name, QXObjectBase* target, ScriptRoutine getter,
                               ScriptRoutine setter)
    {
        // A null target makes the property work on whichever object it is reached through;
        // otherwise the target is self.
        QXObjectBase* property = Property_Create(target, getter, setter);
        Struct_AddObject(holder, name, property, 0);
        return property;
    }
};

TEST_F(PropertyTest, ReadsAndWritesGoThroughTheGetterAndSetterWithTheIndex)
{
    QXObjectBase* target = new_struct();
    QXObjectBase* holder = new_struct();
    QXObjectBase* property = add_property(holder, "speed", target, get_doubled_index, set_stored);
    EXPECT_STREQ(property->className, "Property");
    EXPECT_EQ(property->objectKind, OBJECT_KIND_PROPERTY);
    const int32_t speed = id_of("speed");

    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadFromObject(holder, speed, runtime::kNoArrayIndex, &out, false, false));
    EXPECT_EQ(g_property.index, -2147483648LL);  // the whole-value index, sign-extended
    EXPECT_EQ(g_property.self, target);          // a target is self and other
    // The element index reaches the getter unchanged: 3 doubled gives 6.
    ASSERT_TRUE(Variable_ReadFromObject(holder, speed, 3, &out, false, false));
    EXPECT_EQ(out.real, 6.0);

    RValue value = RValue_MakeReal(12);
    Variable_WriteToObject(holder, speed, 5, &value);
    EXPECT_EQ(g_property.stored, 12.0);
    EXPECT_EQ(g_property.index, 5);
    EXPECT_EQ(g_property.argc, 1);  // one argument counted, the index passed beside it
    EXPECT_EQ(holder->FindMemberByName("speed")->obj, property);  // the member still holds it

    // The object model's member read goes through the getter as well.
    const RValue* read = holder->GetMemberForRead(speed);
    // No index is given, so the getter doubles the whole-value index: -2147483648 times 2. The
    // pointer leads to that result, not to the cell holding the property.
    EXPECT_EQ(read->real, -4294967296.0);
}

TEST_F(PropertyTest, TheTextFormReadsAPropertyElementThroughItsGetter)
{
    QXObjectBase* target = new_struct();
    // The middle 0 is only a placeholder that the property replaces, so the 2 in the text can come
    // from the getter alone.
    RValue list = array_of({1, 0, 3});
    *Array_GetElement(list.arr, 1) = RValue_MakeObject(Property_Create(target, get_doubled_index, set_stored));
    EXPECT_EQ(runtime::text_form(list), "[ 1,2,3 ]");  // element 1 reads index 1 doubled
    EXPECT_EQ(g_property.self, target);
    drop(&list);
}

TEST_F(PropertyTest, PropertyWithoutTargetUsesTheObjectItWasReachedThrough)
{
    QXObjectBase* prototype = new_struct();
    QXObjectBase* object = new_struct();
    // The property sits on the prototype only, so self shows whether the runtime passes the object
    // that was asked or the one that holds the member.
    object->prototype = prototype;
    add_property(prototype, "size", nullptr, get_doubled_index, set_stored);
    const int32_t size = id_of("size");

    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadFromObject(object, size, 1, &out, false, false));
    EXPECT_EQ(g_property.self, object);

    // No own cell: the write goes through the prototype's property, with the object as self.
    RValue value = RValue_MakeReal(3);
    Variable_WriteToObject(object, size, runtime::kNoArrayIndex, &value);
    EXPECT_EQ(g_property.self, object);
    EXPECT_EQ(g_property.stored, 3.0);
    // Writing an inherited plain member would make an own copy in the object; an inherited
    // property takes the write itself and leaves the object without a cell.
    EXPECT_EQ(object->FindMemberCell(size), nullptr);
}

TEST_F(PropertyTest, MissingGetterSetterOrSelfAreErrors)
{
    QXObjectBase* holder = new_struct();
    QXObjectBase* readOnly = add_property(holder, "a", holder, get_doubled_index, nullptr);
    QXObjectBase* writeOnly = add_property(holder, "b", holder, nullptr, set_stored);
    // Has both routines, so the missing self is the one thing that can fail in the last two
    // checks.
    QXObjectBase* unbound = Property_Create(nullptr, get_doubled_index, set_stored);
    RValue out = RValue_MakeUndefined();
    RValue value = RValue_MakeReal(1);
    // Each property lacks just the half being used, and its target supplies a self, so the message
    // can only concern the missing routine.
    EXPECT_EQ(error_of([&] { Property_Get(writeOnly, holder, runtime::kNoArrayIndex, &out); }),
              "Unable to get property");
    EXPECT_EQ(error_of([&] { Property_Set(readOnly, holder, runtime::kNoArrayIndex, &value); }),
              "Unable to set property");
    EXPECT_EQ(error_of([&] { Property_Get(unbound, nullptr, 0, &out); }),
              "Dynamically bound property called with NULL self");
    EXPECT_EQ(error_of([&] { Property_Set(unbound, nullptr, 0, &value); }),
              "Dynamically bound property called with NULL self");
}

TEST_F(PropertyTest, AccessorPairsCallTheirMethodsWithTheObjectAsSelf)
{
    QXObjectBase* getter = Function_CreateNative(record_builtin, 0, false);
    QXObjectBase* setter = Function_CreateNative(record_builtin, 1, false);
    // A pair holds function objects rather than bare routines. Its getter is called with no
    // arguments and its setter with the value alone, so no index is passed as it is for a
    // property.
    QXObjectBase* pair = AccessorPair_Create(static_cast<CScriptRef*>(getter), static_cast<CScriptRef*>(setter));
    EXPECT_EQ(pair->objectKind, OBJECT_KIND_ACCESSOR_PAIR);
    const RValue accessor = RValue_MakeObject(pair);
    QXObjectBase* object = new_struct();

    RValue result = RValue_MakeUndefined();
    Accessor_Get(object, &result, &accessor);
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(g_seen.self, object);
    EXPECT_EQ(g_seen.other, object);
    EXPECT_EQ(g_seen.argc, 0);

    RValue value = RValue_MakeReal(9);
    Accessor_Set(object, &value, &accessor);
    ASSERT_EQ(g_seen.argc, 1);
    EXPECT_EQ(g_seen.args[0].real, 9.0);

    // Missing halves: the read gives undefined and nothing is called.
    const RValue empty = RValue_MakeObject(AccessorPair_Create(nullptr, nullptr));
    g_seen = Seen{};
    // Starts as a number so that the undefined found below must have been written by Accessor_Get.
    result = RValue_MakeReal(1);
    Accessor_Get(object, &result, &empty);
    Accessor_Set(object, &value, &empty);
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    // Neither the read nor the write ran a routine, since the count is still the one from the
    // reset above.
    EXPECT_EQ(g_seen.argc, -1);
}

}  // namespace
