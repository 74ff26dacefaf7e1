// The per-view progress indicator: a view laid over another view (its
// bounds) with a dark box that shows a spinner, a picture or only text and a
// label. The class methods at the end show short error and success
// messages. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/Views.h"

class HUDIndicator : public platform::View {
public:
    enum class Mode { Indeterminate, CustomView, Text };

    // An indicator over |view|, not yet added or shown.
    static std::shared_ptr<HUDIndicator> Create(platform::View& view);

    const char* Kind() const override { return "HUDIndicator"; }
    Mode GetMode() const { return mode_; }
    void SetMode(Mode m);
    std::string LabelText() const;
    void SetLabelText(const std::string& text);
    // Name of the picture the custom-view mode shows.
    std::string CustomImage() const;
    void SetCustomImage(const std::string& name);
    bool DimBackground() const { return dim_; }
    void SetDimBackground(bool dim);
    bool RemoveFromSuperViewOnHide() const { return removeOnHide_; }
    void SetRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }

    // The stand-in draws no animation: showing and hiding take effect at once.
    void Show(bool animated);
    void Hide(bool animated);
    // Hides after |seconds| unless hidden before.
    void HideAfterDelay(bool animated, double seconds);
    bool Shown() const { return shown_; }

    void Describe(platform::PValue::Dict& d) const override;

    // Adds an indicator to |view| (the key window when null) in custom-view
    // mode with the label |text| and the picture |icon| of the indicator's
    // resource bundle; it hides after 0.7 s and then leaves its superview.
    // Nothing without a view and a key window.
    static void show(const std::string& text, const std::string& icon, platform::View* view);
    static void showError(const std::string& text, platform::View* view);    // "error.png"
    static void showSuccess(const std::string& text, platform::View* view);  // "success.png"
    // Adds an indicator with the label and a dimmed background that leaves
    // its superview when hidden, and returns it; the caller hides it.
    static std::shared_ptr<HUDIndicator> showMessag(const std::string& text, platform::View* view);

    // Folder of the indicator's own pictures in the bundle.
    static constexpr const char* kResourceBundle = "HUDIndicator.bundle";

private:
    explicit HUDIndicator(platform::Rect frame);
    void Build();
    void Arrange();
    Mode mode_ = Mode::Indeterminate;
    bool dim_ = false;
    bool removeOnHide_ = false;
    bool shown_ = false;
    uint64_t hideGeneration_ = 0;
    std::shared_ptr<platform::View> box_;
    std::shared_ptr<platform::ActivityIndicator> spinner_;
    std::shared_ptr<platform::ImageView> picture_;
    std::shared_ptr<platform::Label> label_;
};
