// cloudsrv: the emulated cloud-storage services on one loopback port.
//
//   GET /list, GET /sig                  access server (CSS): JSON commands
//                                        {"uuid","auth","cmd","date","param"}
//   GET http://host:port/cfs_info|cfs_sig   file-storage server (CFS): JSON
//                                        commands {"uuid","auth","date","cmd","param"}
//   POST / and GET /<object> with Host "<bucket>.<kssHost>"
//                                        object store (KSS): form uploads and
//                                        object reads
//   POST http://host:port/webservice/v940/<user>&<ms>&<sig>
//                                        video square: publication of an
//                                        uploaded video, Base64 JSON reply
//
// Every request is checked strictly before it is served, and refused (400
// for a malformed request, 403 for a wrong credential or signature) with the
// reason logged:
//   - CSS: the exact header set, the members and their order, a known
//     device, a date within 15 minutes of the wall clock, and the HMAC-SHA1
//     "auth" recomputed here with the device's CSS code; the six commands
//     css_list_stream, css_list_date, css_list_seg, css_sig_location,
//     css_sig_common and css_sig_get with their parameters;
//   - CFS: the header set and member order, "uuid" and "auth" equal to the
//     application credential, "cmd" matching the target, the info request's
//     date text (its own day-name table, a 30-character date cut by one) and
//     policies that decode and have not expired; the policy signature is an
//     HMAC-SHA1 under a secret of the server;
//   - object store: the bucket from Host; a GET needs the authorization CSS
//     issued for that bucket, object and Date (within 15 minutes); a POST
//     needs the parts key, acl, KSSAccessKeyId, Policy, Signature and file in
//     that order, a policy that decodes, has not expired and names the
//     bucket, "public-read" and a key prefix, the key under that prefix, the
//     access key, and the Signature CFS issued for the policy. An accepted
//     upload is answered 200 and stored;
//   - square v940: the header set, the signature of the user text recomputed
//     from the shared secret (within 5 minutes), the seven parts in order,
//     and video and picture URLs naming stored objects.
//
// Connections are kept open for the next request (HTTP/1.1 keep-alive) unless
// the client sends "Connection: close".
//
// The store holds devices (CSS codes, buckets, streams with their days and
// the segments of a day) and objects (some may be held: stalled); AddSegment adds a day's segment with
// its file list object and its recording files. Scripted replies (by
// command, "cfs_info", "cfs_sig", "upload", "get" or "v940") give any status
// or body. Every request is logged in memory and, when set, as JSON lines.
//
// This is the server side: it shares no code with the SDK.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct cJSON;

namespace minihttp {
class Conn;
class Server;
}  // namespace minihttp

namespace cloudsrv {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Secrets {
    std::string cfsCredential = "3c1f8b27e6d9a5f2";  // "uuid" and "auth" of CFS commands
    std::string cfsSecret = "cfs-policy-key-71";     // signs upload policies (server only)
    std::string storeSecret = "kss-store-key-24";    // object GET authorizations (server only)
    std::string accessKey = "KSSAK7F3B2019";         // "kss_accesskey"
    std::string bucket = "brindle-media";            // "kss_bucket", and the devices' default bucket
    std::string kssHost = "127.0.0.1";               // the store's host: Host is "<bucket>.<kssHost>"
    int kssPort = 0;                                 // "kss_port" (0: the server's own port)
    std::string signPrefix1 = "k7v2q9m4x1b8c3";      // square signatures
    int signModulus1 = 5;
};

// One recording segment of a day: id, begin and end ("hh-mm-ss"), and its
// files in list order (list entry "hh-mm-ss", bytes).
struct Segment {
    std::string id, begin, end;
    Pairs files;
};

struct Object {
    std::string bytes, contentType, fileName;
};

// A published square video.
struct Published {
    std::string user, url, imageUrl, title, location, description, categoryId, style;
};

// One request as received and judged.
struct Entry {
    std::string kind;  // "css", "cfs", "upload", "get", "square", "unknown"
    std::string name;  // command, CFS target, object key or "v940"
    std::string line;  // request line
    Pairs headers;
    Pairs members;        // JSON members (texts as sent; objects printed) or form parts
    std::string body;     // CSS/CFS/square bodies (not uploads)
    std::string param;    // CSS/CFS: the parameter as printed by the server
    std::string sigText;  // CSS: the string the server signed; CFS: the sigstring
    std::string fileName, contentType;
    size_t fileSize = 0;
    std::string error;  // "" when accepted
    int status = 0;
    std::string reply;       // reply body (square: before Base64)
    std::string fileSha256;  // upload: the file part's SHA-256, lower-case hex
};

// A scripted answer, used once by the next request of its name (after the
// request passed the checks).
struct Scripted {
    int status = 200;
    bool raw = false;  // send |body| exactly
    std::string body;
    int code = 10001;     // square: "code"
    bool noCode = false;  // square: leave "code" out
    std::string members;  // square: further JSON members
    bool drop = false;    // close without a reply
    int cutAfter = -1;    // close after this many bytes of the reply's body
    // Close the connection right after the whole reply, although the reply
    // says it stays open (as a server's idle time-out would close it).
    bool closeAfter = false;
    int delayMs = 0;  // real time before the reply
    // With delayMs: the reply goes as soon as this many requests are being
    // served at once (delayMs then only bounds the wait).
    int untilInFlight = 0;
};

class CloudSrv {
public:
    explicit CloudSrv(Secrets secrets = Secrets(), std::string bindAddr = "127.0.0.1", int port = 0);
    ~CloudSrv();
    CloudSrv(const CloudSrv&) = delete;
    CloudSrv& operator=(const CloudSrv&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }
    const std::string& Host() const { return m_bind; }
    const Secrets& GetSecrets() const { return m_secrets; }

