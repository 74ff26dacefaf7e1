/*
 * Shows a modal-style box whose parts are built at display time, not when it is configured.
 * initWithFrame makes the overlay and an empty box, initWithTitle stores the texts and asks for a
 * display, and DrawRect then creates the labels and buttons and sizes the box. Taps come back
 * through the click handlers, which read the check box once and pass that value to the block and
 * then to the delegates. Delegates are held weakly and may vanish at any time; blocks are owned by
 * the alert.
 */
#include "app/shell/common/MZ_PRPB_AlertView.h"

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using platform::Color;
using platform::Rect;

namespace {

const Color kOverlay = Color::RGB(224, 224, 224, 0.6);
const Color kAccent = Color::RGB(251, 123, 126);  // border, buttons, tip text

double ScreenW() {
    return platform::kScreenWidth;
}
// A status bar of 20 gives the full screen height; a taller one takes its excess off, so 44 leaves
// 24 less.
double OverlayH() {
    return platform::kScreenHeight + 20 - platform::kStatusBarHeight;
}
double BoxW() {
    return 0.8 * ScreenW();
}

}  // namespace

MZ_PRPB_AlertView::MZ_PRPB_AlertView() : View(Rect{0, 0, ScreenW(), OverlayH()}) {}

std::shared_ptr<MZ_PRPB_AlertView> MZ_PRPB_AlertView::initWithFrame(Rect) {
    std::shared_ptr<MZ_PRPB_AlertView> a(new MZ_PRPB_AlertView());
    a->SetBackgroundColor(kOverlay);
    a->btnNum_ = 1;
    if (!a->myContentView_) {
        auto box = std::make_shared<platform::View>();
        // The box has no size yet. DrawRect sets its bounds rather than its frame, so that it is
        // sized around this centre.
        box->SetCenter({ScreenW() / 2, OverlayH() / 2});
        box->SetBorderWidth(1);
        box->SetBorderColor(kAccent);
        box->SetBackgroundColor(Color::White());
        // The buttons reach the box's edges, so without clipping their corners would stick out of
        // the rounded ones.
        box->SetClipsToBounds(true);
        box->SetCornerRadius(5);
        a->AddSubview(box);
        a->myContentView_ = std::move(box);
    }
    return a;
}

void MZ_PRPB_AlertView::initWithTitle(std::optional<std::string> title, std::optional<std::string> content,
                                      std::optional<std::string> tips) {
    initWithTitle(std::move(title), std::move(content), std::move(tips), 1);
}

void MZ_PRPB_AlertView::initWithTitle(std::optional<std::string> title, std::optional<std::string> content,
                                      std::optional<std::string> tips, int64_t buttonNum) {
    myTitleStr_ = std::move(title);
    myContentStr_ = std::move(content);
    myTipsStr_ = std::move(tips);
    btnNum_ = buttonNum;
    SetNeedsDisplay();
}

