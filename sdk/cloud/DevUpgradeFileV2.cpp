/*
 * Answers firmware messages and fetches firmware files for screens and device objects. Checks and
 * downloads both begin with CloudUpgradeCheck; a download goes on through DownloadFile, which
 * leaves its record in m_pCurrent and a talker whose messages come back to OnTalker. A non-null
 * m_pCurrent marks the running download. There is one at a time, so a new screen request, or a
 * device's request for other firmware, ends it. Finished files are entered in the JSON database,
 * which later checks and device requests consult before the server.
 */
#include "sdk/cloud/DevUpgradeFileV2.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XLanguage.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"

namespace {

const char kTag[] = "SDK_LOG";
const char kDBName[] = "update_info_v2.txt";
const char kUuid[] = "MoblieAPP";
constexpr int kListTimeoutMs = 8000;
constexpr int kReplyBuffer = 4096000;
// Download talker: attempts and time budget (seconds).
constexpr int kDownloadAttempts = 3;
constexpr int kDownloadBudgetSec = 300000;
// Answers of 4041 beside the percentage.
constexpr int kFileReady = 100;
constexpr int kBuildNotOlder = 200;

void UpgradeServer(SZString& host, int& port) {
    const SDeploySettings& s = DeploySettings();
    CAppConfig::Instance()->GetServerAddr("UPGRADE_SERVER", host, port, s.upgradeServerHost.c_str(),
                                          s.upgradeServerPort);
}

// A text as the inside of a JSON string: quotes, backslashes and control
// characters escaped, so that a device's or the server's text stays one value.
std::string JsonText(const char* text) {
    cJSON* node = cJSON_CreateString(text ? text : "");
    char* printed = cJSON_PrintUnformatted(node);
    std::string s = printed ? printed : "\"\"";
    // cJSON allocates printed text with malloc unless hooks are installed, so plain free() matches
    // it.
    free(printed);
    cJSON_Delete(node);
    // Strips the quotes cJSON prints around a string: a"b is printed as "a\"b", 6 characters, of
    // which the middle 4 are kept. A failed print ends as an empty text.
    return s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
}

// |value| is escaped, but |name| goes in as it is and must be plain text. |last| leaves out the
// comma, which JSON forbids before a closing brace.
std::string Field(const char* name, const char* value, bool last = false) {
    return std::string("\"") + name + "\":\"" + JsonText(value) + "\"" + (last ? "\r\n" : ",\r\n");
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

int CloudUpgradeCheck(const char* body, SZString& reply) {
    SZString host;
    int port = 0;
    UpgradeServer(host, port);
    // Emptied first, so that after anything but a 200 the caller finds no text of an earlier
    // answer.
    reply = "";
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(CreateHttpPostRequest(host.c_str(), port, time, token));
    char url[320];
    snprintf(url, sizeof url, "http://%s:%d/list", host.c_str(), port);
    req->SetUrl(url, host.c_str(), port);
    req->SetContent(body ? body : "");
    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), kListTimeoutMs);
    if (r != 0) return r;
    switch (const int status = req->GetStatusCode()) {
        case 200:
            reply = req->GetBody().c_str();
            return EE_UPGRADE_ANSWER;
        case 204:
            return EE_UPGRADE_NO_FIRMWARE;
        case 400:
            return EE_UPGRADE_BAD_REQUEST;
        case 404:
            return EE_UPGRADE_NOT_FOUND;
        case 500:
            return EE_UPGRADE_SERVER_ERROR;
        case 503:
            return EE_UPGRADE_UNAVAILABLE;
        default:
            return status >= 200 && status < 300 ? 0 : EE_FAILED;
    }
}

// cJSON_IsObject refuses the null of a failed parse and cJSON_Delete ignores it, so one path
// serves good and bad text. When refused, |info| is left untouched.
bool ReadUpgradeAnswer(const char* reply, const char* key, SUpgradeInfo* info) {
    cJSON* json = cJSON_Parse(reply ? reply : "");
    const bool ok = cJSON_IsObject(json);
    if (ok) info->FromJSON(key, json);
    cJSON_Delete(json);
    return ok;
}

// DevID carries the version key, not the device's serial, and UUID is the same constant for each
// device.
SZString CDevUpgradeFileV2::CheckBody(const char* key, int type, time_t buildTime) {
    char typeName[16];
    char date[64];
    GetDeviceTypeName(type, typeName);
    FormatDate(buildTime, date, nullptr);
    const std::string body = "{\r\n" + Field("UUID", kUuid) + Field("DevID", key) +
                             Field("DevType", typeName) + Field("CurVersion", date) +
                             Field("Expect", "Latest") +
                             Field("Language", CLanguage::Instance()->GetText("LanguageType", "CHS")) +
                             Field("Manual", "True", true) + "}";
    return SZString(body.c_str());
}

