/*
 * Builds the common parts of the account forms and runs the resend countdown of a code button. The
 * builders that take a root add their views to it at once, while MakeFormPanel and MakeField hand
 * back unattached views for the caller to place. CodeCountdown goes from Start through Tick to
 * Finish, with Cancel as the step that lets go of the timer.
 */
#include "app/account/AccountFrame.h"

#include <cstdlib>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

namespace AccountFrame {

// Compares as a number: "10.3" passes, though as text it would sort before "7". A text with no
// leading number gives 0 and counts as older.
bool SystemAtLeast7() {
    return std::strtod(kSystemVersion, nullptr) >= 7;
}

std::shared_ptr<ImageView> AddBackground(View& root, std::weak_ptr<void> owner,
                                         std::function<void()> onClear) {
    const Rect frame{0, 0, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight};
    auto bg = std::make_shared<ImageView>(frame, "MZ_Login_BG.png");
    root.AddSubview(bg);
    // Added right after the picture, so fields and bars added later lie over it and it catches the
    // taps beside them.
    if (onClear) {
        auto clear = std::make_shared<Button>(frame);
        clear->SetBackgroundColor(Color::Clear());
        clear->AddTarget(std::move(owner), kTouchUpInside, [fn = std::move(onClear)](Control&) { fn(); });
        root.AddSubview(clear);
    }
    return bg;
}

// onClear must be callable: unlike in AddBackground, it is not tested for empty. The panel spans y
// 150 to 550.
std::shared_ptr<View> MakeFormPanel(std::weak_ptr<void> owner, std::function<void()> onClear) {
    auto panel = std::make_shared<View>(Rect{0, 0, 320, 400});
    panel->SetBackgroundColor(Color::Clear());
    panel->SetCenter({kScreenWidth / 2, 350});
    auto clear = std::make_shared<Button>(Rect{0, 0, 320, 400});
    clear->SetBackgroundColor(Color::Clear());
    clear->AddTarget(std::move(owner), kTouchUpInside, [fn = std::move(onClear)](Control&) { fn(); });
    panel->AddSubview(clear);
    return panel;
}

std::shared_ptr<MyNavigationBar> AddTitleBar(View& root, const char* titleKey, double y,
                                             std::weak_ptr<void> owner, std::function<void()> onBack,
                                             double titleWidth, double fontSize) {
    auto bar = std::make_shared<MyNavigationBar>(Rect{0, SystemAtLeast7() ? y : 0, kScreenWidth, 44});
    bar->SetPicture(std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, 44}, "My_Tabbar_BG.png"));
    bar->Picture()->SetUserInteractionEnabled(true);
    auto title = std::make_shared<Label>(Rect{kScreenWidth / 2 - titleWidth / 2, 0, titleWidth, 44},
                                         GUI::GUI_TS(titleKey));
    title->SetTextColor(Color::White());
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(fontSize));
    title->SetBackgroundColor(Color::Clear());
    bar->SetTitleLabel(title);
    auto back = std::make_shared<Button>(Rect{0, 0, 80, 40});
    back->SetBackgroundColor(Color::Clear());
    back->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "white_back.png"));
    back->AddTarget(std::move(owner), kTouchUpInside, [fn = std::move(onBack)](Control&) { fn(); });
    bar->SetLeftButton(back);
    bar->showMyNavBar();
    root.AddSubview(bar);
    return bar;
}

std::shared_ptr<TextField> MakeField(Rect frame, const char* icon, const char* placeholderKey,
                                     Color placeholderColor) {
    auto f = std::make_shared<TextField>(frame);
    // The background first: the icon lies on it, and the field's text over both.
    f->AddSubview(std::make_shared<ImageView>(Rect{0, 0, frame.width, frame.height}, "MZ_Login_TX_BG.png"));
    if (icon) f->AddSubview(std::make_shared<ImageView>(Rect{0, 0, 40, 40}, icon));
    f->SetAlignment(TextAlignment::Center);
    if (SystemAtLeast7()) f->SetTintColor(Color::White());
    f->SetPlaceholder(GUI::GUI_TS(placeholderKey));
    f->SetPlaceholderColor(placeholderColor);
    f->SetFont(Font::System(16));
    return f;
}

}  // namespace AccountFrame

CodeCountdown::~CodeCountdown() {
    Cancel();
}

// A call while the timer runs only sets the count back to 120; a second timer would make it fall
// twice as fast. The countdown must be owned by a shared_ptr, since shared_from_this throws
// without one.
void CodeCountdown::Start() {
    if (!HasTimer()) {
        // The timer's action holds the countdown while it runs.
        auto self = shared_from_this();
        timer_ = Timer::Schedule(kTickMs, true, [self](Timer&) { self->Tick(); });
    }
    countTime_ = kTicks;
    receiving_ = true;
}

// The first tick shows 120 and leaves 119; the 120th shows 1, reaches 0 and lets Finish restore
// the button.
void CodeCountdown::Tick() {
    // Finish invalidates the timer, whose action may hold the last reference; without this one,
    // onTicksOver could be read from a destroyed object.
    auto keep = shared_from_this();
    button_->SetTitle(std::to_string(countTime_) + GUI::GUI_TS("S_Resend_Enabled"), kStateNormal);
    button_->SetBackgroundImage("MZ_Code_BG_Disabled.png", kStateNormal);
    if (--countTime_ > 0) return;
    Finish();
    // By now HasTimer and Receiving are false, so the callback may call Start again.
    if (onTicksOver) onTicksOver();
}

void CodeCountdown::Finish() {
    Cancel();
    button_->SetTitle(GUI::GUI_TS("get_captcha"), kStateNormal);
    button_->SetBackgroundImage("MZ_Code_BG_Enabled.png", kStateNormal);
    receiving_ = false;
}

// Leaves receiving_ and the button's look untouched; Finish sets those. Does nothing when no timer
// is held, so the destructor can call it after a Finish.
void CodeCountdown::Cancel() {
    if (auto t = timer_.lock()) t->Invalidate();
    timer_.reset();
}
