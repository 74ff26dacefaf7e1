/*
 * Handles the account requests of the app as messages: one at a time, each waits for the busy
 * flag, then for a finished info-server set-up, and is dispatched by its id. A device-list request
 * stores the login and asks the HTTP device-list server, or the older info server when that fails.
 * The mode left by that choice then decides which server later add, change and delete requests
 * use. Successful results update the device registry before the requester is answered. A counted
 * background thread then requests the authorization codes that the list did not bring.
 */
#include "sdk/account/Server.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sdk/account/ServerHooks.h"
#include "sdk/account/ServerPayload.h"
#include "sdk/account/WebReqUtil.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/net/NetServer.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XThread.h"

using ZVAccountAPI::IZVAccount;
using ZVAccountAPI::SDevAuthCodeInfo;
using namespace server_payload;

namespace {

// Open-services jobs still running (CServer::RunningServiceJobs).
std::atomic<int> g_serviceJobs{0};

const char kTag[] = "SDK_LOG";

// The last info-server set-up result of any server object (0 before one).
std::atomic<int> g_lastSetup{0};

// Copies at most |srcSize| bytes of a text (that need not end within them)
// into |dst| of |size| bytes: cut to size - 1, NUL-terminated, zero-filled.
void CopyField(char* dst, size_t size, const char* src, size_t srcSize = static_cast<size_t>(-1)) {
    // Zeroing the whole field first supplies the terminating NUL and leaves no stale bytes in
    // records that are later copied or sent as a block.
    memset(dst, 0, size);
    // With a size of 0, size - 1 below would wrap round to a huge count.
    if (src == nullptr || size == 0) return;
    // strnlen stops at srcSize, so a source field that is full and has no NUL is not read past its
    // end. A 64-byte text going into a 64-byte field is cut to 63 bytes plus the NUL.
    size_t n = strnlen(src, srcSize);
    if (n > size - 1) n = size - 1;
    memcpy(dst, src, n);
}

// As CopyField, but a UTF-8 text is never cut inside a character.
void CopyName(char* dst, size_t size, const char* src, size_t srcSize = static_cast<size_t>(-1)) {
    CopyField(dst, size, src, srcSize);
    size_t n = strlen(dst);
    if (src == nullptr || strnlen(src, srcSize) <= n) return;  // nothing was cut
    // Drop the bytes of a character whose continuation bytes were cut off.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(dst[start - 1]) & 0xC0) == 0x80) --start;
    // Here start - 1 is the index of the byte before the trailing continuation bytes. Example with
    // size 64: a three-byte character starts at index 61, so its last byte was cut and n is 63.
    // The loop stops at start 62, dst[61] is a lead byte, and the two bytes at 61 and 62 are
    // cleared, which leaves 61 bytes.
    if (start > 0 && static_cast<unsigned char>(dst[start - 1]) >= 0xC0)
        memset(dst + start - 1, 0, n - start + 1);
}

std::string IntText(int v) {
    // The longest 32-bit value, -2147483648, needs 11 characters and a NUL, so 16 bytes are
    // enough.
    char buf[16];
    snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

// The registry's handle, 0 without a registry.
int RegistryHandle() {
    CDataCenter* dc = CDataCenter::Instance();
    return dc ? dc->GetHandle() : 0;
}

// What the device-service thread takes over.
struct SOpenServicesJob {
    // The job owns both arrays, which come from new[] and must go back through delete[]. They have
    // room for kMaxDevices entries, of which only the first count are used.
    SAccountDevInfo* devices;
    SDevAuthCodeInfo* codes;
    int count;
};

// "pms," "css," "dss," "tps," for each of those codes that is empty.
std::string MissingAuthTypes(const SDevAuthCodeInfo& c) {
    // Each name keeps its comma, also the last one: with css and tps empty the result is
    // "css,tps,". An empty result means that no code is missing.
    std::string list;
    if (c.pms[0] == '\0') list += "pms,";
    if (c.css[0] == '\0') list += "css,";
    if (c.dss[0] == '\0') list += "dss,";
    if (c.tps[0] == '\0') list += "tps,";
    return list;
}

// After a holder of the account API was released: lets the threads that wait
// for the API's lock take it before this thread asks for it again (a mutex
// handed back at once would usually go to the same thread). Bounded, so a
// steady stream of callers cannot hold the thread up for long.
void LetAccountWaitersIn() {
    IZVAccount::WaitUntilNoneWaiting(1000);
}

}  // namespace

// ---- construction ----

CServer::CServer(const char* serverList, int port) : CMSGObject(GetBlockingDriver()) {
    // Without a list the attribute stays unset, so InfoServerList returns null and the set-up ends
    // with -100 instead of trying an empty name.
    if (serverList != nullptr) CMSGObject::OnSetStrAttr(ATTR_INFO_SERVERS, serverList);
    CMSGObject::OnSetIntAttr(ATTR_INFO_PORT, port);
    const SDeploySettings& cfg = DeploySettings();
    CAppConfig::Instance()->GetServerAddr("ZV417", m_strWebHost, m_nWebPort, cfg.webServerHost.c_str(),
                                          cfg.webServerPort);
    CAppConfig::Instance()->GetServerAddr("SQUARE", m_strSquareHost, m_nSquarePort,
                                          cfg.squareServerHost.c_str(), cfg.squareServerPort);
    if (CDataCenter* dc = CDataCenter::Instance())
        dc->GetShopName(m_strSource);
    else
        m_strSource = "verodu";
}

CServer::~CServer() = default;

int CServer::LastSetupResult() {
    return g_lastSetup.load();
}

const char* CServer::InfoServerList() {
    CAutoLock lock(&m_lock);
    return m_strAttrs.count(ATTR_INFO_SERVERS) ? GetStrAttr(ATTR_INFO_SERVERS) : nullptr;
}

// The HTTP calls take the user name in this URL-encoded form, while the info server gets the
// GB2312 form kept in m_szInfoUser. The two must not be swapped.
SZString CServer::EncodedUser() const {
    return SZString(UrlEncode(m_strUser.c_str()).c_str());
}

// ---- answers ----

void CServer::AnswerInt(XMSG* req, int result) {
    SendIntResultToWnd(req->target, req->id, req->seq, result);
}

void CServer::AnswerText(XMSG* req, int result, const char* text) {
    SendResultToWnd(-1, req->target, req->id, result, 0, 0, text ? text : "", nullptr, 0, req->seq);
}

void CServer::AnswerRecord(XMSG* req, int result, XData* record) {
    PostMsgToWnd(req->target, new XMSG(-1, req->id, result, 0, 0, record ? record->m_pBuf : nullptr, "",
                                       record, req->seq));
}

// Turns info-server codes into the codes that requesters get: success 1 becomes 0, -22 becomes
// -200003, and a negative code without an entry, such as -26, becomes EE_FAILED. Other values from
// 0 up pass unchanged. A login count of 1 would also turn into 0, so OnGetDevList maps only
// results below 1.
int CServer::MapInfoServerResult(int r) {
    // Covers the socket, send, connect, receive and name errors, so a reply that did not arrive in
    // time (-10) is also reported as EE_NO_CONNECT.
    if (r >= -11 && r <= -1) return EE_NO_CONNECT;
    if (r == -12) return EE_TIMEOUT;
    if (r == 1) return 0;
    switch (r) {
        case -21:
            return -200001;
        case -25:
            return -200002;
        case -22:
            return -200003;
        case -23:
            return -200004;
        case -100:
            return -200000;
        case -20:
            return -200007;
        default:
            break;
    }
    return r < 0 ? EE_FAILED : r;
}

// ---- messages ----

int CServer::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    CCallWatch watch("CServer::OnMsg", "msgId=%d", pMsg->id);
    if (pMsg->id == EMSG_SYS_SET_INT_ATTR) return 0;  // attributes come only by key 10004
    // Attribute messages are handled before the busy check, so they are not delayed. Text
    // attributes with another key are dropped and still answered with 0.
    if (pMsg->id == EMSG_SYS_SET_STR_ATTR) {
        if (pMsg->param1 == ATTR_INFO_HOST_PORT) OnHostPort(pMsg);
        return 0;
    }
    // While another request holds the flag, the message is posted again after kBusyRetryMs instead
    // of blocking this thread. Requests that arrive meanwhile can therefore overtake it.
    if (!TryEnterBusy()) {
        PostDelayMsg(GetHandle(), pMsg, kBusyRetryMs);
        return 0;
    }
    Dispatch(pMsg);
    // Reached after each return path of Dispatch, also when CheckReady has refused or requeued the
    // request. A path that skipped it would leave later messages retrying without end.
    LeaveBusy();
    return 0;
}

