/*
 * Draws one row of a download list and the progress ring inside its icon. The cell makes most of
 * its parts on first request and keeps them, so asking for a part also puts it on screen. Progress
 * goes from the cell to the ring, which stores it and calls its change block; the cell's handler
 * then colours the ring and puts a percent text in its middle. Showing a picture in the ring hides
 * the ring again until the next progress.
 */
#include "app/files/DownloadCells.h"

#include <algorithm>

#include "app/files/RecordRules.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

namespace {

// A narrow screen in a language other than Chinese takes the smaller parts.
bool SmallEnglish() {
    return kScreenWidth <= 320 && !LoginShowControl::languageIsChinese();
}

}  // namespace

// ---- ring ----

DownloadRing::DownloadRing(Rect frame) : RingProgressView(frame) {
    SetUserInteractionEnabled(true);
}

// The old view is taken out first, so the ring holds one central view at most. Null just clears
// it.
void DownloadRing::setCentralView(std::shared_ptr<View> v) {
    if (central_) central_->RemoveFromSuperview();
    central_ = std::move(v);
    if (central_) AddSubview(central_);
}

void DownloadRing::setTintColor(Color c) {
    SetProgressColor(c);
    // A fully transparent tint hides the track as well, so the whole ring disappears; any other
    // tint brings back a light grey track.
    SetTrackColor(c.a == 0 ? Color::Clear() : Color::Gray(0.9));
}

void DownloadRing::showPicture(const std::string& name, double side) {
    setTintColor(Color::Clear());
    auto v = std::make_shared<ImageView>(Rect{0, 0, side, side}, name);
    v->SetCenter({Bounds().width / 2, Bounds().height / 2});
    setCentralView(v);
}

void DownloadRing::setProgress(double p) {
    SetProgress(p);
    // Passes on the value the base class holds after the set, not the argument.
    if (progressChangedBlock_) progressChangedBlock_(*this, Progress());
}

// A tap block replaces the base class's handling. The shared pointer keeps the ring alive while
// the block runs, even if the block drops it, so a ring must be owned by a shared_ptr.
void DownloadRing::Tap(Point p) {
    if (tapBlock_) {
        auto self = std::static_pointer_cast<DownloadRing>(shared_from_this());
        tapBlock_(*self);
        return;
    }
    RingProgressView::Tap(p);
}

// ---- cell ----

SecondDownLoadCell::SecondDownLoadCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    create();
}

// May be called repeatedly: the height is set back to kHeight each time, while the icon is made
// once.
void SecondDownLoadCell::create() {
    SetUserInteractionEnabled(true);
    const Rect f = Frame();
    SetFrame({f.x, f.y, f.width, kHeight});
    if (zvImageView_) return;
    zvImageView_ = std::make_shared<ImageView>(Rect{kScreenWidth - 90, 18, kIconSize, kIconSize});
    // The ring sits inside this view, so touches are turned on here too.
    zvImageView_->SetUserInteractionEnabled(true);
    ContentView()->AddSubview(zvImageView_);
}

std::shared_ptr<Button> SecondDownLoadCell::btn() {
    if (!btn_) {
        btn_ = std::make_shared<Button>(Rect{10, 10, 50, 50});
        btn_->SetCornerRadius(5);
        // Clipping makes the rounded corners cut the button's picture as well.
        btn_->SetClipsToBounds(true);
        ContentView()->AddSubview(btn_);
    }
    return btn_;
}

std::shared_ptr<Button> SecondDownLoadCell::chooseAllBtn() {
    if (!chooseAllBtn_) {
        // Spans 69 to 84, between btn, which ends at 60, and the labels, which begin at 90.
        chooseAllBtn_ = std::make_shared<Button>(Rect{69, 25, 15, 15});
        ContentView()->AddSubview(chooseAllBtn_);
    }
    return chooseAllBtn_;
}

std::shared_ptr<View> SecondDownLoadCell::rollView() {
    if (!rollView_) {
        // Two points wide over the full height, crossing the middle of chooseAllBtn.
        rollView_ = std::make_shared<View>(Rect{75, 0, 2, kHeight});
        ContentView()->AddSubview(rollView_);
    }
    return rollView_;
}

namespace {

// The parent shows the label and the caller keeps it. Without grey the default text colour stays.
std::shared_ptr<Label> MakeLabel(View& parent, Rect r, bool grey) {
    auto l = std::make_shared<Label>(r);
    l->SetFont(Font::System(14));
    if (grey) l->SetTextColor(Color::Gray(0.5));
    parent.AddSubview(l);
    return l;
}

}  // namespace

