/*
 * Lists the entries of dataArray as picture rows and presents a playback screen for the row that
 * is tapped. Drawing and selection look the entry up by row in the same array, and both check the
 * row against its present size. The table is made at the first call of tableView(), with this
 * controller as delegate and data source. For login type 1, a tip is shown on each appearance, and
 * answering it pops the screen.
 */
#include "app/playback/VideoNameViewController.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/playback/RemoteViewController.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Application.h"

using namespace platform;

void BlurredImageView::Describe(PValue::Dict& d) const {
    ImageView::Describe(d);
    d["blur"] = PValue(blur_);
}

namespace {

// Needs a controller already owned by a shared_ptr, so it cannot be used from the constructor. The
// cast brings the base pointer back to this class.
std::shared_ptr<VideoNameViewController> Self(VideoNameViewController* vc) {
    return std::dynamic_pointer_cast<VideoNameViewController>(vc->shared_from_this());
}

}  // namespace

void VideoNameViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    createNavigationBar();
    prepareData();
    GetView()->SetBackgroundColor(Color::White());
}

void VideoNameViewController::createNavigationBar() {
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, kScreenWidth, 44});
    navBar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "My_Tabbar_BG.png"));
    auto title = std::make_shared<Label>(Rect{}, GUI::GUI_TS("Video_Cloud"));
    title->SetTextColor(Color::RGB(251, 135, 105));
    title->SetFont(Font::Bold(22));
    title->SizeToFit();
    // Centring needs the final size, so it follows SizeToFit; 22 is half the bar's height of 44.
    title->SetCenter({kScreenWidth / 2, 22});
    navBar->SetTitleLabel(title);
    auto left = std::make_shared<Button>(Rect{10, 2, 40, 40});
    left->SetBackgroundImage("MZ_Back.png");
    left->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { leftAction(); });
    navBar->SetLeftButton(left);
    navBar->Picture()->SetUserInteractionEnabled(true);
    navBar->showMyNavBar();
    GetView()->AddSubview(navBar);
}

void VideoNameViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    if (Context().Marks().getLoginType() != 1) return;
    auto alert = std::make_shared<AlertView>(GUI::GUI_TS("Tips"),
                                             GUI::GUI_TS("The_current_mode_does_not_support_this_feature"),
                                             Self(this), GUI::GUI_TS("OK"), std::vector<std::string>{});
    alert->SetTag(kModeAlertTag);
    alert->Show();
}

void VideoNameViewController::ClickedButtonAtIndex(AlertView& alert, int) {
    // The tag ties the answer to the tip from ViewWillAppear; answers to other alerts must not
    // close the screen.
    if (alert.Tag() != kModeAlertTag) return;
    if (NavigationController* nav = GetNavigationController()) nav->PopViewController(false);
}

void VideoNameViewController::leftAction() {
    KIV_DevStopAPConfig();
    DismissViewController(true);
}

