// Small views of the socket control panel: the camera page's own bar, the
// picture cell with its check box, and a button that draws its image as a
// small centred square. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/shell/common/LongPressTable.h"
#include "platform/LongPress.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// The bar of the camera page: left and right pictures with buttons over
// them, and a title. Built at (0, 0, screen width, 64) whatever frame it
// is given.
class SHMZNavigationBar : public platform::View {
public:
    static std::shared_ptr<SHMZNavigationBar> initWithFrame(platform::Rect frame);
    explicit SHMZNavigationBar(platform::Rect ignored);

    void btnLeftClicked();
    void btnRightClicked();
    // What a press on the left or the right button does (nothing unset).
    void setLeftButtonClickedBlock(std::function<void()> b) { LeftButtonClickedBlockCallBack = std::move(b); }
    void setRightButtonClickedBlock(std::function<void()> b) {
        RightButtonClickedBlockCallBack = std::move(b);
    }

private:
    friend class SmartCameraPage;  // lays out the bar's pictures and title
    friend class SmartWidgetsProbe;

    void Build();

    std::shared_ptr<platform::Button> btnLeft, btnRight;
    std::shared_ptr<platform::ImageView> imgLeft, imgRight;
    std::shared_ptr<platform::Label> lbMainTitle, lbSubTitle;  // lbSubTitle: none unless set
    std::function<void()> LeftButtonClickedBlockCallBack, RightButtonClickedBlockCallBack;
};

// A picture of the strip with a check box over it.
class SocketControlCell : public platform::View {
public:
    static std::shared_ptr<SocketControlCell> initWithFrame(platform::Rect frame);
    explicit SocketControlCell(platform::Rect frame);

    // Inverts the check box and reports its tag and new state.
    void clickToChange(platform::Button& button);
    // Told the check box's tag and new state on every change.
    void setClickWhichBtn(std::function<void(int tag, bool selected)> b) { clickWhichBtn = std::move(b); }

private:
    friend class SmartSnapshotStrip;  // fills the cells it makes
    friend class SmartWidgetsProbe;

    void Build();

    std::shared_ptr<platform::ImageView> socketView;
    std::shared_ptr<platform::Button> forgroundButton;
    std::function<void(int tag, bool selected)> clickWhichBtn;
};

// Draws its image in the 20-point square at the centre of its own frame.
class LCKButton : public platform::Button {
public:
    using platform::Button::Button;
    platform::Rect ImageRectForContentRect(platform::Rect content) const override;
};

// A task table whose long press (the recogniser's 1 s) goes to its owner.
using SmartTaskTable = LongPressTable;
