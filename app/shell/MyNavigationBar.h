// The custom top bar most screens build for themselves instead of the
// platform's navigation bar: a background picture, a title and a left and a
// right button. The owning screen sets the four views, adds the bar and
// calls showMyNavBar. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Controllers.h"
#include "platform/Views.h"

class MyNavigationBar : public platform::View {
public:
    explicit MyNavigationBar(platform::Rect frame) : View(frame) {}
    const char* Kind() const override { return "MyNavigationBar"; }

    // The views the owning screen sets before showMyNavBar (any may stay
    // null): the background picture, the title, the left and the right
    // button.
    const std::shared_ptr<platform::ImageView>& Picture() const { return imgView; }
    void SetPicture(std::shared_ptr<platform::ImageView> v) { imgView = std::move(v); }
    const std::shared_ptr<platform::Label>& TitleLabel() const { return titleLabel; }
    void SetTitleLabel(std::shared_ptr<platform::Label> v) { titleLabel = std::move(v); }
    const std::shared_ptr<platform::Button>& LeftButton() const { return btnLeft; }
    void SetLeftButton(std::shared_ptr<platform::Button> v) { btnLeft = std::move(v); }
    const std::shared_ptr<platform::Button>& RightButton() const { return btnRight; }
    void SetRightButton(std::shared_ptr<platform::Button> v) { btnRight = std::move(v); }

    // Sets ifShow and asks for a redraw.
    void showMyNavBar();
    // While shown: removes the views added last time, then adds the
    // picture, the title, the left and the right button that are set, in
    // that order (the picture lowest).
    void DrawRect(platform::Rect) override;

private:
    friend class NavigationBarProbe;

    std::shared_ptr<platform::ImageView> imgView;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Button> btnLeft;
    std::shared_ptr<platform::Button> btnRight;
    // The views the bar added at its last drawing.
    std::vector<std::shared_ptr<platform::View>> arrayRubbish;
    // The bar draws its views only from showMyNavBar on.
    bool ifShow = false;
};

// The platform's navigation bar placed for the system version.
struct JudgeSystemVersion {
    // A bar with |frame| from system version 7 on; below it x 0 and y 20
    // points higher.
    static std::shared_ptr<platform::NavigationBar> createByJudgeSystemVersionWithIOS7(platform::Rect frame);
    // The frame such a bar gets on system |version| (e.g. "6.1", "9.0").
    static platform::Rect FrameForSystemVersion(platform::Rect frame, const std::string& version);
};

// The white top bar of the small screens built on the platform's navigation
// bar: a bar as above 40 points high under the status bar, |background|
// (when not empty) under the black back arrow, then an item with |title|
// centred in a 180-point label and an 80-point clear back button on the
// left that calls |back| while |owner| lives.
std::shared_ptr<platform::NavigationBar> MakeBackAndTitleBar(std::weak_ptr<void> owner,
                                                             const std::string& title,
                                                             std::function<void()> back,
                                                             const std::string& background = "");