// The four labels form two lines, with tops at 15 and 40 and left edges at 90 and 180; the lower
// line is grey.
std::shared_ptr<Label> SecondDownLoadCell::beginLabel() {
    if (!beginLabel_) beginLabel_ = MakeLabel(*ContentView(), {90, 15, 140, 15}, false);
    return beginLabel_;
}

std::shared_ptr<Label> SecondDownLoadCell::handleVideo() {
    if (!handleVideo_) handleVideo_ = MakeLabel(*ContentView(), {180, 15, 150, 15}, false);
    return handleVideo_;
}

std::shared_ptr<Label> SecondDownLoadCell::endLabel() {
    if (!endLabel_) endLabel_ = MakeLabel(*ContentView(), {90, 40, 160, 15}, true);
    return endLabel_;
}

std::shared_ptr<Label> SecondDownLoadCell::fileContent() {
    if (!fileContent_) fileContent_ = MakeLabel(*ContentView(), {180, 40, 150, 15}, true);
    return fileContent_;
}

std::shared_ptr<Button> SecondDownLoadCell::downloadBtn() {
    if (!downloadBtn_) {
        downloadBtn_ = std::make_shared<Button>(Rect{kScreenWidth - 100, 0, 100, kHeight});
        std::shared_ptr<ImageView> picture;
        // Both layouts end at 90 of the button's 100 points (60 + 30 and 27 + 63), so the right
        // margin is the same. A narrow screen in Chinese takes the larger one.
        if (SmallEnglish())
            picture = std::make_shared<ImageView>(Rect{60, 26, 30, 18}, "EnDownload.png");
        else
            picture = std::make_shared<ImageView>(Rect{27, 21, 63, 28}, LoginShowControl::languageIsChinese()
                                                                            ? "download2.png"
                                                                            : "EnDownload.png");
        downloadBtn_->AddSubview(picture);
        ContentView()->AddSubview(downloadBtn_);
    }
    return downloadBtn_;
}

std::shared_ptr<DownloadRing> SecondDownLoadCell::progressView() {
    if (!progressView_) {
        // Makes sure the icon exists, as the ring is added to it below.
        create();
        // Dividing by 1.5 leaves two thirds of the icon: for an icon of 60, a ring of 40 with a
        // margin of 10 on each side.
        const double side = kIconSize / (SmallEnglish() ? 1.7 : 1.5);
        progressView_ =
            std::make_shared<DownloadRing>(Rect{(kIconSize - side) / 2, (kIconSize - side) / 2, side, side});
        progressView_->setCentralView(std::make_shared<ImageView>(Rect{0, 0, 90, 40}));
        // Invisible until the first progress, when ProgressChanged gives it a colour.
        progressView_->setTintColor(Color::Clear());
        progressView_->setFillOnTouch(false);
        // A static function that works on the ring it is given, so the ring holds no reference
        // back to the cell.
        progressView_->setProgressChangedBlock(&SecondDownLoadCell::ProgressChanged);
        zvImageView_->AddSubview(progressView_);
    }
    return progressView_;
}

void SecondDownLoadCell::ProgressChanged(DownloadRing& ring, double p) {
    ring.setTintColor(Color::RGB(17, 114, 197));
    auto label = std::make_shared<Label>(Rect{}, RecordRules::PercentText(p));
    label->SetFont(Font::System(8));
    label->SetNumberOfLines(1);
    label->SetAlignment(TextAlignment::Center);
    label->SizeToFit();
    // As wide as the ring, the text centred: a face drawn a little wider
    // than measured is not squeezed.
    const Rect fit = label->Frame();
    label->SetFrame({0, 0, std::max(fit.width, ring.Bounds().width), fit.height});
    // Read before setCentralView swaps the view, so each new text takes the place of the one
    // before it.
    const Point centre = ring.centralView() ? ring.centralView()->Center()
                                            : Point{ring.Bounds().width / 2, ring.Bounds().height / 2};
    label->SetCenter(centre);
    ring.setCentralView(label);
}

void SecondDownLoadCell::setImage(const std::optional<std::string>& name) {
    // No name leaves the present picture as it is.
    if (!name) return;
    create();
    zvImageView_->SetImage(*name);
    zvImageView_->SetUserInteractionEnabled(true);
}

void SecondDownLoadCell::setProgress(double p) {
    // The accessor makes the ring if this is the first progress.
    progressView()->setProgress(p);
}

void SecondDownLoadCell::centralViewByName(const std::string& name) {
    // Two thirds of the icon equals the ring's usual side. In the small layout the ring is
    // narrower, so the picture reaches slightly past it: 40 against about 35 for an icon of 60.
    progressView()->showPicture(name, kIconSize * 2 / 3);
}
