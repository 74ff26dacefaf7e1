// The remote-photo page of the control screen: the accessory's own capture
// with its tips prompt, the full-screen picture view with zoom, "Save" and
// "Cancel", the shared picture list and the thumbnails of this visit. Also
// the long-press deletion of timed tasks, the page-jump buttons, the
// first-visit reads of the pages and the rebuilding of the invisible hit
// areas. Main thread.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/live/channel/MovieModal.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "app/smart/IntelligentControlVC.h"
#include "app/socket/SocketPictureVC.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

const double W = kScreenWidth;
const double H = kScreenHeight;
const double L = kScreenHeight + 20 - kStatusBarHeight;

constexpr const char* kTipsClosed = "MZ_SHOW_TIPS_CLOSED";
constexpr int kCaptureOption = 3;
constexpr int kPictureTag = 101;
constexpr int kTimeoutMs = 15000;
constexpr int kTaskWriteChannel = -1;
constexpr int kReadChannel = -2;
constexpr int kReadSize = 4096;
constexpr int kNoCaptureTag = 1178;
constexpr int kWrongPasswordTag = 11301;
constexpr int kDeleteTags[] = {90, 91, 92};
constexpr const char* kTaskNames[] = {"PowerSocket.AutoSwitch", "PowerSocket.AutoLight",
                                      "PowerSocket.AutoUsb"};

// A thumbnail: a tap reports its place in the thumbnail area.
class Thumbnail : public ImageView {
public:
    using ImageView::ImageView;
    std::function<void(Point)> onTap;
    void Tap(Point p) override {
        if (!onTap) return;
        const Rect f = Frame();
        onTap({f.x + p.x, f.y + p.y});
    }
};

void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a file already gone is fine
}

}  // namespace

// ---- capture prompt ----

void IntelligentControlVC::PhotoAction() {
    if (_ifCaptured != 1) {
        auto a = std::make_shared<AlertView>(
            GUI::GUI_TS("warning"), GUI::GUI_TS("Device_No_Support_Capture"),
            std::static_pointer_cast<AlertViewDelegate>(
                std::static_pointer_cast<IntelligentControlVC>(shared_from_this())),
            GUI::GUI_TS("OK"), std::vector<std::string>{});
        a->SetTag(kNoCaptureTag);
        a->Show();
        return;
    }
    if (UserDefaults::Standard().BoolForKey(kTipsClosed)) {
        beginCapture();
        return;
    }
    _alertView = MZ_PRPB_AlertView::initWithFrame({0, 0, 0, 0});
    _alertView->setMyDelegate(std::static_pointer_cast<MZ_PRPB_AlertView_Delegate>(
        std::static_pointer_cast<IntelligentControlVC>(shared_from_this())));
    _alertView->initWithTitle(GUI::GUI_TS("Vital_Tip"), GUI::GUI_TS("Socket_Capture_Prompt"),
                              GUI::GUI_TS("No_Tips_Again"));
    _alertView->myShowInView(*GetView());
}

void IntelligentControlVC::btnClickedWithBoolValueIfSelected(bool selected) {
    UserDefaults::Standard().SetBool(kTipsClosed, selected);
    UserDefaults::Standard().Synchronize();
    beginCapture();
    if (_alertView) _alertView->myDismiss();
}

// ---- capture ----

std::string IntelligentControlVC::pictureFilePath() {
    return MovieModal::PictureListFile();
}

void IntelligentControlVC::beginCapture() {
    createPictureShowView();
    const std::string folder = Sandbox::Current().Documents() + "/CaptureImage";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    LoginShowControl::getInstance().setCaptureType(1);
    // The name comes from the clock and the run's counter only.
    capturePath_ = folder + "/" + DealInternet::getSystemTimeString() + ".jpg";
    KIV_DevOptionArgs(MsgHandle(), devID.c_str(), kCaptureOption, nullptr, 0, 0, 0, 0, capturePath_.c_str(),
                      0);
    ProgressHud::Shared().Show("", HudMask::Black);
}

