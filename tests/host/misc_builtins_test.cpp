// The event and alarm builtins of the "Misc.." family on real objects and instances:
// event_inherited runs the parent's event of the running event and nothing without a parent,
// event_user runs user events as "other" events from 10, alarms outside 0..11 read -1 and are not
// set.
#include <string>
#include <utility>
#include <vector>

#include "../world/instance_fixture.h"
#include "call_builtin.h"
#include "data/ini_file.h"
#include "host/misc_builtins.h"
#include "host/options.h"
#include "render/effect_info.h"
#include "runtime/error.h"
#include "runtime/builtin_table.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"

namespace {

// Runs event, alarm, variable, extension and effect builtins by name against a small world of
// three objects and checks what they return or change. The event handlers append a line to this
// shared list, so the entries and their order show which handlers ran and when. The fixture
// empties the list before each test, and the event test empties it again between its checks. The
// later tests leave the list alone and look at instance variables, the loaded options or the
// stored effect descriptions instead.
std::vector<std::string> g_ran;

void parent_step(CInstance*, CInstance*) { g_ran.push_back("parent step"); }
void parent_user3(CInstance*, CInstance*) { g_ran.push_back("parent user 3"); }
// Logs before handing on to the inherited event, so a correct run reads child first, then parent.
void child_step(CInstance* self, CInstance* other)
{
    g_ran.push_back("child step");
    Event_PerformInherited(self, other);
}
// Makes the same inherited call as child_step, but from an object without a parent, so nothing may
// follow its own entry.
void lone_step(CInstance* self, CInstance* other)
{
    g_ran.push_back("lone step");
    Event_PerformInherited(self, other);
}

// Passes numbers only; builtins that take a name go through call_named further down.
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
        // The last argument is the parent's object index, here 0 for oParent; oLone is made
        // without one.
        ObjectDefinition* child = make_object(1, "oChild", 0);
        ObjectDefinition* lone = make_object(2, "oLone");
        add_event(parent, EVENT_STEP, 0, parent_step);
        // Number 13 is user event 3, since user events start at 10. Only the parent has it, so the
        // child can run it only by inheritance.
        add_event(parent, EVENT_OTHER, 13, parent_user3);
        add_event(child, EVENT_STEP, 0, child_step);
        add_event(lone, EVENT_STEP, 0, lone_step);
        // Comes after every object and event has been added, because the child's inherited
        // handlers depend on these links.
        Object_LinkParentsAndEvents();
        start_room();
        BuiltinVar_Init();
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
    // 3 becomes "other" event 13. The child's object has no handler for it, so the parent's runs
    // directly, without an Event_PerformInherited call.
    call("event_user", child, {3});
    EXPECT_EQ(g_ran, (std::vector<std::string>{"parent user 3"}));
    g_ran.clear();
    call("event_perform", child, {EVENT_STEP, 0});
    EXPECT_EQ(g_ran, (std::vector<std::string>{"child step", "parent step"}));
    g_ran.clear();
    // The object index 0 picks the handler while self stays the lone instance, which is no
    // relative of oParent. Neither lone_step nor child_step may run.
    call("event_perform_object", lone, {0, EVENT_STEP, 0});
    EXPECT_EQ(g_ran, (std::vector<std::string>{"parent step"}));
}

TEST_F(MiscBuiltins, AlarmsOutsideTheTwelveAreIgnored)
{
    CInstance* child = make_instance(1, 100001);
    call("alarm_set", child, {2, 7});
    EXPECT_EQ(call("alarm_get", child, {2}).real, 7.0);
    // 12 is the first index past the end. The 5 must be dropped, so the read below gives -1 and
    // not 5.
    call("alarm_set", child, {12, 5});
    EXPECT_EQ(call("alarm_get", child, {12}).real, -1.0);
    EXPECT_EQ(call("alarm_get", child, {-1}).real, -1.0);
    // Index 0 is valid here; it is the absent instance that gives -1.
    EXPECT_EQ(call("alarm_get", nullptr, {0}).real, -1.0);
}

}  // namespace

namespace {

// (target, name [, value]) with the name as a string; the string arguments are released after.
RValue call_named(const char* builtin, CInstance* self, double target, const char* name, const RValue* value = nullptr)
{
    std::vector<RValue> args(2);
    args[0] = RValue_MakeReal(target);
    args[1] = RValue_MakeUndefined();
    RValue_InitString(&args[1], name);
    // Only the name in args[1] is released below, so a value that holds a string stays the
    // caller's to release.
    if (value != nullptr) args.push_back(*value);
    RValue result = host_test::call_builtin_with(builtin, self, args);
    RValue_Release(&args[1]);
    return result;
}

TEST_F(MiscBuiltins, VariablesOfInstancesByTarget)
{
    CInstance* child = make_instance(1, 100001, 5.0f, 6.0f);
    EXPECT_EQ(call_named("variable_instance_get", nullptr, 100001, "x").real, 5.0);
    // Reading a variable that was never set gives undefined and does not raise.
    EXPECT_EQ(RValue_Kind(call_named("variable_instance_get", nullptr, 100001, "hp")), KIND_UNDEFINED);
    EXPECT_FALSE(call_named("variable_instance_exists", nullptr, 100001, "hp").real != 0);
    const RValue three = RValue_MakeReal(3);
    call_named("variable_instance_set", nullptr, 1, "hp", &three);  // by object index: its first instance
    // Target -1 needs a real self, so the child is passed here where the other calls pass null. It
    // reads back the 3 stored through the object index.
    EXPECT_EQ(call_named("variable_instance_get", child, -1, "hp").real, 3.0);  // self
    EXPECT_TRUE(call_named("variable_instance_exists", nullptr, 100001, "hp").real != 0);
    // Only hp counts; the built-in x is readable by name but is not among the counted names.
    EXPECT_EQ(host_test::call_builtin("variable_instance_names_count", nullptr, {100001}).real, 1.0);
    EXPECT_EQ(host_test::call_builtin("variable_instance_names_count", nullptr, {-4}).real, -1.0);
    const RValue seven = RValue_MakeReal(7);
    // Setting a built-in by name must write the instance's own field, not add a variable called x.
    call_named("variable_instance_set", nullptr, 100001, "x", &seven);
    EXPECT_EQ(child->x, 7.0f);
}

}  // namespace

