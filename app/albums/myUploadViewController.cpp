/*
 * Runs the two-tab screen as a loop of request and reply. A tab press sends an SDK request and
 * shows that tab's list; the reply lands in OnKivSDKResult, which replaces the matching array and
 * reloads its view, and the view reads the array back through the data source methods. Each tab
 * has its own array, so a late reply for the hidden tab leaves the visible list alone. From a cell
 * the user goes on to the player or to an album's photo screen. ViewDidLoad must build both
 * buttons and both lists before the first btnClicked, which uses them unchecked.
 */
#include "app/albums/myUploadViewController.h"

#include <cstdio>
#include <cstring>

#include "app/albums/ShareImageViewController.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/MoviePlayer.h"
#include "platform/Notifications.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;
using namespace cloud_media;

namespace {

// These identifiers tie the registration in ViewDidLoad to the dequeue calls in the data source
// methods, so both sides must use the same constant.
const char kVideoCellId[] = "VideoCollectionViewCellID";
const char kHeaderId[] = "CollectionViewSectionHeaderID";
const char kAlbumCellId[] = "imageTableViewCellID";

const Color kTabNormal = Color::RGB(240, 240, 240);
const Color kTabSelected = Color::RGB(234, 72, 44);

}  // namespace

// Works byte by byte, so a UTF-8 character gives one %XX per byte: "é" (C3 A9) becomes "%C3%A9"
// and a space becomes "%20". The input must be unescaped, because an existing "%20" would come out
// as "%2520".
std::string EscapedVideoAddress(const std::string& url) {
    static const char kLegal[] = "!#$&'()*+,-./:;=?@_~";
    std::string out;
    // The unsigned type matters: a negative char would be sign-extended when passed to snprintf,
    // and C3 would print as FFFFFFC3.
    for (unsigned char c : url) {
        // strchr also finds the terminating zero of kLegal, so without the c != 0 test a zero byte
        // would pass as legal instead of becoming "%00".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(kLegal, c))) {
            out += static_cast<char>(c);
        } else {
            // Four bytes hold the percent sign, two hex digits and the terminating zero.
            char buf[4];
            snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// ---- grid header ----

SectionHeader::SectionHeader(Rect frame) : CollectionReusableView(frame) {
    label = std::make_shared<Label>(Rect{10, 0, 300, frame.height});
    AddSubview(label);
}

// The label keeps its fixed width and takes its height from the header again at each layout, so it
// still fills a header whose size has changed since construction.
void SectionHeader::LayoutSubviews() {
    CollectionReusableView::LayoutSubviews();
    label->SetFrame({10, 0, 300, Bounds().height});
}

// ---- screen ----

myUploadViewController::~myUploadViewController() {
    NotificationCenter::Default().RemoveObserver(this);
}

// The selected state switches the title colour set in TabButton, while the background has no
// per-state value and is set by hand. Changing a tab only through here keeps the two in step.
void myUploadViewController::ShowSelected(Button& b, bool selected) {
    b.SetSelected(selected);
    b.SetBackgroundColor(selected ? kTabSelected : kTabNormal);
}

// Needs the screen to be owned by a shared_ptr already, since it takes weak_from_this. The button
// is returned without a frame; layoutPageSubviews places it.
std::shared_ptr<Button> myUploadViewController::TabButton(int tag, const char* titleKey) {
    auto b = std::make_shared<Button>(Rect{});
    b->SetTag(tag);
    b->SetTitle(GUI::GUI_TS(titleKey));
    b->SetTitleColor(Color::RGB(50, 50, 50), kStateNormal);
    b->SetTitleColor(Color::White(), kStateHighlighted);
    b->SetTitleColor(Color::White(), kStateSelected);
    b->SetAdjustsImageWhenHighlighted(false);
    ShowSelected(*b, false);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Touch down switches the tab as soon as the finger lands, not on release. The weak capture
    // keeps the button, which the screen owns, from owning the screen in return.
    b->AddTarget(weak, kTouchDown, [weak, tag](Control&) {
        if (auto s = std::static_pointer_cast<myUploadViewController>(weak.lock())) s->btnClicked(tag);
    });
    return b;
}

void myUploadViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    const double W = kScreenWidth;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto me = std::static_pointer_cast<myUploadViewController>(shared_from_this());
    View& root = *GetView();
    root.SetBackgroundColor(Color::White());

    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, W, 44});
    navBar->SetBackgroundColor(Color::White());
    auto title =
        std::make_shared<Label>(Rect{(W - 200) / 2, 0, 200, 44}, GUI::GUI_TS("local_square_myUpload"));
    title->SetFont(Font::System(20));
    title->SetTextColor(Color::Black());
    title->SetAlignment(TextAlignment::Center);
    navBar->SetTitleLabel(title);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->SetBackgroundColor(Color::Clear());
    back->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    back->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<myUploadViewController>(weak.lock())) s->btnLeftAction();
    });
    navBar->SetLeftButton(back);
    navBar->showMyNavBar();

    videoBtn = TabButton(kVideoTab, "Video");
    albumBtn = TabButton(kAlbumTab, "Photo_Album");

    FlowLayout layout;
    layout.direction = ScrollDirection::Vertical;
    // Two tiles fit in a row and a third does not: at W = 320 a tile is 145 by 120, and two of
    // them plus the 10 point insets take 310 of the 320 points.
    layout.itemSize = {W / 2 - 15, 3 * W / 8};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 20;
    layout.sectionInset = EdgeInsets{0, 10, 0, 10};
    layout.headerReferenceSize = {W, 40};
    videoCollectionView = std::make_shared<CollectionView>(Rect{}, layout);
    videoCollectionView->SetBackgroundColor(Color::White());
    videoCollectionView->RegisterCell(kVideoCellId,
                                      [](Rect f) { return std::make_shared<VideoCollectionViewCell>(f); });
    videoCollectionView->RegisterHeader(kHeaderId, [](Rect f) { return std::make_shared<SectionHeader>(f); });
    // The aliasing constructor gives a pointer to the interface base of this object that shares
    // the screen's own reference count, so no second owner is created. The other data source and
    // delegate pointers here are built the same way.
    videoCollectionView->SetDataSource(
        std::shared_ptr<CollectionViewDataSource>(me, static_cast<CollectionViewDataSource*>(this)));
    videoCollectionView->SetCollectionDelegate(
        std::shared_ptr<CollectionViewDelegate>(me, static_cast<CollectionViewDelegate*>(this)));

    imgTableView = std::make_shared<TableView>(Rect{});
    imgTableView->SetBackgroundColor(Color::White());
    imgTableView->RegisterCell(
        kAlbumCellId, [](const std::string& id) { return std::make_shared<ShareimageTableViewCell>(id); });
    // Same value as HeightForRow returns; change both together.
    imgTableView->SetRowHeight(80);
    imgTableView->SetDataSource(
        std::shared_ptr<TableViewDataSource>(me, static_cast<TableViewDataSource*>(this)));
    imgTableView->SetDelegate(std::shared_ptr<TableViewDelegate>(me, static_cast<TableViewDelegate*>(this)));

    // The list type is spelled out because the elements are pointers to different view classes and
    // need converting to a common one.
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             navBar, videoBtn, albumBtn, videoCollectionView, imgTableView})
        root.AddSubview(v);
    layoutPageSubviews();
    // Opens on the videos and sends the first request; the albums are not asked for until their
    // tab is pressed.
    btnClicked(kVideoTab);
    // A tile or row shows the placeholder until its picture is in the cache: each picture that
    // arrives redraws the lists with it.
    NotificationCenter::Default().AddObserver(
        this, AppNotification::kMZImageCached, [weak](const Notification&) {
            auto s = std::static_pointer_cast<myUploadViewController>(weak.lock());
            if (!s) return;
            s->videoCollectionView->ReloadData();
            s->imgTableView->ReloadData();
        });
}

