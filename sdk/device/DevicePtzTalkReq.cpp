// PTZ (5105), two-way talk (5111, 5112, 5113), device options (5122) and the
// firmware upgrade (5119 with the upgrade object's 4041) of a device object.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevPTZ.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/media/g711/G711.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

constexpr int kUpgradeTimeoutMs = 20000;
constexpr int kTalkTimeoutMs = 500;
// Upgrade object states of a firmware file (4041 param1).
constexpr int kUpgradeFileReady = 100;
constexpr int kUpgradeFileEnd = 200;

// Local time of a "%04d-%02d-%02d" date at the given time of day.
int64_t DateAt(const char* text, int hour, int minute, int second) {
    int y = 0, m = 0, d = 0;
    if (!text || sscanf(text, "%d-%d-%d", &y, &m, &d) != 3) return 0;
    return static_cast<int64_t>(MakeTime(y, m, d, hour, minute, second));
}

// 5120 to the upgrade receiver.
void UpgradeProgress(int self, int hUser, int step, int pos) {
    PostMsgToWnd(hUser, new XMSG(self, EMSG_DEV_UPGRADE_PROGRESS, step, pos));
}

}  // namespace

int BuildTalkFrame(const void* pcm, int pcmLen, uint8_t* out) {
    int count = 0;
    G711a_Encode(static_cast<const int16_t*>(pcm), out + kTalkFrameHead, pcmLen, &count);
    const uint8_t head[kTalkFrameHead] = {0x00,
                                          0x00,
                                          0x01,
                                          0xFA,
                                          14,
                                          2,
                                          static_cast<uint8_t>(count & 0xFF),
                                          static_cast<uint8_t>((count >> 8) & 0xFF)};
    memcpy(out, head, sizeof(head));
    return kTalkFrameHead + count;
}

// ---- 5105 ----

void CDeviceV2::OnPTZControl(XMSG* pMsg) {
    SDevPTZRequest req{};
    if (!pMsg->ReadRecord(&req)) return;
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_PTZ_CONTROL[%d,%d,%d,%d]\n", req.nChannel, req.nCommand, req.nStop,
         req.nSpeed);
    XLog(XLOG_TRACE, 0, kTag,
         "KivSDK Dev_SendMsg Dev = %ld, nChannelNo = %d, lPTZCommand = %d, bStop = %d, lSpeed = %d",
         static_cast<long>(m_hNetDevice), req.nChannel, req.nCommand, req.nStop, req.nSpeed);
    ZIreRUV::SPTZControlInfo info{};
    info.nCommand = GetDevPTZCmd(req.nCommand);
    info.nChannel = req.nChannel;
    info.nStep = req.nSpeed;
    info.nStart = req.nStop ? 0 : 1;
    // The session's answer goes to the screen named by the sequence.
    ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_PTZ_CONTROL, 0, m_nCmdTimeout, "", &info, sizeof(info),
                    pMsg->target);
}

// ---- 5111, 5112, 5113 ----

void CDeviceV2::OnStartTalk(XMSG* pMsg) {
    if (m_hLogin == 0) {
        PostMsg(pMsg->sender, new XMSG(-1, EMSG_ON_MEDIA_START, m_nLoginResult));
        return;
    }
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = ZIreRUV::MEDIA_TALK;
    info.nAction = ZIreRUV::MEDIA_ACT_START;
    SendMediaControl(pMsg, info, pMsg->param1, m_nLoginTimeout, pMsg->sender);
}

void CDeviceV2::OnSendTalkData(XMSG* pMsg) {
    const XData* pcm = pMsg->Data();
    if (m_hLogin == 0 || m_nTalking == 0 || pMsg->param1 != kTalkPcmBytes || !pcm ||
        pcm->m_nLen < static_cast<unsigned>(kTalkPcmBytes))
        return;
    if (!m_pTalkBuf) m_pTalkBuf = new uint8_t[kTalkPcmBytes];
    const int len = BuildTalkFrame(pcm->m_pBuf, kTalkPcmBytes, m_pTalkBuf);
    CCallWatch watch("SEND ECMD_MEDIA_DATA (CDeviceV2:EMSG_DEV_SEND_MEDIA_DATA)", "Dev = %ld, lBufSize = %ld",
                     static_cast<long>(m_hNetDevice), static_cast<long>(len));
    ZIreRUV_SendMsg(m_hNetDevice, 0, ECMD_MEDIA_DATA, ZIreRUV::MEDIA_TALK, kTalkTimeoutMs, "", m_pTalkBuf,
                    len, 0);
}

