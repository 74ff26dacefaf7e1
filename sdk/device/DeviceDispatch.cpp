// CDeviceV2: the frame every request shares. A request to a logged-out device
// first starts a login (at most one attempt per 2.5 s) and waits for its
// answer in the list of parked requests; then it goes to its family. The
// requests that steer the login and the session (4034 reconnect cycle, 4055
// login request, 4058 forced re-login, 4065 LAN re-login, 4080 login state)
// are handled here.
#include <cstring>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XWndSink.h"

namespace {

// A logged-out device starts a login before a request only when more than
// this has passed since the last login answer.
constexpr uint64_t kLoginRetryMs = 2500;
// A forced re-login (4058) logs out only a login older than this.
constexpr uint64_t kUserReconnectMinMs = 2000;
constexpr int kAutoLoginTimeoutMs = 20000;
constexpr int kLanReloginTimeoutMs = 8000;
// Reconnect cycle: five attempts, paused 5 s after the first three and
// 10 s after the last two.
constexpr int kReconnectAttempts = 5;
constexpr int kReconnectShortPauseMs = 5000;
constexpr int kReconnectLongPauseMs = 10000;
constexpr int kReconnectShortAttempts = 3;

// Requests that never start a login.
bool NeverLogsIn(int id) {
    switch (id) {
        case 2:  // ids 2, 4079, 5121 and 5124 name no request of this system
        case EMSG_SYS_SET_STR_ATTR:
        case EMSG_STOP_REAL_PLAY:
        case EMSG_STOP_FILE_PLAY:
        case EMSG_STOP_TIME_PLAY:
        case EMSG_RECONNECT:
        case EMSG_UPGRADE_FILE:
        case EMSG_SEEK_PLAYBACK:
        case EMSG_DEV_LOGIN_REQ:
        case EMSG_DEV_ON_LAN:
        case 4079:
        case EMSG_DEV_ON_DISCONNECT_UI:
        case EMSG_DEV_STOP_TALK:
        case 5121:
        case 5124:
        case EMSG_SET_PLAY_SPEED:
            return true;
        default:
            return false;
    }
}

}  // namespace

int DevResultToError(int devResult) {
    // Device refusals keep codes of their own; the SDK-wide ones use their names.
    static const int kCodes[40] = {
        EE_OK,   -10005,    EE_SEND,   EE_RECV,  -400000, -400001, -400002, -400003, -400004, -11307,
        -400005, -400006,   -400007,   EE_PARAM, -400013, -400008, -400009, -11301,  -11302,  EE_FAILED,
        -400010, EE_FAILED, -400011,   -11400,   -11401,  -11402,  -11403,  -11404,  -11406,  -11405,
        -400012, -11612,    EE_FAILED, -11305,   -11306,  -11300,  -400014, -400015, -400016, -400100,
    };
    if (devResult == 100) return 0;
    if (devResult >= 0 && devResult < 40) return kCodes[devResult];
    return EE_FAILED;
}

int CDeviceV2::OnUserMsg(XMSG* pMsg, int autoLogin) {
    if (pMsg->id == EMSG_DEV_LOGIN_GUARD) {
        if (pMsg->sender == GetHandle()) OnLoginGuard(pMsg);
        return 0;
    }
    if (autoLogin == 1 && m_hLogin == 0 && !NeverLogsIn(pMsg->id)) {
        const uint64_t now = XClock::NowMs();
        const bool mayLogin =
            m_nLastLoginTime == 0 || now - static_cast<uint64_t>(m_nLastLoginTime) > kLoginRetryMs;
        if (mayLogin) {
            bool wait = true;
            if (pMsg->id == EMSG_REAL_PLAY) {
                // Live media of a DSS-capable device can come through the DSS
                // service: the login runs, the request goes on at once.
                IDevCloudServices* cloud = DevCloudServices();
                m_bDssCapable = cloud && cloud->GetDssStatus(GetSerial()) > 0 ? 1 : 0;
                if (m_bDssCapable) {
                    CDataCenter* center = CDataCenter::Instance();
                    SSearchDevInfo rec{};
                    if (!center || center->GetSearchDevInfo(GetSerial(), &rec) != 0) {
                        LoginDevice(0, kAutoLoginTimeoutMs);
                        wait = false;
                    }
                }
            }
            if (wait && LoginDevice(0, kAutoLoginTimeoutMs) == 0) {
                AddWaitMsg(pMsg, ECMD_LOGIN, "");
                return 0;
            }
        }
    }

    switch (pMsg->id) {
        case EMSG_RECONNECT:
            OnReconnectCycle(pMsg);
            break;
        case EMSG_DEV_LOGIN_REQ:
            OnLoginRequest(pMsg);
            break;
        case EMSG_DEV_USER_RECONNECT:
            OnUserReconnect();
            break;
        case EMSG_DEV_ON_LAN:
            CheckLanRelogin();
            break;
        case EMSG_DEV_LOGIN_STATE:
            OnLoginStateRequest(pMsg);
            break;
        default:
            if (!OnDevRequest(pMsg)) CMSGObject::OnMsg(pMsg);
            break;
    }
    return 0;
}

int CDeviceV2::AddWaitMsg(XMSG* pMsg, int netMsgId, const char* name) {
    pMsg->AddRef();
    SWaitMsgInfo wait;
    wait.nMsgId = netMsgId;
    wait.name = name ? name : "";
    wait.pMsg = pMsg;
    m_listWaitMsg.push_back(wait);
    return 0;
}

