// The debugger link inside the runner: the host's services answer command 21 with the debug file
// read beside the game, spoken by a small debugger client over 127.0.0.1.
#include <chrono>
#include <cstring>
#include <thread>

#include "call_builtin.h"
#include "data/buffer_table.h"
#include "data_file_fixture.h"
#include "datafile/debuginfo.h"
#include "datafile/room.h"
#include "datafile/tmln.h"
#include "debug/debug_handles.h"
#include "debug/debug_lines.h"
#include "debug/debug_link.h"
#include "debug/debug_wire.h"
#include "runtime/code.h"
#include "runtime/compiled_code.h"
#include "runtime/vm_buffer.h"
#include "world/timeline_services.h"
#include "host/debug_file.h"
#include "host/dialogs.h"
#include "host/misc_builtins.h"
#include "host/saved_game.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "host/startup.h"
#include "platform/socket.h"

namespace data_file_test {
namespace {

std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string u64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Reads `n` bytes while the link is served (fewer after two seconds).
std::string read_served(int fd, size_t n)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        debug::Debug_FrameUpdate();
        char chunk[4096];
        const int64_t r = platform::socket_recv(fd, chunk, std::min(sizeof chunk, n - got.size()), true);
        if (r > 0) got.append(chunk, size_t(r));
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

// Starts the debug server and logs a debugger client in; the client's socket.
int connect_debugger()
{
    const int32_t port = debug::Debug_StartServer(0);
    EXPECT_GT(port, 0);
    const int fd = platform::socket_create(false);
    uint32_t loopback = 0;
    platform::socket_parse_dotted("127.0.0.1", &loopback);
    EXPECT_EQ(platform::socket_connect(fd, loopback, uint16_t(port)), 0);
    EXPECT_EQ(read_served(fd, 18).size(), 18u);
    const std::string login = u32(0xCAFEBABE) + u32(0xDEADB00B) + u32(16) + u32(0);
    platform::socket_send(fd, login.data(), login.size());
    EXPECT_EQ(read_served(fd, 12).size(), 12u);
    return fd;
}

// Sends a request and reads its whole reply.
std::string ask(int fd, uint32_t command, const std::string& payload = {})
{
    const std::string request = u32(0xBE11C0DE) + u32(44) + u32(uint32_t(16 + payload.size())) + u32(command) + payload;
    platform::socket_send(fd, request.data(), request.size());
    std::string head = read_served(fd, 8);
    if (head.size() < 8) return head;
    uint32_t size = 0;
    std::memcpy(&size, head.data() + 4, 4);
    return size <= 8 ? head : head + read_served(fd, size - 8);
}

TEST_F(DataFileTest, TheDebuggerReceivesTheDebugFileReadBesideTheGame)
{
    datafile::DataFileWriter w;
    w.add_chunk("SCPT").u32(9);
    w.add_chunk("INST").u32(0);
    const std::vector<uint8_t> image = w.finish();
    datafile::write_file((root / "min.qxdebug").string(), image);
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    ASSERT_TRUE(host::debug_file_loaded());
    host::install_debugger_host_services();
    const int fd = connect_debugger();
    const std::string request = u32(0xBE11C0DE) + u32(44) + u32(16) + u32(21);
    platform::socket_send(fd, request.data(), request.size());
    const std::string reply = read_served(fd, 8 + image.size());
    EXPECT_EQ(reply, u32(0xBE11C0DE) + u32(uint32_t(8 + image.size())) +
                         std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    platform::socket_close(fd);
    GameData_Free();
}

// The game's code entries take their source texts and line tables from the debug file as the
// game loads, and the catalogue names the placed instances with creation code (INST) and lists
// the timelines (TMLN) of the loaded game.
TEST_F(DataFileTest, TheLoadedGamesCodeHasItsLinesAndTheCatalogueItsNamesAndTimelines)
{
    datafile::DebugInfoDefinition info;
    info.codes.push_back({std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {8, 4}}, std::string("aaa\nbbb\n")});
    info.instance_names = {std::string("inst_door"), std::nullopt, std::string("inst_key")};
    datafile::write_file((root / "min.qxdebug").string(), datafile::write_debug_file(info));
    datafile::MinimalGameDefinition def;
    def.add_chunks = [](datafile::DataFileWriter& w) {
        datafile::RoomDefinition first, second;
        first.name = "rFirst";
        second.name = "rSecond";
        datafile::RoomInstanceDefinition with_code;
        with_code.id = 100001;
        with_code.creation_code = 0;
        datafile::RoomInstanceDefinition without_code;
        without_code.id = 100002;
        first.instances = {with_code, without_code};
        with_code.id = 100003;
        second.instances = {with_code, with_code};
        second.instances[1].id = 100004;
        datafile::write_room(w, {first, second});
        datafile::TimelineDefinition walk;
        walk.name = "tl_walk";
        walk.moments = {{3, 0, true}, {7, -1, false}};
        datafile::write_tmln(w, {walk, std::nullopt});
    };
    runtime::set_compiled_code(false);  // the game's code runs as bytecode
    world::install_timeline_services();  // moments get their event code as the runner loads them
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
    ASSERT_TRUE(LoadGameData());

    // Every code entry of index 0 (script, creation codes, moment) has the file's text and table.
    int32_t entries = 0;
    for (CCode* c = runtime::code_list_head(); c != nullptr; c = c->next) {
        if (c->index != 0 || c->codeBuffer == nullptr) continue;
        ++entries;
        EXPECT_STREQ(c->sourceText, "aaa\nbbb\n");
        ASSERT_NE(c->debugBuffer, nullptr);
        ASSERT_EQ(c->debugBuffer->size, 16);
        debug::LineEntry found{};
        const debug::LineEntry* e =
            debug::Debug_FindLineEntry(c->debugBuffer->code, uint32_t(c->debugBuffer->size / 4), 12, &found);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->offset, 8u);
        EXPECT_EQ(debug::Debug_GetSourceLineText(e, c->sourceText), "bbb");
    }
    EXPECT_GE(entries, 2);

