/*
 * Shows the live picture of a device with its channel title laid over it, lets the user drag and
 * retype the title, and sends it back as text, as a position and as a one-bit image of the drawn
 * label. ViewDidLoad starts the player, the answer to that asks for the title config, and
 * OnGetConfig then places the title and enables Save. doneClick renders, packs and sends the
 * title, and the command's answer closes the screen or allows another attempt. The label, its
 * border and the input field share one frame, so they are moved and resized together. MarkGeometry
 * converts between the picture's points and the device's relative units.
 */
#include "app/settings/MarkViewController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/Tappable.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/PList.h"
#include "platform/Storage.h"
#include "platform/TextRaster.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

// ---- geometry ----

double MarkGeometry::PictureHeight(double width, int deviceKind) {
    return deviceKind == DeviceKind::kSportsCamera ? width * 9 / 16 : width * 3 / 4;
}

// Each axis is scaled by its own side, so the same relative pair fits any picture size. On a
// sports camera 320 points wide the height is 180, and half of kUnits on both axes gives the point
// (160, 90).
Point MarkGeometry::ToPoints(int64_t relX, int64_t relY, double width, int deviceKind) {
    const double h =
        deviceKind == DeviceKind::kSportsCamera ? width * 0.5625 : PictureHeight(width, deviceKind);
    return {static_cast<float>(width * static_cast<double>(relX) / kUnits),
            static_cast<float>(h * static_cast<double>(relY) / kUnits)};
}

// The inverse of ToPoints, cut down to whole units, so a round trip may come back one unit lower.
// DevicePosition works around that for a title that has not moved.
std::pair<int, int> MarkGeometry::ToDevice(Point topLeft, double width, int deviceKind) {
    const double h = deviceKind == DeviceKind::kSportsCamera ? width * 0.5625 : width * 3 / 4;
    // A wide title can hang over the left edge, because dragging limits only its centre: 120
    // points wide and centred at 46, it starts at -14, which is sent as 0.
    const double left = topLeft.x < 0 ? 0 : topLeft.x;
    const float px = static_cast<float>(left * kUnits);
    const float py = static_cast<float>(topLeft.y * kUnits);
    return {static_cast<int>(static_cast<double>(px) / width), static_cast<int>(static_cast<double>(py) / h)};
}

// Rounds a whole text width up to a multiple of 24 and adds 24 spare points: 50 gives 24 * 3 + 24
// = 96, and 0 gives 24. A multiple of 24 is also one of 8, so at one pixel per point the bitmap's
// rows begin on byte boundaries.
double MarkGeometry::TitleWidth(double textWidth) {
    return 24 * std::floor((textWidth + 23) / 24) + 24;
}

// ---- the rendered title ----

std::string ConversionToLattice::ImagePath() {
    // The name is fixed, so each save replaces the picture of the one before.
    char name[32];
    snprintf(name, sizeof name, "/Documents/%d.png", 123);
    return Sandbox::Current().Root() + name;
}

// The PNG file is a by-product: when encoding or writing fails this is only logged, and the caller
// still gets the image, from which the bitmap is made.
Image ConversionToLattice::getImageWithResourceView(const Label& view) {
    Image image = RenderLabel(view, 1);
    const std::string path = ImagePath();
    std::optional<std::string> png = EncodePng(image);
    if (png && WriteFileAtomically(path, *png))
        AppLog("Succeeded! " + path);
    else
        AppLog("Failed!");
    return image;
}

