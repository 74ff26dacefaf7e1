/*
 * Runs three kinds of request against one device: picture searches, one full download at a time,
 * and a queue of thumbnails. Requests carry this object's receiver handle, and their answers come
 * back through OnKivSDKResult, which hands each to its handler. A search answer rebuilds the
 * lists. A download is followed by its handle from start to completion, and clearing that handle
 * cuts off its later results. Thumbnails advance one head at a time, moved on by an answer or by a
 * timer, and the thumbnail lock is released before the delegate is called.
 */
#include "app/files/DownloadAndSearch.h"

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/channel/MovieModal.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

// ---- picture records and their files ----

namespace PictureFiles {

// The order of the tests decides for a name with several tags: "x[A][M].jpg" gives 2, because
// "[A]" is looked for before "[M]".
int KindOfName(const std::string& name) {
    if (name.find("[H]") != std::string::npos) return 0;
    if (name.find("[A]") != std::string::npos) return 2;
    if (name.find("[M]") != std::string::npos) return 1;
    return 3;
}

std::vector<RecordInfo> FromFileData(const void* data, size_t len, int count, int channel, int fileType) {
    std::vector<RecordInfo> out;
    if (!data || count <= 0) return out;
    // The smaller of the two limits wins, so a count larger than the buffer cannot read past its
    // end. With 200-byte records, a count of 3 and 500 bytes give 500 / 200 = 2 records.
    const size_t whole = std::min(static_cast<size_t>(count), len / sizeof(D264_AVI_FILE_DATA));
    out.reserve(whole);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < whole; ++i) {
        D264_AVI_FILE_DATA f;
        // Copied out rather than cast in place, since the answer's bytes need not be aligned for
        // the struct.
        memcpy(&f, bytes + i * sizeof f, sizeof f);
        RecordInfo r;
        r.channelNo = channel;
        r.fileType = fileType;
        r.fileName = DevFieldText(f.sFileName);
        r.fileSize = f.size;
        r.timeBegin = f.stBeginTime;
        r.timeEnd = f.stEndTime;
        r.myImgType = KindOfName(r.fileName);
        out.push_back(std::move(r));
    }
    return out;
}

std::string TimeText(const SDK_SYSTEM_TIME& t) {
    char b[48];
    snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return b;
}

std::string TwoDigits(int v) {
    return v > 9 ? std::to_string(v) : "0" + std::to_string(v);
}

// Works from left to right and takes ".." as a pair, while a single dot stays. "a/../b" becomes
// "a___b", and "..." becomes "_." because the third dot has no partner left.
std::string SafeComponent(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' || s[i] == '\0') {
            out += '_';
        } else if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '.') {
            out += '_';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string MarkOfName(const std::string& name) {
    const size_t dot = name.rfind('.');
    // The second test keeps dot - 2 from wrapping below zero. In "x[M].jpg" the dot is at 4, so
    // the mark is the character at 2, "M".
    if (dot == std::string::npos || dot < 2) return "_";
    const unsigned char c = static_cast<unsigned char>(name[dot - 2]);
    // One byte of a longer character names nothing by itself.
    if (c >= 0x80) return "_";
    return SafeComponent(std::string(1, static_cast<char>(c)));
}

// Only the serial and the mark are free text, and both pass through SafeComponent; the rest is
// numbers. A picture begun at 7:08:09 with mark M ends in "07_08_09[M].jpg".
std::string LocalName(const std::string& serial, const RecordInfo& r) {
    const SDK_SYSTEM_TIME& t = r.timeBegin;
    const std::string date = std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day);
    const std::string time = TwoDigits(t.hour) + "_" + TwoDigits(t.minute) + "_" + TwoDigits(t.second);
    return SafeComponent(serial) + date + " " + time + "[" + MarkOfName(r.fileName) + "].jpg";
}

