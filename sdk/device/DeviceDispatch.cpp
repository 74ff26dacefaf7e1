// CDeviceV2: the frame every request shares. A request to a logged-out device
// first starts a login (at most one attempt per 2.5 s) and waits for its
// answer in the list of parked requests; then it goes to its family through
// the request table, and the device-protocol answer of the command it sent
// comes back to the family through the answer table. The requests that steer
// the login and the session (4034 reconnect cycle, 4055 login request, 4058
// forced re-login, 4065 LAN re-login, 4080 login state) are handled here,
// with the command map that pairs sent commands with their answers.
#include <cstring>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XWndSink.h"

using namespace devreq;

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

// Ids that name no request of this system but are kept out of the login
// all the same.
constexpr int kUnnamedNoLoginIds[] = {2, 4079, 5121, 5124};

// Requests that never start a login.
bool NeverLogsIn(int id) {
    for (int unnamed : kUnnamedNoLoginIds)
        if (id == unnamed) return true;
    switch (id) {
        case EMSG_SYS_SET_STR_ATTR:
        case EMSG_STOP_REAL_PLAY:
        case EMSG_STOP_FILE_PLAY:
        case EMSG_STOP_TIME_PLAY:
        case EMSG_RECONNECT:
        case EMSG_UPGRADE_FILE:
        case EMSG_SOURCE_SEEK_POS:
        case EMSG_DEV_LOGIN_REQ:
        case EMSG_DEV_ON_LAN:
        case EMSG_DEV_ON_DISCONNECT_UI:
        case EMSG_DEV_STOP_TALK:
        case EMSG_SET_PLAY_SPEED:
            return true;
        default:
            return false;
    }
}