std::shared_ptr<TableView> VideoNameViewController::tableView() {
    if (!tableView_) {
        // The height makes up for a status bar other than 20 points: at 20 the table ends at the
        // screen's bottom, at 44 it ends 24 points higher.
        tableView_ = std::make_shared<TableView>(
            Rect{0, 64, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight - 64}, TableStyle::Plain);
        tableView_->SetBackgroundColor(Color::RGB(150, 150, 150));
        tableView_->RegisterCell(kCellId,
                                 [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
        tableView_->SetDelegate(Self(this));
        tableView_->SetDataSource(Self(this));
    }
    return tableView_;
}

int VideoNameViewController::NumberOfRows(TableView&, int) {
    return static_cast<int>(dataArray.size());
}

// Accepts the media type in several value kinds; a missing entry or another kind gives 0. Too
// large a number depends on its kind: 3000000000 gives 0 as an integer or a real, but INT_MAX as a
// string.
int VideoNameViewController::MediaTypeOf(const PValue::Dict& entry) {
    auto it = entry.find("MEDIA_TYPE");
    if (it == entry.end()) return 0;
    const PValue& v = it->second;
    switch (v.type()) {
        case PValue::Type::Int: {
            const int64_t n = v.AsInt();
            return n > INT_MAX || n < INT_MIN ? 0 : static_cast<int>(n);
        }
        case PValue::Type::Real: {
            const double d = v.AsReal();
            // The range is tested before the cast, since converting a double that does not fit an
            // int is undefined. The cast cuts off the fraction, so -2147483648.5 still fits and
            // gives INT_MIN.
            return std::isfinite(d) && d < 2147483648.0 && d > -2147483649.0 ? static_cast<int>(d) : 0;
        }
        case PValue::Type::Bool:
            return v.AsInt() != 0 ? 1 : 0;
        case PValue::Type::String: {
            // Leading blanks, a sign and digits; anything else ends the number.
            const std::string s = v.AsString();
            // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE
            // would be taken for this string's.
            errno = 0;
            char* end = nullptr;
            const long long n = strtoll(s.c_str(), &end, 10);
            // An end pointer still at the start means no digits were found: "abc" gives 0, while
            // "7abc" goes on and gives 7.
            if (end == s.c_str()) return 0;
            if (errno == ERANGE || n > INT_MAX) return INT_MAX;
            if (n < INT_MIN) return INT_MIN;
            return static_cast<int>(n);
        }
        default:
            return 0;
    }
}

std::shared_ptr<TableViewCell> VideoNameViewController::CellForRow(TableView& table, IndexPath path) {
    auto cell = table.DequeueReusableCell(kCellId);
    if (!cell) cell = std::make_shared<TableViewCell>(kCellId);
    cell->SetBackgroundColor(Color::Clear());
    // A reused cell still holds its former picture, and without this the pictures would pile up.
    // The loop walks a copy of the list, so removing views cannot disturb it.
    for (auto& v : std::vector<std::shared_ptr<View>>(cell->ContentView()->Subviews()))
        v->RemoveFromSuperview();
    auto picture = std::make_shared<BlurredImageView>(Rect{10, 0, kScreenWidth - 20, 220}, "bg3.png", kBlur);
    std::string name;
    if (path.row >= 0 && static_cast<size_t>(path.row) < dataArray.size()) {
        const auto& entry = dataArray[static_cast<size_t>(path.row)];
        // A missing name, or one that is not a string, leaves the label empty; the row is still
        // drawn.
        if (auto it = entry.find("MEDIA_NAME");
            it != entry.end() && it->second.type() == PValue::Type::String)
            name = it->second.AsString();
    }
    auto label = std::make_shared<Label>(Rect{}, name);
    label->SetBackgroundColor(Color::Clear());
    label->SetTextColor(Color::RGB(55, 55, 55));
    label->SetFont(Font::System(18));
    label->SizeToFit();
    const Rect l = label->Frame();
    // Puts the label in the lower right corner, 10 points from the right edge: in a picture of 300
    // by 220, a label of 80 by 20 goes to 210, 200. The size must come from SizeToFit first.
    label->SetFrame(
        {picture->Bounds().width - 10 - l.width, picture->Bounds().height - l.height, l.width, l.height});
    picture->AddSubview(label);
    cell->ContentView()->AddSubview(picture);
    return cell;
}

void VideoNameViewController::DidSelectRow(TableView& table, IndexPath path) {
    // Done before the range check, so the highlight goes even when the row has no entry.
    table.DeselectRow(path, false);
    // The negative test comes first, because a negative row cast to size_t would become a huge
    // number.
    if (path.row < 0 || static_cast<size_t>(path.row) >= dataArray.size()) return;
    const auto& entry = dataArray[static_cast<size_t>(path.row)];
    PlaybackSource source;
    if (auto it = entry.find("MEDIA_NAME"); it != entry.end() && it->second.type() == PValue::Type::String)
        source.mediaName = it->second.AsString();
    source.mediaType = MediaTypeOf(entry);
    source.playModel = 1;
    PresentViewController(std::make_shared<RemoteViewController>(source), true);
}

void VideoNameViewController::addNoEqView() {
    const bool chinese = LoginShowControl::languageIsChinese();
    auto v = std::make_shared<ImageView>(Rect{0, 0, 160, 212},
                                         chinese ? "NoEquipment_CH.png" : "NoEquipment_EN.png");
    v->SetCenter(GetView()->Center());
    // The picture is not kept in a member, so each call adds another one.
    GetView()->AddSubview(v);
}
