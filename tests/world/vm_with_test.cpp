// With-blocks of bytecode over a real room: the interpreter's pushenv and popenv visit the
// world's instances (the room's active list, an object's instance list) in reverse order of
// collection, skip deactivated ones, and put self and other back.
#include <cstdio>

#include "instance_fixture.h"
#include "runtime/builtin_table.h"
#include "runtime/object_builtins.h"
#include "vm_program.h"

namespace world_test {
namespace {

std::vector<double> g_visits;
std::vector<double> g_others;

// Records self's and other's instance ids.
void Fvisit(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    runtime::InstanceWorld& world = runtime::instance_world();
    g_visits.push_back(self != nullptr ? world.instance_id(runtime::as_object(self)) : -1);
    g_others.push_back(other != nullptr ? world.instance_id(runtime::as_object(other)) : -1);
    result = RValue_MakeUndefined();
}

class VmWithTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Builtin_Register("visit", Fvisit, 0, false);
        make_object(0, "oA");
        make_object(1, "oB");
        Object_LinkParentsAndEvents();
        g_visits.clear();
        g_others.clear();
    }

    // A with-block over `target` that visits each instance, then visits self once more.
    static std::string with_block(int32_t target)
    {
        char text[256];
        std::snprintf(text, sizeof text, R"(
            push.int %d
            pushenv end
        start:
            call visit 0
            popz.v
        end:
            popenv start
            call visit 0
            popz.v
            exit.i
        )", target);
        return text;
    }

    void run(CCode* code, CInstance* self)
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(code, self, nullptr, &result, nullptr, 0, nullptr);
    }
};

TEST_F(VmWithTest, WithAllVisitsTheRoomInReverseThroughAList)
{
    ASSERT_TRUE(test_vm::load_program(file_, {{"all", with_block(-3)}, {"object", with_block(0)}, {"one", with_block(100003)}}));
    CInstance* a = make_instance(0, 100001);
    CInstance* b = make_instance(1, 100002);
    CInstance* c = make_instance(0, 100003);
    CInstance* asleep = make_instance(1, 100004);
    asleep->instanceFlags |= INSTANCE_DEACTIVATED;
    CInstance* runner = make_instance(1, 100005);
    runner->instanceFlags |= INSTANCE_DEACTIVATED;
    start_room();
    for (CInstance* instance : {a, b, c, asleep}) active_.Append(instance);

    CCode all(0, 0), object(1, 0), one(2, 0);
    run(&all, runner);
    // Three instances: visited from the last to the first, with the beginning self as other.
    EXPECT_EQ(g_visits, (std::vector<double>{100003, 100002, 100001, 100005}));
    EXPECT_EQ(g_others, (std::vector<double>{100005, 100005, 100005, -1}));

    g_visits.clear();
    g_others.clear();
    run(&object, runner);
    EXPECT_EQ(g_visits, (std::vector<double>{100003, 100001, 100005}));  // two: without a list

    g_visits.clear();
    run(&one, runner);
    EXPECT_EQ(g_visits, (std::vector<double>{100003, 100005}));
}

// An error inside a with-block over a list ends the run: the list the block iterates is freed with
// the stack (the leak check of the sanitizer build sees it otherwise).
TEST_F(VmWithTest, AnErrorInsideAWithBlockFreesItsInstanceList)
{
    ASSERT_TRUE(test_vm::load_program(file_, {{"fails", R"(
            push.int -3
            pushenv end
        start:
            push.int 1
            push.int 0
            div.i.i
            popz.i
        end:
            popenv start
            exit.i
        )"}}));
    CInstance* a = make_instance(0, 100001);
    CInstance* b = make_instance(1, 100002);
    CInstance* c = make_instance(0, 100003);
    start_room();
    for (CInstance* instance : {a, b, c}) active_.Append(instance);
    CCode fails(0, 0);
    EXPECT_THROW(run(&fails, a), QXVNLException);
}

}  // namespace
}  // namespace world_test
