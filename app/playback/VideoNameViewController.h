// The cloud video list: a small screen titled "Video_Cloud" that lists cloud
// video entries ("MEDIA_NAME", "MEDIA_TYPE") as large picture rows and opens
// cloud playback for the chosen one. It fills no entries itself: a caller
// hands them over (setDataArray) and adds tableView to the view. On a device's own hotspot
// it says the mode does not support it and goes back. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/shell/MyNavigationBar.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/TableView.h"

// A picture view whose picture is drawn blurred (box blur of |blur|).
class BlurredImageView : public platform::ImageView {
public:
    BlurredImageView(platform::Rect frame, std::string image, double blur)
        : ImageView(frame, std::move(image)), blur_(blur) {}
    double blur() const { return blur_; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    double blur_;
};

class VideoNameViewController : public BaseViewController,
                                public KivResultHandler,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public platform::AlertViewDelegate {
public:
    static constexpr int kModeAlertTag = 1000;
    static constexpr double kRowHeight = 240;
    static constexpr double kBlur = 0.15;
    static constexpr const char* kCellId = "UITableViewCell";

    // The entries to list, given once the list is on the screen.
    void setDataArray(std::vector<platform::PValue::Dict> entries) { dataArray = std::move(entries); }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void createNavigationBar();
    void prepareData() {}
    // The list, made on first use (not added to the view).
    std::shared_ptr<platform::TableView> tableView();
    // Stops a running quick Wi-Fi set-up, then closes.
    void leftAction();
    // The picture that says no device is present (nothing calls it).
    void addNoEqView();
    // The integer value of an entry's "MEDIA_TYPE" (text or number; 0 when
    // it is neither or does not begin with a number).
    static int MediaTypeOf(const platform::PValue::Dict& entry);

    int NumberOfSections(platform::TableView&) override { return 1; }
    int NumberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&,
                                                        platform::IndexPath path) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    void DidSelectRow(platform::TableView&, platform::IndexPath path) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;
    void OnKivSDKResult(SWndMsg*) override {}

private:
    friend class VideoNameProbe;

    std::vector<platform::PValue::Dict> dataArray;
    std::shared_ptr<MyNavigationBar> navBar;
    std::shared_ptr<platform::TableView> tableView_;
};
