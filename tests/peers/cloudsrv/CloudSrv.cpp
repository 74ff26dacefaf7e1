/*
 * Plays four HTTP services on one port: the recording lists (css), the store's signing service
 * (cfs), the object store (upload and get) and the publishing of videos (square). Handle picks the
 * service from the request target and the Host header; its handler checks the request and fills an
 * Entry, a scripted reply may take the place of the handler's, and the entry is logged before
 * anything is sent. Handlers run beside the test's own calls, so the tables, scripts, log and
 * counters are shared under m_mu. Threads that wait for the log, a hold or a stop sleep on m_cv.
 */
#include "CloudSrv.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "MiniHttp.h"
#include "WebSrv.h"

namespace cloudsrv {

// ---------------------------------------------------------------- helpers

std::string HmacSha1Base64(const std::string& key, const std::string& data) {
    // Empty input is passed as a pointer to this byte with length 0, so the library gets no null
    // pointer. A failed computation gives "", which callers then compare like any other signature.
    static const unsigned char kNone[1] = {0};
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t n = 0;
    const unsigned char* k = key.empty() ? kNone : reinterpret_cast<const unsigned char*>(key.data());
    const unsigned char* d = data.empty() ? kNone : reinterpret_cast<const unsigned char*>(data.data());
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, k, key.size(), d, data.size(), mac, sizeof mac,
                  &n) == nullptr)
        return "";
    return websrv::Base64(std::string(reinterpret_cast<char*>(mac), n));
}

// |ok| is written on every path. An empty text counts as an error here, as does a length that is
// not a multiple of 4.
std::string Base64Decode(const std::string& text, bool* ok) {
    *ok = false;
    if (text.empty() || text.size() % 4 != 0) return "";
    std::string out(text.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return "";
    // EVP_DecodeBlock counts the padding as decoded bytes. "QQ==" gives n = 3, and taking off its
    // two '=' leaves the one real byte.
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && pad < 2; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    *ok = true;
    return out;
}

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Differs from kDays in "Tues" and "Thur"; HttpDate makes up for the extra letter by cutting the
// text.
const char* const kCfsDays[] = {"Sun", "Mon", "Tues", "Wed", "Thur", "Fri", "Sat"};
// Fifteen minutes in seconds, allowed to either side of the clock for CSS, CFS and object-store
// dates. The square service has a window of its own.
constexpr long long kDateSlack = 15 * 60;

long long NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string JsonText(const cJSON* json) {
    if (json == nullptr) return "";
    char* p = cJSON_PrintUnformatted(json);
    std::string out = p ? p : "";
    // The printed text belongs to the caller of cJSON. free() matches it as long as cJSON runs
    // with its default allocator.
    free(p);
    return out;
}

// A missing member, one that is not a string and a null |obj| all give "", so look-ups can be
// chained without checks. Where missing and empty must be told apart, callers use HasNames first.
std::string Str(const cJSON* obj, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// Member names of a JSON object, in order.
std::vector<std::string> Names(const cJSON* obj) {
    std::vector<std::string> out;
    for (const cJSON* c = obj ? obj->child : nullptr; c; c = c->next)
        out.push_back(c->string ? c->string : "");
    return out;
}

// Order and number count: {"name","mark"} refuses the same two members swapped, a third one or a
// repeated one. A null |obj| fails too, so this also catches a text that cJSON could not parse.
bool HasNames(const cJSON* obj, const std::vector<std::string>& names) {
    return cJSON_IsObject(obj) && Names(obj) == names;
}

// Lets cJSON do the escaping, so quotes and line breaks in a value cannot break a log line.
std::string Quote(const std::string& s) {
    cJSON* str = cJSON_CreateString(s.c_str());
    std::string out = JsonText(str);
    cJSON_Delete(str);
    return out;
}

// Empty fields are kept and the result has at least one field: "a--b" gives "a", "" and "b", and
// "" gives one empty field. Callers can therefore check the form by the number of fields.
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

// Refuses the empty text, signs and blanks, which atoll would accept.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DDThh:mm:ss.000Z" to seconds; false when it is not that.
bool ParseExpiration(const std::string& s, long long* t) {
    int y, mo, d, h, mi, se;
    char ms[4] = {0};
    char z = 0;
    // The fixed length makes up for sscanf, whose %2d also takes a single digit. The milliseconds
    // must be digits but do not enter the result, and timegm reads the fields as UTC whatever the
    // host's time zone.
    if (s.size() != 24 ||
        sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3[0-9]%c", &y, &mo, &d, &h, &mi, &se, ms, &z) != 8 ||
        z != 'Z')
        return false;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    *t = static_cast<long long>(timegm(&tm));
    return true;
}

// The object name of one recording file, or "" when the list entry is not
// "hh-mm-ss".
std::string FileObject(const std::string& uuid, const std::string& stream, const std::string& mark,
                       const std::string& day, const std::string& seg, const std::string& entry) {
    // Stream "S", mark "n", day "2024-01-02", segment "3" and entry "10-20-30" of device "U" give
    // "U_css_S_n_2024-01-02_seg=3_10-20_sec=30.dat". AddSegment stores under this name and
    // css_sig_get signs it, so both must build it here.
    std::vector<std::string> p = Split(entry, '-');
    if (p.size() != 3) return "";
    return uuid + "_css_" + stream + "_" + mark + "_" + day + "_seg=" + seg + "_" + p[0] + "-" + p[1] +
           "_sec=" + p[2] + ".dat";
}

std::string ListObject(const std::string& uuid, const std::string& stream, const std::string& mark,
                       const std::string& day, const std::string& seg) {
    // One list per segment, hence no time in the name. AddSegment stores the segment's entry names
    // under it.
    return uuid + "_plt_" + stream + "_" + mark + "_" + day + "_seg=" + seg + ".dat";
}

}  // namespace

std::string HttpDate(long long t, bool cfsTable) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    // UTC and the fixed name tables keep the text independent of the host's time zone and locale.
    gmtime_r(&tt, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT",
             (cfsTable ? kCfsDays : kDays)[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = buf;
    // The usual form has 29 characters. A four-letter day makes it 30, so "Tues, 02 Jan 2024
    // 03:04:05 GMT" loses its last letter and ends in "GM". Signatures cover this exact text, so
    // the cut must stay.
    if (cfsTable && out.size() > 29) out.resize(29);
    return out;
}

bool ParseHttpDate(const std::string& text, bool cfsTable, long long* t) {
    size_t comma = text.find(", ");
    if (comma == std::string::npos) return false;
    int d, y, h, mi, s;
    // Three letters and the NUL, to fit the %3s below.
    char mon[4] = {0};
    if (sscanf(text.c_str() + comma + 2, "%2d %3s %4d %2d:%2d:%2d", &d, mon, &y, &h, &mi, &s) != 6)
        return false;
    int m = -1;
    for (int i = 0; i < 12; ++i)
        if (strcmp(mon, kMonths[i]) == 0) m = i;
    if (m < 0) return false;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    long long v = static_cast<long long>(timegm(&tm));
    // The weekday and the tail are not parsed above. Writing the time out again and comparing
    // catches a wrong weekday, a missing "GMT", single digits and dates such as 31 Feb, which
    // timegm carries over into March. With |cfsTable| the cut form is the accepted one. |t| stays
    // untouched on failure.
    if (HttpDate(v, cfsTable) != text) return false;
    *t = v;
    return true;
}

// ---------------------------------------------------------------- server

// A request as minihttp read it; header names in any case.
struct CloudSrv::Request : minihttp::Request {
    // Takes the request over by move, so that a large body need not be copied.
    explicit Request(minihttp::Request&& r) : minihttp::Request(std::move(r)) {}

    // The first header of that name wins. A missing header and an empty one both give ""; Has
    // tells them apart.
    std::string Header(const std::string& name) const {
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
        return "";
    }
    bool Has(const std::string& name) const {
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
        return false;
    }
};

CloudSrv::CloudSrv(Secrets secrets, std::string bindAddr, int port)
    : m_secrets(std::move(secrets)), m_bind(std::move(bindAddr)), m_port(port) {}

CloudSrv::~CloudSrv() {
    Stop();
}

bool CloudSrv::Start() {
    minihttp::Options options;
    // Uploads are held in memory as a whole, so this bounds what one request can take: 512 MiB.
    options.limits.maxBody = 512u * 1024 * 1024;
    // Clients such as curl may wait for "100 Continue" before they send a large body.
    options.continue100 = true;
    // A request counts as in flight from its connection's accept (or, on a
    // kept connection, from its first bytes) until its connection is closed
    // or waits for the next request.
    options.onIdle = [this](bool idle) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            if (idle) {
                --m_inFlight;
            } else {
                // The count is raised first, so the peak includes this request.
                m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
            }
        }
        // Wakes a scripted delay in Handle that waits for a number of requests in flight.
        m_cv.notify_all();
    };
    options.onOpen = [this] {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
        }
        m_cv.notify_all();
    };
    options.onClose = [this] {
        std::lock_guard<std::mutex> g(m_mu);
        --m_inFlight;
    };
    m_server = std::make_unique<minihttp::Server>(
        m_bind,
        [this](minihttp::Conn& conn, minihttp::Request& r) {
            Request req(std::move(r));
            Handle(conn, req);
        },
        options);
    {
        // An earlier Stop leaves m_stop set, and holds and scripted delays would then end at once.
        // It has to be cleared before the first request can come in.
        std::lock_guard<std::mutex> g(m_mu);
        m_stop = false;
    }
    if (!m_server->Start(m_port)) return false;
    // Port 0 becomes the real port here. The handlers build the Host text they expect from it.
    m_port = m_server->Port();
    return true;
}

