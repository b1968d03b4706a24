#include "runtime/object_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/object_values.h"
#include "runtime/property.h"
#include "script_objects_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;

// What the accessor routines saw.
struct Seen {
    int gets = 0;
    int sets = 0;
    double stored = 0;
} g_seen;

void getter(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_seen.gets;
    result = RValue_MakeReal(7);
}
void setter(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ++g_seen.sets;
    g_seen.stored = argc > 0 ? args[0].real : -1;
}

class PropertyRulesTest : public ScriptObjectsTest {
protected:
    void SetUp() override
    {
        ScriptObjectsTest::SetUp();
        g_seen = Seen{};
    }
    // A plain "Object" struct with the standard hooks.
    static QXObjectBase* new_object(QXObjectBase* prototype = nullptr)
    {
        RValue holder = RValue_MakeUndefined();
        Struct_NewObject(&holder);
        holder.obj->prototype = prototype;
        return holder.obj;
    }
    static RValue member(QXObjectBase* object, const char* name)
    {
        RValue out = RValue_MakeUnset();
        JS_GetOwnProperty(object, &out, name);
        return out;
    }
    // An accessor pair value; either routine may be null.
    static RValue accessor(BuiltinRoutine get, BuiltinRoutine set)
    {
        auto method = [](BuiltinRoutine routine) {
            return routine ? static_cast<CScriptRef*>(Function_CreateNative(routine, 0, false)) : nullptr;
        };
        return RValue_MakeObject(AccessorPair_Create(method(get), method(set)));
    }
    static int define(QXObjectBase* object, const char* name, RValue value, uint32_t flags, bool throwOnFail = false)
    {
        value.flags = flags;
        return JS_DefineOwnProperty(object, name, &value, throwOnFail);
    }
};

TEST_F(PropertyRulesTest, GetWalksTheChainThroughHooksAndBareStructsBorrowThem)
{
    QXObjectBase* base = new_object();
    QXObjectBase* derived = new_object(base);
    Struct_AddReal(base, "shared", 1, JS_MEMBER_OPEN);
    Struct_AddReal(derived, "own", 2, JS_MEMBER_OPEN);
    RValue out = RValue_MakeUndefined();
    JS_Get(derived, &out, "shared");
    EXPECT_EQ(out.real, 1.0);
    JS_Get(derived, &out, "own");
    EXPECT_EQ(out.real, 2.0);
    JS_Get(derived, &out, "missing");
    EXPECT_EQ(RValue_Kind(out), KIND_UNSET);

    // A bare struct (no hooks) is read with the first hook of its chain.
    QXObjectBase* bare = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    bare->prototype = base;
    Struct_AddReal(bare, "mine", 3, 0);
    JS_Get(bare, &out, "mine");
    EXPECT_EQ(out.real, 3.0);
    bare->prototype = nullptr;
    JS_Get(bare, &out, "mine");
    EXPECT_EQ(RValue_Kind(out), KIND_UNSET);  // no hook anywhere: nothing is found

    // GetValue reads through an accessor pair's getter.
    const RValue pair = accessor(getter, nullptr);
    Struct_AddValue(base, "computed", &pair, JS_MEMBER_OPEN);
    JS_GetValue(derived, &out, "computed");
    EXPECT_EQ(out.real, 7.0);
    EXPECT_EQ(g_seen.gets, 1);
}

