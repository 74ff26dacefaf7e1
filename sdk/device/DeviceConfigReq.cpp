// Configuration and command requests of a device object: read and write a
// named configuration (5128, 5129), device commands (5131), attribute reads
// (5109), the firmware check (5125) and the uploaded-data subscription
// (5135); and the dispatch of every request family.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLanguage.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

// Login mode of the registry in which the firmware check goes to the
// firmware-upgrade object (direct hotspot).
constexpr int kLoginTypeAP = 1;

int RegistryLoginType() {
    CDataCenter* dc = CDataCenter::Instance();
    return dc ? dc->GetLoginType() : 0;
}

// "%s.[%d]" of a name and a channel, at most 63 characters.
std::string ChannelName(const char* name, int channel) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s.[%d]", name, channel);
    return buf;
}

std::string PrintJson(const cJSON* root) {
    return JsonPrintStr(root, "").c_str();
}

// The configuration text sent by a write: the given text when it already
// names itself, else {"Name": N, N: value}.
std::string WrapConfigText(const char* name, int channel, const std::string& given) {
    if (!*name || strcmp(name, "ModifyPassword") == 0) return given;
    const std::string n = channel >= 0 ? ChannelName(name, channel) : std::string(name);
    cJSON* parsed = cJSON_Parse(given.c_str());
    if (parsed && (cJSON_IsObject(parsed) || cJSON_IsArray(parsed))) {
        const cJSON* own = cJSON_GetObjectItemCaseSensitive(parsed, "Name");
        const bool named = cJSON_IsString(own) && own->valuestring[0] != '\0';
        if (named || cJSON_GetObjectItemCaseSensitive(parsed, n.c_str())) {
            cJSON_Delete(parsed);
            return given;
        }
    } else {
        cJSON_Delete(parsed);
        parsed = cJSON_CreateString(given.c_str());
    }
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", n.c_str());
    cJSON_AddItemToObject(root, n.c_str(), parsed);
    std::string out = PrintJson(root);
    cJSON_Delete(root);
    return out;
}

}  // namespace

