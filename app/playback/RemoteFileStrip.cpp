/*
 * Collects a day's record files page by page and keeps the thumbnail strip in step with them.
 * Search sends the first request, and OnFileList adds each answer to files_ and either asks for
 * the next page or copies the list to shown_ for the strip. Fetch takes its indices from shown_,
 * while Covers and Follow work on files_. Thumbnails are requested for the first files and again
 * wherever the strip settles; OnPicture refreshes a row once its picture is there.
 */
#include "app/playback/RemoteFileStrip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/shell/common/AppContext.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Image.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

int SecondOf(const SDK_SYSTEM_TIME& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

time_t LocalSeconds(const SDK_SYSTEM_TIME& t) {
    struct tm lt {};
    lt.tm_year = t.year - 1900;
    lt.tm_mon = t.month - 1;
    lt.tm_mday = t.day;
    lt.tm_hour = t.hour;
    lt.tm_min = t.minute;
    lt.tm_sec = t.second;
    // A negative value lets mktime find out itself whether summer time applies on that date.
    lt.tm_isdst = -1;
    return mktime(&lt);
}

SDK_SYSTEM_TIME FromLocalSeconds(time_t s) {
    struct tm lt {};
    localtime_r(&s, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_wday, lt.tm_hour, lt.tm_min, lt.tm_sec, 0};
}

}  // namespace

RemoteFileStrip::RemoteFileStrip(AppContext& context, std::string devID, int channel,
                                 std::function<int()> msgHandle)
    : context_(context), devID_(std::move(devID)), channel_(channel), msg_(std::move(msgHandle)) {}

void RemoteFileStrip::Build(std::weak_ptr<void> owner, platform::View& parent, Rect frame, Hooks hooks) {
    // A second call would add another strip to the parent, so the first one stays.
    if (view_) return;
    RemoteThumbnail::Callbacks callbacks;
    callbacks.scrollBegan = [began = hooks.scrollBegan](int, int) {
        if (began) began();
    };
    callbacks.settled = [this, owner, settled = hooks.settled](int start, int first, int count) {
        // The callback holds a bare this, which is valid only while the owner lives; the check
        // must come before any member is touched.
        if (owner.expired()) return;
        scrollSecond_ = start;
        // With first 3 and count 5 the files 3 to 7 are requested, each with a window of 7. Fetch
        // drops indices outside the list.
        for (int i = 0; i < count; ++i) Fetch(first + i, count + 2);
        if (settled) settled(start);
    };
    callbacks.tapped = hooks.tapped;
    callbacks.play = hooks.play;
    view_ = RemoteThumbnail::initWithFrame(frame, std::move(callbacks));
    parent.AddSubview(view_);
}

void RemoteFileStrip::Clear() {
    shown_.reset();
    // A new list object replaces the old one, which is left unchanged for anyone still holding it.
    files_ = std::make_shared<ThumbnailList>();
    if (view_) view_->setFileArrayData(nullptr);
    scrollSecond_ = 0;
    showIndex_ = 0;
}

void RemoteFileStrip::Search(const DayPlayback::Day& day) {
    SearchFrom({day.year, day.month, day.day, 0, 0, 0, 0, 0}, day);
}

void RemoteFileStrip::SearchFrom(const SDK_SYSTEM_TIME& t, const DayPlayback::Day& day) {
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = channel_;
    if (context_.Marks().getLoginDeviceType() == DeviceKind::kSportsCamera) {
        find.nFileType = 0;
        find.StreamType = 1;
    } else {
        find.nFileType = 10;
    }
    find.startTime = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    find.endTime = {day.year, day.month, day.day, 23, 59, 59};
    // The window starts at this page's own start, not at midnight, so OnFileList checks the last
    // file against what was just searched.
    searchBegin_ = LocalSeconds(t);
    // The 0 after the day is the weekday field, which LocalSeconds ignores; the hour comes after
    // it.
    searchEnd_ = LocalSeconds({day.year, day.month, day.day, 0, 23, 59, 59, 0});
    KIV_DevFindFile(msg_(), devID_.c_str(), &find, kFilePage, kFileTimeoutMs, 0);
}

