// CDeviceV2: the answers and notices of the device network session (ids
// 11000-11025). They finish the login, keep the login mark and the stream
// maps in step with the session, and turn each answer into the result the
// waiting player, download object, screen or registry expects. Device-protocol
// answers (11005) go to the request families.
#include <cjson/cJSON.h>

#include <cstring>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XWndSink.h"

namespace {

using ZIreRUV::SMediaControlInfo;

constexpr int kResultLoginRunning = 12;  // the session's "a login is already running"
constexpr int kResultBadLogin = 17;      // the device refused the login itself

// String attribute of a live player: the DSS device id.
constexpr int kPlayerAttrDssId = 10001;
constexpr int kPlayerAttrRestart = 100;
constexpr int kSnapNoPicture = -400017;

// Device kinds of the login answer's "DeviceType " text.
constexpr const char* kDevTypeNames[] = {"DVR", "NVS", "IPC", "HVR", "IVR", "MVR"};

// A new message to an SDK object; a refused post releases it.
void PostNew(int hTarget, int sender, int id, int p1 = 0, int p2 = 0, int p3 = 0, int seq = 0,
             const char* text = nullptr) {
    PostMsg(hTarget, new XMSG(sender, id, p1, p2, p3, nullptr, text, nullptr, seq));
}

int NoticeReceiver() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetIntAttr(EKIV_ATTR_NOTICE_HANDLE) : 0;
}

}  // namespace

bool CDeviceV2::TakeCmd(int reqNo, SDevPtlCmdInfo* out) {
    auto it = m_mapCmd.find(reqNo);
    if (it == m_mapCmd.end()) return false;
    *out = it->second;
    m_mapCmd.erase(it);
    return true;
}

void CDeviceV2::OnNetResult(XMSG* pMsg) {
    switch (pMsg->id) {
        case ECMD_LOGIN:
            OnLoginResult(pMsg->param1, pMsg->szStr, pMsg);
            break;
        case ECMD_LOGOUT:
            m_hLogin = 0;
            break;
        case ECMD_MEDIA_CONTROL:
            OnMediaControlResult(pMsg);
            break;
        case ECMD_DEV_PTL:
            OnDevPtlResult(pMsg);
            break;
        case EMSG_DEV_ON_DISCONNECT:
            OnDisconnect();
            break;
        case ECMD_UPGRADE_CONTROL:
            OnUpgradeResult(pMsg);
            break;
        case ECMD_UPGRADE_PROCESS:
            OnUpgradeProgress(pMsg);
            break;
        case ECMD_SNAP:
            OnSnapResult(pMsg);
            break;
        case ECMD_PTZ_CONTROL: {
            if (const auto* ptz = pMsg->Record<ZIreRUV::SPTZControlInfo>()) {
                XLog(XLOG_TRACE, 0, "SDK_LOG",
                     "KivSDK ECMD_PTZ_CONTROL recive: dev %d, channelNo %d, %s, result %d ", GetHandle(),
                     ptz->nChannel, ptz->nStart == 1 ? "start" : "stop", pMsg->param1);
            }
            PostMsg(pMsg->seq, pMsg);  // the post takes its own reference
            break;
        }
        case ECMD_TUPDATA: {
            SDevPtlCmdInfo cmd;
            if (!TakeCmd(pMsg->param3, &cmd)) {
                XLog(XLOG_TRACE, 0, "SDK_LOG", "Cmd Not Found Seq[%d] !!!\n", pMsg->param3);
                break;
            }
            if (cmd.pObject) cmd.pObject->Release();
            pMsg->param1 = DevResultToError(pMsg->param1);
            pMsg->id = cmd.nMsgId;
            pMsg->sender = GetHandle();
            PostMsgToWnd(cmd.hReply, pMsg);
            break;
        }
        case EDEV_CMD_ON_TUPDATA: {
            XData* d = pMsg->Data();
            XMSG* out = new XMSG(GetHandle(), EMSG_ON_UPLOAD_DATA, d ? static_cast<int>(d->m_nLen) : -1,
                                 pMsg->param2, 0, d ? d->m_pBuf : nullptr, nullptr, d, pMsg->seq);
            PostMsgToWnd(pMsg->target, out);
            break;
        }
        case ECMD_TRANS_COM:
            OnTransComResult(pMsg);
            break;
        case ECMD_TRANS_COM_DATA:
            OnSerialWriteResult(pMsg);
            break;
        case EDEV_CMD_ON_TRANSCOM_DATA: {
            XData* d = pMsg->Data();
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EDEV_CMD_ON_TRANSCOM_DATA[%d bytes]\n",
                 d ? static_cast<int>(d->m_nLen) : 0);
            if (!d || d->m_nLen == 0) break;
            PostMsgToWnd(GetIntAttr(EDEV_ATTR_TRANSCOM_RECEIVER),
                         new XMSG(GetHandle(), EMSG_ON_TRANS_COM_DATA, static_cast<int>(d->m_nLen), 0, 0,
                                  d->m_pBuf, nullptr, d));
            break;
        }
        default:
            // 11000, 11003, 11006, 11014-11016, 11021, 11025; and 11020, the
            // answer of a prepared packet, which no request of ours sends.
            break;
    }
}

