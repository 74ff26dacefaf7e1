/*
 * Shows the photos of one cloud album three to a row under month headings and opens the tapped one
 * in a detail screen. A request goes out from getPhotoList or reloadphotolist, and the reply
 * handler sorts the records into month groups. timeArray gives the order of the sections, while
 * picdictionary and picIDdictionary hold the addresses and ids under the same month text, position
 * by position. The table reads only these groups; a tap comes back as a notification with an id,
 * which is looked up in dataarray. The view must be loaded before a reply is handled, because the
 * handler uses the table directly.
 */
#include "app/albums/ShareImageViewController.h"

#include <algorithm>
#include <any>
#include <cmath>

#include "app/albums/UploadCells.h"
#include "app/albums/myuploadVC.h"
#include "app/media/AlbumListCells.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;
using namespace cloud_media;

namespace {

// The id's text form, as a tapped tag is compared with it.
std::string IdText(const PValue* id) {
    return TextForm(id);
}

}  // namespace

// The observers are registered under this object's address, so they must be removed before that
// address stops being valid.
ShareImageViewController::~ShareImageViewController() {
    NotificationCenter::Default().RemoveObserver(this);
}

void ShareImageViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    creatNavbar();
    creatBackgroundImageView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Cells take their images from CachedPicture, so a newly cached picture appears only after the
    // table is reloaded.
    NotificationCenter::Default().AddObserver(
        this, AppNotification::kMZImageCached, [weak](const Notification&) {
            if (auto s = std::static_pointer_cast<ShareImageViewController>(weak.lock()))
                s->imageCachedNotification();
        });
}

void ShareImageViewController::creatNavbar() {
    const double W = kScreenWidth;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ShareImageViewController>(weak.lock()); };
    GetView()->SetBackgroundColor(Color::RGB(242, 242, 242));
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, W, 44});
    navBar->SetBackgroundColor(Color::White());
    auto left = std::make_shared<Button>(Rect{0, 0, 110, 44});
    left->SetBackgroundColor(Color::Clear());
    left->SetTitle(GUI::GUI_TS("Photo_Album"));
    left->SetTitleColor(Color::Black());
    left->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->btnLeftAction();
    });
    navBar->SetLeftButton(left);
    auto right = std::make_shared<Button>(Rect{W - 70, 0, 60, 44});
    right->SetBackgroundColor(Color::Clear());
    right->SetTitle(GUI::GUI_TS("Cancel"));
    right->SetTitleColor(Color::Black());
    right->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->btnLeftAction();
    });
    navBar->SetRightButton(right);
    if (navBar->Picture()) navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void ShareImageViewController::creatBackgroundImageView() {
    const double W = kScreenWidth, H = kScreenHeight;
    currentpage = 0;
    // The table starts just below the bar, which ends at 22 + 44 = 66. Its lower edge is at H + 20
    // - kStatusBarHeight: the screen's end with a 20-point status bar, 20 points higher with a
    // 40-point one.
    mytableview = std::make_shared<TableView>(Rect{0, 67, W, H + 20 - kStatusBarHeight - 67});
    auto me = std::static_pointer_cast<ShareImageViewController>(shared_from_this());
    // Data source and delegate are two bases of this one controller; each pointer shares the
    // controller's ownership count and points at the base it needs.
    mytableview->SetDataSource(
        std::shared_ptr<TableViewDataSource>(me, static_cast<TableViewDataSource*>(this)));
    mytableview->SetDelegate(std::shared_ptr<TableViewDelegate>(me, static_cast<TableViewDelegate*>(this)));
    mytableview->SetShowsSeparators(false);
    rowHeight = (W - 10) / 4 + 5;
    mytableview->SetRowHeight(rowHeight);
    // Placed at y = -60, the label sits above the first row and comes into view only when the
    // table is pulled down. It stays hidden until a list has arrived.
    _refreshHeaderView = std::make_shared<Label>(Rect{0, -60, W, 60}, GUI::GUI_TS("Pull_down_to_refresh"));
    _refreshHeaderView->SetAlignment(TextAlignment::Center);
    _refreshHeaderView->SetHidden(true);
    mytableview->AddSubview(_refreshHeaderView);
    photoIDArray.clear();
    timeArray.clear();
    picdictionary.clear();
    picIDdictionary.clear();
    dataarray.clear();
    GetView()->AddSubview(mytableview);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ShareImageViewController>(weak.lock()); };
    NotificationCenter::Default().AddObserver(this, kPictureTapped, [self](const Notification& n) {
        auto s = self();
        if (!s) return;
        // The pointer form of any_cast gives null for another type instead of throwing, and the
        // key then becomes empty.
        const std::string* text = std::any_cast<std::string>(&n.object);
        s->clickonepicture(text ? *text : "");
    });
    // The detail screen's edits change what the server returns, so the whole list is fetched
    // again.
    NotificationCenter::Default().AddObserver(this, myuploadVC::kEditedNotification,
                                              [self](const Notification&) {
                                                  if (auto s = self()) s->reloadphotolist();
                                              });
}