// The tabs share the width, and the second takes what the first leaves, so they meet without a
// gap. Both lists get the same frame, which starts where the tabs end (64 + 40 = 104), because
// btnClicked shows only one of them at a time.
void myUploadViewController::layoutPageSubviews() {
    const Rect b = GetView()->Bounds();
    videoBtn->SetFrame({0, 64, b.width / 2, 40});
    albumBtn->SetFrame({b.width / 2, 64, b.width - b.width / 2, 40});
    const Rect list{0, 104, b.width, b.height};
    videoCollectionView->SetFrame(list);
    imgTableView->SetFrame(list);
}

void myUploadViewController::btnClicked(int tag) {
    const bool video = tag == kVideoTab;
    // A tag that belongs to neither tab changes nothing and sends no request.
    if (!video && tag != kAlbumTab) return;
    ShowSelected(*videoBtn, video);
    ShowSelected(*albumBtn, !video);
    if (video)
        KIV_SysGetShortVideoList(MsgHandle(), 0);
    else
        KIV_SysGetUserPhotosList(MsgHandle(), 0, 0);
    // The list is shown before its reply arrives, so until then it displays the items of the
    // previous reply, or nothing the first time.
    videoCollectionView->SetHidden(!video);
    imgTableView->SetHidden(video);
}