void CDeviceV2::OnLoginResult(int result, const char* text, XMSG* answer) {
    m_bLogining = 0;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ECMD_LOGIN Result: %d\n", result);
    // The session runs an earlier login: its answer will come.
    if (result == kResultLoginRunning) return;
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
        char sid[16];
        snprintf(sid, sizeof(sid), "0x%08x", static_cast<unsigned>(m_nSessionID));
        m_strSessionID = sid;
        m_hLogin = m_hNetDevice;
        if (answer && answer->Data()) {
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
                if (const cJSON* type = cJSON_GetObjectItemCaseSensitive(root, "DeviceType ");
                    cJSON_IsString(type)) {
                    for (int i = 0; i < static_cast<int>(std::size(kDevTypeNames)); ++i)
                        if (strcmp(type->valuestring, kDevTypeNames[i]) == 0) m_nDevType = i;
                }
                cJSON_Delete(root);
            }
        }
        if (!m_pSysFunction) {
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

void CDeviceV2::OnMediaControlResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    if (TakeCmd(pMsg->param3, &cmd) && cmd.pObject) cmd.pObject->Release();
    const int nSeq = cmd.nSeq;
    const SMediaControlInfo* rec = pMsg->Record<SMediaControlInfo>();
    if (!rec) return;
    XLog(XLOG_TRACE, 0, "SDK_LOG",
         "ON ECMD_MEDIA_CONTROL media= %d, control=%d, channel=%d, stream=%d, result=%d\n", rec->nMediaType,
         rec->nAction, rec->nChannel, rec->nStreamType, pMsg->param1);
    const int r = pMsg->param1 == 0 ? 0 : DevResultToError(pMsg->param1);
    const int self = GetHandle();
    switch (rec->nMediaType) {
        case ZIreRUV::MEDIA_MONITOR:
        case ZIreRUV::MEDIA_DSS: {
            auto it = m_mapMedia.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->seq)));
            if (it == m_mapMedia.end()) return;
            SMediaInfo& media = it->second;
            const int hPlayer = media.hPlayer;
            if (rec->nAction == ZIreRUV::MEDIA_ACT_STOP) {
                if (r == 0) m_mapMedia.erase(it);
                PostNew(hPlayer, -1, EMSG_ON_MEDIA_STOP, r, 0, 0, nSeq);
            } else if (rec->nAction == ZIreRUV::MEDIA_ACT_START) {
                if (r != 0) {
                    PostNew(hPlayer, self, EMSG_ON_MEDIA_START, r, rec->nChannel, m_nNetType, nSeq,
                            pMsg->szStr);
                    m_mapMedia.erase(it);
                    return;
                }
                media.nStarted = 1;
                if (strcmp(pMsg->szStr, "Reconnect") != 0) {
                    media.nPlaying = 1;
                } else {
                    PostNew(hPlayer, -1, EMSG_ON_PLAY_RESTARTED, 0, 1, 0, nSeq);
                    if (media.nPlaying == 0) {
                        // The player had paused the stream: pause it again.
                        SMediaControlInfo pause{};
                        pause.nMediaType = ZIreRUV::MEDIA_MONITOR;
                        pause.nAction = ZIreRUV::MEDIA_ACT_PAUSE;
                        pause.nChannel = media.nChannel;
                        pause.nStreamType = media.nStream;
                        ZIreRUV_SendMsg(m_hNetDevice, self, ECMD_MEDIA_CONTROL, media.nReqParam,
                                        m_nCmdTimeout, "", &pause, sizeof(pause), 0);
                    }
                }
                int linkKind = m_nNetType;
                if (m_bMediaByDss) {
                    linkKind = 3;
                    SetObjStrAttr(hPlayer, kPlayerAttrDssId, DevFieldText(m_pDevInfo->Devmac).c_str());
                }
                PostNew(hPlayer, self, EMSG_ON_MEDIA_START, 0, rec->nChannel, linkKind, nSeq, pMsg->szStr);
                if (linkKind == 3) PostNew(hPlayer, self, EMSG_DEC_BUFFER_MODE, 6, 0, 0, nSeq);
            }
            break;
        }
        case ZIreRUV::MEDIA_PLAYBACK: {
            if (rec->nAction == ZIreRUV::MEDIA_ACT_STOP) {
                XLog(XLOG_TRACE, 0, "SDK_LOG", "PlayBack stop reutrn %d", r);
                auto it = m_mapPlayBack.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->param2)));
                if (it != m_mapPlayBack.end() && it->second->nState != 2) {
                    delete it->second;
                    m_mapPlayBack.erase(it);
                }
                PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_STOP, 0, 0, 0, nSeq);
            } else if (rec->nAction == ZIreRUV::MEDIA_ACT_START) {
                auto it = m_mapPlayBack.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->seq)));
                if (it == m_mapPlayBack.end()) return;
                SNetFileSender* sender = it->second;
                if (sender->nState == 2) {
                    XLog(XLOG_TRACE, 0, "SDK_LOG", "PlayBack Restart result %d", r);
                    if (r != 0) {
                        sender->nState = 0;
                        delete sender;
                        m_mapPlayBack.erase(it);
                        PostNew(pMsg->seq, -1, EMSG_ON_SET_PLAY_TIME, r, 0, 0, nSeq);
                    } else {
                        SetObjIntAttr(sender->hPlayer, kPlayerAttrRestart, 0);
                        PostNew(pMsg->seq, -1, EMSG_ON_SET_PLAY_TIME, 0, 2, 0, nSeq);
                    }
                } else {
                    XLog(XLOG_TRACE, 0, "SDK_LOG", "PlayBack start result %d", r);
                    if (r != 0) {
                        delete sender;
                        m_mapPlayBack.erase(it);
                        PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_START, r, 0, 0, nSeq);
                    } else {
                        sender->nState = 1;
                        PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_START, 0, 1, 0, nSeq);
                        sender->nStarted = 1;
                    }
                }
            } else if (rec->nAction == ZIreRUV::MEDIA_ACT_PAUSE ||
                       rec->nAction == ZIreRUV::MEDIA_ACT_CONTINUE) {
                const bool resume = rec->nAction == ZIreRUV::MEDIA_ACT_CONTINUE;
                XLog(XLOG_TRACE, 0, "SDK_LOG", "PlayBack  %s return %d", resume ? "Continue" : "Pause", r);
                PostNew(pMsg->seq, -1, EMSG_ON_PAUSE_PLAYBACK, resume ? 1 : 0, r, 0, nSeq);
            }
            break;
        }
        case ZIreRUV::MEDIA_DOWNLOAD: {
            auto it = m_mapDownload.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->param2)));
            if (it == m_mapDownload.end()) return;
            SNetFileSender* sender = it->second;
            if (rec->nAction == ZIreRUV::MEDIA_ACT_STOP) {
                if (r == 0) XLog(XLOG_TRACE, 0, "SDK_LOG", "Media DownLoad Stop");
                delete sender;
                m_mapDownload.erase(it);
                PostNew(pMsg->sender, -1, EMSG_ON_MEDIA_STOP, 0, 0, 0, nSeq);
            } else if (rec->nAction == ZIreRUV::MEDIA_ACT_START) {
                if (r != 0) {
                    delete sender;
                    m_mapDownload.erase(it);
                    PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_START, EE_START_FAILED, 0, 0, pMsg->seq);
                } else {
                    sender->nState = 1;
                    PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_START, 0, 1, 0, pMsg->seq);
                    sender->nStarted = 1;
                }
            }
            break;
        }
        case ZIreRUV::MEDIA_TALK:
            if (rec->nAction == ZIreRUV::MEDIA_ACT_STOP) {
                m_nTalking = r != 0 ? 255 : 0;
                PostMsgToWnd(pMsg->seq,
                             new XMSG(self, EMSG_DEV_STOP_TALK, r, 0, 0, nullptr, nullptr, nullptr, nSeq));
            } else if (rec->nAction == ZIreRUV::MEDIA_ACT_START) {
                m_nTalking = r == 0 ? 255 : 0;
                PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_START, r, r == 0 ? 255 : 0, 0, nSeq);
            }
            break;
        default:
            break;
    }
}

