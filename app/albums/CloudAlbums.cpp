/*
 * Builds three screens for cloud albums and handles the SDK replies they wait for. The upload
 * screen shows the chosen pictures in a grid, takes a description, a place and an album, and sends
 * one picture per request; the reply to one starts the next. Its album row opens the chooser,
 * which hands a name and id back through a callback, and the chooser opens the creation screen,
 * which answers by posting a notification that makes the chooser fetch its list again. Each screen
 * builds its views before it starts requests, because the reply handlers write into those views.
 * Callbacks hold weak pointers, so a late one finds no screen and does nothing.
 */
#include "app/albums/CloudAlbums.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/albums/UpLoadingVC.h"
#include "app/albums/UploadCells.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LocalTime.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/Tappable.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

// ---- list replies ----

namespace {

// The integer part of |v|, held within the 64-bit range (0 for NaN).
int64_t WholePart(double v) {
    // NaN is the one value that differs from itself, and casting it to an integer is undefined.
    if (!(v == v)) return 0;
    // The limits lie just inside the 64-bit range (about 9.223e18), since a cast beyond it is
    // undefined. Values between 9.2e18 and the true limit are therefore raised to it as well; 12.9
    // simply becomes 12.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

}  // namespace

std::string AlbumRecord::IdText() const {
    // std::to_string on the double itself would add decimals: 12.0 has to give "12", not
    // "12.000000".
    if (id.type() == PValue::Type::Real) return std::to_string(WholePart(id.AsReal()));
    return id.AsString();
}

// Parses twice: the reply is a dictionary whose "data" text is parsed again as an array. A reply
// with "data" holding [{"name":"A&amp;B","id":7}] as text yields one record, name "A&B" and id 7.
// Both callers stop on nullopt without touching their table, while an empty list still goes on to
// a reload.
std::optional<std::vector<AlbumRecord>> ParseAlbumList(const char* reply) {
    const std::optional<PValue> dict = XValue::ToDictionary(reply);
    const PValue data = XValue::GetStrValue(dict, "data");
    if (data.type() != PValue::Type::String || data.Bytes().empty()) return std::nullopt;
    const std::optional<PValue> list = XValue::ToDictionary(data.Bytes().c_str());
    std::vector<AlbumRecord> out;
    // A "data" text that is present but holds no array counts as an empty list, not as nullopt.
    if (!list || list->type() != PValue::Type::Array) return out;
    for (const PValue& rec : list->AsArray()) {
        const PValue* name = rec.type() == PValue::Type::Dict ? rec.Find("name") : nullptr;
        const PValue* id = rec.type() == PValue::Type::Dict ? rec.Find("id") : nullptr;
        // An id may arrive as text, integer or real and is kept in that type; IdText and
        // AlbumIdNumber convert it later. A record of another shape is skipped without losing the
        // rest of the list. An empty name text still passes.
        if (!name || name->type() != PValue::Type::String || !id ||
            (id->type() != PValue::Type::String && id->type() != PValue::Type::Int &&
             id->type() != PValue::Type::Real))
            continue;
        AlbumRecord a;
        a.name = DecodeHTMLEntities(name->Bytes());
        a.id = *id;
        // The time sits one level down, at updateTime.time. When it is not found timeMs stays 0,
        // which AlbumDate turns into a date at the start of 1970 or, west of Greenwich, the last
        // day of 1969.
        if (const PValue* t = XValue::GetObjValue(XValue::GetObjValue(&rec, "updateTime"), "time"))
            a.timeMs = t->type() == PValue::Type::Real ? WholePart(t->AsReal()) : t->AsInt();
        // A cover that is absent or not a text leaves coverPic empty, which the chooser later
        // shows as the no-cover picture.
        if (const PValue* c = XValue::GetObjValue(&rec, "coverPic"); c && c->type() == PValue::Type::String)
            a.coverPic = c->Bytes();
        out.push_back(std::move(a));
    }
    return out;
}

std::string AlbumDate(int64_t ms) {
    // Integer division drops the milliseconds: 86400999 gives 86400 seconds, which is 1970-01-02
    // in UTC. The day shown depends on the device's time zone.
    const time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm;
    if (!localtime_r(&secs, &tm)) return "";
    char buf[32];
    // The calendar year ("yyyy"), not the year of the week.
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    // strftime returns the length without the terminator, or 0 if the text did not fit, so the
    // result is never read past what was written.
    return std::string(buf, n);
}

std::string AlbumIdNumber(const PValue& id) {
    if (id.IsNone()) return "0";
    // Reals go through WholePart so that a huge value is held at the 64-bit limit; the other types
    // rely on PValue::AsInt.
    if (id.type() == PValue::Type::Real) return std::to_string(WholePart(id.AsReal()));
    return std::to_string(id.AsInt());
}

namespace {

// The usable height, with the 20-point status bar as the baseline: a bar of 20 leaves
// kScreenHeight unchanged, a bar of 44 takes 24 off.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

// The plain root of a screen: a tap that no control takes ends editing.
using TouchRootView = Tappable<View>;

// The parts of a top bar that a screen still has to use: it adds the bar to its root and attaches
// its own handlers to the buttons. |right| is null when no right title was asked for.
struct Bar {
    std::shared_ptr<View> bar;
    std::shared_ptr<Button> back, right;
};

// The top bar: white or grey, a back button with its picture, the title,
// and a red button on the right when |rightKey| is given.
Bar TopBar(Color color, const char* backImage, const char* titleKey, const char* rightKey) {
    const double W = kScreenWidth;
    Bar b;
    // The bar spans y 20 to 64; the chooser's grey gap starts at that 64, so a change of height
    // here has to be carried there.
    b.bar = std::make_shared<View>(Rect{0, 20, W, 44});
    b.bar->SetBackgroundColor(color);
    // The button is 80 by 40 around a 20 by 20 picture, which gives the arrow a larger area to
    // tap.
    b.back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    b.back->SetBackgroundColor(Color::Clear());
    b.back->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, backImage));
    b.bar->AddSubview(b.back);
    auto title = std::make_shared<Label>(Rect{(W - 200) / 2, 12, 200, 20}, GUI::GUI_TS(titleKey));
    title->SetTextColor(Color::Black());
    title->SetAlignment(TextAlignment::Center);
    b.bar->AddSubview(title);
    if (rightKey) {
        b.right = std::make_shared<Button>(Rect{W - 80, 7, 70, 30});
        b.right->SetTitle(GUI::GUI_TS(rightKey));
        b.right->SetTitleColor(Color::White());
        b.right->SetTitleFont(Font::System(16));
        b.right->SetBackgroundColor(Color::RGB(237, 87, 70));
        b.bar->AddSubview(b.right);
    }
    return b;
}

