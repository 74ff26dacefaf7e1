/*
 * Runs the life of view controllers: loading views on first use, telling controllers when they
 * appear and disappear, presenting one over another, and keeping a stack of them under a
 * navigation bar. Each transition works in two steps: BeginAppearance calls and the change of the
 * view tree happen at once, while the matching EndAppearance calls are posted to the main run loop
 * through AfterTransition. Controllers own their children and the one they present through shared
 * pointers; the links back to parent and presenter are raw and must be cleared whenever the owning
 * link goes. The navigation controller uses its child list as the stack, so push and pop change
 * that list first and then let Show bring views and bar into line with it.
 */
#include "platform/Controllers.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/RunLoop.h"

namespace platform {

namespace {
// The controller whose view is a subview of the window: the top of the
// parent chain.
ViewController* TopParent(ViewController* vc) {
    while (vc->ParentViewController()) vc = vc->ParentViewController();
    return vc;
}

// Copies the title, so a later SetTitle does not reach an item already in the bar.
std::shared_ptr<NavigationItem> TitleItem(const std::string& title) {
    auto i = std::make_shared<NavigationItem>();
    i->title = title;
    return i;
}

// Posts even when not animated, with a delay of 0, so the Did calls and completions do not run
// inside the call that started the transition.
void AfterTransition(bool animated, std::function<void()> fn) {
    RunLoop::Main().PostDelayed(animated ? kTransitionMs : 0, std::move(fn));
}
}  // namespace

// Others may still hold the presented controller or the children, so their raw pointers to this
// one are cleared.
ViewController::~ViewController() {
    if (presented_) presented_->presenting_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
}

std::shared_ptr<View> ViewController::GetView() {
    if (!view_) {
        LoadView();
        // Covers a LoadView override that set no view. An override that calls GetView itself must
        // call SetView first, or it would recurse.
        if (!view_) view_ = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
        ViewDidLoad();
    }
    return view_;
}

void ViewController::LoadView() {
    view_ = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
}

void ViewController::BeginAppearance(bool appearing, bool animated) {
    // Recorded before the Will call, so a push made from within it already finds this controller
    // appearing.
    pendingAppearance_ = appearing ? 1 : -1;
    pendingAnimated_ = animated;
    if (appearing)
        ViewWillAppear(animated);
    else
        ViewWillDisappear(animated);
    if (!view_) return;
    // Iterates a copy because the calls may add or remove children. A child whose view is not
    // loaded or not below this view, such as one lower in a navigation stack, is skipped.
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_))
        if (c->view_ && c->view_->IsDescendantOf(view_.get())) c->BeginAppearance(appearing, animated);
}

void ViewController::EndAppearance() {
    // Overlapping transitions post two ends, but only the first one acts. If a 350 ms presentation
    // is dismissed unanimated after 100 ms, the pending value goes from 1 to -1, the dismissal's
    // end reports ViewDidDisappear, and the presentation's end at 350 ms finds 0.
    if (pendingAppearance_ == 0) return;
    const bool appearing = pendingAppearance_ == 1;
    pendingAppearance_ = 0;
    appeared_ = appearing;
    if (appearing)
        ViewDidAppear(pendingAnimated_);
    else
        ViewDidDisappear(pendingAnimated_);
    // Chosen by pending state rather than by the view tree, since a child's view may have moved
    // since BeginAppearance.
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_))
        if (c->pendingAppearance_ != 0) c->EndAppearance();
}

bool ViewController::PresentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    // The newcomer must be free of any presenter, parent or presented controller of its own, so
    // presentations form a simple chain.
    if (!vc || vc.get() == this || presented_ || vc->presenting_ || vc->parent_ || vc->presented_)
        return false;
    Window* w = GetView()->GetWindow();
    if (!w) return false;
    // The presented view covers the whole window, so the outermost parent gets the calls and
    // forwards them to its shown children.
    ViewController* covered = TopParent(this);
    auto keepCovered = covered->shared_from_this();
    // Linked before GetView, so the new controller's ViewDidLoad can already see its presenter.
    presented_ = vc;
    vc->presenting_ = this;
    auto pv = vc->GetView();
    pv->SetFrame(w->Bounds());
    covered->BeginAppearance(false, animated);
    w->AddSubview(pv);
    vc->BeginAppearance(true, animated);
    // A controller that was dismissed again while appearing (a screen that
    // closes itself at once) covers nothing: its dismissal is complete.
    if (presented_ == vc)
        for (auto& s : w->Subviews())
            if (s != pv && !s->Covered()) {
                // Only views not yet covered are recorded. If A covers the root view and then B
                // covers A's, B records A's view alone, and dismissing B leaves the root covered.
                s->SetCovered(true);
                vc->coveredByMe_.push_back(s);
            }
    // The captured pointers keep both controllers alive until their Did calls have run.
    AfterTransition(animated, [keepCovered, vc, completion = std::move(completion)] {
        keepCovered->EndAppearance();
        vc->EndAppearance();
        if (completion) completion();
    });
    return true;
}

