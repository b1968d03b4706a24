#include "net/websocket_client.h"

#include <algorithm>

namespace {
WebSocketClientFactory g_factory = nullptr;
}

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
            if (value > 65535) return false;
        }
        port = static_cast<uint16_t>(value);
        at = digitsEnd;
    }
    if (at == s.size()) {
        path = "/";
        return true;
    }
    if (s[at] != '/') return false;
    path = s.substr(at);
    return true;
}

void WebSocketClient_SetFactory(WebSocketClientFactory factory) { g_factory = factory; }

WebSocketClient* WebSocketClient_Create(int32_t socket_id, const WebSocketURL& url)
{
    return g_factory != nullptr ? g_factory(socket_id, url) : nullptr;
}
