#include "platform/http_client.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace platform::http {

namespace {

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed address as a string, empty when absent.
std::string url_part(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// The transfer's state, shared with the callbacks.
struct Transfer {
    CURL* curl = nullptr;
    Receiver* receiver = nullptr;
    std::string block;          // the header block of the latest response
    bool announced = false;     // Headers has been called
    bool stopped = false;       // the receiver stopped the transfer
    bool complete = false;      // the announced length has arrived: the transfer ends there
    int64_t length = -1;        // the announced length
    int64_t received = 0;
    std::string why;            // its reason
};

// The announced body length of a header block: the first Content-Length line's number, or -1 when
// there is none or it is not a whole number of at least 0 (a negative length is ignored).
int64_t announced_length(const std::string& block)
{
    size_t at = 0;
    while (at < block.size()) {
        size_t end = block.find('\n', at);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(at, end - at);
        at = end + 1;
        if (line.size() < 15 || strncasecmp(line.c_str(), "Content-Length:", 15) != 0) continue;
        const char* p = line.c_str() + 15;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') return -1;
        int64_t value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return -1;
            value = value * 10 + (*p - '0');
        }
        return value;
    }
    return -1;
}

void announce(Transfer* t)
{
    if (t->announced) return;
    t->announced = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->length = announced_length(t->block);
    t->receiver->Headers(int32_t(status), t->block, t->length);
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Each response (a redirect, an authentication challenge, the final one) starts with its
    // status line: only the last response's block is kept.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t->block.clear();
    t->block.append(data, length);
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    announce(t);
    if (length == 0) return 0;
    // Bytes past the announced length are not part of the body.
    size_t take = length;
    if (t->length >= 0 && int64_t(take) > t->length - t->received) take = size_t(t->length - t->received);
    if (take > 0 && !t->receiver->Body(reinterpret_cast<const uint8_t*>(data), take, &t->why)) {
        t->stopped = true;
        return 0;  // makes the library end the transfer with a write error
    }
    t->received += int64_t(take);
    if (t->length >= 0 && t->received >= t->length) {
        t->complete = true;
        return 0;  // the whole body is in: the transfer ends here, whatever the connection does
    }
    return length;
}

// A method is one token of the request line: no blanks, line ends or separators, which would
// let it end the line and add header lines or a further request of its own.
bool method_is_token(const std::string& method)
{
    for (const unsigned char c : method) {
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
    }
    return true;
}

}  // namespace

Result Perform(const Request& request, Receiver& receiver)
{
    global_init();
    Result result;
    auto fail = [&result](const char* step, const std::string& message) {
        result.ok = false;
        result.step = step;
        result.message = message;
        return result;
    };

    if (!method_is_token(request.method)) return fail("HttpSendRequest", "the method is not a single word");

    // The address: escaped, its credentials taken out, http on port 443 made https.
    UrlHandle url(curl_url());
    if (url == nullptr) return fail("HttpSendRequest", "out of memory");
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_URLENCODE);
        code != CURLUE_OK)
        return fail("InternetConnect", std::string("the address cannot be read: ") + curl_url_strerror(code));
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return fail("InternetConnect", "only http and https addresses are served");
    if (scheme == "http" && url_part(url.get(), CURLUPART_PORT) == "443")
        curl_url_set(url.get(), CURLUPART_SCHEME, "https", 0);
    const std::string user = url_part(url.get(), CURLUPART_USER);
    const std::string password = url_part(url.get(), CURLUPART_PASSWORD);
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);

    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (curl == nullptr) return fail("HttpSendRequest", "out of memory");
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.curl = c;
    transfer.receiver = &receiver;

    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Vantrel HTTP");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Certificate and host-name checks stay on; a store named by SSL_CERT_FILE is the trusted one.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* store = std::getenv("SSL_CERT_FILE"); store != nullptr && *store != '\0')
        curl_easy_setopt(c, CURLOPT_CAINFO, store);
    if (!user.empty() || !password.empty()) {
        // Sent only in answer to the server's challenge, never up front.
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (request.cancel != nullptr) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    // The body's length is read here rather than by the library, which refuses a response whose
    // length is negative: such a length is ignored and the body read to the connection's end.
    // Every request asks the server to close the connection after its response, which ends a
    // body without a usable length.
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    // The method and body.
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.has_body || request.method == "POST") {
        if (request.method == "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.has_body ? request.body_size : 0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.has_body && request.body != nullptr
                                                    ? reinterpret_cast<const char*>(request.body)
                                                    : "");
    }

    // The header lines: the caller's, the accept type when one is given (none otherwise), and no
    // waiting for a "100 Continue" before the body.
    curl_slist* list = nullptr;
    for (const std::string& line : request.headers) list = curl_slist_append(list, line.c_str());
    list = curl_slist_append(list, request.accept.empty() ? "Accept:" : ("Accept: " + request.accept).c_str());
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, "Connection: close");
    std::unique_ptr<curl_slist, ListDeleter> headers(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK || transfer.complete) {
        announce(&transfer);  // a response without body bytes
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        const bool bodiless = request.method == "HEAD" || status == 204 || status == 304 || status < 200;
        if (!bodiless && transfer.length >= 0 && transfer.received < transfer.length)
            return fail("InternetReadFile", "the body ended before its announced length");
        result.ok = true;
        return result;
    }
    if (transfer.stopped) return fail("InternetReadFile", transfer.why);
    std::string message = curl_easy_strerror(code);
    if (error[0] != '\0') message += std::string(" (") + error + ")";
    if (!transfer.announced) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // A response whose headers came but whose body never started still reports them.
        if (status != 0) announce(&transfer);
    }
    return fail(transfer.announced ? "InternetReadFile" : "HttpSendRequest", message);
}

}  // namespace platform::http
