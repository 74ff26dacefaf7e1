/*
 * Shows the album as three tables side by side, photos, recorded videos and original videos, and
 * runs the mode in which items are picked and deleted. Each list is rebuilt from its folder into
 * name arrays, which the table callbacks read by section and row. A selection holds decimal
 * indexes into the flattened names; a rebuild translates them, and a deletion turns them back into
 * paths before rebuilding the list. Background reads hand their pictures over on the main loop.
 * The selected segment decides which table, bar and selection an action works on.
 */
#include "app/media/PandVViewController.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>

#include "app/media/AlbumLists.h"
#include "app/media/PandScrollerVC.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/AssetImage.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

constexpr double kW = kScreenWidth;
constexpr double kS = 0;                                      // system version 7 and later
constexpr double kB = kScreenHeight + 20 - kStatusBarHeight;  // the screen's bottom line
constexpr const char* kIfRead = "ifread3";
constexpr int64_t kMaxPictureFile = 64 * 1024 * 1024;

std::string Documents() {
    return Sandbox::Current().Documents();
}
std::string PictureFolder() {
    return Documents() + "/CaptureImage";
}

// Joins the day groups in display order. A position in the result is the index a selection stores
// and the number TileIndex computes: with groups of 2 and 3 names, the second group's first name
// is at index 2.
template <class T>
std::vector<T> Flatten(const std::vector<std::vector<T>>& groups) {
    std::vector<T> out;
    for (auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

// The index an entry of a selection names, or -1.
int ParseIndex(const std::string& s) {
    int v = -1;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be a number: "7" gives 7, while "7a", "-3", an empty text and a value
    // too large for int give -1.
    return ec == std::errc() && p == s.data() + s.size() && v >= 0 ? v : -1;
}

// Adds "%d" of |index| when it is not chosen, removes it when it is.
void Toggle(std::vector<std::string>& selection, int index) {
    const std::string key = std::to_string(index);
    auto it = std::find(selection.begin(), selection.end(), key);
    if (it != selection.end())
        selection.erase(it);
    else
        selection.push_back(key);
}

// State 1 means everything is chosen and needs no search, state 2 looks the index up, and any
// other state means nothing is chosen. Code that edits a selection therefore has to set its state
// too, or the marks drawn will not match the entries.
bool Chosen(int state, const std::vector<std::string>& selection, int index) {
    if (state == 1) return true;
    if (state != 2) return false;
    return std::find(selection.begin(), selection.end(), std::to_string(index)) != selection.end();
}

std::shared_ptr<const Image> ReadPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes;
    char buf[65536];
    // The last block is usually short: read then fails, but gcount still tells how many bytes
    // arrived, so they are appended and the loop ends on the next pass, when gcount is 0.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<size_t>(in.gcount()));
        // Checked against the bytes read so far, so an oversized file is given up within one
        // buffer of the limit instead of being loaded whole.
        if (static_cast<int64_t>(bytes.size()) > kMaxPictureFile) return nullptr;
    }
    auto img = DecodeImage(bytes);
    return img ? std::make_shared<const Image>(std::move(*img)) : nullptr;
}

}  // namespace

// ---- screen ----

double PandVViewController::NormalHeight() {
    return kB - kS - 44;
}

double PandVViewController::EditHeight() {
    return kB - kS;
}

void PandVViewController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kW, NormalHeight()});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

// Builds one hidden bar from two parallel tables: the item rows[r][i] runs actions[r][i], so both
// need the same shape. The bar's top lies 44 points above the bottom line, so in a bar of height
// 100 the second row starts out below that line until the bar is moved up.
std::shared_ptr<View> PandVViewController::MakeBar(
    const std::vector<std::vector<std::pair<const char*, const char*>>>& rows,
    const std::vector<std::vector<void (PandVViewController::*)()>>& actions, double height) {
    auto bar = std::make_shared<View>(Rect{0, kB - 44, kW, height});
    bar->SetBackgroundColor(Color::RGB(247, 247, 247));
    // The buttons end up in this controller's own view tree, so their actions hold it weakly; a
    // strong pointer would form a cycle that keeps both alive.
    std::weak_ptr<ViewController> self = weak_from_this();
    for (size_t r = 0; r < rows.size(); r++) {
        const size_t k = r == 0 ? rows[0].size() : 4;  // the second row uses quarters
        const double col = kW / static_cast<double>(k);
        // About half a column, in whole points. For a width of 320 and 4 columns, col is 80 and h
        // is 40, which puts the centres at 40, 120, 200 and 280. With 3 columns, col is about
        // 106.67 and h is 53, so the first centre is about 53.67.
        const double h = std::floor(std::floor(col) / 2);
        const double iconY = r == 0 ? 15 : 65, labelY = r == 0 ? 34 : 90;
        for (size_t i = 0; i < rows[r].size(); i++) {
            const double cx = (static_cast<double>(i) + 1) * col - h;
            auto icon = std::make_shared<ImageView>(Rect{0, 0, 22, 22}, rows[r][i].second);
            icon->SetCenter({cx, iconY});
            auto label = std::make_shared<Label>(Rect{0, 0, col, 20}, GUI::GUI_TS(rows[r][i].first));
            label->SetCenter({cx, labelY});
            label->SetAlignment(TextAlignment::Center);
            label->SetFont(Font::System(14));
            auto button = std::make_shared<Button>(r == 0 ? Rect{cx - col / 2, 0, col, 44}
                                                          : Rect{cx - col / 2, 60, col, 40});
            button->SetTitleColor(r == 0 ? Color::White() : Color::Black());
            auto action = actions[r][i];
            button->AddAction(kTouchUpInside, [self, action](Control&) {
                if (auto s = self.lock()) (static_cast<PandVViewController&>(*s).*action)();
            });
            bar->AddSubview(icon);
            bar->AddSubview(label);
            // Added after the icon and the label so that it lies above them and receives the taps
            // for its column.
            bar->AddSubview(button);
        }
    }
    if (rows.size() > 1) {
        auto line = std::make_shared<View>(Rect{0, 50, kW, 0.3});
        line->SetBackgroundColor(Color::White());
        bar->AddSubview(line);
    }
    bar->SetHidden(true);
    return bar;
}

void PandVViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    View& root = *GetView();
    const Rect vb = root.Bounds();
    std::weak_ptr<ViewController> self = weak_from_this();
    auto me = [self]() -> PandVViewController* {
        auto s = self.lock();
        return s ? static_cast<PandVViewController*>(s.get()) : nullptr;
    };

    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, kW, 44});
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kW, 44}, "My_Tabbar_BG.png"));
    navBar->SetRightButton(std::make_shared<Button>(Rect{kW - 50, 7, 30, 30}));
    navBar->RightButton()->SetBackgroundImage("rightsetting_normal.png");
    navBar->RightButton()->AddAction(kTouchUpInside, [me](Control&) {
        if (auto* s = me()) s->btnEditClicked();
    });
    navBar->SetTitleLabel(std::make_shared<Label>(Rect{0, 0, kW, 44}, GUI::GUI_TS("Photo_Album")));
    navBar->TitleLabel()->SetTextColor(Color::White());
    navBar->TitleLabel()->SetAlignment(TextAlignment::Center);
    navBar->showMyNavBar();
    root.AddSubview(navBar);

    Segment = std::make_shared<SegmentedControl>(
        std::vector<std::string>{GUI::GUI_TS("photo"), GUI::GUI_TS("record_regular"),
                                 GUI::GUI_TS("original_video")},
        Rect{0, 66, kW, 40});
    Segment->SetTitleColor(Color::Black());
    Segment->SetTintColor(Color::Clear());
    Segment->SetSelectedSegmentIndex(0);
    Segment->AddAction(kValueChanged, [me](Control&) {
        if (auto* s = me()) s->SegmentAction();
    });
    root.AddSubview(Segment);

    pageMarker = std::make_shared<View>(Rect{0, 0, kW / 3, 2});
    pageMarker->SetBackgroundColor(Color::RGB(227, 27, 68));
    pageMarker->SetCenter({kW / 6, Segment->Frame().MaxY() - 1});
    root.AddSubview(pageMarker);

    // The pages begin where the segmented control ends (66 + 40 = 106) and stop 44 points above
    // the view's bottom, hence 150 off the height.
    bigScroll = std::make_shared<PageView>(Rect{0, 106, vb.width, vb.height - 150});
    bigScroll->SetBackgroundColor(Color::White());
    bigScroll->SetPagingEnabled(true);
    bigScroll->SetContentSize({3 * vb.width, vb.height - 150});
    root.AddSubview(bigScroll);

    guideButton = std::make_shared<Button>(Rect{vb.width - 35, 106, 29, 24});
    guideButton->SetImage("detail.png");
    guideReadButton = std::make_shared<Button>(Rect{vb.width - 35, 106, 24, 24});
    guideReadButton->SetImage("detail2.png");
    // The two icons share a place and an action; exactly one of them is visible, depending on
    // whether the guide has been opened.
    for (auto& b : {guideButton, guideReadButton}) {
        b->AddAction(kTouchUpInside, [me](Control&) {
            if (auto* s = me()) s->gotonextVC();
        });
        root.AddSubview(b);
    }
    // The stored "no" means the guide has been opened before; gotonextVC writes it. A missing
    // value does not match, so the icon for the unread guide is shown.
    const bool read = UserDefaults::Standard().StringForKey(kIfRead).value_or("") == "no";
    guideReadButton->SetHidden(!read);
    guideButton->SetHidden(read);

    cellImageNum = GridTilesPerRow();
    // One tile's share of the width after n + 1 gaps of one point, plus one gap for the row. For a
    // width of 320 and 4 tiles this is (320 - 5) / 4 + 1 = 79.75.
    const double gridRow = (kW - cellImageNum - 1) / cellImageNum + 1;
    // The tables get the controller as weak data source and delegate, so they do not keep it
    // alive. shared_from_this requires that a shared_ptr already owns the controller when its view
    // loads.
    auto me_ds = std::dynamic_pointer_cast<PandVViewController>(shared_from_this());
    auto makeTable = [&](double x, int tag, double rowHeight, bool grid) {
        auto t = std::make_shared<TableView>(Rect{x, 0, vb.width, vb.height - 144});
        t->SetTag(tag);
        t->SetShowsSeparators(false);
        t->SetRowHeight(rowHeight);
        // Both kinds of cell are registered under the same identifier, so the table alone decides
        // which class is dequeued. CellForRow casts by table and has to stay in step with this
        // choice.
        if (grid)
            t->RegisterCell("CellId",
                            [](const std::string& id) { return std::make_shared<GridAlbumCell>(id); });
        else
            t->RegisterCell("CellId", [](const std::string& id) {
                return std::make_shared<OriginalVideoTableViewCell>(id);
            });
        t->SetDataSource(std::weak_ptr<TableViewDataSource>(me_ds));
        t->SetDelegate(std::weak_ptr<TableViewDelegate>(me_ds));
        bigScroll->AddSubview(t);
        return t;
    };
    photoTable = makeTable(0, kPhotoTableTag, gridRow, true);
    videoTable = makeTable(vb.width, kVideoTableTag, gridRow, true);
    originalTable = makeTable(2 * vb.width, kOriginalTableTag, 70, false);

    using P = PandVViewController;
    _control = MakeBar(
        {{{"Upload", "media_menu_upload_normal.png"},
          {"Select_All", "media_menu_all_normal.png"},
          {"Delete", "media_menu_delete_normal.png"},
          {"Cancel", "media_menu_cancel_normal.png"}}},
        {{&P::btnUploadingClicked, &P::btnSelectClicked, &P::btnDeleteClicked, &P::btnCancelClicked}}, 44);
    _vediocontrol =
        MakeBar({{{"Select_All", "media_menu_all_normal.png"},
                  {"Delete", "media_menu_delete_normal.png"},
                  {"Cancel", "media_menu_cancel_normal.png"},
                  {"More", "media_menu_more_normal.png"}},
                 {{"montage", "media_menu_videoccut_normal.png"},
                  {"merge", "media_menu_videoSyn_normal.png"},
                  {"Upload", "media_menu_upload_normal.png"}}},
                {{&P::btnSelectClicked, &P::btnDeleteClicked, &P::btnCancelClicked, &P::btneditorClicked},
                 {&P::cellCutButtonAction, &P::btnBGbutClicked, &P::cellButtonAction}},
                100);
    _originalcontrol = MakeBar({{{"Delete", "media_menu_delete_normal.png"},
                                 {"Select_All", "media_menu_all_normal.png"},
                                 {"Cancel", "media_menu_cancel_normal.png"}}},
                               {{&P::btnDeleteClicked, &P::btnSelectClicked, &P::btnCancelClicked}}, 100);
    // Added last, so that a visible bar lies above the pages and the guide icons.
    for (auto& bar : {_control, _vediocontrol, _originalcontrol}) root.AddSubview(bar);

    ClearSelections();
    isEdit = false;
}

void PandVViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    if (Segment && bigScroll) updatedata();
    LoginShowControl& l = Context().Marks();
    // The lists are read again here only when a capture has been marked. The mark is reset after
    // the three rebuilds, so the next appearance without a new capture skips the disk work.
    if (l.getPictureOrVideoCapture() != 0) {
        dowloadVideo();
        dowloadphoto();
        getOriginalVideoData();
        l.setCaptureType(0);
    }
}

void PandVViewController::updatedata() {
    if (!Segment || !bigScroll) return;
    bigScroll->SetContentOffset({Segment->SelectedSegmentIndex() * kW, 0});
}

// Local time with zero-padded fields from year down to second, so for four-digit years text order
// follows clock order. It contains neither a colon nor a slash and can be part of a file name.
std::string PandVViewController::GetSystemTimeString() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H_%M_%S", &tm);
    return buf;
}

// ---- lists ----

void PandVViewController::KeepSelection(std::vector<std::string>& selection, int& state,
                                        const std::vector<std::string>& before,
                                        const std::vector<std::string>& after) {
    if (selection.empty()) return;
    std::vector<std::string> kept;
    for (const std::string& entry : selection) {
        const int i = ParseIndex(entry);
        if (i < 0 || static_cast<size_t>(i) >= before.size()) continue;
        auto it = std::find(after.begin(), after.end(), before[static_cast<size_t>(i)]);
        if (it != after.end()) kept.push_back(std::to_string(std::distance(after.begin(), it)));
    }
    selection = std::move(kept);
    // "All chosen" survives only if the kept entries still cover the whole new list. If 3 of 3
    // were chosen and a fourth file appears, the state becomes 2, so the new file is not marked
    // and not deleted along with the others.
    if (state == 1 && selection.size() != after.size()) state = selection.empty() ? 0 : 2;
    if (state == 2 && selection.empty()) state = 0;
}

