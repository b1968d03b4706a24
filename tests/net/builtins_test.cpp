// The network builtins: their checks and messages, the results of the sends, connections made
// without waiting, and sends to a peer that has gone.
#include <algorithm>
#include <cstring>

#include "net_fixture.h"
#include "runtime/builtin_table.h"

namespace net_test {
namespace {

using NetworkBuiltins = NetTest;

// Names are compared by index, so a builtin added in the middle or moved fails here even when the
// set of names is unchanged.
TEST(NetworkFamily, RowsInRegistrationOrder)
{
    int32_t count = 0;
    const runtime::BuiltinRow* rows = net::network_family_rows(&count);
    const char* expected[] = {"network_create_socket",   "network_create_socket_ext", "network_create_server",
                              "network_create_server_raw", "network_connect",         "network_connect_async",
                              "network_connect_raw",     "network_connect_raw_async", "network_send_packet",
                              "network_send_raw",        "network_send_broadcast",    "network_send_udp",
                              "network_send_udp_raw",    "network_resolve",           "network_destroy",
                              "network_set_timeout",     "network_set_config"};
    // This has to stop the test on a mismatch: the loop indexes expected by count, and a table
    // with more than 17 rows would read past the array.
    ASSERT_EQ(count, 17);
    for (int32_t k = 0; k < count; ++k) EXPECT_STREQ(rows[k].name, expected[k]);
}

TEST_F(NetworkBuiltins, ArgumentChecksRaiseTheirTexts)
{
    // One port serves the whole table and the 1014-client server after it. That last call can only
    // bind if none of the refused creations kept the port.
    const int32_t port = free_port();
    // The rows pass ids that this test has not created, such as socket 5 and buffer 77. The two
    // option rows of network_send_raw also name socket 0 before one is made, yet expect the text
    // about the option: 3 is both option bits, 1 + 2, and 4 is neither.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    } cases[] = {
        {"network_create_server", {0, port, 1015},
         "Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {0, port, 0}, "Maximum number of clients for server cannot be less than 1"},
        {"network_create_server", {7, port, 4}, "Error: WSS not yet implemented"},
        {"network_create_socket", {2}, "Error: Bluetooth not yet implemented"},
        {"network_connect", {5, "127.0.0.1", port}, "Illegal socket index"},
        {"network_send_raw", {0, 0, 1, 3},
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {"network_send_raw", {0, 0, 1, 4}, "network_send_raw() - Invalid 'options' parameter"},
        {"network_set_config", {9, 0}, "network_set_config : unknown parameter"},
        {"network_send_broadcast", {0, 1, 77, 1}, "Illegal Buffer ID"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so that a call which raises nothing cannot pass with the
        // text of the case before.
        std::string error;
        call(c.name, c.args, &error);
        EXPECT_EQ(error, c.message) << c.name;
    }
    EXPECT_GE(call("network_create_server", {0, port, 1014}), 0) << "1014 itself is allowed";

    // Setting 2 is refused by what the id stands for: the number is a valid id, but of a server.
    // SendResultsCountWhatWent applies the same setting to a plain UDP socket, where it works.
    const double server = call("network_create_server", {1, free_port(true), 1});
    std::string error;
    call("network_set_config", {2, server}, &error);
    EXPECT_EQ(error, "unable to enable reliable UDP on a server it must be a socket");
    const double tcp = call("network_create_socket", {0});
    const int32_t buffer = buffer_of("x");
    call("network_send_raw", {tcp, buffer, 1, 1}, &error);
    EXPECT_EQ(error, "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
}

TEST_F(NetworkBuiltins, BroadcastCalledWithoutItsSizeReadsNoFurtherArgument)
{
    // The routine is called as compiled code calls it: the arguments given and nothing more. A
    // value lying just past them must not be taken for the size.
    int32_t count = 0;
    // The row is looked up by name, which keeps this test independent of the order checked in
    // RowsInRegistrationOrder.
    const runtime::BuiltinRow* rows = net::network_family_rows(&count);
    const runtime::BuiltinRow* row = std::find_if(rows, rows + count, [](const runtime::BuiltinRow& r) {
        return std::strcmp(r.name, "network_send_broadcast") == 0;
    });
    ASSERT_NE(row, rows + count);
    const double udp = call("network_create_socket", {1});
    const int32_t buffer = buffer_of("0123456789");
    // The size 5 is in the array from the start, but the first call declares only 3 arguments. A
    // routine that read args[3] without looking at the count would send 5 bytes and return 5
    // instead of -1.
    RValue args[4] = {RValue_MakeReal(udp), RValue_MakeReal(free_port(true)), RValue_MakeReal(buffer),
                      RValue_MakeReal(5)};
    RValue result = RValue_MakeUndefined();
    row->routine(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.real, -1) << "no size given: nothing is sent";
    // Same array, now with a count of 4. The result 5 is the requested size, half of the 10-byte
    // buffer, with no header added to it.
    row->routine(result, nullptr, nullptr, 4, args);
    EXPECT_EQ(result.real, 5) << "with its size it sends";
}

TEST_F(NetworkBuiltins, SocketTableHoldsOneThousandAndTwentyFour)
{
    // The k-th socket gets id k, so ids are handed out upwards from 0 and the loop leaves no free
    // slot. It stops at the first wrong id, since the checks after it need a full table.
    for (int32_t k = 0; k < kSocketTableSize; ++k) ASSERT_EQ(call("network_create_socket", {0}), k);
    std::string error;
    call("network_create_socket", {0}, &error);
    EXPECT_EQ(error, "Cannot allocate any more sockets");
    // A server takes its slot from the same table as the sockets, so it fails as well, though with
    // its own wording.
    call("network_create_server", {0, free_port(), 1}, &error);
    EXPECT_EQ(error, "Cannot allocate anymore sockets");
}

TEST_F(NetworkBuiltins, SendResultsCountWhatWent)
{
    const int32_t port = free_port();
    const double server = call("network_create_server_raw", {0, port, 4});
    ASSERT_GE(server, 0);
    const double tcp = call("network_create_socket", {0});
    EXPECT_EQ(call("network_connect_raw", {tcp, "localhost", port}), 0);
    const int32_t buffer = buffer_of("0123456789");
    // 22 is the 10 bytes of payload plus a 12-byte header.
    EXPECT_EQ(call("network_send_packet", {tcp, buffer, 10}), 22) << "header included";
    EXPECT_EQ(call("network_send_raw", {tcp, buffer, 10}), 10);
    EXPECT_EQ(call("network_send_raw", {tcp, buffer, 1000}), 10) << "sizes are clamped to the buffer";
    // At least 2, not an exact number: TCP keeps no message boundaries, so the three sends above
    // may arrive in fewer or more reads.
    ASSERT_TRUE(pump_until([] { return events().size() >= 2; }));

    const int32_t udpPort = free_port(true);
    const double receiver = call("network_create_socket_ext", {1, udpPort});
    const double udp = call("network_create_socket", {1});
    EXPECT_EQ(call("network_send_udp", {udp, "127.0.0.1", udpPort, buffer, 10}), 22);
    EXPECT_EQ(call("network_send_udp_raw", {udp, "127.0.0.1", udpPort, buffer, 10}), 10);
    // Setting 2 switches this socket to reliable sending, which changes the result of the same
    // call from 22 to 10.
    call("network_set_config", {2, udp});
    EXPECT_EQ(call("network_send_udp", {udp, "127.0.0.1", udpPort, buffer, 10}), 10) << "reliable: payload only";
    // Events of the TCP part are still in the list, so the datagrams are counted from here.
    const size_t before = events().size();
    // One event for each of the three UDP sends above: framed, raw and reliable. The comparison is
    // exact, so an extra event seen in the same step makes the wait fail too.
    ASSERT_TRUE(pump_until([&] { return events().size() == before + 3; }));
    EXPECT_EQ(events()[before].id, receiver);
    EXPECT_EQ(events()[before].bytes, "0123456789") << "the framed datagram's header is stripped";
    EXPECT_EQ(call("network_send_udp", {udp, "127.0.0.1", udpPort, 99, 10}), -1) << "no such buffer";

    std::string text;
    call("network_resolve", {"localhost"}, nullptr, &text);
    EXPECT_EQ(text, "127.0.0.1");
    call("network_resolve", {"192.168.100.200"}, nullptr, &text);
    EXPECT_EQ(text, "192.168.100.200");
    // The .invalid top-level domain is reserved and never resolves, so this does not depend on the
    // network of the machine.
    call("network_resolve", {"no-such-host.invalid"}, nullptr, &text);
    EXPECT_EQ(text, "");
}

TEST_F(NetworkBuiltins, AsyncConnectReportsItsOutcomeOnce)
{
    const double socket = call("network_create_socket", {0});
    // Nothing listens on this port, so the attempt is bound to fail. The call still returns the
    // socket id, and the failure arrives later as an event of type 4 with succeeded 0.
    EXPECT_EQ(call("network_connect_async", {socket, "127.0.0.1", free_port()}), socket) << "returns at once";
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    // Pumping on after the first event gives a repeated result the time to show up.
    pump_for(50);
    ASSERT_EQ(events().size(), 1u) << "one result";
    EXPECT_EQ(events()[0].type, 4);
    EXPECT_EQ(events()[0].socket, socket);
    EXPECT_EQ(events()[0].succeeded, 0);

    const int32_t port = free_port();
    call("network_create_server", {0, port, 2});
    const double other = call("network_create_socket", {0});
    EXPECT_EQ(call("network_connect_async", {other, "127.0.0.1", port}), other);
    // Client and server live in this process, so pumping drives both ends of the handshake. The
    // whole list is searched because the server's side posts events too; the failed result from
    // the first half is still there but has succeeded 0.
    ASSERT_TRUE(pump_until([] {
        for (const Event& e : events())
            if (e.type == 4 && e.succeeded == 1) return true;
        return false;
    })) << "with the handshake to the game's own server";
}

TEST_F(NetworkBuiltins, SendToAResetPeerFailsWithoutEndingTheProcess)
{
    const int32_t port = free_port();
    // The listener is a bare platform socket, not a server builtin, so that the test holds the
    // accepted handle and decides how it is closed.
    const int listener = platform::socket_create(false);
    fds.push_back(listener);
    ASSERT_EQ(platform::socket_bind(listener, loopback(), uint16_t(port)), 0);
    ASSERT_EQ(platform::socket_listen(listener, 1), 0);
    const double socket = call("network_create_socket", {0});
    ASSERT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
    char text[16];
    int32_t peerPort = 0;
    int accepted = -1;
    ASSERT_TRUE(pump_until([&] { return (accepted = platform::socket_accept(listener, text, &peerPort)) >= 0; }));
    // Lingering with a time of 0 makes the close send a reset instead of the usual orderly end of
    // the connection.
    platform::socket_set_linger(accepted, true, 0);
    platform::socket_close(accepted);  // a reset
    const int32_t buffer = buffer_of(std::string(1000, 'r'));
    double last = 0;
    // A send may still be accepted before the reset is noticed, so up to 20 are tried, 5 ms apart,
    // until one returns a negative result.
    for (int k = 0; k < 20 && last >= 0; ++k) {
        last = call("network_send_raw", {socket, buffer, 1000});
        pump_for(5);
    }
    // On POSIX systems, writing to a reset connection raises SIGPIPE, which by default ends the
    // process. Getting as far as this check is therefore part of the result.
    EXPECT_LT(last, 0) << "the send fails and the process is still here";
}

// Kinds 4 and 5 read their TCP handle with datagram reads: the peer's close ends the reading of
// that step instead of reading "nothing" for ever.
int32_t g_stream_socket = -1;

TEST_F(NetworkBuiltins, AStreamReadWithDatagramReadsStopsAtThePeersClose)
{
    const int32_t port = free_port();
    const int listener = platform::socket_create(false);
    fds.push_back(listener);
    ASSERT_EQ(platform::socket_bind(listener, loopback(), uint16_t(port)), 0);
    ASSERT_EQ(platform::socket_listen(listener, 1), 0);
    const double socket = call("network_create_socket", {4});
    ASSERT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
    char text[16];
    int32_t peerPort = 0;
    int accepted = -1;
    ASSERT_TRUE(pump_until([&] { return (accepted = platform::socket_accept(listener, text, &peerPort)) >= 0; }));
    // Data and close are both sent before the first pump, so the reading step meets the three
    // bytes and then the end of the stream.
    send_all(accepted, "abc");
    platform::socket_close(accepted);
    // A read loop that does not end is broken from the poster, so that the test fails instead of hanging.
    g_stream_socket = int32_t(socket);
    // The wrapper posts through the fixture's function first and then counts. It captures nothing,
    // which is why the socket id reaches it through a global.
    net::set_event_poster({post_map, [](int32_t map, int32_t buffer, int32_t number) {
                               post_map_and_buffer(map, buffer, number);
                               if (events().size() > 100) Network_TargetSocket(g_stream_socket)->Close();
                           }});
    pump_for(50);
    std::string got;
    // Empty packets are counted apart, because joining the bytes would hide them: "abc" plus any
    // number of empty packets is still "abc".
    size_t empty = 0;
    for (const Event& e : events()) {
        if (e.type != 3) continue;
        got += e.bytes;
        if (e.bytes.empty()) ++empty;
    }
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(empty, 0u) << "the close is no packet";
}

// Connecting a socket whose handle is still connected (its peer may have closed) fails and closes
// that handle; the next connect makes a new connection.
TEST_F(NetworkBuiltins, ConnectingAConnectedSocketFailsAndTheNextConnectsAnew)
{
    const int32_t port = free_port();
    const int listener = platform::socket_create(false);
    fds.push_back(listener);
    ASSERT_EQ(platform::socket_bind(listener, loopback(), uint16_t(port)), 0);
    ASSERT_EQ(platform::socket_listen(listener, 4), 0);
    // accepted() is also called when no connection should come. A blocking accept would then hang
    // instead of letting the 500 ms run out.
    platform::socket_set_nonblocking(listener, true);
    // Tells whether a connection arrives within 500 ms. The new handle goes to the end of fds,
    // where the loop below finds it with fds.back().
    auto accepted = [&] {
        char text[16];
        int32_t peerPort = 0;
        int fd = -1;
        pump_until([&] { return (fd = platform::socket_accept(listener, text, &peerPort)) >= 0; }, 500);
        if (fd >= 0) fds.push_back(fd);
        return fd >= 0;
    };
    for (const bool peerCloses : {false, true}) {
        SCOPED_TRACE(peerCloses ? "the peer has closed" : "the peer is there");
        const double socket = call("network_create_socket", {0});
        ASSERT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
        ASSERT_TRUE(accepted());
        if (peerCloses) {
            // The handle leaves the list once closed, since its number may be given to a later
            // socket.
            platform::socket_close(fds.back());
            fds.pop_back();
            pump_for(20);
        }
        // Emptied so that the message searched for below can only come from the second connect.
        log.clear();
        EXPECT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), -1);
        EXPECT_NE(log.find("Could not set socket option"), std::string::npos);
        EXPECT_FALSE(accepted()) << "no connection was made";
        EXPECT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
        EXPECT_TRUE(accepted()) << "a new connection";
    }
}

TEST_F(NetworkBuiltins, WhatTheHandleCannotTakeAtOnceIsQueuedAndFlushed)
{
    const int32_t port = free_port();
    call("network_create_server_raw", {0, port, 2});
    const int reader = client(port);
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    // 8 << 20 is 8,388,608 bytes, and nothing reads the other end during the send, so the handle
    // cannot be expected to take it all at once.
    const std::string big(8 << 20, 'q');
    const int32_t buffer = buffer_of(big);
    EXPECT_EQ(call("network_send_raw", {events()[0].socket, buffer, int32_t(big.size())}), double(big.size()))
        << "all of it taken, much of it queued";
    std::string got;
    // Sending and reading share one thread: pumping lets the queue go out, and the condition then
    // empties the reader's side to make room for more.
    ASSERT_TRUE(pump_until(
        [&] {
            char chunk[65536];
            int64_t n;
            while ((n = platform::socket_recv(reader, chunk, sizeof chunk, true)) > 0) got.append(chunk, size_t(n));
            return got.size() >= big.size();
        },
        10000));
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 8 MiB.
    EXPECT_TRUE(got == big) << "in order, nothing lost";
}

// A WebSocket client that connects at the first poll and hands out the messages it was given.
struct ScriptedClient : WebSocketClient {
    // Static, because the network code creates the client through the factory and the test never
    // holds the instance. Script and record are thus shared by all instances.
    static std::vector<std::pair<std::string, bool>>& inbox()
    {
        static std::vector<std::pair<std::string, bool>> messages;
        return messages;
    }
    static std::vector<std::string>& sent()
    {
        static std::vector<std::string> messages;
        return messages;
    }
    // Owns the bytes handed out by the last Receive; the pointer given to the caller holds until
    // the next one overwrites it.
    std::string current;
    int32_t PollConnection() override { return 1; }
    int32_t WaitForConnection(int32_t) override { return 1; }
    bool Send(const uint8_t* bytes, uint32_t size, bool) override
    {
        sent().emplace_back(reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    bool Receive(const uint8_t** bytes, int32_t* size, bool* text) override
    {
        if (inbox().empty()) return false;
        // The message is copied before it is erased from the inbox, otherwise *bytes would point
        // into a destroyed string.
        current = inbox().front().first;
        *text = inbox().front().second;
        inbox().erase(inbox().begin());
        *bytes = reinterpret_cast<const uint8_t*>(current.data());
        *size = int32_t(current.size());
        return true;
    }
    bool IsClosed() override { return false; }
};

TEST_F(NetworkBuiltins, WebSocketSocketsTalkThroughTheClientInterface)
{
    const double socket = call("network_create_socket", {6});
    EXPECT_EQ(call("network_connect_raw_async", {socket, "ws://127.0.0.1:9", 0}), socket)
        << "started (no client layer: it fails later)";
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].succeeded, 0) << "without a client layer every WebSocket connection fails";

    // Drops the failed result, so that index 0 below is the outcome of the second attempt on the
    // same socket.
    events().clear();
    WebSocketClient_SetFactory([](int32_t, const WebSocketURL&) -> WebSocketClient* { return new ScriptedClient; });
    EXPECT_EQ(call("network_connect_raw_async", {socket, "ws://127.0.0.1:9/path", 0}), socket);
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].type, 4);
    EXPECT_EQ(events()[0].succeeded, 1);
    // The text message is delivered as it stands, with message type 2. The binary one is given a
    // header here, which must be gone from the event, with message type 1.
    ScriptedClient::inbox() = {{"text!", true}, {framed("bin"), false}};
    ASSERT_TRUE(pump_until([] { return events().size() == 3; }));
    EXPECT_EQ(events()[1].message_type, 2);
    EXPECT_EQ(events()[1].bytes, "text!");
    EXPECT_EQ(events()[2].message_type, 1);
    EXPECT_EQ(events()[2].bytes, "bin");
    const int32_t buffer = buffer_of("0123456789");
    ScriptedClient::sent().clear();
    // Over TCP the same call returns 22. Here only the result leaves out the header: the bytes
    // passed to the client are still framed, as the check on sent()[0] shows.
    EXPECT_EQ(call("network_send_packet", {socket, buffer, 10}), 10) << "a framed WebSocket send counts the payload";
    ASSERT_EQ(ScriptedClient::sent().size(), 1u);
    EXPECT_EQ(ScriptedClient::sent()[0], framed("0123456789"));
    std::string error;
    // Option 2 is accepted here because the socket is a WebSocket one, and size 4 sends just the
    // first 4 of the buffer's 10 bytes.
    EXPECT_EQ(call("network_send_raw", {socket, buffer, 4, 2}, &error), 4);
    EXPECT_EQ(ScriptedClient::sent()[1], "0123");
}

TEST_F(NetworkBuiltins, SettingsAndTimeouts)
{
    const double socket = call("network_create_socket", {1});
    EXPECT_EQ(call("network_set_timeout", {socket, 500, 600}), 0);
    // 1024 is one past the last id, as the table holds 0 to 1023.
    EXPECT_EQ(call("network_set_timeout", {1024, 500, 600}), 0) << "an id outside the table does nothing";
    // Setting 0 belongs to no socket: its value goes straight into the global connect timeout.
    EXPECT_EQ(call("network_set_config", {0, 1234}), 0);
    EXPECT_EQ(g_network_connect_timeout, 1234);
    EXPECT_EQ(call("network_set_config", {4, socket}), 0);
    // The next id in sequence shows that the two settings calls in between took no slot in the
    // table.
    EXPECT_EQ(call("network_create_socket_ext", {1, free_port(true)}), socket + 1);
}

}  // namespace
}  // namespace net_test