SZString CDevUpgradeFileV2::DownloadBody(const SUpgradeInfo& info) {
    const std::string body = "{\r\n" + Field("UUID", kUuid) + Field("DevID", info.m_strDevID.c_str()) +
                             Field("FileName", info.m_strFileName.c_str()) +
                             Field("Date", info.m_strDate.c_str()) + Field("Manual", "True", true) + "}";
    return SZString(body.c_str());
}

CDevUpgradeFileV2::CDevUpgradeFileV2(const char* folder) : CMSGObject(-1, GetBlockingDriver()) {
    std::string dir = folder ? folder : "";
    // empty() is tested first because back() on an empty string is undefined; a null folder
    // becomes "/".
    if (dir.empty() || !IsSeparator(dir.back())) dir += "/";
    m_strFolder = dir.c_str();
    MakeDirs(m_strFolder.c_str());
    m_pDB = new CJSONDB((dir + kDBName).c_str());
}

CDevUpgradeFileV2::~CDevUpgradeFileV2() {
    StopDownload();
    delete m_pDB;
    m_pDB = nullptr;
    XLog(XLOG_TRACE, 0, kTag, "CDevUpgradeFileV2 Destory\n");
}

int CDevUpgradeFileV2::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_UPGRADE_CHECK:
        case EMSG_DEV_CHECK_UPGRADE:
            OnCheck(pMsg);
            return 0;
        case EMSG_UPGRADE_START_DOWNLOAD:
            OnStartDownload(pMsg);
            return 0;
        case EMSG_UPGRADE_STOP_DOWNLOAD:
            OnStopDownload(pMsg);
            return 0;
        case EMSG_UPGRADE_FILE:
            OnDevFile(pMsg);
            return 0;
        case EMSG_UPGRADE_TALKER:
            OnTalker(pMsg);
            return 0;
        case EMSG_UPGRADE_AUTO_DOWNLOAD:
            m_nAutoDownload = pMsg->param1;
            return 0;
        case 2:
        case EMSG_ON_DEV_SYSINFO:
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

// ---------------------------------------------------------------- check

void CDevUpgradeFileV2::OnCheck(XMSG* pMsg) {
    std::string version;
    time_t buildTime = 0;
    int type = 0;
    // A device check brings version, build time and type in the message; a check by serial takes
    // the same three from the registry. The steps after that are shared.
    if (pMsg->id == EMSG_DEV_CHECK_UPGRADE) {
        version = pMsg->szStr;
        buildTime = static_cast<time_t>(pMsg->param2);
        type = pMsg->param3;
    } else {
        SDeviceDB rec;
        CDataCenter* center = CDataCenter::Instance();
        if (center == nullptr || center->GetDevUpgradeInfo(pMsg->szStr, &rec) != 0) {
            pMsg->param1 = UPGRADE_STATE_NONE;
            PostMsgToWnd(pMsg->target, pMsg);
            return;
        }
        version = rec.m_strVersion.c_str();
        type = rec.m_nType;
        buildTime = rec.GetBuildTime();
    }
    char key[64];
    GetVersionKey(version.c_str(), key);
    SUpgradeInfo stored(key);
    m_pDB->GetNode(key, &stored);

    int state = UPGRADE_STATE_NONE;
    SZString text = pMsg->szStr;
    CDataCenter* center = CDataCenter::Instance();
    // A file already here is tried before the login mode and the server, so it is offered even in
    // AP login. The build must be strictly older: a device with the stored file's own date is not
    // offered it.
    if (buildTime < stored.GetDate() && stored.IsDownloaded(m_strFolder.c_str())) {
        cJSON* json = stored.ToJSON();
        text = JsonPrintStr(json, "");
        cJSON_Delete(json);
        state = UPGRADE_STATE_DOWNLOADED;
    } else if (key[0] == '\0' || (pMsg->id == EMSG_DEV_CHECK_UPGRADE && center != nullptr &&
                                  center->GetLoginType() == LOGIN_MODE_AP)) {
        // Reached with an empty version key, or when a device's own check comes during AP login; a
        // check by serial still asks the server then.
        state = UPGRADE_STATE_NONE;
    } else {
        SZString reply;
        // Any other result, a 204 as much as a timeout, leaves the state at nothing to do and the
        // string as it came.
        if (CloudUpgradeCheck(CheckBody(key, type, buildTime).c_str(), reply) == EE_UPGRADE_ANSWER) {
            text = reply;
            state = UPGRADE_STATE_ON_SERVER;
        }
    }
    pMsg->param1 = state;
    pMsg->SetText(text.c_str());
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_CHECK_UPGRADE [nUpdateState = %d]\n", state);
    PostMsgToWnd(pMsg->target, pMsg);
}

