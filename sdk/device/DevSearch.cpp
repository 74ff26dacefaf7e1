/*
 * Finds devices on the local network by broadcasting a 20-byte request from one UDP socket and
 * collecting the answers on a second one bound to the search port. CDevice::SearchDevices holds a
 * process-wide lock for the whole search, passes each datagram through ReadSearchAnswer and adds
 * the records of devices it has not met yet to the caller's buffer. SearchThreadProc repeats that
 * search in rounds on a thread of its own and posts the outcome of each round to a handle. It
 * marks its thread with a thread-local flag, so that a shut-down cuts short the background
 * searches and no others.
 */
#include "sdk/device/DevSearch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/device/SearchAnswer.h"
#include "sdk/net/DevPtl.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XThread.h"

namespace {

// The JSON text starts right behind the header, so a datagram of exactly 20 bytes carries no
// answer.
constexpr int kHeadLen = 20;
constexpr int kMaxDatagram = 1400;
constexpr int kDefaultTimeoutMs = 4000;
constexpr int kResendMs = 500;
constexpr int kPollMs = 50;
constexpr int kRecSize = static_cast<int>(sizeof(SSearchDevInfo));

// Background rounds: five searches of 2000 ms with room for 20 records each.
constexpr int kThreadRounds = 5;
constexpr int kThreadRecords = 20;
constexpr int kThreadTimeoutMs = 2000;

// One search at a time in the process. Never destroyed: a detached search
// thread may still hold it while the process exits.
CLock& SearchLock() {
    static CLock* lock = new CLock();
    return *lock;
}

// Closes the socket on each way out of SearchDevices. Copies are forbidden because two holders
// would close the same descriptor twice, and the second close could hit one opened since by
// another thread.
class CSocketHolder {
public:
    explicit CSocketHolder(int fd) : m_fd(fd) {}
    ~CSocketHolder() {
        if (m_fd >= 0) close(m_fd);
    }
    CSocketHolder(const CSocketHolder&) = delete;
    CSocketHolder& operator=(const CSocketHolder&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The id is stored low byte first: FB 05 gives 251 + 5 * 256 = 1531. Without the casts to uint8_t
// a signed char FB would count as -5 and spoil the upper byte.
uint16_t MsgIdOf(const char* datagram) {
    return static_cast<uint16_t>(static_cast<uint8_t>(datagram[14]) |
                                 (static_cast<uint8_t>(datagram[15]) << 8));
}

// On the background search thread, which the SDK's shut-down joins: its
// search rounds end early when the shut-down asks the SDK's threads to end.
thread_local bool t_bBackgroundSearch = false;

bool SearchGivesUp() {
    return t_bBackgroundSearch && CountedThreadsStopping();
}
}  // namespace

bool ReadSearchAnswer(char* datagram, int length, SSearchDevInfo* out) {
    // The upper bound keeps the terminator written below inside the caller's buffer, which has one
    // byte more than the longest datagram.
    if (!datagram || !out || length <= kHeadLen || length > kMaxDatagram) return false;
    if (MsgIdOf(datagram) != DEVPTL_IP_SEARCH_RSP) return false;
    datagram[length] = '\0';
    *out = SSearchDevInfo{};
    if (!ParseSearchAnswer(datagram + kHeadLen, out)) return false;
    // A false result can come after |out| was reset or filled, so callers must not use the record
    // then.
    return !DevFieldText(out->SN).empty();
}

namespace {

// Waits at most |ms| of the SDK clock for |fd| to become readable.
void WaitReadable(int fd, int64_t ms) {
    if (ms <= 0) return;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(XClock::ToReal(ms)).count();
    pollfd p{fd, POLLIN, 0};
    // At least 1 ms: a wait rounded down to 0 would make poll return at once and the search loop
    // spin.
    poll(&p, 1, static_cast<int>(real > 0 ? real : 1));
}

}  // namespace

int CDevice::SearchDevices(char* buffer, int bufferSize, int* bytes, int timeoutMs) {
    CAutoLock lock(&SearchLock());
    if (bytes) *bytes = 0;
    // Whole records only: with records of 244 bytes a buffer of 500 takes 2. A negative size ends
    // below 1 and is refused too.
    const int maxRecords = bufferSize / kRecSize;
    if (!buffer || maxRecords < 1) return 0;
    if (timeoutMs < 1) timeoutMs = kDefaultTimeoutMs;

    // The settings are read once per search.
    const SDeploySettings& s = DeploySettings();
    const std::string bcastText = s.lanSearchBroadcastAddr;
    const int searchPort = s.lanSearchPort;
    const int localPort = s.lanSearchLocalPort;
    sockaddr_in bcast{};
    bcast.sin_family = AF_INET;
    bcast.sin_port = htons(static_cast<uint16_t>(searchPort));
    if (inet_pton(AF_INET, bcastText.c_str(), &bcast.sin_addr) != 1) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CDevice::SearchDevices:bad broadcast address[%s]\n",
             bcastText.c_str());
        return 0;
    }

