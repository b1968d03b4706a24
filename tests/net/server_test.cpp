// Servers: greeting and login, the client limit, raw servers, disconnections and UDP servers.
#include "net/qx_server.h"
#include "net_fixture.h"

namespace net_test {
namespace {

using ServerTest = NetTest;

// The explicit length keeps the trailing zero byte as part of the text: 17 characters and the zero
// make 18. Without it the string would end at 17 and the comparisons would fail.
const std::string kGreeting("VN:Kadmir-Connect\0", 18);

// The server takes two clients. `a` logs in and stays, `b` fails its login and gives its place
// back, `c` takes that place without logging in, and `d` finds both taken. A client therefore
// counts towards the maximum from its greeting on, not from its login.
TEST_F(ServerTest, GreetingLoginAndTheRefusalPastTheMaximum)
{
    const int32_t port = free_port();
    const double server = call("network_create_server", {0, port, 2});
    ASSERT_GE(server, 0);

    const int a = client(port);
    EXPECT_EQ(read_bytes(a, 18), kGreeting) << "every client is greeted with the 18-byte text";
    send_all(a, login_answer());
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    // A copy, not a reference: later events are pushed onto the same vector, which may move its
    // elements, and `connected` is still needed at the end.
    const Event connected = events()[0];
    EXPECT_EQ(connected.type, 1);
    EXPECT_EQ(connected.id, server);
    EXPECT_EQ(connected.port, port);
    EXPECT_EQ(connected.ip, "127.0.0.1");
    EXPECT_GT(connected.other_port, 0);
    EXPECT_EQ(read_bytes(a, 12).size(), 12u) << "the acknowledgement";

    const int b = client(port);
    EXPECT_EQ(read_bytes(b, 18), kGreeting);
    // As long as a correct answer, 4 * 4 = 16 bytes, so the login fails on its content and not for
    // missing bytes.
    send_all(b, std::string(16, 'x'));
    ASSERT_TRUE(pump_until([&] { return log.find("ERROR: login failed\n") != std::string::npos; }));
    bool eof = false;
    read_bytes(b, 1, &eof);
    EXPECT_TRUE(eof) << "a wrong login is dropped";
    EXPECT_EQ(events().size(), 1u) << "without an event";

    const int c = client(port);
    EXPECT_EQ(read_bytes(c, 18), kGreeting) << "the dropped client left its place";
    const int d = client(port);
    eof = false;
    // Asks for 64 bytes although 6 are expected, so that reading goes on until the server closes
    // and any extra byte would show up in the comparison.
    EXPECT_EQ(read_bytes(d, 64, &eof), "VN:BYE") << "the third of two gets exactly the refusal";
    EXPECT_TRUE(eof);
    EXPECT_NE(log.find("Client Refused: 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(events().size(), 1u) << "the refusal posts nothing";

    // Leaving: the connected client's disconnect event; the one still logging in goes silently.
    platform::socket_close(a);
    platform::socket_close(c);
    // Both descriptors are closed already. TearDown closes whatever is left in `fds`, and by then
    // a closed number could belong to another socket.
    fds.clear();
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    // The wait above ends at the second event; this one leaves time for a wrong third event from
    // `c` to appear.
    pump_for(50);
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].type, 2);
    EXPECT_EQ(events()[1].socket, connected.socket);
    EXPECT_EQ(events()[1].ip, "127.0.0.1");
}

// No greeting is read and no login sent: the connect event comes from the connection alone.
TEST_F(ServerTest, RawServerConnectsAtOnceAndDeliversEveryRead)
{
    const int32_t port = free_port();
    const double server = call("network_create_server_raw", {0, port, 4});
    const int a = client(port);
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    EXPECT_EQ(events()[0].type, 1);
    EXPECT_EQ(events()[0].id, server);
    send_all(a, "hello");
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].type, 3);
    // The connect event carries the server in `id` and the client in `socket`; from then on the
    // client's own id is in `id`.
    EXPECT_EQ(events()[1].id, events()[0].socket) << "data events carry the client's id";
    EXPECT_EQ(events()[1].bytes, "hello");
    // The fixture's number() gives -1 for a key that the event map lacks.
    EXPECT_EQ(events()[1].message_type, -1) << "message_type only for WebSocket messages";
}

TEST_F(ServerTest, AClientGivenToConnectRawStaysWithItsServer)
{
    // A server's client id passed to network_connect_raw: the connection it holds is its server's.
    const int32_t port = free_port();
    ASSERT_GE(call("network_create_server_raw", {0, port, 4}), 0);
    const int a = client(port);
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    // Nothing listens on the port passed here, so -1 alone proves little. The checks that follow
    // matter more: the client must still deliver data and report its end through the server.
    EXPECT_EQ(call("network_connect_raw", {events()[0].socket, "127.0.0.1", free_port()}), -1);
    send_all(a, "still here");
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].bytes, "still here");
    platform::socket_close(a);
    // `a` is the last entry of `fds` and is closed already, so TearDown must not close it again.
    fds.pop_back();
    ASSERT_TRUE(pump_until([] { return events().size() == 3; }));
    EXPECT_EQ(events()[2].type, 2) << "its disconnection is reported and its place freed";
}

// Entries are handed out lowest first, so freed ids can be observed by creating sockets: the first
// new one gets the server's id, the next the first client's.
TEST_F(ServerTest, DestroyingAServerFreesItsClientsEntries)
{
    const int32_t port = free_port();
    const double server = call("network_create_server_raw", {0, port, 4});
    client(port);
    client(port);
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    const double first = events()[0].socket;
    call("network_destroy", {server});
    EXPECT_FALSE(Socket_Slot(int32_t(first))->in_use);
    EXPECT_EQ(call("network_create_socket", {0}), server) << "the lowest free entry is the server's again";
    EXPECT_EQ(call("network_create_socket", {0}), first);
    // An id that is not valid is only logged. call() turns an exception into a test failure when
    // no `error` is passed, so this also checks that none is thrown.
    call("network_destroy", {1024});
    EXPECT_NE(log.find("FreeSocket: Specified socket 1024 invalid\n"), std::string::npos);
}

