/*
 * Lays a row of tiles out in a scroller, scales them by their distance from the middle and settles
 * one of them there. setData in mode 0 asks for a layout, which rebuilds the tiles from data_,
 * scales them and centres the last. Scrolling rescales the tiles; the end of a drag or of its
 * deceleration picks the tile nearest the middle, while a touch on a tile goes straight to
 * moveToCenter. Both ways use Centre and Announce and share centerView_, which decides whose play
 * button shows.
 */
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
}  // namespace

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
        // shared_from_this needs a shared owner, which is why initWithFrame makes the scroller
        // after make_shared and the constructor does not.
        scrollView_->SetDelegate(std::dynamic_pointer_cast<CoverView>(shared_from_this()));
        AddSubview(scrollView_);
    }
    return scrollView_;
}

void CoverView::setData(std::vector<CollectionModel> items) {
    // The mode is read now, so setEquement has to come before this call.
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
    for (auto& t : tiles())
        if (auto caption = t->expString(); caption && *caption == online) t->setBgimage(image);
    liveImage_ = std::move(image);
}

void CoverView::setRemoteImage(std::shared_ptr<Image> image, int number) {
    if (CoverItemView* t = tileNumbered(number)) t->setBgimage(image);
    if (equement_ == 1) {
        remoteImage_ = image;
    } else if (!data_.empty() && number >= 1 && number < static_cast<int>(data_.size())) {
        // Kept in the entry so that a rebuild shows it again. The last entry is left out: of 5,
        // numbers 1 to 4 are stored.
        data_[static_cast<size_t>(number - 1)].image = image;
    }
}

std::vector<std::shared_ptr<CoverItemView>> CoverView::tiles() const {
    std::vector<std::shared_ptr<CoverItemView>> out;
    if (!scrollView_) return out;
    for (auto& v : scrollView_->Subviews())
        if (auto t = std::dynamic_pointer_cast<CoverItemView>(v)) out.push_back(t);
    return out;
}

CoverItemView* CoverView::tileNumbered(int number) const {
    for (auto& t : tiles())
        if (t->numberOfThisView() == number) return t.get();
    return nullptr;
}

void CoverView::LayoutSubviews() {
    scrollView()->SetFrame(Bounds());
    // The tiles must exist before they can be scaled or found by number. With no entries the
    // number is 0, which no tile has, so nothing is centred.
    resetView();
    coverViewSetTpye();
    scrollToIndexView(static_cast<int>(data_.size()));
}

void CoverView::resetView() {
    auto sv = scrollView();
    const auto old = sv->Subviews();
    for (auto& v : old) v->RemoveFromSuperview();
    centerView_.reset();
    captions_.clear();
    const double slot = kScreenWidth / 3;
    const double h = Bounds().height;
    const size_t n = data_.size();
    std::weak_ptr<View> weak = weak_from_this();
    // An empty slot at each end lets the first and last tiles reach the middle. On a 360-wide
    // screen a slot is 120; three entries give a content width of 600, tile 1 sits centred at
    // offset 0 and tile 3 at 240.
    for (size_t i = 0; i < n + 2; ++i) {
        const Rect r{slot * static_cast<double>(i), 0, slot, h};
        if (i == 0 || i == n + 1) {
            auto spacer = std::make_shared<View>(r);
            spacer->SetBackgroundColor(Color::Clear());
            sv->AddSubview(spacer);
            continue;
        }
        const CollectionModel& m = data_[i - 1];
        auto tile = CoverItemView::initWithFrame(r);
        tile->setBgimageNamed(m.imageName);
        // A null picture is ignored, so the named one set just before stays.
        tile->setBgimage(m.image);
        captions_.push_back(std::make_shared<const std::string>(m.videoString));
        tile->setExpString(captions_.back());
        tile->setNumberOfThisView(static_cast<int>(i));
        tile->SetTag(static_cast<int>(i) + kTagBase);
        // The tile keeps its target and the strip keeps its tiles: the
        // target is a weak handle on the strip, not the strip itself.
        tile->addTarget(std::make_shared<std::weak_ptr<View>>(weak), [weak](CoverItemView& t) {
            if (auto self = std::static_pointer_cast<CoverView>(weak.lock())) self->moveToCenter(t);
        });
        sv->AddSubview(tile);
    }
    sv->SetContentSize({slot * static_cast<double>(n + 2), h});
}

