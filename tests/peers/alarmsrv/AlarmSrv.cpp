/*
 * Runs three small servers on one address: two HTTP servers whose requests arrive in HandleCenter
 * and HandlePicture, and a raw TCP long poll with an accept thread and one thread per connection.
 * A request is judged against the expected form, logged with its first fault, and then answered
 * normally or as a queued script says. Settings, scripts, alarms, subscriptions, the log and the
 * poll connection list are shared between the threads under m_mu. Methods that take m_mu must not
 * be called with it held, because the mutex is not recursive. Record wakes the waiters, so a
 * caller can wait for a request to arrive and then inspect the log.
 */
#include "AlarmSrv.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <fstream>
#include <sstream>

namespace alarmsrv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Gives the names in document order, so comparing the result with a list checks presence, order
// and the absence of extras at once. Null or a non-object gives an empty list; array elements have
// no name to copy.
std::vector<std::string> MemberNames(const cJSON* o) {
    std::vector<std::string> out;
    for (const cJSON* c = cJSON_IsObject(o) ? o->child : nullptr; c; c = c->next) out.push_back(c->string);
    return out;
}

// cJSON_Print hands over an allocated buffer, which is copied and freed here; a failed print
// becomes an empty string.
std::string Print(const cJSON* root) {
    char* t = cJSON_Print(root);
    std::string s = t ? t : "";
    cJSON_free(t);
    return s;
}

// A missing key, a value that is not a string and a null object all give "", so look-ups can be
// chained without checks in between.
std::string StrOf(const cJSON* o, const char* key) {
    const cJSON* i = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(i) ? i->valuestring : "";
}

// Accepts plain ASCII digits alone: "0" and "007" pass, while "", "-1" and " 1" fail.
bool Digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Binary mode keeps the JPEG bytes unchanged. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Takes ownership of |body|: it is attached to the tree and freed with it, so the caller must not
// delete it. A null |body| leaves the "Body" member out altogether.
std::string Answer(int errorNum, bool noErrorNum, const std::string& errorString, cJSON* body) {
    cJSON* root = cJSON_CreateObject();
    cJSON* center = cJSON_AddObjectToObject(root, "AlarmCenter");
    cJSON* header = cJSON_AddObjectToObject(center, "Header");
    cJSON_AddStringToObject(header, "Version", "1.0");
    cJSON_AddStringToObject(header, "CSeq", "1");
    if (!noErrorNum) cJSON_AddNumberToObject(header, "ErrorNum", errorNum);
    cJSON_AddStringToObject(header, "ErrorString", errorString.c_str());
    if (body) cJSON_AddItemToObject(center, "Body", body);
    std::string s = Print(root);
    cJSON_Delete(root);
    return s;
}

}  // namespace

// The handlers capture |this|, so the object must stay where it was built; copying is deleted for
// the class. m_bind is set before the servers are created from it.
AlarmSrv::AlarmSrv(std::string bindAddr) : m_bind(std::move(bindAddr)) {
    m_center = std::make_unique<minihttp::Server>(
        m_bind, [this](minihttp::Conn& c, const minihttp::Request& r) { HandleCenter(c, r); });
    m_picture = std::make_unique<minihttp::Server>(
        m_bind, [this](minihttp::Conn& c, const minihttp::Request& r) { HandlePicture(c, r); });
}

AlarmSrv::~AlarmSrv() {
    Stop();
}

// Stops at the first server that fails to start. Those already started keep running until Stop or
// the destructor.
bool AlarmSrv::Start() {
    return m_center->Start() && m_picture->Start() && StartPoll();
}

void AlarmSrv::Stop() {
    m_center->Stop();
    m_picture->Stop();
    StopPoll();
}

// The source is later called with m_mu held, so it must not call back into methods of this class
// that lock.
void AlarmSrv::SetCodeSource(CodeSource source) {
    std::lock_guard<std::mutex> l(m_mu);
    m_codes = std::move(source);
}

