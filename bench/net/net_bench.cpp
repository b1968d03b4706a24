// Loopback throughput of the runner's networking against raw sockets, in one run: framed TCP
// (network_send_packet to the game's own server, each packet a networking event with its buffer)
// against send/recv of the same sizes, and reliable UDP (network_send_udp between two game sockets
// with reliable UDP on) against sendto/recvfrom. Both sides of each pair run in this thread, in
// batches: send a batch, then read until all of it arrived. Prints each rate and the ratio.
//
//   net_bench [seconds per comparison, default 2]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/data_state.h"
#include "data/ds_map.h"
#include "net/net_state.h"
#include "net/network_builtins.h"
#include "net/qx_socket.h"
#include "net/socket_table.h"
#include "platform/socket.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"

namespace {

int64_t g_bytes = 0;    // payload bytes delivered as events
int64_t g_packets = 0;  // data events
double g_seconds = 2.0;

void count(int32_t map, int32_t buffer)
{
    if (IBuffer* b = BufferManager_GetBuffer(buffer)) {
        g_bytes += b->size;
        ++g_packets;
    }
    DsMap_DestroyByIndex(map);
    BufferManager_DeleteBuffer(buffer);
}
void post_map(int32_t map, int32_t) { count(map, -1); }
void post_map_and_buffer(int32_t map, int32_t buffer, int32_t) { count(map, buffer); }

double call(const char* name, std::vector<RValue> args)
{
    int32_t index = -1;
    if (!Function_LookupByName(name, &index)) std::abort();
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(nullptr, nullptr, result, int32_t(pointers.size()), index, pointers.data());
    for (RValue& a : args) RValue_Release(&a);
    return result.real;
}
RValue num(double v) { return RValue_MakeReal(v); }
RValue str(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

uint32_t loopback()
{
    uint32_t a = 0;
    platform::socket_parse_dotted("127.0.0.1", &a);
    return a;
}

int32_t free_port(bool udp)
{
    const int fd = platform::socket_create(udp);
    platform::socket_bind(fd, loopback(), 0);
    const int32_t port = platform::socket_local_port(fd);
    platform::socket_close(fd);
    return port;
}

// Runs batches for `seconds`; `batch` sends one batch and waits for it. Returns units per second
// (the units `batch` returns).
double rate(const std::function<int64_t()>& batch, double seconds)
{
    for (int k = 0; k < 3; ++k) batch();  // warm-up
    int64_t units = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        units += batch();
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return double(units) / elapsed;
}

// The machine is shared: the two sides take turns in short rounds, and each keeps its best round,
// so that a burst of load elsewhere does not land on one side only.
void compare(const std::function<int64_t()>& runner, const std::function<int64_t()>& raw, double* runnerRate,
             double* rawRate)
{
    constexpr int kRounds = 5;
    *runnerRate = *rawRate = 0;
    for (int k = 0; k < kRounds; ++k) {
        *rawRate = std::max(*rawRate, rate(raw, g_seconds / kRounds));
        *runnerRate = std::max(*runnerRate, rate(runner, g_seconds / kRounds));
    }
}

// ---- raw baselines ----

struct RawTcp {
    int client = -1, server = -1;
    std::vector<char> in = std::vector<char>(1 << 20);
    RawTcp()
    {
        const int listener = platform::socket_create(false);
        platform::socket_bind(listener, loopback(), 0);
        platform::socket_listen(listener, 1);
        client = platform::socket_create(false);
        platform::socket_connect(client, loopback(), uint16_t(platform::socket_local_port(listener)));
        char text[16];
        int32_t port;
        while ((server = platform::socket_accept(listener, text, &port)) < 0) {
        }
        platform::socket_close(listener);
        platform::socket_set_nodelay(client, true);
        platform::socket_set_nonblocking(client, true);
    }
    ~RawTcp()
    {
        platform::socket_close(client);
        platform::socket_close(server);
    }
    // Sends `count` messages of `size` bytes and reads until they all arrived.
    void exchange(const std::vector<char>& message, int32_t count)
    {
        const int64_t total = int64_t(message.size()) * count;
        int64_t sent = 0, got = 0;
        while (got < total) {
            while (sent < total) {
                const size_t at = size_t(sent % int64_t(message.size()));
                const int64_t n = platform::socket_send(client, message.data() + at, message.size() - at);
                if (n <= 0) break;
                sent += n;
            }
            const int64_t r = platform::socket_recv(server, in.data(), in.size(), true);
            if (r > 0) got += r;
        }
    }
};

struct RawUdp {
    int a = platform::socket_create(true), b = platform::socket_create(true);
    uint16_t port = 0;
    RawUdp()
    {
        platform::socket_bind(b, loopback(), 0);
        port = uint16_t(platform::socket_local_port(b));
    }
    ~RawUdp()
    {
        platform::socket_close(a);
        platform::socket_close(b);
    }
    void exchange(const std::vector<char>& datagram, int32_t count)
    {
        char in[2048];
        char text[16];
        int32_t from = 0;
        for (int32_t k = 0; k < count; ++k) platform::socket_sendto(a, loopback(), port, datagram.data(), datagram.size());
        for (int32_t got = 0; got < count;)
            if (platform::socket_recvfrom(b, in, sizeof in, text, &from) > 0) ++got;
    }
};

// ---- the runner's paths ----

struct FramedTcp {
    double socket = -1;
    int32_t buffer = -1;
    explicit FramedTcp(int32_t size)
    {
        const int32_t port = free_port(false);
        call("network_create_server", {num(0), num(port), num(4)});
        socket = call("network_create_socket", {num(0)});
        // Asynchronous, so that the game socket stays non-blocking and a send the kernel cannot
        // take at once waits in the socket's queue.
        call("network_connect_async", {num(socket), str("127.0.0.1"), num(port)});
        while (g_packets == 0 && Socket_Slot(int32_t(socket))->socket->Busy()) Network_Process();
        for (int k = 0; k < 100; ++k) Network_Process();
        buffer = BufferManager_CreateBuffer(size, buffer_fixed, 1);
    }
    void exchange(int32_t size, int32_t count)
    {
        const int64_t target = g_bytes + int64_t(size) * count;
        for (int32_t k = 0; k < count; ++k) call("network_send_packet", {num(socket), num(buffer), num(size)});
        while (g_bytes < target) Network_Process();
    }
};

struct ReliableUdp {
    double a = -1, b = -1;
    int32_t port = 0;
    int32_t buffer = -1;
    explicit ReliableUdp(int32_t size)
    {
        port = free_port(true);
        b = call("network_create_socket_ext", {num(1), num(port)});
        a = call("network_create_socket", {num(1)});
        call("network_set_config", {num(2), num(a)});
        call("network_set_config", {num(2), num(b)});
        buffer = BufferManager_CreateBuffer(size, buffer_fixed, 1);
    }
    void exchange(int32_t count)
    {
        const int64_t target = g_packets + count;
        for (int32_t k = 0; k < count; ++k)
            call("network_send_udp", {num(a), str("127.0.0.1"), num(port), num(buffer), num(BufferManager_GetBuffer(buffer)->size)});
        while (g_packets < target) Network_Process();
    }
};

void report(const char* what, const char* unit, double runner, double raw, double target)
{
    std::printf("%-34s runner %12.0f %s/s   raw %12.0f %s/s   ratio %5.1f%%   (target %.0f%%)\n", what, runner, unit,
                raw, unit, 100.0 * runner / raw, target);
}

// Compares the two sides and prints the rates and the ratio.
void measure(const char* what, const char* unit, double target, const std::function<int64_t()>& runner,
             const std::function<int64_t()>& raw)
{
    double runnerRate = 0, rawRate = 0;
    compare(runner, raw, &runnerRate, &rawRate);
    report(what, unit, runnerRate, rawRate, target);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) g_seconds = std::atof(argv[1]);
    runtime::reset_state();
    Clock_Init();
    Variable_InitTables(4, 16);
    Network_RegisterBuiltins();
    Buffer_RegisterBuiltins();
    net::set_event_poster({post_map, post_map_and_buffer});

    // Framed TCP in bytes at 64 KiB and in packets at 256 bytes; reliable UDP in datagrams.
    const auto framed_tcp = [](const char* what, const char* unit, int32_t size, int32_t batch, bool bytes,
                               double target) {
        const std::vector<char> message(size_t(size), 'm');
        const int64_t units = bytes ? int64_t(size) * batch : batch;
        RawTcp raw;
        FramedTcp framed(size);
        measure(what, unit, target, [&] { framed.exchange(size, batch); return units; },
                [&] { raw.exchange(message, batch); return units; });
    };
    framed_tcp("framed TCP, 64 KiB packets", "B", 64 * 1024, 4, true, 40);
    framed_tcp("framed TCP, 256-byte packets", "pkt", 256, 32, false, 30);
    {
        const int32_t size = 1024, batch = 32;
        const std::vector<char> datagram(size_t(size), 'd');
        RawUdp raw;
        ReliableUdp reliable(size);
        measure("reliable UDP, 1 KiB datagrams", "dgram", 30, [&] { reliable.exchange(batch); return int64_t(batch); },
                [&] { raw.exchange(datagram, batch); return int64_t(batch); });
    }
    net::reset_state();
    data::reset_state();
    runtime::reset_state();
    return 0;
}
