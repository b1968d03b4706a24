// The runner's WebSocket client against ws and wss servers of the test on 127.0.0.1, driven
// through the network builtins as game code drives it.
#include <cstdlib>
#include <memory>

#include "net/websocket_client.h"
#include "net_fixture.h"
#include "ws_test_server.h"

namespace net_test {
namespace {

// Drives real client connections end to end. Most tests start a WsTestServer whose script plays
// the remote side on its own thread, connect through the network builtins, and pump until the
// expected events or log text appear; two tests use WebSocketClient directly to reach states that
// the builtins do not show. What a script shares with the test body crosses threads, so it is
// atomic, under a mutex, or read only once Finished() shows that the script has returned. Such
// variables are declared before the server, because its destructor joins the script threads that
// still use them.
class WebSocketClientTest : public NetTest {
protected:
    void SetUp() override
    {
        // The factory goes in after the base set-up, so nothing done there can replace it.
        NetTest::SetUp();
        WebSocketClient_SetFactory(WebSocketClient_CreateSystem);
    }
    static std::string url(const WsTestServer& server, const char* scheme = "ws", const char* host = "127.0.0.1")
    {
        // The port is whatever the listener was given. A different host changes only the name the
        // client asks for, which the certificate test uses.
        return std::string(scheme) + "://" + host + ":" + std::to_string(server.Port()) + "/echo";
    }
    // A raw send of the bytes on the socket; its result.
    double send_raw(double socket, const std::string& bytes)
    {
        const int32_t buffer = buffer_of(bytes);
        // The result counts payload bytes, without any WebSocket header, and is -1 once the
        // connection is lost.
        return call("network_send_raw", {socket, buffer, int(bytes.size())});
    }
    bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
};

TEST_F(WebSocketClientTest, AddressesThatDoNotParseFailTheConnect)
{
    const double socket = call("network_create_socket", {6});
    // The first address has a colon but no digits, the second a port one above the 16-bit maximum
    // of 65535. Both use the same socket, so a failed parse must leave it fit for another attempt.
    for (const char* text : {"ws://h:", "ws://h:65536"}) {
        log.clear();
        EXPECT_EQ(call("network_connect_raw", {socket, text, 0}), -1) << text;
        EXPECT_TRUE(logged(std::string("Unable to parse WebSocket URL '") + text + "'")) << log;
    }
}

TEST_F(WebSocketClientTest, EchoRawBytesFragmentsPingAndTheServersClose)
{
    // Holds back the server's close until the body has checked the events, so that the lost
    // connection cannot mix with the message checks.
    std::atomic<bool> closeNow{false};
    std::mutex seenLock;
    std::vector<WsFrame> seen;  // what the client sent, as the server read it
    WsTestServer server([&](WsPeer& peer) {
        peer.Upgrade();
        for (int k = 0; k < 2; ++k) {  // two raw sends come back
            const WsFrame f = peer.ReadFrame();
            {
                std::lock_guard<std::mutex> hold(seenLock);
                seen.push_back(f);
            }
            // The reply keeps the opcode of the client's frame, so a raw send, which goes out as
            // binary, also comes back as binary.
            peer.Send(ws_frame(f.opcode, f.payload));
        }
        // One text message in three fragments, with a ping between them.
        peer.Send(ws_frame(1, "ab", false) + ws_frame(0, "cd", false) + ws_frame(9, "hi") + ws_frame(0, "ef"));
        // The ping came in the middle of a fragmented message. Its "hi" must go into this pong and
        // stay out of the text, which joins up as "ab" + "cd" + "ef".
        const WsFrame pong = peer.ReadFrame();
        {
            std::lock_guard<std::mutex> hold(seenLock);
            seen.push_back(pong);
        }
        while (!closeNow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A close payload starts with a big-endian status: 0x03E8 is 1000, a normal closure.
        peer.Send(ws_frame(8, std::string("\x03\xE8", 2)));
        const WsFrame reply = peer.ReadFrame();
        std::lock_guard<std::mutex> hold(seenLock);
        seen.push_back(reply);
    });
    const double socket = call("network_create_socket", {6});
    ASSERT_EQ(call("network_connect_raw", {socket, url(server).c_str(), 0}), 0) << log;
    EXPECT_TRUE(logged("WebSocket connection established")) << log;

    EXPECT_EQ(send_raw(socket, "xyz"), 3);
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    EXPECT_EQ(events()[0].type, 3);
    EXPECT_EQ(events()[0].message_type, 1);
    EXPECT_EQ(events()[0].size, 3);
    EXPECT_EQ(events()[0].bytes, "xyz");
    EXPECT_EQ(send_raw(socket, "xyz"), 3);
    // Three events by now: the two echoes and the one assembled text message.
    ASSERT_TRUE(pump_until([] { return events().size() == 3; }));
    EXPECT_EQ(events()[2].message_type, 2) << "the fragments arrive once, whole, as text";
    EXPECT_EQ(events()[2].bytes, "abcdef");
    // Pumps on after the expected count, to catch a late extra event for a single fragment or for
    // the ping.
    pump_for(50);
    EXPECT_EQ(events().size(), 3u);

    closeNow = true;
    const std::string lost = "Socket(" + std::to_string(int(socket)) + ") - Lost connection to 127.0.0.1\n";
    ASSERT_TRUE(pump_until([&] { return logged(lost); })) << log;
    EXPECT_EQ(send_raw(socket, "late"), -1);
    EXPECT_TRUE(logged("Attempted to send packet on closed WebSocket")) << log;
    // The script stores the close reply just before it returns, so only from here on is the list
    // of frames complete.
    ASSERT_TRUE(pump_until([&] { return server.Finished() == 1; }));

    std::lock_guard<std::mutex> hold(seenLock);
    // Two data frames, the pong and the close reply, in the order in which the client sent them.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].opcode, 2);
    EXPECT_EQ(seen[0].payload, "xyz");
    for (const WsFrame& f : seen) EXPECT_TRUE(f.masked && f.fin) << "every client frame is masked and whole";
    EXPECT_NE(seen[0].key, seen[1].key) << "a fresh mask key for each frame";
    EXPECT_EQ(seen[2].opcode, 10);
    EXPECT_EQ(seen[2].payload, "hi") << "the ping is answered with its payload";
    EXPECT_EQ(seen[3].opcode, 8);
    EXPECT_EQ(seen[3].payload, std::string("\x03\xE8", 2)) << "the close is answered with its code";
    EXPECT_NE(server.Finished(), 0);
}

TEST_F(WebSocketClientTest, UpgradeRequestAndFramedSends)
{
    // Written on the script's thread without a lock. The body reads it only after the atomic
    // Finished() count has risen, which happens after the script returns.
    std::string request;
    WsTestServer server([&](WsPeer& peer) {
        peer.Upgrade();
        request = peer.request;
        peer.Echo();
    });
    const double socket = call("network_create_socket", {6});
    ASSERT_EQ(call("network_connect_raw", {socket, url(server).c_str(), 0}), 0) << log;
    const int32_t buffer = buffer_of("0123456789");
    // The result is the 10 bytes given, although the message on the wire also carries the packet
    // header. The echo returns header and payload together, and the client has to strip the header
    // again.
    EXPECT_EQ(call("network_send_packet", {socket, buffer, 10}), 10);
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    EXPECT_EQ(events()[0].bytes, "0123456789") << "the framed packet is unpacked from the binary message";
    EXPECT_EQ(events()[0].message_type, 1);
    // Echo() returns only when the client closes or goes away, so the socket must be destroyed
    // before waiting for the script to finish.
    call("network_destroy", {socket});
    ASSERT_TRUE(pump_until([&] { return server.Finished() == 1; }));
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(request.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << request;
    for (const std::string& line : {"Host: 127.0.0.1:" + std::to_string(server.Port()), std::string("Upgrade: websocket"),
                                   std::string("Connection: Upgrade"), std::string("Sec-WebSocket-Version: 13"),
                                   std::string("User-Agent: Van Trel")})
        EXPECT_NE(request.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << request;
}

// The server misbehaves; each time the client ends the connection with the given close code (0:
// none, the connection is simply gone) and game code sees the lost connection and -1 sends.
TEST_F(WebSocketClientTest, DeadOrFaultyConnectionsAreClosed)
{
    // The 2^40 frame carries no payload at all, so it has to be refused on its announced length
    // alone. The two fragments of 600 bytes each fit the cap of 1000 and break it only together,
    // at 1200.
    const struct {
        const char* what;
        std::string bytes;  // sent by the server after the upgrade; empty: it resets the connection
        // 1002 is the standard status for a protocol error, 1009 the one for a message that is too
        // big.
        int close_code;
        // The cases that are not about the cap get 16 MiB, far above what they really send.
        int32_t max_packet;
    } cases[] = {
        {"the stream ending without a close", "", 0, 16 << 20},
        {"a masked server frame", std::string("\x82\x83\x01\x02\x03\x04", 6) + "abc", 1002, 16 << 20},
        {"a frame of 2^40 bytes", ws_frame(2, "", true, 1ull << 40), 1009, 16 << 20},
        {"a frame past the cap", ws_frame(2, std::string(1001, 'x')), 1009, 1000},
        {"fragments past the cap", ws_frame(2, std::string(600, 'x'), false) + ws_frame(0, std::string(600, 'y')),
         1009, 1000},
        {"a stray continuation", ws_frame(0, "abc"), 1002, 16 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        net::set_max_packet_size(c.max_packet);
        // Stays -1 until the script has read a frame, and becomes 0 when that frame is not a close
        // with a two-byte payload.
        std::atomic<int> closeCode{-1};
        WsTestServer server([&](WsPeer& peer) {
            peer.Upgrade();
            if (c.bytes.empty()) {
                peer.Hangup();
                return;
            }
            peer.Send(c.bytes);
            const WsFrame f = peer.ReadFrame();
            // The status is big-endian: 0x03 0xEA gives 3 * 256 + 234 = 1002. The casts stop a
            // signed char such as 0xEA from turning negative before the bytes are joined.
            closeCode = f.opcode == 8 && f.payload.size() == 2 ? (uint8_t(f.payload[0]) << 8) | uint8_t(f.payload[1]) : 0;
        });
        // Earlier cases share this list and the log; leftovers would spoil the check for no events
        // or satisfy the wait too early.
        events().clear();
        log.clear();
        const double socket = call("network_create_socket", {6});
        ASSERT_EQ(call("network_connect_raw", {socket, url(server).c_str(), 0}), 0) << log;
        ASSERT_TRUE(pump_until([&] { return logged("Lost connection to 127.0.0.1"); })) << log;
        EXPECT_EQ(send_raw(socket, "x"), -1);
        EXPECT_TRUE(events().empty()) << "nothing is delivered";
        // The script stores closeCode before it finishes, so the comparison below must come after
        // this wait.
        ASSERT_TRUE(pump_until([&] { return server.Finished() == 1; }));
        // In the hang-up case the script returns before it reads a frame, which leaves closeCode
        // at -1 with nothing to compare.
        if (c.close_code != 0) {
            EXPECT_EQ(closeCode, c.close_code);
        }
        call("network_destroy", {socket});
    }
}

TEST_F(WebSocketClientTest, UpgradeRefusedWithoutStatus101AndTheRightAccept)
{
    // A good status is not enough. The wrong accept value is well formed, but belongs to the
    // sample key of the server tests and not to the key this client sent.
    const struct {
        const char* what;
        std::string response;
        const char* message;
    } cases[] = {
        {"status 200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "Bad response (error code 200)"},
        {"a wrong accept value",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         "WebSocket upgrade failed"},
        {"no accept value", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         "WebSocket upgrade failed"},
    };
    g_network_async_connect = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WsTestServer server([&](WsPeer& peer) {
            peer.Upgrade(c.response);
            peer.ReadFrame();  // holds the connection until the client drops it
        });
        events().clear();
        log.clear();
        const double socket = call("network_create_socket", {6});
        // The asynchronous call returns the socket id and no verdict; the refusal arrives later as
        // an event of type 4 with succeeded 0.
        EXPECT_EQ(call("network_connect_raw_async", {socket, url(server).c_str(), 0}), socket);
        ASSERT_TRUE(pump_until([] { return !events().empty(); }));
        EXPECT_EQ(events()[0].type, 4);
        EXPECT_EQ(events()[0].succeeded, 0);
        EXPECT_TRUE(logged(c.message)) << log;
        call("network_destroy", {socket});
    }
}

TEST_F(WebSocketClientTest, ClientDeletedWhileConnectingIsJoinedFirst)
{
    WsTestServer server([](WsPeer& peer) {
        // Reading the request without answering keeps the client connecting for as long as the
        // test wants.
        peer.ReadHead();  // never answers
        peer.ReadFrame();
    });
    WebSocketURL address;
    ASSERT_TRUE(address.parse(url(server).c_str(), 0));
    for (int k = 0; k < 5; ++k) {
        WebSocketClient* client = WebSocketClient_Create(7, address);
        ASSERT_NE(client, nullptr);
        // 0 means still undecided; an established connection gives 1, as in the test of queued
        // sends.
        EXPECT_EQ(client->WaitForConnection(0), 0);
        EXPECT_FALSE(client->Send(reinterpret_cast<const uint8_t*>("x"), 1, false)) << "nothing is queued while connecting";
        // Rounds 0, 2 and 4 delete at once, rounds 1 and 3 after 5 ms, so the deletion meets the
        // connection attempt at different stages.
        if (k % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Nothing is asserted afterwards: a crash or a hang in the destructor is what would fail
        // here.
        delete client;
    }
}

TEST_F(WebSocketClientTest, QueuedSendsGoOutOneByOneFromLaterReceives)
{
    std::mutex lock;
    std::vector<WsFrame> got;
    std::atomic<bool> go{false};
    WsTestServer server([&](WsPeer& peer) {
        peer.Upgrade();
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // ReadFrame() gives opcode -1 once the connection has ended, which ends the loop.
        for (WsFrame f = peer.ReadFrame(); f.opcode >= 0; f = peer.ReadFrame()) {
            std::lock_guard<std::mutex> hold(lock);
            got.push_back(f);
        }
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    };
    WebSocketURL address;
    ASSERT_TRUE(address.parse(url(server).c_str(), 0));
    std::unique_ptr<WebSocketClient> client(WebSocketClient_Create(3, address));
    ASSERT_EQ(client->WaitForConnection(2000), 1);
    // The first message is larger than the connection's buffers take while the server is not
    // reading, so the other two are sent while it is still being written.
    const std::string big(24 << 20, 'a');
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>("abc");
    EXPECT_TRUE(client->Send(reinterpret_cast<const uint8_t*>(big.data()), uint32_t(big.size()), true));
    // Sends "b" as binary and, on the next line, "c" as text. With the flags alternating, a queued
    // message that took its neighbour's flag would show up below.
    EXPECT_TRUE(client->Send(bytes + 1, 1, false));
    EXPECT_TRUE(client->Send(bytes + 2, 1, true));
    // Only now does the server start to read, after all three sends have been accepted.
    go = true;
    ASSERT_TRUE(pump_until([&] { return count() == 1; }, 10000));
    pump_for(50);
    EXPECT_EQ(count(), 1u) << "the next message waits for a Receive";
    const uint8_t* message;
    int32_t size;
    bool text;
    ASSERT_TRUE(pump_until([&] {
        // Called for its side effect: each call may start the next queued message. What it returns
        // does not matter here.
        client->Receive(&message, &size, &text);
        return count() == 3;
    }));
    std::lock_guard<std::mutex> hold(lock);
    const std::pair<std::string, int> expected[] = {{big, 1}, {"b", 2}, {"c", 1}};
    for (size_t k = 0; k < 3; ++k) {
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the whole 24 MiB payload on a
        // mismatch.
        EXPECT_TRUE(got[k].payload == expected[k].first) << k;
        EXPECT_EQ(got[k].opcode, expected[k].second) << "each with its own text flag";
    }
}

// The server holds a self-signed certificate for 127.0.0.1 and no other name.
class SecureWebSocketClientTest : public WebSocketClientTest {
protected:
    void SetUp() override
    {
        WebSocketClientTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // certificate.
        ASSERT_TRUE(certificate_.Make());
    }
    void TearDown() override
    {
        certificate_.Remove();
        WebSocketClientTest::TearDown();
    }
    test_tls::SelfSignedCertificate certificate_;
};

TEST_F(SecureWebSocketClientTest, OnlyATrustedCertificateForTheRightNameConnects)
{
    WsTestServer server([](WsPeer& peer) {
        peer.Upgrade();
        peer.Echo();
    }, certificate_.Certificate(), certificate_.Key());
    g_network_async_connect = true;
    const double socket = call("network_create_socket", {7});
    // Gives 1 or 0 as reported by the event, and -1 when no event came, so that silence is not
    // taken for a refusal.
    const auto connect = [&](const std::string& address) {
        events().clear();
        EXPECT_EQ(call("network_connect_raw_async", {socket, address.c_str(), 0}), socket);
        EXPECT_TRUE(pump_until([] { return !events().empty(); }, 5000));
        return events().empty() ? -1.0 : events()[0].succeeded;
    };
    EXPECT_EQ(connect(url(server, "wss")), 0) << "an untrusted certificate is refused";
    EXPECT_TRUE(logged("Error opening WebSocket connection")) << log;
    // OpenSSL takes its default trusted certificates from the file this variable names. It is set
    // after the first attempt, which needs the certificate to be unknown.
    setenv("SSL_CERT_FILE", certificate_.Certificate().c_str(), 1);
    // The certificate is trusted by now, so only the name can cause this refusal.
    EXPECT_EQ(connect(url(server, "wss", "localhost")), 0) << "the certificate does not name localhost";
    EXPECT_EQ(connect(url(server, "wss")), 1) << log;
    // Drops the connect event, so that the next wait ends on the echo.
    events().clear();
    EXPECT_EQ(send_raw(socket, "over tls"), 8);
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].bytes, "over tls");
}

}  // namespace
}  // namespace net_test
