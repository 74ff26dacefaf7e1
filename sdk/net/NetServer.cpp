/*
 * Runs the server endpoints as message objects: a set-up message stores a server record and tries
 * Init, and a job message runs Job on a thread of its own. The set-up number ties a delayed retry
 * to the set-up that asked for it, while m_bSetup ends both set-ups and retries once Init has
 * worked. Other threads reach the stored record through a small locked table of endpoints, which
 * an endpoint leaves in its destructor. A separate UDP query asks a name service for a server's
 * address.
 */
#include "sdk/net/NetServer.h"

#include <arpa/inet.h>
#include <endian.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "sdk/net/NetDefs.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace ZIreRUV {

// ---- endpoint base ----

// An endpoint that goes is no longer handed out.
void ForgetServer(CNetServer* server);

// Belongs to m_jobs from the thread's start until ReapJobs joins and deletes it. The job thread
// sets done and the reaper reads it without sharing a lock, hence the atomic.
struct CNetServer::SJob {
    CNetServer* server;
    int hReply;
    int param;
    XData* data;  // one reference, or null
    XThread thread;
    std::atomic<bool> done{false};
};

CNetServer::CNetServer(CRunDriver* pDriver) : CMSGObject(pDriver) {}

// ForgetServer waits for the table lock, so a GetServerRecord copy in progress ends before m_info
// is destroyed.
CNetServer::~CNetServer() {
    StopJobs();
    ForgetServer(this);
}

void CNetServer::OnDestory(int64_t nParam) {
    StopJobs();
    CMSGObject::OnDestory(nParam);
}

SNetServerInfo CNetServer::GetServerInfo() {
    CAutoLock lock(&m_infoLock);
    return m_info;
}

int CNetServer::OnMsg(XMSG* pMsg) {
    switch (pMsg->id) {
        case ECMD_START_STARTSERVER:
            OnSetup(pMsg);
            break;
        case EMSG_SERVER_SETUP_RETRY:
            OnRetry(pMsg);
            break;
        case ECMD_SERVER_JOB:
            OnJob(pMsg);
            break;
        default:
            break;
    }
    return CMSGObject::OnMsg(pMsg);
}

// Runs up to three tries, then answers the sender even if all failed; a later success in OnRetry
// is not announced. Once set up, the endpoint keeps its first record and answers
// NET_SERVER_ALREADY_SET to further set-ups.
void CNetServer::OnSetup(XMSG* pMsg) {
    SNetServerInfo info{};
    const bool haveRecord = pMsg->ReadRecord(&info);
    int result = NET_SERVER_ALREADY_SET;
    if (!m_bSetup.load()) {
        if (!haveRecord) {
            // Nothing to set up from: a clear failure rather than a guess.
            XLog(XLOG_TRACE, 0, "SDK_LOG", "CNetServer: set-up without a server record\n");
            result = -1;
        } else {
            // Texts of the record are used as C strings: keep them terminated.
            info.szServerHost[sizeof info.szServerHost - 1] = 0;
            info.szId[sizeof info.szId - 1] = 0;
            info.szClientId[sizeof info.szClientId - 1] = 0;
            // Outdates retries still queued for an earlier set-up. The number starts at 1, so the
            // first set-up posts its retry with 2; if a second one makes it 3, OnRetry drops the
            // message carrying 2.
            ++m_nSetupNo;
            {
                // Held for the copy only, so GetServerInfo on other threads need not wait for Init
                // and its pauses.
                CAutoLock lock(&m_infoLock);
                m_info = info;
            }
            // The SDK's shut-down ends the tries at once (Init's own waits
            // end early too): the endpoint is about to be destroyed, and its
            // destruction waits for this message.
            for (int i = 0; i < kSetupTries; ++i) {
                result = Init(info.szServerHost, info.nServerPort, info.nMode, info.szId);
                if (result > 0) {
                    m_bSetup.store(1);
                    break;
                }
                if (!PauseUnlessStopping(kSetupPauseMs)) break;
            }
            if (!m_bSetup.load())
                PostDelayMsg(m_hObject, new XMSG(m_hObject, EMSG_SERVER_SETUP_RETRY, m_nSetupNo),
                             kFirstRetryMs);
        }
    }
    PostMsg(pMsg->target, new XMSG(m_hObject, ECMD_START_STARTSERVER, result, info.nMode, pMsg->param3,
                                   nullptr, "", nullptr, pMsg->seq));
}

