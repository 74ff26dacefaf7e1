// The recording calendar: a modal screen around the month calendar whose
// days are marked where the device (recordings or pictures, one
// "OPSCalendar" request per shown month) or the cloud directory (every
// recording day at once) holds files. The chosen day goes back to the
// opener: the play callback with NO, then, once the screen has gone, the
// delegates. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/files/Calendar.h"
#include "app/shell/BaseViewController.h"

// Told the day chosen for recordings.
class CalenderControllerDelegate {
public:
    virtual ~CalenderControllerDelegate() = default;
    virtual void dateCalenderCOntrollerWithYear(int year, int month, int day) = 0;
};

// Told the day chosen for pictures.
class CalenderImageDelegate {
public:
    virtual ~CalenderImageDelegate() = default;
    virtual void dateImageCalenderControllerWithYear(int year, int month, int day) = 0;
};

// The answers' days, read from what the device and the cloud directory send.
namespace CalendarMarks {
// Days (1 to the month's length) whose "Mask" bit is set in an
// "OPSCalendar" answer with "Ret" 100; none for any other text.
std::vector<int> MaskDays(const char* json, int daysInMonth);
// The date texts of a cloud-date record of |length| bytes (count at byte
// 40, 16-byte entries from byte 44), each split at "-": at most 128 and
// never past the record.
std::vector<std::vector<std::string>> CloudDates(const char* record, size_t length);
}  // namespace CalendarMarks

class CalendarViewController : public BaseViewController, public KivResultHandler, public CalenderDelegate {
public:
    static constexpr int kCalendarTimeoutMs = 2000;
    static constexpr size_t kCloudRecordSize = 2092;
    static constexpr int kCloudMaxDates = 128;

    // |cloudType|: 0 device recordings, 1 cloud recordings, 2 device
    // pictures; |needPlay|: the play callback; the delegates told the day
    // chosen for recordings and for pictures.
    explicit CalendarViewController(int cloudType, std::function<void(bool)> needPlay = {},
                                    std::weak_ptr<CalenderControllerDelegate> delegate = {},
                                    std::weak_ptr<CalenderImageDelegate> imageDelegate = {})
        : cloudType(cloudType),
          MZIfNeedPlayBlock(std::move(needPlay)),
          delegate(std::move(delegate)),
          imageDelegate(std::move(imageDelegate)) {}

    // Asks the device for the marked days of one month (types 0 and 2);
    // false when nothing was sent.
    bool getCalderPlaybackyear(int year, int month, int type);
    // The request text of a month: recordings ("h264") or pictures ("jpg").
    static std::string RequestText(int year, int month, bool pictures);

    // ---- the calendar's reports ----
    void scrollViewDidEndScrollYear(int year, int month) override;
    void dateClickToSearchWithYear(int year, int month, int day) override;
    void CanenderDelegateCancelBtnClicked() override;

    void LoadView() override;
    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    friend class CalendarScreenProbe;

    int cloudType = 0;  // 0 device recordings, 1 cloud recordings, 2 device pictures
    std::function<void(bool)> MZIfNeedPlayBlock;
    std::shared_ptr<Calendar> cal;
    std::weak_ptr<CalenderControllerDelegate> delegate;
    std::weak_ptr<CalenderImageDelegate> imageDelegate;
};
