/*
 * Runs one Wi-Fi setup at a time: a sender thread gives out the network data while three listeners
 * and a late search comparison look for the device that joined. Answers go through OnDevConfig,
 * which turns a text into a search record, and ReportDevice, which drops repeats, stops the sender
 * and posts the record to the registry and the screen. The listeners end on m_bStop or at the
 * deadline; Stop raises the flag and then joins every thread. m_lock guards the found list and the
 * resolved record, m_waitMutex the stop and sender-done signals, g_apMutex the one running object.
 */
#include "sdk/device/ConfigAPDev.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevSearch.h"
#include "sdk/device/QuickConfigSender.h"
#include "sdk/device/SearchAnswer.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"

namespace {

// Fourteen zeros. An answer with this serial goes through the MAC lookup in OnDevConfig instead of
// being reported directly.
constexpr const char* kZeroSerial = "00000000000000";
constexpr int kRecordSize = static_cast<int>(sizeof(SSearchDevInfo));

// Guards g_hooks alone. Users copy the function out under it and call the copy after letting go,
// so a hook may itself call SetAPConfigHooks without blocking.
std::mutex g_hooksMutex;
SAPConfigHooks g_hooks;

// The running setup: one at a time.
std::mutex g_apMutex;
// Wakes StartAPConfig callers that arrived during a stop. g_bAPStopping is true from the moment
// StopAPConfig picks the object until that object is deleted, and g_pAPDev stays non-null all that
// time.
std::condition_variable g_apCond;
CConfigAPDev* g_pAPDev = nullptr;
bool g_bAPStopping = false;

// Real poll time-out for |ms| of the SDK clock (at least 1 ms).
int PollMs(int64_t ms) {
    // poll waits without end on a negative time and not at all on 0; raising both to 1 keeps the
    // listening loops from hanging or spinning.
    int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(XClock::ToReal(ms)).count();
    return static_cast<int>(real < 1 ? 1 : real);
}

bool WaitReadable(int fd, int64_t ms) {
    pollfd p{fd, POLLIN, 0};
    // An error or hang-up counts as readable, so the next recv or accept collects it. False on a
    // time-out and also when poll itself fails, for example when a signal interrupts it.
    return poll(&p, 1, PollMs(ms)) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP));
}

// Takes dotted IPv4 text only. inet_pton does not return 1 for a host name or "", so ThreadWork3
// gives up when its lookup left no address.
bool MakeAddr(const char* host, int port, sockaddr_in* out) {
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host, &out->sin_addr) == 1;
}

int OpenBound(int type, const char* addr, int port) {
    int s = socket(AF_INET, type, 0);
    if (s < 0) return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    if (!MakeAddr(addr, port, &sa) || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        // close may change errno, so the bind error is kept across it; ThreadWork1 logs that
        // value.
        int err = errno;
        close(s);
        errno = err;
        return -1;
    }
    return s;
}

}  // namespace

void SetAPConfigHooks(const SAPConfigHooks& hooks) {
    std::lock_guard<std::mutex> lk(g_hooksMutex);
    g_hooks = hooks;
}

int StartAPConfig(int hScreen, const char* ssid, const char* configText, const char* networkText,
                  const char* gatewayText, int encIndex, int broadcastFlag, const uint8_t* mac,
                  int64_t timeoutAndMode) {
    std::unique_lock<std::mutex> lk(g_apMutex);
    // Without this wait, a start during a stop would still see the old pointer and answer
    // EE_OBJ_EXIST for an object that is about to go.
    g_apCond.wait(lk, [] { return !g_bAPStopping; });
    if (g_pAPDev) {
        XLog(XLOG_WARN, 0, "SDK_LOG", "EE_OBJ_EXIST EEEEEEEEEEEEEEE\n");
        return EE_OBJ_EXIST;
    }
    // Example: 0x0000000100015F90 gives time-out 0x15F90 = 90000 ms and mode 1. Low bits
    // 0xFFFFFFFF become -1, which Start replaces by the default time-out.
    const int timeoutMs = static_cast<int>(static_cast<uint32_t>(timeoutAndMode & 0xFFFFFFFF));
    const int genMode = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(timeoutAndMode) >> 32));
    g_pAPDev = new CConfigAPDev();
    // Start runs with g_apMutex held, so StopAPConfig cannot pick up an object whose threads are
    // still being created.
    g_pAPDev->Start(hScreen, ssid, configText, networkText, gatewayText, encIndex, broadcastFlag, mac,
                    timeoutMs, genMode);
    return 1;
}

