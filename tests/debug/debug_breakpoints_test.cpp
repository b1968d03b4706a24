// Breakpoints, conditions and watches of the debugger link, on bytecode from the interpreter's
// assembler, with the test's debugger client over 127.0.0.1.
#include "debug/debug_handles.h"
#include "debug_fixture.h"
#include "runtime/code.h"
#include "runtime/vm_buffer.h"
#include "runtime/vm_debug.h"
#include "vm_program.h"

#include <sys/socket.h>

#include <atomic>
#include <memory>

namespace debug_test {
namespace {

using namespace debug;

constexpr uint32_t kBreakWord = 0xFFFF0000u;

// A fragment in its wire form: name, bytecode, no variable or function fix-ups, and its string
// table with the string fix-ups (offsets of the operands that index the table).
std::string fragment(const std::string& source, const std::vector<std::string>& strings = {},
                     const std::vector<uint32_t>& string_fixups = {})
{
    datafile::DataFileWriter writer;
    const datafile::AssembledBlock block = datafile::assemble(writer, datafile::AssemblyEntry("watch", source));
    const std::string code(reinterpret_cast<const char*>(block.bytecode.data()), block.bytecode.size());
    std::string out = text("watch") + u32(uint32_t(code.size())) + code + u32(0) + u32(0);
    out += u32(uint32_t(strings.size()));
    for (const std::string& s : strings) out += text(s);
    out += u32(uint32_t(string_fixups.size()));
    for (uint32_t offset : string_fixups) out += u32(offset);
    return out;
}

class DebugBreakpointTest : public DebugLinkTest {
protected:
    void load(const std::string& source)
    {
        ASSERT_TRUE(test_vm::load_program(file_, {datafile::AssemblyEntry("main", source)}));
        owned_.reset(new CCode(0, 0));
        code_ = owned_.get();
        ASSERT_NE(code_, nullptr);
        ASSERT_NE(code_->codeBuffer, nullptr);
        base_ = code_base_handle(code_);
    }
    uint32_t word_at(int32_t offset) const
    {
        uint32_t w = 0;
        std::memcpy(&w, code_->codeBuffer->code + offset, 4);
        return w;
    }
    std::string code_bytes() const
    {
        return std::string(reinterpret_cast<const char*>(code_->codeBuffer->code), size_t(code_->codeBuffer->size));
    }
    // Sends command 9 and serves it (no reply comes).
    void set_breakpoints(const std::vector<std::string>& items)
    {
        std::string payload = u32(uint32_t(items.size()));
        for (const std::string& item : items) payload += item;
        send(packet(9, payload));
        // A status request behind it: once it is answered, command 9 has been served.
        ask(15);
    }
    static std::string enabled(uint64_t address, const std::string& condition = {})
    {
        return u64(address) + u32(1) + (Debug_NewerFormat() ? u32(uint32_t(condition.size())) + condition : "");
    }

    void TearDown() override
    {
        owned_.reset();
        DebugLinkTest::TearDown();
    }