void IntelligentControlVC::createPictureShowView() {
    if (_myPictureShow) {
        _myPictureShow->SetZoomScale(1.0);
        return;
    }
    auto self = std::static_pointer_cast<IntelligentControlVC>(shared_from_this());
    _myPictureShow = std::make_shared<ScrollView>(Rect{0, 0, W, L});
    _myPictureShow->SetContentSize({W, L});
    _myPictureShow->SetBackgroundColor(Color::Black());
    _myPictureShow->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));
    _myPictureShow->SetMinimumZoomScale(0.75);
    _myPictureShow->SetMaximumZoomScale(2.5);
    GetView()->AddSubview(_myPictureShow);
    toolV = std::make_shared<View>(Rect{0, L - 50, W, 44});
    toolV->SetBackgroundColor(Color::Clear());
    GetView()->AddSubview(toolV);
    auto cancel = std::make_shared<Button>(Rect{W - 80, 0, 80, 44});
    cancel->SetTitle(GUI::GUI_TS("Cancel"), kStateNormal);
    cancel->SetTitleColor(Color::White(), kStateNormal);
    cancel->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackView(); });
    auto save = std::make_shared<Button>(Rect{20, 0, 80, 44});
    save->SetTitle(GUI::GUI_TS("Save"), kStateNormal);
    save->SetTitleColor(Color::White(), kStateNormal);
    save->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnSave(); });
    toolV->AddSubview(cancel);
    toolV->AddSubview(save);
}

void IntelligentControlVC::OnCaptureResult(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0 || capturePath_.empty()) {
        capturePath_.clear();
        if (_myPictureShow) _myPictureShow->SetHidden(true);
        if (toolV) toolV->SetHidden(true);
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_F"));
        return;
    }
    // The path is the one this screen asked the picture to be stored at;
    // the answer's text only echoes it.
    _tempPath = capturePath_;
    capturePath_.clear();
    while (View* old = _myPictureShow->ViewWithTag(kPictureTag)) old->RemoveFromSuperview();
    _myImageView = std::make_shared<ImageView>(Rect{0, 0, W, 0.7 * H}, _tempPath);
    _myImageView->SetCenter({W / 2, L / 2});
    _myImageView->SetTag(kPictureTag);
    _myPictureShow->AddSubview(_myImageView);
    imageArr.push_back(_tempPath);
    if (imageArr.size() > kMaxVisitPictures) imageArr.erase(imageArr.begin());
    _myPictureShow->SetHidden(false);
    toolV->SetHidden(false);
    MovieModal::AppendPath(pictureFilePath(), _tempPath);
}

View* IntelligentControlVC::ViewForZooming(ScrollView& v) {
    return &v == _myPictureShow.get() ? _myImageView.get() : nullptr;
}

void IntelligentControlVC::DidZoom(ScrollView& v) {
    if (&v != _myPictureShow.get() || !_myImageView) return;
    const double z = v.ZoomScale();
    _myImageView->SetCenter(z > 1 ? Point{z * W / 2, L / 2} : Point{W / 2, L / 2});
}

void IntelligentControlVC::btnBackView() {
    if (_myPictureShow) _myPictureShow->SetHidden(true);
    if (toolV) toolV->SetHidden(true);
    std::vector<std::string> list = MovieModal::ReadPathList(pictureFilePath());
    if (list.empty()) return;
    if (!imageArr.empty()) imageArr.pop_back();
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] != _tempPath) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        RemoveQuietly(_tempPath);
        PValue::Array a;
        for (auto& p : list) a.push_back(PValue(p));
        WritePlistFile(pictureFilePath(), PValue(std::move(a)));
        break;
    }
}

void IntelligentControlVC::btnSave() {
    if (_myPictureShow) _myPictureShow->SetHidden(true);
    if (toolV) toolV->SetHidden(true);
    if (!BigScroll) return;
    if (First || !smallScrollView) {
        smallScrollView = std::make_shared<ScrollView>(Rect{3 * W, L / 2 + 100, W, L / 2});
        smallScrollView->SetScrollEnabled(true);
        smallScrollView->SetShowsHorizontalScrollIndicator(false);
    }
    // The thumbnails of earlier saves go: a cancelled picture must not stay
    // under the new set where a tap would name no picture.
    for (auto& sub : std::vector<std::shared_ptr<View>>(smallScrollView->Subviews()))
        if (dynamic_cast<Thumbnail*>(sub.get())) sub->RemoveFromSuperview();
    const int w = static_cast<int>((W - 20) / 3);
    const int h = static_cast<int>(0.7 * w);
    const int n = static_cast<int>(imageArr.size());
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (int k = 0; k < n; k++) {
        auto t = std::make_shared<Thumbnail>(
            Rect{static_cast<double>((w + 5) * (k % 3) + 5), static_cast<double>((h + 5) * (k / 3) + 5),
                 static_cast<double>(w), static_cast<double>(h)},
            imageArr[static_cast<size_t>(n - 1 - k)]);
        t->SetUserInteractionEnabled(true);
        t->onTap = [weak](Point p) {
            if (auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock()))
                self->goToThePicture(p);
        };
        smallScrollView->AddSubview(t);
    }
    const int r = n >= 1 ? (n - 1) / 3 : 0;
    smallScrollView->SetContentSize({0, static_cast<double>(5 * r + h * (r + 1) + 110)});
    if (!smallScrollView->Superview()) BigScroll->AddSubview(smallScrollView);
    First = false;
}

