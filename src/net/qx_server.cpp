/*
 * Runs a server: it accepts connections, takes each client through login or upgrade, hands on its
 * data and frees it when it ends. Process does one step of this, working on watch, whose entry 0
 * is the listening socket and whose other entries are clients. Closing has two stages: DropClient
 * or Disconnect only marks a client, and finish_client later unlists and frees it. A UDP server
 * has no client entries; its listening socket receives everything. Process does nothing until
 * Start has succeeded.
 */
#include "net/qx_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "net/net_log.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/socket.h"

namespace {



// Six bytes with no terminator, so sizeof is exactly the length to send.
const uint8_t kRefusal[6] = {'V', 'N', ':', 'B', 'Y', 'E'};

}  // namespace

// Starts the socket layer if no builtin has done so yet.
qxServer::qxServer(bool isRaw) : raw(isRaw)
{
    if (!g_network_started) {
        Socket_StartWinsock();
        g_network_started = true;
    }
}

// Clients with a table entry are not deleted here. The listening socket, entry 0, is skipped by
// the loop and deleted once at the end.
qxServer::~qxServer()
{
    // Debugger clients have no table entry: the server is their only owner.
    for (size_t k = 1; k < watch.size(); ++k)
        if (watch[k] != nullptr && watch[k]->debugger && watch[k] != listening) delete watch[k];
    delete listening;
}

// Opens, binds and, except for UDP, listens. Each failing step deletes the listening socket and
// nulls the pointer, so Process returns early and the destructor has nothing left to delete.
int32_t qxServer::Start(int32_t serverKind, int32_t serverPort, int32_t maxClients, bool isDebugger)
{
    max_clients = maxClients;
    kind = serverKind;
    debugger = isDebugger;
    if (kind < 0 || kind == eSocketType_bluetooth || kind > eSocketType_wss) return -1;
    delete listening;
    listening = new qxSocket(kind);
    listening->debugger = isDebugger;
    if (listening->OpenServerSocket() < 0 || listening->handle < 0) {
        net::log("Error: Can't open main server socket\n");
        delete listening;
        listening = nullptr;
        return -1;
    }
    const int32_t bound = listening->Bind(static_cast<uint16_t>(serverPort), bind_address);
    if (bound != 0) {
        net::log("cannot bind port ");
        delete listening;
        listening = nullptr;
        return bound;
    }
    // UDP has no connections to listen for; it needs the buffer that process_udp reads datagrams
    // into.
    if (kind == eSocketType_udp) {
        receive.resize(65536);
    } else {
        const int32_t rc = listening->Listen(5);
        if (rc != 0) {
            net::log("cannot listen on selected port");
            delete listening;
            listening = nullptr;
            return rc;
        }
    }
    listening->port = serverPort;
    // Puts the listening socket at index 0, which is why the client loops start at 1.
    watch.assign(1, listening);
    return 0;
}

void qxServer::SetId(int32_t serverId)
{
    id = serverId;
    // The listening socket needs the id too, because UDP packets are delivered through it.
    if (listening != nullptr) listening->id = serverId;
}

bool qxServer::RemoveClient(qxSocket* client)
{
    // The search starts after entry 0, so the listening socket is never removed; the empty test
    // avoids stepping past the end of an empty list.
    const auto it = std::find(watch.begin() + (watch.empty() ? 0 : 1), watch.end(), client);
    if (it == watch.end()) return false;
    watch.erase(it);
    --client_count;
    return true;
}

// Works on the bare handle and closes it, so the caller must not close it again.
void qxServer::refuse(int handle, const char* text)
{
    net::log("Client Refused: %s\n", text);
    if (platform::socket_send(handle, kRefusal, sizeof kRefusal) != int64_t(sizeof kRefusal)) net::log("send error");
    platform::socket_close(handle);
}