void PandVViewController::dowloadphoto() {
    // Copied before the rebuild, because the stored indexes refer to this old order.
    const std::vector<std::string> before = allPhotoLastName;
    filePathAarray = ResourceFileManager::getInstance().getlocalImageFile();
    const auto entries = album::FolderEntries(PictureFolder(), filePathAarray);
    photoName.clear();
    for (auto& e : entries)
        if (!album::DayKey(e.name).empty()) photoName.push_back(e.name);
    imageArray.clear();
    photoLastname.clear();
    // Both arrays grow in the same step, so [d][i] means the same photo in each. FillGridRow takes
    // the name from one and the path from the other and depends on this.
    for (const auto& day : album::NewestFirst(album::GroupByDay(entries))) {
        imageArray.emplace_back();
        photoLastname.emplace_back();
        for (size_t i : day.items) {
            imageArray.back().push_back(entries[i].path);
            photoLastname.back().push_back(entries[i].name);
        }
    }
    // Has to follow the refill of photoLastname and come before KeepSelection, which needs the new
    // flat order. Deletion later looks the chosen indexes up in this same list.
    allPhotoLastName = Flatten(photoLastname);
    KeepSelection(selectPhotoarry, photoselectState, before, allPhotoLastName);
    // The table exists only once ViewDidLoad has run; without it the arrays are still brought up
    // to date.
    if (photoTable) {
        photoTable->ReloadData();
        photoTable->SetHidden(imageArray.empty());
    }
}

void PandVViewController::dowloadVideo() {
    const std::vector<std::string> before = Flatten(videoLastname);
    const std::string folder = DealInternet::getRecordMp4FilePath();
    const auto entries = album::FolderEntries(folder, ResourceFileManager::getInstance().getlocalVideoFile());
    movieFilePathArray.clear();
    videoName.clear();
    titleArr.clear();
    // These arrays keep the order of the folder listing, while videoLastname is grouped with the
    // newest day first. The same index can therefore name different videos in the two, and a
    // selection index belongs to the flattened videoLastname.
    for (auto& e : entries) {
        movieFilePathArray.push_back(e.path);
        videoName.push_back(e.name);
        if (!album::DayKey(e.name).empty()) titleArr.push_back(e.name);
    }
    videoImgArray.clear();
    videoLastname.clear();
    for (const auto& day : album::NewestFirst(album::GroupByDay(entries))) {
        videoImgArray.emplace_back();
        videoLastname.emplace_back();
        for (size_t i : day.items) {
            // Each rebuild makes new, empty thumbs in step with the names. Jobs started for the
            // previous list lose their slots this way and cannot write into the new one.
            videoImgArray.back().push_back(std::make_shared<VideoThumb>());
            videoLastname.back().push_back(entries[i].name);
        }
    }
    VideotimeArray = videoLastname;
    KeepSelection(selectvideoarry, VideoselectState, before, Flatten(videoLastname));
    LoadThumbnails();
    if (videoTable) {
        videoTable->ReloadData();
        videoTable->SetHidden(videoImgArray.empty());
    }
}

// Starts one background job per video. Name, path and folder are copied into the job because the
// arrays may be rebuilt while it runs, and the result is written to the thumb only on the main
// loop, where the tiles read it.
void PandVViewController::LoadThumbnails() {
    const std::string docs = Documents(), folder = DealInternet::getRecordMp4FilePath();
    std::weak_ptr<ViewController> self = weak_from_this();
    for (size_t d = 0; d < videoLastname.size(); d++)
        for (size_t i = 0; i < videoLastname[d].size(); i++) {
            const std::string name = videoLastname[d][i];
            auto path = album::ChildPath(folder, name);
            std::weak_ptr<VideoThumb> slot = videoImgArray[d][i];
            Global().Async([self, slot, name, path, docs] {
                std::optional<Image> img;
                // A file of that name directly under Documents first, then the listed file.
                if (auto top = album::ChildPath(docs, name)) img = CopyImageAtTime(*top, 1.0);
                if (!img && path) img = CopyImageAtTime(*path, 1.0);
                std::shared_ptr<const Image> picture =
                    img ? std::make_shared<const Image>(std::move(*img)) : nullptr;
                RunLoop::Main().Post([self, slot, picture] {
                    auto thumb = slot.lock();
                    if (!thumb) return;  // the list was rebuilt meanwhile
                    thumb->picture = picture;
                    // Set even when neither file yielded a frame, which tells a failed thumb from
                    // one still waiting.
                    thumb->done = true;
                    if (auto s = self.lock()) {
                        auto& album = static_cast<PandVViewController&>(*s);
                        if (album.videoTable) album.videoTable->ReloadData();
                    }
                });
            });
        }
}

