// Record downloads by file and by time span.
#include "sdk/media/NetFileDownload.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/media/MediaFile.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"
#include "sdk/runtime/XWndSink.h"

namespace {

constexpr int kTickMs = 1000;

// The bytes of a message: its XData payload, or the part of it from pData
// on, at most |nLen| bytes (|nLen| < 0: all). Bytes outside the payload are
// never read.
const uint8_t* PayloadBytes(const XMSG* pMsg, int nLen, int* pOut) {
    *pOut = 0;
    const XData* d = pMsg->Data();
    if (!d || !d->m_pBuf) return nullptr;
    const char* begin = d->m_pBuf;
    const char* end = d->m_pBuf + d->m_nLen;
    const char* p = pMsg->pData ? static_cast<const char*>(pMsg->pData) : begin;
    // A pointer outside the payload gives null and length 0. One exactly at the end is accepted
    // and gives no bytes.
    if (p < begin || p > end) return nullptr;
    int64_t n = end - p;
    // The smaller of what is asked for and what is left: with 100 bytes and pData at 20, a request
    // for 200 gives 80 and one for 50 gives 50.
    if (nLen >= 0 && nLen < n) n = nLen;
    *pOut = static_cast<int>(n);
    return reinterpret_cast<const uint8_t*>(p);
}

time_t SpanTime(const SDateTimeFields& t) {
    return MakeTime(t.dwYear, t.dwMonth, t.dwDay, t.dwHour, t.dwMinute, t.dwSecond);
}

// Whole seconds, compared for equality to hold progress reports to one a second.
int64_t NowSecond() {
    return static_cast<int64_t>(XClock::NowMs() / 1000);
}

}  // namespace

// ---- what both share ----

CRecordDownload::CRecordDownload(int hUser, int hDevice, const char* szLocalPath, int nSeq)
    : CMSGObject(nullptr),
      m_hUserWnd(hUser),
      m_hDevice(hDevice),
      m_nSeq(nSeq),
      m_strPath(szLocalPath ? szLocalPath : "") {}

// Takes its device from the data center by serial number. m_bDownloadDevice records that it must
// be given back there; a device passed in as a handle is only forgotten.
CRecordDownload::CRecordDownload(int hUser, const char* szSerial, const char* szLocalPath, int nSeq)
    : CMSGObject(nullptr),
      m_hUserWnd(hUser),
      m_hDevice(0),
      m_nSeq(nSeq),
      m_strPath(szLocalPath ? szLocalPath : ""),
      m_strSerial(szSerial ? szSerial : "") {
    if (CDataCenter* center = CDataCenter::Instance())
        m_hDevice = center->GetDownloadDevice(m_strSerial.c_str());
    m_bDownloadDevice = m_hDevice != 0 ? 1 : 0;
}

// Each download closes in its own destructor (the stop it posts is its
// own); what is left here is only what a download that never closed holds.
CRecordDownload::~CRecordDownload() {
    delete m_pWriter;
    ReleaseDevice();
}

// Called from constructors, which cannot report a failure, so the result is kept until OnStart
// looks at it.
void CRecordDownload::OpenWriter(const char* szName) {
    m_pWriter = CreateMediaFile(m_strPath.c_str(), szName);
    m_nOpenResult = m_pWriter ? m_pWriter->Open() : EE_CREATE_FILE;
}

void CRecordDownload::SendResultToUI(int nId, int nParam1, int nParam2, const char* szText, int nSeq) {
    PostMsgToWnd(m_hUserWnd, CAutoRelease<XMSG>(new XMSG(GetHandle(), nId, nParam1, nParam2, 0, nullptr,
                                                         szText, nullptr, nSeq))
                                 .get());
}

// The zeroed handle makes later calls do nothing, so a borrowed device is given back once although
// several paths lead here.
void CRecordDownload::ReleaseDevice() {
    if (m_hDevice == 0) return;
    if (m_bDownloadDevice) {
        if (CDataCenter* center = CDataCenter::Instance()) center->ReleaseDownloadDevice(m_strSerial.c_str());
    }
    m_hDevice = 0;
}

// The stop goes first: it is posted to m_hDevice, and the by-file version sends it only while the
// writer exists. Without a writer the result is 0, so calling this again does no harm.
int CRecordDownload::Close() {
    int result = 0;
    PostStopRequest();
    if (m_pWriter) {
        result = m_pWriter->Close();
        delete m_pWriter;
        m_pWriter = nullptr;
    }
    ReleaseDevice();
    return result;
}

