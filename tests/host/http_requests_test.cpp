// HTTP requests end to end against a server on 127.0.0.1: progress and result maps of a slow
// download, the pool of eight workers and the order in which waiting requests start, refused
// addresses and header lines, the body that http_request sends for each Content-Length, and the
// failures (unreachable port, body short of its length) that must report "status" -1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_builtin.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/host_state.h"
#include "host/http_builtins.h"
#include "host/http_requests.h"
#include "http_test_server.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"
#include "world/instance_fixture.h"

namespace {

using host_test::HttpTestRequest;
using host_test::HttpTestServer;

// One event 62 as game code saw it: every key of async_load as a text, and the response headers.
struct Seen {
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> headers;
    double Number(const std::string& key) const
    {
        auto it = values.find(key);
        return it == values.end() ? -999 : std::stod(it->second);
    }
};
std::vector<Seen> g_events;

std::string as_text(const RValue& value)
{
    return RValue_Kind(value) == KIND_STRING ? RValue_StringTextOrEmpty(&value) : std::to_string(value.real);
}

void record_http(CInstance*, CInstance*)
{
    const DsMap* map = DsMap_FromIndex(world::builtin_var_services().async_load());
    ASSERT_NE(map, nullptr);
    Seen seen;
    map->ForEach([&](const DsMapNode& node) { seen.values[as_text(node.key)] = as_text(node.value); });
    if (const RValue* headers = map->FindValue("response_headers"); headers != nullptr) {
        if (const DsMap* h = DsMap_FromIndex(int32_t(headers->real)); h != nullptr)
            h->ForEach([&](const DsMapNode& node) { seen.headers[as_text(node.key)] = as_text(node.value); });
    }
    g_events.push_back(seen);
}

// A gate that held requests wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool AwaitWaiting(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return waiting >= count; });
    }
};

class HttpRequests : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        host::reset_state();
        host::async_queue_connect_services();
        HTTP_RegisterBuiltins();
        g_events.clear();
        ObjectDefinition* o = make_object(0, "oHttp");
        add_event(o, EVENT_OTHER, 62, record_http);
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        start_room();
        self_ = make_instance(0, 100001);
    }
    void TearDown() override
    {
        host::reset_state();
        WorldTest::TearDown();
    }

    // Runs steps of the asynchronous queue until the condition holds (false after 20 s).
    bool StepUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            AsyncQueue_ProcessEvents();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The final events (status other than 1) so far.
    std::vector<Seen> Results() const
    {
        std::vector<Seen> results;
        for (const Seen& s : g_events)
            if (s.Number("status") != 1) results.push_back(s);
        return results;
    }
    bool StepUntilResults(size_t count)
    {
        return StepUntil([&] { return Results().size() >= count; });
    }
    double Get(const std::string& url)
    {
        std::vector<RValue> args(1);
        RValue_InitString(&args[0], url.c_str());
        return Call("http_get", args);
    }
    // http_request with a header map of one entry and a buffer body of `used` bytes ('b').
    double RequestWithBuffer(const std::string& url, const char* header, const char* value, int32_t used)
    {
        const int32_t headers = DsMap_Create();
        DsMap_AddStringLocked(headers, header, value);
        const int32_t buffer = BufferManager_CreateBuffer(used > 0 ? used : 1, buffer_grow, 1);
        const std::string bytes(size_t(used), 'b');
        if (used > 0) BufferManager_WriteBytes(buffer, bytes.data(), used);
        std::vector<RValue> args(4);
        RValue_InitString(&args[0], url.c_str());
        RValue_InitString(&args[1], "POST");
        args[2] = RValue_MakeReal(headers);
        args[3] = RValue_MakeReal(buffer);
        return Call("http_request", args);
    }
    // Calls the builtin and releases the arguments; the result as a number.
    double Call(const char* name, std::vector<RValue>& args)
    {
        RValue r = host_test::call_builtin_with(name, self_, args);
        for (RValue& a : args) RValue_Release(&a);
        const double result = r.real;
        RValue_Release(&r);
        return result;
    }

    CInstance* self_ = nullptr;
};

