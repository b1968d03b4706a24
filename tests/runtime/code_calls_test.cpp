// With-iteration of compiled code over a small world, calls of callable values and variable reads
// by instance kind.
#include <gtest/gtest.h>

#include <vector>

#include "compiled_code_fixture.h"
#include "runtime/code_calls.h"
#include "runtime/with_iterator.h"
#include "test_world_fixture.h"

namespace {

using test_code::CompiledCodeTest;
using test_code::g_record;
using test_objects::TestInstance;
using test_objects::TestWorld;

class CodeCallsTest : public CompiledCodeTest {
protected:
    void SetUp() override
    {
        CompiledCodeTest::SetUp();
        runtime::set_instance_world(&world_);
        world_.names = {{0, "o_zero"}, {1, "o_one"}, {7, "o_seven"}};
    }

    static CInstance* as_instance(TestInstance* instance) { return runtime::as_instance(instance); }

    // Runs a with-block over `target` from self `self` and other `other`: the instances visited,
    // in order, as ids (0 for a non-instance). `count` receives Begin's result.
    std::vector<int32_t> visits(const RValue& target, CInstance* self, CInstance* other, int32_t* count)
    {
        std::vector<int32_t> seen;
        CInstance* s = self;
        CInstance* o = other;
        WithIterator it;
        *count = WithIterator_Begin(&it, &s, &o, &target);
        if (*count > 0) {
            do {
                EXPECT_EQ(o, self);  // while the block runs, other is the self that began it
                auto* object = runtime::as_object(s);
                seen.push_back(object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE
                                   ? static_cast<TestInstance*>(object)->id
                                   : 0);
            } while (WithIterator_Next(&it, &s));
        }
        WithIterator_End(&it, &s, &o);
        EXPECT_EQ(s, self);
        EXPECT_EQ(o, other);
        return seen;
    }

