// PlaybackNavBar: the top bar of a playback screen: the back button on the
// left, the screen's title, and on the right the button that shows the
// played day and opens the calendar. The screen gives the look, the title
// and the two actions. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/MyNavigationBar.h"
#include "platform/Views.h"

class PlaybackNavBar {
public:
    struct Look {
        platform::Rect frame;  // the bar in the screen's view
        std::string backdrop;  // a picture under the bar's own, or none
        double backWidth = 60;
        platform::Rect date;  // the date button in the bar
        platform::Font dateFont = platform::Font::System(18);
        platform::Font titleFont = platform::Font::System(18);
        // The title's and the date's colour; the platform's when unset.
        std::optional<platform::Color> textColor;
    };

    // Builds the bar into |parent|; the actions run while |owner| lives.
    void Build(std::weak_ptr<void> owner, platform::View& parent, const Look& look, const std::string& title,
               std::function<void()> back, std::function<void()> date);
    void SetDateTitle(const std::string& title) { date_->SetTitle(title); }

    const MyNavigationBar& Bar() const { return *bar_; }
    const platform::Button& BackButton() const { return *bar_->LeftButton(); }
    const platform::Button& DateButton() const { return *date_; }

private:
    std::shared_ptr<MyNavigationBar> bar_;
    std::shared_ptr<platform::Button> date_;
};