void CServer::OnHostPort(XMSG* pMsg) {
    char host[256] = {};
    int port = 0;
    // The text is the server list, a space and the port: "alpha;beta 9300" gives the list
    // "alpha;beta" and port 9300. The width of 255 leaves room for the NUL, and a missing port
    // stays 0.
    sscanf(pMsg->szStr, "%255s %d", host, &port);
    const char* list = InfoServerList();
    // An unchanged address keeps the finished set-up, so repeating the same setting does not force
    // a new one.
    if (list != nullptr && strcmp(host, list) == 0 && port == GetIntAttr(ATTR_INFO_PORT)) return;
    CMSGObject::OnSetStrAttr(ATTR_INFO_SERVERS, host);
    CMSGObject::OnSetIntAttr(ATTR_INFO_PORT, port);
    // Any state but 1 makes CheckReady hold requests back. The new list reaches CGetInfoManager
    // only when a later set-up message runs OnSetup.
    m_nSetupState = 0;
}

// Runs the set-up with the stored attributes, not with the list and port carried by the message,
// so a change made while the message was queued is picked up. The target is remembered as the one
// that gets refusals from CheckReady.
void CServer::OnSetup(XMSG* pMsg) {
    m_hKeeper = pMsg->target;
    m_nSetupValue = pMsg->param3;
    const int r = CGetInfoManager::Init(InfoServerList(), GetIntAttr(ATTR_INFO_PORT), m_nSetupValue);
    m_nSetupState = r;
    g_lastSetup = r;
    // The time is recorded for failed set-ups as well; that is what limits how often CheckReady
    // starts a new one.
    m_nLastSetupMs = XClock::NowMs();
    m_bSetupTried = true;
}

