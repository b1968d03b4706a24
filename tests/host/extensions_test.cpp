// Extension packages from an "EXTN" chunk written by tools/datafile: loading, lookup by name,
// preparation over the test library (tests/extlib) in the game's folder, the reserved package and
// script files, and a damaged chunk.
#include "host/extensions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/extn.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "host/external_calls.h"
#include "host_files_fixture.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/extension_calls.h"
#include "runtime/game_file_view.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "vm_program.h"

namespace {

using namespace host_files_test;
using datafile::ExtensionFileDefinition;
using datafile::ExtensionFunctionDefinition;
using datafile::ExtensionPackageDefinition;

struct Built {
    std::vector<uint8_t> file;
    uint32_t body = 0;
    uint32_t size = 0;
};

Built build(const std::vector<ExtensionPackageDefinition>& packages)
{
    datafile::DataFileWriter writer;
    datafile::write_extn(writer, packages);
    Built b;
    b.file = writer.finish();
    b.body = writer.chunk_body_offset("EXTN");
    std::memcpy(&b.size, b.file.data() + b.body - 4, 4);
    return b;
}

bool load(Built& b, uint32_t size)
{
    runtime::set_loaded_game_file(runtime::FileView{b.file.data(), b.file.size()});
    const bool loaded = Extension_Load(b.file.data() + b.body, size, b.file.data());
    runtime::set_loaded_game_file(runtime::FileView{});
    return loaded;
}

class Extensions : public ScratchFolder {
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        host::external_calls_reset();
        Extension_Reset();
        fs::copy_file(QX_TEST_EXTLIB_PATH, game / "libqxext.so");
    }
    void TearDown() override
    {
        Extension_Reset();
        host::external_calls_reset();
        ScratchFolder::TearDown();
    }
};

std::vector<ExtensionPackageDefinition> packages()
{
    ExtensionFunctionDefinition mix{"ext_mix", 1, 12, 2, "qx_mix", {2, 1, 2}};
    ExtensionFunctionDefinition five{"ext_five", 2, 1, 2, "qx_sum8", {2, 2, 1, 2, 2}};
    ExtensionFunctionDefinition scripted{"ext_script", 3, 1, 2, "qx_mix", {2, 1, 2}};
    ExtensionFunctionDefinition again{"ext_mix", 4, 1, 2, "qx_mix", {2, 1, 2}};
    ExtensionFunctionDefinition reserved{"qg_call", 50, 1, 2, "qx_mix", {2, 1, 2}};
    return {
        {"MyExt", "", "", {{"libqxext.so", "", "ext_init", 1, {mix, five}}}},
        {"QuillonGames", "", "", {{"libqxext.so", "", "", 1, {reserved}}}},
        {"Later", "", "", {{"later.vnl", "", "", 2, {scripted}}, {"libqxext.so", "", "", 1, {again}}}},
    };
}

TEST_F(Extensions, LoadedPackagesDefineTheirLibraryFunctions)
{
    Built b = build(packages());
    ASSERT_TRUE(load(b, b.size));
    ASSERT_EQ(Extension_Packages().size(), 3u);
    const ExtensionFile& file = Extension_Packages()[0].files[0];
    EXPECT_EQ(file.init_function, "ext_init");
    EXPECT_EQ(file.functions[0].argument_count, 3);
    EXPECT_EQ(file.functions[0].argument_type(1), 1);
    EXPECT_EQ(file.functions[0].argument_type(16), 2);
    // Names find the earlier package's function; the reserved package is searched too.
    EXPECT_EQ(Extension_FindFunctionId("ext_mix"), 1);
    EXPECT_EQ(Extension_FindFunctionId("qg_call"), 50);
    EXPECT_EQ(Extension_FindFunctionId("nothing"), -1);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_Prepare());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Extension_MaxId(), 4) << "the reserved package's ids do not count";
    const int32_t index = Extension_DllIndex(1);
    ASSERT_GE(index, 0);
    std::vector<RValue> args = {RValue_MakeReal(3), RValue_MakeUndefined(), RValue_MakeReal(7)};
    RValue_InitString(&args[1], "abcd");
    RValue result = RValue_MakeUndefined();
    host::DLL_Call(nullptr, nullptr, index, 3, args.data(), result);
    EXPECT_EQ(result.real, 347);
    for (RValue& a : args) RValue_Release(&a);
    // Five arguments with a string fail to define; a script file's functions are never defined.
    EXPECT_EQ(Extension_DllIndex(2), -1);
    EXPECT_NE(log.find("more than 4 parameters"), std::string::npos) << log;
    EXPECT_EQ(Extension_DllIndex(3), -1);
    EXPECT_GE(Extension_DllIndex(4), 0);
    EXPECT_EQ(Extension_DllIndex(50), -1);
}

