// View controllers: lazy view loading, appearance calls, modal
// presentation, children; the navigation controller and the platform's
// navigation bar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Views.h"

namespace platform {

class NavigationController;

// Duration of an animated presentation, push or pop, in milliseconds.
constexpr int64_t kTransitionMs = 350;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use (LoadView, then ViewDidLoad).
    std::shared_ptr<View> GetView();
    bool IsViewLoaded() const { return view_ != nullptr; }
    void SetView(std::shared_ptr<View> v) { view_ = std::move(v); }
    virtual void LoadView();  // a plain view as large as the screen
    virtual void ViewDidLoad() {}
    virtual void ViewWillAppear(bool /*animated*/) {}
    virtual void ViewDidAppear(bool /*animated*/) {}
    virtual void ViewWillDisappear(bool /*animated*/) {}
    virtual void ViewDidDisappear(bool /*animated*/) {}
    bool IsAppeared() const { return appeared_; }

    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }

    // Modal presentation over the whole screen. A controller shows one
    // presented controller at a time and must be in the window; otherwise
    // the call does nothing and returns false. The completion runs after the
    // transition (at the next turn when not animated).
    bool PresentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presented (with everything above it),
    // or, when it presents nothing, this controller itself.
    void DismissViewController(bool animated, std::function<void()> completion = nullptr);
    ViewController* PresentedViewController() const { return presented_.get(); }
    ViewController* PresentingViewController() const { return presenting_; }

    void AddChildViewController(std::shared_ptr<ViewController> child);
    void RemoveFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& ChildViewControllers() const { return children_; }
    ViewController* ParentViewController() const { return parent_; }
    // The nearest navigation controller above this one, or null.
    NavigationController* GetNavigationController() const;

    // Appearance calls, forwarded to the children whose views are shown.
    virtual void BeginAppearance(bool appearing, bool animated);
    virtual void EndAppearance();

private:
    friend class NavigationController;
    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::vector<std::weak_ptr<View>> coveredByMe_;  // window subviews this presentation covers
    bool appeared_ = false;
    int pendingAppearance_ = 0;  // 1 appearing, -1 disappearing, 0 none
    bool pendingAnimated_ = false;
};

struct NavigationItem {
    std::string title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<View> leftView;   // custom view of the left bar item
    std::shared_ptr<View> rightView;  // custom view of the right bar item
};

// The platform's navigation bar: shows its top item's views.
class NavigationBar : public View {
public:
    using View::View;
    const char* Kind() const override { return "NavigationBar"; }
    void PushItem(std::shared_ptr<NavigationItem> item);
    void PopItem();
    void SetItems(std::vector<std::shared_ptr<NavigationItem>> items);
    std::shared_ptr<NavigationItem> TopItem() const { return items_.empty() ? nullptr : items_.back(); }
    Color BarTintColor() const { return barTint_; }
    void SetBarTintColor(Color c) { barTint_ = c; }
    void LayoutSubviews() override;
    void Describe(PValue::Dict& d) const override;

private:
    void Rebuild();
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::vector<std::shared_ptr<View>> shown_;
    Color barTint_ = Color::Gray(0.97);
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root);
    void LoadView() override;
    void PushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> PopViewController(bool animated);
    void PopToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> ViewControllers() const { return ChildViewControllers(); }
    std::shared_ptr<ViewController> TopViewController() const;
    std::shared_ptr<NavigationBar> GetNavigationBar() { return bar_; }
    bool NavigationBarHidden() const { return barHidden_; }
    void SetNavigationBarHidden(bool hidden, bool animated = false);

private:
    void Show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
              bool animated);
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

}  // namespace platform