// Returns true only after a set-up that gave 1. Otherwise the request is either queued again
// behind a new set-up or refused, and the caller must not go on with it.
bool CServer::CheckReady(XMSG* pMsg) {
    if (m_nSetupState == 1) return true;
    // A new set-up starts when none was tried yet or at least kSetupWindowMs have passed since the
    // last. If it fails, the requeued request comes back inside that window and is refused below,
    // so the two messages do not circle endlessly.
    if (!m_bSetupTried || XClock::NowMs() - m_nLastSetupMs > kSetupWindowMs - 1) {
        // The set-up first, then the request again behind it.
        const char* list = InfoServerList();
        // A queue that accepts a message takes over the reference held here.
        CAutoRelease<XMSG> setup(new XMSG(-1, EMSG_SERVER_SETUP, 0, GetIntAttr(ATTR_INFO_PORT), 2000, nullptr,
                                          list ? list : "", nullptr, 0, m_hKeeper));
        // PushMsg returns 0 when the queue has accepted the message. Detach then gives up the
        // reference, which would otherwise be released here while the queue still uses it.
        if (PushMsg(setup.get()) == 0) setup.Detach();
        CAutoRelease<XMSG> again(pMsg);
        if (PushMsg(pMsg) == 0) again.Detach();
        return false;
    }
    // Refused while the last set-up is recent. The keeper gets the answer
    // when one is known; otherwise the requester does, so no screen waits
    // for an answer that never comes.
    const int hAnswer = m_hKeeper != 0 ? m_hKeeper : pMsg->target;
    SendIntResultToWnd(hAnswer, pMsg->id, pMsg->seq, EE_NO_CONNECT);
    return false;
}