// Each failed try posts the next one, so a single chain runs per set-up: first after 200 ms, then
// every 500 ms.
void CNetServer::OnRetry(XMSG* pMsg) {
    if (m_bSetup.load() || pMsg->param1 != m_nSetupNo) return;
    const SNetServerInfo info = GetServerInfo();
    // No try while the SDK shuts down (the next retry tries again).
    if (!CountedThreadsStopping() && Init(info.szServerHost, info.nServerPort, info.nMode, info.szId) > 0) {
        m_bSetup.store(1);
        return;
    }
    PostDelayMsg(m_hObject, new XMSG(m_hObject, EMSG_SERVER_SETUP_RETRY, m_nSetupNo), kRetryMs);
}

void* CNetServer::JobThread(void* arg) {
    auto* job = static_cast<SJob*>(arg);
    CNetServer* self = job->server;
    const int result = self->Job(job->hReply, job->data, job->param);
    if (result != 0) {
        PostMsg(job->hReply, new XMSG(-1, ECMD_SERVER_JOB, result, self->GetIntAttr(NET_ATTR_LINK_KIND)));
    }
    if (job->data) job->data->Release();
    job->data = nullptr;
    // Must stay the last use of job: from here ReapJobs(false) may take it, and deletes it after
    // the join.
    job->done.store(true);
    return nullptr;
}

void CNetServer::OnJob(XMSG* pMsg) {
    ReapJobs(false);
    auto* job = new SJob();
    job->server = this;
    job->hReply = pMsg->target;
    job->param = pMsg->param2;
    job->data = pMsg->Data();
    // The message may go before the thread has finished, so the job holds its own reference,
    // released in JobThread or below if no thread starts.
    if (job->data) job->data->AddRef();
    // Covers both start and push_back, so StopJobs on another thread cannot miss a thread that
    // runs but is not yet listed.
    CAutoLock lock(&m_jobLock);
    if (!job->thread.CreateThread(JobThread, job)) {
        if (job->data) job->data->Release();
        delete job;
        return;
    }
    m_jobs.push_back(job);
}

