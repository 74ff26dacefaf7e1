/*
 * Emulates a set of web services for a client under test: account calls, device lists, code
 * queries, a video and photo square, product code checks and plain pages. Handle sorts each
 * request by its URL and passes it to a handler, which checks headers, body, time and signature.
 * The matching behaviour method then changes the in-memory store and returns the members of the
 * reply. Handle wraps and encodes the reply, applies a queued script, logs the request and sends
 * the answer. m_mu guards the store, the scripts and the log, and m_cv wakes those who wait on
 * them.
 */
#include "WebSrv.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "MiniHttp.h"

namespace websrv {

// ---------------------------------------------------------------- helpers

std::string Md5Hex(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
    }
    return out;
}

// Walks the whole string and pairs each position f with its mirror b. Depending on two remainders
// the pair is swapped or the mirror is copied over f, so characters can be lost and the result
// cannot be undone. "abcdef" with m = 3 copies f and e to the front, swaps c and d, then copies d
// back over c, and ends as "feddef". A modulus below 1 leaves the text alone.
void PositionRule(std::string& s, int m) {
    if (m < 1) return;
    const int n = static_cast<int>(s.size());
    for (int f = 0; f < n; ++f) {
        int b = n - 1 - f;
        // The middle character of an odd length is its own mirror and stays.
        if (f == b) continue;
        if (f % m > (b + 1) % m)
            std::swap(s[static_cast<size_t>(f)], s[static_cast<size_t>(b)]);
        else
            s[static_cast<size_t>(f)] = s[static_cast<size_t>(b)];
    }
}

// The signature is the MD5 of prefix, decimal time and text after PositionRule. The joined text is
// cut to 255 bytes before the rule, because the cut moves the mirror positions; doing it later
// would give another digest.
std::string SignText(const std::string& prefix, int modulus, long long ms, const std::string& text) {
    std::string s = prefix + std::to_string(ms) + text;
    if (s.size() > 255) s.resize(255);
    PositionRule(s, modulus);
    return Md5Hex(s);
}

// Signs the time text followed by its own scrambled and reversed copy. The copy is scrambled first
// and reversed second; the other order gives a different result.
std::string RsSign(const std::string& timeText, int scrambleModulus) {
    std::string s = timeText.substr(0, 255);
    std::string scrambled = s;
    PositionRule(scrambled, scrambleModulus);
    std::reverse(scrambled.begin(), scrambled.end());
    return Md5Hex(s + scrambled);
}

// Hashes the key together with 12 hex digits taken from the hash of the time. The start is clamped
// to 0..20, because 20 + 12 = 32 is the length of the inner digest, so 12 digits are always there.
std::string TimeToken(const std::string& timeText, const std::string& key, int pos) {
    pos = std::clamp(pos, 0, 20);
    return Md5Hex(key + Md5Hex(timeText).substr(static_cast<size_t>(pos), 12));
}

std::string Base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, and one more for the NUL that
    // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9, and the resize below leaves the 8
    // characters of the text.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

namespace {

// Returns -1 for a character that is no hex digit. PercentDecode and UrlSafe use that to tell a
// real escape from a lone '%'.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// "a%2Fb" becomes "a/b". A '%' without two hex digits after it is kept as it stands. Form bodies
// are decoded with |plusIsSpace| set, path arguments without it, where a '+' stays a plus.
std::string PercentDecode(const std::string& s, bool plusIsSpace) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Escapes every byte except letters, digits and "-._~", so '/' becomes "%2F" and a space "%20",
// not '+'. Handle sends the replies of the ".rs" calls in this form.
std::string PercentEncodeAll(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

namespace {

// Uses the wall clock and not a steady one, since the value is compared with times that the client
// took from its own clock.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Refuses an empty text, signs and blanks. It runs before each atoll on a time from a request,
// which would otherwise accept such text quietly.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A path argument may hold only what a percent-encoder leaves: letters,
// digits, "-._~!()*/" and "%XX".
bool UrlSafe(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (isalnum(static_cast<unsigned char>(c)) || strchr("-._~!()*/", c) != nullptr) continue;
        if (c == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Keeps empty pieces: "a&b&" gives "a", "b" and "", and an empty text gives one empty piece. The
// handlers depend on this to see a trailing '&' as an empty last argument.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t at = s.find(sep, pos);
        out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return out;
        pos = at + 1;
    }
}

// The text as a JSON string with its quotes, ready to be joined into a reply. If printing fails it
// is an empty JSON string, so the reply stays well formed.
std::string Quote(const std::string& s) {
    cJSON* str = cJSON_CreateString(s.c_str());
    char* p = cJSON_PrintUnformatted(str);
    std::string out = p ? p : "\"\"";
    free(p);
    cJSON_Delete(str);
    return out;
}

// A JSON text as a JSON string the way the device-list server sends its
// list: quotes and backslashes escaped, and every '/' as "\/".
std::string EscapedJsonString(const std::string& json) {
    // {"a":"x/y"} comes out as "{\"a\":\"x\/y\"}". Only quotes, backslashes and slashes are
    // treated, so the input has to be JSON text already, in which control characters are escaped.
    std::string out = "\"";
    for (char c : json) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '/') {
            out += "\\/";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Stands in a wanted header list for "present, with any value". CheckHeaders compares the contents
// and not the pointer, so it may be copied into a string.
const char kAny[] = "\x01";

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// ---------------------------------------------------------------- server

// A request as minihttp read it. Bytes the client sent past the announced
// length in the same reads stay in the body, so that the length check sees
// them.
struct WebSrv::Request : minihttp::Request {
    // The base is moved first and takes body and extra with it; only then is the one appended to
    // the other.
    explicit Request(minihttp::Request&& r) : minihttp::Request(std::move(r)) { body += extra; }
};

WebSrv::WebSrv(Secrets secrets, std::string bindAddr, int port)
    : m_secrets(std::move(secrets)), m_bind(std::move(bindAddr)), m_port(port) {}

WebSrv::~WebSrv() {
    Stop();
}

// Can be called again after Stop: the stop flag is cleared and a new server is made. It returns
// false if the server cannot start.
bool WebSrv::Start() {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_stop = false;
    }
    m_server = std::make_unique<minihttp::Server>(m_bind, [this](minihttp::Conn& conn, minihttp::Request& r) {
        Request req(std::move(r));
        // Counts the requests being handled at this moment. The highest count so far is kept as
        // well, so that a test can tell whether the client sent requests in parallel.
        int now = ++m_inFlight;
        int max = m_maxInFlight.load();
        // A failed exchange loads the current maximum into |max| and the loop tests again. If this
        // thread has 3 and another has stored 4 meanwhile, the loop ends without a write, so the
        // maximum never goes down.
        while (now > max && !m_maxInFlight.compare_exchange_weak(max, now)) {
        }
        Handle(conn, req);
        --m_inFlight;
    });
    if (!m_server->Start(m_port)) return false;
    // A port of 0 is replaced by the one in use. Handle builds the expected Host and URL prefix
    // from it, and a later Start asks for the same port again.
    m_port = m_server->Port();
    return true;
}

// Does nothing if the server was not started or is already stopped, so the destructor can call it
// after an explicit Stop.
void WebSrv::Stop() {
    if (!m_server || !m_server->Running()) return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Set under the mutex, so that a handler cannot test the flag, miss the notification and
        // then go to sleep.
        m_stop = true;
    }
    // Wakes the handlers that sit out a delay or a hold before the server is stopped, since a held
    // answer has no timeout of its own.
    m_cv.notify_all();
    m_server->Stop();
}

// Answers for |name| are kept back from now on. The requests are still read, checked, acted on and
// logged; only the sending waits, so a test can look at the state in between.
void WebSrv::Hold(const std::string& name) {
    std::lock_guard<std::mutex> g(m_mu);
    m_held.insert(name);
}

// One call ends the hold however often Hold was called for the name, and all waiting answers of
// that name go out.
void WebSrv::Release(const std::string& name) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_held.erase(name);
    }
    m_cv.notify_all();
}

// Does nothing if an error is already noted, so the first reason stays in the log. The wanted list
// may be written in any order, because it is sorted here by the bytes of the names, which puts
// "appKey" after "User-Agent". The request's headers are compared in the order they are given.
void WebSrv::CheckHeaders(const Request& req, const Pairs& want, Entry* e) {
    if (!e->error.empty()) return;
    Pairs sorted = want;
    std::sort(sorted.begin(), sorted.end());
    // The sizes must agree before the loop, which uses one index for both lists.
    if (req.headers.size() != sorted.size()) {
        e->error = "header set: " + std::to_string(req.headers.size()) + " headers, expected " +
                   std::to_string(sorted.size());
        return;
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto& got = req.headers[i];
        if (got.first != sorted[i].first) {
            e->error = "header " + std::to_string(i) + " is " + got.first + ", expected " + sorted[i].first;
            return;
        }
        if (sorted[i].second != kAny && got.second != sorted[i].second) {
            e->error = "header " + got.first + ": \"" + got.second + "\"";
            return;
        }
    }
    // The body includes bytes sent past the announced length, so 12 bytes after an announced 10
    // are found here.
    if (req.hasLength && req.Header("Content-Length") != std::to_string(req.body.size()))
        e->error = "Content-Length does not match the body";
}