void PandVViewController::getOriginalVideoData() {
    const std::vector<std::string> before = originalVideoName;
    const std::string folder = Documents() + "/OriginalVideo";
    const auto entries =
        album::FolderEntries(folder, ResourceFileManager::getInstance().getOriginalVideoFile());
    originalFilePathArray.clear();
    originalVideoName.clear();
    for (auto& e : entries) {
        // Filled in step with originalVideoName, so row k's name and path share an index, as
        // CellForRow expects. These two keep the folder's order; only originalAllVideo is arranged
        // by day.
        originalFilePathArray.push_back(e.path);
        originalVideoName.push_back(e.name);
    }
    originalAllVideo.clear();
    for (const auto& day : album::GroupByDay(entries))
        for (size_t i : day.items) originalAllVideo.push_back(entries[i].name);
    KeepSelection(selectOriginal, OriginalVideoselectState, before, originalVideoName);
    if (originalTable) {
        originalTable->SetHidden(originalVideoName.empty());
        originalTable->ReloadData();
    }
}

// ---- pages ----

int PandVViewController::CurrentPage() const {
    return Segment ? Segment->SelectedSegmentIndex() : kPhotoPage;
}

// A page that is neither photos nor videos falls through to the originals. The pointer is borrowed
// and is null until ViewDidLoad has built the tables, so callers that use it directly need a
// loaded view.
TableView* PandVViewController::TableOfPage(int page) const {
    return page == kPhotoPage   ? photoTable.get()
           : page == kVideoPage ? videoTable.get()
                                : originalTable.get();
}

View* PandVViewController::BarOfPage(int page) const {
    return page == kPhotoPage   ? _control.get()
           : page == kVideoPage ? _vediocontrol.get()
                                : _originalcontrol.get();
}

void PandVViewController::SetViewHeight(double h) {
    View& v = *GetView();
    Rect f = v.Frame();
    const bool grows = h > f.height;
    f.height = h;
    v.SetFrame(f);
    // Grown for the selection mode, the album lies over the root screen's
    // tab bar, where its control bars are.
    if (grows && v.Superview()) v.Superview()->BringSubviewToFront(&v);
}

// Returns the bar to the position where only its first row is above the bottom line, so the next
// selection mode does not open with the second row already raised.
void PandVViewController::FoldVideoBar() {
    Rect f = _vediocontrol->Frame();
    f.y = kB - 44;
    _vediocontrol->SetFrame(f);
}

void PandVViewController::HideBars() {
    for (auto& bar : {_control, _vediocontrol, _originalcontrol}) bar->SetHidden(true);
}

void PandVViewController::ClearSelections() {
    selectPhotoarry.clear();
    selectvideoarry.clear();
    selectOriginal.clear();
    photoselectState = VideoselectState = OriginalVideoselectState = 0;
}

void PandVViewController::ReloadAll() {
    for (auto* t : {photoTable.get(), videoTable.get(), originalTable.get()}) t->ReloadData();
}

void PandVViewController::SegmentAction() {
    // The mode flag and the selections are reset before the reload, because cells read both while
    // they are filled; reloading first could draw marks of the mode being left.
    isEdit = false;
    HideBars();
    ClearSelections();
    ReloadAll();
    SetViewHeight(NormalHeight());
    bigScroll->SetHidden(false);
    const int page = CurrentPage();
    bigScroll->SetContentOffset({page * GetView()->Bounds().width, 0});
    // The centre of the chosen third of the width: one sixth, one half or five sixths.
    const double x = page == 0 ? kW / 6 : page == 1 ? kW / 2 : 5 * kW / 6;
    auto marker = pageMarker;
    View::Animate(0.3, [marker, x] { marker->SetCenter({x, marker->Center().y}); });
}

void PandVViewController::gotonextVC() {
    UserDefaults::Standard().SetString(kIfRead, "no");
    guideButton->SetHidden(true);
    guideReadButton->SetHidden(false);
    PresentViewController(std::make_shared<PandScrollerVC>(), true);
}

// ---- selection mode ----

void PandVViewController::btnEditClicked() {
    const int page = CurrentPage();
    if (!isEdit) {
        isEdit = true;
        SetViewHeight(EditHeight());
        BarOfPage(page)->SetHidden(false);
        TableOfPage(page)->ReloadData();
        return;
    }
    isEdit = false;
    videoTableBottomInset = 0;
    // Drops the selections of all three pages, not just the visible one, so none carries over into
    // the next selection mode.
    ClearSelections();
    photoTable->ReloadData();
    videoTable->ReloadData();
    SetViewHeight(NormalHeight());
    BarOfPage(page)->SetHidden(true);
    if (page == kOriginalPage) {
        originalTable->ReloadData();
    } else {
        FoldVideoBar();
        if (page == kVideoPage) videoTable->ReloadData();
    }
}

void PandVViewController::btnSelectClicked() {
    const int page = CurrentPage();
    std::vector<std::string>& selection = page == kPhotoPage   ? selectPhotoarry
                                          : page == kVideoPage ? selectvideoarry
                                                               : selectOriginal;
    int& state = page == kPhotoPage   ? photoselectState
                 : page == kVideoPage ? VideoselectState
                                      : OriginalVideoselectState;
    size_t items = page == kPhotoPage   ? Flatten(imageArray).size()
                   : page == kVideoPage ? Flatten(videoImgArray).size()
                                        : originalFilePathArray.size();
    // Pressing again with everything chosen clears the choice. An empty list has 0 of 0 chosen,
    // takes this branch as well and stays in state 0 instead of claiming that all is chosen.
    if (selection.size() == items) {
        selection.clear();
        state = 0;
    } else {
        selection.clear();
        // Three items give "0", "1", "2". Chosen would not need them in state 1, but deletion
        // works from the entries, and a later tap has to find its own entry to remove it.
        for (size_t i = 0; i < items; i++) selection.push_back(std::to_string(i));
        state = 1;
    }
    TableOfPage(page)->ReloadData();
}

