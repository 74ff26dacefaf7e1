/*
 * Links devices for push alarms, searches their alarm records and pictures, and keeps one polling
 * client per alarm server address. Link, unlink and both searches take the same path:
 * GetPmsAuthCode, QueryCloudServerIPs for the device's server, the call itself, and an answer
 * through Deliver; a picture's answer comes later, from its talker through OnPicTalker.
 * EMSG_MC_INIT_INFO has to come first, as it sets the push token and alarm receiver that linking
 * and the polling clients use. m_mapLock guards the client map, which serial lists fill by way of
 * OnSnList and InsertAlcServers.
 */
#include "sdk/cloud/MpsClientV2.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "sdk/account/ACDataCenter.h"
#include "sdk/account/AccountMsgIds.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/AlarmCenter.h"
#include "sdk/cloud/AndroidAlarmClient.h"
#include "sdk/cloud/ZVCloudAPI.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XHostIP.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XWndSink.h"

namespace {

const char kTag[] = "SDK_LOG";

// Registry group of the linked flags.
constexpr int kLinkedGroup = 1;
constexpr int kDnsTimeoutMs = 8000;
constexpr int kHostDnsTimeoutMs = 2000;
constexpr int kPicAttempts = 3;
constexpr int kPicBudget = 10000;
// The talker's end stage.
constexpr int kTalkerEnd = 3;

// An empty secret stays empty in the log, so a missing value can still be told from a hidden one.
const char* Masked(const char* secret) {
    return secret && *secret ? "***" : "";
}

// A serial that may stand in a picture address: no path, query, fragment
// or escape characters, no blanks or control characters.
bool SafeSerial(const char* s) {
    if (s == nullptr || *s == '\0') return false;
    // Read as unsigned char, since with a signed char bytes of 0x80 and above would be negative
    // and fall under the test for blanks.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p <= ' ' || *p == '/' || *p == '?' || *p == '#' || *p == '%' || *p == 0x7f) return false;
    return true;
}

// For the char arrays of request records, which may be filled to the last byte with no terminator:
// strnlen stops at |size|.
std::string Bounded(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

CMpsClientV2* CMpsClientV2::Instance() {
    // Built once even when threads race for it; lives to the end of the process.
    static CMpsClientV2* s_client = new CMpsClientV2();
    return s_client;
}

CMpsClientV2::CMpsClientV2() : CMSGObject(GetBlockingDriver()) {
    XLog(XLOG_TRACE, 0, kTag, "CMpsClientV2::CMpsClientV2\n");
}

CMpsClientV2::~CMpsClientV2() {
    std::map<std::string, int> clients;
    {
        // The map is emptied under the lock and its clients are destroyed after it, so m_mapLock
        // is not held while they go down.
        std::lock_guard<std::mutex> l(m_mapLock);
        clients.swap(m_alcClients);
    }
    for (auto& c : clients) DestroyObj(c.second);
    for (auto& t : m_talkers) CXHttpTalker::Destroy(&t.second);
}

int CMpsClientV2::IsDevLinked(const char* serial) {
    CDataCenter* center = CDataCenter::Instance();
    return center && serial ? center->GetKeyInt(kLinkedGroup, serial) : 0;
}

void CMpsClientV2::SetLinked(const char* serial, int value) {
    if (CDataCenter* center = CDataCenter::Instance()) center->SetKeyInt(kLinkedGroup, serial, value);
}

int CMpsClientV2::GetPmsAuthCode(const char* serial, SZString& code) {
    {
        // The code is copied into |code| while the account is still locked; the block then ends
        // the lock before the log call.
        XLockObject<ZVAccountAPI::IZVAccount> account = ZVAccountAPI::IZVAccount::Instance();
        const char* c = account->GetDevAuthCode(serial ? serial : "", 2);
        code = c ? c : "";
    }
    XLog(XLOG_TRACE, 0, kTag, "AuthClient_RequestPMSKey[%s=%s]\n", serial ? serial : "",
         Masked(code.c_str()));
    return code.Length() == 0 ? EE_MC_NO_PMS_CODE : 0;
}

void CMpsClientV2::QueryCloudServerIPs(const char* domain, const char* serials, SZString* out, int count) {
    (void)count;
    const SDeploySettings& cfg = DeploySettings();
    XLockObject<ZVCloudAPI::IZVCloud> cloud = ZVCloudAPI::IZVCloud::Instance();
    cloud->QueryDevServerIPs(domain, serials, out, cfg.serviceConfigHost.c_str(), cfg.serviceConfigPort, "",
                             kDnsTimeoutMs);
}

// A screen target wins over the sender: with target 5 and sender 9 only 5 gets the answer. With
// neither usable, nothing is posted and the holder lets the message go.
void CMpsClientV2::Deliver(int target, int sender, XMSG* answer) {
    CAutoRelease<XMSG> hold(answer);
    if (target != 0 && target != -1)
        PostMsgToWnd(target, answer);
    else if (sender != 0)
        PostMsg(sender, answer);
}

// Echoes the request with p1 replaced by |result|; the sequence number and the other values stay,
// so the requester can match the answer to its request.
void CMpsClientV2::SendResult(const XMSG* r, int result) {
    Deliver(r->target, r->sender,
            new XMSG(GetHandle(), r->id, result, r->param2, r->param3, r->pData, r->szStr, r->pObject, r->seq,
                     r->target, r->param64));
}

int CMpsClientV2::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_MC_INIT_INFO:
            OnInit(pMsg);
            return 0;
        // The _Inner ids share the handlers: who gets the answer depends on target and sender, not
        // on the id.
        case EMSG_MC_LinkDev:
        case EMSG_MC_LinkDev_Inner:
            OnLink(pMsg);
            return 0;
        case EMSG_MC_UnlinkDev:
        case EMSG_MC_UnlinkDev_Inner:
            OnUnlink(pMsg);
            return 0;
        case EMSG_MC_SearchAlarmInfo:
        case EMSG_MC_SearchAlarmInfo_Inner:
            OnSearchInfo(pMsg);
            return 0;
        case EMSG_MC_SearchAlarmPic:
        case EMSG_MC_SearchAlarmPic_Inner:
            OnSearchPic(pMsg);
            return 0;
        case EMSG_MC_PIC_TALKER:
            OnPicTalker(pMsg);
            return 0;
        case EMSG_SYS_GET_SN_LIST:
            OnSnList(pMsg);
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void CMpsClientV2::OnInit(XMSG* pMsg) {
    SMCInitInfo info{};
    // Both the size in p1 and the record must fit; otherwise only the receiver changes and the
    // earlier account data stays.
    const bool have = pMsg->param1 == static_cast<int>(sizeof(SMCInitInfo)) && pMsg->ReadRecord(&info);
    {
        std::lock_guard<std::mutex> l(m_mapLock);
        m_hAlarmReceiver = pMsg->target;
        if (have) {
            m_init = info;
            // The texts come from fixed arrays that may be full, and later code reads them as C
            // strings.
            m_init.userName[sizeof m_init.userName - 1] = 0;
            m_init.password[sizeof m_init.password - 1] = 0;
            m_init.pushToken[sizeof m_init.pushToken - 1] = 0;
            m_init.bundleId[sizeof m_init.bundleId - 1] = 0;
        }
    }
    if (have) {
        CACDataCenter::Instance()->SetUserInfo(m_init.userName, m_init.password);
        XLog(XLOG_TRACE, 0, kTag, "EMSG_MC_INIT_INFO[token:%s,userName:%s,pwd:%s,lan:%d,appType:%d]\n",
             Masked(m_init.pushToken), m_init.userName, Masked(m_init.password), m_init.language,
             m_init.appType);
    }
    SendIntResultToWnd(pMsg->target, pMsg->id, pMsg->seq, 0, 0, 0);
    // A cloud account's devices get live alarms at once: ask the account
    // server object for the serial list.
    CDataCenter* center = CDataCenter::Instance();
    // p1 = -1 sends OnSnList down its asking branch, as no list is at hand yet.
    if (have && center && center->GetLoginType() == LOGIN_MODE_CLOUD)
        PostMsg(GetHandle(),
                new XMSG(-1, EMSG_SYS_GET_SN_LIST, -1, 0, 0, nullptr, nullptr, nullptr, 0, GetHandle()));
}

void CMpsClientV2::OnLink(XMSG* pMsg) {
    const char* serial = pMsg->szStr;
    XLog(XLOG_TRACE, 0, kTag, "EMSG_MC_LinkDev[%s]\n", serial);
    SZString code;
    int result = GetPmsAuthCode(serial, code);
    if (result >= 0) {
        const SDeploySettings& cfg = DeploySettings();
        char appType[128];
        snprintf(appType, sizeof appType, "IOS:%s", m_init.bundleId);
        SZString server;
        QueryCloudServerIPs(cfg.pushServiceDomain.c_str(), serial, &server, 1);
        XLog(XLOG_TRACE, 0, kTag, "link cfg uuid[%s], ip[%s]\n", serial, server.c_str());
        SZString out;
        result =
            AS_AlarmSubscribe(server.c_str(), cfg.alarmCenterPort, serial, code.c_str(), m_init.pushToken,
                              appType, m_init.language == 1 ? "English" : "Chinese", out);
    }
    // A target of -1 leaves the registry's flag alone. Otherwise the flag follows the result, so a
    // failed link also clears an earlier 1.
    if (pMsg->target != -1) SetLinked(serial, result >= 0 ? 1 : 0);
    SendResult(pMsg, result);
}

void CMpsClientV2::OnUnlink(XMSG* pMsg) {
    const char* serial = pMsg->szStr;
    SZString code;
    int result = GetPmsAuthCode(serial, code);
    if (result >= 0) {
        const SDeploySettings& cfg = DeploySettings();
        SZString server;
        QueryCloudServerIPs(cfg.pushServiceDomain.c_str(), serial, &server, 1);
        XLog(XLOG_TRACE, 0, kTag, "unLink cfg uuid[%s], ip[%s]\n", serial, server.c_str());
        XLog(XLOG_TRACE, 0, kTag,
             "EMSG_MC_Alarm_UnSubscribe:[ServerIP:%s, ServerPort:%d, uuid:%s, authCode:%s, appToken:%s]\n",
             cfg.pushDefaultHost.c_str(), cfg.alarmCenterPort, serial, Masked(code.c_str()),
             Masked(m_init.pushToken));
        SZString out;
        result = AS_AlarmUnSubscribe(server.c_str(), cfg.alarmCenterPort, serial, code.c_str(),
                                     m_init.pushToken, out);
    }
    // Unlike in OnLink, the flag goes to 0 whatever the server answered; an error still reaches
    // the requester in p1.
    if (pMsg->target != -1) SetLinked(serial, 0);
    SendResult(pMsg, result);
}

void CMpsClientV2::OnSearchInfo(XMSG* pMsg) {
    Xpms_Search_AlarmInfo_Req req{};
    if (!pMsg->ReadRecord(&req)) {
        Deliver(pMsg->target, pMsg->sender,
                new XMSG(GetHandle(), pMsg->id, EE_PARAM, 0, 0, nullptr, nullptr, nullptr, pMsg->seq,
                         pMsg->target));
        return;
    }
    const std::string serial = Bounded(req.Uuid, sizeof req.Uuid);
    const SystemTime& b = req.StarTime;
    const SystemTime& e = req.EndTime;
    XLog(XLOG_TRACE, 0, kTag, "EMSG_MC_SearchAlarmInfo[%s][%d-%d-%d %d:%d:%d~%d-%d-%d %d:%d:%d][%d,%d,%d]\n",
         serial.c_str(), b.year, b.month, b.day, b.hour, b.minute, b.second, e.year, e.month, e.day, e.hour,
         e.minute, e.second, req.Channel, req.Index, req.Number);
    // Shapes the answers from here on: the serial as string and, when there is data, both its
    // buffer and the XData that holds it.
    auto answer = [&](int p1, int p2, int p3, XData* data) {
        Deliver(pMsg->target, pMsg->sender,
                new XMSG(GetHandle(), pMsg->id, p1, p2, p3, data ? data->m_pBuf : nullptr, serial.c_str(),
                         data, pMsg->seq, pMsg->target));
    };
    SZString code;
    int r = GetPmsAuthCode(serial.c_str(), code);
    if (r < 0) return answer(r, 0, 0, nullptr);
    const SDeploySettings& cfg = DeploySettings();
    SZString server;
    QueryCloudServerIPs(cfg.pushServiceDomain.c_str(), serial.c_str(), &server, 1);
    XLog(XLOG_TRACE, 0, kTag, "AlarmInfo cfg uuid[%s], ip[%s]\n", serial.c_str(), server.c_str());
    int total = 0;
    std::list<std::string> records;
    r = AS_AlarmSearchInfo_Cloud(server.c_str(), cfg.alarmCenterPort, serial.c_str(), code.c_str(), req.Index,
                                 req.Number, &total, records);
    if (r < 0) return answer(r, 0, 0, nullptr);
    std::string joined;
    for (const std::string& rec : records) {
        XLog(XLOG_TRACE, 0, kTag, "ListToArray-->%s\n", MaskAlarmRecord(rec).c_str());
        // size() + 1 takes the terminating zero along, which separates the records: "ab" and "cd"
        // become 6 bytes, answered with p1 = 6 and p3 = 2.
        joined.append(rec.c_str(), rec.size() + 1);
    }
    XData* data = joined.empty() ? nullptr : new XData(joined.data(), static_cast<int>(joined.size()));
    answer(static_cast<int>(joined.size()), total, static_cast<int>(records.size()), data);
}

void CMpsClientV2::OnSearchPic(XMSG* pMsg) {
    const std::string path = pMsg->szStr;
    struct stat st {};
    // A picture already at the path is answered at once, before the request record is read or a
    // server asked.
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > 0) return SendResult(pMsg, 0);
        // An empty file holds no picture; it is cleared so that the download starts afresh.
        unlink(path.c_str());
    }
    Xpms_Search_AlarmPic_Req req{};
    if (!pMsg->ReadRecord(&req)) return SendResult(pMsg, EE_PARAM);
    const std::string serial = Bounded(req.ObjSn, sizeof req.ObjSn);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_MC_SearchAlarmPic[%s][%lld]\n", serial.c_str(),
         static_cast<long long>(req.ID));
    // The serial becomes a path segment of the picture's address.
    if (!SafeSerial(serial.c_str()) || path.empty()) return SendResult(pMsg, EE_PARAM);
    SZString code;
    int r = GetPmsAuthCode(serial.c_str(), code);
    if (r < 0) {
        // Built by hand instead of by SendResult: the path and the request's buffer are left out,
        // so the answer names no picture.
        Deliver(pMsg->target, pMsg->sender,
                new XMSG(GetHandle(), pMsg->id, r, pMsg->param2, pMsg->param3, nullptr, "", nullptr,
                         pMsg->seq, pMsg->target));
        return;
    }
    const SDeploySettings& cfg = DeploySettings();
    SZString server;
    QueryCloudServerIPs(cfg.alarmPicDomain.c_str(), serial.c_str(), &server, 1);
    XLog(XLOG_TRACE, 0, kTag, "AlarmPic cfg uuid[%s], ip[%s]\n", serial.c_str(), server.c_str());

    SZString time, token;
    CHttpProtocol* http = CreateCloudGetRequest(server.c_str(), cfg.alarmPicPort, time, token);
    char target[512];
    // ID 42 asks for 42.jpeg, or for 42.jpeg_176x144.jpeg when Res is not empty. The address
    // contains the auth code, so keep it out of the log.
    snprintf(target, sizeof target, "http://%s:%d/download/%s/%s/%lld.jpeg%s", server.c_str(),
             cfg.alarmPicPort, code.c_str(), serial.c_str(), static_cast<long long>(req.ID),
             req.Res[0] ? "_176x144.jpeg" : "");
    http->SetUrl(target, server.c_str(), cfg.alarmPicPort);
    http->SetDownloadFile(path.c_str());

    // One talker per download: its key comes back in every stage message.
    const int64_t key = ++m_nNextTalkerKey;
    // Carries the requester's sender, target, sequence number and path, which OnPicTalker needs
    // for the answer; a download that starts is not answered here.
    CAutoRelease<XMSG> tmpl(new XMSG(pMsg->sender, EMSG_MC_PIC_TALKER, 0, 0, 0, nullptr, path.c_str(),
                                     nullptr, pMsg->seq, pMsg->target, key));
    m_talkers[key] = CXHttpTalker::Create(GetHandle(), tmpl.get(), http, -1, kPicAttempts, kPicBudget);
}