std::string NoCoverImage() {
    return LoginShowControl::languageIsChinese() ? "album_list_no_img.png" : "album_list_noimg_en.png";
}

// True when stat succeeds and finds a regular file, links followed; a missing path or a directory
// gives false. The file itself is not opened.
bool Readable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The place label of the two album screens once a place is known: the
// width of |frame|, as many lines as the place takes in it. The label keeps
// that width rather than shrinking to the text's own, so a place that fits
// on one line is drawn on one line whatever face draws it.
void PlaceLabel(Label& l, const std::string& place, Rect frame) {
    l.SetText(place);
    l.SetNumberOfLines(0);
    const Font font = Font::System(15);
    l.SetFont(font);
    // The height passed in is replaced: the label gets the measured height of the text at the
    // given width, but at least one line of 1.2 * 15 = 18 points, so an empty place does not
    // collapse it.
    frame.height = std::max(1.2 * font.size, MeasureText(place, font, frame.width).height);
    l.SetFrame(frame);
}

}  // namespace

// ---- photo upload ----

PhotoUploadTableViewCell::PhotoUploadTableViewCell(const std::string& reuseIdentifier)
    : TableViewCell(reuseIdentifier) {
    const double W = kScreenWidth;
    labone = std::make_shared<Label>(Rect{20, 15, 200, 20}, GUI::GUI_TS("Photo_Album"));
    labtwo = std::make_shared<Label>(Rect{W - 115, 5, 120, 30}, "");
    // The name, the eye and the visibility text start transparent and appear together in
    // ShowAlbum.
    labtwo->SetAlpha(0);
    eyeimage = std::make_shared<ImageView>(Rect{W - 115, 35, 14, 9}, "album_list_auth.png");
    eyeimage->SetAlpha(0);
    labthree = std::make_shared<Label>(Rect{W - 100, 30, 100, 20}, GUI::GUI_TS("All_Visible"));
    labthree->SetTextColor(Color::Gray(0.67));
    labthree->SetFont(Font::System(12));
    labthree->SetAlpha(0);
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{labone, labtwo, eyeimage, labthree})
        ContentView()->AddSubview(v);
}