TEST_F(Extensions, AChunkCutShortLoadsNothing)
{
    Built b = build(packages());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load(b, 8));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Extension_Packages().empty());
    // A package table longer than the chunk.
    const uint32_t huge = 0x10000000;
    std::memcpy(b.file.data() + b.body, &huge, 4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load(b, b.size));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Extension_Packages().empty());
}

// Calls the extension function of a name through its function id (500000 + its id), as game code
// does; the result as a real, or its text through `text`.
RValue call_by_name(const char* name)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Extension_CallById(nullptr, nullptr, id, 0, nullptr, &result)) << name;
    return result;
}

double real_of(const char* name) { return call_by_name(name).real; }

// One package whose library reports what its initialisation export did with the runner's table.
std::vector<ExtensionPackageDefinition> reporting_package()
{
    std::vector<ExtensionFunctionDefinition> functions = {
        {"ext_mix", 1, 12, 2, "qx_mix", {2, 1, 2}},     {"ext_size", 2, 12, 2, "qx_table_size", {}},
        {"ext_inits", 3, 12, 2, "qx_initialised", {}}, {"ext_map", 4, 12, 2, "qx_map", {}},
        {"ext_list", 5, 12, 2, "qx_list", {}},         {"ext_lookup", 6, 12, 2, "qx_lookup", {}},
        {"ext_b64", 7, 12, 1, "qx_base64", {}},        {"ext_b64_small", 8, 12, 2, "qx_base64_small", {}},
    };
    return {{"Reporting", "", "", {{"libqxext.so", "", "", 1, functions}}}};
}

// The library's initialisation export gets the 89-slot table once, with its size, and the
// routines it calls back reach the runner: the two consoles (the debug console's buffer cuts a
// long text), a ds_map from pairs plus locked additions, a ds_list with an int64, base64 with
// its size check, and the function lookup, which finds extension functions as 500000 + id.
TEST_F(Extensions, LibrariesGetTheRunnerTableAndItsRoutinesReachTheRunner)
{
    Built b = build(reporting_package());
    ASSERT_TRUE(load(b, b.size));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_Prepare());
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(real_of("ext_size"), 712.0);
    EXPECT_EQ(real_of("ext_inits"), 1.0);
    EXPECT_NE(log.find("qxext: table of 712 bytes\n"), std::string::npos) << log;
    const size_t cut = log.find("qxext: xxx");
    ASSERT_NE(cut, std::string::npos);
    const size_t end = std::min(log.find_first_not_of('x', cut + 7), log.size());
    EXPECT_EQ(end - cut, 1023u) << "cut to the 1024-byte buffer";

    const DsMap* map = DsMap_FromIndex(int32_t(real_of("ext_map")));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSize(), 4);
    EXPECT_EQ(map->FindValue("a")->real, 1.0);
    EXPECT_STREQ(RValue_StringTextOrEmpty(map->FindValue("b")), "two");
    EXPECT_EQ(map->FindValue("c")->real, 3.0);
    EXPECT_STREQ(RValue_StringTextOrEmpty(map->FindValue("d")), "four");

    CDS_List* list = DsList_FromIndex(int32_t(real_of("ext_list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->i64, (int64_t(1) << 32) + 5);

    RValue text = call_by_name("ext_b64");
    EXPECT_STREQ(RValue_StringTextOrEmpty(&text), "YWJj");
    RValue_Release(&text);
    EXPECT_EQ(real_of("ext_b64_small"), 0.0) << "8 bytes cannot hold 4 bytes' base64 and its terminator";

    EXPECT_EQ(real_of("ext_lookup"), 500001.0);
}

// Calls by function id: 500000 + id reaches the library function with its arguments; ids above
// the highest, of the reserved package, or below 0 are refused.
TEST_F(Extensions, FunctionIdsAbove500000CallTheLibraryFunctions)
{
    Built b = build(packages());
    ASSERT_TRUE(load(b, b.size));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_Prepare());
    testing::internal::GetCapturedStdout();

    int32_t id = -1;
    ASSERT_TRUE(Function_LookupByName("ext_mix", &id));
    EXPECT_EQ(id, 500001);
    std::vector<RValue> args = {RValue_MakeReal(3), RValue_MakeUndefined(), RValue_MakeReal(7)};
    RValue_InitString(&args[1], "abcd");
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Extension_CallById(nullptr, nullptr, id, 3, args.data(), &result));
    EXPECT_EQ(result.real, 347);
    for (RValue& a : args) RValue_Release(&a);
    // A function whose define failed answers real 0; unknown, reserved and negative ids run nothing.
    result = RValue_MakeUndefined();
    EXPECT_TRUE(Extension_CallById(nullptr, nullptr, 500002, 0, nullptr, &result));
    EXPECT_EQ(RValue_Kind(result), uint32_t(KIND_REAL));
    EXPECT_EQ(result.real, 0.0);
    for (int32_t global : {500005, 500050, 499999})
        EXPECT_FALSE(Extension_CallById(nullptr, nullptr, global, 0, nullptr, &result)) << global;
}

