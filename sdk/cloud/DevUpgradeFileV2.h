// CDevUpgradeFileV2: finds out whether a newer firmware exists for a device
// (the upgrade server's "/list"), downloads the firmware file into the
// firmware folder ("/download", on a talker thread) and tells the device
// object when the file is ready. "update_info_v2.txt" in the folder records,
// per firmware version key, the file last downloaded for it.
//
// Messages:
//   5052 check by the registry's device record    string serial
//   5125 check by the device's own data           string version, p2 build time, p3 type index
//        both answered (same message, to its target) with p1 = 0 nothing to
//        do, 2 newer firmware on the server (string: the server's answer),
//        3 newer firmware already downloaded (string: its record)
//   5053 start a download for a screen            string serial; answered p1 = start result,
//        then progress (p1 1..99, p2 bytes, p3 total) and the end (p1 100 or
//        -100000) to the same screen; -90000 to a screen whose download another
//        one took over or stopped
//   5059 stop the download                        answered p1 = 0
//   4041 the device object asks for its file     string version, object XString (serial);
//        sent back with p1 = the percentage (0..99), 200 (the device's build is
//        not older than the file), 100 (ready; string = the file's path), or
//        the result of starting the download
//   4039 the registry's auto-download setting     p1, stored
//
// Runs on the blocking-request pool: a check waits up to 8 s for the server.
#pragma once

#include <ctime>

#include "sdk/cloud/UpgradeMsgIds.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XJSONDB.h"
#include "sdk/runtime/XMSG.h"

// Posts |body| to the upgrade server's "/list" (8000 ms). The reply body goes
// to |reply| for a 200 (-213800); 204, 400, 404, 500, 503 give -213801 ..
// -213805, any other 2xx 0, anything else -100000; transport failures their
// code.
int CloudUpgradeCheck(const char* body, SZString& reply);

// Reads the firmware record of a "/list" answer (the reply text of a
// -213800) for version key |key| into |info|; false when the answer is not a
// JSON object.
bool ReadUpgradeAnswer(const char* reply, const char* key, SUpgradeInfo* info);

class CDevUpgradeFileV2 : public CMSGObject {
public:
    // Keeps |folder| (a "/" is added when it ends in neither "/" nor "\"),
    // creates it and opens "update_info_v2.txt" in it.
    explicit CDevUpgradeFileV2(const char* folder);
    ~CDevUpgradeFileV2() override;

    int OnMsg(XMSG* pMsg) override;

    const char* GetFolder() const { return m_strFolder.c_str(); }

    // Check query body of "/list" for a version key, device type index and
    // build time.
    static SZString CheckBody(const char* key, int type, time_t buildTime);
    // Download body of "/download" for a firmware record.
    static SZString DownloadBody(const SUpgradeInfo& info);

private:
    void OnCheck(XMSG* pMsg);
    void OnStartDownload(XMSG* pMsg);
    void OnStopDownload(XMSG* pMsg);
    void OnDevFile(XMSG* pMsg);
    void OnTalker(XMSG* pMsg);

    // Ends the current download before another requester's (step 1 of 5053
    // and 5059): the previous screen hears -90000.
    void TakeOver(int hReceiver);
    int StartDownload(const char* serial);
    int DownloadFile(const char* key, int type, time_t buildTime);
    void StopDownload();
    void SendProgress(int p1, int p2, int p3);

    int m_hReceiver = -1;                // progress receiver
    SZString m_strFolder;                // ends in "/"
    SUpgradeInfo* m_pCurrent = nullptr;  // the file being downloaded
    int m_nAutoDownload = 0;
    CJSONDB* m_pDB = nullptr;  // "update_info_v2.txt"
    int m_hTalker = 0;
    int m_nLastPercent = 0;
    SZString m_strCurKey;
    // Each download's talker tags its messages, so that a message of an
    // earlier talker still queued is not taken for the current one's.
    int64_t m_nDownloadTag = 0;
};
