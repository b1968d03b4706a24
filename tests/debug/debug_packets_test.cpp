// Packets, the dispatcher, the batch, the status reply and the bounded reads of the debugger link,
// spoken by the test's own debugger client over 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "debug/debug_handles.h"
#include "debug_fixture.h"
#include "runtime/array.h"
#include "runtime/object_base.h"
#include "world/collision.h"
#include "runtime/gc.h"
#include "net/socket_table.h"

namespace debug_test {
namespace {

using namespace debug;

// A plain TEST instead of the fixture, because DebugLinkTest::SetUp already starts a server. The
// test therefore resets the state itself at both ends.
TEST(DebugServer, StartsOnlyThroughItsEntryPointAndListensOnLoopback)
{
    debug::reset_state();
    EXPECT_FALSE(Debug_ServerExists()) << "no debug server without the entry point";
    Debug_FrameUpdate();  // does nothing without a server
    // These three calls have no expectations of their own. They pass by returning, with the thread
    // started and stopped while there is no server behind it.
    Debug_RearmBreakpoints();
    Debug_StartKeepAliveThread();
    Debug_StopKeepAliveThread();
    EXPECT_STREQ(kDefaultServerAddress, "127.0.0.1");
    // Port 0 leaves the choice of a free port to the system, and the return value is the port
    // actually taken, which the client below connects to.
    const int32_t port = Debug_StartServer(0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(Debug_ServerAddress(), "127.0.0.1");
    // Ask the kernel where the listening socket is bound: only the loopback address.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(uint16_t(port));
    other.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No frame update runs before this connect. The kernel completes the handshake for a listening
    // socket, so the connection succeeds before the server has accepted it.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK));
    ::close(fd);
    debug::reset_state();
    net::reset_state();
}

TEST_F(DebugLinkTest, ServerIsBoundToTheLoopbackAddressAlone)
{
    // The listening socket's own address (not every address, 0.0.0.0).
    connect();
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&local), &len), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK));
    EXPECT_NE(log.find("Debugger connected\n"), std::string::npos);
}

TEST_F(DebugLinkTest, BatchOfStatusAndPickedInstanceIsOneReply)
{
    connect();
    // The payload is an item count of 2, then command 1 with its echo 77 and a zero word, then
    // command 15, which takes no arguments. In the reply each item opens with its command number
    // only. The magic and the size appear once, for the whole batch.
    const std::string r = ask(19, s32(2) + s32(1) + u32(77) + s32(0) + s32(15));
    ReplyReader in(r);
    EXPECT_EQ(in.u32(), 0xBE11C0DEu);
    EXPECT_EQ(in.u32(), uint32_t(r.size())) << "the size is patched to the whole reply";
    EXPECT_EQ(in.u32(), 19u);
    EXPECT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.u32(), 0u) << "not paused";
    EXPECT_EQ(in.u32(), 77u) << "the echo";
    EXPECT_EQ(in.s32(), 0) << "older format: the mean over no frames is 0";
    in.u32();  // heap bytes
    in.u64();  // pool bytes
    EXPECT_EQ(in.text(), "") << "no captured output";
    // The profiler's block follows the status; the batch's last item closes the reply.
    ASSERT_GE(r.size(), 8u);
    // The profiler's block is not parsed here, so the last item is read from the end: its command
    // word and its value are the final 8 bytes.
    ReplyReader tail(r.substr(r.size() - 8));
    EXPECT_EQ(tail.u32(), 15u);
    EXPECT_EQ(tail.u32(), 0xFFFFFFFFu) << "no instance picked";
}

TEST_F(DebugLinkTest, OlderFormatMeanFrameTimeIsTheMeanOrTheLargestS32)
{
    connect();
    // Every frame counted for the second status takes the time set before the first.
    const auto mean_of_next_status = [&](float frame_time) {
        Debug_SetFrameTime(frame_time);
        // This reply is thrown away on purpose. It uses up the frames counted so far, such as
        // those served during the login, whose times would otherwise be mixed into the mean under
        // test.
        ask(1, u32(0) + s32(0));
        ReplyReader in(ask(1, u32(0) + s32(0)));
        // Skips magic, size, command, paused flag and echo; the sixth word is the mean.
        for (int k = 0; k < 5; ++k) in.u32();
        return in.s32();
    };
    EXPECT_EQ(mean_of_next_status(16667.0f), 16667);
    // A frame that held the game at a breakpoint for an hour is longer than an s32 of microseconds.
    EXPECT_EQ(mean_of_next_status(3.6e9f), 2147483647);
}

