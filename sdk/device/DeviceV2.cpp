// CDeviceV2: construction and destruction, the split of incoming messages,
// the logout and the media-control record helper.
#include "sdk/device/DeviceV2.h"

#include <cstring>
#include <ctime>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"

namespace {

// Net commands and answers between a device object and its session.
constexpr int kNetResultFirst = 11000;
constexpr int kNetResultLast = 11025;

constexpr const char* kPlaceholderFile = "/idea0/2015-10-20/001/00.00.00-00.00.09[H][@bff][0].h264";

// Local time of "day 0 of January 2015, 0:00", which the calendar
// normalisation makes 31 December 2014, 00:00.
int64_t DefaultMediaTime() {
    struct tm tmv {};
    tmv.tm_year = 2015 - 1900;
    tmv.tm_mon = 0;
    tmv.tm_mday = 0;
    // The value -1 leaves it to mktime to work out whether daylight saving time applies in the
    // phone's zone.
    tmv.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tmv));
}

// The notice carries nothing but its id, and its sender is -1, so the receiver has no handle to
// reply to.
void PostNotice(int hReceiver, int id) {
    PostMsg(hReceiver, new XMSG(-1, id));
}

}  // namespace

// ---- CDeviceBase ----

CDeviceBase::CDeviceBase(const char* serial) : CMSGObject(nullptr, 0, 0) {
    OnSetStrAttr(EDEV_ATTR_SERIAL, serial ? serial : "");
}

// A CDeviceV2 has already made both calls in its own destructor, while its members still existed;
// here they cover an object that is only a CDeviceBase.
CDeviceBase::~CDeviceBase() {
    UnRegisterObj(GetHandle());
    Stop();
}

// ---- CDeviceV2 ----

CDeviceV2::CDeviceV2(const char* serial, int saveDevInfo, bool downloadDevice)
    : CDeviceBase(serial),
      m_pDevInfo(new SDBDeviceInfo{}),
      m_bSaveDevInfo(saveDevInfo),
      m_bDownloadDevice(downloadDevice) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "New CDeviceV2[%s]\n", serial ? serial : "");
    OnSetStrAttr(EDEV_ATTR_SERIAL, serial ? serial : "");
}

CDeviceV2::~CDeviceV2() {
    // No message of this object can run from here on; those still queued
    // have been answered (OnDropMsg).
    UnRegisterObj(GetHandle());
    Stop();
    // This has to come before Logout, which would answer the owed playback starts with
    // EE_NO_CONNECT, and before m_listWaitMsg and m_mapCmd are cleared, since they hold the parked
    // and the sent requests.
    AnswerOwedAsCancelled();

    // Stop the streams that run over the session. The session runs these
    // commands only if its worker takes them before it is destroyed below.
    for (auto& [hPlayer, media] : m_mapMedia) {
        if (media.nMediaType != 0) continue;
        ZIreRUV::SMediaControlInfo info{};
        info.nMediaType = ZIreRUV::MEDIA_MONITOR;
        info.nAction = ZIreRUV::MEDIA_ACT_STOP;
        info.nChannel = media.nChannel;
        ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_MEDIA_CONTROL, 0, m_nCmdTimeout, "", &info,
                        sizeof(info), 0);
    }
    // The senders are freed and the map emptied here, so the Logout below finds no playback: it
    // neither deletes a sender twice nor posts EMSG_ON_PLAY_DISCONNECT.
    for (auto& [hPlayer, sender] : m_mapPlayBack) {
        ZIreRUV::SMediaControlInfo info{};
        info.nMediaType = ZIreRUV::MEDIA_PLAYBACK;
        info.nAction = ZIreRUV::MEDIA_ACT_STOP;
        info.nChannel = sender->nChannel;
        ZIreRUV_SendMsg(m_hNetDevice, GetHandle(), ECMD_MEDIA_CONTROL, 0, m_nCmdTimeout, "", &info,
                        sizeof(info), 0);
        delete sender;
    }
    m_mapPlayBack.clear();

    delete m_pDevInfo;
    m_pDevInfo = nullptr;

    if (m_hLogin != 0) Logout();
    // The session goes only after the stop commands and Logout, as the commands above are sent
    // through its handle.
    ZIreRUV_DestroyObject(m_hNetDevice);
    m_hNetDevice = 0;

    for (D264_AVI_FILE_DATA* data : m_listFileData) delete data;
    m_listFileData.clear();
    ClearSearchPic();
    // Entries are left here only when the object was logged out; otherwise Logout has already told
    // the download receivers and emptied the map.
    for (auto& [hPlayer, sender] : m_mapDownload) delete sender;
    m_mapDownload.clear();
    m_listWaitMsg.clear();
    m_mapCmd.clear();
}

int CDeviceV2::SetAttr(int nKey, void* pData) {
    if (nKey == EDEV_ATTR_DEVINFO) {
        // Other threads may call this, so it touches the two atomics and nothing else. The count
        // goes up before the flag is set: a worker that sees the flag also sees the new count.
        m_nRecordGen.fetch_add(1);
        m_bRecordChanged.store(true);
        return 0;
    }
    return CDeviceBase::SetAttr(nKey, pData);
}

int CDeviceV2::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    // Both ends belong to the range: 11005 goes to OnNetResult, while 5128 goes to OnUserMsg, with
    // 1 allowing the automatic login.
    if (pMsg->id >= kNetResultFirst && pMsg->id <= kNetResultLast) {
        OnNetResult(pMsg);
    } else {
        OnUserMsg(pMsg, 1);
    }
    return 0;
}

void CDeviceV2::Logout() {
    XSEQ_CHECK();
    // Only the handle and the talk state depend on being logged in; the clean-up below runs in
    // either case and does nothing on empty maps.
    if (m_hLogin != 0) {
        m_hLogin = 0;
        m_nTalking = 0;
    }
    m_mapMedia.clear();
    for (auto& [hPlayer, sender] : m_mapPlayBack) {
        // The receiver is read from the sender, so the notice has to be posted before the delete.
        PostNotice(sender->hReceiver, EMSG_ON_PLAY_DISCONNECT);
        delete sender;
    }
    m_mapPlayBack.clear();
    AnswerOwedStarts(EE_NO_CONNECT);
    for (auto& [hDownload, sender] : m_mapDownload) {
        PostNotice(sender->hReceiver, EMSG_SOURCE_DATA_END);
        delete sender;
    }
    m_mapDownload.clear();
    ClearSearchPic();
}

int CDeviceV2::LoggedOutResult() const {
    return m_nLoginResult < 0 ? m_nLoginResult : EE_NO_CONNECT;
}

void CDeviceV2::InitMediaControl(ZIreRUV::SMediaControlInfo* info, int channel, int action, int media,
                                 int stream, int extra, const char* fileName, int64_t beginTime,
                                 int64_t endTime) {
    if (!info) return;
    info->nMediaType = media;
    info->nAction = action;
    info->nChannel = channel;
    info->nStreamType = stream;
    info->nByTime = extra;
    info->nReserved = 0;
    // Only a null name gives the placeholder; an empty one is copied as it stands.
    const char* name = fileName ? fileName : kPlaceholderFile;
    StrCopyN(info->szFileName, name, sizeof(info->szFileName));
    // Each time is replaced on its own, so a valid begin time is kept even when the end time is 0.
    info->nStartTime = beginTime > 0 ? beginTime : DefaultMediaTime();
    info->nEndTime = endTime > 0 ? endTime : DefaultMediaTime();
}
