/*
 * Implements the two pull views of a table, a footer for loading at the end and a header for
 * refreshing at the top. Each moves between Normal, Pulling and Loading: scroll events switch the
 * first two, the end of a drag past the trigger tells the delegate and enters Loading, and the
 * finished call returns to Normal. The scroll, drag-end and finished calls must be passed in from
 * outside, as nothing here subscribes to the table. The delegates are locked for each use and may
 * be gone.
 */
#include "app/playback/FootView.h"

#include <algorithm>
#include <ctime>

#include "app/shell/common/GUI.h"
#include "platform/Storage.h"

using namespace platform;

namespace {

const char* StateName(PullState s) {
    switch (s) {
        case PullState::Normal:
            return "normal";
        case PullState::Pulling:
            return "pulling";
        case PullState::Loading:
            return "loading";
    }
    // Reached only by a value outside the enumeration.
    return "normal";
}

std::shared_ptr<Label> StatusLabel(View& v) {
    // The width is the view's at this moment; the header does not adjust the label later.
    auto l = std::make_shared<Label>(Rect{0, 10, v.Frame().width, 20});
    l->SetAlignment(TextAlignment::Center);
    l->SetFont(Font::System(13));
    l->SetBackgroundColor(Color::Clear());
    v.AddSubview(l);
    return l;
}

}  // namespace

// ---- footer ----

FootView::FootView(Rect frame) : View(frame) {
    SetBackgroundColor(Color::RGB(226, 231, 237));
    const Color text = Color::RGB(87, 108, 137);
    _statusLabel = std::make_shared<Label>(Rect{0, 8, frame.width, 20});
    _statusLabel->SetFont(Font::Bold(13));
    _lastUpdatedLabel = std::make_shared<Label>(Rect{0, 28, frame.width, 20});
    _lastUpdatedLabel->SetFont(Font::System(12));
    for (auto& l : {_lastUpdatedLabel, _statusLabel}) {
        l->SetTextColor(text);
        l->SetBackgroundColor(Color::Clear());
        l->SetAlignment(TextAlignment::Center);
        AddSubview(l);
    }
    _activityView = std::make_shared<ActivityIndicator>(ActivityStyle::Gray);
    _activityView->SetFrame({25, 18, 20, 20});
    AddSubview(_activityView);
    // Comes last because it writes to both labels and the activity view. No delegate is set yet,
    // so the last-update line starts empty.
    setState(PullState::Normal);
}

// The null checks allow for a call before the labels exist. The activity view keeps its fixed
// place at the left.
void FootView::SetFrame(Rect r) {
    View::SetFrame(r);
    // The labels stretch with the footer's width.
    if (_statusLabel) _statusLabel->SetFrame({0, 8, r.width, 20});
    if (_lastUpdatedLabel) _lastUpdatedLabel->SetFrame({0, 28, r.width, 20});
}

bool FootView::DelegateLoading() {
    auto d = delegate_.lock();
    // Without a delegate the footer counts as not loading.
    return d && d->egoRefreshTableFootDataSourceIsLoading(*this);
}

void FootView::refreshLastUpdatedDate() {
    auto d = delegate_.lock();
    const std::optional<int64_t> when = d ? d->egoRefreshTableFootDataSourceLastUpdated(*this) : std::nullopt;
    // With no time known the line is cleared, while the text stored by an earlier update stays.
    if (!when) {
        _lastUpdatedLabel->SetText("");
        return;
    }
    // The delegate's value is taken as seconds since the epoch and shown in local time, for
    // example 03/05/2024 14:07.
    const time_t secs = static_cast<time_t>(*when);
    struct tm lt {};
    localtime_r(&secs, &lt);
    char date[48];
    strftime(date, sizeof date, "%m/%d/%Y %H:%M", &lt);
    _lastUpdatedLabel->SetText(GUI::GUI_TS("LastTime") + ": " + date);
    UserDefaults& defaults = UserDefaults::Standard();
    // What is stored is the finished line, with its translated caption, not the bare time.
    defaults.SetString(kLastRefreshKey, _lastUpdatedLabel->Text());
    defaults.Synchronize();
}