// Allows 5 * 60 * 1000 = 300000 ms of difference in either direction. An error noted earlier is
// kept, but the result is false all the same.
bool WebSrv::CheckTime(long long ms, Entry* e) {
    if (std::llabs(ms - NowMs()) > 5 * 60 * 1000) {
        if (e->error.empty()) e->error = "signing time off the wall clock";
        return false;
    }
    return true;
}

// Walks the body from one boundary line to the next and fills parts and partFiles side by side,
// one entry in each per part. A plain field gets an empty file name, which is how the callers and
// Record tell it from a file.
void WebSrv::ParseMultipart(const Request& req, Entry* e) {
    if (!e->error.empty()) return;
    const std::string ct = req.Header("Content-Type");
    const std::string pre = "multipart/form-data; boundary=";
    if (ct.compare(0, pre.size(), pre) != 0) {
        e->error = "not a multipart form";
        return;
    }
    const std::string delim = "--" + ct.substr(pre.size()) + "\r\n";
    const std::string closing = "--" + ct.substr(pre.size()) + "--\r\n";
    const std::string& b = req.body;
    size_t pos = 0;
    // At the top of the loop pos stands on the "--" of a boundary. The final boundary has "--" in
    // place of the line end, so it does not match and ends the loop.
    while (b.compare(pos, delim.size(), delim) == 0) {
        pos += delim.size();
        size_t headEnd = b.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        std::string head = b.substr(pos, headEnd - pos);
        const std::string cd = "Content-Disposition: form-data; name=\"";
        if (head.compare(0, cd.size(), cd) != 0) {
            e->error = "form part head";
            return;
        }
        size_t q = head.find('"', cd.size());
        std::string name = head.substr(cd.size(), q - cd.size());
        std::string fileName;
        std::string rest = q == std::string::npos ? "" : head.substr(q + 1);
        // Text after the quoted name makes this a file part. It must then be a file name followed
        // by exactly one content type line for a JPEG.
        if (!rest.empty()) {
            const std::string fn = "; filename=\"";
            size_t fq = rest.find('"', fn.size());
            if (rest.compare(0, fn.size(), fn) != 0 || fq == std::string::npos) {
                e->error = "form part head";
                return;
            }
            fileName = rest.substr(fn.size(), fq - fn.size());
            if (rest.substr(fq + 1) != "\r\nContent-Type: image/jpeg") {
                e->error = "file part content type";
                return;
            }
        }
        size_t dataStart = headEnd + 4;
        // The data ends at the line break before the next boundary, so it may hold line breaks and
        // zero bytes of its own.
        size_t next = b.find("\r\n--" + ct.substr(pre.size()), dataStart);
        if (next == std::string::npos) break;
        e->parts.emplace_back(name, b.substr(dataStart, next - dataStart));
        e->partFiles.push_back(fileName);
        // Skips only the "\r\n" that belongs to the separator, so that pos stands on "--" again.
        pos = next + 2;
    }
    // What is left must be the closing boundary and nothing more. Bytes after it make the body
    // malformed.
    if (b.compare(pos, std::string::npos, closing) != 0) e->error = "malformed multipart body";
}

// Runs a request from start to end: note it, choose a handler by the form of the URL, pick up a
// script, build the body, log, wait, send. The handlers report a refusal in e.error and an answer
// in |reply|; both can be set, as for a wrong signature in HandleWeb.
void WebSrv::Handle(minihttp::Conn& conn, Request& req) {
    Entry e;
    e.line = req.method + " " + req.target + " " + req.version;
    e.headers = req.headers;
    e.body = req.body;
    if (req.version != "HTTP/1.1") e.error = "request line";

    const std::string absPrefix = "http://" + m_bind + ":" + std::to_string(m_port);
    const std::string app = "/api/app.php?action=";
    std::string path = req.target;
    bool absolute = false;
    if (path.compare(0, 7, "http://") == 0) {
        if (path.compare(0, absPrefix.size(), absPrefix) != 0 || path.size() == absPrefix.size() ||
            path[absPrefix.size()] != '/') {
            if (e.error.empty()) e.error = "absolute URL names another server";
        }
        // The minimum keeps substr within range when the target is shorter than the prefix. The
        // path is cut even after an error, so that the request can still be sorted and logged
        // under its kind.
        path = path.substr(std::min(path.size(), absPrefix.size()));
        absolute = true;
    }
    std::string reply;
    const std::string ws = "/webservice/";
    const std::string pvc = "/jni/pvcchecker.jsp?code=";
    if (!absolute && path.compare(0, app.size(), app) == 0) {
        e.kind = "app";
        e.name = path.substr(app.size());
        HandleApp(req, e.name, &e, &reply);
    } else if (path.compare(0, ws.size(), ws) == 0) {
        // The rest is CODE/ARG&ARG&... and is split while still encoded, so an "%26" inside an
        // argument does not separate. Without a slash the code takes everything and there is one
        // empty argument.
        std::string rest = path.substr(ws.size());
        size_t slash = rest.find('/');
        std::string code = rest.substr(0, slash);
        std::vector<std::string> args = Split(slash == std::string::npos ? "" : rest.substr(slash + 1), '&');
        e.name = code;
        // Codes that begin with 'c' belong to the device lists, all others to the square, where an
        // unknown one is refused.
        if (!code.empty() && code[0] == 'c') {
            e.kind = "web";
            if (!absolute && e.error.empty()) e.error = "request line carries no absolute URL";
            HandleWeb(req, code, args, &e, &reply);
        } else {
            e.kind = "square";
            HandleSquare(req, code, args, !absolute, &e, &reply);
        }
    } else if (absolute && path.compare(0, pvc.size(), pvc) == 0) {
        e.kind = "check";
        e.name = "pvcchecker";
        // Stored before any check, so args[0] is there when the code is looked up below.
        e.args.push_back(PercentDecode(path.substr(pvc.size()), false));
        if (req.method != "POST" && e.error.empty()) e.error = "method";
        CheckHeaders(req,
                     {{"Accept", "*/*"},
                      {"Accept-Language", "zh-CN"},
                      {"Cache-Control", "no-cache"},
                      {"Connection", "Keep-Alive"},
                      {"Cookie", ""},
                      {"Host", m_bind + ":" + std::to_string(m_port)},
                      {"User-Agent", "Moblie APP"}},
                     &e);
    } else if (!absolute && path.size() > 3 && path.compare(path.size() - 3, 3, ".rs") == 0) {
        e.kind = "rs";
        e.name = "acquery";
        HandleRs(req, path, &e, &reply);
    } else if (!absolute && req.method == "GET" && HasPage(path.substr(0, path.find('?')))) {
        // The query is cut off, so a page set as "/a" also answers "/a?x=1" and is logged and
        // scripted under "/a".
        e.kind = "page";
        e.name = path.substr(0, path.find('?'));
        // Pages are for web views, which may ask in HTTP/1.0.
        if (req.version == "HTTP/1.0" && e.error == "request line") e.error.clear();
    } else {
        e.kind = "unknown";
        if (e.error.empty()) e.error = "unknown request target";
    }

    Scripted s;
    // Only a request without an error uses up a script, so a script waits for the first good
    // request of its name.
    bool scripted = e.error.empty() && TakeScript(e.name, &s);
    int status = 200;
    std::string body;
    // A refusal without a reply gets a plain text with the reason. If the handler did write a
    // reply, it goes through the normal encoding below and only the status becomes 400.
    if (!e.error.empty() && reply.empty()) {
        status = 400;
        body = "refused: " + e.error;
    } else if (e.kind == "page") {
        // The status and body of a page do not change with a script; its delay, drop and
        // truncation still apply.
        std::lock_guard<std::mutex> g(m_mu);
        body = m_pages[e.name];
    } else if (e.kind == "check") {
        bool known;
        {
            std::lock_guard<std::mutex> g(m_mu);
            known =
                std::find(m_productCodes.begin(), m_productCodes.end(), e.args[0]) != m_productCodes.end();
        }
        status = known ? 200 : 404;
        body = known ? "{\"result\":\"genuine\"}" : "not found";
        // This service has no JSON code to replace, so a script gives the status and the whole
        // body.
        if (scripted) {
            status = s.status;
            body = s.body;
        }
    } else {
        if (scripted) {
            e.code = s.code;
            // A script replaces the handler's reply but not its effects: the store has been
            // changed by then. Code 5 with the member "msg":"x" gives {"code":5,"msg":"x"}; with
            // noCode the first member follows the brace without a comma.
            reply = "{";
            if (!s.noCode) reply += "\"code\":" + std::to_string(s.code);
            if (!s.members.empty()) reply += (s.noCode ? "" : ",") + s.members;
            reply += "}";
            status = s.status;
        }
        if (!e.error.empty()) status = 400;  // refused, answered as the service does
        // The log keeps the readable reply, before the encoding that depends on the kind: none for
        // "app", percent escapes for "rs", Base64 for the device lists and the square. A raw
        // script body is sent as it is.
        e.reply = reply;
        if (scripted && s.raw)
            body = s.body;
        else if (e.kind == "app")
            body = reply;
        else if (e.kind == "rs")
            body = PercentEncodeAll(reply);
        else
            body = Base64(reply);
    }
    // Logged before the delay and the hold, so that WaitRequests can return for a request whose
    // answer is still kept back.
    Record(e);

    if (scripted && s.delayMs > 0) {
        std::unique_lock<std::mutex> g(m_mu);
        // The condition variable is shared with Record and Release. The predicate makes the wait
        // go on after their notifications, and only Stop ends the delay early.
        m_cv.wait_for(g, std::chrono::milliseconds(s.delayMs), [this] { return m_stop; });
    }
    {
        std::unique_lock<std::mutex> g(m_mu);
        // Waits without a limit until the name is released or the server stops.
        m_cv.wait(g, [&] { return m_stop || m_held.count(e.name) == 0; });
    }
    if (scripted && s.drop) return;
    std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    // Drops the last half of the body while Content-Length still names the full size. A body of
    // 100 bytes loses 50; one of a single byte stays whole, since 1 / 2 is 0.
    if (scripted && s.truncate) out.resize(out.size() - body.size() / 2);
    conn.Send(out);
}