std::string ThumbnailRequest(const std::string& fileName) {
    // The device's name goes in as a JSON string, whatever it holds.
    char* quoted = nullptr;
    {
        cJSON* s = cJSON_CreateString(fileName.c_str());
        // Printing adds the quotes and escapes quotes and backslashes inside the name, so the name
        // cannot end its string early and change the request. The text is a buffer of its own,
        // which outlives the cJSON item and is freed below.
        quoted = cJSON_PrintUnformatted(s);
        cJSON_Delete(s);
    }
    std::string out =
        R"({"Name" : "OPCompressPic", "OPCompressPic": {"Width" : 700,"Height" :486,  "IsGeo" :1, "PicName" :)";
    out += quoted ? quoted : "\"\"";
    out += R"(},"SessionID" : "0x00000002"})";
    cJSON_free(quoted);
    return out;
}

// Modes and list positions are crossed for 0 and 1: mode 1, the initial one, shows the full list
// at 0, while mode 0 shows the kind 1 list at 1. The -1 makes shownList return null.
int ListOfMode(int mode) {
    switch (mode) {
        case 1:
            return 0;
        case 0:
            return 1;
        case 2:
            return 2;
        default:
            return -1;
    }
}

D264_AVI_FILE_DATA FileDataOf(const RecordInfo& r) {
    D264_AVI_FILE_DATA f;
    // Zeroed first, so that fields a RecordInfo does not supply go out as zero. A name longer than
    // the field is cut and still ends in NUL.
    memset(&f, 0, sizeof f);
    f.ch = r.channelNo;
    f.size = r.fileSize;
    snprintf(f.sFileName, sizeof f.sFileName, "%s", r.fileName.c_str());
    f.stBeginTime = r.timeBegin;
    f.stEndTime = r.timeEnd;
    return f;
}

}  // namespace PictureFiles

// ---- the service ----

DownloadAndSearch& DownloadAndSearch::getInstance() {
    // Made once under the language's own guard; kept for the whole process
    // (its receiver handle is never given up).
    static DownloadAndSearch* instance = new DownloadAndSearch();
    return *instance;
}

// The receiver handle must exist before the first request, because searches, downloads and
// thumbnail requests name it as the place for their results.
DownloadAndSearch::DownloadAndSearch() {
    hWnd_ = KIV_RegWnd(this);
    getPressPath();
}

std::shared_ptr<AppContext> DownloadAndSearch::Launch() const {
    std::shared_ptr<AppContext> context = context_.lock();
    // The service outlives screens and launches: an answer that comes with
    // no screen's launch alive goes to the running one.
    return context ? context : AppContext::Running();
}

std::string DownloadAndSearch::pictureFilePath() {
    return Sandbox::Current().Documents() + "/picture.plist";
}

std::string DownloadAndSearch::getPressPath() {
    const std::string path = Sandbox::Current().Documents() + "/PressImage";
    MakeDirs(path, 0755);
    return path;
}

// The path also identifies a thumbnail request: it is kept in pressPending_ and compared with the
// path in the answer, so both sides must be built here.
std::string DownloadAndSearch::getCaptureImagePath(const RecordInfo& r) {
    return getPressPath() + "/" + PictureFiles::TimeText(r.timeBegin) + "Press.jpg";
}

std::string DownloadAndSearch::superViewControllerResh(const RecordInfo& r) const {
    const std::string path = getCaptureImagePath(r);
    struct stat st {};
    // A directory or a file of zero bytes counts as no thumbnail.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? path : std::string();
}

// The pointer leads into the current lists. OnSearch replaces them as a whole, so it must not be
// kept across a search.
RecordList* DownloadAndSearch::shownList() {
    const int i = PictureFiles::ListOfMode(myDisMedel_);
    if (i < 0 || !picturearray || picturearray->size() < 3) return nullptr;
    return &(*picturearray)[static_cast<size_t>(i)];
}

