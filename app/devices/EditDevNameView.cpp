/*
 * Builds the rename card in code and turns its two buttons into a single callback. The factory
 * makes the panel, lays out the card and then fills in the device's texts; the owner sets the
 * callback and adds the panel to a view. Cancel and OK call that callback but leave the panel on
 * screen, so the owner has to call myDismiss. While the name is edited the card sits higher, and
 * it returns to the centre afterwards.
 */
#include "app/devices/EditDevNameView.h"

#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Drawing.h"

using namespace platform;

namespace {
const Color kBlue = Color::RGB(37, 158, 241);
}

LineVIew::LineVIew(Rect frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
}

void LineVIew::setLineColorWithRed(int64_t r, int64_t g, int64_t b, int64_t a) {
    red = r;
    green = g;
    blue = b;
    alphal = a;
    // The colour is read only in DrawRect, so a new one shows once the view is drawn again.
    SetNeedsDisplay();
}

void LineVIew::DrawRect(Rect rect) {
    GraphicsContext* c = GraphicsContext::Current();
    if (!c) return;
    c->SetLineWidth(2);
    // Red, green and blue are scaled from 0-255 to 0-1, but the alpha is passed as it stands: 37
    // becomes about 0.145, while an alpha of 1 is already opaque.
    c->SetStrokeColor({red / 255.0, green / 255.0, blue / 255.0, static_cast<double>(alphal)});
    c->MoveTo({0, 0});
    c->AddLineTo({0, 5});
    c->AddLineTo({rect.width, 5});
    c->AddLineTo({rect.width, 0});
    c->StrokePath();
}

std::shared_ptr<EditDevNameView> EditDevNameView::initWithFrame(Rect frame, const Shown& shown) {
    auto v = std::shared_ptr<EditDevNameView>(new EditDevNameView(frame));
    // Build calls shared_from_this, which works only once a shared_ptr owns the panel, so it
    // cannot move into the constructor. The fields filled below exist only after it has run.
    v->Build();
    v->eDevName->SetText(shown.name);
    v->devIP->SetText(shown.ip);
    v->eSN->SetText(shown.serial);
    return v;
}

