// Answers to device-protocol commands (11005): the command-map entry of the
// answer decides which result the answer becomes.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DevFileQuery.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XJSONDB.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

// A title block is 32 slots of 64 bytes, 32 * 64 = 2048, so a change to one of these three numbers
// has to be matched in the others.
constexpr int kChnTitleBlock = 2048;
constexpr int kChnTitleSize = 64;
constexpr int kChnTitleMax = 32;
constexpr int kFindByTimeBlock = 23172;

// The answer's JSON text: the payload's bytes when there are any.
const char* AnswerText(const XMSG* msg) {
    // The result points into the answer's payload and is no copy, so it must not outlive that
    // payload. A payload of zero bytes gives null, which lets callers treat it like a missing one.
    const XData* d = msg->Data();
    return d && d->m_nLen > 0 ? d->m_pBuf : nullptr;
}

// Local time value of a date text; 0 for none.
time_t DateValue(const char* text) {
    // With 0 for a missing date, a device without a build time counts as older than every dated
    // version.
    return text && *text ? TimeTextToSeconds(text) : 0;
}

// A new result with the answer's text and payload (when |withText|).
XMSG* ConfigResult(int self, int id, const XMSG* answer, int param1, int param2, bool withText) {
    // The text and the payload go together: when the text is left out or the answer is empty, the
    // payload object is left out too. The answer's param2, the protocol id, becomes param3 of the
    // result.
    const char* text = withText ? AnswerText(answer) : nullptr;
    auto* msg = new XMSG(self, id, param1, param2, answer->param2, const_cast<char*>(text), answer->szStr,
                         text ? answer->pObject : nullptr, answer->seq);
    return msg;
}

}  // namespace

