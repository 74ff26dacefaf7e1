// Cloud day files: one channel's cloud recordings of one day as one byte
// stream.
//
// CCSSDateFile takes the segments of the cloud directory's last one-day
// query (CNetDirectory::InitSectList). When the reader reaches a segment it
// fetches the segment's file list (signed with "css_sig_common", read from
// the object store); each file of the list is signed with "css_sig_get"
// (signatures reused for 12 s of wall-clock time) and downloaded in the
// background by a CCSSFileObj, whose bytes are handed out unchanged (the
// device media stream). While one file is fetched and read, the next file of
// the same segment is signed and fetched ahead, so the reader does not wait
// for a signing round trip and a download start between files (at most two
// files are held). A segment whose list cannot be fetched is marked
// failed and passed over; a file that cannot be fetched is passed over. The
// reader can restart at a time of day (Seek) and be limited to one stream
// kind (SetKind).
//
// Threads: a day file is driven by one thread at a time (its media
// source's). Each CCSSFileObj runs at most one download at a time, on one of
// the download workers (threads kept for the next download once theirs has
// ended, rather than a thread per file; a new one is started only when none
// is idle). A download shares only its own record with the object: the
// worker publishes its result with a release store and the reader reads it
// with an acquire load. Closing a file object never waits for a running
// download: the download is dropped and ends into its own record, holding
// its worker until then. A file object that opens the next
// file while it holds the only reference to the block of the file it has
// read hands that block to the download, which receives into it when the
// next file fits (the day's files are of similar size: no fresh block, and
// no page faults, per file).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/cloud/NetDirectory.h"
#include "sdk/runtime/XMSG.h"

class CHttpReplyBlock;

// One recording file of a segment.
struct SCSSFileInfo2 {
    SZString auth;  // object-store authorization; empty until signed
    SZString name;  // list entry "hh-mm-ss"
    SZString host;  // object-store location, copied when signed
    int port = 0;
    SZString bucket;
    SZString dateHeader;   // "time" of the signing reply: the download's Date header
    int64_t signedAt = 0;  // wall-clock seconds of the last signing request
};

// Everything one download needs.
struct SCSSFileInfo {
    SCSSFileInfo1 header;
    SCSSFileInfo2 file;
    SZString segId;
    int type = 0;
    int kind = 0;
};

// One segment of a day file.
struct SMediaSectInfo {
    SCloudSegRecord seg;
    // Positions (seconds of day) for which the file list is used without
    // fetching it again: for a loaded segment 0 and the segment's end; for a
    // failed segment first = where the failed fetch started and last = the
    // segment's end + 1.
    int last = 0;
    int first = 0;
    int state = 0;  // 0 not loaded, 1 failed, 2 loaded
    std::vector<SCSSFileInfo2> files;
};

// Readers of the replies a day file gets (bytes from outside); a text that
// is not JSON or lacks the members reads as empty.
// "css_sig_location": sig.host, sig.port, sig.bucket ("" or 0 when absent).
void ReadSigLocation(const char* text, SZString* host, int* port, SZString* bucket);
// "css_sig_common": the text of the first element of "sig".
std::string ReadSigCommonAuth(const char* text);
// "css_sig_get": sig.time into |dateHeader|; the "auth" of the one element
// of sig.objs into |auth| (false, and |auth| untouched, unless there is
// exactly one).
bool ReadSigGet(const char* text, SZString* dateHeader, SZString* auth);
// A segment's file list: the JSON array's elements as texts.
std::vector<std::string> ReadFileList(const char* text);

enum { ECSS_SECT_NOT_LOADED = 0, ECSS_SECT_FAILED = 1, ECSS_SECT_LOADED = 2 };

// CCSSFileObj::Read when every byte was handed out.
constexpr int ECSS_FILE_ALL_READ = -100;

class CCSSFileObj {
public:
    CCSSFileObj() = default;
    CCSSFileObj(const CCSSFileObj&) = delete;
    CCSSFileObj& operator=(const CCSSFileObj&) = delete;
    virtual ~CCSSFileObj();

