// The host's side of the file builtins: asynchronous buffer saves and loads through the
// asynchronous queue (event 72 and its map), zip_unzip in the save area, and the command-line
// parameters.
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "call_builtin.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_builtins.h"
#include "data/ds_map.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/command_line.h"
#include "host/file_family.h"
#include "host/host_state.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"
#include "world/instance_fixture.h"

namespace {

namespace fs = std::filesystem;

// Filled by record_save_load, a plain function with no access to the fixture, and emptied in
// SetUp. Tests that compare the whole list clear it again between steps.
std::vector<std::string> g_events;

// Records "number id status error" of each event 72.
void record_save_load(CInstance*, CInstance*)
{
    // The map exists only while the event runs, so its values are turned into text here and not
    // looked up later. A save with id 5 that succeeds is recorded as "72 5 1 0", and a missing key
    // would show as "-".
    const DsMap* map = DsMap_FromIndex(world::builtin_var_services().async_load());
    std::string text = "72";
    for (const char* key : {"id", "status", "error"}) {
        const RValue* value = map != nullptr ? map->FindValue(key) : nullptr;
        text += value != nullptr ? " " + std::to_string(int(value->real)) : " -";
    }
    g_events.push_back(text);
}

// A file that cannot be opened gives an empty string, so comparing with expected content also
// fails when the file is missing.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening a stream does not create folders, so the parents are made first. The temporary stream
// closes at the end of its statement, so the bytes are in the file when this returns.
void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The returned value owns its string; passing it to call() or error_of() hands over the duty to
// release it.
RValue text_arg(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// Runs the file builtins by name in a scratch folder, with one instance whose event 72 records
// each finished save or load. The bundle is root/game and the save area is root/data/tamborell.
class FileFamily : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        host::reset_state();
        std::random_device seed;
        // The random number and the process id keep test processes that run at the same time in
        // separate folders.
        root = fs::temp_directory_path() / ("qx-filefam-" + std::to_string(seed()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root / "game");
        // canonical() needs an existing path, so it follows the creation. It resolves links in the
        // temporary path before the other paths are built from root.
        root = fs::canonical(root);
        saveDir = root / "data" / "tamborell";
        savedCwd = fs::current_path();
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // The current folder belongs to the whole process, which is why the old one was saved
        // above for TearDown to restore.
        fs::current_path(root / "game");
        data::set_save_area_game("tamborell", false);
        data::set_bundle_directory((root / "game").string());
        data::set_working_directory((root / "game").string());
        host::async_queue_connect_services();
        host::install_async_save_load();
        DS_RegisterBuiltins();
        Buffer_RegisterBuiltins();
        host::register_file_family();
        g_events.clear();
        ObjectDefinition* o = make_object(0, "oSaveLoad");
        // The event is added before the objects are linked and their lists built, so that the
        // instance made below can receive it.
        add_event(o, EVENT_OTHER, 72, record_save_load);
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        start_room();
        // This single instance makes each event 72 add exactly one entry to g_events.
        make_instance(0, 100001);
    }
    void TearDown() override
    {
        host::reset_state();
        WorldTest::TearDown();
        // The process leaves the scratch folder before it is removed.
        fs::current_path(savedCwd);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        // The overload with an error code keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root, ec);
    }

    // The arguments are released also when the builtin raises.
    double call(const char* name, std::vector<RValue> args)
    {
        // Refers to the parameter args, which outlives this local, so the values are still there
        // when the destructor releases them, on return or while an exception passes.
        struct Release {
            std::vector<RValue>& args;
            ~Release()
            {
                for (RValue& a : args) RValue_Release(&a);
            }
        } release{args};
        return host_test::call_builtin_with(name, nullptr, args).real;
    }
    // Answers "no error" when the builtin returns normally, which tests also use to expect
    // success.
    std::string error_of(const char* name, std::vector<RValue> args)
    {
        std::string message = "no error";
        try {
            call(name, std::move(args));
        } catch (const QXVNLException& e) {
            message = e.Message();
        }
        return message;
    }
    // Creates a fixed buffer of exactly the size of the text, with alignment 1, and copies the
    // bytes straight into its memory. The caller gets the buffer's index as a real.
    double make_buffer(const std::string& bytes)
    {
        const double b = call("buffer_create", {RValue_MakeReal(double(bytes.size())), RValue_MakeReal(buffer_fixed),
                                                RValue_MakeReal(1)});
        std::memcpy(BufferManager_GetBuffer(int32_t(b))->data, bytes.data(), bytes.size());
        return b;
    }
    static RValue num(double d) { return RValue_MakeReal(d); }

    fs::path root, saveDir, savedCwd;
};

TEST_F(FileFamily, ASaveOutsideAGroupIsWrittenAtTheNextStepAndReported)
{
    const double b = make_buffer("ABCDEFGH");
    // The last two arguments are offset and size: from 0, 4 bytes of "ABCDEFGH" give "ABCD". With
    // no group open, the file goes to the folder "default" of the save area.
    const double id = call("buffer_save_async", {num(b), text_arg("f.bin"), num(0), num(4)});
    EXPECT_GE(id, 0);
    EXPECT_FALSE(fs::exists(saveDir / "default" / "f.bin")) << "nothing before the step";
    EXPECT_TRUE(g_events.empty());
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(read_file(saveDir / "default" / "f.bin"), "ABCD");
    EXPECT_EQ(g_events, (std::vector<std::string>{"72 " + std::to_string(int(id)) + " 1 0"}));
    EXPECT_EQ(DsMap_Count(), 0) << "the event's map is gone after the event";

    // A range past the buffer's end is clipped to it, never read beyond.
    call("buffer_save_async", {num(b), text_arg("tail.bin"), num(6), num(100)});
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(read_file(saveDir / "default" / "tail.bin"), "GH");
}

TEST_F(FileFamily, GroupsSaveTogetherAndLoadsHoldTheirBuffers)
{
    const double b = make_buffer("12345678");
    call("buffer_async_group_begin", {text_arg("slot1")});
    // Saves in a group have no id of their own; the one id comes from buffer_async_group_end and a
    // single event reports them all.
    EXPECT_EQ(call("buffer_save_async", {num(b), text_arg("a.bin"), num(0), num(2)}), -1) << "inside a group";
    EXPECT_EQ(call("buffer_save_async", {num(b), text_arg("b.bin"), num(2), num(2)}), -1);
    // The refused load leaves the group open and its two saves intact, as the files written below
    // show.
    EXPECT_EQ(error_of("buffer_load_async", {num(b), text_arg("a.bin"), num(0), num(-1)}),
              "mixing async save and loads in the same group");
    const double id = call("buffer_async_group_end", {});
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(read_file(saveDir / "slot1" / "a.bin"), "12");
    EXPECT_EQ(read_file(saveDir / "slot1" / "b.bin"), "34");
    EXPECT_EQ(g_events, (std::vector<std::string>{"72 " + std::to_string(int(id)) + " 1 0"}));

    // A load and then a save in one group.
    call("buffer_async_group_begin", {text_arg("slot1")});
    // Size -1 loads the whole file. a.bin holds "12" and goes to offset 4, so "12345678" becomes
    // "12341278".
    call("buffer_load_async", {num(b), text_arg("a.bin"), num(4), num(-1)});
    EXPECT_EQ(error_of("buffer_save_async", {num(b), text_arg("x.bin"), num(0), num(1)}),
              "mixing async save and loads in the same group");
    // The pending load holds the buffer once; the refused save added no hold, so the count is 1.
    EXPECT_EQ(error_of("buffer_delete", {num(b)}), "Cannot delete buffer, it's in use by 1 others");
    call("buffer_async_group_end", {});
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(BufferManager_GetBuffer(int32_t(b))->data), 8), "12341278");

    // A missing file: status 0, the buffer unchanged and held until the event.
    g_events.clear();
    const double missing = call("buffer_load_async", {num(b), text_arg("missing.bin"), num(0), num(-1)});
    EXPECT_EQ(error_of("buffer_delete", {num(b)}), "Cannot delete buffer, it's in use by 1 others");
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(g_events, (std::vector<std::string>{"72 " + std::to_string(int(missing)) + " 0 0"}));
    // The hold ends with the event, also for a load that failed, so the same delete now succeeds.
    EXPECT_EQ(error_of("buffer_delete", {num(b)}), "no error");
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(b)), nullptr);
}

