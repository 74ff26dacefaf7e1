// The contents of a URL: one synchronous HTTP request (a GET, or a POST of
// a body) over http or https, bounded in time and in size. Over https the server's certificate chain is
// checked against the trusted certificates (the system's, or the file
// given) and must name the URL's host. Runs on the calling thread (never the
// main thread of a screen: it blocks until the answer or the time-out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UrlFetchOptions {
    int64_t timeoutMs = 60000;           // the whole fetch: look-up, connect, request, answer
    size_t maxBytes = size_t{32} << 20;  // largest body taken
    std::string caFile;                  // https: PEM file of trusted CAs; "" the system's
    std::string method = "GET";          // a token ("GET", "POST", ...)
    std::string body;                    // sent with its length when not empty
    std::string contentType;             // of |body|; no header when empty
    // Takes the body of an answer of any status (ok: the whole answer
    // arrived); by default only a 2xx answer is ok.
    bool anyStatus = false;
};

struct UrlReply {
    bool ok = false;    // a 2xx answer (any, with anyStatus) whose whole body arrived
    int status = 0;     // the HTTP status, 0 when no answer was read
    std::string body;   // the body of an ok answer, otherwise empty
    std::string error;  // why |ok| is false
};

// On a worker of the global queue the fetch ends, failing, as soon as the
// platform shuts down (the shut-down waits for the queue's blocks).
UrlReply FetchUrl(const std::string& url, const UrlFetchOptions& options = {});

// An http or https URL taken apart; nullopt for any other scheme, user
// information, a bad port, or bytes that may not appear in a request line
// (controls, blanks, non-ASCII).
struct HttpUrl {
    bool tls = false;    // https
    std::string host;    // without brackets
    uint16_t port = 80;  // 443 by default over https
    std::string target;  // path and query, at least "/"
    std::string hostHeader;
};
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

// The head of an HTTP answer: status line and header lines up to the empty
// line. kIncomplete while more bytes are needed.
struct HttpHead {
    int status = 0;
    std::optional<uint64_t> contentLength;
    bool chunked = false;
    size_t headLength = 0;  // bytes up to and including the empty line
};
enum class HeadParse { kIncomplete, kDone, kBad };
HeadParse ParseHttpHead(std::string_view bytes, HttpHead* head);

// Reads one HTTP answer as its bytes arrive: a Content-Length body, a
// chunked one, or one that ends with the connection. At most |maxBytes|
// of body are taken.
class HttpReplyReader {
public:
    // |anyStatus|: an answer of any status is read as a 2xx one.
    explicit HttpReplyReader(size_t maxBytes, bool anyStatus = false);
    ~HttpReplyReader();
    HttpReplyReader(const HttpReplyReader&) = delete;
    HttpReplyReader& operator=(const HttpReplyReader&) = delete;
    // Takes the next bytes; |eof| says the connection ended after them.
    // True once the answer is complete or refused (see Result).
    bool Feed(std::string_view bytes, bool eof);
    UrlReply& Result();

private:
    struct State;
    const size_t max_;
    const bool anyStatus_;
    std::unique_ptr<State> s_;
};

}  // namespace platform
