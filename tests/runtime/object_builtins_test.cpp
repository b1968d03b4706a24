/*
 * Calls the registered internal builtins by name and checks their results, the errors they raise,
 * the reference counts they leave and the objects they touch. Requests made through call() are
 * looked up in the builtin registry and dispatched by index, so the builtins have to be registered
 * before a test body runs; both fixtures do that in SetUp. Method values lead to
 * constructor_routine, which records its call in the shared g_seen for the test to inspect
 * afterwards. Errors come back as text from error_of, while thrown Error objects are read from the
 * pending exception. The struct literal functions are also tested directly, and the last test uses
 * a compiled script as the constructor.
 */
#include "runtime/object_builtins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiled_code_fixture.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/object_properties.h"
#include "runtime/object_values.h"
#include "runtime/property.h"
#include "runtime/variable_registry.h"
#include "script_objects_fixture.h"
#include "test_world_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;
using test_objects::TestInstance;

// What the last constructor call saw.
struct Seen {
    int calls = 0;
    QXObjectBase* self = nullptr;
    // Starts at -1 so that "not called" differs from "called with no arguments", which records 0.
    int32_t argc = -1;
    double first = 0;
} g_seen;

// Has the compiled-code signature: the result is a pointer and the arguments are an array of
// pointers to values. plain_routine below takes a reference and a contiguous array instead, so the
// two cannot be swapped.
void constructor_routine(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    ++g_seen.calls;
    g_seen.self = runtime::as_object(self);
    g_seen.argc = argc;
    // Reads the number without looking at the kind, so a test that checks this field has to pass a
    // real as the first constructor argument.
    g_seen.first = argc > 0 ? args[0]->real : 0;
    *result = RValue_MakeReal(-1);  // dropped: "new" gives the struct
}

// Serves as the body of native function objects. The tests that use it look at the function's
// hooks and member cells, not at this 1.
void plain_routine(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeReal(1); }

// Calls a registered builtin by name with the arguments given; the result is the caller's.
RValue call(const char* name, std::vector<RValue> args = {}, QXObjectBase* self = nullptr)
{
    int32_t index = -1;
    EXPECT_TRUE(Function_LookupByName(name, &index)) << name;
    std::vector<RValue*> pointers;
    // The pointers aim into args, which is this function's own copy of the list and is not resized
    // afterwards, so they stay valid throughout the call. Nothing here releases the arguments: a
    // caller that made a string still has to drop it.
    for (RValue& arg : args) pointers.push_back(&arg);
    RValue result = RValue_MakeUndefined();
    CInstance* instance = runtime::as_instance(self);
    // The same instance is passed as both self and other, which is why "@@This@@" and "@@Other@@",
    // or targets -1 and -2 of "@@GetInstance@@", give the same object in these tests. Without a
    // self both come from a null object.
    Builtin_CallByIndex(instance, instance, result, int32_t(args.size()), index, pointers.data());
    return result;
}

// Takes over the value it is given, so the result of call() can be passed straight in without a
// separate drop.
std::string text(RValue value)
{
    // The text is copied before the release, because the characters belong to the string record
    // that the release may free.
    std::string copy = RValue_StringTextOrEmpty(&value);
    if (RValue_OwnsRef(value)) RValue_Release(&value);
    return copy;
}

// Base for the tests that need objects but no compiled scripts. Its helpers build the constructor
// values and read back the thrown error.
class InternalBuiltinsTest : public ScriptObjectsTest {
protected:
    void SetUp() override
    {
        ScriptObjectsTest::SetUp();
        Code_RegisterInternalFunctions();
        // g_seen is a global that outlives a single test, so exact checks such as "calls is 1"
        // depend on this reset.
        g_seen = Seen{};
    }
    // Makes a bare struct without property hooks. That is enough where a test compares pointers or
    // links prototypes by hand.
    static QXObjectBase* new_struct() { return Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }
    // A method value for the compiled routine, with the constructor flag when asked.
    static RValue method(bool constructor, QXObjectBase* staticStruct = nullptr)
    {
        RValue value = RValue_MakeUndefined();
        Method_NewEmpty(&value);
        // The record found here is the one the value refers to, so the routine, statics and flag
        // set below are seen by whoever receives the value.
        CScriptRef* ref = Method_FromValue(&value);
        ref->compiledRoutine = constructor_routine;
        ref->staticStruct = staticStruct;
        // Adds the bit to the flags the record already has; assigning would lose the others.
        if (constructor) ref->flags |= OBJECT_FLAG_CONSTRUCTOR;
        return value;
    }
    // The message of the Error object thrown last.
    static std::string thrown_error_message()
    {
        const RValue& pending = runtime::pending_exception();
        // With no Error object pending the result is empty, so the caller's comparison fails with
        // a readable difference instead of reading through a null pointer.
        if (RValue_Kind(pending) != KIND_OBJECT || pending.obj == nullptr) return "";
        // The class name is "Error" for a ReferenceError too; the specific type is found in the
        // "name" member read below.
        EXPECT_STREQ(pending.obj->className, "Error");
        RValue out = RValue_MakeUnset();
        JS_Get(pending.obj, &out, "name");
        // The name is copied out before out is used again for the message. The two are joined as
        // in "ReferenceError: lhs of instanceof does not exist".
        std::string name = RValue_StringTextOrEmpty(&out);
        JS_Get(pending.obj, &out, "message");
        return name + ": " + RValue_StringTextOrEmpty(&out);
    }
};