// ---------------------------------------------------------------- account web server

namespace {

// Describes one account call. A request must match one of the forms exactly, in number and order
// of members.
struct SAction {
    const char* name;
    std::vector<std::vector<const char*>> forms;  // accepted member lists after time and token
    // Whether the "extend" object may follow the members. Without it the object is refused, and
    // where it is allowed it may still be left out.
    bool extendAllowed;
};

// Built once, on the first call. An action may have several forms, as reset_pwd has for phone and
// email. The {{}} of sys_logout is one form without members; a plain {} would be no form at all
// and match nothing.
const std::vector<SAction>& Actions() {
    static const std::vector<SAction> k = {
        {"send_msg", {{"phone", "source"}}, false},
        {"phone_register", {{"phone", "ver_code", "username", "pwd"}}, true},
        {"sys_login", {{"username", "pwd"}}, false},
        {"edit_pwd", {{"username", "oldpwd", "newpwd", "confpwd"}}, false},
        {"send_find_pwd_code", {{"phone", "source"}}, false},
        {"check_find_pwd_code", {{"phone", "ver_code"}}, false},
        {"reset_pwd", {{"phone", "newpwd", "confpwd"}, {"email", "newpwd", "confpwd"}}, false},
        {"check_pwd", {{"password", "username"}}, false},
        {"send_email_code", {{"email", "source"}}, false},
        {"email_register", {{"email", "ver_code", "username", "pwd"}}, true},
        {"send_code_for_email", {{"email", "source"}}, false},
        {"check_code_for_email", {{"email", "ver_code"}}, false},
        {"has_username", {{"username"}}, false},
        {"sys_logout", {{}}, false},
        {"no_validated_register", {{"username", "pwd"}}, true},
        {"get_user_info", {{"username", "pwd"}}, false},
        {"send_binding_phone_code", {{"phone", "username", "pwd", "source"}}, false},
        {"binding_phone", {{"phone", "ver_code", "username", "pwd"}}, false},
        {"send_binding_email_code", {{"email", "username", "pwd", "source"}}, false},
        {"binding_email", {{"email", "ver_code", "username", "pwd"}}, false},
    };
    return k;
}

}  // namespace

// Checks an account call step by step: action, headers, the single form field, JSON members, time,
// token. It returns at the first failure with |reply| empty. Only a call that passes everything
// reaches AppBehaviour and can change the store.
void WebSrv::HandleApp(const Request& req, const std::string& action, Entry* e, std::string* reply) {
    const SAction* act = nullptr;
    for (const SAction& a : Actions())
        if (action == a.name) act = &a;
    if (act == nullptr) {
        if (e->error.empty()) e->error = "unknown action";
        return;
    }
    if (req.method != "POST" && e->error.empty()) e->error = "method";
    // Host is the bind address alone here; the other services expect the port after it.
    CheckHeaders(req,
                 {{"Accept", "*/*"},
                  {"Accept-Language", "zh-CN"},
                  {"Cache-Control", "no-cache"},
                  {"Connection", "Keep-Alive"},
                  {"Content-Length", kAny},
                  {"Content-Type", "application/x-www-form-urlencoded"},
                  {"Cookie", ""},
                  {"Host", m_bind},
                  {"User-Agent", "Moblie APP"}},
                 e);
    if (!e->error.empty()) return;
    // One form field "data", its value form-encoded.
    if (req.body.compare(0, 5, "data=") != 0 || req.body.find('&') != std::string::npos) {
        e->error = "body is not the one form field data";
        return;
    }
    // Decoded as form data, so '+' means a space. The test above has made sure that no raw '&'
    // starts a second field.
    std::string json = PercentDecode(req.body.substr(5), true);
    cJSON* root = cJSON_Parse(json.c_str());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        e->error = "data is not a JSON object";
        return;
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    bool hasExtend = false;
    // Stops at the first error. Names are collected in order for the comparison with the forms and
    // the values go into a map; "extend" is handled apart and does not appear among the names.
    for (cJSON* c = root->child; c != nullptr && e->error.empty(); c = c->next) {
        std::string name = c->string ? c->string : "";
        if (name == "extend" && cJSON_IsObject(c)) {
            hasExtend = true;
            std::vector<std::string> ext;
            for (cJSON* x = c->child; x != nullptr; x = x->next) {
                if (!cJSON_IsString(x)) e->error = "extend member not a string";
                ext.push_back(x->string ? x->string : "");
                if (cJSON_IsString(x)) e->members.emplace_back("extend." + ext.back(), x->valuestring);
            }
            // The object must hold source, country and city in this order, and it must be the last
            // member.
            if (ext != std::vector<std::string>{"source", "country", "city"}) e->error = "extend members";
            if (c->next != nullptr) e->error = "extend is not the last member";
            continue;
        }
        if (!cJSON_IsString(c)) {
            e->error = "member " + name + " is not a string";
            break;
        }
        names.push_back(name);
        values[name] = c->valuestring;
        e->members.emplace_back(name, c->valuestring);
    }
    cJSON_Delete(root);
    if (!e->error.empty()) return;
    if (hasExtend && !act->extendAllowed) {
        e->error = "extend not expected";
        return;
    }
    // For sys_login the names must be time, token, username, pwd. A repeated member makes the list
    // longer and so fails here too, although the map holds it once.
    bool formOk = false;
    for (const auto& form : act->forms) {
        std::vector<std::string> want = {"time", "token"};
        want.insert(want.end(), form.begin(), form.end());
        if (names == want) formOk = true;
    }
    if (!formOk) {
        e->error = "members or their order";
        return;
    }
    const std::string& t = values["time"];
    // The time is in seconds here, so it is multiplied by 1000 for CheckTime; the device-list and
    // square calls send milliseconds.
    if (!AllDigits(t) || !CheckTime(std::atoll(t.c_str()) * 1000, e)) {
        if (e->error.empty()) e->error = "time";
        return;
    }
    if (values["token"] != TimeToken(t, m_secrets.tokenKey, m_secrets.tokenPos)) {
        e->error = "token";
        return;
    }
    // Only reset_pwd and edit_pwd have this member. It is compared once the token has been
    // accepted.
    if (values.count("confpwd") && values["confpwd"] != values["newpwd"]) {
        e->error = "confpwd differs from newpwd";
        return;
    }
    int code = 10001;
    std::string members = AppBehaviour(action, values, &code);
    e->code = code;
    *reply = "{\"code\":" + std::to_string(code) + (members.empty() ? "" : "," + members) + "}";
}

