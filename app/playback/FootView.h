// The pull views of a list table: the pull-up footer (FootView), which asks
// its delegate to load more entries when the list is pulled up far enough
// and the finger lifts, and the pull-down header (RefreshHeadView), which
// asks for newer ones. The screen forwards its table's scroll and
// end-of-drag events and tells the view when its load has ended; the view
// shows its state, the time of the last load and the content inset it
// gives the table while loading. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/TableView.h"
#include "platform/Views.h"

class FootView;
class RefreshHeadView;

class FootViewDelegate {
public:
    virtual ~FootViewDelegate() = default;
    virtual void egoRefreshTableFootDidTriggerRefresh(FootView& view) = 0;
    // A delegate that does not answer counts as not loading.
    virtual bool egoRefreshTableFootDataSourceIsLoading(FootView&) { return false; }
    // The time of the last load in seconds since 1970; none when the
    // delegate does not tell (the footer then shows no time).
    virtual std::optional<int64_t> egoRefreshTableFootDataSourceLastUpdated(FootView&) {
        return std::nullopt;
    }
};

class RefreshHeadDelegate {
public:
    virtual ~RefreshHeadDelegate() = default;
    virtual void egoRefreshTableHeaderDidTriggerRefresh(RefreshHeadView& view) = 0;
    virtual bool egoRefreshTableHeaderDataSourceIsLoading(RefreshHeadView& view) = 0;
    virtual std::string egoRefreshTableHeaderDataSourceLastUpdated(RefreshHeadView&) { return ""; }
};

// The footer's numbers are its own state values.
enum class PullState { Pulling = 0, Normal = 1, Loading = 2 };

class FootView : public platform::View {
public:
    static constexpr double kTriggerOffset = 65;
    static constexpr double kLoadingInset = 60;
    // The user-defaults entry of the last-refresh text, shared with the
    // pull-down header of the list screens.
    static constexpr const char* kLastRefreshKey = "RefreshTableView_LastRefresh";

    explicit FootView(platform::Rect frame = {});
    const char* Kind() const override { return "FootView"; }
    void SetFrame(platform::Rect r) override;
    void setDelegate(std::weak_ptr<FootViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<FootViewDelegate> delegate() const { return delegate_.lock(); }

    // Switches the look and stores the state.
    void setState(PullState s);
    // The last-update label from the delegate's date ("MM/dd/yyyy HH:mm"),
    // also stored under kLastRefreshKey; empty when the delegate tells none.
    void refreshLastUpdatedDate();

    void egoRefreshScrollViewDidScroll(platform::TableView& t);
    // Triggers when the delegate is not loading and the vertical offset is
    // at least kTriggerOffset.
    void egoRefreshScrollViewDidEndDragging(platform::TableView& t);
    void egoRefreshScrollViewDataSourceDidFinishedLoading(platform::TableView& t);

    PullState State() const { return _state; }
    // The top inset the footer last gave the table.
    double TopInset() const { return inset_; }
    const std::shared_ptr<platform::Label>& statusLabel() const { return _statusLabel; }
    const std::shared_ptr<platform::Label>& lastUpdatedLabel() const { return _lastUpdatedLabel; }
    const std::shared_ptr<platform::ActivityIndicator>& activityView() const { return _activityView; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    bool DelegateLoading();
    // The stand-in does not animate: the inset is set at once.
    void SetInset(platform::TableView& t, platform::EdgeInsets e);
    std::weak_ptr<FootViewDelegate> delegate_;
    PullState _state = PullState::Normal;
    double inset_ = 0;
    std::shared_ptr<platform::Label> _statusLabel, _lastUpdatedLabel;
    std::shared_ptr<platform::ActivityIndicator> _activityView;
};

class RefreshHeadView : public platform::View {
public:
    static constexpr double kTriggerOffset = -65;
    static constexpr double kLoadingInset = 60;

    explicit RefreshHeadView(platform::Rect frame = {});
    const char* Kind() const override { return "RefreshHeadView"; }
    void setDelegate(std::weak_ptr<RefreshHeadDelegate> d) { delegate_ = std::move(d); }

    void egoRefreshScrollViewDidScroll(platform::TableView& t);
    // Triggers when the delegate is not loading and the table was pulled
    // down to kTriggerOffset or further.
    void egoRefreshScrollViewDidEndDragging(platform::TableView& t);
    void egoRefreshScrollViewDataSourceDidFinishedLoading(platform::TableView& t);

    PullState State() const { return state_; }
    double TopInset() const { return inset_; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    void SetState(PullState s);
    std::weak_ptr<RefreshHeadDelegate> delegate_;
    PullState state_ = PullState::Normal;
    double inset_ = 0;
    std::shared_ptr<platform::Label> status_;
};
