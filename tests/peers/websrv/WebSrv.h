// websrv: the emulated account web server, device-list server and square
// server on one loopback port.
//
//   POST /api/app.php?action=<name>          account web server: form body
//                                            data=<JSON of strings>, JSON reply
//   POST http://host:port/webservice/c9xx/…  device-list server: signed calls,
//                                            multipart forms, Base64 JSON reply
//   POST /acquery/v1/<time>/<sig>.rs         device-list server's auth-code
//                                            query: form body, percent-encoded
//                                            JSON reply
//   GET|POST http://host:port/webservice/{v9xx,p8xx}/… and GET
//   /webservice/v927|v928/…                  square and album server
//   POST http://host:port/jni/pvcchecker.jsp?code=…   product-code check
//
// Every request is checked strictly before it is served: the request line's
// form, the exact header set and values (in byte order of their names), the
// body's length, the members of the account JSON and their order, the time
// and token, the path arguments, the form parts and their order, and the
// signatures, recomputed here from the shared secrets with OpenSSL's MD5
// and a signing time within 5 minutes of the wall clock. A request that
// fails a check is answered with status 400 and logged with the reason; a
// device-list call whose signature does not match the account's password
// (a wrong password) is answered code 10003 as well.
//
// A small store of users, devices, auth codes, verification codes, albums
// and published devices answers what is not scripted; scripted replies (per
// action or call code) give any code, extra members, a raw or malformed
// body, a delay or a dropped connection. Every request is logged (in memory
// and, when set, as JSON lines to a file).
//
// This is the server side: it shares no code with the SDK.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace minihttp {
class Conn;
class Server;
}  // namespace minihttp

namespace websrv {

// The values both sides of the signatures and tokens share.
struct Secrets {
    std::string signPrefix1;  // square and album calls
    int signModulus1 = 1;
    std::string signPrefix2;  // device-list and account web-service calls
    int signModulus2 = 1;
    int scrambleModulus = 1;  // ".rs" requests
    std::string tokenKey;     // time token of the account requests
    int tokenPos = 0;
};

struct Device {
    std::string mac, name, username, password, ip, port = "34567", type = "0";
    std::string dss, pms, alc, css, tps, p2p;
    bool portAsNumber = false;  // list "port" as a JSON number
};

struct User {
    std::string name, password, userId, phone, email;
};

// A scripted answer, used once by the next request of its action or call.
struct Scripted {
    int code = 10001;
    bool noCode = false;  // leave "code" out
    std::string members;  // further JSON members, e.g. "\"data\":\"x\""
    bool raw = false;     // send |body| exactly (no Base64, no JSON)
    std::string body;
    int status = 200;
    int delayMs = 0;        // real time before the reply
    bool drop = false;      // close the connection without a reply
    bool truncate = false;  // announce the length, send half, close
};

// One request as received and judged.
struct Entry {
    std::string kind;  // "app", "web", "rs", "square", "check", "page", "unknown"
    std::string name;  // action, call code, "acquery" or "pvcchecker"
    std::string line;  // request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> args;                             // path arguments, percent-decoded
    std::vector<std::pair<std::string, std::string>> members;  // "extend.x" for extend members
    std::vector<std::pair<std::string, std::string>> parts;    // form parts (file parts: their bytes)
    std::vector<std::string> partFiles;                        // file name of each part ("" for text)
    std::string body;                                          // the raw body
    std::string error;                                         // "" when accepted
    int code = 0;                                              // code answered (JSON replies)
    std::string reply;                                         // the reply body before encoding
};

class WebSrv {
public:
    explicit WebSrv(Secrets secrets, std::string bindAddr = "127.0.0.1", int port = 0);
    ~WebSrv();
    WebSrv(const WebSrv&) = delete;
    WebSrv& operator=(const WebSrv&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }
    const std::string& Host() const { return m_bind; }

