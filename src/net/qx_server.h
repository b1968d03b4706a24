// qxServer: a listening server made by network_create_server(_raw), or the debugger link's
// server. Once per step it accepts new clients (refusing them with "VN:BYE" past its maximum),
// greets them and checks their login (non-raw servers), upgrades WebSocket clients, reads every
// client, notices those that went, and posts the networking events of its clients. A UDP server
// reads the datagrams of its one socket.
//
// Clients: table entries (socket_table.h) flagged as a server's clients, watched by the server;
// debugger clients have no entry and are owned by the server's watch list.
// Ownership: the server owns its listening socket. Thread: main thread, "SocketMutex".
// Failure: logged; a start failure is the result of Start.
#pragma once

#include <cstdint>
#include <vector>

#include "net/qx_socket.h"

constexpr int32_t kMaxServerClients = 1014;

class qxServer {
public:
    explicit qxServer(bool raw);
    ~qxServer();
    qxServer(const qxServer&) = delete;
    qxServer& operator=(const qxServer&) = delete;

    // 0, or -1 / the failing call's result.
    int32_t Start(int32_t kind, int32_t port, int32_t max_clients, bool debugger);
    void Process();
    void ProcessData(qxSocket* client, const uint8_t* bytes, int32_t count, int32_t message_type);
    // Takes the client out of the watch list and lowers the count; false when it was not there.
    bool RemoveClient(qxSocket* client);
    void SetId(int32_t id);
    // Drops a client at once: out of the watch list, freed, no event.
    void DropClient(qxSocket* client);
    // The client has gone (or broke the protocol): its disconnect event when it was connected or
    // waiting for the upgrade, and freed.
    void Disconnect(qxSocket* client);
    // The WebSocket upgrade of a client in state 4 (websocket_server.cpp).
    void ProcessWebSocketUpgrade(qxSocket* client, const uint8_t* bytes, int32_t count);

    qxSocket* listening = nullptr;
    std::vector<qxSocket*> watch;  // the listening socket first, then the clients
    std::vector<uint8_t> receive;  // datagrams of a UDP server
    int32_t extra_buffer_size = 131072;
    int32_t id = -1;
    bool raw = false;
    int32_t kind = 0;
    int32_t max_clients = kMaxServerClients;
    int32_t client_count = 0;
    bool debugger = false;
    uint32_t bind_address = 0;  // IPv4, network order; 0: every local address

private:
    // Accepts (or refuses) one waiting connection; false when none waited.
    bool accept_client();
    void refuse(int handle, const char* text);
    void process_udp();
};
