// Record downloads: CNetFileDownload copies one recording file or picture
// from a device into a local file, CNetFileDownloadByTime the recordings of
// a time span. The function API creates them and posts 5501; they ask a
// device object for the download (4035), the network layer sends the data
// straight to them (11006), a record writer (CreateMediaFile) stores it, and
// start (5116), progress (5118) and the end (5117) go to the caller's
// handle. Destroying the handle stops the download at the device (4036).
//
// Downloads other than pictures run over the download device of the
// serial number (CDataCenter::GetDownloadDevice), released when the object
// closes.
//
// A failing write ends the download: it is stopped at the device, the
// partial file is deleted and 5117 reports the writer's code.
//
// One message at a time on the SDK worker pool; the writer is used only
// from the object's own messages.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/device/DeviceRecords.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/runtime/XMSG.h"

class CMediaFile;

class CNetFileDownload : public CMSGObject {
public:
    // Over the device object |hDevice| (pictures).
    CNetFileDownload(int hUser, int hDevice, const D264_AVI_FILE_DATA& file, const char* szLocalPath,
                     int nSeq);
    // Over the download device of |szSerial|.
    CNetFileDownload(int hUser, const char* szSerial, const D264_AVI_FILE_DATA& file, const char* szLocalPath,
                     int nSeq);
    ~CNetFileDownload() override;

    int OnMsg(XMSG* pMsg) override;
    virtual int Close();
    void SendResultToUI(int nId, int nParam1, int nParam2, const char* szText, int nSeq);

    static constexpr int kStartAttempts = 3;
    static constexpr int kRetryMs = 4000;
    // Bytes of the header in front of a device picture.
    static constexpr int kPictureHead = 16;

private:
    void OpenWriter();
    void OnStartAnswer(XMSG* pMsg);
    void OnData(const uint8_t* pData, int nLen, bool bLast);
    void Fail(int nCode);
    // Closes; a close that could not write the file's end fails the
    // download as a failed write does. True then (the object is finished).
    bool CloseFailed();

    D264_AVI_FILE_DATA m_file{};
    int m_nDownloadId = 0;
    int m_hUserWnd;
    int m_hDevice;
    int m_nSeq;
    CMediaFile* m_pWriter = nullptr;
    int m_nOpenResult = 0;
    int m_nReceived = 0;
    int m_nSkip = 0;  // header bytes still to drop
    std::string m_strPath;
    std::string m_strSerial;
    int64_t m_nLastReportSecond = -1;
    int m_nAttempts = 0;
    int m_bDownloadDevice = 0;
    // The device's data and its answer to the start come by different ways:
    // an end of data before the answer is reported after it, so the screen
    // sees the start before the end.
    bool m_bStartAnswered = false;
    bool m_bEndPending = false;
};

class CNetFileDownloadByTime : public CMSGObject {
public:
    CNetFileDownloadByTime(int hUser, const char* szSerial, const D264_AVI_FINDINFO& span,
                           const char* szLocalPath, int nSeq);
    ~CNetFileDownloadByTime() override;

    int OnMsg(XMSG* pMsg) override;
    virtual int Close();
    void SendResultToUI(int nId, int nParam1, int nParam2, const char* szText, int nSeq);

private:
    void OnStartAnswer(XMSG* pMsg);
    void OnData(const uint8_t* pData, int nLen, bool bLast);
    void Fail(int nCode);
    // Closes; a close that could not write the file's end fails the
    // download as a failed write does. True then (the object is finished).
    bool CloseFailed();

    D264_AVI_FINDINFO m_span{};
    int m_nDownloadId = 0;
    int m_hUserWnd;
    int m_hDevice = 0;
    int m_nSeq;
    CMediaFile* m_pWriter = nullptr;
    int m_nOpenResult = 0;
    int64_t m_nTotal = 0;
    int64_t m_nBeginTime = 0;
    int64_t m_nEndTime = 0;
    int64_t m_nCurTime = 0;
    std::string m_strPath;
    std::string m_strSerial;
    int m_nAttempts = 0;
    int m_bDownloadDevice = 1;
    // The device's data and its answer to the start come by different ways:
    // an end of data before the answer is reported after it, so the screen
    // sees the start before the end.
    bool m_bStartAnswered = false;
    bool m_bEndPending = false;
};
