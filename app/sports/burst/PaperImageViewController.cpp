/*
 * Plays a group of pictures as a slideshow over a thumbnail strip and packs them into an MP4. Two
 * chains run through OnKivSDKResult: previews are fetched one at a time, a good answer asking for
 * the next missing one, and packing walks the full pictures in order, waiting at each that must be
 * downloaded. Ticks, taps and drags share index, and imageArray runs parallel to dataArray, so one
 * index serves both. saveHandle marks a packing under way and stays set after CloseEncoder until
 * the encoder's final message.
 */
#include "app/sports/burst/PaperImageViewController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/files/DownloadAndSearch.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/sports/burst/BurstRules.h"
#include "app/sports/pictures/DetailImageViewController.h"
#include "app/sports/pictures/SportCaptureViewController.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "sdk/api/ApiPost.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

// Size does not matter here: an empty regular file counts as a cached preview. A folder of that
// name does not.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Stricter than FileExists because these files go to the encoder: a zero-byte picture counts as
// missing and is downloaded again.
bool NonEmptyFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

// ---- screen ----

PaperImageViewController::PaperImageViewController(std::vector<std::shared_ptr<RecordInfo>> pictures,
                                                   int fileNumber, int photoType)
    : dataArray(std::move(pictures)), photoType(photoType), fileNumber(fileNumber) {}

PaperImageViewController::~PaperImageViewController() {
    if (timer) timer->Invalidate();
    // A packing cut short leaves no half video: the encoder drops its file.
    if (saveHandle != 0) {
        // The same close also ends a complete video, so the cancel goes first to tell the two
        // cases apart.
        PostApiMsg(saveHandle, NewApiMsg(0, EMSG_JPEG_TO_MP4_CANCEL, 0, 0, 0, nullptr, nullptr, 0));
        KIV_Jpeg2Mp4_Close(saveHandle);
        saveHandle = 0;
    }
}

void PaperImageViewController::InstallAsGroupScreen() {
    // The factory captures nothing, so installing it once is enough for any number of screens; it
    // must be in place before a group is opened through this hook.
    SportCaptureViewController::GroupScreen() = [](std::vector<std::shared_ptr<RecordInfo>> pictures,
                                                   int fileNumber, int photoType) {
        return std::static_pointer_cast<ViewController>(
            std::make_shared<PaperImageViewController>(std::move(pictures), fileNumber, photoType));
    };
}

std::string PaperImageViewController::getSportFolderPressPath() {
    static std::string path;
    // Asked once and kept for all screens of the process, so a later change of the folder is not
    // seen. An empty answer is not kept: the next call asks again.
    if (path.empty()) path = DealInternet::getSportFolderPressPath();
    return path;
}

std::string PaperImageViewController::getCaptureImagePath(const RecordInfo& r) {
    // The empty string stands for a name without a usable local path. Such a picture shows the
    // placeholder, and downloadFile stops at it.
    return BurstRules::PreviewPathOf(getSportFolderPressPath(), r.fileName).value_or("");
}

std::string PaperImageViewController::getFileName(int i) {
    // A number out of range gives the same "" as an unusable name, which startDownloadImage passes
    // over.
    if (i < 0 || i >= static_cast<int>(dataArray.size())) return "";
    return BurstRules::PicturePathOf(DealInternet::getSportDetailImagePath(),
                                     dataArray[static_cast<size_t>(i)]->fileName)
        .value_or("");
}

std::vector<std::string> PaperImageViewController::acquireImageFromSandox() {
    // Rebuilt from nothing, since this runs again after each preview and the records would pile
    // up. Keeping dataArray's order lets a cell's row pick its record in showOriginalImage.
    recordInfoArray.clear();
    std::vector<std::string> pictures;
    for (auto& r : dataArray) {
        recordInfoArray.push_back(r);
        const std::string path = getCaptureImagePath(*r);
        // A missing preview still takes its place; leaving it out would shift later rows off their
        // records. With three pictures and only the second cached the list is placeholder, path,
        // placeholder.
        pictures.push_back(FileExists(path) ? path : "check_off.png");
    }
    return pictures;
}

