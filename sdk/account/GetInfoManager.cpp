/*
 * Talks to an account server over TCP with small binary-headed XML messages: log in and fetch the
 * device list, manage users and devices, and ask for updates. A public call builds its XML,
 * MakeMessage puts the header in front, and SendWithFallback runs Exchange against the current
 * server and then the others, until one gives a whole reply. The caller then reads the reply's
 * header words and, for Login and TestUpdate, its XML. Server list, port, current server and last
 * error text live in one shared state, so Init must run first to give the calls a server. The lock
 * is held only while that state is copied or changed, never during network traffic.
 */
#include "sdk/account/GetInfoManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"

namespace {

constexpr const char* kTag = "SDK_LOG";
constexpr int kHeaderSize = 16;
constexpr int kRequestMark = 101;
constexpr int kDefaultTimeoutMs = 10000;
// Serves twice: as the size of a simple reply's buffer and as the upper limit for a whole request,
// header and any closing NUL included.
constexpr int kSimpleBufSize = 1024;
constexpr int kLoginBufSize = 204800;
constexpr int kUpdateBufSize = 102400;
constexpr int kWaitStepMs = 1000;  // longest single wait for the socket
constexpr int kRetryMs = 10;
constexpr int kMaxNesting = 64;  // deepest element nesting of a reply that is parsed

// The one instance: list, port, the kept value, the current server and the
// last error text. Guarded by |mu|, which no exchange holds while it talks.
struct SInfoState {
    std::mutex mu;
    // The server that the next exchange tries first. Init sets it to the first list entry and
    // SendWithFallback moves it along the list.
    std::string current;
    int port = 0;
    int value = 10000;
    char errorText[128] = "";
    std::vector<std::string> servers;
};

SInfoState& State() {
    static SInfoState* s = new SInfoState;  // used until the process ends
    return *s;
}

// Formats into a local buffer first, so the lock covers only the copy; text beyond 127 characters
// is cut. It takes the state lock itself, and that mutex is not recursive, so a caller that
// already holds it would deadlock. The attribute lets the compiler check the arguments against the
// format.
void SetErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetErrorText(const char* format, ...) {
    char text[128];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    SInfoState& s = State();
    std::lock_guard<std::mutex> g(s.mu);
    memcpy(s.errorText, text, sizeof text);
}

// Goes through unsigned char so that a byte of 0x80 or more is not sign-extended into the higher
// bytes. The bytes BB 13 00 00 give 0x13BB, which is 5051. Reading byte by byte also makes host
// byte order and alignment irrelevant.
int32_t GetLE32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 |
                                static_cast<uint32_t>(u[2]) << 16 | static_cast<uint32_t>(u[3]) << 24);
}

