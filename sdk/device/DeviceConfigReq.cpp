// Configuration and command requests of a device object and the handling of
// their answers: read and write a named configuration (5128, 5129; a read of
// "SystemInfo" also goes to the registry), device commands (5131), channel
// titles (5100), attribute reads (5109) and the uploaded-data subscription
// (5135) with the data it brings.
#include <cjson/cJSON.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

// The block is 32 slots of 64 bytes, 32 * 64 = 2048. Change the three numbers together, or the
// last titles would be written past its end.
constexpr int kChnTitleBlock = 2048;
constexpr int kChnTitleSize = 64;
constexpr int kChnTitleMax = 32;
constexpr size_t kConfigNameMax = 63;

// The channel count a device's "SystemInfo" gives: its analogue and digital
// inputs, a negative count taken as none, the sum bounded to an int (the
// numbers come from the device as it pleases).
int ChannelCount(SystemInfo& info) {
    // Added in 64 bits because two large ints would overflow. Counts of -1 and 4 give 4; INT_MAX
    // and 1 give INT_MAX.
    const int64_t sum =
        static_cast<int64_t>(std::max(0, info.VideoInChannel.Value())) + std::max(0, info.DigChannel.Value());
    return static_cast<int>(std::min<int64_t>(sum, INT_MAX));
}

// A new result with the answer's text and payload (when |withText|).
XMSG* ConfigResult(int self, int id, const XMSG* answer, int param1, int param2, bool withText) {
    // The payload object goes along only when there is a text to point at. The answer's param2,
    // the device's message id, moves to param3, as param2 is taken by the caller's own value.
    const char* text = withText ? AnswerText(answer) : nullptr;
    auto* msg = new XMSG(self, id, param1, param2, answer->param2, const_cast<char*>(text), answer->szStr,
                         text ? answer->pObject : nullptr, answer->seq);
    return msg;
}

// "<name>.[<channel>]", cut to 63 characters as the device has always seen it.
std::string ChannelName(const char* name, int channel) {
    std::string full = std::string(name) + ".[" + std::to_string(channel) + "]";
    // The cut can remove the channel: a name of 62 characters keeps only the dot of its suffix.
    if (full.size() > kConfigNameMax) full.resize(kConfigNameMax);
    return full;
}

std::string PrintJson(const cJSON* root) {
    return JsonPrintStr(root, "").c_str();
}

// The configuration text sent by a write: the given text when it already
// names itself, else {"Name": N, N: value}.
std::string WrapConfigText(const char* name, int channel, const std::string& given) {
    // Without a name there is nothing to wrap under, and "ModifyPassword" goes out exactly as
    // given.
    if (!*name || strcmp(name, "ModifyPassword") == 0) return given;
    const std::string n = channel >= 0 ? ChannelName(name, channel) : std::string(name);
    cJSON* parsed = cJSON_Parse(given.c_str());
    if (parsed && (cJSON_IsObject(parsed) || cJSON_IsArray(parsed))) {
        // The lookup finds nothing in an array, whose elements have no names, so an array is
        // wrapped.
        const cJSON* own = cJSON_GetObjectItemCaseSensitive(parsed, "Name");
        const bool named = cJSON_IsString(own) && own->valuestring[0] != '\0';
        if (named || cJSON_GetObjectItemCaseSensitive(parsed, n.c_str())) {
            cJSON_Delete(parsed);
            // Returns the given text and not a new print of the parsed tree, so its layout and
            // numbers reach the device unchanged.
            return given;
        }
    } else {
        cJSON_Delete(parsed);
        // Anything but an object or array is sent as a JSON string, also a bare number: 5 for
        // channel 0 of "X" becomes {"Name": "X.[0]", "X.[0]": "5"}. Deleting a null tree after a
        // failed parse does nothing.
        parsed = cJSON_CreateString(given.c_str());
    }
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", n.c_str());
    // From here |root| owns |parsed|, so the single delete below frees both.
    cJSON_AddItemToObject(root, n.c_str(), parsed);
    std::string out = PrintJson(root);
    cJSON_Delete(root);
    return out;
}

}  // namespace

// ---- 5128 ----

