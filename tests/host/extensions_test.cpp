// Extension packages from an "EXTN" chunk written by tools/datafile: loading, lookup by name,
// preparation over the test library (tests/extlib) in the game's folder, the reserved package and
// script files, and a damaged chunk.
#include "host/extensions.h"

#include <cstring>
#include <string>
#include <vector>

#include "datafile/extn.h"
#include "host/external_calls.h"
#include "host_files_fixture.h"
#include "runtime/game_file_view.h"
#include "runtime/ref_string.h"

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

}  // namespace