    // Closes, then starts the download of |info| on a download worker. 0.
    int Open(const SCSSFileInfo& info);
    // The download's error when it failed; 0 while it runs; the count copied
    // (at most |size|) while bytes are left; -100 when every byte was handed
    // out (or the file was closed); -1 when never opened.
    int Read(char* buf, int size);
    // Drops the data and any running download at once (the download ends on
    // its worker and is thrown away).
    void Close();

    // Downloads running in the process, dropped ones included (for tests
    // and teardown).
    static int RunningDownloads();
    // Download workers started so far, and those waiting for a download
    // now (for tests).
    static int DownloadThreadsStarted();
    static int IdleDownloadThreads();

    static constexpr int kAttempts = 3;
    static constexpr int kTimeoutMs = 100000;

private:
    struct SDownload {
        SCSSFileInfo info;
        // The block of the file read before (one reference), which the
        // download receives into when the file fits; null when none.
        CHttpReplyBlock* spare = nullptr;
        int result = 0;            // written before |done|
        XData* data = nullptr;     // one reference; written before |done|
        std::atomic<int> done{0};  // release: result and data are ready
        ~SDownload();
    };
    // The download, on a worker; ends with |d| let go.
    static void RunDownload(std::shared_ptr<SDownload> d);
    // Takes a finished download's result and data (under m_lock).
    void Collect();

    CLock m_lock;
    std::shared_ptr<SDownload> m_download;  // the running download, under m_lock
    int m_state = 0;                        // 0 idle, 1 downloading, 2 done
    int m_readPos = 0;
    int m_result = 0;
    CAutoRelease<XData> m_data;
};

class CCSSDateFile {
public:
    // Kinds above 2 become 2 (both).
    explicit CCSSDateFile(int kind);
    CCSSDateFile(const CCSSDateFile&) = delete;
    CCSSDateFile& operator=(const CCSSDateFile&) = delete;
    virtual ~CCSSDateFile();

    // Takes the directory's last one-day query. 0.
    int Open();
    void Close();
    // Restarts at |t| seconds of day: 0 when a file was opened, -1 otherwise.
    int Seek(int t);
    // Bytes copied (from the next file too, once the current one is out);
    // 0 when none are ready now; -1 at the end or when nothing is open.
    int Read(char* buf, int size);
    // 0, or -99999 for a kind above 2 (the filter stays).
    int SetKind(int kind);

    static constexpr int kSignReuseSeconds = 12;
    static constexpr int kSignAttempts = 3;

    // For tests.
    const std::vector<SMediaSectInfo>& Segments() const { return m_segments; }
    int Position() const { return m_position; }

private:
    int FindFrom();
    int NextFile();
    int OpenNextFile();
    // Signs |file| when due and starts its download in |into|.
    int OpenFile(SMediaSectInfo& seg, SCSSFileInfo2& file, CCSSFileObj& into);
    // The file the next OpenNextFile takes in the current segment: signed
    // and started in m_next. Without one, m_next is dropped.
    void FetchAhead();
    void DropAhead();
    int LoadSegmentList(SMediaSectInfo& seg);
    int GetLocation();
    int CssCommand(const char* cmd, const char* param, SZString& reply);
    bool KindPasses(const SMediaSectInfo& seg) const { return m_kind == 2 || m_kind == seg.seg.kind; }

    SCSSFileInfo1 m_header;
    std::vector<SMediaSectInfo> m_segments;
    std::unique_ptr<CCSSFileObj> m_file;
    // The file fetched ahead: which segment and list entry it is.
    std::unique_ptr<CCSSFileObj> m_next;
    bool m_bAhead = false;
    size_t m_aheadSeg = 0;
    size_t m_aheadIndex = 0;
    SZString m_aheadName;
    size_t m_cursor = 0;   // in the current segment's files
    size_t m_current = 0;  // in m_segments
    SZString m_host;
    int m_port = 0;
    SZString m_bucket;
    int m_kind;
    int m_position = 0;
};