TEST_F(InternalBuiltinsTest, RegisteredInTheirFixedOrder)
{
    // Indices 0 to 26 make 27 entries, so the last spot below is also the end of the table.
    // Inserting a builtin in the middle shifts the later ones and shows up here.
    EXPECT_EQ(runtime::builtin_count(), 27);
    // The argument count is the registered one, not a limit on what may be passed:
    // "@@NewVNLObject@@" is registered with 0 but takes the constructor and its arguments.
    const struct {
        int32_t index;
        const char* name;
        int32_t argCount;
    } spots[] = {{0, "@@NewVNLObject@@", 0}, {4, "@@try_hook@@", 2},   {9, "$PRINT", 1},
                 {13, "testFailed", 1},      {17, "exception_unhandled_handler", 1},
                 {18, "@@instanceof@@", 2},  {26, "@@CopyStatic@@", 1}};
    for (const auto& spot : spots) {
        BuiltinFunction* entry = nullptr;
        Builtin_GetEntry(spot.index, &entry, nullptr, nullptr);
        // Stops the test before the entry is read; with an EXPECT the next line would go through a
        // null pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, spot.name);
        EXPECT_EQ(entry->argCount, spot.argCount) << spot.name;
    }
}

TEST_F(InternalBuiltinsTest, TypeOfNamesEveryKind)
{
    RValue fn = method(false);
    RValue null = RValue_MakeUndefined();
    null.kind = KIND_NULL;
    // Gives the pointer case a real address to hold. A raw pointer is none of the script types, so
    // its name is "[[unknown]]".
    int marker = 0;
    const struct {
        RValue value;
        const char* name;
    } cases[] = {
        {fn, "function"},
        {RValue_MakeObject(new_struct()), "object"},
        {RValue_MakeObject(nullptr), "object"},
        {null, "object"},
        {RValue_MakeInt64(5), "number"},
        {RValue_MakeInt32(5), "number"},
        {RValue_MakeReal(5), "number"},
        {RValue_MakeBool(true), "boolean"},
        {RValue_MakeUndefined(), "undefined"},
        {RValue_MakeUnset(), "undefined"},
        {RValue_MakePtr(&marker), "[[unknown]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(call("@@typeof@@", {c.value})), c.name) << c.name;
    // Kept out of the table because this value holds a reference that must be dropped after the
    // call.
    RValue s = string_value("x");
    EXPECT_EQ(text(call("@@typeof@@", {s})), "string");
    drop(&s);
}

TEST_F(InternalBuiltinsTest, NewVNLArrayHoldsTheArgumentsInOrderWithTwoReferences)
{
    QXObjectBase* self = new_struct();
    RValue s = string_value("three");
    RValue array = call("@@NewVNLArray@@", {RValue_MakeReal(1), RValue_MakeReal(2), s}, self);
    // Dropped before the array is examined: "three" can still be read below only if the array
    // holds a reference of its own.
    drop(&s);
    ASSERT_EQ(RValue_Kind(array), KIND_ARRAY);
    ASSERT_EQ(Array_GetLength(array.arr), 3);
    EXPECT_EQ(array.arr->refCount, 2);
    EXPECT_EQ(Array_GetElement(array.arr, 0)->real, 1.0);
    EXPECT_EQ(Array_GetElement(array.arr, 1)->real, 2.0);
    EXPECT_STREQ(RValue_StringText(Array_GetElement(array.arr, 2)), "three");
    // Building the array must not leave an owner set, or later array work would run under it.
    EXPECT_EQ(g_CurrentOwner, 0);
    drop(&array);
}

TEST_F(InternalBuiltinsTest, NewVNLObjectRunsAConstructorOnANewStruct)
{
    QXObjectBase* statics = new_struct();
    // The struct given here as the statics is expected to become the prototype of what the
    // constructor makes.
    RValue constructor = method(true, statics);
    QXObjectBase* caller = new_struct();
    // The first argument is the constructor and is not passed on: of three arguments the routine
    // sees two, the first being 8.
    RValue made = call("@@NewVNLObject@@", {constructor, RValue_MakeReal(8), RValue_MakeReal(9)}, caller);
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    EXPECT_STREQ(made.obj->className, "Object");
    EXPECT_EQ(made.obj->prototype, statics);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.self, made.obj);
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.first, 8.0);
    // The binding to the new struct lasts for the call only.
    EXPECT_EQ(RValue_Kind(Method_FromValue(&constructor)->boundSelf), KIND_UNSET);
    // Nothing may remain on the container stack after the call; the same is checked below for the
    // path that ends in an error.
    EXPECT_EQ(GC_TopContainer(), nullptr);

    // Without the constructor flag: the error, after the prototype was set.
    QXObjectBase* otherStatics = new_struct();
    RValue plain = method(false, otherStatics);
    int32_t index = -1;
    Function_LookupByName("@@NewVNLObject@@", &index);
    // Dispatches by hand instead of using call(), whose result is a local that would be lost when
    // the error is raised. This one survives, so the half-made object can be examined.
    RValue result = RValue_MakeUndefined();
    RValue* args[] = {&plain};
    EXPECT_EQ(error_of([&] { Builtin_CallByIndex(nullptr, nullptr, result, 1, index, args); }),
              "target function for 'new' must be a constructor");
    ASSERT_EQ(RValue_Kind(result), KIND_OBJECT);
    EXPECT_EQ(result.obj->prototype, otherStatics);
    // Still 1 from the first construction: the routine without the flag was refused before it ran.
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(GC_TopContainer(), nullptr);

    EXPECT_EQ(error_of([&] { call("@@NewVNLObject@@", {RValue_MakeReal(3)}); }),
              "Trying to construct something that isn't a function");
    // An unset constructor throws a ReferenceError object.
    EXPECT_NE(error_of([&] { call("@@NewVNLObject@@", {RValue_MakeUnset()}); }), "");
    EXPECT_EQ(thrown_error_message(), "ReferenceError: Trying to find a constructor which does not exist");
}

