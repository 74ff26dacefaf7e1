// PTZ (5105), two-way talk (5111, 5112, 5113) and device options (5122: by
// option type, through a table) of a device object, with the handling of
// their answers and of the data the transparent serial channel brings.
#include <cjson/cJSON.h>

#include <algorithm>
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
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

// Time-out in milliseconds for sending one talk frame; the commands below use m_nCmdTimeout
// instead.
constexpr int kTalkTimeoutMs = 500;
// Snapshot answer without a picture.
constexpr int kSnapNoPicture = -400017;

}  // namespace

// Writes the head and the A-law sound into out and returns the length of both. The caller must
// provide room for the head and the encoded bytes.
int BuildTalkFrame(const void* pcm, int pcmLen, uint8_t* out) {
    int count = 0;
    // The encoder runs first because the head needs its byte count. It writes straight behind the
    // space left for the head, so the sound is not copied again.
    G711a_Encode(static_cast<const int16_t*>(pcm), out + kTalkFrameHead, pcmLen, &count);
    // The last two bytes hold the sound length without the head, low byte first: 320 encoded bytes
    // give 0x40, 0x01. Two bytes limit the length to 65535.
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
    // A request without a complete record is dropped, and the screen gets no answer.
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
    // The screen sends a stop flag and the session expects a start flag, so the value is turned
    // round: nStop 0 becomes nStart 1.
    info.nStart = req.nStop ? 0 : 1;
    // The session's answer goes to the screen named by the sequence.
    ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_PTZ_CONTROL, 0, m_nCmdTimeout, "", &info, sizeof(info),
                    pMsg->target);
}

// The sequence holds the screen's handle that OnPTZControl put there. The record is read just for
// the log; the answer is passed on unchanged even without one.
void CDeviceV2::OnPtzAnswer(XMSG* pMsg) {
    if (const auto* ptz = pMsg->Record<ZIreRUV::SPTZControlInfo>()) {
        XLog(XLOG_TRACE, 0, kTag, "KivSDK ECMD_PTZ_CONTROL recive: dev %d, channelNo %d, %s, result %d ",
             GetHandle(), ptz->nChannel, ptz->nStart == 1 ? "start" : "stop", pMsg->param1);
    }
    PostMsg(pMsg->seq, pMsg);  // the post takes its own reference
}

// ---- 5111, 5112, 5113 ----

void CDeviceV2::OnStartTalk(XMSG* pMsg) {
    // Without a login no command can be sent, so the player is answered at once with the reason
    // and does not wait for a session answer.
    if (m_hLogin == 0) {
        PostMsg(pMsg->sender, new XMSG(-1, EMSG_ON_MEDIA_START, LoggedOutResult()));
        return;
    }
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = ZIreRUV::MEDIA_TALK;
    info.nAction = ZIreRUV::MEDIA_ACT_START;
    // The player's handle goes along as the last argument, and OnTalkControlResult posts the
    // outcome there. Talking is not marked as started here but when the device accepts.
    SendMediaControl(pMsg, info, pMsg->param1, m_nLoginTimeout, pMsg->sender);
}

void CDeviceV2::OnSendTalkData(XMSG* pMsg) {
    const XData* pcm = pMsg->Data();
    // Sound is dropped without an answer while logged out, before the device has accepted the
    // talk, or when the packet is not the fixed size. The payload length is tested as well as
    // param1, because the encoder reads the full 640 bytes.
    if (m_hLogin == 0 || m_nTalking == 0 || pMsg->param1 != kTalkPcmBytes || !pcm ||
        pcm->m_nLen < static_cast<unsigned>(kTalkPcmBytes))
        return;
    // A-law makes one byte of each 16-bit sample, so 640 bytes shrink to 320 and the frame with
    // its head fits into a buffer of the PCM size. The buffer is a member and is reused for each
    // packet.
    m_talkBuf.resize(kTalkPcmBytes);
    const int len = BuildTalkFrame(pcm->m_pBuf, kTalkPcmBytes, m_talkBuf.data());
    CCallWatch watch("SEND ECMD_MEDIA_DATA (CDeviceV2:EMSG_DEV_SEND_MEDIA_DATA)", "Dev = %ld, lBufSize = %ld",
                     static_cast<long>(m_hNetDevice), static_cast<long>(len));
    // The reply handle is 0, so unlike the commands this frame brings no answer back to the device
    // object.
    ZIreRUV_SendMsg(m_hNetDevice, 0, ECMD_MEDIA_DATA, ZIreRUV::MEDIA_TALK, kTalkTimeoutMs, "",
                    m_talkBuf.data(), len, 0);
}

