/*
 * Keeps the stack of open alerts and sheets, lays them and their buttons out, and runs the one
 * progress indicator. Show puts an alert at the end of the shared stack; a press tells the
 * delegate and then takes the alert off, and the dismissal callback follows through the main run
 * loop. The stack and the indicator are reached through the context. Frame and ButtonFrames count
 * the same button rows and must change together.
 */
#include "platform/Alerts.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/Context.h"
#include "platform/Controllers.h"
#include "platform/RunLoop.h"

namespace platform {

namespace {
constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kFieldRow = 40;  // an alert's text field, 28 points high, and the space under it
std::vector<std::shared_ptr<AlertView>>& Stack() {
    return context::AlertStack();
}
}  // namespace

// One counter serves alerts and sheets alike; being atomic, it gives distinct ids even to alerts
// built on different threads.
std::atomic<uint64_t> AlertView::nextId_{1};

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::string cancelTitle, std::vector<std::string> otherTitles)
    : id_(nextId_++), title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    // With no cancel title cancelIndex_ stays -1, so Describe marks no button as cancel.
    if (!cancelTitle.empty()) {
        buttons_.push_back(std::move(cancelTitle));
        cancelIndex_ = 0;
    }
    for (auto& t : otherTitles) buttons_.push_back(std::move(t));
}

std::string AlertView::ButtonTitle(int index) const {
    return index >= 0 && index < ButtonCount() ? buttons_[static_cast<size_t>(index)] : "";
}

int AlertView::AddButton(std::string title) {
    buttons_.push_back(std::move(title));
    return ButtonCount() - 1;
}

void AlertView::Show() {
    auto& s = Stack();
    auto self = shared_from_this();
    // Taking the alert out first keeps it on the stack at most once: showing it again moves it to
    // the top.
    s.erase(std::remove(s.begin(), s.end(), self), s.end());
    s.push_back(self);
}

bool AlertView::IsVisible() const {
    auto& s = Stack();
    return std::any_of(s.begin(), s.end(), [&](auto& a) { return a.get() == this; });
}

void AlertView::DismissWithClickedButtonIndex(int index, bool animated) {
    auto self = shared_from_this();
    auto& s = Stack();
    // A delegate that dismisses the alert from its click callback has already taken it off, so
    // PressButton's own call ends here and the dismissal is reported once.
    if (std::find(s.begin(), s.end(), self) == s.end()) return;
    s.erase(std::remove(s.begin(), s.end(), self), s.end());
    // The captured self keeps the alert alive after the stack has let go of it; the delegate is
    // looked up only when the task runs.
    RunLoop::Main().PostDelayed(animated ? kTransitionMs : 0, [self, index] {
        if (auto d = self->delegate_.lock()) d->DidDismissWithButtonIndex(*self, index);
    });
}

void AlertView::PressButton(int index) {
    if (index < 0 || index >= ButtonCount() || !IsVisible()) return;
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) d->ClickedButtonAtIndex(*this, index);
    DismissWithClickedButtonIndex(index, true);
}

// The base gets no button titles, so the buttons are added here in sheet order: with a destructive
// title, two others and a cancel title, the destructive index is 0 and the cancel index 3.
ActionSheet::ActionSheet(std::string title, std::weak_ptr<AlertViewDelegate> delegate,
                         std::string cancelTitle, std::string destructiveTitle,
                         std::vector<std::string> otherTitles)
    : AlertView(std::move(title), "", std::move(delegate), "", {}) {
    SetSheet(true);
    if (!destructiveTitle.empty()) destructive_ = AddButton(std::move(destructiveTitle));
    for (auto& t : otherTitles) AddButton(std::move(t));
    if (!cancelTitle.empty()) SetCancelButtonIndex(AddButton(std::move(cancelTitle)));
}

Rect AlertView::Frame() const {
    if (sheet_) {
        // A column along the bottom edge: the title, then one row per button.
        double h = title_.empty() ? 0 : MeasureText(title_, Font::System(13), kScreenWidth - 32).height + 28;
        h += ButtonCount() * kButtonHeight;
        return {8, kScreenHeight - 8 - h, kScreenWidth - 16, h};
    }
    // Two buttons, a title measured 20 points high and no message or field give 20 + 24 + 20 + 44
    // = 108 points.
    const double inner = kAlertWidth - 32;
    double h = 20;
    if (!title_.empty()) h += MeasureText(title_, Font::Bold(17), inner).height + 4;
    if (!message_.empty()) h += MeasureText(message_, Font::System(13), inner).height;
    h += 20;
    if (HasTextField()) h += kFieldRow;  // the field between the message and the buttons
    const int n = ButtonCount();
    // Two buttons share one row; any other count takes a row each, so 3 buttons add 132 points and
    // none add 0.
    h += (n == 2 ? 1 : n) * kButtonHeight;
    return {(kScreenWidth - kAlertWidth) / 2, (kScreenHeight - h) / 2, kAlertWidth, h};
}