void CNetServer::ReapJobs(bool all) {
    std::list<SJob*> ended;
    {
        CAutoLock lock(&m_jobLock);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (all || (*it)->done.load()) {
                ended.push_back(*it);
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, since with all set a job may still run for long.
    for (SJob* job : ended) {
        job->thread.Join();
        delete job;
    }
}

void CNetServer::StopJobs() {
    ReapJobs(true);
}

// ---- relay endpoint ----

CNetServerTransport::CNetServerTransport() = default;

CNetServerTransport::~CNetServerTransport() {
    // Job is pure virtual in the base, so the threads must end before this part of the object is
    // gone. The base destructor's own call then finds an empty list.
    StopJobs();
}

// Returning 1 makes the first try succeed; the record OnSetup has already stored is all the relay
// links need.
int CNetServerTransport::Init(const char*, int, int, const char*) {
    return 1;
}

int CNetServerTransport::Job(int, XData*, int) {
    return 0;
}

// ---- server address query ----

namespace {

constexpr uint32_t kQueryWord = 0x05F42014;
constexpr uint32_t kAnswerWord = 0x05F52014;
constexpr int kQuerySize = 104;
constexpr int kQueryWaitMs = 3000;
constexpr int kAnswerText = 20;

}  // namespace

// Sends one datagram, without resending: a 4-byte word, then the name, cut to 99 characters and
// zero-filled. A host name as serverAddr fails at inet_pton, and out is written only on success.
int QueryServerIP(const char* serverAddr, int port, char* out, const char* query) {
    if (!serverAddr || !out || !query) return -1;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, serverAddr, &server.sin_addr) != 1) return -1;
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    int ret = -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    unsigned char req[kQuerySize] = {};
    const uint32_t word = htole32(kQueryWord);
    memcpy(req, &word, 4);
    snprintf(reinterpret_cast<char*>(req) + 4, kQuerySize - 4, "%s", query);
    // Connected: only the server asked can answer.
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(sock, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
        send(sock, req, sizeof req, 0) == static_cast<ssize_t>(sizeof req)) {
        const uint64_t deadline = XClock::NowMs() + kQueryWaitMs;
        // The SDK's shut-down ends the wait at once.
        for (uint64_t now = XClock::NowMs(); now < deadline && !CountedThreadsStopping();
             now = XClock::NowMs()) {
            pollfd pfd[2] = {{sock, POLLIN, 0}, {CountedThreadsStopFd(), POLLIN, 0}};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                XClock::ToReal(static_cast<int64_t>(deadline - now)));
            // The cast drops fractions, so 0.4 ms left would poll with 0 and spin; adding 1 makes
            // it wait.
            const int pr = poll(pfd, pfd[1].fd >= 0 ? 2 : 1, static_cast<int>(wait.count()) + 1);
            if (pr <= 0 || !(pfd[0].revents & POLLIN)) continue;  // interrupted, waited or stopped: see above
            unsigned char answer[kQuerySize + 1] = {};
            const ssize_t n = recv(sock, answer, kQuerySize, 0);
            if (n < 4) break;
            uint32_t first;
            memcpy(&first, answer, 4);
            if (le32toh(first) != kAnswerWord) break;
            char text[kAnswerText + 1] = {};
            const size_t avail = static_cast<size_t>(n) - 4;
            // A 12-byte answer gives 8 characters, a full 104-byte one is cut to 20; the zeroed
            // 21st byte ends the text.
            memcpy(text, answer + 4, avail < kAnswerText ? avail : kAnswerText);
            snprintf(out, kAnswerText + 1, "%s", text);
            XLog(XLOG_TRACE, 0, "SDK_LOG", "recv-retIp:%s\n", out);
            ret = 1;
            break;
        }
    }
    close(sock);
    return ret;
}

// ---- the two endpoints ----

namespace {

// Never deleted, so an endpoint destroyed late in process exit can still lock it.
CLock& ServersLock() {
    static CLock* lock = new CLock();
    return *lock;
}

CNetServer* g_pServers[2] = {nullptr, nullptr};

}  // namespace

// Clears by pointer, not by index: after DropServer the slot may already hold a newer endpoint,
// which must stay.
void ForgetServer(CNetServer* server) {
    CAutoLock lock(&ServersLock());
    for (CNetServer*& p : g_pServers)
        if (p == server) p = nullptr;
}

int ServerHandle(int index, const std::function<CNetServer*()>& make) {
    if (index != NET_SERVER_P2P && index != NET_SERVER_TRANSPORT) return 0;
    CAutoLock lock(&ServersLock());
    // Made under the lock so that two first callers share one endpoint. If make gives null, the
    // answer is 0 and the next call tries again.
    if (!g_pServers[index]) g_pServers[index] = make();
    return g_pServers[index] ? g_pServers[index]->GetHandle() : 0;
}

int DropServer(int index) {
    if (index != NET_SERVER_P2P && index != NET_SERVER_TRANSPORT) return 0;
    int handle = 0;
    CAutoLock lock(&ServersLock());
    if (g_pServers[index]) handle = g_pServers[index]->GetHandle();
    g_pServers[index] = nullptr;
    return handle;
}

// True means only that the endpoint exists; before its first set-up the record is all zeros.
bool GetServerRecord(int index, SNetServerInfo* out) {
    if (!out) return false;
    *out = SNetServerInfo{};
    if (index != NET_SERVER_P2P && index != NET_SERVER_TRANSPORT) return false;
    CAutoLock lock(&ServersLock());
    if (!g_pServers[index]) return false;
    *out = g_pServers[index]->GetServerInfo();
    return true;
}

}  // namespace ZIreRUV