void CDeviceV2::OnGetConfigJson(XMSG* pMsg) {
    // The request message itself is turned into the answer here and in the other early exits; its
    // target is the handle that waits for the result.
    if (m_hLogin == 0) {
        XLog(XLOG_TRACE, 0, kTag, "GET_CONFIG_JSON fail because of _lLoginId==0\n");
        pMsg->param1 = LoggedOutResult();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    const std::string name = pMsg->szStr;
    // The message's param2 seeds the record, and the result of ReadRecord is not checked: a read
    // may come without a record, which OnSetConfigJson does not accept.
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
        // Here param1 is the length of the text, while an answer fresh from the device brings 1.
        // Receivers can only count on a positive number.
        pMsg->param1 = static_cast<int>(m_strSystemInfo.Length());
        pMsg->param2 = m_nNetType;
        pMsg->SetPayload(text, text->m_pBuf);
        pMsg->SetText(name.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    cJSON* root = cJSON_CreateObject();
    // These two names are asked for with an empty object as the body. A negative channel leaves
    // the name without a suffix.
    if (name != "Users" && name != "AuthorityList") {
        const std::string full = req.nChannel >= 0 ? ChannelName(name.c_str(), req.nChannel) : name;
        cJSON_AddStringToObject(root, "Name", full.c_str());
    }
    const std::string body = PrintJson(root);
    cJSON_Delete(root);
    XLog(XLOG_TRACE, 0, kTag, "GetConfigJson ConfigName=%s, nConfigID=%d\n", name.c_str(), readId);
    // The caller can lengthen the device's usual time-out but not shorten it.
    const int reqNo =
        SendDevPtl(readId, body.c_str(), std::max(req.nTimeout, m_nCmdTimeout), name.c_str(), pMsg->seq);
    // Pairs the request number with the reply handle; OnDevPtlResult finds the entry again and
    // calls OnGetConfigAnswer. The channel is kept to be returned as param2. If the send failed,
    // AddCmd answers the caller itself, so nothing may be posted here.
    AddCmd(reqNo, EMSG_DEV_GET_CONFIG_JSON, name.c_str(), req.nChannel, nullptr, pMsg->target, 0, pMsg->seq);
}

void CDeviceV2::OnGetConfigAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    const char* text = AnswerText(pMsg);
    if (cmd.name == SZString("SystemInfo") && ok) {
        // This text is what OnGetConfigJson answers later reads from. An empty one leaves the
        // cache empty, so that the next read asks the device again.
        m_strSystemInfo = text ? text : "";
        cJSON* root = text ? cJSON_Parse(text) : nullptr;
        // The parsed values are replaced only by a text that has a "SystemInfo" member; otherwise
        // the last good ones stay for GetDevAttr and ChannelCount.
        if (root && cJSON_GetObjectItemCaseSensitive(root, "SystemInfo")) m_systemInfo.Parse(text);
        cJSON_Delete(root);
        if (m_bSaveDevInfo) SaveDevInfo();
    } else if (cmd.name == SZString("SystemFunction") && cmd.nParam1 == -100) {
        // A "SystemFunction" read recorded with -100 as its channel ends here: it only updates
        // m_sysFunction, and no result is posted, whether it succeeded or failed. Reads of that
        // name with another channel go on to their caller below.
        cJSON* root = text ? cJSON_Parse(text) : nullptr;
        if (root && JsonGetStr(root, "Name", "") == SZString("SystemFunction")) {
            const cJSON* other =
                JsonGetPath(cJSON_GetObjectItemCaseSensitive(root, "SystemFunction"), "OtherFunction");
            const bool cloud = JsonGetBool(other, "SupportCfgCloudupgrade", false);
            // The whole table is cleared first, so a function the device no longer reports does
            // not stay set. An answer of another shape leaves the old table as it was.
            m_sysFunction.assign(kSysFunctionSize, 0);
            m_sysFunction[kSysFunctionCloudUpgrade] = cloud ? 1 : 0;
            XLog(XLOG_TRACE, 0, kTag, "SupportNewCloudUpgrade[%d]", cloud ? 1 : 0);
        }
        cJSON_Delete(root);
        return;
    }
    // "SystemInfo" tells the link kind in param2, every other read its channel.
    const int param2 = cmd.name == SZString("SystemInfo") ? m_nNetType : cmd.nParam1;
    // The text goes along with a refusal too. Device result 0 becomes param1 1, and result 13
    // becomes EE_PARAM through DevResultToError.
    XMSG* msg = ConfigResult(GetHandle(), EMSG_DEV_GET_CONFIG_JSON, pMsg, ok ? 1 : r, param2, true);
    PostMsgToWnd(cmd.hReply, msg);
}

void CDeviceV2::SaveDevInfo() {
    auto* db = new SDeviceDB();
    db->m_strName = DevFieldText(m_pDevInfo->Devname).c_str();
    // The key is the serial number the device reports about itself, while the message below
    // carries the one this object is registered under.
    db->m_strKey = m_systemInfo.SerialNo.Value();
    db->m_strBuildTime = m_systemInfo.BuildTime.Value();
    db->m_strVersion = m_systemInfo.SoftWareVersion.Value();
    db->m_nType = m_pDevInfo->nType;
    db->m_nChnCount = ChannelCount(m_systemInfo);
    CDataCenter* dc = CDataCenter::Instance();
    // The record travels as the object of the message; nothing here may touch |db| after the post.
    PostMsg(dc ? dc->GetHandle() : 0, new XMSG(-1, EMSG_ON_DEV_SYSINFO, 0, 0, 0, nullptr, GetSerial(), db));
}

// ---- 5129 ----

void CDeviceV2::OnSetConfigJson(XMSG* pMsg) {
    // Set before the first check, so that each early refusal already names this device as its
    // sender.
    pMsg->sender = GetHandle();
    const std::string name = pMsg->szStr;
    if (m_hLogin == 0) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SET_CONFIG_JSON Error login == 0(%s)", name.c_str());
        pMsg->param1 = LoggedOutResult();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    SDevConfigRequest req{-1, 0, 0, 0};
    std::string given;
    // The text lies directly behind the fixed record in the same data block, so both the record
    // and nLength bytes after it must be readable.
    if (!pMsg->ReadRecord(&req) || !pMsg->DataBytes(sizeof(req), req.nLength, &given)) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SET_CONFIG_JSON fail because of EE_PARAM_ERROR\n");
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    // Cuts the text at its first NUL, because nLength may count the terminator: "{}" sent with
    // length 3 becomes two characters. A NUL left inside would end up in the middle of the
    // std::string.
    given = std::string(given.c_str());
    // Configurations can hold passwords, so log only the masked text, here and after the wrapping.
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
    // The answer comes back through OnDevPtlResult to OnSetConfigAnswer, which returns the channel
    // stored here as param2.
    AddCmd(reqNo, EMSG_DEV_SET_CONFIG_JSON, name.c_str(), req.nChannel, nullptr, pMsg->target, 0, pMsg->seq);
}

void CDeviceV2::OnSetConfigAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    // Serves writes (5129) and device commands (5131) alike; the id in the command's entry tells
    // them apart and becomes the id of the result.
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    int param2 = cmd.nParam1;
    // A command has no channel to return, so its param2 tells the size of the answer data, 0 after
    // a failure.
    if (cmd.nMsgId == EMSG_DEV_CMD_EN) param2 = ok ? pMsg->DataLen() : 0;
    // Text and payload are passed on only after success, unlike in OnGetConfigAnswer.
    XMSG* msg = ConfigResult(GetHandle(), cmd.nMsgId, pMsg, ok ? 1 : r, param2, ok);
    PostMsgToWnd(cmd.hReply, msg);
}

