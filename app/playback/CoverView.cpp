#include "app/playback/CoverView.h"

#include <cmath>
#include <cstdio>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Notifications.h"

using namespace platform;

namespace {
constexpr const char* kPlaybackPicture = "list_item_monitor_bg(1).png";
constexpr const char* kLivePicture = "bg3.png";
constexpr double kCaptionHeight = 20;
}  // namespace

// ---- card ----

CoverStripCard::CoverStripCard(Rect frame) : ImageView(frame) {
    SetUserInteractionEnabled(true);
    caption_ = std::make_shared<Label>(Rect{0, frame.height - kCaptionHeight, frame.width, kCaptionHeight});
    caption_->SetAlignment(TextAlignment::Center);
    caption_->SetFont(Font::System(12));
    caption_->SetTextColor(Color::White());
    AddSubview(caption_);
    selectBtn_ = std::make_shared<Button>(Rect{0, 0, frame.width, frame.height});
    selectBtn_->SetHidden(true);
    selectBtn_->SetUserInteractionEnabled(false);
    selectBtn_->SetBorderWidth(2);
    selectBtn_->SetBorderColor(Color::RGB(251, 135, 105));
    AddSubview(selectBtn_);
}

void CoverStripCard::setBgimage(std::shared_ptr<platform::Image> image) {
    bgimage_ = std::move(image);
}

void CoverStripCard::setExpString(const std::string& s) {
    expString_ = s;
    caption_->SetText(s);
}

bool CoverStripCard::TouchesBegan(Point) {
    if (action_) action_(*this);
    // The touch goes on to the strip, which may still scroll.
    return false;
}

void CoverStripCard::Tap(Point) {
    if (action_) action_(*this);
}

void CoverStripCard::Describe(PValue::Dict& d) const {
    ImageView::Describe(d);
    d["number"] = PValue(static_cast<int64_t>(number_));
    if (bgimage_) d["pixels"] = PValue(true);
}

// ---- strip ----

std::shared_ptr<CoverView> CoverView::initWithFrame(Rect frame) {
    auto v = std::make_shared<CoverView>(frame);
    v->scrollView();
    return v;
}

std::shared_ptr<ScrollView> CoverView::scrollView() {
    if (!scrollView_) {
        scrollView_ = std::make_shared<ScrollView>(Bounds());
        scrollView_->SetBackgroundColor(Color::Clear());
        scrollView_->SetShowsHorizontalScrollIndicator(false);
        scrollView_->SetDelegate(std::dynamic_pointer_cast<CoverView>(shared_from_this()));
        AddSubview(scrollView_);
    }
    return scrollView_;
}

void CoverView::setData(std::vector<CollectionModel> items) {
    if (equement_ == 1) {
        CollectionModel playback;
        playback.image = remoteImage_;
        playback.imageName = kPlaybackPicture;
        playback.videoString = GUI::GUI_TS("fuc_playback");
        CollectionModel live;
        live.image = liveImage_;
        live.imageName = kLivePicture;
        live.videoString = GUI::GUI_TS("online");
        data_ = {std::move(playback), std::move(live)};
        return;
    }
    data_ = std::move(items);
    SetNeedsLayout();
}

void CoverView::setLiveImage(std::shared_ptr<Image> image) {
    if (!image) return;
    const std::string online = GUI::GUI_TS("online");
    for (auto& c : cards())
        if (c->expString() == online) c->setBgimage(image);
    liveImage_ = std::move(image);
}

void CoverView::setRemoteImage(std::shared_ptr<Image> image, int number) {
    if (CoverStripCard* c = cardNumbered(number)) c->setBgimage(image);
    if (equement_ == 1) {
        remoteImage_ = image;
    } else if (!data_.empty() && number >= 1 && number < static_cast<int>(data_.size())) {
        data_[static_cast<size_t>(number - 1)].image = image;
    }
}

std::vector<std::shared_ptr<CoverStripCard>> CoverView::cards() const {
    std::vector<std::shared_ptr<CoverStripCard>> out;
    if (!scrollView_) return out;
    for (auto& v : scrollView_->Subviews())
        if (auto c = std::dynamic_pointer_cast<CoverStripCard>(v)) out.push_back(c);
    return out;
}

CoverStripCard* CoverView::cardNumbered(int number) const {
    for (auto& c : cards())
        if (c->numberOfThisView() == number) return c.get();
    return nullptr;
}