void ViewController::DismissViewController(bool animated, std::function<void()> completion) {
    if (!presented_) {
        // Passes the request to the presenter, whose presented controller is this one. With
        // neither link set, nothing happens and the completion does not run.
        if (presenting_) presenting_->DismissViewController(animated, std::move(completion));
        return;
    }
    auto self = shared_from_this();
    std::vector<std::shared_ptr<ViewController>> chain;
    // Runs from the lowest presented controller to the topmost, and owns them all while the links
    // between them are cut below.
    for (auto p = presented_; p; p = p->presented_) chain.push_back(p);
    auto top = chain.back();
    ViewController* uncovered = TopParent(this);
    auto keepUncovered = uncovered->shared_from_this();
    // Only the topmost was on show; those beneath it got their disappearance calls when they were
    // covered.
    top->BeginAppearance(false, animated);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->view_) (*it)->view_->RemoveFromSuperview();
        (*it)->presenting_ = nullptr;
        (*it)->presented_.reset();
    }
    // Cleared before the appearance calls below, so ViewWillAppear may present something new.
    presented_.reset();
    // What each dismissed controller covered is shown again.
    for (auto& c : chain) {
        for (auto& wv : c->coveredByMe_)
            if (auto v = wv.lock()) v->SetCovered(false);
        c->coveredByMe_.clear();
    }
    uncovered->BeginAppearance(true, animated);
    AfterTransition(animated, [chain, top, keepUncovered, completion = std::move(completion)] {
        top->EndAppearance();
        keepUncovered->EndAppearance();
        if (completion) completion();
    });
}

void ViewController::AddChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    for (ViewController* p = this; p; p = p->parent_)
        if (p == child.get()) return;  // no cycles
    // The by-value parameter keeps the child alive while its former parent lets go. Neither its
    // view nor its appearance is touched here.
    child->RemoveFromParentViewController();
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::RemoveFromParentViewController() {
    if (!parent_) return;
    // The erase may drop the last other reference, and parent_ is still written afterwards.
    auto self = shared_from_this();
    auto& c = parent_->children_;
    c.erase(std::remove_if(c.begin(), c.end(), [&](auto& p) { return p.get() == this; }), c.end());
    parent_ = nullptr;
}

NavigationController* ViewController::GetNavigationController() const {
    // Starts at the parent, so a navigation controller gets the one around it, not itself.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    return nullptr;
}

// ---- navigation bar ----

void NavigationBar::PushItem(std::shared_ptr<NavigationItem> item) {
    if (!item) return;
    items_.push_back(std::move(item));
    Rebuild();
}

void NavigationBar::PopItem() {
    if (items_.empty()) return;
    items_.pop_back();
    Rebuild();
}

void NavigationBar::SetItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    items_ = std::move(items);
    Rebuild();
}

void NavigationBar::Rebuild() {
    // Goes by shown_, because the item that supplied these views may already have left the list.
    for (auto& v : shown_) v->RemoveFromSuperview();
    shown_.clear();
    auto top = TopItem();
    if (top) {
        std::shared_ptr<View> title = top->titleView;
        // A custom title view wins over the text, and an empty title gets no label.
        if (!title && !top->title.empty()) {
            auto l = std::make_shared<Label>(Rect{0, 0, 0, 0}, top->title);
            l->SetFont(Font::Bold(17));
            l->SetAlignment(TextAlignment::Center);
            l->SizeToFit();
            title = l;
        }
        for (auto& v : {top->leftView, title, top->rightView})
            if (v) {
                AddSubview(v);
                shown_.push_back(v);
            }
    }
    LayoutSubviews();
}