// Requests of the function API that the device object answers to their
// reply handle through the result bridge, whatever their outcome. The others
// get no answer there (stops, talk data, picture fetches that fail, PTZ,
// whose answer goes elsewhere) and are not answered when they are cancelled.
bool AnswersCaller(int id) {
    switch (id) {
        case EMSG_DEV_GET_CONFIG_JSON:
        case EMSG_DEV_SET_CONFIG_JSON:
        case EMSG_DEV_CMD_EN:
        case EMSG_DEV_GET_ATTR:
        case EMSG_DEV_START_UPLOAD_DATA:
        case EMSG_DEV_FIND_FILE:
        case EMSG_DEV_FIND_FILE_BY_TIME:
        case EMSG_DEV_OPTION:
        case EMSG_DEV_OPTION_PTL:
        case EMSG_DEV_CHECK_UPGRADE:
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
    XSEQ_CHECK();
    if (pMsg->id == EMSG_DEV_LOGIN_GUARD) {
        if (pMsg->sender == GetHandle()) OnLoginGuard(pMsg);
        return 0;
    }
    // A new record is a new address or new credentials: the pause after a
    // failed login with the old one does not apply.
    if (m_bRecordChanged.exchange(false) && m_hLogin == 0) m_nLastLoginTime = 0;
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

    // Requests that steer the login and the session.
    struct SEntry {
        int id;
        void (CDeviceV2::*fn)(XMSG*);
    };
    static constexpr SEntry kSession[] = {
        {EMSG_RECONNECT, &CDeviceV2::OnReconnectCycle},
        {EMSG_DEV_LOGIN_REQ, &CDeviceV2::OnLoginRequest},
        {EMSG_DEV_USER_RECONNECT, &CDeviceV2::OnUserReconnect},
        {EMSG_DEV_ON_LAN, &CDeviceV2::OnLanSeen},
        {EMSG_DEV_LOGIN_STATE, &CDeviceV2::OnLoginStateRequest},
    };
    for (const SEntry& e : kSession) {
        if (e.id == pMsg->id) {
            (this->*e.fn)(pMsg);
            return 0;
        }
    }
    if (!OnDevRequest(pMsg)) CMSGObject::OnMsg(pMsg);
    return 0;
}

int CDeviceV2::OnDevRequest(XMSG* pMsg) {
    XSEQ_CHECK();
    struct SEntry {
        int id;
        void (CDeviceV2::*fn)(XMSG*);
    };
    static constexpr SEntry kRequests[] = {
        // configuration and commands (DeviceConfigReq.cpp)
        {EMSG_DEV_GET_CONFIG_JSON, &CDeviceV2::OnGetConfigJson},
        {EMSG_DEV_SET_CONFIG_JSON, &CDeviceV2::OnSetConfigJson},
        {EMSG_DEV_CMD_EN, &CDeviceV2::OnDevCmdEn},
        {EMSG_DEV_GET_ATTR, &CDeviceV2::OnGetDevAttr},
        {EMSG_DEV_START_UPLOAD_DATA, &CDeviceV2::OnStartUploadData},
        // files and pictures (DeviceFileReq.cpp)
        {EMSG_DEV_FIND_FILE, &CDeviceV2::OnFindFile},
        {EMSG_DEV_FIND_FILE_BY_TIME, &CDeviceV2::OnFindFileByTime},
        {EMSG_DEV_SEARCH_PIC, &CDeviceV2::OnSearchPicReq},
        {EMSG_DEV_STOP_SEARCH_PIC, &CDeviceV2::OnStopSearchPic},
        // PTZ, talk and options (DevicePtzTalkReq.cpp)
        {EMSG_DEV_PTZ_CONTROL, &CDeviceV2::OnPTZControl},
        {EMSG_DEV_START_TALK, &CDeviceV2::OnStartTalk},
        {EMSG_DEV_SEND_MEDIA_DATA, &CDeviceV2::OnSendTalkData},
        {EMSG_DEV_STOP_TALK, &CDeviceV2::OnStopTalk},
        {EMSG_DEV_OPTION, &CDeviceV2::OnDevOption},
        // firmware check and upgrade (DeviceUpgradeReq.cpp)
        {EMSG_DEV_CHECK_UPGRADE, &CDeviceV2::OnCheckUpgrade},
        {EMSG_DEV_START_UPGRADE, &CDeviceV2::OnStartUpgrade},
        {EMSG_UPGRADE_FILE, &CDeviceV2::OnUpgradeFileState},
        // media streams (DeviceMediaReq.cpp)
        {EMSG_REAL_PLAY, &CDeviceV2::OnRealPlay},
        {EMSG_STOP_REAL_PLAY, &CDeviceV2::OnStopRealPlay},
        {EMSG_PAUSE_REAL_PLAY, &CDeviceV2::OnPauseRealPlay},
        {EMSG_NET_FILE_PLAY, &CDeviceV2::OnNetFilePlay},
        {EMSG_NET_TIME_PLAY, &CDeviceV2::OnNetFilePlay},
        {EMSG_STOP_FILE_PLAY, &CDeviceV2::OnStopFilePlay},
        {EMSG_STOP_TIME_PLAY, &CDeviceV2::OnStopFilePlay},
        {EMSG_SOURCE_BUFFER_STATE, &CDeviceV2::OnPlayPos},
        {EMSG_PAUSE_PLAYBACK, &CDeviceV2::OnPausePlayBack},
        {EMSG_SOURCE_SEEK_POS, &CDeviceV2::OnSeekPlayBack},
        {EMSG_SET_PLAY_TIME, &CDeviceV2::OnSetPlayTime},
        {EMSG_SET_PLAY_SPEED, &CDeviceV2::OnSetPlaySpeed},
        {EMSG_FILE_DWONLOAD, &CDeviceV2::OnFileDownload},
        {EMSG_STOP_DOWNLOAD, &CDeviceV2::OnStopDownload},
    };
    for (const SEntry& e : kRequests) {
        if (e.id == pMsg->id) {
            (this->*e.fn)(pMsg);
            return 1;
        }
    }
    return 0;
}

void CDeviceV2::OnDevPtlResult(XMSG* pMsg) {
    XSEQ_CHECK();
    XLog(XLOG_TRACE, 0, kTag, "ON ECMD_DEV_PTL PTLID=%d, result=%d\n", pMsg->param2, pMsg->param1);
    SDevPtlCmdInfo cmd;
    if (!TakeCmd(pMsg->param3, &cmd)) {
        XLog(XLOG_TRACE, 0, kTag, "Cmd Not Found Seq[%d] ptlid[%d] name[%s]!!!\n", pMsg->param3, pMsg->param2,
             pMsg->szStr);
        return;
    }
    // The request id of the command's entry names the family's answer handler.
    struct SEntry {
        int id;
        void (CDeviceV2::*fn)(XMSG*, const SDevPtlCmdInfo&);
    };
    static constexpr SEntry kAnswers[] = {
        {EMSG_DEV_GET_CHN_NAME, &CDeviceV2::OnChnNameAnswer},
        {EMSG_DEV_GET_CONFIG_JSON, &CDeviceV2::OnGetConfigAnswer},
        {EMSG_DEV_SET_CONFIG_JSON, &CDeviceV2::OnSetConfigAnswer},
        {EMSG_DEV_CMD_EN, &CDeviceV2::OnSetConfigAnswer},
        {EMSG_DEV_FIND_FILE, &CDeviceV2::OnFindFileAnswer},
        {EMSG_DEV_FIND_FILE_BY_TIME, &CDeviceV2::OnFindFileByTimeAnswer},
        {EMSG_DEV_SEARCH_PIC, &CDeviceV2::OnSearchPicAnswer},
        {EMSG_DEV_OPTION_PTL, &CDeviceV2::OnOptionPtlAnswer},
        {EMSG_DEV_CHECK_UPGRADE, &CDeviceV2::OnCheckUpgradeAnswer},
    };
    for (const SEntry& e : kAnswers) {
        if (e.id == cmd.nMsgId) {
            (this->*e.fn)(pMsg, cmd);
            return;
        }
    }
    FinishWaitMsgs(ECMD_DEV_PTL, pMsg->szStr, pMsg);
}

void CDeviceV2::AddCmd(int reqNo, int nMsgId, const char* name, int nParam1, IReferable* pObject, int hReply,
                       int nSeq, int failSeq) {
    if (reqNo <= 0) {
        // The session took nothing: no answer will come.
        XLog(XLOG_ERROR, 0, kTag, "Send to session %d failed[%d], msg %d\n", m_hNetDevice, reqNo, nMsgId);
        if (hReply != 0 && hReply != -1) SendIntResultToWnd(hReply, nMsgId, failSeq, EE_NO_CONNECT, 0, 0);
        return;
    }
    SDevPtlCmdInfo& cmd = m_mapCmd[reqNo];
    cmd = SDevPtlCmdInfo{};
    cmd.nMsgId = nMsgId;
    cmd.name = name ? name : "";
    cmd.nParam1 = nParam1;
    cmd.hReply = hReply;
    cmd.nSeq = nSeq;
    cmd.nAnswerSeq = failSeq;
    cmd.pObject.SetIReferable(pObject);
}

void CDeviceV2::OnDropMsg(XMSG* pMsg) {
    // Only the message and the handle: this may run beside the object's own worker.
    if (pMsg->target <= 0 || !AnswersCaller(pMsg->id)) return;
    pMsg->sender = GetHandle();
    pMsg->param1 = EE_MSG_CANCELLED;
    PostMsgToWnd(pMsg->target, pMsg);
}

void CDeviceV2::AnswerOwedAsCancelled() {
    for (SWaitMsgInfo& wait : m_listWaitMsg)
        if (wait.pMsg) OnDropMsg(wait.pMsg.get());
    m_listWaitMsg.clear();
    for (auto& [reqNo, cmd] : m_mapCmd) {
        if (cmd.hReply <= 0 || !AnswersCaller(cmd.nMsgId)) continue;
        PostMsgToWnd(cmd.hReply, new XMSG(GetHandle(), cmd.nMsgId, EE_MSG_CANCELLED, 0, 0, nullptr,
                                          cmd.name.c_str(), nullptr, cmd.nAnswerSeq));
    }
    m_mapCmd.clear();
}

bool CDeviceV2::TakeCmd(int reqNo, SDevPtlCmdInfo* out) {
    auto it = m_mapCmd.find(reqNo);
    if (it == m_mapCmd.end()) return false;
    *out = it->second;
    m_mapCmd.erase(it);
    return true;
}

bool CDeviceV2::DropCmd(int reqNo, SDevPtlCmdInfo* out) {
    if (!TakeCmd(reqNo, out)) return false;
    out->pObject.SetIReferable(nullptr);
    return true;
}

int CDeviceV2::SendDevPtl(int devMsgId, const char* body, int timeoutMs, const char* name, int seq) {
    return ZIreRUV_SendDevPtl(m_hNetDevice, GetHandle(), devMsgId, body, 0, timeoutMs, name, seq);
}

int CDeviceV2::SendMediaControl(const XMSG* req, const ZIreRUV::SMediaControlInfo& info, int param1,
                                int timeoutMs, int seq, int owner) {
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_MEDIA_CONTROL, param1, timeoutMs, "",
                                      &info, sizeof(info), seq);
    AddCmd(reqNo, req->id, "", 0, nullptr, 0, req->seq, req->seq);
    if (auto it = m_mapCmd.find(reqNo); it != m_mapCmd.end()) it->second.nParam2 = owner;
    return reqNo;
}