// Alarms keep the order in which they were added, and a query's AlarmOffset counts in that order.
void AlarmSrv::AddAlarm(const std::string& serial, const Alarm& a) {
    std::lock_guard<std::mutex> l(m_mu);
    m_alarms[serial].push_back(a);
}

// Returns a copy. Asking for an unknown serial creates an empty set for it in the map.
std::set<std::string> AlarmSrv::Subscribers(const std::string& serial) {
    std::lock_guard<std::mutex> l(m_mu);
    return m_subs[serial];
}

// Scripts are used in the order queued, one for each accepted request; a refused request leaves
// the queue alone.
void AlarmSrv::ScriptCenter(const Scripted& s) {
    std::lock_guard<std::mutex> l(m_mu);
    m_centerScripts.push_back(s);
}

void AlarmSrv::SetZeroNumberAnswersAll(bool all) {
    std::lock_guard<std::mutex> l(m_mu);
    m_zeroAll = all;
}

// Keeps the paths, not the contents: the file is read again for each picture request, so a
// replaced file is served from then on.
void AlarmSrv::SetPictures(const std::string& full, const std::string& thumb) {
    std::lock_guard<std::mutex> l(m_mu);
    m_full = full;
    m_thumb = thumb;
}

void AlarmSrv::ScriptPicture(const Scripted& s) {
    std::lock_guard<std::mutex> l(m_mu);
    m_pictureScripts.push_back(s);
}

void AlarmSrv::StopPicture() {
    m_picture->Stop();
}

// |q| must be one of the queues guarded by m_mu. When it is empty, *s keeps its defaults and the
// request is answered normally.
bool AlarmSrv::TakeScript(std::deque<Scripted>& q, Scripted* s) {
    std::lock_guard<std::mutex> l(m_mu);
    if (q.empty()) return false;
    *s = q.front();
    q.pop_front();
    return true;
}

// The time is taken under the lock, so the times in the log never run backwards. The notification
// serves both WaitRequests and WaitSubscriptions, which share m_cv.
void AlarmSrv::Record(const Entry& e) {
    std::lock_guard<std::mutex> l(m_mu);
    m_log.push_back(e);
    m_log.back().at = std::chrono::steady_clock::now();
    m_cv.notify_all();
}

std::vector<Entry> AlarmSrv::Log() {
    std::lock_guard<std::mutex> l(m_mu);
    return m_log;
}

// Filters a snapshot; the inner Log() takes the lock itself, so none is held here.
std::vector<Entry> AlarmSrv::Log(const std::string& kind) {
    std::vector<Entry> out;
    for (const Entry& e : Log())
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::vector<std::string> AlarmSrv::Errors() {
    std::vector<std::string> out;
    for (const Entry& e : Log())
        if (!e.error.empty()) out.push_back(e.kind + ": " + e.error);
    return out;
}

// Counts up instead of setting a flag: each held answer compares the count with the one it noted
// on arrival, so a release lets go the answers already held and not those of later requests.
void AlarmSrv::Release() {
    std::lock_guard<std::mutex> l(m_mu);
    ++m_releases;
}

// Counts the whole log, refused requests included, so |n| is a total and not a number of new
// requests. It returns at once if the total is already reached, and false on timeout.
bool AlarmSrv::WaitRequests(const std::string& kind, size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> l(m_mu);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        size_t c = 0;
        for (const Entry& e : m_log) c += e.kind == kind;
        return c >= n;
    });
}

// ---------------------------------------------------------------- alarm centre