void CMpsClientV2::OnPicTalker(XMSG* pMsg) {
    auto it = m_talkers.find(pMsg->param64);
    if (it == m_talkers.end()) return;  // an ended download's late stage
    // A negative p1 ends the download at any stage, p1 = 0 only at the end stage; progress stages
    // are passed over.
    if (!(pMsg->param1 < 0 || (pMsg->param1 == 0 && pMsg->param3 == kTalkerEnd))) return;
    const int target = pMsg->target;
    // The request's id was not kept, so it is rebuilt from the target: a screen gets the plain id,
    // an object the _Inner one.
    const int id = (target != 0 && target != -1) ? EMSG_MC_SearchAlarmPic : EMSG_MC_SearchAlarmPic_Inner;
    Deliver(target, pMsg->sender,
            new XMSG(GetHandle(), id, pMsg->param1, 0, 0, nullptr, pMsg->szStr, nullptr, pMsg->seq, target));
    int hTalker = it->second;
    m_talkers.erase(it);
    CXHttpTalker::Destroy(&hTalker);
}

void CMpsClientV2::StartClient(const char* address) {
    // Under m_mapLock.
    XLog(XLOG_TRACE, 0, kTag, "Insert alc ip[%s]\n", address);
    // Token and receiver are taken as OnInit last set them, so they must be in place before a
    // client starts.
    auto* client =
        new CAndroidAlarmClient(m_init.pushToken, m_hAlarmReceiver, address, DeploySettings().alarmPollPort);
    client->Start();
    // Callers make sure the address has no entry yet; overwriting one would lose the handle by
    // which its client is destroyed.
    m_alcClients[address] = client->GetHandle();
}