// Appends the low byte first, whatever the host's byte order: 300 goes out as 2C 01 00 00.
void PutLE32(std::string* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// poll() for |events| during |sdkMs| milliseconds of the SDK clock: > 0 ready.
int PollFor(int fd, short events, int64_t sdkMs) {
    pollfd p{fd, events, 0};
    int realMs = 0;
    if (sdkMs > 0) {
        // The wait is rounded up to whole milliseconds, so 1500000 ns become 2 ms. Rounding down
        // could turn a short wait into 0, and the callers' loops would then spin without waiting.
        // An sdkMs of 0 or less just checks the socket and returns at once.
        const int64_t ns = XClock::ToReal(sdkMs).count();
        realMs = static_cast<int>(std::max<int64_t>(1, (ns + 999999) / 1000000));
    }
    int rc;
    do {
        rc = poll(&p, 1, realMs);
    } while (rc < 0 && errno == EINTR);
    // 0 means the time ran out. Errors and hang-ups also count as ready, because poll reports them
    // unasked; the caller finds out which it was from SO_ERROR, send or recv.
    return rc;
}

// For fixed-size record fields, which may be filled to the last byte with no NUL: the read stops
// at |size| at the latest.
std::string Field(const char* text, size_t size) {
    return text ? std::string(text, strnlen(text, size)) : std::string();
}

// A null argument becomes an empty string, so its element is still sent, with no text.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// The document as TinyXML prints it: four blanks per level, text elements on
// one line, " />" for empty ones, a line feed after the root.
std::string PrintDoc(const TiXmlDocument& doc) {
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

// LinkEndChild hands ownership to the parent, so the whole tree is freed with its document and
// nothing is deleted here. TinyXML escapes characters such as '&' and '<' when it prints the text,
// so values are passed in raw.
void AddTextChild(TiXmlElement* parent, const char* name, const std::string& value) {
    TiXmlElement* e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(value.c_str()));
    parent->LinkEndChild(e);
}

// A one-level document: the root and its text children in order.
std::string SimpleXml(const char* root, const std::vector<std::pair<const char*, std::string>>& children) {
    TiXmlDocument doc;
    TiXmlElement* r = new TiXmlElement(root);
    doc.LinkEndChild(r);
    for (auto& c : children) AddTextChild(r, c.first, c.second);
    return PrintDoc(doc);
}

// The header is four little-endian words: the mark at offset 0, the message id at 4, the XML
// length at 8 and a zero at 12, where a reply carries its result. The length leaves out the
// optional NUL: 100 bytes of XML sent with a NUL make a message of 117 bytes whose length word is
// 100.
std::string MakeMessage(int id, const std::string& xml, bool withNul) {
    std::string msg;
    msg.reserve(kHeaderSize + xml.size() + 1);
    PutLE32(&msg, kRequestMark);
    PutLE32(&msg, id);
    PutLE32(&msg, static_cast<int32_t>(xml.size()));
    PutLE32(&msg, 0);
    msg += xml;
    if (withNul) msg.push_back('\0');
    return msg;
}

// Copies a child's text into |dst| (cleared first, |size| bytes) with at most
// |limit| characters: -1 without such a child, else 0.
int GetChildText(const TiXmlElement* parent, const char* name, char* dst, size_t size, size_t limit) {
    // Clearing comes before the lookup, so a missing child leaves an empty field and no old text.
    // |limit| must not exceed |size|. With |limit| equal to |size| a long text fills the field and
    // leaves no NUL; with |size| - 1 the last byte stays zero.
    memset(dst, 0, size);
    const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    if (!child) return -1;
    const char* text = child->GetText();
    if (text && *text) memcpy(dst, text, std::min(strlen(text), limit));
    return 0;
}

// Whether the elements of |xml| nest at most |limit| deep, read the way
// TinyXML reads them (comments, CDATA and declarations skipped, quoted
// attribute values skipped, "/>" ends an empty element). TinyXML parses
// nesting by recursion: a reply of thousands of nested elements would run
// the stack out, so such a reply is not parsed at all.
bool NestingWithin(const char* xml, int limit) {
    // Gives null when the closing mark is missing. The scan then ends and the text counts as
    // within the limit, since no further element can follow.
    auto skipPast = [](const char* from, const char* end) -> const char* {
        const char* at = strstr(from, end);
        return at ? at + strlen(end) : nullptr;
    };
    int depth = 0;
    const char* p = strchr(xml, '<');
    while (p) {
        const char* next;
        // Comments and CDATA are tested before the general "<!" case because they may contain '>'
        // themselves. Ending them at the first '>' would count tags inside them as elements.
        if (strncmp(p, "<!--", 4) == 0) {
            next = skipPast(p + 4, "-->");
        } else if (strncmp(p, "<![CDATA[", 9) == 0) {
            next = skipPast(p + 9, "]]>");
        } else if (p[1] == '!' || p[1] == '?') {
            next = skipPast(p + 2, ">");
        } else if (p[1] == '/') {
            // Stays at zero for a stray end tag. A negative depth would let later elements nest
            // deeper than the limit unnoticed.
            if (depth > 0) --depth;
            next = p + 2;
        } else {
            // The end of the start tag: quoted values are skipped whole, an
            // unquoted value ends at a blank, '/' or '>'.
            const char* q = p + 1;
            // The last non-blank character outside attribute values; a '/' here when '>' is
            // reached marks an empty element. In <a b=x/> the unquoted value stops at '/', the
            // next round stores that '/', and the element is not counted.
            char last = 0;
            while (*q && *q != '>') {
                if (*q == '=') {
                    ++q;
                    while (isspace(static_cast<unsigned char>(*q))) ++q;
                    if (*q == '"' || *q == '\'') {
                        const char* close = strchr(q + 1, *q);
                        if (!close) return true;  // TinyXML stops here too
                        q = close + 1;
                    } else {
                        while (*q && !isspace(static_cast<unsigned char>(*q)) && *q != '/' && *q != '>') ++q;
                    }
                    last = '=';
                    continue;
                }
                if (!isspace(static_cast<unsigned char>(*q))) last = *q;
                ++q;
            }
            if (!*q) return true;
            // Only a start tag that stays open adds a level. With a limit of 64, 64 open elements
            // pass and the 65th returns false.
            if (last != '/' && ++depth > limit) return false;
            next = q + 1;
        }
        p = next ? strchr(next, '<') : nullptr;
    }
    return true;
}

// Parses a reply's XML; false for a reply nested too deep to parse safely.
bool ParseReply(TiXmlDocument* doc, const char* xml) {
    // When the text is refused the document stays empty and has no root element. Login and
    // TestUpdate depend on that: they carry on with a null root and end up with no devices or no
    // update.
    if (!NestingWithin(xml, kMaxNesting)) {
        XLog(XLOG_TRACE, 0, kTag, "GF:reply nested deeper than %d elements, not parsed\n", kMaxNesting);
        return false;
    }
    doc->Parse(xml);
    return true;
}

// A missing parent, a missing child, an empty text and a text that is not a number all give 0,
// which TestUpdate takes as "no update".
int ChildInt(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    const char* text = child ? child->GetText() : nullptr;
    return text ? atoi(text) : 0;
}

// One exchange with |server|: connect, send, read one reply, close.
int Exchange(const std::string& server, int port, const char* msg, int len, char* reply, int size,
             int timeoutMs) {
    XLog(XLOG_TRACE, 0, kTag, "GF:CGetInfoManager::connServerWork[%s]\n", server.c_str());
    // The log gets the XML without the binary header and without the closing NUL. It passes
    // through MaskInfoXml because requests carry passwords.
    if (len > kHeaderSize) {
        std::string xml(msg + kHeaderSize, static_cast<size_t>(len - kHeaderSize));
        if (!xml.empty() && xml.back() == '\0') xml.pop_back();
        XLog(XLOG_TRACE, 0, kTag, "send[%s]\n", MaskInfoXml(xml).c_str());
    }
    const uint64_t start = XClock::NowMs();
    // One time budget covers name lookup, connecting, sending and receiving together. A timeout of
    // 0 or less becomes 10000 ms.
    const int T = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    // Milliseconds left of T on the SDK clock: with T at 10000 and 2500 gone it gives 7500. It
    // turns negative once the time is over, so callers that need a valid wait clamp it.
    auto left = [&]() -> int64_t {
        return static_cast<int64_t>(T) - static_cast<int64_t>(XClock::NowMs() - start);
    };

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // A numeric IPv4 address is used directly, and only other names go to the resolver. The
    // resolver gets at least 1 ms, even if no time is left.
    if (inet_pton(AF_INET, server.c_str(), &addr.sin_addr) != 1) {
        char ip[64] = "";
        if (ResolveHostIP(ip, server.c_str(), static_cast<int>(std::max<int64_t>(left(), 1))) != 0 ||
            inet_pton(AF_INET, ip, &addr.sin_addr) != 1) {
            SetErrorText("ERROR_SOCKET_DOMAIN[%s]", server.c_str());
            return INFO_ERR_DOMAIN;
        }
    }

    // Connect, again with a new socket after every failure, until T has passed.
    int fd = -1;
    for (;;) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            const int err = errno;
            XLog(XLOG_TRACE, 0, kTag, "CGetInfoManager::connServer11111111[%d]\n", err);
            SetErrorText("ERROR_SOCKET[%d]", err);
            return INFO_ERR_SOCKET;
        }
        // With a non-blocking socket connect returns at once with EINPROGRESS, and the waiting is
        // done in PollFor, where it can be limited to the time left.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        int err = 0;
        bool connected = false;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            if (PollFor(fd, POLLOUT, std::max<int64_t>(left(), 0)) > 0) {
                // A socket also becomes writable when the connection fails, so readiness alone
                // proves nothing. SO_ERROR holds the outcome, and 0 means connected.
                socklen_t l = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
                connected = err == 0;
                if (!connected)
                    XLog(XLOG_TRACE, 0, kTag, "CGetInfoManager--->Connect Error000000000[%d]!\n", err);
            } else {
                err = ETIMEDOUT;
            }
        } else {
            err = errno;
        }
        if (connected) break;
        close(fd);
        // The pause keeps a server that refuses at once from causing a busy loop. Since the time
        // is checked only after an attempt, at least one connection is tried even when the name
        // lookup used up the whole budget.
        XClock::SleepMs(kRetryMs);
        if (left() <= 0) {
            SetErrorText("ERROR_CONNECT[%d][timeout=%d]", err, T);
            return INFO_ERR_CONNECT;
        }
    }

    // Send every byte, waiting at most a second at a time.
    int sent = 0;
    int sendErr = 0;
    while (sent < len && left() > 0) {
        // A wait that ends without readiness is no failure; the loop condition decides when the
        // time is up.
        if (PollFor(fd, POLLOUT, std::min<int64_t>(kWaitStepMs, left())) <= 0) {
            XLog(XLOG_TRACE, 0, kTag, "CGetInfoManager[%d]\n", errno);
            continue;
        }
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. A partial send is normal, and the next round goes on
        // from |sent|.
        const ssize_t n = send(fd, msg + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            sendErr = errno;  // the link is gone: nothing more will go out
            break;
        }
    }
    // A |sendErr| of 0 here means that the time ran out, not that the socket failed.
    if (sent < len) {
        const uint64_t now = XClock::NowMs();
        XLog(XLOG_TRACE, 0, kTag, "CGetInfoManager::connServer22222222222[%d,%d][%lld][%lld][%d][%d][%d]\n",
             len, sent, static_cast<long long>(now), static_cast<long long>(start), T, sendErr,
             static_cast<int>(now - start));
        close(fd);
        SetErrorText("FALSE_SEND[%d][timeout=%d]", sendErr, T);
        return INFO_ERR_SEND;
    }

    // Receive the header, then exactly the bytes it announces.
    const int64_t room = size - 1;  // a NUL follows the data
    int got = 0;
    // Stays -1 until the header is in, then holds the size of the whole reply: an announced length
    // of 100 makes it 116.
    int64_t expected = -1;
    int recvErr = 0;
    while (left() > 0) {
        // Asks for the rest of the header first and then for the rest of the reply, so a read
        // never goes past the message. Callers guarantee a buffer larger than the header, so the
        // first phase fits.
        const int64_t want = (expected < 0 ? kHeaderSize : expected) - got;
        if (want <= 0) break;
        const int ready = PollFor(fd, POLLIN, std::min<int64_t>(kWaitStepMs, left()));
        const ssize_t n = ready > 0 ? recv(fd, reply + got, static_cast<size_t>(want), 0) : -1;
        if (n > 0) {
            got += static_cast<int>(n);
            if (expected < 0 && got >= kHeaderSize) {
                // A negative announced length counts as 0, which makes the reply complete with its
                // header alone.
                const int32_t xmlLen = GetLE32(reply + 8);
                expected = kHeaderSize + (xmlLen < 0 ? 0 : static_cast<int64_t>(xmlLen));
                // A 1024-byte buffer has room for 1023 bytes, so its longest XML is 1007 bytes. A
                // longer announcement ends the loop with |got| short of |expected|, and that is
                // reported as a receive error.
                if (expected > room) break;  // cannot fit: no use waiting for it
            }
            continue;
        }
        if (n == 0) break;  // the server closed before the reply was whole
        // errno means something only if recv was really called; after a wait without data it would
        // still hold an older value.
        if (ready > 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            recvErr = errno;
            break;
        }
        XClock::SleepMs(kRetryMs);
    }
    close(fd);
    // The NUL lets callers read the XML behind the header as a C string.
    if (got >= 0 && got < size) reply[got] = '\0';
    if (got >= kHeaderSize && got == expected) {
        if (got > kHeaderSize)
            XLog(XLOG_TRACE, 0, kTag, "recv[%s]\n", MaskInfoXml(reply + kHeaderSize).c_str());
        // Success is the byte count with the header, so at least 16. SendWithFallback takes a
        // positive value as success, and Login recognises a reply without XML by exactly 16.
        return got;
    }
    XLog(XLOG_TRACE, 0, kTag, "CGetInfoManager::connServer22222222222[%d]\n", got);
    XLog(XLOG_TRACE, 0, kTag, "GetInfo--->Recv Back Error Error000000000!");
    SetErrorText("Recv[%d][timeout=%d]", recvErr, T);
    return INFO_ERR_RECV;
}

