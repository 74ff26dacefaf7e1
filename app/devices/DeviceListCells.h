// The rows of the device list: a camera row with four function buttons and
// a socket row with two, the buttons that carry their row and number, the
// scene picture (shown grey for an offline device), the pull-to-refresh
// header above the list, and the sharing panel. The cells only lay out and
// forward taps. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/TableView.h"
#include "platform/Views.h"

class MZDeviceListButton : public platform::Button {
public:
    explicit MZDeviceListButton(platform::Rect frame = {}) : Button(frame) {}
    const char* Kind() const override { return "MZDeviceListButton"; }
    int64_t myRow = 0;
    int64_t myNum = 0;
    bool shareSW = false;
    bool publicSW = false;
    void Describe(platform::PValue::Dict& d) const override;
};

// The scene picture; |grey| draws it in grey (an offline device).
class SceneImageView : public platform::ImageView {
public:
    using ImageView::ImageView;
    bool grey = false;
    void Describe(platform::PValue::Dict& d) const override;
};

class MyDeviceListCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "DeviceCell";
    explicit MyDeviceListCell(const std::string& reuseId = kReuseId);
    std::function<void(MZDeviceListButton&)> CellFunctionBlock;
    std::shared_ptr<SceneImageView> imgViewScene;
    std::shared_ptr<platform::Label> devName, devState;
    std::shared_ptr<platform::ImageView> tateimage;
    std::shared_ptr<MZDeviceListButton> btnOne, btnTwo, btnThree, btnFour;
    std::shared_ptr<platform::Label> labone, labtwo, labthree, labfour;
    void btnClicked(MZDeviceListButton& b);
};

class MyDeviceListCellSocket : public platform::TableViewCell {
public:
    static constexpr const char* kReuseId = "DeviceCellSocket";
    explicit MyDeviceListCellSocket(const std::string& reuseId = kReuseId);
    std::function<void(MZDeviceListButton&)> CellSocketFunctionBlock;
    std::shared_ptr<SceneImageView> imgViewScene;
    std::shared_ptr<platform::Label> devName, devState;
    std::shared_ptr<MZDeviceListButton> btnOne, btnTwo;
    std::shared_ptr<platform::Label> labone, labtwo;
    void btnClicked(MZDeviceListButton& b);
};

// A plain panel whose delegate shares to a social network.
class ShareView : public platform::View {
public:
    using View::View;
    const char* Kind() const override { return "ShareView"; }
    std::function<void(int)> shareToSocial;  // the delegate's one operation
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
    std::function<void()> didTriggerRefresh;
    std::function<bool()> dataSourceIsLoading;

    void egoRefreshScrollViewDidScroll(double offsetY);
    void egoRefreshScrollViewDidEndDragging(double offsetY);
    void egoRefreshScrollViewDataSourceDidFinishedLoading();
    State GetState() const { return state_; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    void SetState(State s);
    State state_ = State::Normal;
    std::shared_ptr<platform::Label> status_;
};
