// The application's own alert: a dimmed full-screen overlay with a white,
// rounded, bordered box holding an optional title, an optional message, an
// optional check box with a tip text, and one or two buttons. Screens use it
// where the platform's alert cannot carry a check box, and hear the choice
// through blocks and/or a delegate. Main thread.
//
// Use: initWithFrame, set the delegate and/or blocks, configure once with
// initWithTitle, show with myShowInView. Every display after a configuring
// call lays the box out again and adds new parts, so a screen configures
// and shows an alert once. Apart from a timer delegate's confirm, the alert
// stays until the screen calls myDismiss.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Views.h"

class MZ_PRPB_AlertView_Delegate {
public:
    virtual ~MZ_PRPB_AlertView_Delegate() = default;
    // After confirm, with the check box's state.
    virtual void btnClickedWithBoolValueIfSelected(bool /*selected*/) {}
    // After cancel, with the check box's state and NO.
    virtual void btnClickedWithBoolValueIfSelectedAndOperation(bool /*selected*/, bool /*operation*/) {}
};

class MZ_Timer_AlertView_Delegate {
public:
    virtual ~MZ_Timer_AlertView_Delegate() = default;
    // After confirm, with the check box's state; the alert then dismisses itself.
    virtual void btnClickedWithTimerValueIfSelected(bool selected) = 0;
};

class MZ_PRPB_AlertView : public platform::View {
public:
    using Block = std::function<void(bool selected)>;

    // Overlay (0, 0, W, H + 20 - S) of the main screen and the empty box
    // centred on it; one button. |frame| is ignored.
    static std::shared_ptr<MZ_PRPB_AlertView> initWithFrame(platform::Rect frame = {});

    const char* Kind() const override { return "MZ_PRPB_AlertView"; }

    // Store the texts (none: no title, no message, no check box) and the
    // button count (1 unless given; other than 1 or 2: no buttons), and ask
    // for a redisplay, which lays the box out.
    void initWithTitle(std::optional<std::string> title, std::optional<std::string> content,
                       std::optional<std::string> tips);
    void initWithTitle(std::optional<std::string> title, std::optional<std::string> content,
                       std::optional<std::string> tips, int64_t buttonNum);

    void myShowInView(platform::View& view);
    // Clears the button titles, the three texts and the tip label to "",
    // cuts both delegate links and leaves the superview.
    void myDismiss();

    void setMyDelegate(std::weak_ptr<MZ_PRPB_AlertView_Delegate> d) { myDelegate_ = std::move(d); }
    void setMyTimerDelegate(std::weak_ptr<MZ_Timer_AlertView_Delegate> d) { myTimerDelegate_ = std::move(d); }
    void setMyConfirmBtnBlock(Block b) { myConfirmBtnBlock_ = std::move(b); }
    void setMyCancelBtnBlock(Block b) { myCancelBtnBlock_ = std::move(b); }
    std::shared_ptr<MZ_PRPB_AlertView_Delegate> myDelegate() const { return myDelegate_.lock(); }
    std::shared_ptr<MZ_Timer_AlertView_Delegate> myTimerDelegate() const { return myTimerDelegate_.lock(); }

    // The parts of the latest layout (null before one).
    const std::shared_ptr<platform::View>& myContentView() const { return myContentView_; }
    const std::shared_ptr<platform::Label>& myLbTitle() const { return myLbTitle_; }
    const std::shared_ptr<platform::Label>& myLbContent() const { return myLbContent_; }
    const std::shared_ptr<platform::Label>& myTips() const { return myTips_; }
    const std::shared_ptr<platform::Button>& btnIfOpen() const { return btnIfOpen_; }
    const std::shared_ptr<platform::Button>& btnConfirm() const { return btnConfirm_; }
    const std::shared_ptr<platform::Button>& btnCancel() const { return btnCancel_; }
    const std::shared_ptr<platform::View>& myLineView() const { return myLineView_; }
    const std::optional<std::string>& myTitleStr() const { return myTitleStr_; }
    const std::optional<std::string>& myContentStr() const { return myContentStr_; }
    const std::optional<std::string>& myTipsStr() const { return myTipsStr_; }
    int64_t btnNum() const { return btnNum_; }

    // Confirm: the confirm block, the delegate, then the timer delegate
    // followed by myDismiss. Cancel: the cancel block, then the delegate.
    // The check box's state is passed (NO without one).
    void btnConfirmClicked();
    void btnCancelClicked();
    void btnIfOpenClicked();

    // Only points inside the box's frame (edges included) hit the alert;
    // elsewhere touches reach the views behind it.
    bool PointInside(platform::Point p) const override;
    // Touches inside the box that hit no control end here.
    void Tap(platform::Point) override {}
    void DrawRect(platform::Rect) override;

private:
    MZ_PRPB_AlertView();
    bool CheckBoxState() const;

    std::shared_ptr<platform::View> myContentView_;
    std::shared_ptr<platform::Label> myLbTitle_, myLbContent_, myTips_;
    std::shared_ptr<platform::Button> btnIfOpen_, btnConfirm_, btnCancel_;
    std::shared_ptr<platform::View> myLineView_;
    std::optional<std::string> myTitleStr_, myContentStr_, myTipsStr_;
    int64_t btnNum_ = 1;
    std::weak_ptr<MZ_PRPB_AlertView_Delegate> myDelegate_;
    std::weak_ptr<MZ_Timer_AlertView_Delegate> myTimerDelegate_;
    Block myConfirmBtnBlock_, myCancelBtnBlock_;
};
