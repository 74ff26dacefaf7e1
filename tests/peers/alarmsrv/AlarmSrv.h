// alarmsrv: the cloud's alarm centre, its alarm long-poll server and its
// alarm-picture server, one loopback port each.
//
//   POST http://host:port/   {"AlarmCenter":{"Header":{"Version":"1.0",
//                            "TerminalType":"Camera","CSeq":"1","MessageType":
//                            "MSG_ALARM_SUBSCRIBE_REQ" | "MSG_ALARM_UNSUBSCRIBE_REQ"
//                            | "MSG_ALARM_QUERY_REQ"},"Body":{...}}}
//   GET /subscribe?token=T HTTP/1.1 + Host: <host>:<poll port>   (long poll)
//   GET http://host:port/download/<pms code>/<serial>/<id>.jpeg[_176x144.jpeg]
//
// Every alarm-centre request is checked strictly: request line, exact header
// set in byte order of names, body length, the body being the formatted JSON
// print, the envelope's members and their order, the body's members, the
// device's PMS code (from the code source) and a non-empty token; refused
// requests are answered 400 and logged with the reason. Subscriptions and
// stored alarms are kept per serial. The long-poll server checks the
// subscription request byte for byte (the Host line names the port the
// client was told), keeps the connection open and writes what the test
// pushes: whole replies, several in one write, bytes split anywhere,
// oversize or malformed replies; it can close the connections, stop and
// start again on the same port. The picture server checks the code and the
// serial and serves the picture or thumbnail file; scripted answers give a
// delay, a 404 or a drop.
//
// This is the server side: it shares no code with the SDK.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MiniHttp.h"

namespace alarmsrv {

// A scripted answer of the alarm centre or the picture server, used once.
struct Scripted {
    int delayMs = 0;    // real time before the answer
    bool hold = false;  // the answer waits for Release (or the server's stop)
    bool drop = false;  // close without an answer
    bool raw = false;   // |body| is sent as it stands
    std::string body;
    bool noErrorNum = false;  // a JSON answer without ErrorNum
    int errorNum = 200;
    int status = 200;
    int cutAfter = -1;  // a picture answer whose connection closes after this many body bytes
};

// One request as received and judged.
struct Entry {
    std::string kind;  // "subscribe", "unsubscribe", "query", "picture", "poll", "unknown"
    std::string line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::pair<std::string, std::string>> members;  // of "Body"
    std::string error;                                         // "" when accepted
    std::chrono::steady_clock::time_point at;
};

// A stored alarm (the element the query answers).
struct Alarm {
    std::string id, msg, time = "2026-12-14 10:00:00", event = "MotionDetect:1234", channel = "00",
                         status = "Start";
};

class AlarmSrv {
public:
    using CodeSource = std::function<std::string(const std::string& serial)>;

    explicit AlarmSrv(std::string bindAddr = "127.0.0.1");
    ~AlarmSrv();
    AlarmSrv(const AlarmSrv&) = delete;
    AlarmSrv& operator=(const AlarmSrv&) = delete;

    // Starts the three servers on free ports.
    bool Start();
    void Stop();
    int CenterPort() const { return m_center->Port(); }
    int PollPort() const { return m_pollPort; }
    int PicturePort() const { return m_picture->Port(); }
    const std::string& Host() const { return m_bind; }

    // ---- alarm centre ----
    void SetCodeSource(CodeSource source);
    void AddAlarm(const std::string& serial, const Alarm& a);
    // Tokens subscribed to a serial.
    std::set<std::string> Subscribers(const std::string& serial);
    void ScriptCenter(const Scripted& s);
    // Lets the answers held at this moment go (see Scripted::hold).
    void Release();
    // With |all|, a query for 0 alarms answers every alarm from its offset
    // on (the application asks for 0); otherwise it answers none.
    void SetZeroNumberAnswersAll(bool all);

    // ---- picture server ----
    // Files served for the full picture and the thumbnail.
    void SetPictures(const std::string& full, const std::string& thumb);
    void ScriptPicture(const Scripted& s);
    void StopPicture();

    // ---- long poll ----
    // The port the client names in its Host line (default: the bound one).
    void SetPollHostPort(int port) { m_pollHostPort = port; }
    // Stops accepting and closes every connection; StartPoll binds the same port again.
    void StopPoll();
    bool StartPoll();
    // Closes the open connections (the server keeps listening).
    void ClosePollConnections();
    // Connections that sent a valid subscription and are open.
    int Subscribed();
    // Open connections, subscribed or not.
    int Connections();
    // Waits (real time) until |n| subscriptions were made in all.
    bool WaitSubscriptions(size_t n, int timeoutMs = 15000);
    // Writes |bytes| to every subscribed connection; the count written to.
    int Push(const std::string& bytes);
    // A whole alarm reply: status line, Content-Length and |body|.
    static std::string Reply(const std::string& body);
    // The JSON body of a live alarm.
    static std::string AlarmBody(const std::string& serial, const std::string& code, const Alarm& a);

    // ---- log ----
    std::vector<Entry> Log();
    std::vector<Entry> Log(const std::string& kind);
    std::vector<std::string> Errors();
    bool WaitRequests(const std::string& kind, size_t n, int timeoutMs = 15000);

private:
    struct PollConn {
        int fd = -1;
        bool subscribed = false;
        std::string token;
    };
    void HandleCenter(minihttp::Conn& conn, const minihttp::Request& req);
    void HandlePicture(minihttp::Conn& conn, const minihttp::Request& req);
    void PollAccept();
    void PollServe(std::shared_ptr<PollConn> c);
    bool TakeScript(std::deque<Scripted>& q, Scripted* s);
    void Record(const Entry& e);

    std::string m_bind;
    std::unique_ptr<minihttp::Server> m_center;
    std::unique_ptr<minihttp::Server> m_picture;
    std::mutex m_mu;
    std::condition_variable m_cv;
    CodeSource m_codes;
    std::map<std::string, std::vector<Alarm>> m_alarms;
    std::map<std::string, std::set<std::string>> m_subs;
    std::deque<Scripted> m_centerScripts, m_pictureScripts;
    int m_releases = 0;
    bool m_zeroAll = false;
    std::string m_full, m_thumb;
    std::vector<Entry> m_log;

    int m_pollPort = 0;
    int m_pollHostPort = 0;
    int m_pollListen = -1;
    std::thread m_pollThread;
    std::vector<std::thread> m_pollConnThreads;
    std::vector<std::shared_ptr<PollConn>> m_pollConns;
    size_t m_subscriptions = 0;
    std::atomic<bool> m_pollStop{false};
};

}  // namespace alarmsrv