// The reply ids SimpleCall accepts. For 5131 it also maps the result -1 to a code of its own.
bool IsSimpleReplyId(int id) {
    static const int kIds[] = {5051, 5061, 5071, 5091, 5101, 5121, 5131};
    return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// A simple message: one level of texts, a 1024-byte reply, the result word
// mapped to a code.
int SimpleCall(int id, const char* root, const std::vector<std::pair<const char*, std::string>>& children,
               int timeoutMs) {
    const std::string xml = SimpleXml(root, children);
    // Counts header, XML and closing NUL: 1007 bytes of XML just fit, 1008 would make 1025 and are
    // refused before any connection is opened.
    if (kHeaderSize + xml.size() + 1 > static_cast<size_t>(kSimpleBufSize)) {
        // The message has a 1024-byte frame; a longer one is never sent.
        SetErrorText("FALSE_SEND[%d][timeout=%d]", EMSGSIZE, timeoutMs);
        return INFO_ERR_SEND;
    }
    const std::string msg = MakeMessage(id, xml, true);
    std::vector<char> reply(kSimpleBufSize);
    const int r = CGetInfoManager::SendWithFallback(msg.data(), static_cast<int>(msg.size()), reply.data(),
                                                    kSimpleBufSize, timeoutMs);
    if (r < kHeaderSize) return r;
    const int replyId = GetLE32(reply.data() + 4);
    // The id is checked before the result word, so a result is never taken from a message of an
    // unexpected kind.
    if (!IsSimpleReplyId(replyId)) return INFO_ERR_MSGID;
    // The result word sits at offset 12. Only 1 is success; values without a case, such as 0 or
    // -4, give INFO_ERR_RESULT_OTHER.
    switch (GetLE32(reply.data() + 12)) {
        case 1:
            return 1;
        case -1:
            return replyId == 5131 ? INFO_ERR_USER_CHECK : INFO_ERR_RESULT_1;
        case -2:
            return INFO_ERR_RESULT_2;
        case -3:
            return INFO_ERR_RESULT_3;
        case -5:
            return INFO_ERR_RESULT_5;
        default:
            return INFO_ERR_RESULT_OTHER;
    }
}

}  // namespace