// Packs one bit per pixel, row after row without padding, the leftmost pixel in the highest bit. A
// 72 by 24 image has 1728 pixels and gives 216 bytes; pixel 10 sets bit 0x20 of byte 1.
std::vector<uint8_t> ConversionToLattice::getLatticeWithImage(const Image& image) {
    const size_t pixels = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
    std::vector<uint8_t> bits(pixels / 8, 0);
    size_t i = 0;
    for (int y = 0; y < image.Height(); y++)
        for (int x = 0; x < image.Width(); x++, i++) {
            // The byte count was rounded down, so up to seven last pixels may have no byte;
            // stopping here keeps the write inside the vector.
            if (i / 8 >= bits.size()) return bits;
            const Image::Rgba p = image.Premultiplied(x, y);
            // A pixel counts as lit only when all three channels reach 101. The values are
            // premultiplied by alpha, so a nearly transparent white pixel stays dark.
            if (p.r >= 101 && p.g >= 101 && p.b >= 101) bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    return bits;
}

// Builds the command's data: width and height as 16-bit numbers, low byte first, then the bitmap
// from kHeaderSize on. A width of 300 is stored as 0x2C, 0x01. Sizes that are negative or too
// large, and a bitmap shorter than they call for, give nullopt.
std::optional<std::vector<uint8_t>> ChannelDot::BuildPacket(int width, int height,
                                                            const std::vector<uint8_t>& bitmap) {
    // Limiting both sides before multiplying keeps the product below from overflowing and lets
    // each side fit its two bytes.
    if (width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF) return std::nullopt;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) / 8;
    if (bytes > kMaxBitmap || bitmap.size() < bytes) return std::nullopt;
    std::vector<uint8_t> buffer(kBufferSize, 0);
    buffer[0] = static_cast<uint8_t>(width & 0xFF);
    buffer[1] = static_cast<uint8_t>(width >> 8);
    buffer[2] = static_cast<uint8_t>(height & 0xFF);
    buffer[3] = static_cast<uint8_t>(height >> 8);
    // The copy stays within the buffer only while kBufferSize is at least kHeaderSize plus
    // kMaxBitmap, so change these constants together.
    std::memcpy(buffer.data() + kHeaderSize, bitmap.data(), bytes);
    // Only the used part is sent, since doneClick passes the vector's size as the data length.
    buffer.resize(kHeaderSize + bytes);
    return buffer;
}

namespace {

constexpr double kBarTop = kStatusBarHeight;
constexpr double kBarHeight = 40;
constexpr double kPictureTop = kBarTop + kBarHeight;
const Font kTitleFont = Font::Bold(20);
const Font kTypingFont = Font::Bold(17);

// A character beyond U+FFFF takes two UTF-16 units.
size_t Units(const std::string& ch) {
    // The characters are UTF-8, where exactly those beyond U+FFFF take four bytes.
    return ch.size() == 4 ? 2 : 1;
}

size_t Utf16Length(const std::string& s) {
    size_t n = 0;
    for (auto& ch : CodePoints(s)) n += Units(ch);
    return n;
}

// The first |limit| UTF-16 units, never half a character.
std::string CutUtf16(const std::string& s, size_t limit) {
    std::string out;
    size_t n = 0;
    for (auto& ch : CodePoints(s)) {
        // Stops at the first character that does not fit, even if a later, shorter one would: with
        // a limit of 3, two four-byte characters are cut to one.
        if (n + Units(ch) > limit) break;
        n += Units(ch);
        out += ch;
    }
    return out;
}

// The screen's view: every touch that reaches it goes to the screen, and a
// tap on the picture is the picture's tap.
class MarkRootView : public View {
public:
    using View::View;
    void SetScreen(std::weak_ptr<MarkViewController> s) { screen_ = std::move(s); }
    bool TouchesBegan(Point p) override {
        auto s = screen_.lock();
        if (!s) return false;
        s->touchesBegan(p);
        return true;
    }
    void TouchesMoved(Point p) override {
        if (auto s = screen_.lock()) s->touchesMoved(p);
    }
    void TouchesEnded(Point p) override {
        if (auto s = screen_.lock()) s->touchesEnded(p);
    }
    void Tap(Point p) override {
        auto s = screen_.lock();
        if (s && s->OnPicture(ConvertToWindow(p))) s->backGroundTap();
    }

private:
    // Weak, because the screen holds this view and a strong pointer back would keep both alive.
    // Once the screen is gone, touches do nothing.
    std::weak_ptr<MarkViewController> screen_;
};

// The title: a tap on it starts editing.
using TitleLabel = Tappable<Label>;

}  // namespace