int IntelligentControlVC::judgeTheNumberOfPicture(Point p) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    const float c = (static_cast<float>(W) - 20) / 3;
    const float e = 0.7f * c + 5;
    int column = 0;
    if (2 * c + 15 < x && x < 3 * c + 20)
        column = 2;
    else if (c + 10 < x && x < 2 * c + 10)
        column = 1;
    int row = 0;
    for (int k = 1; k <= 6; k++)
        if (static_cast<float>(k) * e + 5 < y && y < static_cast<float>(k + 1) * e) row = 3 * k;
    return column + row;
}

void IntelligentControlVC::goToThePicture(Point p) {
    const int i = judgeTheNumberOfPicture(p);
    const int n = static_cast<int>(imageArr.size());
    // A gap or a place without a picture opens nothing.
    if (i < 0 || i >= n) return;
    auto viewer = std::make_shared<SocketPictureVC>();
    viewer->image = imageArr[static_cast<size_t>(n - 1 - i)];
    PresentViewController(viewer, true);
}

// ---- task deletion ----

void IntelligentControlVC::AskDeleteTask(int n, Point p) {
    std::shared_ptr<TableView> table = n == 1 ? Onetable : n == 2 ? Twotable : Threetable;
    if (!table) return;
    const int rows = table->NumberOfRows(0);
    int row = -1;
    for (int i = 0; i < rows; i++) {
        const Rect r = table->RectForRow({0, i});
        if (p.y >= r.y && p.y < r.y + r.height) row = i;
    }
    if (row < 0) return;
    (n == 1 ? _mySelectedNum : n == 2 ? _mySelectedNum2 : _mySelectedNum3) = row;
    auto a =
        std::make_shared<AlertView>("", GUI::GUI_TS("delete ready"),
                                    std::static_pointer_cast<AlertViewDelegate>(
                                        std::static_pointer_cast<IntelligentControlVC>(shared_from_this())),
                                    GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("Confirm")});
    a->SetTag(kDeleteTags[n - 1]);
    a->Show();
}

void IntelligentControlVC::DeleteTask(int n) {
    const char* name = kTaskNames[n - 1];
    const PValue& d = n == 1 ? _config1 : n == 2 ? _config2 : _config3;
    const int rows = n == 1 ? _numRow : n == 2 ? _numRow2 : _numRow3;
    const int64_t r = n == 1 ? _mySelectedNum : n == 2 ? _mySelectedNum2 : _mySelectedNum3;
    if (r < 0 || r >= rows || d.type() != PValue::Type::Dict) return;
    const PValue* list = d.Find(name);
    if (!list || list->type() != PValue::Type::Array || static_cast<size_t>(r) >= list->AsArray().size())
        return;
    PValue::Array tasks = list->AsArray();
    tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(r));
    PValue c = d;
    c.MutableDict()[name] = PValue(std::move(tasks));
    const std::string json = Extention::dictionaryToJson(c);
    KIV_DevSetConfigJson(MsgHandle(), devID.c_str(), name, json.c_str(), static_cast<int>(json.size()),
                         kTaskWriteChannel, kTimeoutMs, 0);
    ReadConfig(name);
}

void IntelligentControlVC::ReadConfig(const char* name) {
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), name, kReadSize, kReadChannel, kTimeoutMs, 0);
}

void IntelligentControlVC::ClickedButtonAtIndex(AlertView& a, int index) {
    if (a.Tag() == kWrongPasswordTag) {
        StopAllTimers();
        DismissViewController(true);
        return;
    }
    for (int n = 1; n <= 3; n++)
        if (a.Tag() == kDeleteTags[n - 1] && index != 0) DeleteTask(n);
}

// ---- page jumps ----

double IntelligentControlVC::JumpOffset(int tag, bool bulb) {
    if (bulb) return tag == 1 ? W : tag == 2 ? 0 : -1;
    switch (tag) {
        case 1:
        case 4:
            return W;
        case 2:
            return 0;
        case 3:
        case 6:
            return 2 * W;
        case 5:
            return 3 * W;
        default:
            return 4 * W;
    }
}

