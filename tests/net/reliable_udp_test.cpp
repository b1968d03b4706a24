// Reliable UDP between a game socket and a peer of the test: checksums, repeats, acknowledgements
// and resends, on a clock the test moves.
#include <atomic>

#include "net/reliable_udp.h"
#include "net_fixture.h"
#include "runtime/hash.h"

namespace net_test {
namespace {

// Builds a datagram as a peer would send it: the CRC in bytes 0 to 3, the type in byte 4, three
// zero bytes, the id in bytes 8 to 11, then the payload. The CRC covers everything from byte 4 on,
// so it is written last, over a zero placeholder. For datagram(1, 8, "once") that is 16 bytes, 12
// of them summed.
std::string datagram(uint8_t type, uint32_t id, const std::string& payload)
{
    std::string d = u32(0) + std::string(1, char(type)) + std::string(3, '\0') + u32(id) + payload;
    const uint32_t crc = Crc32_Compute(d.data() + 4, int32_t(d.size() - 4));
    std::memcpy(d.data(), &crc, 4);
    return d;
}

// Copies the value out because the offset need not be aligned for a uint32_t. Nothing is
// bounds-checked: the caller must know that four bytes exist at `at`.
uint32_t word(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class ReliableUdpTest : public NetTest {
protected:
    // The manual clock is installed after the base set-up, which runs Clock_Init, and before the
    // socket exists, so the test's time is in force from the socket's first packet.
    void SetUp() override
    {
        NetTest::SetUp();
        runtime::set_manual_clock(&now);
        socket = call("network_create_socket_ext", {1, port});
        ASSERT_GE(socket, 0);
        call("network_set_config", {2, socket});
        peer = udp_peer();
    }
    void TearDown() override
    {
        NetTest::TearDown();
        // The clock was given the address of `now`, a member of this fixture, so it has to be
        // detached before the fixture is destroyed.
        runtime::set_manual_clock(nullptr);
    }
    // Binding to port 0 makes the system pick a port at once, so socket_local_port can name it
    // before the peer has sent anything. TearDown closes the descriptor through `fds`.
    int udp_peer()
    {
        const int fd = platform::socket_create(true);
        platform::socket_bind(fd, loopback(), 0);
        fds.push_back(fd);
        return fd;
    }
    void send_from(int fd, const std::string& bytes)
    {
        ASSERT_EQ(platform::socket_sendto(fd, loopback(), uint16_t(port), bytes.data(), bytes.size()),
                  int64_t(bytes.size()));
    }
    // The datagrams that reach a peer while the runner's sockets are served for `ms`.
    std::vector<std::string> received(int fd, int32_t ms = 100)
    {
        std::vector<std::string> out;
        // The callback always returns false, so pumping lasts the full `ms`. That is real time:
        // `now` stands still meanwhile, and a resend comes due only through advance_seconds.
        pump_until(
            [&] {
                char d[2048];
                char text[16];
                int32_t from = 0;
                int64_t n;
                while ((n = platform::socket_recvfrom(fd, d, sizeof d, text, &from)) >= 0) out.emplace_back(d, size_t(n));
                return false;
            },
            ms);
        return out;
    }
    // `now` counts microseconds, so 2.9 adds 2,900,000. This moves the clock only; a packet that
    // has come due goes out when the sockets are pumped next.
    void advance_seconds(double s) { now += int64_t(s * 1e6); }

    std::atomic<int64_t> now{1000000};
    int32_t port = free_port(true);
    double socket = -1;
    int peer = -1;
};

TEST_F(ReliableUdpTest, DamagedAndRepeatedDatagramsAreDropped)
{
    std::string bad = datagram(1, 7, "payload");
    // Byte 14 is the third payload byte, after the 12 of the header. Type and id stay intact, so
    // only the checksum can give the damage away.
    bad[14] ^= 0x01;
    send_from(peer, bad);
    send_from(peer, datagram(1, 8, "once"));
    send_from(peer, datagram(1, 8, "once"));
    send_from(peer, "abc");  // shorter than any header
    pump_for(100);
    const std::string expected = "RELY: crc on incoming packet from 127.0.0.1:" +
                                 std::to_string(platform::socket_local_port(peer)) + " does not match, discarding!\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("Already received packet 8 from 127.0.0.1:"), std::string::npos);
    ASSERT_EQ(events().size(), 1u) << "the replay arrives once, the damaged and short ones not at all";
    EXPECT_EQ(events()[0].bytes, "once");
    EXPECT_EQ(events()[0].port, platform::socket_local_port(peer));
}

// The manual clock does not move in this test, so it is the number of packets, not elapsed time,
// that brings the acknowledgement out.
TEST_F(ReliableUdpTest, RingOf254IsAcknowledgedAtOnceInOnePacket)
{
    for (uint32_t id = 100; id < 100 + 254; ++id) {
        send_from(peer, datagram(1, id, "p"));
        if (id % 32 == 0) pump_for(5);  // keep the socket's receive queue short
    }
    const std::vector<std::string> acks = received(peer, 300);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].size(), 1028u) << "12 header bytes and 254 ids";
    EXPECT_EQ(acks[0][4], 2) << "an acknowledgement";
    EXPECT_EQ(word(acks[0], 12), 100u);
    // The last id sits at 12 + 4 * 253 = 1024 and is 100 + 253 = 353, so the ids are listed in the
    // order they were sent.
    EXPECT_EQ(word(acks[0], 12 + 4 * 253), 353u);
    EXPECT_EQ(events().size(), 254u);
}

TEST_F(ReliableUdpTest, OnlyTheRightSenderCancelsAResend)
{
    const int32_t buffer = buffer_of("0123456789");
    const int32_t peerPort = platform::socket_local_port(peer);
    // The result counts the payload only; the datagram on the wire is 12 + 10 = 22 bytes.
    EXPECT_EQ(call("network_send_udp", {socket, "127.0.0.1", peerPort, buffer, 10}), 10);
    std::vector<std::string> got = received(peer);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 22u);
    EXPECT_EQ(got[0].substr(12), "0123456789");
    const uint32_t id = word(got[0], 8);
    EXPECT_NE(id, 0u);