// Returns true whenever a connection was taken from the backlog, even if it was then refused, so
// that the loop in Process goes on to the next one.
bool qxServer::accept_client()
{
    char text[16] = {};
    int32_t peerPort = 0;
    const int handle = platform::socket_accept(listening->handle, text, &peerPort);
    if (handle < 0) {
        // Would-block only means that the backlog is empty, so it is not logged.
        if (platform::socket_last_error() != platform::kSocketWouldBlock) Socket_LogError();
        return false;  // no handle: nothing is counted or given an entry
    }
    // With max_clients 2 and two clients present, the third connection is refused.
    if (client_count >= max_clients) {
        refuse(handle, text);
        return true;
    }
    qxSocket* client = new qxSocket(handle, kind, true);
    client->server = this;
    client->debugger = debugger;
    // Debugger clients get no table entry, which is why the destructor and finish_client delete
    // them directly.
    if (!debugger) {
        const int32_t slot = Socket_AllocSlot();
        if (slot < 0) {
            client->handle = -1;  // the refusal closes it
            delete client;
            refuse(handle, text);
            return true;
        }
        SocketSlot* entry = Socket_Slot(slot);
        entry->socket = client;
        entry->server_client = true;
        client->id = slot;
    }
    // The count and the list grow together here and shrink together in RemoveClient.
    ++client_count;
    watch.push_back(client);
    client->ReadPeerAddress();
    net::log("Client(%d) Connected: %s\n", client->id, client->address);
    client->port = listening->port;
    client->framed = !raw;
    platform::socket_set_nodelay(handle, true);
    client->SetTimeouts(client->read_timeout, client->write_timeout);
    // WebSocket clients get no greeting here because their upgrade has to come first.
    if (!raw && kind != eSocketType_ws) {
        client->state = ClientState_WaitingLogin;
        if (client->Send(kHandshakeGreeting, 18) != 18) {
            net::log("send error");
            DropClient(client);  // freed at the end of this step
            return true;
        }
    }
    if (debugger) client->debugger_buffer = new IBuffer(extra_buffer_size, buffer_grow, 1);
    if (kind == eSocketType_ws) {
        client->state = ClientState_WaitingUpgrade;
    } else if (raw) {
        // No login follows on a raw connection, so the connect event is posted now; other clients
        // get theirs later.
        client->state = ClientState_Connected;
        Network_PostConnectEvent(id, client->id, client->port, client->other_port, client->address, true);
    }
    return true;
}

// Marks a client for closing without a disconnect event. Only the first mark counts, so a later
// Disconnect cannot change it.
void qxServer::DropClient(qxSocket* client)
{
    if (client->close_action == 0) {
        client->close_action = 1;
        client->state_before_close = client->state;
        client->state = ClientState_Closed;
    }
}

void qxServer::Disconnect(qxSocket* client)
{
    if (client->close_action != 0) return;
    // Action 2 is what lets finish_client log and announce the end, unlike the 1 set by
    // DropClient.
    client->close_action = 2;
    // Saved before the state is overwritten, since finish_client decides from it whether to
    // announce.
    client->state_before_close = client->state;
    client->state = ClientState_Closed;
}

namespace {

// Frees a client marked by DropClient or Disconnect.
void finish_client(qxServer* server, qxSocket* client)
{
    // A client that ends while still waiting for login gets no disconnect event, as no connect
    // event was posted for it.
    const bool announce = client->close_action == 2 &&
                          (client->state_before_close == ClientState_Connected ||
                           client->state_before_close == ClientState_WaitingUpgrade);
    // Copied because the log and the event below need these values, and the event is posted after
    // the client is freed.
    const int32_t clientId = client->id;
    const int32_t clientPort = client->port;
    const int32_t otherPort = client->other_port;
    char address[64];
    std::memcpy(address, client->address, sizeof address);
    if (client->close_action == 2) net::log("Client(%d) Disconnected: %s\n", clientId, address);
    if (client->debugger && client->close_action == 2 && net::debugger_link().disconnected != nullptr)
        net::debugger_link().disconnected(client);
    // Unlisted before it is freed, so watch never holds a pointer to a deleted client.
    server->RemoveClient(client);
    client->Close();
    client->state = ClientState_Closed;
    if (client->debugger) {
        delete client;
    } else {
        FreeSocket(client);
        if (announce) Network_PostConnectEvent(server->id, clientId, clientPort, otherPort, address, false);
    }
}

}  // namespace

