// The debugger link's control and its packet dispatcher: the debug server, connection and
// disconnection, the frame update, the pause loop, the keep-alive thread, the event log and the
// output capture; ProcessDebugPacket with the reply builder, the batch and the status reply.
#include "debug/debug_link.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "debug/debug_handles.h"
#include "debug/debug_internal.h"
#include "net/net_log.h"
#include "net/qx_server.h"
#include "net/qx_socket.h"
#include "net/socket_table.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "runtime/game_generation.h"
#include "runtime/memory_manager.h"
#include "runtime/profiler.h"
#include "runtime/threads.h"
#include "world/instance.h"
#include "runtime/instance_world.h"

namespace debug {

namespace {

constexpr int64_t kPingIntervalMicroseconds = 500000;

// One logged event. Debug_LogEvent cuts the text to 511 bytes, and the status reply sends the low
// 16 bits of the category.
struct EventEntry {
    int32_t category;
    std::string text;
};

// The link's whole state, held once in state(). The server is served under serve_mutex(), while
// term_mutex guards `stop` alone, so asking the thread to end does not wait for a packet in
// progress.
struct LinkState {
    std::unique_ptr<qxServer> server;
    std::string address;
    int32_t port = -1;
    bool connected = false;
    bool quit_requested = false;
    // Debug_RunPausedLoop keeps turning while this is set; clearing it from a packet handler is
    // what lets the game go on.
    bool paused = false;
    // An instance id, or -1 for none, which goes over the wire as 0xFFFFFFFF.
    int32_t picked = -1;
    // Kept with a flag of its own because an error with an empty text is still an error to hand
    // out.
    std::string pending_error;
    bool has_pending_error = false;
    int64_t last_update = 0;
    bool capture_output = false;
    bool newer_format = false;
    std::vector<float> samples;       // newer format, at most 128
    float frame_time_sum = 0.0f;      // older format
    int32_t frame_count = 0;
    float last_frame_time = 0.0f;
    std::vector<EventEntry> events;
    bool event_overflow = false;
    std::string output;
    // Set by the first non-null text, even an empty one, and kept when the output is taken; from
    // then on the status reply takes kOutputCaptureSize off the heap figure.
    bool output_made = false;
    bool left_button = false;  // the button's state last seen by the pick
    // The announcement datagram ("VNF:Ping") while no debugger is connected.
    bool ping_enabled = false;
    std::string ping_address;
    int32_t ping_port = 0;
    int32_t ping_socket = -1;            // socket-table index
    qxSocket* ping_socket_object = nullptr;  // what the entry held when the link made it
    // 0 means that nothing was announced since the ping was switched on, which makes the first one
    // due at once.
    int64_t last_ping = 0;
    HostServices host;
    // The keep-alive thread.
    std::thread keep_alive;
    std::mutex term_mutex;
    bool stop = false;
};

LinkState& state()
{
    // Built on first use, so callers in other files do not depend on the order in which static
    // objects are constructed.
    static LinkState s;
    return s;
}

// One service of the link at a time (main thread or the keep-alive thread).
std::recursive_mutex& serve_mutex()
{
    // Recursive, so a thread that already holds it can enter another service without locking
    // itself out.
    static std::recursive_mutex m;
    return m;
}

// How deep this thread is inside a service of the server. A packet's handler runs game code (a
// watch), whose interpreter poll asks for a frame update: serving the server again from there
// would read and drop the client whose packet is being answered, so that update is skipped.
thread_local int32_t t_serving = 0;

// Counts this thread as serving for the length of a scope, early returns included. It cannot be
// copied, because a copy would decrement the counter a second time.
struct Serving {
    Serving() { ++t_serving; }
    ~Serving() { --t_serving; }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
};

void send_reply(qxSocket* client, const WireWriter& w)
{
    if (client != nullptr && !w.out.empty()) client->Send(w.out.data(), w.size());
}

// Builds the status payload and hands over what was gathered since the last one: samples or frame
// times, events and output are emptied as they are written. Both request words are read before
// that, so a request too short for them leaves the gathered data for the next status.
void write_status(WireReader& r, WireWriter& w)
{
    LinkState& s = state();
    const uint32_t echo = r.u32();
    const int32_t flags = r.s32();
    if (r.failed()) return;
    w.u32(s.paused ? 1 : 0);
    w.u32(echo);
    if (Debug_NewerFormat()) {
        w.u32(uint32_t(s.samples.size()));
        for (float f : s.samples) w.f32(f);
        w.s32(s.host.fps != nullptr ? s.host.fps() : 0);
        s.samples.clear();
    } else {
        // No frame counted since the last status: the mean is 0 (not a division by zero). A mean
        // past the s32 range (a frame held at a breakpoint for over half an hour) is the largest
        // s32, not what an out-of-range conversion happens to give.
        const float mean = s.frame_count > 0 ? s.frame_time_sum / float(s.frame_count) : 0.0f;
        // The bounds are compared as floats because 2147483648 (2^31) is exact in a float and
        // INT32_MAX is not. The fraction is dropped: a sum of 50 over 3 frames gives a mean of
        // 16.67 and sends 16.
        w.s32(mean >= 2147483648.0f ? INT32_MAX : mean < -2147483648.0f ? INT32_MIN : int32_t(mean));
        s.frame_time_sum = 0.0f;
        s.frame_count = 0;
    }
    int64_t heap = 0, pool = 0;
    MemoryManager_GetUsage(&heap, &pool);
    // The debugger is shown the heap without the capture buffer's share. The difference can fall
    // below zero, so it is clamped to 0 before the unsigned conversion, which would otherwise turn
    // a small negative number into a huge one.
    heap -= s.output_made ? kOutputCaptureSize : 0;
    w.u32(uint32_t(heap < 0 ? 0 : heap));
    w.u64(uint64_t(pool));
    if (Debug_NewerFormat()) {
        w.u16(uint16_t(s.events.size()));
        for (const EventEntry& e : s.events) {
            w.u16(uint16_t(e.category));
            w.text(e.text.c_str());
        }
        s.events.clear();
        // There is room again once the events are sent, so the overflow mark goes with them.
        s.event_overflow = false;
    }
    // Taken, not copied: each piece of captured output is written to one status payload.
    const std::string out = take_output();
    w.text(out.c_str());
    // Bit 0 of the flags switches the profiler, and does so before its data is written, so the new
    // setting already holds for this reply.
    Profiler::SetEnabled((flags & 1) != 0);
    Profiler::WriteDebuggerData(w.out);
}

// One query's reply payload; false when its request was refused (a read past the packet).
bool read_command(int32_t command, WireReader& r, WireWriter& w)
{
    switch (command) {
    case 1: write_status(r, w); break;
    case 7: {
        // The argument is the size of one entry, here a 4-byte id; case 8 passes 8 for its 64-bit
        // handles.
        const uint32_t n = r.count(4);
        w.u32(n);
        for (uint32_t i = 0; i < n && !r.failed(); ++i) {
            const int32_t id = r.s32();
            // The id is echoed before the lookup, and a 1 or 0 tells whether an instance follows,
            // so the debugger can match each answer even when some ids are gone.
            w.u32(uint32_t(id));
            QXObjectBase* found = id >= 0 ? runtime::instance_world().find_instance(id) : nullptr;
            // The kind is tested first because the cast to CInstance below is unchecked; an object
            // of another kind is answered as not found.
            if (found != nullptr && found->objectKind == 1) {
                w.u32(1);
                write_instance(w, static_cast<CInstance*>(found));
            } else {
                w.u32(0);
            }
        }
        break;
    }
    case 8: {
        const uint32_t n = r.count(8);
        w.u32(n);
        for (uint32_t i = 0; i < n && !r.failed(); ++i) {
            const uint64_t handle = r.u64();
            w.u64(handle);
            QXObjectBase* object = object_from_handle(handle);
            if (object != nullptr) {
                w.u32(1);
                write_struct(w, object);
            } else {
                w.u32(0);
            }
        }
        break;
    }
    case 10: reply_watches(r, w); break;
    case 11: {
        const int32_t flags = r.s32();
        if (r.failed()) break;
        LinkState& s = state();
        w.u32(s.paused ? 1 : 0);
        if (s.paused) {
            int64_t heap = 0, pool = 0;
            MemoryManager_GetUsage(&heap, &pool);
            w.u32(uint32_t(heap));
            w.u64(uint64_t(pool));
            write_paused_state(w, flags);
        } else {
            write_running_state(w, flags);
        }
        break;
    }
    case 12: reply_arrays(r, w); break;
    case 13: reply_data_structures(r, w); break;
    // This is the form inside a batch, with the id alone as payload. A packet with command 15 of
    // its own is answered directly in ProcessDebugPacket.
    case 15: w.u32(uint32_t(state().picked)); break;
    case 16: reply_buffers(r, w); break;
    case 17: reply_set_element(r, w); break;
    case 18: reply_textures(r, w); break;
    // An unknown command reads nothing, writes nothing and does not count as a failure, so a batch
    // goes on with the next word as its next command.
    default: net::log("Debug_ReadCommand: unknown command %d\n", command); break;
    }
    return !r.failed();
}

// Answers one query or a batch of them with a single packet: magic, total size, command, then the
// payload. The size is written as 0 and patched at the end, when the length is known.
void reply_to_command(int32_t command, qxSocket* client, const uint8_t* bytes, int32_t count)
{
    WireReader r(bytes, count);
    WireWriter w;
    w.u32(kPacketMagic);
    w.u32(0);
    w.u32(uint32_t(command));
    // Steps over the request's four header words, the last of which is the command the dispatcher
    // has already read.
    for (int k = 0; k < 4; ++k) r.u32();
    bool ok = true;
    // A batch is a count followed by commands, each with its own request data right behind it, all
    // read through the same reader. A batch of command 1 (two words) and command 15 (none) is 16
    // header bytes + 4 + 12 + 4 = 36 bytes. A 19 inside a batch is not unpacked again, since
    // read_command treats it as unknown.
    if (command == 19) {
        const uint32_t n = r.count(4);
        w.u32(n);
        for (uint32_t i = 0; i < n && ok && !r.failed(); ++i) {
            const int32_t c = r.s32();
            if (r.failed()) break;
            w.u32(uint32_t(c));
            ok = read_command(c, r, w);
        }
        ok = ok && !r.failed();
    } else {
        ok = read_command(command, r, w);
    }
    // One short request refuses the whole packet: a partial reply could not be told apart from a
    // complete one, so nothing is sent.
    if (!ok) {
        net::log("Debug: request %d is shorter than it announces, refused\n", command);
        return;
    }
    // Byte 4 is the second header word; the size it receives covers the header too.
    w.patch_u32(4, uint32_t(w.size()));
    send_reply(client, w);
}

// Sends the debug file image straight after magic and size, without the command word other replies
// carry. With no image a zero word takes its place, which makes a packet of 12 bytes.
void send_debug_file(qxSocket* client)
{
    WireWriter w;
    w.u32(kPacketMagic);
    w.u32(0);
    uint32_t size = 0;
    const uint8_t* image = state().host.debug_file_image != nullptr ? state().host.debug_file_image(&size) : nullptr;
    if (image != nullptr && size > 0) w.raw(image, size);
    else w.u32(0);
    w.patch_u32(4, uint32_t(w.size()));
    net::log("Debug_SendQXDebug: packet size %d\n", w.size());
    send_reply(client, w);
}

void on_connected(qxSocket*)
{
    // With a debugger attached there is nothing left to announce, so the ping socket is given back
    // to the table.
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

// The announcement, at most every 0.5 s: "PingIP" on the console, then the framed "VNF:Ping"
// datagram when the ping socket is still a live entry of the socket table.
void send_ping()
{
    LinkState& s = state();
    const int64_t now = Clock_GetMicroseconds();
    // The first announcement goes at the first update after the ping is switched on.
    if (!s.ping_enabled || (s.last_ping != 0 && now - s.last_ping < kPingIntervalMicroseconds)) return;
    s.last_ping = now;
    // Held from the lookup of the slot until the datagram is sent, so the entry cannot be released
    // in between by code that takes the same guard.
    SocketMutexGuard lock;
    net::log("PingIP %s Port:%d\n", s.ping_address.c_str(), s.ping_port);
    const SocketSlot* slot = Socket_Slot(s.ping_socket);
    if (slot == nullptr || !slot->in_use || slot->socket == nullptr) return;
    static const char kPing[] = "VNF:Ping";
    // The array is 9 bytes with its NUL; the 8 characters alone are sent.
    const int32_t sent = slot->socket->SendUDP(s.ping_address.c_str(), s.ping_port,
                                               reinterpret_cast<const uint8_t*>(kPing), int32_t(sizeof kPing - 1), true);
    net::log("---sent= %d\n", sent);
}

// Puts the game back to running without a debugger. Debug_StopServer also calls it directly with a
// null client, which works because the argument is not used.
void on_disconnected(qxSocket*)
{
    // The saved words go back before the table is emptied: no break word is left without an entry.
    restore_all();
    clear_breakpoints();
    // Debug_RunPausedLoop tests the step kind before the paused flag, so a step left over here
    // would end the pause as a step instead of a plain continue.
    set_step_kind(-1);
    Debug_SetPaused(false);
    Debug_SetConnected(false);
    Profiler::SetEnabled(false);
    clear_handles();
}

// Serves the link about every 16 ms while the main thread is held up. Each pass takes the lock,
// lifts the break words, serves and arms them again; `stop` is looked at after the pass, so the
// thread serves at least once. It sleeps with neither mutex held.
void keep_alive_main()
{
    LinkState& s = state();
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> serving(serve_mutex());
            // The break words stay out of the code while the thread serves: the table and the
            // code change together.
            restore_all();
            if (s.server) {
                // The scope ends before the words are armed again. The counter is per thread, so
                // this does not make the main thread skip its own updates.
                Serving serving_now;
                s.server->Process();
            }
            arm_all();
        }
        {
            std::lock_guard<std::mutex> lock(s.term_mutex);
            if (s.stop) return;
        }
        Platform_SleepMs(16);
    }
}

}  // namespace

