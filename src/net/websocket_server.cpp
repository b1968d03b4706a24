// The server side of WebSocket: the HTTP upgrade of a client of a WebSocket server, and the
// decoding of the client's frames into messages.
#include <cctype>
#include <cstring>
#include <string>

#include "net/net_log.h"
#include "net/qx_server.h"
#include "net/socket_table.h"
#include "runtime/digests.h"
#include "runtime/hash.h"

namespace {

// The request is gathered up to its blank line; one longer than this is refused.
constexpr size_t kMaxUpgradeRequest = 16384;
// The fixed text that RFC 6455 has a server append to the client's key; a client checks the answer
// against it, so it must stay exact.
const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool same_name(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// Hashes the key text as sent, without decoding it, followed by the GUID less its terminating
// zero. The five SHA-1 words are laid out high byte first, and the 20 bytes encode to 28 Base64
// characters, which fit in text with their terminator.
std::string accept_value(const std::string& key)
{
    Sha1Context sha;
    Sha1_Begin(&sha);
    Sha1_AddBytes(&sha, key.data(), static_cast<int32_t>(key.size()));
    Sha1_AddBytes(&sha, kAcceptGuid, static_cast<int32_t>(sizeof kAcceptGuid - 1));
    uint32_t words[5];
    Sha1_Finish(&sha, words);
    uint8_t digest[20];
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b) digest[w * 4 + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
    char text[32];
    Base64_Encode(digest, 20, text);
    return text;
}

void log_failure(int32_t id, const char* reason) { net::log("Socket(%d): WS handshake failed (%s).\n", id, reason); }

}  // namespace

// Takes the next piece of the request and returns until the blank line has arrived, so it can run
// several times for one client. On success it answers, moves the client to its next state and
// empties the gathered request. Each refusal logs a reason, drops the client and returns without
// using the client again.
void qxServer::ProcessWebSocketUpgrade(qxSocket* client, const uint8_t* bytes, int32_t count)
{
    std::vector<uint8_t>& request = client->upgrade_request;
    request.insert(request.end(), bytes, bytes + count);
    // Compares only as many bytes as have come, so a first piece of just "G" is not refused; the
    // test runs again with each later piece.
    const size_t checked = request.size() < 3 ? request.size() : 3;
    if (std::memcmp(request.data(), "GET", checked) != 0) {
        log_failure(client->id, "first packet isn't a HTTP request");
        std::string dump = "Request data:";
        for (uint8_t b : request) {
            char piece[8];
            std::snprintf(piece, sizeof piece, b >= 0x20 && b <= 0x7F ? " %c" : " %02x", b);
            dump += piece;
        }
        net::log("%s\n", dump.c_str());
        DropClient(client);
        return;
    }
    const std::string text(request.begin(), request.end());
    const size_t blank = text.find("\r\n\r\n");
    if (blank == std::string::npos) {
        // Size is tested only while the blank line is missing, which bounds how long an unfinished
        // request can go on growing.
        if (request.size() > kMaxUpgradeRequest) {
            log_failure(client->id, "request too large");
            DropClient(client);
        }
        return;  // the rest of the request is still to come
    }
    const size_t requestEnd = blank + 4;
    std::string key;
    bool haveKey = false, haveConnection = false, haveUpgrade = false;
    size_t at = 0;
    while (at < blank) {
        size_t lineEnd = text.find_first_of("\r\n", at);
        // A line ends at CR or LF. One that runs up to the blank line ends there, and a lone CR or
        // LF is stepped over as one character, a pair as two.
        if (lineEnd == std::string::npos || lineEnd > blank) lineEnd = blank;
        const std::string line = text.substr(at, lineEnd - at);
        at = lineEnd + (text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
        const size_t colon = line.find(':');
        // Skips the request line, such as "GET / HTTP/1.1", which has no colon.
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
        std::string value = line.substr(valueStart);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (same_name(name, "Upgrade")) {
            // Only the first nine characters count, so "websocket/13" passes too.
            if (value.compare(0, 9, "websocket") != 0) {
                log_failure(client->id, "'Upgrade' is not 'websocket'");
                DropClient(client);
                return;
            }
            haveUpgrade = true;
        } else if (same_name(name, "Connection")) {
            // Searched for inside the value because browsers may send a list such as "keep-alive,
            // Upgrade".
            if (value.find("Upgrade") == std::string::npos) {
                log_failure(client->id, "'Connection' does not contain 'Upgrade'");
                DropClient(client);
                return;
            }
            haveConnection = true;
        } else if (same_name(name, "Sec-WebSocket-Key")) {
            // When the header is repeated, the last key wins.
            key = value;
            haveKey = true;
        }
    }
    // Only the first missing header is reported, the key before the other two.
    const char* missing = !haveKey ? "'Sec-WebSocket-Key' was not sent"
                          : !haveConnection ? "'Connection' was not sent"
                          : !haveUpgrade ? "'Upgrade' was not sent"
                                         : nullptr;
    if (missing != nullptr) {
        log_failure(client->id, missing);
        DropClient(client);
        return;
    }
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " + accept_value(key) + "\r\n\r\n";
    client->Send(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<int32_t>(answer.size()));
    net::log("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // Frames that came right behind the request are decoded with the next frames.
    if (request.size() > requestEnd)
        client->kept_frame.Keep(request.data() + requestEnd, static_cast<int32_t>(request.size() - requestEnd));
    // Cleared only after Keep, which reads the trailing frame bytes out of this vector.
    request.clear();
    request.shrink_to_fit();
    // A raw server posts the connect event at once. Otherwise the client waits for its login and
    // is sent the greeting as its first WebSocket message, and no connect event is posted here.
    if (raw) {
        client->state = ClientState_Connected;
        Network_PostConnectEvent(id, client->id, client->port, client->other_port, client->address, true);
    } else {
        client->state = ClientState_WaitingLogin;
        client->SendWebSocket(kHandshakeGreeting, 18, false, false);
    }
}

// The first byte is FIN with opcode 8, the second an unmasked length of 2, then the code high byte
// first: 1009 goes out as 03 F1.
void qxSocket::SendWebSocketClose(uint16_t code)
{
    const uint8_t frame[4] = {0x88, 2, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    Send(frame, 4);
}

// Hands out at most one message per call and moves *begin past what it used, so the caller calls
// again while it gets Packet. The message points into the receive buffer, the kept block or
// assembly, and must be used up before the next call. During the upgrade, *text is not set.
Unpacked qxSocket::UnpackWebSocketFrame(const uint8_t** begin, const uint8_t** end, const uint8_t** message,
                                        int32_t* length, bool* text)
{
    if (state == ClientState_WaitingUpgrade) {
        // Before the upgrade every byte belongs to the HTTP request.
        kept_frame.Prepend(begin, end);
        if (*end == *begin) return Unpacked::None;
        *message = *begin;
        *length = static_cast<int32_t>(*end - *begin);
        *begin = *end;
        return Unpacked::Packet;
    }
    // Puts the bytes kept from an earlier call in front, so a frame split between reads is parsed
    // again from its first byte.
    kept_frame.Prepend(begin, end);
    const int64_t cap = net::max_packet_size();
    while (*end > *begin) {
        const uint8_t* f = *begin;
        const int64_t left = *end - f;
        const int32_t opcode = f[0] & 0x0F;
        const bool fin = (f[0] & 0x80) != 0;
        // Leaves 0 continuation, 1 text, 2 binary, 8 close, 9 ping and 10 pong. After another
        // opcode the rest of the bytes is thrown away.
        if (opcode > 2 && opcode != 8 && opcode != 9 && opcode != 10) {
            net::log("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id, opcode, f[0],
                     static_cast<int32_t>(left));
            *begin = *end;
            return Unpacked::None;
        }
        int64_t header = 2;
        uint64_t payload = 0;
        bool masked = false;
        if (left >= 2) {
            masked = (f[1] & 0x80) != 0;
            payload = f[1] & 0x7F;
            // A length code of 126 means two more length bytes, 127 eight more. A masked frame
            // with code 126 has a header of 2 + 2 + 4 = 8 bytes.
            if (payload == 126) header += 2;
            else if (payload == 127) header += 8;
            if (masked) header += 4;
        }
        if (left < 2 || left < header) {
            kept_frame.Keep(f, static_cast<int32_t>(left));
            *begin = *end;
            return Unpacked::None;
        }
        if (payload == 126) {
            payload = uint64_t(f[2]) << 8 | f[3];
        } else if (payload == 127) {
            payload = 0;
            for (int k = 0; k < 8; ++k) payload = payload << 8 | f[2 + k];
        }
        // Must come before the sum below: a 64-bit length taken from the wire could overflow once
        // cast and added to the header.
        if (payload > uint64_t(cap)) return Unpacked::TooLarge;
        // Control frames carry at most 125 bytes, which the fixed pong buffer below relies on.
        if (opcode >= 8 && payload > 125) {
            net::log("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id, opcode, f[0],
                     static_cast<int32_t>(left));
            *begin = *end;
            return Unpacked::None;
        }
        if (left < header + int64_t(payload)) {
            kept_frame.Keep(f, static_cast<int32_t>(left));
            *begin = *end;
            return Unpacked::None;
        }
        // The bytes are the socket's own (its receive buffer or its kept block).
        uint8_t* body = const_cast<uint8_t*>(f) + header;
        // Unmasks in place with the four key bytes that end the header. This waits until the frame
        // is whole, since a partial frame is kept still masked and would otherwise be XORed twice.
        if (masked) {
            const uint8_t* key = body - 4;
            for (uint64_t i = 0; i < payload; ++i) body[i] ^= key[i % 4];
        }
        *begin = f + header + int64_t(payload);
        const int32_t n = static_cast<int32_t>(payload);
        if (opcode == 8) {
            // The close code is optional, so a payload shorter than two bytes is logged as having
            // none.
            if (n >= 2) net::log("Socket(%d): Connection closed, error code %d.\n", id, body[0] << 8 | body[1]);
            else net::log("Socket(%d): Connection closed, no error.\n", id);
            *begin = *end;
            return Unpacked::None;
        }
        if (opcode == 9) {
            uint8_t pong[2 + 125];
            // FIN with opcode 10, echoing the ping's payload. A ping may arrive between the
            // fragments of a message, so the assembly is left untouched.
            pong[0] = 0x8A;
            pong[1] = static_cast<uint8_t>(n);
            std::memcpy(pong + 2, body, size_t(n));
            Send(pong, 2 + n);
            continue;
        }
        if (opcode == 10) continue;
        // Remembered in the socket because continuation frames have opcode 0 and do not repeat the
        // kind.
        if (opcode == 1) message_text = true;
        else if (opcode == 2) message_text = false;
        // A message in a single frame is handed out straight from the input, without a copy.
        if (fin && opcode != 0) {
            assembly_fill = 0;
            *message = body;
            *length = n;
            *text = message_text;
            return Unpacked::Packet;
        }
        // A continuation is appended, while an unfinished text or binary frame starts over at 0.
        // "Hel" without FIN sets the fill to 3, then "lo" with FIN lands at 3 and gives a message
        // of 5 bytes.
        const int64_t at = opcode == 0 ? assembly_fill : 0;
        // The cap holds for the joined message too, not just for each frame.
        if (at + n > cap) return Unpacked::TooLarge;
        // The buffer only grows and is reused, so assembly_fill, not its size, tells how much is
        // valid.
        if (assembly.size() < size_t(at + n)) assembly.resize(size_t(at + n));
        if (n > 0) std::memcpy(assembly.data() + at, body, size_t(n));
        assembly_fill = static_cast<int32_t>(at + n);
        if (fin) {
            *message = assembly.data();
            *length = assembly_fill;
            *text = message_text;
            // Reset after the length is handed out, so the next message starts from an empty
            // assembly.
            assembly_fill = 0;
            return Unpacked::Packet;
        }
    }
    return Unpacked::None;
}