void NavigationBar::LayoutSubviews() {
    auto top = TopItem();
    if (!top) return;
    const Rect b = Bounds();
    // Keeps each view's size and centres it vertically: in a bar 44 high, a view 30 high gets y =
    // 7.
    auto place = [&](const std::shared_ptr<View>& v, double x) {
        Rect f = v->Frame();
        v->SetFrame({x, (b.height - f.height) / 2, f.width, f.height});
    };
    if (top->leftView) place(top->leftView, 8);
    if (top->rightView) place(top->rightView, b.width - 8 - top->rightView->Frame().width);
    // Whatever is neither the left nor the right view is the title, centred on the whole bar
    // whatever the side views' widths.
    for (auto& v : shown_)
        if (v != top->leftView && v != top->rightView) place(v, (b.width - v->Frame().width) / 2);
}

void NavigationBar::Describe(PValue::Dict& d) const {
    if (auto t = TopItem()) d["title"] = t->title;
    d["barTint"] = barTint_.Hex();
}

// ---- navigation controller ----

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) AddChildViewController(std::move(root));
}

std::shared_ptr<ViewController> NavigationController::TopViewController() const {
    return ChildViewControllers().empty() ? nullptr : ChildViewControllers().back();
}

void NavigationController::LoadView() {
    // Must come first: the GetView calls below would otherwise load again.
    SetView(std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight}));
    bar_ = std::make_shared<NavigationBar>(Rect{0, kStatusBarHeight, kScreenWidth, 44});
    bar_->SetHidden(barHidden_);
    if (auto top = TopViewController()) {
        auto tv = top->GetView();
        tv->SetFrame({0, 0, kScreenWidth, kScreenHeight});
        GetView()->AddSubview(tv);
    }
    GetView()->AddSubview(bar_);
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : ChildViewControllers()) items.push_back(TitleItem(c->Title()));
    bar_->SetItems(items);
}

// Before the view is loaded only the flag changes, and LoadView applies it to the new bar.
void NavigationController::SetNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->SetHidden(hidden);
}

void NavigationController::Show(const std::shared_ptr<ViewController>& from,
                                const std::shared_ptr<ViewController>& to, bool animated) {
    // Nothing to move yet; LoadView will build from the child list, which the callers have already
    // changed.
    if (!IsViewLoaded()) return;
    const bool visible = IsAppeared() || pendingAppearance_ == 1;
    if (visible && from) from->BeginAppearance(false, animated);
    if (from && from->IsViewLoaded()) from->GetView()->RemoveFromSuperview();
    if (to) {
        auto tv = to->GetView();
        tv->SetFrame(GetView()->Bounds());
        // Index 0 keeps the view behind the bar.
        GetView()->InsertSubview(tv, 0);
        if (visible) to->BeginAppearance(true, animated);
    }
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : ChildViewControllers()) items.push_back(TitleItem(c->Title()));
    if (bar_) bar_->SetItems(items);
    if (visible)
        AfterTransition(animated, [from, to] {
            if (from) from->EndAppearance();
            if (to) to->EndAppearance();
        });
}

void NavigationController::PushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc || vc->ParentViewController() || vc->PresentingViewController()) return;
    // Read before the child is added, which makes the new controller the top.
    auto from = TopViewController();
    AddChildViewController(vc);
    Show(from, vc, animated);
}

std::shared_ptr<ViewController> NavigationController::PopViewController(bool animated) {
    if (ChildViewControllers().size() <= 1) return nullptr;
    auto from = TopViewController();
    // Once removed, it is no longer reached through the parent's forwarding, so Show calls it
    // directly.
    from->RemoveFromParentViewController();
    Show(from, TopViewController(), animated);
    return from;
}

void NavigationController::PopToRootViewController(bool animated) {
    if (ChildViewControllers().size() <= 1) return;
    auto from = TopViewController();
    while (ChildViewControllers().size() > 1) ChildViewControllers().back()->RemoveFromParentViewController();
    // With a stack of A, B, C, only C disappears and A appears; B gets no calls.
    Show(from, TopViewController(), animated);
}

}  // namespace platform
