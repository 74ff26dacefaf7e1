// The platform's modal alert (a stack: the newest is on top and takes every
// tap) and the application-wide progress indicator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Views.h"

namespace platform {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void ClickedButtonAtIndex(AlertView&, int /*index*/) {}
    virtual void DidDismissWithButtonIndex(AlertView&, int /*index*/) {}
};

// PlainTextInput: one text field whose text is shown and dumped.
enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput };

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    // The cancel button, when it has a title, is button 0 and the other
    // buttons follow; without one the other buttons start at 0.
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::string cancelTitle, std::vector<std::string> otherTitles);
    uint64_t Id() const { return id_; }
    int Tag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string m) { message_ = std::move(m); }
    void SetDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    std::string ButtonTitle(int index) const;
    int CancelButtonIndex() const { return cancelIndex_; }
    int AddButton(std::string title);

    // With SecureTextInput the alert has one text field whose text is never
    // shown or dumped (the dump gives its length only).
    AlertViewStyle Style() const { return style_; }
    void SetAlertViewStyle(AlertViewStyle s) { style_ = s; }
    bool HasTextField() const { return style_ != AlertViewStyle::Default; }
    const std::string& TextFieldText() const { return fieldText_; }
    void SetTextFieldText(std::string t) { fieldText_ = std::move(t); }

    // Goes on top of the alert stack.
    void Show();
    bool IsVisible() const;
    // Leaves the stack without a click; the delegate hears of the dismissal
    // after the transition.
    void DismissWithClickedButtonIndex(int index, bool animated);
    // A person presses button |index|: the delegate hears the click, then the
    // alert closes. Out-of-range indexes do nothing.
    void PressButton(int index);

    // Where the alert and its buttons are drawn, in window coordinates.
    Rect Frame() const;
    std::vector<Rect> ButtonFrames() const;
    PValue Describe() const;
    // The timed notices (success and error texts) shown so far, the last
    // kNoticesKept of them, oldest first, each with its number in the
    // whole run: a notice is on screen 1.5 s or more, which a script that
    // reads the screen now and then can miss, so the control endpoint's
    // tree lists them too.
    static constexpr size_t kNoticesKept = 16;
    PValue DescribeNotices() const;
    // An action sheet (ActionSheet) rather than an alert.
    bool IsSheet() const { return sheet_; }

protected:
    void SetSheet(bool s) { sheet_ = s; }
    void SetCancelButtonIndex(int i) { cancelIndex_ = i; }

private:
    static std::atomic<uint64_t> nextId_;
    const uint64_t id_;
    std::string title_, message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    bool sheet_ = false;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::string fieldText_;
};

// The action sheet: a title and a column of buttons at the bottom of the
// screen, on the alert stack (the newest sheet or alert takes every tap).
// Buttons are numbered as the phone numbers them: the destructive button 0
// (when it has a title), then the other buttons, then the cancel button
// (when it has a title). The delegate hears clicks as an alert's does.
class ActionSheet : public AlertView {
public:
    ActionSheet(std::string title, std::weak_ptr<AlertViewDelegate> delegate, std::string cancelTitle,
                std::string destructiveTitle, std::vector<std::string> otherTitles);
    int DestructiveButtonIndex() const { return destructive_; }
    // Shows the sheet (over the whole window, whichever view is named).
    void ShowInView(View&) { Show(); }

private:
    int destructive_ = -1;
};

// Bottom to top.
std::vector<std::shared_ptr<AlertView>> VisibleAlerts();
std::shared_ptr<AlertView> TopAlert();

enum class HudMask { None = 1, Clear = 2, Black = 3 };
enum class HudKind { Progress, Error, Success };

// The application-wide progress indicator. With a clear or black mask it
// takes every tap; without one taps reach the screen.
class ProgressHud {
public:
    static ProgressHud& Shared();
    void Show(const std::string& status = "", HudMask mask = HudMask::None);
    // Shown for |ms| (by the text's length when negative), then dismissed.
    void ShowError(const std::string& status, int64_t ms = -1);
    void ShowSuccess(const std::string& status, int64_t ms = -1);
    void Dismiss();
    bool IsVisible() const { return visible_; }
    HudMask Mask() const { return mask_; }
    HudKind GetKind() const { return kind_; }
    const std::string& Status() const { return status_; }
    bool BlocksTouches() const { return visible_ && mask_ != HudMask::None; }
    // 0.5 s plus 60 ms a character, at least 1.5 s.
    static int64_t DisplayMs(const std::string& status);
    PValue Describe() const;
    // The timed notices (success and error texts) shown so far, the last
    // kNoticesKept of them, oldest first, each with its number in the
    // whole run: a notice is on screen 1.5 s or more, which a script that
    // reads the screen now and then can miss, so the control endpoint's
    // tree lists them too.
    static constexpr size_t kNoticesKept = 16;
    PValue DescribeNotices() const;
    // The transform of the indicator's shared view (a screen turns it with
    // a landscape picture so that its texts read across).
    const Transform& ViewTransform() const { return transform_; }
    void SetViewTransform(const Transform& t) { transform_ = t; }

private:
    void ShowTimed(HudKind kind, const std::string& status, int64_t ms);
    bool visible_ = false;
    HudMask mask_ = HudMask::None;
    HudKind kind_ = HudKind::Progress;
    std::string status_;
    uint64_t generation_ = 0;
    Transform transform_;
    struct Notice {
        uint64_t n;
        HudKind kind;
        std::string status;
    };
    std::vector<Notice> notices_;
    uint64_t noticesShown_ = 0;
};

}  // namespace platform
