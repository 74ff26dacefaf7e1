/*
 * Takes a picture through the accessory and shows it full screen to be kept or dropped, with the
 * pictures kept so far as thumbnails on the pager. A request stores the target path in asked_, and
 * the device's answer turns that path into lastCapture_, the newest entry of pictures_ and a line
 * of the saved path list. Cancelling undoes those records and deletes the file, while saving only
 * lays out the thumbnails again. pictures_ runs oldest first and the thumbnails newest first, so
 * layout and tap lookup must mirror the index the same way.
 */
#include "app/smart/SmartPicturesPage.h"

#include <filesystem>
#include <system_error>

#include "app/channel/MovieModal.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/socket/SocketPictureVC.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/PList.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

const double W = kScreenWidth;
const double H = kScreenHeight;
const double L = kScreenHeight + 20 - kStatusBarHeight;

constexpr const char* kTipsClosed = "MZ_SHOW_TIPS_CLOSED";
constexpr int kCaptureOption = 3;
constexpr int kPictureTag = 101;
constexpr int kNoCaptureTag = 1178;

// A thumbnail: a tap reports its place in the thumbnail area.
class Thumbnail : public ImageView {
public:
    using ImageView::ImageView;
    void SetOnTap(std::function<void(Point)> f) { onTap_ = std::move(f); }
    void Tap(Point p) override {
        // Adding the frame's origin turns the point from the thumbnail's own coordinates into
        // those of the scrolled area, which IndexAt expects.
        if (!onTap_) return;
        const Rect f = Frame();
        onTap_({f.x + p.x, f.y + p.y});
    }

private:
    std::function<void(Point)> onTap_;
};

void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a file already gone is fine
}

}  // namespace

// ---- capture prompt ----

void SmartPicturesPage::TapCapture() {
    // Only the value 1 lets a capture go on; with anything else the alert is shown and nothing is
    // sent to the device.
    if (hooks_.captured() != 1) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("warning"), GUI::GUI_TS("Device_No_Support_Capture"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->SetTag(kNoCaptureTag);
        a->Show();
        return;
    }
    if (UserDefaults::Standard().BoolForKey(kTipsClosed)) {
        Capture();
        return;
    }
    View* screen = hooks_.screenView();
    if (!screen) return;
    v_.prompt = MZ_PRPB_AlertView::initWithFrame({0, 0, 0, 0});
    v_.prompt->setMyDelegate(std::static_pointer_cast<MZ_PRPB_AlertView_Delegate>(shared_from_this()));
    v_.prompt->initWithTitle(GUI::GUI_TS("Vital_Tip"), GUI::GUI_TS("Socket_Capture_Prompt"),
                             GUI::GUI_TS("No_Tips_Again"));
    v_.prompt->myShowInView(*screen);
}

// The answer to the prompt. The capture runs whichever way the box stands; the box only decides
// whether TapCapture skips the prompt next time.
void SmartPicturesPage::btnClickedWithBoolValueIfSelected(bool selected) {
    UserDefaults::Standard().SetBool(kTipsClosed, selected);
    UserDefaults::Standard().Synchronize();
    Capture();
    if (v_.prompt) v_.prompt->myDismiss();
}

// ---- capture ----

std::string SmartPicturesPage::PictureListFile() {
    return MovieModal::PictureListFile();
}

void SmartPicturesPage::Capture() {
    // The picture view has to exist before the answer comes, since OnCaptureResult treats a
    // missing one as a failed capture.
    MakeShowView();
    const std::string folder = Sandbox::Current().Documents() + "/CaptureImage";
    std::error_code ec;
    // With an error code passed in, a folder that can't be made throws nothing, and the request
    // still goes out.
    std::filesystem::create_directories(folder, ec);
    context_.Marks().setCaptureType(1);
    // The name comes from the clock and the run's counter only.
    asked_ = folder + "/" + DealInternet::getSystemTimeString() + ".jpg";
    // Held in a local so that the pointer from c_str() stays valid during the call below.
    const std::string serial = hooks_.serial();
    KIV_DevOptionArgs(hooks_.msgHandle(), serial.c_str(), kCaptureOption, nullptr, 0, 0, 0, 0, asked_.c_str(),
                      0);
    ProgressHud::Shared().Show("", HudMask::Black);
}

