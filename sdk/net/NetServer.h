// Server endpoints of the network layer.
//
// The layer keeps two process-wide endpoints: endpoint 0, the peer-to-peer
// endpoint that starts the NAT-traversal library (CNetServerP2P, NetP2P.h),
// and endpoint 1, the relay endpoint whose server record the relay links read
// (CNetServerTransport). The entry points that hand them out and destroy them
// (ZIreRUV_GetServer and the others) are in sdk/net/ZIreRUV.h.
//
// Both are message objects set up by net command 11015
// (ECMD_START_STARTSERVER, payload SNetServerInfo); a set-up that fails is
// retried in the background until it works or a newer set-up replaces it.
// Net command 11016 (ECMD_SERVER_JOB) runs a job on a thread of the endpoint.
#pragma once

#include <atomic>
#include <functional>
#include <list>

#include "sdk/net/NetDefs.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XThread.h"

// Server set-up record (396 bytes), payload of net command 11015.
struct SNetServerInfo {
    int nKind;              // 1 relay set-up (account server), 0 peer-to-peer set-up
    char szUser[64];        // account name (relay)
    char szPassword[64];    // account password or token (relay)
    char szReserved[64];    // not read
    char szClientId[64];    // client id text (relay)
    char szServerHost[64];  // server host name or address
    int nServerPort;
    char szId[64];  // id text given to Init ("" when not used)
    int nMode;      // given to Init and returned with the answer; 2 in the peer-to-peer set-up
};
static_assert(sizeof(SNetServerInfo) == 396);

namespace ZIreRUV {

// Message an endpoint posts to itself to retry its set-up (param1 = set-up number).
constexpr int EMSG_SERVER_SETUP_RETRY = 20031;
// Set-up answer when the endpoint was already set up.
constexpr int NET_SERVER_ALREADY_SET = 21;

class CNetServer : public CMSGObject {
public:
    // |pDriver|: the pool its messages run on (null: the SDK's shared one).
    explicit CNetServer(CRunDriver* pDriver = nullptr);
    ~CNetServer() override;

    // 11015 set-up, 11016 job, 20031 set-up retry; every message then goes
    // on to CMSGObject::OnMsg.
    int OnMsg(XMSG* pMsg) override;
    // Waits for the running jobs before the object goes.
    void OnDestory(int64_t nParam) override;

    // Sets the endpoint up; above 0 when it is set up.
    virtual int Init(const char* host, int port, int mode, const char* id) = 0;
    // Runs one job on the job thread; 0 means nothing to report.
    virtual int Job(int hReply, XData* data, int param) = 0;

    // A copy of the server record of the last set-up (zeros before one).
    SNetServerInfo GetServerInfo();
    bool IsSetUp() const { return m_bSetup.load() != 0; }

    // Set-up attempts, the pause between them, and the retry delays (ms).
    static constexpr int kSetupTries = 3;
    static constexpr int kSetupPauseMs = 400;
    static constexpr int kFirstRetryMs = 200;
    static constexpr int kRetryMs = 500;

protected:
    // Waits until every job thread has ended. Subclasses call it first in
    // their destructors, while Job can still be called.
    void StopJobs();

private:
    struct SJob;
    static void* JobThread(void* arg);
    void OnSetup(XMSG* pMsg);
    void OnRetry(XMSG* pMsg);
    void OnJob(XMSG* pMsg);
    void ReapJobs(bool all);

    CLock m_infoLock;  // guards m_info against readers on other threads
    SNetServerInfo m_info{};
    int m_nSetupNo = 1;
    std::atomic<int> m_bSetup{0};
    CLock m_jobLock;
    std::list<SJob*> m_jobs;  // under m_jobLock
};

// Endpoint 1: keeps the relay server record for the relay links. Init always
// succeeds and Job reports nothing.
class CNetServerTransport : public CNetServer {
public:
    CNetServerTransport();
    ~CNetServerTransport() override;

    int Init(const char* host, int port, int mode, const char* id) override;
    int Job(int hReply, XData* data, int param) override;
};

// Server address query: asks the name service at |serverAddr| (IPv4 text),
// UDP |port|, for the address of the server named |query|; at most 3 s.
// 1 and the address (at most 20 characters) in |out| (at least 21 bytes),
// else -1.
int QueryServerIP(const char* serverAddr, int port, char* out, const char* query);

// A copy of the server record of endpoint |index| when that endpoint exists
// (without creating it); false otherwise (|out| zeroed).
bool GetServerRecord(int index, SNetServerInfo* out);

// The table of the two endpoints. ServerHandle gives the handle of endpoint
// |index|, made by |make| on first use (under the table's lock); 0 for an
// index that names no endpoint. DropServer forgets endpoint |index| and
// returns its handle (0 when there was none); the caller destroys it.
int ServerHandle(int index, const std::function<CNetServer*()>& make);
int DropServer(int index);

}  // namespace ZIreRUV
