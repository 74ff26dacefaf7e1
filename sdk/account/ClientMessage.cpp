/*
 * Keeps a small key=value store and one downloaded video in a local folder, both fed by HTTP
 * requests that run in the background. StartTalker starts a request, its stages arrive at
 * CCMHandle::OnMsg, and a successful end stage takes the singleton again to hand over the result.
 * OnLogInfo merges and saves the text, then lets CheckVideo decide whether a video request
 * follows, so one notice can lead to a second request. SetConfigPath has to come first, because
 * the store and the video paths depend on m_strFolder.
 */
#include "sdk/account/ClientMessage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/account/WebReqUtil.h"
#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"

namespace {

const char kTag[] = "SDK_LOG";
const char kNoticePath[] = "/brindle_log/LogInfo.txt";
const char kVideoDir[] = "/brindle_log/";
const char kTempSuffix[] = ".temp";

// Deletes the plain files of |folder| (ending with '/') whose names end with |ext|.
void DeleteFilesEndingWith(const std::string& folder, const char* ext) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    // Names are gathered first and deleted after closedir, so the folder does not change while
    // readdir walks it.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (StrEndWith(e->d_name, ext)) names.push_back(e->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st {};
        // lstat does not follow a symbolic link, so a link with a matching name is left in place,
        // as is a folder.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) remove(path.c_str());
    }
}

bool FileHasBytes(const std::string& path) {
    return GetFileSize(path.c_str()) > 0;
}

// The key=value lines of one notice, read by CKeyValue's rules.
class CNoticeText : public CKeyValue {
public:
    explicit CNoticeText(const char* text) { LoadText(text); }
    // Every entry goes into |into|, replacing a value kept there.
    void MergeInto(CKeyValue* into) const {
        for (const auto& kv : m_mapValues) into->SetValue(kv.second->key.c_str(), kv.second->value.c_str());
    }
};

}  // namespace

// ---- singleton ----

XLockObject<CClientMessage> CClientMessage::Instance() {
    // Made once; the program keeps one reference to it from then on.
    static CClientMessage* s_instance = [] {
        CClientMessage* p = new CClientMessage();
        // This extra reference is never given back here, so the object outlives the holders that
        // come and go.
        p->AddRef();
        return p;
    }();
    return XLockObject<CClientMessage>(s_instance);
}

std::string CClientMessage::FileNameOf(const char* path) {
    if (path == nullptr) return std::string();
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    const char* last = slash > back ? slash : back;
    return last ? last + 1 : path;
}