// Init functions at start and final functions at the end run file by file in package order; a
// name is looked up in its own package only, and one found nowhere stops the pass with its error.
TEST_F(Extensions, InitAndFinalFunctionsRunInOrderAndAMissingOneStopsThePass)
{
    ExtensionFunctionDefinition init{"ext_init", 1, 12, 2, "qx_ext_init", {}};
    ExtensionFunctionDefinition final{"ext_final", 2, 12, 2, "qx_ext_final", {}};
    ExtensionFunctionDefinition hello{"ext_hello", 3, 12, 2, "qx_ext_hello", {}};
    std::vector<ExtensionPackageDefinition> defs = {
        {"First", "", "", {{"libqxext.so", "ext_final", "ext_init", 1, {init, final}}}},
        {"Second", "", "", {{"libqxext.so", "ext_hello", "ext_hello", 1, {hello}}}},
    };
    Built b = build(defs);
    ASSERT_TRUE(load(b, b.size));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_Prepare());
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qxext: init\nqxext: hello from game code\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_RunFinalFunctions());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qxext: final\nqxext: hello from game code\n");

    // "ext_init" belongs to the first package: the second cannot name it; the pass stops there.
    defs.push_back({"Third", "", "", {{"libqxext.so", "", "ext_init", 1, {}}, {"libqxext.so", "", "ext_hello", 1, {}}}});
    Built again = build(defs);
    ASSERT_TRUE(load(again, again.size));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_Prepare());
    std::string error;
    try {
        EXPECT_FALSE(Extension_RunInitFunctions());
    } catch (const QXVNLException& e) {
        error = e.Message();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(error.find("Could not locate initialization function ext_init"), std::string::npos) << error << out;
    EXPECT_EQ(out.find("qxext: hello from game code\nqxext: hello"), std::string::npos) << "later files did not run";
}

// Bytecode that calls an extension function by name is linked to 500000 + its id and the
// interpreter's call reaches the library; a script file's init name runs the script
// "vnl_Script_" + name.
TEST_F(Extensions, GameCodeCallsExtensionFunctionsAndScriptsServeAsInitFunctions)
{
    ExtensionFunctionDefinition hello{"ext_hello", 1, 12, 2, "qx_ext_hello", {}};
    ExtensionFunctionDefinition mix{"ext_mix", 2, 12, 2, "qx_mix", {2, 1, 2}};
    Built b = build({{"Game", "", "", {{"libqxext.so", "", "", 1, {hello, mix}}, {"boot.vnl", "", "boot", 2, {}}}}});
    ASSERT_TRUE(load(b, b.size));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Extension_Prepare());
    testing::internal::GetCapturedStdout();

    std::vector<uint8_t> program;
    const std::vector<datafile::AssemblyEntry> entries = {
        {"vnl_Script_boot", "call ext_hello 0\nret.v"},
        // The arguments are pushed last first.
        {"vnl_Script_mix", "push.d 7\nconv.d.v\npush.s \"abcd\"\nconv.s.v\npush.d 3\nconv.d.v\ncall ext_mix 3\nret.v"},
    };
    ASSERT_TRUE(test_vm::load_program(program, entries, test_vm::scripts_of(entries)));
    testing::internal::CaptureStdout();
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_RunByIndex(Script_FindByName("vnl_Script_boot"), nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(result.real, 42.0);
    EXPECT_TRUE(Script_RunByIndex(Script_FindByName("vnl_Script_mix"), nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(result.real, 347.0);
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qxext: hello from game code\nqxext: hello from game code\n");
    RValue_ReleaseToUndefined(&result);
    Script_Free();
}

}  // namespace