    // ---- store ----
    // A device with its CSS code; its objects live in |bucket| (the
    // default bucket when empty).
    void AddDevice(const std::string& uuid, const std::string& cssCode, const std::string& bucket = "");
    // A stream of the device and the days it has recordings on.
    void AddStream(const std::string& uuid, const std::string& name, const std::string& mark,
                   const std::vector<std::string>& days);
    // A segment of |day| (adds the stream and the day): its file list object
    // "<uuid>_plt_<stream>_<mark>_<day>_seg=<id>.dat" (a JSON array of the
    // list entries) and one object per file
    // "<uuid>_css_<stream>_<mark>_<day>_seg=<id>_<hh>-<mm>_sec=<ss>.dat".
    void AddSegment(const std::string& uuid, const std::string& stream, const std::string& mark,
                    const std::string& day, const Segment& segment);
    void PutObject(const std::string& bucket, const std::string& key, const std::string& bytes);
    bool GetObject(const std::string& bucket, const std::string& key, Object* out);
    void DeleteObject(const std::string& bucket, const std::string& key);
    std::vector<std::string> Keys(const std::string& bucket);
    std::vector<Published> PublishedVideos();
    // A stalled object: authorised GETs of |key| are held (logged, not
    // answered) until ReleaseHeld or Stop.
    void HoldObject(const std::string& key);
    // Held CSS commands: |cmd| requests whose parameter holds |paramPart|
    // are answered only after ReleaseHeld or Stop.
    void HoldCss(const std::string& cmd, const std::string& paramPart);
    void ReleaseHeld();
    // GETs being held now.
    int HeldNow();

    // ---- what the services issue (for tests that build requests) ----
    std::string Authorization(const std::string& bucket, const std::string& object,
                              const std::string& date) const;
    std::string PolicySignature(const std::string& policy) const;

    // ---- scripting and log ----
    void Script(const std::string& name, const Scripted& s);
    void SetLogFile(const std::string& path);
    std::vector<Entry> Log();
    std::vector<Entry> Log(const std::string& kind);
    std::vector<std::string> Errors();
    bool WaitRequests(size_t n, int timeoutMs = 15000);
    // Most requests being read or served at the same time so far.
    int MaxInFlight() const;

private:
    struct Request;
    struct Device {
        std::string code, bucket;
        std::map<std::string, std::pair<std::string, std::vector<std::string>>>
            streams;                                           // name -> mark, days
        std::map<std::string, std::vector<Segment>> segments;  // "<stream>|<day>" -> segments
    };

    void Handle(minihttp::Conn& conn, Request& req);
    void HandleCss(const Request& req, Entry* e, int* status, std::string* body);
    void HandleCfs(const Request& req, const std::string& name, Entry* e, int* status, std::string* body);
    void HandleUpload(Request& req, const std::string& bucket, Entry* e, int* status, std::string* body);
    // A stored object's bytes go to |object| (shared, not copied); errors to |body|.
    void HandleGet(const Request& req, const std::string& bucket, Entry* e, int* status, std::string* body,
                   std::shared_ptr<const std::string>* object);
    void HandleSquare(const Request& req, const std::string& rest, Entry* e, int* status, std::string* body);
    int CssCommand(const std::string& uuid, const std::string& cmd, const cJSON* param, Entry* e,
                   std::string* reply);

    bool KnownBucket(const std::string& bucket);
    bool TakeScript(const std::string& name, Scripted* s);
    void Record(const Entry& e);

    Secrets m_secrets;
    std::string m_bind;
    int m_port;
    bool m_stop = false;
    int m_inFlight = 0;
    int m_maxInFlight = 0;

    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::map<std::string, Device> m_devices;
    // A stored object: its bytes are shared with the replies that send them
    // (a recording file runs to megabytes: a GET copies none of it).
    struct Stored {
        std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
        std::string contentType, fileName;
    };
    std::map<std::string, std::map<std::string, Stored>> m_objects;  // bucket -> key -> object
    std::vector<Published> m_published;
    std::vector<std::string> m_held;
    std::vector<std::pair<std::string, std::string>> m_heldCss;
    void WaitWhileHeld(std::unique_lock<std::mutex>& g, const std::function<bool()>& held);
    int m_heldNow = 0;
    std::map<std::string, std::deque<Scripted>> m_scripts;
    std::vector<Entry> m_log;
    std::string m_logPath;
    // Last, so that it stops before the state its handlers use goes.
    std::unique_ptr<minihttp::Server> m_server;
};

// Server-side helpers (own code over OpenSSL).
std::string HmacSha1Base64(const std::string& key, const std::string& data);
std::string Base64Decode(const std::string& text, bool* ok);
// "Day, DD Mon YYYY hh:mm:ss GMT" of |t| with three-letter day names, or
// with the file-storage table ("Tues", "Thur") cut to 29 characters.
std::string HttpDate(long long t, bool cfsTable);
// Reads such a date back (it must be exactly what HttpDate writes for its
// time); false when it is not one.
bool ParseHttpDate(const std::string& text, bool cfsTable, long long* t);

}  // namespace cloudsrv