    // ---- store ----
    void AddUser(const User& u);
    bool GetUser(const std::string& name, User* out);
    // Takes the account web-service calls (c9311, c933, c934) of a client
    // that logged in through the legacy info server: an empty user id, the
    // signature over the name and password alone.
    void SetLegacyLogins(bool on);
    bool LegacyLogins();
    void AddDevice(const std::string& user, const Device& d);
    std::vector<Device> Devices(const std::string& user);
    // Auth codes of a device not in any list (c9311, ".rs", c933/c934).
    void SetCodes(const Device& codes);
    // The device's current code of a service ("dss", "pms", "alc", "css",
    // "tps", "p2p"); "" when the device or the code is unknown.
    std::string Code(const std::string& mac, const std::string& service);
    // The verification code the server sends to every phone and e-mail.
    void SetVerifyCode(const std::string& code);
    void AddProductCode(const std::string& code);
    // Square: devices that v931 registered.
    void RegisterSquareDevice(const std::string& serial);
    // Square pages: a GET of |path| (its query left out) is answered with
    // |body| (request kind "page", name the path).
    void SetPage(const std::string& path, const std::string& body);
    // Square: v934's answer for |serial|, once set: "url" = |streamUrl| and
    // "data" = the text "[" + |recordJson| + "]" (the record wrapped in one
    // character at each end). Without one, v934 answers as before.
    void SetPlayRecord(const std::string& serial, const std::string& recordJson,
                       const std::string& streamUrl);
    // sys_login: on success "data" is this text (its "/" sent as "\/" and its
    // quotes escaped) instead of the user id, once set.
    void SetLoginData(const std::string& text);

    // Albums: one of |owner| (the user name as the square calls name it)
    // with this cover path and update time; returns its id.
    std::string AddAlbum(const std::string& owner, const std::string& name, const std::string& coverPic,
                         long long updateMs);

    // Uploads: a photo of album |albumId| (its "imageUrl" path, title,
    // description, location, update time and counters); returns its id.
    struct PhotoInfo {
        std::string imageUrl, title, description, location;
        long long updateMs = 0;
        long long reportQuantity = 0, praiseQuantity = 0, reviewQuantity = 0;
    };
    std::string AddPhoto(const std::string& albumId, const PhotoInfo& info);
    // A short video of |owner| (v936 lists it; v937 edits and v938 deletes
    // it by id); "updateTime" is sent as the text |updateTime|.
    struct VideoInfo {
        std::string title, description, style, updateTime, imageUrl, url;
        long long praiseQuantity = 0, playQuantity = 0, reviewQuantity = 0;
    };
    std::string AddVideo(const std::string& owner, const VideoInfo& info);
    // The photos of an album as stored now (id, info), in upload order.
    std::vector<std::pair<std::string, PhotoInfo>> Photos(const std::string& albumId);
    // The videos of |owner| as stored now (id, info).
    std::vector<std::pair<std::string, VideoInfo>> Videos(const std::string& owner);
    // Albums, photos and videos from a JSON file (websrv --uploads): {"albums":
    // [{"owner", "name", "coverPic", "updateTime", "photos": [{"imageUrl",
    // "title", "description", "location", "updateTime", "reportQuantity",
    // "praiseQuantity", "reviewQuantity"}]}], "videos": [{"owner", "title",
    // "description", "updateTime", "imageUrl", "url", "praiseQuantity",
    // "playQuantity", "reviewQuantity"}]}; false when it is not such JSON.
    bool LoadUploads(const std::string& json);

    // ---- scripting ----
    void Script(const std::string& name, const Scripted& s);
    // Requests named |name| are judged and logged as usual, but their replies
    // wait until Release(name) (or Stop): a test can look at the client while
    // its request is unanswered.
    void Hold(const std::string& name);
    void Release(const std::string& name);

    // ---- log ----
    void SetLogFile(const std::string& path);
    std::vector<Entry> Log();
    std::vector<Entry> Log(const std::string& name);
    // Reasons of every refused request.
    std::vector<std::string> Errors();
    bool WaitRequests(size_t n, int timeoutMs = 15000);
    // Most requests being served at the same time so far.
    int MaxInFlight() const { return m_maxInFlight.load(); }
    int InFlight() const { return m_inFlight.load(); }

private:
    struct Request;
    void Handle(minihttp::Conn& conn, Request& req);