void CServer::Dispatch(XMSG* pMsg) {
    // The set-up message must come before the CheckReady test, because it is what makes that test
    // pass.
    if (pMsg->id == EMSG_SERVER_SETUP) {
        OnSetup(pMsg);
        return;
    }
    if (!CheckReady(pMsg)) return;
    switch (pMsg->id) {
        case EMSG_SYS_GET_DEV_LIST:
        case EMSG_SYS_GET_SN_LIST:
            OnGetDevList(pMsg);
            return;
        case EMSG_SYS_ADD_DEVICE:
            OnAddDevice(pMsg);
            return;
        case EMSG_SYS_CHANGEDEVINFO:
            OnChangeDevice(pMsg);
            return;
        case EMSG_SYS_DELETE_DEV:
            OnDeleteDevice(pMsg);
            return;
        default:
            break;
    }
    // Ids not handled above go to OnAccountRequest first; the base class gets only what that
    // declines.
    if (!OnAccountRequest(pMsg)) CMSGObject::OnMsg(pMsg);
}

// ---- device list (5000) and serial list (5061) ----

void CServer::OnGetDevList(XMSG* pMsg) {
    std::unique_ptr<SAccountDevInfo[]> devices(new SAccountDevInfo[kMaxDevices]());
    std::unique_ptr<SDevAuthCodeInfo[]> codes(new SDevAuthCodeInfo[kMaxDevices]());
    // The login is stored before any server has confirmed it, and later add, change and delete
    // requests sign with it. A failed attempt therefore replaces the earlier login too.
    m_strUser = Str(pMsg, 1);
    m_strPassword = Str(pMsg, 2);
    Utf8ToGB2312(m_strUser.c_str(), m_szInfoUser, sizeof m_szInfoUser);
    char errorText[128] = {};
    if (CDataCenter* dc = CDataCenter::Instance()) dc->SetUserInfo(m_strUser.c_str(), m_strPassword.c_str());

    int r = 0;
    bool done = false;
    if (m_bDevListMode == 1) {
        const SZString user = EncodedUser();
        SZString userId;
        r = GetDevList_ByUserName_Http(devices.get(), codes.get(), kMaxDevices, user.c_str(),
                                       m_strPassword.c_str(), userId, kDevListTimeoutMs);
        SZString host;
        int port = 80;
        const SDeploySettings& cfg = DeploySettings();
        webreq::ServerAddr("MI_SERVER", cfg.deviceListServerHost, cfg.deviceListServerPort, &host, &port);
        IZVAccount::Instance()->SetLoginInfo(user.c_str(), m_strPassword.c_str(), GetUserID().c_str(),
                                             host.c_str(), port);
        // A result from 0 up is final, and so are these two negative codes: they go to the
        // requester as they are. Any other failure leads to the info server.
        done = r >= 0 || r == -213630 || r == -200001;
        if (!done)
            XLog(XLOG_TRACE, 0, kTag, "CServer: device-list server failed [%d], using the info server\n", r);
    }
    if (!done) {
        // The mode stays 0 after the fallback, so the following add, change and delete requests go
        // to the info server that supplied this list.
        m_bDevListMode = 0;
        // The account calls sign with the login now under way (the info
        // server knows no user id), not with an earlier attempt's password.
        SZString host;
        int port = 80;
        const SDeploySettings& cfg = DeploySettings();
        webreq::ServerAddr("MI_SERVER", cfg.deviceListServerHost, cfg.deviceListServerPort, &host, &port);
        IZVAccount::Instance()->SetLoginInfo(EncodedUser().c_str(), m_strPassword.c_str(), "", host.c_str(),
                                             port);
        static_assert(sizeof(SInfoDevice) == sizeof(SAccountDevInfo), "one record layout");
        std::unique_ptr<SInfoDevice[]> info(new SInfoDevice[kMaxDevices]());
        r = CGetInfoManager::Login(info.get(), m_szInfoUser, m_strPassword.c_str(), kDevListTimeoutMs);
        if (r < 0) CGetInfoManager::GetErrorText(errorText, sizeof errorText);
        // A negative result skips the loop. The fields are copied one by one with their source
        // sizes because a login text that fills its field has no NUL.
        for (int i = 0; i < r && i < kMaxDevices; ++i) {
            const SInfoDevice& s = info[i];
            SAccountDevInfo& d = devices[i];
            CopyField(d.mac, sizeof d.mac, s.DeviceID, sizeof s.DeviceID);
            CopyField(d.name, sizeof d.name, s.Alias, sizeof s.Alias);
            CopyField(d.username, sizeof d.username, s.LoginName, sizeof s.LoginName);
            CopyField(d.password, sizeof d.password, s.LoginPsw, sizeof s.LoginPsw);
            CopyField(d.ip, sizeof d.ip, s.DeviceIP, sizeof s.DeviceIP);
            CopyField(d.port, sizeof d.port, s.TcpPort, sizeof s.TcpPort);
            CopyField(d.type, sizeof d.type, s.DeviceType, sizeof s.DeviceType);
        }
    }
    // Read after the fallback, so it tells which server really answered. It decides below whether
    // names are converted from GB2312 and whether the result code is mapped.
    const bool infoServer = m_bDevListMode == 0;
    // Both arrays hold kMaxDevices entries, so the loops below must not run on a larger reported
    // count.
    if (r > kMaxDevices) r = kMaxDevices;

    // A serial-list request ends here, without touching the device records of the registry or
    // starting the service thread. The result is the unmapped device count or error, not the
    // number of serials: three devices of which two have valid serials give 3 and a text like
    // "A;B;".
    if (pMsg->id == EMSG_SYS_GET_SN_LIST) {
        std::string serials;
        for (int i = 0; i < r; ++i) {
            // The extra zero byte ends a serial that fills its whole field.
            char mac[sizeof devices[i].mac + 1] = {};
            memcpy(mac, devices[i].mac, sizeof devices[i].mac);
            if (IsDevSerialNumber(mac)) serials += std::string(mac) + ";";
        }
        PostMsg(pMsg->target, new XMSG(-1, EMSG_SYS_GET_SN_LIST, r, 0, 0, nullptr, serials.c_str()));
        return;
    }
    // An empty list also ends here, with result 0 and no records. Only info-server codes are
    // mapped, since the HTTP codes are already in the form requesters get.
    if (r < 1) {
        SendResultToWnd(-1, pMsg->target, pMsg->id, infoServer ? MapInfoServerResult(r) : r, 0, 0, errorText,
                        nullptr, 0, pMsg->seq);
        return;
    }

    // The records of the answer and of the registry.
    const int count = r;
    // They are the answer's payload: made in its block (zeros).
    CAutoRelease<XData> data(new XData(nullptr, count * static_cast<int>(sizeof(SDBDeviceInfo))));
    auto* records = reinterpret_cast<SDBDeviceInfo*>(data->m_pBuf);
    for (int i = 0; i < count; ++i) {
        const SAccountDevInfo& d = devices[i];
        SDBDeviceInfo& rec = records[i];
        CopyField(rec.Devmac, sizeof rec.Devmac, d.mac, sizeof d.mac);
        if (infoServer) {
            char name[sizeof d.name + 1] = {};
            memcpy(name, d.name, sizeof d.name);
            GB2312ToUtf8(name, rec.Devname, sizeof rec.Devname);
        } else {
            CopyName(rec.Devname, sizeof rec.Devname, d.name, sizeof d.name);
        }
        CopyField(rec.loginName, sizeof rec.loginName, d.username, sizeof d.username);
        CopyField(rec.loginPsw, sizeof rec.loginPsw, d.password, sizeof d.password);
        CopyField(rec.devIP, sizeof rec.devIP, d.ip, sizeof d.ip);
        char number[sizeof d.port + 1] = {};
        memcpy(number, d.port, sizeof d.port);
        // The port and type arrive as text; an empty or non-numeric field becomes 0.
        rec.nPort = atoi(number);
        char type[sizeof d.type + 1] = {};
        memcpy(type, d.type, sizeof d.type);
        rec.nType = atoi(type);
        rec.nID = 0;
    }
    // Codes are filed under the device serial. Entries that the HTTP call did not fill are still
    // zero from their allocation and count as missing in OpenDevServices.
    for (int i = 0; i < count; ++i) IZVAccount::Instance()->SetAuthCode(records[i].Devmac, &codes[i]);

    // The relay endpoint of the network layer learns the account.
    SNetServerInfo info{};
    info.nKind = 1;
    CopyField(info.szUser, sizeof info.szUser, m_strUser.c_str());
    CopyField(info.szPassword, sizeof info.szPassword, m_strPassword.c_str());
    CopyField(info.szClientId, sizeof info.szClientId, GetUserID().c_str());
    CopyField(info.szServerHost, sizeof info.szServerHost, DeploySettings().relayServerHost.c_str());
    info.nServerPort = DeploySettings().relayServerPort;
    ZIreRUV_SendMsg(ZIreRUV_GetServer(NET_SERVER_TRANSPORT), RegistryHandle(), ECMD_START_STARTSERVER, 0,
                    10000, "", &info, sizeof info, 0);

    // The registry is filled before the answer is posted, so a receiver that looks up a device on
    // getting the answer finds it there.
    if (CDataCenter* dc = CDataCenter::Instance()) dc->SetDevInfoList(records, count);

    PostMsgToWnd(pMsg->target, new XMSG(-1, pMsg->id, count, 1, 0, data->m_pBuf, "", data.get(), pMsg->seq));

    // release() hands both arrays to the job, so devices and codes must not be used in this
    // function from here on. The answer is unaffected, as its records live in their own block.
    auto* job = new SOpenServicesJob{devices.release(), codes.release(), count};
    // Counted before the thread starts. Otherwise a fast thread could subtract first, and
    // RunningServiceJobs could miss a job that is just starting.
    g_serviceJobs.fetch_add(1);
    // Counted: the SDK's shut-down waits for it.
    if (StartCountedThread(&CServer::OpenDevServices, job) != 1) {
        // When no thread was started, nobody else takes over the job, so the count and all three
        // allocations are undone here.
        g_serviceJobs.fetch_sub(1);
        delete[] job->devices;
        delete[] job->codes;
        delete job;
    }
}