void CDeviceV2::OnStopTalk(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_STOP_TALK");
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = ZIreRUV::MEDIA_TALK;
    info.nAction = ZIreRUV::MEDIA_ACT_STOP;
    SendMediaControl(pMsg, info, 0, m_nCmdTimeout, pMsg->param1);
}

// ---- 5122 ----

void CDeviceV2::OnDevOption(XMSG* pMsg) {
    SDevOption opt{};
    if (!pMsg->ReadRecord(&opt)) {
        opt.nType = pMsg->param3;
        opt.p1 = pMsg->param1;
        opt.p2 = pMsg->param2;
        opt.nSeq = pMsg->seq;
    }
    // The data that follows the record (the record's pointers are not read).
    std::string data;
    if (opt.nDataLen > 0 && !pMsg->DataBytes(sizeof(opt), opt.nDataLen, &data)) opt.nDataLen = -1;
    const std::string name = pMsg->szStr;

    pMsg->param1 = m_nLoginResult;
    pMsg->param3 = opt.nType;
    pMsg->sender = GetHandle();
    if (m_hLogin == 0) {
        pMsg->SetText(m_strLoginDebug.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    pMsg->param1 = EE_FAILED;
    if (opt.nDataLen < 0) {
        // The data length does not fit the payload.
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    switch (opt.nType) {
        case 1:
            XTrace("EDOPT_STORAGEMANAGE \n");
            break;
        case 3: {
            const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_SNAP, opt.p1, m_nCmdTimeout,
                                              name.c_str(), nullptr, 0, pMsg->target);
            AddCmd(reqNo, EMSG_DEV_OPTION, "", 0, nullptr, 0, opt.nSeq, opt.nSeq);
            return;
        }
        case 5: {
            OnSetIntAttr(EDEV_ATTR_TRANSCOM_RECEIVER, opt.p2);
            CCallWatch watch("OpenTransComChannel(CDeviceV2:EMSG_DEV_OPTION)", "device = %s, type = %d",
                             GetSerial(), opt.p1);
            ZIreRUV::STransControlInfo info{};
            info.bStop = 0;
            info.nType = opt.p1;
            info.nReceiver = GetHandle();
            const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM, 0, m_nCmdTimeout, "",
                                              &info, sizeof(info), 0);
            AddCmd(reqNo, EMSG_DEV_OPTION, "OpenTransCom", 5, nullptr, pMsg->target, opt.nSeq, opt.nSeq);
            m_nTransComParam = opt.p1;
            return;
        }
        case 6: {
            CCallWatch watch("CloseTransComChannel(CDeviceV2:EMSG_DEV_OPTION)", "device = %s, nType = %d",
                             GetSerial(), opt.p1);
            ZIreRUV::STransControlInfo info{};
            info.bStop = 1;
            info.nType = opt.p1;
            info.nReceiver = 0;
            const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM, 0, m_nCmdTimeout, "",
                                              &info, sizeof(info), 0);
            AddCmd(reqNo, EMSG_DEV_OPTION, "CloseTransCom", 6, nullptr, pMsg->target, opt.nSeq, opt.nSeq);
            m_bTransCom = 0;
            break;
        }
        case 8: {
            CCallWatch watch("SerialWrite(CDeviceV2:EMSG_DEV_OPTION)",
                             "device = %s, nType = %d, nBufLen = %d", GetSerial(), opt.p1, opt.nDataLen);
            if (opt.p2 > 0) OnSetIntAttr(EDEV_ATTR_TRANSCOM_RECEIVER, opt.p2);
            if (m_bTransCom == 1) {
                const int reqNo =
                    ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM_DATA, opt.p1, m_nCmdTimeout, "",
                                    data.data(), static_cast<int>(data.size()), 0);
                AddCmd(reqNo, EMSG_DEV_OPTION, "TransComWrite", 8, nullptr, pMsg->target, opt.nSeq, opt.nSeq);
                return;
            }
            pMsg->param1 = EE_SERIAL_CLOSED;
            break;
        }
        case 9:
        case 10: {
            const std::string text = std::string(data.c_str());
            const int reqNo =
                SendDevPtl(opt.p1, text.c_str(), std::max(opt.p3, m_nCmdTimeout), name.c_str(), opt.nSeq);
            CAutoRelease<XData> copy(new XData(&opt, sizeof(opt)));
            AddCmd(reqNo, EMSG_DEV_OPTION_PTL, name.c_str(), opt.nType, copy.get(), pMsg->target, opt.nSeq,
                   opt.nSeq);
            return;
        }
        default:
            break;
    }
    PostMsgToWnd(pMsg->target, pMsg);
}

