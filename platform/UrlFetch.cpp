/*
 * Fetches one http or https URL over a fresh connection, blocking the calling thread until the
 * answer is complete, fails or runs out of time. Fetch checks its input, resolves the host on a
 * helper thread, connects, sends the request and passes the received bytes to HttpReplyReader
 * until that reports the end. One deadline, fixed at the start, covers all these steps, and one
 * stop descriptor can cut the waits short. The reader knows nothing of sockets: it gathers bytes,
 * parses the head, then finds the end of the body by chunks, by Content-Length or by the
 * connection closing.
 */
#include "platform/UrlFetch.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/LoopShared.h"
#include "sdk/runtime/tls/TlsClient.h"

namespace platform {

namespace {

// Longest head accepted, counting its closing blank line. ParseHttpHead also gives up once more
// than this has arrived without that line, which bounds the buffer while the head is incomplete.
constexpr size_t kMaxHead = 64 * 1024;

using SteadyClock = std::chrono::steady_clock;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal digits only, without overflow past |max|.
bool ParseDecimal(std::string_view s, uint64_t max, uint64_t* out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. With max 65535 and v 6553, a next digit 5
        // gives (65535 - 5) / 10 = 6553 and passes; a 6 gives 6552 and is refused. Needs max to be
        // at least 9, or max - d would wrap.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// An HTTP token (a method): letters, digits and the marks RFC 9110 allows.
bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    }
    return true;
}

// A header value that stays on its line: no control characters.
bool IsHeaderValue(std::string_view s) {
    for (char c : s) {
        // Read as unsigned, bytes from 0x80 up pass; as negative signed chars they would count as
        // control characters. CR and LF are refused, so a value cannot begin a header line of its
        // own. An empty value passes.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
    }
    return true;
}

// Rounds down to whole milliseconds and never goes below zero, since poll takes a negative
// time-out as "wait for ever".
int64_t MsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? left : 0;
}

// Waits for |events| on |fd| until the deadline; false on time-out, error,
// or once |stopFd| (when not -1) is readable.
bool WaitFd(int fd, short events, SteadyClock::time_point deadline, int stopFd) {
    for (;;) {
        // Worked out afresh each round, so that signals and the cap on a single poll do not
        // stretch the deadline.
        const int64_t left = MsLeft(deadline);
        if (left <= 0) return false;
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(p, stopFd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left, 1000000)));
        // The stop descriptor wins when both are ready. An error or hang-up on fd also counts as
        // ready here; the caller's next call on the socket reports it.
        if (n > 0) return stopFd < 0 || p[1].revents == 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

