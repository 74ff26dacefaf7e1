/*
 * Lays out two kinds of list row and shows download progress in a ring over the row's picture.
 * Both constructors call create, which sets the height and builds the picture view once; the other
 * parts come from getters that build them on first use and then return the same object. Progress
 * given to a ring comes back through its change callback, where ShowPercent replaces the ring's
 * central view with the percentage. The file row starts with a picture in an untinted ring, the
 * time row with a blue ring and no picture.
 */
#include "app/playback/FileTimeCells.h"

#include "app/files/RecordRules.h"
#include "app/shell/common/GUI.h"

using namespace platform;

namespace {

// Shared by both rows, so their progress looks the same.
const Color kRingBlue = Color::RGB(17, 114, 197);

// The percentage in the ring's centre: 8-point text where the central view
// was, or at the ring's centre.
void ShowPercent(DownloadRing& ring, double p, bool atCentre) {
    // Set on each change, because the file row's ring starts with a clear tint and would otherwise
    // stay unseen.
    ring.setTintColor(kRingBlue);
    auto label = std::make_shared<Label>(Rect{}, RecordRules::PercentText(p));
    label->SetFont(Font::System(8));
    label->SetNumberOfLines(1);
    label->SetAlignment(TextAlignment::Center);
    // The label starts with an empty frame and must get its size before it is centred.
    label->SizeToFit();
    const Point middle{ring.Bounds().width / 2, ring.Bounds().height / 2};
    // The old central view's centre is read before that view is replaced below. Without a central
    // view the ring's middle is used in either case.
    label->SetCenter(!atCentre && ring.centralView() ? ring.centralView()->Center() : middle);
    ring.setCentralView(label);
}

std::shared_ptr<DownloadRing> MakeRing(ImageView& holder) {
    // Two thirds of the picture's width, centred: a 50-point picture gives a ring of about 33.3
    // points, set in by about 8.3.
    const double side = holder.Bounds().width * 2 / 3;
    auto ring = std::make_shared<DownloadRing>(
        Rect{(holder.Bounds().width - side) / 2, (holder.Bounds().height - side) / 2, side, side});
    ring->setFillOnTouch(false);
    holder.AddSubview(ring);
    return ring;
}

std::shared_ptr<Label> MakeLabel(View& parent, Rect r, Color text) {
    auto l = std::make_shared<Label>(r);
    l->SetFont(Font::System(14));
    l->SetTextColor(text);
    parent.AddSubview(l);
    return l;
}

}  // namespace

// ---- file row ----

FileTableCell::FileTableCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    create();
}

void FileTableCell::create() {
    const Rect f = Frame();
    SetFrame({f.x, f.y, f.width, kHeight});
    SetUserInteractionEnabled(true);
    // Calling create again only restores the height; the picture view is not built twice.
    if (zvImageView_) return;
    // The top is (70 - 50) / 2 = 10, which centres the picture in the row.
    zvImageView_ = std::make_shared<ImageView>(Rect{20, (kHeight - kIconSize) / 2, kIconSize, kIconSize});
    zvImageView_->SetBackgroundColor(Color::Black());
    zvImageView_->SetUserInteractionEnabled(true);
    ContentView()->AddSubview(zvImageView_);
}

std::shared_ptr<Label> FileTableCell::startTime() {
    if (!startTime_) {
        // 20 + 50 + 20 = 90, a gap of 20 after the picture. In a row 320 wide the label gets 320 -
        // 90 - 20 = 210 points. The width is taken when the label is first built and does not
        // follow later changes of the row here.
        const double x = zvImageView_->Frame().x + kIconSize + 20;
        startTime_ =
            MakeLabel(*ContentView(), {x, 10, Bounds().width - x - 20, 20}, Color::RGB(102, 102, 102));
        startTime_->SetBackgroundColor(Color::White());
    }
    return startTime_;
}

std::shared_ptr<Label> FileTableCell::endTime() {
    if (!endTime_) {
        const double x = zvImageView_->Frame().x + kIconSize + 20;
        endTime_ = MakeLabel(*ContentView(), {x, 40, Bounds().width - x - 20, 20}, Color::RGB(102, 102, 102));
        endTime_->SetBackgroundColor(Color::White());
    }
    return endTime_;
}

