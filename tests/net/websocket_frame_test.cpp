// The frame writer and the WebSocket address parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/websocket_client.h"
#include "net/websocket_frame.h"

namespace {

// Compares the frame writer's bytes with hand-worked headers and runs the address parser over a
// table of accepted and refused texts. frame_of() follows the writer's two-step use: a call
// without an output buffer returns false but reports the size needed, and a second call fills a
// buffer of exactly that size. Its frames are unmasked, so they can be compared byte for byte.
std::vector<uint8_t> frame_of(uint32_t length, bool text)
{
    std::vector<uint8_t> payload(length, 0xAB);
    uint32_t size = 0;
    EXPECT_FALSE(WebSocket_WriteFrame(nullptr, &size, payload.data(), length, false, text));
    std::vector<uint8_t> out(size);
    const uint32_t needed = size;
    EXPECT_TRUE(WebSocket_WriteFrame(out.data(), &size, payload.data(), length, false, text));
    EXPECT_EQ(size, needed);
    return out;
}

TEST(WebSocketFrame, HeaderLengthsFollowThePayload)
{
    EXPECT_EQ(frame_of(0, false), (std::vector<uint8_t>{0x82, 0x00}));
    // 125 is the longest payload whose length fits the second byte: 2 + 125 = 127.
    EXPECT_EQ(frame_of(125, true).size(), 127u);
    // From 126 on, the second byte holds the marker 126 and two big-endian bytes give the length,
    // here 0x007E.
    const std::vector<uint8_t> medium = frame_of(126, false);
    EXPECT_EQ(std::vector<uint8_t>(medium.begin(), medium.begin() + 4), (std::vector<uint8_t>{0x82, 126, 0x00, 0x7E}));
    // One more than 16 bits can hold, so marker 127 and eight length bytes follow: 10 + 65536 =
    // 65546.
    const std::vector<uint8_t> large = frame_of(65536, false);
    EXPECT_EQ(std::vector<uint8_t>(large.begin(), large.begin() + 10),
              (std::vector<uint8_t>{0x82, 127, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(large.size(), 65546u);
}

TEST(WebSocketFrame, MaskedFrameCarriesItsKey)
{
    const uint8_t payload[3] = {1, 2, 3};
    uint8_t out[16];
    // Goes in as the room available and comes back as the bytes written: 2 header, 4 key, 3
    // payload.
    uint32_t size = sizeof out;
    ASSERT_TRUE(WebSocket_WriteFrame(out, &size, payload, 3, true, true));
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(out[1], 0x83);
    // XOR with the key at bytes 2 to 5 restores the payload, whatever key was chosen.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[6 + i] ^ out[2 + i % 4], payload[i]);
}

TEST(WebSocketUrl, ParsesAndRefuses)
{
    const struct {
        const char* text;
        int32_t default_scheme;
        bool ok;
        int32_t scheme;
        const char* host;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"ws://example.com:9000", 0, true, 0, "example.com", 9000, "/"},
        {"ws://example.com:9000/", 0, true, 0, "example.com", 9000, "/"},
        {"ws:///host/a?b", 0, true, 0, "host", 80, "/a?b"},
        {"wss://host", 0, true, 1, "host", 443, "/"},
        {"host/one/two", 1, true, 1, "host", 443, "/one/two"},
        {"ws://h:0", 0, true, 0, "h", 0, "/"},
        {"ws://h:", 0, false, 0, "", 0, ""},
        {"ws://h:65536", 0, false, 0, "", 0, ""},
        {"http://h", 0, false, 0, "", 0, ""},
        {"WS://h", 0, false, 0, "", 0, ""},
        {"ws://", 0, false, 0, "", 0, ""},
        {"ws://:80/", 0, false, 0, "", 0, ""},
        {"ws://h:80?x", 0, false, 0, "", 0, ""},
    };
    for (const auto& c : cases) {
        WebSocketURL url;
        ASSERT_EQ(url.parse(c.text, c.default_scheme), c.ok) << c.text;
        // Refused rows hold only fillers in the remaining columns.
        if (!c.ok) continue;
        EXPECT_EQ(url.scheme, c.scheme) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
    }
}

}  // namespace