// |fd| is readable now.
bool Readable(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Host-name look-up bounded by the deadline: the resolver runs on a thread
// of its own. The caller joins it when it has answered in time; one that is
// still looking when time runs out (a look-up cannot be interrupted) is kept
// in a list and joined once it has finished: by a later look-up, or at the
// exit of the process, which waits for it a little.
struct Lookup {
    // Guards done, rc and result, which the resolver thread writes and the caller reads. Both hold
    // the Lookup by shared_ptr, so it outlives whichever of them finishes first.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    addrinfo* result = nullptr;
    // Readable once done: the caller waits on it and the stop descriptor.
    const int doneFd = eventfd(0, EFD_CLOEXEC);
    ~Lookup() {
        // Frees an address list nobody took, as happens when the answer comes after the caller
        // gave up. Resolve sets result to null when it hands the list on, which prevents a second
        // free.
        if (result) freeaddrinfo(result);
        if (doneFd >= 0) close(doneFd);
    }
};

struct LateLookups {
    std::mutex m;
    std::vector<std::pair<std::thread, std::shared_ptr<Lookup>>> list;
};

LateLookups& Late() {
    static LateLookups* late = new LateLookups;  // used during exit
    return *late;
}

// Joins the late look-ups that have finished (each is a few instructions
// from its end). At exit it first gives those still running |waitMs|, and
// lets go of any that have not finished by then.
void JoinLateLookups(int waitMs) {
    LateLookups& late = Late();
    std::lock_guard<std::mutex> g(late.m);
    // One moment shared by the whole list: at exit, 1000 ms is the limit for all waits together,
    // not for each look-up. With 0 the wait below only tests done.
    const auto due = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    for (auto it = late.list.begin(); it != late.list.end();) {
        Lookup& l = *it->second;
        bool done;
        {
            std::unique_lock<std::mutex> lk(l.m);
            done = l.cv.wait_until(lk, due, [&] { return l.done; });
        }
        if (done) {
            it->first.join();
        } else if (waitMs > 0) {
            // Destroying a std::thread that is neither joined nor detached terminates the process,
            // so it must be detached before the erase. The thread still owns its Lookup through
            // its own shared_ptr.
            it->first.detach();
        } else {
            ++it;
            continue;
        }
        it = late.list.erase(it);
    }
}

addrinfo* Resolve(const std::string& host, uint16_t port, SteadyClock::time_point deadline, int stopFd,
                  std::string* error) {
    // A function-local static, so the exit handler is registered once, at the first look-up, even
    // with several threads fetching.
    static const int joinAtExit = std::atexit([] { JoinLateLookups(1000); });
    (void)joinAtExit;
    JoinLateLookups(0);
    auto lookup = std::make_shared<Lookup>();
    // Captures copies only, because the thread may still be running after Resolve has returned and
    // its arguments are gone.
    std::thread resolver([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
        std::lock_guard<std::mutex> g(lookup->m);
        lookup->rc = rc;
        lookup->result = res;
        lookup->done = true;
        lookup->cv.notify_all();
        // Written after done is set and with the lock still held, so a caller woken by the
        // descriptor finds done true once it gets the lock.
        const uint64_t one = 1;
        if (lookup->doneFd >= 0) (void)!write(lookup->doneFd, &one, sizeof one);
    });
    const auto done = [&] {
        std::lock_guard<std::mutex> g(lookup->m);
        return lookup->done;
    };
    if (lookup->doneFd >= 0) {
        // Ends when the answer is in, the deadline passes or stopFd becomes readable. doneFd is
        // never read, so it stays readable once written.
        while (!done() && WaitFd(lookup->doneFd, POLLIN, deadline, stopFd)) {
        }
    }
    std::unique_lock<std::mutex> lk(lookup->m);
    // With a descriptor the waiting is already over and this only tests done under the lock. If
    // eventfd failed, this is the actual wait, up to the deadline and without watching stopFd.
    if (!lookup->cv.wait_until(lk, lookup->doneFd >= 0 ? SteadyClock::now() : deadline,
                               [&] { return lookup->done; })) {
        // JoinLateLookups locks the list first and a look-up second; letting go here avoids taking
        // the two in the opposite order.
        lk.unlock();
        LateLookups& late = Late();
        std::lock_guard<std::mutex> g(late.m);
        late.list.emplace_back(std::move(resolver), lookup);
        *error = "host look-up timed out";
        return nullptr;
    }
    lk.unlock();
    resolver.join();
    lk.lock();
    if (lookup->rc != 0 || !lookup->result) {
        *error = std::string("host look-up failed: ") + gai_strerror(lookup->rc);
        return nullptr;
    }
    // Ownership passes to the caller, which must call freeaddrinfo.
    addrinfo* res = lookup->result;
    lookup->result = nullptr;
    return res;
}

// Tries the resolved addresses in order and returns the first connected socket, non-blocking and
// owned by the caller, or -1. The deadline is shared by all addresses, and error keeps the text of
// the latest failed attempt.
int Connect(const HttpUrl& url, SteadyClock::time_point deadline, int stopFd, std::string* error) {
    addrinfo* list = Resolve(url.host, url.port, deadline, stopFd, error);
    if (!list) return -1;
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
        int soerr = errno;
        // A non-blocking connect reports EINPROGRESS, and becoming writable only means the attempt
        // has ended. SO_ERROR tells whether it worked, and replaces soerr so that the message
        // below names the real cause.
        if (soerr == EINPROGRESS && WaitFd(fd, POLLOUT, deadline, stopFd)) {
            socklen_t len = sizeof soerr;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) break;
        }
        *error =
            MsLeft(deadline) <= 0 ? "connect timed out" : std::string("connect failed: ") + strerror(soerr);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    return fd;
}