TEST_F(InternalBuiltinsTest, NewCallsTheConstructHook)
{
    // The last argument decides whether the function gets a construct hook. With true "@@new@@"
    // makes an object; with false, as for noHook below, it is refused even though the value is a
    // function.
    QXObjectBase* function = Function_CreateNative(plain_routine, 0, true);
    RValue made = call("@@new@@", {RValue_MakeObject(function)});
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    EXPECT_STREQ(made.obj->className, "Object");

    QXObjectBase* noHook = Function_CreateNative(plain_routine, 0, false);
    EXPECT_EQ(error_of([&] { call("@@new@@", {RValue_MakeObject(noHook)}); }),
              "Trying to construct something that does not have a constructor");
    EXPECT_EQ(error_of([&] { call("@@new@@", {RValue_MakeObject(new_struct())}); }),
              "Trying to construct something that isn't a function");
    EXPECT_EQ(error_of([&] { call("@@new@@", {RValue_MakeReal(1)}); }),
              "Trying to construct something which isn't an object");
    // Called with no argument at all, which is reported with the same ReferenceError that
    // "@@NewVNLObject@@" gives for an unset constructor.
    error_of([&] { call("@@new@@"); });
    EXPECT_EQ(thrown_error_message(), "ReferenceError: Trying to find a constructor which does not exist");
}

