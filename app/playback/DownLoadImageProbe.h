// DownLoadImageProbe: a read-only look at the device picture screen for
// tests. It reads what the screen keeps (the serial, the download queue and
// its running download, the paging mark, the last photo browser) and hands
// out its views for reading only; tests act on the screen through its views
// and the device's answers. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/playback/DownLoadImageVC.h"

class DownLoadImageProbe {
public:
    explicit DownLoadImageProbe(const DownLoadImageVC& screen) : s_(screen) {}

    const std::string& Serial() const { return s_.deviceMac; }
    // The download queue, its head running.
    const DownloadQueue& Queue() const { return *s_._dLoadIndexArray; }
    // The running download, 0 for none.
    int64_t DownloadHandle() const { return s_.downloadHandle; }
    // Set while a pull's page is asked for or none came.
    bool Refreshing() const { return s_._ifRefreshing; }
    // The platform's photo browser last shown, null before one.
    const platform::PhotoBrowser* Browser() const { return s_.browser.get(); }

    // ---- views, for reading ----
    const platform::TableView& Table() const { return *s_._tableView; }
    // The pull view under the list, null before the first answer.
    const FootView* Footer() const { return s_._refreshFootView.get(); }
    // The chosen day as "M-D".
    const platform::Label& DateLabel() const { return *s_._myLabDate; }
    const platform::Button& BackButton() const { return *s_.btnBack; }
    const platform::Button& DateButton() const { return *s_.btnDate; }
    // The kinds' boxes (selected for the shown list) and the areas over
    // them that switch the list.
    const platform::Button& AllBox() const { return *s_.btnAll; }
    const platform::Button& DetectionBox() const { return *s_.btnAlarm; }
    const platform::Button& ManualBox() const { return *s_.btnRemoteControl; }
    const platform::Button& AllArea() const { return *s_.btnClearAll; }
    const platform::Button& DetectionArea() const { return *s_.btnClearAlarm; }
    const platform::Button& ManualArea() const { return *s_.btnClearRemote; }

private:
    const DownLoadImageVC& s_;
};