void RemoteFileStrip::OnFileList(const DayPlayback::Day& day, const SWndMsg& msg) {
    const XData* data = msg.msg ? msg.msg->Data() : nullptr;
    const size_t len = msg.pObject && data ? data->m_nLen : 0;
    // The count in the message is capped by the bytes that came with it: 64 announced with room
    // for 10 reads 10. Without an object or data the length is 0 and nothing is read.
    const size_t count = std::min(static_cast<size_t>(msg.param1), len / sizeof(D264_AVI_FILE_DATA));
    D264_AVI_FILE_DATA lastRecord{};
    for (size_t i = 0; i < count; ++i) {
        D264_AVI_FILE_DATA f;
        memcpy(&f, msg.pObject + i * sizeof f, sizeof f);
        // Taken before the size check, so paging goes on from the page's true last record even if
        // that one is empty and left out of the list.
        lastRecord = f;
        if (f.size < 1) continue;
        auto r = std::make_shared<RecordInfo>();
        r->channelNo = 0;
        r->fileType = 0;
        r->fileName = DevFieldText(f.sFileName);
        r->fileSize = f.size;
        r->timeBegin = f.stBeginTime;
        r->timeEnd = f.stEndTime;
        auto info = std::make_shared<ThumbnailInfo>();
        info->picName = r->fileName;
        info->startTime = SecondOf(f.stBeginTime);
        info->recordInfo = r;
        files_->push_back(info);
    }
    // Only a full page can have a successor. If its last file ends at 10:15:00, the next search
    // starts at 10:15:01. Requiring begin before end, and one of them inside the window, makes
    // each search start later than the one before, so the paging cannot circle on the same page.
    if (msg.param1 == kFilePage && count == static_cast<size_t>(kFilePage)) {
        const int64_t b = LocalSeconds(lastRecord.stBeginTime), e = LocalSeconds(lastRecord.stEndTime);
        auto within = [this](int64_t x) { return x >= searchBegin_ && x <= searchEnd_; };
        if (b < e && (within(b) || within(e))) {
            SearchFrom(FromLocalSeconds(static_cast<time_t>(e + 1)), day);
            return;
        }
    }
    // Beyond the limit the strip keeps the list it had, and no thumbnails are requested.
    if (files_->size() > kStripMaxFiles) return;
    // The strip gets its own copy of the list, so later changes to files_ do not shift its rows;
    // the entries themselves are shared.
    shown_ = std::make_shared<ThumbnailList>(*files_);
    if (view_) view_->setFileArrayData(shown_);
    const int n = std::min(static_cast<int>(files_->size()), 10);
    for (int i = 0; i < n; ++i) Fetch(i, 10);
}

std::string RemoteFileStrip::ThumbRequest(const std::string& picName) {
    std::string name;
    for (unsigned char c : picName) {
        if (c == '"' || c == '\\') {
            name += '\\';
            name += static_cast<char>(c);
        } else if (c < 0x20) {
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            name += u;
        } else {
            name += static_cast<char>(c);
        }
    }
    std::string text =
        "{\"Name\" : \"OPCompressPic\", \"OPCompressPic\": {\"Width\" : 700,\"Height\" :486,  \"IsGeo\" :1, "
        "\"PicName\" :\"" +
        name + "\"},\"SessionID\" : \"0x00000002\"}";
    if (text.size() > kThumbRequestMax) return {};
    return text;
}

void RemoteFileStrip::Fetch(int index, int count) {
    if (index < 0 || !shown_ || index >= static_cast<int>(shown_->size())) return;
    const auto& info = (*shown_)[size_t(index)];
    if (!info) return;
    const std::string path = RemoteThumbnail::getCaptureImagePath(info->recordInfo.get());
    // The cached file must also decode: a picture that was cut short is requested again rather
    // than taken as present.
    if (auto bytes = ReadFile(path); bytes && DecodeImage(*bytes)) return;
    const std::string request = ThumbRequest(info->picName);
    if (request.empty()) {
        AppLog("thumbnail request too long: " + info->picName);
        return;
    }
    // The row index travels as the last argument; the screen reads it back from the answer's seq
    // and passes it to OnPicture.
    KIV_DevSearchPic(msg_(), devID_.c_str(), DEVPTL_COMPRESS_PIC_REQ, kThumbBuffer, kThumbTimeoutMs,
                     request.c_str(), static_cast<int>(request.size()), count, -1, path.c_str(), index);
}

void RemoteFileStrip::OnPicture(int index) {
    if (view_) view_->refreshPictureAtIndexRow(index);
}

int RemoteFileStrip::SelectedIndex() const {
    return view_ ? view_->getSelectedIndex() : showIndex_;
}

void RemoteFileStrip::ShowPlayButton(int index, bool show) {
    if (view_) view_->setButtonStatueAtIndex(index, show);
}

void RemoteFileStrip::MoveToSecond(int s) {
    if (!view_) return;
    // Index 0 also stands for no match. With starts at 0, 600 and 1200, second 700 moves the strip
    // to index 2 and second 1300 to index 0.
    int index = 0;
    const auto& list = view_->Entries();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->startTime >= s) {
            index = static_cast<int>(i);
            break;
        }
    view_->changePicPoint(index);
}

bool RemoteFileStrip::Covers(int i, int t) const {
    const auto& list = *files_;
    const int n = static_cast<int>(list.size());
    // An index outside the list counts as covering, so Follow leaves showIndex_ alone when there
    // are no files.
    if (i < 0 || i >= n) return true;
    if (t < list[size_t(i)]->startTime) return false;
    // A file covers up to the start of the next one, gaps included. With starts at 0, 600 and
    // 1200, second 700 belongs to index 1 even if that file ended at 650; the last file has no
    // upper limit.
    if (i + 1 < n && t >= list[size_t(i + 1)]->startTime) return false;
    if (i >= 2 && !(list[size_t(i - 1)]->startTime < t)) return false;
    return true;
}

void RemoteFileStrip::Follow(int second) {
    // The search runs only when playback has left the shown file. If no file covers the second, as
    // before the first start, showIndex_ stays as it was.
    if (!Covers(showIndex_, second))
        for (int i = 0; i < static_cast<int>(files_->size()); ++i)
            if (Covers(i, second)) {
                showIndex_ = i;
                if (view_) view_->changePicPoint(i);
                break;
            }
    if (view_) view_->changePicPoint(showIndex_);
}