// The answer's param3 is the request number under which AddCmd stored the command. The entry found
// there supplies the message id that picks the branch, the screen to answer and the values kept
// from the request; the answer itself supplies the result code and the JSON text.
void CDeviceV2::OnDevPtlResult(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "ON ECMD_DEV_PTL PTLID=%d, result=%d\n", pMsg->param2, pMsg->param1);
    auto it = m_mapCmd.find(pMsg->param3);
    // An answer whose entry is already gone, such as a second one with the same number, is logged
    // and dropped, because nothing tells which screen it belongs to.
    if (it == m_mapCmd.end()) {
        XLog(XLOG_TRACE, 0, kTag, "Cmd Not Found Seq[%d] ptlid[%d] name[%s]!!!\n", pMsg->param3, pMsg->param2,
             pMsg->szStr);
        return;
    }
    // The entry is copied before the erase destroys it. Taking it out first means one request gets
    // one result, and the file search can add a new entry further down without touching this one.
    SDevPtlCmdInfo cmd = it->second;
    m_mapCmd.erase(it);
    SAutoDelIRefObj holdObject(cmd.pObject);  // the entry's reference
    // The device's raw code is translated for the screen, but success is judged on the raw code
    // being 0.
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    const char* text = AnswerText(pMsg);

    switch (cmd.nMsgId) {
        case EMSG_DEV_GET_CHN_NAME: {
            // Each failure sets result and leaves the chain, so the title block below is built
            // only when the array holds at least one entry.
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
            } else if (titles = cJSON_GetObjectItemCaseSensitive(root, "ChannelTitle");
                       JsonArraySize(titles) <= 0) {
                XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_GET_CHN_NAME error size <= 0");
                result = EE_FAILED;
            }
            auto* msg = new XMSG(GetHandle(), EMSG_DEV_GET_CHN_NAME, result, 0, 0, nullptr, GetSerial(),
                                 nullptr, pMsg->seq);
            if (result == 0) {
                // The block is zeroed, so slots without a title read as empty strings. Slot i
                // starts at byte 64 * i, for example slot 3 at byte 192, and titles past the 32nd
                // are left out.
                auto* block = new char[kChnTitleBlock]();
                const int n = std::min(JsonArraySize(titles), kChnTitleMax);
                for (int i = 0; i < n; ++i) {
                    SZString title = JsonToStr(JsonArrayItem(titles, i), "");
                    strncpy(block + kChnTitleSize * i, title.c_str(), kChnTitleSize);
                }
                // On success param1 changes from result code to channel count, analog plus
                // digital: 4 video inputs and 8 digital channels give 12. The count comes from the
                // stored system information, not from the number of titles in the answer.
                msg->param1 = m_systemInfo.VideoInChannel.Value() + m_systemInfo.DigChannel.Value();
                msg->param2 = m_nNetType;
                msg->SetPayload(new XData(block, kChnTitleBlock, 0), block);
            }
            // The titles point into the parsed tree, so it is freed only after the loop has copied
            // them. On the error paths root may be null, which cJSON_Delete accepts.
            cJSON_Delete(root);
            PostMsgToWnd(cmd.hReply, msg);
            return;
        }
        case EMSG_DEV_FIND_FILE: {
            // The query was stored with the command entry. It is needed again here because its
            // time window decides whether another page is requested.
            D264_AVI_FINDINFO find{};
            const auto* kept = dynamic_cast<XData*>(cmd.pObject);
            if (kept && kept->m_nLen >= sizeof(find)) memcpy(&find, kept->m_pBuf, sizeof(find));
            int items = 0;
            if (ok && text) {
                cJSON* root = cJSON_Parse(text);
                const cJSON* arr = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
                const int size = JsonArraySize(arr);
                for (int i = 0; i < size; ++i) {
                    // The limit counts the files of earlier pages too, since m_listFileData is
                    // kept from page to page. A limit of 0 or less does not cut the page here.
                    if (cmd.nParam1 > 0 && static_cast<int>(m_listFileData.size()) >= cmd.nParam1) break;
                    auto* data = new D264_AVI_FILE_DATA{};
                    // The first item that cannot be read ends the page; the items before it stay
                    // in the list.
                    if (!ParseFileQueryItem(JsonArrayItem(arr, i), data)) {
                        delete data;
                        break;
                    }
                    m_listFileData.push_back(data);
                    ++items;
                }
                cJSON_Delete(root);
            }
            // The latest end time is taken over all gathered files, not just this page, so the
            // order in which the device lists them does not matter.
            time_t latest = 0;
            for (const D264_AVI_FILE_DATA* d : m_listFileData)
                latest = std::max(latest, SystemTimeToSeconds(&d->stEndTime));
            const time_t start = DateTimeToSeconds(&find.startTime);
            // Another page is requested only if this one added files, the limit is not reached and
            // the window still has time left. The last test makes the start move forward with each
            // page, so the search cannot repeat the same window for ever. With a limit of 0 or
            // less the size test fails and one page is the whole result.
            if (items > 0 && static_cast<int>(m_listFileData.size()) < cmd.nParam1 && latest != 0 &&
                latest < DateTimeToSeconds(&find.endTime) && latest + 1 > start) {
                // Next page: from the latest end on.
                SecondsToDateTime(latest + 1, &find.startTime);
                SZString body;
                BuildFileQueryJson(body, &find);
                const int reqNo =
                    SendDevPtl(DEVPTL_FILE_QUERY_REQ, body.c_str(), m_nCmdTimeout, "OPFileQuery", pMsg->seq);
                CAutoRelease<XData> copy(new XData(&find, sizeof(find)));
                // The new entry carries the query with the moved start, so the next answer is
                // measured against it. Reply handle, limit and sequence pass on unchanged, and the
                // screen hears nothing until the last page.
                AddCmd(reqNo, EMSG_DEV_FIND_FILE, "OPFileQuery", cmd.nParam1, copy.get(), cmd.hReply,
                       cmd.nSeq, cmd.nSeq);
                return;
            }
            if (m_listFileData.empty()) {
                // A failed page with nothing gathered is reported as the failure.
                SendIntResultToWnd(cmd.hReply, EMSG_DEV_FIND_FILE, cmd.nSeq, ok ? 0 : r, 0, 0);
                return;
            }
            // Files gathered before a later page failed are still delivered, with their count in
            // param1 and no sign of the failure.
            const int count = static_cast<int>(m_listFileData.size());
            auto* block = new char[sizeof(D264_AVI_FILE_DATA) * count];
            int i = 0;
            for (D264_AVI_FILE_DATA* d : m_listFileData) {
                XLog(XLOG_TRACE, 0, kTag, "FindFile:%s\n", DevFieldText(d->sFileName).c_str());
                memcpy(block + sizeof(D264_AVI_FILE_DATA) * i++, d, sizeof(D264_AVI_FILE_DATA));
                delete d;
            }
            // The records were freed in the loop above, so the list must be emptied here, or the
            // next search would start with dangling pointers.
            m_listFileData.clear();
            auto* msg = new XMSG(GetHandle(), EMSG_DEV_FIND_FILE, count, 0, 0, nullptr, GetSerial(), nullptr,
                                 cmd.nSeq);
            msg->SetPayload(new XData(block, static_cast<int>(sizeof(D264_AVI_FILE_DATA)) * count, 0), block);
            PostMsgToWnd(cmd.hReply, msg);
            return;
        }
        case EMSG_DEV_FIND_FILE_BY_TIME: {
            // The reply has the full block size whatever arrived. An empty payload, or one longer
            // than the block, is not copied and leaves it zeroed.
            auto* block = new char[kFindByTimeBlock]();
            const XData* d = pMsg->Data();
            if (d && d->m_nLen >= 1 && d->m_nLen <= static_cast<unsigned>(kFindByTimeBlock))
                memcpy(block, d->m_pBuf, d->m_nLen);
            // A device refusal is reported, not taken for an empty answer.
            auto* msg = new XMSG(GetHandle(), EMSG_DEV_FIND_FILE_BY_TIME, ok ? 0 : r, 0, 0, nullptr, nullptr,
                                 nullptr, pMsg->seq);
            msg->SetPayload(new XData(block, kFindByTimeBlock, 0), block);
            PostMsgToWnd(cmd.hReply, msg);
            return;
        }
        case EMSG_DEV_CHECK_UPGRADE:
            OnCheckUpgradeAnswer(pMsg, cmd);
            return;
        case EMSG_DEV_GET_CONFIG_JSON: {
            if (cmd.name == SZString("SystemInfo") && ok) {
                m_strSystemInfo = text ? text : "";
                cJSON* root = text ? cJSON_Parse(text) : nullptr;
                // The stored values are replaced only when the text parses and has a "SystemInfo"
                // member; otherwise the earlier ones stay in use. The raw text above is replaced
                // in either case.
                if (root && cJSON_GetObjectItemCaseSensitive(root, "SystemInfo")) m_systemInfo.Parse(text);
                cJSON_Delete(root);
                if (m_bSaveDevInfo) SaveDevInfo();
            } else if (cmd.name == SZString("SystemFunction") && cmd.nParam1 == -100) {
                cJSON* root = text ? cJSON_Parse(text) : nullptr;
                if (root && JsonGetStr(root, "Name", "") == SZString("SystemFunction")) {
                    const cJSON* other = JsonGetPath(cJSON_GetObjectItemCaseSensitive(root, "SystemFunction"),
                                                     "OtherFunction");
                    const bool cloud = JsonGetBool(other, "SupportCfgCloudupgrade", false);
                    // The table is allocated once and reused. It is cleared on every usable
                    // answer, so an ability the device no longer reports does not stay set; an
                    // unusable answer leaves the old table as it was.
                    if (!m_pSysFunction) m_pSysFunction = new uint8_t[kSysFunctionSize];
                    memset(m_pSysFunction, 0, kSysFunctionSize);
                    m_pSysFunction[kSysFunctionCloudUpgrade] = cloud ? 1 : 0;
                    XLog(XLOG_TRACE, 0, kTag, "SupportNewCloudUpgrade[%d]", cloud ? 1 : 0);
                }
                cJSON_Delete(root);
                return;
            }
            // "SystemInfo" tells the link kind in param2, every other read its channel.
            const int param2 = cmd.name == SZString("SystemInfo") ? m_nNetType : cmd.nParam1;
            // Success is 1 here, not 0. The text is passed on even with an error code, unlike in
            // the set and command branch below.
            XMSG* msg = ConfigResult(GetHandle(), EMSG_DEV_GET_CONFIG_JSON, pMsg, ok ? 1 : r, param2, true);
            PostMsgToWnd(cmd.hReply, msg);
            return;
        }
        case EMSG_DEV_SET_CONFIG_JSON:
        case EMSG_DEV_CMD_EN: {
            int param2 = cmd.nParam1;
            // A command's result tells the payload length in param2, or 0 after a failure; a
            // configuration write returns the value stored with its request.
            if (cmd.nMsgId == EMSG_DEV_CMD_EN) param2 = ok ? pMsg->DataLen() : 0;
            XMSG* msg = ConfigResult(GetHandle(), cmd.nMsgId, pMsg, ok ? 1 : r, param2, ok);
            PostMsgToWnd(cmd.hReply, msg);
            return;
        }
        case EMSG_DEV_SEARCH_PIC: {
            // Called before the result is examined, so a failed picture does not hold up the
            // search.
            SearchPic();
            const XData* d = pMsg->Data();
            // A failed picture is only logged; the screen gets no message for it.
            if (!ok || !d) {
                XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC Fail: seq = %d, nResult:%d, file[%s]\n",
                     pMsg->seq, pMsg->param1, pMsg->szStr);
                return;
            }
            XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC Success: seq = %d, nResult:%d, file[%s]\n",
                 pMsg->seq, 0, pMsg->szStr);
            XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC File[%s,%d]\n", pMsg->szStr,
                 static_cast<int>(d->m_nLen));
            int result = 0;
            // The answer's text is the local path. An existing file of that name is emptied by the
            // "wb" mode, and an empty path counts as a failure to open.
            FILE* f = pMsg->szStr[0] ? fopen(pMsg->szStr, "wb") : nullptr;
            if (!f) {
                result = EE_OPEN_FILE;
            } else {
                if (fwrite(d->m_pBuf, 1, d->m_nLen, f) != d->m_nLen) result = EE_OPEN_FILE;
                // Buffered bytes may reach the disk only at the close, so a full disk can show up
                // here after fwrite reported success.
                if (fclose(f) != 0) result = EE_OPEN_FILE;
            }
            PostMsgToWnd(cmd.hReply, new XMSG(GetHandle(), cmd.nMsgId, result, 0, 0, nullptr, pMsg->szStr,
                                              nullptr, pMsg->seq));
            return;
        }
        case EMSG_DEV_OPTION_PTL: {
            // The option record stored by OnOptionDevCommand supplies p2, which selects how "Ret"
            // is reported, and the option type for the reply.
            SDevOption opt{};
            const auto* kept = dynamic_cast<XData*>(cmd.pObject);
            if (kept && kept->m_nLen >= sizeof(opt)) memcpy(&opt, kept->m_pBuf, sizeof(opt));
            int v;
            cJSON* root = nullptr;
            if (!ok) {
                v = r;
            } else if (!text || !(root = cJSON_Parse(text))) {
                v = EE_FAILED;
            } else {
                const int ret = JsonGetInt(root, "Ret", -1);
                // A missing "Ret" reads as -1 and fails, as does a value above 100. With p2 equal
                // to 2 the number itself is reported, so 60 stays 60; otherwise 100 becomes 0 for
                // success and 60 becomes EE_FAILED.
                if (ret < 0 || ret > 100)
                    v = EE_FAILED;
                else if (opt.p2 == 2)
                    v = ret;
                else
                    v = ret == 100 ? 0 : EE_FAILED;
            }
            // Here root serves as the sign that the text was parsed: text and payload are attached
            // only then. The text lies in the payload, not in the tree, so freeing the tree
            // afterwards does not affect it.
            auto* msg = new XMSG(GetHandle(), EMSG_DEV_OPTION, v, opt.p2, opt.nType,
                                 root ? const_cast<char*>(text) : nullptr, cmd.name.c_str(),
                                 root ? pMsg->pObject : nullptr, cmd.nSeq);
            cJSON_Delete(root);
            PostMsgToWnd(cmd.hReply, msg);
            return;
        }
        default:
            FinishWaitMsgs(ECMD_DEV_PTL, pMsg->szStr, pMsg);
            return;
    }
}