// m_stop is set and announced before the server is stopped: a handler in WaitWhileHeld has no
// time-out and would otherwise stay there. A second call finds the server not running and returns,
// so the destructor can follow an explicit Stop.
void CloudSrv::Stop() {
    if (!m_server || !m_server->Running()) return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_stop = true;
    }
    m_cv.notify_all();
    m_server->Stop();
}

namespace {

// Checks the exact header set in byte order of the names; |any| values are
// not compared.
void CheckHeaders(const Pairs& got, const Pairs& want, std::string* error) {
    // An earlier error is kept, so the log names the first check that failed.
    if (!error->empty()) return;
    // |want| is sorted but |got| is not, so the client itself must send its headers in name order:
    // Host before Accept is refused. Names are compared with their case here, unlike in
    // Request::Header.
    Pairs sorted = want;
    std::sort(sorted.begin(), sorted.end());
    if (got.size() != sorted.size()) {
        *error = "header set: " + std::to_string(got.size()) + " headers, expected " +
                 std::to_string(sorted.size());
        return;
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (got[i].first != sorted[i].first) {
            *error = "header " + std::to_string(i) + " is " + got[i].first + ", expected " + sorted[i].first;
            return;
        }
        // "\x01" in |want| stands for any value; the header itself must still be there.
        if (sorted[i].second != "\x01" && got[i].second != sorted[i].second) {
            *error = "header " + got[i].first + ": \"" + got[i].second + "\"";
            return;
        }
    }
}

// A form part: text parts carry their value; a file part's bytes stay in
// the body (offset and length), so a large upload is not copied.
struct SPart {
    std::string name, fileName, contentType, data;
    // Both refer to the body given to ParseMultipart and lose their meaning once that body is
    // changed.
    size_t offset = 0, length = 0;
};

// The parts of a multipart body; false with a reason when it is malformed.
bool ParseMultipart(const std::string& contentType, const std::string& body, std::vector<SPart>* parts,
                    std::string* error) {
    const std::string pre = "multipart/form-data; boundary=";
    if (contentType.compare(0, pre.size(), pre) != 0 || contentType.size() == pre.size()) {
        *error = "not a multipart form";
        return false;
    }
    const std::string boundary = contentType.substr(pre.size());
    const std::string delim = "--" + boundary + "\r\n";
    // The line break before a boundary belongs to the boundary, not to the part's data.
    const std::string next = "\r\n--" + boundary;
    size_t pos = 0;
    // Each pass reads one part and leaves |pos| on the next "--boundary". A break in the middle of
    // a part leaves |pos| elsewhere, and the test after the loop then reports the body as
    // malformed.
    while (body.compare(pos, delim.size(), delim) == 0) {
        pos += delim.size();
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        std::string head = body.substr(pos, headEnd - pos);
        SPart part;
        const std::string cd = "Content-Disposition: form-data; name=\"";
        // When the head is shorter than the prefix this gives npos, so the substr calls below run
        // with valid bounds.
        size_t q = head.find('"', cd.size());
        if (head.compare(0, cd.size(), cd) != 0 || q == std::string::npos) {
            *error = "form part head";
            return false;
        }
        part.name = head.substr(cd.size(), q - cd.size());
        std::string rest = head.substr(q + 1);
        // A text part has nothing after its name. Anything more must be a file name and then a
        // content type, in exactly this form.
        if (!rest.empty()) {
            const std::string fn = "; filename=\"";
            size_t fq = rest.find('"', fn.size());
            const std::string ct = "\r\nContent-Type: ";
            if (rest.compare(0, fn.size(), fn) != 0 || fq == std::string::npos ||
                rest.compare(fq + 1, ct.size(), ct) != 0) {
                *error = "file part head";
                return false;
            }
            part.fileName = rest.substr(fn.size(), fq - fn.size());
            part.contentType = rest.substr(fq + 1 + ct.size());
        }
        const size_t dataStart = headEnd + 4;
        // The data may hold any byte, NUL included, so the search goes by length.
        const void* at = memmem(body.data() + dataStart, body.size() - dataStart, next.data(), next.size());
        if (at == nullptr) break;
        const size_t end = static_cast<size_t>(static_cast<const char*>(at) - body.data());
        part.offset = dataStart;
        part.length = end - dataStart;
        if (part.fileName.empty()) part.data.assign(body, dataStart, end - dataStart);
        parts->push_back(std::move(part));
        // Skips the line break alone, so that |pos| is on the dashes, where both the loop test and
        // the closing test expect it.
        pos = end + 2;
    }
    // The closing boundary must be all that is left, so trailing bytes are refused. A body with
    // just this line passes with no parts; callers refuse that when they compare the part names.
    if (body.compare(pos, std::string::npos, "--" + boundary + "--\r\n") != 0) {
        *error = "malformed multipart body";
        return false;
    }
    return true;
}

}  // namespace

