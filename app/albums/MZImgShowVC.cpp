/*
 * Shows a list of pictures as pages of a horizontal collection view and acts on the one in front.
 * A caller fills the list, mode and start index with setImgShowModel and then calls show();
 * ViewWillAppear scrolls to that index. Pages are loaded on demand in CellForItem, and scrolling
 * keeps curIndex in step, which the label, saving and sharing all read. Cells know nothing of the
 * viewer: they report taps through callbacks, which close it or reset the zoom.
 */
#include "app/albums/MZImgShowVC.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "app/albums/ZVShareTool.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/PhotoLibrary.h"
#include "platform/RunLoop.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace {

// Registering and dequeuing must use the same id, since CellForItem casts the dequeued cell
// without a check.
constexpr const char* kCellId = "CollectImgCell";
// The largest picture file the viewer reads.
constexpr std::streamsize kMostPictureFile = 64 * 1024 * 1024;

// Gives nothing for a file that can't be opened or is over the limit; an empty file gives an empty
// string, which is then left to DecodeImage.
std::optional<std::string> ReadPictureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buf[65536];
    // The last block is usually short, which makes read() fail although bytes came in, hence the
    // gcount() test. A file of 100000 bytes gives 65536, then 34464 with a failed read, then 0,
    // which ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<size_t>(in.gcount()));
        // Checked after each block, so an oversized file is dropped at most one block past the
        // limit instead of being read whole. A file of exactly the limit passes.
        if (static_cast<std::streamsize>(bytes.size()) > kMostPictureFile) return std::nullopt;
    }
    return bytes;
}

std::string PageText(int index, size_t count) {
    char text[48];
    // Indexes count from 0 and the label from 1: index 0 of 5 pictures reads "1 / 5".
    std::snprintf(text, sizeof text, "%i / %i", index + 1, static_cast<int>(count));
    return text;
}

}  // namespace

// ---- ImgCollectionViewCell ----

void ImgCollectionViewCell::initWithFrame() {
    // Runs after construction and not in the constructor, because shared_from_this() and
    // weak_from_this() below need a shared owner.
    const double w = Bounds().width, h = Bounds().height;
    imgScrollView = std::make_shared<ScrollView>(Rect{0, 0, kScreenWidth, h});
    imgScrollView->SetCenter({w / 2, h / 2});
    imgScrollView->SetBackgroundColor(Color::Clear());
    // At full size the finger moves the pages, not the picture (see DidZoom).
    imgScrollView->SetScrollEnabled(false);
    imgScrollView->SetPagingEnabled(false);
    imgScrollView->SetDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    // As large as the scroll view itself, so there is nothing to scroll until the picture is
    // zoomed.
    imgScrollView->SetContentSize({kScreenWidth, h});
    imgScrollView->SetMinimumZoomScale(1.0);
    imgScrollView->SetMaximumZoomScale(3.0);
    imgScrollView->SetZoomScale(1.0);
    AddSubview(imgScrollView);
    // The picture area is four fifths as high as it is wide, for instance 300 high at a width of
    // 375, and is centred in the page.
    showImg = std::make_shared<MZPictureView>(Rect{0, 0, w, 0.8 * w});
    showImg->SetCenter({kScreenWidth / 2, h / 2});
    showImg->SetUserInteractionEnabled(true);
    imgScrollView->AddSubview(showImg);
    // The recognizers hang on a view the cell owns; a strong capture would keep the cell alive
    // through them.
    std::weak_ptr<View> weak = weak_from_this();
    auto one = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto c = std::static_pointer_cast<ImgCollectionViewCell>(weak.lock())) c->singleTapAction(g);
    });
    auto two = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto c = std::static_pointer_cast<ImgCollectionViewCell>(weak.lock())) c->doubleTapAction(g);
    });
    two->SetNumberOfTapsRequired(2);
    // The single tap waits until a double tap is ruled out. Without this the first tap of a double
    // tap would already close the viewer.
    one->RequireGestureRecognizerToFail(two);
    // On the scroll view, which takes the cell's taps (it carries the pinch).
    AddGestureRecognizer(*imgScrollView, one);
    AddGestureRecognizer(*imgScrollView, two);
}

View* ImgCollectionViewCell::ViewForZooming(ScrollView& s) {
    // The first subview is showImg, the one view initWithFrame() puts into the scroll view;
    // anything inserted before it would be zoomed instead.
    return s.Subviews().empty() ? nullptr : s.Subviews().front().get();
}