    TestWorld world_;
};

TEST_F(CodeCallsTest, WithAllVisitsFourInstancesFromTheLastToTheFirst)
{
    TestInstance* a = world_.add(100001, 0);
    world_.add(100002, 1);
    world_.add(100003, 0);
    world_.add(100004, 1);
    int32_t count = 0;
    EXPECT_EQ(visits(RValue_MakeReal(-3), as_instance(a), nullptr, &count),
              (std::vector<int32_t>{100004, 100003, 100002, 100001}));
    EXPECT_EQ(count, 4);

    // Destroyed and deactivated instances are not visited.
    world_.active[1]->state = runtime::kInstanceDestroyed;
    world_.active[2]->state = runtime::kInstanceDeactivated;
    EXPECT_EQ(visits(RValue_MakeInt32(-3), as_instance(a), nullptr, &count), (std::vector<int32_t>{100004, 100001}));
}

TEST_F(CodeCallsTest, WithTargetsOfEveryKind)
{
    TestInstance* self = world_.add(100001, 0);
    TestInstance* other = world_.add(100002, 1);
    TestInstance* gone = world_.add(100003, 1, runtime::kInstanceDestroyed);
    (void)gone;
    const struct {
        RValue target;
        int32_t count;
        std::vector<int32_t> seen;
    } cases[] = {
        {RValue_MakeReal(-1), 1, {100001}},
        {RValue_MakeInt64(-6), 1, {100001}},
        {RValue_MakeReal(-2), 1, {100002}},
        {RValue_MakeReal(-4), -1, {}},
        {RValue_MakeReal(-5), -1, {}},
        {RValue_MakeReal(-7), -1, {}},
        {RValue_MakeReal(-8), 0, {}},
        {RValue_MakeReal(-9), 0, {}},
        {RValue_MakeReal(100002), 1, {100002}},
        {RValue_MakeReal(100003), 0, {}},  // destroyed
        {RValue_MakeReal(100009), 0, {}},  // unknown
        {RValue_MakeBool(true), 1, {100002}},  // object index 1: its live instances
        {RValue_MakeReal(7), 0, {}},           // an object without instances
        {RValue_MakeReal(8), 0, {}},           // no such object
        {RValue_MakeObject(other), 1, {100002}},
    };
    for (const auto& c : cases) {
        int32_t count = 99;
        EXPECT_EQ(visits(c.target, as_instance(self), as_instance(other), &count), c.seen) << c.target.real;
        EXPECT_EQ(count, c.count) << c.target.real;
    }
    // A with-block over "other" makes the old other self and the old self other.
    CInstance* s = as_instance(self);
    CInstance* o = as_instance(other);
    WithIterator it;
    RValue target = RValue_MakeReal(-2);
    ASSERT_EQ(WithIterator_Begin(&it, &s, &o, &target), 1);
    EXPECT_EQ(s, as_instance(other));
    EXPECT_EQ(o, as_instance(self));
    WithIterator_End(&it, &s, &o);

    RValue text = string_value("abc");
    EXPECT_EQ(error_of([&] { WithIterator_Begin(&it, &s, &o, &text); }), "invalid with reference");
    drop(&text);
}

TEST_F(CodeCallsTest, ObjectGatheringVisitsEachInstanceOnceNewestFirst)
{
    TestInstance* first = world_.add(100001, 0);
    TestInstance* second = world_.add(100002, 0);
    world_.add(100003, 1);
    // Pending creation: one already on the object's list, one new, one of another object.
    TestInstance* fresh = new TestInstance(100004, 0);
    GC_AddRoot(fresh);
    TestInstance* stranger = new TestInstance(100005, 1);
    GC_AddRoot(stranger);
    world_.changed = {first, fresh, stranger};
    TestInstance* asleep = new TestInstance(100006, 0);
    GC_AddRoot(asleep);
    asleep->state = runtime::kInstanceDeactivated;
    world_.deactivated = {asleep};

    int32_t count = 0;
    // "first" is relinked to the end by the changed list, so it is gathered after "second".
    EXPECT_EQ(visits(RValue_MakeReal(0), as_instance(second), nullptr, &count),
              (std::vector<int32_t>{100004, 100001, 100002}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(runtime::with_list_count(), 0);  // emptied after the gathering

    EXPECT_FALSE(WithList_RelinkCheck(first));
    EXPECT_TRUE(WithList_RelinkCheck(first));
    EXPECT_EQ(runtime::with_list_count(), 1);
}

TEST_F(CodeCallsTest, CallingValues)
{
    load();
    ASSERT_TRUE(Script_Prepare());
    TestInstance* caller = world_.add(100001, 0);
    TestInstance* bound = world_.add(100002, 0);
    RValue a = RValue_MakeReal(0), b = RValue_MakeReal(10), step = RValue_MakeReal(2);
    RValue* args[] = {&a, &b, &step};
    RValue result = RValue_MakeUndefined();

    // The number of an existing script runs it with the given self.
    RValue function = RValue_MakeReal(100003);
    Method_CallValue(as_instance(caller), nullptr, &result, 3, &function, args);
    EXPECT_EQ(result.real, 2.0);
    EXPECT_EQ(g_record.self, as_instance(caller));
    EXPECT_EQ(g_record.args, (std::vector<RValue*>{&a, &b, &step}));

    // A method bound to an instance runs with that instance whatever self the caller passes.
    RValue method;
    Method_CreateForRoutine(&method, test_code::vnl_Script_approach, bound);
    Method_CallValue(as_instance(caller), nullptr, &result, 1, &method, args);
    EXPECT_EQ(g_record.self, as_instance(bound));
    EXPECT_EQ(g_record.argc, 1);

    // A builtin index: debug_get_callstack, called with its arguments as a block.
    function = RValue_MakeInt32(test_code::g_fnCallstack.index);
    RValue depth = RValue_MakeReal(0);
    RValue* depthArg[] = {&depth};
    Method_CallValue(nullptr, nullptr, &result, 1, &function, depthArg);
    ASSERT_EQ(RValue_Kind(result), KIND_ARRAY);
    EXPECT_EQ(Array_GetLength(result.arr), 1);
    drop(&result);

    function = RValue_MakeReal(-1);
    EXPECT_EQ(error_of([&] { Method_CallValue(nullptr, nullptr, &result, 0, &function, nullptr); }),
              "attempting to call invalid function with script index -1");
    RValue plain = RValue_MakeUndefined();
    RValue_NewStruct(&plain);
    EXPECT_EQ(error_of([&] { Method_CallValue(nullptr, nullptr, &result, 0, &plain, nullptr); }),
              "argument is not a method, unable to call");
    // With errors suppressed both errors pass and nothing runs.
    const int calls = g_record.approachCalls;
    {
        VMErrorSuppressGuard suppress;
        g_VMErrorSeen = false;
        Method_CallValue(nullptr, nullptr, &result, 0, &function, nullptr);
        EXPECT_TRUE(g_VMErrorSeen);
    }
    EXPECT_EQ(g_record.approachCalls, calls);
}

TEST_F(CodeCallsTest, VariableReadsByInstanceKind)
{
    TestInstance* one = world_.add(100001, 0);
    world_.self = one;
    const int32_t score = id_of("score");
    RValue value = RValue_MakeReal(12);
    Variable_WriteToObject(one, score, runtime::kNoArrayIndex, &value);
    RValue list = array_of({1, 2, 3});
    const int32_t items = id_of("items");
    Variable_WriteToObject(one, items, runtime::kNoArrayIndex, &list);

    RValue out = RValue_MakeUnset();
    for (int32_t kind : {0, 100001, -3}) {
        ASSERT_TRUE(Variable_ReadFromKind(kind, score, runtime::kNoArrayIndex, &out)) << kind;
        EXPECT_EQ(out.real, 12.0);
    }
    EXPECT_TRUE(Variable_ReadFromKind(0, items, 1, &out));
    EXPECT_EQ(out.real, 2.0);

    auto message = [&](int32_t kind, int32_t id, int32_t index) {
        return error_of([&] { Variable_ReadFromKind(kind, id, index, &out); });
    };
    EXPECT_EQ(message(7, score, runtime::kNoArrayIndex), "Unable to find any instance for object index '7' name 'o_seven'");
    EXPECT_EQ(message(0, items, 5), "Variable Index [5] out of range [3] - 0." + std::to_string(items) + "(" +
                                        std::to_string(items) + ",5)");
    EXPECT_EQ(message(-1, score, runtime::kNoArrayIndex),
              "Variable Get 100001 (" + std::to_string(score) + ", " + std::to_string(runtime::kNoArrayIndex) + ")");
    EXPECT_EQ(message(0, id_of("missing"), runtime::kNoArrayIndex),
              "Variable Get 0 (" + std::to_string(id_of("missing")) + ", " + std::to_string(runtime::kNoArrayIndex) + ")");
    drop(&out);
    EXPECT_EQ(RValue_GetKind(&list), int32_t(KIND_ARRAY));
    drop(&list);
}

}  // namespace