std::shared_ptr<Label> FileTableCell::fileSize() {
    if (!fileSize_) {
        // Shares the line at y = 40 with the end time and spans the row from its left edge, so it
        // is right-aligned and has a clear background to leave the time readable.
        fileSize_ = MakeLabel(*ContentView(), {0, 40, Bounds().width - 20, 20}, Color::RGB(91, 91, 91));
        fileSize_->SetAlignment(TextAlignment::Right);
        fileSize_->SetBackgroundColor(Color::Clear());
    }
    return fileSize_;
}

std::shared_ptr<DownloadRing> FileTableCell::progressView() {
    if (!progressView_) {
        progressView_ = MakeRing(*zvImageView_);
        const double side = kIconSize * 2 / 3;
        // The download picture fills the ring's square and marks a row whose download has not
        // begun.
        auto central = std::make_shared<ImageView>(Rect{0, 0, side, side}, "downloadImage.png");
        central->SetCenter({progressView_->Bounds().width / 2, progressView_->Bounds().height / 2});
        progressView_->setCentralView(central);
        // Hides the arc until the first progress change gives it its colour.
        progressView_->setTintColor(Color::Clear());
        progressView_->setProgressChangedBlock(
            [](DownloadRing& ring, double p) { ShowPercent(ring, p, false); });
    }
    return progressView_;
}

void FileTableCell::setImage(const std::optional<std::string>& name) {
    // The earlier picture stays, so a recycled row without a picture of its own still shows the
    // last one.
    if (!name) return;
    image_ = *name;
    zvImageView_->SetImage(*name);
    zvImageView_->SetUserInteractionEnabled(true);
}

// Builds the ring if needed. The percentage is not written here but by the ring's change callback.
void FileTableCell::setProgress(double p) {
    progressView()->setProgress(p);
}

// Serves the three reset methods, and builds the ring if the row has none yet.
void FileTableCell::centralViewByName(const std::string& name) {
    progressView()->showPicture(name, kIconSize * 2 / 3);
}

// ---- time row ----

TimeTableCell::TimeTableCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    create();
}

void TimeTableCell::create() {
    const Rect f = Frame();
    SetFrame({f.x, f.y, f.width, kHeight});
    // The sample texts below are written only on the first run, so a repeated call does not
    // overwrite times the list has set.
    if (imageView_) return;
    imageView_ = std::make_shared<ImageView>(Rect{20, (kHeight - kIconSize) / 2, kIconSize, kIconSize});
    AddSubview(imageView_);
    // Using the getters here builds both labels at once, unlike in the file row, where they wait
    // for the list.
    startTime()->SetText(GUI::GUI_TS("Start") + ": 2014-12-23 15:15:52");
    endTime()->SetText(GUI::GUI_TS("End") + ": 2014-12-23 15:15: 59");
}

std::shared_ptr<Label> TimeTableCell::startTime() {
    // Position and width are fixed here rather than derived from the row; x = 90 again leaves 20
    // points after the picture.
    if (!startTime_) startTime_ = MakeLabel(*ContentView(), {90, 12, 300, 20}, Color::RGB(105, 105, 105));
    return startTime_;
}

std::shared_ptr<Label> TimeTableCell::endTime() {
    if (!endTime_) endTime_ = MakeLabel(*ContentView(), {90, 38, 300, 20}, Color::RGB(105, 105, 105));
    return endTime_;
}

std::shared_ptr<DownloadRing> TimeTableCell::progressView() {
    if (!progressView_) {
        progressView_ = MakeRing(*imageView_);
        // Blue from the start, since there is no picture in the centre to stand for a waiting
        // download.
        progressView_->setTintColor(kRingBlue);
        progressView_->setProgressChangedBlock(
            [](DownloadRing& ring, double p) { ShowPercent(ring, p, true); });
    }
    return progressView_;
}

void TimeTableCell::setImage(const std::optional<std::string>& name) {
    // No name leaves both the stored name and the shown picture as they were.
    if (!name) return;
    image_ = *name;
    imageView_->SetImage(*name);
}