int CDeviceV2::OnDevRequest(XMSG* pMsg) {
    switch (pMsg->id) {
        case EMSG_DEV_GET_CONFIG_JSON:
            OnGetConfigJson(pMsg);
            return 1;
        case EMSG_DEV_SET_CONFIG_JSON:
            OnSetConfigJson(pMsg);
            return 1;
        case EMSG_DEV_CMD_EN:
            OnDevCmdEn(pMsg);
            return 1;
        case EMSG_DEV_GET_ATTR:
            OnGetDevAttr(pMsg);
            return 1;
        case EMSG_DEV_CHECK_UPGRADE:
            OnCheckUpgrade(pMsg);
            return 1;
        case EMSG_DEV_START_UPLOAD_DATA:
            OnStartUploadData(pMsg);
            return 1;
        case EMSG_DEV_FIND_FILE:
            OnFindFile(pMsg);
            return 1;
        case EMSG_DEV_FIND_FILE_BY_TIME:
            OnFindFileByTime(pMsg);
            return 1;
        case EMSG_DEV_SEARCH_PIC:
            OnSearchPicReq(pMsg);
            return 1;
        case EMSG_DEV_STOP_SEARCH_PIC:
            ClearSearchPic();
            return 1;
        case EMSG_DEV_PTZ_CONTROL:
            OnPTZControl(pMsg);
            return 1;
        case EMSG_DEV_START_TALK:
            OnStartTalk(pMsg);
            return 1;
        case EMSG_DEV_SEND_MEDIA_DATA:
            OnSendTalkData(pMsg);
            return 1;
        case EMSG_DEV_STOP_TALK:
            OnStopTalk(pMsg);
            return 1;
        case EMSG_DEV_OPTION:
            OnDevOption(pMsg);
            return 1;
        case EMSG_DEV_START_UPGRADE:
            OnStartUpgrade(pMsg);
            return 1;
        case EMSG_UPGRADE_FILE:
            OnUpgradeFileState(pMsg);
            return 1;
        case EMSG_REAL_PLAY:
            OnRealPlay(pMsg);
            return 1;
        case EMSG_STOP_REAL_PLAY:
            OnStopRealPlay(pMsg);
            return 1;
        case EMSG_PAUSE_REAL_PLAY:
            OnPauseRealPlay(pMsg);
            return 1;
        case EMSG_NET_FILE_PLAY:
        case EMSG_NET_TIME_PLAY:
            OnNetFilePlay(pMsg);
            return 1;
        case EMSG_STOP_FILE_PLAY:
        case EMSG_STOP_TIME_PLAY:
            OnStopFilePlay(pMsg);
            return 1;
        case EMSG_PLAY_POS:
            if (auto it = m_mapPlayBack.find(static_cast<uint64_t>(pMsg->param2)); it != m_mapPlayBack.end())
                it->second->nStarted = pMsg->param1;
            return 1;
        case EMSG_PAUSE_PLAYBACK:
            OnPausePlayBack(pMsg);
            return 1;
        case EMSG_SEEK_PLAYBACK:
            PostMsg(pMsg->sender, new XMSG(-1, EMSG_ON_SEEK_PLAYBACK, EE_FAILED, pMsg->param1));
            return 1;
        case EMSG_SET_PLAY_TIME:
            OnSetPlayTime(pMsg);
            return 1;
        case EMSG_SET_PLAY_SPEED:
            PostMsg(pMsg->sender, new XMSG(-1, EMSG_ON_SET_PLAY_SPEED, EE_FAILED, pMsg->param1));
            return 1;
        case EMSG_FILE_DWONLOAD:
            OnFileDownload(pMsg);
            return 1;
        case EMSG_STOP_DOWNLOAD:
            OnStopDownload(pMsg);
            return 1;
        default:
            return 0;
    }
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
    if (cmd.pObject) cmd.pObject->Release();
    cmd = SDevPtlCmdInfo{};
    cmd.nMsgId = nMsgId;
    cmd.name = name ? name : "";
    cmd.nParam1 = nParam1;
    cmd.hReply = hReply;
    cmd.nSeq = nSeq;
    if (pObject) {
        pObject->AddRef();
        cmd.pObject = pObject;
    }
}

void CDeviceV2::SendMediaControl(const XMSG* req, const ZIreRUV::SMediaControlInfo& info, int param1,
                                 int timeoutMs, int seq) {
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_MEDIA_CONTROL, param1, timeoutMs, "",
                                      &info, sizeof(info), seq);
    AddCmd(reqNo, req->id, "", 0, nullptr, 0, req->seq, req->seq);
}

int CDeviceV2::SendDevPtl(int devMsgId, const char* body, int timeoutMs, const char* name, int seq) {
    return ZIreRUV_SendDevPtl(m_hNetDevice, GetHandle(), devMsgId, body, 0, timeoutMs, name, seq);
}

// ---- 5128 ----