void AlarmSrv::HandleCenter(minihttp::Conn& conn, const minihttp::Request& req) {
    // Works in four stages: check everything, choose the reply and change the stored state, record
    // the request, then hold, delay, drop or send.
    Entry e;
    // Stays "unknown" unless the message type matches one of the three below.
    e.kind = "unknown";
    e.line = req.method + " " + req.target + " " + req.version;
    e.headers = req.headers;
    e.body = req.body;
    // Keeps the first reason only, so the order of the checks decides what is logged and sent
    // back.
    auto fail = [&e](const std::string& why) {
        if (e.error.empty()) e.error = why;
    };
    const std::string port = std::to_string(m_center->Port());
    if (e.line != "POST http://" + m_bind + ":" + port + "/ HTTP/1.1") fail("request line " + e.line);
    // Compared as an ordered list, so a missing, extra, repeated or reordered header fails.
    // Content-Length is checked against the bytes actually received.
    const Pairs want = {{"Accept-Encoding", "identity"},
                        {"CSeq", "1"},
                        {"Content-Length", std::to_string(req.body.size())},
                        {"Content-Type", "text/html"},
                        {"Host", m_bind},
                        {"Port", port}};
    if (req.headers != want) fail("headers");

    // If parsing fails, root is null and the look-ups below yield null or empty values, so the
    // remaining checks run without special cases.
    cJSON* root = cJSON_ParseWithLength(req.body.data(), req.body.size());
    const cJSON* center = cJSON_GetObjectItemCaseSensitive(root, "AlarmCenter");
    const cJSON* header = cJSON_GetObjectItemCaseSensitive(center, "Header");
    const cJSON* body = cJSON_GetObjectItemCaseSensitive(center, "Body");
    if (!root) fail("body is not JSON");
    // Prints the parsed tree again and compares the bytes, which catches other spacing or
    // escaping, such as the same JSON written on one line.
    if (root && Print(root) != req.body) fail("body is not the formatted print");
    if (MemberNames(root) != std::vector<std::string>{"AlarmCenter"} ||
        MemberNames(center) != std::vector<std::string>{"Header", "Body"})
        fail("envelope members");
    if (MemberNames(header) != std::vector<std::string>{"Version", "TerminalType", "CSeq", "MessageType"} ||
        StrOf(header, "Version") != "1.0" || StrOf(header, "TerminalType") != "Camera" ||
        StrOf(header, "CSeq") != "1")
        fail("envelope header");
    // Copies the members into the log entry even when the request is refused; a value that is not
    // a string is logged as "".
    for (const cJSON* c = cJSON_IsObject(body) ? body->child : nullptr; c; c = c->next) {
        if (!cJSON_IsString(c)) fail(std::string("member not a text: ") + c->string);
        e.members.emplace_back(c->string, cJSON_IsString(c) ? c->valuestring : "");
    }
    const std::string type = StrOf(header, "MessageType");
    const std::vector<std::string> names = MemberNames(body);
    const std::string serial = StrOf(body, "SerialNumber");
    std::string code;
    {
        // Only the call of the source is locked; the checks that follow use the local copy.
        std::lock_guard<std::mutex> l(m_mu);
        code = m_codes ? m_codes(serial) : "";
    }
    if (type == "MSG_ALARM_SUBSCRIBE_REQ") {
        e.kind = "subscribe";
        if (names !=
            std::vector<std::string>{"SerialNumber", "AuthCode", "AppToken", "AppType", "AppLanguage"})
            fail("subscribe members");
        const std::string lang = StrOf(body, "AppLanguage");
        if (lang != "English" && lang != "Chinese") fail("AppLanguage " + lang);
        // rfind with position 0 looks at the start of the text alone, so this is a prefix test.
        if (StrOf(body, "AppType").rfind("IOS:", 0) != 0) fail("AppType");
    } else if (type == "MSG_ALARM_UNSUBSCRIBE_REQ") {
        e.kind = "unsubscribe";
        if (names != std::vector<std::string>{"SerialNumber", "AuthCode", "AppToken"})
            fail("unsubscribe members");
    } else if (type == "MSG_ALARM_QUERY_REQ") {
        e.kind = "query";
        if (names != std::vector<std::string>{"SerialNumber", "AuthCode", "AlarmOffset", "AlarmNumber"})
            fail("query members");
        if (!Digits(StrOf(body, "AlarmOffset")) || !Digits(StrOf(body, "AlarmNumber")))
            fail("offset or number not a decimal text");
    } else {
        fail("message type " + type);
    }
    if (serial.empty()) fail("no serial");
    // A serial for which the source has no code is refused, even if the request's AuthCode is
    // empty too.
    if (code.empty() || StrOf(body, "AuthCode") != code) fail("pms code");
    // A query carries no AppToken, so only the other kinds are held to this.
    if (e.kind != "query" && StrOf(body, "AppToken").empty()) fail("no token");

    Scripted s;
    // A script is taken only once the request has passed every check; a faulty request cannot use
    // up the answer meant for the next one.
    const bool scripted = e.error.empty() && TakeScript(m_centerScripts, &s);
    std::string reply;
    int status = 200;
    if (!e.error.empty()) {
        status = 400;
        reply = Answer(400, false, e.error, nullptr);
    } else if (scripted && s.raw) {
        reply = s.body;
        status = s.status;
    } else if (scripted && (s.errorNum != 200 || s.noErrorNum)) {
        reply = Answer(s.errorNum, s.noErrorNum, "refused", nullptr);
        status = s.status;
    } else if (e.kind == "subscribe" || e.kind == "unsubscribe") {
        // The change is made before any hold, delay or drop below, so a subscription whose answer
        // is dropped is still stored. Subscribing a token twice keeps one entry, and removing an
        // unknown one changes nothing.
        std::lock_guard<std::mutex> l(m_mu);
        if (e.kind == "subscribe")
            m_subs[serial].insert(StrOf(body, "AppToken"));
        else
            m_subs[serial].erase(StrOf(body, "AppToken"));
        reply = Answer(200, false, "OK", nullptr);
    } else {
        const size_t offset = std::stoul(StrOf(body, "AlarmOffset"));
        size_t number = std::stoul(StrOf(body, "AlarmNumber"));
        cJSON* out = cJSON_CreateObject();
        cJSON* array = cJSON_CreateArray();
        // Held until the reply is built, since |all| refers into m_alarms and AddAlarm may grow
        // that vector from another thread.
        std::lock_guard<std::mutex> l(m_mu);
        const std::vector<Alarm>& all = m_alarms[serial];
        // With five alarms stored, offset 2 and number 0 becomes number 5, and the loop gives
        // alarms 2, 3 and 4. Without the setting the array stays empty, yet AlarmTotal still says
        // 5.
        if (number == 0 && m_zeroAll) number = all.size();
        cJSON_AddNumberToObject(out, "AlarmTotal", static_cast<double>(all.size()));
        // The end of the store bounds the page: with five alarms, offset 3 and number 10 give
        // alarms 3 and 4, and offset 5 gives none.
        for (size_t i = offset; i < all.size() && i < offset + number; ++i) {
            // Parses the text of the live alarm back into a tree, so a queried alarm has the same
            // members as a pushed one. The array then owns the item.
            cJSON* a = cJSON_Parse(AlarmBody(serial, code, all[i]).c_str());
            cJSON_AddItemToArray(array, a);
        }
        cJSON_AddItemToObject(out, "AlarmArray", array);
        reply = Answer(200, false, "OK", out);
    }
    // header, body and center point into this tree and end with it; the values needed later were
    // copied into strings.
    cJSON_Delete(root);
    // The count must be read before Record. A test that waits for the log entry and then calls
    // Release is sure to change the count from this value; read afterwards, it could already
    // include that release and the answer would stay held.
    int releases = 0;
    {
        std::lock_guard<std::mutex> l(m_mu);
        releases = m_releases;
    }
    Record(e);
    // Takes m_mu on each call, so PauseUntil has to run with the lock free.
    const auto released = [&] {
        std::lock_guard<std::mutex> l(m_mu);
        return m_releases != releases;
    };
    // The hold comes first, then the delay, then the drop. When a pause reports false, the handler
    // gives up without an answer.
    if (scripted && s.hold && !conn.PauseUntil(released)) return;
    if (scripted && s.delayMs > 0 && !conn.Pause(s.delayMs)) return;
    if (scripted && s.drop) return;
    conn.Send(minihttp::Response(status, reply));
}

