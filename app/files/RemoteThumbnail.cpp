/*
 * Runs a horizontal strip of recording pictures and reports which one the user taps or settles on.
 * setFileArrayData lays out one picture with a hidden play button per entry, tagged by index, and
 * taps find their entry through that tag. A drag sets ifNeedAnimation; when scrolling ends,
 * onScrollToIndex centres the nearest slot, shows its play button and reports it with the window
 * of entries around it. Strips must come from initWithFrame, which creates the scroll view the
 * other methods use.
 */
#include "app/files/RemoteThumbnail.h"

#include <cmath>
#include <cstdio>

#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Platform.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

// One folder path shared by all strips, filled by initWithFrame or by the first
// getCaptureImagePath that finds it empty.
std::string& PressFolder() {
    static std::string folder;
    return folder;
}

// A recording's picture: a tap on it goes to the strip.
class ThumbPicture : public ImageView {
public:
    ThumbPicture(Rect frame, std::string image, std::weak_ptr<View> strip)
        : ImageView(frame, std::move(image)), strip_(std::move(strip)) {
        SetUserInteractionEnabled(true);
    }
    void Tap(Point) override {
        if (auto s = std::static_pointer_cast<RemoteThumbnail>(strip_.lock())) s->tapActionHappened(Tag());
    }

private:
    // Weak, because the strip owns its pictures through the scroll view; a strong reference back
    // would keep both alive for good.
    std::weak_ptr<View> strip_;
};

}  // namespace

std::shared_ptr<RemoteThumbnail> RemoteThumbnail::initWithFrame(Rect frame, Callbacks callbacks,
                                                                double screenWidth) {
    auto s = std::make_shared<RemoteThumbnail>(frame);
    s->ScrollViewBegin = std::move(callbacks.scrollBegan);
    s->ScrollViewFinalTimeBlock = std::move(callbacks.settled);
    s->ImgTapActionBlock = std::move(callbacks.tapped);
    s->PlayTapActionBlock = std::move(callbacks.play);
    PressFolder() = getPressPath();
    s->SetUserInteractionEnabled(true);
    s->scrollThumbnail = std::make_shared<ScrollView>(Rect{0, 0, frame.width, frame.height});
    s->scrollThumbnail->SetShowsHorizontalScrollIndicator(false);
    s->scrollThumbnail->SetDelegate(s);
    s->AddSubview(s->scrollThumbnail);
    s->nShowMaxCount = ShowMaxCountFor(screenWidth);
    return s;
}

// Rounded up to an even number, so WindowFor can halve it exactly: a width of 7.5 pitches gives 9,
// then 10.
int RemoteThumbnail::ShowMaxCountFor(double w) {
    const int n = static_cast<int>(w / kPitch + 2);
    return n + n % 2;
}

// The window is centred on |index| and cut at both ends of the list. With nShowMaxCount 10 and 30
// entries, index 12 gives first 7, count 10; index 28 gives first 23, count 7.
RemoteThumbnail::Window RemoteThumbnail::WindowFor(int index) const {
    Window w;
    w.first = std::max(0, index - nShowMaxCount / 2);
    w.count = std::min(nShowMaxCount, Count() - w.first);
    return w;
}

const ThumbnailInfo* RemoteThumbnail::Entry(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return (*arrayData)[static_cast<size_t>(index)].get();
}

View* RemoteThumbnail::Picture(int index) const {
    for (auto& v : scrollThumbnail->Subviews())
        if (v->Tag() == kPictureTagBase + index) return v.get();
    return nullptr;
}

std::string RemoteThumbnail::getPressPath() {
    const std::string folder = Platform::Get().Box().Documents() + "/PressImage";
    MakeDirs(folder);
    return folder;
}

// Gives the same file name as RecordRules::ThumbnailName, so the two must change together. A null
// record is treated as 00:00:00.
std::string RemoteThumbnail::getCaptureImagePath(const RecordInfo* r) {
    char name[48];
    snprintf(name, sizeof name, "/%02d:%02d:%02dPress.jpg", r ? r->timeBegin.hour : 0,
             r ? r->timeBegin.minute : 0, r ? r->timeBegin.second : 0);
    if (PressFolder().empty()) PressFolder() = getPressPath();
    return PressFolder() + name;
}

// The file is decoded only to test it; a missing or undecodable one gives the placeholder picture.
std::string RemoteThumbnail::getImageWithInfo(const ThumbnailInfo* info) const {
    const std::string path = getCaptureImagePath(info ? info->recordInfo.get() : nullptr);
    const auto bytes = ReadFile(path);
    if (bytes && DecodeImage(*bytes)) return path;
    return "bg3.png";
}

// The half screen of blank before the first picture makes the offset name the slot in the middle:
// 2.6 pitches give 2. An empty strip at offset 0 gives -1, for which Entry returns null.
int RemoteThumbnail::getScrollIndex(ScrollView& s) const {
    const double o = s.ContentOffset().x;
    const int n = Count();
    if (o < 0) return 0;
    if (o >= kPitch * n) return n - 1;
    return static_cast<int>(o / kPitch);
}