// Builds the picture view and its two buttons once. Later captures reuse them, hidden or not, with
// the zoom set back to 1, and OnCaptureResult unhides them.
void SmartPicturesPage::MakeShowView() {
    if (v_.show) {
        v_.show->SetZoomScale(1.0);
        return;
    }
    View* screen = hooks_.screenView();
    if (!screen) return;
    v_.show = std::make_shared<ScrollView>(Rect{0, 0, W, L});
    v_.show->SetContentSize({W, L});
    v_.show->SetBackgroundColor(Color::Black());
    v_.show->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    v_.show->SetMinimumZoomScale(0.75);
    v_.show->SetMaximumZoomScale(2.5);
    screen->AddSubview(v_.show);
    v_.tools = std::make_shared<View>(Rect{0, L - 50, W, 44});
    v_.tools->SetBackgroundColor(Color::Clear());
    screen->AddSubview(v_.tools);
    v_.cancel = std::make_shared<Button>(Rect{W - 80, 0, 80, 44});
    v_.cancel->SetTitle(GUI::GUI_TS("Cancel"), kStateNormal);
    v_.cancel->SetTitleColor(Color::White(), kStateNormal);
    v_.cancel->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { Cancel(); });
    v_.save = std::make_shared<Button>(Rect{20, 0, 80, 44});
    v_.save->SetTitle(GUI::GUI_TS("Save"), kStateNormal);
    v_.save->SetTitleColor(Color::White(), kStateNormal);
    v_.save->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { Save(); });
    v_.tools->AddSubview(v_.cancel);
    v_.tools->AddSubview(v_.save);
}

void SmartPicturesPage::OnCaptureResult(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    // Each request is used up by one answer: asked_ is cleared on both paths, so a further answer
    // without a new request ends here as a failure.
    if (msg->param1 < 0 || asked_.empty() || !v_.show) {
        asked_.clear();
        if (v_.show) v_.show->SetHidden(true);
        if (v_.tools) v_.tools->SetHidden(true);
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_F"));
        return;
    }
    // The path is the one this page asked the picture to be stored at; the
    // answer's text only echoes it.
    lastCapture_ = asked_;
    asked_.clear();
    while (View* old = v_.show->ViewWithTag(kPictureTag)) old->RemoveFromSuperview();
    v_.picture = std::make_shared<ImageView>(Rect{0, 0, W, 0.7 * H}, lastCapture_);
    v_.picture->SetCenter({W / 2, L / 2});
    v_.picture->SetTag(kPictureTag);
    v_.show->AddSubview(v_.picture);
    pictures_.push_back(lastCapture_);
    // Drops the oldest picture from the thumbnails only; its file and its entry in the path list
    // stay.
    if (pictures_.size() > kMaxVisitPictures) pictures_.erase(pictures_.begin());
    v_.show->SetHidden(false);
    v_.tools->SetHidden(false);
    MovieModal::AppendPath(PictureListFile(), lastCapture_);
}

View* SmartPicturesPage::ViewForZooming(ScrollView& v) {
    return &v == v_.show.get() ? v_.picture.get() : nullptr;
}

void SmartPicturesPage::DidZoom(ScrollView& v) {
    if (&v != v_.show.get() || !v_.picture) return;
    const double z = v.ZoomScale();
    // The picture is W wide, so at zoom z its middle lies at z * W / 2: with W = 320 and z = 2
    // that is 320, the middle of 640. At 1 or below it stays in the middle of the screen.
    v_.picture->SetCenter(z > 1 ? Point{z * W / 2, L / 2} : Point{W / 2, L / 2});
}

void SmartPicturesPage::Cancel() {
    if (v_.show) v_.show->SetHidden(true);
    if (v_.tools) v_.tools->SetHidden(true);
    std::vector<std::string> list = MovieModal::ReadPathList(PictureListFile());
    if (list.empty()) return;
    // OnCaptureResult appended the picture on show last, so the last entry is the one to drop.
    if (!pictures_.empty()) pictures_.pop_back();
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] != lastCapture_) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        RemoveQuietly(lastCapture_);
        PValue::Array a;
        for (auto& p : list) a.push_back(PValue(p));
        WritePlistFile(PictureListFile(), PValue(std::move(a)));
        // Erasing has shifted the entries after i, so the loop must not go on with its old index.
        break;
    }
}

