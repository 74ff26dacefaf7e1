/*
 * Plays the firmware upgrade service for a client under test. Each request reaches Handle on a
 * server callback, is checked by Check against the exact text the client should write, and is
 * answered from the firmware list or with status 400. A queued script for the path can then change
 * the status, the body or the way the bytes are delivered. Every request is logged by Record
 * before its answer goes out, which is what WaitRequests waits for. m_mu guards the firmware, the
 * scripts and the log.
 */
#include "UpgradeSrv.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace upgradesrv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const char* const kTypeNames[] = {"DVR", "NVS", "IPC", "HVR", "IVR", "MVR"};

// The names come in document order with repeats kept, so that comparing them with a fixed list
// finds a missing, extra, doubled or misplaced member. A null object gives an empty list.
std::vector<std::string> MemberNames(const cJSON* obj) {
    std::vector<std::string> names;
    for (const cJSON* c = obj ? obj->child : nullptr; c; c = c->next)
        names.push_back(c->string ? c->string : "");
    return names;
}

// Returns the text as a JSON string, quotes included, and an empty JSON string if printing fails.
// The printed buffer belongs to the caller of cJSON and is freed here.
std::string Quote(const std::string& s) {
    cJSON* n = cJSON_CreateString(s.c_str());
    char* p = cJSON_PrintUnformatted(n);
    std::string out = p ? p : "\"\"";
    free(p);
    cJSON_Delete(n);
    return out;
}

// The body the SDK writes: one "name":"value" member a line.
std::string Layout(const std::vector<std::string>& names, const std::map<std::string, std::string>& values) {
    // For the names A and B with the values 1 and 2 this gives {, "A":"1", with a comma, "B":"2"
    // without one, and }, each but the last ended by "\r\n". A name without a value is written
    // with an empty text.
    std::string out = "{\r\n";
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = values.find(names[i]);
        out += "\"" + names[i] + "\":" + Quote(it == values.end() ? "" : it->second);
        out += i + 1 < names.size() ? ",\r\n" : "\r\n";
    }
    return out + "}";
}

// Reads only the leading numbers: "2024-1-5" passes as well as "2024-01-05". Check adds the test
// for the padded form.
bool ReadDate(const std::string& text, int* y, int* m, int* d) {
    return sscanf(text.c_str(), "%d-%d-%d", y, m, d) == 3;
}

// Compares year, month and day as numbers. If either date cannot be read the answer is false, so
// firmware with an unreadable date is not offered by "/list".
bool DateAfter(const std::string& a, const std::string& b) {
    int y1, m1, d1, y2, m2, d2;
    if (!ReadDate(a, &y1, &m1, &d1) || !ReadDate(b, &y2, &m2, &d2)) return false;
    return y1 != y2 ? y1 > y2 : m1 != m2 ? m1 > m2 : d1 > d2;
}

}  // namespace

// The server keeps a callback bound to this object, so the object must stay at its address while
// the server runs.
UpgradeSrv::UpgradeSrv(std::string bindAddr)
    : m_server(std::move(bindAddr), [this](minihttp::Conn& c, const minihttp::Request& r) { Handle(c, r); }) {
}

// m_server is the first member and so is destroyed last. Stopping it here ends the service while
// the mutex, the log and the firmware that Handle uses still exist.
UpgradeSrv::~UpgradeSrv() {
    Stop();
}

bool UpgradeSrv::Start(int port) {
    return m_server.Start(port);
}

void UpgradeSrv::Stop() {
    m_server.Stop();
}

void UpgradeSrv::AddFirmware(const Firmware& f) {
    std::lock_guard<std::mutex> g(m_mu);
    m_firmware.push_back(f);
}

// Scripts of one path queue up and are used in the order they were added, one for each request
// that passes Check.
void UpgradeSrv::Script(const std::string& path, const Scripted& s) {
    std::lock_guard<std::mutex> g(m_mu);
    m_scripts[path].push_back(s);
}

void UpgradeSrv::ClearScripts() {
    std::lock_guard<std::mutex> g(m_mu);
    m_scripts.clear();
}

std::vector<Entry> UpgradeSrv::Log() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_log;
}

