// Stepping into, over and out of bytecode: the game runs on the test's main thread and stops
// inside the debugger's pause loop; the test's debugger client, on a thread of its own, steps and
// asks where the game stands (command 11) over 127.0.0.1.
#include <memory>
#include <thread>

#include "debug/debug_handles.h"
#include "debug_fixture.h"
#include "runtime/code.h"
#include "runtime/script.h"
#include "runtime/vm_buffer.h"
#include "world/room_table.h"
#include "sequences/timeline.h"
#include "runtime/variable_registry.h"
#include "vm_program.h"

namespace debug_test {
namespace {

using namespace debug;

// A place in the bytecode: the handle of a code entry and a byte offset into it.
struct Stop {
    uint64_t code;
    uint32_t pc;
    bool operator==(const Stop& o) const { return code == o.code && pc == o.pc; }
};

class DebugSteppingTest : public DebugLinkTest {
protected:
    void TearDown() override
    {
        // The thread works with the fixture's socket, so it has to end before the base class
        // cleans up. Destroying a thread that is still joinable would also end the whole program.
        if (client_.joinable()) client_.join();
        DebugLinkTest::TearDown();
    }

    // Gives a script's code a line table ({offset, position} pairs) and a source text.
    static void give_lines(CCode* code, const std::vector<uint32_t>& pairs, const char* source)
    {
        // The pairs are copied into a block of their own that the table is marked as owning,
        // because the caller's vector is only a temporary. The size is in bytes: four pairs are 8
        // words, or 32 bytes. The source text is passed on as a pointer, and the callers here give
        // static arrays.
        auto* table = new VMBuffer();
        auto* words = static_cast<uint8_t*>(QX_ALLOC(pairs.size() * 4, false));
        std::memcpy(words, pairs.data(), pairs.size() * 4);
        table->code = words;
        table->size = int32_t(pairs.size() * 4);
        table->ownsCode = true;
        code->debugBuffer = table;
        code->sourceText = source;
    }