// ---------------------------------------------------------------- pictures

void AlarmSrv::HandlePicture(minihttp::Conn& conn, const minihttp::Request& req) {
    // Follows the pattern of HandleCenter, but headers are only logged and not judged.
    Entry e;
    e.kind = "picture";
    e.line = req.method + " " + req.target + " " + req.version;
    e.headers = req.headers;
    auto fail = [&e](const std::string& why) {
        if (e.error.empty()) e.error = why;
    };
    const std::string prefix = "http://" + m_bind + ":" + std::to_string(m_picture->Port()) + "/download/";
    std::string code, serial, file;
    if (req.method != "GET" || req.target.rfind(prefix, 0) != 0) {
        fail("request line " + e.line);
    } else {
        // Splits "ABC/123/7.jpeg" at the slashes found at 3 and 7 into code "ABC", serial "123"
        // and file "7.jpeg". If the first slash is missing, b is npos as well, so one test covers
        // both. Further slashes stay in |file| and fail the digit check.
        std::string rest = req.target.substr(prefix.size());
        size_t a = rest.find('/');
        size_t b = a == std::string::npos ? a : rest.find('/', a + 1);
        if (b == std::string::npos) {
            fail("path");
        } else {
            code = rest.substr(0, a);
            serial = rest.substr(a + 1, b - a - 1);
            file = rest.substr(b + 1);
        }
    }
    std::string want;
    {
        std::lock_guard<std::mutex> l(m_mu);
        want = m_codes ? m_codes(serial) : "";
    }
    // An earlier fault left the code and serial unset, so the comparison is made only for a path
    // that was split.
    if (e.error.empty() && (want.empty() || code != want)) fail("pms code");
    auto endsWith = [&file](const std::string& end) {
        // The file must be longer than the ending, so ".jpeg" alone does not match and is left
        // with no id.
        return file.size() > end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0;
    };
    const std::string kThumb = ".jpeg_176x144.jpeg", kFull = ".jpeg";
    // The thumbnail ending is tested first because it ends in ".jpeg" too: "7.jpeg_176x144.jpeg"
    // would otherwise give the id "7.jpeg_176x144". A name with neither ending gets an empty id,
    // which Digits refuses.
    const bool thumb = endsWith(kThumb);
    const bool full = !thumb && endsWith(kFull);
    const std::string id = thumb  ? file.substr(0, file.size() - kThumb.size())
                           : full ? file.substr(0, file.size() - kFull.size())
                                  : "";
    if (e.error.empty() && (!Digits(id))) fail("picture name " + file);
    Scripted s;
    const bool scripted = e.error.empty() && TakeScript(m_pictureScripts, &s);
    // Recorded before the delay, so WaitRequests sees the request while its answer is still
    // pending.
    Record(e);
    if (!e.error.empty()) {
        conn.Send(minihttp::Response(400, "{}"));
        return;
    }
    if (scripted && s.delayMs > 0 && !conn.Pause(s.delayMs)) return;
    if (scripted && s.drop) return;
    if (scripted && s.status != 200) {
        conn.Send(minihttp::Response(s.status, "not here", "text/plain"));
        return;
    }
    std::string path;
    {
        // Copies the path under the lock so that the file is read without it.
        std::lock_guard<std::mutex> l(m_mu);
        path = thumb ? m_thumb : m_full;
    }
    std::string reply = minihttp::Response(200, ReadFile(path), "image/jpeg");
    // Counts body bytes only. With 100 bytes of headers, blank line included, cutAfter 10 sends
    // 110 bytes and 0 sends the headers alone; a value beyond the body leaves the reply whole.
    if (scripted && s.cutAfter >= 0) {
        const size_t head = reply.find("\r\n\r\n") + 4;
        reply.resize(std::min(reply.size(), head + static_cast<size_t>(s.cutAfter)));
    }
    conn.Send(reply);
}

