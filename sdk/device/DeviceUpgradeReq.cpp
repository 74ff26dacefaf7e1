// Firmware check (5125) and upgrade (5119 with the upgrade object's 4041) of
// a device object, with the handling of their answers: the version the
// device offers or finds ("OPVersionList", "OPVersionReq"), the checks and
// downloads the firmware-upgrade object does, and the session's upgrade
// answers and progress (11011, 11013).
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "sdk/device/DataCenter.h"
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

constexpr int kUpgradeTimeoutMs = 20000;
// Upgrade object states of a firmware file (4041 param1).
constexpr int kUpgradeFileReady = 100;
// Closes the download: the receiver gets it as the position of step 10. Any other value from 0 up,
// except 100, counts as download progress.
constexpr int kUpgradeFileEnd = 200;

// Login mode of the registry in which the firmware check goes to the
// firmware-upgrade object (direct hotspot).
constexpr int kLoginTypeAP = 1;

// Without a registry the answer is 0, which is not the hotspot mode, so OnCheckUpgrade then asks
// the device itself.
int RegistryLoginType() {
    CDataCenter* dc = CDataCenter::Instance();
    return dc ? dc->GetLoginType() : 0;
}

// Local time value of a date text; 0 for none.
time_t DateValue(const char* text) {
    // Null and empty texts both become 0, so a missing offered date is not newer than a missing
    // build date (0 <= 0 in the callers' test).
    return text && *text ? TimeTextToSeconds(text) : 0;
}

std::string PrintJson(const cJSON* root) {
    return JsonPrintStr(root, "").c_str();
}

// Local time of a "%04d-%02d-%02d" date at the given time of day.
int64_t DateAt(const char* text, int hour, int minute, int second) {
    // All three numbers must be there, else the result is 0. What follows the day is ignored:
    // "2024-03-05 10:20:30" still gives 5 March 2024 at the hour the caller passes.
    int y = 0, m = 0, d = 0;
    if (!text || sscanf(text, "%d-%d-%d", &y, &m, &d) != 3) return 0;
    return static_cast<int64_t>(MakeTime(y, m, d, hour, minute, second));
}

// 5120 to the upgrade receiver.
void UpgradeProgress(int self, int hUser, int step, int pos) {
    PostMsgToWnd(hUser, new XMSG(self, EMSG_DEV_UPGRADE_PROGRESS, step, pos));
}

}  // namespace

// ---- 5125 ----

void CDeviceV2::CheckUpgradeByObj(XMSG* pMsg) {
    // Turns the request itself into the question for the firmware-upgrade object: build time,
    // device type, version and serial number are written into it, while its target stays the one
    // who wants the result. The message is read again after the post, so the caller must keep its
    // own hold on it, as OnCheckUpgradeAnswer does with CAutoRelease.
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
    // Drops the receiver of an earlier upgrade. OnStartUpgrade sets a new one, and
    // OnUpgradeFileState takes its message's target when the field is still 0.
    m_hUpgradeUser = 0;
}

