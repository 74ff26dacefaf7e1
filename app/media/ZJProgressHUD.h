// The editing screens' modal progress overlay: a view over the whole host
// view that takes every touch, with a dark rounded toast in its middle
// holding a turning half-circle, a text and, optionally, a "Cancel" button.
// It pops in and out with short scale animations. Hosts reach it through the
// class operations, which look for overlays among the host view's direct
// subviews. The overlay stays until its host removes it. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Views.h"

class ZJProgressHUDDelegate {
public:
    virtual ~ZJProgressHUDDelegate() = default;
    // The user pressed "Cancel" (always YES).
    virtual void Methodtorealize(bool /*cancel*/) {}
};

// The view that carries the spinner; it records which animation keys turn.
class ZJSpinnerView : public platform::View {
public:
    using View::View;
    const char* Kind() const override { return "ZJSpinner"; }
    void Describe(platform::PValue::Dict& d) const override;

private:
    friend class ZJProgressHUD;
    friend class HudProbe;

    std::vector<std::string> animationKeys;
};

class ZJProgressHUD : public platform::View {
public:
    static constexpr const char* kRotateKey = "KEY_ANIMATION_ROTATE";
    static constexpr const char* kTextKey = "KEY_ANIMATION_TEXT";

    // ---- class operations ----
    static std::shared_ptr<ZJProgressHUD> ShowHuDView(platform::View& view, const std::string& tip,
                                                      bool animated,
                                                      std::weak_ptr<ZJProgressHUDDelegate> delegate);
    static std::shared_ptr<ZJProgressHUD> NoCancleShowHuDView(platform::View& view, const std::string& tip,
                                                              bool animated,
                                                              std::weak_ptr<ZJProgressHUDDelegate> delegate);
    // Hides every overlay among the view's direct subviews; returns them.
    static std::vector<std::shared_ptr<ZJProgressHUD>> DissMissHuDView(platform::View& view, bool animated);
    // Switches every overlay of the view to the no-cancel form with |tip|.
    static void changeView(platform::View& view, const std::string& tip);

    // ---- the overlay ----
    explicit ZJProgressHUD(platform::Rect frame);
    static std::shared_ptr<ZJProgressHUD> initWithView(platform::View& view);
    const char* Kind() const override { return "ZJProgressHUD"; }

    void show(const std::string& tip, bool animated);
    void showNoCancle(const std::string& tip, bool animated);
    void hide(bool animated);
    void hides(const std::string& tip);
    void Action();

    // Every touch on the overlay ends here.
    platform::View* HitTest(platform::Point p) override;
    void Tap(platform::Point) override {}
    bool TouchesBegan(platform::Point) override { return true; }

private:
    friend class HudProbe;

    std::shared_ptr<platform::Button> CancleBut;
    std::shared_ptr<platform::Label> StringLab;
    std::weak_ptr<ZJProgressHUDDelegate> delegate;
    std::shared_ptr<platform::View> toast;
    std::shared_ptr<ZJSpinnerView> rotateView;

    void PopIn();
    platform::Transform Scaled(double s) const;
    double x0_ = 0, y0_ = 0;
};