void IntelligentControlVC::StartScron(Button& b) {
    if (!BigScroll) return;
    const double x = JumpOffset(b.Tag(), false);
    std::weak_ptr<View> weak = BigScroll;
    View::Animate(0.3, [weak, x] {
        if (auto s = std::static_pointer_cast<ScrollView>(weak.lock())) s->SetContentOffset({x, 0});
    });
}

void IntelligentControlVC::BolStartScron(Button& b) {
    const double x = JumpOffset(b.Tag(), true);
    if (!BigScroll || x < 0) return;
    std::weak_ptr<View> weak = BigScroll;
    View::Animate(0.3, [weak, x] {
        if (auto s = std::static_pointer_cast<ScrollView>(weak.lock())) s->SetContentOffset({x, 0});
    });
}

// ---- first-visit reads ----

void IntelligentControlVC::DidEndDecelerating(ScrollView& v) {
    v.SetScrollEnabled(true);
    if (v.Tag() != 10) return;
    const double x = v.ContentOffset().x;
    if (x == W && ScronTwo) {
        ReadConfig("PowerSocket.DelayLight");
        ReadConfig("PowerSocket.AutoLight");
        if (dectype == 3) {
            ReadConfig("PowerSocket.AutoUsb");
            ScronTwo = false;
        }
    } else if (x == 2 * W && ScronThree) {
        ReadConfig("PowerSocket.DelayUsbPower");
        ReadConfig("PowerSocket.AutoUsb");
        ScronThree = false;
    } else if (x == 0 && ScronFirst) {
        ReadConfig("PowerSocket.AutoSwitch");
        ScronFirst = false;
    }
}

// ---- hit areas ----

void IntelligentControlVC::addBackandSet() {
    if (!BigScroll) return;
    if (one) one->RemoveFromSuperview();
    if (two) two->RemoveFromSuperview();
    for (int i = 1; i <= 4; i++) {
        one = std::make_shared<Button>(Rect{(i - 1) * W, 0, 80, 60});
        one->SetBackgroundColor(Color::Clear());
        one->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { BackAction(); });
        two = std::make_shared<Button>(Rect{i * W - 80, 0, 100, 60});
        two->SetBackgroundColor(Color::Clear());
        two->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { SZAction(); });
        BigScroll->AddSubview(one);
        BigScroll->AddSubview(two);
    }
}

void IntelligentControlVC::AddAllScroon() {
    if (!BigScroll) return;
    const double Y = L / 2 - 115;
    struct Spot {
        std::shared_ptr<Button>* field;
        int tag;
        Rect frame;
    };
    const Spot spots[] = {{&OneSc, 1, {W - 60, Y, 55, 60}},       {&TwoSc, 2, {W + 30, Y, 55, 60}},
                          {&ThreeSc, 3, {2 * W - 60, Y, 55, 60}}, {&FourSc, 4, {2 * W + 30, Y, 55, 30}},
                          {&FiveSc, 5, {3 * W - 60, Y, 55, 60}},  {&SixSc, 6, {3 * W + 30, Y, 55, 60}}};
    for (const Spot& s : spots) {
        if (*s.field) (*s.field)->RemoveFromSuperview();
        auto b = std::make_shared<Button>(s.frame);
        b->SetBackgroundColor(Color::Clear());
        b->SetTag(s.tag);
        Bind(*b, &IntelligentControlVC::StartScron);
        *s.field = b;
        BigScroll->AddSubview(b);
    }
}

void IntelligentControlVC::AddBolAllScroon() {
    if (!BigScroll) return;
    const double Y = L / 2 - 115;
    if (_BolTwoSc) _BolTwoSc->RemoveFromSuperview();
    if (_BolOneSc) _BolOneSc->RemoveFromSuperview();
    _BolOneSc = std::make_shared<Button>(Rect{W - 60, Y, 55, 60});
    _BolOneSc->SetTag(1);
    _BolTwoSc = std::make_shared<Button>(Rect{W + 30, Y, 55, 60});
    _BolTwoSc->SetTag(2);
    for (auto* b : {&_BolOneSc, &_BolTwoSc}) {
        (*b)->SetBackgroundColor(Color::Clear());
        Bind(**b, &IntelligentControlVC::BolStartScron);
        BigScroll->AddSubview(*b);
    }
}
