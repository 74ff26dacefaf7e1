/*
 * Runs one HTTP server per role and sends their requests through Handle, which parses and judges a
 * request into an Entry, picks a scripted or generated body, logs the Entry and then answers.
 * Settings, scripts, the log and the counters are shared between the test's threads and the
 * handlers, so they are read and written under m_mu. The lock is held only for short steps and not
 * while an answer is paused or sent. The request is logged before its answer goes out, so a test
 * can wait for its arrival and then act on an answer still held back.
 */
#include "StatusSrv.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace statussrv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// cJSON allocates the text with malloc unless hooks are installed, so free() is the matching
// release. A failed print gives an empty string.
std::string Print(const cJSON* node, bool formatted) {
    char* p = formatted ? cJSON_Print(node) : cJSON_PrintUnformatted(node);
    std::string s = p ? p : "";
    free(p);
    return s;
}

// Names come in document order with repeats kept, so one comparison against a literal list finds
// missing, extra, doubled and reordered members together. A null or childless node gives an empty
// list, and an unnamed child (an array element) gives "".
std::vector<std::string> MemberNames(const cJSON* obj) {
    std::vector<std::string> names;
    for (const cJSON* c = obj ? obj->child : nullptr; c; c = c->next)
        names.push_back(c->string ? c->string : "");
    return names;
}

// A missing member arrives here as null, which cJSON_IsString answers with false, so callers need
// no check of their own.
bool IsText(const cJSON* node, const char* value) {
    return cJSON_IsString(node) && std::string(node->valuestring) == value;
}

// The request's header fields as the SDK's writer puts them: byte order of
// the names.
Pairs Expected(Role role, const std::string& hostPort, size_t length) {
    // The caller compares the whole vector, so an additional, missing, reordered or differently
    // spelled field fails. The length is that of the body received, which ties Content-Length to
    // it.
    if (role == kDns)
        return {{"Accept", "*/*"},
                {"Content-Length", std::to_string(length)},
                {"Content-Type", "text/html"},
                {"Host", hostPort},
                {"User-Agent", "Moblie APP"}};
    return {{"Accept", "*/*"},
            {"Accept-Language", "zh-CN"},
            {"Cache-Control", "no-cache"},
            {"Connection", "Keep-Alive"},
            {"Content-Length", std::to_string(length)},
            {"Content-Type", "text/html"},
            {"Cookie", ""},
            {"Host", hostPort},
            {"User-Agent", "Moblie APP"}};
}

// Header of a request: exactly Version, CSeq, MessageType.
bool CheckHeader(const cJSON* header, const char* type) {
    // CSeq must be the string "1"; a JSON number 1 fails in IsText. The name list is compared
    // first, so the lookups below can't be misled by a doubled member.
    return MemberNames(header) == std::vector<std::string>{"Version", "CSeq", "MessageType"} &&
           IsText(cJSON_GetObjectItemCaseSensitive(header, "Version"), "1.0") &&
           IsText(cJSON_GetObjectItemCaseSensitive(header, "CSeq"), "1") &&
           IsText(cJSON_GetObjectItemCaseSensitive(header, "MessageType"), type);
}

// The caller takes over the returned object; both answer builders hand it to their tree, whose
// single delete then frees it.
cJSON* AnswerHeader(const char* type, int errorNum) {
    cJSON* h = cJSON_CreateObject();
    cJSON_AddStringToObject(h, "Version", "1.0");
    cJSON_AddStringToObject(h, "CSeq", "1");
    cJSON_AddStringToObject(h, "MessageType", type);
    cJSON_AddNumberToObject(h, "ErrorNum", errorNum);
    return h;
}

// Returns the text with its surrounding quotes and escapes, ready to paste into JSON: a"b becomes
// "a\"b". The text ends at an embedded NUL, because it is passed as a C string.
std::string JsonQuote(const std::string& s) {
    cJSON* n = cJSON_CreateString(s.c_str());
    std::string out = Print(n, false);
    cJSON_Delete(n);
    return out;
}

}  // namespace

const char* RoleName(Role role) {
    switch (role) {
        case kP2P:
            return "p2p";
        case kTps:
            return "tps";
        case kDss:
            return "dss";
        default:
            return "dns";
    }
}