// The stages have a fixed order: a handler checks the request, a script may replace the reply, the
// entry is logged, a delay or drop is applied and the bytes go out. Status starts at 400, so a
// handler that returns early refuses. Most checks run only while e.error is empty, which keeps the
// first reason found.
void CloudSrv::Handle(minihttp::Conn& conn, Request& req) {
    Entry e;
    e.line = req.method + " " + req.target + " " + req.version;
    e.headers = req.headers;
    if (req.version != "HTTP/1.1") e.error = "request line";

    const std::string self = m_bind + ":" + std::to_string(m_port);
    const std::string absPrefix = "http://" + self + "/";
    const std::string host = req.Header("Host");
    const std::string storeSuffix = "." + m_secrets.kssHost;
    int status = 400;
    std::string body;
    std::shared_ptr<const std::string> object;  // a stored object's bytes (GET)
    std::string scriptName;
    if (req.target.compare(0, absPrefix.size(), absPrefix) == 0) {
        std::string rest = req.target.substr(absPrefix.size());
        const std::string v940 = "webservice/v940/";
        if (rest.compare(0, v940.size(), v940) == 0) {
            e.kind = "square";
            e.name = scriptName = "v940";
            e.body = req.body;
            HandleSquare(req, rest.substr(v940.size()), &e, &status, &body);
        } else {
            e.kind = "cfs";
            e.name = scriptName = rest;
            e.body = req.body;
            HandleCfs(req, rest, &e, &status, &body);
        }
    } else if (host == self && (req.target == "/list" || req.target == "/sig")) {
        e.kind = "css";
        e.body = req.body;
        HandleCss(req, &e, &status, &body);
        scriptName = e.name;
    } else if (host.size() > storeSuffix.size() &&
               host.compare(host.size() - storeSuffix.size(), storeSuffix.size(), storeSuffix) == 0) {
        // With the store host "store", Host "b1.store" gives bucket "b1". The length test above
        // rules out an empty bucket name.
        const std::string bucket = host.substr(0, host.size() - storeSuffix.size());
        if (req.method == "POST") {
            e.kind = "upload";
            scriptName = "upload";
            HandleUpload(req, bucket, &e, &status, &body);
        } else {
            e.kind = "get";
            scriptName = "get";
            HandleGet(req, bucket, &e, &status, &body, &object);
        }
    } else {
        e.kind = "unknown";
        if (e.error.empty()) e.error = "unknown request target";
    }
    // A request with an error does not go out as 200, whichever stage found the error.
    if (!e.error.empty() && status == 200) status = 400;
    if (!e.error.empty() && body.empty()) body = "refused: " + e.error;

    Scripted s;
    // A refused request takes no script, so the script stays queued for the next good request of
    // that name.
    const bool scripted = e.error.empty() && TakeScript(scriptName, &s);
    if (scripted && object) {
        body = *object;
        // The payload below prefers |object|, so it must be dropped for the scripted body to be
        // sent.
        object.reset();
    }
    if (scripted) {
        status = s.status;
        // Code 5 with members "a":1 gives {"code":5,"a":1}, and with noCode {"a":1}. The log keeps
        // this plain text while the client gets it in Base64. A raw script skips both steps.
        if (e.kind == "square" && !s.raw) {
            std::string reply = "{";
            if (!s.noCode) reply += "\"code\":" + std::to_string(s.code);
            if (!s.members.empty()) reply += (s.noCode ? "" : ",") + s.members;
            reply += "}";
            e.reply = reply;
            body = websrv::Base64(reply);
        } else {
            body = s.body;
            e.reply = body;
        }
    } else if (e.kind != "square" && e.kind != "get") {
        // Left out for square, whose handler logs its reply before the Base64 step, and for get,
        // so that object bytes do not fill the log.
        e.reply = body;
    }
    // A status of 0 in the log marks a request that got no reply.
    e.status = s.drop ? 0 : status;
    // Logged before the delay, so a test can see the request while its reply is still held back.
    Record(e);
    if (scripted && s.delayMs > 0) {
        // The wait ends at the time-out, at Stop, or once |until| requests are in flight, this one
        // included: with 3, the arrival of the third lets it go. An |until| of 0 leaves just the
        // time and the stop.
        std::unique_lock<std::mutex> g(m_mu);
        const int until = s.untilInFlight;
        m_cv.wait_for(g, std::chrono::milliseconds(s.delayMs),
                      [this, until] { return m_stop || (until > 0 && m_inFlight >= until); });
    }
    // Leaves without sending a byte and without KeepOpen.
    if (scripted && s.drop) return;

    // An HTTP/1.1 connection stays open for the next request unless the
    // client asked to close it or the reply is cut short.
    const bool keep = req.version == "HTTP/1.1" &&
                      strcasecmp(req.Header("Connection").c_str(), "close") != 0 &&
                      !(scripted && s.cutAfter >= 0);
    // Content-Length is taken before the body is cut below, so a cut reply brings less than it
    // announces: 100 bytes with cutAfter 10 announce 100 and send 10.
    std::string out =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\nContent-Type: " +
        (e.kind == "get" && status == 200 ? "application/octet-stream" : "text/plain") +
        "\r\nConnection: " + (keep ? "keep-alive" : "close") +
        "\r\nContent-Length: " + std::to_string(object ? object->size() : body.size()) + "\r\n\r\n";
    // A stored object goes out from where it is stored, after the head.
    if (scripted && s.cutAfter >= 0) body = body.substr(0, static_cast<size_t>(s.cutAfter));
    // |object| shares ownership of the bytes, so they outlive a DeleteObject or a replacement
    // during the send.
    const std::string* payload = object ? object.get() : &body;
    // A scripted close after the reply: a server whose idle time-out ends
    // the kept connection at once.
    if (conn.Send(out, *payload) && keep && !(scripted && s.closeAfter)) conn.KeepOpen();
}

// ---------------------------------------------------------------- CSS