// ---- 5131 ----

void CDeviceV2::OnDevCmdEn(XMSG* pMsg) {
    pMsg->sender = GetHandle();
    if (m_hLogin == 0) {
        pMsg->param1 = LoggedOutResult();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    const std::string name = pMsg->szStr;
    SDevCmdRequest req{};
    std::string data;
    // The name is required even when data is given: it goes with the request and is the whole body
    // of a command without data.
    if (name.empty() || !pMsg->ReadRecord(&req) || !pMsg->DataBytes(sizeof(req), req.nLength, &data)) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_CMD_EN fail because of EE_PARAM_ERROR");
        pMsg->param1 = EE_PARAM;
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    if (req.nTimeout < m_nCmdTimeout) {
        req.nTimeout = m_nCmdTimeout;
        // Keeps the record inside the message in step with the local copy. The block is large
        // enough, since ReadRecord has just read a record from it.
        memcpy(pMsg->Data()->m_pBuf, &req, sizeof(req));
    }
    int reqNo;
    if (req.nLength > 0 && req.nBinary > 0) {
        // Binary data is sent with its exact length, as it may contain zero bytes that would end a
        // text early.
        reqNo = ZIreRUV_SendDevPtl(m_hNetDevice, GetHandle(), req.nCmdId, data.data(), req.nLength,
                                   req.nTimeout, name.c_str(), pMsg->seq);
    } else if (req.nLength > 0) {
        // Text data is cut at its first NUL, like the text of a configuration write.
        reqNo =
            SendDevPtl(req.nCmdId, std::string(data.c_str()).c_str(), req.nTimeout, name.c_str(), pMsg->seq);
    } else {
        // A command without data still needs a JSON body, so it sends {"Name": name} with the name
        // held to the same 63 characters as a channel name.
        cJSON* root = cJSON_CreateObject();
        cJSON_AddStringToObject(root, "Name", name.substr(0, 63).c_str());
        const std::string body = PrintJson(root);
        cJSON_Delete(root);
        reqNo = SendDevPtl(req.nCmdId, body.c_str(), req.nTimeout, name.c_str(), pMsg->seq);
    }
    AddCmd(reqNo, EMSG_DEV_CMD_EN, name.c_str(), 0, nullptr, pMsg->target, 0, pMsg->seq);
}

// ---- 5100: channel titles (answer only; the command is sent by the screens) ----

void CDeviceV2::OnChnNameAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    const char* text = AnswerText(pMsg);
    // The chain below sets an error or leaves 0, and only 0 leads to a payload. |root| and
    // |titles| are declared outside it because the titles are copied after it.
    int result = 0;
    cJSON* root = nullptr;
    const cJSON* titles = nullptr;
    if (!ok) {
        result = r;
    } else if (!text) {
        result = EE_FAILED;
    } else if (!(root = cJSON_Parse(text))) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_GET_CHN_NAME parse error");
        result = EE_FAILED;
    } else if (titles = cJSON_GetObjectItemCaseSensitive(root, "ChannelTitle"); JsonArraySize(titles) <= 0) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_GET_CHN_NAME error size <= 0");
        result = EE_FAILED;
    }
    // Built for failures too, so the waiting screen gets an answer in each case; param1 then keeps
    // the error.
    auto* msg =
        new XMSG(GetHandle(), EMSG_DEV_GET_CHN_NAME, result, 0, 0, nullptr, GetSerial(), nullptr, pMsg->seq);
    if (result == 0) {
        auto* block = new XData(nullptr, kChnTitleBlock);  // zeros
        // Of 40 titles the first 32 are taken. With 4 titles bytes 0 to 255 are used and the other
        // slots stay zero, which reads as empty titles.
        const int n = std::min(JsonArraySize(titles), kChnTitleMax);
        for (int i = 0; i < n; ++i) {
            SZString title = JsonToStr(JsonArrayItem(titles, i), "");
            // Title 2 starts at byte 128; the size limit keeps a long title out of the next slot.
            CopyField(block->m_pBuf + kChnTitleSize * i, kChnTitleSize, title.c_str());
        }
        // This is the count from the device's "SystemInfo", not the number of titles copied, and
        // the two may differ.
        msg->param1 = ChannelCount(m_systemInfo);
        msg->param2 = m_nNetType;
        msg->SetPayload(block, block->m_pBuf);
    }
    // Only now, as |titles| points into this tree. After a failed parse |root| is null, which
    // cJSON_Delete accepts.
    cJSON_Delete(root);
    PostMsgToWnd(cmd.hReply, msg);
}