// ---------------------------------------------------------------- download

int CDevUpgradeFileV2::StartDownload(const char* serial) {
    SDeviceDB rec;
    CDataCenter* center = CDataCenter::Instance();
    if (serial == nullptr || center == nullptr || center->GetDevUpgradeInfo(serial, &rec) != 0)
        return EE_UPGRADE_NO_DEVICE;
    char key[64];
    GetVersionKey(rec.m_strVersion.c_str(), key);
    return DownloadFile(key, 0, rec.GetBuildTime());
}

// Asks the server which file belongs to |key|, then finds it in the folder or starts a talker for
// it. Call it with no download running, as TakeOver and StopDownload ensure: m_pCurrent is
// overwritten without being freed.
int CDevUpgradeFileV2::DownloadFile(const char* key, int type, time_t buildTime) {
    SZString host;
    int port = 0;
    UpgradeServer(host, port);
    m_strCurKey = key;
    SZString reply;
    const int r = CloudUpgradeCheck(CheckBody(key, type, buildTime).c_str(), reply);
    if (r != EE_UPGRADE_ANSWER) return r;

    auto* info = new SUpgradeInfo(key);
    if (!ReadUpgradeAnswer(reply.c_str(), key, info)) {
        // Nothing to download by: no record is made of an unreadable answer.
        delete info;
        return EE_FAILED;
    }
    const SZString local = info->GetLocalFileName(m_strFolder.c_str());
    if (info->IsDownloaded(m_strFolder.c_str())) {
        // The file is here already: it is the file of this key from now on.
        m_pDB->SetNode(key, info);
        m_pDB->Save();
        delete info;
        return kFileReady;
    }
    // From here m_pCurrent owns the record and StopDownload frees it; the returns above delete it
    // themselves.
    m_pCurrent = info;
    // IsDownloaded has just refused whatever lies under this name, so a leftover is cleared before
    // the talker writes there.
    remove(local.c_str());
    MakeDirs(m_strFolder.c_str());
    m_nLastPercent = 0;

    SZString time, token;
    CHttpProtocol* req = CreateHttpPostRequest(host.c_str(), port, time, token);
    char url[320];
    snprintf(url, sizeof url, "http://%s:%d/download", host.c_str(), port);
    req->SetUrl(url, host.c_str(), port);
    req->SetDownloadFile(local.c_str());
    req->SetContent(DownloadBody(*info).c_str());
    // Must be raised before the template message below, which copies it; OnTalker drops messages
    // that carry another tag.
    ++m_nDownloadTag;
    auto* reply4042 =
        new XMSG(-1, EMSG_UPGRADE_TALKER, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, m_nDownloadTag);
    m_hTalker = CXHttpTalker::Create(GetHandle(), reply4042, req, 0, kDownloadAttempts, kDownloadBudgetSec);
    return 0;
}

// Ends the talker before freeing the record. m_hReceiver is left alone, because TakeOver and
// OnTalker still need it after this call to tell the screen how the download ended.
void CDevUpgradeFileV2::StopDownload() {
    if (m_pCurrent == nullptr) return;
    if (m_hTalker != 0) CXHttpTalker::Destroy(&m_hTalker);
    delete m_pCurrent;
    m_pCurrent = nullptr;
    m_hTalker = 0;
    m_nLastPercent = 0;
}

// -1 and 0 mean that no screen listens; the percentage is still kept in m_nLastPercent, where
// OnDevFile reads it.
void CDevUpgradeFileV2::SendProgress(int p1, int p2, int p3) {
    if (m_hReceiver == -1 || m_hReceiver == 0) return;
    SendIntResultToWnd(m_hReceiver, EMSG_UPGRADE_START_DOWNLOAD, 0, p1, p2, p3);
}

// If screen 7 has a download running and screen 9 asks, 7 hears EE_MSG_CANCELLED; if 7 asks again
// itself, it does not. The receiver is cleared either way, so a caller starting a download must
// set it afterwards.
void CDevUpgradeFileV2::TakeOver(int hReceiver) {
    if (m_pCurrent != nullptr) {
        StopDownload();
        if (m_hReceiver != -1 && m_hReceiver != hReceiver)
            SendIntResultToWnd(m_hReceiver, EMSG_UPGRADE_START_DOWNLOAD, 0, EE_MSG_CANCELLED);
    }
    m_hReceiver = -1;
}