void CMpsClientV2::StartFallbackClient() {
    char ip[64] = "";
    // Looked up before the lock is taken, as it may wait up to 2 s. Another client may have
    // started meanwhile, so the map is tested again under the lock.
    GetHostIP(DeploySettings().alarmCenterDomain.c_str(), ip, "", kHostDnsTimeoutMs);
    std::lock_guard<std::mutex> l(m_mapLock);
    if (m_alcClients.empty() && IsIPAddress(ip)) StartClient(ip);
}

int CMpsClientV2::InsertAlcServers(const char* serials, int count) {
    if (serials == nullptr || *serials == '\0' || count < 1) return -1;
    // At least kMaxParts slots, since QueryDevServerIPs is not told how many it may fill.
    std::vector<SZString> out(std::max(count, StrArray::kMaxParts));
    QueryCloudServerIPs(DeploySettings().alarmCenterDomain.c_str(), serials, out.data(), count);
    bool empty;
    {
        std::lock_guard<std::mutex> l(m_mapLock);
        for (int i = 0; i < count; ++i) {
            const char* a = out[static_cast<size_t>(i)].c_str();
            // Devices can share a server: serials at addresses A, A and B start two clients. A
            // slot without a valid address is skipped.
            if (IsIPAddress(a) && m_alcClients.find(a) == m_alcClients.end()) StartClient(a);
        }
        empty = m_alcClients.empty();
    }
    // Called outside the block above, because StartFallbackClient locks m_mapLock itself and a
    // std::mutex is not recursive.
    if (empty) StartFallbackClient();
    return 0;
}

