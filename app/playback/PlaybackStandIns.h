// A stand-in for the screen the playback screen opens until its own work
// replaces it: the record search and download screen, a titled page that
// closes itself and hands back what its real screen hands back. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/files/CalendarViewController.h"  // the calendar the playback screens open
#include "app/shell/BaseViewController.h"
#include "platform/Views.h"

// Told the day chosen in the calendar.
class CalendarDelegate {
public:
    virtual ~CalendarDelegate() = default;
    virtual void dateCalenderCOntrollerWithYear(int year, int month, int day) = 0;
};

// Told the day chosen in the calendar of pictures; forgotten after the call.
class CalenderImageDelegate {
public:
    virtual ~CalenderImageDelegate() = default;
    virtual void dateImageCalenderControllerWithYear(int year, int month, int day) = 0;
};

class CalendarViewController : public BaseViewController {
public:
    void setCloudType(int t) { cloudType = t; }
    void setDelegate(std::weak_ptr<CalendarDelegate> d) { delegate_ = std::move(d); }
    void setImageDelegate(std::weak_ptr<CalenderImageDelegate> d) { imageDelegate_ = std::move(d); }
    void setMZIfNeedPlayBlock(std::function<void(bool)> fn) { playBlock_ = std::move(fn); }

    // The user picks a day: the play callback with NO, then the calendar
    // closes and, once closed, tells its delegate.
    void chooseDay(int year, int month, int day);
    // Cancel only closes it.
    void cancel();

    void LoadView() override;

    int cloudType = 0;

private:
    std::weak_ptr<CalendarDelegate> delegate_;
    std::weak_ptr<CalenderImageDelegate> imageDelegate_;
    std::function<void(bool)> playBlock_;
};

class DownLoadController : public BaseViewController {
public:
    // (start second of the day of a record, the screen's day text
    // "yyyy-MM-dd...")
    using ShowVideoBlock = std::function<void(int, const std::string&)>;
    void setDeviceMac(std::string mac) { deviceMac = std::move(mac); }
    void setChannelNum(int n) { channelNum = n; }
    void setMZShowVideoWithTimeBlock(ShowVideoBlock fn) { block_ = std::move(fn); }

    // A record tapped: the callback, then the screen closes.
    void chooseRecord(int startSecond, const std::string& dayText);
    void close();

    void LoadView() override;

    std::string deviceMac;
    int channelNum = 0;

private:
    ShowVideoBlock block_;
};