// ---- 5109 ----

int CDeviceV2::GetDevAttr(int type, int answerSize, std::vector<char>* out, int* netType) {
    // Answers from the values of the last "SystemInfo" and sends nothing to the device. Cleared
    // first, so a refusal leaves |out| empty.
    out->clear();
    if (type == 4) {
        // A size of 0 or less means the caller named none, and the check is skipped.
        if (answerSize > 0 && answerSize < static_cast<int>(sizeof(SDeviceInfoRecord))) return EE_PARAM;
        SDeviceInfoRecord r{};
        SDeviceInfoRecord* rec = &r;
        CopyField(rec->sSoftWareVersion, m_systemInfo.SoftWareVersion.Value());
        CopyField(rec->sHardWareVersion, m_systemInfo.HardWareVersion.Value());
        SDK_SYSTEM_TIME& bt = rec->tmBuildTime;
        // Three matched fields, the date alone, are enough, and the time then stays 0. With fewer
        // the whole time is reset, so no half-read date is passed on.
        if (sscanf(m_systemInfo.BuildTime.Value(), "%4d-%2d-%2d %2d:%2d:%2d", &bt.year, &bt.month, &bt.day,
                   &bt.hour, &bt.minute, &bt.second) < 3)
            bt = SDK_SYSTEM_TIME{};
        bt.wday = 0;
        bt.isdst = 0;
        CopyField(rec->sSerialNumber, m_systemInfo.SerialNo.Value());
        // Reports at least one video input even when the device gives 0, unlike ChannelCount,
        // which lets 0 stand.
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
        // The record leaves as raw bytes, so its field order and sizes are part of what receivers
        // depend on.
        const char* bytes = reinterpret_cast<const char*>(&r);
        out->assign(bytes, bytes + sizeof(r));
        *netType = m_nNetType;
        return 0;
    }
    if (type == 1) {
        if (answerSize > 0 && answerSize < kDevAttrType1Size) return EE_PARAM;
        out->assign(kDevAttrType1Size, 0);
        return 0;
    }
    return EE_FAILED;
}

