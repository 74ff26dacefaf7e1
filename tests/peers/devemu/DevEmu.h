// devemu: an emulated device that speaks the device protocol over TCP.
//
// It listens on a TCP port (default 34567; tests bind 127.0.0.1 port 0), reads
// 20-byte-header packets and answers them through one handler per device
// message id. Built in: login 1000, keep-alive 1006, configuration read 1042
// and write 1040. Tests script it directly through this class; shell users
// through the line-based control socket (see ControlHelp()). Also built in:
// the password change 1488, after which logins need the new password.
//
// This is the device side: it has its own framing and its own password check
// (MD5 from OpenSSL); of the SDK it shares only the message-id names of
// sdk/net/DevPtl.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/net/DevPtl.h"

namespace devemu {

// One received packet.
struct Packet {
    uint32_t session = 0;
    uint32_t seq = 0;
    uint8_t channel = 0;
    uint8_t endMark = 0;
    uint16_t msgId = 0;
    std::string body;  // body bytes as received (JSON bodies end with their NUL)
    int link = 0;      // id of the link it came on

    // The body as text (without the trailing NUL).
    std::string Text() const;
};

// Device-protocol bytes, written by the device side.
std::string EncodePacket(uint16_t msgId, uint32_t session, uint32_t seq, const std::string& body,
                         uint8_t channel = 0, uint8_t endMark = 0);

class DevEmu;

// One accepted TCP link. Handlers answer through it.
class Link {
public:
    int Id() const { return m_id; }
    // The session id this link logged in with (0 before a login).
    uint32_t Session() const { return m_session; }
    void SetSession(uint32_t s) { m_session = s; }
    // Queues bytes for the peer.
    void SendRaw(const std::string& bytes);
    void Send(uint16_t msgId, uint32_t seq, const std::string& body, uint8_t channel = 0,
              uint8_t endMark = 0);
    // Sends a JSON text as body, with its NUL.
    void SendJson(uint16_t msgId, uint32_t seq, const std::string& json);
    // Closes the link after what is queued has been written.
    void Close() { m_closeAfterWrite = true; }
    // Resets the link (an RST, nothing queued is written).
    void Reset() { m_reset = true; }
    bool Closing() const { return m_closeAfterWrite; }
    // Bytes queued for the peer and not yet written.
    size_t Pending() const { return m_out.size(); }
    // The ticker has more for this link as soon as its socket has room: the
    // service loop then wakes when the socket turns writable (even with
    // nothing queued) and ticks again, so a stream without a byte rate goes
    // as fast as the peer reads it. Set anew by every tick.
    void SetMoreWhenWritable(bool more) { m_moreWhenWritable = more; }

private:
    friend class DevEmu;
    int m_id = 0;
    int m_fd = -1;
    uint32_t m_session = 0;
    std::string m_in;
    std::string m_out;
    bool m_closeAfterWrite = false;
    bool m_reset = false;
    bool m_resetOnRead = false;  // reset once the first bytes have been read
    bool m_stalled = false;      // nothing more is read from it
    bool m_moreWhenWritable = false;
    bool m_drained = false;  // its queue was written whole in this turn
};

// When ResetNextLinks resets a link: right after accepting it, or once the
// first bytes have been read from it (they are neither logged nor answered).
enum class ResetWhen { kAtAccept, kAfterFirstBytes };

struct Options {
    std::string bindAddr = "127.0.0.1";
    int port = 34567;      // 0 picks a free port
    int controlPort = -1;  // -1: no control socket; 0 picks a free port
    int controlFd = -1;    // a listening socket made elsewhere for the control lines (owned from Start)
    std::string user = "admin";
    std::string password;  // the device's own password (empty by default)
    int channelNum = 1;
    int extraChannel = 0;
    std::string deviceType = "IPC";
    uint32_t firstSession = 0x1A2B;
    std::string logPath;  // JSON lines of every request ("" = none)
};

// The request log: one entry per received packet.
struct RequestRecord {
    int64_t timeMs = 0;  // since the emulator started
    Packet packet;
};

class DevEmu {
public:
    using Handler = std::function<void(DevEmu& emu, Link& link, const Packet& req)>;

