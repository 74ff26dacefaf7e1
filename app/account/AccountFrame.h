// What the registration, forgotten-password, binding and password screens share:
// the account-screen frame (background picture, title bar, form panel) and the
// verification-code countdown of the get-code button (120 ticks of one
// second on the main loop). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/MyNavigationBar.h"
#include "platform/RunLoop.h"
#include "platform/Views.h"

namespace AccountFrame {

// True on system version 7 and later.
bool SystemAtLeast7();

// The background picture "MZ_Login_BG.png" over the whole screen (less the
// status bar), added to |root|. With |onClear| a clear button of the same
// frame lies over it and calls it (while |owner| lives).
std::shared_ptr<platform::ImageView> AddBackground(platform::View& root, std::weak_ptr<void> owner,
                                                   std::function<void()> onClear);

// The title bar at (0, y, screen width, 44): the pattern picture
// "My_Tabbar_BG.png", the translated |titleKey| as a white bold title of
// |fontSize| points in a label of |titleWidth| x 44 centred on the bar, and
// a back button (0, 0, 80, 40) with "white_back.png" that calls |onBack|
// (while |owner| lives). |y| is the bar's place from system version 7 on;
// before it the bar sits at 0.
std::shared_ptr<MyNavigationBar> AddTitleBar(platform::View& root, const char* titleKey, double y,
                                             std::weak_ptr<void> owner, std::function<void()> onBack,
                                             double titleWidth = 200, double fontSize = 25);

// The forms' panel: a clear 320 x 400 view centred at (screen width / 2,
// 350) whose clear button of the same frame calls |onClear| (while |owner|
// lives); the form's fields go on it.
std::shared_ptr<platform::View> MakeFormPanel(std::weak_ptr<void> owner, std::function<void()> onClear);

// A text field of the account forms: the picture "MZ_Login_TX_BG.png"
// behind it, |icon| (when given) as a 40 x 40 picture at its left, centred
// text, a white tint, the translated placeholder in |placeholderColor| at
// 16 points.
std::shared_ptr<platform::TextField> MakeField(platform::Rect frame, const char* icon,
                                               const char* placeholderKey, platform::Color placeholderColor);

}  // namespace AccountFrame

// The verification-code countdown of a get-code button. Each tick titles
// the button with the seconds left before the tick and the translated
// "S_Resend_Enabled" on the picture "MZ_Code_BG_Disabled.png"; the tick
// that reaches 0 ends it. The running timer keeps the countdown (and its
// button) alive, so a countdown outlives a screen that is closed while it
// runs, as a person expects of the resend delay.
class CodeCountdown : public std::enable_shared_from_this<CodeCountdown> {
public:
    static constexpr int64_t kTicks = 120;
    static constexpr int64_t kTickMs = 1000;

    explicit CodeCountdown(std::shared_ptr<platform::Button> button) : button_(std::move(button)) {}
    ~CodeCountdown();

    // Starts (or restarts) the count at 120: a repeating timer of one second
    // is scheduled when none is held.
    void Start();
    // Ends the count at once: the timer is invalidated and dropped, the
    // button shows the translated "get_captcha" on "MZ_Code_BG_Enabled.png".
    void Finish();
    // Drops the timer only (the owner is going away).
    void Cancel();

    // From a start until the count ends or Finish.
    bool Receiving() const { return receiving_; }
    int64_t CountTime() const { return countTime_; }
    bool HasTimer() const { return !timer_.expired(); }

    // Runs after the tick that ended the count (not after Finish or Cancel).
    std::function<void()> onTicksOver;

private:
    void Tick();
    std::shared_ptr<platform::Button> button_;
    // The loop keeps a scheduled timer; the countdown only names it.
    std::weak_ptr<platform::Timer> timer_;
    int64_t countTime_ = 0;
    bool receiving_ = false;
};
