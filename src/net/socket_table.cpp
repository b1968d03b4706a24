/*
 * Keeps the sockets and servers in one fixed table, serves them once per step and turns what
 * happens to them into events. An entry is reserved with Socket_AllocSlot, holds a socket or a
 * server, and ends in FreeSocket, which deletes the objects. Network_Process walks the table and
 * finishes with the reliable-UDP timers, and Network_SendUDP finds its target through it. The
 * event functions build a list of pairs and hand it to post, which gives map and buffer to the
 * installed poster.
 */
#include "net/socket_table.h"

#include <algorithm>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "net/net_log.h"
#include "net/qx_server.h"
#include "net/qx_socket.h"
#include "net/reliable_udp.h"
#include "runtime/threads.h"

namespace {

SocketSlot g_table[kSocketTableSize];
net::EventPoster g_poster;
net::DebuggerLink g_debugger_link;

NamedMutex& socket_mutex()
{
    // A local static is built on first use, so code that runs during static initialisation can
    // already lock it.
    static NamedMutex mutex("SocketMutex");
    return mutex;
}

// Takes over the buffer; a negative one means that the event has none. An event with a buffer
// needs post_map_and_buffer and is dropped if just post_map is installed. DsMutex is released
// before the poster runs.
void post(int32_t count, const DsMapPair* pairs, int32_t buffer)
{
    DsMutex_Lock();
    const int32_t map = DsMap_CreateFromPairs(count, pairs);
    DsMutex_Unlock();
    if (buffer >= 0 && g_poster.post_map_and_buffer != nullptr) {
        g_poster.post_map_and_buffer(map, buffer, kNetworkingEvent);
    } else if (buffer < 0 && g_poster.post_map != nullptr) {
        g_poster.post_map(map, kNetworkingEvent);
    } else {
        // Nobody takes events: the map and the buffer go at once.
        DsMap_DestroyByIndex(map);
        if (buffer >= 0) BufferManager_DeleteBuffer(buffer);
    }
}

// Clears the pointers without deleting anything, so the objects must be deleted beforehand.
void free_entry(SocketSlot& slot)
{
    slot.in_use = false;
    slot.server_client = false;
    slot.socket = nullptr;
    slot.server = nullptr;
}

}  // namespace

void SocketMutex_Lock() { socket_mutex().Lock(); }
void SocketMutex_Unlock() { socket_mutex().Unlock(); }

SocketSlot* Socket_Slot(int32_t index)
{
    return index >= 0 && index < kSocketTableSize ? &g_table[index] : nullptr;
}

int32_t Socket_AllocSlot()
{
    SocketMutexGuard lock;
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        if (g_table[k].in_use) continue;
        free_entry(g_table[k]);
        // Reserved with both pointers still null until the caller fills them in, which is why
        // users of the table test them too.
        g_table[k].in_use = true;
        return k;
    }
    return -1;
}