TEST_F(DebugLinkTest, PickedInstanceAloneAndTheDebugFileWithoutOne)
{
    connect();
    EXPECT_EQ(ask(15), u32(0xBE11C0DE) + u32(16) + u32(15) + u32(0xFFFFFFFF));
    // This reply has a layout of its own: magic, the size 12 and a zero, without the command
    // number that the reply to command 15 carries as its third word.
    EXPECT_EQ(ask(21), u32(0xBE11C0DE) + u32(12) + u32(0)) << "command 21 without a debug file";
    EXPECT_NE(log.find("Debug_SendQXDebug: packet size 12\n"), std::string::npos);
}

TEST_F(DebugLinkTest, UnknownCommandsAreLoggedAndAnswerNothing)
{
    connect();
    // Uses send and not ask, since ask would wait out its two seconds for a reply that does not
    // come. All three requests travel on one stream in order, so an answer to either of these
    // would be read in place of the one expected below.
    send(packet(5));
    send(packet(22));
    // The next reply is the picked instance's: nothing was sent for 5 and 22.
    EXPECT_EQ(ask(15), u32(0xBE11C0DE) + u32(16) + u32(15) + u32(0xFFFFFFFF));
    EXPECT_NE(log.find("ProcessDebugPacket called with unknown command 5\n"), std::string::npos);
    EXPECT_NE(log.find("ProcessDebugPacket called with unknown command 22\n"), std::string::npos);
}

TEST_F(DebugLinkTest, InstancesAreAnsweredByIdWithTheirRecords)
{
    make_object(0, "obj_die");
    CInstance* die = make_instance(0, 100007, 12.5f, -3.0f);
    die->image_alpha = 0.5f;
    connect();
    // The request is a count and that many ids. Each id is answered by itself and a flag, and the
    // record follows only when the flag is 1, so the missing -1 takes just two words.
    const std::string r = ask(7, u32(2) + s32(-1) + s32(100007));
    ReplyReader in(r);
    in.u32();
    in.u32();
    EXPECT_EQ(in.u32(), 7u);
    EXPECT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u32(), 0xFFFFFFFFu);
    EXPECT_EQ(in.u32(), 0u) << "no instance for -1";
    EXPECT_EQ(in.u32(), 100007u);
    EXPECT_EQ(in.u32(), 1u);
    // The record: id, object_index, x, y, ... image_alpha is field 15.
    EXPECT_EQ(in.u32(), 100007u);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.f32(), 12.5f);
    EXPECT_EQ(in.f32(), -3.0f);
    // The loop counts field numbers: four fields were read above, so 5 to 14 skips ten words and
    // the next read is field 15.
    for (int k = 5; k <= 14; ++k) in.u32();
    EXPECT_EQ(in.f32(), 0.5f);
    EXPECT_FALSE(in.r.failed());
}

TEST_F(DebugLinkTest, StructHandlesNameLiveStructsOnly)
{
    QXObjectBase* live = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    *live->GetMemberCell(Variable_FindOrAddId("score")) = RValue_MakeReal(3);
    QXObjectBase* doomed = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    const uint64_t live_handle = object_handle(live);
    // The handle has to be taken while the struct is alive. Freeing the struct afterwards is what
    // makes the handle stale.
    const uint64_t doomed_handle = object_handle(doomed);
    EXPECT_EQ(live_handle >> 62, 1u) << "a registry handle, not an address";
    GC_FreeObject(doomed, false);
    connect();
    // Shaped like a plain memory address: its top two bits are 00, where the live handle has 01.
    const uint64_t made_up = 0x00007fff12345678ull;
    const std::string r = ask(8, u32(3) + u64(live_handle) + u64(doomed_handle) + u64(made_up));
    ReplyReader in(r);
    in.u32();
    in.u32();
    in.u32();
    EXPECT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.u64(), live_handle);
    EXPECT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.u32(), 1u) << "one member";
    EXPECT_EQ(in.text(), "score");
    EXPECT_EQ(in.u32(), 0u) << "a real";
    EXPECT_EQ(in.f64(), 3.0);
    EXPECT_EQ(in.u64(), doomed_handle);
    EXPECT_EQ(in.u32(), 0u) << "a freed struct's handle names nothing";
    EXPECT_EQ(in.u64(), made_up);
    EXPECT_EQ(in.u32(), 0u) << "a made-up handle names nothing";
    EXPECT_FALSE(in.r.failed());
}