// Nothing sets the alpha back to 0, so a reused cell keeps these views visible and just gets a new
// name.
void PhotoUploadTableViewCell::ShowAlbum(const std::string& name) {
    labtwo->SetAlpha(1);
    eyeimage->SetAlpha(1);
    labthree->SetAlpha(1);
    labtwo->SetText(name);
}

// Needs the controller to be held by a shared_ptr already, since weak_from_this is the source of
// each callback's pointer. The views come first and the place lookup and list request last,
// because their results go to locallabel and mytableView.
void PhotoUPLoadVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    _arrayAlbumList.clear();
    _arrayAlbumID.clear();
    _albumName.reset();
    // NumberOfRows returns the size of this list, so its single entry is what makes the table show
    // one row.
    tablearray = {GUI::GUI_TS("Photo_Album")};
    // The views belong to this controller and keep the callbacks, so capturing a shared_ptr in
    // them would form a cycle and the controller would never be freed.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<PhotoUPLoadVC>(weak.lock()); };
    const double W = kScreenWidth;
    auto root = std::make_shared<TouchRootView>(Rect{0, 0, W, kScreenHeight});
    root->SetOnTap([self] {
        if (auto s = self()) ResignFirstResponder(*s->textview);
    });
    SetView(root);
    root->SetBackgroundColor(Color::RGB(230, 230, 230));
    Bar bar = TopBar(Color::White(), "red_back.png", "Img_Upload", "Upload");
    backButton = bar.back;
    uploadButton = bar.right;
    backButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->action();
    });
    uploadButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->ScAction();
    });
    root->AddSubview(bar.bar);
    textview = std::make_shared<TextView>(Rect{0, 90, W, 100});
    textview->SetBackgroundColor(Color::White());
    textview->SetFont(Font::Bold(16));
    textview->SetOnChange([self](TextView&) {
        if (auto s = self()) s->textViewDidChange();
    });
    root->AddSubview(textview);
    textlabel = std::make_shared<Label>(Rect{10, 100, 200, 20}, GUI::GUI_TS("Add_Describe"));
    textlabel->SetFont(Font::Bold(16));
    textlabel->SetTextColor(Color::Gray(0.5));
    root->AddSubview(textlabel);
    mytableView = std::make_shared<TableView>(Rect{0, 210, W, 50});
    mytableView->SetRowHeight(50);
    mytableView->SetScrollEnabled(false);
    auto me = std::shared_ptr<PhotoUPLoadVC>(self());
    // An aliasing shared_ptr: it shares the controller's reference count but points at its
    // TableViewDataSource base, which is a separate subobject under multiple inheritance. A new
    // shared_ptr made from the raw pointer would delete the controller a second time.
    mytableView->SetDataSource(
        std::shared_ptr<TableViewDataSource>(me, static_cast<TableViewDataSource*>(this)));
    mytableView->SetDelegate(std::shared_ptr<TableViewDelegate>(me, static_cast<TableViewDelegate*>(this)));
    root->AddSubview(mytableView);
    // The container starts at 262, two points below the end of the table (210 + 50), and takes the
    // rest of the usable height.
    const double containerH = ScreenH() - 262;
    auto container = std::make_shared<View>(Rect{0, 262, W, containerH});
    container->SetBackgroundColor(Color::White());
    imagev = std::make_shared<ImageView>(Rect{20, 5, 28, 30}, "share3.png");
    locallabel = std::make_shared<Label>(Rect{50, 10, 200, 30}, "");
    photoscrollview = std::make_shared<ScrollView>(Rect{20, 35, W - 40, containerH - 30});
    container->AddSubview(imagev);
    container->AddSubview(locallabel);
    container->AddSubview(photoscrollview);
    root->AddSubview(container);
    BuildGrid(containerH - 30);
    getLocationInformation();
    KIV_SysGetUserPhotosList(MsgHandle(), 0, 0);
}