void CloudSrv::HandleCss(const Request& req, Entry* e, int* status, std::string* body) {
    const std::string self = m_bind + ":" + std::to_string(m_port);
    if (req.method != "GET" && e->error.empty()) e->error = "method";
    CheckHeaders(req.headers,
                 {{"Accept", "*/*"},
                  {"Accept-Language", "zh-CN"},
                  {"Connection", "Keep-Alive"},
                  {"Content-Length", "\x01"},
                  {"Content-Type", "text/html"},
                  {"Cookie", ""},
                  {"Host", self},
                  {"User-Agent", "Moblie APP"}},
                 &e->error);
    // A malformed text gives null, which HasNames refuses along with wrong, missing or reordered
    // members.
    cJSON* json = cJSON_Parse(req.body.c_str());
    if (!HasNames(json, {"uuid", "auth", "cmd", "date", "param"})) {
        if (e->error.empty()) e->error = "body members";
        cJSON_Delete(json);
        return;
    }
    // Logged before the further checks, so a refused request still shows what it carried.
    for (const cJSON* c = json->child; c; c = c->next)
        e->members.emplace_back(c->string, cJSON_IsString(c) ? c->valuestring : JsonText(c));
    const std::string uuid = Str(json, "uuid"), auth = Str(json, "auth"), cmd = Str(json, "cmd"),
                      date = Str(json, "date");
    const cJSON* param = cJSON_GetObjectItemCaseSensitive(json, "param");
    e->name = cmd;
    e->param = JsonText(param);
    static const char* const kCommands[] = {"css_list_stream",  "css_list_date",  "css_list_seg",
                                            "css_sig_location", "css_sig_common", "css_sig_get"};
    bool known = false;
    for (const char* c : kCommands) known |= cmd == c;
    if (e->error.empty() && !known) e->error = "unknown command " + cmd;
    // The three commands with "sig" in their name belong to /sig, the three list commands to
    // /list.
    const bool sig = cmd.find("sig") != std::string::npos;
    if (e->error.empty() && req.target != (sig ? "/sig" : "/list")) e->error = "command on the wrong path";
    if (e->error.empty() && !cJSON_IsObject(param)) e->error = "param is not an object";
    long long t = 0;
    if (e->error.empty() && !ParseHttpDate(date, false, &t)) e->error = "date \"" + date + "\"";
    if (e->error.empty() && std::llabs(t - NowSeconds()) > kDateSlack) e->error = "date off the wall clock";
    // |param| points into |json|, so the tree is freed at each way out and not before.
    if (!e->error.empty()) {
        cJSON_Delete(json);
        return;
    }
    // The code is copied under the lock and the lock let go, because CssCommand takes it again. An
    // unknown uuid leaves it empty and is refused below; find, unlike [], adds no entry for it.
    std::string code;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_devices.find(uuid);
        if (it != m_devices.end()) code = it->second.code;
    }
    // The signed text is uuid, command and date on a line each. css_sig_common adds the verb and
    // the bucket, which ties the signature to that bucket.
    std::string toSign = uuid + "\n" + cmd + "\n" + date;
    if (cmd == "css_sig_common") toSign += "\n" + Str(param, "verb") + "\n" + Str(param, "bucket");
    // Only the first 127 bytes are signed: of a text of 150 bytes the last 23 do not affect the
    // signature.
    if (toSign.size() > 127) toSign.resize(127);
    e->sigText = toSign;
    if (code.empty()) {
        e->error = "unknown device";
        *status = 403;
    } else if (HmacSha1Base64(code, toSign) != auth) {
        e->error = "signature";
        *status = 403;
    } else {
        *status = CssCommand(uuid, cmd, param, e, body);
        // The reply is already built, so what a test changes during the hold does not show in it.
        // HandleGet does it the other way round.
        std::unique_lock<std::mutex> g(m_mu);
        WaitWhileHeld(g, [&] {
            // An empty second text is found in any parameter and so holds every request of that
            // command.
            for (const auto& h : m_heldCss)
                if (h.first == cmd && e->param.find(h.second) != std::string::npos) return true;
            return false;
        });
    }
    cJSON_Delete(json);
}

