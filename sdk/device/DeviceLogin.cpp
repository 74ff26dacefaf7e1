// CDeviceV2: the login. It takes the device's credentials and address from
// the registry, chooses the link (direct TCP to an address, TCP to the
// address the LAN search found, peer-to-peer or the relay), creates the
// session when the current one does not fit, and sends it the login command.
// Its answer (11001), the logout answer and the loss of the device are
// handled here too.
#include <cjson/cJSON.h>

#include <cstring>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"

using namespace devreq;

namespace {

constexpr int kResultLoginRunning = 12;  // the session's "a login is already running"
constexpr int kResultBadLogin = 17;      // the device refused the login itself

// Device kinds of the login answer's "DeviceType " text.
constexpr const char* kDevTypeNames[] = {"DVR", "NVS", "IPC", "HVR", "IVR", "MVR"};

// Status bits that make a device reachable through a link of ours: P2P,
// TPS_V0, TPS, P2P_V0 and IP; TPS (the relay) is preferred.
constexpr int kReachableMask = 0x67;
constexpr int kStatusRelay = 1 << 2;

// Without any status bit the device kind's default link is tried briefly.
constexpr int kUnknownStatusTimeoutMs = 8000;
constexpr int kShortCmdTimeoutMs = 8000;
constexpr int kLongLoginFromMs = 16000;

// A login the session never answers (no session could be made, or it went
// silent) ends after the session's own bound: its connect and its login
// packet each wait up to the login time-out.
constexpr int kLoginGuardMarginMs = 2000;

}  // namespace

int CDeviceV2::LoginDevice(int reason, int timeoutMs) {
    if (m_bLogining) return 0;
    if (m_hLogin != 0) {
        if (reason != 1) return 1;
        Logout();
    }
    const std::string serial = GetSerial();
    char addr[128] = {};
    m_nLoginRecordGen = m_nRecordGen.load();
    m_nLoginTimeoutAsked = timeoutMs;
    const int port = ReadLoginRecord(serial, addr, sizeof(addr));

    const int addrType = GetDevAddrType(addr);
    m_nNetType = GetDevConnKind(m_pDevInfo->nType, addrType);

    SNetConnectInfo conn{};
    StrCopyN(conn.szAddr, addr, sizeof(conn.szAddr));
    conn.nType = NET_CONNECT_TCP;
    conn.nPort = 0;
    ZIreRUV::SNetLoginInfo login{};
    StrCopyN(login.szUserName, m_strUserName.c_str(), sizeof(login.szUserName));
    StrCopyN(login.szPassword, m_strPassword.c_str(), sizeof(login.szPassword));
    CDataCenter* center = CDataCenter::Instance();
    StrCopyN(login.szLoginType, LoginTypeName(center ? center->GetLoginTypeIndex() : 4),
             sizeof(login.szLoginType));

    // The password never goes to the log.
    XLog(XLOG_TRACE, 0, kTag, "LoginDevice[%s/%s/%s]\n", DevFieldText(m_pDevInfo->Devmac).c_str(),
         DevFieldText(m_pDevInfo->loginName).c_str(), "***");
    m_bLogining = 1;

    const int t = ChooseLoginLink(serial, addr, addrType, port, timeoutMs, &conn);
    SetLoginTimeouts(t);
    UseSessionFor(conn);
    SendLogin(reason, t, addr, login);
    return 0;
}

int CDeviceV2::ReadLoginRecord(const std::string& serial, char* addr, size_t addrSize) {
    const SDeploySettings& settings = DeploySettings();
    memset(m_pDevInfo, 0, sizeof(*m_pDevInfo));
    int port = 0;
    CDataCenter* center = CDataCenter::Instance();
    if (center && center->GetDevInfo(serial.c_str(), m_pDevInfo) == 0) {
        m_strUserName = DevFieldText(m_pDevInfo->loginName).c_str();
        m_strPassword = DevFieldText(m_pDevInfo->loginPsw).c_str();
        StrCopyN(addr, DevFieldText(m_pDevInfo->Devmac).c_str(), addrSize);
        port = m_pDevInfo->nPort;
    } else {
        // No record: the user of an earlier login (or the default), the
        // serial number as address and the default device port.
        port = settings.devDefaultTcpPort;
        StrCopyN(addr, serial.c_str(), addrSize);
    }
    if (m_strUserName.Length() == 0) {
        m_strUserName = settings.devDefaultUser.c_str();
        StrCopyN(addr, serial.c_str(), addrSize);
    }
    if (char* colon = strchr(addr, ':')) {
        *colon = '\0';
        if (port == 0) port = atoi(colon + 1);
    }
    return port;
}