// The swap returns the captured text and leaves an empty buffer, so the same output is not handed
// out twice.
std::string take_output()
{
    std::string out;
    out.swap(state().output);
    return out;
}

// Hands the error out once: the flag is cleared with it, and a further call returns an empty
// string until Debug_HandOverError stores another.
std::string take_pending_error()
{
    LinkState& s = state();
    std::string e;
    if (s.has_pending_error) e.swap(s.pending_error);
    s.has_pending_error = false;
    return e;
}

bool link_paused() { return state().paused; }
int64_t Debug_LastUpdate() { return state().last_update; }

// Opens the server and returns its port, or -1 for a malformed address or a failed start. The
// server is stored in the state only after it has started, so a failure leaves the link as it was.
// While one is running, a second call ignores its arguments and returns the current port.
int32_t Debug_StartServer(int32_t port, const char* address)
{
    LinkState& s = state();
    if (s.server) return s.port;
    uint32_t bind = 0;
    if (address == nullptr) address = kDefaultServerAddress;
    if (!platform::socket_parse_dotted(address, &bind)) return -1;
    auto server = std::make_unique<qxServer>(false);
    server->bind_address = bind;
    if (server->Start(0, port, 1, true) != 0) return -1;
    // The port is asked of the listening socket and not taken from the argument, because with port
    // 0 the system chooses one itself.
    s.port = platform::socket_local_port(server->listening->handle);
    server->listening->port = s.port;
    s.address = address;
    s.server = std::move(server);
    net::DebuggerLink link;
    link.connected = on_connected;
    link.disconnected = on_disconnected;
    link.packet = ProcessDebugPacket;
    net::set_debugger_link(link);
    install_instruction_hook(true);
    return s.port;
}

