// Read-only looks at the file screens for tests: each probe reads what its
// screen keeps (what was handed over, what the device answered, the state
// of its downloads) and hands out its views for reading only; tests act on
// a screen through its views, found again in the screen's view tree, and
// through the SDK's answers. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/files/Calendar.h"
#include "app/files/CalendarViewController.h"
#include "app/files/DownLoadController.h"
#include "app/files/RemoteThumbnail.h"
#include "app/files/ThumbnailView.h"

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

class CalendarProbe {
public:
    explicit CalendarProbe(const Calendar& view) : v_(view) {}

    // The shown year and month, and the page in view.
    int Year() const { return v_.year; }
    int Month() const { return v_.mouth; }
    int Current() const { return v_.current; }
    // The days to mark, as their texts.
    const std::vector<std::vector<std::string>>& Marks() const { return v_.mutarry; }
    // The day buttons' width.
    double CellWidth() const { return v_.btnwidth; }
    // The pages of the last drawing, page 0 first.
    size_t PageCount() const { return v_.pages.size(); }
    const platform::View& Page(int p) const { return *v_.pages.at(static_cast<size_t>(p)); }

    const platform::ScrollView& Pager() const { return *v_.sview; }
    const platform::Button& YearButton() const { return *v_.leftbtn; }
    const platform::Button& MonthButton() const { return *v_.rightbtn; }
    const platform::Button& CancelButton() const { return *v_.cancelbtn; }
    const platform::TableView& YearList() const { return *v_._tableview1; }
    const platform::TableView& MonthList() const { return *v_._tableview2; }

private:
    const Calendar& v_;
};

class CalendarScreenProbe {
public:
    explicit CalendarScreenProbe(const CalendarViewController& screen) : s_(screen) {}

    int CloudType() const { return s_.cloudType; }
    // The month calendar once the screen's view is loaded (null before).
    const Calendar* Cal() const { return s_.cal.get(); }
    // The delegates were let go.
    bool DelegateGone() const { return s_.delegate.expired(); }
    bool ImageDelegateGone() const { return s_.imageDelegate.expired(); }

private:
    const CalendarViewController& s_;
};

class RemoteThumbnailProbe {
public:
    explicit RemoteThumbnailProbe(const RemoteThumbnail& view) : v_(view) {}

    // The list the owner set (kept, not copied).
    const std::shared_ptr<ThumbnailList>& List() const { return v_.arrayData; }
    // The size of the window reported with an index.
    int ShowMaxCount() const { return v_.nShowMaxCount; }
    // The entry last reported settled on; -1 before the first.
    int LastIndex() const { return v_._nLastIndex; }
    const platform::ScrollView& Scroller() const { return *v_.scrollThumbnail; }

private:
    const RemoteThumbnail& v_;
};

class ThumbnailProbe {
public:
    explicit ThumbnailProbe(const ThumbnailView& view) : v_(view) {}

    // Shown by showThView and not closed since.
    bool Shown() const { return v_.showType; }
    const platform::Carousel& Carousel() const { return *v_.carousel; }
    const platform::Button& BackButton() const { return *v_.backBtn; }
    const platform::Button& ChangeButton() const { return *v_.changeBtn; }

private:
    const ThumbnailView& v_;
};

class DownloadRingProbe {
public:
    explicit DownloadRingProbe(const DownloadRing& ring) : r_(ring) {}

    // A tap goes to the list (not to the ring itself).
    bool TakesTaps() const { return static_cast<bool>(r_.tapBlock_); }

private:
    const DownloadRing& r_;
};