void StopAPConfig() {
    CConfigAPDev* p = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_apMutex);
        if (!g_pAPDev || g_bAPStopping) return;
        g_bAPStopping = true;
        p = g_pAPDev;
    }
    // Stop joins the threads, which can take as long as a LAN search in progress. g_apMutex is
    // free meanwhile: a StartAPConfig can reach its wait, and a second StopAPConfig returns at
    // once without waiting for the first.
    p->Stop();
    delete p;
    {
        std::lock_guard<std::mutex> lk(g_apMutex);
        g_pAPDev = nullptr;
        g_bAPStopping = false;
    }
    g_apCond.notify_all();
}

CConfigAPDev::CConfigAPDev() = default;

CConfigAPDev::~CConfigAPDev() {
    // After StopAPConfig this is the second call; it returns at the m_bStarted test and posts
    // nothing.
    Stop();
}

void CConfigAPDev::Start(int hScreen, const char* ssid, const char* configText, const char* networkText,
                         const char* gatewayText, int encIndex, int broadcastFlag, const uint8_t* mac,
                         int timeoutMs, int genMode) {
    m_nLastResult = 0;
    // The registry clears m_bBackSearch on this message, so its periodic search pauses during the
    // setup. Stop posts the counterpart.
    PostMsg(RegistryHandle(), new XMSG(-1, EMSG_BACK_SEARCH_DISABLE));

    // Every field from here on is set before the first CreateThread, because the threads read most
    // of them without a lock.
    m_hScreen = hScreen;
    m_strSSID = ssid ? ssid : "";
    m_strConfig = configText ? configText : "";
    m_strNetwork = networkText ? networkText : "";
    m_strGateway = gatewayText ? gatewayText : "";
    m_nEncIndex = encIndex;
    m_bBroadcast = broadcastFlag;
    m_nGenMode = genMode;
    m_nDeadline =
        XClock::NowMs() + static_cast<uint64_t>(timeoutMs < 1 ? kAPConfigDefaultTimeoutMs : timeoutMs);
    m_bStop = 0;
    m_bSenderAbort = false;
    // A null MAC leaves m_mac as it was, which is all zero in a new object, and ThreadSender then
    // picks ConfigSendNibble.
    if (mac) memcpy(m_mac, mac, sizeof(m_mac));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "WifiMac[%x:%x:%x:%x:%x:%x]\n", m_mac[0], m_mac[1], m_mac[2], m_mac[3],
         m_mac[4], m_mac[5]);
    {
        std::lock_guard<std::mutex> lk(m_waitMutex);
        m_bSenderDone = false;
    }

    m_bStarted = true;
    XThreadProc procs[5] = {ThreadMain<&CConfigAPDev::ThreadWork1>, ThreadMain<&CConfigAPDev::ThreadWork3>,
                            ThreadMain<&CConfigAPDev::ThreadWork4>, ThreadMain<&CConfigAPDev::ThreadSender>,
                            ThreadMain<&CConfigAPDev::ThreadSearchCheck>};
    for (int i = 0; i < 5; ++i) {
        // Index 3 is ThreadSender; keep it in step with the order of procs. If that thread cannot
        // be created nobody else would set m_bSenderDone, and WaitSenderDone would always run into
        // its time-out.
        if (!m_threads[i].CreateThread(procs[i], this) && i == 3) {
            std::lock_guard<std::mutex> lk(m_waitMutex);
            m_bSenderDone = true;
        }
    }
}