std::vector<Entry> UpgradeSrv::Log(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<Entry> out;
    for (const Entry& e : m_log)
        if (e.path == path) out.push_back(e);
    return out;
}

std::vector<std::string> UpgradeSrv::Errors() {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> out;
    for (const Entry& e : m_log)
        if (!e.error.empty()) out.push_back(e.path + ": " + e.error);
    return out;
}

bool UpgradeSrv::WaitRequests(const std::string& path, size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> l(m_mu);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        // Counts all logged requests of the path since the object was made, refused ones included,
        // so a caller that waits twice must raise |n|.
        size_t c = 0;
        for (const Entry& e : m_log) c += e.path == path;
        return c >= n;
    });
}

void UpgradeSrv::Record(const Entry& e) {
    std::lock_guard<std::mutex> g(m_mu);
    m_log.push_back(e);
    m_cv.notify_all();
}

// Fills |e| from the request and notes the first thing that is wrong. Later checks still run after
// a failure, so the entry holds as many fields as the body gives.
void UpgradeSrv::Check(const minihttp::Request& req, Entry* e) {
    e->line = req.method + " " + req.target + " " + req.version;
    e->headers = req.headers;
    e->body = req.body;
    auto fail = [e](const std::string& why) {
        if (e->error.empty()) e->error = why;
    };
    const std::string hostPort = Host() + ":" + std::to_string(Port());
    const std::string prefix = "http://" + hostPort;
    e->path =
        req.target.compare(0, prefix.size(), prefix) == 0 ? req.target.substr(prefix.size()) : req.target;
    if (req.method != "POST") fail("method " + req.method);
    if (req.version != "HTTP/1.1") fail("version " + req.version);
    if (e->path != "/list" && e->path != "/download") fail("target " + req.target);
    const Pairs want = {{"Accept", "*/*"},
                        {"Accept-Language", "zh-CN"},
                        {"Cache-Control", "no-cache"},
                        {"Connection", "Keep-Alive"},
                        {"Content-Length", std::to_string(req.body.size())},
                        {"Content-Type", "text/html"},
                        {"Cookie", ""},
                        {"Host", hostPort},
                        {"User-Agent", "Moblie APP"}};
    // The comparison is on the ordered list of pairs, so a header that is missing, extra, out of
    // order or different in one character fails.
    if (!req.hasLength || req.headers != want) fail("headers");

    cJSON* root = cJSON_ParseWithLength(req.body.data(), req.body.size());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        fail("body is not a JSON object");
        return;
    }
    for (const cJSON* c = root->child; c; c = c->next) {
        if (!cJSON_IsString(c))
            fail(std::string("member ") + (c->string ? c->string : "") + " is not a text");
        // A member that is not a text is still entered, with an empty value, next to the error.
        e->fields[c->string ? c->string : ""] = cJSON_IsString(c) ? c->valuestring : "";
    }
    const std::vector<std::string> names =
        e->path == "/list" ? std::vector<std::string>{"UUID",   "DevID",    "DevType", "CurVersion",
                                                      "Expect", "Language", "Manual"}
                           : std::vector<std::string>{"UUID", "DevID", "FileName", "Date", "Manual"};
    if (MemberNames(root) != names) fail("members");
    cJSON_Delete(root);
    // Rebuilding the body from the parsed values and comparing the bytes catches what a JSON
    // parser forgives, such as other spacing, line ends or escapes.
    if (req.body != Layout(names, e->fields)) fail("body layout");
    if (e->fields["UUID"] != "MoblieAPP") fail("UUID");
    if (e->fields["Manual"] != "True") fail("Manual");
    if (e->path == "/list") {
        bool known = false;
        for (const char* t : kTypeNames) known = known || e->fields["DevType"] == t;
        if (!known) fail("DevType");
        int y, m, d;
        char norm[16];
        // Printing the numbers back shows whether the text was padded: "2024-1-5" becomes
        // "2024-01-05" and is refused.
        if (!ReadDate(e->fields["CurVersion"], &y, &m, &d) ||
            (snprintf(norm, sizeof norm, "%04d-%02d-%02d", y, m, d), e->fields["CurVersion"] != norm))
            fail("CurVersion");
        if (e->fields["Expect"] != "Latest") fail("Expect");
        if (e->fields["Language"].empty()) fail("Language");
    }
}

