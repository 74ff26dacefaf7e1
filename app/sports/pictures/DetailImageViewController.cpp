/*
 * Shows the sports camera's pictures as full-width pages that can be zoomed, saved and shared.
 * CellForItem drives the work: it records the page's file path, then either shows a picture
 * already fetched or starts an SDK download. The result returns to OnKivSDKResult with the page
 * number as its sequence number, and DownloadEnded settles the books and paints the page. The
 * image cache is shared by the whole process and remembers which paths are under way and which are
 * complete. Saving and sharing look up the path recorded for the current page, so they depend on
 * CellForItem having run for it.
 */
#include "app/sports/pictures/DetailImageViewController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/albums/ZVShareTool.h"
#include "app/files/DownloadAndSearch.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/sports/pictures/SportPictureRules.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"
#include "platform/PList.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// Only a regular file counts: an empty path, a missing file or a directory gives false. stat
// follows symbolic links, so a link to a regular file passes.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The bytes of a regular file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The output is cleared once the file is open; when the open fails, the caller's string keeps
    // its old content.
    out->clear();
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A negative count is a read error and turns the result false, while zero is the end of
        // the file and leaves it true. Both leave the loop. After an error the output may hold the
        // first part of the file, so callers must test the result before using it.
        if (n < 0) ok = false;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Written to a temporary file beside |path| and renamed over it.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the target in one step. A reader sees the old file or the whole new one.
    const std::string tmp = path + ".part";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. If 65536
    // of 100000 bytes are taken, the next call offers the remaining 34464.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close stands first in the condition so that the descriptor is released even when the writing
    // fell short. Its own failure counts too, since some write errors are reported only there.
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// ---- imageCache ----

imageCache& imageCache::sharedImageCache() {
    // Built on the first call and kept until the process ends, so a later viewer finds the paths
    // an earlier one completed.
    static imageCache cache;
    return cache;
}

// Compares whole strings, so a path must be built the same way each time to be found.
bool imageCache::Have(const std::string& path) const {
    return std::find(haveDownloadFileArray.begin(), haveDownloadFileArray.end(), path) !=
           haveDownloadFileArray.end();
}

bool imageCache::Waiting(const std::string& path) const {
    return std::find(waitDownloadFileArray.begin(), waitDownloadFileArray.end(), path) !=
           waitDownloadFileArray.end();
}

// Adds a path once only; a repeated download of the same picture does not lengthen the list.
void imageCache::Completed(const std::string& path) {
    if (!Have(path)) haveDownloadFileArray.push_back(path);
}

// Erases every occurrence of the path and keeps the order of the others. A path that is not listed
// changes nothing.
void imageCache::Remove(std::vector<std::string>& list, const std::string& path) {
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

// ---- BigImageCell ----

BigImageCell::BigImageCell(Rect frame) : CollectionViewCell(frame) {}

// Kept apart from the constructor because shared_from_this works only once a shared_ptr owns the
// cell. The factory registered in ViewDidLoad therefore makes the cell first and then calls this.
void BigImageCell::Build() {
    const Rect b = Bounds();
    scrollView = std::make_shared<ScrollView>(Rect{0, 0, b.width, b.height});
    scrollView->SetMinimumZoomScale(1);
    scrollView->SetMaximumZoomScale(3);
    scrollView->SetDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    scrollView->SetScrollEnabled(false);  // the pages move, not the picture at zoom 1
    AddSubview(scrollView);
    imageView = std::make_shared<ImageView>(Rect{0, 0, b.width, b.height}, "11@2x");
    scrollView->AddSubview(imageView);
    // The recognizers belong to a view inside the cell, so a strong pointer in their handlers
    // could keep the cell alive through itself. Each handler locks the weak pointer and does
    // nothing when the cell is gone.
    std::weak_ptr<View> weak = weak_from_this();
    auto one = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto c = std::static_pointer_cast<BigImageCell>(weak.lock())) c->oneTapAction();
    });
    auto two = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto c = std::static_pointer_cast<BigImageCell>(weak.lock())) c->twoTapAction();
    });
    two->SetNumberOfTapsRequired(2);
    AddGestureRecognizer(*scrollView, one);
    AddGestureRecognizer(*scrollView, two);
}