// ---- the screen ----

MarkViewController::MarkViewController(std::function<void(int32_t, int32_t)> titlePlaced)
    : widgetCfg(nullptr, kConfigName),
      SDK_CONFIG_VIDEOWIDGET_CHANNELTITLE_X_Y_BLOCK(std::move(titlePlaced)) {}

// Takes window coordinates, which is why the root view converts a tap before asking. Before
// ViewDidLoad has made the picture the answer is false.
bool MarkViewController::OnPicture(Point windowPoint) const {
    return playView && playView->FrameInWindow().Contains(windowPoint);
}

MarkViewController::~MarkViewController() {
    // Covers the ways out that pass neither Back nor a successful save; after those the handle is
    // already 0 and this does nothing.
    StopPlayer();
}

double MarkViewController::PictureWidth() const {
    return kScreenWidth;
}

double MarkViewController::PictureHeight() const {
    return MarkGeometry::PictureHeight(kScreenWidth, deviceKind_);
}

void MarkViewController::LoadView() {
    // ViewDidLoad casts the view to MarkRootView without a check, so the type made here must stay
    // in step with it.
    auto v = std::make_shared<MarkRootView>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void MarkViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    // Must come before PictureHeight is called below, as the picture's shape depends on the device
    // kind.
    deviceKind_ = Context().Marks().getLoginDeviceType();
    auto root = std::static_pointer_cast<MarkRootView>(GetView());
    root->SetScreen(std::static_pointer_cast<MarkViewController>(shared_from_this()));
    std::weak_ptr<void> self = weak_from_this();
    const double W = PictureWidth(), H = PictureHeight();

    auto back = std::make_shared<View>(Rect{0, kBarTop, kScreenWidth, kScreenHeight - kBarTop});
    back->SetBackgroundColor(Color::RGB(230, 230, 230));
    root->AddSubview(back);

    auto bar = std::make_shared<View>(Rect{0, kBarTop, kScreenWidth, kBarHeight});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "black_back.png"));
    auto title =
        std::make_shared<Label>(Rect{80, 0, kScreenWidth - 160, kBarHeight}, GUI::GUI_TS("Equipment mark"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    backButton = std::make_shared<Button>(Rect{0, 0, 80, kBarHeight});
    backButton->AddTarget(self, kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    _doneBtn = std::make_shared<Button>(Rect{kScreenWidth - 60, 0, 60, kBarHeight});
    _doneBtn->SetTitle(GUI::GUI_TS("Save"));
    _doneBtn->SetTitleColor(Color::Black());
    // Stays off until OnGetConfig has a good answer, so a title that was never read cannot be
    // saved over the device's own.
    _doneBtn->SetEnabled(false);
    _doneBtn->AddTarget(self, kTouchUpInside, [this](Control&) { doneClick(); });
    bar->AddSubview(_doneBtn);
    root->AddSubview(bar);

    playView = OpenGLView::Create({0, kPictureTop, W, H}, 0);
    playView->SetBackgroundColor(Color::Black());
    const Rect hiddenTitle{0, 12, 72, MarkGeometry::kTitleHeight};  // centred at (36, 24)
    backgTF = std::make_shared<TextField>(hiddenTitle);
    backgTF->SetBorderWidth(1);
    backgTF->SetBorderColor(Color::White());
    backgTF->SetEnabled(false);
    backgTF->SetUserInteractionEnabled(false);  // touches pass to the picture
    backgTF->SetHidden(true);
    playView->AddSubview(backgTF);
    auto label = std::make_shared<TitleLabel>(hiddenTitle);
    label->SetTextColor(Color::White());
    label->SetBackgroundColor(Color::Black());
    label->SetFont(kTitleFont);
    label->SetUserInteractionEnabled(true);
    label->SetHidden(true);
    // The screen holds the label and the label holds this callback, so capturing the screen
    // strongly would make a cycle.
    label->SetOnTap([weak = std::weak_ptr<MarkViewController>(
                         std::static_pointer_cast<MarkViewController>(shared_from_this()))] {
        if (auto s = weak.lock()) s->singleTap();
    });
    nameLab = label;
    playView->AddSubview(nameLab);
    inputTF = std::make_shared<TextField>(hiddenTitle);
    inputTF->SetTextColor(Color::RGB(0, 255, 0));
    inputTF->SetAlignment(TextAlignment::Center);
    inputTF->SetPlaceholder(GUI::GUI_TS("Equipment mark"));
    inputTF->SetReturnKeyType("done");
    inputTF->SetHidden(true);
    inputTF->SetDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(shared_from_this()));
    inputTF->AddTarget(self, kEditingChanged, [this](Control&) { textFieldChanged(); });
    playView->AddSubview(inputTF);
    indicatorView = std::make_shared<ActivityIndicator>(ActivityStyle::WhiteLarge);
    indicatorView->SetFrame({W / 2 - 18.5, 0.35 * W - 18.5, 37, 37});
    indicatorView->SetHidesWhenStopped(true);
    playView->AddSubview(indicatorView);
    root->AddSubview(playView);

    const double tipTop = deviceKind_ == DeviceKind::kSportsCamera ? H + 80 : H + 60;
    tipLab = std::make_shared<Label>(Rect{10, tipTop, kScreenWidth - 20, 100}, GUI::GUI_TS("Mark_Tips"));
    tipLab->SetFont(Font::System(14));
    tipLab->SetNumberOfLines(0);
    // Comes after the font and the line count, since both decide the height that fits the text.
    tipLab->SizeToFit();
    root->AddSubview(tipLab);

    if (AppShared()) deviceMac = AppShared()->PushSerial();
    indicatorView->StartAnimating();
    // Set before playing starts, so that the first play info ends the waiting state and stops the
    // spinner.
    _bWait = true;
    _canSave = true;
    const int h = KIV_MediaRealPlay(MsgHandle(), deviceMac.c_str(), 0, 1, playView.get(), 0);
    // A failed start is kept as 0, the value StopPlayer takes as nothing to stop.
    _hPlayer = h > 0 ? static_cast<uint32_t>(h) : 0;
}

void MarkViewController::ViewDidDisappear(bool animated) {
    ConfigControllerBase::ViewDidDisappear(animated);
    if (inputTF && inputTF->IsFirstResponder()) EndEditing();
}

// The answer is read into widgetCfg itself; doneClick later changes the same object and sends it
// back, so the fields the user did not touch keep what the device reported.
void MarkViewController::getVideoWidgetConfig() {
    widgetCfg.SetName(kConfigName);
    AddConfig(std::make_shared<CfgParam>(kConfigName, deviceMac, 0, &widgetCfg, true, false));
    GetConfig();
}

void MarkViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    switch (msg->id) {
        case EMSG_START_PLAY:
            if (msg->param1 < 0) {
                Context().Errors().ShowNError(msg->param1, msg->szStr, "play video failed");
                return;
            }
            getVideoWidgetConfig();
            return;
        case EMSG_ON_PLAY_INFO:
            // Play info may come again while the video runs; only the first one after the start
            // has a spinner to stop.
            if (!_bWait) return;
            indicatorView->StopAnimating();
            if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
            _bWait = false;
            return;
        case EMSG_DEV_CMD_EN:
            // A refused title leaves Save usable for another attempt.
            _canSave = true;
            if (msg->param1 <= 0) {
                Context().Errors().ShowNError(msg->param1, msg->szStr, "Save Failed");
                return;
            }
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
            // The player draws into playView, so it is stopped before the screen goes away.
            StopPlayer();
            DismissViewController(true);
            return;
        default:
            return;
    }
}