TEST_F(HttpRequests, ASlowDownloadReportsProgressThenItsWholeBodyAndHeaders)
{
    // 200,000 bytes without a zero byte, sent in 20 pieces with pauses.
    std::string body(200000, 'x');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    HttpTestServer server([&](host_test::HttpTestConnection& connection, const HttpTestRequest&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nX-Twice: first\r\nX-Twice: second\r\n"
                                "Connection: close\r\n\r\n");
        for (size_t at = 0; at < body.size(); at += 10000) {
            connection.Send(body.substr(at, 10000));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    const double id = Get(server.Url("/big"));
    EXPECT_GE(id, 0);
    ASSERT_TRUE(StepUntilResults(1));
    ASSERT_GE(g_events.size(), 2u) << "progress events come while the body arrives";
    for (size_t i = 0; i + 1 < g_events.size(); ++i) {
        EXPECT_EQ(g_events[i].Number("status"), 1);
        EXPECT_EQ(g_events[i].Number("contentLength"), 200000);
        EXPECT_EQ(g_events[i].Number("id"), id);
    }
    const Seen& result = g_events.back();
    EXPECT_EQ(result.Number("id"), id);
    EXPECT_EQ(result.Number("status"), 0);
    EXPECT_EQ(result.Number("http_status"), 200);
    EXPECT_EQ(result.values.at("result"), body);
    EXPECT_EQ(result.values.at("url"), server.Url("/big"));
    EXPECT_EQ(result.headers.at("Content-Length"), "200000");
    EXPECT_EQ(result.headers.at("X-Twice"), "first") << "a repeated header keeps its first value";
    EXPECT_EQ(DsMap_Count(), 0) << "the result and header maps go after the event";
}

TEST_F(HttpRequests, EightWorkersRunAndTheNinthStartsWhenTheFirstIsReaped)
{
    Gate gate;
    HttpTestServer server([&](host_test::HttpTestConnection& connection, const HttpTestRequest& request) {
        if (request.path != "/fast") gate.Wait();
        connection.Send(host_test::http_response("done " + request.path));
    });
    for (int i = 0; i < 9; ++i) Get(server.Url("/held" + std::to_string(i)));
    EXPECT_EQ(HTTP_RunningWorkers(), 8);
    // Requests go to the front of the queue: the head is the ninth, waiting as a GET.
    HTTP_REQ_CONTEXT* ninth = host::async_queue_head();
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->state.load(), 9);
    EXPECT_TRUE(gate.AwaitWaiting(8));
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(ninth->state.load(), 9) << "it waits while all eight run";
    EXPECT_EQ(server.Requests().size(), 8u);

    gate.Open();
    // The step that reaps the first finished worker starts the ninth at once.
    ASSERT_TRUE(StepUntil([&] { return Results().size() >= 1; }));
    ASSERT_TRUE(StepUntilResults(9));
    std::vector<std::string> paths;
    for (const HttpTestRequest& r : server.Requests()) paths.push_back(r.path);
    ASSERT_EQ(paths.size(), 9u);
    EXPECT_EQ(paths.back(), "/held8");
    for (const Seen& s : Results()) EXPECT_EQ(s.Number("status"), 0);
}

TEST_F(HttpRequests, AFreedSlotGoesToTheOldestWaitingRequest)
{
    Gate first, rest;
    HttpTestServer server([&](host_test::HttpTestConnection& connection, const HttpTestRequest& request) {
        if (request.path == "/held0") first.Wait();
        else rest.Wait();  // the others, and the waiting requests once started, end last
        connection.Send(host_test::http_response("ok"));
    });
    for (int i = 0; i < 8; ++i) Get(server.Url("/held" + std::to_string(i)));
    Get(server.Url("/older"));
    Get(server.Url("/newer"));
    HTTP_REQ_CONTEXT* newer = host::async_queue_head();
    HTTP_REQ_CONTEXT* older = newer->next;
    EXPECT_EQ(newer->state.load(), 9);
    EXPECT_EQ(older->state.load(), 9);
    ASSERT_TRUE(first.AwaitWaiting(1));
    ASSERT_TRUE(rest.AwaitWaiting(7));
    first.Open();
    // Only the first worker ends: the step that reaps it starts the older waiting request (which
    // then waits at the server).
    ASSERT_TRUE(StepUntil([&] { return Results().size() == 1; }));
    EXPECT_NE(older->state.load(), 9);
    EXPECT_EQ(newer->state.load(), 9);
    EXPECT_EQ(HTTP_RunningWorkers(), 8);
    rest.Open();
    ASSERT_TRUE(StepUntilResults(10));
}

TEST_F(HttpRequests, RefusedAddressesAndHeaderLinesStartNothing)
{
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest&) { connection.Send(host_test::http_response("")); });
    const std::string url = server.Url("/x");
    EXPECT_EQ(Get("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/x"), -1);
    EXPECT_EQ(Get("ftp://127.0.0.1/x"), -1);
    EXPECT_EQ(RequestWithBuffer(url, "X-Bad", "a\r\nInjected: yes", 5), -1);
    EXPECT_EQ(RequestWithBuffer(url, "Bad Name", "v", 5), -1);
    EXPECT_EQ(host::async_queue_head(), nullptr);
    AsyncQueue_ProcessEvents();
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpRequests, TheBodyOfABufferFollowsTheContentLengthHeader)
{
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest&) { connection.Send(host_test::http_response("ok")); });
    struct Case {
        const char* header;
        size_t sent;
    };
    // The header's number limits the body; a larger one is cut to the used size; a negative one
    // is ignored.
    const Case cases[] = {{"10", 10}, {"500", 100}, {"-5", 100}};
    for (const Case& c : cases) EXPECT_GE(RequestWithBuffer(server.Url("/post"), "Content-Length", c.header, 100), 0);
    ASSERT_TRUE(StepUntilResults(3));
    const std::vector<HttpTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const Case& c : cases) {
        bool found = false;
        for (const HttpTestRequest& r : requests) {
            if (r.body.size() != c.sent) continue;
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.sent)) << c.header;
            EXPECT_EQ(r.body, std::string(c.sent, 'b'));
            found = true;
        }
        EXPECT_TRUE(found) << "Content-Length " << c.header;
    }
}