void CoverView::LayoutSubviews() {
    scrollView()->SetFrame(Bounds());
    resetView();
    coverViewSetTpye();
    scrollToIndexView(static_cast<int>(data_.size()));
}

void CoverView::resetView() {
    auto sv = scrollView();
    const auto old = sv->Subviews();
    for (auto& v : old) v->RemoveFromSuperview();
    centerView_.reset();
    const double slot = kScreenWidth / 3;
    const double h = Bounds().height;
    const size_t n = data_.size();
    std::weak_ptr<View> weak = weak_from_this();
    for (size_t i = 0; i < n + 2; ++i) {
        const Rect r{slot * static_cast<double>(i), 0, slot, h};
        if (i == 0 || i == n + 1) {
            auto spacer = std::make_shared<View>(r);
            spacer->SetBackgroundColor(Color::Clear());
            sv->AddSubview(spacer);
            continue;
        }
        const CollectionModel& m = data_[i - 1];
        auto card = std::make_shared<CoverStripCard>(r);
        card->setBgimageName(m.imageName);
        if (m.image) card->setBgimage(m.image);
        card->setExpString(m.videoString);
        card->setNumberOfThisView(static_cast<int>(i));
        card->SetTag(static_cast<int>(i) + kTagBase);
        card->addTarget([weak](CoverStripCard& c) {
            if (auto self = std::static_pointer_cast<CoverView>(weak.lock())) self->moveToCenter(c);
        });
        sv->AddSubview(card);
    }
    sv->SetContentSize({slot * static_cast<double>(n + 2), h});
}

double CoverView::LeftEdge(const CoverStripCard& card) const {
    return card.Center().x - card.Bounds().width / 2 - scrollView_->ContentOffset().x;
}

double CoverView::ScaleAt(double x, double w) {
    const double s = kScreenWidth;
    const double m = s / 2 - w / 2;
    if (x > 0 && x + w < s && m > 0) return 1 - 0.4 * std::fabs(x - m) / m;
    return kEdgeScale;
}

void CoverView::coverViewSetTpye() {
    for (auto& c : cards()) {
        const double k = ScaleAt(LeftEdge(*c), c->Bounds().width);
        c->SetTransform(Transform::Scale(k, k));
    }
}

void CoverView::Centre(CoverStripCard& card) {
    const double m = kScreenWidth / 2 - card.Bounds().width / 2;
    const Point o = scrollView_->ContentOffset();
    scrollView_->SetContentOffset({o.x + LeftEdge(card) - m, o.y}, true);
}

void CoverView::Announce(const CoverStripCard& card) {
    if (equement_ != 0) return;
    int start = 0;
    const int number = card.numberOfThisView();
    if (number >= 1 && number <= static_cast<int>(data_.size())) {
        const auto& model = data_[static_cast<size_t>(number - 1)].model;
        if (model) start = model->startTime * 60;
    }
    char text[16];
    snprintf(text, sizeof text, "%d", start);
    PValue::Dict info;
    info["startTimeOfView"] = PValue(std::string(text));
    info["playStatus"] = PValue(card.expString());
    NotificationCenter::Default().Post(kCenterViewData, std::any(), std::any(PValue(std::move(info))));
}

void CoverView::scrollToCenterView() {
    const double s = kScreenWidth;
    for (auto& c : cards()) {
        centerView_.reset();
        const double x = LeftEdge(*c);
        const double w = c->Bounds().width;
        if (x > w / 2 && x < s - w) {
            centerView_ = c;
            Centre(*c);
            Announce(*c);
            return;
        }
    }
}

void CoverView::moveToCenter(CoverStripCard& card) {
    auto self = std::static_pointer_cast<CoverStripCard>(card.shared_from_this());
    Centre(card);
    centerView_ = self;
    showSelectBtn();
    Announce(card);
}

void CoverView::scrollToIndexView(int number) {
    if (number < 0) return;
    if (CoverStripCard* c = cardNumbered(number)) moveToCenter(*c);
}

void CoverView::showSelectBtn() {
    if (!centerView_) return;
    for (auto& c : cards()) c->selectBtn()->SetHidden(c != centerView_);
}

void CoverView::ComeToRest() {
    scrollToCenterView();
    showSelectBtn();
}

void CoverView::DidEndDragging(ScrollView&, bool willDecelerate) {
    if (!willDecelerate) ComeToRest();
}

void CoverView::DidEndDecelerating(ScrollView&) {
    ComeToRest();
}