void PandVViewController::btnCancelClicked() {
    const int page = CurrentPage();
    if (page == kPhotoPage) {
        photoselectState = 0;
        selectPhotoarry.clear();
    } else if (page == kVideoPage) {
        VideoselectState = 0;
        selectvideoarry.clear();
    } else {
        OriginalVideoselectState = 0;
        selectOriginal.clear();
    }
    TableOfPage(page)->ReloadData();
    FoldVideoBar();
    SetViewHeight(NormalHeight());
    HideBars();
    isEdit = false;
    videoTableBottomInset = 0;
}

void PandVViewController::blockRemoveOk() {
    // btnCancelClicked sets the inset to 0, so it is saved here and put back afterwards;
    // everything else ends as with Cancel.
    const double inset = videoTableBottomInset;
    btnCancelClicked();
    videoTableBottomInset = inset;
}

void PandVViewController::btneditorClicked() {
    auto bar = _vediocontrol;
    // Worked out before the animation, which changes the frame it depends on. At kB - 100 the
    // 100-point bar stands fully above the bottom line; at kB - 44 only its first row does.
    const bool folded = bar->Frame().y != kB - 100;
    View::Animate(0.3, [bar, folded] {
        Rect f = bar->Frame();
        f.y = folded ? kB - 100 : kB - 44;
        bar->SetFrame(f);
    });
    videoTableBottomInset = videoTableBottomInset != 60 ? 60 : 0;
}

void PandVViewController::btnDeleteClicked() {
    const int page = CurrentPage();
    auto me = std::dynamic_pointer_cast<PandVViewController>(shared_from_this());
    std::shared_ptr<AlertView> alert;
    if (page == kPhotoPage) {
        if (selectPhotoarry.empty()) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("Pick the photo!"), 1000);
            return;
        }
        alert = std::make_shared<AlertView>("", GUI::GUI_TS("delete ready"), me, GUI::GUI_TS("Cancel"),
                                            std::vector<std::string>{GUI::GUI_TS("OK")});
        // The tag carries the kind of item over to ClickedButtonAtIndex, which picks list and
        // folder by it and not by the page shown when the answer comes.
        alert->SetTag(kDeletePhotosTag);
    } else {
        if ((page == kVideoPage ? selectvideoarry : selectOriginal).empty()) {
            ProgressHud::Shared().ShowError(GUI::GUI_TS("Pick the video!"), 1000);
            return;
        }
        alert = std::make_shared<AlertView>(
            GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Are you sure to delete the video?"), me,
            GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
        alert->SetTag(page == kVideoPage ? kDeleteVideosTag : kDeleteOriginalsTag);
    }
    alert->Show();
}

void PandVViewController::ClickedButtonAtIndex(AlertView& alert, int index) {
    // OK is the one button after Cancel and has index 1; any other answer leaves files and
    // selection as they are.
    if (index != 1) return;
    auto& files = ResourceFileManager::getInstance();
    // Paths of the chosen names, each a plain name inside its kind's folder.
    auto pathsOf = [](const std::vector<std::string>& selection, const std::vector<std::string>& names,
                      const std::string& folder, int modulo) {
        std::vector<std::string> paths;
        for (const std::string& entry : selection) {
            int i = ParseIndex(entry);
            if (i < 0) continue;
            // Original videos are stored as row + section * 10000, and the remainder recovers the
            // row: 10003 would give 3. For photos and recorded videos modulo is 0 and the flat
            // index is used unchanged.
            if (modulo) i %= modulo;
            // The selection is read when the alert is answered, not when it was shown, so an index
            // that no longer fits the list is skipped.
            if (static_cast<size_t>(i) >= names.size()) continue;
            if (auto p = album::ChildPath(folder, names[static_cast<size_t>(i)])) paths.push_back(*p);
        }
        return paths;
    };
    if (alert.Tag() == kDeletePhotosTag) {
        files.removeSelectVideoFile(pathsOf(selectPhotoarry, allPhotoLastName, PictureFolder(), 0),
                                    ResourceFileManager::kSnapshots);
        // Cleared before the rebuild, so KeepSelection finds nothing to translate and returns at
        // once.
        selectPhotoarry.clear();
        photoselectState = 0;
        dowloadphoto();
        photoTable->ReloadData();
    } else if (alert.Tag() == kDeleteVideosTag) {
        files.removeSelectVideoFile(
            pathsOf(selectvideoarry, Flatten(videoLastname), DealInternet::getRecordMp4FilePath(), 0),
            ResourceFileManager::kRecordedVideos);
        selectvideoarry.clear();
        VideoselectState = 0;
        dowloadVideo();
        videoTable->ReloadData();
    } else if (alert.Tag() == kDeleteOriginalsTag) {
        // Row k of the list is entry k of originalVideoName.
        files.removeSelectVideoFile(
            pathsOf(selectOriginal, originalVideoName, DealInternet::OrigDownloadVideoPath(), 10000),
            ResourceFileManager::kDownloadedVideos);
        selectOriginal.clear();
        OriginalVideoselectState = 0;
        getOriginalVideoData();
        originalTable->ReloadData();
    }
}

