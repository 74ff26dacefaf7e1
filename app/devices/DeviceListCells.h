// The rows of the device list: a camera row with four function buttons and
// a socket row with two, the buttons that carry their row and number, the
// scene picture (shown grey for an offline device) and the pull-to-refresh
// header above the list. The cells only lay out and forward taps. Main
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/TableView.h"
#include "platform/Views.h"

class MZDeviceListButton : public platform::Button {
public:
    explicit MZDeviceListButton(platform::Rect frame = {}) : Button(frame) {}
    const char* Kind() const override { return "MZDeviceListButton"; }
    // The row (list section) and the button's number in it.
    void Place(int64_t row, int64_t num) {
        myRow = row;
        myNum = num;
    }
    // Whether the row's device is shared / published now.
    void SetSwitches(bool shared, bool published) {
        shareSW = shared;
        publicSW = published;
    }
    int64_t Row() const { return myRow; }
    int64_t Num() const { return myNum; }
    bool Shared() const { return shareSW; }
    bool Published() const { return publicSW; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    int64_t myRow = 0;
    int64_t myNum = 0;
    bool shareSW = false;
    bool publicSW = false;
};

// The scene picture; |grey| draws it in grey (an offline device).
class SceneImageView : public platform::ImageView {
public:
    using ImageView::ImageView;
    void SetGrey(bool g) { grey = g; }
    bool Grey() const { return grey; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    bool grey = false;
};

class MyDeviceListCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "DeviceCell";
    explicit MyDeviceListCell(const std::string& reuseId = kReuseId);
    void btnClicked(MZDeviceListButton& b);

private:
    friend class DeviceListVC;  // fills the rows it makes
    friend class DeviceCellProbe;

    std::function<void(MZDeviceListButton&)> CellFunctionBlock;
    std::shared_ptr<SceneImageView> imgViewScene;
    std::shared_ptr<platform::Label> devName, devState;
    std::shared_ptr<platform::ImageView> tateimage;
    std::shared_ptr<MZDeviceListButton> btnOne, btnTwo, btnThree, btnFour;
    std::shared_ptr<platform::Label> labone, labtwo, labthree, labfour;
};

class MyDeviceListCellSocket : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "DeviceCellSocket";
    explicit MyDeviceListCellSocket(const std::string& reuseId = kReuseId);
    void btnClicked(MZDeviceListButton& b);

private:
    friend class DeviceListVC;  // fills the rows it makes
    friend class DeviceCellProbe;

    std::function<void(MZDeviceListButton&)> CellSocketFunctionBlock;
    std::shared_ptr<SceneImageView> imgViewScene;
    std::shared_ptr<platform::Label> devName, devState;
    std::shared_ptr<MZDeviceListButton> btnOne, btnTwo;
    std::shared_ptr<platform::Label> labone, labtwo;
};

// The pull-to-refresh header: it sits right above the table's content and
// follows the drag; a drag released far enough asks its delegate to refresh
// and stays in the loading state until told that loading finished.
class PullRefreshHeader : public platform::View {
public:
    enum class State { Normal, Pulling, Loading };
    static constexpr double kHeight = 360;
    static constexpr double kTrigger = 50;  // points pulled past the top

    explicit PullRefreshHeader(platform::Rect frame);
    const char* Kind() const override { return "PullRefreshHeader"; }
    // The delegate: asked to refresh, and whether it is loading now.
    void SetDelegate(std::function<void()> triggerRefresh, std::function<bool()> isLoading) {
        didTriggerRefresh = std::move(triggerRefresh);
        dataSourceIsLoading = std::move(isLoading);
    }

    void egoRefreshScrollViewDidScroll(double offsetY);
    void egoRefreshScrollViewDidEndDragging(double offsetY);
    void egoRefreshScrollViewDataSourceDidFinishedLoading();
    State GetState() const { return state_; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    void SetState(State s);
    std::function<void()> didTriggerRefresh;
    std::function<bool()> dataSourceIsLoading;
    State state_ = State::Normal;
    std::shared_ptr<platform::Label> status_;
};