// ---------------------------------------------------------------- long poll

std::string AlarmSrv::Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Serves both the pushed alarm and the query's array element. An empty message, code or serial
// leaves its member out; the other members are written even when empty.
std::string AlarmSrv::AlarmBody(const std::string& serial, const std::string& code, const Alarm& a) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "AlarmID", a.id.c_str());
    if (!a.msg.empty()) cJSON_AddStringToObject(o, "AlarmMsg", a.msg.c_str());
    cJSON_AddStringToObject(o, "AlarmTime", a.time.c_str());
    if (!code.empty()) cJSON_AddStringToObject(o, "AuthCode", code.c_str());
    if (!serial.empty()) cJSON_AddStringToObject(o, "SerialNumber", serial.c_str());
    cJSON_AddStringToObject(o, "Channel", a.channel.c_str());
    cJSON_AddStringToObject(o, "Status", a.status.c_str());
    cJSON_AddStringToObject(o, "AlarmEvent", a.event.c_str());
    char* t = cJSON_PrintUnformatted(o);
    std::string s = t;
    cJSON_free(t);
    cJSON_Delete(o);
    return s;
}

bool AlarmSrv::StartPoll() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    // Lets a restart bind the same port while connections of the previous run are still winding
    // down.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Zero on the first start, which lets the system choose. The chosen port is stored below, so a
    // start after StopPoll asks for the same one.
    sa.sin_port = htons(static_cast<uint16_t>(m_pollPort));
    inet_pton(AF_INET, m_bind.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_pollPort = ntohs(sa.sin_port);
    // Only a port that was never set is filled in, so one given through SetPollHostPort is kept.
    if (m_pollHostPort == 0) m_pollHostPort = m_pollPort;
    m_pollListen = fd;
    // Must be cleared before the thread starts, or after a StopPoll the new accept loop would end
    // at once.
    m_pollStop = false;
    m_pollThread = std::thread([this] { PollAccept(); });
    return true;
}