void CConfigAPDev::Stop() {
    if (!m_bStarted) return;
    m_bStarted = false;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CConfigAPDev::Stop Enter\n");
    {
        std::lock_guard<std::mutex> lk(m_waitMutex);
        // The flag is atomic but is still set under m_waitMutex. Otherwise WaitStopped could read
        // 0, miss the notify and sleep for its whole time.
        m_bStop = 1;
    }
    m_waitCond.notify_all();
    PostMsg(RegistryHandle(), new XMSG(-1, EMSG_BACK_SEARCH_ENABLE));
    StopSender();
    for (XThread& t : m_threads) t.Join();
    CAutoLock lock(&m_lock);
    // Cleared only after the joins: ThreadWork1 calls HasFound on its way out, and an emptied list
    // would make it report a failure for a setup that did find a device.
    m_lstFound.clear();
}

bool CConfigAPDev::IsRunning() const {
    return m_bStop.load() == 0 && XClock::NowMs() < m_nDeadline;
}

bool CConfigAPDev::WaitStopped(int64_t ms) {
    std::unique_lock<std::mutex> lk(m_waitMutex);
    // Returns true at once when the stop came before the call, so a thread may use it as a plain
    // pause and leave on true.
    return XClock::WaitFor(m_waitCond, lk, ms, [this] { return m_bStop.load() != 0; });
}

void CConfigAPDev::StopSender() {
    // Raised before the call: a sender that starts later gets this flag by pointer and sees that
    // it is already set.
    m_bSenderAbort = true;
    ConfigSendStop();
}

bool CConfigAPDev::WaitSenderDone(int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_waitMutex);
    return m_waitCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return m_bSenderDone; });
}

bool CConfigAPDev::HasFound() {
    CAutoLock lock(&m_lock);
    return !m_lstFound.empty();
}

int CConfigAPDev::RegistryHandle() {
    std::function<int()> fn;
    {
        std::lock_guard<std::mutex> lk(g_hooksMutex);
        fn = g_hooks.registryHandle;
    }
    if (fn) return fn();
    CDataCenter* pCenter = CDataCenter::Instance();
    return pCenter ? pCenter->GetHandle() : 0;
}

int CConfigAPDev::SearchLan(SSearchDevInfo* records, int maxCount, int timeoutMs) {
    std::function<int(char*, int, int*, int)> fn;
    {
        std::lock_guard<std::mutex> lk(g_hooksMutex);
        fn = g_hooks.searchDevices;
    }
    int bytes = 0;
    char* buf = reinterpret_cast<char*>(records);
    const int size = maxCount * kRecordSize;
    const int ran =
        fn ? fn(buf, size, &bytes, timeoutMs) : CDevice::SearchDevices(buf, size, &bytes, timeoutMs);
    // A search that did not run counts as no devices. The division drops an incomplete record at
    // the end, and the result never exceeds maxCount.
    if (ran != 1 || bytes < 0) return 0;
    return std::min(bytes / kRecordSize, maxCount);
}

// ---- answers and reports ----

int CConfigAPDev::OnDevConfig(const char* text) {
    {
        CAutoLock lock(&m_lock);
        // Set before the text is parsed, whatever comes of it. ThreadWork1 reads the value only
        // when no device was found, so it tells "something answered but nothing was usable" from
        // "nobody answered" (0).
        m_nLastResult = EE_AP_CONFIG_BAD_ANSWER;
    }
    SSearchDevInfo rec{};
    std::string copy = text ? text : "";
    ParseSearchAnswer(copy.data(), &rec);
    if (rec.SN[0] == 0) {
        XLog(XLOG_WARN, 0, "SDK_LOG", "ParseCommConfig_V2 Error[%s] \n", text ? text : "");
        return -1;
    }
    if (strcmp(rec.SN, kZeroSerial) != 0) {
        ReportDevice(0, &rec);
        return 0;
    }
    // The device does not know its serial number yet: the LAN search knows
    // it by the device's MAC. A MAC resolved before is answered from memory;
    // announcements that arrive together are resolved one after the other.
    std::lock_guard<std::mutex> resolving(m_resolveMutex);
    {
        // m_resolveMutex is taken before m_lock, never the other way round. A second announcement
        // of the same MAC waits for the first search and then finds its result here, without a
        // search of its own.
        CAutoLock lock(&m_lock);
        if (m_strLastMac.Length() > 0 && strcmp(m_strLastMac.c_str(), rec.MAC) == 0) {
            SSearchDevInfo resolved = m_lastResolved;
            ReportDevice(0, &resolved);
            return 0;
        }
    }
    std::vector<SSearchDevInfo> found(64);
    const int n = SearchLan(found.data(), 64, 2000);
    for (int i = 0; i < n; ++i) {
        if (strcmp(found[i].MAC, rec.MAC) != 0) continue;
        {
            CAutoLock lock(&m_lock);
            m_strLastMac = rec.MAC;
            m_lastResolved = found[i];
        }
        ReportDevice(0, &found[i]);
        break;
    }
    return 0;
}