bool SendAll(int fd, std::string_view data, SteadyClock::time_point deadline, int stopFd) {
    while (!data.empty()) {
        // Sends first and waits only when the socket buffer is full; a partial send just shortens
        // data. MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a
        // SIGPIPE that could end the process.
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFd(fd, POLLOUT, deadline, stopFd))
            continue;
        return false;
    }
    return true;
}

// Decodes a chunked body as it arrives: each Feed gets every body byte so
// far and resumes after the last whole chunk.
enum class Chunks { kIncomplete, kDone, kBad, kTooLarge };
// Keeps an offset, not a pointer, into the input, so the caller's buffer may move between calls,
// but the bytes already passed must stay the same. For "4\r\nabcd\r\n0\r\n\r\n" the data starts at
// 3 and pos_ moves to 9; the zero chunk moves it to 12, where the empty trailer line ends the
// body.
class ChunkDecoder {
public:
    explicit ChunkDecoder(size_t max) : max_(max) {}
    std::string& Body() { return out_; }
    Chunks Feed(std::string_view in) {
        for (;;) {
            const size_t eol = in.find("\r\n", pos_);
            if (eol == std::string_view::npos)
                return in.size() - pos_ > kMaxLine ? Chunks::kBad : Chunks::kIncomplete;
            if (eol - pos_ > kMaxLine) return Chunks::kBad;
            // After the zero chunk, trailer lines are skipped unread until an empty one.
            // inTrailer_ persists, so a trailer split between two Feeds is not mistaken for a
            // chunk size.
            if (inTrailer_) {
                if (eol == pos_) return Chunks::kDone;
                pos_ = eol + 2;
                continue;
            }
            std::string_view line = in.substr(pos_, eol - pos_);
            if (const size_t semi = line.find(';'); semi != std::string_view::npos)
                line = line.substr(0, semi);
            line = Trim(line);
            // Fifteen hex digits stay below 2^60, so neither the sum below nor size + 2 can
            // overflow. Leading zeros count towards the fifteen.
            if (line.empty() || line.size() > 15) return Chunks::kBad;
            uint64_t size = 0;
            for (char c : line) {
                int d;
                if (IsDigit(c))
                    d = c - '0';
                else if (Lower(c) >= 'a' && Lower(c) <= 'f')
                    d = Lower(c) - 'a' + 10;
                else
                    return Chunks::kBad;
                size = size * 16 + static_cast<uint64_t>(d);
            }
            if (size == 0) {
                pos_ = eol + 2;
                inTrailer_ = true;
                continue;
            }
            // Compared by subtraction, which cannot wrap because out_ never grows past max_. The
            // announced size is refused before its data has arrived.
            if (size > max_ - out_.size()) return Chunks::kTooLarge;
            const size_t data = eol + 2;
            // pos_ still points at the size line, so the next Feed parses that line again and
            // nothing is appended twice. The extra 2 is the CRLF that closes the data.
            if (in.size() - data < size + 2) return Chunks::kIncomplete;
            if (in.substr(data + size, 2) != "\r\n") return Chunks::kBad;
            out_.append(in.substr(data, size));
            pos_ = data + size + 2;
        }
    }

private:
    static constexpr size_t kMaxLine = 4096;
    const size_t max_;
    size_t pos_ = 0;
    bool inTrailer_ = false;
    std::string out_;
};