int CDeviceV2::ChooseLoginLink(const std::string& serial, const char* addr, int addrType, int port,
                               int timeoutMs, SNetConnectInfo* conn) {
    int t = timeoutMs;
    if (addrType == DEV_ADDR_IP) {
        m_nNetType = 2;
        conn->nType = NET_CONNECT_TCP;
        conn->nPort = port;
        CCallWatch watch("CDeviceV2::LoginDevice",
                         "SearchBy_IP_DNS: %s,Port = %d, nNetType = %d, user:%s, deviceType=%d\n", addr, port,
                         2, m_strUserName.c_str(), m_pDevInfo->nType);
    } else if (addrType == DEV_ADDR_SERIAL) {
        SSearchDevInfo found{};
        CDataCenter* center = CDataCenter::Instance();
        if (center && center->GetSearchDevInfo(serial.c_str(), &found) == 0) {
            const auto* ip = reinterpret_cast<const uint8_t*>(&found.HostIP);
            snprintf(conn->szAddr, sizeof(conn->szAddr), "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
            conn->nType = NET_CONNECT_TCP;
            conn->nPort = found.TCPPort;
            m_nNetType = 2;
        } else {
            IDevCloudServices* cloud = DevCloudServices();
            const int mask = cloud ? cloud->GetDevStatusMask(serial.c_str()) : 0;
            if (mask & kReachableMask) {
                if (mask & kStatusRelay) {
                    m_nNetType = 1;
                    conn->nType = NET_CONNECT_RELAY;
                } else {
                    m_nNetType = 0;
                    conn->nType = NET_CONNECT_P2P;
                }
            } else {
                conn->nType = m_nNetType == 0 ? NET_CONNECT_P2P : NET_CONNECT_RELAY;
                t = kUnknownStatusTimeoutMs;
            }
            XLog(XLOG_TRACE, 0, kTag, "ENET_CNN_SN Device ip %s, port %d, type %d\n", conn->szAddr,
                 conn->nPort, conn->nType);
        }
    }
    // A 20-character id keeps the TCP type, port 0 and its net type 6.
    return t;
}

void CDeviceV2::SetLoginTimeouts(int t) {
    m_nLoginTimeout = t;
    m_nCmdTimeout = t < kLongLoginFromMs ? kShortCmdTimeoutMs : t / 2;
    SetObjIntAttr(m_hNetDevice, ENET_ATTR_LOGIN_TIMEOUT, t);
    SetObjIntAttr(m_hNetDevice, ENET_ATTR_CMD_TIMEOUT, m_nCmdTimeout);
}

void CDeviceV2::UseSessionFor(const SNetConnectInfo& conn) {
    if (m_hNetDevice != 0 && IsObjValid(m_hNetDevice) &&
        memcmp(&m_lastConnect, &conn, sizeof(SNetConnectInfo)) != 0) {
        ZIreRUV_DestroyObject(m_hNetDevice);
        m_hNetDevice = 0;
    }
    if (m_hNetDevice == 0 || !IsObjValid(m_hNetDevice)) {
        m_lastConnect = conn;
        const int h = ZIreRUV_CreateDevice(&conn);
        m_hNetDevice = h > 0 ? h : 0;
        if (m_hNetDevice != 0) {
            AttachChild(m_hNetDevice, 0, 0);
            ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_SET_DISCONNECT_RECEIVER, 0, 0, "", nullptr, 0, 0);
        }
    }
}