void CConfigAPDev::ReportDevice(int result, const SSearchDevInfo* record) {
    CAutoLock lock(&m_lock);
    if (result < 0 || !record) {
        SendResultToWnd(-1, m_hScreen, EMSG_DEV_AP_CONFIG, result, 0, 0, nullptr, nullptr, 0, 0);
        return;
    }
    for (const SSN_PORT& f : m_lstFound) {
        // m_lock is held for the whole method, so two threads that bring the same device cannot
        // both pass this test. The same serial on another TCP port is a new entry.
        if (f.port == record->TCPPort && strcmp(f.serial.c_str(), record->SN) == 0) return;
    }
    StopSender();
    SSN_PORT entry;
    entry.serial = record->SN;
    entry.port = record->TCPPort;
    m_lstFound.push_back(entry);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CConfigAPDev::ReportDevice[%s:%d]\n", record->SN, record->TCPPort);

    XData* pData = new XData(record, kRecordSize);
    // param1 carries the size in bytes. The registry divides it by the record size, here giving
    // one record, and limits it to the length of the attached data.
    PostMsg(RegistryHandle(),
            new XMSG(-1, EMSG_ON_SEARCH_DEVS, kRecordSize, 0, 0, pData->m_pBuf, nullptr, pData));
    SendResultToWnd(-1, m_hScreen, EMSG_DEV_AP_CONFIG, kRecordSize, 0, 0, nullptr, record, kRecordSize, 0);
}

// ---- threads ----

// LAN datagrams (UDP 34571).
void CConfigAPDev::ThreadWork1() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CConfigAPDev::ThreadWork1 Enter\n");
    const SDeploySettings& s = DeploySettings();
    int sock = -1;
    while (IsRunning()) {
        sock = OpenBound(SOCK_DGRAM, s.wifiListenAddr.c_str(), s.wifiUdpListenPort);
        if (sock >= 0) break;
        XLog(XLOG_WARN, 0, "SDK_LOG", "ThreadWork = %d\n", errno);
        // Binding is tried again every 20 ms until it works, the setup stops or the deadline
        // passes. With no socket the receive loop is skipped and only the final report runs.
        if (WaitStopped(20)) break;
    }
    char buf[1601];
    while (sock >= 0 && IsRunning()) {
        if (!WaitReadable(sock, 500)) continue;
        ssize_t n = recv(sock, buf, 1600, 0);
        if (n <= 0) continue;
        buf[n] = 0;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "ThreadWork recBuf:%s\n", buf);
        OnDevConfig(buf);
    }
    if (sock >= 0) close(sock);
    // This thread alone reports that the setup found nothing, both at the deadline and on Stop.
    // Its exit therefore matters even when its socket never opened.
    if (!HasFound()) {
        int last = 0;
        {
            CAutoLock lock(&m_lock);
            last = m_nLastResult;
        }
        ReportDevice(last != 0 ? last : EE_AP_CONFIG_NOTHING, nullptr);
    }
}

