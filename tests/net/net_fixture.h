// The networking tests: real sockets on 127.0.0.1. The runner side is driven through the builtin
// table and Network_Process; the peers are plain sockets of the test (platform/socket.h), which
// write exactly the bytes a case needs. Events are captured as they are posted, with the bytes of
// their buffers, and the networking's log is read from its tap.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/data_state.h"
#include "data/ds_map.h"
#include "net/net_log.h"
#include "net/net_state.h"
#include "net/network_builtins.h"
#include "net/qx_socket.h"
#include "net/socket_table.h"
#include "platform/socket.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"

namespace net_test {

// One posted networking event: its numbers, its address text and its buffer's bytes.
struct Event {
    double type = -1, id = -1, socket = -1, port = -1, other_port = -1, size = -1, succeeded = -1;
    double message_type = -1;  // -1: the key is absent
    std::string ip;
    std::string bytes;
};

inline std::vector<Event>& events()
{
    static std::vector<Event> list;
    return list;
}

inline double number(const DsMap* map, const char* key)
{
    const RValue* v = map->FindValue(key);
    return v != nullptr ? v->real : -1;
}

inline void capture(int32_t map, int32_t buffer)
{
    const DsMap* m = DsMap_FromIndex(map);
    ASSERT_NE(m, nullptr);
    Event e;
    e.type = number(m, "type");
    e.id = number(m, "id");
    e.socket = number(m, "socket");
    e.port = number(m, "port");
    e.other_port = number(m, "other_port");
    e.size = number(m, "size");
    e.succeeded = number(m, "succeeded");
    e.message_type = number(m, "message_type");
    if (const RValue* ip = m->FindValue("ip")) e.ip = RValue_StringTextOrEmpty(ip);
    if (IBuffer* b = BufferManager_GetBuffer(buffer)) e.bytes.assign(reinterpret_cast<const char*>(b->data), size_t(b->size));
    events().push_back(e);
    DsMap_DestroyByIndex(map);
    BufferManager_DeleteBuffer(buffer);
}

inline void post_map(int32_t map, int32_t number)
{
    EXPECT_EQ(number, 68);
    capture(map, -1);
}
inline void post_map_and_buffer(int32_t map, int32_t buffer, int32_t number)
{
    EXPECT_EQ(number, 68);
    capture(map, buffer);
}

inline uint32_t loopback()
{
    uint32_t a = 0;
    platform::socket_parse_dotted("127.0.0.1", &a);
    return a;
}

// A port nothing listens on at the moment of the call.
inline int32_t free_port(bool udp = false)
{
    const int fd = platform::socket_create(udp);
    platform::socket_bind(fd, loopback(), 0);
    const int32_t port = platform::socket_local_port(fd);
    platform::socket_close(fd);
    return port;
}

// A blocking TCP connection of the test to the port.
inline int connect_to(int32_t port)
{
    const int fd = platform::socket_create(false);
    EXPECT_EQ(platform::socket_connect(fd, loopback(), uint16_t(port)), 0);
    return fd;
}

inline void send_all(int fd, const std::string& bytes)
{
    ASSERT_EQ(platform::socket_send(fd, bytes.data(), bytes.size()), int64_t(bytes.size()));
}

inline std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string header(uint32_t length) { return u32(0xDEADC0DE) + u32(12) + u32(length); }
inline std::string framed(const std::string& payload) { return header(uint32_t(payload.size())) + payload; }
inline std::string login_answer() { return u32(0xCAFEBABE) + u32(0xDEADB00B) + u32(16) + u32(0); }

// Serves the sockets (Network_Process) until `done` holds or two seconds pass; false on time-out.
inline bool pump_until(const std::function<bool()>& done, int32_t ms = 2000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Network_Process();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
// Serves the sockets for a while (to show that nothing happens).
inline void pump_for(int32_t ms) { pump_until([] { return false; }, ms); }

// Reads from a test socket while serving the runner's sockets: until `n` bytes came, the peer
// closed (eof set) or two seconds passed.
inline std::string read_bytes(int fd, size_t n, bool* eof = nullptr)
{
    std::string got;
    bool closed = false;
    pump_until([&] {
        char chunk[4096];
        for (;;) {
            const int64_t r = platform::socket_recv(fd, chunk, sizeof chunk, true);
            // An orderly close, or a reset: either way the runner ended the connection.
            if (r == 0 || (r < 0 && platform::socket_last_error() != platform::kSocketWouldBlock)) closed = true;
            if (r <= 0) break;
            got.append(chunk, size_t(r));
        }
        return got.size() >= n || closed;
    });
    if (eof != nullptr) *eof = closed;
    return got;
}

// Reads one byte at a time while serving the runner's sockets, up to and including `marker`.
inline std::string read_until(int fd, const std::string& marker)
{
    std::string got;
    pump_until([&] {
        char c;
        while (platform::socket_recv(fd, &c, 1, true) == 1) {
            got += c;
            if (got.size() >= marker.size() && got.compare(got.size() - marker.size(), marker.size(), marker) == 0)
                return true;
        }
        return false;
    });
    return got;
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        Clock_Init();
        Variable_InitTables(4, 16);
        Network_RegisterBuiltins();
        Buffer_RegisterBuiltins();
        net::set_event_poster({post_map, post_map_and_buffer});
        net::set_log_tap(&log);
    }
    void TearDown() override
    {
        for (int fd : fds) platform::socket_close(fd);
        reset();
    }
    void reset()
    {
        net::reset_state();
        data::reset_state();
        runtime::reset_state();
        events().clear();
        log.clear();
    }
    int client(int32_t port)
    {
        fds.push_back(connect_to(port));
        return fds.back();
    }

    struct Arg {
        RValue v = RValue_MakeUndefined();
        Arg(double d) : v(RValue_MakeReal(d)) {}                // NOLINT
        Arg(int i) : v(RValue_MakeReal(i)) {}                   // NOLINT
        Arg(const char* text) { RValue_InitString(&v, text); }  // NOLINT
        Arg(const Arg& o) { RValue_Copy(&v, &o.v); }
        Arg& operator=(const Arg&) = delete;
        ~Arg() { RValue_Release(&v); }
    };
    // Calls a builtin; its result as a real, its text through `text`, its error through `error`.
    static double call(const char* name, std::vector<Arg> args, std::string* error = nullptr,
                       std::string* text = nullptr)
    {
        int32_t index = -1;
        EXPECT_TRUE(Function_LookupByName(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (Arg& a : args) pointers.push_back(&a.v);
        RValue result = RValue_MakeUndefined();
        try {
            Builtin_CallByIndex(nullptr, nullptr, result, int32_t(pointers.size()), index, pointers.data());
        } catch (const QXVNLException& e) {
            if (error != nullptr) *error = e.Message();
            else ADD_FAILURE() << name << ": " << e.Message();
        }
        if (text != nullptr) *text = RValue_StringTextOrEmpty(&result);
        const double real = result.kind == KIND_REAL ? result.real : -9999;
        RValue_Release(&result);
        return real;
    }
    // A fixed buffer holding the bytes.
    static int32_t buffer_of(const std::string& bytes)
    {
        const int32_t id = BufferManager_CreateBuffer(int32_t(bytes.size()), buffer_fixed, 1);
        std::memcpy(BufferManager_GetBuffer(id)->data, bytes.data(), bytes.size());
        return id;
    }

    std::string log;
    std::vector<int> fds;
};

}  // namespace net_test
