/*
 * Runs a TCP server that takes one request per connection, checks and logs it, and sends back a
 * scripted reply. Start binds the socket and launches AcceptLoop, which gives each accepted
 * connection a thread running Serve. Serve reads through ReadExact and hands the body to ParseXml,
 * whose XmlReader walks the text line by line. m_mu guards the scripts, the request log and the
 * counters. A byte left unread in the m_wake pipe ends the polls of all these threads, so Stop can
 * join them before it closes the shared descriptors.
 */
#include "InfoSrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace infosrv {

namespace {

constexpr int32_t kRequestMark = 101;
constexpr int32_t kUpdateQuery = 5110;
// Serve refuses a longer announced length before it reads the body, so one request buffers at most
// 1,048,576 bytes of XML.
constexpr int32_t kMaxXml = 1 << 20;

// ---- a strict reader of TinyXML's print layout ----

class XmlReader {
public:
    // Cuts the text at line feeds. Whatever follows the last line feed sets m_tail instead of
    // becoming a line, so "<a />\n" gives one line, while "<a />" gives none and a tail that
    // Document rejects.
    explicit XmlReader(const std::string& text) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t nl = text.find('\n', start);
            if (nl == std::string::npos) {
                m_tail = true;
                break;
            }
            m_lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
    }

    // The root must use up every line: Element leaves m_line just past what it read, so a second
    // root or a trailing blank line is caught by the count.
    bool Document(SXmlNode* root, std::string* why) {
        if (m_tail) return Fail(why, "the document does not end with a line feed");
        if (m_lines.empty()) return Fail(why, "empty document");
        if (!Element(0, root, why)) return false;
        if (m_line != m_lines.size()) return Fail(why, "lines after the root element");
        return true;
    }

private:
    // Keeps the first reason, since a non-empty string is left alone. The caller must therefore
    // pass an empty string to learn why this parse failed.
    static bool Fail(std::string* why, const std::string& reason) {
        if (why && why->empty()) *why = reason;
        return false;
    }

    static bool NameChar(char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
    }

    // Decodes the entities of a text or attribute value.
    static bool Decode(const std::string& in, std::string* out, std::string* why) {
        out->clear();
        for (size_t i = 0; i < in.size(); ++i) {
            const char c = in[i];
            // Both quote characters are refused in element text too, not just in attribute values,
            // because the expected writer escapes them everywhere.
            if (c == '<' || c == '>' || c == '"' || c == '\'')
                return Fail(why, "raw markup character in a text");
            if (static_cast<unsigned char>(c) < 32) return Fail(why, "raw control character in a text");
            if (c != '&') {
                out->push_back(c);
                continue;
            }
            // The entity name is what lies between '&' and ';'. For "&#x0A;" it is "#x0A", and the
            // digits after "#x" are read in base 16, giving byte 10.
            const size_t semi = in.find(';', i);
            if (semi == std::string::npos) return Fail(why, "unterminated entity");
            const std::string ent = in.substr(i + 1, semi - i - 1);
            if (ent == "amp")
                out->push_back('&');
            else if (ent == "lt")
                out->push_back('<');
            else if (ent == "gt")
                out->push_back('>');
            else if (ent == "quot")
                out->push_back('"');
            else if (ent == "apos")
                out->push_back('\'');
            else if (ent.size() > 2 && ent[0] == '#' && ent[1] == 'x')
                out->push_back(static_cast<char>(strtol(ent.c_str() + 2, nullptr, 16)));
            else if (ent.size() > 1 && ent[0] == '#')
                out->push_back(static_cast<char>(strtol(ent.c_str() + 1, nullptr, 10)));
            else
                return Fail(why, "unknown entity &" + ent + ";");
            // Leaves i on the ';' so that the loop's own increment moves to the character after
            // the entity.
            i = semi;
        }
        return true;
    }