    std::vector<uint8_t> file_;
    std::unique_ptr<CCode> owned_;
    CCode* code_ = nullptr;
    uint64_t base_ = 0;
};

TEST_F(DebugBreakpointTest, OnlyInstructionWordsOfLoadedCodeTakeABreakpoint)
{
    load("push.d 1.5\npopz.d\npush.i 1\npopz.i\nexit.i\n");
    EXPECT_NE(base_, 0u);
    EXPECT_EQ(base_ & 0xFFFFFFFFu, 0u) << "a base handle has its low 32 bits zero";
    const std::string before = code_bytes();
    connect();
    set_breakpoints({enabled(base_ + 4), enabled(base_ + 8), enabled(base_ + 0x10000), enabled(99ull << 32),
                     enabled(uint64_t(reinterpret_cast<uintptr_t>(code_->codeBuffer->code)) + 12), enabled(base_ + 14)});
    serve_until([] { return false; }, 20);
    EXPECT_EQ(Debug_BreakpointCount(), 0);
    EXPECT_EQ(code_bytes(), before) << "no code word was written";
    EXPECT_NE(log.find("names no instruction of loaded code, ignored"), std::string::npos);
    set_breakpoints({enabled(base_ + 12)});
    EXPECT_EQ(Debug_BreakpointCount(), 1);
    Debug_FrameUpdate();
    EXPECT_EQ(word_at(12), kBreakWord) << "armed at the end of the frame update";
    EXPECT_EQ(word_at(16), 0x84000001u);
    // Removing it: the next frame update leaves the real word in place.
    send(packet(9, u32(1) + u64(base_ + 12) + u32(0)));
    ask(15);
    Debug_FrameUpdate();
    EXPECT_EQ(Debug_BreakpointCount(), 0);
    EXPECT_EQ(code_bytes(), before);
}

TEST_F(DebugBreakpointTest, TheTableKeepsTheFirst256)
{
    std::string source;
    for (int k = 0; k < 150; ++k) source += "push.i 1\npopz.i\n";
    load(source + "exit.i\n");
    connect();
    std::vector<std::string> items;
    for (int k = 0; k < 257; ++k) items.push_back(enabled(base_ + 4 * uint64_t(k)));
    set_breakpoints(items);
    EXPECT_EQ(Debug_BreakpointCount(), 256);
    Debug_FrameUpdate();
    EXPECT_EQ(word_at(4 * 255), kBreakWord);
    EXPECT_EQ(word_at(4 * 256), 0x84000001u) << "the 257th is not in the table";
}

TEST_F(DebugBreakpointTest, ConditionsOfTheNewerFormatDecideTheBreak)
{
    load("push.i 1\npopz.i\npush.i 2\npopz.i\npush.i 3\npopz.i\npush.i 4\npopz.i\nexit.i\n");
    Debug_SetNewerFormat(true);
    connect();
    set_breakpoints({enabled(base_ + 0, fragment("push.d 0.5\nret.d\n")), enabled(base_ + 4, fragment("push.d 0.75\nret.d\n")),
                     enabled(base_ + 8, fragment("push.i 1\npush.i 0\ndiv.i.i\nret.i\n")), enabled(base_ + 12)});
    ASSERT_EQ(Debug_BreakpointCount(), 4);
    const uint8_t* code = code_->codeBuffer->code;
    EXPECT_FALSE(Debug_BreakStands(code + 0)) << "0.5 does not break";
    EXPECT_TRUE(Debug_BreakStands(code + 4)) << "0.75 breaks";
    EXPECT_TRUE(Debug_BreakStands(code + 8)) << "a condition that raises breaks";
    EXPECT_TRUE(Debug_BreakStands(code + 12)) << "no condition";
    Debug_SetNewerFormat(false);
    EXPECT_TRUE(Debug_BreakStands(code + 0)) << "the older format always breaks";
}

TEST_F(DebugBreakpointTest, AWatchThatRaisesIsUnableToEvaluateWithoutADialog)
{
    static bool dialog_shown = false;
    dialog_shown = false;
    runtime::ErrorHostServices services;
    services.show_dialog = [](const char*, bool) {
        dialog_shown = true;
        return false;
    };
    runtime::set_error_host_services(services);
    load("exit.i\n");
    connect();
    const std::string r = ask(10, u32(2) + u32(7) + fragment("push.i 1\npush.i 0\ndiv.i.i\nret.i\n") + u32(8) +
                                      fragment("push.d 2.5\nret.d\n"));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 7u);
    EXPECT_EQ(in.u32(), 1u) << "a string";
    EXPECT_EQ(in.text(), "Unable to evaluate");
    EXPECT_EQ(in.u32(), 8u);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.f64(), 2.5);
    EXPECT_FALSE(dialog_shown);
    runtime::set_error_host_services(runtime::ErrorHostServices{});
}

TEST_F(DebugBreakpointTest, WatchesReadTheirStringConstantsFromTheirOwnTable)
{
    load("exit.i\n");
    connect();
    // Two pushes (8 bytes each) whose operands (at 4 and 12) become indexes into the strings.
    const std::string concat = "push.int 1\npush.int 0\nadd.s.s\nret.s\n";
    const std::string r = ask(10, u32(4) + u32(1) + fragment(concat, {"abc", "def"}, {4, 12}) +
                                      // an index past the fragment's table raises
                                      u32(2) + fragment(concat, {"abc"}, {4, 12}) +
                                      // a fix-up whose instruction word would lie before the code
                                      u32(3) + fragment(concat, {"abc", "def"}, {0}) +
                                      // a fix-up off the word boundary
                                      u32(4) + fragment(concat, {"abc", "def"}, {6}));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    ASSERT_EQ(in.u32(), 4u);
    EXPECT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.u32(), 1u) << "a string";
    EXPECT_EQ(in.text(), "defabc");
    for (uint32_t id = 2; id <= 4; ++id) {
        EXPECT_EQ(in.u32(), id);
        EXPECT_EQ(in.u32(), 1u);
        EXPECT_EQ(in.text(), "Unable to evaluate") << "watch " << id;
    }
    EXPECT_EQ(runtime::debugger_string(0), nullptr) << "the strings live only during an evaluation";
}