void CDeviceV2::SendLogin(int reason, int t, const char* addr, const ZIreRUV::SNetLoginInfo& login) {
    const int reqNo =
        ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_LOGIN, reason, t, addr, &login, sizeof(login), 0);

    // The login ends with an answer in every case: at once when no session
    // took the command, else once the session's own bound has passed.
    ++m_nLoginNo;
    if (m_hNetDevice == 0 || reqNo <= 0) {
        PostMsg(GetHandle(),
                new XMSG(GetHandle(), EMSG_DEV_LOGIN_GUARD, m_nLoginNo, ZIreRUV::NET_ERR_CONNECT));
    } else {
        PostDelayMsg(GetHandle(),
                     new XMSG(GetHandle(), EMSG_DEV_LOGIN_GUARD, m_nLoginNo, ZIreRUV::NET_ERR_TIMEOUT),
                     2 * t + kLoginGuardMarginMs);
    }
}

void CDeviceV2::OnLoginGuard(XMSG* pMsg) {
    if (!m_bLogining || pMsg->param1 != m_nLoginNo) return;  // answered meanwhile
    XLog(XLOG_WARN, 0, kTag, "LoginDevice[%s] no login answer (%d)\n", GetSerial(), pMsg->param2);
    if (pMsg->param2 == ZIreRUV::NET_ERR_TIMEOUT && m_hNetDevice != 0) {
        // A session that does not answer its login is of no further use.
        ZIreRUV_DestroyObject(m_hNetDevice);
        m_hNetDevice = 0;
    }
    OnLoginResult(pMsg->param2, "", nullptr);
}

// ---- session answers ----

void CDeviceV2::OnLoginAnswer(XMSG* pMsg) {
    OnLoginResult(pMsg->param1, pMsg->szStr, pMsg);
}

void CDeviceV2::OnLogoutAnswer(XMSG*) {
    m_hLogin = 0;
}

void CDeviceV2::OnLoginResult(int result, const char* text, XMSG* answer) {
    m_bLogining = 0;
    XLog(XLOG_TRACE, 0, kTag, "ECMD_LOGIN Result: %d\n", result);
    // The session runs an earlier login: its answer will come.
    if (result == kResultLoginRunning) return;
    // A login that failed with a record changed since (new credentials or a
    // new address, say the password the user has just typed) tells nothing
    // of the new one: the requests waiting for it wait for a login with it.
    if (result != 0 && m_nLoginRecordGen != m_nRecordGen.load()) {
        XLog(XLOG_TRACE, 0, kTag, "LoginDevice[%s] failed with an older record: again with the new one\n",
             GetSerial());
        LoginDevice(0, m_nLoginTimeoutAsked);
        if (m_bLogining) return;
    }
    if (result != 0) {
        m_nLoginResult = DevResultToError(result);
        GetDebugInfo(m_strLoginDebug);
        // A failed login to the address the LAN search gave: forget that
        // record so that the next login chooses another link.
        if (m_nNetType == 2 && result != kResultBadLogin && text && GetDevAddrType(text) == DEV_ADDR_SERIAL) {
            if (CDataCenter* center = CDataCenter::Instance())
                PostNew(center->GetHandle(), -1, EMSG_DEL_DEV_SEARCH, 0, 0, 0, 0, text);
        }
    } else {
        m_nLoginResult = 0;
        if (m_nNetType == 0) m_nNetType = GetObjIntAttr(m_hNetDevice, ENET_ATTR_P2P_CONNECT_TYPE);
        m_nSessionID = GetObjIntAttr(m_hNetDevice, ENET_ATTR_SESSION_ID);
        m_strSessionID = StrFormat("0x%08x", static_cast<unsigned>(m_nSessionID)).c_str();
        m_hLogin = m_hNetDevice;
        ReadLoginAnswer(answer);
        if (m_sysFunction.empty()) {
            // The device's abilities, read once.
            const char* body = "{\"Name\": \"SystemFunction\"}";
            const int reqNo = ZIreRUV_SendDevPtl(m_hNetDevice, GetHandle(), DEVPTL_ABILITY_GET_REQ, body, 0,
                                                 m_nCmdTimeout, "SystemFunction", 0);
            SDevPtlCmdInfo& cmd = m_mapCmd[reqNo];
            cmd = SDevPtlCmdInfo{};
            cmd.nMsgId = EMSG_DEV_GET_CONFIG_JSON;
            cmd.name = "SystemFunction";
            cmd.nParam1 = -100;
        }
    }
    m_nLastLoginTime = static_cast<int64_t>(XClock::NowMs());
    FinishWaitMsgs(ECMD_LOGIN, "", nullptr);
    // A refused login lets the next request try again at once.
    if (m_nLoginResult == DevResultToError(kResultBadLogin)) m_nLastLoginTime = 0;
}