    // Reads the element that starts at m_line and recurses for its children. On success m_line
    // stands on the line after the element; on failure the node may be partly filled.
    bool Element(int depth, SXmlNode* node, std::string* why) {
        if (m_line >= m_lines.size()) return Fail(why, "document ends inside an element");
        // The reference stays valid through the recursion because m_lines is not changed after the
        // constructor.
        const std::string& line = m_lines[m_line];
        // At depth 2 the line must begin with 8 blanks and have '<' right after them, so deeper
        // indentation fails as well as shallower.
        const std::string indent(static_cast<size_t>(4 * depth), ' ');
        if (line.compare(0, indent.size(), indent) != 0 || line.size() <= indent.size() ||
            line[indent.size()] != '<')
            return Fail(why, "line " + std::to_string(m_line + 1) + ": not indented by " +
                                 std::to_string(4 * depth) + " blanks before '<'");
        size_t i = indent.size() + 1;
        const size_t nameStart = i;
        while (i < line.size() && NameChar(line[i])) ++i;
        node->name = line.substr(nameStart, i - nameStart);
        if (node->name.empty()) return Fail(why, "line " + std::to_string(m_line + 1) + ": no element name");
        // Attributes: ' name="value"' (or with single quotes).
        while (i < line.size() && line[i] == ' ' && line.compare(i, 3, " />") != 0) {
            // The loop stops at " />", whose leading blank would otherwise be taken for the start
            // of another attribute.
            ++i;
            const size_t a = i;
            while (i < line.size() && NameChar(line[i])) ++i;
            std::string attrName = line.substr(a, i - a);
            if (attrName.empty() || i + 1 >= line.size() || line[i] != '=' ||
                (line[i + 1] != '"' && line[i + 1] != '\''))
                return Fail(why, "line " + std::to_string(m_line + 1) + ": malformed attribute");
            // The value ends at the next quote of the same kind as the opening one. The other kind
            // inside it is still refused by Decode.
            const char q = line[i + 1];
            const size_t end = line.find(q, i + 2);
            if (end == std::string::npos) return Fail(why, "unterminated attribute value");
            std::string value;
            if (!Decode(line.substr(i + 2, end - i - 2), &value, why)) return false;
            node->attrs.emplace_back(std::move(attrName), std::move(value));
            i = end + 1;
        }
        if (line.compare(i, std::string::npos, " />") == 0) {  // an empty element
            ++m_line;
            return true;
        }
        if (i >= line.size() || line[i] != '>')
            return Fail(why, "line " + std::to_string(m_line + 1) + ": malformed start tag");
        ++i;
        const std::string close = "</" + node->name + ">";
        // For "<a>hi</a>" i is 3, the line has 9 characters and the closing tag 4, so the text is
        // the 2 characters between. "<a></a>" passes with an empty text.
        if (i < line.size()) {  // a text element on one line
            if (line.size() - i < close.size() ||
                line.compare(line.size() - close.size(), close.size(), close) != 0)
                return Fail(why,
                            "line " + std::to_string(m_line + 1) + ": text element not closed on its line");
            if (!Decode(line.substr(i, line.size() - i - close.size()), &node->text, why)) return false;
            ++m_line;
            return true;
        }
        // Each turn reads one child, which may span many lines, until a line equals this element's
        // closing tag at this element's indentation.
        ++m_line;
        while (m_line < m_lines.size() && m_lines[m_line] != indent + close) {
            SXmlNode child;
            if (!Element(depth + 1, &child, why)) return false;
            node->children.push_back(std::move(child));
        }
        if (m_line >= m_lines.size()) return Fail(why, "element <" + node->name + "> never closed");
        // An element opened and closed on two lines with nothing between is refused, as the layout
        // has its own form for empty ones.
        if (node->children.empty())
            return Fail(why, "element <" + node->name + "> without children not written as \" />\"");
        ++m_line;
        return true;
    }

    std::vector<std::string> m_lines;
    bool m_tail = false;
    size_t m_line = 0;
};

// Writes the low byte first: 5110 is 0x13F6 and becomes F6 13 00 00. The unsigned copy keeps the
// shifts well defined for negative values.
void PutLE32(std::string* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// The caller must provide four readable bytes. They are read as unsigned char, so a byte of 0x80
// or more is not sign-extended over the higher ones.
int32_t GetLE32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 |
                                static_cast<uint32_t>(u[2]) << 16 | static_cast<uint32_t>(u[3]) << 24);
}

}  // namespace