void CDeviceV2::OnStopTalk(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_STOP_TALK");
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = ZIreRUV::MEDIA_TALK;
    info.nAction = ZIreRUV::MEDIA_ACT_STOP;
    // The player comes from param1 here, not from the sender as at the start. m_nTalking stays as
    // it is until the stop is answered.
    SendMediaControl(pMsg, info, 0, m_nCmdTimeout, pMsg->param1);
}

// ---- 5122 ----

void CDeviceV2::OnDevOption(XMSG* pMsg) {
    SDevOption opt{};
    // A message without a record carries the option in its plain parameters; the other fields,
    // such as p3 and the data length, then stay 0.
    if (!pMsg->ReadRecord(&opt)) {
        opt.nType = pMsg->param3;
        opt.p1 = pMsg->param1;
        opt.p2 = pMsg->param2;
        opt.nSeq = pMsg->seq;
    }
    // The data that follows the record (the record's pointers are not read).
    std::string data;
    // The data is read from behind the record. If the announced length does not fit the payload,
    // -1 marks it for the parameter error below.
    if (opt.nDataLen > 0 && !pMsg->DataBytes(sizeof(opt), opt.nDataLen, &data)) opt.nDataLen = -1;
    // The request message itself becomes the reply, so type and sender are set before the first
    // path that may post it back.
    pMsg->param3 = opt.nType;
    pMsg->sender = GetHandle();
    // The login is tested before the data length, so a logged-out device reports that reason even
    // for a malformed request.
    if (m_hLogin == 0) {
        pMsg->param1 = LoggedOutResult();
        pMsg->SetText(m_strLoginDebug.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    // This is the result the screen gets if no handler takes the option or changes the code.
    pMsg->param1 = EE_FAILED;
    if (opt.nDataLen < 0) {
        // The data length does not fit the payload.
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    struct SEntry {
        int type;
        bool (CDeviceV2::*fn)(XMSG*, const SDevOption&, const std::string&);
    };
    // A handler returns true when it has taken over the request and the result comes later. With
    // false the message goes back to the screen at once, with whatever param1 it then holds.
    static constexpr SEntry kOptions[] = {
        {1, &CDeviceV2::OnOptionStorage},     {3, &CDeviceV2::OnOptionSnap},
        {5, &CDeviceV2::OnOptionOpenSerial},  {6, &CDeviceV2::OnOptionCloseSerial},
        {8, &CDeviceV2::OnOptionWriteSerial}, {9, &CDeviceV2::OnOptionDevCommand},
        {10, &CDeviceV2::OnOptionDevCommand},
    };
    for (const SEntry& e : kOptions) {
        if (e.type == opt.nType && (this->*e.fn)(pMsg, opt, data)) return;
    }
    // Reached by types missing from the table, such as 2, with EE_FAILED, and by handlers that
    // returned false.
    PostMsgToWnd(pMsg->target, pMsg);
}

bool CDeviceV2::OnOptionStorage(XMSG*, const SDevOption&, const std::string&) {
    XTrace("EDOPT_STORAGEMANAGE \n");
    return false;
}

bool CDeviceV2::OnOptionSnap(XMSG* pMsg, const SDevOption& opt, const std::string&) {
    // The screen's handle is sent as the sequence, and OnSnapResult reads it back from there. The
    // caller's own sequence would be lost that way, so the command entry below keeps it.
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_SNAP, opt.p1, m_nCmdTimeout,
                                      pMsg->szStr, nullptr, 0, pMsg->target);
    AddCmd(reqNo, EMSG_DEV_OPTION, "", 0, nullptr, 0, opt.nSeq, opt.nSeq);
    return true;
}

bool CDeviceV2::OnOptionOpenSerial(XMSG* pMsg, const SDevOption& opt, const std::string&) {
    // The receiver is set before the channel is opened, so data arriving right after the open
    // already has a destination.
    OnSetIntAttr(EDEV_ATTR_TRANSCOM_RECEIVER, opt.p2);
    CCallWatch watch("OpenTransComChannel(CDeviceV2:EMSG_DEV_OPTION)", "device = %s, type = %d", GetSerial(),
                     opt.p1);
    ZIreRUV::STransControlInfo info{};
    info.bStop = 0;
    info.nType = opt.p1;
    // The session delivers serial data to the device object, and OnSerialData passes it on. The
    // screen can therefore be changed without opening the channel again.
    info.nReceiver = GetHandle();
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM, 0, m_nCmdTimeout, "", &info,
                                      sizeof(info), 0);
    // The stored 5 is the option type, by which OnTransComResult tells an open from a close.
    AddCmd(reqNo, EMSG_DEV_OPTION, "OpenTransCom", 5, nullptr, pMsg->target, opt.nSeq, opt.nSeq);
    m_nTransComParam = opt.p1;
    return true;
}

bool CDeviceV2::OnOptionCloseSerial(XMSG* pMsg, const SDevOption& opt, const std::string&) {
    CCallWatch watch("CloseTransComChannel(CDeviceV2:EMSG_DEV_OPTION)", "device = %s, nType = %d",
                     GetSerial(), opt.p1);
    ZIreRUV::STransControlInfo info{};
    info.bStop = 1;
    info.nType = opt.p1;
    info.nReceiver = 0;
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM, 0, m_nCmdTimeout, "", &info,
                                      sizeof(info), 0);
    AddCmd(reqNo, EMSG_DEV_OPTION, "CloseTransCom", 6, nullptr, pMsg->target, opt.nSeq, opt.nSeq);
    // The channel counts as closed from the request on, not from the answer, so a write that
    // follows is refused at once.
    m_bTransCom = 0;
    // The request also goes back to the screen as it stands.
    return false;
}

