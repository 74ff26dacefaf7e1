/*
 * Decodes the symbols in a cropped picture with zbar and passes pictures shown to the camera on to
 * a scanner screen. The screen registers itself when it appears and withdraws when it is about to
 * disappear. In between, Camera::Show finds it through the shared camera state and calls its Read,
 * which scans the crop and tells the delegate if something was found.
 */
#include "platform/CodeScanner.h"

#include <zbar.h>

#include <algorithm>
#include <cmath>

#include "platform/Application.h"
#include "platform/Context.h"

namespace platform {

struct CameraState {
    CameraFacts facts;
    std::weak_ptr<CodeReaderController> reader;  // the scanner screen that appeared last
};

namespace {
// Made on first use and kept in the current context's UiState, so the camera facts and the
// registered reader live together there.
CameraState& State() {
    UiState& ui = context::Ui();
    if (!ui.camera) ui.camera = std::make_shared<CameraState>();
    return *ui.camera;
}
}  // namespace

struct CodeScanner::Impl {
    zbar::zbar_image_scanner_t* scanner = nullptr;
};

CodeScanner::CodeScanner() : impl_(std::make_unique<Impl>()) {
    impl_->scanner = zbar::zbar_image_scanner_create();
}

// Defined here, where Impl is complete, because the unique_ptr member has to delete it.
CodeScanner::~CodeScanner() {
    if (impl_->scanner) zbar::zbar_image_scanner_destroy(impl_->scanner);
}

bool CodeScanner::SetConfig(int symbology, int config, int value) {
    return impl_->scanner && zbar::zbar_image_scanner_set_config(
                                 impl_->scanner, static_cast<zbar::zbar_symbol_type_t>(symbology),
                                 static_cast<zbar::zbar_config_t>(config), value) == 0;
}

std::vector<ScanSymbol> CodeScanner::Scan(const Image& image, Rect crop) const {
    std::vector<ScanSymbol> out;
    if (!impl_->scanner || image.Empty()) return out;
    // The crop in whole pixels, inside the picture.
    auto px = [](double f, int side) {
        // NaN and infinity become 0 before the clamp, since clamp lets NaN through and lround has
        // no defined result for it.
        return static_cast<int>(std::lround(std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * side));
    };
    const int x0 = px(crop.x, image.Width()), y0 = px(crop.y, image.Height());
    // The far edge is rounded from the sum and clamped, so a crop reaching outside is cut: x 0.8
    // and width 0.5 on 100 pixels give 80 to 100, 20 wide.
    const int x1 = px(crop.x + crop.width, image.Width()), y1 = px(crop.y + crop.height, image.Height());
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return out;
    // Grey levels (zbar's "Y800"), composited over white.
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Image::Rgba p = image.Premultiplied(x0 + x, y0 + y);
            // The colour is already scaled by alpha, so white's share is just 255 - a: opaque red
            // gives 76, black at alpha 128 gives 127, full transparency gives 255.
            const int luma = (p.r * 299 + p.g * 587 + p.b * 114) / 1000 + (255 - p.a);
            grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::min(luma, 255));
        }
    zbar::zbar_image_t* img = zbar::zbar_image_create();
    zbar::zbar_image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(img, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // With no cleanup handler zbar never frees the buffer, so grey has to outlive img.
    zbar::zbar_image_set_data(img, grey.data(), grey.size(), nullptr);
    if (zbar::zbar_scan_image(impl_->scanner, img) > 0) {
        for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(img); s;
             s = zbar::zbar_symbol_next(s)) {
            const zbar::zbar_symbol_type_t type = zbar::zbar_symbol_get_type(s);
            const char* data = zbar::zbar_symbol_get_data(s);
            // Copied out before the image and its symbols are destroyed; the explicit length keeps
            // zero bytes inside the data.
            out.push_back({zbar::zbar_get_symbol_name(type), static_cast<int>(type),
                           std::string(data ? data : "", data ? zbar::zbar_symbol_get_data_length(s) : 0)});
        }
    }
    zbar::zbar_image_destroy(img);
    return out;
}

CameraFacts Camera::Facts() {
    return State().facts;
}

void Camera::SetFacts(const CameraFacts& f) {
    State().facts = f;
}

bool Camera::CanCapture() {
    const CameraFacts f = Facts();
    return f.present && f.access;
}

int Camera::Show(const Image& picture) {
    auto reader = State().reader.lock();
    if (!reader || !reader->IsAppeared()) return -1;
    return static_cast<int>(reader->Read(picture).size());
}

std::vector<ScanSymbol> CodeReaderController::Read(const Image& picture) {
    std::vector<ScanSymbol> found = scanner_.Scan(picture, crop_);
    if (found.empty()) return found;
    // Keeps this screen alive if the delegate drops the last other reference during the call.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->DidFinishPickingWithResults(*this, found);
    return found;
}

void CodeReaderController::Cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->DidCancel(*this);
}

void CodeReaderController::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::Black());
    auto preview = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight - 54});
    preview->SetUserInteractionEnabled(false);
    v->AddSubview(preview);
    // Uses the crop as it stands when the view loads, so set the crop before that for the frame to
    // match.
    auto frame =
        std::make_shared<View>(Rect{kScreenWidth * crop_.x, (kScreenHeight - 54) * crop_.y,
                                    kScreenWidth * crop_.width, (kScreenHeight - 54) * crop_.height});
    frame->SetBorderWidth(1);
    frame->SetBorderColor(Color::RGB(0, 255, 0));
    frame->SetUserInteractionEnabled(false);
    v->AddSubview(frame);
    auto cancel = std::make_shared<Button>(Rect{0, kScreenHeight - 54, 100, 54});
    cancel->SetTitle("Cancel");
    cancel->SetTitleColor(Color::White());
    cancel->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { Cancel(); });
    v->AddSubview(cancel);
    SetView(v);
}

void CodeReaderController::ViewDidAppear(bool animated) {
    ViewController::ViewDidAppear(animated);
    State().reader = std::static_pointer_cast<CodeReaderController>(shared_from_this());
}

void CodeReaderController::ViewWillDisappear(bool animated) {
    ViewController::ViewWillDisappear(animated);
    CameraState& s = State();
    // Withdraws only its own registration: another scanner screen may have appeared and registered
    // already.
    if (s.reader.lock().get() == this) s.reader.reset();
}

}  // namespace platform