int CloudSrv::CssCommand(const std::string& uuid, const std::string& cmd, const cJSON* param, Entry* e,
                         std::string* reply) {
    // The lock is held to the end, as |dev| refers into the table. What is called from here must
    // not take m_mu; Authorization reads just the secrets.
    std::lock_guard<std::mutex> g(m_mu);
    Device& dev = m_devices[uuid];
    // A device without a bucket of its own uses the common one.
    const std::string bucket = dev.bucket.empty() ? m_secrets.bucket : dev.bucket;
    const cJSON* stream = cJSON_GetObjectItemCaseSensitive(param, "stream");
    const std::string name = Str(stream, "name"), mark = Str(stream, "mark");
    auto streamOk = [&] {
        if (!HasNames(stream, {"name", "mark"}) || name.empty() || (mark != "n" && mark != "m")) {
            e->error = "stream object";
            return false;
        }
        return true;
    };
    auto dayOk = [&](const std::string& day) {
        int y, m, d;
        char extra;
        // |extra| catches text left over after the day. "2024-1-023" has ten characters too, but
        // converts a fourth item and is refused.
        if (day.size() != 10 || sscanf(day.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3) {
            e->error = "date text \"" + day + "\"";
            return false;
        }
        return true;
    };
    // Refusals jump to |refused|, so |out| is freed on both ways out. |reply| then stays empty and
    // Handle fills in the reason.
    cJSON* out = cJSON_CreateObject();
    if (cmd == "css_list_stream") {
        cJSON* streams = cJSON_AddArrayToObject(out, "streams");
        for (const auto& s : dev.streams) {
            cJSON* item = cJSON_CreateObject();
            cJSON_AddStringToObject(item, "name", s.first.c_str());
            cJSON_AddStringToObject(item, "mark", s.second.first.c_str());
            cJSON* dates = cJSON_AddArrayToObject(item, "dates");
            for (const std::string& d : s.second.second)
                cJSON_AddItemToArray(dates, cJSON_CreateString(d.c_str()));
            cJSON_AddItemToArray(streams, item);
        }
    } else if (cmd == "css_list_date") {
        if (!HasNames(param, {"stream"}) || !streamOk()) goto refused;
        cJSON* dates = cJSON_AddArrayToObject(out, "dates");
        // A stream that is not known gives an empty list, not an error.
        auto it = dev.streams.find(name);
        if (it != dev.streams.end())
            for (const std::string& d : it->second.second)
                cJSON_AddItemToArray(dates, cJSON_CreateString(d.c_str()));
    } else if (cmd == "css_list_seg") {
        const std::string day = Str(param, "date");
        if (!HasNames(param, {"stream", "date"}) || !streamOk() || !dayOk(day)) goto refused;
        cJSON* segs = cJSON_AddArrayToObject(out, "segs");
        // The key joins stream and day, as in "S|2024-01-02", and must match the one AddSegment
        // writes. A day without segments gives an empty list.
        for (const Segment& s : dev.segments[name + "|" + day]) {
            cJSON* item = cJSON_CreateObject();
            cJSON_AddStringToObject(item, "id", s.id.c_str());
            cJSON* time = cJSON_AddObjectToObject(item, "time");
            cJSON_AddStringToObject(time, "begin", s.begin.c_str());
            cJSON_AddStringToObject(time, "end", s.end.c_str());
            cJSON_AddItemToArray(segs, item);
        }
    } else if (cmd == "css_sig_location") {
        cJSON* sig = cJSON_AddObjectToObject(out, "sig");
        cJSON_AddStringToObject(sig, "host", m_secrets.kssHost.c_str());
        // Without a store port of its own the client is sent back to this server, which plays the
        // store as well.
        cJSON_AddNumberToObject(sig, "port", m_secrets.kssPort > 0 ? m_secrets.kssPort : m_port);
        cJSON_AddStringToObject(sig, "bucket", bucket.c_str());
    } else if (cmd == "css_sig_common") {
        const cJSON* list = cJSON_GetObjectItemCaseSensitive(param, "sig");
        if (!HasNames(param, {"verb", "bucket", "sig"}) || Str(param, "verb") != "GET" ||
            !cJSON_IsArray(list)) {
            e->error = "css_sig_common parameter";
            goto refused;
        }
        if (Str(param, "bucket") != bucket) {
            e->error = "bucket of another device";
            goto refused;
        }
        cJSON* sig = cJSON_AddArrayToObject(out, "sig");
        for (const cJSON* item = list->child; item; item = item->next) {
            if (!HasNames(item, {"md5", "contenttype", "date", "xkss", "objectkey", "subresource"}) ||
                Str(item, "objectkey").empty()) {
                e->error = "css_sig_common entry";
                goto refused;
            }
            // The client leaves its uuid out of the key: "_plt_x" from device "U" signs "U_plt_x".
            // A device thus gets signatures for names that begin with its own uuid.
            const std::string object = uuid + Str(item, "objectkey");
            cJSON_AddItemToArray(
                sig, cJSON_CreateString(Authorization(bucket, object, Str(item, "date")).c_str()));
        }
    } else if (cmd == "css_sig_get") {
        const std::string day = Str(param, "date"), seg = Str(param, "seg");
        const cJSON* objs = cJSON_GetObjectItemCaseSensitive(param, "objs");
        if (!HasNames(param, {"stream", "date", "seg", "objs"}) || !streamOk() || !dayOk(day) ||
            seg.empty() || !cJSON_IsArray(objs)) {
            if (e->error.empty()) e->error = "css_sig_get parameter";
            goto refused;
        }
        // One time serves all signatures and is sent along as "time". The client must repeat this
        // text as its Date header, or HandleGet computes another signature.
        const std::string now = HttpDate(NowSeconds(), false);
        cJSON* sig = cJSON_AddObjectToObject(out, "sig");
        cJSON_AddStringToObject(sig, "time", now.c_str());
        cJSON* auths = cJSON_AddArrayToObject(sig, "objs");
        for (const cJSON* o = objs->child; o; o = o->next) {
            const std::string object =
                FileObject(uuid, name, mark, day, seg, cJSON_IsString(o) ? o->valuestring : "");
            // An entry that is not a file time gets an empty signature instead of a refusal, so
            // the answers stay in step with the request's list by position.
            cJSON* item = cJSON_CreateObject();
            cJSON_AddStringToObject(item, "auth",
                                    object.empty() ? "" : Authorization(bucket, object, now).c_str());
            cJSON_AddItemToArray(auths, item);
        }
    }
    *reply = JsonText(out);
    cJSON_Delete(out);
    return 200;
refused:
    cJSON_Delete(out);
    return 400;
}

std::string CloudSrv::Authorization(const std::string& bucket, const std::string& object,
                                    const std::string& date) const {
    // The verb, two empty fields, the date and "/bucket/object" are signed. HandleGet builds the
    // same text from the request it gets, so a change here affects both the signing and the
    // checking side.
    return "KSS " + m_secrets.accessKey + ":" +
           HmacSha1Base64(m_secrets.storeSecret, "GET\n\n\n" + date + "\n/" + bucket + "/" + object);
}

std::string CloudSrv::PolicySignature(const std::string& policy) const {
    // Signs the Base64 text as it stands, not the decoded policy. The upload must therefore carry
    // the very text that was sent to cfs_sig.
    return HmacSha1Base64(m_secrets.cfsSecret, policy);
}

// ---------------------------------------------------------------- CFS

void CloudSrv::HandleCfs(const Request& req, const std::string& name, Entry* e, int* status,
                         std::string* body) {
    const std::string self = m_bind + ":" + std::to_string(m_port);
    // An unknown target is answered with 404 before its headers and body are looked at.
    if (name != "cfs_info" && name != "cfs_sig") {
        if (e->error.empty()) e->error = "unknown CFS target";
        *status = 404;
        return;
    }
    if (req.method != "GET" && e->error.empty()) e->error = "method";
    CheckHeaders(req.headers,
                 {{"Accept", "*/*"},
                  {"Accept-Language", "zh-CN"},
                  {"Connection", "Keep-Alive"},
                  {"Content-Length", "\x01"},
                  {"Content-Type", "text/html"},
                  {"Cookie", ""},
                  {"Host", self},
                  {"User-Agent", "Moblie APP"}},
                 &e->error);
    cJSON* json = cJSON_Parse(req.body.c_str());
    // The date comes before the command here, the other way round than in CSS, and HasNames
    // insists on the order.
    if (!HasNames(json, {"uuid", "auth", "date", "cmd", "param"})) {
        if (e->error.empty()) e->error = "body members";
        cJSON_Delete(json);
        return;
    }
    for (const cJSON* c = json->child; c; c = c->next)
        e->members.emplace_back(c->string, cJSON_IsString(c) ? c->valuestring : JsonText(c));
    const cJSON* param = cJSON_GetObjectItemCaseSensitive(json, "param");
    e->param = JsonText(param);
    const std::string sigstring = Str(param, "sigstring");
    e->sigText = sigstring;
    // The target cfs_sig carries the command "kss_sig", while cfs_info repeats its own name.
    const std::string wantCmd = name == "cfs_sig" ? "kss_sig" : "cfs_info";
    if (e->error.empty() && Str(json, "cmd") != wantCmd) e->error = "cmd \"" + Str(json, "cmd") + "\"";
    if (e->error.empty() && Str(json, "date") != "") e->error = "date is not empty";
    if (e->error.empty() && !HasNames(param, {"sigstring"})) e->error = "param";
    if (e->error.empty() &&
        (Str(json, "uuid") != m_secrets.cfsCredential || Str(json, "auth") != m_secrets.cfsCredential)) {
        e->error = "credential";
        *status = 403;
    }
    cJSON* out = cJSON_CreateObject();
    if (e->error.empty() && name == "cfs_info") {
        // The text is the 6-byte head, a date in the CFS table's form and the 8-byte tail, 43
        // bytes with a 29-character date. The length is tested first, because the differences of
        // sizes below would wrap around on a shorter text.
        const std::string pre = "GET\n\n\n", post = "\n/zvcfs/";
        long long t = 0;
        if (sigstring.size() < pre.size() + post.size() || sigstring.compare(0, pre.size(), pre) != 0 ||
            sigstring.compare(sigstring.size() - post.size(), post.size(), post) != 0 ||
            !ParseHttpDate(sigstring.substr(pre.size(), sigstring.size() - pre.size() - post.size()), true,
                           &t))
            e->error = "sigstring";
        else if (std::llabs(t - NowSeconds()) > kDateSlack)
            e->error = "sigstring date off the wall clock";
        cJSON* info = cJSON_AddObjectToObject(out, "info");
        cJSON_AddNumberToObject(info, "kss_port", m_secrets.kssPort > 0 ? m_secrets.kssPort : m_port);
        cJSON_AddStringToObject(info, "kss_bucket", m_secrets.bucket.c_str());
        cJSON_AddStringToObject(info, "kss_accesskey", m_secrets.accessKey.c_str());
        cJSON_AddStringToObject(info, "kss_host", m_secrets.kssHost.c_str());
    } else if (e->error.empty()) {
        bool ok = false;
        const std::string policy = Base64Decode(sigstring, &ok);
        cJSON* p = ok ? cJSON_Parse(policy.c_str()) : nullptr;
        long long expires = 0;
        // Just the form and the expiry of the policy are checked before it is signed. HandleUpload
        // checks its bucket, acl and key prefix.
        if (!cJSON_IsObject(p) || !ParseExpiration(Str(p, "expiration"), &expires))
            e->error = "policy does not decode";
        else if (expires <= NowSeconds())
            e->error = "policy expired";
        cJSON_Delete(p);
        cJSON_AddStringToObject(out, "sig", PolicySignature(sigstring).c_str());
    }
    // The reply is built even when a late check failed; it is sent only without an error.
    if (e->error.empty()) {
        *status = 200;
        *body = JsonText(out);
    }
    cJSON_Delete(out);
    cJSON_Delete(json);
}

// ---------------------------------------------------------------- object store

bool CloudSrv::KnownBucket(const std::string& bucket) {
    // Takes m_mu itself, so callers must not hold it.
    std::lock_guard<std::mutex> g(m_mu);
    if (bucket == m_secrets.bucket) return true;
    for (const auto& d : m_devices)
        if (d.second.bucket == bucket) return true;
    return false;
}

void CloudSrv::HandleUpload(Request& req, const std::string& bucket, Entry* e, int* status,
                            std::string* body) {
    // A real store accepts any further headers (curl sends its own); the
    // tests check the SDK's exact header set in the log.
    if (e->error.empty() && req.target != "/") e->error = "upload target";
    if (e->error.empty() && (!req.hasLength || !req.Has("Host") || !req.Has("Content-Type")))
        e->error = "headers";
    if (e->error.empty() && !KnownBucket(bucket)) {
        e->error = "no such bucket";
        *status = 404;
        return;
    }
    std::vector<SPart> parts;
    if (e->error.empty()) ParseMultipart(req.Header("Content-Type"), req.body, &parts, &e->error);
    std::vector<std::string> names;
    // Parts read before a form error are logged too. A file shows up by its size, not by its
    // bytes.
    for (const SPart& p : parts) {
        names.push_back(p.name);
        e->members.emplace_back(p.name,
                                p.fileName.empty() ? p.data : "<" + std::to_string(p.length) + " bytes>");
    }
    if (!e->error.empty()) return;
    // Names, number and order are fixed here, which is what makes the part indexes 0 to 5 below
    // valid. "file" must be a file part and "key" must not.
    if (names != std::vector<std::string>{"key", "acl", "KSSAccessKeyId", "Policy", "Signature", "file"} ||
        !parts[0].fileName.empty() || parts[5].fileName.empty()) {
        e->error = "form parts";
        return;
    }
    const std::string& key = parts[0].data;
    const std::string& policyText = parts[3].data;
    e->name = key;
    e->fileName = parts[5].fileName;
    e->contentType = parts[5].contentType;
    e->fileSize = parts[5].length;
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // Hashes the file where it lies in the body, so this has to come before the body is moved
        // away. If the digest fails, the text stays empty and Record leaves it out. A byte 0xAF
        // becomes "af".
        if (EVP_Digest(req.body.data() + parts[5].offset, parts[5].length, md, &n, EVP_sha256(), nullptr) ==
            1) {
            static const char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < n; i++) e->fileSha256 += {kHex[md[i] >> 4], kHex[md[i] & 15]};
        }
    }
    *status = 403;
    // From here on a refusal is answered with 403.
    if (parts[1].data != "public-read") {
        e->error = "acl";
        return;
    }
    if (parts[2].data != m_secrets.accessKey) {
        e->error = "access key";
        return;
    }
    // The signature is checked before the policy is decoded, over the text as sent.
    if (parts[4].data != PolicySignature(policyText)) {
        e->error = "signature";
        return;
    }
    bool ok = false;
    cJSON* policy = cJSON_Parse(Base64Decode(policyText, &ok).c_str());
    long long expires = 0;
    if (!ok || !HasNames(policy, {"expiration", "conditions"}) ||
        !ParseExpiration(Str(policy, "expiration"), &expires)) {
        e->error = "policy does not decode";
    } else if (expires <= NowSeconds()) {
        e->error = "policy expired";
    } else {
        std::string policyBucket, prefix;
        bool acl = false;
        const cJSON* conditions = cJSON_GetObjectItemCaseSensitive(policy, "conditions");
        // Conditions are either objects of one member or arrays such as ["starts-with", "$key",
        // "up/"]. Other kinds are passed over, and of repeated bucket or prefix conditions the
        // last one counts.
        for (const cJSON* c = conditions ? conditions->child : nullptr; c; c = c->next) {
            if (HasNames(c, {"acl"})) acl |= Str(c, "acl") == "public-read";
            if (HasNames(c, {"bucket"})) policyBucket = Str(c, "bucket");
            if (cJSON_IsArray(c) && cJSON_GetArraySize(c) == 3) {
                const cJSON* op = cJSON_GetArrayItem(c, 0);
                const cJSON* field = cJSON_GetArrayItem(c, 1);
                const cJSON* value = cJSON_GetArrayItem(c, 2);
                if (cJSON_IsString(op) && strcmp(op->valuestring, "starts-with") == 0 &&
                    cJSON_IsString(field) && strcmp(field->valuestring, "$key") == 0 && cJSON_IsString(value))
                    prefix = value->valuestring;
            }
        }
        // The prefix must be a real restriction: "up/" admits the key "up/a" but not "x/a", nor
        // "up/" itself.
        if (!acl)
            e->error = "policy names no public-read acl";
        else if (policyBucket != bucket)
            e->error = "policy names another bucket";
        else if (prefix.empty())
            e->error = "policy names no key prefix";
        else if (key.compare(0, prefix.size(), prefix) != 0 || key.size() == prefix.size())
            e->error = "key outside the policy's prefix";
    }
    cJSON_Delete(policy);
    if (!e->error.empty()) return;
    Stored o;
    // The body is moved and cut down in place, so the file is not held twice. The tail goes first,
    // while the offset is still right: of 100 bytes with offset 20 and length 50, the first cut
    // leaves 70 and the second 50. The offsets in |parts| are of no use afterwards.
    std::string bytes = std::move(req.body);
    bytes.erase(parts[5].offset + parts[5].length);
    bytes.erase(0, parts[5].offset);
    o.bytes = std::make_shared<const std::string>(std::move(bytes));
    o.contentType = parts[5].contentType;
    o.fileName = parts[5].fileName;
    {
        std::lock_guard<std::mutex> g(m_mu);
        // A second upload under the same key replaces the first.
        m_objects[bucket][key] = std::move(o);
    }
    *status = 200;
    body->clear();
}

