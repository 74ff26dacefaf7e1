// A read-only look at the record day list for tests: what the screen keeps
// (the device, the chosen day, the records, the download queue and the
// finished downloads) and its views for reading only; tests act on the
// screen through its views, found again in the screen's view tree, and
// through the SDK's answers. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/daylist/DownloadViewController.h"

class DayListProbe {
public:
    explicit DayListProbe(const DownloadViewController& screen) : s_(screen) {}

    const std::string& DeviceMac() const { return s_.deviceMac; }
    // The chosen day.
    int64_t Year() const { return s_._selectedYear; }
    int64_t Month() const { return s_._selecedMonth; }
    int64_t Day() const { return s_._selectedDay; }
    const std::vector<std::shared_ptr<RecordInfo>>& Records() const { return s_._fileArray; }
    // A pull's search is out, and which: 1 the top's, 2 the bottom's.
    bool Reloading() const { return s_._reloading; }
    int RefreshType() const { return s_.refreshtype; }
    // The download queue, the running entry first, and the finished ones.
    const std::vector<DayDownload>& Queue() const { return s_.dLoadIndexArray; }
    const std::vector<DayDownload>& Done() const { return s_.alreadyDownloadArray; }
    // The running download's handle (0 when none).
    int64_t DownloadHandle() const { return s_.downloadHandle; }
    // The running row's percentage (null before the first download showed).
    const platform::Label* Percent() const { return s_.persentLab.get(); }

    const platform::TableView& Table() const { return *s_._tableView; }
    const RefreshHeadView* Header() const { return s_._refreshHeaderView.get(); }
    const FootView* Footer() const { return s_._refreshFootView.get(); }
    const platform::Button& DateButton() const { return *s_.dateButton; }
    const platform::Button& BackButton() const { return *s_.backButton; }
    const platform::Button& SearchButton() const { return *s_.searchBtn; }
    const platform::Button& DownloadButton() const { return *s_.downloadBtn; }
    const platform::Button& PlayButton() const { return *s_.playBtn; }
    // The day chooser's panel, its picker and buttons (null until built).
    const platform::View* DatePanel() const { return s_.alertView.get(); }
    const platform::DatePicker* Picker() const { return s_.datePicker.get(); }
    const platform::Button* OkButton() const { return s_.okButton.get(); }
    const platform::Button* CancelButton() const { return s_.cancelButton.get(); }

private:
    const DownloadViewController& s_;
};