bool CDeviceV2::OnOptionWriteSerial(XMSG* pMsg, const SDevOption& opt, const std::string& data) {
    CCallWatch watch("SerialWrite(CDeviceV2:EMSG_DEV_OPTION)", "device = %s, nType = %d, nBufLen = %d",
                     GetSerial(), opt.p1, opt.nDataLen);
    // A positive p2 names a new receiver, which is kept even if the write itself is then refused.
    if (opt.p2 > 0) OnSetIntAttr(EDEV_ATTR_TRANSCOM_RECEIVER, opt.p2);
    // The flag is set when the device has accepted the open, so a write sent before that answer is
    // refused with its own error code.
    if (m_bTransCom != 1) {
        pMsg->param1 = EE_SERIAL_CLOSED;
        return false;
    }
    // Pointer and size are passed together, so zero bytes within the serial data are sent too.
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TRANS_COM_DATA, opt.p1, m_nCmdTimeout,
                                      "", data.data(), static_cast<int>(data.size()), 0);
    AddCmd(reqNo, EMSG_DEV_OPTION, "TransComWrite", 8, nullptr, pMsg->target, opt.nSeq, opt.nSeq);
    return true;
}

bool CDeviceV2::OnOptionDevCommand(XMSG* pMsg, const SDevOption& opt, const std::string& data) {
    const std::string name = pMsg->szStr;
    // The text ends at the first zero byte: data of "{}" with its terminator, 3 bytes, is sent as
    // the 2 characters.
    const std::string text = std::string(data.c_str());
    const int reqNo =
        SendDevPtl(opt.p1, text.c_str(), std::max(opt.p3, m_nCmdTimeout), name.c_str(), opt.nSeq);
    // The answer does not bring the option back, so a copy of the record is stored with the entry
    // for p2 and the type.
    CAutoRelease<XData> copy(new XData(&opt, sizeof(opt)));
    AddCmd(reqNo, EMSG_DEV_OPTION_PTL, name.c_str(), opt.nType, copy.get(), pMsg->target, opt.nSeq, opt.nSeq);
    return true;
}

// Applies the same rule as the EMSG_DEV_OPTION_PTL branch of OnDevPtlResult, so a change to one
// needs the same change in the other.
void CDeviceV2::OnOptionPtlAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    const char* text = AnswerText(pMsg);
    SDevOption opt{};
    const auto* kept = dynamic_cast<XData*>(cmd.pObject.get());
    if (kept && kept->m_nLen >= sizeof(opt)) memcpy(&opt, kept->m_pBuf, sizeof(opt));
    int v;
    cJSON* root = nullptr;
    if (!ok) {
        v = r;
    } else if (!text || !(root = cJSON_Parse(text))) {
        v = EE_FAILED;
    } else {
        const int ret = JsonGetInt(root, "Ret", -1);
        // For example, "Ret" 100 gives 100 when p2 is 2 and 0 otherwise, while 101 or a missing
        // value gives EE_FAILED in both cases.
        if (ret < 0 || ret > 100)
            v = EE_FAILED;
        else if (opt.p2 == 2)
            v = ret;
        else
            v = ret == 100 ? 0 : EE_FAILED;
    }
    auto* msg =
        new XMSG(GetHandle(), EMSG_DEV_OPTION, v, opt.p2, opt.nType, root ? const_cast<char*>(text) : nullptr,
                 cmd.name.c_str(), root ? pMsg->pObject : nullptr, cmd.nSeq);
    cJSON_Delete(root);
    PostMsgToWnd(cmd.hReply, msg);
}