// Cells are reused for other pages, so CellForItem calls this to keep one page's zoom from
// carrying over to the next.
void BigImageCell::backImageZoomingScale() {
    scrollView->SetZoomScale(1);
}

// Each tap takes a new ticket and the delayed task acts only if its ticket is still the latest.
// With the counter at 4, a tap takes 5; a double tap within the half second raises it to 6, and
// the task holding 5 does nothing.
void BigImageCell::oneTapAction() {
    // A single tap only waits (0.5 s) in case a second one follows.
    const uint64_t ticket = ++tapTicket;
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().PostDelayed(500, [weak, ticket] {
        auto c = std::static_pointer_cast<BigImageCell>(weak.lock());
        if (c && c->tapTicket == ticket) AppLog("单击一次");
    });
}

void BigImageCell::twoTapAction() {
    ++tapTicket;  // the single tap's wait ends
    // Toggles between the two ends of the zoom range, with 2 as the dividing line. From 1 or a
    // pinched 1.5 it goes to 3; from 2.4 or 3 it goes back to 1.
    scrollView->SetZoomScale(scrollView->ZoomScale() >= 2 ? 1 : 3);
}

void BigImageCell::ShowPicture(const std::string& image) {
    imageView->SetImage(image);
}

// ---- viewer ----

DetailImageViewController::DetailImageViewController(std::vector<std::shared_ptr<RecordInfo>> pictures,
                                                     int currentIndex)
    : _imageData(std::move(pictures)), _currentIndex(currentIndex) {
    // Without the shared application object the serial stays empty instead of a null pointer being
    // followed.
    DeviceMac = AppShared() ? AppShared()->PushSerial() : std::string();
}

std::shared_ptr<DetailImageViewController> DetailImageViewController::initWithImageTotalNum(
    std::vector<std::shared_ptr<RecordInfo>> pictures, int currentIndex) {
    // The viewer has to be owned by a shared_ptr, because ViewDidLoad hands itself to the
    // collection view through shared_from_this.
    return std::make_shared<DetailImageViewController>(std::move(pictures), currentIndex);
}

DetailImageViewController::~DetailImageViewController() {
    // Downloads this viewer started end with it; their pages are fetched
    // again by the next viewer.
    for (auto& [index, handle] : downloads_) {
        // The path must leave the waiting list here. If it stayed, CellForItem of a later viewer
        // would take the picture for one still under way and not request it.
        auto it = _pictureIndexWithPicturePath.find(std::to_string(index));
        if (it != _pictureIndexWithPicturePath.end()) imageCache::sharedImageCache().Ended(it->second);
        KIV_DevStopDownload(handle);
    }
}

std::string DetailImageViewController::getFilePath() {
    return DealInternet::getSportDetailImagePath();
}

std::string DetailImageViewController::getLocalCapturePath() {
    return Sandbox::Current().Documents() + "/CaptureImage";
}

// Gives what follows the last slash: "/a/b.jpg" gives "b.jpg". A path without a slash, or one
// ending in a slash, gives an empty string.
std::string DetailImageViewController::getPicNameWithPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

void DetailImageViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double W = kScreenWidth, H = kScreenHeight;
    auto view = GetView();
    view->SetBackgroundColor(Color::RGB(69, 71, 72));
    auto bar = std::make_shared<View>(Rect{0, 20, W, 40});
    bar->SetBackgroundColor(Color::RGB(69, 71, 72));
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    backButton = std::make_shared<Button>(Rect{0, 0, 80, 40});
    backButton->SetBackgroundColor(Color::Clear());
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    auto title = std::make_shared<Label>(Rect{(W - 160) / 2, 0, 160, 40}, GUI::GUI_TS("picture_normal"));
    title->SetTextColor(Color::Gray(244 / 255.0));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    view->AddSubview(bar);

    // The bar ends at 60 and the tool row takes the bottom 44, so the pages get the rest. On a
    // screen 667 high that is 563.
    const double areaTop = 60, toolH = 44;
    auto area = std::make_shared<View>(Rect{0, areaTop, W, H - areaTop - toolH});
    area->SetBackgroundColor(Color::RGB(53, 55, 56));
    view->AddSubview(area);
    FlowLayout layout;
    layout.direction = ScrollDirection::Horizontal;
    // An item is exactly as wide as the collection view and the spacing is zero, so one paging
    // step is one picture. DidEndDecelerating relies on this when it divides the offset by the
    // width; any spacing would make the page number drift.
    layout.itemSize = {W, H - areaTop - toolH};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    _imageCollectionView = std::make_shared<CollectionView>(Rect{0, 0, W, H - areaTop - toolH}, layout);
    _imageCollectionView->SetPagingEnabled(true);
    _imageCollectionView->SetShowsHorizontalScrollIndicator(false);
    _imageCollectionView->SetOvershootsWhileDragging(false);
    _imageCollectionView->RegisterCell("BigImageCell", [](Rect frame) {
        auto c = std::make_shared<BigImageCell>(frame);
        c->Build();
        return c;
    });
    _imageCollectionView->SetDataSource(
        std::dynamic_pointer_cast<CollectionViewDataSource>(shared_from_this()));
    _imageCollectionView->SetCollectionDelegate(
        std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this()));
    area->AddSubview(_imageCollectionView);

    auto tool = std::make_shared<View>(Rect{0, H - toolH, W, toolH});
    tool->SetBackgroundColor(Color::RGB(69, 71, 72));
    auto makeButton = [&](double cx, const char* key, const char* normal, const char* red) {
        // cx is the button's centre and 25 is half its width. On a screen 375 wide the first
        // button has its centre at 125 and starts at 100.
        auto b = std::make_shared<Button>(Rect{cx - 25, 0, 50, toolH});
        b->SetImage(normal, kStateNormal);
        b->SetImage(red, kStateHighlighted);
        b->SetTitle(GUI::GUI_TS(key), kStateNormal);
        b->SetTitleColor(Color::Gray(244 / 255.0), kStateNormal);
        b->SetTitleColor(Color::RGB(232, 65, 41), kStateHighlighted);
        b->SetTitleFont(Font::System(10));
        tool->AddSubview(b);
        return b;
    };
    downloadButton = makeButton(W / 3, "Download", "btn_download_grey.png", "btn_download_red.png");
    downloadButton->AddTarget(weak_from_this(), kTouchUpInside,
                              [this](Control&) { storePictureButtonClicked(); });
    shareButton = makeButton(W * 2 / 3, "share", "btn_share_grey.png", "btn_share_red.png");
    shareButton->AddTarget(weak_from_this(), kTouchUpInside,
                           [this](Control&) { sharePictureButtonClicked(); });
    view->AddSubview(tool);

    // A clear cover, added last so that it lies above the pages and the tool row while a picture
    // is being fetched. It starts at 64, below the bar that ends at 60, so the back button stays
    // uncovered.
    Conview = std::make_shared<View>(Rect{0, 64, W, H - 64});
    Conview->SetBackgroundColor(Color::Clear());
    Conview->SetHidden(true);
    view->AddSubview(Conview);

    // The items must be loaded before the view can scroll to one. A start index outside the list
    // skips the scroll and leaves the view at its first page.
    _imageCollectionView->ReloadData();
    if (_currentIndex >= 0 && _currentIndex < static_cast<int>(_imageData.size()))
        _imageCollectionView->ScrollToItem({0, _currentIndex}, ScrollPosition::Left, false);
}

int DetailImageViewController::NumberOfItems(CollectionView&, int) {
    return static_cast<int>(_imageData.size());
}