    host::install_debugger_host_services();
    const int fd = connect_debugger();
    const std::string r = ask(fd, 2);
    debug::WireReader in(reinterpret_cast<const uint8_t*>(r.data()), int32_t(r.size()));
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 0x5645525Fu);
    in.u32();
    in.u32();
    EXPECT_EQ(in.u32(), 0x434F4445u);
    for (uint32_t n = in.u32(), k = 0; k < n && !in.failed(); ++k) {
        in.u32();
        in.text();
    }
    EXPECT_EQ(in.u32(), 0x4F424A5Fu);
    ASSERT_EQ(in.u32(), 0u) << "no objects";
    EXPECT_EQ(in.u32(), 0x53435254u);
    for (uint32_t n = in.u32(), k = 0; k < n && !in.failed(); ++k) {
        if (in.u32() != 0xFFFFFFFFu) {
            in.u64();
            in.u64();
        }
        in.text();
    }
    EXPECT_EQ(in.u32(), 0x46554E43u);
    for (uint32_t n = in.u32(), k = 0; k < n && !in.failed(); ++k) in.text();
    // The instance-variable names: the minimal game's "score" among them.
    bool score = false;
    for (uint32_t n = in.u32(), k = 0; k < n && !in.failed(); ++k) {
        const int32_t id = in.s32();
        const std::string name = in.text();
        EXPECT_GE(id, 100000);
        score = score || name == "score";
    }
    EXPECT_TRUE(score);
    EXPECT_EQ(in.u32(), 0x43434F44u);
    ASSERT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.text(), "rFirst");
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu);
    ASSERT_EQ(in.u32(), 1u) << "the instance without creation code is left out";
    EXPECT_EQ(in.u32(), 0u);
    const uint64_t base = in.u64();
    EXPECT_NE(base, 0u);
    EXPECT_EQ(base & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(in.text(), "inst_door");
    EXPECT_EQ(in.u32(), 100001u);
    EXPECT_EQ(in.text(), "rSecond");
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu);
    ASSERT_EQ(in.u32(), 2u);
    const std::string second_names[] = {"<null>", "inst_key"};  // an empty entry, then the third
    const uint32_t second_ids[] = {100003, 100004};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(in.u32(), 0u);
        in.u64();
        EXPECT_EQ(in.text(), second_names[k]);
        EXPECT_EQ(in.u32(), second_ids[k]);
    }
    EXPECT_EQ(in.u32(), 0x544D4C4Eu);
    ASSERT_EQ(in.u32(), 2u) << "two slots";
    EXPECT_EQ(in.text(), "tl_walk");
    ASSERT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.u32(), 0u) << "the moment's code index";
    EXPECT_NE(in.u64(), 0u);
    EXPECT_EQ(in.u32(), 7u);
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu) << "a moment without code";
    EXPECT_EQ(in.u64(), 0u);
    EXPECT_EQ(in.text(), "<undefined>") << "a slot without a timeline";
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.remaining(), 0);

    // A breakpoint on the second line of the loaded code is taken (an instruction of loaded code).
    const std::string set = u32(1) + u64(base + 8) + u32(1) + (debug::Debug_NewerFormat() ? u32(0) : "");
    const std::string request = u32(0xBE11C0DE) + u32(44) + u32(uint32_t(16 + set.size())) + u32(9) + set;
    platform::socket_send(fd, request.data(), request.size());
    ask(fd, 15);
    EXPECT_EQ(debug::Debug_BreakpointCount(), 1);
    platform::socket_close(fd);
    debug::reset_link_state();
    GameData_Free();
}

