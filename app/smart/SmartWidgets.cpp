/*
 * Builds the small views of the socket panel and passes their touches to callbacks set by the
 * owner. The bar and the picture cell must be made through initWithFrame, which constructs the
 * object and then runs Build; made directly, they have no child views.
 */
#include "app/smart/SmartWidgets.h"

#include "platform/Application.h"

using namespace platform;

std::shared_ptr<SHMZNavigationBar> SHMZNavigationBar::initWithFrame(Rect frame) {
    // Build cannot move into the constructor: weak_from_this is empty until a shared_ptr owns the
    // object.
    auto bar = std::make_shared<SHMZNavigationBar>(frame);
    bar->Build();
    return bar;
}

SHMZNavigationBar::SHMZNavigationBar(Rect) : View(Rect{0, 0, kScreenWidth, 64}) {}

void SHMZNavigationBar::Build() {
    const double W = kScreenWidth;
    SetFrame({0, 0, W, 64});
    SetBackgroundColor(Color{237 / 255.0, 85 / 255.0, 68 / 255.0, 1});
    imgLeft = std::make_shared<ImageView>(Rect{15, 22, 40, 40});
    imgRight = std::make_shared<ImageView>(Rect{W - 50, 22, 40, 40});
    for (auto& i : {imgLeft, imgRight}) i->SetUserInteractionEnabled(true);
    btnLeft = std::make_shared<Button>(Rect{0, 20, 50, 44});
    btnRight = std::make_shared<Button>(Rect{W - 50, 20, 50, 44});
    // The handlers capture a plain this, because a shared pointer held by the bar's own buttons
    // would keep the bar alive for good.
    std::weak_ptr<View> weak = weak_from_this();
    btnLeft->AddTarget(weak, kTouchUpInside, [this](Control&) { btnLeftClicked(); });
    btnRight->AddTarget(weak, kTouchUpInside, [this](Control&) { btnRightClicked(); });
    lbMainTitle = std::make_shared<Label>();
    // Width W - 120 centred on W / 2 leaves 60 points on each side, clear of the 50-point buttons.
    lbMainTitle->SetFrame({0, 0, W - 120, 30});
    lbMainTitle->SetCenter({W / 2, 42});
    lbMainTitle->SetAlignment(TextAlignment::Center);
    lbMainTitle->SetFont(Font::System(16));
    lbMainTitle->SetTextColor(Color::White());
    AddSubview(imgLeft);
    AddSubview(imgRight);
    // Added after the pictures, so the buttons lie on top of them.
    AddSubview(btnLeft);
    AddSubview(btnRight);
    AddSubview(lbMainTitle);
}

void SHMZNavigationBar::btnLeftClicked() {
    if (LeftButtonClickedBlockCallBack) LeftButtonClickedBlockCallBack();
}

void SHMZNavigationBar::btnRightClicked() {
    if (RightButtonClickedBlockCallBack) RightButtonClickedBlockCallBack();
}

std::shared_ptr<SocketControlCell> SocketControlCell::initWithFrame(Rect frame) {
    auto cell = std::make_shared<SocketControlCell>(frame);
    cell->Build();
    return cell;
}

SocketControlCell::SocketControlCell(Rect frame) : View(frame) {}

void SocketControlCell::Build() {
    const double W = kScreenWidth;
    // Sized from the screen, not from the frame; SmartSnapshotStrip lays out its cells with the
    // same W / 3 by W / 3 * 0.8, so change both together.
    socketView = std::make_shared<ImageView>(Rect{0, 0, W / 3, W / 3 * 0.8});
    forgroundButton = std::make_shared<Button>(Rect{0, 0, 40, 40});
    forgroundButton->SetCenter(socketView->Center());
    forgroundButton->SetImage("check_normal.png", kStateNormal);
    forgroundButton->SetImage("check_selected.png", kStateSelected);
    forgroundButton->AddTarget(weak_from_this(), kTouchUpInside,
                               [this](Control& c) { clickToChange(static_cast<Button&>(c)); });
    AddSubview(socketView);
    AddSubview(forgroundButton);
}

void SocketControlCell::clickToChange(Button& button) {
    // Flips first, so the callback receives the state now shown; without a callback the box still
    // changes.
    button.SetSelected(!button.Selected());
    if (clickWhichBtn) clickWhichBtn(button.Tag(), button.Selected());
}

// A 60 by 40 frame gives {20, 10, 20, 20}; below 20 points the image reaches past the edges.
Rect LCKButton::ImageRectForContentRect(Rect) const {
    const Rect f = Frame();
    return {f.width / 2 - 10, f.height / 2 - 10, 20, 20};
}