std::shared_ptr<CollectionViewCell> DetailImageViewController::CellForItem(CollectionView& c, IndexPath p) {
    auto cell = std::static_pointer_cast<BigImageCell>(c.DequeueReusableCell("BigImageCell", p));
    if (!cell || p.row < 0 || p.row >= static_cast<int>(_imageData.size())) return cell;
    const RecordInfo& r = *_imageData[static_cast<size_t>(p.row)];
    // A file name that yields no path gives a blank page and no download. Nothing is recorded for
    // such a row, so saving and sharing report failure there.
    const auto path = SportPictureRules::DetailPath(getFilePath(), r.fileName);
    cell->backImageZoomingScale();
    if (!path) {
        cell->ShowPicture("");
        return cell;
    }
    // Recorded before the cache is asked, because the buttons, the download results and the
    // destructor all find the path through this map. Its key is the row in decimal text, such as
    // "12" for row 12.
    _pictureIndexWithPicturePath[std::to_string(p.row)] = *path;
    imageCache& cache = imageCache::sharedImageCache();
    // Both tests are needed. A file on disk alone may be a transfer that has not finished, and a
    // listed path alone may name a file that has since been deleted.
    if (cache.Have(*path) && FileExists(*path)) {
        cell->ShowPicture(*path);
        return cell;
    }
    // A download for this path is already under way, so no second one is started into the same
    // file.
    if (cache.Waiting(*path)) return cell;
    // The cover and the progress indicator appear together, and only if no indicator is up yet;
    // further pages requested meanwhile share them.
    if (!ProgressHud::Shared().IsVisible()) {
        ProgressHud::Shared().Show("", HudMask::None);
        Conview->SetHidden(false);
    }
    cell->ShowPicture("");
    StartDownload(p.row, *path);
    return cell;
}

void DetailImageViewController::StartDownload(int index, const std::string& path) {
    imageCache& cache = imageCache::sharedImageCache();
    // Marked as under way before the SDK is called, so that the mark is in place by the time a
    // result is handled.
    cache.Started(path);
    const D264_AVI_FILE_DATA f = PictureFiles::FileDataOf(*_imageData[static_cast<size_t>(index)]);
    // The page number goes along as the last argument and comes back as msg->seq, which is how a
    // result finds its page.
    const int h = KIV_DevDownloadFile(MsgHandle(), DeviceMac.c_str(), &f, path.c_str(), index);
    AppLog("down index " + std::to_string(index));
    // Only a positive handle is kept. The destructor stops what is in this map, and the completion
    // branch reads an empty map as no download left.
    if (h > 0) downloads_[index] = h;
}

void DetailImageViewController::DownloadEnded(int index, bool ok) {
    downloads_.erase(index);
    auto it = _pictureIndexWithPicturePath.find(std::to_string(index));
    if (it == _pictureIndexWithPicturePath.end()) return;
    imageCache& cache = imageCache::sharedImageCache();
    // The waiting mark goes on success and failure alike, so a failed page is requested again the
    // next time its cell is asked for. Only a success reaches the completed list below.
    cache.Ended(it->second);
    if (!ok) return;
    cache.Completed(it->second);
    // The page may have been scrolled away and have no cell; the picture is then taken from the
    // cache when CellForItem next runs for that row.
    if (_imageCollectionView)
        if (auto c = std::static_pointer_cast<BigImageCell>(_imageCollectionView->CellForItem({0, index})))
            c->ShowPicture(it->second);
}