// Starts the announcement and returns its index in the socket table, or -1. It needs a server with
// no debugger connected and a port from 1 to 65535. The arguments are checked before the old ping
// socket is dropped, so a refused call leaves a running announcement alone.
int32_t Debug_EnablePing(int32_t port, const char* address)
{
    LinkState& s = state();
    if (!s.server || s.connected || port <= 0 || port > 65535) return -1;
    if (address == nullptr) address = kDefaultServerAddress;
    uint32_t target = 0;
    // The parsed number serves as a check only; the datagram is later sent to the address text.
    if (!platform::socket_parse_dotted(address, &target)) return -1;
    DebuggerDestroyIPSocket();
    SocketMutexGuard lock;
    const int32_t index = Socket_AllocSlot();
    if (index < 0) return -1;
    auto* socket = new qxSocket(eSocketType_udp);
    socket->id = index;
    // The socket goes into its slot before the handle is created, so that the failure path can
    // release it through the index.
    Socket_Slot(index)->socket = socket;
    if (socket->CreateHandle() < 0) {
        FreeSocket(index);
        return -1;
    }
    s.ping_socket = index;
    s.ping_socket_object = socket;
    s.ping_address = address;
    s.ping_port = port;
    s.ping_enabled = true;
    s.last_ping = 0;
    return index;
}