// Copies the text for the log with password texts replaced: <LoginPsw>abc</LoginPsw> becomes
// <LoginPsw>***</LoginPsw>. An element is masked if its name contains "password" or "psw" in any
// case, which also covers OldPassword and loginPsw. |i| marks the first byte not handled yet; each
// tag is copied whole before its text is looked at.
std::string MaskInfoXml(const std::string& xml) {
    std::string out;
    out.reserve(xml.size());
    size_t i = 0;
    while (i < xml.size()) {
        const size_t lt = xml.find('<', i);
        if (lt == std::string::npos) break;
        const size_t gt = xml.find('>', lt);
        if (gt == std::string::npos) break;
        out.append(xml, i, gt + 1 - i);
        i = gt + 1;
        // End tags, declarations, comments and empty elements have no text of their own to mask.
        if (lt + 1 >= xml.size() || xml[lt + 1] == '/' || xml[lt + 1] == '?' || xml[lt + 1] == '!' ||
            xml[gt - 1] == '/')
            continue;
        // The name ends at the first blank, so attributes play no part in the match.
        size_t nameEnd = lt + 1;
        while (nameEnd < gt && !isspace(static_cast<unsigned char>(xml[nameEnd]))) ++nameEnd;
        std::string name = xml.substr(lt + 1, nameEnd - lt - 1);
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (name.find("password") == std::string::npos && name.find("psw") == std::string::npos) continue;
        const size_t next = xml.find('<', i);
        // If no further tag follows, as in a cut-off message, everything up to the end is masked.
        const size_t textEnd = next == std::string::npos ? xml.size() : next;
        if (textEnd > i) out += "***";
        i = textEnd;
    }
    if (i < xml.size()) out.append(xml, i, std::string::npos);
    return out;
}

