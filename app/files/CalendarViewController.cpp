/*
 * Shows the month calendar as a screen, asks the device or the cloud which days hold files and
 * turns the answers into marks. ViewDidLoad sends the first request, and for device types each
 * month change sends another through scrollViewDidEndScrollYear. Answers arrive in OnKivSDKResult,
 * which parses them with CalendarMarks, adds the days to the calendar and redraws it. The spinner
 * is shared by all these steps: it is up while an answer is awaited, so a path on which no answer
 * will come must dismiss it itself.
 */
#include "app/files/CalendarViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr int kRetOk = 100;
// Serves as the command name, as the key in the answer and as the filter in OnKivSDKResult.
// RequestText spells the same word out inside its format, so the two must change together.
constexpr const char* kCalendarName = "OPSCalendar";
constexpr size_t kCountAt = 40;
constexpr size_t kDatesAt = 44;
constexpr size_t kDateEntry = 16;
// Of the 16 bytes of an entry only the first 12 are read as text.
constexpr size_t kDateText = 12;

std::string Serial() {
    return AppShared() ? AppShared()->PushSerial() : std::string();
}

// The month a request was sent for travels as its sequence number.
int MonthSeq(int year, int month) {
    return year * 100 + month;
}

}  // namespace

namespace CalendarMarks {

std::vector<int> MaskDays(const char* json, int daysInMonth) {
    std::vector<int> days;
    const auto root = XValue::ToDictionary(json);
    if (!root || XValue::GetIntValue(root, "Ret") != kRetOk) return days;
    // Unsigned, so that testing the top bit is well defined. Bit 0 is day 1: a mask of 5 gives
    // days 1 and 3. Bits past the month's length are ignored.
    const uint32_t mask = static_cast<uint32_t>(XValue::GetIntValue2(root, kCalendarName, "Mask"));
    for (int n = 0; n < 32 && n < daysInMonth; ++n)
        if (mask & (1u << n)) days.push_back(n + 1);
    return days;
}

std::vector<std::vector<std::string>> CloudDates(const char* record, size_t length) {
    std::vector<std::vector<std::string>> out;
    if (!record || length < kDatesAt) return out;
    int32_t count = 0;
    // Copied instead of read through a cast, since the record need not be aligned for an int.
    memcpy(&count, record + kCountAt, sizeof count);
    // Whole entries that fit behind the header. A record of 76 bytes holds (76 - 44) / 16 = 2, so
    // a stated count of 5 is cut to 2; a negative count becomes 0.
    const size_t fit = (length - kDatesAt) / kDateEntry;
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    n = std::min({n, fit, static_cast<size_t>(CalendarViewController::kCloudMaxDates)});
    for (size_t i = 0; i < n; ++i) {
        const char* text = record + kDatesAt + i * kDateEntry;
        // strnlen stops at the entry's limit, so a text that fills its field without a closing
        // zero does not run on into the next one.
        const std::string date(text, strnlen(text, kDateText));
        std::vector<std::string> parts;
        size_t from = 0;
        // "2026-03-07" becomes "2026", "03", "07". A text with no dash gives one part; such
        // entries are kept here and passed over later by Calendar::Marked.
        for (;;) {
            const size_t dash = date.find('-', from);
            parts.push_back(date.substr(from, dash == std::string::npos ? std::string::npos : dash - from));
            if (dash == std::string::npos) break;
            from = dash + 1;
        }
        out.push_back(std::move(parts));
    }
    return out;
}

}  // namespace CalendarMarks

std::string CalendarViewController::RequestText(int year, int month, bool pictures) {
    char text[512];
    // The fixed words and two integers stay well below 512 bytes, so nothing is cut off.
    snprintf(text, sizeof text,
             "{ \"Name\" : \"OPSCalendar\", \"OPSCalendar\" : { \"Event\" : \"*\", \"FileType\" : \"%s\", "
             "\"Month\" : %d, \"Rev\" : \"\", \"Year\" : %d },\"SessionID\" : \"0x00000001\" }",
             pictures ? "jpg" : "h264", month, year);
    return text;
}

void CalendarViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void CalendarViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    cal = Calendar::initWithFrame({0, 20, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight});
    cal->setDelegate(std::dynamic_pointer_cast<CalenderDelegate>(shared_from_this()));
    GetView()->AddSubview(cal);
    GetView()->BringSubviewToFront(cal.get());
    // Up before the request is posted, because a failed post takes it down again straight away.
    ProgressHud::Shared().Show("", HudMask::Black);
    if (cloudType == 0 || cloudType == 2) {
        // Device answers cover one month, so this asks for today's month only; the cloud branch
        // asks once for all days.
        getCalderPlaybackyear(cal->todayYear(), cal->todayMonth(), cloudType);
    } else if (cloudType == 1) {
        // A request that could not be posted is never answered.
        if (KIV_CloudGetMediaDates(MsgHandle(), Serial().c_str(), 0, 0, 0) < 0)
            ProgressHud::Shared().Dismiss();
    }
}

bool CalendarViewController::getCalderPlaybackyear(int year, int month, int type) {
    // The result says whether this type works with monthly requests, not whether posting
    // succeeded. After a failed post it is still true, because the spinner has already been
    // dismissed here.
    if (type != 0 && type != 2) return false;
    const std::string text = RequestText(year, month, type == 2);
    // A request that could not be posted is never answered: the spinner
    // goes at once.
    if (KIV_DevCmdGeneral(MsgHandle(), Serial().c_str(), DEVPTL_CALENDAR_REQ, kCalendarName, 0,
                          kCalendarTimeoutMs, text.c_str(), 0, -1, MonthSeq(year, month)) < 0)
        ProgressHud::Shared().Dismiss();
    return true;
}

void CalendarViewController::scrollViewDidEndScrollYear(int year, int month) {
    // The calendar put the spinner up before this call. For cloud recordings nothing is asked, so
    // it has to go at once.
    if (!getCalderPlaybackyear(year, month, cloudType)) ProgressHud::Shared().Dismiss();
}

void CalendarViewController::OnKivSDKResult(SWndMsg* msg) {
    AppLog("CalendarViewController OnKivSDKResult id:" + std::to_string(msg->id) +
           " result:" + std::to_string(msg->param1));
    // Results can arrive before ViewDidLoad has built the calendar.
    if (!cal) return;
    if (msg->id == EMSG_CD_Media_Dates) {
        ProgressHud::Shared().Dismiss();
        if (msg->param2 < 1 || msg->param1 < 0) return;
        // The record's own length bounds what is read of it.
        const int length = msg->msg ? msg->msg->DataLen() : msg->param1;
        // The length is held at 0 or above before the cast, since a negative one would turn into a
        // huge size_t.
        for (auto& date : CalendarMarks::CloudDates(msg->pObject, static_cast<size_t>(std::max(length, 0))))
            cal->addMark(std::move(date));
        cal->reloadCalendar();
    } else if (msg->id == EMSG_DEV_CMD_EN && strcmp(msg->szStr, kCalendarName) == 0) {
        ProgressHud::Shared().Dismiss();
        if (msg->param1 < 0) return;
        // File the days under the month that was asked, which the user may
        // have paged away from meanwhile.
        int year = msg->seq / 100, month = msg->seq % 100;
        if (month < 1 || month > 12) {
            year = cal->shownYear();
            month = cal->shownMonth();
        }
        const auto days = CalendarMarks::MaskDays(msg->pObject, Calendar::DaysInMonth(year, month));
        // Without days there is nothing new to draw, so the redraw of all pages is spared.
        if (days.empty()) return;
        for (int d : days) cal->setimage(year, month, d);
        cal->reloadCalendar();
    }
}

void CalendarViewController::dateClickToSearchWithYear(int year, int month, int day) {
    // Runs before the dismissal, while the delegates hear of the day after it.
    if (MZIfNeedPlayBlock) MZIfNeedPlayBlock(false);
    // The screen stays until its delegates are told.
    auto self = std::static_pointer_cast<CalendarViewController>(shared_from_this());
    auto done = [self, year, month, day] {
        if (auto d = self->delegate.lock()) {
            // Each delegate is let go before it is called, so a second tap during the dismissal
            // does not report another day to it.
            self->delegate.reset();
            d->dateCalenderCOntrollerWithYear(year, month, day);
        }
        if (auto d = self->imageDelegate.lock()) {
            self->imageDelegate.reset();
            d->dateImageCalenderControllerWithYear(year, month, day);
        }
    };
    if (PresentingViewController())
        PresentingViewController()->DismissViewController(true, done);
    else
        done();
}

// Leaves without calling the play callback or the delegates.
void CalendarViewController::CanenderDelegateCancelBtnClicked() {
    if (PresentingViewController()) PresentingViewController()->DismissViewController(true);
}