// The role is captured by value, because the loop variable is gone when a request comes. The
// handlers also keep this object's address, which stays valid as the class can't be copied. No
// port is open until Start.
StatusSrv::StatusSrv(std::string bindAddr) : m_bind(std::move(bindAddr)) {
    for (int r = 0; r < kRoleCount; ++r) {
        const Role role = static_cast<Role>(r);
        m_servers[r] = std::make_unique<minihttp::Server>(
            m_bind, [this, role](minihttp::Conn& c, const minihttp::Request& req) { Handle(role, c, req); });
    }
}

// The mutex, log and scripts are declared after m_servers and so are destroyed before it. The
// servers are therefore stopped here, while the members their handlers use still exist.
StatusSrv::~StatusSrv() {
    Stop();
}

// Gives up at the first server that fails. Those started before it stay up until Stop or the
// destructor.
bool StatusSrv::Start() {
    for (auto& s : m_servers)
        if (!s->Start(0)) return false;
    return true;
}

void StatusSrv::Stop() {
    for (auto& s : m_servers) s->Stop();
}

void StatusSrv::StopRole(Role role) {
    m_servers[role]->Stop();
}

// Hands the server its own earlier port instead of 0, so a client that kept the address reaches it
// again.
bool StatusSrv::StartRole(Role role) {
    return m_servers[role]->Start(m_servers[role]->Port());
}

int StatusSrv::Port(Role role) const {
    return m_servers[role]->Port();
}

void StatusSrv::SetCodeSource(CodeSource source) {
    std::lock_guard<std::mutex> g(m_mu);
    m_codes = std::move(source);
}

void StatusSrv::SetStatus(Role role, const std::string& serial, const DevState& state) {
    std::lock_guard<std::mutex> g(m_mu);
    m_states[role][serial] = state;
}

// The flag is needed because a default-built DevState says "Online". Without it, a serial nobody
// set would look online instead of "Offline".
void StatusSrv::SetDefault(Role role, const DevState& state) {
    std::lock_guard<std::mutex> g(m_mu);
    m_default[role] = state;
    m_hasDefault[role] = true;
}

void StatusSrv::SetDns(const std::string& domain, const std::string& serial, const std::string& address) {
    std::lock_guard<std::mutex> g(m_mu);
    m_dns[domain][serial] = address;
}

void StatusSrv::SetDnsNotFoundText(const std::string& text) {
    std::lock_guard<std::mutex> g(m_mu);
    m_notFound = text;
}

void StatusSrv::Script(Role role, const Scripted& s) {
    std::lock_guard<std::mutex> g(m_mu);
    m_scripts[role].push_back(s);
}

// Copying and removing happen under one lock, so two requests served at once can't get the same
// script. When none is queued, *s is left as it was.
bool StatusSrv::TakeScript(Role role, Scripted* s) {
    std::lock_guard<std::mutex> g(m_mu);
    if (m_scripts[role].empty()) return false;
    *s = m_scripts[role].front();
    m_scripts[role].pop_front();
    return true;
}

void StatusSrv::SetLogFile(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mu);
    m_logPath = path;
}

std::vector<Entry> StatusSrv::Log() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_log;
}

std::vector<Entry> StatusSrv::Log(Role role) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<Entry> out;
    for (const Entry& e : m_log)
        if (e.role == role) out.push_back(e);
    return out;
}

std::vector<std::string> StatusSrv::Errors() {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> out;
    for (const Entry& e : m_log)
        if (!e.error.empty()) out.push_back(std::string(RoleName(e.role)) + ": " + e.error);
    return out;
}

int StatusSrv::Count(Role role) {
    std::lock_guard<std::mutex> g(m_mu);
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Entry& e : m_log) n += e.role == role;
    return n;
}

// Counts what was logged since this object was built, not since the call: after two requests,
// waiting for one more means n = 3. False means the time ran out first. A request whose answer is
// still held already counts.
bool StatusSrv::WaitRequests(Role role, size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> l(m_mu);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        size_t c = 0;
        for (const Entry& e : m_log) c += e.role == role;
        return c >= n;
    });
}

int StatusSrv::InFlight(Role role) {
    std::lock_guard<std::mutex> g(m_mu);
    return m_inFlight[role];
}

// Held handlers compare this counter with the value they saw on entry, so one call frees all that
// are held at that moment. It isn't stored up for requests that come later.
void StatusSrv::Release(Role role) {
    std::lock_guard<std::mutex> g(m_mu);
    ++m_releases[role];
}