// The order matters: the accept thread is joined before its socket is closed, and before the
// connections are shut down, so that no new connection can slip in afterwards. A second call
// returns at the first line.
void AlarmSrv::StopPoll() {
    if (m_pollListen < 0) return;
    m_pollStop = true;
    shutdown(m_pollListen, SHUT_RDWR);
    if (m_pollThread.joinable()) m_pollThread.join();
    close(m_pollListen);
    m_pollListen = -1;
    ClosePollConnections();
    std::vector<std::thread> threads;
    {
        // The threads are moved out under the lock and joined without it, because PollServe needs
        // m_mu to finish; joining with it held would deadlock.
        std::lock_guard<std::mutex> l(m_mu);
        threads.swap(m_pollConnThreads);
    }
    for (auto& t : threads) t.join();
}

// Only shuts the sockets down: recv in PollServe then returns and that thread closes the
// descriptor. The list is emptied now, so Subscribed and Connections read 0 at once, while each
// thread's shared pointer keeps its PollConn alive.
void AlarmSrv::ClosePollConnections() {
    std::lock_guard<std::mutex> l(m_mu);
    for (auto& c : m_pollConns)
        if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    m_pollConns.clear();
}

void AlarmSrv::PollAccept() {
    for (;;) {
        pollfd p{m_pollListen, POLLIN, 0};
        // The timeout makes the loop look at m_pollStop at least about every 200 ms, even if
        // nothing connects.
        int r = poll(&p, 1, 200);
        if (m_pollStop) return;
        if (r <= 0) continue;
        int fd = accept4(m_pollListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_pollStop) return;
            continue;
        }
        auto c = std::make_shared<PollConn>();
        c->fd = fd;
        // The connection and its thread are added under one lock, so PollServe cannot reach its
        // own clean-up before both are in place.
        std::lock_guard<std::mutex> l(m_mu);
        m_pollConns.push_back(c);
        m_pollConnThreads.emplace_back([this, c] { PollServe(c); });
    }
}