TEST_F(InternalBuiltinsTest, InstanceOfWalksThePrototypeChainOfTheValue)
{
    QXObjectBase* function = Function_CreateNative(plain_routine, 0, false);
    QXObjectBase* prototype = new_struct();
    QXObjectBase* middle = new_struct();
    QXObjectBase* value = new_struct();
    middle->prototype = prototype;
    // The chain is value, middle, prototype, so a match needs two steps and a check of the direct
    // prototype alone would miss it.
    value->prototype = middle;
    const RValue fn = RValue_MakeObject(function);
    const RValue v = RValue_MakeObject(value);
    // Has to come before the next line: the function has no prototype object yet, and that is the
    // case this message reports.
    EXPECT_EQ(error_of([&] { call("@@instanceof@@", {fn, v}); }), "Left-hand side of instanceof is not an object");
    // Member cell 0 of a native function is where "@@instanceof@@" finds the prototype to look
    // for.
    function->GetMemberCell(0)[0] = RValue_MakeObject(prototype);

    // The function, the right-hand side in script, is the first argument and the tested value the
    // second. The walk goes from value to middle to prototype and matches there.
    RValue result = call("@@instanceof@@", {fn, v});
    EXPECT_EQ(RValue_Kind(result), KIND_BOOL);
    // A boolean keeps its truth in the number field, as 1.0 or 0.0.
    EXPECT_EQ(result.real, 1.0);
    EXPECT_EQ(call("@@instanceof@@", {fn, RValue_MakeObject(prototype)}).real, 0.0);  // the walk starts above
    EXPECT_EQ(call("@@instanceof@@", {fn, RValue_MakeReal(1)}).real, 0.0);
    // A null object on the right-hand side gives false, whereas the number in the next check
    // raises an error.
    EXPECT_EQ(call("@@instanceof@@", {RValue_MakeObject(nullptr), v}).real, 0.0);

    EXPECT_EQ(error_of([&] { call("@@instanceof@@", {RValue_MakeReal(1), v}); }),
              "Trying to look for instances of something which isn't an object");
    EXPECT_EQ(error_of([&] { call("@@instanceof@@", {v, v}); }),
              "Trying to find instances of something which isn't a function (2)");
    // A method value made by the helper ends in variant (1) of the message, a plain struct in
    // variant (2), so the two refusals can be told apart.
    RValue noHook = method(false);
    EXPECT_EQ(error_of([&] { call("@@instanceof@@", {noHook, v}); }),
              "Trying to find instances of something which isn't a function (1)");
    error_of([&] { call("@@instanceof@@", {fn, RValue_MakeUnset()}); });
    EXPECT_EQ(thrown_error_message(), "ReferenceError: lhs of instanceof does not exist");
    error_of([&] { call("@@instanceof@@", {RValue_MakeUnset(), v}); });
    EXPECT_EQ(thrown_error_message(), "ReferenceError: rhs of instanceof does not exist");
}

// Struct literals remember the ids of the names they used: each member must still land under the
// id the registry gives its name now, for more names than are remembered at once, after a name is
// mapped to another id and after the name tables are made afresh.
TEST_F(InternalBuiltinsTest, NewObjectPutsEachMemberUnderTheIdItsNameHasNow)
{
    // Builds a struct from the names and returns the id under which each one was found, or -1
    // where the cell is missing or holds another member's value.
    auto member_ids = [&](const std::vector<std::string>& names) {
        std::vector<RValue> args;
        for (const std::string& name : names) {
            args.push_back(string_value(name.c_str()));
            // The size is taken after the name was added, so member i gets 2 * i + 1: the first
            // three hold 1, 3 and 5. Distinct values reveal members that landed under each other's
            // ids.
            args.push_back(RValue_MakeReal(double(args.size())));
        }
        RValue made = call("@@NewObject@@", args);
        // Names sit at the even positions and are the strings made above; the numbers between them
        // hold no reference.
        for (size_t i = 0; i < args.size(); i += 2) drop(&args[i]);
        std::vector<int32_t> found;
        EXPECT_EQ(RValue_Kind(made), KIND_OBJECT);
        if (RValue_Kind(made) != KIND_OBJECT) return found;
        for (size_t i = 0; i < names.size(); ++i) {
            // Asked after the struct was made, so an outdated id used by the builtin does not
            // match the registry's answer.
            const int32_t id = Variable_FindOrAddId(names[i].c_str());
            const RValue* cell = made.obj->FindMemberCell(id);
            found.push_back(cell != nullptr && cell->real == double(2 * i + 1) ? id : -1);
        }
        return found;
    };
    auto expected_ids = [](const std::vector<std::string>& names) {
        std::vector<int32_t> ids;
        for (const std::string& name : names) ids.push_back(Variable_FindOrAddId(name.c_str()));
        return ids;
    };
    // Many short names (more than the cache holds, so entries are replaced), one too long to be
    // remembered, names that differ in their middle letters only.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("m" + std::to_string(i));
    names.push_back("a_name_longer_than_twenty_four_letters");
    names.push_back("abxd");
    names.push_back("abyd");
    // The first round meets new names; the later ones repeat them, when some ids may be remembered
    // and others already replaced.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(member_ids(names), expected_ids(names)) << round;

    const std::vector<std::string> xyz{"x", "y", "z"};
    EXPECT_EQ(member_ids(xyz), expected_ids(xyz));
    // From here "y" and "m7" share an id, so the id remembered for "y" in the check just above is
    // out of date.
    Variable_MapNameToId("y", Variable_FindOrAddId("m7"));
    EXPECT_EQ(member_ids(xyz), expected_ids(xyz));
    Variable_InitTables(4, 4);
    Variable_FindOrAddId("z");  // "z" now comes first: the ids of all three change
    EXPECT_EQ(member_ids(xyz), expected_ids(xyz));
    // A name given as a number is its text.
    RValue made = call("@@NewObject@@", {RValue_MakeReal(5), RValue_MakeReal(9)});
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    const RValue* five = made.obj->FindMemberCell(Variable_FindOrAddId("5"));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->real, 9.0);
}