// Must be asked before Close, which deletes the writer that knows the real file name.
std::string CRecordDownload::WriterFile() const {
    return m_pWriter ? m_pWriter->GetFileName() : m_strPath;
}

void CRecordDownload::Finish() {
    // A negative count marks the download as finished; OnMsg then ignores whatever is still queued
    // before the object is destroyed.
    m_nAttempts = -1;
    DestroySelf();
}

// Removes the file without telling the window; the callers have already sent it the failure.
void CRecordDownload::Discard() {
    const std::string file = WriterFile();
    Close();
    unlink(file.c_str());
    Finish();
}

// Ends the download with an error: the file is removed and the window gets the code. The writer is
// gone afterwards, so callers must return without using it.
void CRecordDownload::Fail(int nCode) {
    const std::string file = WriterFile();
    Close();
    unlink(file.c_str());
    SendResultToUI(EMSG_ON_DOWNLOAD_COMPLETE, nCode, 0, EndText(), m_nSeq);
    Finish();
}

// True means the whole ending is done, with the file removed, the window told and the object
// finished, so the caller just returns. False means the file is closed and the caller still has to
// report the end.
bool CRecordDownload::CloseFailed() {
    const std::string file = WriterFile();
    if (Close() != EE_WRITE_FILE) return false;
    // The last bytes did not reach the disk: no file claims to be whole.
    unlink(file.c_str());
    SendResultToUI(EMSG_ON_DOWNLOAD_COMPLETE, EE_WRITE_FILE, 0, m_strPath.c_str(), m_nSeq);
    Finish();
    return true;
}

// Needs an open writer, which the callers check. After a negative result the download has already
// ended; otherwise the writer's own result is passed on, which the by-time download reads as a
// time.
int CRecordDownload::WriteOrFail(const uint8_t* pData, int nLen) {
    const int r = m_pWriter->Write(pData, nLen);
    if (r < 0) Fail(r);
    return r;
}

void CRecordDownload::OnStreamBytes(const uint8_t* pData, int nLen) {
    WriteOrFail(pData, nLen);
}

// Subclasses override this for messages of their own and pass the rest back here.
int CRecordDownload::OnOwnMsg(XMSG* pMsg) {
    return CMSGObject::OnMsg(pMsg);
}

int CRecordDownload::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    if (m_nAttempts < 0) return 0;  // finished: waiting to be destroyed
    switch (pMsg->id) {
        case EMSG_START_PLAY:
            OnStart();
            return 0;
        case EMSG_ON_MEDIA_START:
            OnStartAnswer(pMsg);
            return 0;
        case ECMD_MEDIA_DATA: {
            if (pMsg->param2 != ZIreRUV::MEDIA_DOWNLOAD) return 0;
            int len = 0;
            const uint8_t* p = PayloadBytes(pMsg, -1, &len);
            // A param3 of -1 marks the last block. It is passed on even without bytes, since the
            // end itself must be handled.
            OnData(p, len, pMsg->param3 == -1);
            return 0;
        }
        case EMSG_DEC_STREAM_BYTES: {
            // param1 is the byte count; PayloadBytes still limits it to what the payload holds.
            if (pMsg->param1 <= 0) return 0;
            int len = 0;
            const uint8_t* p = PayloadBytes(pMsg, pMsg->param1, &len);
            if (p && len > 0 && m_pWriter) OnStreamBytes(p, len);
            return 0;
        }
        case EMSG_SOURCE_DATA_END:
            // An end with an error code (the link lost) is a failed download.
            if (pMsg->param1 < 0) {
                Fail(pMsg->param1);
                return 0;
            }
            if (CloseFailed()) return 0;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_GET_DATA_END[%d]", m_nSeq);
            SendResultToUI(EMSG_ON_DOWNLOAD_COMPLETE, 0, 0, EndText(), m_nSeq);
            Finish();
            return 0;
        default:
            return OnOwnMsg(pMsg);
    }
}