// Turns a tile's place into its index in the flattened list, or -1 if no item is there. With 4
// tiles per row and days of 5 and 3 items, section 1, row 0, tile 2 has pos 2 and 5 items before
// it, which gives 7. In section 0, row 1 holds only one item, so its tile 1 has pos 5 and gives
// -1.
int PandVViewController::TileIndex(int page, int section, int row, int tile) const {
    if (page != kPhotoPage && page != kVideoPage) return -1;
    const auto& groups = page == kPhotoPage ? photoLastname : videoLastname;
    if (section < 0 || static_cast<size_t>(section) >= groups.size() || row < 0 || tile < 0 ||
        tile >= cellImageNum)
        return -1;
    const size_t pos =
        static_cast<size_t>(row) * static_cast<size_t>(cellImageNum) + static_cast<size_t>(tile);
    if (pos >= groups[static_cast<size_t>(section)].size()) return -1;
    size_t before = 0;
    for (int d = 0; d < section; d++) before += groups[static_cast<size_t>(d)].size();
    return static_cast<int>(before + pos);
}

void PandVViewController::showImageAtSection(int section, int row, int tile) {
    const int page = CurrentPage();
    const int index = TileIndex(page, section, row, tile);
    if (index < 0) return;
    if (!isEdit) {
        OpenTile(page, index);
        return;
    }
    if (page == kPhotoPage) {
        Toggle(selectPhotoarry, index);
        // State 2 also replaces "all chosen": after Select All on 3 items, a tap leaves 2 entries,
        // and only state 2 makes Chosen consult them. If the tap removed the last entry, state 2
        // with an empty list marks nothing.
        photoselectState = 2;
    } else {
        Toggle(selectvideoarry, index);
        VideoselectState = 2;
    }
    TableOfPage(page)->ReloadData();
}

void PandVViewController::shareImageAtSection(int section, int row, int tile, GridImageView& view) {
    const int page = CurrentPage();
    const int index = TileIndex(page, section, row, tile);
    // A long press does nothing in selection mode or on a place without an item.
    if (isEdit || index < 0) return;
    ShareTile(page, index, view);
}

// ---- tables ----

int PandVViewController::NumberOfSections(TableView& t) {
    if (&t == photoTable.get()) return static_cast<int>(imageArray.size());
    if (&t == videoTable.get()) return static_cast<int>(videoImgArray.size());
    return 1;
}

int PandVViewController::NumberOfRows(TableView& t, int section) {
    if (&t == originalTable.get()) return static_cast<int>(originalVideoName.size());
    const size_t n = static_cast<size_t>(cellImageNum);
    const auto& groups = &t == photoTable.get() ? photoLastname : videoLastname;
    if (section < 0 || static_cast<size_t>(section) >= groups.size()) return 0;
    // Rounded up so that a partly filled last row counts: 9 items at 4 per row give (9 + 3) / 4 =
    // 3 rows.
    return static_cast<int>((groups[static_cast<size_t>(section)].size() + n - 1) / n);
}

std::string PandVViewController::TitleForHeader(TableView& t, int section) {
    if (&t == originalTable.get()) return "";
    const auto& groups = &t == photoTable.get() ? photoLastname : videoLastname;
    if (section < 0 || static_cast<size_t>(section) >= groups.size() ||
        groups[static_cast<size_t>(section)].empty())
        return "";
    // The names of a group belong to one day, so the start of the first name serves as the heading
    // for all of them.
    return album::NameChars(groups[static_cast<size_t>(section)].front(), 0, 10);
}