void SmartPicturesPage::Save() {
    if (v_.show) v_.show->SetHidden(true);
    if (v_.tools) v_.tools->SetHidden(true);
    View* pager = hooks_.pager();
    if (!pager) return;
    if (!v_.thumbnails) {
        v_.thumbnails = std::make_shared<ScrollView>(Rect{3 * W, L / 2 + 100, W, L / 2});
        v_.thumbnails->SetScrollEnabled(true);
        v_.thumbnails->SetShowsHorizontalScrollIndicator(false);
    }
    // The thumbnails of earlier saves go: a cancelled picture must not stay
    // under the new set where a tap would name no picture.
    for (auto& sub : std::vector<std::shared_ptr<View>>(v_.thumbnails->Subviews()))
        if (dynamic_cast<Thumbnail*>(sub.get())) sub->RemoveFromSuperview();
    const int w = static_cast<int>((W - 20) / 3);
    const int h = static_cast<int>(0.7 * w);
    const int n = static_cast<int>(pictures_.size());
    std::weak_ptr<SmartPicturesPage> weak = weak_from_this();
    // Three to a row, 5 points apart, newest first. With w = 100 and h = 70, k = 4 lies at x =
    // 110, y = 80 and shows pictures_[n - 5].
    for (int k = 0; k < n; k++) {
        auto t = std::make_shared<Thumbnail>(
            Rect{static_cast<double>((w + 5) * (k % 3) + 5), static_cast<double>((h + 5) * (k / 3) + 5),
                 static_cast<double>(w), static_cast<double>(h)},
            pictures_[static_cast<size_t>(n - 1 - k)]);
        t->SetUserInteractionEnabled(true);
        // A weak pointer, since the page owns the thumbnails through v_ and a strong one would
        // keep both alive for good.
        t->SetOnTap([weak](Point p) {
            if (auto self = weak.lock()) self->Open(p);
        });
        v_.thumbnails->AddSubview(t);
    }
    // r is the index of the last row. Seven pictures at h = 70 give r = 2 and a height of 10 + 210
    // + 110 = 330.
    const int r = n >= 1 ? (n - 1) / 3 : 0;
    v_.thumbnails->SetContentSize({0, static_cast<double>(5 * r + h * (r + 1) + 110)});
    if (!v_.thumbnails->Superview()) pager->AddSubview(v_.thumbnails);
}

// Inverts the grid laid out in Save, so its sizes and gaps must change together with the ones
// there. With W = 320, c is 100 and e is 75: the point (250, 100) falls in 215 to 320 across and
// 80 to 150 down, giving column 2, row 3 and index 5.
int SmartPicturesPage::IndexAt(Point p) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    const float c = (static_cast<float>(W) - 20) / 3;
    const float e = 0.7f * c + 5;
    int column = 0;
    if (2 * c + 15 < x && x < 3 * c + 20)
        column = 2;
    else if (c + 10 < x && x < 2 * c + 10)
        column = 1;
    int row = 0;
    // Tests six rows below the first, so the largest index is 20; a kMaxVisitPictures above 21
    // would need a higher bound here.
    for (int k = 1; k <= 6; k++)
        if (static_cast<float>(k) * e + 5 < y && y < static_cast<float>(k + 1) * e) row = 3 * k;
    return column + row;
}

void SmartPicturesPage::Open(Point p) {
    const int i = IndexAt(p);
    const int n = static_cast<int>(pictures_.size());
    // A gap or a place without a picture opens nothing.
    if (i < 0 || i >= n) return;
    // Mirrors the index as Save does: with six pictures, place 5 is pictures_[0], the oldest.
    auto viewer = std::make_shared<SocketPictureVC>(pictures_[static_cast<size_t>(n - 1 - i)]);
    if (hooks_.present) hooks_.present(viewer);
}