void CDeviceV2::FinishWaitMsgs(int netMsgId, const char* name, XMSG* answer) {
    const char* want = name ? name : "";
    // Requests parked while these are handled are appended and visited too.
    for (auto it = m_listWaitMsg.begin(); it != m_listWaitMsg.end();) {
        if (it->nMsgId != netMsgId || strcmp(it->name.c_str(), want) != 0) {
            ++it;
            continue;
        }
        XMSG* msg = it->pMsg;
        it = m_listWaitMsg.erase(it);
        if (!answer) OnUserMsg(msg, 0);
        msg->Release();
    }
}

void CDeviceV2::OnReconnectCycle(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "DEV EMSG_RECONNECT\n");
    if (m_bReconnecting && pMsg->param1 == 0) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_RECONNECT break\n");
        return;
    }
    m_bReconnecting = 1;
    if (m_hLogin != 0) {
        m_bReconnecting = 0;
        OnReconnect();
        return;
    }
    const int attempt = pMsg->param1;
    pMsg->param1 = attempt + 1;
    if (attempt < kReconnectAttempts) {
        LoginDevice(1, kAutoLoginTimeoutMs);
        // The manager keeps its own reference to the message.
        PostDelayMsg(GetHandle(), pMsg,
                     attempt < kReconnectShortAttempts ? kReconnectShortPauseMs : kReconnectLongPauseMs);
    } else {
        m_bReconnecting = 0;
    }
}

void CDeviceV2::OnLoginRequest(XMSG* pMsg) {
    if (m_hLogin != 0) {
        if (pMsg->sender != GetHandle())
            PostMsg(pMsg->sender, new XMSG(GetHandle(), EMSG_DEV_LOGIN_STATE, 1));
        return;
    }
    if (pMsg->sender != 0) {
        // Answered with the login state once the login answer is in.
        pMsg->id = EMSG_DEV_LOGIN_STATE;
        AddWaitMsg(pMsg, ECMD_LOGIN, "");
    }
    LoginDevice(0, kAutoLoginTimeoutMs);
    OnReconnect();
}

void CDeviceV2::OnUserReconnect() {
    const uint64_t now = XClock::NowMs();
    if (m_hLogin != 0 && now - static_cast<uint64_t>(m_nLastLoginTime) > kUserReconnectMinMs) {
        CCallWatch watch("ECMD_LOGOUT(CDeviceV2:EMSG_DEV_USER_RECONNECT)", "Dev %ld",
                         static_cast<long>(m_hNetDevice));
        ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_LOGOUT, 0, m_nLoginTimeout, "", nullptr, 0, 0);
    }
    PostMsg(GetHandle(), new XMSG(-1, EMSG_DEV_LOGIN_REQ));
}

void CDeviceV2::OnLoginStateRequest(XMSG* pMsg) {
    if (pMsg->sender == GetHandle()) return;
    PostMsg(pMsg->sender, new XMSG(GetHandle(), EMSG_DEV_LOGIN_STATE, m_hLogin != 0 ? 1 : m_nLoginResult));
}

void CDeviceV2::CheckLanRelogin() {
    const std::string serial = GetSerial();
    if (serial.empty() || m_hLogin == 0) return;
    if (!m_mapMedia.empty() || !m_mapPlayBack.empty() || !m_mapDownload.empty() || m_nTalking != 0) return;
    if (m_nNetType == 2) return;  // already direct
    CDataCenter* center = CDataCenter::Instance();
    SSearchDevInfo rec{};
    if (!center || center->GetSearchDevInfo(serial.c_str(), &rec) != 0) return;
    Logout();
    LoginDevice(0, kLanReloginTimeoutMs);
}

void CDeviceV2::OnReconnect() {
    const std::string serial = GetSerial();
    CDataCenter* center = CDataCenter::Instance();
    if (const int hNotice = center ? center->GetIntAttr(EKIV_ATTR_NOTICE_HANDLE) : 0)
        PostMsgToWnd(hNotice, new XMSG(GetHandle(), EMSG_DEV_ON_RECONNECT, 0, 0, 0, nullptr, serial.c_str()));
    if (m_hUpgradeUser != 0) {
        PostMsgToWnd(m_hUpgradeUser, new XMSG(GetHandle(), EMSG_DEV_ON_RECONNECT));
        m_hUpgradeUser = 0;
    }
    for (auto& [hPlayer, media] : m_mapMedia) {
        if (media.nStarted != 0) continue;
        ZIreRUV::SMediaControlInfo info{};
        info.nMediaType = ZIreRUV::MEDIA_MONITOR;
        info.nAction = ZIreRUV::MEDIA_ACT_START;
        info.nChannel = media.nChannel;
        info.nStreamType = media.nStream;
        ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_MEDIA_CONTROL, media.nReqParam, m_nCmdTimeout,
                        "Reconnect", &info, sizeof(info), media.hPlayer);
    }
    if (m_bTransCom == 1) {
        ZIreRUV::STransControlInfo trans{};
        trans.bStop = 0;
        trans.nType = m_nTransComParam;
        trans.nReceiver = GetHandle();
        ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM, 0, m_nCmdTimeout, "", &trans,
                        sizeof(trans), 0);
    }
}