    // The client's side of one stop: asks command 11 until the game answers paused.
    Stop where()
    {
        // An answer that says "not paused" is read to its end and dropped before the next
        // question, so questions and replies stay paired. After 200 tries the result is a place
        // that equals none of the expected stops, so the test fails on a comparison.
        for (int tries = 0; tries < 200; ++tries) {
            send(packet(11, s32(0)));
            const std::string r = client_reply();
            ReplyReader in(r);
            for (int k = 0; k < 3; ++k) in.u32();
            // The word after the header is 1 only while the game is paused. Then come the heap,
            // the pool, the code handle and the offset.
            if (in.u32() == 1) {
                in.u32();
                in.u64();
                Stop s;
                s.code = in.u64();
                s.pc = in.u32();
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Stop{0, 0xFFFFFFFFu};
    }
    void step(uint32_t kind)
    {
        // Command 6 steps: 0 goes into a call, 1 over it and 2 out of it. Without the wait below,
        // the next question could still be answered from the old stop.
        send(packet(6, u32(kind)));
        // Let the step leave the pause loop before the next question arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Reads one reply without serving (the game's thread serves the link meanwhile).
    std::string client_reply()
    {
        // Collects one reply in two stages. It first wants 8 bytes, which hold the fixed word and
        // the total size, and then as many as that size says. After three seconds it returns
        // whatever has arrived, which may be nothing.
        std::string got;
        size_t want = 8;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            char chunk[4096];
            // No more than the missing bytes are asked for, so the start of a following reply
            // stays in the socket.
            const int64_t n = platform::socket_recv(fd, chunk, std::min(sizeof chunk, want - got.size()), true);
            if (n > 0) got.append(chunk, size_t(n));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The size counts the header too, so it replaces the 8 as the new goal instead of
            // being added to it.
            if (got.size() >= 8 && want == 8) {
                uint32_t size = 0;
                std::memcpy(&size, got.data() + 4, 4);
                want = size;
            }
        }
        return got;
    }

    // The program's bytes, kept in the fixture so that they last through its teardown.
    std::vector<uint8_t> file_;
    // Plays the debugger. The main thread cannot do so, because it is held inside the game's pause
    // loop.
    std::thread client_;
};

TEST_F(DebugSteppingTest, StepOverPassesACallAndStepIntoEntersIt)
{
    const std::vector<datafile::AssemblyEntry> entries = {
        {"main", "push.i 1\npopz.i\ncall sub 0\npopz.v\ncall sub 0\npopz.v\npush.i 2\npopz.i\nexit.i\n"},
        {"sub", "push.i 5\npopz.i\nexit.i\n"},
    };
    ASSERT_TRUE(test_vm::load_program(file_, entries, test_vm::scripts_of(entries)));
    CCode* main = Script_Get(0)->code;
    CCode* sub = Script_Get(1)->code;
    ASSERT_NE(main, nullptr);
    ASSERT_NE(sub, nullptr);
    static const char main_text[] = "a\nb\nc\nd";
    static const char sub_text[] = "s";
    // The line starts are the first push at 0, the two calls at 8 and 20 and the last push at 32.
    // Their positions 0, 2, 4 and 6 are the letters a to d in the text.
    give_lines(main, {0, 0, 8, 2, 20, 4, 32, 6}, main_text);
    give_lines(sub, {0, 0}, sub_text);
    const uint64_t main_base = code_base_handle(main);
    const uint64_t sub_base = code_base_handle(sub);
    connect();
    send(packet(6, u32(0)));  // step into: the first instruction that runs stops
    // Waiting for this reply makes sure that the step sent before it has been taken in before any
    // bytecode runs.
    ask(15);
    std::vector<Stop> stops;
    uint32_t callers_args = 99, caller_count = 0;
    Stop caller{0, 0};
    // The thread writes its findings into the test's locals without a lock. That holds only
    // because the main thread reads them after the join.
    client_ = std::thread([&] {
        stops.push_back(where());
        step(1);  // over: the call's line
        stops.push_back(where());
        step(1);  // over the call: the caller's next line
        stops.push_back(where());
        step(0);  // into the second call: the script's first instruction
        stops.push_back(where());
        // The call stack there: the caller, at the instruction after its call.
        send(packet(11, s32(64)));
        ReplyReader in(client_reply());
        for (int k = 0; k < 4; ++k) in.u32();  // header, paused
        in.u32();                               // heap
        in.u64();                               // pool
        in.u64();                               // code
        in.u32();                               // pc
        for (int k = 0; k < 4; ++k) in.u32();  // self and other: no object
        in.u32();                               // locals (not asked)
        in.u32();                               // no instance record
        callers_args = in.u32();
        caller_count = in.u32();
        // An entry is read only if there is one; otherwise the caller stays at {0, 0} and the
        // comparison below fails.
        if (caller_count > 0) caller = Stop{in.u64(), in.u32()};
        step(2);  // out: back in the caller
        stops.push_back(where());
        // Lets the game run on. Without it the main thread would stay in the pause loop and not
        // reach the join.
        send(packet(4));
    });
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(main, nullptr, nullptr, &result, nullptr, 0, nullptr);
    client_.join();
    ASSERT_EQ(stops.size(), 5u);
    EXPECT_EQ(stops[0], (Stop{main_base, 0}));
    EXPECT_EQ(stops[1], (Stop{main_base, 8}));
    EXPECT_EQ(stops[2], (Stop{main_base, 20})) << "step over stops at the caller's next line";
    EXPECT_EQ(stops[3], (Stop{sub_base, 0})) << "step into stops at the script's first instruction";
    // The second call takes the bytes 20 to 27, so the caller goes on at 28. That is in the middle
    // of a line: step out does not wait for the next line start at 32.
    EXPECT_EQ(stops[4], (Stop{main_base, 28})) << "step out stops in the caller";
    EXPECT_EQ(callers_args, 0u);
    EXPECT_EQ(caller_count, 1u);
    EXPECT_EQ(caller, (Stop{main_base, 28})) << "the caller's saved call";
    EXPECT_FALSE(Debug_IsPaused());
}

TEST_F(DebugSteppingTest, ABreakpointHoldsTheGameUnlessItsConditionSaysNo)
{
    const std::vector<datafile::AssemblyEntry> entries = {
        {"main", "push.i 1\npopz.i\npush.i 2\npopz.i\npush.i 3\npopz.i\nexit.i\n"},
    };
    ASSERT_TRUE(test_vm::load_program(file_, entries, test_vm::scripts_of(entries)));
    CCode* main = Script_Get(0)->code;
    const uint64_t base = code_base_handle(main);
    // The format is chosen before the debugger connects.
    Debug_SetNewerFormat(true);
    connect();
    datafile::DataFileWriter writer;
    // The condition is a small piece of bytecode that returns 0.5, a value that does not count as
    // true.
    const auto no = datafile::assemble(writer, datafile::AssemblyEntry("c", "push.d 0.5\nret.d\n")).bytecode;
    // A condition is sent as its name, the size of its bytecode, the bytecode itself and four
    // words that are 0 here.
    const std::string condition = text("c") + u32(uint32_t(no.size())) +
                                  std::string(reinterpret_cast<const char*>(no.data()), no.size()) + u32(0) + u32(0) +
                                  u32(0) + u32(0);
    // Command 9 sends the whole table, here with two breakpoints. A place is the code's handle
    // plus a byte offset, so base + 8 is the second push and base + 16 the third. The last word of
    // an entry is the length of its condition, 0 for none.
    send(packet(9, u32(2) + u64(base + 8) + u32(1) + u32(0) + u64(base + 16) + u32(1) + u32(uint32_t(condition.size())) +
                       condition));
    ask(15);
    Debug_FrameUpdate();  // arms the table
    std::vector<Stop> stops;
    client_ = std::thread([&] {
        // The client serves a single stop and then lets the game go. Nobody would release a second
        // one, so the run ends only if the breakpoint at 16 does not hold it.
        stops.push_back(where());
        send(packet(4));
    });
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(main, nullptr, nullptr, &result, nullptr, 0, nullptr);
    client_.join();
    ASSERT_EQ(stops.size(), 1u) << "the conditional breakpoint (0.5) let the game run on";
    EXPECT_EQ(stops[0], (Stop{base, 8}));
    uint32_t word = 0;
    // An armed breakpoint replaces the first word of its instruction in the code buffer, so the
    // test looks at the buffer itself.
    std::memcpy(&word, main->codeBuffer->code + 8, 4);
    EXPECT_EQ(word, 0xFFFF0000u) << "armed again after the replaced instruction ran";
}

}  // namespace
}  // namespace debug_test

namespace debug_test {
namespace {

TEST_F(DebugSteppingTest, CatalogueNamesCodeAndScriptsByHandles)
{
    const std::vector<datafile::AssemblyEntry> entries = {{"main", "exit.i\n"}, {"sub", "exit.i\n"}};
    std::vector<std::optional<datafile::ScriptDefinition>> scripts = test_vm::scripts_of(entries);
    // The empty entry moves sub to script 2 while its code stays number 1, so a mix-up of script
    // and code numbers would show.
    scripts.insert(scripts.begin() + 1, std::nullopt);
    ASSERT_TRUE(test_vm::load_program(file_, entries, scripts));
    add_event(make_object(4, "obj_die"), 3, 2);
    ASSERT_EQ(Room_Add(), 0);
    ASSERT_EQ(TimeLine_Add(), 0);
    // The later moment goes in first, so that the catalogue has to show them ordered by step.
    TimeLine_Get(0)->InsertMoment(9, 1);  // script 1 has no code
    TimeLine_Get(0)->InsertMoment(4, 2);
    connect();
    const std::string r = ask(2);
    ReplyReader in(r);
    EXPECT_EQ(in.u32(), 0xBE11C0DEu);
    EXPECT_EQ(in.u32(), uint32_t(r.size()));
    EXPECT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 0x5645525Fu);
    EXPECT_EQ(in.u32(), 16u);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 0x434F4445u);
    // The number of code entries is not checked; the loop only moves the reader on to the objects.
    const uint32_t codes = in.u32();
    for (uint32_t k = 0; k < codes; ++k) {
        in.u32();
        in.text();
    }
    EXPECT_EQ(in.u32(), 0x4F424A5Fu);
    // The only object has number 4, and the count is still 1, so unused numbers before it take no
    // room in the reply.
    ASSERT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.u32(), 4u) << "object index";
    EXPECT_EQ(in.u32(), 2u) << "visible";
    for (int k = 0; k < 4; ++k) in.u32();
    EXPECT_EQ(in.text(), "obj_die");
    // All 15 event types are sent, each with its own count, so the types without events still take
    // one word.
    for (int type = 0; type < 15; ++type) {
        const uint32_t events = in.u32();
        EXPECT_EQ(events, type == 3 ? 1u : 0u);
        for (uint32_t e = 0; e < events; ++e) {
            EXPECT_EQ(in.u32(), 2u) << "sub-event";
            in.u32();
            in.u64();
            in.text();
        }
    }
    EXPECT_EQ(in.u32(), 0x53435254u);
    ASSERT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.u32(), 0u) << "code index of main";
    const uint64_t base = in.u64();
    EXPECT_EQ(base, code_base_handle(Script_Get(0)->code));
    // The low half of a handle is free, which is what lets a breakpoint be given as the handle
    // plus an offset.
    EXPECT_EQ(base & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(in.u64(), base);
    EXPECT_EQ(in.text(), "main");
    // Without code the two handles are left out as well, so a reader has to look at this word
    // before it goes on.
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu) << "a script without code";
    EXPECT_EQ(in.text(), "<null>") << "its name follows directly";
    // Script 2 refers to code 1.
    EXPECT_EQ(in.u32(), 1u);
    in.u64();
    in.u64();
    EXPECT_EQ(in.text(), "sub");
    EXPECT_EQ(in.u32(), 0x46554E43u);
    const uint32_t builtins = in.u32();
    for (uint32_t k = 0; k < builtins; ++k) in.text();
    // The instance-variable names: every named slot as 100000 + slot.
    const cARRAY_CLASS& names = runtime::instance_variable_names();
    // The expected number is counted from the registry, where slots may be empty. Slot 3, for
    // example, would be sent as 100003.
    uint32_t named = 0;
    for (int32_t slot = 0; slot < names.count; ++slot) named += names.entries[slot] != nullptr ? 1 : 0;
    ASSERT_EQ(in.u32(), named);
    for (uint32_t k = 0; k < named; ++k) {
        const int32_t id = in.s32();
        // Both limits are fatal, because the number is used as an index into the names right after
        // them.
        ASSERT_GE(id, 100000);
        ASSERT_LT(id - 100000, names.count);
        EXPECT_EQ(in.text(), names.entries[id - 100000]);
    }
    EXPECT_EQ(in.u32(), 0x43434F44u);
    ASSERT_EQ(in.u32(), 1u) << "one room";
    in.text();
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu) << "no creation code";
    EXPECT_EQ(in.u32(), 0u) << "no instances with creation code";
    EXPECT_EQ(in.u32(), 0x544D4C4Eu);
    ASSERT_EQ(in.u32(), 1u) << "one timeline";
    EXPECT_EQ(in.text(), "__newtimeline0");
    ASSERT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 4u) << "step time";
    EXPECT_EQ(in.u32(), 1u) << "the moment runs script sub (code 1)";
    EXPECT_EQ(in.u64(), code_base_handle(Script_Get(2)->code));
    EXPECT_EQ(in.u32(), 9u);
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu) << "a script without code";
    // Unlike in the script list, a moment without code keeps the place of its handle and fills it
    // with 0.
    EXPECT_EQ(in.u64(), 0u);
    EXPECT_EQ(in.r.remaining(), 0);
    EXPECT_FALSE(in.r.failed());
    EXPECT_NE(log.find("code buffers added"), std::string::npos);
    // The test expects TimeLine_Add to return 0, which needs an empty table, so it clears its own
    // timeline again.
    TimeLine_FreeAll();
}

}  // namespace
}  // namespace debug_test

