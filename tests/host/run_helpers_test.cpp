// The runner's helpers for other subsystems: the calendar now in local time or UTC, and whether a
// variable exists on an instance or a struct.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "host/run_helpers.h"
#include "runtime/object_base.h"
#include "world/builtin_variables.h"
#include "world/instance_fixture.h"

namespace {

class RunHelpersTest : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        BuiltinVar_Init();  // the runner's builtin variables, x among them
    }
};

TEST_F(RunHelpersTest, DateFollowsTheTimeZoneSetting)
{
    const char* old = std::getenv("TZ");
    // The old value is copied before setenv can overwrite it. In a POSIX TZ string the offset is
    // what is added to local time to reach UTC, so "-05" lies east.
    const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "QQQ-05", 1);  // five hours east of UTC
    ::tzset();
    host::set_date_time_zone_utc(true);
    // Both readings are taken back to back, and TZ is restored before anything is checked.
    const std::tm utc = Date_GetNow();
    host::set_date_time_zone_utc(false);
    const std::tm local = Date_GetNow();
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    EXPECT_FALSE(host::date_time_zone_utc());
    if (utc.tm_min == local.tm_min) {  // not across a minute's end
        // The modulo covers local time already being in the next day: 22:30 UTC gives (22 + 5) %
        // 24 = 3.
        EXPECT_EQ((utc.tm_hour + 5) % 24, local.tm_hour);
    }
}

TEST_F(RunHelpersTest, VariablesExistOnInstancesAndStructs)
{
    QXObjectBase* proto = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    QXObjectBase* object = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Linked by hand, so that one name can be set on the object and the other on its prototype.
    object->prototype = proto;
    Struct_AddInt64Callback(object, "own_member", 7, nullptr);
    Struct_AddInt64Callback(proto, "inherited_member", 8, nullptr);
    Struct_AddInt64Callback(nullptr, "ignored", 1, nullptr);
    EXPECT_TRUE(Variable_InstanceExists(object, "own_member"));
    EXPECT_TRUE(Variable_InstanceExists(object, "inherited_member"));
    // The search climbs from an object to its prototype and does not go back down.
    EXPECT_FALSE(Variable_InstanceExists(proto, "own_member"));
    EXPECT_FALSE(Variable_InstanceExists(object, "never_named_anywhere"));
    EXPECT_FALSE(Variable_InstanceExists(nullptr, "own_member"));

    // The object definition has to exist before an instance of it can be made.
    make_object(0, "oHolder");
    CInstance* instance = make_instance(0, 100001);
    EXPECT_TRUE(Variable_InstanceExists(instance, "x")) << "a builtin variable of every instance";
    // The name is already known from the struct above, so this shows that a known name is not
    // enough: the instance must hold the variable itself.
    EXPECT_FALSE(Variable_InstanceExists(instance, "own_member")) << "named, but never set on the instance";
    Struct_AddInt64Callback(instance, "own_member", 3, nullptr);
    EXPECT_TRUE(Variable_InstanceExists(instance, "own_member"));
}

}  // namespace