int CServer::RunningServiceJobs() {
    return g_serviceJobs.load();
}

void* CServer::OpenDevServices(void* arg) {
    // Declared first and so destroyed last: the count drops only after the job and both arrays are
    // freed, on every way out of the function.
    struct Done {
        ~Done() { g_serviceJobs.fetch_sub(1); }
    } done;
    // The thread works only on what the job carries and uses no CServer member, so it does not
    // depend on the server object staying alive.
    std::unique_ptr<SOpenServicesJob> job(static_cast<SOpenServicesJob*>(arg));
    std::unique_ptr<SAccountDevInfo[]> devices(job->devices);
    std::unique_ptr<SDevAuthCodeInfo[]> codes(job->codes);
    for (int i = 0; i < job->count; ++i) {
        char mac[sizeof devices[i].mac + 1] = {};
        memcpy(mac, devices[i].mac, sizeof devices[i].mac);
        if (!IsDevSerialNumber(mac)) continue;
        // Only the missing types are requested. For a list from the info server that normally
        // means all four, "pms,css,dss,tps,", as its login reply has no codes.
        const std::string missing = MissingAuthTypes(codes[i]);
        if (missing.empty()) continue;
        IZVAccount::Instance()->OpenDevService(mac, missing.c_str(), 0);
        // One device at a time: a relay connect waiting for a code gets in
        // between, not after the whole list.
        LetAccountWaitersIn();
    }
    return nullptr;
}