void MZ_PRPB_AlertView::DrawRect(Rect) {
    const double c = BoxW();
    platform::View& box = *myContentView_;
    if (myTitleStr_) {
        myLbTitle_ = std::make_shared<platform::Label>(Rect{0, 0, c, 30}, *myTitleStr_);
        myLbTitle_->SetAlignment(platform::TextAlignment::Center);
        box.AddSubview(myLbTitle_);
    }
    // Top of the check box row. A message moves it below the 30-point title strip, the text and a
    // gap of 10. A message 45 high gives y = 85, the row at 90, the buttons at 130 and a box 170
    // high.
    double y = 10;
    if (myContentStr_) {
        const platform::Font font = platform::Font::System(12);
        const double h = platform::MeasureText(*myContentStr_, font, c - 10, 200).height;
        myLbContent_ = std::make_shared<platform::Label>(Rect{5, 30, c - 10, h}, *myContentStr_);
        myLbContent_->SetFont(font);
        myLbContent_->SetNumberOfLines(0);
        myLbContent_->SetAdjustsFontSizeToFitWidth(true);
        box.AddSubview(myLbContent_);
        y = h + 40;
    }
    // The handlers capture a bare this, and the alert goes along as a weak reference. A strong one
    // held by a button would let the alert keep itself alive through its box.
    std::weak_ptr<void> self = weak_from_this();
    if (myTipsStr_) {
        btnIfOpen_ = std::make_shared<platform::Button>(Rect{10, y + 5, 30, 30});
        btnIfOpen_->SetBackgroundImage("MZ_Login_Unselected.png", platform::kStateNormal);
        btnIfOpen_->SetBackgroundImage("MZ_Login_Selected.png", platform::kStateSelected);
        btnIfOpen_->AddTarget(self, platform::kTouchUpInside,
                              [this](platform::Control&) { btnIfOpenClicked(); });
        box.AddSubview(btnIfOpen_);
        myTips_ = std::make_shared<platform::Label>(Rect{60, y + 5, c - 70, 30}, *myTipsStr_);
        myTips_->SetTextColor(kAccent);
        box.AddSubview(myTips_);
    }
    // The row's space (5 above, 30 for the row, 10 below) is kept even without a tip text.
    const double b = y + 45;
    auto makeButton = [&](Rect frame, const std::string& title) {
        auto btn = std::make_shared<platform::Button>(frame);
        btn->SetTitle(title);
        btn->SetTitleColor(Color::White());
        btn->SetBackgroundColor(kAccent);
        box.AddSubview(btn);
        return btn;
    };
    if (btnNum_ == 1) {
        btnConfirm_ = makeButton({0, b, c, 40}, GUI::GUI_TS("OK"));
    } else if (btnNum_ == 2) {
        btnCancel_ = makeButton({0, b, c / 2, 40},
                                GUI::GUI_TS(myTipsStr_ ? TS_KEY("Stop_Operation") : TS_KEY("Cancel")));
        btnConfirm_ = makeButton({c / 2, b, c / 2, 40}, GUI::GUI_TS("OK"));
        // Centred on the seam between the two buttons and added after them, so that it lies on
        // top: a box 256 wide puts it from 127.5 to 128.5.
        myLineView_ = std::make_shared<platform::View>(Rect{c / 2 - 0.5, b, 1, 40});
        myLineView_->SetBackgroundColor(Color::White());
        box.AddSubview(myLineView_);
    }
    // The buttons exist only for these two counts, so the handlers are attached under the same
    // condition.
    if (btnNum_ == 1 || btnNum_ == 2) {
        btnConfirm_->AddTarget(self, platform::kTouchUpInside,
                               [this](platform::Control&) { btnConfirmClicked(); });
        if (btnNum_ == 2)
            btnCancel_->AddTarget(self, platform::kTouchUpInside,
                                  [this](platform::Control&) { btnCancelClicked(); });
        box.SetBoundsSize({c, b + 40});
    }
}

void MZ_PRPB_AlertView::myShowInView(platform::View& view) {
    // shared_from_this needs an alert already owned by a shared pointer; the private constructor
    // leaves initWithFrame as the way to get one.
    view.AddSubview(shared_from_this());
}

void MZ_PRPB_AlertView::myDismiss() {
    // Leaving the superview may drop the last other reference, so this one keeps the object alive
    // until the method returns.
    auto keep = shared_from_this();
    if (btnConfirm_) btnConfirm_->SetTitle("");
    if (btnCancel_) btnCancel_->SetTitle("");
    myTitleStr_ = "";
    myContentStr_ = "";
    myTipsStr_ = "";
    if (myTips_) myTips_->SetText("");
    myDelegate_.reset();
    myTimerDelegate_.reset();
    RemoveFromSuperview();
}

bool MZ_PRPB_AlertView::CheckBoxState() const {
    return btnIfOpen_ && btnIfOpen_->Selected();
}

void MZ_PRPB_AlertView::btnConfirmClicked() {
    auto keep = shared_from_this();
    // Read before any callback, so each receiver gets the same value even if an earlier one
    // changes the alert.
    const bool selected = CheckBoxState();
    if (myConfirmBtnBlock_) {
        Block block = myConfirmBtnBlock_;  // the block may replace itself
        block(selected);
    }
    // Each link is locked just before its use. If the block or this delegate calls myDismiss,
    // which cuts both links, the receivers after it are skipped.
    if (auto d = myDelegate_.lock()) d->btnClickedWithBoolValueIfSelected(selected);
    if (auto t = myTimerDelegate_.lock()) {
        t->btnClickedWithTimerValueIfSelected(selected);
        myDismiss();
    }
}

void MZ_PRPB_AlertView::btnCancelClicked() {
    auto keep = shared_from_this();
    const bool selected = CheckBoxState();
    if (myCancelBtnBlock_) {
        // Copied for the same reason as in the confirm handler: the running block may set a new
        // one.
        Block block = myCancelBtnBlock_;
        block(selected);
    }
    if (auto d = myDelegate_.lock()) d->btnClickedWithBoolValueIfSelectedAndOperation(selected, false);
}

void MZ_PRPB_AlertView::btnIfOpenClicked() {
    // The selected state is the only record of the choice; CheckBoxState reads it back from the
    // button.
    if (btnIfOpen_) btnIfOpen_->SetSelected(!btnIfOpen_->Selected());
}

bool MZ_PRPB_AlertView::PointInside(platform::Point p) const {
    // The box is a direct subview, so its frame and the point share this view's coordinates.
    return myContentView_ && myContentView_->Frame().Contains(p);
}