// Runs for the first start and again for each retry, with the writer opened in the constructor.
void CRecordDownload::OnStart() {
    if (!m_pWriter || m_nOpenResult != 0) {
        // Nowhere to write: the download does not start.
        const std::string file = WriterFile();
        SendResultToUI(EMSG_ON_DOWNLOAD_START, EE_CREATE_FILE, 0, "", m_nSeq);
        // The writer is deleted directly instead of through Close, so no stop is sent for a start
        // that was never requested.
        delete m_pWriter;
        m_pWriter = nullptr;
        unlink(file.c_str());
        ReleaseDevice();
        Finish();
        return;
    }
    PostStartRequest();
}

void CRecordDownload::OnStartAnswer(XMSG* pMsg) {
    // Counts answers, this one included, so the comparisons with kStartAttempts below see the
    // number of tries already answered.
    ++m_nAttempts;
    m_nDownloadId = pMsg->param2;
    std::string text = pMsg->szStr;
    // Only an accepted start, with an id and a result of 0, gets the record's description;
    // otherwise the device's own text is passed on.
    if (pMsg->param2 != 0 && pMsg->param1 == 0) text = AcceptedText();
    m_bStartAnswered = true;
    if (m_bEndPending) {
        // The file is closed and its stream stopped only now: a stop sent
        // while the start waited for this answer would have cancelled it.
        if (CloseFailed()) return;
        // The window gets the start before the completion, although the data ended before the
        // answer came.
        SendResultToUI(EMSG_ON_DOWNLOAD_START, pMsg->param1, 0, text.c_str(), StartSeq(pMsg));
        SendResultToUI(EMSG_ON_DOWNLOAD_COMPLETE, WholeCode(), 0, EndText(), m_nSeq);
        Finish();
        return;
    }
    // A refused try is reported only when it is the last one; the earlier ones are retried without
    // the window hearing of them.
    if (pMsg->param1 >= 0 || m_nAttempts >= kStartAttempts)
        SendResultToUI(EMSG_ON_DOWNLOAD_START, pMsg->param1, 0, text.c_str(), StartSeq(pMsg));
    if (pMsg->param1 >= 0) return;
    if (m_nAttempts >= kStartAttempts) {
        Discard();
        return;
    }
    // The delayed message leads back to OnStart. The writer stays open meanwhile, so the next try
    // uses the same file.
    PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_START_PLAY), kRetryMs);
}

void CRecordDownload::OnData(const uint8_t* pData, int nLen, bool bLast) {
    // False means the write failed and Fail has already closed and reported everything, so even a
    // last block needs nothing more.
    if (m_pWriter && pData && nLen > 0 && !OnDownloadBytes(pData, nLen)) return;
    if (bLast) {
        if (!m_bStartAnswered) {
            // The data can end before the start is answered. The file then stays open and
            // OnStartAnswer completes the download.
            m_bEndPending = true;
            return;
        }
        if (CloseFailed()) return;
        SendResultToUI(EMSG_ON_DOWNLOAD_COMPLETE, WholeCode(), 0, EndText(), m_nSeq);
        Finish();
    }
}

// ---- by file ----

CNetFileDownload::CNetFileDownload(int hUser, int hDevice, const D264_AVI_FILE_DATA& file,
                                   const char* szLocalPath, int nSeq)
    : CRecordDownload(hUser, hDevice, szLocalPath, nSeq), m_file(file) {
    OpenFileWriter();
}

CNetFileDownload::CNetFileDownload(int hUser, const char* szSerial, const D264_AVI_FILE_DATA& file,
                                   const char* szLocalPath, int nSeq)
    : CRecordDownload(hUser, szSerial, szLocalPath, nSeq), m_file(file) {
    OpenFileWriter();
}

// Close calls the virtual PostStopRequest, which must happen while this class still exists; in the
// base destructor the override would no longer be reached.
CNetFileDownload::~CNetFileDownload() {
    Close();
}

void CNetFileDownload::OpenFileWriter() {
    // The record is copied byte for byte into messages, so the caller's window pointer is taken
    // out of it.
    m_file.hWnd = nullptr;
    OpenWriter(DevFieldText(m_file.sFileName).c_str());
    // Pictures come with kPictureHead leading bytes that do not belong in the file;
    // OnDownloadBytes drops them.
    if (m_pWriter && strstr(m_pWriter->GetFileName(), ".jpg")) m_nSkip = kPictureHead;
}