// Fills one row of tiles. Section and row have to be valid, because the day's arrays are indexed
// without a check; CellForRow tests them first. Cells are reused, so each branch also resets what
// a tile may still show from an earlier item.
void PandVViewController::FillGridRow(GridAlbumCell& cell, int page, int section, int row) {
    const size_t d = static_cast<size_t>(section);
    const auto& names = page == kPhotoPage ? photoLastname[d] : videoLastname[d];
    const std::vector<std::string>& selection = page == kPhotoPage ? selectPhotoarry : selectvideoarry;
    const int state = page == kPhotoPage ? photoselectState : VideoselectState;
    const std::string placeholder =
        LoginShowControl::languageIsChinese() ? "album_list_no_img.png" : "album_list_noimg_en.png";
    for (size_t k = 0; k < cell.Tiles().size(); k++) {
        GridImageView& tile = *cell.Tiles()[k];
        const size_t pos = static_cast<size_t>(row) * static_cast<size_t>(cellImageNum) + k;
        if (pos >= names.size()) {
            // Clearing the expected path makes a read still running for the tile's former item
            // miss, so its picture does not appear on a hidden tile.
            tile.SetLoadingPath("");
            tile.SetHidden(true);
            continue;
        }
        tile.SetHidden(false);
        const std::string& name = names[pos];
        if (page == kVideoPage) {
            tile.SetLoadingPath("");
            auto thumb = videoImgArray[d][pos];
            tile.SetPicture(thumb->picture);
            // The placeholder stands in both while the thumb is being read and when no frame could
            // be had; the table reload after each finished thumb replaces it.
            tile.SetImage(thumb->picture ? "" : placeholder);
            tile.PlayMark().SetHidden(false);
            const std::string mark = album::StyleText(name);
            tile.StyleLabel().SetText(mark);
            tile.StyleLabel().SetTextColor(mark.empty() ? Color::RGB(255, 255, 0) : Color::White());
        } else {
            tile.PlayMark().SetHidden(true);
            tile.StyleLabel().SetText("");
            tile.SetPicture(nullptr);
            tile.SetImage("");
            const std::string path = imageArray[d][pos];
            // The tile remembers which file it waits for. Reading and decoding run off the main
            // loop, and the result is taken only while this path still matches; a failed read
            // leaves the tile without a picture.
            tile.SetLoadingPath(path);
            std::weak_ptr<View> weakTile = tile.shared_from_this();
            Global().Async([weakTile, path] {
                auto picture = ReadPicture(path);
                RunLoop::Main().Post([weakTile, path, picture] {
                    auto t = std::static_pointer_cast<GridImageView>(weakTile.lock());
                    // A reused tile may show another item by now.
                    if (!t || t->LoadingPath() != path) return;
                    t->SetLoadingPath("");
                    t->SetPicture(picture);
                });
            });
        }
        tile.TimeLabel().SetText(album::TileTime(name));
        tile.SelectMark().SetHidden(!isEdit);
        const int index = TileIndex(page, section, row, static_cast<int>(k));
        // Outside selection mode the mark is hidden and gets the unchosen image, so a reused tile
        // does not bring an old tick into the next selection.
        tile.SelectMark().SetImage(isEdit && Chosen(state, selection, index) ? "uploading_selected.png"
                                                                             : "chooseAll.png");
    }
}

std::shared_ptr<TableViewCell> PandVViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("CellId");
    if (&t == originalTable.get()) {
        auto* row = dynamic_cast<OriginalVideoTableViewCell*>(cell.get());
        if (!row || p.row < 0 || static_cast<size_t>(p.row) >= originalVideoName.size()) return cell;
        const std::string& name = originalVideoName[static_cast<size_t>(p.row)];
        row->FileName().SetText(name);
        row->Detail().SetText(album::DetailText(
            name, album::SizeText(album::fileSizeAtPath(originalFilePathArray[static_cast<size_t>(p.row)]))));
        row->ChooseMark().SetHidden(!isEdit);
        // The number has to be formed exactly as in DidSelectRow, or chosen rows would not be
        // found. The table has one section, so it equals the row.
        row->ChooseMark().SetImage(Chosen(OriginalVideoselectState, selectOriginal, p.row + p.section * 10000)
                                       ? "mySelected.png"
                                       : "orignal_unchoose.png");
        return cell;
    }
    auto* grid = dynamic_cast<GridAlbumCell*>(cell.get());
    const int page = &t == photoTable.get() ? kPhotoPage : kVideoPage;
    // NumberOfRows gives 0 for a section outside the list, so an outdated position returns the
    // cell unfilled instead of reaching the arrays in FillGridRow.
    if (!grid || NumberOfRows(t, p.section) <= p.row) return cell;
    FillGridRow(*grid, page, p.section, p.row);
    // A reused cell still carries its former place, so the new one is set on every fill; taps are
    // resolved from section, row and tile.
    grid->SetPosition(p.section, p.row);
    std::weak_ptr<ViewController> self = weak_from_this();
    grid->SetTapBlock([self](int section, int row, int tile) {
        if (auto s = self.lock())
            static_cast<PandVViewController&>(*s).showImageAtSection(section, row, tile);
    });
    grid->SetLongPressBlock([self](int section, int row, int tile, GridImageView& view) {
        if (auto s = self.lock())
            static_cast<PandVViewController&>(*s).shareImageAtSection(section, row, tile, view);
    });
    return cell;
}

void PandVViewController::DidSelectRow(TableView& t, IndexPath p) {
    // Released at once, because a choice is shown by the row's mark and not by the table's own
    // highlight.
    t.DeselectRow(p, true);
    if (&t != originalTable.get()) return;
    if (!isEdit) {
        // Original videos are neither played nor shared.
        GUI::ShowInfo(GUI::GUI_TS("Not_support"), GUI::GUI_TS("Tips"));
        return;
    }
    // A tap on row 3 adds "3", and a second tap removes it. The reload is needed because the mark
    // is drawn only in CellForRow.
    Toggle(selectOriginal, p.row + p.section * 10000);
    OriginalVideoselectState = 2;
    originalTable->ReloadData();
}