void DetailImageViewController::OnKivSDKResult(SWndMsg* msg) {
    const int index = msg->seq;
    switch (msg->id) {
        case EMSG_ON_DOWNLOAD_START:
            // A start code of zero or more needs no action, as the completion message settles the
            // page. A negative one ends the download here.
            if (msg->param1 >= 0) break;
            Conview->SetHidden(true);
            DownloadEnded(index, false);
            Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
            break;
        case EMSG_ON_DOWNLOAD_COMPLETE: {
            // A failed write ends a download too (a negative code); its
            // file was removed, so it is no complete picture.
            const bool ok = msg->param1 >= 0;
            // Has to come before the test of downloads_ below, because it removes this page's
            // handle. With pages 3 and 4 under way, the first to complete finds the indicator up
            // and removes it with the cover; the second finds the map empty and hides the cover by
            // that.
            DownloadEnded(index, ok);
            if (ok) {
                // The cover goes with the last download of the viewer, also
                // when an alert took the progress indicator down before.
                if (ProgressHud::Shared().IsVisible() || downloads_.empty()) Conview->SetHidden(true);
                if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
            } else {
                Conview->SetHidden(true);
                Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
            }
            break;
        }
        case EMSG_ON_DOWNLOAD_POS:
            if (msg->param1 >= 0) break;
            Conview->SetHidden(true);
            Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Download failed"));
            break;
        // The library has closed the transfer itself, so the handle is dropped and the destructor
        // will not stop it. The path is not marked complete, which leaves the page free to be
        // fetched again.
        case EMSG_ON_CLOSE_BY_LIB: {
            downloads_.erase(index);
            auto it = _pictureIndexWithPicturePath.find(std::to_string(index));
            if (it != _pictureIndexWithPicturePath.end()) imageCache::sharedImageCache().Ended(it->second);
            break;
        }
        default:
            break;
    }
}

void DetailImageViewController::DidEndDecelerating(ScrollView& s) {
    // Download acts on the page in view.
    const double w = s.Bounds().width;
    // A width of zero would make the division meaningless, so the current page is then left as it
    // is.
    if (w > 0) {
        // Adding 0.5 before cutting off rounds to the nearest page. With a width of 375, an offset
        // of 800 gives 2.13, then 2.63, so page 2; an offset of 740 also gives page 2.
        const int page = static_cast<int>(s.ContentOffset().x / w + 0.5);
        if (page >= 0 && page < static_cast<int>(_imageData.size())) _currentIndex = page;
    }
}

void DetailImageViewController::storePictureButtonClicked() {
    auto it = _pictureIndexWithPicturePath.find(std::to_string(_currentIndex));
    if (it == _pictureIndexWithPicturePath.end() || it->second.empty()) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_f"));
        return;
    }
    std::string bytes;
    if (!FileExists(it->second) || !ReadWhole(it->second, &bytes)) return;
    const std::string folder = getLocalCapturePath();
    const auto name = SportPictureRules::SavedNameOf(getPicNameWithPath(it->second));
    // The folder is created only if the name is usable, as the second test is skipped when the
    // first one fails.
    if (!name || !MakeDirs(folder)) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_f"));
        return;
    }
    const std::string target = folder + "/" + *name;
    // A picture already saved under this name counts as saved and is not written again, so
    // repeated presses leave a single copy.
    if (FileExists(target)) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
        return;
    }
    // The camera's JPEG bytes as they came (the name says ".jpg").
    if (WriteAtomically(target, bytes)) {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
        // Set only when a new file was written; the earlier return for an existing copy does not
        // touch it.
        Context().Marks().setCaptureType(1);
    } else {
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_f"));
    }
}

void DetailImageViewController::sharePictureButtonClicked() {
    auto it = _pictureIndexWithPicturePath.find(std::to_string(_currentIndex));
    if (it == _pictureIndexWithPicturePath.end() || !FileExists(it->second)) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Share_Failure"));
        return;
    }
    auto picture = ReadFile(it->second);
    // An unreadable file and an empty one are refused alike, so the share request carries at least
    // one byte of picture.
    if (!picture || picture->empty()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Share_Failure"));
        return;
    }
    // The picture's bytes are moved into the request, not copied, so the local buffer must not be
    // used after this statement.
    PValue::Dict request{{"ZVShareTitleKey", "图片分享"},
                         {"ZVShareImageKey", PValue::Data(std::move(*picture))},
                         {"ZVShareURLKey", DeploySettings().appStorePageUrl},
                         {"ZVShareContentKey", "让生活多点发现"}};
    ZVShareTool::presentShareViewController(request, *this, shareButton.get());
}

void DetailImageViewController::btnBackClicked() {
    // The indicator is a shared object that does not belong to this screen, so it is taken down
    // here or it could stay up after the viewer has closed. Downloads still running are stopped by
    // the destructor.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