// Only ends clients whose server is no longer in use; new servers are left to InsertAlcServers.
// Handles are gathered under the lock and destroyed after it. Without devices, all clients go.
int CMpsClientV2::UpdateAlcServers() {
    CDataCenter* center = CDataCenter::Instance();
    SZString list;
    const int n = center ? center->GetSNList(list) : 0;
    std::vector<int> gone;
    if (n <= 0) {
        std::lock_guard<std::mutex> l(m_mapLock);
        for (auto& c : m_alcClients) gone.push_back(c.second);
        m_alcClients.clear();
    } else {
        std::vector<SZString> out(std::max(n, StrArray::kMaxParts));
        QueryCloudServerIPs(DeploySettings().alarmCenterDomain.c_str(), list.c_str(), out.data(), n);
        std::set<std::string> used;
        for (int i = 0; i < n; ++i)
            if (IsIPAddress(out[static_cast<size_t>(i)].c_str()))
                used.insert(out[static_cast<size_t>(i)].c_str());
        // No address at all is treated as a look-up without result, not as servers out of use, and
        // the running clients stay.
        if (used.empty()) return 0;
        std::lock_guard<std::mutex> l(m_mapLock);
        for (auto it = m_alcClients.begin(); it != m_alcClients.end();) {
            if (used.count(it->first)) {
                ++it;
                continue;
            }
            XLog(XLOG_TRACE, 0, kTag, "Delete alc ip[%s]\n", it->first.c_str());
            gone.push_back(it->second);
            it = m_alcClients.erase(it);
        }
    }
    for (int h : gone) DestroyObj(h);
    return 0;
}

