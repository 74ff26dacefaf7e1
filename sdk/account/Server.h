// CServer, the account server object of cloud-account mode: the SDK object
// to which the function API posts every account, device-list, square,
// sharing and album request of a signed-in user. The device registry creates
// it (through the account hooks) when the application selects cloud mode and
// gives it the legacy info server's address list and port.
//
// Each request is served synchronously: the handler calls one blocking
// request function (up to 8-10 s) and answers the requester with the
// request's id and sequence number. The object therefore runs on the
// blocking-request pool (BlockingPool.h), never on the SDK's shared workers,
// and at most two CServer messages are handled at once in the whole SDK (the
// busy gate); a third is tried again 50 ms later.
//
// Before it serves a request the object sets up the info server (message
// 4000, posted to itself ahead of the first request); until that has
// succeeded, requests within 2000 ms (SDK clock) of the last set-up are
// answered -99993.
//
// The device list goes to the device-list server while that answers in one of
// its final ways; any other failure moves the object to the legacy info
// server for the rest of its life.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/account/AccountMsgIds.h"
#include "sdk/account/DevListRequests.h"
#include "sdk/account/GetInfoManager.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"

class CServer : public CMSGObject {
public:
    // Message ids served (other ids go to CMSGObject::OnMsg): the account
    // requests (sdk/account/AccountMsgIds.h), the device-list ones
    // (sdk/device/DevListMsgIds.h, with the set-up 4000) and the object's own
    // below.
    using enum EDevListMsgId;
    using enum EAccountMsgId;
    enum {
        EMSG_HLS_WARM_UP = 4092,
    };
    // Attribute keys: the info server's address list (';'-separated), its
    // port, and (written only) "host port" that changes both.
    enum { ATTR_INFO_SERVERS = 10002, ATTR_INFO_PORT = 10003, ATTR_INFO_HOST_PORT = 10004 };

    // Requests within this window (SDK clock) of a failed set-up are refused.
    static constexpr int kSetupWindowMs = 2000;
    // A message refused by the busy gate is tried again after this delay.
    static constexpr int kBusyRetryMs = 50;
    // Devices of one account list.
    static constexpr int kMaxDevices = 100;
    // Time-outs of the device-list server and of the info server.
    static constexpr int kDevListTimeoutMs = 8000;
    static constexpr int kInfoTimeoutMs = 10000;

    // Runs on the blocking-request pool; registers its handle.
    CServer(const char* serverList, int port);
    ~CServer() override;

    int OnMsg(XMSG* pMsg) override;

    // A copy of the account user id of the last successful cloud device list
    // ("" before the first), taken under the id's lock.
    static SZString GetUserID() { return AccountUserId(); }

    // Runs the info server's app-update test of message 5007 on a thread of
    // its own (one reference to the message is taken); 0. Also serves the
    // local server object's 5007.
    static int StartTestAppUpdate(XMSG* pMsg);
    // Asks the device's HLS media server to prepare its playlist, on a thread
    // of its own; returns at once.
    static void QueryHlsUrl(const char* serial, int channel, int stream);

    // The answer of an info-server result (1 → 0, -1..-11 → -99993, ...).
    static int MapInfoServerResult(int r);
    // The result of the last info-server set-up of any server object in the
    // process (0 before the first).
    static int LastSetupResult();
    // Background jobs that open the missing cloud services of a device list
    // and are still running (each on a thread of its own).
    static int RunningServiceJobs();

    // State, for tests (read on any thread).
    int GetSetupState() const { return m_nSetupState.load(); }
    int GetDevListMode() const { return m_bDevListMode.load(); }

private:
    // Step of the message handler after the busy gate.
    void Dispatch(XMSG* pMsg);
    // 2001 with key 10004.
    void OnHostPort(XMSG* pMsg);
    void OnSetup(XMSG* pMsg);
    // false when the request was answered or queued again behind a set-up.
    bool CheckReady(XMSG* pMsg);
    // The list attribute, or null when it was never given.
    const char* InfoServerList();

    void OnGetDevList(XMSG* pMsg);
    void OnAddDevice(XMSG* pMsg);
    void OnChangeDevice(XMSG* pMsg);
    void OnDeleteDevice(XMSG* pMsg);
    // Requests of the account web, square and info servers (ServerRequests.cpp).
    bool OnAccountRequest(XMSG* pMsg);
    void OnWebLogin(XMSG* pMsg);
    void OnEditPassword(XMSG* pMsg);
    void OnPublishOrShare(XMSG* pMsg);
    void OnUploadPhoto(XMSG* pMsg);

    // Answers with numbers only, to the request's reply target.
    static void AnswerInt(XMSG* req, int result);
    // Answers with a text, to the request's reply target.
    static void AnswerText(XMSG* req, int result, const char* text);
    // The device-add/change answer: the request's record goes back with it.
    static void AnswerRecord(XMSG* req, int result, XData* record);

    static void* OpenDevServices(void* arg);
    static void* TestAppUpdateThread(void* arg);
    static void* HlsWarmUpThread(void* arg);

    // Percent-encoded user name, as the web services take it.
    SZString EncodedUser() const;

    int m_hKeeper = 0;
    int m_nSetupValue = 10000;
    std::atomic<int> m_nSetupState{0};
    uint64_t m_nLastSetupMs = 0;  // SDK clock
    bool m_bSetupTried = false;
    SZString m_strUser;
    SZString m_strPassword;
    char m_szInfoUser[64] = {};  // GB 18030 form of the user name
    SZString m_strWebHost;
    int m_nWebPort = 80;
    SZString m_strSquareHost;
    int m_nSquarePort = 80;
    std::atomic<int> m_bDevListMode{1};
    SZString m_strSource;
};