void ShareImageViewController::Request() {
    KIV_SysGetPhotoList(MsgHandle(), photosidstr.c_str(), currentpage, 0);
    ProgressHud::Shared().Show();
}

void ShareImageViewController::getPhotoList(int64_t albumId) {
    // The album id is kept as text because reloadphotolist asks for the same album again and the
    // detail screen is given it too.
    photosidstr = std::to_string(albumId);
    Request();
}

// The reply handler appends to the id and month lists, so without this clearing the old months
// would remain as headings. The page goes back to 0 to match the emptied lists.
void ShareImageViewController::reloadphotolist() {
    photoIDArray.clear();
    timeArray.clear();
    picdictionary.clear();
    picIDdictionary.clear();
    dataarray.clear();
    currentpage = 0;
    Request();
}

void ShareImageViewController::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_SYS_GET_PHOTO_LIST) return;
    if (msg->param1 < 0) {
        Context().Errors().ShowNError(msg->param1, msg->szStr, std::string("Save Failed"));
        // The failed page does not count as loaded, so the number steps back, stopping at 0.
        if (currentpage > 0) currentpage--;
        return;
    }
    ProgressHud::Shared().Dismiss();
    // A reply that cannot be parsed leaves the groups as they are, whereas a valid but empty list
    // still redraws the table.
    const std::optional<std::vector<PValue>> records = ParseListReply(msg->szStr);
    if (!records) return;
    dataarray = *records;
    if (dataarray.empty()) {
        mytableview->ReloadData();
        return;
    }
    const std::string base = DeploySettings().albumPictureServerUrl;
    // G and F collect the addresses and ids of the month being built and are stored when a new
    // month begins. With months A, A, B the third record stores two entries under A and starts B,
    // which is stored after the loop.
    std::vector<std::string> G;
    std::vector<PValue> F;
    std::string current;
    for (const PValue& rec : dataarray) {
        const PValue* url = XValue::GetObjValue(&rec, "imageUrl");
        const std::string address =
            PictureAddress(base, url && url->type() == PValue::Type::String ? url->Bytes() : "");
        const PValue* idp = XValue::GetObjValue(&rec, "id");
        // A record without an id still adds an empty value, which keeps ids and addresses at the
        // same positions.
        const PValue id = idp ? *idp : PValue();
        photoIDArray.push_back(id);
        // This text is both the section title and the key of the two dictionaries, so its format
        // must be the same for all of them.
        const std::string month = LocalDate(UpdateTimeMs(rec), "%Y-%m");
        const bool known = std::find(timeArray.begin(), timeArray.end(), month) != timeArray.end();
        // The first record has no earlier group to store; without this case an empty group would
        // be filed under an empty month.
        if (timeArray.empty()) {
            timeArray.push_back(month);
            current = month;
        } else if (!known) {
            picdictionary[current] = G;
            picIDdictionary[current] = F;
            timeArray.push_back(month);
            G.clear();
            F.clear();
            current = month;
        }
        // A month met before joins the group being built, whichever month began it.
        G.push_back(address);
        F.push_back(id);
    }
    // No later month follows to trigger the store, so the last group is filed here.
    picdictionary[current] = G;
    picIDdictionary[current] = F;
    ProgressHud::Shared().Dismiss();
    mytableview->ReloadData();
    _refreshHeaderView->SetHidden(picdictionary.empty());
    mytableview->ReloadData();
}

std::string ShareImageViewController::SectionMonth(int section) const {
    if (section < 0 || static_cast<size_t>(section) >= timeArray.size()) return "";
    return timeArray[static_cast<size_t>(section)];
}

// The count comes from picdictionary but the titles come from timeArray, so both must hold the
// same months.
int ShareImageViewController::NumberOfSections(TableView&) {
    return static_cast<int>(picdictionary.size());
}

