// WebSocket servers: the upgrade request and its answer, client frames into messages, ping and
// pong, and the refusals.
#include "net/websocket_client.h"
#include "net_fixture.h"

namespace net_test {
namespace {

// Plays the client by hand over plain sockets against servers opened through the network builtins.
// request() writes the upgrade text with a fixed key, so the right answer is fixed too; upgraded()
// sends it and reads the answer's head, and frame() then builds the masked frames that follow. The
// tests pump the runner between steps and check events, log and raw bytes. On a raw server the
// connection itself is the first event, so messages start at index 1.
std::string request(const std::string& upgrade = "websocket", const std::string& connection = "Upgrade",
                    const std::string& names = "")
{
    const bool lower = names == "lower";
    return std::string("GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\n") + (lower ? "upgrade: " : "Upgrade: ") + upgrade +
           "\r\n" + (lower ? "connection: " : "Connection: ") + connection + "\r\n" +
           (lower ? "sec-websocket-key: " : "Sec-WebSocket-Key: ") +
           "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A masked client frame.
std::string frame(uint8_t first, const std::string& payload)
{
    // The caller gives the whole first byte, final bit and opcode together: 0x81 is a complete
    // text frame, 0x02 the start of a fragmented binary one.
    std::string f(1, char(first));
    if (payload.size() < 126) {
        f += char(0x80 | payload.size());
    } else {
        // The 16-bit length form, high byte first: 300 goes out as 0x01 0x2C. There is no 64-bit
        // form here, so payloads must stay below 65536 bytes.
        f += char(0x80 | 126);
        f += char(payload.size() >> 8);
        f += char(payload.size() & 0xFF);
    }
    // A fixed key is enough, since the server has to undo whatever key a frame carries.
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i) f += char(payload[i] ^ key[i % 4]);
    return f;
}

class WebSocketServerTest : public NetTest {
protected:
    // A connected client of a ws server (the upgrade answered); the answer through `answer`.
    int upgraded(const std::string& text, std::string* answer = nullptr)
    {
        const int fd = client(port);
        send_all(fd, text);
        const std::string got = read_until(fd, "\r\n\r\n");
        if (answer != nullptr) *answer = got;
        return fd;
    }
    int32_t port = free_port();
};

TEST_F(WebSocketServerTest, SampleKeyGetsTheKnownAcceptValue)
{
    ASSERT_GE(call("network_create_server_raw", {6, port, 4}), 0);
    std::string answer;
    upgraded(request(), &answer);
    // Compared as a whole, so a header added, dropped or reordered fails the test.
    EXPECT_EQ(answer,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].type, 1) << "a raw WebSocket server connects after the upgrade";
}

TEST_F(WebSocketServerTest, FramesBecomeMessagesAndPingsArePonged)
{
    ASSERT_GE(call("network_create_server_raw", {6, port, 4}), 0);
    const int fd = upgraded(request());
    send_all(fd, frame(0x81, "hello"));
    // The connection event and the message.
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].type, 3);
    EXPECT_EQ(events()[1].message_type, 2) << "text";
    EXPECT_EQ(events()[1].size, 5);
    EXPECT_EQ(events()[1].bytes, "hello") << "unmasked";

    send_all(fd, frame(0x89, "abcd"));
    // The literal is split after \x04 because the letters a to d are hex digits and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(read_bytes(fd, 6), std::string("\x8A\x04" "abcd", 6)) << "a 4-byte ping gets a 6-byte pong";

    // Three fragments and a frame split over two reads arrive as one message each.
    send_all(fd, frame(0x02, "one ") + frame(0x00, "two ") + frame(0x80, "three"));
    const std::string split = frame(0x82, std::string(300, 'z'));
    // Three bytes end inside the two-byte length field, so the server has to keep an incomplete
    // header until more arrives.
    send_all(fd, split.substr(0, 3));
    // Lets the server read the first piece by itself before the rest is sent.
    pump_for(30);
    send_all(fd, split.substr(3));
    ASSERT_TRUE(pump_until([] { return events().size() == 4; }));
    EXPECT_EQ(events()[2].bytes, "one two three");
    EXPECT_EQ(events()[2].message_type, 1);
    EXPECT_EQ(events()[3].bytes, std::string(300, 'z'));

    // The server's own sends are unmasked binary frames.
    const int32_t buffer = buffer_of("0123456789");
    EXPECT_EQ(call("network_send_packet", {events()[0].socket, buffer, 10}), 10);
    // 2 bytes of frame header, 12 of packet header and 10 of payload. The length byte 0x16 covers
    // the last two, 22 in all, and the payload starts at 2 + 12 = 14.
    const std::string sent = read_bytes(fd, 24);
    EXPECT_EQ(sent.substr(0, 2), std::string("\x82\x16", 2)) << "binary, 22 bytes: header and payload";
    EXPECT_EQ(sent.substr(14), "0123456789");
}