// Milliseconds of the steady clock at |t|, the clock of the TLS session.
uint64_t SteadyMs(SteadyClock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace

// Splits a URL into what Connect and the request need, or returns nullopt. After the scheme,
// "[a:b]:8443?q=1#top" gives host "a:b", port 8443, hostHeader "[a:b]:8443" and target "/?q=1".
// Spaces, control characters and non-ASCII bytes are refused at the start, so none can reach the
// request line; user names before an "@" are refused too.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return std::nullopt;
    }
    constexpr std::string_view kScheme = "http://";
    constexpr std::string_view kTlsScheme = "https://";
    HttpUrl out;
    if (url.size() >= kScheme.size() && EqualsNoCase(url.substr(0, kScheme.size()), kScheme)) {
        url.remove_prefix(kScheme.size());
    } else if (url.size() >= kTlsScheme.size() &&
               EqualsNoCase(url.substr(0, kTlsScheme.size()), kTlsScheme)) {
        url.remove_prefix(kTlsScheme.size());
        out.tls = true;
        out.port = 443;
    } else {
        return std::nullopt;
    }
    if (const size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
    const size_t end = url.find_first_of("/?");
    std::string_view authority = url.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host, port;
    // Brackets let a host contain colons. Without them the first colon starts the port, so a bare
    // host with several colons fails in ParseDecimal.
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (!port.empty()) {
        uint64_t p = 0;
        if (!ParseDecimal(port, 65535, &p) || p == 0) return std::nullopt;
        out.port = static_cast<uint16_t>(p);
    }
    out.host = std::string(host);
    // Keeps the brackets and port as written, while host goes without them to the resolver and the
    // TLS session.
    out.hostHeader = std::string(authority);
    out.target = rest.empty() ? "/" : (rest.front() == '?' ? "/" + std::string(rest) : std::string(rest));
    return out;
}

HeadParse ParseHttpHead(std::string_view bytes, HttpHead* head) {
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return bytes.size() > kMaxHead ? HeadParse::kBad : HeadParse::kIncomplete;
    if (end + 4 > kMaxHead) return HeadParse::kBad;
    *head = HttpHead{};
    head->headLength = end + 4;
    // Keeps the CRLF of the last line but not the blank line, so each find of "\r\n" below
    // succeeds and the loop ends exactly when rest is empty.
    std::string_view rest = bytes.substr(0, end + 2);

    // Status line: "HTTP/1.x NNN reason".
    size_t eol = rest.find("\r\n");
    std::string_view status = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    // Twelve characters is the shortest status line, such as "HTTP/1.1 200"; checking this first
    // makes the fixed indexes below valid. The reason text may be absent.
    if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || !IsDigit(status[7]) || status[8] != ' ')
        return HeadParse::kBad;
    if (!IsDigit(status[9]) || !IsDigit(status[10]) || !IsDigit(status[11])) return HeadParse::kBad;
    if (status.size() > 12 && status[12] != ' ') return HeadParse::kBad;
    head->status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
    if (head->status < 100) return HeadParse::kBad;

    while (!rest.empty()) {
        eol = rest.find("\r\n");
        std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return HeadParse::kBad;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name.find_first_of(" \t") != std::string_view::npos) return HeadParse::kBad;
        if (EqualsNoCase(name, "Content-Length")) {
            uint64_t n = 0;
            if (!ParseDecimal(value, UINT64_MAX, &n)) return HeadParse::kBad;
            // A repeated Content-Length is accepted only if it has the same value, as two lengths
            // would leave the body's end in doubt.
            if (head->contentLength && *head->contentLength != n) return HeadParse::kBad;
            head->contentLength = n;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            if (!EqualsNoCase(value, "chunked")) return HeadParse::kBad;
            head->chunked = true;
        }
    }
    // Chunked framing overrides a length, whichever header came first, so the two are never both
    // set in a finished head.
    if (head->chunked) head->contentLength.reset();
    return HeadParse::kDone;
}

struct HttpReplyReader::State {
    // The same limit serves the decoder, which applies it to the decoded body, and the reader,
    // which applies it to lengths and raw bytes.
    explicit State(size_t max) : chunks(max) {}
    std::string in;
    HttpHead head;
    bool haveHead = false;
    bool done = false;
    ChunkDecoder chunks;
    UrlReply reply;
};