// Returns the first match or nullptr. The pointer refers into children and is valid only while
// that vector is left unchanged.
const SXmlNode* SXmlNode::Child(const std::string& childName) const {
    for (const SXmlNode& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

// An absent child and a child without text both give "". Use Child where the difference matters.
std::string SXmlNode::ChildText(const std::string& childName) const {
    const SXmlNode* c = Child(childName);
    return c ? c->text : std::string();
}

std::vector<std::string> SXmlNode::ChildNames() const {
    std::vector<std::string> out;
    for (const SXmlNode& c : children) out.push_back(c.name);
    return out;
}

// Resets the node first, so nothing of an earlier parse remains in it. After a failure its content
// is incomplete and should not be used.
bool ParseXml(const std::string& text, SXmlNode* root, std::string* why) {
    *root = SXmlNode();
    return XmlReader(text).Document(root, why);
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    // The unsigned type matters: as signed char, bytes from 128 up would be negative, pass the
    // test for control characters and break UTF-8 text.
    for (unsigned char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (c < 32) {
                    // A control character gives six characters and the terminator, such as
                    // "&#x0A;" for 10, which fits in the 8 bytes.
                    char buf[8];
                    snprintf(buf, sizeof buf, "&#x%02X;", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

InfoSrv::InfoSrv(std::string bindAddr, int port) : m_bind(std::move(bindAddr)), m_port(port) {}

InfoSrv::~InfoSrv() {
    Stop();
}

// The thread starts last because AcceptLoop reads m_listen and m_wake without a lock. On a failure
// before that, Stop closes whatever was already opened.
bool InfoSrv::Start() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    const int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    if (inet_pton(AF_INET, m_bind.c_str(), &a.sin_addr) != 1 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(m_listen, 16) ||
        pipe2(m_wake, O_CLOEXEC)) {
        Stop();
        return false;
    }
    // With port 0 the system picks one, and this reads it back for Port(). A later Start on the
    // same object asks for that same port again.
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_accept = std::thread([this] { AcceptLoop(); });
    return true;
}

// The accept thread is joined first, since it alone adds to m_conns and no lock covers that
// vector. A second call finds nothing to join or close. It must not be called from the answer
// function, because a connection's thread cannot join itself.
void InfoSrv::Stop() {
    if (m_accept.joinable()) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);  // never read: every wait sees it from now on
        m_accept.join();
    }
    for (std::thread& t : m_conns)
        if (t.joinable()) t.join();
    m_conns.clear();
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void InfoSrv::SetScript(int32_t requestId, const SScript& script) {
    std::lock_guard<std::mutex> g(m_mu);
    m_scripts[requestId] = script;
}

void InfoSrv::SetDefault(const SScript& script) {
    std::lock_guard<std::mutex> g(m_mu);
    m_default = script;
}

void InfoSrv::SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> g(m_mu);
    m_answer = std::move(answer);
}

std::vector<SRequest> InfoSrv::Requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

// Counts failed requests as well as good ones, from the creation of the object on, and returns at
// once if enough are already recorded.
bool InfoSrv::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_requests.size() >= count; });
}

// Can exceed the number of requests, because a connection closed before its first byte is counted
// here but not logged.
int InfoSrv::Connections() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_connections;
}

int InfoSrv::BadRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_bad;
}

void InfoSrv::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // The wake pipe is looked at before the listening socket, so a pending connection does not
        // delay the stop.
        if (fds[1].revents) return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard<std::mutex> g(m_mu);
            ++m_connections;
        }
        m_conns.emplace_back([this, fd] { Serve(fd); });
    }
}

// n is the total size wanted in out, not the number of bytes to add: Serve asks for 16 and then
// for 16 plus the body on the same string. It never takes more than n from the socket, which lets
// Serve look for surplus bytes afterwards. On false, out keeps what did arrive.
bool InfoSrv::ReadExact(int fd, std::string* out, size_t n) {
    while (out->size() < n) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return false;
        char buf[4096];
        const ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out->size()), 0);
        if (got <= 0) return false;
        out->append(buf, static_cast<size_t>(got));
    }
    return true;
}