// A load group may not mix files of the bundle and of the save area; one bundle file loads.
TEST_F(FileFamily, LoadGroupsStayInOneArea)
{
    write_file(root / "game" / "level.bin", "LV");
    write_file(saveDir / "g" / "saved.bin", "SV");
    const double b = make_buffer("....");
    call("buffer_async_group_begin", {text_arg("g")});
    call("buffer_load_async", {num(b), text_arg("saved.bin"), num(0), num(-1)});
    // level.bin exists only in the bundle and saved.bin only in the save area, so this group spans
    // both. The conflict is raised at the group's end, not here.
    call("buffer_load_async", {num(b), text_arg("level.bin"), num(2), num(-1)});
    EXPECT_EQ(error_of("buffer_async_group_end", {}), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(BufferManager_GetBuffer(int32_t(b))->ref_count, 0) << "the dropped entries let go of the buffer";
    // The failed end has closed the group, so this load stands alone and needs no group end.
    call("buffer_load_async", {num(b), text_arg("level.bin"), num(2), num(-1)});
    AsyncQueue_ProcessEvents();
    // The first two bytes are still dots, so the dropped load of saved.bin never wrote to offset
    // 0.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(BufferManager_GetBuffer(int32_t(b))->data), 4), "..LV");
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(FileFamily, GroupMisuseAndOptions)
{
    EXPECT_EQ(error_of("buffer_async_group_end", {}), "no matching buffer_group_begin");
    EXPECT_EQ(error_of("buffer_async_group_begin", {text_arg("a b")}),
              "Group name should not contain whitespace or slash characters.");
    EXPECT_EQ(error_of("buffer_async_group_begin", {text_arg("a/b")}),
              "Group name should not contain whitespace or slash characters.");
    call("buffer_async_group_begin", {text_arg("g")});
    // Ending an empty group raises but leaves it open, which is why the next begin is refused.
    EXPECT_EQ(error_of("buffer_async_group_end", {}), "no content in group to save");
    EXPECT_EQ(error_of("buffer_async_group_begin", {text_arg("h")}), "only one buffer group at a time");
    EXPECT_EQ(call("buffer_async_group_option", {text_arg("subtitle"), text_arg("t")}), 1);
    EXPECT_EQ(call("buffer_async_group_option", {text_arg("savepadindex"), num(2)}), 0);
    EXPECT_EQ(call("buffer_async_group_option", {text_arg("nonsense"), num(2)}), 0);
    // A bad buffer index raises at once and is not reported later through event 72.
    EXPECT_EQ(error_of("buffer_save_async", {num(42), text_arg("f"), num(0), num(1)}), "Illegal Buffer Index 42");
}

// Async names that climb out of their group's folder, or out of the save area, write nothing and
// report status 0; "temprloc" grants no new place to write.
TEST_F(FileFamily, AsyncNamesLeadingOutAreRefused)
{
    write_file(root / "out.txt", "canary");
    const double b = make_buffer("EVIL");
    call("buffer_async_group_option", {text_arg("temprloc"), text_arg(root.c_str())});
    // Counted from the folder saveDir/default, the first name leads to saveDir/out.txt, still in
    // the save area but outside the group's folder. The second climbs three levels to
    // root/out.txt, and the third names that file by its absolute path.
    for (const std::string name : {std::string("../out.txt"), std::string("../../../out.txt"), (root / "out.txt").string()}) {
        g_events.clear();
        const double id = call("buffer_save_async", {num(b), text_arg(name.c_str()), num(0), num(4)});
        AsyncQueue_ProcessEvents();
        EXPECT_EQ(g_events, (std::vector<std::string>{"72 " + std::to_string(int(id)) + " 0 0"})) << name;
        // The target exists and is readable, so status 0 here comes from the refusal of the name
        // and not from a missing file.
        const double load = call("buffer_load_async", {num(b), text_arg(name.c_str()), num(0), num(-1)});
        AsyncQueue_ProcessEvents();
        // The save's entry is still in the list, so only the last one is compared.
        EXPECT_EQ(g_events.back(), "72 " + std::to_string(int(load)) + " 0 0") << name;
    }
    EXPECT_EQ(read_file(root / "out.txt"), "canary");
    EXPECT_FALSE(fs::exists(saveDir / "out.txt"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(BufferManager_GetBuffer(int32_t(b))->data), 4), "EVIL");
}

TEST_F(FileFamily, ZipEntriesLeavingTheSaveAreaAreRefused)
{
    write_file(root / "evil.txt", "canary");
    const fs::path zipPath = saveDir / "pack.zip";
    // SetUp does not create the save area, and zip_open needs the archive's folder to exist.
    fs::create_directories(saveDir);
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // libzip reads these bytes only in zip_close and does not copy them before, so the list must
    // live until then.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"good.txt", "good"}, {"../../evil.txt", "x"}, {"/evil.txt", "x"}};
    for (const auto& [name, bytes] : entries)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), ZIP_FL_ENC_RAW);
    ASSERT_EQ(zip_close(archive), 0);

    testing::internal::CaptureStdout();
    // The answer counts all 3 entries of the archive, including the two refused ones; refusals
    // show only in the printed text, which is why it is captured.
    EXPECT_EQ(call("zip_unzip", {text_arg("pack.zip"), text_arg("out")}), 3);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(saveDir / "out" / "good.txt"), "good");
    EXPECT_NE(printed.find("UNZIP: refused entry \"../../evil.txt\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("UNZIP: refused entry \"/evil.txt\""), std::string::npos) << printed;
    EXPECT_EQ(read_file(root / "evil.txt"), "canary");
    EXPECT_FALSE(fs::exists("/evil.txt"));

    // The archive and the destination go through the sandbox as well.
    EXPECT_EQ(call("zip_unzip", {text_arg("../pack.zip"), text_arg("out")}), 0);
    EXPECT_EQ(call("zip_unzip", {text_arg("pack.zip"), text_arg("../../outside")}), 0);
    // From the save area, "../../outside" would be root/outside, so its absence shows that nothing
    // was unpacked there.
    EXPECT_FALSE(fs::exists(root / "outside"));
}

TEST_F(FileFamily, CommandLineParameters)
{
    const char* argv[] = {"runner", "-game", "x.win"};
    // The program name counts as parameter 0, so "-game" is number 1 and number 3 is just past the
    // end.
    host::parse_arguments(3, argv);
    EXPECT_EQ(call("parameter_count", {}), 3);
    std::vector<RValue> args = {RValue_MakeReal(1)};
    // call() keeps only the real part of a result, so a builtin that returns text is called
    // directly and its string released here.
    RValue second = host_test::call_builtin_with("parameter_string", nullptr, args);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&second), "-game");
    RValue_Release(&second);
    args = {RValue_MakeReal(3)};
    RValue past = host_test::call_builtin_with("parameter_string", nullptr, args);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&past), "");
    RValue_Release(&past);
}

}  // namespace