void FreeSocket(int32_t index)
{
    if (index < 0 || index >= kSocketTableSize) {
        net::log("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    SocketMutexGuard lock;
    SocketSlot& slot = g_table[index];
    if (!slot.in_use) return;
    // Cleared before the teardown, so a nested FreeSocket of this index returns early and the
    // search for servers further down skips this entry.
    slot.in_use = false;
    slot.server_client = false;
    if (qxServer* server = slot.server) {
        for (SocketSlot& other : g_table) {
            // RemoveClient also decides ownership: clients this server does not remove are left in
            // the table.
            if (!other.server_client || other.socket == nullptr || !server->RemoveClient(other.socket)) continue;
            delete other.socket;
            free_entry(other);
        }
        delete server;
    }
    if (qxSocket* socket = slot.socket) {
        // Servers drop their pointer to the socket before it is deleted.
        for (SocketSlot& other : g_table)
            if (other.in_use && other.server != nullptr) other.server->RemoveClient(socket);
        socket->Close();
        socket->state = ClientState_Closed;
        delete socket;
        Rely_ForgetSocket(index);
    }
    free_entry(slot);
}

int32_t FreeSocket(qxSocket* socket)
{
    SocketMutexGuard lock;
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        if (g_table[k].in_use && g_table[k].socket == socket) {
            FreeSocket(k);
            return k;
        }
    }
    return -1;
}

void Network_FreeAllSockets()
{
    SocketMutexGuard lock;
    for (int32_t k = 0; k < kSocketTableSize; ++k) FreeSocket(k);
    Rely_Reset();
}

// Takes no lock itself, so the caller should hold SocketMutex, as Network_SendUDP does.
qxSocket* Network_TargetSocket(int32_t index)
{
    SocketSlot* slot = Socket_Slot(index);
    if (slot == nullptr || !slot->in_use) return nullptr;
    if (slot->server != nullptr) return slot->server->listening;
    return slot->socket;
}

void Network_ProcessServers()
{
    SocketMutexGuard lock;
    for (SocketSlot& slot : g_table)
        if (slot.in_use && slot.server != nullptr) slot.server->Process();
}

void Network_Process()
{
    SocketMutexGuard lock;
    for (int32_t k = 0; k < kSocketTableSize; ++k) {
        SocketSlot& slot = g_table[k];
        if (!slot.in_use) continue;
        if (slot.socket != nullptr) slot.socket->UpdateConnection();
        if (slot.server != nullptr) {
            slot.server->Process();
            continue;
        }
        qxSocket* s = slot.socket;
        // A server's client stops here, having had just its UpdateConnection.
        if (s == nullptr || slot.server_client) continue;
        // A failed flush closes the connection but keeps the entry, so the id stays taken until
        // FreeSocket.
        if (s->HasQueuedBytes() && !s->FlushOutgoing()) s->Close();
        if (s->receive.empty() || s->Busy()) continue;
        switch (s->kind) {
        case 0:
        case 3:
        case eSocketType_ws:
        case eSocketType_wss: s->ProcessStream(nullptr); break;
        case eSocketType_udp:
        case 4:
        case 5: s->ProcessUDP(); break;
        default: break;
        }
    }
    // Runs after the reads, so ids recorded in this step can be acknowledged in the same step.
    Rely_Update();
}

int32_t Network_SendUDP(int32_t socket, const char* host, int32_t port, int32_t buffer, int32_t size, bool framed)
{
    SocketMutexGuard lock;
    SocketSlot* slot = Socket_Slot(socket);
    IBuffer* b = BufferManager_GetBuffer(buffer);
    if (slot == nullptr || !slot->in_use || b == nullptr) return -1;
    // With a 64-byte buffer, 100 becomes 64 and -5 becomes 0.
    size = std::clamp(size, 0, b->size);
    // Rely_Send comes back through this function with framed false and so passes this line. A
    // server's entry has no socket of its own and goes on to the listening one.
    if (framed && slot->socket != nullptr && slot->socket->reliable) return Rely_Send(socket, host, port, b->data, size);
    qxSocket* target = Network_TargetSocket(socket);
    if (target == nullptr) return -1;
    return target->SendUDP(host, port, b->data, size, framed);
}

void Network_PostConnectEvent(int32_t server_id, int32_t client_id, int32_t port, int32_t other_port,
                              const char* address, bool connected)
{
    const DsMapPair pairs[] = {
        {"type", connected ? 1.0 : 2.0, nullptr}, {"id", double(server_id), nullptr},
        {"socket", double(client_id), nullptr},   {"port", double(port), nullptr},
        {"other_port", double(other_port), nullptr}, {"ip", 0, address},
    };
    post(6, pairs, -1);
}

void Network_PostDataEvent(qxSocket* socket, int32_t buffer, int32_t size, int32_t message_type)
{
    SocketMutexGuard lock;
    const DsMapPair pairs[] = {
        {"type", 3, nullptr},          {"id", double(socket->id), nullptr},
        {"buffer", double(buffer), nullptr}, {"size", double(size), nullptr},
        {"ip", 0, socket->address},    {"port", double(socket->port), nullptr},
        {"message_type", double(message_type), nullptr},
    };
    // message_type has to stay the last pair, as a count of 6 leaves it out.
    post(message_type >= 0 ? 7 : 6, pairs, buffer);
}

void Network_PostConnectResultEvent(qxSocket* socket, bool succeeded)
{
    SocketMutexGuard lock;
    const DsMapPair pairs[] = {
        {"type", 4, nullptr},   {"socket", double(socket->id), nullptr}, {"id", double(socket->id), nullptr},
        {"succeeded", succeeded ? 1.0 : 0.0, nullptr}, {"ip", 0, socket->address},
        {"port", double(socket->port), nullptr},
    };
    post(6, pairs, -1);
}

namespace net {
void set_event_poster(const EventPoster& poster) { g_poster = poster; }
void set_debugger_link(const DebuggerLink& link) { g_debugger_link = link; }
const DebuggerLink& debugger_link() { return g_debugger_link; }
}  // namespace net