// Memory and file are written under the same lock, so lines of concurrent requests don't mix and
// both logs have the same order. A file that can't be opened is skipped; the entry in memory
// remains.
void StatusSrv::Record(const Entry& e) {
    std::lock_guard<std::mutex> g(m_mu);
    m_log.push_back(e);
    if (!m_logPath.empty()) {
        if (FILE* f = fopen(m_logPath.c_str(), "a")) {
            std::string serials;
            for (size_t i = 0; i < e.serials.size(); ++i) {
                // Auth codes are secrets: only whether one came.
                const std::string code = e.codes[i] == "<none>" ? "" : "***";
                // Indexing codes by the serial's position relies on CheckRequest adding to both
                // lists together. Serial A1 sent with a code becomes ["A1","***"], without one
                // ["A1",""].
                serials +=
                    (i ? "," : "") + std::string("[") + JsonQuote(e.serials[i]) + "," + JsonQuote(code) + "]";
            }
            fprintf(f, "{\"server\":%s,\"line\":%s,\"serials\":[%s],\"domain\":%s,\"error\":%s}\n",
                    JsonQuote(RoleName(e.role)).c_str(), JsonQuote(e.line).c_str(), serials.c_str(),
                    JsonQuote(e.domain).c_str(), JsonQuote(e.error).c_str());
            fclose(f);
        }
    }
    m_cv.notify_all();
}

// Goes on after a failed check so that the log still gets the domain, serials and codes that could
// be read. Only a body that doesn't parse ends it early. The cJSON lookups return null for a null
// parent, so a missing outer member leads to failed checks further down, not to a crash.
void StatusSrv::CheckRequest(Role role, const minihttp::Request& req, Entry* e) {
    e->role = role;
    e->line = req.method + " " + req.target + " " + req.version;
    e->headers = req.headers;
    e->body = req.body;
    // Keeps the first reason; later failures are often just its consequences.
    auto fail = [e](const std::string& why) {
        if (e->error.empty()) e->error = why;
    };
    const std::string hostPort = m_bind + ":" + std::to_string(Port(role));
    if (req.method != "POST") fail("method " + req.method);
    if (req.version != "HTTP/1.1") fail("version " + req.version);
    if (req.target != "http://" + hostPort + "/") fail("target " + req.target);
    if (!req.hasLength) fail("no Content-Length");
    if (req.headers != Expected(role, hostPort, req.body.size())) fail("headers");

    cJSON* root = cJSON_ParseWithLength(req.body.data(), req.body.size());
    if (root == nullptr) {
        fail("body is not JSON");
        return;
    }
    // Parsing keeps the member order, so printing the tree again must give the same bytes. Compact
    // JSON or other indentation fails here even though its content is right.
    if (Print(root, true) != req.body) fail("body is not the formatted print");
    if (role == kDns) {
        const cJSON* p = cJSON_GetObjectItemCaseSensitive(root, "CfgProtocol");
        const cJSON* body = cJSON_GetObjectItemCaseSensitive(p, "Body");
        if (MemberNames(root) != std::vector<std::string>{"CfgProtocol"} ||
            MemberNames(p) != std::vector<std::string>{"Header", "Body"})
            fail("members of the DNS request");
        if (!CheckHeader(cJSON_GetObjectItemCaseSensitive(p, "Header"), "MSG_ZV_DNS_MULTIQUERY_REQ"))
            fail("DNS request header");
        // OemID is optional, so its presence selects the member list to expect; when present it
        // must also be a non-empty string.
        const cJSON* oem = cJSON_GetObjectItemCaseSensitive(body, "OemID");
        const std::vector<std::string> want =
            oem ? std::vector<std::string>{"DomainName", "OemID", "Deviceinfo"}
                : std::vector<std::string>{"DomainName", "Deviceinfo"};
        if (MemberNames(body) != want) fail("members of the DNS request body");
        const cJSON* domain = cJSON_GetObjectItemCaseSensitive(body, "DomainName");
        if (!cJSON_IsString(domain)) fail("DomainName");
        e->domain = cJSON_IsString(domain) ? domain->valuestring : "";
        if (oem && (!cJSON_IsString(oem) || !*oem->valuestring)) fail("an empty or odd OemID");
        e->oemId = cJSON_IsString(oem) ? oem->valuestring : "<none>";
        const cJSON* list = cJSON_GetObjectItemCaseSensitive(body, "Deviceinfo");
        if (!cJSON_IsArray(list)) fail("Deviceinfo");
        for (const cJSON* d = cJSON_IsArray(list) ? list->child : nullptr; d; d = d->next) {
            const cJSON* sn = cJSON_GetObjectItemCaseSensitive(d, "SerialNumber");
            if (MemberNames(d) != std::vector<std::string>{"SerialNumber"} || !cJSON_IsString(sn))
                fail("Deviceinfo element");
            // An odd element still adds one entry to each list, which keeps serials and codes the
            // same length for Record.
            e->serials.push_back(cJSON_IsString(sn) ? sn->valuestring : "");
            e->codes.push_back("<none>");
        }
    } else {
        const cJSON* p = cJSON_GetObjectItemCaseSensitive(root, "StatusProtocol");
        if (MemberNames(root) != std::vector<std::string>{"StatusProtocol"} ||
            MemberNames(p) != std::vector<std::string>{"Header", "Body"})
            fail("members of the status request");
        if (!CheckHeader(cJSON_GetObjectItemCaseSensitive(p, "Header"), "MSG_STATUS_MULTIQUERY_REQ"))
            fail("status request header");
        const cJSON* list = cJSON_GetObjectItemCaseSensitive(p, "Body");
        if (!cJSON_IsArray(list)) fail("Body is not an array");
        for (const cJSON* d = cJSON_IsArray(list) ? list->child : nullptr; d; d = d->next) {
            const cJSON* sn = cJSON_GetObjectItemCaseSensitive(d, "SerialNumber");
            const cJSON* code = cJSON_GetObjectItemCaseSensitive(d, "AuthCode");
            // The presence of AuthCode picks the expected members first; whether this role may or
            // must have one is judged separately below, which gives a clearer reason.
            const std::vector<std::string> want = code ? std::vector<std::string>{"SerialNumber", "AuthCode"}
                                                       : std::vector<std::string>{"SerialNumber"};
            if (MemberNames(d) != want || !cJSON_IsString(sn)) fail("status request element");
            if (code && (!cJSON_IsString(code) || !*code->valuestring)) fail("an empty or odd AuthCode");
            if (role == kP2P && code) fail("an AuthCode sent to the P2P server");
            if (role != kP2P && !code) fail("no AuthCode for the " + std::string(RoleName(role)) + " server");
            e->serials.push_back(cJSON_IsString(sn) ? sn->valuestring : "");
            e->codes.push_back(cJSON_IsString(code) ? code->valuestring : "<none>");
        }
    }
    // The Entry holds copies of the strings, so nothing in it points into the tree freed here.
    cJSON_Delete(root);
}