// ---- 5119, 4041 ----

void CDeviceV2::SendUpgradeControl(int mode, const char* path) {
    ZIreRUV::SUpgradeControlInfo info{};
    info.nMode = mode;
    if (mode == 2 && m_pCloudUpgrade) {
        SDevCloudUpgrade up{};
        memcpy(&up, m_pCloudUpgrade, sizeof(up));
        CopyField(info.szFileName, DevFieldText(up.szFileName).c_str(), 256);
        info.nVersionDate = DateAt(DevFieldText(up.szDate).c_str(), 0, 0, 0);
        CopyField(info.szUUID, DevFieldText(up.szSerialNo).c_str(), sizeof(info.szUUID) - 1);
        CopyField(info.szDevID, DevFieldText(up.szDevID).c_str(), sizeof(info.szDevID) - 1);
        info.bManual = true;
    } else if (mode == 1 && m_pUpgradeFile) {
        SDevUpgradeFile file{};
        memcpy(&file, m_pUpgradeFile, sizeof(file));
        CopyField(info.szFileName, DevFieldText(file.szVersionName).c_str(), 256);
        SDateTime now{};
        ToDateTime(time(nullptr), &now);
        info.nVersionDate =
            DateAt(DevFieldText(file.szVersionDate).c_str(), now.nHour, now.nMinute, now.nSecond);
        info.nLength = file.nLength;
    } else if (mode == 0 && path) {
        CopyField(info.szFileName, path, 256);
    }
    ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_UPGRADE_CONTROL, 1, kUpgradeTimeoutMs,
                    mode == 0 ? path : "", &info, sizeof(info), 0);
    m_nUpgradePos = 100;
}

void CDeviceV2::OnStartUpgrade(XMSG* pMsg) {
    m_hUpgradeUser = pMsg->target;
    pMsg->param1 = m_nLoginResult;
    if (m_hLogin == 0) {
        pMsg->SetText(m_strLoginDebug.c_str());
        pMsg->sender = GetHandle();
        PostMsgToWnd(m_hUpgradeUser, pMsg);
        return;
    }
    if (m_pCloudUpgrade) {
        XLog(XLOG_TRACE, 0, kTag, "Upgrade by the version the device found\n");
        SendUpgradeControl(2, nullptr);
        delete[] m_pCloudUpgrade;
        m_pCloudUpgrade = nullptr;
        return;
    }
    if (m_pUpgradeFile) {
        SendUpgradeControl(1, nullptr);
        delete[] m_pUpgradeFile;
        m_pUpgradeFile = nullptr;
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "本地或服务器下载程序升级");
    PostMsg(UpgradeObjHandle(),
            new XMSG(GetHandle(), EMSG_UPGRADE_FILE, 0, 0, 0, nullptr, m_systemInfo.SoftWareVersion.Value(),
                     new XString(m_systemInfo.SerialNo.Value())));
}

void CDeviceV2::OnUpgradeFileState(XMSG* pMsg) {
    const int state = pMsg->param1;
    if (state == kUpgradeFileEnd) {
        UpgradeProgress(GetHandle(), m_hUpgradeUser, 10, kUpgradeFileEnd);
    } else if (state == kUpgradeFileReady) {
        SendUpgradeControl(0, pMsg->szStr);
        if (m_hUpgradeUser == 0) m_hUpgradeUser = pMsg->target;
        if (pMsg->target == 0) UpgradeProgress(GetHandle(), m_hUpgradeUser, 1, kUpgradeFileReady);
    } else if (state < 0) {
        const int user = m_hUpgradeUser;
        m_hUpgradeUser = 0;
        UpgradeProgress(GetHandle(), user, 10, state);
    } else {
        // Download progress: asked again in a second.
        UpgradeProgress(GetHandle(), m_hUpgradeUser, 1, state);
        PostDelayMsg(
            UpgradeObjHandle(),
            new XMSG(GetHandle(), EMSG_UPGRADE_FILE, 0, 0, 0, nullptr, m_systemInfo.SoftWareVersion.Value(),
                     new XString(m_systemInfo.SerialNo.Value())),
            1000);
    }
}
