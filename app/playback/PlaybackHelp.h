// PlaybackHelp: the guide's button of the sports camera's playback screen,
// under the top bar on the right: one picture until the guide was opened
// once, another after ("ifread" is "no" in the user defaults from then on).
// Either opens the guide's pages. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/Controllers.h"
#include "platform/Views.h"

class PlaybackHelp {
public:
    // Builds the two buttons at |x|, |y| in |parent|; a tap, while |owner|
    // lives, marks the guide read and hands its screen to |present|.
    void Build(std::weak_ptr<void> owner, platform::View& parent, double x, double y,
               std::function<void(std::shared_ptr<platform::ViewController>)> present);

    const platform::Button& Unread() const { return *unread_; }
    const platform::Button& Read() const { return *read_; }

private:
    void Open();

    std::shared_ptr<platform::Button> unread_, read_;
    std::function<void(std::shared_ptr<platform::ViewController>)> present_;
};