TEST_F(ServerTest, UdpServerDeliversDatagramsWithTheSender)
{
    const int32_t port = free_port(true);
    const double server = call("network_create_server", {1, port, 1});
    ASSERT_GE(server, 0);
    const int u = platform::socket_create(true);
    fds.push_back(u);
    // Bound before sending so that the sender's port is known and can be compared with the
    // event's.
    platform::socket_bind(u, loopback(), 0);
    ASSERT_EQ(platform::socket_sendto(u, loopback(), uint16_t(port), "ping", 4), 4);
    ASSERT_EQ(platform::socket_sendto(u, loopback(), uint16_t(port), "", 0), 0);
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    // A UDP server has no client entry for the sender, so the event carries the server's id, and
    // the sender is told by its port.
    EXPECT_EQ(events()[0].id, server);
    EXPECT_EQ(events()[0].bytes, "ping");
    EXPECT_EQ(events()[0].port, platform::socket_local_port(u));
    EXPECT_EQ(events()[1].size, 0) << "an empty datagram is delivered and does not block the ones after it";
}

TEST_F(ServerTest, GameSocketConnectsWithTheHandshakeToItsOwnServer)
{
    const int32_t port = free_port();
    ASSERT_GE(call("network_create_server", {0, port, 2}), 0);
    const double socket = call("network_create_socket", {0});
    // The synchronous connection serves the game's own server while it waits for each step.
    EXPECT_EQ(call("network_connect", {socket, "127.0.0.1", port}), 0);
    EXPECT_NE(log.find("Handshake completed."), std::string::npos);
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].type, 1) << "the server saw the login";

    const int32_t buffer = buffer_of("0123456789");
    // The result includes the 12-byte header: 12 + 10 = 22 here, and 12 + 4 = 16 for the reply
    // below.
    EXPECT_EQ(call("network_send_packet", {socket, buffer, 10}), 22);
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].bytes, "0123456789") << "the header is stripped";
    EXPECT_EQ(events()[1].size, 10);

    // Back the other way: the server's client sends to the game socket.
    EXPECT_EQ(call("network_send_packet", {events()[0].socket, buffer, 4}), 16);
    ASSERT_TRUE(pump_until([] { return events().size() == 3; }));
    EXPECT_EQ(events()[2].id, socket);
    EXPECT_EQ(events()[2].bytes, "0123");
}

// What the debugger link is told about a debugger server's clients.
std::vector<std::string>& link_calls()
{
    // Shared by the link's callbacks, which capture nothing. It outlives a single test and the
    // fixture's reset does not touch it, so the test clears it first.
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(ServerTest, DebuggerClientsAreHandedToTheDebuggerLink)
{
    link_calls().clear();
    net::DebuggerLink link;
    link.connected = [](qxSocket* c) { link_calls().push_back("connected " + std::to_string(c->id)); };
    link.disconnected = [](qxSocket*) { link_calls().push_back("disconnected"); };
    link.packet = [](qxSocket*, IBuffer* reply, const uint8_t*, int32_t count) {
        link_calls().push_back("packet " + std::to_string(count) + (reply != nullptr ? " with reply buffer" : ""));
    };
    net::set_debugger_link(link);
    const int32_t port = free_port();
    // Created directly and not through a builtin, so the test calls Process itself in each wait,
    // next to the Network_Process that pump_until runs.
    qxServer server(false);
    ASSERT_EQ(server.Start(0, port, 1, true), 0);
    const int fd = client(port);
    const auto serve_until = [&](size_t n) {
        return pump_until([&] {
            server.Process();
            return link_calls().size() >= n;
        });
    };
    std::string greeting;
    pump_until([&] {
        server.Process();
        // read_bytes returns as soon as one byte or more has come, and it does not run this
        // server's Process. The greeting is therefore collected over several rounds until all 18
        // bytes are there.
        greeting += read_bytes(fd, 1);
        return greeting.size() >= 18;
    });
    EXPECT_EQ(greeting, kGreeting);
    send_all(fd, login_answer());
    ASSERT_TRUE(serve_until(1));
    EXPECT_EQ(link_calls()[0], "connected -1") << "a debugger client has no table entry";
    // Four words of 4 bytes make 16, the length given in the third word. It counts the whole block
    // with its header, and the link is told the same 16.
    send_all(fd, u32(0xBE11C0DE) + u32(44) + u32(16) + u32(7));
    ASSERT_TRUE(serve_until(2));
    EXPECT_EQ(link_calls()[1], "packet 16 with reply buffer");
    platform::socket_close(fd);
    fds.clear();
    ASSERT_TRUE(serve_until(3));
    EXPECT_EQ(link_calls()[2], "disconnected");
    EXPECT_TRUE(events().empty()) << "the game sees nothing of the debugger's clients";
}

// The game socket expects a handshake that a raw server does not take part in, so the first step
// gets no answer and the connection fails with -1 instead of waiting forever.
TEST_F(ServerTest, HandshakeAgainstARawServerTimesOut)
{
    const int32_t port = free_port();
    call("network_create_server_raw", {0, port, 2});
    call("network_set_config", {0, 300});
    const double socket = call("network_create_socket", {0});
    EXPECT_EQ(call("network_connect", {socket, "127.0.0.1", port}), -1);
    EXPECT_NE(log.find("Handshake step 1 timed out"), std::string::npos);
}

}  // namespace
}  // namespace net_test
