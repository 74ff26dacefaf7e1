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