TEST_F(WebSocketServerTest, NonRawServerGreetsAndChecksTheLoginInMessages)
{
    ASSERT_GE(call("network_create_server", {6, port, 4}), 0);
    const int fd = upgraded(request());
    // 0x12 is 18: the 17 characters of the greeting and its closing zero byte, which the explicit
    // length keeps in the string.
    EXPECT_EQ(read_bytes(fd, 20), "\x82\x12" + std::string("VN:Kadmir-Connect\0", 18));
    send_all(fd, frame(0x82, login_answer()));
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].type, 1);
    // A frame header of 2 bytes and an acknowledgement of 12, hence the length byte 0x0C.
    EXPECT_EQ(read_bytes(fd, 14).substr(0, 2), std::string("\x82\x0C", 2)) << "the acknowledgement as a message";
    send_all(fd, frame(0x82, framed("in a message")));
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].bytes, "in a message");
}

TEST_F(WebSocketServerTest, UpgradeIsGatheredAcrossReadsWithNamesInAnyCase)
{
    ASSERT_GE(call("network_create_server_raw", {6, port, 4}), 0);
    const int fd = client(port);
    // Here "Upgrade" is one entry of a list and the header names are in lower case; both must be
    // accepted.
    const std::string text = request("websocket", "keep-alive, Upgrade", "lower");
    // The first 20 bytes are exactly the request line with its line break, so the first read
    // brings no header at all.
    send_all(fd, text.substr(0, 20));
    pump_for(30);
    send_all(fd, text.substr(20) + frame(0x81, "right behind"));
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[0].type, 1);
    EXPECT_EQ(events()[1].bytes, "right behind") << "a frame in the same read as the request's end";
}

TEST_F(WebSocketServerTest, RefusedUpgradesAreLoggedAndDropped)
{
    ASSERT_GE(call("network_create_server_raw", {6, port, 8}), 0);
    // The first row differs from a good request only in the case of one letter: header names may
    // vary in case, but this value may not. The POST row is refused for its first line, before its
    // missing headers matter.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {request("webSocket"), "'Upgrade' is not 'websocket'"},
        {request("websocket", "keep-alive"), "'Connection' does not contain 'Upgrade'"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
    };
    for (const auto& c : cases) {
        log.clear();
        const int fd = client(port);
        send_all(fd, c.text);
        bool eof = false;
        // Nothing is expected to arrive; the read serves to see the server end the connection.
        read_bytes(fd, 1, &eof);
        EXPECT_TRUE(eof) << c.reason;
        EXPECT_NE(log.find(std::string("WS handshake failed (") + c.reason + ").\n"), std::string::npos) << log;
    }
    pump_for(30);
    EXPECT_TRUE(events().empty()) << "a refused upgrade posts nothing";
}

TEST_F(WebSocketServerTest, OversizedFrameClosesWith1009)
{
    ASSERT_GE(call("network_create_server_raw", {6, port, 4}), 0);
    const int fd = upgraded(request());
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    // 0xFF is the mask bit with the marker 127, which announces an eight-byte length.
    std::string huge = "\x82\xFF";
    // The low 32 bits of this length are all zero, so a server that cut it to 32 bits would take
    // the frame for an empty one. The explicit 8 keeps the zero bytes in the string.
    huge += std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8);  // 4 GiB announced
    huge += std::string("\x11\x22\x33\x44", 4);
    send_all(fd, huge);
    bool eof = false;
    // Asks for more than the four bytes expected, so that anything sent after the close frame
    // would show. No payload was sent, so the header alone must cause the refusal.
    const std::string got = read_bytes(fd, 64, &eof);
    EXPECT_EQ(got, std::string("\x88\x02\x03\xF1", 4)) << "close, status 1009";
    EXPECT_TRUE(eof);
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].type, 2);
}

TEST_F(WebSocketServerTest, AServersClientGivenToConnectIsNotFreedUnderTheWait)
{
    // network_connect accepts any socket id, a server's client included. While a connection
    // waits the servers are served, and this client's peer has gone: the wait must not go on
    // with a client that the server freed meanwhile.
    WebSocketClient_SetFactory(WebSocketClient_CreateSystem);
    ASSERT_GE(call("network_create_server_raw", {6, port, 4}), 0);
    const int fd = upgraded(request());
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    const double clientId = events()[0].socket;
    platform::socket_close(fd);
    // The closed descriptor leaves the list at once, since the system may give its number to the
    // next socket created.
    fds.pop_back();
    const int silent = platform::socket_create(false);  // accepts, never answers the upgrade
    fds.push_back(silent);
    platform::socket_bind(silent, loopback(), 0);
    // Listening is enough for the system to complete TCP connections, so the client gets as far as
    // its upgrade request and then waits.
    platform::socket_listen(silent, 4);
    call("network_set_config", {0, 300});
    // The socket was bound to port 0, which lets the system choose, so the real port has to be
    // asked for.
    const std::string target = "ws://127.0.0.1:" + std::to_string(platform::socket_local_port(silent)) + "/";
    EXPECT_EQ(call("network_connect", {clientId, target.c_str(), 0}), -1);
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].type, 2) << "the client's disconnection is still reported";
}

}  // namespace
}  // namespace net_test