// Lays the pictures out three to a row, with the add button in the next free cell. It only adds
// views and does not remove earlier ones, and it needs photoscrollview to exist.
void PhotoUPLoadVC::BuildGrid(double areaHeight) {
    const double W = kScreenWidth;
    // The scroll view is W - 40 wide and holds two gaps of 5. For W = 375 that is floor(325 / 3) =
    // 108, so three tiles and their gaps take 334 of 335 points.
    const double side = std::floor((W - 40 - 10) / 3);
    const double step = side + 5;
    const int n = static_cast<int>(selectPicArray.size());
    // Division rounded up: 3 pictures give 1 row, 4 give 2, none gives 0.
    const int rows = (n + 2) / 3;
    // The content height counts one row more than the pictures fill, because the add button starts
    // a new row when the last one is full. That can happen with three full rows, so three rows set
    // the size even if the pictures alone would fit.
    if (rows == 3 || rows * step > areaHeight) photoscrollview->SetContentSize({W, (rows + 1) * (side + 10)});
    // Ends as the number of filled columns in the last row, 1 to 3, or 0 without pictures.
    int last = 0;
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 3 && 3 * r + c < n; c++) {
            const int i = 3 * r + c;
            auto tile = std::make_shared<Button>(Rect{c * step, r * step + 10, side, side});
            tile->SetTag(i);
            // A picture that cannot be read shows nothing; its path is still sent.
            const std::string& path = selectPicArray[static_cast<size_t>(i)];
            if (Readable(path)) tile->SetBackgroundImage(path);
            photoscrollview->AddSubview(tile);
            tiles.push_back(tile);
            last = c + 1;
        }
    // With side 108 and step 113, 4 pictures leave last = 1 and rows = 2, so the button goes to x
    // 113, y 123. With 3 pictures the row is full and it goes to x 0, y 123; with none it takes
    // the first cell at y 10.
    const Rect at = last < 3 && rows > 0 ? Rect{last * step, (rows - 1) * step + 10, side, side}
                                         : Rect{0, rows * step + 10, side, side};
    addpicbtn = std::make_shared<Button>(at);
    addpicbtn->SetBackgroundImage("upload_imglist_add.png");
    addpicbtn->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto s = std::static_pointer_cast<PhotoUPLoadVC>(weak.lock())) s->addpic();
    });
    photoscrollview->AddSubview(addpicbtn);
}

void PhotoUPLoadVC::getLocationInformation() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    lookup.Start([weak](const std::string& place) {
        if (auto s = std::static_pointer_cast<PhotoUPLoadVC>(weak.lock())) s->ShowPlace(place);
    });
}

// Keeps the place for startuploading, which sends localstring and not the label's text.
void PhotoUPLoadVC::ShowPlace(const std::string& place) {
    localstring = place;
    PlaceLabel(*locallabel, place, {50, 10, 200, 30});
}

void PhotoUPLoadVC::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    // The reload runs CellForRow again, which refreshes both the row and _listName.
    if (mytableView) mytableView->ReloadData();
}

std::shared_ptr<TableViewCell> PhotoUPLoadVC::CellForRow(TableView& t, IndexPath) {
    auto cell = std::dynamic_pointer_cast<PhotoUploadTableViewCell>(t.DequeueReusableCell("CellID"));
    if (!cell) cell = std::make_shared<PhotoUploadTableViewCell>("CellID");
    cell->SetSelected(false);
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    // An album that was set wins, then the first of the fetched list, then the prompt to choose
    // one.
    const std::string text = _albumName                 ? *_albumName
                             : !_arrayAlbumList.empty() ? _arrayAlbumList.front()
                                                        : GUI::GUI_TS("Chose_a_album");
    // Drawing the row also records its text, which startuploading compares with the prompt to tell
    // whether an album is set.
    _listName = text;
    if (!text.empty()) cell->ShowAlbum(text);
    return cell;
}

void PhotoUPLoadVC::DidSelectRow(TableView&, IndexPath) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The chooser calls this before it dismisses itself, so the name and id are already in place
    // when this screen shows again.
    auto chooser = std::make_shared<ChooseAlbumVC>([weak](const std::string& name, const PValue& id) {
        if (auto s = std::static_pointer_cast<PhotoUPLoadVC>(weak.lock()))
            s->dealWithSelectedAlbumName(name, id);
    });
    PresentViewController(chooser, true);
}

// Name and id have to change together: startuploading checks the name but sends the id. _listName
// is set here too, so that check does not depend on the row being redrawn first.
void PhotoUPLoadVC::dealWithSelectedAlbumName(const std::string& name, const PValue& id) {
    _albumID = id;
    _albumName = name;
    _listName = name;
    if (mytableView) mytableView->ReloadData();
}

void PhotoUPLoadVC::textViewDidChange() {
    // The text is trimmed before the hint is decided, so the hint follows what is really left in
    // the view.
    textDescribeChanged();
    textlabel->SetText(textview->Text().empty() ? GUI::GUI_TS("Add_Describe") : "");
}

