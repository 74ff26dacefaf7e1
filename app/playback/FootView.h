// The pull views of a picture table: the pull-up footer (FootView), which
// asks for more pictures when the table is pulled up far enough, and the
// pull-down header (RefreshHeadView), which asks for newer ones. Each
// follows the drag, decides by its own threshold at the end of the drag,
// asks its delegate whether a load already runs, and shows its loading
// state (with the inset it would give the table) until told the load has
// finished. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/TableView.h"
#include "platform/Views.h"

class FootView;
class RefreshHeadView;

class FootViewDelegate {
public:
    virtual ~FootViewDelegate() = default;
    virtual void egoRefreshTableFootDidTriggerRefresh(FootView& view) = 0;
    virtual bool egoRefreshTableFootDataSourceIsLoading(FootView& view) = 0;
    virtual std::string egoRefreshTableFootDataSourceLastUpdated(FootView&) { return ""; }
};

class RefreshHeadDelegate {
public:
    virtual ~RefreshHeadDelegate() = default;
    virtual void egoRefreshTableHeaderDidTriggerRefresh(RefreshHeadView& view) = 0;
    virtual bool egoRefreshTableHeaderDataSourceIsLoading(RefreshHeadView& view) = 0;
    virtual std::string egoRefreshTableHeaderDataSourceLastUpdated(RefreshHeadView&) { return ""; }
};

enum class PullState { Normal, Pulling, Loading };

class FootView : public platform::View {
public:
    static constexpr double kTriggerOffset = 65;
    static constexpr double kLoadingInset = 60;

    explicit FootView(platform::Rect frame = {});
    const char* Kind() const override { return "FootView"; }
    void setDelegate(std::weak_ptr<FootViewDelegate> d) { delegate_ = std::move(d); }

    void egoRefreshScrollViewDidScroll(platform::TableView& t);
    // Triggers when the delegate is not loading and the vertical offset is
    // at least kTriggerOffset.
    void egoRefreshScrollViewDidEndDragging(platform::TableView& t);
    void egoRefreshScrollViewDataSourceDidFinishedLoading(platform::TableView& t);

    PullState State() const { return state_; }
    double TopInset() const { return inset_; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    void SetState(PullState s);
    std::weak_ptr<FootViewDelegate> delegate_;
    PullState state_ = PullState::Normal;
    double inset_ = 0;
    std::shared_ptr<platform::Label> status_;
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