std::string WebSrv::AppBehaviour(const std::string& action, const std::map<std::string, std::string>& m,
                                 int* code) {
    // A missing member reads as an empty text, so the branches below can ask for a name that the
    // action does not carry.
    auto v = [&m](const char* k) {
        auto it = m.find(k);
        return it == m.end() ? std::string() : it->second;
    };
    // Held for the whole call, since |user| points into the map. GetUser and the other methods
    // that take the lock themselves must not be called from here.
    std::lock_guard<std::mutex> g(m_mu);
    auto user = m_users.find(v("username"));
    const bool known = user != m_users.end();
    // Compares the member "pwd" only. edit_pwd and check_pwd carry the password under another name
    // and test it in their own branch.
    const bool pwdOk = known && user->second.password == v("pwd");
    *code = 10001;
    // rfind with start 0 tests for a prefix, so all the send_ actions share this branch.
    if (action.rfind("send_", 0) == 0) {
        std::string to = v("phone").empty() ? v("email") : v("phone");
        // The two binding actions name an account and need its password before a code is issued.
        if (action.find("binding") != std::string::npos && !pwdOk) {
            *code = 10002;
            return "\"msg\":\"wrong user or password\"";
        }
        // The code is remembered per phone number or address, and codeOk later accepts it only for
        // the same one. An accepted code is not removed and can be used again.
        m_issued[to] = m_verifyCode;
        // The password-recovery code names the account bound to the phone.
        if (action == "send_find_pwd_code")
            for (const auto& kv : m_users)
                if (!to.empty() && kv.second.phone == to)
                    return "\"data\":" + Quote(kv.first) + ",\"msg\":\"sent\"";
        return "\"data\":\"sent\",\"msg\":\"sent\"";
    }
    auto codeOk = [&](const std::string& to) {
        auto it = m_issued.find(to);
        return it != m_issued.end() && it->second == v("ver_code");
    };
    // Registers an account in three ways. With phone or email the issued code is tested before the
    // name, so a wrong code for a taken name gives 10003 and not 10002.
    if (action == "phone_register" || action == "email_register" || action == "no_validated_register") {
        if (action != "no_validated_register" && !codeOk(v(action == "phone_register" ? "phone" : "email"))) {
            *code = 10003;
            return "\"msg\":\"wrong verification code\"";
        }
        if (known) {
            *code = 10002;
            return "\"msg\":\"user exists\"";
        }
        // The user id is made from the name, "uid-bob" for "bob". Phone or email stays empty where
        // the action has no such member.
        User u{v("username"), v("pwd"), "uid-" + v("username"), v("phone"), v("email")};
        m_users[u.name] = u;
        return "\"msg\":\"registered\",\"data\":\"registered\"";
    }
    // The site links of the login's answer, once set.
    if (action == "sys_login" && pwdOk && !m_loginData.empty())
        return "\"data\":" + EscapedJsonString(m_loginData);
    if (action == "sys_login") {
        if (!pwdOk) *code = 10002;
        return pwdOk ? "\"data\":" + Quote(user->second.userId) : "\"msg\":\"wrong user or password\"";
    }
    if (action == "sys_logout") return "\"data\":\"bye\"";
    if (action == "edit_pwd") {
        if (!known || user->second.password != v("oldpwd")) {
            *code = 10002;
            return "\"msg\":\"wrong password\"";
        }
        user->second.password = v("newpwd");
        return "\"data\":\"changed\"";
    }
    // Only the code changes on a failure; the data text is the same in both cases.
    if (action == "check_find_pwd_code" || action == "check_code_for_email") {
        if (!codeOk(v(action == "check_find_pwd_code" ? "phone" : "email"))) *code = 10003;
        return "\"data\":\"checked\"";
    }
    if (action == "reset_pwd") {
        // Changes the first account, in the order of the names, with this phone or email. The
        // tests for an empty value keep a request without an email from matching accounts that
        // have none.
        for (auto& kv : m_users)
            if ((!v("phone").empty() && kv.second.phone == v("phone")) ||
                (!v("email").empty() && kv.second.email == v("email"))) {
                kv.second.password = v("newpwd");
                return "\"data\":\"reset\"";
            }
        *code = 10002;
        return "\"msg\":\"no such user\"";
    }
    if (action == "check_pwd") {
        if (!known || user->second.password != v("password")) *code = 10002;
        return "\"msg\":\"checked\"";
    }
    if (action == "has_username") {
        // The failure code means that the name is taken; a free name is the success case.
        if (known) *code = 10002;
        return known ? "\"msg\":\"exists\"" : "\"msg\":\"free\"";
    }
    if (action == "get_user_info") {
        if (!pwdOk) {
            *code = 10002;
            return "\"msg\":\"wrong user or password\"";
        }
        return "\"data\":{\"username\":" + Quote(user->second.name) +
               ",\"phone\":" + Quote(user->second.phone) + ",\"mobile_phone\":" + Quote(user->second.phone) +
               ",\"email\":" + Quote(user->second.email) + "}";
    }
    // Needs both the account's password and the code issued to the new number or address. Either
    // failure gives the same answer.
    if (action == "binding_phone" || action == "binding_email") {
        bool phone = action == "binding_phone";
        if (!pwdOk || !codeOk(v(phone ? "phone" : "email"))) {
            *code = 10002;
            return "\"msg\":\"refused\"";
        }
        (phone ? user->second.phone : user->second.email) = v(phone ? "phone" : "email");
        return "\"msg\":\"bound\"";
    }
    return "";
}

// ---------------------------------------------------------------- device-list server

void WebSrv::HandleWeb(const Request& req, const std::string& code, const std::vector<std::string>& raw,
                       Entry* e, std::string* reply) {
    // The form parts that each call must send, in order. An empty list means that the call has no
    // body at all, which is checked below. The path arguments are the same for all: user, time,
    // signature and user id.
    static const std::map<std::string, std::vector<const char*>> kParts = {
        {"c928", {}},
        {"c925", {"dev.mac", "dev.username", "dev.name", "dev.password", "dev.type"}},
        {"c926", {"dev.mac"}},
        {"c927", {"dev.mac", "dev.username", "dev.name", "dev.password"}},
        {"c932", {"user.username"}},
        {"c9311", {"mac"}},
        {"c933", {"mac", "openStyle"}},
        {"c934", {"mac", "openStyle"}},
    };
    auto call = kParts.find(code);
    if (call == kParts.end()) {
        if (e->error.empty()) e->error = "unknown call";
        return;
    }
    // Two copies of the arguments are in use: the decoded ones look up the store, the raw ones are
    // what the client signed.
    for (const std::string& a : raw) e->args.push_back(PercentDecode(a, false));
    if (req.method != "POST" && e->error.empty()) e->error = "method";
    const std::string hostPort = m_bind + ":" + std::to_string(m_port);
    const bool accountApi = code == "c9311" || code == "c933" || code == "c934";
    Pairs want = {
        {"Accept", "*/*"}, {"Accept-Language", "zh-CN"}, {"Host", hostPort}, {"User-Agent", "Moblie APP"}};
    // These three calls use the header set of another client part, with three headers more.
    if (accountApi) {
        want.emplace_back("Cache-Control", "no-cache");
        want.emplace_back("Connection", "Keep-Alive");
        want.emplace_back("Cookie", "");
    }
    if (!call->second.empty()) {
        want.emplace_back("Content-Length", kAny);
        want.emplace_back("Content-Type", kAny);
    }
    CheckHeaders(req, want, e);
    // For a call without parts even an announced length of 0 is refused.
    if (call->second.empty() && (!req.body.empty() || req.hasLength) && e->error.empty())
        e->error = "a body where none belongs";
    if (!call->second.empty()) {
        ParseMultipart(req, e);
        std::vector<std::string> names;
        for (const auto& p : e->parts) names.push_back(p.first);
        if (e->error.empty() && names != std::vector<std::string>(call->second.begin(), call->second.end()))
            e->error = "form parts or their order";
    }
    if (!e->error.empty()) return;
    // "bob&1700000000000&SIGNATURE&" splits into four pieces, the last one empty.
    if (raw.size() != 4) {
        e->error = "path arguments";
        return;
    }
    for (const std::string& a : raw)
        if (!UrlSafe(a)) {
            e->error = "unencoded character in a path argument";
            return;
        }
    const bool endsWithAmp = code == "c928" || code == "c932";
    // A client logged in through the legacy info server knows no user id:
    // its account calls end with an empty one, which only a server that
    // keeps those accounts takes (SetLegacyLogins).
    const bool legacyCall = accountApi && raw[3].empty() && LegacyLogins();
    // c928 and c932 must leave the user id empty and the others must fill it; the comparison is
    // true when that is broken. Only a legacy call may go against it.
    if (endsWithAmp != raw[3].empty() && !legacyCall) {
        e->error = "last path argument";
        return;
    }
    if (!AllDigits(raw[1])) {
        e->error = "time";
        return;
    }
    const long long ms = std::atoll(raw[1].c_str());
    if (!CheckTime(ms, e)) return;

    // Asks whether an email has an account, so it is signed with the email alone and no password.
    // The answers are 12 for a known one and 13 for an unknown one.
    if (code == "c932") {
        if (raw[2] != SignText(m_secrets.signPrefix2, m_secrets.signModulus2, ms, raw[0]))
            e->error = "signature";
        else if (e->parts[0].second != raw[0])
            e->error = "user.username differs from the path";
        if (!e->error.empty()) return;
        bool known = false;
        {
            std::lock_guard<std::mutex> g(m_mu);
            for (const auto& kv : m_users) known |= kv.second.email == e->args[0];
        }
        e->code = known ? 12 : 13;
        *reply = "{\"code\":" + std::to_string(e->code) + "}";
        return;
    }
    User u;
    // Takes a copy of the account, so the password can be used for the signature without holding
    // the lock.
    if (!GetUser(e->args[0], &u)) {
        e->code = 41001;
        *reply = "{\"code\":41001,\"msg\":\"no such user\"}";
        return;
    }
    // The user id comes first where the call carries one. For "bob" with id "uid-bob" and password
    // "pw" the text is "uid-bobbobpw", and for c928 "bobpw".
    std::string toSign = code == "c928" ? raw[0] + u.password : raw[3] + raw[0] + u.password;
    if (raw[2] != SignText(m_secrets.signPrefix2, m_secrets.signModulus2, ms, toSign)) {
        // A wrong password shows as a wrong signature: answered with 10003.
        e->error = "signature";
        e->code = 10003;
        *reply = "{\"code\":10003,\"msg\":\"signature\"}";
        return;
    }
    // Tested after the signature. The id was part of the signed text, so this finds a client that
    // signed correctly with the id of another account.
    if (code != "c928" && e->args[3] != u.userId && !legacyCall) {
        e->error = "user id";
        return;
    }
    int result = 10001;
    std::string members = WebBehaviour(code, e->args, *e, &result);
    e->code = result;
    *reply = "{\"code\":" + std::to_string(result) + (members.empty() ? "" : "," + members) + "}";
}

// Takes no lock, because its callers already hold m_mu, and the pointer may be used only as long
// as they do. Devices in the users' lists come first; an entry from SetCodes counts only if no
// list has the mac.
Device* WebSrv::FindDevice(const std::string& mac) {
    for (auto& kv : m_devices)
        for (Device& d : kv.second)
            if (d.mac == mac) return &d;
    auto it = m_codes.find(mac);
    return it == m_codes.end() ? nullptr : &it->second;
}