TEST_F(PropertyRulesTest, PutChecksWritableAccessorsAndExtensible)
{
    QXObjectBase* base = new_object();
    QXObjectBase* object = new_object(base);
    RValue five = RValue_MakeReal(5);

    JS_Put(object, &five, "fresh", false);
    RValue out = member(object, "fresh");
    EXPECT_EQ(out.real, 5.0);
    EXPECT_EQ(out.flags, JS_MEMBER_OPEN);

    // An own member keeps its flags; a read-only one refuses, quietly or with "NoMessage".
    Struct_AddReal(object, "hidden", 1, JS_MEMBER_HIDDEN);
    JS_Put(object, &five, "hidden", true);
    out = member(object, "hidden");
    EXPECT_EQ(out.real, 5.0);
    EXPECT_EQ(out.flags, JS_MEMBER_HIDDEN);
    Struct_AddReal(object, "fixed", 1, RVALUE_FLAG_ENUMERABLE);
    JS_Put(object, &five, "fixed", false);
    EXPECT_EQ(member(object, "fixed").real, 1.0);
    EXPECT_EQ(error_of([&] { JS_Put(object, &five, "fixed", true); }), "NoMessage");

    // An inherited read-only member refuses too; an inherited accessor takes the value through its
    // setter, and one without a setter leaves the decision to the extensible flag.
    Struct_AddReal(base, "constant", 1, 0);
    JS_Put(object, &five, "constant", false);
    EXPECT_EQ(RValue_Kind(member(object, "constant")), KIND_UNSET);
    const RValue pair = accessor(getter, setter);
    Struct_AddValue(base, "through", &pair, JS_MEMBER_OPEN);
    JS_Put(object, &five, "through", true);
    EXPECT_EQ(g_seen.sets, 1);
    EXPECT_EQ(g_seen.stored, 5.0);
    EXPECT_EQ(RValue_Kind(member(object, "through")), KIND_UNSET);

    // An own accessor pair without a setter refuses.
    const RValue getOnly = accessor(getter, nullptr);
    Struct_AddValue(object, "readonly", &getOnly, JS_MEMBER_OPEN);
    EXPECT_EQ(error_of([&] { JS_Put(object, &five, "readonly", true); }), "NoMessage");

    object->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    JS_Put(object, &five, "another", false);
    EXPECT_EQ(RValue_Kind(member(object, "another")), KIND_UNSET);
}

TEST_F(PropertyRulesTest, DefineFollowsTheAttributeRules)
{
    QXObjectBase* object = new_object();
    RValue one = RValue_MakeReal(1);
    RValue two = RValue_MakeReal(2);
    EXPECT_EQ(define(object, "a", one, 0), 1);
    EXPECT_EQ(member(object, "a").flags, 0u);

    // Not configurable and not writable: the same value with the same flags is accepted, any
    // change refused (2 when asked to throw).
    EXPECT_EQ(define(object, "a", one, 0), 1);
    EXPECT_EQ(define(object, "a", two, 0), 0);
    EXPECT_EQ(define(object, "a", two, 0, true), 2);
    EXPECT_EQ(define(object, "a", one, RVALUE_FLAG_WRITABLE), 0);
    EXPECT_EQ(define(object, "a", one, RVALUE_FLAG_CONFIGURABLE), 0);
    EXPECT_EQ(member(object, "a").real, 1.0);

    // Not configurable, enumerable and writable: the value may change, the enumerable bit may not go.
    EXPECT_EQ(define(object, "b", one, RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_WRITABLE), 1);
    EXPECT_EQ(define(object, "b", two, RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_WRITABLE), 1);
    EXPECT_EQ(member(object, "b").real, 2.0);
    EXPECT_EQ(define(object, "b", one, RVALUE_FLAG_WRITABLE), 0);

    // Data to accessor needs a configurable member and keeps only the bits 0 and 1 it had.
    const RValue pair = accessor(getter, setter);
    EXPECT_EQ(define(object, "b", pair, JS_MEMBER_OPEN), 0);
    EXPECT_EQ(define(object, "c", one, RVALUE_FLAG_CONFIGURABLE), 1);
    EXPECT_EQ(define(object, "c", pair, JS_MEMBER_OPEN), 1);
    EXPECT_EQ(member(object, "c").flags, RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE);
    const RValue otherPair = accessor(getter, nullptr);
    EXPECT_EQ(error_of([&] { define(object, "c", otherPair, JS_MEMBER_OPEN); }), "these are both accessors i guess??");

    object->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_EQ(define(object, "d", one, JS_MEMBER_OPEN), 0);
}

TEST_F(PropertyRulesTest, DeleteReleasesConfigurableMembersOnly)
{
    QXObjectBase* object = new_object();
    Struct_AddString(object, "text", "gone soon", JS_MEMBER_OPEN);
    Struct_AddReal(object, "kept", 1, 0);
    RValue result = RValue_MakeUndefined();
    JS_DeleteProperty(object, &result, "text", true);
    EXPECT_EQ(RValue_Kind(result), KIND_BOOL);
    EXPECT_EQ(result.real, 1.0);
    EXPECT_EQ(RValue_Kind(member(object, "text")), KIND_UNSET);

    JS_DeleteProperty(object, &result, "kept", false);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_EQ(member(object, "kept").real, 1.0);
    EXPECT_EQ(error_of([&] { JS_DeleteProperty(object, &result, "kept", true); }),
              "Trying to delete a non-configurable variable in a strict mode script.");
    JS_DeleteProperty(object, &result, "never_there", true);
    EXPECT_EQ(result.real, 1.0);
}