TEST_F(HttpRequests, AnEmptyBufferReceivesTheResponse)
{
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest&) { connection.Send(host_test::http_response("hello")); });
    const int32_t buffer = BufferManager_CreateBuffer(1, buffer_grow, 1);
    std::vector<RValue> args(4);
    RValue_InitString(&args[0], server.Url("/get").c_str());
    RValue_InitString(&args[1], "GET");
    args[2] = RValue_MakeReal(-1);
    args[3] = RValue_MakeReal(buffer);
    EXPECT_GE(Call("http_request", args), 0);
    EXPECT_EQ(BufferManager_GetBuffer(buffer)->ref_count, 1);
    ASSERT_TRUE(StepUntilResults(1));
    const Seen result = Results()[0];
    EXPECT_EQ(result.Number("status"), 0);
    EXPECT_EQ(result.Number("contentLength"), 5);
    EXPECT_EQ(result.Number("sizeDownloaded"), 5);
    EXPECT_EQ(result.Number("result"), 5);
    IBuffer* b = BufferManager_GetBuffer(buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), 5), "hello");
    EXPECT_EQ(b->ref_count, 0);
}

TEST_F(HttpRequests, ANegativeResponseLengthIsIgnored)
{
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\nnegative");
    });
    Get(server.Url("/neg"));
    ASSERT_TRUE(StepUntilResults(1));
    const Seen result = Results()[0];
    EXPECT_EQ(result.Number("status"), 0);
    EXPECT_EQ(result.values.at("result"), "negative");
}