void CloudSrv::HandleGet(const Request& req, const std::string& bucket, Entry* e, int* status,
                         std::string* body, std::shared_ptr<const std::string>* objectBytes) {
    if (req.method != "GET" && e->error.empty()) e->error = "method";
    if (e->error.empty() && (req.target.size() < 2 || req.target[0] != '/')) e->error = "object path";
    // The path is the object key with its escapes undone, as an object
    // store reads it; a key holds any byte, '/' and blanks included.
    const std::string object =
        req.target.size() > 1 ? websrv::PercentDecode(req.target.substr(1), false) : "";
    e->name = object;
    // Just the names are compared here. Date and Authorization are checked below, and Host has
    // already chosen the bucket.
    CheckHeaders(req.headers, {{"Authorization", "\x01"}, {"Date", "\x01"}, {"Host", "\x01"}}, &e->error);
    if (!e->error.empty()) return;
    *status = 403;
    long long t = 0;
    const std::string date = req.Header("Date");
    if (!ParseHttpDate(date, false, &t) || std::llabs(t - NowSeconds()) > kDateSlack) {
        e->error = "Date";
        return;
    }
    if (!KnownBucket(bucket)) {
        e->error = "no such bucket";
        *status = 404;
        return;
    }
    // Computed again from the Date as sent and the decoded key, so the client has to sign the key
    // without its escapes.
    if (req.Header("Authorization") != Authorization(bucket, object, date)) {
        e->error = "authorization";
        return;
    }
    // Taken after KnownBucket, which locks m_mu itself, and then kept so that nothing changes
    // between the hold's end and the look-up.
    std::unique_lock<std::mutex> g(m_mu);
    // The hold comes before the look-up, so an object stored or deleted in the meantime counts.
    WaitWhileHeld(g, [&] { return std::find(m_held.begin(), m_held.end(), object) != m_held.end(); });
    auto b = m_objects.find(bucket);
    // find is used first because [] would add an empty object. A missing key is a normal answer
    // and not an error in the log, so Errors stays empty and a script may still replace it.
    if (b == m_objects.end() || b->second.find(object) == b->second.end()) {
        *status = 404;
        *body = "NoSuchKey";
        e->reply = *body;
        return;
    }
    *status = 200;
    *objectBytes = b->second[object].bytes;
    e->fileSize = (*objectBytes)->size();
}

