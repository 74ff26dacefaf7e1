// CMpsClientV2: the push-message client. The singleton through which the
// screens subscribe a device's alarms at the push service (link), cancel it
// (unlink), read a device's stored alarms and download an alarm picture. It
// also keeps one long-poll alarm client (CAndroidAlarmClient) per alarm-centre
// server that serves the user's devices; those deliver live alarms (6007) to
// the screen that sent 6011.
//
// Requests wait on the DNS service and the alarm centre, so the client runs
// on the blocking-request pool. Answers go to the request's reply target
// (PostMsgToWnd) unless it is 0 or -1, else into the sender's queue.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "sdk/cloud/MpsRecords.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"

class CMpsClientV2 : public CMSGObject {
public:
    // The singleton, made and registered on first use (once, also when
    // threads race for it).
    static CMpsClientV2* Instance();

    // 1 when the device's alarms were linked (registry group 1), else 0.
    static int IsDevLinked(const char* serial);
    // Starts an alarm client for every alarm-centre server of the listed
    // devices (';'-separated, |count| entries) that has none yet. 0; -1 for
    // an empty list or a count below 1. Blocks for the DNS query.
    int InsertAlcServers(const char* serials, int count);
    // Drops the alarm clients whose server serves none of the registry's
    // devices (all of them when it has none). 0.
    int UpdateAlcServers();

    int OnMsg(XMSG* pMsg) override;

    // Alarm clients now (tests and diagnostics).
    int AlcClientCount();
    // The alarm client serving |address|, 0 when none.
    int AlcClientOf(const char* address);

    ~CMpsClientV2() override;

private:
    CMpsClientV2();

    void OnInit(XMSG* pMsg);
    void OnLink(XMSG* pMsg);
    void OnUnlink(XMSG* pMsg);
    void OnSearchInfo(XMSG* pMsg);
    void OnSearchPic(XMSG* pMsg);
    void OnPicTalker(XMSG* pMsg);
    void OnSnList(XMSG* pMsg);

    // A copy of the request with sender = this client and p1 = |result|, to
    // the reply target (unless 0 or -1), else to the sender's queue.
    void SendResult(const XMSG* pRequest, int result);
    static void Deliver(int target, int sender, XMSG* answer);
    // The device's PMS code into |code|: 0, or -201121 when it has none.
    static int GetPmsAuthCode(const char* serial, SZString& code);
    // The device servers of |serials| in |domain| (the domain itself for
    // an unknown device); |count| outputs.
    static void QueryCloudServerIPs(const char* domain, const char* serials, SZString* out, int count);
    // With the map empty: the alarm-centre domain by DNS, and a client for it.
    void StartFallbackClient();
    void StartClient(const char* address);
    static void SetLinked(const char* serial, int value);

    SMCInitInfo m_init{};
    int m_hAlarmReceiver = 0;
    std::mutex m_mapLock;
    std::map<std::string, int> m_alcClients;  // address -> client handle; under m_mapLock
    std::map<int64_t, int> m_talkers;         // download key -> talker handle
    int64_t m_nNextTalkerKey = 0;
    int m_bSnListAsked = 0;
};