void PaperImageViewController::checkDownloadAndStart() {
    downloadFile(0);
}

// Sends at most one request and returns; the answer brings the picture's number back in seq, and
// OnKivSDKResult calls again with seq + 1. With pictures 0 and 1 of four cached, a call with 0
// asks for picture 2.
void PaperImageViewController::downloadFile(int i) {
    const int n = static_cast<int>(dataArray.size());
    // Cached previews are passed over without a request.
    for (; i >= 0 && i < n; i++) {
        const RecordInfo& r = *dataArray[static_cast<size_t>(i)];
        const std::string path = getCaptureImagePath(r);
        if (FileExists(path)) {
            // With the last picture cached no answer will follow to rebuild the list, so it is
            // rebuilt here.
            if (i == n - 1) imageArray = acquireImageFromSandox();
            continue;
        }
        const auto request = BurstRules::PreviewRequestOf(r.fileName);
        // A name that names no file or does not fit the request ends the
        // fetch as a failed request does.
        if (path.empty() || !request) {
            AppLog("preview request refused for picture " + std::to_string(i));
            return;
        }
        // The path is the one acquireImageFromSandox looks at, so the answer's handler only has to
        // rebuild the list to show the new preview.
        KIV_DevSearchPic(MsgHandle(), DeviceMac.c_str(), DEVPTL_COMPRESS_PIC_REQ,
                         BurstRules::kPreviewResultSize, BurstRules::kPreviewTimeoutMs, request->c_str(),
                         static_cast<int>(request->size()), BurstRules::kPreviewQueue, -1, path.c_str(), i);
        return;
    }
}

// ---- packing ----

void PaperImageViewController::downLoadAction() {
    if (dataArray.empty()) return;
    playImages(true);
    const int n = static_cast<int>(dataArray.size());
    // The rate comes from the size of the whole group; pictures left out later do not change it.
    const int rate = BurstRules::FrameRateOf(n, photoType);
    const std::string path =
        DealInternet::getRecordMp4FilePath() + BurstRules::VideoNameOf(dataArray.front()->timeBegin);
    saveHandle = KIV_Jpeg2Mp4_Create(MsgHandle(), path.c_str(), rate, 0, 1024, 576);
    // Zero means that no encoder was made. Nothing has been requested yet, so there is only the
    // error to show.
    if (saveHandle == 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
        return;
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Black);
    startDownloadImage(0);
}

void PaperImageViewController::AddToEncoder(const std::string& path) {
    KIV_Jpeg2Mp4_Add(saveHandle, path.c_str());
}

// Ends the input only. saveHandle must stay set, because OnKivSDKResult drops the final progress
// message when it is 0.
void PaperImageViewController::CloseEncoder() {
    KIV_Jpeg2Mp4_Close(saveHandle);
}

// Adds pictures in group order, which becomes the order of the video. It returns at the first one
// to be downloaded, and onDownloadComplete resumes with the next. With three pictures and only 1
// missing, 0 is added and 1 requested; its end adds it and calls again with 2, which is added and
// closes the encoder.
void PaperImageViewController::startDownloadImage(int i) {
    const int n = static_cast<int>(dataArray.size());
    for (int k = i; k >= 0 && k < n && saveHandle != 0; k++) {
        const std::string path = getFileName(k);
        if (NonEmptyFile(path)) {
            AddToEncoder(path);
            // The last picture has to close the encoder whichever way it ends: cached, left out or
            // downloaded. Each of the three paths therefore makes this test.
            if (k == n - 1) {
                CloseEncoder();
                Context().Marks().setCaptureType(1);
            }
            continue;
        }
        if (path.empty()) {
            // A name that names no file is left out, as a failed download is.
            if (k == n - 1) CloseEncoder();
            continue;
        }
        // Written beside the picture and renamed when complete, so that the
        // cache never holds a torn picture.
        const D264_AVI_FILE_DATA f = PictureFiles::FileDataOf(*dataArray[static_cast<size_t>(k)]);
        const std::string part = path + ".part";
        ::unlink(part.c_str());
        // Set before the request goes out, so that even an immediate end finds its picture
        // awaited.
        awaited_ = k;
        KIV_DevDownloadFile(MsgHandle(), DeviceMac.c_str(), &f, part.c_str(), k);
        return;
    }
}

