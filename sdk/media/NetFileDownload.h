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

// What both downloads share: the writer, the device they run over, the
// start with its retries, and the end with its answer to the caller. A
// download says how its request is made and stopped, what its start answer
// tells, and how it counts progress.
class CRecordDownload : public CMSGObject {
public:
    ~CRecordDownload() override;

    int OnMsg(XMSG* pMsg) final;
    // Stops the download at the device, closes the writer and releases the
    // download device; the writer's close result.
    int Close();
    void SendResultToUI(int nId, int nParam1, int nParam2, const char* szText, int nSeq);

    static constexpr int kStartAttempts = 3;
    static constexpr int kRetryMs = 4000;

protected:
    // Over the device object |hDevice|.
    CRecordDownload(int hUser, int hDevice, const char* szLocalPath, int nSeq);
    // Over the download device of |szSerial|.
    CRecordDownload(int hUser, const char* szSerial, const char* szLocalPath, int nSeq);

    // ---- what a download says ----
    // Posts the download request to the device.
    virtual void PostStartRequest() = 0;
    // Posts the stop to the device, where one is due (from Close).
    virtual void PostStopRequest() = 0;
    // The start answer's text once the device has accepted the download.
    virtual std::string AcceptedText() = 0;
    // Writes download data and counts its progress; false when the download
    // has ended (a failed write).
    virtual bool OnDownloadBytes(const uint8_t* pData, int nLen) = 0;
    // Writes bytes the stream decoder hands back. The writer is there.
    virtual void OnStreamBytes(const uint8_t* pData, int nLen);
    // Messages of the download's own; the rest go to CMSGObject.
    virtual int OnOwnMsg(XMSG* pMsg);
    // The text of an end answer, and the code of an end the data marks.
    virtual const char* EndText() const = 0;
    virtual int WholeCode() const = 0;
    // The sequence number of the start answer.
    virtual int StartSeq(const XMSG* pAnswer) const = 0;

    // ---- shared steps ----
    void OpenWriter(const char* szName);
    // The writer's result; below 0 the download has failed and ended.
    int WriteOrFail(const uint8_t* pData, int nLen);
    // The writer's file, or the local path without a writer.
    std::string WriterFile() const;
    // Ends the object; it answers nothing more.
    void Finish();
    // Closes, deletes the file and ends, without an answer.
    void Discard();
    // The download ends without a usable file: stopped, the file deleted,
    // the code reported, the object gone.
    void Fail(int nCode);
    // Closes; a close that could not write the file's end fails the
    // download as a failed write does. True then (the object is finished).
    bool CloseFailed();
    void ReleaseDevice();

    int m_nDownloadId = 0;
    int m_hUserWnd;
    int m_hDevice;
    int m_nSeq;
    CMediaFile* m_pWriter = nullptr;
    std::string m_strPath;
    std::string m_strSerial;

private:
    void OnStart();
    void OnStartAnswer(XMSG* pMsg);
    void OnData(const uint8_t* pData, int nLen, bool bLast);

    int m_nOpenResult = 0;
    int m_nAttempts = 0;
    int m_bDownloadDevice = 0;
    // The device's data and its answer to the start come by different ways:
    // an end of data before the answer is reported after it, so the screen
    // sees the start before the end, and the file is closed and the stream
    // stopped only then (a stop would cancel the start waiting for it).
    bool m_bStartAnswered = false;
    bool m_bEndPending = false;
};

class CNetFileDownload : public CRecordDownload {
public:
    // Over the device object |hDevice| (pictures).
    CNetFileDownload(int hUser, int hDevice, const D264_AVI_FILE_DATA& file, const char* szLocalPath,
                     int nSeq);
    // Over the download device of |szSerial|.
    CNetFileDownload(int hUser, const char* szSerial, const D264_AVI_FILE_DATA& file, const char* szLocalPath,
                     int nSeq);
    ~CNetFileDownload() override;

    // Bytes of the header in front of a device picture.
    static constexpr int kPictureHead = 16;

private:
    void OpenFileWriter();
    void PostStartRequest() override;
    void PostStopRequest() override;
    std::string AcceptedText() override;
    bool OnDownloadBytes(const uint8_t* pData, int nLen) override;
    int OnOwnMsg(XMSG* pMsg) override;
    const char* EndText() const override { return m_strPath.c_str(); }
    int WholeCode() const override { return 1; }
    int StartSeq(const XMSG*) const override { return m_nSeq; }

    D264_AVI_FILE_DATA m_file{};
    int m_nReceived = 0;
    int m_nSkip = 0;  // header bytes still to drop
    int64_t m_nLastReportSecond = -1;
};

class CNetFileDownloadByTime : public CRecordDownload {
public:
    CNetFileDownloadByTime(int hUser, const char* szSerial, const D264_AVI_FINDINFO& span,
                           const char* szLocalPath, int nSeq);
    ~CNetFileDownloadByTime() override;

private:
    void PostStartRequest() override;
    void PostStopRequest() override;
    std::string AcceptedText() override;
    bool OnDownloadBytes(const uint8_t* pData, int nLen) override;
    void OnStreamBytes(const uint8_t* pData, int nLen) override;
    int OnOwnMsg(XMSG* pMsg) override;
    const char* EndText() const override { return ""; }
    int WholeCode() const override { return 0; }
    int StartSeq(const XMSG* pAnswer) const override { return pAnswer->seq; }

    D264_AVI_FINDINFO m_span{};
    int64_t m_nTotal = 0;
    int64_t m_nBeginTime = 0;
    int64_t m_nEndTime = 0;
    int64_t m_nCurTime = 0;
};