// The configuration server (UDP 9009 from local port 14886).
void CConfigAPDev::ThreadWork3() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CConfigAPDev::ThreadWork3 Enter\n");
    const SDeploySettings& s = DeploySettings();
    char ip[64] = "";
    GetHostIP(s.wifiCfgServerHost.c_str(), ip, s.wifiCfgServerFallback.c_str(), 4000);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CConfigAPDev::ThreadWork3 [ip=%s]\n", ip);
    // The server is asked no earlier than 10 s after the lookup; a stop in that time ends the
    // thread before it has a socket to close.
    if (WaitStopped(10000)) return;

    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "ThreadWork3:skServer socket error[ip=%d]\n", errno);
        return;
    }
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    sockaddr_in server{};
    // Connected to the server: answers from any other address are not read.
    if (!MakeAddr("0.0.0.0", s.wifiCfgLocalPort, &local) ||
        bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        !MakeAddr(ip, s.wifiCfgServerPort, &server) ||
        connect(sock, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "ThreadWork3:skServer Bind error[ip=%d]\n", errno);
        close(sock);
        return;
    }

    uint8_t query[72] = {0x15, 0x20, 0x02, 0x80};
    // The name, NUL-padded; the last byte stays 0.
    StrCopyN(reinterpret_cast<char*>(query) + 4, m_strSSID.c_str(), sizeof(query) - 4);
    char buf[2049];
    while (IsRunning()) {
        send(sock, query, sizeof(query), MSG_NOSIGNAL);
        ssize_t firstLen = -1;
        // A lost datagram is made up for by sending the query again after 100 rounds. With no
        // answers at all, 100 waits of 500 ms make that about 50 s. A received datagram uses up a
        // round too.
        for (int attempt = 0; attempt < 100 && IsRunning(); ++attempt) {
            if (!WaitReadable(sock, 500)) continue;
            ssize_t n = recv(sock, buf, sizeof(buf) - 1, 0);
            if (n <= 0) continue;
            if (firstLen >= 0 && n != firstLen) continue;
            firstLen = n;
            if (n < 8) continue;
            buf[n] = 0;
            // Layout of an answer: the result at offset 4, the text from offset 8. A datagram of
            // exactly 8 bytes has an empty text, because the NUL is written at buf[8].
            int32_t result = 0;
            memcpy(&result, buf + 4, 4);  // little-endian on the wire, as here
            XLog(XLOG_TRACE, 0, "SDK_LOG", "ThreadWork3:SQUERY_DEV_RSP[%d][%s]\n", result, buf + 8);
            if (result == 0) OnDevConfig(buf + 8);
        }
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ThreadWork3 [errno = %d]", errno);
    close(sock);
}

// LAN connections (TCP 34565).
void CConfigAPDev::ThreadWork4() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CConfigAPDev::ThreadWork4 Enter\n");
    const SDeploySettings& s = DeploySettings();
    int sock = OpenBound(SOCK_STREAM, s.wifiListenAddr.c_str(), s.wifiTcpListenPort);
    if (sock < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "ThreadWork4:socket create failed!\n");
        return;
    }
    if (listen(sock, 10) != 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "ThreadWork4:listen error!\n");
        close(sock);
        return;
    }
    char buf[2048];
    while (IsRunning()) {
        if (!WaitReadable(sock, 500)) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        int conn = accept(sock, reinterpret_cast<sockaddr*>(&peer), &len);
        if (conn < 0) {
            XLog(XLOG_WARN, 0, "SDK_LOG", "ThreadWork4:accept error!\n");
            XClock::SleepMs(5);
            continue;
        }
        char peerText[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
        XLog(XLOG_TRACE, 0, "SDK_LOG", "Received a connection from %s\n", peerText);
        // One peer may use 2000 ms in all, not per read. If 1500 ms have passed, the next wait is
        // at most 500 ms, so a silent connection cannot hold up the others for long.
        const uint64_t start = XClock::NowMs();
        size_t have = 0;
        while (have < sizeof(buf) - 1) {
            const uint64_t now = XClock::NowMs();
            if (now - start >= 2000 || !WaitReadable(conn, static_cast<int64_t>(2000 - (now - start)))) break;
            ssize_t n = recv(conn, buf + have, sizeof(buf) - 1 - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
            buf[have] = 0;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "ThreadWork4 RevcData:[%s]\n", buf);
            // TCP may deliver the answer in pieces, so the whole text so far is parsed after each
            // read. A -1 means no serial yet and reading goes on; 0 ends the connection.
            if (OnDevConfig(buf) == 0) break;
        }
        close(conn);
    }
    close(sock);
}