// Ends the wait for picture k; a result below 0 is a failure. A failed picture is left out and the
// packing goes on, so one bad download costs one picture and not the video.
void PaperImageViewController::onDownloadComplete(int k, int result) {
    const int n = static_cast<int>(dataArray.size());
    // The encoder can fail while a download is still running. The handle is 0 by then, and the
    // late end must not add to it or start another download.
    if (k < 0 || saveHandle == 0 || k >= n) return;
    // Only the download the packing waits for moves it on: a late end of a
    // download already given up reports its picture again.
    if (k != awaited_) return;
    // Cleared before the next request sets it anew, so a second report for k fails the check
    // above. Negative numbers were turned away earlier, so -1 matches no picture.
    awaited_ = -1;
    const std::string path = getFileName(k);
    const std::string part = path + ".part";
    // Both names lie in the same folder, so the rename puts the finished picture in place in one
    // step. If it fails, the picture counts as a failed download.
    if (result >= 0 && ::rename(part.c_str(), path.c_str()) == 0) {
        AddToEncoder(path);
    } else {
        ::unlink(part.c_str());
    }
    if (k == n - 1)
        CloseEncoder();
    else
        startDownloadImage(k + 1);
}

void PaperImageViewController::OnKivSDKResult(SWndMsg* msg) {
    const int n = static_cast<int>(dataArray.size());
    switch (msg->id) {
        case EMSG_DEV_SEARCH_PIC:
            // A failure or an answer without text ends the preview chain. This screen then asks
            // for no more previews, since started_ lets the fetch begin only once.
            if (msg->param1 < 0 || !msg->szStr || !*msg->szStr) break;
            imageArray = acquireImageFromSandox();
            reloadImageData();
            // The big picture may still be the placeholder of the preview that has just come, so
            // it is set again from the new list.
            if (index >= 0 && index < static_cast<int64_t>(imageArray.size())) ShowBig(index);
            if (msg->seq >= 0 && msg->seq + 1 < n) downloadFile(msg->seq + 1);
            break;
        case EMSG_ON_DOWNLOAD_START:
        case EMSG_ON_DOWNLOAD_POS:
            // A download can also fail at its start or on the way. That must end the wait as a
            // completion does, or the packing would stand still; values from 0 up need no action.
            if (msg->param1 < 0) onDownloadComplete(msg->seq, msg->param1);
            break;
        case EMSG_ON_DOWNLOAD_COMPLETE:
            onDownloadComplete(msg->seq, msg->param1);
            break;
        case EMSG_JPEG_TO_MP4_ON_PROGRESS: {
            // After the packing has ended the handle is 0, and a late message must not bring the
            // progress display back.
            if (saveHandle == 0 || dataArray.empty()) break;
            char line[64];
            snprintf(line, sizeof line, "EMSG_JPEG_TO_MP4_ON_PROGRESS[%d,%d]\n", msg->param1, msg->param2);
            AppLog(line);
            // Below 0 is a failure, 100 the finished video, anything else a step on the way. Both
            // endings clear the handle and the awaited picture, so late download ends are ignored.
            if (msg->param1 < 0) {
                saveHandle = 0;
                awaited_ = -1;
                ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
                Context().Marks().setCaptureType(1);
            } else if (msg->param1 == 100) {
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
                saveHandle = 0;
                awaited_ = -1;
                Context().Marks().setCaptureType(1);
            } else {
                char text[160];
                // With param2 at 4 in a group of 12 the text ends in "[4/12]".
                snprintf(text, sizeof text, "%s[%d/%d]", GUI::GUI_TS("Saving").c_str(), msg->param2, n);
                ProgressHud::Shared().Show(text, HudMask::Black);
            }
            break;
        }
        default:
            break;
    }
}

