// The HTTP client against a server on 127.0.0.1: the method game code names goes on the request
// line as one word, and a method that would add lines of its own to the request is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/http_test_server.h"
#include "platform/http_client.h"

namespace {

// Sends requests through the client to a local server and checks which method strings are let out.
// Each case gets a fresh Collect, which keeps the status and joins the body pieces, so one
// response cannot be mistaken for another. The server's own record is compared at the end, which
// shows that refused methods never arrived.
struct Collect final : platform::http::Receiver {
    int32_t status = 0;
    std::string body;
    void Headers(int32_t s, const std::string&, int64_t) override { status = s; }
    bool Body(const uint8_t* bytes, size_t count, std::string*) override
    {
        body.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
};

TEST(HttpClient, TheMethodIsOneTokenOnTheRequestLine)
{
    host_test::HttpTestServer server([](host_test::HttpTestConnection& c, const host_test::HttpTestRequest&) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    struct Case {
        const char* method;
        bool sent;
    };
    // The second string would complete one request and begin another, the third breaks the line
    // with a bare line feed, and the last holds a space, which would end the method early.
    const Case cases[] = {
        {"DELETE", true},
        {"GET / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", false},
        {"GET\nX-Injected: 1", false},
        {"GET X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        platform::http::Request request;
        request.url = server.Url("/path");
        request.method = c.method;
        Collect collect;
        const platform::http::Result result = platform::http::Perform(request, collect);
        EXPECT_EQ(result.ok, c.sent) << result.step << ": " << result.message;
        if (c.sent) {
            EXPECT_EQ(collect.status, 200);
            EXPECT_EQ(collect.body, "ok");
        } else {
            // A refusal is reported under this step name.
            EXPECT_EQ(result.step, "HttpSendRequest");
        }
    }
    const std::vector<host_test::HttpTestRequest> seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u) << "only the valid method reaches the server";
    EXPECT_EQ(seen[0].method, "DELETE");
    EXPECT_EQ(seen[0].head.find("X-Injected"), std::string::npos);
}

}  // namespace