std::vector<Rect> AlertView::ButtonFrames() const {
    Rect f = Frame();
    const int n = ButtonCount();
    std::vector<Rect> out;
    if (sheet_) {
        // Rows are counted up from the bottom edge: of 3 buttons, button 0 starts 132 points above
        // it and button 2 starts 44 above.
        for (int i = 0; i < n; i++)
            out.push_back({f.x, f.MaxY() - (n - i) * kButtonHeight, f.width, kButtonHeight});
        return out;
    }
    if (n == 2) {
        double y = f.MaxY() - kButtonHeight;
        out.push_back({f.x, y, kAlertWidth / 2, kButtonHeight});
        out.push_back({f.x + kAlertWidth / 2, y, kAlertWidth / 2, kButtonHeight});
        return out;
    }
    for (int i = 0; i < n; i++)
        out.push_back({f.x, f.MaxY() - (n - i) * kButtonHeight, kAlertWidth, kButtonHeight});
    return out;
}

namespace {
PValue RectValue(const Rect& r) {
    return PValue(PValue::Array{r.x, r.y, r.width, r.height});
}
}  // namespace

PValue AlertView::Describe() const {
    PValue::Array buttons;
    auto frames = ButtonFrames();
    for (int i = 0; i < ButtonCount(); i++)
        buttons.push_back(PValue(PValue::Dict{{"index", i},
                                              {"title", buttons_[static_cast<size_t>(i)]},
                                              {"cancel", i == cancelIndex_},
                                              {"frame", RectValue(frames[static_cast<size_t>(i)])}}));
    PValue::Dict d{{"id", static_cast<int64_t>(id_)},
                   {"style", std::string(sheet_ ? "sheet" : "alert")},
                   {"tag", tag_},
                   {"title", title_},
                   {"message", message_},
                   {"frame", RectValue(Frame())},
                   {"buttons", std::move(buttons)}};
    if (style_ == AlertViewStyle::SecureTextInput)
        d["field"] =
            PValue(PValue::Dict{{"secure", true}, {"length", static_cast<int64_t>(CharCount(fieldText_))}});
    if (style_ == AlertViewStyle::PlainTextInput)
        d["field"] = PValue(PValue::Dict{{"secure", false}, {"text", fieldText_}});
    return PValue(std::move(d));
}

// Returns a copy, so a caller can walk it while alerts are shown or dismissed.
std::vector<std::shared_ptr<AlertView>> VisibleAlerts() {
    return Stack();
}

std::shared_ptr<AlertView> TopAlert() {
    auto& s = Stack();
    return s.empty() ? nullptr : s.back();
}

// ---- progress indicator ----

ProgressHud& ProgressHud::Shared() {
    return context::Hud();
}

void ProgressHud::Show(const std::string& status, HudMask mask) {
    // A new generation keeps the pending timer of an earlier notice from dismissing this display.
    generation_++;
    visible_ = true;
    mask_ = mask;
    kind_ = HudKind::Progress;
    status_ = status;
}

// 10 characters come to 1100 ms and are raised to 1500; 20 characters give 1700.
int64_t ProgressHud::DisplayMs(const std::string& status) {
    return std::max<int64_t>(1500, 500 + 60 * static_cast<int64_t>(CharCount(status)));
}

void ProgressHud::ShowTimed(HudKind kind, const std::string& status, int64_t ms) {
    const uint64_t gen = ++generation_;
    visible_ = true;
    mask_ = HudMask::None;
    kind_ = kind;
    status_ = status;
    // The 17th notice pushes out the first but is still numbered 17, since noticesShown_ never
    // goes back.
    if (notices_.size() == kNoticesKept) notices_.erase(notices_.begin());
    notices_.push_back({++noticesShown_, kind, status});
    RunLoop::Main().PostDelayed(ms < 0 ? DisplayMs(status) : ms, [gen] {
        // The timer can outlive the context, so the indicator is looked up again only once the
        // context is known to exist.
        if (!context::Exists()) return;
        ProgressHud& h = ProgressHud::Shared();
        // If this notice had generation 5 and a later Show made it 6, the numbers differ and the
        // newer display stays up.
        if (h.generation_ == gen) h.Dismiss();
    });
}

void ProgressHud::ShowError(const std::string& status, int64_t ms) {
    ShowTimed(HudKind::Error, status, ms);
}
void ProgressHud::ShowSuccess(const std::string& status, int64_t ms) {
    ShowTimed(HudKind::Success, status, ms);
}

void ProgressHud::Dismiss() {
    generation_++;
    visible_ = false;
    status_.clear();
    mask_ = HudMask::None;
    kind_ = HudKind::Progress;
}

namespace {
const char* KindName(HudKind k) {
    return k == HudKind::Error ? "error" : k == HudKind::Success ? "success" : "progress";
}
}  // namespace

PValue ProgressHud::Describe() const {
    if (!visible_) return PValue();
    const char* mask = mask_ == HudMask::Clear ? "clear" : mask_ == HudMask::Black ? "black" : "none";
    PValue::Dict d{{"status", status_}, {"mask", mask}, {"kind", KindName(kind_)}};
    if (transform_.b != 0 || transform_.c != 0 || transform_.a != 1 || transform_.d != 1)
        d["transform"] = PValue(PValue::Array{transform_.a, transform_.b, transform_.c, transform_.d});
    return PValue(std::move(d));
}

PValue ProgressHud::DescribeNotices() const {
    PValue::Array list;
    // Notices are listed even while the indicator is hidden; the running number tells two with the
    // same text apart.
    for (const Notice& n : notices_)
        list.push_back(PValue(PValue::Dict{
            {"n", static_cast<int64_t>(n.n)}, {"kind", KindName(n.kind)}, {"status", n.status}}));
    return PValue(std::move(list));
}

}  // namespace platform