void CDevUpgradeFileV2::OnStartDownload(XMSG* pMsg) {
    const int receiver = pMsg->target;
    TakeOver(receiver);
    m_hReceiver = receiver;
    pMsg->param1 = StartDownload(pMsg->szStr);
    // No talker follows a nonzero result, be it an error or a file already here, so the screen is
    // not kept as receiver.
    if (pMsg->param1 != 0) m_hReceiver = -1;
    PostMsgToWnd(receiver, pMsg);
}

void CDevUpgradeFileV2::OnStopDownload(XMSG* pMsg) {
    TakeOver(pMsg->target);
    pMsg->param1 = 0;
    PostMsgToWnd(pMsg->target, pMsg);
}

void CDevUpgradeFileV2::OnDevFile(XMSG* pMsg) {
    char key[64];
    GetVersionKey(pMsg->szStr, key);
    const int device = pMsg->sender;
    if (m_pCurrent != nullptr) {
        if (strcmp(m_pCurrent->m_strKey.c_str(), key) == 0) {
            // p1 arrives as the device's build time: with a file dated 2000 and 37 percent
            // fetched, build 1000 is answered 37 and build 2000 is answered 200.
            pMsg->param1 = pMsg->param1 < m_pCurrent->GetDate() ? m_nLastPercent : kBuildNotOlder;
            PostMsg(device, pMsg);
            return;
        }
        StopDownload();
    } else {
        SUpgradeInfo stored(key);
        // The record alone is not enough: if its file is gone from the folder, it is fetched again
        // below.
        if (m_pDB->GetNode(key, &stored) == 0 && stored.IsDownloaded(m_strFolder.c_str())) {
            pMsg->param1 = kFileReady;
            pMsg->SetText(stored.GetLocalFileName(m_strFolder.c_str()).c_str());
            PostMsg(device, pMsg);
            return;
        }
    }
    const XString* ids = pMsg->Payload<XString>();
    // A missing or empty list leaves null, which StartDownload answers with EE_UPGRADE_NO_DEVICE.
    const char* serial = ids != nullptr && ids->m_nCount > 0 ? ids->m_ppStr[0] : nullptr;
    pMsg->param1 = StartDownload(serial);
    if (pMsg->param1 == kFileReady) {
        // Ready at once: the device needs the file's path, as for a file
        // downloaded earlier.
        SUpgradeInfo stored(key);
        if (m_pDB->GetNode(key, &stored) == 0)
            pMsg->SetText(stored.GetLocalFileName(m_strFolder.c_str()).c_str());
    }
    PostMsg(device, pMsg);
}

void CDevUpgradeFileV2::OnTalker(XMSG* pMsg) {
    if (m_pCurrent == nullptr || m_hTalker == 0 || pMsg->param64 != m_nDownloadTag) return;
    if (pMsg->param3 == 2) {
        const int received = pMsg->param1;
        const int total = pMsg->param2;
        // A stage with all bytes in is not reported: 100 is left to the end stage, after the file
        // is checked.
        if (received > 0 && received < total) {
            // The product needs 64 bits: 30,000,000 of 40,000,000 bytes gives 3,000,000,000, more
            // than an int holds, and then 75. Stages that repeat the last percentage send nothing.
            const int percent = static_cast<int>(static_cast<int64_t>(received) * 100 / total);
            if (percent != m_nLastPercent) {
                m_nLastPercent = percent;
                SendProgress(percent, received, total);
            }
        }
        return;
    }
    if (pMsg->param3 != 3) return;
    int result = EE_FAILED;
    if (pMsg->param1 >= 0 && m_pCurrent->IsDownloaded(m_strFolder.c_str())) {
        const SZString fresh = m_pCurrent->GetLocalFileName(m_strFolder.c_str());
        SUpgradeInfo old(m_strCurKey.c_str());
        if (m_pDB->GetNode(m_strCurKey.c_str(), &old) == 0) {
            const SZString older = old.GetLocalFileName(m_strFolder.c_str());
            // The previous file is removed only under another name; with the same name this would
            // delete the file just fetched.
            if (strcmp(older.c_str(), fresh.c_str()) != 0) remove(older.c_str());
        }
        m_pDB->SetNode(m_strCurKey.c_str(), m_pCurrent);
        m_pDB->Save();
        result = kFileReady;
    }
    // Comes after SetNode, because it frees the record that m_pCurrent points to.
    StopDownload();
    SendProgress(result, 0, 0);
}