// Chooses who is asked for newer firmware. Logged out, the request goes straight back with the
// login result; in hotspot mode the firmware-upgrade object is asked; otherwise the device is, and
// its answer arrives in OnCheckUpgradeAnswer.
void CDeviceV2::OnCheckUpgrade(XMSG* pMsg) {
    if (m_hLogin == 0) {
        pMsg->param1 = LoggedOutResult();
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
    // The abilities may not be there yet, so emptiness is tested before the flag at index 132 is
    // read. Without them the plain version list is requested.
    if (!m_sysFunction.empty() && m_sysFunction[kSysFunctionCloudUpgrade]) {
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
        // CurVersion carries the build date, not the version text; KeepVersionRepAnswer likewise
        // judges the answer by date.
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
    // The request is filed under its number together with its name, by which OnCheckUpgradeAnswer
    // picks the parser. The caller's sequence number is kept here even for OPVersionReq, which is
    // sent with 0.
    AddCmd(reqNo, EMSG_DEV_CHECK_UPGRADE, name, 0, nullptr, pMsg->target, 0, pMsg->seq);
}

// Reports result 1 when the device offers something newer. A failed, empty or unparsable answer is
// treated like "nothing newer" and leads to the firmware-upgrade object, so a device error alone
// does not end the check.
void CDeviceV2::OnCheckUpgradeAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const char* text = AnswerText(pMsg);
    bool found = false;
    XMSG* reply = nullptr;
    if (pMsg->param1 == 0 && text) {
        XLog(XLOG_TRACE, 0, kTag, "%s", text);
        cJSON* root = cJSON_Parse(text);
        if (root && cmd.name == SZString("OPVersionList")) {
            found = KeepVersionListAnswer(root);
        } else if (root && cmd.name == SZString("OPVersionReq")) {
            found = KeepVersionRepAnswer(root);
            if (found) {
                // The receiver gets the OPVersionRep object alone as text, not the whole answer;
                // it must be printed before the tree is deleted below.
                SZString printed = JsonPrintStr(cJSON_GetObjectItemCaseSensitive(root, "OPVersionRep"), "");
                reply = new XMSG(GetHandle(), EMSG_DEV_CHECK_UPGRADE, 1, -1, pMsg->param2,
                                 const_cast<char*>(text), printed.c_str(), pMsg->pObject, 0);
            }
        }
        // Also reached with a null root after a failed parse, which cJSON_Delete accepts.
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

// Looks at the first list entry only and keeps it when its date is strictly later than the build
// time; an equal date is no upgrade. When it returns false, an offer kept earlier stays as it was.
bool CDeviceV2::KeepVersionListAnswer(const cJSON* root) {
    const cJSON* first = JsonArrayItem(cJSON_GetObjectItemCaseSensitive(root, "OPVersionList"), 0);
    SZString date = JsonGetStr(first, "VersionDate", "");
    if (!first || DateValue(date.c_str()) <= DateValue(m_systemInfo.BuildTime.Value())) return false;
    SDevUpgradeFile file{};
    CopyField(file.szVersionName, JsonGetStr(first, "VersionName", "").c_str());
    // The field holds 12 characters: "2024-03-05 10:20:30" is cut to "2024-03-05 1" with no NUL.
    // SendUpgradeControl therefore reads it through DevFieldText, and DateAt still finds the day.
    CopyField(file.szVersionDate, date.c_str());
    file.nLength = JsonGetInt(first, "Length", 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&file);
    m_upgradeFile.assign(bytes, bytes + sizeof(file));
    return true;
}

// Stricter than the version list: a file name is required besides a later date, since the upgrade
// request names the file. The serial number kept is the device's own, not one from the answer.
bool CDeviceV2::KeepVersionRepAnswer(const cJSON* root) {
    const cJSON* rep = cJSON_GetObjectItemCaseSensitive(root, "OPVersionRep");
    SZString date = JsonGetStr(rep, "Date", "");
    SZString file = JsonGetStr(rep, "FileName", "");
    if (!rep || date.Length() == 0 || file.Length() == 0 ||
        DateValue(date.c_str()) <= DateValue(m_systemInfo.BuildTime.Value()))
        return false;
    SDevCloudUpgrade up{};
    CopyField(up.szSerialNo, m_systemInfo.SerialNo.Value());
    CopyField(up.szDevID, JsonGetStr(rep, "DevID", "").c_str());
    CopyField(up.szFileName, file.c_str());
    CopyField(up.szDate, date.c_str());
    up.bSet = 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&up);
    m_cloudUpgrade.assign(bytes, bytes + sizeof(up));
    return true;
}

// ---- 5119, 4041 ----

void CDeviceV2::SendUpgradeControl(int mode, const char* path) {
    // Mode 2 takes the offer in m_cloudUpgrade, mode 1 the one in m_upgradeFile, mode 0 the file
    // at |path|. If the source for the mode is missing, the record goes out with nothing but the
    // mode set, so callers check first.
    ZIreRUV::SUpgradeControlInfo info{};
    info.nMode = mode;
    if (mode == 2 && !m_cloudUpgrade.empty()) {
        SDevCloudUpgrade up{};
        memcpy(&up, m_cloudUpgrade.data(), sizeof(up));
        CopyField(info.szFileName, DevFieldText(up.szFileName).c_str(), 256);
        info.nVersionDate = DateAt(DevFieldText(up.szDate).c_str(), 0, 0, 0);
        // The limit of one less than the field leaves at least one zero byte at the end, so this
        // text and the next are terminated at any length.
        CopyField(info.szUUID, DevFieldText(up.szSerialNo).c_str(), sizeof(info.szUUID) - 1);
        CopyField(info.szDevID, DevFieldText(up.szDevID).c_str(), sizeof(info.szDevID) - 1);
        info.bManual = true;
    } else if (mode == 1 && !m_upgradeFile.empty()) {
        SDevUpgradeFile file{};
        memcpy(&file, m_upgradeFile.data(), sizeof(file));
        CopyField(info.szFileName, DevFieldText(file.szVersionName).c_str(), 256);
        // Mode 1 joins the offered date with the present time of day, where mode 2 uses midnight:
        // at 14:30:05, "2024-03-05" becomes 2024-03-05 14:30:05 local time.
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

// Tries the sources in a fixed order: the offer from OPVersionReq, the one from OPVersionList,
// then a file from the firmware-upgrade object. The receiver is stored first because all later
// results and progress go to it.
void CDeviceV2::OnStartUpgrade(XMSG* pMsg) {
    m_hUpgradeUser = pMsg->target;
    if (m_hLogin == 0) {
        pMsg->param1 = LoggedOutResult();
        pMsg->SetText(m_strLoginDebug.c_str());
        pMsg->sender = GetHandle();
        PostMsgToWnd(m_hUpgradeUser, pMsg);
        return;
    }
    if (!m_cloudUpgrade.empty()) {
        XLog(XLOG_TRACE, 0, kTag, "Upgrade by the version the device found\n");
        SendUpgradeControl(2, nullptr);
        // Cleared only after sending, which reads it. Each offer serves one start; the next start
        // without a new check moves on to the next source.
        m_cloudUpgrade.clear();
        return;
    }
    if (!m_upgradeFile.empty()) {
        SendUpgradeControl(1, nullptr);
        m_upgradeFile.clear();
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "本地或服务器下载程序升级");
    PostMsg(UpgradeObjHandle(),
            new XMSG(GetHandle(), EMSG_UPGRADE_FILE, 0, 0, 0, nullptr, m_systemInfo.SoftWareVersion.Value(),
                     new XString(m_systemInfo.SerialNo.Value())));
}

// Handles the firmware-upgrade object's answers. A state of 37 is reported as step 1, position 37,
// and the question is repeated after 1000 ms; the polling ends with 100, 200 or a negative state.
void CDeviceV2::OnUpgradeFileState(XMSG* pMsg) {
    const int state = pMsg->param1;
    if (state == kUpgradeFileEnd) {
        UpgradeProgress(GetHandle(), m_hUpgradeUser, 10, kUpgradeFileEnd);
    } else if (state == kUpgradeFileReady) {
        // The file is ready, so its path, carried as the message text, goes to the device.
        SendUpgradeControl(0, pMsg->szStr);
        if (m_hUpgradeUser == 0) m_hUpgradeUser = pMsg->target;
        if (pMsg->target == 0) UpgradeProgress(GetHandle(), m_hUpgradeUser, 1, kUpgradeFileReady);
    } else if (state < 0) {
        // The handle is copied before the field is cleared, so the failure still reaches the
        // receiver, with the negative state as position.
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

// ---- session answers ----

void CDeviceV2::OnUpgradeResult(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EDEV_CMD_UPGRADE_CONTROL  msg->param1[%d]", pMsg->param1);
    pMsg->id = EMSG_DEV_START_UPGRADE;
    // Every device error becomes EE_FAILED; the original code remains only in the log line above.
    pMsg->param1 = pMsg->param1 == 0 ? 0 : EE_FAILED;
    pMsg->sender = GetHandle();
    PostMsgToWnd(m_hUpgradeUser, pMsg);
}

void CDeviceV2::OnUpgradeProgress(XMSG* pMsg) {
    // Maps the device's phase (param2) and percentage (param3) to step and position. Phase 0 at 45
    // gives step 2, 45; phase 1 at 45 gives step 3, 45; phase 1 at 100 gives step 10, 0. An error
    // gives step 10 with EE_FAILED, and any other phase step 0 with the phase number as position.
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
    XLog(XLOG_TRACE, 0, kTag, "ECMD_UPGRADE_PROCESS Step:%d, Pos: %d", step, pos);
    pMsg->id = EMSG_DEV_UPGRADE_PROGRESS;
    pMsg->sender = GetHandle();
    // The message is reused for the receiver, so its parameters are overwritten only now that step
    // and position have been worked out from them.
    pMsg->param1 = step;
    pMsg->param2 = pos;
    PostMsgToWnd(m_hUpgradeUser, pMsg);
}