TEST_F(HttpRequests, AFileDownloadIsWrittenIntoTheSaveAreaOnlyWhenWhole)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("qx-http-file-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    data::set_save_area_game("tamborell", false);
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest& request) {
        if (request.path == "/short")
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\npart");
        else
            connection.Send(host_test::http_response("file body"));
    });
    auto get_file = [&](const std::string& url, const char* name) {
        std::vector<RValue> args(2);
        RValue_InitString(&args[0], url.c_str());
        RValue_InitString(&args[1], name);
        return Call("http_get_file", args);
    };
    const double whole = get_file(server.Url("/file"), "downloads/got.txt");
    get_file(server.Url("/short"), "downloads/short.txt");
    ASSERT_TRUE(StepUntilResults(2));
    for (const Seen& s : Results()) {
        const std::string path = s.values.at("result");
        if (s.Number("id") == whole) {
            EXPECT_EQ(s.Number("status"), 0);
            EXPECT_EQ(path, (root / "tamborell" / "downloads" / "got.txt").string());
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "file body");
        } else {
            EXPECT_EQ(s.Number("status"), -1);
            EXPECT_FALSE(fs::exists(path)) << "a partial download is not written";
        }
    }
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST_F(HttpRequests, FailedTransfersReportStatusMinusOne)
{
    // A port nobody listens on: bind one, then close it.
    int closedPort = 0;
    {
        HttpTestServer gone([](host_test::HttpTestConnection&, const HttpTestRequest&) {});
        closedPort = gone.Port();
    }
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest& request) {
        if (request.path == "/short") {
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this");
        } else if (request.path == "/empty") {
            connection.Send(host_test::http_response(""));
        } else {
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\nnegative");
        }
    });
    testing::internal::CaptureStdout();
    const double unreachable = Get("http://127.0.0.1:" + std::to_string(closedPort) + "/");
    const double shortBody = Get(server.Url("/short"));
    const double empty = Get(server.Url("/empty"));
    const bool done = StepUntilResults(3);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    for (const Seen& s : Results()) {
        EXPECT_EQ(s.Number("status"), -1) << s.values.at("url");
        if (s.Number("id") == unreachable) {
            EXPECT_EQ(s.Number("http_status"), 200);
        } else if (s.Number("id") == shortBody) {
            EXPECT_EQ(s.values.at("result"), "only this") << "what came is kept";
        } else if (s.Number("id") == empty) {
            EXPECT_EQ(s.Number("http_status"), 200);
        }
    }
    EXPECT_NE(printed.find("HttpError:"), std::string::npos) << printed;
}

// A self-signed certificate for 127.0.0.1 (and no other name), made with the openssl command.
class HttpsRequests : public HttpRequests {
protected:
    void SetUp() override
    {
        HttpRequests::SetUp();
        ASSERT_TRUE(certificate_.Make());
    }
    void TearDown() override
    {
        certificate_.Remove();
        HttpRequests::TearDown();
    }
    test_tls::SelfSignedCertificate certificate_;
};

TEST_F(HttpsRequests, OnlyATrustedCertificateForTheRightNameIsAccepted)
{
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest&) {
        connection.Send(host_test::http_response("secret"));
    }, certificate_.Certificate(), certificate_.Key());
    const std::string port = std::to_string(server.Port());
    testing::internal::CaptureStdout();
    const double untrusted = Get(server.Url("/"));
    const bool done = StepUntilResults(1);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    EXPECT_EQ(Results()[0].Number("id"), untrusted);
    EXPECT_EQ(Results()[0].Number("status"), -1) << "an untrusted certificate is refused";
    EXPECT_NE(printed.find("HttpError:"), std::string::npos);

    setenv("SSL_CERT_FILE", certificate_.Certificate().c_str(), 1);
    const double otherName = Get("https://localhost:" + port + "/");
    ASSERT_TRUE(StepUntilResults(2));
    EXPECT_EQ(Results()[1].Number("id"), otherName);
    EXPECT_EQ(Results()[1].Number("status"), -1) << "the certificate does not name localhost";

    Get(server.Url("/"));
    ASSERT_TRUE(StepUntilResults(3));
    EXPECT_EQ(Results()[2].Number("status"), 0);
    EXPECT_EQ(Results()[2].values.at("result"), "secret");
}

TEST_F(HttpRequests, CredentialsOfTheAddressAnswerAChallengeOnly)
{
    HttpTestServer server([](host_test::HttpTestConnection& connection, const HttpTestRequest& request) {
        if (request.Header("Authorization").empty())
            connection.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"t\"\r\n"
                            "Content-Length: 0\r\nConnection: close\r\n\r\n");
        else
            connection.Send(host_test::http_response("welcome"));
    });
    Get("http://user:pass@127.0.0.1:" + std::to_string(server.Port()) + "/private");
    ASSERT_TRUE(StepUntilResults(1));
    EXPECT_EQ(Results()[0].values.at("result"), "welcome");
    const std::vector<HttpTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Authorization"), "") << "nothing is sent before the challenge";
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic dXNlcjpwYXNz");
}

}  // namespace