// ---- device add (5004), change (5005), delete (5006) ----

void CServer::OnAddDevice(XMSG* pMsg) {
    XData* data = DataOf(pMsg);
    // A payload shorter than one record would be read past its end by the copy below, so it is
    // refused with EE_PARAM and no record.
    if (data == nullptr || data->m_nLen < sizeof(SDBDeviceInfo)) {
        AnswerRecord(pMsg, EE_PARAM, nullptr);
        return;
    }
    SDBDeviceInfo rec;
    memcpy(&rec, data->m_pBuf, sizeof rec);
    SAccountAddDevInfo add{};
    CopyField(add.serial, sizeof add.serial, rec.Devmac, sizeof rec.Devmac);
    CopyName(add.name, sizeof add.name, rec.Devname, sizeof rec.Devname);
    CopyField(add.ip, sizeof add.ip, rec.devIP, sizeof rec.devIP);
    CopyField(add.port, sizeof add.port, IntText(rec.nPort).c_str());
    CopyField(add.loginName, sizeof add.loginName, rec.loginName, sizeof rec.loginName);
    CopyField(add.password, sizeof add.password, rec.loginPsw, sizeof rec.loginPsw);
    CopyField(add.kind, sizeof add.kind, IntText(rec.nType).c_str());
    // Only the server gets this placeholder. The registry receives rec below, with the address
    // still empty.
    if (add.ip[0] == '\0') CopyField(add.ip, sizeof add.ip, "0.0.0.0");

    int r;
    if (m_bDevListMode == 1) {
        r = Add_Device_Http(&add, EncodedUser().c_str(), m_strPassword.c_str(), GetUserID().c_str(),
                            kDevListTimeoutMs);
    } else {
        SInfoAddDevice info{};
        static_assert(sizeof info == sizeof add, "one record layout");
        // Both records are 304 bytes with matching fields, so one block copy fills them all. The
        // name is then overwritten, as this server takes GB2312.
        memcpy(&info, &add, sizeof info);
        char name[sizeof rec.Devname + 1] = {};
        memcpy(name, rec.Devname, sizeof rec.Devname);
        // Converts the name from the request's own record, not the shortened UTF-8 copy in
        // add.name. A Chinese character takes three bytes in UTF-8 but two in GB2312, so more of a
        // long name can fit.
        Utf8ToGB2312(name, info.Devname, sizeof info.Devname);
        r = MapInfoServerResult(
            CGetInfoManager::AddDevice(&info, m_szInfoUser, m_strPassword.c_str(), kInfoTimeoutMs));
    }
    // Both branches report success as 0 or more, as the mapping has turned the info server's 1
    // into 0. The registry changes only after the server has accepted the device.
    if (r >= 0) {
        if (CDataCenter* dc = CDataCenter::Instance()) dc->AddDevInfo(&rec);
        if (IsDevSerialNumber(add.serial))
            if (IAccountCloudServices* cloud = AccountCloudServices()) cloud->InsertAlcServers(add.serial, 1);
    }
    AnswerRecord(pMsg, r, data);
}