bool Debug_PingEnabled() { return state().ping_enabled; }

void DebuggerDestroyIPSocket()
{
    LinkState& s = state();
    if (s.ping_socket >= 0) {
        net::log("DebuggerDestroyIPSocket %d\n", s.ping_socket);
        // Only the entry the link made: after a reset of the networking the index may hold another.
        const SocketSlot* slot = Socket_Slot(s.ping_socket);
        if (slot != nullptr && slot->in_use && slot->socket == s.ping_socket_object) FreeSocket(s.ping_socket);
        s.ping_socket = -1;
        s.ping_socket_object = nullptr;
    }
    // Outside the test, so calling this without a socket still switches the announcement off.
    s.ping_enabled = false;
}

// The order matters. The keep-alive thread is joined first because it uses the server, and the
// disconnection work runs while the server still exists, putting the saved code words back. It can
// be called without a server.
void Debug_StopServer()
{
    LinkState& s = state();
    Debug_StopKeepAliveThread();
    DebuggerDestroyIPSocket();
    if (s.server && s.connected) on_disconnected(nullptr);
    s.server.reset();
    s.port = -1;
    s.address.clear();
    net::set_debugger_link(net::DebuggerLink{});
    install_instruction_hook(false);
}

bool Debug_ServerExists() { return state().server != nullptr; }
std::string Debug_ServerAddress() { return state().address; }
int32_t Debug_ServerPort() { return state().port; }