// Ignores other configs and failed reads, which leave Save disabled. Without both position values
// the title views stay hidden.
void MarkViewController::OnGetConfig(CfgParam* p) {
    if (!p || p->Name() != kConfigName || p->ErrorCode() <= 0) return;
    _doneBtn->SetEnabled(true);
    auto& pos = widgetCfg.mChannelTitleAttribute.RelativePos;
    if (pos.GetCount() < 2) return;
    nameLab->SetText(GUI::ToNSStr(widgetCfg.mChannelTitle.Name.Value()));
    nameLab->SetFont(kTitleFont);
    const int relX = pos.GetAt(0)->Value(), relY = pos.GetAt(1)->Value();
    const Point at = MarkGeometry::ToPoints(relX, relY, PictureWidth(), deviceKind_);
    SetTitleFrame({at.x, at.y, 36, MarkGeometry::kTitleHeight});
    const double w = MarkGeometry::TitleWidth(TextWidth(nameLab->Text(), nameLab->GetFont()));
    SetTitleFrame({at.x, at.y, w, MarkGeometry::kTitleHeight});
    // The device's own numbers are kept beside the point they were turned into; DevicePosition
    // needs the pair to tell an unmoved title from a dragged one.
    readPos_ = std::make_pair(relX, relY);
    placedAt_ = at;
    nameLab->SetHidden(false);
    backgTF->SetHidden(false);
}