// Works like OnAddDevice, but sends the login record layout, whose name field is Alias, and leaves
// an empty address empty.
void CServer::OnChangeDevice(XMSG* pMsg) {
    XData* data = DataOf(pMsg);
    if (data == nullptr || data->m_nLen < sizeof(SDBDeviceInfo)) {
        AnswerRecord(pMsg, EE_PARAM, nullptr);
        return;
    }
    SDBDeviceInfo rec;
    memcpy(&rec, data->m_pBuf, sizeof rec);
    SAccountDevInfo dev{};
    CopyField(dev.mac, sizeof dev.mac, rec.Devmac, sizeof rec.Devmac);
    CopyName(dev.name, sizeof dev.name, rec.Devname, sizeof rec.Devname);
    CopyField(dev.username, sizeof dev.username, rec.loginName, sizeof rec.loginName);
    CopyField(dev.password, sizeof dev.password, rec.loginPsw, sizeof rec.loginPsw);
    CopyField(dev.ip, sizeof dev.ip, rec.devIP, sizeof rec.devIP);
    CopyField(dev.port, sizeof dev.port, IntText(rec.nPort).c_str());
    CopyField(dev.type, sizeof dev.type, IntText(rec.nType).c_str());

    int r;
    if (m_bDevListMode == 1) {
        r = ChangeDevInfo_Http(&dev, EncodedUser().c_str(), m_strPassword.c_str(), GetUserID().c_str(),
                               kDevListTimeoutMs);
    } else {
        SInfoDevice info{};
        static_assert(sizeof info == sizeof dev, "one record layout");
        memcpy(&info, &dev, sizeof info);
        char name[sizeof rec.Devname + 1] = {};
        memcpy(name, rec.Devname, sizeof rec.Devname);
        Utf8ToGB2312(name, info.Alias, sizeof info.Alias);
        const char* user = Str(pMsg, 1);
        const char* password = Str(pMsg, 2);
        // The info server uses a user or password given in the request in place of the stored one,
        // each on its own. The HTTP branch signs with the stored login only.
        r = MapInfoServerResult(CGetInfoManager::ChangeDevice(&info, *user ? user : m_szInfoUser,
                                                              *password ? password : m_strPassword.c_str(),
                                                              kInfoTimeoutMs));
    }
    if (r >= 0)
        if (CDataCenter* dc = CDataCenter::Instance()) dc->ChangeDevInfo(&rec);
    AnswerRecord(pMsg, r, data);
}