// Bytes that arrive meanwhile are read and dropped, since otherwise poll would keep returning at
// once and the close behind them would go unseen.
void InfoSrv::WaitClosed(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int wait = -1;
        if (ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            wait = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int rc = poll(fds, 2, wait);
        if (rc < 0) continue;
        if (rc == 0 || fds[1].revents) return;
        char buf[512];
        if (recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

void InfoSrv::Serve(int fd) {
    SRequest r;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char ip[INET_ADDRSTRLEN] = "";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
    r.local = ip;

    // Logs the request and wakes waiters; a null reason marks it good. Each path through Serve
    // that has read at least one byte calls it once.
    auto finish = [&](const char* why) {
        r.good = why == nullptr;
        if (why) r.why = why;
        std::lock_guard<std::mutex> g(m_mu);
        if (why) ++m_bad;
        m_requests.push_back(r);
        m_cv.notify_all();
    };
    if (!ReadExact(fd, &r.raw, 16)) {
        if (!r.raw.empty()) finish("connection closed inside the header");
        close(fd);
        return;
    }
    r.mark = GetLE32(r.raw.data());
    r.id = GetLE32(r.raw.data() + 4);
    r.length = GetLE32(r.raw.data() + 8);
    r.zero = GetLE32(r.raw.data() + 12);
    // Must come before the cast to size_t below, where a negative length would turn into a huge
    // one.
    if (r.length < 0 || r.length > kMaxXml) {
        finish("impossible XML length");
        close(fd);
        return;
    }
    // With a length of 50 the whole message is 67 bytes, or 66 for the update query, which has no
    // trailing NUL.
    const bool wantNul = r.id != kUpdateQuery;
    if (!ReadExact(fd, &r.raw, 16 + static_cast<size_t>(r.length) + (wantNul ? 1 : 0))) {
        finish("connection closed before the announced bytes");
        close(fd);
        return;
    }
    r.xml = r.raw.substr(16, static_cast<size_t>(r.length));
    r.nul = wantNul && r.raw.back() == '\0';
    std::string why;
    char extra;
    // The first failed check gives the reason. The peek does not wait, so it notices surplus bytes
    // only if they have already arrived. Parsing comes last, so root stays empty when an earlier
    // check fails.
    if (r.mark != kRequestMark)
        why = "header word 1 is not 101";
    else if (r.zero != 0)
        why = "header word 4 is not 0";
    else if (wantNul && !r.nul)
        why = "no NUL after the XML";
    else if (r.xml.find('\0') != std::string::npos)
        why = "NUL inside the XML";
    else if (recv(fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
        why = "bytes after the message";
    else if (!ParseXml(r.xml, &r.root, &why))
        why = "XML: " + why;
    // The request is logged before the reply goes out, so a test may see it while the client is
    // still waiting. A request that failed these checks is still answered.
    finish(why.empty() ? nullptr : why.c_str());

    // The script and the function are copied under the lock and used after it is released, so a
    // slow answer does not block other connections and may itself call the setters.
    SScript s;
    Answer answer;
    bool scripted;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_scripts.find(r.id);
        scripted = it != m_scripts.end();
        s = scripted ? it->second : m_default;
        answer = m_answer;
    }
    // A request of good form without a script of its own goes to the answer
    // function (an account table's behaviour), when one is set.
    if (!scripted && answer && r.good) answer(r, &s);
    if (s.silent) {
        WaitClosed(fd, -1);
        close(fd);
        return;
    }
    // Waits on the wake pipe rather than sleeping, so Stop cuts the delay short.
    if (s.delayMs > 0) {
        pollfd w{m_wake[0], POLLIN, 0};
        poll(&w, 1, s.delayMs);
    }
    std::string reply;
    PutLE32(&reply, kRequestMark);
    // By default request 5110 is answered with id 5111.
    PutLE32(&reply, s.replyId == -1 ? r.id + 1 : s.replyId);
    // The announced length is independent of what is sent: a lengthField of 100 with a 40-byte XML
    // leaves the client waiting for 60 bytes.
    PutLE32(&reply, s.lengthField == INT32_MIN ? static_cast<int32_t>(s.xml.size()) : s.lengthField);
    PutLE32(&reply, s.result);
    reply += s.sendXmlBytes < 0 ? s.xml : s.xml.substr(0, static_cast<size_t>(s.sendXmlBytes));
    size_t sent = 0;
    // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE that would end the process.
    while (sent < reply.size()) {
        const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (s.holdOpen) WaitClosed(fd, -1);
    close(fd);
}

}  // namespace infosrv
