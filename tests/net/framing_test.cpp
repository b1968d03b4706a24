// Framed packets on a TCP stream: several in one read, one over several reads, header bytes split
// across reads, and lengths past the limit.
#include "net_fixture.h"

namespace net_test {
namespace {

class FramingTest : public NetTest {
protected:
    // A client of a non-raw server, logged in.
    int logged_in_client()
    {
        const int fd = client(port);
        EXPECT_EQ(read_bytes(fd, 18).size(), 18u);
        send_all(fd, login_answer());
        const size_t before = events().size();
        EXPECT_TRUE(pump_until([&] { return events().size() > before; }));
        EXPECT_EQ(read_bytes(fd, 12).size(), 12u);
        return fd;
    }
    // The data events posted after the first `skip`.
    static std::vector<std::string> data_after(size_t skip)
    {
        std::vector<std::string> out;
        for (size_t k = skip; k < events().size(); ++k)
            if (events()[k].type == 3) out.push_back(events()[k].bytes);
        return out;
    }
    int32_t port = free_port();
};

TEST_F(FramingTest, PacketsAreCutOutOfTheStream)
{
    ASSERT_GE(call("network_create_server", {0, port, 4}), 0);
    const int fd = logged_in_client();
    const size_t base = events().size();

    send_all(fd, framed("first") + framed("second"));
    ASSERT_TRUE(pump_until([&] { return data_after(base).size() == 2; }));
    EXPECT_EQ(data_after(base), (std::vector<std::string>{"first", "second"})) << "two in one read, in order";

    const std::string whole = framed("split in three");
    for (const std::string& piece : {whole.substr(0, 5), whole.substr(5, 10), whole.substr(15)}) {
        send_all(fd, piece);
        pump_for(30);
    }
    ASSERT_TRUE(pump_until([&] { return data_after(base).size() == 3; }));
    pump_for(30);
    EXPECT_EQ(data_after(base).size(), 3u) << "delivered once, when its last byte came";
    EXPECT_EQ(data_after(base)[2], "split in three");

    // Five bytes of a header on a framed connection wait for the rest instead of going out raw.
    const std::string next = framed("after a split header");
    send_all(fd, next.substr(0, 5));
    pump_for(50);
    EXPECT_EQ(data_after(base).size(), 3u);
    send_all(fd, next.substr(5));
    ASSERT_TRUE(pump_until([&] { return data_after(base).size() == 4; }));
    EXPECT_EQ(data_after(base)[3], "after a split header");

    // Bytes that do not start a header are one raw packet as they stand.
    send_all(fd, "plain");
    ASSERT_TRUE(pump_until([&] { return data_after(base).size() == 5; }));
    EXPECT_EQ(data_after(base)[4], "plain");
}

TEST_F(FramingTest, RawConnectionsDeliverAHeaderPrefixAsItCame)
{
    ASSERT_GE(call("network_create_server_raw", {0, port, 4}), 0);
    const int fd = client(port);
    ASSERT_TRUE(pump_until([] { return events().size() == 1; }));
    send_all(fd, header(4).substr(0, 5));
    ASSERT_TRUE(pump_until([] { return events().size() == 2; }));
    EXPECT_EQ(events()[1].bytes, header(4).substr(0, 5));
}

TEST_F(FramingTest, AnnouncedLengthPastTheLimitClosesThatConnectionOnly)
{
    ASSERT_GE(call("network_create_server", {0, port, 4}), 0);
    const int good = logged_in_client();
    const int bad = logged_in_client();
    const size_t base = events().size();

    send_all(bad, header(0x80000000u) + "x");  // 2 GiB announced
    bool eof = false;
    read_bytes(bad, 1, &eof);
    EXPECT_TRUE(eof) << "the connection that announced it is closed";
    ASSERT_TRUE(pump_until([&] { return events().size() > base; }));
    EXPECT_EQ(events()[base].type, 2) << "and reported as gone";

    send_all(good, framed("still here"));
    ASSERT_TRUE(pump_until([&] { return !data_after(base).empty(); }));
    EXPECT_EQ(data_after(base)[0], "still here");

    // The limit is a setting; a debugger block shorter than its own header cannot be cut either.
    net::set_max_packet_size(8);
    const int small = logged_in_client();
    send_all(small, framed("nine byte"));
    eof = false;
    read_bytes(small, 1, &eof);
    EXPECT_TRUE(eof);
    net::set_max_packet_size(16 << 20);
    const int debug = logged_in_client();
    send_all(debug, u32(0xBE11C0DE) + u32(44) + u32(0));
    eof = false;
    read_bytes(debug, 1, &eof);
    EXPECT_TRUE(eof);
}

// A connection that ends with part of a packet held: the held bytes go with that connection, and
// the same socket connected again reads the new stream from its first byte.
TEST_F(FramingTest, BytesHeldFromAnEndedConnectionDoNotJoinTheNextOne)
{
    const int listener = platform::socket_create(false);
    fds.push_back(listener);
    ASSERT_EQ(platform::socket_bind(listener, loopback(), uint16_t(port)), 0);
    ASSERT_EQ(platform::socket_listen(listener, 2), 0);
    platform::socket_set_nonblocking(listener, true);
    auto accept_one = [&] {
        char text[16];
        int32_t peerPort = 0;
        int accepted = -1;
        EXPECT_TRUE(pump_until([&] { return (accepted = platform::socket_accept(listener, text, &peerPort)) >= 0; }));
        fds.push_back(accepted);
        return accepted;
    };
    const double socket = call("network_create_socket", {0});
    ASSERT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
    const int first = accept_one();
    send_all(first, header(100) + "abc");  // the start of a packet whose rest never comes
    pump_for(50);
    platform::socket_close(first);
    fds.pop_back();
    pump_for(20);
    // The old handle is still connected: the first try fails and closes it, the second connects.
    EXPECT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), -1);
    ASSERT_EQ(call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
    const int second = accept_one();
    send_all(second, framed("hi"));
    ASSERT_TRUE(pump_until([] { return !data_after(0).empty(); }));
    EXPECT_EQ(data_after(0), std::vector<std::string>{"hi"});
}

TEST_F(FramingTest, DatagramHeaderLengthIsClampedToTheBytesPresent)
{
    const double u = call("network_create_socket_ext", {1, port});
    ASSERT_GE(u, 0);
    const int peer = platform::socket_create(true);
    fds.push_back(peer);
    const std::string datagram = header(1000) + "abc";
    ASSERT_EQ(platform::socket_sendto(peer, loopback(), uint16_t(port), datagram.data(), datagram.size()),
              int64_t(datagram.size()));
    ASSERT_TRUE(pump_until([] { return !events().empty(); }));
    EXPECT_EQ(events()[0].size, 3);
    EXPECT_EQ(events()[0].bytes, "abc");
}

}  // namespace
}  // namespace net_test