// Replaces the whole configuration and returns 1; a null list changes nothing. Names are separated
// by ';' and empty entries are skipped, so "a;;b" gives two servers, of which "a" becomes current.
// A list without names still succeeds and leaves the current server empty.
int CGetInfoManager::Init(const char* serverList, int port, int value) {
    if (!serverList) return INFO_ERR_NO_LIST;
    XLog(XLOG_TRACE, 0, kTag, "GF:CGetInfoManager::Init[%s]\n", serverList);
    // Only the first 127 characters of the list are used; a name that crosses this limit is cut.
    char copy[128];
    snprintf(copy, sizeof copy, "%s", serverList);
    std::vector<std::string> names;
    for (const char* p = copy; *p && static_cast<int>(names.size()) < kMaxServers;) {
        const char* end = strchr(p, ';');
        const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n > 0) {
            names.emplace_back(p, n);
            XLog(XLOG_TRACE, 0, kTag, "GF:ServerIP[%s][%d]\n", names.back().c_str(), port);
        }
        if (!end) break;
        p = end + 1;
    }
    // The list is parsed before the lock is taken, so other threads see either the old settings or
    // the complete new ones.
    SInfoState& s = State();
    std::lock_guard<std::mutex> g(s.mu);
    s.servers = std::move(names);
    s.current = s.servers.empty() ? std::string() : s.servers.front();
    s.port = port;
    s.value = value;
    return 1;
}

void CGetInfoManager::GetCurrentServer(char* buf, int size) {
    if (!buf || size < 1) return;
    SInfoState& s = State();
    std::lock_guard<std::mutex> g(s.mu);
    snprintf(buf, static_cast<size_t>(size), "%s", s.current.c_str());
}

int CGetInfoManager::GetErrorText(char* buf, int size) {
    if (!buf || size < 1) return 0;
    SInfoState& s = State();
    std::lock_guard<std::mutex> g(s.mu);
    snprintf(buf, static_cast<size_t>(size), "%s", s.errorText);
    return 0;
}