TEST_F(DebugLinkTest, RunningStateListsGlobalsCountsAndInstances)
{
    *runtime::g_GlobalObject->GetMemberCell(100003) = RValue_MakeReal(42);
    *runtime::g_GlobalObject->GetMemberCell(100004) = RValue_MakeObject(nullptr);
    make_object(0, "obj_die");
    start_room();
    connect();
    const std::string r = ask(11, s32(8 | 1));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 0u) << "running";
    EXPECT_EQ(in.u32(), 1u) << "one global: the null object is left out";
    // The cell was set under id 100003 and is reported as 3, so the wire carries the id less
    // 100000.
    EXPECT_EQ(in.s32(), 3);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.f64(), 42.0);
    for (int k = 0; k < 6; ++k) in.u32();
    EXPECT_EQ(in.u32(), 0u) << "no instances on the room's list";
    // Nothing may be left over, which also shows that the null object did not leave a partial
    // entry behind.
    EXPECT_EQ(in.r.remaining(), 0);
}

TEST_F(DebugLinkTest, ArraysAreSentByTheirHandles)
{
    RefDynamicArrayOfRValue* array = Array_New();
    Array_SetLength(array, 3);
    for (int32_t k = 0; k < 3; ++k) *Array_GetElement(array, k) = RValue_MakeReal(k + 0.5);
    // Must come before the release below, which gives up the reference the test got from
    // Array_New.
    const uint64_t handle = array_handle(array);
    Array_Release(array);  // the registry keeps it for the debugger
    connect();
    // Asks for two arrays, each by a handle and a zero word. The second handle is the real one
    // plus 7, a value that was never handed out.
    const std::string r = ask(12, u32(2) + u64(handle) + s32(0) + u64(handle + 7) + s32(0));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    EXPECT_EQ(in.u32(), 2u);
    EXPECT_EQ(in.u64(), handle);
    EXPECT_EQ(in.u32(), 3u);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 3u);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(in.u32(), 0u);
        EXPECT_EQ(in.f64(), k + 0.5);
    }
    EXPECT_EQ(in.u64(), handle + 7);
    // An unknown handle still gets its three words, all zero and with no elements after them, so a
    // client can read on to the next item without a special case.
    EXPECT_EQ(in.u32(), 0u) << "a handle naming no array: length 0";
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.r.remaining(), 0);
}

TEST_F(DebugLinkTest, ACountPastThePacketIsRefusedAndTheNextRequestAnswered)
{
    connect();
    // Announces 1000 ids, which need 4000 bytes, but brings only two of them, 8 bytes.
    send(packet(7, u32(1000) + s32(1) + s32(2)));
    send(packet(13, u32(0x7FFFFFFF)));
    send(packet(10, u32(1) + u32(5) + u32(1000) + "ab"));  // a text longer than the packet
    // The packets themselves state their true length, and only the counts inside are wrong. The
    // refused requests are therefore consumed whole, and this one is still found at the start of a
    // packet.
    const std::string r = ask(1, u32(9) + s32(0));
    ReplyReader in(r);
    in.u32();
    in.u32();
    EXPECT_EQ(in.u32(), 1u) << "the first reply is the status: the refused requests got none";
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u32(), 9u);
    EXPECT_NE(log.find("Debug: request 7 is shorter than it announces, refused\n"), std::string::npos);
    EXPECT_NE(log.find("Debug: request 13 is shorter than it announces, refused\n"), std::string::npos);
    EXPECT_NE(log.find("Debug: request 10 is shorter than it announces, refused\n"), std::string::npos);
}