    explicit DevEmu(Options options = Options());
    ~DevEmu();
    DevEmu(const DevEmu&) = delete;
    DevEmu& operator=(const DevEmu&) = delete;

    // Binds the ports and starts the service thread. False when a bind fails.
    bool Start();
    void Stop();
    int Port() const { return m_port; }
    int ControlPort() const { return m_controlPort; }

    // ---- scripting ----
    // Replaces or adds the handler of a device message id.
    void SetHandler(int msgId, Handler handler);
    // The handler of a message id (empty when none), for a handler that wraps it.
    Handler HandlerFor(int msgId) const;
    // Answers of |msgId| carry |ret| as "Ret" (for login: the login is refused with it).
    void SetRet(int msgId, int ret);
    void ClearRet(int msgId);
    // True and the scripted value when a Ret is scripted for |msgId|.
    bool ScriptedRet(int msgId, int* ret) const;
    // Requests of |msgId| (-1: every id) are read and logged but never answered.
    void SetSilent(int msgId, bool silent);
    bool IsSilent(int msgId) const;
    // Keep-alives are answered (default) or ignored.
    void SetKeepAliveAnswer(bool on);
    // Closes every open link now.
    void DropLinks();
    // The link that carries a request of |msgId| is closed instead of answered (-1 stops it).
    void SetDropOn(int msgId);
    // Resets every open link now (RST), as a device that restarts does.
    void ResetLinks();
    // The next |count| accepted links are reset (a device restarting, or one
    // at its connection limit); 0 stops it.
    void ResetNextLinks(int count, ResetWhen when);
    // Links reset so far (by either call).
    int ResetCount() const;
    // Every open link is no longer read (a hung device): what the peer sends
    // piles up in the socket until its sends can go no further. Links
    // accepted later are served as usual. Returns once it applies.
    void StallLinks();
    void SetPassword(const std::string& password);
    void SetUser(const std::string& user);
    // The link that carries a request of |msgId| is closed once its answer
    // is written (-1 stops it): a device that restarts its network after
    // such a write.
    void SetDropAfter(int msgId);
    // The password hash the device holds for its user: the one a password
    // change (1488) set last, else the hash of its password.
    std::string CurrentPasswordHash() const;
    // The "Users" object the device answers (1472): the stored "Users"
    // with the device user's "Password" set to the hash it holds (a stored
    // value without a "Users" list as it is), else a list of that one user.
    std::string UsersJson() const;

    // Configuration store: name ("Camera.Param", "Camera.Param.[0]", ...) -> JSON text.
    // A channel's name ("Camera.Param.[0]") not stored by itself reads and
    // writes the plain name's entry.
    void SetConfig(const std::string& name, const std::string& json);
    bool GetConfig(const std::string& name, std::string* json) const;
    void EraseConfig(const std::string& name);
    // Stores every "<name>.json" of |dir| (a device's whole answer, as in
    // tests/sdk/runtime/fixtures/devconfig/) under <name>: the answer's member
    // of that name, not its envelope. False with |error| set when the folder
    // cannot be read or a file is not such an answer; nothing is stored then.
    bool LoadConfigDir(const std::string& dir, std::string* error);

    // Sends an unsolicited packet on every logged-in link.
    void Broadcast(uint16_t msgId, const std::string& json);

    // ---- observation ----
    std::vector<RequestRecord> Requests() const;
    void ClearRequests();
    // Waits until |count| requests of |msgId| (-1: any) have been received.
    bool WaitForRequests(int msgId, size_t count, int timeoutMs) const;
    int LinkCount() const;
    // Waits until exactly |count| links are open.
    bool WaitForLinkCount(int count, int timeoutMs) const;
    // Number of links accepted so far.
    int AcceptedCount() const;
    // Number of links closed so far (by either side), and a wait until at
    // least |count| have been: a drop is seen even when the peer is quick to
    // open a new link.
    int ClosedLinkCount() const;
    bool WaitForClosedLinks(int count, int timeoutMs) const;
    // Waits of the service loop that ran out while a link whose queue had
    // just been written whole had room for more: the peer was kept waiting
    // for bytes the emulator could have sent (a streaming peer that keeps
    // its links fed wakes on their sockets instead).
    int64_t IdleWaitsWithRoom() const { return m_idleWaitsWithRoom.load(); }