void CDeviceV2::OnDisconnect() {
    const std::string serial = GetSerial();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_DEV_ON_DISCONNECT[%s]\n", serial.c_str());
    m_hLogin = 0;
    if (!m_bMediaByDss) {
        // The live entries stay, so that OnReconnect can restart them.
        for (auto& [hPlayer, media] : m_mapMedia) {
            media.nStarted = 0;
            PostNew(media.hPlayer, -1, EMSG_ON_PLAY_DISCONNECT);
        }
    }
    PostNew(GetHandle(), GetHandle(), EMSG_RECONNECT);
    for (auto& [h, sender] : m_mapPlayBack) {
        PostNew(sender->hReceiver, -1, EMSG_ON_PLAY_DISCONNECT);
        delete sender;
    }
    m_mapPlayBack.clear();
    for (auto& [h, sender] : m_mapDownload) {
        PostNew(sender->hReceiver, -1, EMSG_ON_MEDIA_ENDED);
        delete sender;
    }
    m_mapDownload.clear();
    if (m_hUpgradeUser != 0) PostMsgToWnd(m_hUpgradeUser, new XMSG(GetHandle(), EMSG_DEV_ON_DISCONNECT_UI));
    if (int hNotice = NoticeReceiver())
        PostMsgToWnd(hNotice,
                     new XMSG(GetHandle(), EMSG_DEV_ON_DISCONNECT_UI, 0, 0, 0, nullptr, serial.c_str()));
}