// An unknown device, an unknown service and a code that is not open yet all give an empty text.
std::string WebSrv::Code(const std::string& mac, const std::string& service) {
    std::lock_guard<std::mutex> g(m_mu);
    const Device* d = FindDevice(mac);
    if (d == nullptr) return "";
    return service == "dss"   ? d->dss
           : service == "pms" ? d->pms
           : service == "alc" ? d->alc
           : service == "css" ? d->css
           : service == "tps" ? d->tps
           : service == "p2p" ? d->p2p
                              : "";
}

std::string WebSrv::CodesJson(const Device& d) const {
    // HandleRs cuts off the opening brace to put a uuid in front, so the text must begin with "{"
    // followed directly by a member.
    return "{\"dss\":" + Quote(d.dss) + ",\"pms\":" + Quote(d.pms) + ",\"alc\":" + Quote(d.alc) +
           ",\"css\":" + Quote(d.css) + ",\"tps\":" + Quote(d.tps) + ",\"p2p\":" + Quote(d.p2p) + "}";
}

std::string WebSrv::WebBehaviour(const std::string& code, const std::vector<std::string>& args,
                                 const Entry& e, int* result) {
    // Gives the data of the first part with this name, or an empty text if there is none.
    auto part = [&e](const char* name) {
        for (const auto& p : e.parts)
            if (p.first == name) return p.second;
        return std::string();
    };
    std::lock_guard<std::mutex> g(m_mu);
    // Indexing creates an empty list for a user without devices. The reference and the iterators
    // from inList stay good because the lock is held to the end of the call.
    std::vector<Device>& list = m_devices[args[0]];
    // Searches this user's list only, so two users can each add the same mac. FindDevice, used
    // further down, looks through all lists.
    auto inList = [&list](const std::string& mac) {
        return std::find_if(list.begin(), list.end(), [&mac](const Device& d) { return d.mac == mac; });
    };
    if (code == "c928") {
        cJSON* arr = cJSON_CreateArray();
        for (const Device& d : list) {
            cJSON* o = cJSON_CreateObject();
            cJSON_AddStringToObject(o, "mac", d.mac.c_str());
            cJSON_AddStringToObject(o, "name", d.name.c_str());
            cJSON_AddStringToObject(o, "username", d.username.c_str());
            cJSON_AddStringToObject(o, "password", d.password.c_str());
            cJSON_AddStringToObject(o, "ip", d.ip.c_str());
            // Lets a test give the port as a JSON number or as a string, to try both forms on the
            // client's parser.
            if (d.portAsNumber)
                cJSON_AddNumberToObject(o, "port", std::atof(d.port.c_str()));
            else
                cJSON_AddStringToObject(o, "port", d.port.c_str());
            cJSON_AddStringToObject(o, "type", d.type.c_str());
            for (auto kv : {std::make_pair("dss", &d.dss), std::make_pair("pms", &d.pms),
                            std::make_pair("alc", &d.alc), std::make_pair("css", &d.css),
                            std::make_pair("tps", &d.tps), std::make_pair("p2p", &d.p2p)})
                cJSON_AddStringToObject(o, kv.first, kv.second->c_str());
            // The array takes over the object, so the one cJSON_Delete at the end frees
            // everything.
            cJSON_AddItemToArray(arr, o);
        }
        char* p = cJSON_PrintUnformatted(arr);
        std::string json = p ? p : "[]";
        free(p);
        cJSON_Delete(arr);
        // The list travels as a string that contains JSON, not as a nested array, so the client
        // has to parse twice.
        return "\"USERID\":" + Quote(m_users[args[0]].userId) + ",\"data\":" + EscapedJsonString(json);
    }
    if (code == "c925") {
        if (inList(part("dev.mac")) != list.end()) {
            *result = 10002;
            return "\"msg\":\"device exists\"";
        }
        // A new device has no service codes yet; c933 and c934 fill them later.
        Device d;
        d.mac = part("dev.mac");
        d.username = part("dev.username");
        d.name = part("dev.name");
        d.password = part("dev.password");
        d.type = part("dev.type");
        list.push_back(d);
        return "";
    }
    if (code == "c926" || code == "c927") {
        auto it = inList(part("dev.mac"));
        if (it == list.end()) {
            *result = 10002;
            return "\"msg\":\"no such device\"";
        }
        // c926 removes the device. c927 changes name and login but keeps address, type and codes.
        if (code == "c926") {
            list.erase(it);
        } else {
            it->username = part("dev.username");
            it->name = part("dev.name");
            it->password = part("dev.password");
        }
        return "";
    }
    Device* d = FindDevice(part("mac"));
    if (d == nullptr) {
        *result = 10002;
        return "\"msg\":\"no such device\"";
    }
    if (code == "c933" || code == "c934") {
        // For "dss,p2p" only dss is opened, since p2p is not among the services listed here and
        // unknown names are passed over.
        for (const std::string& svc : Split(part("openStyle"), ',')) {
            std::string* field = svc == "dss"   ? &d->dss
                                 : svc == "pms" ? &d->pms
                                 : svc == "alc" ? &d->alc
                                 : svc == "css" ? &d->css
                                 : svc == "tps" ? &d->tps
                                                : nullptr;
            // Fills only an empty field, "alc-opened-AA11" for alc on AA11. A code that is already
            // set stays, so a repeated call returns the same one.
            if (field != nullptr && field->empty()) *field = svc + "-opened-" + d->mac;
        }
    }
    return "\"data\":" + CodesJson(*d);
}

void WebSrv::HandleRs(const Request& req, const std::string& path, Entry* e, std::string* reply) {
    // Answers a query for the codes of several devices, sent as /acquery/v1/TIME/SIGNATURE.rs with
    // a form body.
    if (req.method != "POST" && e->error.empty()) e->error = "method";
    CheckHeaders(req,
                 {{"Accept", "text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2"},
                  {"Accept-Charset", "utf-8"},
                  {"Connection", "Keep-Alive"},
                  {"Content-Length", kAny},
                  {"Content-Type", "application/x-www-form-urlencoded"},
                  {"Cookie", ""},
                  {"Host", m_bind + ":" + std::to_string(m_port)},
                  {"User-Agent", "Moblie APP"},
                  {"appKey", ""},
                  {"uuid", ""}},
                 e);
    if (!e->error.empty()) return;
    // The count leaves off four characters in all: the leading '/' and the ending ".rs".
    std::vector<std::string> seg = Split(path.substr(1, path.size() - 4), '/');
    if (seg.size() != 4 || seg[0] != "acquery" || seg[1] != "v1") {
        e->error = "path";
        return;
    }
    e->args = seg;
    const std::string& t = seg[2];
    // The clock time in milliseconds starts after the first 7 digits, so at least 8 are needed.
    // "1234567" followed by "1700000000000" is checked as 1700000000000, while the signature
    // covers the whole text.
    if (!AllDigits(t) || t.size() < 8 || !CheckTime(std::atoll(t.c_str() + 7), e)) {
        if (e->error.empty()) e->error = "time";
        return;
    }
    if (seg[3] != RsSign(t, m_secrets.scrambleModulus)) {
        e->error = "signature";
        return;
    }
    std::vector<std::string> fields = Split(req.body, '&');
    std::vector<std::string> names;
    std::map<std::string, std::string> v;
    for (const std::string& f : fields) {
        size_t eq = f.find('=');
        names.push_back(f.substr(0, eq));
        // A field without '=' counts as empty. The names are compared afterwards, in order, with
        // the three that the call must have.
        v[names.back()] = eq == std::string::npos ? "" : PercentDecode(f.substr(eq + 1), true);
        e->members.emplace_back(names.back(), v[names.back()]);
    }
    if (names != std::vector<std::string>{"uuids", "uname", "upass"}) {
        e->error = "form fields";
        return;
    }
    User u;
    // A wrong login is an answer and not a refusal: e->error stays empty, so it goes out with
    // status 200 and code 4001.
    if (!GetUser(v["uname"], &u) || u.password != v["upass"]) {
        e->code = 4001;
        *reply = "{\"code\":4001,\"msg\":\"wrong user or password\"}";
        return;
    }
    std::string data;
    {
        std::lock_guard<std::mutex> g(m_mu);
        for (const std::string& mac : Split(v["uuids"], ',')) {
            Device* d = FindDevice(mac);
            // Devices that are not known are left out of the list without an error, so the reply
            // can be shorter than the request.
            if (d == nullptr) continue;
            std::string codes = CodesJson(*d);
            // Dropping the first brace of the codes turns the two texts into one object:
            // {"uuid":"AA11","dss":...}.
            data +=
                (data.empty() ? "" : ",") + std::string("{\"uuid\":") + Quote(mac) + "," + codes.substr(1);
        }
    }
    e->code = 2000;
    *reply = "{\"code\":2000,\"data\":[" + data + "]}";
}

// ---------------------------------------------------------------- square server