void CDeviceV2::ReadLoginAnswer(const XMSG* answer) {
    if (!answer || !answer->Data()) return;
    if (cJSON* root = cJSON_Parse(answer->DataText().c_str())) {
        // Channel counts go into the SystemInfo record (made when empty).
        cJSON* info = cJSON_Parse(m_systemInfo.ToString());
        if (!cJSON_IsObject(info)) {
            cJSON_Delete(info);
            info = cJSON_CreateObject();
        }
        JsonSetInt(info, "VideoInChannel", JsonGetInt(root, "ChannelNum", 0));
        JsonSetInt(info, "DigChannel", JsonGetInt(root, "ExtraChannel", 0));
        cJSON* wrap = cJSON_CreateObject();
        cJSON_AddItemToObject(wrap, "SystemInfo", info);
        if (char* printed = cJSON_PrintUnformatted(wrap)) {
            m_systemInfo.Parse(printed);
            cJSON_free(printed);
        }
        cJSON_Delete(wrap);
        m_nDevType = 0;
        if (const cJSON* type = cJSON_GetObjectItemCaseSensitive(root, "DeviceType "); cJSON_IsString(type)) {
            for (int i = 0; i < static_cast<int>(std::size(kDevTypeNames)); ++i)
                if (strcmp(type->valuestring, kDevTypeNames[i]) == 0) m_nDevType = i;
        }
        cJSON_Delete(root);
    }
}

void CDeviceV2::OnDisconnect(XMSG*) {
    const std::string serial = GetSerial();
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_ON_DISCONNECT[%s]\n", serial.c_str());
    m_hLogin = 0;
    // The live entries stay, so that OnReconnect can restart them. A stream
    // that comes through DSS does not use the link to the device: it goes on
    // (its channel reports its own failures), whatever kind of stream the
    // object's last start was.
    for (auto& [hPlayer, media] : m_mapMedia) {
        if (media.nMediaCode == ZIreRUV::MEDIA_DSS) continue;
        media.nStarted = 0;
        PostNew(media.hPlayer, -1, EMSG_ON_PLAY_DISCONNECT);
    }
    // A device object reconnects to bring its live streams back. The
    // download device has nothing to bring back (its downloads end here) and
    // may outlive its record by the linger of its release: the next download
    // logs it in with the record of that moment.
    if (!m_bDownloadDevice) PostNew(GetHandle(), GetHandle(), EMSG_RECONNECT);
    for (auto& [h, sender] : m_mapPlayBack) {
        PostNew(sender->hReceiver, -1, EMSG_ON_PLAY_DISCONNECT);
        delete sender;
    }
    m_mapPlayBack.clear();
    AnswerOwedStarts(EE_NO_CONNECT);
    // A download cut off by the lost link has not reached its end: it is
    // told so with the receive error, and does not count as complete.
    for (auto& [h, sender] : m_mapDownload) {
        PostNew(sender->hReceiver, -1, EMSG_SOURCE_DATA_END, EE_RECV);
        delete sender;
    }
    m_mapDownload.clear();
    if (m_hUpgradeUser != 0) PostMsgToWnd(m_hUpgradeUser, new XMSG(GetHandle(), EMSG_DEV_ON_DISCONNECT_UI));
    if (int hNotice = NoticeReceiver())
        PostMsgToWnd(hNotice,
                     new XMSG(GetHandle(), EMSG_DEV_ON_DISCONNECT_UI, 0, 0, 0, nullptr, serial.c_str()));
}