void CServer::OnDeleteDevice(XMSG* pMsg) {
    // Kept as a copy, since the serial is needed again after the server call for the registry and
    // the push message.
    const std::string serial = Str(pMsg, 1);
    int r;
    if (m_bDevListMode == 1) {
        r = Delete_Dev_Http(serial.c_str(), EncodedUser().c_str(), m_strPassword.c_str(),
                            GetUserID().c_str());
    } else {
        // The serial is text 1 here, so the optional user and password move to texts 2 and 3,
        // where OnChangeDevice reads 1 and 2.
        const char* user = Str(pMsg, 2);
        const char* password = Str(pMsg, 3);
        r = MapInfoServerResult(CGetInfoManager::DeleteDevice(serial.c_str(), *user ? user : m_szInfoUser,
                                                              *password ? password : m_strPassword.c_str(),
                                                              kInfoTimeoutMs));
    }
    // Local traces go only after the server has confirmed the deletion: first both registry
    // entries, then the push client is told to unlink the serial if it has a handle. Without cloud
    // services the last two steps are skipped and the requester still gets the result.
    if (r >= 0) {
        if (CDataCenter* dc = CDataCenter::Instance()) {
            dc->DelDevInfo(serial.c_str());
            dc->DelDevice(serial.c_str());
        }
        if (IAccountCloudServices* cloud = AccountCloudServices()) {
            if (int hPush = cloud->PushClientHandle())
                PostMsg(hPush, new XMSG(-1, EMSG_MC_UnlinkDev, 0, 0, 0, nullptr, serial.c_str()));
            if (IsDevSerialNumber(serial.c_str())) cloud->UpdateAlcServers();
        }
    }
    AnswerInt(pMsg, r);
}