bool CClientMessage::IsPlainFileName(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    // Two dots are refused anywhere in the name, so "a..b.mp4" fails as well as "..".
    if (strstr(name, "..") != nullptr) return false;
    for (const char* p = name; *p; ++p) {
        // As a signed char, a byte from 0x80 up would be negative and fail the 0x20 test; the cast
        // lets UTF-8 names pass.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

namespace {

// Whether a folder was set, for readers that wait for it without holding the
// singleton (whose lock SetConfigPath needs).
std::mutex g_folderMutex;
std::condition_variable g_folderSet;
bool g_bFolderSet = false;

}  // namespace

void CClientMessage::SetConfigPath(int setting, const char* configFolder) {
    m_nSetting = setting;
    char folder[1024];
    // The parts are joined without a separator, so |configFolder| has to end with '/': "/data/"
    // gives "/data/ClientMessage/".
    snprintf(folder, sizeof folder, "%sClientMessage/", configFolder ? configFolder : "");
    m_strFolder = folder;
    MakeDirs(folder);
    m_values.SetLangFile((std::string(folder) + "ClientMessage.txt").c_str());
    // The saved flag is read only while the one in memory is 0, so a video path asked for before
    // the folder was set stays enabled.
    if (m_bVideoEnabled == 0) m_bVideoEnabled = m_values.GetInt("CM_VideoAPEnable", 0);
    {
        // Set after the values are loaded, and under the mutex: a waiter that has just seen false
        // cannot miss the notification before it sleeps.
        std::lock_guard<std::mutex> lock(g_folderMutex);
        g_bFolderSet = true;
    }
    g_folderSet.notify_all();
}

bool CClientMessage::WaitForFolder(int ms) {
    std::unique_lock<std::mutex> lock(g_folderMutex);
    // The SDK clock may run faster in tests: the bound is read from it.
    const uint64_t until = XClock::NowMs() + static_cast<uint64_t>(ms);
    // The loop covers spurious wake-ups and a wait that ends before the SDK clock reaches the
    // bound; it then sleeps for the rest.
    while (!g_bFolderSet) {
        const uint64_t now = XClock::NowMs();
        if (now >= until) return false;
        g_folderSet.wait_for(lock, std::chrono::milliseconds(until - now));
    }
    return true;
}

const char* CClientMessage::GetValue(const char* key, const char* def) {
    return m_values.GetValue(key, def);
}

const char* CClientMessage::GetVideoPath() {
    // Saving the flag keeps it set after a restart. No request starts here: the download waits for
    // the next CheckVideo, which runs when a notice has arrived.
    if (m_bVideoEnabled == 0) {
        m_bVideoEnabled = 1;
        m_values.SetInt("CM_VideoAPEnable", 1);
        m_values.Save();
    }
    const char* name = m_values.GetValue("CM_VideoFile", "");
    // The value is kept in the same file as the server's notice: only a plain
    // name of this folder counts.
    if (IsPlainFileName(name)) {
        char path[512];
        snprintf(path, sizeof path, "%s%s", m_strFolder.c_str(), name);
        if (FileHasBytes(path)) {
            m_strVideoPath = path;
            return m_strVideoPath.c_str();
        }
    }
    m_strVideoPath = "";
    return m_strVideoPath.c_str();
}

// ---- background requests ----

CHttpProtocol* CClientMessage::NewRequest(const std::string& path) {
    const SDeploySettings& cfg = DeploySettings();
    SZString host;
    int port = 80;
    CAppConfig::Instance()->GetServerAddr("UPGRADE_SERVER", host, port, cfg.upgradeServerHost.c_str(),
                                          cfg.clientMessageServerPort);
    CHttpProtocol* req = CreateAppApiRequest(host.c_str(), port);
    req->SetMethod("GET");
    req->SetUrl(path.c_str(), host.c_str(), port);
    return req;
}

void CClientMessage::StartTalker(CHttpProtocol* request, int replyId, int receiver, int attempts,
                                 int budget) {
    CCMHandle* handler = new CCMHandle();
    const int hHandler = handler->GetHandle();  // the object may end at any time from here on
    CAutoRelease<XMSG> reply(new XMSG(-1, replyId));
    const int hTalker = CXHttpTalker::Create(hHandler, reply.get(), request, receiver, attempts, budget);
    // The talker needs the handler's handle to be created, so its own handle can only follow as a
    // message. The end stage may arrive before it; OnMsg accepts either order.
    PostMsg(hHandler, new XMSG(-1, CCMHandle::EMSG_CM_TALKER, hTalker));
}

void CClientMessage::RequestLogInfo() {
    CHttpProtocol* req = NewRequest(kNoticePath);
    req->SetRecvMode(1);
    StartTalker(req, EMSG_CM_LOG_INFO, -1, 1, kNoticeBudgetSec);
}

void CClientMessage::OnLogInfo(const char* text) {
    if (text == nullptr || *text == '\0') return;
    // A new notice replaces the values it names (CKeyValue::LoadText would
    // keep the old ones) and keeps the others.
    CNoticeText(text).MergeInto(&m_values);
    m_values.Save();
    CheckVideo();
}

void CClientMessage::CheckVideo() {
    if (m_bVideoEnabled == 0) return;
    const std::string video = m_values.GetValue("VideoFile", "");
    const std::string current = m_values.GetValue("CM_VideoFile", "");
    const std::string refused = m_values.GetValue("NO_VideoFile", "");
    const std::string& version = DeploySettings().appBundleVersion;
    // find("") matches at position 0 of any text, so without the empty test an unset version would
    // count as refused by every notice.
    if (!version.empty() && refused.find(version) != std::string::npos) return;
    if (video.empty()) return;
    if (!IsPlainFileName(video.c_str())) {
        XLog(XLOG_TRACE, 0, kTag, "CClientMessage: VideoFile is not a plain file name, not fetched\n");
        return;
    }
    const std::string folder = m_strFolder.c_str();
    // Nothing is fetched when the kept name contains the advertised one and its file has bytes. A
    // missing or empty file is fetched again even if the name is unchanged.
    if (IsPlainFileName(current.c_str()) && FileHasBytes(folder + current) &&
        current.find(video) != std::string::npos)
        return;
    const std::string temp = folder + video + kTempSuffix;
    // remove also takes away a symbolic link of this name, which the sweep on the next line would
    // leave.
    remove(temp.c_str());
    DeleteFilesEndingWith(folder, kTempSuffix);
    // Only the URL gets the encoded name; the local file keeps the name as the notice wrote it.
    CHttpProtocol* req = NewRequest(std::string(kVideoDir) + webreq::UriEncode(video.c_str()));
    req->SetDownloadFile(temp.c_str());
    StartTalker(req, EMSG_CM_VIDEO_FILE, 1, kVideoAttempts, kVideoBudgetSec);
}

void CClientMessage::OnVideoDownloaded(const char* tempPath) {
    if (tempPath == nullptr || GetFileSize(tempPath) <= 0) return;
    if (!StrEndWith(tempPath, kTempSuffix)) return;
    // Old videos go before the rename, since afterwards this sweep would delete the new file too.
    // The download itself survives it because its name still ends in ".temp".
    DeleteFilesEndingWith(m_strFolder.c_str(), ".mp4");
    // Cutting the suffix gives the final name: "clip.mp4.temp" becomes "clip.mp4".
    const std::string path(tempPath, strlen(tempPath) - strlen(kTempSuffix));
    // On failure CM_VideoFile keeps the old name. If that file was an .mp4 it is gone by now, so
    // GetVideoPath answers "" and a later CheckVideo can fetch again.
    if (rename(tempPath, path.c_str()) != 0) {
        XLog(XLOG_TRACE, 0, kTag, "CClientMessage: cannot rename the downloaded video\n");
        return;
    }
    m_values.SetValue("CM_VideoFile", FileNameOf(path.c_str()).c_str());
    m_values.Save();
}

// ---- stage receiver ----

CCMHandle::CCMHandle() : CMSGObject(nullptr) {}

// Two things must have arrived before the object ends: the talker's handle, needed to destroy the
// talker, and the end stage. Whichever comes second calls Finish.
int CCMHandle::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_CM_TALKER:
            m_hTalker = pMsg->param1;
            if (m_bEnded) Finish();
            return 0;
        case EMSG_CM_LOG_INFO:
        case EMSG_CM_VIDEO_FILE:
            break;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
    if (pMsg->param3 != 3 || m_bEnded) return 0;  // only the end stage counts
    // Set before the result is handled, so a repeated end stage is dropped by the test above.
    m_bEnded = true;
    if (pMsg->param1 >= 0) {
        if (pMsg->id == EMSG_CM_LOG_INFO) {
            // The locked holder is a temporary and lasts for this statement only, so the singleton
            // is free again before Finish runs.
            CClientMessage::Instance()->OnLogInfo(pMsg->szStr);
        } else if (strlen(pMsg->szStr) > 4) {
            CClientMessage::Instance()->OnVideoDownloaded(pMsg->szStr);
        } else {
            remove(pMsg->szStr);
        }
    }
    if (m_hTalker != 0) Finish();
    return 0;
}

void CCMHandle::Finish() {
    CXHttpTalker::Destroy(&m_hTalker);
    DestroySelf();
}