void CDeviceV2::OnSnapResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    // The entry is needed just for the caller's sequence; the screen's handle comes with the
    // answer itself.
    DropCmd(pMsg->param3, &cmd);
    const int r = DevResultToError(pMsg->param1);
    int result = r;
    XData* d = pMsg->Data();
    if (r == 0) {
        if (d) {
            AppendToFile(pMsg->szStr, d->m_pBuf, static_cast<int>(d->m_nLen));
            result = 0;
        } else {
            // The device reported success but sent no picture, which the screen must be able to
            // tell from a saved file.
            result = kSnapNoPicture;
        }
    }
    // The handle has to be read before seq is overwritten below, since the same message is turned
    // into the reply.
    const int hReply = pMsg->seq;
    pMsg->id = EMSG_DEV_OPTION;
    pMsg->param1 = result;
    // 3 is the snapshot's option type, the place where the other option results carry theirs.
    pMsg->param3 = 3;
    pMsg->sender = GetHandle();
    pMsg->seq = cmd.nSeq;
    PostMsgToWnd(hReply, pMsg);
}

void CDeviceV2::OnTransComResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    if (!DropCmd(pMsg->param3, &cmd)) return;
    if (cmd.nParam1 != 5) return;  // only the open is answered
    // The flag that permits writes is set only by a successful open; a failed one leaves it
    // unchanged. The answer to a close has already returned above.
    if (pMsg->param1 == 0) m_bTransCom = 1;
    PostMsgToWnd(cmd.hReply, new XMSG(GetHandle(), EMSG_DEV_OPTION, DevResultToError(pMsg->param1), 0, 5,
                                      nullptr, nullptr, nullptr, cmd.nSeq));
}

void CDeviceV2::OnSerialWriteResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    if (!DropCmd(pMsg->param3, &cmd)) return;
    // The type in param3 comes from the entry, where OnOptionWriteSerial stored 8.
    PostMsgToWnd(cmd.hReply, new XMSG(GetHandle(), EMSG_DEV_OPTION, DevResultToError(pMsg->param1), 0,
                                      cmd.nParam1, nullptr, nullptr, nullptr, cmd.nSeq));
}

void CDeviceV2::OnSerialData(XMSG* pMsg) {
    XData* d = pMsg->Data();
    XLog(XLOG_TRACE, 0, kTag, "EDEV_CMD_ON_TRANSCOM_DATA[%d bytes]\n", d ? static_cast<int>(d->m_nLen) : 0);
    // An empty notice is not passed on, so the receiver gets no message with a length of 0.
    if (!d || d->m_nLen == 0) return;
    // The receiver is looked up for each packet, so a change made by an open or a write applies
    // from the next packet on.
    PostMsgToWnd(GetIntAttr(EDEV_ATTR_TRANSCOM_RECEIVER),
                 new XMSG(GetHandle(), EMSG_ON_TRANS_COM_DATA, static_cast<int>(d->m_nLen), 0, 0, d->m_pBuf,
                          nullptr, d));
}

// The answer's sequence is the player's handle given to SendMediaControl, while the entry holds
// the sequence of the original request. An action other than start or stop changes nothing and is
// not reported.
void CDeviceV2::OnTalkControlResult(XMSG* pMsg, const ZIreRUV::SMediaControlInfo& rec, int result,
                                    const SDevPtlCmdInfo& cmd) {
    const int nSeq = cmd.nSeq;
    const int self = GetHandle();
    if (rec.nAction == ZIreRUV::MEDIA_ACT_STOP) {
        // A refused stop leaves talking marked as on, so OnSendTalkData goes on sending; only an
        // accepted stop clears it.
        m_nTalking = result != 0 ? 255 : 0;
        PostMsgToWnd(pMsg->seq,
                     new XMSG(self, EMSG_DEV_STOP_TALK, result, 0, 0, nullptr, nullptr, nullptr, nSeq));
    } else if (rec.nAction == ZIreRUV::MEDIA_ACT_START) {
        // From here on OnSendTalkData accepts sound. A refused start clears the mark, and the
        // player sees the same 255 or 0 in param2.
        m_nTalking = result == 0 ? 255 : 0;
        PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_START, result, result == 0 ? 255 : 0, 0, nSeq);
    }
}