// Talks to the current server only and does not move on to another one on failure. The reply
// buffer must exceed 16 bytes, to hold the header and the NUL behind it.
int CGetInfoManager::connServerWork(const char* msg, int len, char* reply, int size, int timeoutMs) {
    if (!msg || len < 0 || !reply || size <= kHeaderSize) return EE_PARAM;
    std::string server;
    int port;
    {
        SInfoState& s = State();
        std::lock_guard<std::mutex> g(s.mu);
        server = s.current;
        port = s.port;
    }
    return Exchange(server, port, msg, len, reply, size, timeoutMs);
}

// Tries the current server, then the others in list order. With the list A;B;C and B current the
// order is B, A, C, and a reply from A leaves A current for later calls. Each attempt gets the
// full |timeoutMs|, so three dead servers can take about three times as long. If all fail, the
// result is that of the last attempt.
int CGetInfoManager::SendWithFallback(const char* msg, int len, char* reply, int size, int timeoutMs) {
    if (!msg || len < 0 || !reply || size <= kHeaderSize) return EE_PARAM;
    SInfoState& s = State();
    std::string first;
    std::vector<std::string> servers;
    int port;
    {
        // Works on copies, so an Init on another thread cannot change the list while the loop
        // walks over it.
        std::lock_guard<std::mutex> g(s.mu);
        first = s.current;
        servers = s.servers;
        port = s.port;
    }
    int r = Exchange(first, port, msg, len, reply, size, timeoutMs);
    if (r > 0) return r;
    for (const std::string& name : servers) {
        if (name == first) continue;
        {
            // Set before the attempt and not taken back on failure, so after a complete failure
            // the last server tried stays current.
            std::lock_guard<std::mutex> g(s.mu);
            s.current = name;
        }
        r = Exchange(name, port, msg, len, reply, size, timeoutMs);
        if (r > 0) return r;
    }
    return r;
}

int CGetInfoManager::Login(SInfoDevice* devices, const char* user, const char* password, int timeoutMs) {
    if (!devices) return EE_PARAM;
    // Clears kMaxDevices records, whatever the account holds, so the caller's array must have room
    // for all of them.
    memset(devices, 0, sizeof(SInfoDevice) * kMaxDevices);
    const std::string xml =
        SimpleXml("LoginMessage", {{"UserName", Text(user)}, {"Password", Text(password)}});
    if (kHeaderSize + xml.size() + 1 > static_cast<size_t>(kSimpleBufSize)) {
        SetErrorText("FALSE_SEND[%d][timeout=%d]", EMSGSIZE, timeoutMs);
        return INFO_ERR_SEND;
    }
    const std::string msg = MakeMessage(INFO_MSG_LOGIN, xml, true);
    std::vector<char> reply(kLoginBufSize);
    const int r =
        SendWithFallback(msg.data(), static_cast<int>(msg.size()), reply.data(), kLoginBufSize, timeoutMs);
    if (r <= 0) return r;
    // The result word is read differently from SimpleCall: 1 and 2 are failures here, 3 gives an
    // empty list, and any other value means that a device list may follow.
    switch (GetLE32(reply.data() + 12)) {
        case 1:
            return INFO_ERR_RESULT_1;
        case 2:
            return INFO_ERR_RESULT_2;
        case 3:
            return 0;
        default:
            break;
    }
    if (r == kHeaderSize) return 0;

    TiXmlDocument doc;
    ParseReply(&doc, reply.data() + kHeaderSize);
    const TiXmlElement* root = doc.RootElement();
    int count = 0;
    for (const TiXmlElement* e = root ? root->FirstChildElement("Device") : nullptr; e && count < kMaxDevices;
         e = e->NextSiblingElement("Device")) {
        SInfoDevice& d = devices[count++];
        // The limit is the full field size, so a text that fills its field has no closing NUL.
        // Such fields must be read with their size as the bound, as Field does.
        GetChildText(e, "DeviceID", d.DeviceID, sizeof d.DeviceID, sizeof d.DeviceID);
        GetChildText(e, "Alias", d.Alias, sizeof d.Alias, sizeof d.Alias);
        GetChildText(e, "LoginName", d.LoginName, sizeof d.LoginName, sizeof d.LoginName);
        GetChildText(e, "LoginPsw", d.LoginPsw, sizeof d.LoginPsw, sizeof d.LoginPsw);
        GetChildText(e, "DeviceIP", d.DeviceIP, sizeof d.DeviceIP, sizeof d.DeviceIP);
        GetChildText(e, "TcpPort", d.TcpPort, sizeof d.TcpPort, sizeof d.TcpPort);
        GetChildText(e, "DeviceType", d.DeviceType, sizeof d.DeviceType, sizeof d.DeviceType);
    }
    return count;
}