void CDeviceV2::OnUpgradeResult(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "EDEV_CMD_UPGRADE_CONTROL  msg->param1[%d]", pMsg->param1);
    pMsg->id = EMSG_DEV_START_UPGRADE;
    pMsg->param1 = pMsg->param1 == 0 ? 0 : EE_FAILED;
    pMsg->sender = GetHandle();
    PostMsgToWnd(m_hUpgradeUser, pMsg);
}

void CDeviceV2::OnUpgradeProgress(XMSG* pMsg) {
    int step = 0;
    int pos = pMsg->param2;
    if (pMsg->param1 != 0) {
        step = 10;
        pos = EE_FAILED;
    } else if (pMsg->param2 == 0) {
        step = 2;
        pos = pMsg->param3;
    } else if (pMsg->param2 == 1) {
        step = pMsg->param3 < 100 ? 3 : 10;
        pos = pMsg->param3 < 100 ? pMsg->param3 : 0;
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG", "ECMD_UPGRADE_PROCESS Step:%d, Pos: %d", step, pos);
    pMsg->id = EMSG_DEV_UPGRADE_PROGRESS;
    pMsg->sender = GetHandle();
    pMsg->param1 = step;
    pMsg->param2 = pos;
    PostMsgToWnd(m_hUpgradeUser, pMsg);
}

void CDeviceV2::OnSnapResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    if (TakeCmd(pMsg->param3, &cmd) && cmd.pObject) cmd.pObject->Release();
    const int r = DevResultToError(pMsg->param1);
    int result = r;
    XData* d = pMsg->Data();
    if (r == 0) {
        if (d) {
            AppendToFile(pMsg->szStr, d->m_pBuf, static_cast<int>(d->m_nLen));
            result = 0;
        } else {
            result = kSnapNoPicture;
        }
    }
    const int hReply = pMsg->seq;
    pMsg->id = EMSG_DEV_OPTION;
    pMsg->param1 = result;
    pMsg->param3 = 3;
    pMsg->sender = GetHandle();
    pMsg->seq = cmd.nSeq;
    PostMsgToWnd(hReply, pMsg);
}

void CDeviceV2::OnTransComResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    if (!TakeCmd(pMsg->param3, &cmd)) return;
    if (cmd.pObject) cmd.pObject->Release();
    if (cmd.nParam1 != 5) return;  // only the open is answered
    if (pMsg->param1 == 0) m_bTransCom = 1;
    PostMsgToWnd(cmd.hReply, new XMSG(GetHandle(), EMSG_DEV_OPTION, DevResultToError(pMsg->param1), 0, 5,
                                      nullptr, nullptr, nullptr, cmd.nSeq));
}

void CDeviceV2::OnSerialWriteResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    if (!TakeCmd(pMsg->param3, &cmd)) return;
    if (cmd.pObject) cmd.pObject->Release();
    PostMsgToWnd(cmd.hReply, new XMSG(GetHandle(), EMSG_DEV_OPTION, DevResultToError(pMsg->param1), 0,
                                      cmd.nParam1, nullptr, nullptr, nullptr, cmd.nSeq));
}