void DownloadAndSearch::searchimage(const D264_AVI_FINDINFO& find) {
    if (!RunLoop::IsMainThread()) {
        // The lambda holds its own copy of the search data, so the caller's may be gone when the
        // main thread runs it.
        PerformOnMain([find] { getInstance().searchimage(find); }, false);
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    // Remembered for the answer: OnSearch stamps this channel and file type on the records it
    // builds.
    _selectedChannelNo = find.nChannelN0;
    _selectedFileType = find.nFileType;
    KIV_DevFindFile(hWnd_, deviceMac_.c_str(), &find, kSearchMax, kSearchTimeoutMs, 0);
}

// There is room for one download. A second call overwrites path, row and handle, and results of
// the earlier one are then dropped in OnKivSDKResult because their sender no longer matches.
int64_t DownloadAndSearch::downloadimage(const D264_AVI_FILE_DATA& file, const std::string& path,
                                         int currentpath) {
    currentPath = currentpath;
    h264NamePath = path;
    pos_ = 0;
    downloadHandle_ = KIV_DevDownloadFile(hWnd_, deviceMac_.c_str(), &file, path.c_str(), 0);
    return downloadHandle_;
}

// Only the device is told. The local queue and pressPending_ stay, so the timer of a request still
// out can move the queue on; clearPressPicArray empties the queue.
void DownloadAndSearch::stopDownload() {
    KIV_DevStopPic(hWnd_, deviceMac_.c_str(), 0);
}

// The list is a copy, but its entries are the same shared records.
RecordList DownloadAndSearch::pressPicArray() const {
    XMutexLock g(&pressLock_);
    return pressPicArray_;
}

void DownloadAndSearch::clearPressPicArray() {
    XMutexLock g(&pressLock_);
    pressPicArray_.clear();
}

void DownloadAndSearch::downloadthunbnail(long first, int count) {
    {
        XMutexLock g(&pressLock_);
        if (!picturearray || picturearray->size() < 3) return;
        // The head stays because its request may be out, and continueDownloadPressPic erases the
        // front when that ends. Without it, the erase would hit a newly queued picture.
        if (pressPicArray_.size() > 1) pressPicArray_.resize(1);
        const RecordList* list = shownList();
        for (long i = first; i < first + count; ++i) {
            // The whole range is checked, not just row i, so a bad range queues nothing at all.
            // With 10 rows, first 8 and count 3 reach 11 and return at once.
            if (!list || first < 0 || static_cast<size_t>(first + count) > list->size()) return;
            const RecordPtr& r = (*list)[static_cast<size_t>(i)];
            // Compares the shared pointers, so the head kept above is not queued a second time
            // when its row is in the range.
            if (std::find(pressPicArray_.begin(), pressPicArray_.end(), r) == pressPicArray_.end())
                pressPicArray_.push_back(r);
        }
    }
    startQueue();
}

// Paths are gathered under the lock and reported after it is released, so a delegate may call back
// into the thumbnail queue without meeting a held lock.
void DownloadAndSearch::startQueue() {
    std::vector<std::string> stored;
    {
        XMutexLock g(&pressLock_);
        startDownloadPressImage(&stored);
    }
    for (const std::string& p : stored) superViewControllerReshNotification(p);
}

// Loops until one request is sent or the queue is empty. The head of a sent request stays at the
// front until continueDownloadPressPic removes it.
void DownloadAndSearch::startDownloadPressImage(std::vector<std::string>* stored) {
    while (!pressPicArray_.empty()) {
        const RecordPtr head = pressPicArray_.front();
        const std::string path = getCaptureImagePath(*head);
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            // Already stored: reported, and the next one.
            stored->push_back(path);
            pressPicArray_.erase(pressPicArray_.begin());
            continue;
        }
        const std::string request = PictureFiles::ThumbnailRequest(head->fileName);
        // Equality is refused too, since the NUL needs a place: 511 characters pass, 512 do not.
        if (request.size() >= kThumbnailRequestBuffer) {
            // A name that does not fit the request is skipped, as a failed one.
            AppLog("picture thumbnail request too long: skipped");
            pressPicArray_.erase(pressPicArray_.begin());
            continue;
        }
        // The new number disarms timers of earlier requests. Number, pending path and timer are
        // set before sending, so an answer finds them in place.
        const uint64_t generation = ++pressGeneration_;
        pressPending_ = path;
        RunLoop::Main().PostDelayed(kThumbnailGiveUpMs,
                                    [generation] { getInstance().giveUpThumbnail(generation); });
        // OnThumbnail expects the path given here back in the answer's text.
        KIV_DevSearchPic(hWnd_, deviceMac_.c_str(), DEVPTL_COMPRESS_PIC_REQ, kThumbnailResultSize,
                         kThumbnailTimeoutMs, request.c_str(), static_cast<int>(request.size()),
                         kThumbnailQueueLimit, -1, path.c_str(), 0);
        return;
    }
}