void PhotoUPLoadVC::textDescribeChanged() {
    // The length is in UTF-16 units, so a character outside the basic plane counts as two. Exactly
    // 200 is accepted; above that, one call takes one character off the end.
    if (Utf16Length(textview->Text()) > kDescriptionMost)
        textview->SetText(DropLastCharacter(textview->Text()));
}

// Sends just the first picture of selectPicArray. OnKivSDKResult removes it on success and calls
// this again until the list is empty, so the album, description and place are read anew for each
// picture.
void PhotoUPLoadVC::startuploading() {
    const std::string albumId = AlbumIdNumber(_albumID);
    // The lookup may not have reported yet; the optional must hold a value before it is
    // dereferenced below.
    if (!localstring) localstring = "";
    if (selectPicArray.empty()) return;
    // Without an album the row's text is the prompt itself, or empty if no row has been drawn, so
    // both mean that there is nowhere to send to.
    if (_listName.empty() || _listName == GUI::GUI_TS("Chose_a_album")) {
        auto alert =
            std::make_shared<AlertView>(GUI::GUI_TS("select_album"), "", std::weak_ptr<AlertViewDelegate>(),
                                        GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->Show();
        return;
    }
    ProgressHud::Shared().Show("", HudMask::Black);
    const std::string& path = selectPicArray.front();
    // The argument after the path is 1 when this is the last picture left and 0 before that: three
    // different pictures are sent with 0, 0, 1.
    KIV_SysUpLoadPhoto(MsgHandle(), albumId.c_str(), "", GUI::AutoCopyUTF8Str(*localstring, true),
                       GUI::AutoCopyUTF8Str(textview->Text(), true), path.c_str(),
                       selectPicArray.size() == 1 ? 1 : 0, 0);
}

// Negative results are errors for both messages. A list reply fills the album row; an upload reply
// drives the chain of pictures.
void PhotoUPLoadVC::OnKivSDKResult(SWndMsg* msg) {
    const int r = msg->param1;
    if (msg->id == EMSG_SYS_GET_USER_PHOTOS_LIST) {
        ProgressHud::Shared().Dismiss();
        if (r < 0) {
            Context().Errors().ShowNError(r, msg->szStr, std::string("Get_Failed"));
            return;
        }
        const auto albums = ParseAlbumList(msg->szStr);
        if (!albums) return;
        for (const AlbumRecord& a : *albums) {
            _arrayAlbumList.push_back(a.name);
            // Set inside the loop, so the first album becomes the default while an empty list
            // leaves _albumName unset and the row keeps its prompt.
            _albumName = _arrayAlbumList.front();
            _arrayAlbumID.push_back(a.id);
            _albumID = _arrayAlbumID.front();
        }
        mytableView->ReloadData();
    } else if (msg->id == EMSG_SYS_UPLOAD_PHOTO) {
        if (r < 0) {
            // The failed picture stays first: Upload sends it again.
            Context().Errors().ShowNError(r, msg->szStr, std::string("Uploaded failed"));
            return;
        }
        // Only a result of 0 finishes a picture; a positive one leaves the list as it is. The
        // empty check guards front() below, which is undefined on an empty vector.
        if (r > 0 || selectPicArray.empty()) return;
        // A copy, because std::remove shifts elements while comparing, and a reference to the
        // first one would change its value midway.
        const std::string sent = selectPicArray.front();
        // Removes each entry with this path, not just the first: after "a" is sent, a, b, a
        // becomes b, so a picture chosen twice is not sent again.
        selectPicArray.erase(std::remove(selectPicArray.begin(), selectPicArray.end(), sent),
                             selectPicArray.end());
        if (!selectPicArray.empty()) {
            startuploading();
            return;
        }
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Uploaded successfully"));
        Close();
    }
}

void PhotoUPLoadVC::action() {
    Close();
}

void PhotoUPLoadVC::addpic() {
    // Leaves this screen for the one that presented it; no picker is opened from here.
    DismissViewController(true);
}

// Shared by the back button and the end of the last upload.
void PhotoUPLoadVC::Close() {
    NotificationCenter::Default().RemoveObserver(this);
    DismissViewController(true);
}

// ---- album choice ----

AlbumTableViewCell::AlbumTableViewCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    // The row starts with the no-cover picture until ShowAlbum supplies one; 80 points matches the
    // chooser's row height.
    picimage = std::make_shared<ImageView>(Rect{20, 0, 80, 80}, NoCoverImage());
    labone = std::make_shared<Label>(Rect{110, 5, 200, 20}, "");
    labtwo = std::make_shared<Label>(Rect{110, 30, 200, 20}, "");
    labtwo->SetFont(Font::System(12));
    labtwo->SetTextColor(Color::Gray(0.67));
    eyeimage = std::make_shared<ImageView>(Rect{110, 58, 14, 9}, "album_list_auth.png");
    labthree = std::make_shared<Label>(Rect{125, 55, 200, 15}, GUI::GUI_TS("All_Visible"));
    labthree->SetFont(Font::System(12));
    labthree->SetTextColor(Color::Gray(0.67));
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{picimage, labone, labtwo, eyeimage, labthree})
        ContentView()->AddSubview(v);
}