void myUploadViewController::OnKivSDKResult(SWndMsg* msg) {
    const bool video = msg->id == EMSG_SYS_GET_SHORT_VIDEO_LIST;
    if (!video && msg->id != EMSG_SYS_GET_USER_PHOTOS_LIST) return;
    // On failure the array is left as it was, so the user keeps the list already on screen.
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Get_Failed"));
        return;
    }
    // Done before parsing, so the indicator goes away even when the albums reply turns out to be
    // unusable.
    if (!video && ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    std::optional<std::vector<PValue>> items = ParseListReply(msg->szStr);
    // No value means the reply cannot be used, and the old items stay. An empty vector is a valid
    // result and clears the list.
    if (!items) return;
    if (video) {
        // The view takes its item count from this array, so each replacement must be followed by a
        // reload.
        videosInfoArray = std::move(*items);
        videoCollectionView->ReloadData();
    } else {
        imagesInfoArray = std::move(*items);
        imgTableView->ReloadData();
    }
}

std::shared_ptr<CollectionViewCell> myUploadViewController::CellForItem(CollectionView& c, IndexPath p) {
    auto cell = std::dynamic_pointer_cast<VideoCollectionViewCell>(c.DequeueReusableCell(kVideoCellId, p));
    // A negative row turns into a huge unsigned value, so the single comparison with the size
    // rejects both ends of the range.
    const size_t i = static_cast<size_t>(p.row);
    if (!cell || i >= videosInfoArray.size()) return cell;
    // Cells are reused, so the tag, content and delegate are all set again for the current row.
    cell->SetTag(p.row);
    cell->refreshWithDictionary(videosInfoArray[i]);
    cell->SetDelegate(std::shared_ptr<MyUploadDetailDelegate>(
        std::static_pointer_cast<myUploadViewController>(shared_from_this()),
        static_cast<MyUploadDetailDelegate*>(this)));
    return cell;
}

std::shared_ptr<CollectionReusableView> myUploadViewController::HeaderForSection(CollectionView& c,
                                                                                 int section) {
    auto header = std::dynamic_pointer_cast<SectionHeader>(c.DequeueReusableHeader(kHeaderId, section));
    if (header) header->SetText(GUI::GUI_TS("wonderfulVideo"));
    return header;
}

std::shared_ptr<TableViewCell> myUploadViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::dynamic_pointer_cast<ShareimageTableViewCell>(t.DequeueReusableCell(kAlbumCellId));
    const size_t i = static_cast<size_t>(p.row);
    if (!cell || i >= imagesInfoArray.size()) return cell;
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    cell->refreshWithDictionary(imagesInfoArray[i]);
    return cell;
}

void myUploadViewController::DidSelectRow(TableView& t, IndexPath p) {
    t.DeselectRow(p, true);
    // The album id comes from the row's cell, not from imagesInfoArray; if the table has no cell
    // for the row, nothing opens.
    auto cell = std::dynamic_pointer_cast<ShareimageTableViewCell>(t.CellForRow(p));
    if (!cell) return;
    const int64_t albumId = cell->imageID();
    auto photos = std::make_shared<ShareImageViewController>();
    std::weak_ptr<ShareImageViewController> weak = photos;
    // The photos are requested only once the new screen has been presented. The weak pointer keeps
    // the completion from holding that screen alive.
    PresentViewController(photos, false, [weak, albumId] {
        if (auto s = weak.lock()) s->getPhotoList(albumId);
    });
}

void myUploadViewController::playVideoAtIndex(int64_t index) {
    // A newer reply may have shortened the list since the tile was drawn, so the index is checked
    // here again: with 3 items, 3 and -1 are both ignored. The sign test must precede the cast.
    if (index < 0 || static_cast<size_t>(index) >= videosInfoArray.size()) return;
    const PValue* url = XValue::GetObjValue(&videosInfoArray[static_cast<size_t>(index)], "url");
    // An item without an address text (or with an empty one) is not played.
    if (!url || url->type() != PValue::Type::String || url->Bytes().empty()) return;
    auto player = std::make_shared<MoviePlayerViewController>(EscapedVideoAddress(url->Bytes()));
    PresentMoviePlayerViewController(*this, player);
    player->movieSourceType = MoviePlayerViewController::kSourceFile;
    player->MoviePlayer()->Play();
}

void myUploadViewController::btnLeftAction() {
    // Stops the redraws before the dismissal begins; the destructor's second removal then finds
    // nothing left to do.
    NotificationCenter::Default().RemoveObserver(this);
    DismissViewController(false);
}