void CDeviceV2::OnGetDevAttr(XMSG* pMsg) {
    // param2 and param3 of the message seed the request before a record, if there is one, is read
    // over them.
    SDevAttrRequest req{pMsg->param2, pMsg->param3, 0, 0};
    pMsg->ReadRecord(&req);
    CCallWatch watch("EMSG_DEV_GET_ATTR", "%d", req.nType);
    if (m_hLogin == 0) {
        pMsg->param1 = LoggedOutResult();
        pMsg->SetText(m_strLoginDebug.c_str());
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    std::vector<char> block;
    int netType = 0;
    const int ret = GetDevAttr(req.nType, req.nAnswerSize, &block, &netType);
    const int length = static_cast<int>(block.size());
    // On success param1 is the number of bytes. Each failure is reported as EE_FAILED, also the
    // EE_PARAM that GetDevAttr returns for too small an answer size.
    auto* result =
        new XMSG(GetHandle(), EMSG_DEV_GET_ATTR, ret == 0 ? length : EE_FAILED,
                 req.nType == 4 ? m_nNetType : 0, pMsg->param3, nullptr, pMsg->szStr, nullptr, pMsg->seq);
    if (ret == 0 && length > 0) {
        // The message needs a payload of its own, since |block| ends with this method.
        auto* data = new XData(block.data(), length);
        result->SetPayload(data, data->m_pBuf);
    }
    PostMsgToWnd(pMsg->target, result);
}

// ---- 5135 ----

void CDeviceV2::OnStartUploadData(XMSG* pMsg) {
    if (m_hLogin == 0) {
        pMsg->param1 = LoggedOutResult();
        pMsg->sender = GetHandle();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    // The caller's handle is used twice: as the receiver of the data in this record, and as the
    // reply handle of the command entry below, which gets the single answer to the subscription.
    ZIreRUV::STransControlInfo info{};
    info.bStop = 0;
    info.nType = pMsg->param1;
    info.nReceiver = pMsg->target;
    const int reqNo = ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_TUPDATA, 0, m_nCmdTimeout, "", &info,
                                      sizeof(info), 0);
    AddCmd(reqNo, EMSG_DEV_START_UPLOAD_DATA, "", 0, nullptr, pMsg->target, 0, pMsg->seq);
}

void CDeviceV2::OnUploadAnswer(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    // param3 is the request number. The entry is removed as it is found, so a second answer with
    // the same number only leaves a log line.
    if (!DropCmd(pMsg->param3, &cmd)) {
        XLog(XLOG_TRACE, 0, kTag, "Cmd Not Found Seq[%d] !!!\n", pMsg->param3);
        return;
    }
    // Success stays 0 here; it is not turned into 1 as in the configuration answers.
    pMsg->param1 = DevResultToError(pMsg->param1);
    pMsg->id = cmd.nMsgId;
    pMsg->sender = GetHandle();
    PostMsgToWnd(cmd.hReply, pMsg);
}

void CDeviceV2::OnUploadData(XMSG* pMsg) {
    // Without data the length is given as -1, which keeps it apart from an empty block with length
    // 0. The block itself goes along as the object, so the bytes outlive the incoming message.
    XData* d = pMsg->Data();
    XMSG* out = new XMSG(GetHandle(), EMSG_ON_UPLOAD_DATA, d ? static_cast<int>(d->m_nLen) : -1, pMsg->param2,
                         0, d ? d->m_pBuf : nullptr, nullptr, d, pMsg->seq);
    // Goes straight to the message's target without a look into the command map: the entry of the
    // subscription is gone once its answer came, while data may keep arriving.
    PostMsgToWnd(pMsg->target, out);
}