// Collects bytes until the blank line, judges the subscription once, then keeps reading to notice
// the close or unexpected bytes.
void AlarmSrv::PollServe(std::shared_ptr<PollConn> c) {
    std::string data;
    char buf[4096];
    Entry e;
    e.kind = "poll";
    bool judged = false;
    for (;;) {
        ssize_t n = recv(c->fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
        // A connection may subscribe only once; each later chunk of bytes gets a log entry of its
        // own.
        if (judged) {
            e = Entry{};
            e.kind = "poll";
            e.error = "bytes after the subscription";
            Record(e);
            continue;
        }
        const size_t end = data.find("\r\n\r\n");
        // The request may arrive in pieces. More than 4096 bytes without a blank line ends the
        // connection without a log entry.
        if (end == std::string::npos) {
            if (data.size() > 4096) break;
            continue;
        }
        judged = true;
        e.line = data.substr(0, data.find("\r\n"));
        e.body = data;
        const std::string pre = "GET /subscribe?token=";
        // Because this must be the end of everything received, Host has to be the last header, and
        // bytes sent along behind the request are refused.
        const std::string host = "\r\nHost: " + m_bind + ":" + std::to_string(m_pollHostPort) + "\r\n\r\n";
        std::string token;
        // The size test keeps the beginning and the ending from overlapping, so the subtraction
        // below cannot wrap.
        if (data.rfind(pre, 0) != 0 || data.size() < pre.size() + host.size() ||
            data.compare(data.size() - host.size(), host.size(), host) != 0) {
            e.error = "subscription request " + data;
        } else {
            // What is left between the two is, for token T, "T HTTP/1.1"; a further header would
            // stay in here and spoil the version match.
            const std::string mid = data.substr(pre.size(), data.size() - pre.size() - host.size());
            const std::string ver = " HTTP/1.1";
            if (mid.size() <= ver.size() || mid.compare(mid.size() - ver.size(), ver.size(), ver) != 0)
                e.error = "request line";
            else
                token = mid.substr(0, mid.size() - ver.size());
            if (token.empty()) e.error = "empty token";
        }
        e.members.emplace_back("token", token);
        data.erase(0, end + 4);
        {
            std::lock_guard<std::mutex> l(m_mu);
            // A refused connection stays open but unsubscribed, so Push passes it over.
            if (e.error.empty()) {
                c->subscribed = true;
                c->token = token;
                // Raised before Record, whose notification is what wakes WaitSubscriptions. The
                // inner lock has to end first, as Record takes it again.
                ++m_subscriptions;
            }
        }
        Record(e);
    }
    // Closing and setting fd to -1 happen under one lock, so Push cannot write to a number the
    // system has already given to another socket. The search finds nothing if ClosePollConnections
    // has emptied the list.
    std::lock_guard<std::mutex> l(m_mu);
    c->subscribed = false;
    close(c->fd);
    c->fd = -1;
    for (auto it = m_pollConns.begin(); it != m_pollConns.end(); ++it)
        if (*it == c) {
            m_pollConns.erase(it);
            break;
        }
}

int AlarmSrv::Subscribed() {
    std::lock_guard<std::mutex> l(m_mu);
    int n = 0;
    for (auto& c : m_pollConns) n += c->subscribed;
    return n;
}

int AlarmSrv::Connections() {
    std::lock_guard<std::mutex> l(m_mu);
    return static_cast<int>(m_pollConns.size());
}

// Counts accepted subscriptions over the object's life, closed ones included: after one
// subscription, waiting for a reconnect means passing 2.
bool AlarmSrv::WaitSubscriptions(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> l(m_mu);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_subscriptions >= n; });
}

int AlarmSrv::Push(const std::string& bytes) {
    // Under the lock: a connection's descriptor is closed only under it.
    std::lock_guard<std::mutex> l(m_mu);
    int n = 0;
    for (auto& c : m_pollConns) {
        if (!c->subscribed || c->fd < 0) continue;
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the process.
            ssize_t w = send(c->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) break;
            sent += static_cast<size_t>(w);
        }
        // Only connections that took every byte are counted; one that failed midway may still have
        // received a part.
        n += sent == bytes.size();
    }
    return n;
}

}  // namespace alarmsrv