void WebSrv::HandleSquare(const Request& req, const std::string& code, const std::vector<std::string>& raw,
                          bool pathOnly, Entry* e, std::string* reply) {
    // What a square call must look like. The path holds |args| arguments, then the time and the
    // signature; parts lists the form parts in order and is empty for a call without a body.
    struct SRequestShape {
        bool post;
        size_t args;  // before the time and the signature
        std::vector<const char*> parts;
        int signedArg;  // -1: the user as sent; 0: the first argument decoded
    };
    static const std::map<std::string, SRequestShape> kCalls = {
        {"v925", {false, 1, {}, -1}},
        {"v926", {false, 1, {}, -1}},
        {"v927", {false, 3, {}, -1}},
        {"v928", {false, 3, {}, -1}},
        {"v929", {false, 2, {}, -1}},
        {"v930", {false, 2, {}, -1}},
        {"v931", {false, 2, {}, -1}},
        {"v932", {false, 3, {}, 0}},
        {"v933", {false, 2, {}, 0}},
        {"v934", {false, 1, {}, 0}},
        {"v936", {true, 1, {}, -1}},
        {"v937", {true, 1, {"po.id", "po.title", "po.description", "po.style"}, -1}},
        {"v938", {true, 2, {}, -1}},
        {"v939", {true, 2, {}, -1}},
        {"p825", {true, 2, {}, -1}},
        {"p826", {true, 1, {"po.name", "po.location", "po.description", "po.style"}, -1}},
        {"p827", {true, 2, {"po.title", "po.description", "po.location", "file", "coverPic"}, -1}},
        {"p828", {true, 2, {"po.categoryId", "po.title", "po.description", "po.location"}, -1}},
        {"p829", {true, 3, {}, -1}},
        {"p830", {true, 2, {}, -1}},
        {"p831", {true, 2, {}, -1}},
        {"p832", {true, 2, {"po.name", "po.location", "po.description", "po.style"}, -1}},
        {"v940",
         {true,
          1,
          {"po.url", "po.imageUrl", "po.title", "po.location", "po.description", "po.category_id",
           "po.style"},
          -1}},
    };
    auto it = kCalls.find(code);
    if (it == kCalls.end()) {
        if (e->error.empty()) e->error = "unknown call";
        return;
    }
    const SRequestShape& shape = it->second;
    for (const std::string& a : raw) e->args.push_back(PercentDecode(a, false));
    // These two must come with a path-only request line, all other square calls with the absolute
    // URL.
    const bool wantPathOnly = code == "v927" || code == "v928";
    if (pathOnly != wantPathOnly && e->error.empty()) e->error = "request-line form";
    if (req.method != (shape.post ? "POST" : "GET") && e->error.empty()) e->error = "method";
    Pairs want = {{"Accept", "*/*"},
                  {"Accept-Language", "zh-CN"},
                  {"Connection", "Keep-Alive"},
                  {"Cookie", ""},
                  {"Host", m_bind + ":" + std::to_string(m_port)},
                  {"User-Agent", "Moblie APP"}};
    if (shape.post) want.emplace_back("Cache-Control", "no-cache");
    // This replaces the list built so far, including the header added for POST, so it has to stay
    // below that line and above the body headers.
    if (code == "v940")  // the video upload's publication: the cloud client's own header set
        want = {{"Accept", "*/*"},
                {"Accept-Language", "zh-CN"},
                {"Host", m_bind + ":" + std::to_string(m_port)},
                {"User-Agent", "Moblie APP"}};
    if (!shape.parts.empty()) {
        want.emplace_back("Content-Length", kAny);
        want.emplace_back("Content-Type", kAny);
    }
    CheckHeaders(req, want, e);
    if (shape.parts.empty() && (!req.body.empty() || req.hasLength) && e->error.empty())
        e->error = "a body where none belongs";
    if (!shape.parts.empty()) {
        ParseMultipart(req, e);
        std::vector<std::string> names;
        for (const auto& p : e->parts) names.push_back(p.first);
        if (e->error.empty() && names != std::vector<std::string>(shape.parts.begin(), shape.parts.end()))
            e->error = "form parts or their order";
        // The fixed indexes follow the part order of p827: 3 is the file and 4 the cover flag.
        // They are valid only because the names were compared just before.
        if (e->error.empty() && code == "p827") {
            if (e->partFiles[3].empty()) e->error = "file part without a file name";
            if (e->partFiles[3].find('/') != std::string::npos) e->error = "file part name with a path";
            const std::string& cover = e->parts[4].second;
            if (cover != "0" && cover != "1") e->error = "coverPic";
        }
    }
    if (!e->error.empty()) return;
    // v927 has 3 arguments, so 3 + 2 = 5 pieces are expected. An '&' inside a text must be sent as
    // "%26" or the count is wrong.
    if (raw.size() != shape.args + 2) {
        e->error = "path arguments";
        return;
    }
    for (const std::string& a : raw)
        if (!UrlSafe(a)) {
            e->error = "unencoded character in a path argument";
            return;
        }
    const std::string& msText = raw[shape.args];
    if (!AllDigits(msText)) {
        e->error = "time";
        return;
    }
    const long long ms = std::atoll(msText.c_str());
    if (!CheckTime(ms, e)) return;
    // Most calls sign the user exactly as it stands in the path; those with signedArg 0 sign the
    // decoded text. The two differ as soon as the argument holds an escape.
    std::string toSign = shape.signedArg < 0 ? raw[0] : e->args[0];
    if (raw[shape.args + 1] != SignText(m_secrets.signPrefix1, m_secrets.signModulus1, ms, toSign)) {
        e->error = "signature";
        return;
    }
    int result = 10001;
    // "Door&Home&Front" is logged as title, location and description. A missing piece is logged as
    // empty, and pieces after the third are left out.
    if ((code == "v927" || code == "v928") && e->args.size() > 2) {
        // The text's "&"-separated title, location and description, as given.
        const std::vector<std::string> f = Split(e->args[2], '&');
        const char* names[] = {"title", "location", "description"};
        for (size_t k = 0; k < 3; ++k) e->members.emplace_back(names[k], k < f.size() ? f[k] : "");
    }
    // Time and signature are cut off here, so SquareBehaviour sees only the arguments of the call
    // itself, with at least one for each call in the table.
    std::vector<std::string> args(e->args.begin(), e->args.begin() + static_cast<long>(shape.args));
    std::string members = SquareBehaviour(code, args, *e, &result);
    e->code = result;
    *reply = "{\"code\":" + std::to_string(result) + (members.empty() ? "" : "," + members) + "}";
}