// Builds one element per serial in request order; a serial asked twice is answered twice. A wrong
// code changes only the Status word, while the address fields stay those of the device.
std::string StatusSrv::StatusAnswer(Role role, const Entry& e, int errorNum) {
    // The right codes, asked before this server's lock is taken.
    CodeSource source;
    {
        // The source is copied out and called without the lock, so a slow source, or one that
        // calls back into this object, doesn't block on m_mu.
        std::lock_guard<std::mutex> g(m_mu);
        source = m_codes;
    }
    std::vector<bool> allowed;
    for (size_t i = 0; i < e.serials.size(); ++i) {
        bool ok = true;
        // Without a source any code passes. With one, an empty right code means the account has
        // none, and the serial is refused whatever was sent.
        if (role != kP2P && source) {
            const std::string want = source(e.serials[i], role);
            ok = !want.empty() && want == e.codes[i];
        }
        allowed.push_back(ok);
    }
    cJSON* root = cJSON_CreateObject();
    cJSON* p = cJSON_AddObjectToObject(root, "StatusProtocol");
    cJSON_AddItemToObject(p, "Header", AnswerHeader("MSG_STATUS_MULTIQUERY_RSP", errorNum));
    cJSON* body = cJSON_AddArrayToObject(p, "Body");
    {
        std::lock_guard<std::mutex> g(m_mu);
        for (size_t i = 0; i < e.serials.size(); ++i) {
            DevState s;
            // A serial's own state wins over the role's default, and "Offline" is used when
            // neither was set.
            auto it = m_states[role].find(e.serials[i]);
            if (it != m_states[role].end())
                s = it->second;
            else if (m_hasDefault[role])
                s = m_default[role];
            else
                s.status = "Offline";
            // An omitted serial leaves no gap in the answer. allowed is indexed by the request
            // position, so the following serials still get their own verdict.
            if (s.omit) continue;
            cJSON* d = cJSON_CreateObject();
            cJSON_AddStringToObject(d, "SerialNumber", e.serials[i].c_str());
            cJSON_AddStringToObject(d, "Status", allowed[i] ? s.status.c_str() : "NotAllowed");
            cJSON_AddStringToObject(d, "ServerIP", s.serverIp.c_str());
            cJSON_AddNumberToObject(d, "ServerPort", s.serverPort);
            if (role != kDss) cJSON_AddNumberToObject(d, "NatType", s.natType);
            if (role == kDss) cJSON_AddStringToObject(d, "StreamStatus", s.streamStatus.c_str());
            cJSON_AddItemToArray(body, d);
        }
    }
    std::string out = Print(root, false);
    cJSON_Delete(root);
    return out;
}

