// statussrv: the cloud's three status servers (peer-to-peer, relay (TPS) and
// DSS media) and the configuration server's DNS service, one loopback port
// each.
//
//   POST http://host:port/   {"StatusProtocol":{"Header":{...,"MessageType":
//                            "MSG_STATUS_MULTIQUERY_REQ"},"Body":[{"SerialNumber",
//                            "AuthCode"?},...]}}  -> one element per serial
//   POST http://host:port/   {"CfgProtocol":{"Header":{...,"MessageType":
//                            "MSG_ZV_DNS_MULTIQUERY_REQ"},"Body":{"DomainName",
//                            "OemID"?,"Deviceinfo":[{"SerialNumber"},...]}}}
//
// Every request is checked strictly: the request line (absolute target
// naming this server), the exact header set and values in byte order of
// their names, the body's length, the body being the client's formatted
// JSON print, and its members and their order. A request that fails a check
// is answered with status 400 and logged with the reason.
//
// Statuses are kept per serial for each status server; a serial not set
// answers "Offline". The TPS and DSS servers want each device's auth code of
// their service: the code source (for tests: the emulated account service's
// codes) says which is right; a wrong code answers "NotAllowed", a missing
// one is refused. The P2P server wants no code. The DNS service answers the
// address set for a domain and serial, else "Not Found".
//
// Scripted answers (per server, used once each by its next request) give a
// delay, a hold until the test releases it, silence until the client gives
// up, a dropped connection, a raw or
// malformed body, another ErrorNum or HTTP status. A server can be stopped
// and started again on the same port. Every request is logged (in memory
// and, when set, as JSON lines to a file).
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
#include <vector>

#include "MiniHttp.h"

namespace statussrv {

enum Role { kP2P = 0, kTps = 1, kDss = 2, kDns = 3, kRoleCount = 4 };

// What a status server answers for one serial.
struct DevState {
    std::string status = "Online";  // the "Status" word
    std::string serverIp;           // "ServerIP"
    int serverPort = 0;             // "ServerPort"
    int natType = 0;                // "NatType" (P2P and TPS)
    std::string streamStatus;       // "StreamStatus" (DSS)
    bool omit = false;              // left out of the answer
};

// A scripted answer.
struct Scripted {
    int delayMs = 0;      // real time before the answer
    bool silent = false;  // no answer; the connection stays open until the client closes it
    bool drop = false;    // the connection is closed without an answer
    bool hold = false;    // the answer waits for Release (or the server's stop)
    bool raw = false;     // |body| is sent as it stands
    std::string body;
    int errorNum = 200;  // ErrorNum of a generated answer
    int status = 200;    // HTTP status
};

// One request as received and judged.
struct Entry {
    Role role = kP2P;
    std::string line;  // request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> serials;
    std::vector<std::string> codes;  // the AuthCode of each serial, "<none>" when absent
    std::string domain;              // DNS
    std::string oemId;               // DNS, "<none>" when absent
    std::string error;               // "" when accepted
    std::string reply;               // the answer's body
};

const char* RoleName(Role role);

class StatusSrv {
public:
    // The right auth code of a serial for the TPS or DSS server; "" when the
    // account service has none.
    using CodeSource = std::function<std::string(const std::string& serial, Role role)>;

    explicit StatusSrv(std::string bindAddr = "127.0.0.1");
    ~StatusSrv();
    StatusSrv(const StatusSrv&) = delete;
    StatusSrv& operator=(const StatusSrv&) = delete;

    // Starts the four servers on free ports.
    bool Start();
    void Stop();
    // One server: stopped (open connections closed) and started again on
    // the same port.
    void StopRole(Role role);
    bool StartRole(Role role);
    int Port(Role role) const;
    const std::string& Host() const { return m_bind; }

    void SetCodeSource(CodeSource source);
    void SetStatus(Role role, const std::string& serial, const DevState& state);
    // The same state for every serial not set.
    void SetDefault(Role role, const DevState& state);
    // The DNS answer of a serial within a domain.
    void SetDns(const std::string& domain, const std::string& serial, const std::string& address);
    // The word answered for serials the DNS does not know ("Not Found").
    void SetDnsNotFoundText(const std::string& text);
    void Script(Role role, const Scripted& s);

    void SetLogFile(const std::string& path);
    std::vector<Entry> Log();
    std::vector<Entry> Log(Role role);
    std::vector<std::string> Errors();
    int Count(Role role);
    // Waits (real time) until |role| got |n| requests.
    bool WaitRequests(Role role, size_t n, int timeoutMs = 15000);
    // Requests being served now (a silent, delayed or held answer counts).
    int InFlight(Role role);
    // Lets the held answers of |role| go.
    void Release(Role role);

private:
    void Handle(Role role, minihttp::Conn& conn, const minihttp::Request& req);
    void CheckRequest(Role role, const minihttp::Request& req, Entry* e);
    std::string StatusAnswer(Role role, const Entry& e, int errorNum);
    std::string DnsAnswer(const Entry& e, int errorNum);
    bool TakeScript(Role role, Scripted* s);
    void Record(const Entry& e);

    std::string m_bind;
    std::unique_ptr<minihttp::Server> m_servers[kRoleCount];
    std::mutex m_mu;
    std::condition_variable m_cv;
    CodeSource m_codes;
    std::map<std::string, DevState> m_states[kRoleCount];
    DevState m_default[kRoleCount];
    bool m_hasDefault[kRoleCount] = {};
    std::map<std::string, std::map<std::string, std::string>> m_dns;  // domain -> serial -> address
    std::string m_notFound = "Not Found";
    std::deque<Scripted> m_scripts[kRoleCount];
    std::vector<Entry> m_log;
    int m_inFlight[kRoleCount] = {};
    int m_releases[kRoleCount] = {};
    std::string m_logPath;
};

}  // namespace statussrv
