// Read-only looks at the file screens for tests: each probe reads what its
// screen keeps (what was handed over, what the device answered, the state
// of its downloads) and hands out its views for reading only; tests act on
// a screen through its views, found again in the screen's view tree, and
// through the SDK's answers. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/files/DownLoadController.h"

class DownLoadProbe {
public:
    explicit DownLoadProbe(const DownLoadController& screen) : s_(screen) {}

    const std::string& DeviceMac() const { return s_.deviceMac; }
    int ChannelNum() const { return s_.channelNum; }
    // The shown recordings, newest first.
    const std::vector<DownLoadController::RecordPtr>& Records() const { return s_._fileArray; }
    // The download queue, the running entry first.
    const std::vector<DownLoadListByFile>& Queue() const { return s_._fileDownloadList; }
    // The running download's handle (0 when none), its share done and its file.
    int DownloadHandle() const { return s_.downloadHandle; }
    double Percent() const { return s_._curPercent; }
    const std::string& DownloadPath() const { return s_.moFileArrayPath; }
    bool Downloading() const { return s_.isdownloading; }
    // The day handed to the opener, and whether another day was chosen
    // since the last download action.
    const std::string& Day() const { return s_.text; }
    bool DayChanged() const { return s_.ischangeData; }

    const RecordTableView& Table() const { return *s_.documentTableView; }
    // The list's holder (hidden after a failed search).
    const platform::View& FileView() const { return *s_.showFileView; }
    const platform::Button& ChooseFilesButton() const { return *s_.chooseFilesBtn; }
    const platform::Button& ChooseDayButton() const { return *s_.chooseTimeBtn; }
    // The "download all" bar while it is shown (null otherwise), its
    // button and its mark.
    const platform::View* ChooseAllBar() const { return s_.chooseAll.get(); }
    const platform::Button* DownloadAllButton() const { return s_.downloadAllBtn.get(); }
    const platform::ImageView* ChooseAllMark() const { return s_.circle.get(); }
    // The day chooser's picker and buttons once it was first opened (null
    // before).
    const platform::DatePicker* Picker() const { return s_.picker_.get(); }
    const platform::Button* ChooserCancel() const { return s_.toolbarCancel.get(); }
    const platform::Button* ChooserDone() const { return s_.toolbarDone.get(); }

private:
    const DownLoadController& s_;
};