TEST_F(InternalBuiltinsTest, ALiteralsShapeGivesTheStructThatAddingItsMembersGives)
{
    // Member layouts of 0, 1, 3 and 12 members (the last grows the map twice), with number,
    // string and struct values: the shaped struct has the same keys in the same entries, the
    // same values and the same member flags as the one built member by member.
    RValue inner = RValue_MakeUndefined();
    Struct_NewObject(&inner);
    for (int32_t count : {0, 1, 3, 12}) {
        std::vector<int32_t> ids;
        std::vector<RValue> values;
        for (int32_t i = 0; i < count; ++i) {
            ids.push_back(Variable_FindOrAddId(("shape" + std::to_string(i)).c_str()));
            // Kinds repeat in threes: member 0 is a number, member 1 a string, member 2 the shared
            // struct. A count of 3 thus covers each kind once and 12 covers each four times.
            values.push_back(i % 3 == 0 ? RValue_MakeReal(i) : i % 3 == 1 ? string_value("text") : inner);
        }
        const std::unique_ptr<StructLiteralShape> shape = Struct_MakeLiteralShape(count, ids.data());
        // A shape is expected even for no members; null is kept for lists that cannot have one,
        // such as the repeated id further down.
        ASSERT_NE(shape, nullptr) << count;
        RValue plain = RValue_MakeUndefined(), shaped = RValue_MakeUndefined();
        // Both structs are built from the same ids and values; the shape passed to the second is
        // the sole difference.
        Struct_NewLiteral(&plain, count, ids.data(), values.data());
        Struct_NewLiteral(&shaped, count, ids.data(), values.data(), shape.get());
        const MemberMap* a = plain.obj->members;
        const MemberMap* b = shaped.obj->members;
        // A literal without members gets no map at all, so there are no entries to compare for
        // count 0.
        ASSERT_EQ(a == nullptr, count == 0);
        if (a == nullptr) continue;
        ASSERT_NE(b, nullptr);
        // Equal capacity comes first because the loop compares entries by position and reads both
        // tables up to the capacity of one.
        ASSERT_EQ(a->capacity(), b->capacity()) << count;
        EXPECT_EQ(a->count(), b->count());
        for (int32_t e = 0; e < a->capacity(); ++e) {
            const MemberMap::Entry& x = a->entries()[e];
            const MemberMap::Entry& y = b->entries()[e];
            ASSERT_EQ(x.hash, y.hash) << count << " entry " << e;
            // A hash of 0 marks an empty entry, whose key and value are not to be read.
            if (x.hash == 0) continue;
            EXPECT_EQ(x.key, y.key);
            EXPECT_NE(x.value, y.value);  // each struct has cells of its own
            EXPECT_EQ(RValue_Kind(*x.value), RValue_Kind(*y.value));
            EXPECT_EQ(x.value->flags, y.value->flags);
            EXPECT_EQ(x.value->i64, y.value->i64);  // the same number, string record or struct
        }
        for (RValue& v : values) drop(&v);
        drop(&plain);
        drop(&shaped);
    }
    // A repeated id has no shape: the last value wins, as the builtin gives.
    const int32_t twice[] = {Variable_FindOrAddId("again"), Variable_FindOrAddId("again")};
    EXPECT_EQ(Struct_MakeLiteralShape(2, twice), nullptr);
    const RValue values[] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    RValue made = RValue_MakeUndefined();
    Struct_NewLiteral(&made, 2, twice, values);
    ASSERT_NE(made.obj->FindMemberCell(twice[0]), nullptr);
    EXPECT_EQ(made.obj->FindMemberCell(twice[0])->real, 2.0);
    // Both uses of the id share one entry, so the map counts one member although the literal
    // listed two.
    EXPECT_EQ(made.obj->members->count(), 1);
    drop(&made);
    drop(&inner);
}