// ---------------------------------------------------------------- square

void CloudSrv::HandleSquare(const Request& req, const std::string& rest, Entry* e, int* status,
                            std::string* body) {
    const std::string self = m_bind + ":" + std::to_string(m_port);
    if (req.method != "POST" && e->error.empty()) e->error = "method";
    CheckHeaders(req.headers,
                 {{"Accept", "*/*"},
                  {"Accept-Language", "zh-CN"},
                  {"Content-Length", "\x01"},
                  {"Content-Type", "\x01"},
                  {"Host", self},
                  {"User-Agent", "Moblie APP"}},
                 &e->error);
    std::vector<std::string> args = Split(rest, '&');
    // The rest of the path must have the form "id&milliseconds&signature"; an empty field or a
    // further '&' is refused.
    if (e->error.empty() && (args.size() != 3 || args[0].empty() || !AllDigits(args[1])))
        e->error = "path arguments";
    if (!e->error.empty()) return;
    const long long ms = atoll(args[1].c_str());
    // The time is in milliseconds and may be five minutes off to either side.
    if (std::llabs(ms / 1000 - NowSeconds()) > 5 * 60) {
        e->error = "signing time off the wall clock";
        return;
    }
    // The signature is computed again from the first argument and the time, so changing either one
    // makes it fail.
    if (websrv::SignText(m_secrets.signPrefix1, m_secrets.signModulus1, ms, args[0]) != args[2]) {
        e->error = "signature";
        return;
    }
    std::vector<SPart> parts;
    if (!ParseMultipart(req.Header("Content-Type"), req.body, &parts, &e->error)) return;
    std::vector<std::string> names;
    for (const SPart& p : parts) {
        names.push_back(p.name);
        e->members.emplace_back(p.name, p.data);
        // No part may be a file. The loop goes on all the same, so that all parts reach the log.
        if (!p.fileName.empty()) e->error = "file part";
    }
    if (e->error.empty() &&
        names != std::vector<std::string>{"po.url", "po.imageUrl", "po.title", "po.location",
                                          "po.description", "po.category_id", "po.style"})
        e->error = "form parts";
    if (!e->error.empty()) return;

    // The video and picture must be objects of the store.
    auto stored = [&](const std::string& url) {
        const std::string pre = "http://";
        size_t slash = url.find('/', pre.size());
        if (url.compare(0, pre.size(), pre) != 0 || slash == std::string::npos) return false;
        const std::string host = url.substr(pre.size(), slash - pre.size());
        const std::string suffix = "." + m_secrets.kssHost;
        if (host.size() <= suffix.size() ||
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        const std::string bucket = host.substr(0, host.size() - suffix.size());
        // Locks for each look-up, so the check must not be called while m_mu is held; the branch
        // that publishes locks after both calls.
        std::lock_guard<std::mutex> g(m_mu);
        auto b = m_objects.find(bucket);
        return b != m_objects.end() && b->second.count(url.substr(slash + 1)) != 0;
    };
    std::string reply;
    // A missing object is the service's own answer, with HTTP status 200 and its code in the text.
    // It is not an error in the log, and nothing is published.
    if (!stored(parts[0].data) || !stored(parts[1].data)) {
        reply = "{\"code\":10004,\"msg\":\"no such video or picture\"}";
    } else {
        std::lock_guard<std::mutex> g(m_mu);
        // The entry is added before the address is made, so the number in it starts at 1. The
        // order of the values follows the part names checked above.
        m_published.push_back({args[0], parts[0].data, parts[1].data, parts[2].data, parts[3].data,
                               parts[4].data, parts[5].data, parts[6].data});
        // The service writes '/' as "\/" in its texts.
        reply = "{\"code\":10001,\"msg\":\"ok\",\"url\":\"http:\\/\\/" + self + "\\/square\\/video\\/" +
                std::to_string(m_published.size()) + "\"}";
    }
    e->reply = reply;
    *status = 200;
    *body = websrv::Base64(reply);
}

// ---------------------------------------------------------------- store

void CloudSrv::AddDevice(const std::string& uuid, const std::string& cssCode, const std::string& bucket) {
    // Sets the code and the bucket alone; streams and segments added earlier stay. An empty
    // |bucket| means the common one.
    std::lock_guard<std::mutex> g(m_mu);
    Device& d = m_devices[uuid];
    d.code = cssCode;
    d.bucket = bucket;
}

void CloudSrv::AddStream(const std::string& uuid, const std::string& name, const std::string& mark,
                         const std::vector<std::string>& days) {
    // An unknown device is created without a code, and HandleCss refuses it as unknown until
    // AddDevice gives it one. The mark is overwritten, while days already listed are not added
    // again.
    std::lock_guard<std::mutex> g(m_mu);
    auto& s = m_devices[uuid].streams[name];
    s.first = mark;
    for (const std::string& d : days)
        if (std::find(s.second.begin(), s.second.end(), d) == s.second.end()) s.second.push_back(d);
}

void CloudSrv::AddSegment(const std::string& uuid, const std::string& stream, const std::string& mark,
                          const std::string& day, const Segment& segment) {
    // AddStream locks m_mu itself. It must run before the lock below, since std::mutex cannot be
    // locked twice by one thread.
    AddStream(uuid, stream, mark, {day});
    std::lock_guard<std::mutex> g(m_mu);
    Device& dev = m_devices[uuid];
    dev.segments[stream + "|" + day].push_back(segment);
    // The bucket is chosen now, so AddDevice must come first when the device has a bucket of its
    // own.
    const std::string bucket = dev.bucket.empty() ? m_secrets.bucket : dev.bucket;
    cJSON* list = cJSON_CreateArray();
    // An entry that is not "hh-mm-ss" is listed but gets no object. A test can use this to offer a
    // list with a bad entry.
    for (const auto& f : segment.files) {
        cJSON_AddItemToArray(list, cJSON_CreateString(f.first.c_str()));
        const std::string object = FileObject(uuid, stream, mark, day, segment.id, f.first);
        if (!object.empty()) m_objects[bucket][object].bytes = std::make_shared<const std::string>(f.second);
    }
    // The list is itself an object, a JSON array such as ["10-20-30"], which the client fetches
    // like a recording.
    m_objects[bucket][ListObject(uuid, stream, mark, day, segment.id)].bytes =
        std::make_shared<const std::string>(JsonText(list));
    cJSON_Delete(list);
}

void CloudSrv::PutObject(const std::string& bucket, const std::string& key, const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_mu);
    // Replaces the bytes by a new block, so a send in progress goes on with the old one. The
    // content type and file name of an earlier upload stay.
    m_objects[bucket][key].bytes = std::make_shared<const std::string>(bytes);
}