void CDeviceV2::OnGetConfigJson(XMSG* pMsg) {
    pMsg->param1 = m_nLoginResult;
    if (m_hLogin == 0) {
        XLog(XLOG_TRACE, 0, kTag, "GET_CONFIG_JSON fail because of _lLoginId==0\n");
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    const std::string name = pMsg->szStr;
    SDevConfigRequest req{pMsg->param2, 0, 0, 0};
    pMsg->ReadRecord(&req);
    const int readId = name.empty() ? 0 : GetConfigMsgId(name.c_str(), 0);
    if (readId == 0) {
        // No name, or a name the device only takes as a write.
        XLog(XLOG_TRACE, 0, kTag, "GET_CONFIG_JSON fail because of EE_PARAM_ERROR\n");
        pMsg->param1 = EE_PARAM;
        pMsg->sender = GetHandle();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    if (name == "SystemInfo" && m_strSystemInfo.Length() > 0) {
        // Known since the last read: answered without asking the device.
        auto* text = new XData(m_strSystemInfo.c_str(), static_cast<int>(m_strSystemInfo.Length()));
        pMsg->sender = GetHandle();
        pMsg->id = EMSG_DEV_GET_CONFIG_JSON;
        pMsg->param1 = static_cast<int>(m_strSystemInfo.Length());
        pMsg->param2 = m_nNetType;
        pMsg->SetPayload(text, text->m_pBuf);
        pMsg->SetText(name.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    cJSON* root = cJSON_CreateObject();
    if (name != "Users" && name != "AuthorityList") {
        const std::string full = req.nChannel >= 0 ? ChannelName(name.c_str(), req.nChannel) : name;
        cJSON_AddStringToObject(root, "Name", full.c_str());
    }
    const std::string body = PrintJson(root);
    cJSON_Delete(root);
    XLog(XLOG_TRACE, 0, kTag, "GetConfigJson ConfigName=%s, nConfigID=%d\n", name.c_str(), readId);
    const int reqNo =
        SendDevPtl(readId, body.c_str(), std::max(req.nTimeout, m_nCmdTimeout), name.c_str(), pMsg->seq);
    AddCmd(reqNo, EMSG_DEV_GET_CONFIG_JSON, name.c_str(), req.nChannel, nullptr, pMsg->target, 0, pMsg->seq);
}

// ---- 5129 ----

void CDeviceV2::OnSetConfigJson(XMSG* pMsg) {
    pMsg->param1 = m_nLoginResult;
    pMsg->sender = GetHandle();
    const std::string name = pMsg->szStr;
    if (m_hLogin == 0) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SET_CONFIG_JSON Error login == 0(%s)", name.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    SDevConfigRequest req{-1, 0, 0, 0};
    std::string given;
    if (!pMsg->ReadRecord(&req) || !pMsg->DataBytes(sizeof(req), req.nLength, &given)) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SET_CONFIG_JSON fail because of EE_PARAM_ERROR\n");
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    given = std::string(given.c_str());
    XLog(XLOG_TRACE, 0, kTag, "SET_CONFIG_JSON Recv[%s]", JsonMaskSecrets(given.c_str()).c_str());
    const int writeId = GetConfigMsgId(name.c_str(), 1);
    if (writeId == 0) {
        // A name the device only reads.
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    const std::string text = WrapConfigText(name.c_str(), req.nChannel, given);
    XTrace("nConfigID: %d, SET_CONFIG_JSON: %s\n", writeId, JsonMaskSecrets(text.c_str()).c_str());
    const int reqNo =
        SendDevPtl(writeId, text.c_str(), std::max(req.nTimeout, m_nCmdTimeout), name.c_str(), pMsg->seq);
    AddCmd(reqNo, EMSG_DEV_SET_CONFIG_JSON, name.c_str(), req.nChannel, nullptr, pMsg->target, 0, pMsg->seq);
}

// ---- 5131 ----

void CDeviceV2::OnDevCmdEn(XMSG* pMsg) {
    pMsg->param1 = m_nLoginResult;
    pMsg->sender = GetHandle();
    if (m_hLogin == 0) {
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    const std::string name = pMsg->szStr;
    SDevCmdRequest req{};
    std::string data;
    if (name.empty() || !pMsg->ReadRecord(&req) || !pMsg->DataBytes(sizeof(req), req.nLength, &data)) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_CMD_EN fail because of EE_PARAM_ERROR");
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    if (req.nTimeout < m_nCmdTimeout) {
        req.nTimeout = m_nCmdTimeout;
        memcpy(pMsg->Data()->m_pBuf, &req, sizeof(req));
    }
    int reqNo;
    if (req.nLength > 0 && req.nBinary > 0) {
        reqNo = ZIreRUV_SendDevPtl(m_hNetDevice, GetHandle(), req.nCmdId, data.data(), req.nLength,
                                   req.nTimeout, name.c_str(), pMsg->seq);
    } else if (req.nLength > 0) {
        reqNo =
            SendDevPtl(req.nCmdId, std::string(data.c_str()).c_str(), req.nTimeout, name.c_str(), pMsg->seq);
    } else {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddStringToObject(root, "Name", name.substr(0, 63).c_str());
        const std::string body = PrintJson(root);
        cJSON_Delete(root);
        reqNo = SendDevPtl(req.nCmdId, body.c_str(), req.nTimeout, name.c_str(), pMsg->seq);
    }
    AddCmd(reqNo, EMSG_DEV_CMD_EN, name.c_str(), 0, nullptr, pMsg->target, 0, pMsg->seq);
}

// ---- 5109 ----

int CDeviceV2::GetDevAttr(int type, char** out, int answerSize, int* length, int* netType) {
    *out = nullptr;
    if (type == 4) {
        *length = sizeof(SDeviceInfoRecord);
        if (answerSize > 0 && answerSize < *length) return EE_PARAM;
        SDeviceInfoRecord r{};
        SDeviceInfoRecord* rec = &r;
        CopyField(rec->sSoftWareVersion, m_systemInfo.SoftWareVersion.Value());
        CopyField(rec->sHardWareVersion, m_systemInfo.HardWareVersion.Value());
        SDK_SYSTEM_TIME& bt = rec->tmBuildTime;
        if (sscanf(m_systemInfo.BuildTime.Value(), "%4d-%2d-%2d %2d:%2d:%2d", &bt.year, &bt.month, &bt.day,
                   &bt.hour, &bt.minute, &bt.second) < 3)
            bt = SDK_SYSTEM_TIME{};
        bt.wday = 0;
        bt.isdst = 0;
        CopyField(rec->sSerialNumber, m_systemInfo.SerialNo.Value());
        rec->nVideoInChanNum = std::max(1, m_systemInfo.VideoInChannel.Value());
        rec->nVideoOutChanNum = m_systemInfo.VideoOutChannel.Value();
        rec->nAlarmInPortNum = m_systemInfo.AlarmInChannel.Value();
        rec->nAlarmOutPortNum = m_systemInfo.AlarmOutChannel.Value();
        rec->iTalkInChannel = m_systemInfo.TalkInChannel.Value();
        rec->iTalkOutChannel = m_systemInfo.TalkOutChannel.Value();
        rec->iExtraChannel = m_systemInfo.ExtraChannel.Value();
        rec->iAudioInChannel = m_systemInfo.AudioInChannel.Value();
        rec->iCombineSwitch = m_systemInfo.CombineSwitch.Value();
        rec->iDigChannel = m_systemInfo.DigChannel.Value();
        rec->uiDeviceRunTime = m_systemInfo.DeviceRunTime.Value();
        rec->deviceType = m_nDevType;
        CopyField(rec->sHardWare, m_systemInfo.HardWare.Value());
        CopyField(rec->uUpdataTime, m_systemInfo.UpdataTime.Value());
        *out = new char[sizeof(r)];
        memcpy(*out, &r, sizeof(r));
        *netType = m_nNetType;
        return 0;
    }
    if (type == 1) {
        *length = kDevAttrType1Size;
        if (answerSize > 0 && answerSize < *length) return EE_PARAM;
        *out = new char[kDevAttrType1Size]();
        return 0;
    }
    *length = 0;
    return EE_FAILED;
}

void CDeviceV2::OnGetDevAttr(XMSG* pMsg) {
    SDevAttrRequest req{pMsg->param2, pMsg->param3, 0, 0};
    pMsg->ReadRecord(&req);
    CCallWatch watch("EMSG_DEV_GET_ATTR", "%d", req.nType);
    pMsg->param1 = m_nLoginResult;
    if (m_hLogin == 0) {
        pMsg->SetText(m_strLoginDebug.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    char* block = nullptr;
    int length = 0, netType = 0;
    const int ret = GetDevAttr(req.nType, &block, req.nAnswerSize, &length, &netType);
    auto* result =
        new XMSG(GetHandle(), EMSG_DEV_GET_ATTR, ret == 0 ? length : EE_FAILED,
                 req.nType == 4 ? m_nNetType : 0, pMsg->param3, nullptr, pMsg->szStr, nullptr, pMsg->seq);
    if (ret == 0 && block && length > 0)
        result->SetPayload(new XData(block, length, 0), block);  // the XData owns the block now
    else
        delete[] block;
    PostMsgToWnd(pMsg->target, result);
}

// ---- 5125 ----

void CDeviceV2::CheckUpgradeByObj(XMSG* pMsg) {
    const std::string serial = m_systemInfo.SerialNo.Value();
    const std::string version = m_systemInfo.SoftWareVersion.Value();
    pMsg->param2 = static_cast<int>(TimeTextToSeconds(m_systemInfo.BuildTime.Value()));
    pMsg->param3 = m_nDevType;
    pMsg->SetText(version.c_str());
    pMsg->SetPayload(new XString(serial.c_str(), version.c_str()), nullptr);
    if (PostMsg(UpgradeObjHandle(), pMsg) != 0 && pMsg->target != 0 && pMsg->target != -1) {
        // No firmware-upgrade object to ask: the check fails rather than never ending.
        SendIntResultToWnd(pMsg->target, EMSG_DEV_CHECK_UPGRADE, pMsg->seq, EE_FAILED, 0, 0);
    }
    m_hUpgradeUser = 0;
}

void CDeviceV2::OnCheckUpgrade(XMSG* pMsg) {
    if (m_hLogin == 0) {
        pMsg->param1 = m_nLoginResult;
        pMsg->SetText(m_strLoginDebug.c_str());
        pMsg->sender = GetHandle();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    if (RegistryLoginType() == kLoginTypeAP) {
        CheckUpgradeByObj(pMsg);
        return;
    }
    cJSON* root = cJSON_CreateObject();
    const char* name;
    int devMsgId, seq;
    if (m_pSysFunction && m_pSysFunction[kSysFunctionCloudUpgrade]) {
        XLog(XLOG_TRACE, 0, kTag, "New CloudUpgrade check");
        name = "OPVersionReq";
        devMsgId = DEVPTL_VERSION_REQ;
        seq = 0;
        char key[64], date[64];
        GetVersionKey(m_systemInfo.SoftWareVersion.Value(), key);
        FormatDate(TimeTextToSeconds(m_systemInfo.BuildTime.Value()), date, nullptr);
        cJSON_AddStringToObject(root, "Name", name);
        cJSON* req = cJSON_AddObjectToObject(root, name);
        cJSON_AddStringToObject(req, "UUID", m_systemInfo.SerialNo.Value());
        cJSON_AddStringToObject(req, "DevID", key);
        cJSON_AddNumberToObject(req, "DevType", m_nDevType);
        cJSON_AddStringToObject(req, "CurVersion", date);
        cJSON_AddNumberToObject(req, "Expect", 0);
        cJSON_AddStringToObject(req, "Language", CLanguage::Instance()->GetText("LanguageType", "CHS"));
        cJSON_AddNumberToObject(req, "Manual", 1);
    } else {
        name = "OPVersionList";
        devMsgId = DEVPTL_VERSION_LIST_REQ;
        seq = pMsg->seq;
        cJSON_AddStringToObject(root, "Name", name);
    }
    const std::string body = PrintJson(root);
    cJSON_Delete(root);
    const int reqNo = SendDevPtl(devMsgId, body.c_str(), m_nCmdTimeout, name, seq);
    AddCmd(reqNo, EMSG_DEV_CHECK_UPGRADE, name, 0, nullptr, pMsg->target, 0, pMsg->seq);
}

// ---- 5135 ----

void CDeviceV2::OnStartUploadData(XMSG* pMsg) {
    if (m_hLogin == 0) {
        pMsg->param1 = m_nLoginResult;
        pMsg->sender = GetHandle();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    ZIreRUV::STransControlInfo info{};
    info.bStop = 0;
    info.nType = pMsg->param1;
    info.nReceiver = pMsg->target;
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TUPDATA, 0, m_nCmdTimeout, "", &info,
                                      sizeof(info), 0);
    AddCmd(reqNo, EMSG_DEV_START_UPLOAD_DATA, "", 0, nullptr, pMsg->target, 0, pMsg->seq);
}