void PaperImageViewController::btnBackClicked() {
    // The progress display is shared, so it would stay up over the next screen if this one were
    // left during a packing.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    // The gallery presents the screen inside a navigation controller: that
    // is what is dismissed.
    if (NavigationController* nav = GetNavigationController())
        nav->DismissViewController(true);
    else
        DismissViewController(true);
}

// ---- face ----

void PaperImageViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    DeviceMac = AppShared() ? AppShared()->PushSerial() : std::string();
    GetView()->SetBackgroundColor(Color::RGB(53, 55, 56));
    setNavigationBar();
    // Filled before showImages, which takes the first entry for the big picture and loads the
    // strip from the list.
    imageArray = acquireImageFromSandox();
    // Must equal cw in showImages: the cells are laid out with that one, while WillEndDragging
    // snaps with this one.
    cellWidth = (kScreenWidth - 50) / 4;
    height = 44;
    showImages();
    changeSpeedProgress();
    downLoadAndShare();
    index = 0;
    // Fits the slider's starting value: 0.5 x 50 = 25 points a tick.
    speed = 25;
}

void PaperImageViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    // In the gallery's navigation controller its bar lies over the screen's
    // own: the back button becomes its left item and the title its subview.
    if (NavigationController* nav = GetNavigationController())
        if (auto navBar = nav->GetNavigationBar()) {
            navBar->SetBarTintColor(Color::RGB(69, 71, 72));
            // An existing top item is reused and only its left view changed; it then becomes the
            // bar's single item.
            auto item = navBar->TopItem() ? navBar->TopItem() : std::make_shared<NavigationItem>();
            item->leftView = backButton;
            navBar->SetItems({item});
            navBar->AddSubview(titleLabel);
            if (ownBar_) ownBar_->SetHidden(true);
        }
    if (photoType == 2) titleLabel->SetText(GUI::GUI_TS("picture_burst_shoot"));
    if (photoType == 3) titleLabel->SetText(GUI::GUI_TS("picture_time_lapse"));
    // A hidden play button stands for playing, and ViewDidAppear starts the slideshow.
    playOrPauseButton->SetHidden(true);
}

void PaperImageViewController::ViewDidAppear(bool) {
    // Playback starts anew each time the screen appears, unlike the fetch below.
    playImages();
    // The fetch starts once the screen is in view, the first time.
    if (!started_) {
        started_ = true;
        checkDownloadAndStart();
    }
}

void PaperImageViewController::setNavigationBar() {
    const double W = kScreenWidth;
    auto bar = std::make_shared<View>(Rect{0, 20, W, 44});
    bar->SetBackgroundColor(Color::RGB(69, 71, 72));
    backButton = std::make_shared<Button>(Rect{10, 12, 20, 20});
    backButton->SetImage("white_back.png");
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    titleLabel = std::make_shared<Label>(Rect{50, 7, 200, 30}, GUI::GUI_TS("picture_burst_shoot"));
    titleLabel->SetTextColor(Color::White());
    titleLabel->SetFont(Font::System(17));
    bar->AddSubview(titleLabel);
    GetView()->AddSubview(bar);
    ownBar_ = bar;
}