void MarkViewController::SetTitleFrame(Rect r) {
    nameLab->SetFrame(r);
    backgTF->SetFrame(r);
    inputTF->SetFrame(r);
}

std::pair<int, int> MarkViewController::DevicePosition() const {
    const Rect f = nameLab->Frame();
    // Converting back and forth loses a unit now and then: a title where it
    // was placed keeps the device's own values.
    if (readPos_ && f.x == placedAt_.x && f.y == placedAt_.y) return *readPos_;
    return MarkGeometry::ToDevice({f.x, f.y}, PictureWidth(), deviceKind_);
}

// ---- touches ----

void MarkViewController::touchesBegan(Point windowPoint) {
    beginPoint = playView->ConvertFromWindow(windowPoint);
    // Decided once per touch: a finger that starts away from the title does not pick it up by
    // sliding over it.
    canMove = checkbeginPoint();
}

bool MarkViewController::checkbeginPoint() {
    const Point c = nameLab->Center();
    // The grab area is 90 by 48 points around the centre, whatever the title's width: centred at x
    // = 100, it reaches from just above 55 to just below 145. While the input field is showing,
    // dragging is off.
    return std::fabs(beginPoint.x - c.x) < 45 && std::fabs(beginPoint.y - c.y) < 24 && inputTF->Hidden();
}

// Each axis is judged alone, so a title held at one edge can still slide along it. In a picture
// 320 points wide, x = 280 is refused because 280 + 45 passes the edge, while y may still follow
// the finger.
void MarkViewController::checkTouchPointRect(Point p) {
    canMoveX = p.x - 45 > 0 && p.x + 45 < PictureWidth();
    canMoveY = p.y - 12 > 0 && p.y + 12 < PictureHeight();
}

void MarkViewController::touchesMoved(Point windowPoint) {
    if (!canMove) return;
    const Point p = playView->ConvertFromWindow(windowPoint);
    checkTouchPointRect(p);
    const Point old = nameLab->Center();
    // The finger's position becomes the title's centre, cut to whole points; a blocked axis keeps
    // its old value.
    const Point c{canMoveX ? std::trunc(p.x) : old.x, canMoveY ? std::trunc(p.y) : old.y};
    nameLab->SetCenter(c);
    backgTF->SetCenter(c);
    inputTF->SetCenter(c);
}

// ---- editing ----

void MarkViewController::EndEditing() {
    if (inputTF->IsFirstResponder()) inputTF->ResignFirstResponder();
}

void MarkViewController::singleTap() {
    // Whether the input field is hidden doubles as the editing state, here and in checkbeginPoint
    // and backGroundTap, so show and hide the label and the field as a pair.
    if (!inputTF->Hidden()) return;
    inputTF->SetHidden(false);
    nameLab->SetHidden(true);
    inputTF->SetText(nameLab->Text());
    inputTF->BecomeFirstResponder();
}

// Ends editing but does not undo it: textFieldChanged has already copied each change into the
// label.
void MarkViewController::backGroundTap() {
    if (inputTF->Hidden()) return;
    inputTF->SetHidden(true);
    nameLab->SetHidden(false);
    EndEditing();
}

