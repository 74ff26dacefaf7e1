// The device picture search and download service behind the device picture
// screen: one process-wide object that searches the pictures a device keeps
// for a day (at most 64 per answer), keeps them in three lists (all, kind 1
// "[M]", kind 0 "[H]"), downloads a chosen picture to a local file, and
// fetches compressed thumbnails of the shown rows one at a time into
// Documents/PressImage. It is a result receiver of its own and reports
// through notifications ("SearchPictongzhi", "startloading", "downloading",
// "completedownload", "downloadFailed") and its delegate.
//
// Every request goes to the device the picture screen names
// (setDeviceMac); errors show on the error display of that screen's launch
// and new pictures are marked in its marks (setContext). Requests go out
// on the main thread (a call from another thread is carried there). The
// thumbnail queue is guarded by its own lock; everything else belongs to
// the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/files/RecordInfo.h"
#include "sdk/api/KivSDK.h"
#include "sdk/runtime/XThreadSafety.h"

// Told when a thumbnail file is on disk.
class DownloadPressPicDelegate {
public:
    virtual ~DownloadPressPicDelegate() = default;
    virtual void getPressImageFromDisk(const std::string& path) = 0;
};

class AppContext;

using RecordPtr = std::shared_ptr<RecordInfo>;
using RecordList = std::vector<RecordPtr>;
// Empty until the first search, then exactly three lists.
using PictureLists = std::vector<RecordList>;
using DownloadQueue = std::vector<DownLoadInfo>;

// Notification names of the service.
namespace PictureNotes {
inline constexpr const char* kSearch = "SearchPictongzhi";
inline constexpr const char* kStart = "startloading";
inline constexpr const char* kProgress = "downloading";
inline constexpr const char* kComplete = "completedownload";
inline constexpr const char* kFailed = "downloadFailed";
}  // namespace PictureNotes

// The rules of picture records and their local files.
namespace PictureFiles {
// The kind of a device file name: "[H]" 0, else "[A]" 2, else "[M]" 1, else 3.
int KindOfName(const std::string& name);
// The records of a search answer: |count| records of 200 bytes, read as far
// as |len| holds whole records, each with |channel|, |fileType| and its kind.
std::vector<RecordInfo> FromFileData(const void* data, size_t len, int count, int channel, int fileType);
// "%02d:%02d:%02d" of a time's hour, minute and second.
std::string TimeText(const SDK_SYSTEM_TIME& t);
// Two digits as the local names write them: "%d" above 9, else "0%d".
std::string TwoDigits(int v);
// |s| as one path component: every "/" and NUL, and every "..", become "_".
std::string SafeComponent(const std::string& s);
// The character two places before the last "." of a device file name
// (made a safe path component); "_" when there is none.
std::string MarkOfName(const std::string& name);
// "<serial><Y-MM-DD> <HH_MM_SS>[<mark>].jpg" of a picture's begin time.
std::string LocalName(const std::string& serial, const RecordInfo& r);
// The compressed-thumbnail request for a device file.
std::string ThumbnailRequest(const std::string& fileName);
// The list of PictureLists a display mode shows: 1 gives 0, 0 gives 1, 2
// gives 2, any other -1.
int ListOfMode(int mode);
// The download record of a picture.
D264_AVI_FILE_DATA FileDataOf(const RecordInfo& r);
}  // namespace PictureFiles

class DownloadAndSearch : public CKivResultReceiver {
public:
    static constexpr int kSearchMax = 64;
    static constexpr int kSearchTimeoutMs = 10000;
    static constexpr int kThumbnailResultSize = 30000;
    static constexpr int kThumbnailTimeoutMs = 2000;
    static constexpr int kThumbnailQueueLimit = 10;
    // The request text's buffer, its NUL included: a longer text is not sent.
    static constexpr size_t kThumbnailRequestBuffer = 512;
    static constexpr int64_t kNoMoreMs = 1500;
    static constexpr int64_t kCompleteDelayMs = 200;
    // A thumbnail not answered by then is skipped (the device layer sends
    // nothing for a failed one).
    static constexpr int64_t kThumbnailGiveUpMs = 5000;

    // The shared instance, made once (thread-safe) on first use and kept
    // for the life of the process.
    static DownloadAndSearch& getInstance();