void PaperImageViewController::showImages() {
    const double W = kScreenWidth, H = kScreenHeight;
    const double cw = (W - 50) / 4, S = 3 * W / 20 + 40;
    // Picture and strip are centred as one block. On a 320 x 568 screen cw is 67.5, S is 88 and
    // the picture 240 high, so top is 284 - 164 = 120.
    const double top = H / 2 - (3 * W / 4 + S) / 2;
    bigImageView = std::make_shared<ImageView>(Rect{0, top, W, 3 * W / 4},
                                               imageArray.empty() ? std::string() : imageArray.front());
    bigImageView->SetBackgroundColor(Color::White());
    bigImageView->SetUserInteractionEnabled(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Held weakly, because the screen keeps the view to which this recognizer belongs; a strong
    // hold would close a circle and keep the screen alive.
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<PaperImageViewController>(weak.lock()))
            self->playOrPauseAction();
    });
    AddGestureRecognizer(*bigImageView, tap);
    GetView()->AddSubview(bigImageView);

    playOrPauseButton = std::make_shared<Button>(Rect{W / 2 - 25, top + 3 * W / 8 - 25, 50, 50});
    playOrPauseButton->SetTag(kPlayButtonTag);
    playOrPauseButton->SetBackgroundImage("playing_btn_play_h.png");
    playOrPauseButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { playOrPauseAction(); });
    GetView()->AddSubview(playOrPauseButton);

    // Reaches one cell step past both screen edges: at a width of 320 it is 475 wide from x =
    // -77.5, and its middle is still the screen's.
    auto stripView = std::make_shared<View>(Rect{-(cw + 10), top + 3 * W / 4, W + 2 * (cw + 10), S});
    stripView->SetBackgroundColor(Color::RGB(53, 55, 56));
    const double sw = W + 2 * (cw + 10);
    FlowLayout layout;
    layout.direction = ScrollDirection::Horizontal;
    layout.itemSize = {cw, 3 * cw / 4};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 10;
    // The side insets let the first and last cells reach the middle. Cell 0 is centred at offset 0
    // and cell k at k x (cw + 10), which the slideshow and the snapping build on.
    layout.sectionInset = EdgeInsets{15, (sw - cw) / 2, 15, (sw - cw) / 2};
    smallImagesCollectionView = std::make_shared<CollectionView>(Rect{0, 0, sw, S}, layout);
    smallImagesCollectionView->SetBackgroundColor(Color::Clear());
    smallImagesCollectionView->SetShowsHorizontalScrollIndicator(false);
    smallImagesCollectionView->RegisterCell(
        "cell", [](Rect frame) { return std::make_shared<CollectionViewCell>(frame); });
    // shared_from_this needs a screen already owned by a shared_ptr, so this cannot move into the
    // constructor.
    smallImagesCollectionView->SetDataSource(
        std::dynamic_pointer_cast<CollectionViewDataSource>(shared_from_this()));
    smallImagesCollectionView->SetCollectionDelegate(
        std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this()));
    stripView->AddSubview(smallImagesCollectionView);
    // In the strip's coordinates W / 2 + cw + 10 is the screen's middle. The frame is not part of
    // the scrolled content, so it stays put while the cells pass under it.
    auto frame = std::make_shared<View>(
        Rect{W / 2 + cw + 10 - (cw + 2) / 2, S / 2 - (3 * cw / 4 + 3) / 2, cw + 2, 3 * cw / 4 + 3});
    frame->SetBorderWidth(2);
    frame->SetBorderColor(Color::RGB(232, 65, 42));
    frame->SetClipsToBounds(true);
    // It covers the middle cell, whose taps and long presses must get through.
    frame->SetUserInteractionEnabled(false);
    stripView->AddSubview(frame);
    GetView()->AddSubview(stripView);
    smallImagesCollectionView->ReloadData();
}

void PaperImageViewController::changeSpeedProgress() {
    const double W = kScreenWidth, H = kScreenHeight;
    // These sums repeat the layout of showImages and must change with it. y lies halfway between
    // the strip and the bottom bar: at 320 x 568, (360 + 88 + 524) / 2 = 486.
    const double S = 3 * W / 20 + 40;
    const double bottom = H / 2 - (3 * W / 4 + S) / 2 + 3 * W / 4;
    const double y = (bottom + S + H - 44) / 2;
    GetView()->AddSubview(std::make_shared<ImageView>(Rect{30, y - 15, 25, 25}, "icon_speed_slow.png"));
    GetView()->AddSubview(std::make_shared<ImageView>(Rect{W - 60, y - 15, 25, 25}, "icon_speed_fast.png"));
    slider = std::make_shared<Slider>(Rect{70, y - 12.5, W - 140, 25});
    slider->SetValue(0.5);
    // Bound to the release of the finger, so the speed does not change while the knob is being
    // dragged.
    slider->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { changeSpeedAction(); });
    GetView()->AddSubview(slider);
}