void ImgCollectionViewCell::DidZoom(ScrollView& s) {
    // Above 1.0 a drag moves around the picture; back at 1.0 it is left to the collection view to
    // turn the page.
    s.SetScrollEnabled(s.ZoomScale() > 1.0);
}

void ImgCollectionViewCell::singleTapAction(GestureRecognizer& g) {
    // Empty until SetTapCallBacks() has run, and calling an empty std::function throws.
    if (SingleTapGestureCallBack) SingleTapGestureCallBack(g);
}

void ImgCollectionViewCell::doubleTapAction(GestureRecognizer& g) {
    if (DoubleTapGestureCallBack) DoubleTapGestureCallBack(g);
}

// ---- MZImgShowVC ----

void MZImgShowVC::setImgShowModel(int32_t model, std::vector<Entry> source, int32_t index) {
    dataSource.clear();
    dataSource = std::move(source);
    imgShowModel = model;
    // Stored unchecked; ViewWillAppear and CurrentPicture test the range before they use it.
    curIndex = index;
}

// The entries carry no picture, so model must not be 0 here: mode 0 shows the entry's own picture
// and would find none.
void MZImgShowVC::setImgShowModel(int32_t model, const std::vector<std::string>& paths, int32_t index) {
    std::vector<Entry> entries;
    for (const std::string& p : paths) entries.push_back({p, nullptr});
    setImgShowModel(model, std::move(entries), index);
}

// Needs the viewer to be held by a shared pointer. Without a key window or a root screen it does
// nothing and tells nobody.
void MZImgShowVC::show() {
    auto w = Application::Shared().KeyWindow();
    auto root = w ? w->RootViewController() : nullptr;
    if (!root) return;
    // Walks down the chain of presented screens so that the viewer opens from the topmost one and
    // not from a screen that is already covered.
    ViewController* from = root.get();
    while (from->PresentedViewController()) from = from->PresentedViewController();
    from->PresentViewController(std::static_pointer_cast<MZImgShowVC>(shared_from_this()), true);
}

void MZImgShowVC::dismiss() {
    DismissViewController(true);
}

void MZImgShowVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    root.SetBackgroundColor(Color::Black());

    FlowLayout layout;
    layout.direction = ScrollDirection::Horizontal;
    // Both spacings are zero so that page n starts exactly at n times kScreenWidth; ViewWillAppear
    // and DidScroll rely on that.
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    // Leaves room for the bottom bar: with a screen height of 667 and a status bar of 20 a page is
    // 587 high, and centring it leaves 40 above and 40 below.
    const double pageHeight = kScreenHeight + 20 - kStatusBarHeight - 80;
    layout.itemSize = {kScreenWidth, pageHeight};
    collectionImg = std::make_shared<CollectionView>(Rect{0, 0, kScreenWidth, pageHeight}, layout);
    collectionImg->SetCenter({kScreenWidth / 2, kScreenHeight / 2});
    collectionImg->SetPagingEnabled(true);
    collectionImg->SetBackgroundColor(Color::Black());
    auto self = std::static_pointer_cast<MZImgShowVC>(shared_from_this());
    // Handed over weakly, because this screen owns the collection view.
    collectionImg->SetDataSource(std::weak_ptr<CollectionViewDataSource>(self));
    collectionImg->SetCollectionDelegate(std::weak_ptr<CollectionViewDelegate>(self));
    // Makes the cell shared first and then builds its contents, the order initWithFrame()
    // requires.
    collectionImg->RegisterCell(kCellId, [](Rect frame) {
        auto c = std::make_shared<ImgCollectionViewCell>(frame);
        c->initWithFrame();
        return c;
    });
    root.AddSubview(collectionImg);

    const double barHeight = 40;
    // Sits at the bottom edge of the root view, in the strip the pages leave free.
    tooView = std::make_shared<View>(Rect{0, root.Bounds().height - barHeight, kScreenWidth, barHeight});
    tooView->SetBackgroundColor(Color::Clear());
    std::weak_ptr<ViewController> weak = weak_from_this();
    saveImageBtn = std::make_shared<Button>(Rect{20, 0, 40, 40});
    saveImageBtn->SetImage("save_icon.png");
    saveImageBtn->SetImage("save_icon_highlighted.png", kStateHighlighted);
    saveImageBtn->AddAction(kTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<MZImgShowVC>(weak.lock())) s->saveImage();
    });
    shareBtn = std::make_shared<Button>(Rect{kScreenWidth - 60, 0, 40, 40});
    shareBtn->SetImage("share_w.png");
    shareBtn->SetImage("share_w.png", kStateHighlighted);
    shareBtn->AddAction(kTouchUpInside, [weak](Control& c) {
        if (auto s = std::static_pointer_cast<MZImgShowVC>(weak.lock())) s->shareImaged(&c);
    });
    lbIndex = std::make_shared<Label>(Rect{0, 0, 200, 40});
    lbIndex->SetCenter({kScreenWidth / 2, 20});
    lbIndex->SetTextColor(Color::White());
    lbIndex->SetAlignment(TextAlignment::Center);
    tooView->AddSubview(saveImageBtn);
    tooView->AddSubview(shareBtn);
    tooView->AddSubview(lbIndex);
    root.AddSubview(tooView);
}