TEST_F(PropertyRulesTest, ArgumentsObjectAddressesItsBackingElementsByDigits)
{
    RValue callee = RValue_MakeUndefined();
    callee = RValue_MakeObject(Function_CreateNative(getter, 4, false));  // "length" 4
    RValue args[2] = {RValue_MakeReal(10), string_value("b")};
    QXObjectBase* arguments = JS_NewArguments(static_cast<CScriptRef*>(callee.obj), 2, args, false);
    drop(&args[1]);
    EXPECT_STREQ(arguments->className, "Arguments");
    EXPECT_EQ(member(arguments, "length").real, 2.0);
    EXPECT_EQ(member(arguments, "length").flags, JS_MEMBER_HIDDEN);
    const RValue calleeMember = member(arguments, "callee");
    EXPECT_EQ(calleeMember.obj, callee.obj);
    EXPECT_EQ(calleeMember.flags, JS_MEMBER_HIDDEN);
    QXObjectBase* backing = runtime::array_like_backing(arguments);
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(backing->slotCount, 4);  // max(length, argc)

    RValue out = RValue_MakeUndefined();
    JS_Get(arguments, &out, "0");
    EXPECT_EQ(out.real, 10.0);
    EXPECT_EQ(out.flags, JS_MEMBER_OPEN);
    JS_Get(arguments, &out, "1");
    EXPECT_STREQ(RValue_StringText(&out), "b");
    JS_Get(arguments, &out, "3");
    EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);

    // A store beyond the end grows the backing struct; the cells in between read undefined.
    RValue nine = RValue_MakeReal(9);
    JS_Put(arguments, &nine, "6", true);
    EXPECT_EQ(backing->slotCount, 7);
    EXPECT_GE(backing->slotCapacity, 7);
    JS_Get(arguments, &out, "6");
    EXPECT_EQ(out.real, 9.0);
    EXPECT_EQ(out.flags, JS_MEMBER_HIDDEN);
    JS_Get(arguments, &out, "5");
    EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);

    // The largest int index cannot be held (its length would not fit): nothing is stored.
    JS_Put(arguments, &nine, "2147483647", true);
    EXPECT_EQ(backing->slotCount, 7);

    RValue result = RValue_MakeUndefined();
    JS_DeleteProperty(arguments, &result, "1", true);
    EXPECT_EQ(result.real, 1.0);
    JS_Get(arguments, &out, "1");
    EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);
    JS_DeleteProperty(arguments, &result, "40", true);
    EXPECT_EQ(result.real, 0.0);

    // Array-like reads: an "Array" reads its backing struct, other objects the member of the text.
    RValue index = RValue_MakeReal(6);
    const RValue arrayValue = RValue_MakeObject(arguments);
    arguments->className = "Array";
    EXPECT_TRUE(JS_ArrayLikeGet(&arrayValue, &index, &out));
    EXPECT_EQ(out.real, 9.0);
    index = RValue_MakeReal(70);
    EXPECT_TRUE(JS_ArrayLikeGet(&arrayValue, &index, &out));
    EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);
    arguments->className = "Arguments";
    RValue name = string_value("length");
    EXPECT_TRUE(JS_ArrayLikeGet(&arrayValue, &name, &out));
    EXPECT_EQ(out.real, 2.0);
    drop(&name);
    const RValue notObject = RValue_MakeReal(1);
    EXPECT_FALSE(JS_ArrayLikeGet(&notObject, &index, &out));

    // A setter's arguments have no callee.
    QXObjectBase* setterArguments = JS_NewArguments(static_cast<CScriptRef*>(callee.obj), 0, nullptr, true);
    EXPECT_EQ(RValue_Kind(member(setterArguments, "callee")), KIND_UNSET);
}

// The add-member operations may be handed the member's own current text (an extension that reads
// a member and writes it back): the new text is copied before the old one is released.
TEST_F(PropertyRulesTest, AStringMemberCanBeSetFromItsOwnText)
{
    QXObjectBase* object = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    const char* const kText = "a member text that is written back onto itself";
    Struct_AddString(object, "name", kText, JS_MEMBER_OPEN);
    Struct_AddString(object, "name", RValue_StringText(object->FindMemberByName("name")), JS_MEMBER_HIDDEN);
    const RValue* cell = object->FindMemberByName("name");
    ASSERT_NE(cell, nullptr);
    EXPECT_STREQ(RValue_StringText(cell), kText);
    EXPECT_EQ(cell->flags, uint32_t(JS_MEMBER_HIDDEN));
}

}  // namespace