void PaperImageViewController::downLoadAndShare() {
    const double W = kScreenWidth, H = kScreenHeight;
    auto bar = std::make_shared<View>(Rect{0, H - 44, W, 44});
    bar->SetBackgroundColor(Color::RGB(69, 71, 72));
    packButton = std::make_shared<Button>(Rect{W / 2 - 50, 18 - 22, 100, 44});
    packButton->SetTitle(GUI::GUI_TS("packaged_into_mp4"), kStateNormal);
    packButton->SetTitleFont(Font::System(10));
    packButton->SetTitleColor(Color::RGB(244, 244, 244), kStateNormal);
    packButton->SetTitleColor(Color::RGB(232, 65, 42), kStateHighlighted);
    packButton->SetImage("btn_download_grey.png", kStateNormal);
    packButton->SetImage("btn_download_red.png", kStateHighlighted);
    packButton->SetImageEdgeInsets(EdgeInsets{5, 38, 13, 38});
    packButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { downLoadAction(); });
    bar->AddSubview(packButton);
    GetView()->AddSubview(bar);
}

void PaperImageViewController::reloadImageData() {
    if (smallImagesCollectionView) smallImagesCollectionView->ReloadData();
}

// A number outside the list leaves the picture as it is.
void PaperImageViewController::ShowBig(int64_t i) {
    if (i >= 0 && i < static_cast<int64_t>(imageArray.size()))
        bigImageView->SetImage(imageArray[static_cast<size_t>(i)]);
}

// ---- slideshow ----

void PaperImageViewController::startTimerAction() {
    // The screen owns the timer, so the callback holds the screen weakly; otherwise the two would
    // keep each other alive during play.
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer = Timer::Schedule(kTickMs, true, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<PaperImageViewController>(weak.lock())) self->timeAction();
    });
}

// May be called when already paused. The null timer is what marks the slideshow as paused.
void PaperImageViewController::pauseImages() {
    if (timer) timer->Invalidate();
    timer.reset();
}

void PaperImageViewController::playImages() {
    // A timer still running is stopped first; a second one beside it would double the pace.
    pauseImages();
    const auto n = static_cast<int64_t>(imageArray.size());
    if (index + 1 == n) {
        index = 0;
        ShowBig(0);
        // Without animation, so that the next tick counts on from offset 0 and not from a point on
        // the way back.
        smallImagesCollectionView->SetContentOffset({0, 0}, false);
    }
    startTimerAction();
}

void PaperImageViewController::playImages(bool pause) {
    // A group of one or none is not paused. The timer starts instead, and its first tick ends the
    // run in timeAction with the button still hidden.
    if (imageArray.size() <= 1) pause = false;
    playOrPauseButton->SetHidden(!pause);
    if (pause)
        pauseImages();
    else
        playImages();
}

void PaperImageViewController::timeAction() {
    const auto n = static_cast<int64_t>(imageArray.size());
    // index stays on the last picture, which playImages takes as the sign to start over. The
    // button comes back only when there is more than one picture to replay.
    if (index + 1 >= n) {
        pauseImages();
        if (n > 1) playOrPauseButton->SetHidden(false);
        return;
    }
    index++;
    ShowBig(index);
    // During play this sets index again from the strip's position, so the distance covered, not
    // the number of ticks, decides which picture comes next.
    getCurrentImageNum(index, speed);
}

void PaperImageViewController::playOrPauseAction() {
    // The button's visibility is the play state: hidden means playing, so the tap pauses.
    playImages(playOrPauseButton->Hidden());
}

void PaperImageViewController::changeSpeedAction() {
    // The slider's 0 to 1 becomes 0 to 50 points a tick. At 0 the strip stands still although the
    // timer runs on.
    speed = static_cast<float>(slider->Value() * 50);
}