void AlbumTableViewCell::ShowAlbum(const std::string& name, const std::string& date,
                                   const std::string& cover) {
    labone->SetText(name);
    labtwo->SetText(date);
    picimage->SetImage(cover);
}

// ViewDidLoad registers this object by its address, so the entry has to go before the object does.
// Choosing an album or going back does not remove it.
ChooseAlbumVC::~ChooseAlbumVC() {
    NotificationCenter::Default().RemoveObserver(this);
}

void ChooseAlbumVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ChooseAlbumVC>(weak.lock()); };
    const double W = kScreenWidth;
    View& root = *GetView();
    root.SetBackgroundColor(Color::RGB(240, 240, 240));
    Bar bar = TopBar(Color::RGB(240, 240, 240), "black_back.png", "ChooseAlbum", "Found");
    backButton = bar.back;
    foundButton = bar.right;
    backButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->action();
    });
    foundButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->newAction();
    });
    root.AddSubview(bar.bar);
    auto gap = std::make_shared<View>(Rect{0, 64, W, 16});
    gap->SetBackgroundColor(Color::RGB(230, 230, 230));
    root.AddSubview(gap);
    mylistTable = std::make_shared<TableView>(Rect{0, 80, W, ScreenH() - 80});
    mylistTable->SetRowHeight(80);
    auto me = self();
    // As in the upload screen, these pointers share the controller's count while pointing at one
    // of its bases.
    mylistTable->SetDataSource(
        std::shared_ptr<TableViewDataSource>(me, static_cast<TableViewDataSource*>(this)));
    mylistTable->SetDelegate(std::shared_ptr<TableViewDelegate>(me, static_cast<TableViewDelegate*>(this)));
    root.AddSubview(mylistTable);
    // Registered for as long as the chooser lives, so it also hears of an album made while the
    // creation screen covers it.
    NotificationCenter::Default().AddObserver(this, CreateAlbumVC::kCreatedNotification,
                                              [self](const Notification&) {
                                                  if (auto s = self()) s->albumlistupdate();
                                              });
    RequestList();
}

// Serves the first load and the refresh. The reply handler appends, so the four arrays must be
// empty when this is called.
void ChooseAlbumVC::RequestList() {
    KIV_SysGetUserPhotosList(MsgHandle(), 0, 0);
    ProgressHud::Shared().Show();
}

// Without the clearing, a refresh would list the old albums twice. The table is not reloaded until
// the reply comes, so it may still ask for rows that no longer have data; CellForRow and
// DidSelectRow check the index for that reason.
void ChooseAlbumVC::albumlistupdate() {
    labelarray1.clear();
    labelarray2.clear();
    labelarray3.clear();
    coverPicArray.clear();
    RequestList();
}

void ChooseAlbumVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_GET_USER_PHOTOS_LIST) return;
    // Dismissed before the result is examined, so the indicator goes away on failure too.
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Get_Failed"));
        return;
    }
    const auto albums = ParseAlbumList(msg->szStr);
    if (!albums) return;
    const std::string base = DeploySettings().albumPictureServerUrl;
    // The four arrays are parallel: row i reads index i in each of them, so each album must add
    // exactly one entry to each, even without a cover.
    for (const AlbumRecord& a : *albums) {
        labelarray1.push_back(a.name);
        labelarray2.push_back(AlbumDate(a.timeMs));
        labelarray3.push_back(a.id);
        // An empty cover stays empty instead of becoming the bare server address, since CellForRow
        // tests for empty to pick the no-cover picture.
        coverPicArray.push_back(a.coverPic.empty() ? "" : base + a.coverPic);
    }
    mylistTable->ReloadData();
}