std::string WebSrv::SquareBehaviour(const std::string& call, const std::vector<std::string>& args,
                                    const Entry& e, int* result) {
    auto part = [&e](const char* name) {
        for (const auto& p : e.parts)
            if (p.first == name) return p.second;
        return std::string();
    };
    // Writes serials as an array of objects. Only the bracket is there at first, so a length above
    // 1 means that a comma is needed.
    auto list = [](const std::vector<std::string>& v) {
        std::string out = "[";
        for (const std::string& s : v)
            out += (out.size() > 1 ? "," : "") + std::string("{\"serial\":") + Quote(s) + "}";
        return out + "]";
    };
    std::lock_guard<std::mutex> g(m_mu);
    auto has = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    // False for calls with a single argument. In the device calls below the second argument is the
    // serial.
    const bool registered = args.size() > 1 && has(m_squareDevices, args[1]);
    if (call == "v925") return "\"data\":" + list(m_public);
    if (call == "v926") return "\"data\":" + list(m_shared);
    // v927 publishes to the public list and v928 to the shared one. The device must have been
    // registered first, and publishing it again adds no second entry.
    if (call == "v927" || call == "v928") {
        if (!registered) {
            *result = 20001;
            return "\"msg\":\"device not registered\"";
        }
        std::vector<std::string>& v = call == "v927" ? m_public : m_shared;
        if (!has(v, args[1])) v.push_back(args[1]);
        return "\"url\":\"http:\\/\\/" + m_bind + "\\/live\\/" + args[1] + "\"";
    }
    // Withdraws from the list that the matching publishing call fills; a device that is not in it
    // gives 10002.
    if (call == "v929" || call == "v930") {
        std::vector<std::string>& v = call == "v929" ? m_public : m_shared;
        auto it = std::find(v.begin(), v.end(), args[1]);
        if (it == v.end()) {
            *result = 10002;
            return "\"data\":\"not published\"";
        }
        v.erase(it);
        return "\"data\":\"withdrawn\"";
    }
    if (call == "v931") {
        // Registering twice is accepted and changes nothing.
        if (!registered) m_squareDevices.push_back(args[1]);
        return "\"data\":\"registered\"";
    }
    if (call == "v939") {
        if (!registered) {
            *result = 10002;
            return "\"msg\":\"not registered\"";
        }
        return "\"data\":{\"authcode\":" + Quote("sq-" + args[1]) + "}";
    }
    if (call == "v932") {
        // Stored as the commented item first and the text second, which is the order that v933
        // reads.
        m_comments.emplace_back(args[2], args[1]);
        return "\"data\":\"commented\"";
    }
    if (call == "v933") {
        std::string out;
        for (const auto& c : m_comments)
            if (c.first == args[0])
                out += (out.empty() ? "" : ",") + std::string("{\"text\":") + Quote(c.second) + "}";
        return "\"data\":[" + out + "]";
    }
    // A record set by SetPlayRecord comes before the registered devices, and its "data" is a
    // string that holds a JSON array. Without one the branch below answers with a nested object.
    if (call == "v934" && m_playRecords.count(args[0])) {
        const auto& rec = m_playRecords[args[0]];
        return "\"url\":" + Quote(rec.second) + ",\"data\":" + Quote("[" + rec.first + "]");
    }
    if (call == "v934") {
        if (!has(m_squareDevices, args[0])) {
            *result = 10003;
            return "\"msg\":\"unknown device\"";
        }
        return "\"url\":\"rtsp:\\/\\/" + m_bind + "\\/" + args[0] +
               "\",\"data\":{\"serial\":" + Quote(args[0]) + "}";
    }
    if (call == "v940") {
        // A video of the user's in cloud storage goes on the square.
        if (part("po.url").rfind("http://", 0) != 0 || part("po.imageUrl").rfind("http://", 0) != 0) {
            *result = 10004;
            return "\"msg\":\"no such video or picture\"";
        }
        m_squareVideos.push_back({args[0], part("po.url"), part("po.imageUrl"), part("po.title"),
                                  part("po.location"), part("po.description")});
        // The number in the link is the count after the new entry, so the first video gets 1.
        return "\"msg\":\"ok\",\"url\":\"http:\\/\\/" + m_bind + "\\/square\\/video\\/" +
               std::to_string(m_squareVideos.size()) + "\"";
    }
    if (call == "v936") {
        // "data" is a text that holds the JSON array of the user's videos.
        std::string out;
        for (const Video& v : m_videos)
            if (v.owner == args[0])
                out += (out.empty() ? "" : ",") + std::string("{\"id\":") + Quote(v.id) +
                       ",\"title\":" + Quote(v.info.title) + ",\"description\":" + Quote(v.info.description) +
                       ",\"updateTime\":" + Quote(v.info.updateTime) +
                       ",\"praiseQuantity\":" + std::to_string(v.info.praiseQuantity) +
                       ",\"playQuantity\":" + std::to_string(v.info.playQuantity) +
                       ",\"reviewQuantity\":" + std::to_string(v.info.reviewQuantity) +
                       ",\"imageUrl\":" + Quote(v.info.imageUrl) + ",\"url\":" + Quote(v.info.url) + "}";
        return "\"message\":\"success\",\"data\":" + Quote("[" + out + "]");
    }
    if (call == "v937" || call == "v938") {
        // An edit names the video in a form part, a removal in the second path argument.
        const std::string id = call == "v937" ? part("po.id") : args.size() > 1 ? args[1] : "";
        // The owner must match too, so a user cannot change the video of another. Such a call
        // still gets the normal answer.
        auto v = std::find_if(m_videos.begin(), m_videos.end(),
                              [&](const Video& x) { return x.id == id && x.owner == args[0]; });
        if (v == m_videos.end()) {
            // Edits of videos the store does not hold are accepted as before.
            return "\"data\":\"done\"";
        }
        if (call == "v937") {
            v->info.title = part("po.title");
            v->info.description = part("po.description");
            v->info.style = part("po.style");
        } else {
            m_videos.erase(v);
        }
        return "\"data\":\"done\"";
    }
    if (call == "p825") {
        // "data" is a text that holds the JSON array of album records.
        std::string out;
        for (const Album& a : m_albums)
            if (a.owner == args[0])
                out += (out.empty() ? "" : ",") + std::string("{\"id\":") + Quote(a.id) +
                       ",\"name\":" + Quote(a.name) + ",\"coverPic\":" + Quote(a.coverPic) +
                       ",\"updateTime\":{\"time\":" + std::to_string(a.updateMs) + "}}";
        return "\"message\":\"success\",\"data\":" + Quote("[" + out + "]");
    }
    if (call == "p826") {
        // Albums, photos and videos draw their ids from one counter, so no two items share an id,
        // whatever their kind.
        Album a{std::to_string(m_nextId++),
                part("po.name"),
                part("po.location"),
                part("po.description"),
                part("po.style"),
                args[0],
                "",
                NowMs()};
        m_albums.push_back(a);
        return "\"data\":{\"id\":" + Quote(a.id) + "}";
    }
    // Finds the album for p832 and p827 by their second argument; each of them tests for end()
    // before it uses the result.
    auto album = std::find_if(m_albums.begin(), m_albums.end(), [&](const Album& a) {
        return a.id == (call == "p828" ? part("po.categoryId") : args.size() > 1 ? args[1] : "");
    });
    if (call == "p832") {
        if (album == m_albums.end()) {
            *result = 10002;
            return "\"msg\":\"no such album\"";
        }
        album->name = part("po.name");
        album->location = part("po.location");
        album->description = part("po.description");
        album->style = part("po.style");
        return "\"data\":\"edited\"";
    }
    if (call == "p827") {
        if (album == m_albums.end()) {
            *result = 10002;
            return "\"msg\":\"no such album\"";
        }
        // The size is the number of bytes in the file part; the bytes themselves are not kept. The
        // part index 3 was checked by HandleSquare.
        Photo p{std::to_string(m_nextId++), album->id,      part("po.title"),    part("po.location"),
                part("po.description"),     e.partFiles[3], part("file").size(), {}};
        p.extra.imageUrl = "/photos/" + p.id + "/" + p.fileName;
        p.extra.updateMs = NowMs();
        m_photos.push_back(p);
        // An upload also renews the album's time, and the cover changes only if the part says "1".
        album->updateMs = NowMs();
        if (part("coverPic") == "1") album->coverPic = "/photos/" + p.id + "/" + p.fileName;
        return "\"data\":{\"id\":" + Quote(p.id) + "}";
    }
    if (call == "p829") {
        // "data" is a text that holds the JSON array of the album's photos.
        std::string out;
        for (const Photo& p : m_photos)
            if (p.album == args[1])
                out += (out.empty() ? "" : ",") + std::string("{\"id\":") + Quote(p.id) +
                       ",\"imageUrl\":" + Quote(p.extra.imageUrl) + ",\"title\":" + Quote(p.title) +
                       ",\"description\":" + Quote(p.description) + ",\"location\":" + Quote(p.location) +
                       ",\"reportQuantity\":" + std::to_string(p.extra.reportQuantity) +
                       ",\"praiseQuantity\":" + std::to_string(p.extra.praiseQuantity) +
                       ",\"reviewQuantity\":" + std::to_string(p.extra.reviewQuantity) +
                       ",\"updateTime\":{\"time\":" + std::to_string(p.extra.updateMs) +
                       "},\"file\":" + Quote(p.fileName) + ",\"size\":" + std::to_string(p.size) + "}";
        return "\"message\":\"success\",\"data\":" + Quote("[" + out + "]");
    }
    if (call == "p828" || call == "p830" || call == "p831") {
        // p828 edits one photo and p830 removes one. p831 takes a list with commas; a comma in an
        // id for p830 would not split it.
        std::vector<std::string> ids =
            call == "p831" ? Split(args[1], ',') : std::vector<std::string>{args[1]};
        size_t found = 0;
        for (const std::string& id : ids) {
            // The search starts afresh for each id, so erasing a photo leaves no stale iterator
            // behind.
            auto p =
                std::find_if(m_photos.begin(), m_photos.end(), [&](const Photo& x) { return x.id == id; });
            if (p == m_photos.end()) continue;
            ++found;
            if (call == "p828") {
                p->title = part("po.title");
                p->description = part("po.description");
                p->location = part("po.location");
                p->album = part("po.categoryId");
            } else {
                m_photos.erase(p);
            }
        }
        // Fails only if no id matched. Removing "3,4,9" when 9 does not exist succeeds with "2",
        // and a repeated id counts once, since the photo is gone by then.
        if (found == 0) *result = 10002;
        return "\"data\":\"" + std::to_string(found) + "\"";
    }
    return "";
}

// ---------------------------------------------------------------- store, scripts, log

void WebSrv::AddUser(const User& u) {
    std::lock_guard<std::mutex> g(m_mu);
    // An account with the same name is replaced as a whole.
    m_users[u.name] = u;
}

void WebSrv::SetLegacyLogins(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_legacyLogins = on;
}

// Takes the lock itself, so HandleWeb asks before it holds it.
bool WebSrv::LegacyLogins() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_legacyLogins;
}

// Hands out a copy, so the caller can go on without the lock; |out| is untouched if the name is
// unknown.
bool WebSrv::GetUser(const std::string& name, User* out) {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_users.find(name);
    if (it == m_users.end()) return false;
    *out = it->second;
    return true;
}

// Adds without looking for the same mac, unlike call c925.
void WebSrv::AddDevice(const std::string& user, const Device& d) {
    std::lock_guard<std::mutex> g(m_mu);
    m_devices[user].push_back(d);
}

std::vector<Device> WebSrv::Devices(const std::string& user) {
    std::lock_guard<std::mutex> g(m_mu);
    return m_devices[user];
}

// Gives codes to a device that is in no user's list. If a list has the same mac, FindDevice
// returns that entry instead.
void WebSrv::SetCodes(const Device& codes) {
    std::lock_guard<std::mutex> g(m_mu);
    m_codes[codes.mac] = codes;
}

// Used for codes sent from now on; an address that already got one keeps the old code until the
// next send.
void WebSrv::SetVerifyCode(const std::string& code) {
    std::lock_guard<std::mutex> g(m_mu);
    m_verifyCode = code;
}

void WebSrv::AddProductCode(const std::string& code) {
    std::lock_guard<std::mutex> g(m_mu);
    m_productCodes.push_back(code);
}

void WebSrv::RegisterSquareDevice(const std::string& serial) {
    std::lock_guard<std::mutex> g(m_mu);
    m_squareDevices.push_back(serial);
}