// The quick-config sender; runs until a device is found, the search check
// gives up on it, or the setup stops.
void CConfigAPDev::ThreadSender() {
    const uint8_t* m = m_mac;
    // The password never goes to the log.
    const std::string masked = MaskConfigText(m_strConfig.c_str());
    if (m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "一代配置zvconfigsend:\n%s\n%s\n%s\n%d\n%d\n[%x:%x:%x:%x:%x:%x]\n",
             masked.c_str(), m_strNetwork.c_str(), m_strGateway.c_str(), m_nEncIndex, m_bBroadcast, m[0],
             m[1], m[2], m[3], m[4], m[5]);
        ConfigSendNibble(m_strConfig.c_str(), m_strNetwork.c_str(), m_strGateway.c_str(), m_nEncIndex,
                         m_bBroadcast, &m_bSenderAbort);
    } else {
        XLog(XLOG_TRACE, 0, "SDK_LOG",
             "二代配置zvmulticastconfigsend:\n%s\n%s\n%s\n%d\n%d\n[%x:%x:%x:%x:%x:%x]\n", masked.c_str(),
             m_strNetwork.c_str(), m_strGateway.c_str(), m_nEncIndex, m_bBroadcast, m[0], m[1], m[2], m[3],
             m[4], m[5]);
        // The generation mode matters only here, with a non-zero MAC start. Each send call is
        // expected to block until it ends or is aborted, since the thread reports itself done
        // right after it.
        if (m_nGenMode != 0) {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "二代配置33333333333333333333\n");
            ConfigSendMulticast(m_strConfig.c_str(), m_strNetwork.c_str(), m_mac, &m_bSenderAbort);
            XLog(XLOG_TRACE, 0, "SDK_LOG", "二代配置BBBBBBBBBB33333333333333333333\n");
        } else {
            XLog(XLOG_TRACE, 0, "SDK_LOG", "二代配置00000000 0000000000000\n");
            ConfigSendLength(m_strConfig.c_str(), m_strNetwork.c_str(), m_mac, &m_bSenderAbort);
            XLog(XLOG_TRACE, 0, "SDK_LOG", "二代配置AAAAAAAAAA00000000 0000000000000\n");
        }
    }
    {
        std::lock_guard<std::mutex> lk(m_waitMutex);
        m_bSenderDone = true;
    }
    m_waitCond.notify_all();
}

// Last resort: a device that joined without announcing itself shows up in a
// LAN search that did not see it at the start.
void CConfigAPDev::ThreadSearchCheck() {
    std::vector<SSearchDevInfo> before(32);
    const int nBefore = SearchLan(before.data(), 32, 4000);
    const int64_t start = static_cast<int64_t>(XClock::NowMs());
    // Signed on purpose: if the first search outlasts the time-out, deadline - start is negative.
    // Unsigned values would wrap to a huge rest and choose the wrong branch.
    const int64_t deadline = static_cast<int64_t>(m_nDeadline);
    // With under about 200 s left the check comes 30 s before the deadline, otherwise 60 s from
    // now. Example: a 120 s setup whose first search took 4 s has 116 s left, so the check runs 90
    // s after Start.
    const int64_t checkAt = deadline - start < 200001 ? deadline - 30000 : start + 60000;
    while (m_bStop.load() == 0) {
        if (static_cast<int64_t>(XClock::NowMs()) >= checkAt) {
            if (m_bStop.load() != 0 || HasFound()) return;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "<<<<<<<<<<<<<<<SSSSSSSSSSSSSSSSSSSTOP>>>>>>>>>>>>>\n");
            StopSender();
            if (WaitStopped(2000)) return;
            // One record more than the first search gave, at most 32. With 5 devices before, up to
            // 6 are read; with none, there is still room for one.
            const int room = std::min(nBefore + 1, 32);
            std::vector<SSearchDevInfo> after(static_cast<size_t>(room));
            const int nAfter = SearchLan(after.data(), room, 5000);
            for (int i = 0; i < nAfter; ++i) {
                if (after[i].SN[0] == 0) continue;
                bool seen = false;
                // Devices are compared by MAC, not serial number, so one that was already on the
                // LAN is not reported as new.
                for (int k = 0; k < nBefore && !seen; ++k) seen = strcmp(before[k].MAC, after[i].MAC) == 0;
                if (!seen) ReportDevice(1, &after[i]);
            }
            return;
        }
        if (WaitStopped(500)) return;
    }
}
