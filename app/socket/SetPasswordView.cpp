/*
 * Builds the pop-up once, in the factory, and afterwards only turns taps into calls of the block.
 * The box's height comes from the two measured prompts; a running y then stacks title, prompts and
 * fields downwards, while the buttons are placed from the bottom edge. Both buttons end in
 * SetPasswordBlock, and the pop-up stays up after either, so the owner has to set the block and
 * take the view away itself.
 */
#include "app/socket/SetPasswordView.h"

#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr double kBoxWidth = 300;
constexpr double kPromptWidth = 290;
const Color kTitle = Color::RGB(59, 180, 224);
const Color kButton = Color::RGB(251, 85, 88);

// The caller passes a height measured with the same 12-point font and kPromptWidth; if one of them
// changes in only one place, the wrapped text no longer fits its label.
std::shared_ptr<Label> Prompt(double top, const std::string& text, double height) {
    auto l = std::make_shared<Label>(Rect{5, top, kPromptWidth, height}, text);
    l->SetFont(Font::System(12));
    l->SetTextColor(Color::Gray(0.67));
    l->SetNumberOfLines(0);
    return l;
}
}  // namespace

SetPasswordView::SetPasswordView()
    : View(Rect{0, kStatusBarHeight, kScreenWidth, kScreenHeight - kStatusBarHeight}) {}

// Build is kept out of the constructor because it calls shared_from_this and weak_from_this, which
// work only once a shared_ptr owns the view.
std::shared_ptr<SetPasswordView> SetPasswordView::initWithFrame(Rect) {
    auto v = std::shared_ptr<SetPasswordView>(new SetPasswordView());
    v->Build();
    return v;
}

void SetPasswordView::Build() {
    SetBackgroundColor(Color::RGB(68, 68, 68, 0.6));
    const Font promptFont = Font::System(12);
    const std::string tip = GUI::GUI_TS("Func_Dev_Modify_Pwd_Prompt");
    const std::string empty = GUI::GUI_TS("Factory_Pwd_NULL_Prompt");
    const double tipHeight = MeasureText(tip, promptFont, kPromptWidth).height;
    const double emptyHeight = MeasureText(empty, promptFont, kPromptWidth).height;
    // The 250 covers the title (40), the line (2), three field rows (3 * 45) and the buttons (60),
    // 237 in all, and leaves 13 points free above the buttons. With prompts of 30 and 15 points
    // the box is 295 high, the fields end at 222 and the buttons start at 235.
    const double height = 250 + tipHeight + emptyHeight;
    const Rect bounds = Bounds();
    myContentView = std::make_shared<View>(
        Rect{(bounds.width - kBoxWidth) / 2, (bounds.height - height) / 2, kBoxWidth, height});
    myContentView->SetBackgroundColor(Color::White());
    AddSubview(myContentView);

    auto title = std::make_shared<Label>(Rect{0, 0, kBoxWidth, 40}, GUI::GUI_TS("Modify_pwd"));
    title->SetTextColor(kTitle);
    myContentView->AddSubview(title);
    double y = 40;
    myContentView->AddSubview(Prompt(y, tip, tipHeight));
    y += tipHeight;
    auto line = std::make_shared<View>(Rect{0, y, kBoxWidth, 2});
    line->SetBackgroundColor(kTitle);
    myContentView->AddSubview(line);
    y += 2;
    myContentView->AddSubview(Prompt(y, empty, emptyHeight));
    y += emptyHeight;

    const char* const placeholders[] = {TS_KEY("Old_Password"), TS_KEY("New_Password"),
                                        TS_KEY("register_pass_reinput")};
    // Points at the members so that the loop can fill them; the order must match the placeholders,
    // or the entries would reach the block swapped.
    std::shared_ptr<TextField>* fields[] = {&txOldPW, &txNewPW, &txCFPW};
    auto self = std::dynamic_pointer_cast<TextFieldDelegate>(shared_from_this());
    // Each row takes 45 points: the field covers y + 5 to y + 40 and its underline sits at y + 41.
    for (int i = 0; i < 3; ++i) {
        auto f = std::make_shared<TextField>(Rect{20, y + 5, 260, 35});
        f->SetPlaceholder(GUI::GUI_TS(placeholders[i]));
        // Passwords are never shown in the clear.
        f->SetSecureTextEntry(true);
        f->SetDelegate(self);
        myContentView->AddSubview(f);
        *fields[i] = f;
        auto under = std::make_shared<View>(Rect{15, y + 41, 270, 1});
        under->SetBackgroundColor(i == 0 ? Color::RGB(25, 153, 202) : Color::RGB(169, 169, 169));
        myContentView->AddSubview(under);
        y += 45;
    }

    const double bottom = height - 60;
    // Two buttons of 149.5 points and a gap of 1 between them fill the 300 of kBoxWidth.
    btnCancel = std::make_shared<Button>(Rect{0, bottom, 149.5, 60});
    btnConfirm = std::make_shared<Button>(Rect{150.5, bottom, 149.5, 60});
    btnCancel->SetTitle(GUI::GUI_TS("Cancel"));
    btnConfirm->SetTitle(GUI::GUI_TS("Confirm"));
    // The view owns its buttons, so a strong pointer to the view kept in them would form a cycle
    // and the pop-up would never be freed.
    std::weak_ptr<void> owner = weak_from_this();
    btnCancel->AddTarget(owner, kTouchUpInside, [this](Control&) { btnCancelClicked(); });
    btnConfirm->AddTarget(owner, kTouchUpInside, [this](Control&) { btnConfirmClicked(); });
    for (auto& b : {btnCancel, btnConfirm}) {
        b->SetBackgroundColor(kButton);
        b->SetTitleColor(Color::White());
        myContentView->AddSubview(b);
    }
}

void SetPasswordView::myShowInView(View& view) {
    view.AddSubview(shared_from_this());
}

void SetPasswordView::myDismiss() {
    RemoveFromSuperview();
}

// Passes nullopt rather than empty strings, so the block can tell a cancel from fields left blank.
void SetPasswordView::btnCancelClicked() {
    if (SetPasswordBlock) SetPasswordBlock(false, std::nullopt, std::nullopt);
}

// Compares the two new entries exactly. Two blank entries are equal as well and reach the block as
// empty strings. On a mismatch the block isn't called and the entries stay for another try.
void SetPasswordView::btnConfirmClicked() {
    if (txNewPW->Text() == txCFPW->Text()) {
        if (SetPasswordBlock) SetPasswordBlock(true, txOldPW->Text(), txNewPW->Text());
        return;
    }
    auto alert = std::make_shared<AlertView>("", GUI::GUI_TS("Twice input the new password is not the same"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
    alert->Show();
}

bool SetPasswordView::ShouldReturn(TextField& f) {
    f.ResignFirstResponder();
    return true;
}