bool CloudSrv::GetObject(const std::string& bucket, const std::string& key, Object* out) {
    std::lock_guard<std::mutex> g(m_mu);
    auto b = m_objects.find(bucket);
    if (b == m_objects.end()) return false;
    auto o = b->second.find(key);
    if (o == b->second.end()) return false;
    // The bytes are copied, so the result does not change with the store. With a null |out| this
    // just tells whether the object exists.
    if (out) *out = Object{*o->second.bytes, o->second.contentType, o->second.fileName};
    return true;
}

void CloudSrv::DeleteObject(const std::string& bucket, const std::string& key) {
    std::lock_guard<std::mutex> g(m_mu);
    auto b = m_objects.find(bucket);
    if (b != m_objects.end()) b->second.erase(key);
}

std::vector<std::string> CloudSrv::Keys(const std::string& bucket) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> out;
    auto b = m_objects.find(bucket);
    if (b != m_objects.end())
        for (const auto& o : b->second) out.push_back(o.first);
    return out;
}

void CloudSrv::HoldObject(const std::string& key) {
    // The hold goes by key alone, in any bucket, and lasts until ReleaseHeld. The object need not
    // exist yet.
    std::lock_guard<std::mutex> g(m_mu);
    m_held.push_back(key);
}

void CloudSrv::HoldCss(const std::string& cmd, const std::string& paramPart) {
    std::lock_guard<std::mutex> g(m_mu);
    m_heldCss.emplace_back(cmd, paramPart);
}

// |g| must hold m_mu. The wait gives it up, so other requests and the test can go on, and takes it
// again before returning. |held| runs under the lock and must not take it. Requests that need not
// wait are not counted in m_heldNow.
void CloudSrv::WaitWhileHeld(std::unique_lock<std::mutex>& g, const std::function<bool()>& held) {
    if (!held()) return;
    ++m_heldNow;
    m_cv.notify_all();
    m_cv.wait(g, [&] { return m_stop || !held(); });
    --m_heldNow;
}

void CloudSrv::ReleaseHeld() {
    {
        // Ends all holds at once. The waiting handlers test their condition again after the
        // notification and find it false.
        std::lock_guard<std::mutex> g(m_mu);
        m_held.clear();
        m_heldCss.clear();
    }
    m_cv.notify_all();
}

int CloudSrv::HeldNow() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_heldNow;
}

std::vector<Published> CloudSrv::PublishedVideos() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_published;
}

// ---------------------------------------------------------------- scripting and log

void CloudSrv::Script(const std::string& name, const Scripted& s) {
    // Scripts queue up per name and each serves one request, in the order given. The names are
    // those Handle looks up: "v940", "upload", "get", the CFS target or the CSS command.
    std::lock_guard<std::mutex> g(m_mu);
    m_scripts[name].push_back(s);
}

bool CloudSrv::TakeScript(const std::string& name, Scripted* s) {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_scripts.find(name);
    if (it == m_scripts.end() || it->second.empty()) return false;
    *s = it->second.front();
    it->second.pop_front();
    return true;
}

void CloudSrv::SetLogFile(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mu);
    m_logPath = path;
}

void CloudSrv::Record(const Entry& e) {
    std::lock_guard<std::mutex> g(m_mu);
    m_log.push_back(e);
    if (!m_logPath.empty()) {
        // Opened and closed for each entry, so the line is in the file while the server still
        // runs. m_mu is held meanwhile, which keeps lines of parallel requests apart. A file that
        // cannot be opened is passed over; the log in memory is kept anyway.
        if (FILE* f = fopen(m_logPath.c_str(), "a")) {
            std::string line = "{\"kind\":" + Quote(e.kind) + ",\"name\":" + Quote(e.name) +
                               ",\"line\":" + Quote(e.line) + ",\"status\":" + std::to_string(e.status) +
                               ",\"error\":" + Quote(e.error) +
                               (e.fileSha256.empty() ? "" : ",\"sha256\":" + Quote(e.fileSha256)) + "}\n";
            fputs(line.c_str(), f);
            fclose(f);
        }
    }
    // Wakes WaitRequests, which compares the length of the log.
    m_cv.notify_all();
}

std::vector<Entry> CloudSrv::Log() {
    // Returns a copy, which stays as it is while further requests are logged.
    std::lock_guard<std::mutex> g(m_mu);
    return m_log;
}

std::vector<Entry> CloudSrv::Log(const std::string& kind) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<Entry> out;
    for (const Entry& e : m_log)
        if (e.kind == kind) out.push_back(e);
    return out;
}

// One line per refused request, such as "cfs cfs_sig: policy expired". An empty result means that
// every logged request passed its checks.
std::vector<std::string> CloudSrv::Errors() {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> out;
    for (const Entry& e : m_log)
        if (!e.error.empty()) out.push_back(e.kind + " " + e.name + ": " + e.error);
    return out;
}

bool CloudSrv::WaitRequests(size_t n, int timeoutMs) {
    // |n| counts all requests since the object was made, not since this call, so a test that waits
    // for more must add those already logged. False means the time ran out.
    std::unique_lock<std::mutex> g(m_mu);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_log.size() >= n; });
}

int CloudSrv::MaxInFlight() const {
    // The highest count so far. Start does not set it back, so it spans a restart of the same
    // object.
    std::lock_guard<std::mutex> g(m_mu);
    return m_maxInFlight;
}

}  // namespace cloudsrv