    // ---- hooks for streaming peers (see MediaSim.h) ----
    // Called on the service thread at every turn of its loop; returns the
    // longest time (ms) the loop may wait before the next call.
    using Ticker = std::function<int(DevEmu& emu)>;
    // Returns once no call of the previous ticker runs (its owner may go).
    void SetTicker(Ticker ticker);
    // The installed ticker, for one that chains to it.
    Ticker TickerFn() const;
    // Extra control commands, tried before the built-in ones: true when the
    // line was taken (with its answer).
    using ControlExtension = std::function<bool(const std::string& line, std::string* answer)>;
    void SetControlExtension(ControlExtension ext);
    // The installed extension, for one that chains to it.
    ControlExtension ControlExtensionFn() const;
    // Service thread only (handlers, the ticker): an open link by id, or null.
    Link* FindLink(int id);
    void ForEachLink(const std::function<void(Link&)>& fn);
    // Makes the service thread run its loop soon.
    void Wake();

    // ---- helpers for handlers ----
    // The session id text the device writes ("0x%08X").
    static std::string SessionText(uint32_t session);
    // Builds {"Name": name, "Ret": ret, "SessionID": ...} plus the members of |extra| (a JSON object text).
    std::string AnswerJson(const std::string& name, int ret, uint32_t session,
                           const std::string& extra = "") const;
    // Ret for an answer of |reqId|: the scripted one, else |dflt|.
    int RetFor(int reqId, int dflt) const;
    // The device's password hash of a text (8 characters).
    static std::string PasswordHash(const std::string& password);

    // Line protocol of the control socket.
    static const char* ControlHelp();
    // Runs one control command line and returns the answer text.
    std::string Control(const std::string& line);

private:
    void Run();
    // Closes |fd| with an RST and counts it.
    void ResetFd(int fd);
    void HandleReadable(Link& link);
    void Dispatch(Link& link, const Packet& pkt);
    void LogRequest(const Packet& pkt);
    void OnLogin(Link& link, const Packet& req);
    void OnKeepAlive(Link& link, const Packet& req);
    void OnConfigGet(Link& link, const Packet& req);
    void OnConfigSet(Link& link, const Packet& req);
    void OnModifyPassword(Link& link, const Packet& req);

    Options m_opt;
    int m_listenFd = -1;
    int m_controlFd = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_port = 0;
    int m_controlPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int64_t m_startMs = 0;

    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::map<int, Handler> m_handlers;
    Ticker m_ticker;
    // Held while the ticker runs (before m_mu): SetTicker waits for the call.
    std::recursive_mutex m_tickerCallMu;
    ControlExtension m_controlExt;
    std::map<int, int> m_rets;
    std::set<int> m_silent;
    bool m_keepAlive = true;
    bool m_dropAll = false;
    bool m_resetAll = false;
    bool m_stallAll = false;
    int m_dropOn = -1;
    int m_dropAfter = -1;
    std::string m_passHash;  // set by a password change; "" = the hash of m_opt.password
    int m_resetNext = 0;
    ResetWhen m_resetWhen = ResetWhen::kAtAccept;
    int m_resets = 0;
    std::map<std::string, std::string> m_configs;
    std::vector<RequestRecord> m_requests;
    std::vector<std::pair<uint16_t, std::string>> m_broadcasts;
    uint32_t m_nextSession;
    int m_linkCount = 0;
    int m_closedLinks = 0;
    int m_accepted = 0;
    std::atomic<int64_t> m_idleWaitsWithRoom{0};
    FILE* m_log = nullptr;

    // Owned by the service thread.
    std::map<int, std::unique_ptr<Link>> m_links;
    std::map<int, std::string> m_controlIn;  // control connections: fd -> pending input
    int m_nextLinkId = 1;
};

}  // namespace devemu