TEST_F(InternalBuiltinsTest, NewObjectNewPropertyAndTheValuesOfTheRunningCode)
{
    RValue x = string_value("x");
    RValue y = string_value("y");
    // Three arguments are one full pair and a lone name: x gets 1 and y exists with the value
    // undefined, which differs from the unset result of a member that is not there.
    RValue made = call("@@NewObject@@", {x, RValue_MakeReal(1), y});
    drop(&x);
    drop(&y);
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    RValue out = RValue_MakeUnset();
    JS_GetOwnProperty(made.obj, &out, "x");
    EXPECT_EQ(out.real, 1.0);
    EXPECT_EQ(out.flags, JS_MEMBER_OPEN);
    JS_GetOwnProperty(made.obj, &out, "y");
    EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);  // a last name without a value

    RValue setter = method(false);
    RValue getter = method(false);
    // The setter is passed first, but the pair stores the getter in cell 0 and the setter in cell
    // 1, as checked below.
    RValue pair = call("@@NewProperty@@", {setter, getter});
    QXObjectBase* accessor = AccessorPair_FromValue(&pair);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(RValue_Kind(*accessor->FindMemberCell(0)), KIND_ACCESSOR);
    EXPECT_EQ(accessor->FindMemberCell(0)->obj, getter.obj);
    EXPECT_EQ(accessor->FindMemberCell(1)->obj, setter.obj);

    QXObjectBase* self = new_struct();
    EXPECT_EQ(call("@@This@@", {}, self).obj, self);
    EXPECT_EQ(call("@@Other@@", {}, self).obj, self);
    EXPECT_EQ(call("@@Global@@").obj, global_);
    EXPECT_EQ(call("@@GlobalScope@@").obj, global_);
    EXPECT_EQ(RValue_Kind(call("@@Null@@")), KIND_NULL);
    const RValue none = call("@@NullObject@@");
    // Unlike "@@Null@@", which has a kind of its own, this is an object value whose pointer is
    // null.
    EXPECT_EQ(RValue_Kind(none), KIND_OBJECT);
    EXPECT_EQ(none.obj, nullptr);
}

TEST_F(InternalBuiltinsTest, DeleteLeavesTheCallersValueToTheCaller)
{
    RValue s = string_value("still mine");
    RValue result = call("@@delete@@", {s});
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    // Still the single reference from string_value: the builtin neither released it nor kept one.
    EXPECT_EQ(s.str->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&s), "still mine");
    drop(&s);
}

TEST_F(InternalBuiltinsTest, FailRaisesTheTextAsItStands)
{
    // The percent signs would be altered or misread if the text were used as a format string, so
    // this checks that it is passed on as data.
    RValue s = string_value("100% %s done");
    for (const char* name : {"$FAIL", "$ERROR", "ERROR", "testFailed"}) {
        EXPECT_EQ(error_of([&] { call(name, {s}); }), "100% %s done") << name;
    }
    drop(&s);
}