std::string WebSrv::AddAlbum(const std::string& owner, const std::string& name, const std::string& coverPic,
                             long long updateMs) {
    std::lock_guard<std::mutex> g(m_mu);
    // Gives the album its id from the shared counter and returns it, so the caller can add photos
    // to it or look for it in a reply.
    Album a{std::to_string(m_nextId++), name, "", "", "3", owner, coverPic, updateMs};
    m_albums.push_back(a);
    return a.id;
}

std::string WebSrv::AddPhoto(const std::string& albumId, const PhotoInfo& info) {
    std::lock_guard<std::mutex> g(m_mu);
    Photo p{std::to_string(m_nextId++), albumId, info.title, info.location, info.description, "", 0, info};
    // The file name is the part of the link after the last slash, "cat.jpg" for
    // "/photos/7/cat.jpg"; a link without a slash is taken whole. No bytes are stored, so the size
    // is 0.
    const size_t slash = info.imageUrl.rfind('/');
    p.fileName = slash == std::string::npos ? info.imageUrl : info.imageUrl.substr(slash + 1);
    m_photos.push_back(p);
    return p.id;
}

std::string WebSrv::AddVideo(const std::string& owner, const VideoInfo& info) {
    std::lock_guard<std::mutex> g(m_mu);
    Video v{std::to_string(m_nextId++), owner, info};
    m_videos.push_back(v);
    return v.id;
}

std::vector<std::pair<std::string, WebSrv::PhotoInfo>> WebSrv::Photos(const std::string& albumId) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::pair<std::string, PhotoInfo>> out;
    for (const Photo& p : m_photos) {
        if (p.album != albumId) continue;
        // The counts, time and link come from the info kept at the start. Title, description and
        // location are taken from the photo itself, because p828 edits them there and not in the
        // kept info.
        PhotoInfo i = p.extra;
        i.title = p.title;
        i.description = p.description;
        i.location = p.location;
        out.emplace_back(p.id, i);
    }
    return out;
}

std::vector<std::pair<std::string, WebSrv::VideoInfo>> WebSrv::Videos(const std::string& owner) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::pair<std::string, VideoInfo>> out;
    for (const Video& v : m_videos)
        if (v.owner == owner) out.emplace_back(v.id, v.info);
    return out;
}

namespace {

// A missing member or one of another type reads as an empty text, so an upload description may
// leave out what it does not need.
std::string JsonText(const cJSON* o, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// The missing case is 0. A number with a fraction is cut towards zero.
long long JsonNumber(const cJSON* o, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? static_cast<long long>(v->valuedouble) : 0;
}

}  // namespace

// Fills the store from an object with "albums", each with its "photos", and "videos". Only a text
// that is no JSON object gives false; a missing list counts as empty. The new items are added to
// what is there.
bool WebSrv::LoadUploads(const std::string& json) {
    cJSON* root = cJSON_Parse(json.c_str());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return false;
    }
    const cJSON* a = nullptr;
    cJSON_ArrayForEach(a, cJSON_GetObjectItemCaseSensitive(root, "albums")) {
        // AddAlbum and the other Add methods lock for themselves, so the mutex is not held here.
        // The returned id links the photos below to their album.
        const std::string id = AddAlbum(JsonText(a, "owner"), JsonText(a, "name"), JsonText(a, "coverPic"),
                                        JsonNumber(a, "updateTime"));
        const cJSON* p = nullptr;
        cJSON_ArrayForEach(p, cJSON_GetObjectItemCaseSensitive(a, "photos")) {
            PhotoInfo i;
            i.imageUrl = JsonText(p, "imageUrl");
            i.title = JsonText(p, "title");
            i.description = JsonText(p, "description");
            i.location = JsonText(p, "location");
            i.updateMs = JsonNumber(p, "updateTime");
            i.reportQuantity = JsonNumber(p, "reportQuantity");
            i.praiseQuantity = JsonNumber(p, "praiseQuantity");
            i.reviewQuantity = JsonNumber(p, "reviewQuantity");
            AddPhoto(id, i);
        }
    }
    const cJSON* v = nullptr;
    cJSON_ArrayForEach(v, cJSON_GetObjectItemCaseSensitive(root, "videos")) {
        VideoInfo i;
        i.title = JsonText(v, "title");
        i.description = JsonText(v, "description");
        i.updateTime = JsonText(v, "updateTime");
        i.imageUrl = JsonText(v, "imageUrl");
        i.url = JsonText(v, "url");
        i.praiseQuantity = JsonNumber(v, "praiseQuantity");
        i.playQuantity = JsonNumber(v, "playQuantity");
        i.reviewQuantity = JsonNumber(v, "reviewQuantity");
        AddVideo(JsonText(v, "owner"), i);
    }
    cJSON_Delete(root);
    return true;
}

// |name| is the name a request is logged under: the action or call code, "acquery", "pvcchecker"
// or the path of a page. Scripts of one name are used in the order added.
void WebSrv::Script(const std::string& name, const Scripted& s) {
    std::lock_guard<std::mutex> g(m_mu);
    m_scripts[name].push_back(s);
}

// Takes the oldest script out of the queue and returns false if there is none. find is used so
// that asking creates no empty queue.
bool WebSrv::TakeScript(const std::string& name, Scripted* s) {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_scripts.find(name);
    if (it == m_scripts.end() || it->second.empty()) return false;
    *s = it->second.front();
    it->second.pop_front();
    return true;
}

void WebSrv::SetLogFile(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mu);
    m_logPath = path;
}

void WebSrv::SetPage(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> g(m_mu);
    m_pages[path] = body;
}

bool WebSrv::HasPage(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mu);
    return m_pages.count(path) != 0;
}

void WebSrv::SetPlayRecord(const std::string& serial, const std::string& recordJson,
                           const std::string& streamUrl) {
    std::lock_guard<std::mutex> g(m_mu);
    // A later record for the same serial replaces the earlier one.
    m_playRecords[serial] = {recordJson, streamUrl};
}

void WebSrv::SetLoginData(const std::string& text) {
    std::lock_guard<std::mutex> g(m_mu);
    // While this is not empty, a correct sys_login returns it as an escaped string in place of the
    // user id.
    m_loginData = text;
}

// Writes the entry as one JSON line and keeps it in memory. The JSON is built before the lock is
// taken, so the lock covers only the shared log and the file.
void WebSrv::Record(const Entry& e) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "kind", e.kind.c_str());
    cJSON_AddStringToObject(o, "name", e.name.c_str());
    cJSON_AddStringToObject(o, "line", e.line.c_str());
    cJSON* args = cJSON_AddArrayToObject(o, "args");
    for (const std::string& a : e.args) cJSON_AddItemToArray(args, cJSON_CreateString(a.c_str()));
    cJSON* members = cJSON_AddObjectToObject(o, "members");
    for (const auto& m : e.members) cJSON_AddStringToObject(members, m.first.c_str(), m.second.c_str());
    cJSON* parts = cJSON_AddArrayToObject(o, "parts");
    for (const auto& p : e.parts) cJSON_AddItemToArray(parts, cJSON_CreateString(p.first.c_str()));
    // The text parts' values; a file part gives its file name.
    cJSON* values = cJSON_AddArrayToObject(o, "partValues");
    for (size_t i = 0; i < e.parts.size(); i++) {
        const bool file = i < e.partFiles.size() && !e.partFiles[i].empty();
        // The content of a file part is replaced by its name, and a text above 4096 bytes by a
        // marker, which keeps the lines short.
        const std::string& v = file ? e.partFiles[i] : e.parts[i].second;
        cJSON_AddItemToArray(values, cJSON_CreateString(v.size() <= 4096 ? v.c_str() : "<long>"));
    }
    cJSON_AddStringToObject(o, "error", e.error.c_str());
    cJSON_AddNumberToObject(o, "code", e.code);
    // The upload lists' replies (they hold no secret), so that a script can
    // see what the store holds.
    if (e.kind == "square" && (e.name == "v936" || e.name == "p825" || e.name == "p829"))
        cJSON_AddStringToObject(o, "reply", e.reply.size() <= 65536 ? e.reply.c_str() : "<long>");
    char* line = cJSON_PrintUnformatted(o);
    cJSON_Delete(o);
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Memory and file are written under one lock, so both hold the requests in the same order.
        m_log.push_back(e);
        if (!m_logPath.empty() && line != nullptr) {
            // Opened and closed for each line, so a reader of the file finds the complete line
            // before the client has its answer. If it cannot be opened, only the copy in memory
            // remains.
            if (FILE* f = fopen(m_logPath.c_str(), "a")) {
                fprintf(f, "%s\n", line);
                fclose(f);
            }
        }
    }
    free(line);
    // Wakes WaitRequests. Handlers in a delay or a hold wake as well, test their own condition and
    // go on waiting.
    m_cv.notify_all();
}

std::vector<Entry> WebSrv::Log() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_log;
}

std::vector<Entry> WebSrv::Log(const std::string& name) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<Entry> out;
    for (const Entry& e : m_log)
        if (e.name == name) out.push_back(e);
    return out;
}

// One line for each refused request, the name and then the reason. An answer with a failure code
// but no error, such as a wrong login, is not listed.
std::vector<std::string> WebSrv::Errors() {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> out;
    for (const Entry& e : m_log)
        if (!e.error.empty()) out.push_back(e.name + ": " + e.error);
    return out;
}

// Counts all requests since the object was made, whatever their name and result. It returns false
// if |n| is not reached in time.
bool WebSrv::WaitRequests(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_mu);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_log.size() >= n; });
}

}  // namespace websrv