    // The acknowledgement from another port of the same host cancels nothing.
    const int other = udp_peer();
    // Checksum and acknowledged id are both right here; only the sender's port is wrong. A check
    // on the id or the host address alone would cancel the resend.
    send_from(other, datagram(2, 5000, u32(id)));
    pump_for(50);
    EXPECT_EQ(net::reliable_pending_count(), 1);
    // The two steps straddle the deadline: 2.9 s is just short of 3 s, and 2.9 + 0.2 = 3.1 s is
    // just past it.
    advance_seconds(2.9);
    EXPECT_TRUE(received(peer, 50).empty()) << "not yet due";
    advance_seconds(0.2);
    got = received(peer);
    ASSERT_EQ(got.size(), 1u) << "resent at 3 s";
    EXPECT_EQ(got[0].substr(12), "0123456789");

    // (By now the runner also waits for an acknowledgement of its own acknowledgement to `other`.)
    const int32_t waiting = net::reliable_pending_count();
    send_from(peer, datagram(2, 5001, u32(id)));
    pump_for(50);
    EXPECT_EQ(net::reliable_pending_count(), waiting - 1) << "the peer's own acknowledgement cancels it";
    // Another full interval passes, so a packet still pending would show up here as a datagram of
    // type 1. No datagram at all passes too.
    advance_seconds(3.1);
    for (const std::string& d : received(peer)) EXPECT_EQ(d[4], 2) << "only acknowledgements follow";
}

// A packet still waiting for its acknowledgement goes with its socket: it is not sent again
// through the socket that takes the freed id next (here a TCP connection, whose stream it would
// join).
TEST_F(ReliableUdpTest, AWaitingPacketGoesWithItsSocket)
{
    const int32_t buffer = buffer_of("0123456789");
    EXPECT_EQ(call("network_send_udp", {socket, "127.0.0.1", platform::socket_local_port(peer), buffer, 10}), 10);
    ASSERT_EQ(net::reliable_pending_count(), 1);
    call("network_destroy", {socket});
    EXPECT_EQ(net::reliable_pending_count(), 0);

    const int32_t tcpPort = free_port();
    const int listener = platform::socket_create(false);
    fds.push_back(listener);
    ASSERT_EQ(platform::socket_bind(listener, loopback(), uint16_t(tcpPort)), 0);
    ASSERT_EQ(platform::socket_listen(listener, 1), 0);
    // The accept below is polled from inside the pump; a blocking listener would stop
    // Network_Process from running and the connection from being served.
    platform::socket_set_nonblocking(listener, true);
    const double tcp = call("network_create_socket", {0});
    // The rest of the test means something only if the id is reused, hence an assertion that stops
    // it here.
    ASSERT_EQ(tcp, socket) << "the freed id is taken again";
    ASSERT_EQ(call("network_connect_raw", {tcp, "127.0.0.1", tcpPort}), 0);
    char text[16];
    int32_t from = 0;
    int accepted = -1;
    ASSERT_TRUE(pump_until([&] { return (accepted = platform::socket_accept(listener, text, &from)) >= 0; }));
    fds.push_back(accepted);
    // Past the 3 s after which the old packet would have been resent.
    advance_seconds(3.5);
    std::string stream;
    pump_until(
        [&] {
            char chunk[256];
            int64_t n;
            while ((n = platform::socket_recv(accepted, chunk, sizeof chunk, true)) > 0) stream.append(chunk, size_t(n));
            return false;
        },
        100);
    EXPECT_EQ(stream.size(), 0u) << "nothing of the old socket's packet reaches the new connection";
}

// Each peer has its own port and stays open until TearDown, so the senders are all distinct. Four
// more than the limit arrive, and the count must stop exactly at the limit.
TEST_F(ReliableUdpTest, PeerRecordsAreBounded)
{
    for (int32_t k = 0; k < kMaxReliablePeers + 4; ++k) {
        const int fd = udp_peer();
        send_from(fd, datagram(1, uint32_t(k + 1), "x"));
    }
    pump_for(200);
    EXPECT_EQ(net::reliable_peer_count(), kMaxReliablePeers);
}

}  // namespace
}  // namespace net_test