// The answer is worked out under the lock, but the pauses and the sending come after it, so a slow
// transfer does not block other requests or the test's own calls.
void UpgradeSrv::Handle(minihttp::Conn& conn, const minihttp::Request& req) {
    Entry e;
    Check(req, &e);
    Scripted s;
    bool scripted = false;
    int status = 200;
    std::string body, type = "application/json";
    {
        std::lock_guard<std::mutex> g(m_mu);
        // A refused request leaves the script in the queue for the next good one.
        if (e.error.empty() && !m_scripts[e.path].empty()) {
            s = m_scripts[e.path].front();
            m_scripts[e.path].pop_front();
            scripted = true;
        }
        if (!e.error.empty()) {
            status = 400;
            body = "{\"error\":" + Quote(e.error) + "}";
        } else if (e.path == "/list") {
            // Keeps the newest firmware dated after the client's version. Of two with the same
            // date the first one added stays, since only a later date replaces it.
            const Firmware* best = nullptr;
            for (const Firmware& f : m_firmware)
                if (f.devId == e.fields["DevID"] && DateAfter(f.date, e.fields["CurVersion"]) &&
                    (!best || DateAfter(f.date, best->date)))
                    best = &f;
            if (best == nullptr) {
                status = 204;
            } else {
                cJSON* o = cJSON_CreateObject();
                cJSON_AddStringToObject(o, "DevID", best->devId.c_str());
                cJSON_AddStringToObject(o, "FileName", best->fileName.c_str());
                cJSON_AddStringToObject(o, "Date", best->date.c_str());
                // A size of 0 or more is announced as given, even if it differs from the file,
                // which lets a test offer a wrong size.
                cJSON_AddNumberToObject(
                    o, "FileSize",
                    static_cast<double>(best->fileSize >= 0 ? best->fileSize
                                                            : static_cast<long>(best->bytes.size())));
                cJSON_AddStringToObject(o, "FileLevel", best->fileLevel.c_str());
                cJSON_AddStringToObject(o, "ChangeLog", best->changeLog.c_str());
                char* p = cJSON_Print(o);
                body = p ? p : "";
                free(p);
                cJSON_Delete(o);
            }
        } else {
            // Key, name and date must all match. The loop does not stop at a match, so a file
            // added later wins over an earlier one with the same three.
            const Firmware* file = nullptr;
            for (const Firmware& f : m_firmware)
                if (f.devId == e.fields["DevID"] && f.fileName == e.fields["FileName"] &&
                    f.date == e.fields["Date"])
                    file = &f;
            if (file == nullptr) {
                status = 404;
                body = "{\"error\":\"no such file\"}";
            } else {
                body = file->bytes;
                type = "application/octet-stream";
            }
        }
        if (scripted && s.status != 0) status = s.status;
        if (scripted && s.raw) body = s.body;
    }
    e.status = status;
    // Logged before the delay, so WaitRequests returns while the client is still waiting for its
    // answer.
    Record(e);
    if (scripted && s.delayMs > 0 && !conn.Pause(s.delayMs)) return;
    if (scripted && s.drop) return;
    std::string bytes = minihttp::Response(status, body, type);
    if (scripted && s.cutAfter >= 0) {
        // The head is what remains without the body, and a 204 counts as having none. With a head
        // of 120 bytes, a body of 1000 and cutAfter 10, the first 130 bytes are kept, while the
        // head was already written for the full body.
        const size_t head = bytes.size() - (status == 204 ? 0 : body.size());
        bytes.resize(head + std::min(static_cast<size_t>(s.cutAfter), body.size()));
    }
    if (scripted && s.pieceSize > 0) {
        // 1000 bytes in pieces of 400 go out as 400, 400 and 200, with a pause before the second
        // and the third. A failed pause or send ends the transfer.
        for (size_t at = 0; at < bytes.size(); at += s.pieceSize) {
            if (at > 0 && !conn.Pause(s.pieceDelayMs)) return;
            if (!conn.Send(bytes.substr(at, s.pieceSize))) return;
        }
        return;
    }
    conn.Send(bytes);
}

}  // namespace upgradesrv