    void setDelegate(std::weak_ptr<DownloadPressPicDelegate> d) { delegate_ = std::move(d); }
    // The launch of the screen that uses the service, kept weakly: the
    // service outlives launches.
    void setContext(std::weak_ptr<AppContext> context) { context_ = std::move(context); }
    // The device every later request goes to.
    void setDeviceMac(std::string serial) { deviceMac_ = std::move(serial); }
    const std::string& deviceMac() const { return deviceMac_; }
    void setMyDisMedel(int mode) { myDisMedel_ = mode; }
    int myDisMedel() const { return myDisMedel_; }
    void setIfPullToRefresh(bool on) { ifPullToRefresh_ = on; }
    bool ifPullToRefresh() const { return ifPullToRefresh_; }
    float pos() const { return pos_; }

    // Asks the device for at most 64 pictures matching |find| (10 s) behind
    // a dimming progress indicator; the answer rebuilds the lists.
    void searchimage(const D264_AVI_FINDINFO& find);
    // Starts the download of |file| into |path| for the shown row
    // |currentpath|; returns the download's handle (0 when none started).
    int64_t downloadimage(const D264_AVI_FILE_DATA& file, const std::string& path, int currentpath);
    // The handle of the running download (0 when none).
    int64_t downloadHandle() const { return downloadHandle_; }
    // Forgets the running download after the screen stopped it.
    void forgetDownload() { downloadHandle_ = 0; }
    // Queues the thumbnails of rows [first, first + count) of the shown
    // list and fetches the queue's head.
    void downloadthunbnail(long first, int count);
    // Tells the device to drop its waiting thumbnail requests (5134).
    void stopDownload();
    // The stored thumbnail of a record; "" when there is none.
    std::string superViewControllerResh(const RecordInfo& r) const;

    // Documents/picture.plist.
    static std::string pictureFilePath();
    // Documents/PressImage, created when missing.
    static std::string getPressPath();
    // The thumbnail file of a picture.
    static std::string getCaptureImagePath(const RecordInfo& r);

    // ---- the lists (main thread) ----
    // The picture lists, shared with the screen that shows them.
    const std::shared_ptr<PictureLists>& pictureLists() const { return picturearray; }
    // The screen's download queue, the running entry first.
    void set_dLoadIndexArray(std::shared_ptr<DownloadQueue> q) { _dLoadIndexArray = std::move(q); }
    // The finished downloads' entries.
    const DownloadQueue& alreadyDownloaded() const { return _alreadyDownloadArray; }
    // Empties the download queue and the finished entries (another day).
    void forgetDownloads() {
        _alreadyDownloadArray.clear();
        _dLoadIndexArray->clear();
    }
    // The shown list (null when the mode names none or no search answered).
    RecordList* shownList();
    // The thumbnail queue, copied under its lock.
    RecordList pressPicArray() const;
    void clearPressPicArray();

    int Handle() const { return hWnd_; }
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    DownloadAndSearch();
    void OnSearch(SWndMsg* msg);
    void OnDownloadStart(SWndMsg* msg);
    void OnDownloadProgress(SWndMsg* msg);
    void OnDownloadComplete(SWndMsg* msg);
    void OnThumbnail(SWndMsg* msg);
    // A download that failed: the error, its head dropped, "downloadFailed".
    void DownloadFailed(int code);
    // Fetches the queue's head; stored thumbnails on the way are dropped
    // from the queue and collected in |stored| (reported after the lock).
    void startDownloadPressImage(std::vector<std::string>* stored) XREQUIRES(pressLock_);
    void startQueue();
    void continueDownloadPressPic();
    // Skips the head when request |generation| is still unanswered.
    void giveUpThumbnail(uint64_t generation);
    void superViewControllerReshNotification(const std::string& path);
    // The context set, else (none set, or its launch ended) the running one.
    std::shared_ptr<AppContext> Launch() const;

    std::shared_ptr<PictureLists> picturearray = std::make_shared<PictureLists>();
    std::shared_ptr<DownloadQueue> _dLoadIndexArray = std::make_shared<DownloadQueue>();
    DownloadQueue _alreadyDownloadArray;
    int hWnd_ = 0;
    std::string deviceMac_;
    int _selectedChannelNo = 0;
    int _selectedFileType = 0;
    std::string h264NamePath;
    int currentPath = 0;
    bool ifPullToRefresh_ = false;
    float pos_ = 0;
    int myDisMedel_ = 1;
    int64_t downloadHandle_ = 0;
    std::weak_ptr<DownloadPressPicDelegate> delegate_;
    std::weak_ptr<AppContext> context_;
    mutable XMutex pressLock_;
    RecordList pressPicArray_ XGUARDED_BY(pressLock_);
    uint64_t pressGeneration_ XGUARDED_BY(pressLock_) = 0;  // of the request out
    std::string pressPending_ XGUARDED_BY(pressLock_);      // its file; "" when none is out
};
