#include "app/playback/FootView.h"

#include "app/shell/common/GUI.h"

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
    return "normal";
}

std::shared_ptr<Label> StatusLabel(View& v) {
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
    SetBackgroundColor(Color::Clear());
    status_ = StatusLabel(*this);
    SetState(PullState::Normal);
}

void FootView::SetState(PullState s) {
    state_ = s;
    status_->SetText(GUI::GUI_TS(s == PullState::Loading   ? TS_KEY("Loading...")
                                 : s == PullState::Pulling ? TS_KEY("release_to_load")
                                                           : TS_KEY("pull_up_to_load")));
}

void FootView::egoRefreshScrollViewDidScroll(TableView& t) {
    if (state_ == PullState::Loading) return;
    SetState(t.ContentOffset().y >= kTriggerOffset ? PullState::Pulling : PullState::Normal);
}

void FootView::egoRefreshScrollViewDidEndDragging(TableView& t) {
    auto d = delegate_.lock();
    if (!d || d->egoRefreshTableFootDataSourceIsLoading(*this)) return;
    if (t.ContentOffset().y < kTriggerOffset) return;
    d->egoRefreshTableFootDidTriggerRefresh(*this);
    SetState(PullState::Loading);
    inset_ = kLoadingInset;
}

void FootView::egoRefreshScrollViewDataSourceDidFinishedLoading(TableView&) {
    inset_ = 0;
    SetState(PullState::Normal);
}

void FootView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["state"] = StateName(state_);
}

// ---- header ----

RefreshHeadView::RefreshHeadView(Rect frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
    status_ = StatusLabel(*this);
    SetState(PullState::Normal);
}

void RefreshHeadView::SetState(PullState s) {
    state_ = s;
    status_->SetText(GUI::GUI_TS(s == PullState::Loading   ? TS_KEY("Loading...")
                                 : s == PullState::Pulling ? TS_KEY("release_to_refresh")
                                                           : TS_KEY("drop_down_refresh")));
}

void RefreshHeadView::egoRefreshScrollViewDidScroll(TableView& t) {
    if (state_ == PullState::Loading) return;
    SetState(t.ContentOffset().y <= kTriggerOffset ? PullState::Pulling : PullState::Normal);
}

void RefreshHeadView::egoRefreshScrollViewDidEndDragging(TableView& t) {
    auto d = delegate_.lock();
    if (!d || d->egoRefreshTableHeaderDataSourceIsLoading(*this)) return;
    if (t.ContentOffset().y > kTriggerOffset) return;
    d->egoRefreshTableHeaderDidTriggerRefresh(*this);
    SetState(PullState::Loading);
    inset_ = kLoadingInset;
}

void RefreshHeadView::egoRefreshScrollViewDataSourceDidFinishedLoading(TableView&) {
    inset_ = 0;
    SetState(PullState::Normal);
}

void RefreshHeadView::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["state"] = StateName(state_);
}