TEST_F(InternalBuiltinsTest, GetInstanceAndNumbersOfInstancesFollowTheWorld)
{
    test_objects::TestWorld world;
    runtime::set_instance_world(&world);
    // A destroyed instance of the same object number as live, added ahead of it. Looking up 3 must
    // skip this one and give 100002, and asking for its own id gives nothing.
    world.add(100001, 3, runtime::kInstanceDestroyed);
    TestInstance* live = world.add(100002, 3);
    // Only on the changed list: its object changed to 4.
    auto* changed = new TestInstance(100003, 4);
    GC_AddRoot(changed);
    world.changed.push_back(changed);
    QXObjectBase* self = new_struct();

    // Negative targets are special cases, small numbers name an object and the large ones are
    // instance ids. For example 4 is found through the changed list, and 5 matches no instance.
    const struct {
        double target;
        QXObjectBase* expected;
    } cases[] = {
        {-1, self}, {-2, self}, {-3, live}, {-4, nullptr}, {-5, global_}, {3, live}, {4, changed},
        {5, nullptr}, {100002, live}, {100001, nullptr}, {100009, nullptr},
    };
    for (const auto& c : cases) {
        const RValue found = call("@@GetInstance@@", {RValue_MakeReal(c.target)}, self);
        // Not finding anything still gives an object value, with a null pointer; the kind alone
        // does not tell whether the lookup succeeded.
        EXPECT_EQ(RValue_Kind(found), KIND_OBJECT);
        EXPECT_EQ(found.obj, c.expected) << c.target;
    }

    // An instance converts to its id.
    RValue number = RValue_MakeUndefined();
    const RValue instance = RValue_MakeObject(live);
    EXPECT_EQ(JS_ToNumber(&number, &instance, false), JS_STATUS_DONE);
    EXPECT_EQ(number.real, 100002.0);
    // The world is a local of this test, so the runtime must let go of its address before the test
    // returns.
    runtime::set_instance_world(nullptr);
}

// ---- scripts as constructors ----

class ScriptConstructorTest : public test_code::CompiledCodeTest {
protected:
    void SetUp() override
    {
        CompiledCodeTest::SetUp();
        Code_RegisterInternalFunctions();
    }
};

TEST_F(ScriptConstructorTest, AScriptNumberNamesTheGlobalMemberOfTheScriptsName)
{
    // Script 0 is approach, with the constructor bit in its code index.
    load({datafile::ScriptDefinition{"vnl_Script_approach", 0x80000001u}}, {});
    // Needs the script table loaded just above, and has to succeed before a script number can be
    // resolved to a constructor.
    ASSERT_TRUE(Script_Prepare());
    QXObjectBase* caller = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The number 100000 stands for script 0. It is taken off the list, so approach receives 1, 5
    // and 2 and records an argc of 3.
    RValue made = call("@@NewVNLObject@@", {RValue_MakeReal(100000), RValue_MakeReal(1), RValue_MakeReal(5), RValue_MakeReal(2)},
                       caller);
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    EXPECT_EQ(test_code::g_record.approachCalls, 1);
    EXPECT_EQ(runtime::as_object(test_code::g_record.self), made.obj);
    EXPECT_EQ(test_code::g_record.argc, 3);

    // The constructor was made and kept as the global object's member "approach".
    ASSERT_NE(runtime::g_GlobalObject, nullptr);
    // The member is named "approach", without the "vnl_Script_" in front that the script's
    // definition carries.
    RValue* member = runtime::g_GlobalObject->FindMemberCell(Variable_FindId("approach"));
    ASSERT_NE(member, nullptr);
    CScriptRef* constructor = Method_FromValue(member);
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(member->flags, 0u);
    EXPECT_NE(constructor->flags & OBJECT_FLAG_CONSTRUCTOR, 0);
    ASSERT_NE(constructor->staticStruct, nullptr);
    EXPECT_EQ(made.obj->prototype, constructor->staticStruct);

    // "@@CopyStatic@@" copies the script's statics into self's static struct, once.
    Struct_AddReal(constructor->staticStruct, "count", 5, 0);
    QXObjectBase* derivedStatics = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    QXObjectBase* self = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The copy goes into the struct that is self's prototype, so this link must exist before the
    // builtin is called.
    self->prototype = derivedStatics;
    call("@@CopyStatic@@", {RValue_MakeReal(0)}, self);
    ASSERT_NE(derivedStatics->FindMemberByName("count"), nullptr);
    EXPECT_EQ(derivedStatics->FindMemberByName("count")->real, 5.0);
    Struct_AddReal(constructor->staticStruct, "count", 6, 0);
    // A value in cell 99999 of the target makes the builtin skip the copy. The source now says 6,
    // so the 5 that remains below shows that nothing was copied again.
    derivedStatics->GetMemberCell(99999)[0] = RValue_MakeReal(1);
    call("@@CopyStatic@@", {RValue_MakeReal(100000)}, self);
    EXPECT_EQ(derivedStatics->FindMemberByName("count")->real, 5.0);
}

}  // namespace