// A runtime error raised by the loaded game's code quotes the source line of the failing
// instruction and its text from the debug file beside the game ("#line" numbering included);
// without the file the report names the code alone and the line is 0.
TEST_F(DataFileTest, AnErrorInTheLoadedGamesCodeQuotesItsSourceLineFromTheDebugFile)
{
    struct Case {
        bool debug_file;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        std::string tail;  // how the long message ends
        double line;
    };
    // Positions: "aaa" 0, " #line main 20" 4 (line 20), "ccc" 19 (line 21). The code's first
    // instruction (offset 0) raises: it reads the global "score", which was never set.
    const std::vector<Case> cases = {
        {true, {{0, 19}, {8, 0}}, "\n at vnl_Script_main (line 21) - ccc\n", 21},
        {true, {{0, 4}, {8, 19}}, "\n at vnl_Script_main (line 20) -  #line main 20\n", 20},
        {true, {{4, 0}}, "\n at vnl_Script_main (line -1) - <unknown source line>\n", -1},
        {false, {}, "'\nat vnl_Script_main\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        std::filesystem::remove(root / "min.qxdebug");
        if (c.debug_file) {
            datafile::DebugInfoDefinition info;
            info.codes.push_back({c.pairs, std::string("aaa\n #line main 20\nccc\n")});
            datafile::write_file((root / "min.qxdebug").string(), datafile::write_debug_file(info));
        }
        int32_t id = -1;
        if (!Function_LookupByName("show_debug_message", &id))
            Builtin_Register("show_debug_message", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, -1, false);
        runtime::set_compiled_code(false);
        ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
        ASSERT_TRUE(LoadGameData());
        // The code entry the runner makes for the game's code index 0 (as for an event).
        CCode* code = Code_GetByIndex(Code_AddToTable(0, 0));
        ASSERT_NE(code, nullptr);
        ASSERT_NE(code->codeBuffer, nullptr);
        EXPECT_EQ(code->debugBuffer != nullptr, c.debug_file);

        RValue result = RValue_MakeUndefined();
        std::string long_message;
        double line = -99;
        try {
            Code_Execute(nullptr, nullptr, code, &result, 0);
            ADD_FAILURE() << "the call did not raise";
        } catch (const QXVNLException& e) {
            long_message = RValue_StringTextOrEmpty(e.GetValue().obj->FindMemberByName("longMessage"));
            line = e.GetValue().obj->FindMemberByName("line")->real;
        }
        RValue_Release(&result);
        ASSERT_GE(long_message.size(), c.tail.size()) << long_message;
        EXPECT_EQ(long_message.substr(long_message.size() - c.tail.size()), c.tail) << long_message;
        EXPECT_EQ(line, c.line);
        GameData_Free();
        host_test::reset_all_state();
    }
}

// The runner's events reach the debugger's event log (drained by the status reply) in a
// second-generation game whose header's debug byte is 0, and only then.
TEST_F(DataFileTest, TheRunnersEventsReachTheDebuggersEventLog)
{
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    ASSERT_TRUE(LoadGameData());
    ASSERT_TRUE(host::debugger_events_logged());
    host::install_debugger_host_services();
    const int fd = connect_debugger();
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "hello");
    Debug_ShowMessage(text);
    host::register_misc_family();
    std::vector<RValue> args{text};
    RValue result = host_test::call_builtin_with("debug_event", nullptr, args);
    RValue_Release(&result);
    const int32_t buffer = BufferManager_CreateBuffer(64, 1, 1);
    ASSERT_TRUE(Game_SaveToBuffer(buffer));
    ASSERT_TRUE(Game_LoadFromBuffer(buffer));
    g_VMErrorSuppress = true;
    RValue error_args[2] = {text, RValue_MakeReal(0)};
    host::Fshow_error(result, nullptr, nullptr, 2, error_args);
    g_VMErrorSuppress = false;
    g_VMErrorSeen = false;
    RValue_Release(&text);

    const std::string r = ask(fd, 1, u32(5) + u32(0));
    debug::WireReader in(reinterpret_cast<const uint8_t*>(r.data()), int32_t(r.size()));
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 5u);
    for (uint32_t n = in.u32(), k = 0; k < n; ++k) in.u32();  // frame samples
    in.u32();                                                 // fps
    in.u32();
    in.u64();
    std::vector<std::pair<uint16_t, std::string>> events;
    for (uint16_t n = in.u16(), k = 0; k < n && !in.failed(); ++k) {
        const uint16_t category = in.u16();
        events.emplace_back(category, in.text());
    }
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {1, "hello"}, {1, "hello"}, {2, "Save game"}, {2, "Load game"}, {1, "Show error"}};
    EXPECT_EQ(events, expected);
    platform::socket_close(fd);
    debug::reset_link_state();
    BufferManager_DeleteBuffer(buffer);
    GameData_Free();

    // A header that keeps the debugger out: nothing is logged.
    datafile::MinimalGameDefinition def;
    def.header.debug = 1;
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
    ASSERT_TRUE(LoadGameData());
    EXPECT_FALSE(host::debugger_events_logged());
    const int32_t before = debug::Debug_EventCount();
    text = RValue_MakeReal(3);
    Debug_ShowMessage(text);
    EXPECT_EQ(debug::Debug_EventCount(), before);
    GameData_Free();
}

}  // namespace
}  // namespace data_file_test