// p1 is the number of serials, or negative when there is no list. The first negative message, such
// as the one OnInit posts, asks the registry's server object. m_bSnListAsked then makes a second
// one count as a failed answer, which leads to StartFallbackClient instead of another question, so
// the exchange cannot go round for ever.
void CMpsClientV2::OnSnList(XMSG* pMsg) {
    if (pMsg->param1 >= 1) {
        InsertAlcServers(pMsg->szStr, pMsg->param1);
        m_bSnListAsked = 0;
    } else if (pMsg->param1 == 0) {
        m_bSnListAsked = 0;
    } else if (!m_bSnListAsked) {
        m_bSnListAsked = 1;
        CDataCenter* center = CDataCenter::Instance();
        const int hServer = center ? center->GetServerHandle() : 0;
        PostMsg(hServer, new XMSG(-1, EMSG_SYS_GET_SN_LIST, 0, 0, 0, nullptr, nullptr,
                                  new XString(m_init.userName, m_init.password), 0, GetHandle()));
    } else {
        m_bSnListAsked = 0;
        bool empty;
        {
            std::lock_guard<std::mutex> l(m_mapLock);
            empty = m_alcClients.empty();
        }
        if (empty) StartFallbackClient();
    }
}

int CMpsClientV2::AlcClientCount() {
    std::lock_guard<std::mutex> l(m_mapLock);
    return static_cast<int>(m_alcClients.size());
}

// 0 stands for no client at that address; null is looked up as an empty address.
int CMpsClientV2::AlcClientOf(const char* address) {
    std::lock_guard<std::mutex> l(m_mapLock);
    auto it = m_alcClients.find(address ? address : "");
    return it == m_alcClients.end() ? 0 : it->second;
}