// The per-frame service of the link: packets first, then the announcement, then the frame's time
// for the next status. It does nothing without a server or from inside a packet handler on this
// thread.
void Debug_FrameUpdate()
{
    LinkState& s = state();
    if (!s.server || t_serving > 0) return;
    std::lock_guard<std::recursive_mutex> serving(serve_mutex());
    s.last_update = Clock_GetMicroseconds();
    // Handlers may change the breakpoint table, so the code is served without break words and
    // armed afterwards from the table as it then stands.
    restore_all();
    {
        Serving serving_now;
        s.server->Process();
    }
    arm_all();
    send_ping();
    if (s.paused) {
        Debug_PickInstanceAtMouse();
    } else if (Debug_NewerFormat()) {
        // After 128 samples further frames are not recorded until a status reply empties the list;
        // the oldest are the ones kept.
        if (s.samples.size() < 128) s.samples.push_back(s.last_frame_time);
    } else {
        s.frame_time_sum += s.last_frame_time;
        ++s.frame_count;
    }
    // A quit command is carried out here, once the debugger has gone, and not in its handler: the
    // handler runs inside the server's own Process(), where the server must not be destroyed.
    if (!s.connected && s.quit_requested) {
        DebuggerDestroyIPSocket();
        net::log("Killing debug server\n");
        s.quit_requested = false;
        s.server.reset();
        s.port = -1;
        s.address.clear();
        net::set_debugger_link(net::DebuggerLink{});
        install_instruction_hook(false);
    }
}

// The counterpart of the restart command, which lifts the breakpoints. Without that flag there is
// nothing to do. It is cleared before arming, so that arm_all already sees the breakpoints as
// wanted.
void Debug_RearmBreakpoints()
{
    if (!state().server || !breakpoints_lifted()) return;
    set_breakpoints_lifted(false);
    arm_all();
}

void Debug_ResetBreakpoints() { clear_breakpoints(); }

bool Debug_IsConnected() { return state().connected; }

void Debug_SetConnected(bool connected)
{
    state().connected = connected;
    net::log(connected ? "Debugger connected\n" : "Debugger disconnected\n");
}

void Debug_SetPaused(bool paused)
{
    Profiler::SetPaused(paused);
    state().paused = paused;
    clear_step_start();
}

bool Debug_IsPaused() { return state().paused; }