// Takes the place of the base screen's appearing step.
void MZImgShowVC::ViewWillAppear(bool) {
    // An index outside the list, or an empty list, skips the reload, the scrolling and the label
    // alike.
    if (curIndex >= 0 && static_cast<size_t>(curIndex) < dataSource.size()) {
        collectionImg->ReloadData();
        // Comes after the reload so that the pages exist before the jump. Index 2 on a screen 375
        // wide gives an offset of 750, which DidScroll turns back into 2.
        collectionImg->SetContentOffset({curIndex * kScreenWidth, 0}, false);
        ShowIndex();
    }
}

void ImgCollectionViewCell::ShowPicture(std::shared_ptr<const Image> picture) {
    showImg->SetPicture(std::move(picture));
    showImg->SetNeedsDisplay();
    // Cells are reused, so this one may still carry the zoom of the page it showed before.
    ResetZoom();
}

void ImgCollectionViewCell::ResetZoom() {
    imgScrollView->SetZoomScale(1.0);
}

void MZImgShowVC::ShowIndex() {
    lbIndex->SetText(PageText(curIndex, dataSource.size()));
}

int MZImgShowVC::NumberOfItems(CollectionView&, int) {
    return static_cast<int>(dataSource.size());
}

// Runs whenever a page is needed. In file modes it reads and decodes the picture there and then
// and caches nothing, so coming back to a page can read the file again.
std::shared_ptr<CollectionViewCell> MZImgShowVC::CellForItem(CollectionView& c, IndexPath path) {
    auto cell = std::static_pointer_cast<ImgCollectionViewCell>(c.DequeueReusableCell(kCellId, path));
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Set on each request because the cell may be new or reused. The viewer is captured weakly, as
    // it owns the collection view that holds the cells.
    cell->SetTapCallBacks(
        [weak](GestureRecognizer& g) {
            if (auto s = std::static_pointer_cast<MZImgShowVC>(weak.lock())) s->dealWithSingleTapGesture(g);
        },
        [weak](GestureRecognizer& g) {
            if (auto s = std::static_pointer_cast<MZImgShowVC>(weak.lock())) s->dealWithDoubleTapGesture(g);
        });
    const size_t i = static_cast<size_t>(path.row);
    std::shared_ptr<const Image> picture;
    if (i < dataSource.size()) {
        // Mode 0 takes the picture held in memory; any other mode goes by the path. An unreadable
        // or undecodable file leaves the picture null and the page without one.
        if (imgShowModel == 0) {
            picture = dataSource[i].picture;
        } else if (auto bytes = ReadPictureFile(dataSource[i].path)) {
            if (auto img = DecodeImage(*bytes)) picture = std::make_shared<const Image>(std::move(*img));
        }
    }
    cell->ShowPicture(std::move(picture));
    return cell;
}

void MZImgShowVC::DidScroll(ScrollView& s) {
    const double width = s.Bounds().width;
    // Guards the division below, for instance before the view has a size.
    if (width <= 0) return;
    // The page under the offset, kept to the pages there are (a bounce or
    // an offset set from outside may lie beyond them).
    const double page = std::trunc(s.ContentOffset().x / width);
    // An empty list has no last index, and size() - 1 would wrap round, so 0 stands in.
    const double last = dataSource.empty() ? 0.0 : static_cast<double>(dataSource.size() - 1);
    // With pages 375 wide, offsets 375 to 749 all mean page 1, so the index changes once a page's
    // left edge is passed and not at its middle. An offset that isn't finite becomes page 0,
    // because converting such a value to an integer is undefined.
    curIndex = std::isfinite(page) ? static_cast<int32_t>(std::clamp(page, 0.0, last)) : 0;
    ShowIndex();
}

void MZImgShowVC::DidEndDecelerating(ScrollView& s) {
    // Works the index out once more from the resting position.
    DidScroll(s);
}

void MZImgShowVC::dealWithSingleTapGesture(GestureRecognizer&) {
    dismiss();
}

