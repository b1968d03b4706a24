// The event and alarm builtins of the "Misc.." family on real objects and instances:
// event_inherited runs the parent's event of the running event and nothing without a parent,
// event_user runs user events as "other" events from 10, alarms outside 0..11 read -1 and are not
// set.
#include <string>
#include <utility>
#include <vector>

#include "../world/instance_fixture.h"
#include "call_builtin.h"
#include "host/misc_builtins.h"
#include "runtime/builtin_table.h"

namespace {

std::vector<std::string> g_ran;

void parent_step(CInstance*, CInstance*) { g_ran.push_back("parent step"); }
void parent_user3(CInstance*, CInstance*) { g_ran.push_back("parent user 3"); }
void child_step(CInstance* self, CInstance* other)
{
    g_ran.push_back("child step");
    Event_PerformInherited(self, other);
}
void lone_step(CInstance* self, CInstance* other)
{
    g_ran.push_back("lone step");
    Event_PerformInherited(self, other);
}

RValue call(const char* name, CInstance* self, std::vector<double> reals)
{
    return host_test::call_builtin(name, self, std::move(reals));
}

class MiscBuiltins : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_ran.clear();
        ObjectDefinition* parent = make_object(0, "oParent");
        ObjectDefinition* child = make_object(1, "oChild", 0);
        ObjectDefinition* lone = make_object(2, "oLone");
        add_event(parent, EVENT_STEP, 0, parent_step);
        add_event(parent, EVENT_OTHER, 13, parent_user3);
        add_event(child, EVENT_STEP, 0, child_step);
        add_event(lone, EVENT_STEP, 0, lone_step);
        Object_LinkParentsAndEvents();
        start_room();
        host::register_misc_family();
    }
};

TEST_F(MiscBuiltins, InheritedAndUserEvents)
{
    CInstance* child = make_instance(1, 100001);
    CInstance* lone = make_instance(2, 100002);
    PerformEvent(child, child, 1, EVENT_STEP, 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"child step", "parent step"}));
    g_ran.clear();
    PerformEvent(lone, lone, 2, EVENT_STEP, 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"lone step"}));
    g_ran.clear();
    call("event_user", child, {3});
    EXPECT_EQ(g_ran, (std::vector<std::string>{"parent user 3"}));
    g_ran.clear();
    call("event_perform", child, {EVENT_STEP, 0});
    EXPECT_EQ(g_ran, (std::vector<std::string>{"child step", "parent step"}));
    g_ran.clear();
    call("event_perform_object", lone, {0, EVENT_STEP, 0});
    EXPECT_EQ(g_ran, (std::vector<std::string>{"parent step"}));
}

TEST_F(MiscBuiltins, AlarmsOutsideTheTwelveAreIgnored)
{
    CInstance* child = make_instance(1, 100001);
    call("alarm_set", child, {2, 7});
    EXPECT_EQ(call("alarm_get", child, {2}).real, 7.0);
    call("alarm_set", child, {12, 5});
    EXPECT_EQ(call("alarm_get", child, {12}).real, -1.0);
    EXPECT_EQ(call("alarm_get", child, {-1}).real, -1.0);
    EXPECT_EQ(call("alarm_get", nullptr, {0}).real, -1.0);
}

}  // namespace