int CGetInfoManager::Register(const char* user, const char* password, const char* email, int timeoutMs) {
    return SimpleCall(INFO_MSG_REGISTER, "RegisterMessage",
                      {{"UserName", Text(user)}, {"Password", Text(password)}, {"Email", Text(email)}},
                      timeoutMs);
}

int CGetInfoManager::CheckUser(const char* user, int timeoutMs) {
    return SimpleCall(INFO_MSG_CHECK_USER, "CheckUserMessage", {{"UserName", Text(user)}}, timeoutMs);
}

// Both password element names contain "password", so MaskInfoXml hides the old and the new one in
// the log.
int CGetInfoManager::ChangePassword(const char* user, const char* oldPassword, const char* newPassword,
                                    int timeoutMs) {
    return SimpleCall(
        INFO_MSG_CHANGE_PSW, "ChangePswMessage",
        {{"UserName", Text(user)}, {"OldPassword", Text(oldPassword)}, {"NewPassword", Text(newPassword)}},
        timeoutMs);
}

int CGetInfoManager::RestorePassword(const char* user, const char* newPassword, int timeoutMs) {
    return SimpleCall(INFO_MSG_RESTORE_PSW, "RestorePswMessage",
                      {{"UserName", Text(user)}, {"NewPassword", Text(newPassword)}}, timeoutMs);
}

// Element names go out exactly as spelled here, in this order. The values come from fixed-size
// fields and are therefore read with Field, not Text.
int CGetInfoManager::AddDevice(const SInfoAddDevice* d, const char* user, const char* password,
                               int timeoutMs) {
    if (!d) return EE_PARAM;
    return SimpleCall(INFO_MSG_ADD_DEVICE, "AddDeviceMessage",
                      {{"UserName", Text(user)},
                       {"Password", Text(password)},
                       {"Devmac", Field(d->Devmac, sizeof d->Devmac)},
                       {"Devname", Field(d->Devname, sizeof d->Devname)},
                       {"Devip", Field(d->Devip, sizeof d->Devip)},
                       {"devPort", Field(d->devPort, sizeof d->devPort)},
                       {"loginName", Field(d->loginName, sizeof d->loginName)},
                       {"loginPsw", Field(d->loginPsw, sizeof d->loginPsw)},
                       {"DeviceType", Field(d->DeviceType, sizeof d->DeviceType)}},
                      timeoutMs);
}

// Takes a record of the kind Login fills, but sends it under the names AddDevice uses: DeviceID as
// Devmac, Alias as Devname. Field copes with texts that Login left without a NUL.
int CGetInfoManager::ChangeDevice(const SInfoDevice* d, const char* user, const char* password,
                                  int timeoutMs) {
    if (!d) return EE_PARAM;
    return SimpleCall(INFO_MSG_CHANGE_DEVICE, "ChangeDeviceMessage",
                      {{"UserName", Text(user)},
                       {"Password", Text(password)},
                       {"Devmac", Field(d->DeviceID, sizeof d->DeviceID)},
                       {"Devname", Field(d->Alias, sizeof d->Alias)},
                       {"Devip", Field(d->DeviceIP, sizeof d->DeviceIP)},
                       {"devPort", Field(d->TcpPort, sizeof d->TcpPort)},
                       {"loginName", Field(d->LoginName, sizeof d->LoginName)},
                       {"loginPsw", Field(d->LoginPsw, sizeof d->LoginPsw)},
                       {"DeviceType", Field(d->DeviceType, sizeof d->DeviceType)}},
                      timeoutMs);
}

int CGetInfoManager::DeleteDevice(const char* serial, const char* user, const char* password, int timeoutMs) {
    return SimpleCall(INFO_MSG_DELETE_DEVICE, "DeleteDeviceMessage",
                      {{"UserName", Text(user)}, {"Password", Text(password)}, {"Devmac", Text(serial)}},
                      timeoutMs);
}