void MZImgShowVC::dealWithDoubleTapGesture(GestureRecognizer& g) {
    // The recognizer belongs to the scroll view inside the cell, so the search climbs from there
    // to the enclosing cell.
    for (View* v = g.GetView(); v; v = v->Superview())
        if (auto* cell = dynamic_cast<ImgCollectionViewCell*>(v)) {
            cell->ResetZoom();
            return;
        }
}

// The range is tested again because curIndex may be 0 with an empty list. Whenever null is
// returned, fileBytes is left untouched.
std::shared_ptr<const Image> MZImgShowVC::CurrentPicture(std::string* fileBytes) const {
    if (curIndex < 0 || static_cast<size_t>(curIndex) >= dataSource.size()) return nullptr;
    const Entry& e = dataSource[static_cast<size_t>(curIndex)];
    if (imgShowModel == 0) {
        // A picture entry: its own picture (as a JPEG file when bytes are asked for).
        if (!e.picture) return nullptr;
        if (fileBytes) {
            // Pictures held in memory have no file, so one is encoded at quality 90; a failed
            // encoding counts as no picture.
            auto jpeg = EncodeJpeg(*e.picture, 90);
            if (!jpeg) return nullptr;
            *fileBytes = std::move(*jpeg);
        }
        return e.picture;
    }
    auto bytes = ReadPictureFile(e.path);
    if (!bytes) return nullptr;
    auto img = DecodeImage(*bytes);
    if (!img) return nullptr;
    // File entries hand out the file's own bytes, not re-encoded, and only after decoding has
    // shown that they are a picture. The move has to follow the decoding, which reads the same
    // bytes.
    if (fileBytes) *fileBytes = std::move(*bytes);
    return std::make_shared<const Image>(std::move(*img));
}

void MZImgShowVC::saveImage() {
    // Stops only when access is denied; in other states the write goes ahead, and a failure is
    // reported at the end.
    if (PhotoLibraryAuthorization() == PhotoAuthorization::Denied) {
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("save_f"), GUI::GUI_TS("please_open_settings_privacy_photos"),
            std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->Show();
        return;
    }
    // Fetched here on the main thread, so the background task doesn't touch curIndex or
    // dataSource, which swiping may change meanwhile.
    std::shared_ptr<const Image> picture = CurrentPicture(nullptr);
    if (!picture) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The picture is shared with the task and so outlives the viewer, which is held weakly and may
    // be closed before the write ends.
    Global().Async([picture, weak] {
        std::string error;
        // An empty result without an error text also counts as a failure; a text is filled in
        // because an empty string means success further on.
        if (WriteImageToSavedPhotosAlbum(*picture, &error).empty() && error.empty()) error = "not written";
        // Messages are shown from the main thread. If the viewer is gone by then, the same message
        // is shown without it.
        RunLoop::Main().Post([weak, error] {
            if (auto s = std::static_pointer_cast<MZImgShowVC>(weak.lock()))
                s->imageDidFinishSaving(error);
            else if (error.empty())
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Successfully_savedto_photoalbum"));
            else
                ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
        });
    });
}

// Only whether the text is empty matters; its wording is not shown to the user.
void MZImgShowVC::imageDidFinishSaving(const std::string& error) {
    if (error.empty())
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Successfully_savedto_photoalbum"));
    else
        ProgressHud::Shared().ShowError(GUI::GUI_TS("save_f"));
}

void MZImgShowVC::shareImaged(View* sender) {
    const std::string ssid = Context().Marks().getWifiSSID();
    // Sharing is refused when either network test matches and getShowID() is 1 as well; one
    // condition without the other lets it through. The test comes before the file is read, so a
    // refusal costs no loading.
    if ((DealInternet::checkSSID(ssid) || DealInternet::chechSocketID(ssid)) &&
        Context().Marks().getShowID() == 1) {
        Context().Errors().Showmessage("The_current_mode_does_not_support_this_feature");
        return;
    }
    std::string bytes;
    // Asks for the file bytes, since the request carries the image as data: the original file, or
    // a JPEG in mode 0. With no usable picture, sharing ends here without a message.
    if (!CurrentPicture(&bytes)) return;
    PValue::Dict request{{"ZVShareTitleKey", "图片分享"},
                         {"ZVShareImageKey", PValue::Data(bytes)},
                         {"ZVShareURLKey", DeploySettings().appStorePageUrl},
                         {"ZVShareContentKey", "让生活多点发现"}};
    ZVShareTool::presentShareViewController(request, *this, sender);
}