void RemoteThumbnail::setFileArrayData(std::shared_ptr<ThumbnailList> a) {
    // Loops over a copy, because removing a view changes the list of subviews.
    for (auto v : std::vector<std::shared_ptr<View>>(scrollThumbnail->Subviews())) v->RemoveFromSuperview();
    // The owner's earlier list stays as it is: only the reference goes.
    arrayData = std::make_shared<ThumbnailList>();
    if (!a) return;
    arrayData = std::move(a);
    const double w = kScreenWidth;
    // The extra screen width is shared between a blank half before the first picture and one after
    // the last, so both can reach the middle.
    scrollThumbnail->SetContentSize({Count() * kPitch + w, kStripHeight});
    std::weak_ptr<View> self = weak_from_this();
    for (int i = 0; i < Count(); ++i) {
        auto pic =
            std::make_shared<ThumbPicture>(Rect{w / 2 + 5 + kPitch * i, 10, kPictureWidth, kPictureHeight},
                                           getImageWithInfo(Entry(i)), self);
        pic->SetTag(kPictureTagBase + i);
        auto play =
            std::make_shared<Button>(Rect{(kPictureWidth - 40) / 2, (kPictureHeight - 40) / 2, 40, 40});
        play->SetImage("remote_player_play_btn_pre.png");
        play->SetTag(kPlayButtonTag);
        play->SetHidden(true);
        play->AddTarget(self, kTouchUpInside, [this](Control& b) { startPlayVideo(b); });
        pic->AddSubview(play);
        scrollThumbnail->AddSubview(pic);
    }
    if (Count() > 0) {
        // A new list opens at its last entry, whose start time goes to the play block without
        // waiting for a tap.
        MoveTo(Count() - 1, nullptr);
        if (PlayTapActionBlock) PlayTapActionBlock(Entry(Count() - 1)->startTime);
    }
}

// Half a pitch past the slot's start brings the slot's middle to the centre, and getScrollIndex
// reads the same index back: index 2 moves to 2.5 pitches, which truncates to 2.
void RemoteThumbnail::MoveTo(int index, std::function<void(bool)> done) {
    std::weak_ptr<View> weak = scrollThumbnail;
    View::Animate(
        kMoveSeconds,
        [weak, index] {
            if (auto s = std::static_pointer_cast<ScrollView>(weak.lock()))
                s->SetContentOffset({kPitch * index + kPitch / 2, 0});
        },
        std::move(done));
}

void RemoteThumbnail::refreshPictureAtIndexRow(int index) {
    if (index < 0 || index >= Count()) return;
    if (auto* pic = dynamic_cast<ImageView*>(Picture(index))) pic->SetImage(getImageWithInfo(Entry(index)));
}

// An index past the end needs no check, as Picture finds no view for it.
void RemoteThumbnail::setButtonStatueAtIndex(int index, bool show) {
    if (index < 0) return;
    if (View* pic = Picture(index))
        if (View* b = pic->ViewWithTag(kPlayButtonTag)) b->SetHidden(!show);
}

void RemoteThumbnail::ShowOnlyPlayButton(int index) {
    for (int i = 0; i < Count(); ++i) setButtonStatueAtIndex(i, i == index);
}

void RemoteThumbnail::changePicPoint(int index) {
    MoveTo(index, nullptr);
}

void RemoteThumbnail::startPlayVideo(Control& button) {
    button.SetHidden(true);
    View* pic = button.Superview();
    // The button's parent is the picture, whose tag leads back to the entry.
    const ThumbnailInfo* e = pic ? Entry(pic->Tag() - kPictureTagBase) : nullptr;
    if (e && PlayTapActionBlock) PlayTapActionBlock(e->startTime);
}

void RemoteThumbnail::tapActionHappened(int pictureTag) {
    const int index = pictureTag - kPictureTagBase;
    const ThumbnailInfo* e = Entry(index);
    if (!e) return;
    if (ImgTapActionBlock) ImgTapActionBlock(e->startTime);
    ShowOnlyPlayButton(index);
    // Cleared so that a scroll end still to come reports at once instead of starting another move.
    ifNeedAnimation = false;
    MoveTo(index, nullptr);
}

void RemoteThumbnail::WillBeginDragging(ScrollView& s) {
    ifNeedAnimation = true;
    const Window w = WindowFor(getScrollIndex(s));
    if (ScrollViewBegin) ScrollViewBegin(w.first, w.count);
}

void RemoteThumbnail::DidEndDragging(ScrollView&, bool willDecelerate) {
    // A strip still rolling is left to DidEndDecelerating, so it is not centred while it moves.
    if (!willDecelerate) onScrollToIndex();
}

void RemoteThumbnail::DidEndDecelerating(ScrollView&) {
    onScrollToIndex();
}

void RemoteThumbnail::onScrollToIndex() {
    const int index = getScrollIndex(*scrollThumbnail);
    if (!ifNeedAnimation) {
        OnScrollViewFinalTimeBlock(index);
        return;
    }
    // Cleared before the move, so a further scroll end without a new drag does not centre again.
    ifNeedAnimation = false;
    std::weak_ptr<View> weak = weak_from_this();
    MoveTo(index, [weak, index](bool) {
        auto s = std::static_pointer_cast<RemoteThumbnail>(weak.lock());
        if (!s) return;
        s->ShowOnlyPlayButton(index);
        s->OnScrollViewFinalTimeBlock(index);
    });
}

void RemoteThumbnail::OnScrollViewFinalTimeBlock(int index) {
    // An empty strip, or one rebuilt shorter meanwhile, has no entry to report.
    const ThumbnailInfo* e = Entry(index);
    if (!e || index == _nLastIndex) return;
    // Stored before the block runs, so a block that leads back here does not get the same entry
    // twice.
    _nLastIndex = index;
    if (ScrollViewFinalTimeBlock) {
        const Window w = WindowFor(index);
        ScrollViewFinalTimeBlock(e->startTime, w.first, w.count);
    }
}