std::shared_ptr<TableViewCell> ChooseAlbumVC::CellForRow(TableView& t, IndexPath p) {
    // Asks the table for the cell it has at this row, not for one from the reuse queue; when there
    // is none of this type, a new cell is made.
    auto cell = std::dynamic_pointer_cast<AlbumTableViewCell>(t.CellForRow(p));
    if (!cell) cell = std::make_shared<AlbumTableViewCell>("CellID");
    const size_t i = static_cast<size_t>(p.row);
    if (i >= labelarray1.size()) return cell;
    cell->ShowAlbum(labelarray1[i], labelarray2[i],
                    coverPicArray[i].empty()
                        ? NoCoverImage()
                        // The cached cover (its cache file) or the placeholder while it is fetched.
                        : cloud_media::CachedPicture(coverPicArray[i]));
    cell->SetAccessory(CellAccessory::DisclosureIndicator);
    return cell;
}

void ChooseAlbumVC::DidSelectRow(TableView&, IndexPath p) {
    const size_t i = static_cast<size_t>(p.row);
    // A tap can arrive after albumlistupdate has emptied the arrays; it is then ignored.
    if (i >= labelarray1.size()) return;
    const std::string name = labelarray1[i];
    const PValue id = labelarray3[i];
    UserDefaults& d = UserDefaults::Standard();
    // The choice is also stored in the user defaults: the name under the session's user name, the
    // id under "albumID".
    d.SetString(Context().Session().UserName().value_or(""), name);
    d.SetObject("albumID", id);
    d.Synchronize();
    // The callback is optional, and calling an empty std::function throws.
    if (CallBackAlbumNameAndID) CallBackAlbumNameAndID(name, id);
    DismissViewController(true);
}

void ChooseAlbumVC::action() {
    // The list request may still be running, and its indicator is shared by the screens, so it is
    // taken down before leaving.
    ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

void ChooseAlbumVC::newAction() {
    ProgressHud::Shared().Dismiss();
    PresentViewController(std::make_shared<CreateAlbumVC>(), true);
}

// ---- album creation ----

CreateAlbumVC::~CreateAlbumVC() {
    NotificationCenter::Default().RemoveObserver(this);
}

void CreateAlbumVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<CreateAlbumVC>(weak.lock()); };
    const double W = kScreenWidth;
    auto root = std::make_shared<TouchRootView>(Rect{0, 0, W, kScreenHeight});
    // Used for the root and for the form lying on top of it, so that a tap between the text fields
    // ends editing as well.
    auto tapOutside = [self] {
        if (auto s = self()) s->touchOutside();
    };
    root->SetOnTap(tapOutside);
    SetView(root);
    root->SetBackgroundColor(Color::RGB(230, 230, 230));
    // No right button here: the Create button sits below the form instead.
    Bar bar = TopBar(Color::White(), "red_back.png", "New_Photo_Album", nullptr);
    backButton = bar.back;
    backButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->action();
    });
    root->AddSubview(bar.bar);
    auto form = std::make_shared<TouchRootView>(Rect{0, 80, W, 101});
    form->SetOnTap(tapOutside);
    form->SetBackgroundColor(Color::White());
    auto line = std::make_shared<View>(Rect{10, 50, W - 20, 1});
    line->SetBackgroundColor(Color::Gray(0.8));
    form->AddSubview(line);
    form->AddSubview(std::make_shared<Label>(Rect{10, 15, 100, 20}, GUI::GUI_TS("Photo_Album_Name")));
    form->AddSubview(std::make_shared<Label>(Rect{10, 66, W - 20, 20}, GUI::GUI_TS("Photo_Album_Describe")));
    warnimage1 = std::make_shared<ImageView>(Rect{W - 40, 15, 20, 20}, "Album01.png");
    warnimage1->SetAlpha(0);
    warnimage2 = std::make_shared<ImageView>(Rect{W - 110, 40, 100, 40}, LoginShowControl::languageIsChinese()
                                                                             ? "Album02.png"
                                                                             : "Album_en_02.png");
    warnimage2->SetAlpha(0);
    form->AddSubview(warnimage1);
    form->AddSubview(warnimage2);
    nameField = std::make_shared<TextField>(Rect{100, 15, 200, 20});
    nameField->SetTag(101);
    nameField->SetFont(Font::System(15));
    nameField->SetPlaceholder(GUI::GUI_TS("Add_Photo_Album_Name"));
    nameField->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->textFieldChanged();
    });
    describeField = std::make_shared<TextField>(Rect{100, 66, 200, 20});
    describeField->SetTag(102);
    describeField->SetFont(Font::System(15));
    describeField->SetPlaceholder(GUI::GUI_TS("Add_Photo_Album_Describe"));
    describeField->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->albumDescribeChange();
    });
    // Return ends editing in whichever field sent the event, so one handler without captures
    // serves both.
    for (auto* f : {&nameField, &describeField})
        (*f)->AddTarget(weak, kEditingDidEndOnExit, [](Control& c) { ResignFirstResponder(c); });
    form->AddSubview(nameField);
    form->AddSubview(describeField);
    root->AddSubview(form);
    locallabel = std::make_shared<Label>(Rect{50, 210, 200, 30}, "");
    imagev = std::make_shared<ImageView>(Rect{20, 205, 28, 30}, "share3.png");
    root->AddSubview(locallabel);
    root->AddSubview(imagev);
    createbtn = std::make_shared<Button>(Rect{20, 280, W - 40, 40});
    createbtn->SetTitle(GUI::GUI_TS("Create"));
    createbtn->SetTitleColor(Color::White());
    createbtn->SetBackgroundColor(Color::Gray(0.5));
    createbtn->SetCornerRadius(5);
    createbtn->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->createalbum();
    });
    root->AddSubview(createbtn);
    lookup.Start([self](const std::string& place) {
        if (auto s = self()) s->ShowPlace(place);
    });
    // Matches the grey button and the empty name field. The button itself still takes taps, which
    // lets createalbum show the warnings.
    btnenable = false;
}