HttpReplyReader::HttpReplyReader(size_t maxBytes, bool anyStatus)
    : max_(maxBytes), anyStatus_(anyStatus), s_(std::make_unique<State>(maxBytes)) {}
HttpReplyReader::~HttpReplyReader() = default;

UrlReply& HttpReplyReader::Result() {
    return s_->reply;
}

// Takes the next bytes and returns true once Result is final, whether good or bad; later calls
// change nothing. With eof set it always returns true, which is what ends the receive loop in
// Fetch.
bool HttpReplyReader::Feed(std::string_view bytes, bool eof) {
    State& s = *s_;
    if (s.done) return true;
    // Records the outcome and returns true so that callers can pass it straight on. A failure
    // drops the body but leaves the status already stored.
    auto finish = [&](bool ok, const char* error) {
        s.reply.ok = ok;
        if (!ok) {
            s.reply.error = error;
            s.reply.body.clear();
        }
        s.done = true;
        return true;
    };
    // The whole answer stays here, because ParseHttpHead starts again from the first byte and
    // ChunkDecoder resumes by offset.
    s.in.append(bytes);
    if (!s.haveHead) {
        const HeadParse p = ParseHttpHead(s.in, &s.head);
        if (p == HeadParse::kBad) return finish(false, "malformed answer");
        if (p == HeadParse::kIncomplete)
            return eof ? finish(false, "connection closed before the whole answer") : false;
        s.haveHead = true;
        s.reply.status = s.head.status;
        // Without anyStatus_, a status outside 200 to 299 ends the reading at the head, without
        // waiting for the body.
        if (!anyStatus_ && (s.head.status < 200 || s.head.status > 299)) {
            finish(false, "");
            s.reply.error = "HTTP status " + std::to_string(s.head.status);
            return true;
        }
        // Refused on the announced length, before the body is received.
        if (s.head.contentLength && *s.head.contentLength > max_) return finish(false, "answer too large");
    }
    const std::string_view body = std::string_view(s.in).substr(s.head.headLength);
    // The raw bytes also have a cap, since tiny chunks or long trailers add framing that the
    // decoder's limit does not count. With max_ 1000 it is 1000 + 1000 + 4096 = 6096 bytes.
    if (s.head.chunked) {
        const Chunks c = s.chunks.Feed(body);
        if (c == Chunks::kDone) {
            s.reply.body = std::move(s.chunks.Body());
            return finish(true, "");
        }
        if (c == Chunks::kBad) return finish(false, "malformed answer");
        if (c == Chunks::kTooLarge) return finish(false, "answer too large");
        // Raw bytes taken at most: the body and the framing of its chunks.
        if (body.size() > max_ + std::min(max_, size_t{1} << 20) + 4096)
            return finish(false, "answer too large");
    } else if (s.head.contentLength) {
        // Does not wait for the connection to close, and drops bytes beyond the length. A length
        // of 0 finishes as soon as the head is parsed.
        if (body.size() >= *s.head.contentLength) {
            s.reply.body.assign(body.substr(0, *s.head.contentLength));
            return finish(true, "");
        }
    } else {
        // With neither chunks nor a length, only the close marks the end, so a connection cut
        // early cannot be told from a complete answer.
        if (body.size() > max_) return finish(false, "answer too large");
        if (eof) {
            s.reply.body.assign(body);
            return finish(true, "");
        }
    }
    return eof ? finish(false, "connection closed before the whole answer") : false;
}

