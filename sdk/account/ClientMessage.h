// Client messages: notices the maker publishes as a key=value text (the log
// notice "/brindle_log/LogInfo.txt" on the upgrade server), kept in
// "ClientMessage.txt" in the folder "ClientMessage/" of the SDK's
// configuration folder, and the advertised video that a notice names.
//
// The notice is fetched in the background whenever the configuration folder
// is set and merged into the kept values. The video ("VideoFile") is fetched
// only after the application asked for the video path once
// ("CM_VideoAPEnable" 1) and not for an application version listed in
// "NO_VideoFile"; it is written as "<VideoFile>.temp" and renamed when
// complete. A "VideoFile" that is not a plain file name (a '/', a '\\', "..",
// a control character) is refused.
//
// CClientMessage is a singleton used only through the locked holder that
// Instance returns. Each background request runs on a CXHttpTalker whose
// stages arrive at a short-lived CCMHandle.
#pragma once

#include <string>

#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XKeyValue.h"
#include "sdk/runtime/XMSG.h"

enum {
    EMSG_CM_LOG_INFO = 4084,   // stages of the log-notice request
    EMSG_CM_VIDEO_FILE = 4085  // stages of the video download
};

class CClientMessage : public CSingletonObject {
public:
    // The singleton, locked and referenced for as long as the holder lives;
    // made on first use.
    static XLockObject<CClientMessage> Instance();

    // Keeps the integer; the folder becomes |configFolder| + "ClientMessage/"
    // (created), whose "ClientMessage.txt" is loaded.
    void SetConfigPath(int setting, const char* configFolder);
    // A key's value; |def| when absent (the key itself when |def| is null).
    // Valid while the holder lives.
    const char* GetValue(const char* key, const char* def);
    // The local path of the advertised video, "" when there is none; kept in
    // the singleton until the next call. The first call enables the video
    // download.
    const char* GetVideoPath();
    // Readers call this before they take the singleton: waits until a folder
    // is set, at most |ms| (SDK clock); whether one is. The singleton stays
    // free meanwhile, so SetConfigPath is never held up by a waiting reader.
    static bool WaitForFolder(int ms = kFolderWaitMs);
    // Starts the log-notice request.
    void RequestLogInfo();

    // Steps of the flow.
    void OnLogInfo(const char* text);
    void CheckVideo();
    void OnVideoDownloaded(const char* tempPath);

    // The text after the last '/' or '\\' (the whole path without one; "" for null).
    static std::string FileNameOf(const char* path);
    // Whether |name| can name a file of the folder and a URL path segment:
    // not empty, no '/', '\\', "..", or control character.
    static bool IsPlainFileName(const char* name);

    // The folder ("" before SetConfigPath), for tests.
    std::string GetFolder() const { return m_strFolder.c_str(); }

    // Settings of the background requests.
    static constexpr int kNoticeBudgetSec = 8000;
    // How long a reader waits for the folder.
    static constexpr int kFolderWaitMs = 200;
    static constexpr int kVideoAttempts = 2000;
    static constexpr int kVideoBudgetSec = 10000;

private:
    CClientMessage() = default;
    ~CClientMessage() override = default;
    // The talker's request for a path of the upgrade server.
    static class CHttpProtocol* NewRequest(const std::string& path);
    // Starts a talker whose stages go to a new CCMHandle.
    static void StartTalker(class CHttpProtocol* request, int replyId, int receiver, int attempts,
                            int budget);

    SZString m_strVideoPath;
    int m_nSetting = 0;
    SZString m_strFolder;
    CKeyValue m_values;
    int m_bVideoEnabled = 0;
};

// Receives the stages of one background request and ends itself (and its
// talker) after the end stage.
class CCMHandle : public CMSGObject {
public:
    // The creator posts the talker's handle with this id.
    enum { EMSG_CM_TALKER = 4083 };
    CCMHandle();
    int OnMsg(XMSG* pMsg) override;

private:
    void Finish();

    int m_hTalker = 0;
    bool m_bEnded = false;
};
