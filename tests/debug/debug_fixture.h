// The debugger link's tests: the runner's debug server on 127.0.0.1 and a small debugger client of
// the test that speaks the packets over a real socket. The world of the instance tests is under
// it (collector, global object, the world's instance interface); the link is served by
// Debug_FrameUpdate while the client waits for its replies.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_link.h"
#include "debug/debug_state.h"
#include "debug/debug_wire.h"
#include "net/net_log.h"
#include "net/net_state.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "world/instance_fixture.h"

namespace debug_test {

inline std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string s32(int32_t v) { return u32(uint32_t(v)); }
inline std::string u64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
inline std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
inline std::string text(const std::string& s) { return u32(uint32_t(s.size() + 1)) + s + std::string(1, '\0'); }

// A request packet: {0xBE11C0DE, 44, whole length, command} and the payload.
inline std::string packet(uint32_t command, const std::string& payload = {})
{
    return u32(0xBE11C0DE) + u32(44) + u32(uint32_t(16 + payload.size())) + u32(command) + payload;
}

class DebugLinkTest : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        link_reset();
        Clock_Init();
        net::set_log_tap(&log);
        port = debug::Debug_StartServer(0);
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        if (fd >= 0) platform::socket_close(fd);
        link_reset();
        WorldTest::TearDown();
    }
    static void link_reset()
    {
        debug::reset_state();
        net::reset_state();
    }

    // Serves the link until `done` holds or two seconds pass.
    static bool serve_until(const std::function<bool()>& done, int32_t ms = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            debug::Debug_FrameUpdate();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Connects the test's debugger: greeting, login, and the link reports it connected.
    void connect()
    {
        fd = platform::socket_create(false);
        uint32_t loopback = 0;
        platform::socket_parse_dotted("127.0.0.1", &loopback);
        ASSERT_EQ(platform::socket_connect(fd, loopback, uint16_t(port)), 0);
        ASSERT_EQ(read_exactly(18).size(), 18u) << "the server's greeting";
        send(u32(0xCAFEBABE) + u32(0xDEADB00B) + u32(16) + u32(0));
        ASSERT_EQ(read_exactly(12).size(), 12u) << "the login acknowledgement";
        ASSERT_TRUE(serve_until([] { return debug::Debug_IsConnected(); }));
    }

    void send(const std::string& bytes)
    {
        ASSERT_EQ(platform::socket_send(fd, bytes.data(), bytes.size()), int64_t(bytes.size()));
    }

    // Reads `n` bytes while serving the link (fewer on time-out or close).
    std::string read_exactly(size_t n, int32_t ms = 2000)
    {
        std::string got;
        serve_until(
            [&] {
                char chunk[65536];
                while (got.size() < n) {
                    const int64_t r = platform::socket_recv(fd, chunk, std::min(sizeof chunk, n - got.size()), true);
                    if (r <= 0) break;
                    got.append(chunk, size_t(r));
                }
                return got.size() >= n;
            },
            ms);
        return got;
    }

    // One whole reply: {magic, size, ...}; empty when none came.
    std::string reply(int32_t ms = 2000)
    {
        std::string head = read_exactly(8, ms);
        if (head.size() < 8) return head;
        uint32_t size = 0;
        std::memcpy(&size, head.data() + 4, 4);
        if (size < 8) return head;
        return head + read_exactly(size - 8);
    }

    // Sends a request and returns its reply.
    std::string ask(uint32_t command, const std::string& payload = {})
    {
        send(packet(command, payload));
        return reply();
    }

    std::string log;
    int fd = -1;
    int32_t port = -1;
};

// Reads a reply's fields in order.
struct ReplyReader {
    explicit ReplyReader(std::string bytes)
        : copy(std::move(bytes)), r(reinterpret_cast<const uint8_t*>(copy.data()), int32_t(copy.size()))
    {
    }
    std::string copy;  // the reader's bytes (the caller's may be a temporary)
    debug::WireReader r;
    uint32_t u32() { return r.u32(); }
    int32_t s32() { return r.s32(); }
    uint64_t u64() { return r.u64(); }
    float f32()
    {
        const uint32_t w = r.u32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    double f64() { return r.f64(); }
    std::string text() { return r.text(); }
};

}  // namespace debug_test