void CreateAlbumVC::ShowPlace(const std::string& place) {
    localstring = place;
    PlaceLabel(*locallabel, place, {50, 210, 200, 30});
}

void CreateAlbumVC::albumNameChanged() {
    // A name of length 40 as getStringLength measures it is kept; a longer one loses one character
    // per call.
    if (DealInternet::getStringLength(nameField->Text()) > kNameMost)
        nameField->SetText(DropLastCharacter(nameField->Text()));
}

// Trims first, then derives the button's colour and btnenable from what is left. Typing a name
// clears both warnings; emptying it again does not bring them back, the next tap on Create does.
void CreateAlbumVC::textFieldChanged() {
    albumNameChanged();
    if (!nameField->Text().empty()) {
        createbtn->SetBackgroundColor(Color::RGB(237, 87, 70));
        warnimage1->SetAlpha(0);
        warnimage2->SetAlpha(0);
        btnenable = true;
    } else {
        createbtn->SetBackgroundColor(Color::Gray(0.5));
        btnenable = false;
    }
}

// Limits the length and leaves btnenable alone, so an album can be created without a description.
void CreateAlbumVC::albumDescribeChange() {
    if (DealInternet::getStringLength(describeField->Text()) > kDescriptionMost)
        describeField->SetText(DropLastCharacter(describeField->Text()));
}

void CreateAlbumVC::touchOutside() {
    // Hides just the larger warning; the small mark beside the name stays until a name is typed.
    warnimage2->SetAlpha(0);
    ResignFirstResponder(*describeField);
    ResignFirstResponder(*nameField);
}

void CreateAlbumVC::createalbum() {
    if (!btnenable) {
        warnimage1->SetAlpha(1);
        warnimage2->SetAlpha(1);
        return;
    }
    ProgressHud::Shared().Show();
    // The place is read from the label, which is empty until the lookup reports one, so creation
    // does not wait for it.
    KIV_SysCreateUserPhotos(MsgHandle(), GUI::AutoCopyUTF8Str(nameField->Text(), true),
                            GUI::AutoCopyUTF8Str(locallabel->Text(), true),
                            GUI::AutoCopyUTF8Str(describeField->Text(), true), "3", 0);
}

void CreateAlbumVC::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_CREATE_USER_PHOTOS) return;
    if (msg->param1 < 0) {
        // The screen stays open with its fields as typed, so the user can tap Create again.
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Save Failed"));
        return;
    }
    ProgressHud::Shared().Dismiss();
    // Posted before the dismissal, so the chooser underneath is already fetching the list with the
    // new album as this screen goes away.
    NotificationCenter::Default().Post(kCreatedNotification);
    DismissViewController(true);
}

// Leaves without posting the notification, so the chooser keeps the list it has.
void CreateAlbumVC::action() {
    NotificationCenter::Default().RemoveObserver(this);
    DismissViewController(true);
}