// Holds the game while the debugger works, serving packets and window messages. Returns 1 when a
// step was asked for, and 0 on continue, on quitting or without a server.
int32_t Debug_RunPausedLoop()
{
    LinkState& s = state();
    if (!s.server) return 0;
    s.paused = true;
    for (;;) {
        Debug_PickInstanceAtMouse();
        s.last_update = Clock_GetMicroseconds();
        if (s.host.pump_messages != nullptr) s.host.pump_messages();
        {
            // The lock covers the serving alone, so it is free during the message pump and the
            // wait.
            std::lock_guard<std::recursive_mutex> serving(serve_mutex());
            Serving serving_now;
            if (s.server) s.server->Process();
        }
        // Tested before the paused flag: a step command clears that flag as well and would
        // otherwise be taken for a continue.
        if (step_kind() >= 0) return 1;
        const bool quitting = s.host.quitting != nullptr && s.host.quitting();
        if (!s.paused || quitting || !s.server) return 0;
        // A short wait keeps the loop from burning a core while nothing arrives.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Shows a game error in the debugger and blocks until the user goes on. It returns false at once
// when no debugger is connected, which leaves the error to the caller.
bool Debug_HandOverError(const char* text)
{
    LinkState& s = state();
    if (!s.server || !s.connected) return false;
    s.pending_error = text != nullptr ? text : "";
    s.has_pending_error = true;
    // A step still under way would end the paused loop on its first turn, before the error could
    // be looked at.
    set_step_kind(-1);
    restore_all();
    Debug_RunPausedLoop();
    arm_all();
    // Dropped whether or not it was fetched, so an old error does not turn up in a later pause.
    s.pending_error.clear();
    s.has_pending_error = false;
    return true;
}

// Keeps the link answering while the main thread is busy elsewhere. The profiler is paused even
// when no thread is started; a second call does not start another one.
void Debug_StartKeepAliveThread()
{
    LinkState& s = state();
    Profiler::SetPaused(true);
    if (s.keep_alive.joinable() || !s.server) return;
    // Reset before the thread exists, since an earlier stop leaves it true and the new thread
    // would end after one pass.
    s.stop = false;
    s.keep_alive = std::thread(keep_alive_main);
}

void Debug_StopKeepAliveThread()
{
    LinkState& s = state();
    Profiler::SetPaused(false);
    if (!s.keep_alive.joinable()) return;
    {
        // The lock is released before the join: the thread needs this mutex to read the flag, and
        // joining while holding it would deadlock. The join waits for the current pass and at most
        // one sleep.
        std::lock_guard<std::mutex> lock(s.term_mutex);
        s.stop = true;
    }
    s.keep_alive.join();
}

bool Debug_KeepAliveRunning() { return state().keep_alive.joinable(); }

// Records a formatted event and returns the category it was given, also when the event is dropped.
// A full log keeps the older events and sets the overflow mark.
int32_t Debug_LogEvent(int32_t category, const char* format, ...)
{
    LinkState& s = state();
    if (int32_t(s.events.size()) >= kEventLogLimit) {
        s.event_overflow = true;
        return category;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s.events.push_back(EventEntry{category, text});
    return category;
}

int32_t Debug_EventCount() { return int32_t(state().events.size()); }

// Returns null for an index out of range, leaving `category` untouched. The pointer leads into the
// event list and holds only until an event is added or the list is emptied.
const char* Debug_EventText(int32_t k, int32_t* category)
{
    const std::vector<EventEntry>& events = state().events;
    if (k < 0 || size_t(k) >= events.size()) return nullptr;
    if (category != nullptr) *category = events[size_t(k)].category;
    return events[size_t(k)].text.c_str();
}
bool Debug_EventOverflow() { return state().event_overflow; }

void Debug_SetCaptureOutput(bool on) { state().capture_output = on; }

void Debug_AppendOutput(const char* text)
{
    LinkState& s = state();
    if (text == nullptr) return;
    s.output_made = true;
    const size_t n = std::strlen(text);
    // A text that does not fit is dropped whole, not cut. With 10 bytes left, one of 11 is lost
    // while a later one of 10 still goes in.
    if (s.output.size() + n > size_t(kOutputCaptureSize - 2)) return;
    s.output += text;
}

void Debug_SetNewerFormat(bool on) { state().newer_format = on; }
// The interpreter's own breakpoint rules read the second-generation flag of the game header.
bool Debug_NewerFormat() { return state().newer_format || runtime::second_generation(); }
void Debug_SetFrameTime(float frame_time) { state().last_frame_time = frame_time; }
void set_host_services(const HostServices& services) { state().host = services; }

// A missing service, a null name and an empty name all come back as null, so callers have one case
// to test.
const char* Debug_InstanceName(int32_t k)
{
    const char* name = state().host.instance_name != nullptr ? state().host.instance_name(k) : nullptr;
    return name != nullptr && name[0] != 0 ? name : nullptr;
}

bool Debug_QuitRequested() { return state().quit_requested; }
int32_t Debug_PickedInstance() { return state().picked; }
void Debug_SetPickedInstance(int32_t id) { state().picked = id; }

void Debug_PickInstanceAtMouse()
{
    LinkState& s = state();
    if (s.host.left_button_down == nullptr) return;
    const bool down = s.host.left_button_down();
    // Acts on the change from up to down, not on the state: a button held for ten frames picks
    // once, and must be released before it picks again.
    if (down == s.left_button) return;
    s.left_button = down;
    if (!down) return;
    // Cleared first, so a click without a usable mouse position leaves nothing picked instead of
    // the previous instance.
    s.picked = -1;
    float x = 0, y = 0;
    if (s.host.mouse_in_room != nullptr && s.host.mouse_in_room(&x, &y)) s.picked = instance_at(x, y);
}

// Called by the server for each packet of the debugger. The fourth header word is the command; a
// packet too short to hold it is ignored. Queries go to reply_to_command, which reads the packet
// again from its start, while control commands change the state here and send no reply.
void ProcessDebugPacket(qxSocket* client, IBuffer*, const uint8_t* bytes, int32_t count)
{
    LinkState& s = state();
    WireReader header(bytes, count);
    for (int k = 0; k < 3; ++k) header.u32();
    const int32_t command = header.s32();
    if (header.failed()) return;
    switch (command) {
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19:
        reply_to_command(command, client, bytes, count);
        return;
    case 2: {
        WireWriter w;
        w.u32(kPacketMagic);
        w.u32(0);
        w.u32(2);
        write_catalogue(w);
        w.patch_u32(4, uint32_t(w.size()));
        send_reply(client, w);
        return;
    }
    case 3:
        Profiler::SetPaused(true);
        s.paused = true;
        clear_step_start();
        return;
    case 4: Debug_SetPaused(false); return;
    case 6: {
        // The reader already stands behind the four header words, so this is the first word of the
        // request.
        const uint32_t kind = header.u32();
        if (header.failed()) {
            net::log("Debug: request %d is shorter than it announces, refused\n", command);
            return;
        }
        begin_step(int32_t(kind));
        // Cleared directly, because Debug_SetPaused would also call clear_step_start() just after
        // the step was begun.
        s.paused = false;
        return;
    }
    case 9: {
        WireReader r(bytes, count);
        for (int k = 0; k < 4; ++k) r.u32();
        if (!read_breakpoints(r)) net::log("Debug: request %d is shorter than it announces, refused\n", command);
        return;
    }
    // The original words go back before the restart, and the lifted flag stays set until
    // Debug_RearmBreakpoints. A paused game is released too, or the paused loop would hold up the
    // restart.
    case 14:
        restore_all();
        set_breakpoints_lifted(true);
        if (s.host.restart_game != nullptr) s.host.restart_game();
        if (s.paused) Debug_SetPaused(false);
        return;
    case 15: {
        WireWriter w;
        w.u32(kPacketMagic);
        // The size is fixed, four words of 4 bytes, so nothing needs patching.
        w.u32(16);
        w.u32(15);
        w.u32(uint32_t(s.picked));
        send_reply(client, w);
        return;
    }
    case 20:
        // Only noted here; Debug_FrameUpdate closes the server after the debugger has
        // disconnected.
        s.quit_requested = true;
        net::log("Got Debugger quit command\n");
        return;
    case 21: send_debug_file(client); return;
    default: net::log("ProcessDebugPacket called with unknown command %d\n", command); return;
    }
}

void reset_link_state()
{
    // Comes first because it still needs the old state: it joins the thread that uses these
    // fields, and it looks at `connected` to decide whether the disconnection work is due.
    Debug_StopServer();
    LinkState& s = state();
    s.connected = false;
    s.quit_requested = false;
    s.paused = false;
    s.picked = -1;
    s.pending_error.clear();
    s.has_pending_error = false;
    s.last_update = 0;
    s.capture_output = false;
    s.newer_format = false;
    s.samples.clear();
    s.frame_time_sum = 0.0f;
    s.frame_count = 0;
    s.last_frame_time = 0.0f;
    s.events.clear();
    s.event_overflow = false;
    s.output.clear();
    s.output_made = false;
    s.left_button = false;
    s.last_ping = 0;
    s.ping_address.clear();
    s.ping_port = 0;
    s.host = HostServices{};
    reset_breakpoint_state();
    clear_handles();
    clear_code_handles();
}

}  // namespace debug
