// The socket table: 1024 entries whose indices are the socket and server ids game code holds, the
// "SocketMutex" that guards the table and everything reached from it, the per-step service of
// every socket and server (Network_Process) and the networking events (asynchronous event 68)
// through which connections, disconnections, packets and connection results reach the game.
//
// Events: the host installs the poster (net::set_event_poster) at start-up; until then events are
// made and dropped. Maps: type 1/2 {"type", "id", "socket", "port", "other_port", "ip"}; type 3
// {"type", "id", "buffer", "size", "ip", "port", "message_type" (WebSocket only)}; type 4 {"type",
// "socket", "id", "succeeded", "ip", "port"}.
//
// Ownership: the table owns its sockets and servers; a server's clients are table entries too.
// Thread: main thread, under "SocketMutex" (re-entrant; taken before "DsMutex").
#pragma once

#include <cstdint>

class qxSocket;
class qxServer;
class IBuffer;

constexpr int32_t kSocketTableSize = 1024;
constexpr int32_t kNetworkingEvent = 68;

struct SocketSlot {
    bool in_use = false;
    bool server_client = false;
    qxSocket* socket = nullptr;
    qxServer* server = nullptr;
};

void SocketMutex_Lock();
void SocketMutex_Unlock();
struct SocketMutexGuard {
    SocketMutexGuard() { SocketMutex_Lock(); }
    ~SocketMutexGuard() { SocketMutex_Unlock(); }
    SocketMutexGuard(const SocketMutexGuard&) = delete;
    SocketMutexGuard& operator=(const SocketMutexGuard&) = delete;
};

// The entry of an index, or null outside 0..1023.
SocketSlot* Socket_Slot(int32_t index);
// Takes the first free entry; -1 when all are taken.
int32_t Socket_AllocSlot();
// Frees an entry (a server with its clients; a socket with its reliable packets still waiting for
// their acknowledgement); an index outside the table is logged.
void FreeSocket(int32_t index);
// Frees the entry that holds the socket; its index, or -1.
int32_t FreeSocket(qxSocket* socket);
void Network_FreeAllSockets();
// Once per step: connections, servers, reads, queued sends, then the reliable-UDP timers.
void Network_Process();
// Every server of the table (while a synchronous connection waits).
void Network_ProcessServers();
// The socket of an entry, or the listening socket of a server's entry; null when not in use.
qxSocket* Network_TargetSocket(int32_t index);

// The body of network_send_udp (framed) and network_send_udp_raw: -1 for an id or buffer that
// does not exist; a reliable packet when framed on a socket with reliable UDP on; else the
// datagram's size (12 more than the payload when framed) or the send's negative result. The size
// is clamped to the buffer's.
int32_t Network_SendUDP(int32_t socket, const char* host, int32_t port, int32_t buffer, int32_t size, bool framed);

void Network_PostConnectEvent(int32_t server_id, int32_t client_id, int32_t port, int32_t other_port,
                              const char* address, bool connected);
// Posts the data event; the buffer is deleted after delivery. message_type < 0: none.
void Network_PostDataEvent(qxSocket* socket, int32_t buffer, int32_t size, int32_t message_type);
void Network_PostConnectResultEvent(qxSocket* socket, bool succeeded);

namespace net {

// How the events leave the networking (the host's asynchronous queue).
struct EventPoster {
    void (*post_map)(int32_t map, int32_t event_number) = nullptr;
    void (*post_map_and_buffer)(int32_t map, int32_t buffer, int32_t event_number) = nullptr;
};
void set_event_poster(const EventPoster& poster);

// The debugger link's side of a debugger server (all null: no debugger link).
struct DebuggerLink {
    void (*connected)(qxSocket* client) = nullptr;
    void (*disconnected)(qxSocket* client) = nullptr;
    void (*packet)(qxSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t count) = nullptr;
};
void set_debugger_link(const DebuggerLink& link);
const DebuggerLink& debugger_link();

}  // namespace net