void qxServer::Process()
{
    SocketMutexGuard lock;
    if (listening == nullptr) return;
    if (kind == eSocketType_udp) {
        process_udp();
        return;
    }
    // A copy, because accepting appends to watch and finishing erases from it during the loop;
    // polls[k] keeps matching working[k].
    const std::vector<qxSocket*> working = watch;
    std::vector<platform::SocketPoll> polls(working.size());
    for (size_t k = 0; k < working.size(); ++k) polls[k].fd = working[k]->handle;
    const int n = platform::socket_poll_readable(polls.data(), polls.size());
    if (n < 0) Socket_LogError();
    for (size_t k = 0; k < working.size(); ++k) {
        if (!polls[k].readable) continue;
        qxSocket* s = working[k];
        if (s == listening) {
            // Every connection waiting in the backlog is taken in this step.
            for (int32_t accepted = 0; accepted < 64 && accept_client(); ++accepted) {
            }
            continue;
        }
        // A client already marked is not read again, only finished.
        if (s->close_action == 0 && !s->ProcessStream(this)) Disconnect(s);
        if (s->close_action != 0) finish_client(this, s);
    }
    // Clients marked while the server was not reading them (a failed greeting, a dropped login).
    for (size_t k = 1; k < watch.size();) {
        qxSocket* c = watch[k];
        if (c->close_action != 0) {
            // Erasing moves the next client into position k, so the loop continues without
            // advancing.
            finish_client(this, c);
            continue;
        }
        // Sends what earlier writes left queued; a client whose flush fails is disconnected at
        // once.
        if (c->HasQueuedBytes() && !c->FlushOutgoing()) {
            Disconnect(c);
            finish_client(this, c);
            continue;
        }
        ++k;
    }
}

void qxServer::process_udp()
{
    platform::SocketPoll poll;
    poll.fd = listening->handle;
    if (platform::socket_poll_readable(&poll, 1) < 1) return;
    char sender[16] = {};
    int32_t senderPort = 0;
    for (;;) {
        const int32_t n =
            listening->RecvFrom(receive.data(), static_cast<int32_t>(receive.size()), sender, &senderPort);
        // Only a negative result ends the loop, so an empty datagram is still delivered.
        if (n < 0) break;
        // The sender is stored on the listening socket before delivery, and the next datagram
        // overwrites it.
        std::snprintf(listening->address, sizeof listening->address, "%s", sender);
        listening->port = senderPort;
        listening->other_port = senderPort;
        ProcessData(listening, receive.data(), n, -1);
    }
}

// UDP data is delivered directly; for other kinds the client's state decides what the bytes mean.
void qxServer::ProcessData(qxSocket* client, const uint8_t* bytes, int32_t count, int32_t message_type)
{
    if (kind == eSocketType_udp) {
        client->DeliverPacket(count, bytes, message_type);
        return;
    }
    switch (client->state) {
    case ClientState_WaitingUpgrade: ProcessWebSocketUpgrade(client, bytes, count); return;
    case ClientState_WaitingLogin: {
        // The length test comes first because the three words occupy bytes 0 to 11.
        if (count >= 12 && net::read_u32(bytes) == kClientWord1 && net::read_u32(bytes + 4) == kClientWord2 &&
            net::read_u32(bytes + 8) == 16) {
            uint8_t ack[12];
            net::write_u32(ack, kServerWord1);
            net::write_u32(ack + 4, kServerWord2);
            net::write_u32(ack + 8, 12);
            if (kind == eSocketType_ws) client->SendWebSocket(ack, 12, false, false);
            else client->Send(ack, 12);
            // Set before the connect notice goes out, so whoever handles it sees a connected
            // client.
            client->state = ClientState_Connected;
            if (client->debugger) {
                if (net::debugger_link().connected != nullptr) net::debugger_link().connected(client);
            } else {
                Network_PostConnectEvent(id, client->id, client->port, client->other_port, client->address, true);
            }
            return;
        }
        net::log("ERROR: login failed\n");
        DropClient(client);
        return;
    }
    case ClientState_Connected:
        // Debugger blocks go to the debugger link; other data from such a client falls through to
        // normal delivery.
        if (client->debugger && count >= 8 && net::read_u32(bytes) == kDebuggerMagic && net::read_u32(bytes + 4) == 44) {
            if (client->debugger_buffer != nullptr) client->debugger_buffer->Seek(0, 0);
            if (net::debugger_link().packet != nullptr)
                net::debugger_link().packet(client, client->debugger_buffer, bytes, count);
            return;
        }
        client->DeliverPacket(count, bytes, message_type);
        return;
    // Bytes for a client already marked closed are dropped.
    default: return;
    }
}