TEST_F(DebugLinkTest, TheEventLogKeeps4096AndTheStatusDrainsIt)
{
    Debug_SetNewerFormat(true);
    // Events are kept without a debugger: the log is filled before anyone connects. These 4096
    // fill it exactly, so the overflow flag is still clear afterwards.
    for (int k = 0; k < 4096; ++k) Debug_LogEvent(2, "Room switch from %s to %s", "a", "b");
    EXPECT_FALSE(Debug_EventOverflow());
    EXPECT_EQ(Debug_LogEvent(4, "Free surface (id %i)", 3), 4);
    EXPECT_TRUE(Debug_EventOverflow()) << "the 4097th event";
    EXPECT_EQ(Debug_EventCount(), 4096);
    connect();
    // An event takes at least 30 bytes here: 2 bytes, a length word, 23 characters and the
    // terminator. 4096 of them are at least 122,880 bytes, more than the 65,536-byte chunk of
    // read_exactly, so this reply is gathered over several reads.
    const std::string r = ask(1, u32(1) + s32(0));
    ReplyReader in(r);
    for (int k = 0; k < 3; ++k) in.u32();
    in.u32();  // paused
    in.u32();  // echo
    // The newer format sends a list of samples where the older one sends a single mean. Its length
    // depends on how many frames were served so far, so it has to be read and cannot be assumed.
    const uint32_t samples = in.u32();
    for (uint32_t k = 0; k < samples; ++k) in.u32();
    in.s32();  // fps
    in.u32();
    in.u64();
    uint16_t count = 0;
    // The event count is 16 bits wide, unlike the words around it, so it is taken as raw bytes and
    // copied out.
    const uint8_t* b = in.r.bytes(2);
    ASSERT_NE(b, nullptr);
    std::memcpy(&count, b, 2);
    EXPECT_EQ(count, 4096);
    const uint8_t* cat = in.r.bytes(2);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat[0], 2);
    EXPECT_EQ(in.text(), "Room switch from a to b");
    EXPECT_FALSE(Debug_EventOverflow()) << "the status clears the flag";
    EXPECT_EQ(Debug_EventCount(), 0);
}

TEST_F(DebugLinkTest, OutputCaptureDropsATextThatDoesNotFit)
{
    // This text is dropped whole, not cut to size, and it does not block the capture: the short
    // text after it is still stored.
    Debug_AppendOutput(std::string(40000, 'x').c_str());
    Debug_AppendOutput("hello\n");
    connect();
    const std::string r = ask(1, u32(1) + s32(0));
    ReplyReader in(r);
    for (int k = 0; k < 7; ++k) in.u32();  // header, paused, echo, mean, heap
    in.u64();
    EXPECT_EQ(in.text(), "hello\n");
    EXPECT_EQ(ask(1, u32(1) + s32(0)).find("hello"), std::string::npos) << "the status empties the capture";
}

TEST_F(DebugLinkTest, QuitEndsTheServerOnceTheDebuggerHasGone)
{
    connect();
    // The command only records the request. The server is taken down by a later frame update, once
    // the connection is gone.
    send(packet(20));
    ASSERT_TRUE(serve_until([] { return Debug_QuitRequested(); }));
    EXPECT_NE(log.find("Got Debugger quit command\n"), std::string::npos);
    EXPECT_TRUE(Debug_ServerExists()) << "the server stays while the debugger is connected";
    platform::socket_close(fd);
    // Keeps TearDown from closing the same descriptor a second time.
    fd = -1;
    ASSERT_TRUE(serve_until([] { return !Debug_ServerExists(); }));
    EXPECT_NE(log.find("Killing debug server\n"), std::string::npos);
    EXPECT_EQ(Debug_ServerAddress(), "") << "no address without a server";
    EXPECT_EQ(Debug_ServerPort(), -1);
}

}  // namespace
}  // namespace debug_test