namespace debug_test {
namespace {

TEST_F(DebugSteppingTest, ARuntimeErrorIsHandedToTheDebuggerOnce)
{
    EXPECT_FALSE(Debug_HandOverError("no debugger")) << "without a debugger the dialog shows it";
    connect();
    std::vector<std::string> errors;
    // Both rounds read a full dump during the same pause. The first finds the error text and the
    // second an empty one, because sending the text uses it up.
    client_ = std::thread([&] {
        for (int round = 0; round < 2; ++round) {
            for (int tries = 0; tries < 200; ++tries) {
                send(packet(11, s32(0)));
                const std::string r = client_reply();
                ReplyReader in(r);
                for (int k = 0; k < 3; ++k) in.u32();
                // Until the main thread has entered the pause loop the answer is not 1, so the
                // question is asked again after a short wait.
                if (in.u32() != 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                in.u32();
                in.u64();
                EXPECT_EQ(in.u64(), 0xFFFFFFFFFFFFFFFFull) << "no frame is running";
                EXPECT_EQ(in.u32(), 0u) << "no globals";
                in.text();  // output
                for (int k = 0; k < 6; ++k) in.u32();
                // The instance list, the graphics state, the textures and the surfaces are all
                // empty with flags 0, and the error text comes right after them.
                for (int k = 0; k < 4; ++k) EXPECT_EQ(in.u32(), 0u);
                errors.push_back(in.text());
                break;
            }
        }
        send(packet(4));
    });
    // The call itself puts the game into the pause loop and returns only after the client's
    // command 4, so the client has to be running before it.
    EXPECT_TRUE(Debug_HandOverError("ERROR in action number 1"));
    client_.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"ERROR in action number 1", ""})) << "sent once";
    EXPECT_FALSE(Debug_IsPaused());
}

}  // namespace
}  // namespace debug_test