double CoverView::LeftEdge(const CoverItemView& tile) const {
    return tile.Center().x - tile.Bounds().width / 2 - scrollView_->ContentOffset().x;
}

// With s = 360 and w = 120, m is 120: x = 120 gives 1, x = 60 gives 0.8, and x = 0 falls to
// kEdgeScale. The factor 0.4 is 1 - kEdgeScale, so the size doesn't jump at the edge; change them
// together. The test m > 0 guards the division for a tile as wide as the screen.
double CoverView::ScaleAt(double x, double w) {
    const double s = kScreenWidth;
    const double m = s / 2 - w / 2;
    if (x > 0 && x + w < s && m > 0) return 1 - 0.4 * std::fabs(x - m) / m;
    return kEdgeScale;
}

void CoverView::coverViewSetTpye() {
    for (auto& t : tiles()) {
        const double k = ScaleAt(LeftEdge(*t), t->Bounds().width);
        t->SetTransform(Transform::Scale(k, k));
    }
}

void CoverView::Centre(CoverItemView& tile) {
    const double m = kScreenWidth / 2 - tile.Bounds().width / 2;
    const Point o = scrollView_->ContentOffset();
    scrollView_->SetContentOffset({o.x + LeftEdge(tile) - m, o.y}, true);
}

void CoverView::Announce(const CoverItemView& tile) {
    if (equement_ != 0) return;
    int start = 0;
    const int number = tile.numberOfThisView();
    if (number >= 1 && number <= static_cast<int>(data_.size())) {
        const auto& model = data_[static_cast<size_t>(number - 1)].model;
        // Minutes to seconds: 90 becomes "5400" in the notification. An entry without a model,
        // such as live video, posts "0".
        if (model) start = model->startTime * 60;
    }
    char text[16];
    snprintf(text, sizeof text, "%d", start);
    PValue::Dict info;
    info["startTimeOfView"] = PValue(std::string(text));
    const auto caption = tile.expString();
    info["playStatus"] = PValue(caption ? *caption : std::string());
    NotificationCenter::Default().Post(kCenterViewData, std::any(), std::any(PValue(std::move(info))));
}

void CoverView::scrollToCenterView() {
    const double s = kScreenWidth;
    for (auto& t : tiles()) {
        centerView_.reset();
        const double x = LeftEdge(*t);
        const double w = t->Bounds().width;
        // For s = 360 and w = 120 the window is 60 < x < 240. Tiles stand 120 apart, so of two
        // inside it the first is the nearer: at 70 and 190 the distances from 120 are 50 and 70.
        if (x > w / 2 && x < s - w) {
            centerView_ = t;
            Centre(*t);
            Announce(*t);
            return;
        }
    }
}

void CoverView::moveToCenter(CoverItemView& tile) {
    auto keep = std::static_pointer_cast<CoverItemView>(tile.shared_from_this());
    Centre(tile);
    centerView_ = keep;
    showSelectBtn();
    Announce(tile);
}

void CoverView::scrollToIndexView(int number) {
    if (number < 0) return;
    if (CoverItemView* t = tileNumbered(number)) moveToCenter(*t);
}

void CoverView::showSelectBtn() {
    // With no tile chosen the buttons stay as they were.
    if (!centerView_) return;
    for (auto& t : tiles()) t->selectBtn()->SetHidden(t != centerView_);
}

void CoverView::ComeToRest() {
    scrollToCenterView();
    showSelectBtn();
}

void CoverView::DidEndDragging(ScrollView&, bool willDecelerate) {
    // A strip still gliding is settled by DidEndDecelerating instead.
    if (!willDecelerate) ComeToRest();
}

void CoverView::DidEndDecelerating(ScrollView&) {
    ComeToRest();
}
