/*
 * Keeps one day of recordings in step with a time ruler: the day and a pending seek become search
 * and play requests, and the answers to a search become the slots the ruler draws. SetSlots must
 * have run before a play request can move the cursor to a recording, and AttachRuler before
 * anything is drawn. The slots live in one vector that the ruler is also given. Cursor movements
 * pass through Measure, which picks the slots around the cursor, and then through Draw.
 */
#include "app/playback/DayPlayback.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

DayPlayback::DayPlayback(AppContext& context) : context_(context) {}

// ---- the day ----

void DayPlayback::StartOn(time_t now) {
    struct tm lt {};
    localtime_r(&now, &lt);
    day_ = {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
    seek_ = {};
}

time_t DayPlayback::Midnight() const {
    return RecordSlots::LocalMidnight(day_.year, day_.month, day_.day);
}

std::string DayPlayback::FirstTitle() const {
    char date[16];
    // Zero padded, unlike ChosenTitle: 5 March is "03-05" here and "3-5" there.
    snprintf(date, sizeof date, "%02d-%02d", day_.month, day_.day);
    return date;
}

std::string DayPlayback::ChosenTitle() const {
    char date[24];
    snprintf(date, sizeof date, "%i-%i", day_.month, day_.day);
    return date;
}

void DayPlayback::Choose(int year, int month, int day) {
    // A seek already pending stays pending, but with second 0 the next request starts at midnight
    // either way.
    seek_.second = 0;
    day_ = {year, month, day};
}

bool DayPlayback::ChooseRecord(int second, const std::string& dayText) {
    int y = 0, m = 0, d = 0;
    // Parsing into locals leaves the day and the seek untouched when the text holds no date.
    if (!RecordSlots::ParseDayText(dayText, &y, &m, &d)) return false;
    day_ = {y, m, d};
    SeekTo(second);
    return true;
}

// ---- seek ----

void DayPlayback::SeekTo(int second) {
    // The last second allowed is 86399, 23:59:59, so the hour in the request never reaches 24.
    seek_.second = std::clamp(second, 0, kSecondsPerDay - 1);
    seek_.pending = true;
}

D264_AVI_FINDINFO DayPlayback::TakePlayRequest(int channel, int streamType) {
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = channel;
    find.nFileType = 0;
    find.StreamType = streamType;
    find.startTime = {day_.year, day_.month, day_.day, 0, 0, 0};
    if (seek_.pending) {
        // Second 3725 becomes 01:02:05.
        find.startTime.dwHour = seek_.second / 3600;
        find.startTime.dwMinute = seek_.second % 3600 / 60;
        find.startTime.dwSecond = seek_.second % 60;
    }
    find.endTime = {day_.year, day_.month, day_.day, 23, 59, 59};
    // Read before the flag is cleared below; afterwards the seek would look like a start from
    // midnight.
    const int from = seek_.pending ? seek_.second : 0;
    seek_.pending = false;
    // Until the first progress report the ruler shows where the played
    // span begins, not the last recording of the day.
    const int begins = FirstRecordedSecondFrom(from);
    if (begins >= 0 && ruler_) {
        at_.cursor = static_cast<float>(begins);
        ShowCursor();
        ShowTime(begins);
    }
    return find;
}

int DayPlayback::RecordingsStream() const {
    return context_.Marks().getLoginDeviceType() == DeviceKind::kSportsCamera ? 1 : 0;
}

int DayPlayback::FirstRecordedSecondFrom(int second) const {
    // Returns at the first match, so the slots must be in time order. With a recorded slot from
    // 600 to 659, second 630 gives 630 and second 100 gives 600. Slots of type 0 hold no recording
    // and are passed over.
    for (const VIDEO_CONTENT& slot : *slots_)
        if (slot.type != 0 && slot.end >= second) return std::max(second, static_cast<int>(slot.start));
    return -1;
}

void DayPlayback::SendDaySearch(int msgHandle, const PlaybackSource& source, int lowStream,
                                int timeoutMs) const {
    // A play model other than 0 searches the cloud, where |lowStream| and |timeoutMs| play no
    // part.
    if (source.playModel != 0) {
        const std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
        KIV_CloudSearchMediaByDay(msgHandle, serial.c_str(), 0, source.mediaType,
                                  static_cast<int>(Midnight()), 0);
    } else {
        SDK_SearchByTime find =
            RecordSlots::DaySearchRecord(source.channelNum, day_.year, day_.month, day_.day);
        find.LowStreamType = lowStream;
        KIV_DevFindFileByTime(msgHandle, source.devID.c_str(), &find, timeoutMs, 0);
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Searching2"), HudMask::Black);
}

bool DayPlayback::TakeDayMap(const SWndMsg& msg, int channel) {
    ProgressHud::Shared().Dismiss();
    if (msg.param1 < 0) {
        context_.Errors().ShowNError(msg.param1, msg.szStr, GUI::GUI_TS("Video_Not_Found"));
        return false;
    }
    // Without a message object the length passed on is 0.
    const XData* data = msg.msg ? msg.msg->Data() : nullptr;
    SetSlots(RecordSlots::SlotsFromDayMap(msg.pObject, data ? data->m_nLen : 0, channel));
    return true;
}

void DayPlayback::TakeCloudDay(const SWndMsg& msg, int64_t noItemsMs, const std::function<void()>& buildRuler,
                               const std::function<void()>& play) {
    if (msg.param1 < 0) {
        context_.Errors().ShowNError(msg.param1, msg.szStr, GUI::GUI_TS("Not_Found"));
        return;
    }
    const XData* data = msg.msg ? msg.msg->Data() : nullptr;
    const int count = msg.param2;
    // The slots are replaced even when the count is 0, so the ruler does not keep those of the day
    // before.
    SetSlots(RecordSlots::SlotsFromCloud(msg.pObject, data ? data->m_nLen : 0, count, Midnight()));
    if (count >= 1) {
        // The ruler has to exist before ShowCursor, which draws nothing without one.
        buildRuler();
        ShowCursor();
        play();
        ProgressHud::Shared().Dismiss();
    } else {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Video_Not_Found"), noItemsMs);
    }
}

// ---- the ruler ----

double DayPlayback::PointsPerSecond(int unit) {
    // An eighth of the width stands for an hour at unit 0 and for 20 minutes at unit 1. At a width
    // of 320 that is 960 or 2880 points a day, or 90 or 30 seconds per point.
    return kScreenWidth / 8 * (unit == 0 ? 24 : 72) / 86400.0;
}

bool DayPlayback::IsRulerTouch(Point p) {
    return p.y >= 0.8 * kScreenWidth + 64;
}

void DayPlayback::AttachRuler(std::shared_ptr<MyProgressView> ruler, std::shared_ptr<Label> time) {
    ruler_ = std::move(ruler);
    time_ = std::move(time);
    // The ruler gets the shared vector itself. SetSlots assigns into that vector instead of
    // replacing the pointer, so the two keep referring to the same slots.
    if (ruler_) ruler_->setDataArray(slots_);
}

void DayPlayback::Measure(int unit, float x) {
    if (slots_->empty() || (unit != 0 && unit != 1)) return;
    const auto& slots = *slots_;
    const int last = static_cast<int>(slots.size()) - 1;
    // A time in a gap between slots matches nothing and keeps the previous middle slot. That index
    // may come from a day with more slots, hence the clamp below.
    for (int i = 0; i <= last; ++i)
        if (slots[static_cast<size_t>(i)].start <= x && x <= slots[static_cast<size_t>(i)].end) {
            at_.middle = static_cast<float>(i);
            break;
        }
    const int middle = std::clamp(static_cast<int>(at_.middle), 0, last);
    const double p = PointsPerSecond(unit), half = kScreenWidth / 2;
    at_.left = 0;
    // Stops at the first slot that lies wholly beyond the left edge, so the drawn range reaches
    // past the screen; slot 0 serves when none does. At width 320 and unit 1, half a screen is 160
    // points, or 4800 seconds. The loop for the right side mirrors this.
    for (int n = middle; n >= 0; --n)
        if ((x - slots[static_cast<size_t>(n)].end) * p > half) {
            at_.left = n;
            break;
        }
    at_.right = last;
    for (int i = middle; i <= last; ++i)
        if ((slots[static_cast<size_t>(i)].start - x) * p > half) {
            at_.right = i;
            break;
        }
}

void DayPlayback::Draw(int second) {
    if (!ruler_) return;
    ruler_->refreshViewWithDataFrom(at_.left, at_.right, static_cast<int>(at_.middle), second, at_.unit);
}

void DayPlayback::ShowCursor() {
    Measure(at_.unit, at_.cursor);
    Draw(static_cast<int>(at_.cursor));
    if (ruler_) ruler_->SetNeedsDisplay();
}

void DayPlayback::PlaceCursor(int second) {
    at_.cursor = static_cast<float>(second);
    Measure(at_.unit, at_.cursor);
}

void DayPlayback::DragBy(double dx) {
    // Seconds per point are whole numbers at both scales (90 and 30 on
    // the phone's width).
    at_.cursor -= static_cast<float>(dx * (86400.0 / (kScreenWidth / 8 * (at_.unit == 0 ? 24 : 72))));
    const float day = kSecondsPerDay;
    // The cursor may rest on 86400, the end of the day; SeekTo brings such a value back to 86399.
    at_.cursor = std::clamp(at_.cursor, 0.0f, day);
    Measure(at_.unit, at_.cursor);
    Draw(static_cast<int>(at_.cursor));
    ShowTime(static_cast<int>(at_.cursor));
}

void DayPlayback::ShowTime(int second) {
    if (time_) time_->SetText(RecordSlots::SecondString(second));
}

int DayPlayback::ShownSecond() const {
    const std::string text = time_ ? time_->Text() : std::string();
    int h = 0, m = 0, s = 0;
    // Reads two digits at positions 0, 3 and 6, so "01:02:05" gives 3725. A missing, short or
    // unreadable label falls back to the cursor.
    if (text.size() >= 8 && sscanf(text.substr(0, 2).c_str(), "%d", &h) == 1 &&
        sscanf(text.substr(3, 2).c_str(), "%d", &m) == 1 && sscanf(text.substr(6, 2).c_str(), "%d", &s) == 1)
        return h * 3600 + m * 60 + s;
    return static_cast<int>(at_.cursor);
}

// ---- choosing ----

std::shared_ptr<CalendarViewController> DayPlayback::MakeCalendar(
    std::shared_ptr<CalenderControllerDelegate> delegate, int cloudType, std::function<void(bool)> needPlay) {
    return std::make_shared<CalendarViewController>(cloudType, std::move(needPlay), std::move(delegate));
}

std::shared_ptr<DownLoadController> DayPlayback::MakeRecordList(
    const PlaybackSource& source, std::function<void(int, const std::string&)> chosen) {
    return std::make_shared<DownLoadController>(source.devID, source.channelNum, std::move(chosen));
}
