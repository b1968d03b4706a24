/*
 * Parses ws and wss addresses and hands out the WebSocket clients that sockets talk through. A
 * caller of WebSocketClient_Create gets whatever the single installed factory makes, while
 * WebSocketClient_CreateSystem builds the client over a platform connection directly. That client
 * passes each interface call on to its connection and logs the outcome and the loss along the way,
 * so those log lines appear only when the caller polls, waits, sends or receives.
 */
#include "net/websocket_client.h"

#include <algorithm>

#include "net/net_log.h"
#include "net/qx_socket.h"
#include "platform/websocket.h"

namespace {

WebSocketClientFactory g_factory = nullptr;

class SystemWebSocketClient final : public WebSocketClient {
public:
    SystemWebSocketClient(int32_t socket_id, const WebSocketURL& url)
        : id_(socket_id), url_(url), connection_(options(url))
    {
    }

    int32_t PollConnection() override { return Report(connection_.State()); }
    int32_t WaitForConnection(int32_t timeout_ms) override { return Report(connection_.Wait(timeout_ms)); }

    bool Send(const uint8_t* bytes, uint32_t size, bool text) override
    {
        // Report comes first so that an outcome not yet polled is logged before the send. While
        // still connecting the result is a plain false: nothing is queued and nothing is logged.
        const bool connected = Report(connection_.State()) == platform::WebSocketConnection::kConnected;
        if (connection_.Closed()) {
            NoteLost();
            net::log("Attempted to send packet on closed WebSocket\n");
            return false;
        }
        return connected && connection_.Send(bytes, size, text);
    }

    bool Receive(const uint8_t** bytes, int32_t* size, bool* text) override
    {
        connection_.StartQueuedSend();
        // The caller gets a pointer into current_, so the bytes last only until the next Receive
        // or the deletion of this client.
        if (connection_.Receive(&current_)) {
            *bytes = current_.bytes.data();
            *size = static_cast<int32_t>(current_.bytes.size());
            *text = current_.text;
            return true;
        }
        if (connection_.Closed()) NoteLost();
        return false;
    }

    bool IsClosed() override { return connection_.Closed(); }

private:
    static platform::WebSocketConnection::Options options(const WebSocketURL& url)
    {
        platform::WebSocketConnection::Options o;
        o.host = url.host;
        o.port = url.port;
        o.path = url.path;
        o.secure = url.scheme == 1;
        o.max_message = static_cast<size_t>(net::max_packet_size());
        return o;
    }

    // Logs the outcome of the connection once, when the main thread first sees it.
    int32_t Report(int32_t state)
    {
        // Polls made while still connecting leave reported_ alone, so the first final state is the
        // one logged.
        if (state != platform::WebSocketConnection::kConnecting && !reported_) {
            reported_ = true;
            if (state == platform::WebSocketConnection::kConnected)
                net::log("Socket(%d): WebSocket connection established\n", id_);
            else
                net::log("Socket(%d): %s\n", id_, connection_.Failure().c_str());
        }
        return state;
    }

    void NoteLost()
    {
        if (lost_reported_) return;
        lost_reported_ = true;
        net::log("Socket(%d) - Lost connection to %s\n", id_, url_.host.c_str());
    }

    int32_t id_;
    WebSocketURL url_;
    platform::WebSocketConnection connection_;
    platform::WebSocketMessage current_;
    bool reported_ = false;
    bool lost_reported_ = false;
};

}  // namespace

bool WebSocketURL::parse(const char* text, int32_t default_scheme)
{
    const std::string s = text != nullptr ? text : "";
    size_t at = 0;
    const size_t sep = s.find("://");
    if (sep != std::string::npos) {
        const std::string word = s.substr(0, sep);
        if (word == "ws") scheme = 0;
        else if (word == "wss") scheme = 1;
        else return false;
        at = sep + 1;
        while (at < s.size() && s[at] == '/') ++at;
    } else {
        scheme = default_scheme;
    }
    // find_first_of gives npos when neither character follows; min turns that into the end of the
    // text.
    const size_t hostEnd = std::min(s.find_first_of(":/", at), s.size());
    if (hostEnd == at) return false;
    host = s.substr(at, hostEnd - at);
    at = hostEnd;
    port = scheme == 1 ? 443 : 80;
    if (at < s.size() && s[at] == ':') {
        ++at;
        const size_t digitsEnd = std::min(s.find_first_not_of("1234567890", at), s.size());
        if (digitsEnd == at) return false;
        uint32_t value = 0;
        for (size_t k = at; k < digitsEnd; ++k) {
            value = value * 10 + uint32_t(s[k] - '0');
            // Testing after each digit keeps value at 655,359 or less, so a long run of digits
            // cannot wrap around to a valid port.
            if (value > 65535) return false;
        }
        port = static_cast<uint16_t>(value);
        at = digitsEnd;
    }
    if (at == s.size()) {
        path = "/";
        return true;
    }
    // Reached with another character only after a port, as in "host:80x".
    if (s[at] != '/') return false;
    path = s.substr(at);
    return true;
}

void WebSocketClient_SetFactory(WebSocketClientFactory factory) { g_factory = factory; }

WebSocketClient* WebSocketClient_Create(int32_t socket_id, const WebSocketURL& url)
{
    // Null when no factory is installed, so the caller must test the result.
    return g_factory != nullptr ? g_factory(socket_id, url) : nullptr;
}

WebSocketClient* WebSocketClient_CreateSystem(int32_t socket_id, const WebSocketURL& url)
{
    return new SystemWebSocketClient(socket_id, url);
}
