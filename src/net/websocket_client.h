// What a socket of kind ws or wss made by game code talks through: the WebSocket client
// interface and its parsed address. The client itself (connection, TLS, framing) is made by a
// factory that the WebSocket client layer installs; until one is installed every WebSocket
// connection made by game code fails at once (a server's WebSocket clients do not use it).
//
// Ownership: the socket owns its client and deletes it through the virtual destructor.
// Thread: every call on the main thread; an implementation may run its own threads behind it.
#pragma once

#include <cstdint>
#include <string>

// A parsed ws:// or wss:// address.
struct WebSocketURL {
    int32_t scheme = 0;  // 0 ws, 1 wss
    std::string host;
    uint16_t port = 80;
    std::string path = "/";

    // Parses `text` (exact, case-sensitive): "ws" or "wss" before "://" (any number of slashes
    // after the colon), else `default_scheme`; the host up to ':' or '/'; a decimal port of at most
    // 65,535 after ':' (80 or 443 by the scheme without one); the rest from '/' as the path ("/"
    // when nothing follows). False for a text that does not parse.
    bool parse(const char* text, int32_t default_scheme);
};

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 0 still connecting, 1 connected, 2 failed.
    virtual int32_t PollConnection() = 0;
    // Waits up to `timeout_ms` for the outcome; the codes of PollConnection.
    virtual int32_t WaitForConnection(int32_t timeout_ms) = 0;
    // True when the message was sent or queued.
    virtual bool Send(const uint8_t* bytes, uint32_t size, bool text) = 0;
    // True with the next whole message; the bytes stay valid until the next call.
    virtual bool Receive(const uint8_t** bytes, int32_t* size, bool* text) = 0;
    virtual bool IsClosed() = 0;
};

// Makes a client that starts connecting to `url` for the socket of that id; null when it cannot.
using WebSocketClientFactory = WebSocketClient* (*)(int32_t socket_id, const WebSocketURL& url);
void WebSocketClient_SetFactory(WebSocketClientFactory factory);
WebSocketClient* WebSocketClient_Create(int32_t socket_id, const WebSocketURL& url);

// The runner's client: a platform::WebSocketConnection with its own I/O thread, the connection's
// outcome, the lost connection and sends on a closed one logged through net::log on the main
// thread. Messages longer than net::max_packet_size() close the connection (code 1009).
WebSocketClient* WebSocketClient_CreateSystem(int32_t socket_id, const WebSocketURL& url);
