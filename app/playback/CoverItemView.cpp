/*
 * Assembles a tile from picture, band, play button and caption and routes its two kinds of input.
 * A touch or tap on the tile calls the action given to addTarget; the button calls playVideo,
 * which reports through the CPoint callback and then a notification. LayoutSubviews places the
 * parts from the tile's bounds and the caption's measured size.
 */
#include "app/playback/CoverItemView.h"

#include "platform/Notifications.h"

using namespace platform;

CoverItemView::CoverItemView(Rect frame) : View(frame) {}

std::shared_ptr<CoverItemView> CoverItemView::initWithFrame(Rect frame) {
    auto v = std::make_shared<CoverItemView>(frame);
    v->imageView = std::make_shared<CoverPictureView>();
    v->imageView->SetBackgroundColor(Color::Clear());
    v->bgView = std::make_shared<ImageView>(Rect{}, "RemoteBg@2x.png");
    v->selectBtn_ = std::make_shared<Button>(Rect{0, 0, 40, 40});
    v->selectBtn_->SetBackgroundColor(Color::Clear());
    v->selectBtn_->SetImage("RemotePlayBtn.png");
    v->selectBtn_->SetHidden(true);
    // The tile owns the button and the button its action, so a strong pointer here would form a
    // cycle.
    std::weak_ptr<View> weak = v;
    v->selectBtn_->AddAction(kTouchUpInside, [weak](Control&) {
        if (auto t = std::static_pointer_cast<CoverItemView>(weak.lock())) t->playVideo();
    });
    v->expLabel = std::make_shared<Label>();
    v->expLabel->SetBackgroundColor(Color::Clear());
    v->expLabel->SetTextColor(Color::White());
    v->expLabel->SetFont(Font::System(12));
    v->AddSubview(v->imageView);
    v->AddSubview(v->bgView);
    v->AddSubview(v->selectBtn_);
    v->AddSubview(v->expLabel);
    v->SetNeedsLayout();
    return v;
}

void CoverItemView::setBgimage(std::shared_ptr<const Image> picture) {
    if (!picture) return;
    imageView->SetPicture(std::move(picture));
    imageView->SetNeedsDisplay();
}

void CoverItemView::setBgimageNamed(const std::string& name) {
    if (name.empty()) return;
    imageView->SetImage(name);
}

void CoverItemView::PlaceLabel() {
    const Size s{expLabel->Bounds().width, expLabel->Bounds().height};
    expLabel->SetFrame({Bounds().width - s.width, Bounds().height - s.height, s.width, s.height});
}

void CoverItemView::setExpString(const std::shared_ptr<const std::string>& text) {
    if (!text) return;
    // Only a weak reference is kept, so the caller must hold the text for as long as expString and
    // playVideo need it.
    expString_ = text;
    expLabel->SetText(*text);
    expLabel->SizeToFit();
    PlaceLabel();
}

void CoverItemView::addTarget(std::shared_ptr<void> target, std::function<void(CoverItemView&)> action) {
    target_ = std::move(target);
    action_ = std::move(action);
}

void CoverItemView::Touched() {
    if (target_ && action_) action_(*this);
}

bool CoverItemView::TouchesBegan(Point) {
    Touched();
    // The rest of the touch goes to the strip's scroller.
    return false;
}

void CoverItemView::Tap(Point) {
    Touched();
}

void CoverItemView::playVideo() {
    auto caption = expString_.lock();
    if (CPoint) CPoint(numberOfThisView_, caption ? *caption : std::string());
    PValue::Dict info{{"number", std::to_string(numberOfThisView_)}};
    // A caption that is gone reaches the callback as an empty string but leaves its key out of the
    // notification.
    if (caption) info["expString"] = *caption;
    NotificationCenter::Default().Post("CoverItemNotificatinCenter", {}, PValue(std::move(info)));
    selectBtn_->SetHidden(true);
}

void CoverItemView::LayoutSubviews() {
    View::LayoutSubviews();
    const Rect b = Bounds();
    imageView->SetFrame({0, 0, b.width, b.height});
    selectBtn_->SetBoundsSize({40, 40});
    selectBtn_->SetCenter({b.width / 2, b.height / 2});
    PlaceLabel();
    // The band follows the label's height: a label 16 high in a tile 90 high gives a band 24 high
    // from y = 66.
    const double lh = expLabel->Bounds().height;
    bgView->SetFrame({0, b.height - 1.5 * lh, b.width, 1.5 * lh});
}