void CNetFileDownload::PostStartRequest() {
    // The message carries the record as its payload and points into it, so the bytes live as long
    // as the message. The 0 after the channel means by file; the by-time request sends 1.
    auto* rec = new XData(&m_file, sizeof(m_file));
    PostMsg(m_hDevice, new XMSG(GetHandle(), EMSG_FILE_DWONLOAD, m_file.ch, 0, 0, rec->m_pBuf,
                                m_strPath.c_str(), rec, m_nSeq));
}

void CNetFileDownload::PostStopRequest() {
    // Close deletes the writer right after this call, so the stop is sent at most once. It goes to
    // the front of the device's queue, ahead of waiting work.
    if (!m_pWriter) return;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CNetFileDownload::Close\n");
    auto* rec = new XData(&m_file, sizeof(m_file));
    PostMsgFront(m_hDevice,
                 new XMSG(GetHandle(), EMSG_STOP_DOWNLOAD, m_nDownloadId, 0, 0, rec->m_pBuf, nullptr, rec));
}

std::string CNetFileDownload::AcceptedText() {
    const SDK_SYSTEM_TIME& b = m_file.stBeginTime;
    const SDK_SYSTEM_TIME& e = m_file.stEndTime;
    // Both ends count: from 10:00:00 to 10:00:59 is 60 seconds. A year below 1 on either side
    // means no time is known and gives 0.
    const int total = b.year >= 1 && e.year >= 1
                          ? static_cast<int>(MakeTime(e.year, e.month, e.day, e.hour, e.minute, e.second) -
                                             MakeTime(b.year, b.month, b.day, b.hour, b.minute, b.second) + 1)
                          : 0;
    return StrFormat(
        "length=%d;beginTime=%04d-%02d-%02d_%02d:%02d:%02d;endTime=%04d-%02d-%02d_%02d:%02d:%02d;"
        "TotalTimes=%d",
        m_file.size, b.year, b.month, b.day, b.hour, b.minute, b.second, e.year, e.month, e.day, e.hour,
        e.minute, e.second, total);
}

// Progress: bytes written against the record's size, at most one report a
// second once past the size.
bool CNetFileDownload::OnDownloadBytes(const uint8_t* pData, int nLen) {
    // The skip can span blocks: with 10 bytes left to skip, a block of 4 is dropped whole and
    // leaves 6, then a block of 20 loses 6 and 14 are written.
    const int skip = m_nSkip < nLen ? m_nSkip : nLen;
    m_nSkip -= skip;
    pData += skip;
    nLen -= skip;
    if (nLen > 0) {
        if (WriteOrFail(pData, nLen) < 0) return false;
        m_nReceived += nLen;
    }
    // The record's size counts units of 1024 bytes: 3 gives 3072. m_nReceived counts only written
    // bytes, without the skipped head.
    const int total = m_file.size * 1024;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "POS total=%d, down=%d ", total, m_nReceived);
    const int64_t now = NowSecond();
    if (now != m_nLastReportSecond || m_nReceived <= total) {
        SendResultToUI(EMSG_ON_DOWNLOAD_POS, total, m_nReceived, m_strPath.c_str(), m_nSeq);
        m_nLastReportSecond = now;
    }
    return true;
}

int CNetFileDownload::OnOwnMsg(XMSG* pMsg) {
    switch (pMsg->id) {
        case EMSG_DOWNLOAD_POS: {
            const int64_t now = NowSecond();
            // A negative position is an error and is passed on even if this second already had a
            // report; the download is then discarded.
            if (now != m_nLastReportSecond || pMsg->param1 < 0) {
                SendResultToUI(EMSG_ON_DOWNLOAD_POS, pMsg->param1, pMsg->param2, m_strPath.c_str(), m_nSeq);
                m_nLastReportSecond = now;
            }
            if (pMsg->param1 < 0) Discard();
            return 0;
        }
        case EMSG_ON_CLOSE_BY_LIB:
            XLog(XLOG_TRACE, 0, "SDK_LOG", "EMSG_ON_CLOSE_BY_LIB NetFileDownload\n");
            if (m_pWriter) {
                const std::string file = m_pWriter->GetFileName();
                // The writer is closed directly, so no stop goes to the device. With m_pWriter
                // null, the Close in the destructor sends none either and only releases the
                // device.
                m_pWriter->Close();
                delete m_pWriter;
                m_pWriter = nullptr;
                unlink(file.c_str());
                SendResultToUI(EMSG_ON_CLOSE_BY_LIB, 0, 0, pMsg->szStr, m_nSeq);
            }
            Finish();
            return 0;
        default:
            return CRecordDownload::OnOwnMsg(pMsg);
    }
}