namespace {

// The fetch; its waits also end once |stopFd| (when not -1) is readable.
UrlReply Fetch(const std::string& url, const UrlFetchOptions& options, int stopFd) {
    UrlReply reply;
    const auto deadline =
        SteadyClock::now() + std::chrono::milliseconds(std::max<int64_t>(options.timeoutMs, 0));
    const auto parsed = ParseHttpUrl(url);
    if (!parsed) {
        reply.error = "not an http URL";
        return reply;
    }
    // Method and content type go into the request text as they are, so both are checked before any
    // connection is made.
    if (!IsToken(options.method)) {
        reply.error = "not an HTTP method";
        return reply;
    }
    if (!IsHeaderValue(options.contentType)) {
        reply.error = "not a content type";
        return reply;
    }
    // From here on Fetch owns the descriptor, and each way out has to close it.
    const int fd = Connect(*parsed, deadline, stopFd, &reply.error);
    if (fd < 0) return reply;
    std::unique_ptr<CTlsClient> tls;
    if (parsed->tls) {
        tls = std::make_unique<CTlsClient>();
        tls->SetWakeFd(stopFd);
        if (!tls->Open(fd, parsed->host, options.caFile, SteadyMs(deadline))) {
            reply.error = tls->Error();
            close(fd);
            return reply;
        }
    }

    // HTTP/1.0: the answer ends with the connection.
    std::string request = options.method + " " + parsed->target + " HTTP/1.0\r\nHost: " + parsed->hostHeader +
                          "\r\nAccept: */*\r\nConnection: close\r\n";
    if (!options.contentType.empty()) request += "Content-Type: " + options.contentType + "\r\n";
    if (!options.body.empty()) request += "Content-Length: " + std::to_string(options.body.size()) + "\r\n";
    request += "\r\n" + options.body;
    if (!(tls ? tls->Send(request.data(), request.size(), SteadyMs(deadline))
              : SendAll(fd, request, deadline, stopFd))) {
        reply.error = MsLeft(deadline) <= 0 ? "request timed out" : "request could not be sent";
        close(fd);
        return reply;
    }

    HttpReplyReader reader(options.maxBytes, options.anyStatus);
    char buf[16384];
    bool done = false;
    while (!done) {
        ssize_t n;
        if (tls) {
            const int got = tls->Read(buf, sizeof buf, SteadyMs(deadline));
            // The end of the stream: a close message, or a server that
            // closes without one (the end of an answer that says its own
            // length or ends with the connection).
            n = got == CTlsClient::kEnd ? 0 : got;
            if (got == CTlsClient::kNothing || got == CTlsClient::kFailed) {
                // Copies what the reader has so far, so a status already received survives the
                // failure; a partial body is cleared at the end.
                reply = reader.Result();
                reply.ok = false;
                reply.error = MsLeft(deadline) <= 0 ? "answer timed out" : "receive failed";
                break;
            }
        } else {
            if (!WaitFd(fd, POLLIN, deadline, stopFd)) {
                reply = reader.Result();
                reply.ok = false;
                reply.error = "answer timed out";
                break;
            }
            n = recv(fd, buf, sizeof buf, 0);
            // Not failures: the loop goes back to WaitFd, which still honours the deadline.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n < 0) {
                reply = reader.Result();
                reply.ok = false;
                reply.error = std::string("receive failed: ") + strerror(errno);
                break;
            }
        }
        done = reader.Feed(std::string_view(buf, static_cast<size_t>(n)), n == 0);
        // Replaces the whole reply, including an error text Connect may have left from an address
        // that failed before another one worked.
        if (done) reply = std::move(reader.Result());
    }
    // The session ends while the descriptor it was opened on is still open.
    tls.reset();
    close(fd);
    if (!reply.ok) reply.body.clear();
    return reply;
}

}  // namespace

UrlReply FetchUrl(const std::string& url, const UrlFetchOptions& options) {
    // A fetch on the global queue ends when the queue shuts down (the
    // Platform ends): the shut-down waits for its blocks.
    const int stopFd = GlobalStopFd();
    UrlReply reply = Fetch(url, options, stopFd);
    // The waits report a stop just like a time-out, so the cause is looked up afterwards and the
    // text replaced. An answer that was completed is kept even if the stop has come meanwhile.
    if (!reply.ok && Readable(stopFd)) reply.error = "stopped: the platform is shutting down";
    return reply;
}

}  // namespace platform