    const int on = 1;
    CSocketHolder client(socket(AF_INET, SOCK_DGRAM, 0));
    if (client.Fd() < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CDevice::SearchDevices:Client_socket error=%d", errno);
        return 0;
    }
    setsockopt(client.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Must be set before the first sendto: the system refuses to send to a broadcast address from
    // a socket without this option.
    if (setsockopt(client.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CDevice::SearchDevices:setsockopt error=%d", errno);
        return 0;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(localPort));
    // A busy local port is no reason not to search: the request then leaves
    // from any port, and the answers come to the search port anyway.
    (void)bind(client.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof(local));

    CSocketHolder server(socket(AF_INET, SOCK_DGRAM, 0));
    if (server.Fd() < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CDevice::SearchDevices:Server_socket error=%d", errno);
        return 0;
    }
    setsockopt(server.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(searchPort));
    // Unlike the bind of the sending socket this one has to succeed, because the answers arrive at
    // this port.
    if (bind(server.Fd(), reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CDevice::SearchDevices:bind error=%d", errno);
        return 0;
    }
    // With a blocking recv a silent network would hold the loop for ever, past its deadline and
    // its repeats.
    fcntl(server.Fd(), F_SETFL, fcntl(server.Fd(), F_GETFL, 0) | O_NONBLOCK);

    // The rest of the header stays zero; the id is written low byte first, as MsgIdOf reads it.
    char request[kHeadLen] = {};
    request[0] = static_cast<char>(0xFF);
    request[14] = static_cast<char>(DEVPTL_IP_SEARCH_REQ & 0xFF);
    request[15] = static_cast<char>(DEVPTL_IP_SEARCH_REQ >> 8);

    SSearchDevInfo* records = reinterpret_cast<SSearchDevInfo*>(buffer);
    int count = 0;
    uint64_t deadline = XClock::NowMs() + static_cast<uint64_t>(timeoutMs);
    uint64_t lastSend = 0;
    // Makes the first request independent of the clock, which may still read less than the resend
    // interval.
    bool first = true;
    // The datagram plus a terminator: answers are parsed as NUL-terminated text.
    char datagram[kMaxDatagram + 1];
    while (XClock::NowMs() < deadline && !SearchGivesUp()) {
        const uint64_t now = XClock::NowMs();
        if (first || now - lastSend > static_cast<uint64_t>(kResendMs)) {
            first = false;
            if (sendto(client.Fd(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&bcast),
                       sizeof(bcast)) < 0) {
                XLog(XLOG_ERROR, 0, "SDK_LOG", "CDevice::SearchDevices:sendto error=%d", errno);
                // Ends the loop but not the call: the devices found so far are still reported,
                // with result 1.
                break;
            }
            lastSend = now;
        }
        const ssize_t n = recv(server.Fd(), datagram, kMaxDatagram, 0);
        // Covers -1 for an empty queue as well as datagrams too short to hold a text.
        if (n <= kHeadLen) {
            const uint64_t after = XClock::NowMs();
            // The inner min stops the unsigned difference from wrapping: with a deadline of 1000
            // and a clock of 1003 it gives 0. The short wait brings the loop back in time for
            // repeats and a shut-down.
            const int64_t left = static_cast<int64_t>(deadline - std::min(deadline, after));
            WaitReadable(server.Fd(), std::min<int64_t>(kPollMs, left));
            continue;
        }
        SSearchDevInfo rec{};
        if (!ReadSearchAnswer(datagram, static_cast<int>(n), &rec)) continue;
        const std::string mac = DevFieldText(rec.MAC);
        bool known = false;
        // A device may answer every repeat of the request, so duplicates are normal. Devices with
        // an empty MAC text all count as one.
        for (int i = 0; i < count && !known; ++i) known = DevFieldText(records[i].MAC) == mac;
        if (known) continue;
        memcpy(&records[count], &rec, sizeof(rec));
        ++count;
        // Each new device gives the others another full time-out to answer.
        deadline = XClock::NowMs() + static_cast<uint64_t>(timeoutMs);
        if (count >= maxRecords) break;
    }
    if (bytes) *bytes = count * kRecSize;
    return 1;
}

void SearchThreadProc(int hDataCenter) {
    t_bBackgroundSearch = true;
    for (int round = 0; round < kThreadRounds && !SearchGivesUp(); ++round) {
        const int room = kThreadRecords * kRecSize;
        // A new block for each round, since the posted message points into it and the next round
        // must not overwrite records still being read.
        CAutoRelease<XData> data(new XData(nullptr, room));  // zeros
        int bytes = 0;
        CDevice::SearchDevices(data->m_pBuf, room, &bytes, kThreadTimeoutMs);
        XMSG* msg = bytes > 0
                        ? new XMSG(-1, EMSG_ON_SEARCH_DEVS, bytes, 0, 0, data->m_pBuf, nullptr, data.get())
                        : new XMSG(-1, EMSG_ON_SEARCH_DEVS, 0);
        PostMsg(hDataCenter, msg);  // a refused post releases the message
    }
}

void StartSearchThread(int hDataCenter) {
    XThread thread;  // let go: the SDK's shut-down joins it
    thread.CreateThread(
        [](void* arg) -> void* {
            // The handle travels as the pointer value itself, so there is no argument block to
            // keep alive or free.
            SearchThreadProc(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
            return nullptr;
        },
        reinterpret_cast<void*>(static_cast<intptr_t>(hDataCenter)));
}