// Pulling leaves the activity view alone; only Loading starts it and Normal stops it.
void FootView::setState(PullState s) {
    switch (s) {
        case PullState::Pulling:
            _statusLabel->SetText(GUI::GUI_TS("Loosen_to_refresh"));
            break;
        case PullState::Normal:
            _statusLabel->SetText(GUI::GUI_TS("drop-up-to-refresh"));
            _activityView->StopAnimating();
            // Asks the delegate for the time on each return to Normal, while _state still holds
            // the previous state.
            refreshLastUpdatedDate();
            break;
        case PullState::Loading:
            _statusLabel->SetText(GUI::GUI_TS("loading"));
            _activityView->StartAnimating();
            break;
    }
    _state = s;
}

// Keeps the top inset in inset_ as well, so the changes that go through here leave the two in
// step.
void FootView::SetInset(TableView& t, EdgeInsets e) {
    t.SetContentInset(e);
    inset_ = e.top;
}

void FootView::egoRefreshScrollViewDidScroll(TableView& t) {
    const double y = t.ContentOffset().y;
    if (_state == PullState::Loading) {
        t.SetContentInset({0, 0, std::clamp(y, 0.0, kLoadingInset), 0});
        return;
    }
    // Only a finger's drag changes the state; a list that is still coasting does not.
    if (!t.Dragging()) return;
    // Asked once, so both tests below see the same answer.
    const bool loading = DelegateLoading();
    if (_state == PullState::Pulling && y < kTriggerOffset && y < 0 && !loading)
        setState(PullState::Normal);
    else if (_state == PullState::Normal && y > kTriggerOffset && !loading)
        setState(PullState::Pulling);
    if (t.ContentInset().top != 0) SetInset(t, {});
}

void FootView::egoRefreshScrollViewDidEndDragging(TableView& t) {
    // An offset exactly at the trigger counts as past it. The test uses the offset, not the
    // Pulling state.
    if (DelegateLoading() || t.ContentOffset().y < kTriggerOffset) return;
    // The delegate may drop its last reference to the footer during the call, and the lines after
    // it still use the object. The footer must therefore be owned by a shared pointer.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->egoRefreshTableFootDidTriggerRefresh(*this);
    // Set after the delegate was told, so the finished call has to come later than this method;
    // one made inside the delegate's call would be overwritten by Loading. This state is entered
    // even without a delegate.
    setState(PullState::Loading);
    SetInset(t, {kLoadingInset, 0, 0, 0});
}

void FootView::egoRefreshScrollViewDataSourceDidFinishedLoading(TableView& t) {
    SetInset(t, {});
    // Also renews the last-update line through setState.
    setState(PullState::Normal);
}

void FootView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["state"] = StateName(_state);
}

// ---- header ----

RefreshHeadView::RefreshHeadView(Rect frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
    status_ = StatusLabel(*this);
    SetState(PullState::Normal);
}

void RefreshHeadView::SetState(PullState s) {
    state_ = s;
    // Any state other than Loading and Pulling gets the invitation to pull down.
    status_->SetText(GUI::GUI_TS(s == PullState::Loading   ? TS_KEY("Loading...")
                                 : s == PullState::Pulling ? TS_KEY("release_to_refresh")
                                                           : TS_KEY("drop_down_refresh")));
}

void RefreshHeadView::egoRefreshScrollViewDidScroll(TableView& t) {
    // While loading, scrolling must not replace the loading text; only the finished call ends that
    // state.
    if (state_ == PullState::Loading) return;
    // The offset falls as the list is pulled down, so a smaller value means a longer pull. Unlike
    // the footer, this does not ask whether a finger is dragging.
    SetState(t.ContentOffset().y <= kTriggerOffset ? PullState::Pulling : PullState::Normal);
}

void RefreshHeadView::egoRefreshScrollViewDidEndDragging(TableView& t) {
    auto d = delegate_.lock();
    // Without a delegate nobody could load, so the header stays as it is; a load in progress is
    // not started twice.
    if (!d || d->egoRefreshTableHeaderDataSourceIsLoading(*this)) return;
    if (t.ContentOffset().y > kTriggerOffset) return;
    d->egoRefreshTableHeaderDidTriggerRefresh(*this);
    SetState(PullState::Loading);
    // Only recorded: the table's own inset is not changed here, in contrast to the footer.
    inset_ = kLoadingInset;
}

// Needs nothing from the table, since the header never set an inset on it.
void RefreshHeadView::egoRefreshScrollViewDataSourceDidFinishedLoading(TableView&) {
    inset_ = 0;
    SetState(PullState::Normal);
}

void RefreshHeadView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["state"] = StateName(state_);
}