namespace debug_test {
namespace {

// One 32 x 32 box mask sprite (0) for the pick.
bool box_sprite(int32_t sprite, world::MaskSprite* out)
{
    // Any other sprite reports that it has no mask and leaves the output untouched.
    if (sprite != 0) return false;
    *out = world::MaskSprite{0, 0, 31, 31, 0, 0, 1, false, 0, 0, false};
    return true;
}

// At namespace scope so that the host service lambdas, which capture nothing, can read the values
// the test changes between frames.
bool g_button = false;
float g_mouse_x = 0, g_mouse_y = 0;

// A UDP socket of the test on 127.0.0.1 that the announcement is sent to.
struct PingListener {
    PingListener()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Zero initialisation leaves the port at 0, so bind picks a free one and getsockname reads
        // it back. The stored port is in host byte order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~PingListener() { ::close(fd); }
    // The next datagram, waiting at most `ms` ("" when none came).
    std::string next(int32_t ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char bytes[256];
        // Tries at least once, even with a wait of 0. The receive does not block, so a negative
        // result just means trying again until the time is up.
        do {
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n >= 0) return std::string(bytes, size_t(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return {};
    }
    int fd = -1;
    int32_t port = 0;
};

size_t count_of(const std::string& haystack, const std::string& needle)
{
    size_t n = 0;
    // Searching on from the next character also counts overlapping matches: "aa" is found twice in
    // "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST_F(DebugLinkTest, ThePingAnnouncesTheRunnerUntilADebuggerLogsIn)
{
    PingListener listener;
    EXPECT_EQ(Debug_EnablePing(0), -1) << "no port";
    EXPECT_EQ(Debug_EnablePing(listener.port, "localhost"), -1) << "a dotted address only";
    const int32_t socket = Debug_EnablePing(listener.port);
    ASSERT_GE(socket, 0);
    Debug_FrameUpdate();
    const std::string first = listener.next(1000);
    // Three words of 4 bytes and 8 characters make the 20 bytes; the third word is the length of
    // the text.
    EXPECT_EQ(first, u32(0xDEADC0DE) + u32(12) + u32(8) + "VNF:Ping") << "one framed 20-byte datagram";
    const std::string ping_line = "PingIP 127.0.0.1 Port:" + std::to_string(listener.port) + "\n";
    EXPECT_NE(log.find(ping_line + "---sent= 20\n"), std::string::npos) << log;
    // Within half a second of it: no second announcement.
    Debug_FrameUpdate();
    EXPECT_EQ(listener.next(50), "");
    EXPECT_EQ(count_of(log, ping_line), 1u);
    // Sleeps in real time, a little longer than the half second between two announcements.
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    Debug_FrameUpdate();
    EXPECT_EQ(listener.next(1000).size(), 20u) << "again after 0.5 s";

    // A debugger's login frees the socket and ends the announcement.
    connect();
    EXPECT_NE(log.find("DebuggerDestroyIPSocket " + std::to_string(socket) + "\n"), std::string::npos);
    EXPECT_FALSE(Debug_PingEnabled());
    // The slot itself remains in the table and is only marked as free.
    ASSERT_NE(Socket_Slot(socket), nullptr);
    EXPECT_FALSE(Socket_Slot(socket)->in_use);
    // Waits past the interval first, so that silence can only mean the announcement has ended and
    // not that the next one is not yet due.
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    Debug_FrameUpdate();
    EXPECT_EQ(listener.next(50), "");
    EXPECT_EQ(Debug_EnablePing(listener.port), -1) << "not while a debugger is connected";
}

TEST(DebugServer, NoPingWithoutTheServer)
{
    debug::reset_state();
    EXPECT_EQ(Debug_EnablePing(40000), -1);
    EXPECT_FALSE(Debug_PingEnabled());
}

TEST_F(DebugLinkTest, ClickingThePausedGamePicksTheFirstInstanceUnderTheMouse)
{
    world::collision_services().mask_sprite = box_sprite;
    start_room();
    make_object(0, "obj_die")->sprite = 0;
    // With 32 x 32 masks the first instance covers 0 to 31 on both axes, the second 10 to 41 and
    // the deactivated one 40 to 71. So 15 lies in the first two, 35 in the second alone and 45 in
    // the deactivated one alone.
    CInstance* first = make_instance(0, 100001, 0, 0);
    CInstance* second = make_instance(0, 100002, 10, 10);
    CInstance* gone = make_instance(0, 100003, 40, 40);
    gone->instanceFlags |= runtime::kInstanceDeactivated;
    // The order of appending matters: it decides which of two overlapping instances is picked.
    for (CInstance* i : {first, second, gone}) active_.Append(i);
    HostServices services;
    services.left_button_down = [] { return g_button; };
    services.mouse_in_room = [](float* x, float* y) {
        *x = g_mouse_x;
        *y = g_mouse_y;
        return true;
    };
    set_host_services(services);
    connect();
    send(packet(3));
    ASSERT_TRUE(serve_until([] { return Debug_IsPaused(); }));
    const auto click = [&](float x, float y) {
        // One frame with the button up comes first, so that each call makes a new press even
        // though the previous call left the button down.
        g_button = false;
        Debug_FrameUpdate();
        g_mouse_x = x;
        g_mouse_y = y;
        g_button = true;
        Debug_FrameUpdate();  // serves, then picks
        ReplyReader in(ask(15));
        for (int k = 0; k < 3; ++k) in.u32();
        // Read as signed, so that no pick, 0xFFFFFFFF on the wire, compares as -1.
        return in.s32();
    };
    EXPECT_EQ(click(15, 15), 100001) << "both overlap there: the first in the active list";
    EXPECT_EQ(click(35, 35), 100002);
    // The click before this one picked 100002, so -1 also shows that a click on nothing clears an
    // earlier pick.
    EXPECT_EQ(click(45, 45), -1) << "a deactivated instance is skipped";
    g_button = false;
}

}  // namespace
}  // namespace debug_test
