// Script objects: member access through the prototype, the member map's growth, the add-member
// operations, shell reuse, member cells, and the text form of structs.
#include <gtest/gtest.h>

#include <string>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/gc.h"
#include "runtime/gc_worker.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"

namespace {

class ObjectTest : public ::testing::Test {
protected:
    // Tests of other suites may leave objects and shells behind: the counts below start from none.
    void SetUp() override { runtime::reset_state(); }
    void TearDown() override { runtime::reset_state(); }

    static QXObjectBase* new_struct() { return Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }
    static int32_t id(const char* name) { return Variable_FindOrAddId(name); }
};

TEST_F(ObjectTest, ReadsGoOneLevelUpTheChainAndWritesMakeOwnCopies)
{
    QXObjectBase* grand = new_struct();
    QXObjectBase* parent = new_struct();
    QXObjectBase* child = new_struct();
    parent->prototype = grand;
    child->prototype = parent;
    Struct_AddReal(grand, "deep", 1.0, 0);
    Struct_AddString(parent, "shared", "from parent", 0);

    // Found on the prototype: the prototype's own cell, nothing added to the child.
    RValue* inherited = child->GetMemberForRead(id("shared"));
    EXPECT_STREQ(RValue_StringText(inherited), "from parent");
    EXPECT_EQ(child->FindMemberCell(id("shared")), nullptr);

    // The prototype's prototype is not consulted: a new own cell of the default kind, the same
    // cell on the second read.
    RValue* missing = child->GetMemberForRead(id("deep"));
    EXPECT_EQ(RValue_Kind(*missing), KIND_UNSET);
    EXPECT_EQ(child->GetMemberForRead(id("deep")), missing);

    // Writing an inherited member copies it into the child; the prototype keeps its value.
    RValue* own = child->GetMemberForWrite(id("shared"));
    ASSERT_NE(own, inherited);
    RValue_AssignString(own, "from child");
    EXPECT_STREQ(RValue_StringText(parent->FindMemberCell(id("shared"))), "from parent");
    EXPECT_STREQ(RValue_StringText(child->FindMemberCell(id("shared"))), "from child");

    EXPECT_TRUE(child->HasMember("shared"));
    EXPECT_FALSE(child->HasMember("deep"));  // the cell exists but is unset
    EXPECT_FALSE(child->HasMember("never_heard_of_it"));
}

TEST_F(ObjectTest, MemberMapGrowsAtItsSixthMember)
{
    QXObjectBase* object = new_struct();
    const char* names[] = {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10"};
    for (int i = 0; i < 5; ++i) object->GetMemberCell(id(names[i]));
    EXPECT_EQ(object->members->capacity(), 8);
    EXPECT_EQ(object->members->grow_threshold(), 4);
    object->GetMemberCell(id(names[5]));
    EXPECT_EQ(object->members->capacity(), 16);
    for (int i = 6; i < 10; ++i) object->GetMemberCell(id(names[i]));
    EXPECT_EQ(object->members->capacity(), 16);  // threshold 9: the tenth member still fits
    for (const char* name : names) EXPECT_NE(object->FindMemberCell(id(name)), nullptr) << name;
}

TEST_F(ObjectTest, AddMemberOperationsStoreTheirKindsOnlyOnExtensibleObjects)
{
    QXObjectBase* object = new_struct();
    QXObjectBase* other = new_struct();
    Struct_AddInt(object, "i", 7, 4);
    Struct_AddInt64(object, "big", 1LL << 40, 0);
    Struct_AddBool(object, "yes", true, 0);
    Struct_AddPointer(object, "p", object, 0);
    Struct_AddObject(object, "o", other, 0);
    RValue text;
    RValue_InitString(&text, "shared");
    Struct_AddValue(object, "s", &text, 1);
    EXPECT_EQ(text.str->refCount, 2);  // the member took its own reference
    RValue_Release(&text);

    struct Expected {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    for (const Expected& e : {Expected{"i", KIND_REAL, 4}, Expected{"big", KIND_INT64, 0}, Expected{"yes", KIND_BOOL, 0},
                              Expected{"p", KIND_PTR, 0}, Expected{"o", KIND_OBJECT, 0}, Expected{"s", KIND_STRING, 1}}) {
        RValue* cell = object->FindMemberByName(e.name);
        ASSERT_NE(cell, nullptr) << e.name;
        EXPECT_EQ(RValue_Kind(*cell), e.kind) << e.name;
        EXPECT_EQ(cell->flags, e.flags) << e.name;
    }
    EXPECT_EQ(object->FindMemberByName("i")->real, 7.0);
    EXPECT_EQ(object->FindMemberByName("yes")->real, 1.0);

    object->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    Struct_AddReal(object, "i", 99.0, 0);
    Struct_AddString(object, "late", "x", 0);
    EXPECT_EQ(object->FindMemberByName("i")->real, 7.0);
    EXPECT_FALSE(object->HasMember("late"));
}

TEST_F(ObjectTest, FreedShellsAreReusedByKindWithoutPrototypeOrClass)
{
    QXObjectBase* proto = new_struct();
    QXObjectBase* object = new_struct();
    object->prototype = proto;
    object->className = "Locals";
    Struct_AddString(object, "name", "value", 0);
    const int32_t returnedBefore = MemberCellPool_ReturnedCount();

    GC_FreeObject(object, false);
    EXPECT_EQ(object->registrySlot, -1);
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 1);
    EXPECT_EQ(MemberCellPool_ReturnedCount(), returnedBefore + 1);  // the member's cell went back

    QXObjectBase* reused = Struct_Alloc(3, KIND_UNDEFINED, OBJECT_KIND_STRUCT, true);
    EXPECT_EQ(reused, object);
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 0);
    EXPECT_EQ(reused->prototype, nullptr);
    EXPECT_EQ(reused->className, nullptr);
    EXPECT_EQ(reused->flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_GE(reused->registrySlot, 0);
    EXPECT_EQ(GCRegistry_Get(reused->registrySlot), reused);
    ASSERT_NE(reused->slots, nullptr);
    EXPECT_EQ(reused->slotCapacity, 3);
    EXPECT_FALSE(reused->HasMember("name"));

    // Kinds without reuse never come from a shell list of another kind.
    QXObjectBase* pair = Struct_Alloc(2, KIND_UNSET, OBJECT_KIND_ACCESSOR_PAIR, false);
    EXPECT_NE(pair, reused);
    EXPECT_EQ(pair->objectKind, OBJECT_KIND_ACCESSOR_PAIR);
}

// A struct that takes a literal's layout keeps up to four member cells in its own block: they
// must never reach the member-cell pool (which would then hand out memory inside a live struct),
// whichever way the struct or one of its members goes (freed at once or by the collector's
// worker), while larger layouts and members added later use pool cells.
TEST_F(ObjectTest, LayoutCellsOfSmallStructsStayInTheirBlock)
{
    auto shape_of = [](int32_t count, MemberMap* shape) {
        shape->Init();
        for (int32_t i = 0; i < count; ++i) shape->Insert(id(("inline" + std::to_string(i)).c_str()), nullptr);
    };
    auto owned_cells = [](QXObjectBase* object) {
        int32_t inlineCells = 0;
        object->members->for_each([&](const MemberMap::Entry& entry) { inlineCells += object->OwnsInlineCell(entry.value); });
        return inlineCells;
    };
    MemberMap four;
    MemberMap five;
    shape_of(4, &four);
    shape_of(5, &five);

    QXObjectBase* object = new_struct();
    ASSERT_TRUE(object->TakeMemberLayout(four));
    EXPECT_EQ(owned_cells(object), 4);
    RValue_InitString(object->FindMemberCell(id("inline0")), "kept in the block");
    object->FindMemberCell(id("inline1"))->real = 2.0;

    // A member removed by name, then the whole struct freed: no cell goes to the pool.
    const int32_t returnedBefore = MemberCellPool_ReturnedCount();
    RValue* removed = object->FindMemberCell(id("inline3"));
    object->members->Remove(id("inline3"));
    object->ReturnMemberCell(removed);
    GC_FreeObject(object, false);
    EXPECT_EQ(MemberCellPool_ReturnedCount(), returnedBefore);

    // The shell's next life has the same cells, cleared.
    QXObjectBase* reused = new_struct();
    ASSERT_EQ(reused, object);
    ASSERT_TRUE(reused->TakeMemberLayout(four));
    EXPECT_EQ(owned_cells(reused), 4);
    reused->members->for_each([](const MemberMap::Entry& entry) { EXPECT_EQ(RValue_Kind(*entry.value), KIND_UNSET); });

    // Freed by the collector's worker: the string is queued for the main thread, its cell stays
    // in the block.
    RValue_InitString(reused->FindMemberCell(id("inline2")), "queued");
    GC_StartThread();
    GC_CollectAll();
    EXPECT_EQ(reused->registrySlot, -1);
    EXPECT_EQ(MemberCellPool_ReturnedCount(), returnedBefore);
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 1);
    GC_StopThread();

    // Members added past the layout (the map grows at the sixth) take pool cells, and only
    // those go back, freed either way.
    for (bool onWorker : {false, true}) {
        QXObjectBase* grown = new_struct();
        ASSERT_TRUE(grown->TakeMemberLayout(four));
        Struct_AddReal(grown, "sixth0", 5.0, 0);
        Struct_AddReal(grown, "sixth1", 6.0, 0);
        EXPECT_EQ(grown->members->capacity(), 16);
        EXPECT_EQ(owned_cells(grown), 4);
        EXPECT_EQ(grown->FindMemberByName("sixth1")->real, 6.0);
        const int32_t returnedBeforeGrown = MemberCellPool_ReturnedCount();
        if (onWorker) {
            GC_StartThread();
            GC_CollectAll();
            GC_StopThread();
        } else {
            GC_FreeObject(grown, true);
        }
        EXPECT_EQ(MemberCellPool_ReturnedCount(), returnedBeforeGrown + 2) << onWorker;
    }

    // Five members are more than the block holds: pool cells, which go back to the pool.
    QXObjectBase* large = new_struct();
    ASSERT_TRUE(large->TakeMemberLayout(five));
    EXPECT_EQ(owned_cells(large), 0);
    const int32_t returnedBeforeLarge = MemberCellPool_ReturnedCount();
    GC_FreeObject(large, false);
    EXPECT_EQ(MemberCellPool_ReturnedCount(), returnedBeforeLarge + 5);
}

// A plain struct's member map header lives in the struct's own block: it stays there while the
// entry array grows, is never given to the memory manager as a block of its own (the sanitizer
// build would report it) when the map is freed, and the shell's next map is made there afresh.
TEST_F(ObjectTest, PlainStructsKeepTheirMemberMapHeaderInTheirBlock)
{
    QXObjectBase* object = new_struct();
    Struct_AddReal(object, "first", 1.0, 0);
    ASSERT_NE(object->InlineMapHeader(), nullptr);
    EXPECT_EQ(object->members, object->InlineMapHeader());
    for (int32_t i = 0; i < 6; ++i) Struct_AddReal(object, ("grown" + std::to_string(i)).c_str(), i, 0);
    EXPECT_EQ(object->members, object->InlineMapHeader());
    EXPECT_EQ(object->members->capacity(), 16);

    GC_FreeObject(object, false);  // the map goes, the shell stays
    EXPECT_EQ(object->members, nullptr);
    QXObjectBase* reused = new_struct();
    ASSERT_EQ(reused, object);
    Struct_AddReal(reused, "again", 2.0, 0);
    EXPECT_EQ(reused->members, reused->InlineMapHeader());
    EXPECT_EQ(reused->members->count(), 1);
    EXPECT_EQ(reused->members->capacity(), 8);
    EXPECT_EQ(reused->FindMemberByName("again")->real, 2.0);
    EXPECT_EQ(reused->FindMemberCell(id("grown5")), nullptr);

    // Objects of other classes have no room for it: theirs is a block of its own.
    QXObjectBase* array = Array_New();
    array->GetMemberCell(id("member"))->real = 3.0;
    EXPECT_EQ(array->InlineMapHeader(), nullptr);
    EXPECT_NE(array->members, nullptr);
}

TEST_F(ObjectTest, MemberCellsComeBackFromTheReturnedListFirst)
{
    RValue* cell = MemberCellPool_Alloc();
    ASSERT_NE(cell, nullptr);
    const uint64_t freeBytes = MemberCellPool_GetFreeBytes();
    MemberCellPool_Return(cell);
    EXPECT_EQ(MemberCellPool_GetFreeBytes(), freeBytes + 16);
    EXPECT_EQ(MemberCellPool_Alloc(), cell);
    MemberCellPool_Return(cell);
}

// ---- text form ----

class StructTextTest : public ObjectTest {
protected:
    static RValue new_object()
    {
        RValue value;
        RValue_NewStruct(&value);
        Struct_InitAsObject(&value);
        return value;
    }
};

TEST_F(StructTextTest, EmptyStructPrintsBracesWithTwoSpaces)
{
    RValue value = new_object();
    EXPECT_EQ(runtime::text_form(value), "{  }");
}

TEST_F(StructTextTest, SelfReferencePrintsTheRecursionWarningForThatMember)
{
    RValue value = new_object();
    Struct_AddObject(value.obj, "me", value.obj, 0);
    EXPECT_EQ(runtime::text_form(value), "{ me : \"Warning: recursive struct found\" }");
}

TEST_F(StructTextTest, MembersPrintNameColonValueAndUnsetMembersAreLeftOut)
{
    RValue value = new_object();
    Struct_AddString(value.obj, "word", "hi", 0);
    value.obj->GetMemberCell(id("nothing"));  // unset
    EXPECT_EQ(runtime::text_form(value), "{ word : \"hi\" }");

    RValue inner = new_object();
    Struct_AddReal(inner.obj, "n", 2.5, 0);
    RValue outer = new_object();
    Struct_AddObject(outer.obj, "inner", inner.obj, 0);
    outer.obj->GetMemberCell(id("gone"))->kind = KIND_UNDEFINED;
    const std::string text = runtime::text_form(outer);
    EXPECT_NE(text.find("inner : { n : 2.50 }"), std::string::npos) << text;
    EXPECT_NE(text.find("gone : undefined"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 2), "{ ");
    EXPECT_EQ(text.find(", , "), std::string::npos);
}

TEST_F(StructTextTest, ChainFormListsOwnAndInheritedMembersAsOneList)
{
    QXObjectBase* base = new_struct();
    Struct_AddReal(base, "a", 1.0, 0);
    QXObjectBase* derived = new_struct();
    derived->prototype = base;
    Struct_AddReal(derived, "b", 2.0, 0);
    RValue result = RValue_MakeUndefined();
    Struct_ChainToString(derived, &result);
    EXPECT_STREQ(RValue_StringText(&result), "{ b : 2, a : 1 }");
    RValue_Release(&result);

    Struct_OwnMembersToString(derived, &result);
    EXPECT_STREQ(RValue_StringText(&result), "{ b : 2 }");
    RValue_Release(&result);
}

}  // namespace