void EditDevNameView::Build() {
    const double W = Frame().width, H = Frame().height;
    SetBackgroundColor(Color::Gray(104 / 255.0, 0.6));
    // Centres the 300 x 230 card: in a 320 x 460 frame it starts at (10, 115).
    myContentView = std::make_shared<View>(Rect{(W - 300) / 2, (H - 230) / 2, 300, 230});
    myContentView->SetBackgroundColor(Color::White());
    myContentView->SetCornerRadius(2);
    myContentView->SetClipsToBounds(true);
    AddSubview(myContentView);

    myContentView->AddSubview(std::make_shared<ImageView>(Rect{5, 5, 30, 30}, "upgrade_ico.png"));
    eTitle = std::make_shared<Label>(Rect{40, 0, 200, 40}, GUI::GUI_TS("Edit_Device_Name"));
    eTitle->SetFont(Font::Bold(18));
    eTitle->SetTextColor(kBlue);
    myContentView->AddSubview(eTitle);
    auto bar = std::make_shared<View>(Rect{0, 40, 300, 2});
    bar->SetBackgroundColor(kBlue);
    myContentView->AddSubview(bar);

    // A weak reference, so handing the panel to its own field as delegate does not make the panel
    // keep itself alive.
    std::weak_ptr<TextFieldDelegate> self = std::static_pointer_cast<TextFieldDelegate>(
        std::static_pointer_cast<EditDevNameView>(shared_from_this()));
    // Adds a caption and a field side by side at height y and returns the field. The caller
    // decides whether it can be edited.
    auto row = [&](double y, const char* key) {
        auto caption = std::make_shared<Label>(Rect{5, y, 90, 35}, GUI::GUI_TS(key));
        caption->SetFont(Font::System(13));
        caption->SetAlignment(TextAlignment::Center);
        myContentView->AddSubview(caption);
        auto field = std::make_shared<TextField>(Rect{100, y, 190, 35});
        field->SetAlignment(TextAlignment::Center);
        myContentView->AddSubview(field);
        return field;
    };
    eDevName = row(45, TS_KEY("Device_Name2"));
    eDevName->SetPlaceholder(GUI::GUI_TS("IDVN"));
    eDevName->SetDelegate(self);
    // Covers the lowest 5 units of the name field, which spans 45 to 80, and starts 2 units left
    // of it.
    line = std::make_shared<LineVIew>(Rect{98, 75, 192, 5});
    line->setLineColorWithRed(37, 158, 241, 1);
    myContentView->AddSubview(line);
    devIP = row(100, TS_KEY("Device IP"));
    devIP->SetEnabled(false);
    eSN = row(145, TS_KEY("SerialNumber2"));
    eSN->SetEnabled(false);
    // Made but never added to the card; OK reads them when it reports the login.
    loginName = std::make_shared<TextField>();
    loginPW = std::make_shared<TextField>();

    auto sep = std::make_shared<View>(Rect{0, 185, 300, 1});
    sep->SetBackgroundColor(Color::Gray(184 / 255.0));
    myContentView->AddSubview(sep);
    auto mid = std::make_shared<View>(Rect{149.5, 185, 1, 45});
    mid->SetBackgroundColor(Color::Gray(184 / 255.0));
    myContentView->AddSubview(mid);
    std::weak_ptr<View> weak = weak_from_this();
    // Each button is 149.5 wide; starting at 0 and 150.5 they leave the 1-wide divider at 149.5
    // uncovered and together fill the card's 300.
    auto button = [&](double x, const char* key, void (EditDevNameView::*action)()) {
        auto b = std::make_shared<Button>(Rect{x, 186, 149.5, 44});
        b->SetBackgroundImage("white.png");
        b->SetBackgroundColor(Color::White());
        b->SetCornerRadius(2);
        b->SetTitle(GUI::GUI_TS(key));
        b->SetTitleColor(Color::Black());
        b->AddTarget(weak, kTouchUpInside, [this, action](Control&) { (this->*action)(); });
        myContentView->AddSubview(b);
    };
    button(0, "Cancel", &EditDevNameView::btnCancelCliceked);
    button(150.5, "OK", &EditDevNameView::btnConfirmCliceked);
}

void EditDevNameView::myShow(View& view) {
    view.AddSubview(shared_from_this());
}

void EditDevNameView::myDismiss() {
    // Editing ends while the field is still in the view tree, before the panel is removed.
    if (eDevName && eDevName->IsFirstResponder()) eDevName->ResignFirstResponder();
    RemoveFromSuperview();
}

void EditDevNameView::btnCancelCliceked() {
    if (myEditDevNameViewBlock) myEditDevNameViewBlock(std::nullopt, 0, std::nullopt, std::nullopt);
}

void EditDevNameView::btnConfirmCliceked() {
    // An empty name passes the length check and is reported as a present but empty text, so the
    // owner can tell it from Cancel's nullopt. Eleven ideographs measure 22 and are refused, and
    // the panel stays open for a correction.
    const std::string name = eDevName->Text();
    if (DealInternet::getStringLength(name) > kMaxNameMeasure) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("You enter the character is too long"), 1000);
        return;
    }
    if (!myEditDevNameViewBlock) return;
    // The card has no login fields: their texts are empty, reported as none.
    auto text = [](const std::shared_ptr<TextField>& f) -> std::optional<std::string> {
        if (!f || f->Text().empty()) return std::nullopt;
        return f->Text();
    };
    myEditDevNameViewBlock(name, 1, text(loginName), text(loginPW));
}

void EditDevNameView::DidBeginEditing(TextField&) {
    const Rect f = Frame();
    // The target is worked out from the frame, not from the card's current place, so repeated
    // calls do not add up. In a 460-high frame the centre goes from 230 to 140.
    Animate(0.2, [&] { myContentView->SetCenter({f.width / 2, f.height / 2 - 90}); });
}

void EditDevNameView::DidEndEditing(TextField&) {
    const Rect f = Frame();
    Animate(0.2, [&] { myContentView->SetCenter({f.width / 2, f.height / 2}); });
}

bool EditDevNameView::ShouldReturn(TextField& f) {
    // Return only ends editing; the name is reported when OK is pressed.
    f.ResignFirstResponder();
    return true;
}