int CDeviceV2::AddWaitMsg(XMSG* pMsg, int netMsgId, const char* name) {
    SWaitMsgInfo wait;
    wait.nMsgId = netMsgId;
    wait.name = name ? name : "";
    wait.pMsg.SetIReferable(pMsg);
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
        CAutoRelease<XMSG> msg = it->pMsg;
        it = m_listWaitMsg.erase(it);
        if (!answer) OnUserMsg(msg.get(), 0);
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

void CDeviceV2::OnUserReconnect(XMSG*) {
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
    PostMsg(pMsg->sender, new XMSG(GetHandle(), EMSG_DEV_LOGIN_STATE, m_hLogin != 0 ? 1 : LoggedOutResult()));
}

void CDeviceV2::OnLanSeen(XMSG*) {
    CheckLanRelogin();
}

void CDeviceV2::CheckLanRelogin() {
    const std::string serial = GetSerial();
    if (serial.empty() || m_hLogin == 0) return;
    if (!m_mapMedia.empty() || !m_mapPlayBack.empty() || !m_mapDownload.empty() || m_nTalking != 0) return;
    // A request still waits for its answer on this session: replacing the
    // session would lose that answer, and the screen would wait for ever.
    if (!m_mapCmd.empty()) return;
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
        // A DSS stream is no stream of the device link: a new link has
        // nothing to restart for it, and a DSS start still out is answered
        // by its own channel.
        if (media.nStarted != 0 || media.nMediaCode == ZIreRUV::MEDIA_DSS) continue;
        ZIreRUV::SMediaControlInfo info{};
        info.nMediaType = ZIreRUV::MEDIA_MONITOR;
        info.nAction = ZIreRUV::MEDIA_ACT_START;
        info.nChannel = media.nChannel;
        info.nStreamType = media.nStream;
        // The restart owns the entry from now on: the answer of a start of
        // the player's that is still out no longer counts.
        media.nReqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_MEDIA_CONTROL, media.nReqParam,
                                       m_nCmdTimeout, "Reconnect", &info, sizeof(info), media.hPlayer);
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
