// CNetDirectory: the cloud directory of a device's recordings. It answers
// the two questions of a playback screen:
//
//   6201 EMSG_CD_Media_Dates  on which days a channel has recordings
//   6200 EMSG_CD_Media_Day    which segments a channel has on one day
//
// and keeps the ordered segment list of the last one-day query, which a
// cloud day file copies when cloud playback starts (InitSectList).
//
// It is a singleton message object on the blocking-request pool (its 6201
// waits on the access server). A one-day query runs on four worker threads
// of its own (main and sub stream, normal and mark recordings), each asking
// "css_list_seg" and answering the directory with 4070; the query answers
// once the workers of the asked stream kind are in. Answers go to the screen
// through PostMsgToWnd.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "sdk/cloud/NetDirectoryIds.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XMSG.h"

// One cloud stream of the device.
struct SStreamItem {
    SZString name;  // such as ch01mainNormal
    SZString mark;
    std::vector<std::string> dates;
};

// The day header a day file copies (InitSectList).
struct SCSSFileInfo1 {
    SZString uuid;
    int channel = 0;
    SZString date;  // "%04d-%02d-%02d"
};

// Seconds of day of "hh-mm-ss" (atoi of each part): 0 without "-", hours
// and minutes only with one "-".
int CssTimeToSeconds(const char* text);

// Readers of the access server's replies (bytes from outside). Each takes
// the reply text; a text that is not JSON, or lacks the array, reads as
// empty.
// "streams": name, mark and (with 1 to 127 elements) the dates of each.
std::vector<SStreamItem> ReadStreamList(const char* text);
// "dates": the texts of the first 128 elements.
std::vector<std::string> ReadDateList(const char* text);
// "segs": id and time.begin / time.end of each, cut to 31 characters, with
// the given type and kind.
std::vector<SCloudSegRecord> ReadSegList(const char* text, int type, int kind);

class CNetDirectory : public CMSGObject {
public:
    // The singleton, created on first use (once, whichever thread asks first).
    static CNetDirectory* Instance();
    // Destroys the singleton, if any.
    static void DestroyInstance();
    // InitSectList of the singleton, made under the singleton's own guard so
    // that a DestroyInstance on another thread waits for the copy. -1 when
    // there is no directory.
    static int CopyLastQuery(SCSSFileInfo1* header, std::list<SCloudSegRecord>* segments);

    int OnMsg(XMSG* pMsg) override;

    // Copies the ordered segment list, the uuid, the channel and the day
    // text of the last one-day query (under the segment lock).
    void InitSectList(SCSSFileInfo1* header, std::list<SCloudSegRecord>* segments);

    // The cache lives this long (SDK clock).
    static constexpr uint64_t kCacheMs = 599999;

private:
    CNetDirectory();
    ~CNetDirectory() override;

    struct SJob {
        std::string param, uuid, code;
        int hDirectory = 0;
        int hScreen = 0;
        int day = 0;
        int type = 0;
        int kind = 0;
        int generation = 0;
    };
    static void* SegListWorker(void* pJob);

    void Reset();
    int SelectDevice(const char* serial);
    int LoadAuthCode();
    int ListStreams();
    void OnMediaDates(XMSG* pMsg);
    void OnMediaDay(XMSG* pMsg);
    void OnSegList(XMSG* pMsg);
    // Answers 6200 with the list's records of stream kind |kind| (all for 2).
    void SendDayResult(int hScreen, int nSeq, int kind);

    std::string m_code;
    std::string m_uuid;
    std::vector<SStreamItem> m_streams;
    int m_generation = 0;
    CLock m_segLock;
    std::list<SCloudSegRecord> m_segments;  // under m_segLock
    int m_day = 0;                          // under m_segLock
    int m_channel = 0;                      // under m_segLock
    std::string m_queryUuid;                // under m_segLock
    uint64_t m_startMs = 0;
    std::string m_cacheSerial;
    int m_cacheChannel = -1;
    int64_t m_cacheDay = -1;
    int m_cacheKind = -1;
    int m_done[2] = {0, 0};
};