bool MarkViewController::textFieldShouldBeginEditing(TextField&) {
    nameLab->SetHidden(true);
    return true;
}

bool MarkViewController::textFieldShouldEndEditing(TextField&) {
    nameLab->SetHidden(false);
    inputTF->SetHidden(true);
    return true;
}

bool MarkViewController::textFieldShouldReturn(TextField& tf) {
    if (Utf16Length(tf.Text()) > kReturnLimit) {
        ProgressHud::Shared().ShowError("", kNoticeMs);
        return false;
    }
    if (tf.Text().empty()) tf.SetText(" ");
    EndEditing();
    return true;
}

void MarkViewController::textFieldChanged() {
    std::string text = inputTF->Text();
    // Counted in UTF-16 units, not bytes or characters. The field is rewritten only when something
    // was cut.
    if (Utf16Length(text) > kTypedLimit) {
        text = CutUtf16(text, kTypedLimit);
        inputTF->SetText(text);
    }
    inputTF->SetFont(kTypingFont);
    const double w = MarkGeometry::TitleWidth(TextWidth(text, kTypingFont));
    const Rect f = inputTF->Frame();
    // The left and top stay where they are, so the title grows to the right as the user types.
    SetTitleFrame({f.x, f.y, w, MarkGeometry::kTitleHeight});
    nameLab->SetText(text);
}

// ---- saving and leaving ----

void MarkViewController::doneClick() {
    if (!canSave) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"), kNoticeMs);
        return;
    }
    EndEditing();
    if (Utf16Length(inputTF->Text()) > kReturnLimit) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("You enter the character is too long"), kNoticeMs);
        return;
    }
    nameLab->SetHidden(false);
    inputTF->SetHidden(true);
    // False while an earlier save still waits for its answer, so a second press sends nothing.
    if (!_canSave) return;
    if (nameLab->Text().empty()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("enter_character"), kNoticeMs);
        return;
    }
    const Image image = ConversionToLattice::getImageWithResourceView(*nameLab);
    const std::vector<uint8_t> bitmap = ConversionToLattice::getLatticeWithImage(image);
    const auto packet = ChannelDot::BuildPacket(image.Width(), image.Height(), bitmap);
    // The packet is refused when the drawn title needs more than kMaxBitmap bytes, so a text
    // within the character limit can still be too wide.
    if (!packet) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("You enter the character is too long"), kNoticeMs);
        return;
    }
    // Cleared before sending; it is set again by the command's answer, or below when the command
    // could not be sent.
    _canSave = false;
    widgetCfg.mChannelTitle.Name.SetValue(nameLab->Text().c_str());
    auto& pos = widgetCfg.mChannelTitleAttribute.RelativePos;
    if (pos.GetCount() >= 2) {
        const auto [relX, relY] = DevicePosition();
        pos.GetAt(0)->SetValue(relX);
        pos.GetAt(1)->SetValue(relY);
    }
    const int r =
        KIV_DevCmdGeneral(MsgHandle(), deviceMac.c_str(), ChannelDot::kCommand, ChannelDot::kName, 1,
                          kCommandTimeoutMs, packet->data(), static_cast<int>(packet->size()), -1, 0);
    if (r < 0) {
        // Nothing will answer: the user may try again.
        _canSave = true;
        Context().Errors().ShowNError(r, nullptr, "Save Failed");
        return;
    }
    // The text and position follow only once the bitmap command has been accepted for sending, so
    // a failed send does not change the device's config.
    SetConfig(kConfigName);
}

// Clearing the handle makes repeated calls harmless, which Back, a successful save and the
// destructor rely on.
void MarkViewController::StopPlayer() {
    if (_hPlayer == 0) return;
    KIV_MediaStop(static_cast<int>(_hPlayer), 0);
    _hPlayer = 0;
}

// Leaves without sending anything, so edits and drags not yet saved are dropped.
void MarkViewController::btnBackClicked() {
    EndEditing();
    StopPlayer();
    ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