std::string ShareImageViewController::TitleForHeader(TableView&, int section) {
    return SectionMonth(section);
}

int ShareImageViewController::NumberOfRows(TableView&, int section) {
    auto it = picdictionary.find(SectionMonth(section));
    if (it == picdictionary.end()) return 0;
    // Adding 2 rounds up: 6 pictures give 8 / 3 = 2 rows and 7 give 9 / 3 = 3.
    return static_cast<int>((it->second.size() + 2) / 3);
}

std::shared_ptr<TableViewCell> ShareImageViewController::CellForRow(TableView& t, IndexPath p) {
    auto cell = std::dynamic_pointer_cast<showPhotoCell>(t.DequeueReusableCell("CellID"));
    if (!cell) cell = std::make_shared<showPhotoCell>("CellID");
    const std::string month = SectionMonth(p.section);
    // Indexing with an unknown month would insert an empty group and change the section count, so
    // rows may be requested only for sections already reported.
    const std::vector<std::string>& pics = picdictionary[month];
    const std::vector<PValue>& ids = picIDdictionary[month];
    // Row 2 starts at picture 6; with 7 pictures its first slot is filled and the other two are
    // blank and take no taps.
    const size_t first = static_cast<size_t>(p.row) * 3;
    for (size_t k = 0; k < 3; ++k) {
        ImageView& v = cell->Picture(static_cast<int>(k));
        // A reused cell still carries the pictures and ids of its former row, so each slot is
        // emptied before it is filled.
        v.SetImage("");
        v.SetTag(0);
        const size_t i = first + k;
        if (i < pics.size()) {
            v.SetImage(CachedPicture(pics[i]));
            v.SetTag(static_cast<int>(IdValue(i < ids.size() ? &ids[i] : nullptr)));
            v.SetUserInteractionEnabled(true);
        } else {
            v.SetUserInteractionEnabled(false);
        }
    }
    return cell;
}

// The text changes once the pull passes 50 points, so at exactly -50 it still asks to pull.
void ShareImageViewController::DidScroll(TableView& t) {
    // The header shows its pulling state; letting go starts nothing.
    _refreshHeaderView->SetText(
        GUI::GUI_TS(t.ContentOffset().y < -50 ? "Release_to_refresh" : "Pull_down_to_refresh"));
}

// A key that matches no record opens the first one, and if several records match, the last wins.
// The empty check protects the call to front().
void ShareImageViewController::clickonepicture(const std::string& key) {
    if (dataarray.empty()) return;
    const PValue* chosen = &dataarray.front();
    for (const PValue& rec : dataarray)
        if (IdText(XValue::GetObjValue(&rec, "id")) == key) chosen = &rec;
    const PValue& rec = *chosen;
    const PValue* url = XValue::GetObjValue(&rec, "imageUrl");
    myuploadVC::Photo photo;
    // The detail screen gets the same image path as the list, but joined to a different server
    // address.
    photo.imagepath = PictureAddress(DeploySettings().squarePictureServerUrl,
                                     url && url->type() == PValue::Type::String ? url->Bytes() : "");
    photo.loaclstr = DecodedText(rec, "location");
    photo.eyestr = TextForm(XValue::GetObjValue(&rec, "reportQuantity"));
    photo.handstr = TextForm(XValue::GetObjValue(&rec, "praiseQuantity"));
    photo.msgstr = TextForm(XValue::GetObjValue(&rec, "reviewQuantity"));
    photo.timestr = LocalDate(UpdateTimeMs(rec), "%Y-%m-%d");
    photo.photosid = photosidstr;
    photo.titlestr = DecodedText(rec, "title");
    photo.descriptionstr = DecodedText(rec, "description");
    auto detail = std::make_shared<myuploadVC>(std::move(photo));
    // The photo object carries the album's id, so the tapped photo's own id goes through the user
    // defaults. It is written before the detail screen is presented so that it is there when that
    // screen opens.
    UserDefaults& d = UserDefaults::Standard();
    d.SetString(myuploadVC::kPhotoIdKey, key);
    d.Synchronize();
    PresentViewController(detail, true);
}

void ShareImageViewController::imageCachedNotification() {
    if (mytableview) mytableview->ReloadData();
}

void ShareImageViewController::btnLeftAction() {
    // Observers are dropped here and not only in the destructor, so taps and cache news stop
    // reaching the screen as soon as it starts to close.
    NotificationCenter::Default().RemoveObserver(this);
    DismissViewController(false);
}