namespace {

// extension_get_string reads the options file's section named like the extension, exactly.
TEST_F(MiscBuiltins, ExtensionStringsComeFromTheOptionsFileSectionOfTheExtension)
{
    IniFile ini;
    // MyExt appears twice with the same key; the lookup below must answer "first", from the
    // earlier section.
    ini.ParseText("[DEFAULT]\nDebug=0\n[MyExt]\nKey=first\nOther=x\n[MyExt]\nKey=second\n");
    Options_ReadIni(&ini);
    auto get = [](const char* extension, const char* option, int argc = 2) {
        std::vector<RValue> args;
        args.push_back(RValue_MakeUndefined());
        RValue_AssignString(&args.back(), extension);
        args.push_back(RValue_MakeUndefined());
        RValue_AssignString(&args.back(), option);
        // With argc 3 this appends a real 0, which is enough to trigger the argument count error.
        args.resize(size_t(argc), RValue_MakeReal(0));
        // The caller owns the result, also when the builtin raises.
        int32_t id = -1;
        EXPECT_TRUE(Function_LookupByName("extension_get_string", &id));
        // The pointers are taken only after the resize, which may move the elements and leave
        // earlier pointers dangling.
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue r = RValue_MakeUndefined();
        std::string answer;
        // An error becomes ordinary text, so both outcomes compare as strings and the releases
        // below run either way.
        try {
            Builtin_CallByIndex(nullptr, nullptr, r, int32_t(pointers.size()), id, pointers.data());
            answer = RValue_StringTextOrEmpty(&r);
        } catch (const QXVNLException& e) {
            answer = "error: " + std::string(e.Message());
        }
        RValue_Release(&r);
        for (RValue& a : args) RValue_Release(&a);
        return answer;
    };
    EXPECT_EQ(get("MyExt", "Key"), "first");
    EXPECT_EQ(get("MyExt", "Missing"), "<none>");
    EXPECT_EQ(get("myext", "Key"),
              "error: extension_get_string() - Extension not found, extension name not listed with options");
    EXPECT_EQ(get("MyExt", "Key", 3), "error: extension_get_string() - should be passed two parameters");
}

}  // namespace

namespace {

// A global "<effect>_info" text is logged, parsed and stored as the effect's description; without
// one, or with a value that is not a text, the made-up description stands.
TEST_F(MiscBuiltins, EffectDescriptionsComeFromTheirInfoGlobals)
{
    Effects_SetGlobalTextLookup(host::global_variable_text);
    // Releases only the name it made; the value remains the caller's, as with text below.
    auto set_global = [](const char* name, const RValue& value) {
        std::vector<RValue> args(2);
        args[0] = RValue_MakeUndefined();
        RValue_InitString(&args[0], name);
        args[1] = value;
        host_test::call_builtin_with("variable_global_set", nullptr, args);
        RValue_Release(&args[0]);
    };
    const char* const json =
        R"({"type":"filter","parameters":[{"name":"g_Glow","type":"float","elements":1,"default":0.25}]})";
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, json);
    set_global("fx_glow_info", text);
    // The local reference goes before the effect is looked up, so the lookup has to find the text
    // through the global itself.
    RValue_Release(&text);
    set_global("fx_dim_info", RValue_MakeReal(3));

    ::testing::internal::CaptureStdout();
    // The first request is the one that reads and logs the global, so the capture encloses just
    // this call.
    const EffectInfo* glow = Effects_GetInfo("fx_glow");
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(glow, nullptr);
    EXPECT_NE(logged.find(std::string("Info string found for filter/effect \"fx_glow\":\n") + json + "\n"),
              std::string::npos)
        << logged;
    EXPECT_EQ(glow->kind, kEffectFilter);
    // The JSON names no program; it is made from the effect's name plus "_shader".
    EXPECT_EQ(glow->program, "fx_glow_shader");
    ASSERT_EQ(glow->params.size(), 1u);
    EXPECT_EQ(glow->params[0].name, "g_Glow");
    EXPECT_EQ(Effects_GetInfo("fx_glow"), glow);  // stored: the global is read once

    // fx_dim has a global holding the number 3, effect_none has no global at all; both must end up
    // without parameters.
    for (const char* name : {"fx_dim", "effect_none"}) {
        const EffectInfo* info = Effects_GetInfo(name);
        EXPECT_TRUE(info->params.empty()) << name;
        EXPECT_EQ(info->program, std::string(name) == "fx_dim" ? "fx_dim_shader" : "effect_none") << name;
    }
    // The lookup and the stored descriptions are shared state that would outlast this test, so
    // both are cleared.
    Effects_SetGlobalTextLookup(nullptr);
    Effects_FreeInfos();
}

}  // namespace