std::string StatusSrv::DnsAnswer(const Entry& e, int errorNum) {
    cJSON* root = cJSON_CreateObject();
    cJSON* p = cJSON_AddObjectToObject(root, "CfgProtocol");
    cJSON_AddItemToObject(p, "Header", AnswerHeader("MSG_ZV_DNS_MULTIQUERY_RSP", errorNum));
    cJSON* body = cJSON_AddArrayToObject(p, "Body");
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Looking up an unknown domain adds an empty map for it, so its serials take the same
        // not-found path as unknown serials of a known domain.
        const auto& known = m_dns[e.domain];
        for (const std::string& serial : e.serials) {
            auto it = known.find(serial);
            cJSON* d = cJSON_CreateObject();
            cJSON_AddStringToObject(d, "SerialNumber", serial.c_str());
            cJSON_AddStringToObject(d, "ServerIP",
                                    it != known.end() ? it->second.c_str() : m_notFound.c_str());
            cJSON_AddItemToArray(body, d);
        }
    }
    std::string out = Print(root, false);
    cJSON_Delete(root);
    return out;
}

// Decides the body first, then logs, then applies the script's hold, delay, silence and drop in
// that order. With hold and delay both set, the delay starts after the release.
void StatusSrv::Handle(Role role, minihttp::Conn& conn, const minihttp::Request& req) {
    Entry e;
    CheckRequest(role, req, &e);
    Scripted s;
    // A refused request doesn't use up a script; it stays queued for the next request that passes
    // the checks.
    const bool scripted = e.error.empty() && TakeScript(role, &s);
    int status = 200;
    std::string body;
    if (!e.error.empty()) {
        status = 400;
        body = "{\"error\":" + JsonQuote(e.error) + "}";
    } else if (scripted && s.raw) {
        status = s.status;
        body = s.body;
    } else {
        status = scripted ? s.status : 200;
        const int errorNum = scripted ? s.errorNum : 200;
        body = role == kDns ? DnsAnswer(e, errorNum) : StatusAnswer(role, e, errorNum);
    }
    // Only the logged copy is cut to 4096 bytes; the client gets the whole body.
    e.reply = body.size() > 4096 ? body.substr(0, 4096) : body;
    int releases = 0;
    {
        // Both steps must come before Record, which wakes WaitRequests. A test may then call
        // Release at once: with 0 noted here, the counter goes to 1 and the hold ends. Noted after
        // Record, that release could be missed and the request would stay held.
        std::lock_guard<std::mutex> g(m_mu);
        ++m_inFlight[role];
        releases = m_releases[role];
    }
    Record(e);
    bool answer = true;
    if (scripted && s.hold)
        answer = conn.PauseUntil([&] {
            std::lock_guard<std::mutex> g(m_mu);
            return m_releases[role] != releases;
        });
    if (scripted && s.delayMs > 0) answer = conn.Pause(s.delayMs);
    // The request stays counted as in flight until the client closes the connection, and nothing
    // is sent afterwards.
    if (scripted && s.silent) {
        conn.WaitClose();
        answer = false;
    }
    if (scripted && s.drop) answer = false;
    if (answer) conn.Send(minihttp::Response(status, body));
    std::lock_guard<std::mutex> g(m_mu);
    --m_inFlight[role];
    m_cv.notify_all();
}

}  // namespace statussrv