void DownloadAndSearch::continueDownloadPressPic() {
    {
        XMutexLock g(&pressLock_);
        // Clearing the pending path first makes a second end of the same request, by answer or by
        // timer, find nothing to do. The queue may be empty here when clearPressPicArray ran while
        // the request was out.
        pressPending_.clear();
        if (pressPicArray_.empty()) return;
        pressPicArray_.erase(pressPicArray_.begin());
    }
    startQueue();
}

void DownloadAndSearch::giveUpThumbnail(uint64_t generation) {
    {
        XMutexLock g(&pressLock_);
        // If request 7 was answered and 8 is out, the timer of 7 sees 8 and stops. If nothing
        // followed 7, the empty pending path stops it.
        if (generation != pressGeneration_ || pressPending_.empty()) return;
    }
    AppLog("picture thumbnail not answered: skipped");
    continueDownloadPressPic();
}

void DownloadAndSearch::superViewControllerReshNotification(const std::string& path) {
    if (auto d = delegate_.lock()) d->getPressImageFromDisk(path);
}

// ---- results ----

void DownloadAndSearch::OnKivSDKResult(SWndMsg* msg) {
    // Download results are matched by handle here. Thumbnail answers are matched by path later, in
    // OnThumbnail.
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            OnSearch(msg);
            return;
        case EMSG_ON_DOWNLOAD_START:
        case EMSG_ON_DOWNLOAD_POS:
        case EMSG_ON_DOWNLOAD_COMPLETE:
            // Results of a download this service no longer runs are not its own.
            if (downloadHandle_ == 0 || msg->sender != downloadHandle_) return;
            if (msg->id == EMSG_ON_DOWNLOAD_START) OnDownloadStart(msg);
            if (msg->id == EMSG_ON_DOWNLOAD_POS) OnDownloadProgress(msg);
            if (msg->id == EMSG_ON_DOWNLOAD_COMPLETE) OnDownloadComplete(msg);
            return;
        case EMSG_DEV_SEARCH_PIC:
            OnThumbnail(msg);
            return;
        default:
            return;
    }
}

// The first parameter is an error code when negative and the number of pictures otherwise.
void DownloadAndSearch::OnSearch(SWndMsg* msg) {
    NotificationCenter& nc = NotificationCenter::Default();
    if (msg->param1 < 0) {
        Launch()->Errors().ShowNError(msg->param1, msg->szStr, std::nullopt);
        ifPullToRefresh_ = false;
        return;
    }
    if (msg->param1 == 0) {
        AppLog("picture search: no picture");
        // The "1" tells observers of an empty answer apart from the plain post below, which
        // follows rebuilt lists.
        nc.Post(PictureNotes::kSearch, std::string("1"));
        if (ifPullToRefresh_) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("No_more_picture"), kNoMoreMs);
            ifPullToRefresh_ = false;
        } else {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("Not found the Photo"));
        }
        return;
    }
    ProgressHud::Shared().Dismiss();
    const size_t len = msg->msg && msg->msg->Data() ? msg->msg->Data()->m_nLen : 0;
    const std::vector<RecordInfo> found =
        PictureFiles::FromFileData(msg->pObject, len, msg->param1, _selectedChannelNo, _selectedFileType);
    RecordList all;
    // A pull to refresh adds to the full list; any other search replaces it.
    if (!picturearray->empty() && ifPullToRefresh_) all = (*picturearray)[0];
    // Inserting at the front reverses the answer: A, B, C before an old X gives C, B, A, X.
    for (const RecordInfo& r : found) all.insert(all.begin(), std::make_shared<RecordInfo>(r));
    // Kinds 2 and 3 appear only in the full list. The lists share their records, so a change made
    // through one shows in the others.
    RecordList kind1, kind0;
    for (const RecordPtr& r : all) {
        if (r->myImgType == 1) kind1.push_back(r);
        if (r->myImgType == 0) kind0.push_back(r);
    }
    picturearray =
        std::make_shared<PictureLists>(PictureLists{std::move(all), std::move(kind1), std::move(kind0)});
    // The queued rows keep pointing at their pictures.
    const int added = static_cast<int>(found.size());
    for (DownLoadInfo& d : *_dLoadIndexArray) d.path += added;
    for (DownLoadInfo& d : _alreadyDownloadArray) d.path += added;
    if (downloadHandle_ != 0) currentPath += added;
    nc.Post(PictureNotes::kSearch);
}