// Handles both forms of version answer, told apart by the command name, and compares the offered
// date with the running firmware's build time. A newer version is stored for the later upgrade and
// reported to the screen; anything else, a failed answer included, goes on to CheckUpgradeByObj.
void CDeviceV2::OnCheckUpgradeAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const char* text = AnswerText(pMsg);
    const time_t built = DateValue(m_systemInfo.BuildTime.Value());
    bool found = false;
    XMSG* reply = nullptr;
    if (pMsg->param1 == 0 && text) {
        XLog(XLOG_TRACE, 0, kTag, "%s", text);
        cJSON* root = cJSON_Parse(text);
        if (root && cmd.name == SZString("OPVersionList")) {
            // Only the first entry of the list is considered, even if a later one has a newer
            // date.
            const cJSON* first = JsonArrayItem(cJSON_GetObjectItemCaseSensitive(root, "OPVersionList"), 0);
            SZString date = JsonGetStr(first, "VersionDate", "");
            // The date must be strictly later, so the firmware already running is not offered
            // again.
            if (first && DateValue(date.c_str()) > built) {
                if (!m_pUpgradeFile) m_pUpgradeFile = new uint8_t[sizeof(SDevUpgradeFile)];
                SDevUpgradeFile file{};
                CopyField(file.szVersionName, JsonGetStr(first, "VersionName", "").c_str());
                CopyField(file.szVersionDate, date.c_str());
                file.nLength = JsonGetInt(first, "Length", 0);
                // The record is built in full on the stack and then copied over the byte buffer,
                // so no field of an earlier check survives.
                memcpy(m_pUpgradeFile, &file, sizeof(file));
                found = true;
            }
        } else if (root && cmd.name == SZString("OPVersionReq")) {
            const cJSON* rep = cJSON_GetObjectItemCaseSensitive(root, "OPVersionRep");
            SZString date = JsonGetStr(rep, "Date", "");
            SZString file = JsonGetStr(rep, "FileName", "");
            // A cloud offer needs both a date and a file name; without either it counts as no
            // newer firmware.
            if (rep && date.Length() > 0 && file.Length() > 0 && DateValue(date.c_str()) > built) {
                SZString printed = JsonPrintStr(rep, "");
                if (!m_pCloudUpgrade) m_pCloudUpgrade = new uint8_t[sizeof(SDevCloudUpgrade)];
                SDevCloudUpgrade up{};
                CopyField(up.szSerialNo, m_systemInfo.SerialNo.Value());
                CopyField(up.szDevID, JsonGetStr(rep, "DevID", "").c_str());
                CopyField(up.szFileName, file.c_str());
                CopyField(up.szDate, date.c_str());
                up.bSet = 1;
                memcpy(m_pCloudUpgrade, &up, sizeof(up));
                found = true;
                // This form sends the printed "OPVersionRep" object as the message's string, where
                // the list form below sends the answer's own name.
                reply = new XMSG(GetHandle(), EMSG_DEV_CHECK_UPGRADE, 1, -1, pMsg->param2,
                                 const_cast<char*>(text), printed.c_str(), pMsg->pObject, 0);
            }
        }
        cJSON_Delete(root);
    }
    if (found) {
        if (!reply)
            reply = new XMSG(GetHandle(), EMSG_DEV_CHECK_UPGRADE, 1, -1, pMsg->param2,
                             const_cast<char*>(text), pMsg->szStr, pMsg->pObject, 0);
        PostMsgToWnd(cmd.hReply, reply);
        return;
    }
    // No newer firmware from the device: the firmware-upgrade object checks.
    CAutoRelease<XMSG> check(
        new XMSG(-1, EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, nullptr, nullptr, nullptr, pMsg->seq, cmd.hReply));
    CheckUpgradeByObj(check.get());
}

// Needs m_systemInfo filled, which is why the "SystemInfo" answer is parsed before this is called.
// The record takes name and type from the stored device entry and the rest from the device's own
// data, and goes to the registry as a message.
void CDeviceV2::SaveDevInfo() {
    auto* db = new SDeviceDB();
    db->m_strName = DevFieldText(m_pDevInfo->Devname).c_str();
    db->m_strKey = m_systemInfo.SerialNo.Value();
    db->m_strBuildTime = m_systemInfo.BuildTime.Value();
    db->m_strVersion = m_systemInfo.SoftWareVersion.Value();
    db->m_nType = m_pDevInfo->nType;
    db->m_nChnCount = m_systemInfo.DigChannel.Value() + m_systemInfo.VideoInChannel.Value();
    CDataCenter* dc = CDataCenter::Instance();
    // Without a registry the message is posted to handle 0.
    PostMsg(dc ? dc->GetHandle() : 0, new XMSG(-1, EMSG_ON_DEV_SYSINFO, 0, 0, 0, nullptr, GetSerial(), db));
}