    void CheckHeaders(const Request& req, const std::vector<std::pair<std::string, std::string>>& want,
                      Entry* e);
    bool CheckTime(long long ms, Entry* e);
    void ParseMultipart(const Request& req, Entry* e);

    void HandleApp(const Request& req, const std::string& action, Entry* e, std::string* reply);
    void HandleWeb(const Request& req, const std::string& code, const std::vector<std::string>& raw, Entry* e,
                   std::string* reply);
    void HandleRs(const Request& req, const std::string& rest, Entry* e, std::string* reply);
    void HandleSquare(const Request& req, const std::string& code, const std::vector<std::string>& raw,
                      bool pathOnly, Entry* e, std::string* reply);

    // Store behaviour: the JSON reply (without code when |code| is set).
    std::string AppBehaviour(const std::string& action, const std::map<std::string, std::string>& m,
                             int* code);
    std::string WebBehaviour(const std::string& code, const std::vector<std::string>& args, const Entry& e,
                             int* result);
    std::string SquareBehaviour(const std::string& call, const std::vector<std::string>& args, const Entry& e,
                                int* result);
    std::string CodesJson(const Device& d) const;
    Device* FindDevice(const std::string& mac);

    bool TakeScript(const std::string& name, Scripted* s);
    bool HasPage(const std::string& path);
    void Record(const Entry& e);

    Secrets m_secrets;
    std::string m_bind;
    int m_port;
    bool m_stop = false;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};

    std::mutex m_mu;
    std::condition_variable m_cv;
    std::set<std::string> m_held;
    std::map<std::string, User> m_users;
    bool m_legacyLogins = false;
    std::map<std::string, std::vector<Device>> m_devices;  // by user name
    std::map<std::string, Device> m_codes;                 // by mac
    std::string m_verifyCode = "135790";
    std::map<std::string, std::string> m_issued;  // phone or e-mail -> code sent
    std::vector<std::string> m_productCodes;
    std::vector<std::string> m_squareDevices;  // registered
    std::vector<std::string> m_public, m_shared;
    std::vector<std::pair<std::string, std::string>> m_comments;  // item, text
    struct Album {
        std::string id, name, location, description, style, owner;
        std::string coverPic;    // set by a photo sent with "coverPic" 1
        long long updateMs = 0;  // creation, then the last photo
    };
    struct Photo {
        std::string id, album, title, location, description, fileName;
        size_t size = 0;
        PhotoInfo extra;  // imageUrl, update time and counters
    };
    struct Video {
        std::string id, owner;
        VideoInfo info;
    };
    std::vector<Video> m_videos;
    std::vector<Album> m_albums;
    // Square videos: user, url, imageUrl, title, location, description.
    std::vector<std::vector<std::string>> m_squareVideos;
    std::vector<Photo> m_photos;
    int m_nextId = 100;
    std::map<std::string, std::deque<Scripted>> m_scripts;
    std::vector<Entry> m_log;
    std::string m_logPath;

    std::map<std::string, std::string> m_pages;                                // by path
    std::map<std::string, std::pair<std::string, std::string>> m_playRecords;  // serial -> record, url
    std::string m_loginData;
    // Last, so that it stops before the state its handlers use goes.
    std::unique_ptr<minihttp::Server> m_server;
};

// Signature helpers of the server side (own code over OpenSSL's MD5).
std::string Md5Hex(const std::string& data);
void PositionRule(std::string& s, int m);
std::string SignText(const std::string& prefix, int modulus, long long ms, const std::string& text);
std::string RsSign(const std::string& timeText, int scrambleModulus);
std::string TimeToken(const std::string& timeText, const std::string& key, int pos);
std::string Base64(const std::string& bytes);
std::string PercentDecode(const std::string& s, bool plusIsSpace);
std::string PercentEncodeAll(const std::string& s);

}  // namespace websrv