void DownloadAndSearch::DownloadFailed(int code) {
    Launch()->Errors().ShowNError(code, "", std::string("Download failed"));
    // The stop needs the handle, so it comes before the reset. After the reset, late results of
    // this download are ignored.
    if (downloadHandle_ != 0) KIV_DevStopDownload(static_cast<int>(downloadHandle_));
    downloadHandle_ = 0;
    // The failed head goes, so that the next waiting picture can start.
    if (!_dLoadIndexArray->empty()) _dLoadIndexArray->erase(_dLoadIndexArray->begin());
    NotificationCenter::Default().Post(PictureNotes::kFailed);
}

void DownloadAndSearch::OnDownloadStart(SWndMsg* msg) {
    if (msg->param1 < 0) {
        DownloadFailed(msg->param1);
        return;
    }
    Launch()->Marks().setCaptureType(1);
    MovieModal::AppendPath(pictureFilePath(), h264NamePath);
    // With no shown list, or a row outside it, no path is set.
    if (RecordList* list = shownList();
        list && currentPath >= 0 && static_cast<size_t>(currentPath) < list->size())
        (*list)[static_cast<size_t>(currentPath)]->picPath = h264NamePath;
    NotificationCenter::Default().Post(PictureNotes::kStart);
}

void DownloadAndSearch::OnDownloadProgress(SWndMsg* msg) {
    if (msg->param1 < 0) {
        DownloadFailed(msg->param1);
        return;
    }
    // The parameters are total and done: 50 of 200 gives 0.25. A total of zero counts as finished,
    // which avoids the division. The log shows the share before it is capped at 1.
    pos_ = msg->param1 > 0 ? static_cast<float>(msg->param2) / static_cast<float>(msg->param1) : 1.0f;
    AppLog("picture download " + std::to_string(static_cast<int>(pos_ * 100)) + "%");
    if (pos_ > 1) pos_ = 1;
    NotificationCenter::Default().Post(PictureNotes::kProgress);
}

void DownloadAndSearch::OnDownloadComplete(SWndMsg* msg) {
    // A download the writer had to end is no picture on the phone.
    if (msg->param1 < 0) {
        DownloadFailed(msg->param1);
        return;
    }
    ProgressHud::Shared().Dismiss();
    downloadHandle_ = 0;
    // The entry stays at the front of the queue for the delay and moves before the post, so
    // observers find it among the finished ones. The queue is checked because forgetDownloads may
    // have emptied it meanwhile.
    RunLoop::Main().PostDelayed(kCompleteDelayMs, [] {
        DownloadAndSearch& s = getInstance();
        if (!s._dLoadIndexArray->empty()) {
            s._alreadyDownloadArray.push_back(s._dLoadIndexArray->front());
            s._dLoadIndexArray->erase(s._dLoadIndexArray->begin());
        }
        NotificationCenter::Default().Post(PictureNotes::kComplete);
    });
}

void DownloadAndSearch::OnThumbnail(SWndMsg* msg) {
    const std::string path = GUI::ToNSStr(msg->szStr);
    // The delegate hears of a late answer too, since its file is stored. A failed answer reports
    // nothing, but still moves the queue on when its path is the pending one.
    if (msg->param1 >= 0 && !path.empty()) superViewControllerReshNotification(path);
    {
        // A late answer of a head already skipped moves nothing.
        XMutexLock g(&pressLock_);
        if (pressPending_.empty() || pressPending_ != path) return;
    }
    continueDownloadPressPic();
}