TEST_F(DebugBreakpointTest, ADebuggerLeavingWhilePausedResumesAndLeavesNoBreakWord)
{
    load("push.i 1\npopz.i\npush.i 2\npopz.i\nexit.i\n");
    const std::string before = code_bytes();
    connect();
    set_breakpoints({enabled(base_ + 4), enabled(base_ + 8)});
    Debug_FrameUpdate();
    ASSERT_EQ(word_at(4), kBreakWord);
    send(packet(3));
    ASSERT_TRUE(serve_until([] { return Debug_IsPaused(); }));
    platform::socket_close(fd);
    fd = -1;
    EXPECT_EQ(Debug_RunPausedLoop(), 0) << "the pause loop ends when the debugger goes";
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(Debug_BreakpointCount(), 0);
    Debug_FrameUpdate();
    EXPECT_EQ(code_bytes(), before) << "no break word is left";
    EXPECT_NE(log.find("Debugger disconnected\n"), std::string::npos);
}

TEST_F(DebugBreakpointTest, TheKeepAliveThreadServesWithTheSavedWordsInPlace)
{
    load("push.i 1\npopz.i\npush.i 2\npopz.i\nexit.i\n");
    const std::string before = code_bytes();
    connect();
    set_breakpoints({enabled(base_ + 4)});
    Debug_FrameUpdate();
    ASSERT_EQ(word_at(4), kBreakWord);
    // A modal dialog: the thread serves the debugger, which goes while the words are armed.
    Debug_StartKeepAliveThread();
    EXPECT_EQ(read_exactly(0).size(), 0u);
    send(packet(15));
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < 16 && std::chrono::steady_clock::now() < end) {
        char chunk[64];
        const int64_t n = platform::socket_recv(fd, chunk, sizeof chunk, true);
        if (n > 0) got.append(chunk, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, u32(0xBE11C0DE) + u32(16) + u32(15) + u32(0xFFFFFFFF)) << "answered by the thread";
    platform::socket_close(fd);
    fd = -1;
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Debug_IsConnected() && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Debug_StopKeepAliveThread();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_EQ(Debug_BreakpointCount(), 0);
    EXPECT_EQ(code_bytes(), before) << "the table was emptied with the saved words back in the code";
}

// A watch long enough for the interpreter's poll (every 20,000 instructions, more than 0.5 s after
// the last frame update) is served by the keep-alive thread, and the debugger has already closed
// its side: the poll must not serve the link again from inside the watch (which would drop the
// client that is being answered), so the watch is answered and the debugger goes afterwards.
TEST_F(DebugBreakpointTest, ALongWatchIsAnsweredBeforeTheLinkIsServedAgain)
{
    std::atomic<int64_t> now{1000000};
    runtime::set_manual_clock(&now);
    load("exit.i\n");
    connect();
    now += 2000000;
    std::string source;
    for (int k = 0; k < 10001; ++k) source += "push.i 1\npopz.i\n";
    send(packet(10, u32(1) + u32(7) + fragment(source + "push.d 2.5\nret.d\n")));
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Debug_StartKeepAliveThread();
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        char chunk[64];
        const int64_t n = platform::socket_recv(fd, chunk, sizeof chunk, true);
        if (n == 0 || (n < 0 && platform::socket_last_error() != platform::kSocketWouldBlock)) break;
        if (n > 0) got.append(chunk, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The runner closed its side (the end of the read) after the debugger went.
    Debug_StopKeepAliveThread();
    runtime::set_manual_clock(nullptr);
    EXPECT_EQ(got, u32(0xBE11C0DE) + u32(32) + u32(10) + u32(1) + u32(7) + u32(0) + f64(2.5));
    EXPECT_FALSE(Debug_IsConnected());
}

}  // namespace
}  // namespace debug_test