// ---- by time ----

CNetFileDownloadByTime::CNetFileDownloadByTime(int hUser, const char* szSerial, const D264_AVI_FINDINFO& span,
                                               const char* szLocalPath, int nSeq)
    : CRecordDownload(hUser, szSerial, szLocalPath, nSeq), m_span(span) {
    m_span.hWnd = nullptr;
    // Starts the progress tick, which then posts itself again each time.
    PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_DOWNLOAD_TICK), kTickMs);
    OpenWriter("H264");
}

CNetFileDownloadByTime::~CNetFileDownloadByTime() {
    Close();
}

void CNetFileDownloadByTime::PostStartRequest() {
    auto* rec = new XData(&m_span, sizeof(m_span));
    PostMsg(m_hDevice, new XMSG(GetHandle(), EMSG_FILE_DWONLOAD, m_span.nChannelN0, 1, 0, rec->m_pBuf,
                                nullptr, rec, m_nSeq));
}

void CNetFileDownloadByTime::PostStopRequest() {
    // Without an id there is no accepted download to stop. Clearing it below keeps a second Close
    // from sending another stop.
    if (m_nDownloadId == 0) return;
    auto* rec = new XData(&m_span, sizeof(m_span));
    PostMsgFront(m_hDevice,
                 new XMSG(GetHandle(), EMSG_STOP_DOWNLOAD, m_nDownloadId, 1, 0, rec->m_pBuf, nullptr, rec));
    m_nDownloadId = 0;
}

// Besides building the text it sets the times that the tick measures against. The current time
// starts at the beginning, so nothing is reported until data moves it.
std::string CNetFileDownloadByTime::AcceptedText() {
    m_nBeginTime = SpanTime(m_span.startTime);
    m_nCurTime = m_nBeginTime;
    m_nEndTime = SpanTime(m_span.endTime);
    const SDateTimeFields& b = m_span.startTime;
    const SDateTimeFields& e = m_span.endTime;
    return StrFormat("beginTime=%04d-%02d-%02d_%02d:%02d:%02d;endTime=%04d-%02d-%02d_%02d:%02d:%02d",
                     b.dwYear, b.dwMonth, b.dwDay, b.dwHour, b.dwMinute, b.dwSecond, e.dwYear, e.dwMonth,
                     e.dwDay, e.dwHour, e.dwMinute, e.dwSecond);
}

// Progress: the writer's time of the data (the span's seconds done), which
// the one-second tick reports.
bool CNetFileDownloadByTime::OnDownloadBytes(const uint8_t* pData, int nLen) {
    const int r = WriteOrFail(pData, nLen);
    if (r < 0) return false;
    // A positive result is the time the writer has reached; 0 leaves the last known time in place.
    if (r > 0) m_nCurTime = r;
    m_nTotal += nLen;
    return true;
}

// Bytes arriving as a decoded stream count towards progress like downloaded ones. The result can
// be ignored because nothing follows the write.
void CNetFileDownloadByTime::OnStreamBytes(const uint8_t* pData, int nLen) {
    OnDownloadBytes(pData, nLen);
}

int CNetFileDownloadByTime::OnOwnMsg(XMSG* pMsg) {
    if (pMsg->id != EMSG_DOWNLOAD_TICK) return CRecordDownload::OnOwnMsg(pMsg);
    const int64_t elapsed = m_nCurTime - m_nBeginTime;
    const int64_t span = m_nEndTime - m_nBeginTime;
    // Reports only a position inside the span: a begin of 100, an end of 160 and a current time of
    // 130 give 60 and 30. A time past the end is left out.
    if (elapsed > 0 && span >= elapsed)
        SendResultToUI(EMSG_ON_DOWNLOAD_POS, static_cast<int>(span), static_cast<int>(elapsed), "", 0);
    // The chain needs no cancelling: once the download is finished, OnMsg drops the tick before it
    // gets here.
    PostDelayMsg(GetHandle(), new XMSG(-1, EMSG_DOWNLOAD_TICK), kTickMs);
    return 0;
}