// Both records are input and output: the versions and times the caller holds go into the query,
// and the reply's flags and texts are written over them. Returns 1 once a reply with the right id
// has arrived, whether or not there is an update; the flags tell.
int CGetInfoManager::TestUpdate(SInfoAppUpdate* app, SInfoPicUpdate* pics, int picCount, int timeoutMs) {
    if (!app) return EE_PARAM;
    // Without an array the count is 0, so no loop below touches |pics|. A count of at least 0 is
    // also what makes the std::clamp further down valid.
    if (!pics || picCount < 0) picCount = 0;

    TiXmlDocument doc;
    TiXmlElement* root = new TiXmlElement("UpdateMessage");
    doc.LinkEndChild(root);
    TiXmlElement* appEl = new TiXmlElement("AppUpdate");
    root->LinkEndChild(appEl);
    AddTextChild(appEl, "AppVision", Field(app->AppVision, sizeof app->AppVision));
    TiXmlElement* picsEl = new TiXmlElement("PicUpdate");
    root->LinkEndChild(picsEl);
    picsEl->SetAttribute("PicCount", picCount);
    for (int i = 0; i < picCount; ++i) {
        TiXmlElement* pic = new TiXmlElement("Pic");
        picsEl->LinkEndChild(pic);
        AddTextChild(pic, "PicName", Field(pics[i].PicName, sizeof pics[i].PicName));
        AddTextChild(pic, "PicTime", Field(pics[i].PicTime, sizeof pics[i].PicTime));
    }
    const std::string xml = PrintDoc(doc);
    XLog(XLOG_TRACE, 0, kTag, "TestUpdate Send[%s]\n", MaskInfoXml(xml).c_str());
    // This message is sent without a closing NUL, so its XML may have 1008 bytes, one more than in
    // SimpleCall.
    if (kHeaderSize + xml.size() > static_cast<size_t>(kSimpleBufSize)) {
        // The query has a 1024-byte frame; a longer one is never sent.
        SetErrorText("FALSE_SEND[%d][timeout=%d]", EMSGSIZE, timeoutMs);
        return INFO_ERR_SEND;
    }
    const std::string msg = MakeMessage(INFO_MSG_UPDATE, xml, false);
    std::vector<char> reply(kUpdateBufSize);
    const int r =
        SendWithFallback(msg.data(), static_cast<int>(msg.size()), reply.data(), kUpdateBufSize, timeoutMs);
    if (r < 1) return r;
    XLog(XLOG_TRACE, 0, kTag, "TestUpdate Recv[%s]\n", MaskInfoXml(reply.data() + kHeaderSize).c_str());
    if (GetLE32(reply.data() + 4) != INFO_MSG_UPDATE + 1) return INFO_ERR_MSGID;

    TiXmlDocument answer;
    ParseReply(&answer, reply.data() + kHeaderSize);
    const TiXmlElement* top = answer.RootElement();
    // A reply with another root is treated like one without XML: every lookup below then finds
    // nothing.
    if (top && top->ValueStr() != "UpdateMessage") top = nullptr;

    // Texts are cut to their fields and keep a terminating NUL. A missing
    // element reads as "no update".
    const TiXmlElement* a = top ? top->FirstChildElement("AppUpdate") : nullptr;
    if (ChildInt(a, "AppSignUpdate") != 0) {
        app->flag = 1;
        GetChildText(a, "AppVision", app->AppVision, sizeof app->AppVision, sizeof app->AppVision - 1);
        GetChildText(a, "AppDownPath", app->AppDownPath, sizeof app->AppDownPath,
                     sizeof app->AppDownPath - 1);
        GetChildText(a, "AppUpdateTip", app->AppUpdateTip, sizeof app->AppUpdateTip,
                     sizeof app->AppUpdateTip - 1);
        // Runs after the copy and over the whole array, turning "a;b" into two lines. The zero
        // bytes behind the text are not affected.
        std::replace(std::begin(app->AppUpdateTip), std::end(app->AppUpdateTip), ';', '\n');
    } else {
        // Only the flag changes; the caller's version text stays as it was.
        app->flag = 0;
    }

    const TiXmlElement* p = top ? top->FirstChildElement("PicUpdate") : nullptr;
    if (!p) {
        for (int i = 0; i < picCount; ++i) pics[i].flag = 0;
        return 1;
    }
    const TiXmlAttribute* countAttr = p->FirstAttribute();
    // The count is taken from the first attribute, whatever its name. If the reply says 5 and the
    // caller gave 3 records, 3 are read; a negative count reads none.
    int n = countAttr ? atoi(countAttr->Value()) : 0;
    n = std::clamp(n, 0, picCount);  // never more records than the caller gave
    int i = 0;
    // Answers are matched to records by position, not by PicName: the second Pic element fills
    // pics[1].
    for (const TiXmlElement* e = p->FirstChildElement("Pic"); e && i < n;
         e = e->NextSiblingElement("Pic"), ++i) {
        SInfoPicUpdate& pic = pics[i];
        GetChildText(e, "PicName", pic.PicName, sizeof pic.PicName, sizeof pic.PicName - 1);
        if (ChildInt(e, "PicSignUpdate") != 0) {
            pic.flag = 1;
            GetChildText(e, "PicTime", pic.PicTime, sizeof pic.PicTime, sizeof pic.PicTime - 1);
            GetChildText(e, "PicDownPath", pic.PicDownPath, sizeof pic.PicDownPath,
                         sizeof pic.PicDownPath - 1);
        } else {
            pic.flag = 0;
        }
    }
    return 1;
}