void PaperImageViewController::getCurrentImageNum(int64_t i, float v) {
    const double p = Pitch();
    const auto n = static_cast<int64_t>(imageArray.size());
    // A tap asks for cell i itself. The flag is needed because v is also 0 during play when the
    // slider is at its low end.
    if (v == 0 && ifSelected) {
        distance = static_cast<double>(i) * p;
        ifSelected = false;
    } else if (!ifSelected) {
        distance = v + smallImagesCollectionView->ContentOffset().x;
        // The strip stops at the last cell, and index n - 1 makes the next tick end the run. With
        // five pictures and a pitch of 80 the limit is 320, so 310 + 25 is cut to 320.
        if (distance > p * static_cast<double>(n - 1)) {
            index = n - 1;
            distance = p * static_cast<double>(n - 1);
            smallImagesCollectionView->SetContentOffset({distance, 0}, true);
            distance = 0;
            return;
        }
        // The fraction is dropped, so a cell counts once the strip has fully reached it. With a
        // pitch of 80, 50 + 25 gives 0 and 60 + 25 gives 1.
        index = static_cast<int64_t>(distance / p);
    }
    smallImagesCollectionView->SetContentOffset({distance, 0}, true);
}

// ---- strip ----

int PaperImageViewController::NumberOfItems(CollectionView&, int) {
    return static_cast<int>(imageArray.size());
}

std::shared_ptr<CollectionViewCell> PaperImageViewController::CellForItem(CollectionView& c, IndexPath p) {
    auto cell = c.DequeueReusableCell("cell", p);
    if (!cell) return cell;
    cell->SetBackgroundColor(Color::Clear());
    auto image = std::make_shared<ImageView>(Rect{0, 0, cell->Bounds().width, cell->Bounds().height});
    image->SetUserInteractionEnabled(true);
    if (p.row >= 0 && p.row < static_cast<int>(imageArray.size()))
        image->SetImage(imageArray[static_cast<size_t>(p.row)]);
    cell->SetBackgroundView(image);
    cell->SetTag(p.row + kCellTagBase);
    // A reused cell keeps its recognizer, so one is added only the first time. The handler reads
    // the tag at the press and so reports the row the cell shows now.
    if (GestureRecognizers(*cell).empty()) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        std::weak_ptr<View> weakCell = cell;
        auto press = std::make_shared<LongPressGestureRecognizer>([weak, weakCell](GestureRecognizer& g) {
            auto self = std::static_pointer_cast<PaperImageViewController>(weak.lock());
            auto v = weakCell.lock();
            // A long press goes through further states after Began; acting on that one alone opens
            // the picture once a press.
            if (self && v && g.State() == GestureState::Began) self->showOriginalImage(v->Tag());
        });
        AddGestureRecognizer(*cell, press);
    }
    return cell;
}

void PaperImageViewController::DidSelectItem(CollectionView&, IndexPath p) {
    // Set before getCurrentImageNum, which would otherwise read v = 0 as a step of no length and
    // leave the strip in place. A running slideshow is not paused and goes on from the tapped
    // picture.
    ifSelected = true;
    index = p.row;
    if (p.row >= 0 && p.row < static_cast<int>(imageArray.size())) {
        ShowBig(p.row);
        getCurrentImageNum(p.row, 0);
    }
}

void PaperImageViewController::WillEndDragging(ScrollView&, Point, Point* target) {
    const double p = Pitch();
    // Adding half a cell rounds the resting point to a nearby cell. With cells of 70 and a pitch
    // of 80, a target of 100 gives 135 / 80 = 1 and rests at 80; 130 gives 165 / 80 = 2 and rests
    // at 160.
    const auto k = static_cast<int64_t>((target->x + cellWidth / 2) / p);
    target->x = static_cast<double>(k) * p;
    index = k;
}

void PaperImageViewController::DidEndDecelerating(ScrollView& s) {
    // The big picture follows a drag only here, once the strip is at rest; WillEndDragging sets
    // just the index.
    const auto k = static_cast<int64_t>(s.ContentOffset().x / Pitch());
    index = k;
    if (k >= 0 && k < static_cast<int64_t>(imageArray.size())) ShowBig(k);
}

void PaperImageViewController::showOriginalImage(int tag) {
    // A long press while another screen is already presented is ignored, so pictures do not stack.
    if (PresentedViewController()) return;
    // The tag less its base is the row again, and with it the record's place in recordInfoArray.
    PresentViewController(
        DetailImageViewController::initWithImageTotalNum(recordInfoArray, tag - kCellTagBase), true);
}
