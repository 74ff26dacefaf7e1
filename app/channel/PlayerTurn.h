// PlayerTurn: the full-screen turn of a screen's video (the playback screens
// and the live view). Turned to either landscape side, the video leaves the
// screen's view for a grey backdrop over the whole screen, turns a quarter
// its way, stretches to the long side and shows the full-screen tool bar
// inside it; upright again it goes back to its portrait frame in the
// screen's view (or the view that holds it upright), and the backdrop and
// the tool bar hide. Until the first turn, upright changes nothing. The
// screen decides whether a turn applies at all. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/Views.h"

class PlayerTurn {
public:
    struct Look {
        platform::Rect portrait;  // the video's frame upright
        // The view that holds the video upright when not the screen's view
        // (|portrait| is in its coordinates); may be null.
        std::shared_ptr<platform::View> home;
        double longSide = 0;    // the turned video's width (the screen's width is its height)
        double seconds = 0;     // how long the turn animates
        bool hudTurns = false;  // the progress indicator turns along
        // A tap on the backdrop shows or hides the tool bar (first hides it).
        bool tapShowsTools = false;
        // Places the video's inner views for its size (width, height), after
        // each turn; may be empty.
        std::function<void(double, double)> laidOut;
    };

    PlayerTurn() = default;
    ~PlayerTurn();
    PlayerTurn(const PlayerTurn&) = delete;
    PlayerTurn& operator=(const PlayerTurn&) = delete;

    // |screen| holds |video| upright; |tools| is the full-screen tool bar in
    // the video, which outlives this. Backdrop taps count while |owner| lives.
    void Attach(std::weak_ptr<void> owner, std::shared_ptr<platform::View> screen,
                std::shared_ptr<platform::View> video, platform::View& tools, Look look);
    // Device orientation 1 portrait, 3 landscape left, 4 landscape right;
    // others change nothing.
    void Turn(int orientation);

    // Asks for the device's orientation notices: |changed| gets each new
    // orientation while the owner lives, until StopFollowing (the screen
    // follows the device while it shows).
    void FollowDevice(std::function<void(int)> changed);
    void StopFollowing();

    // The last landscape side turned to: 0 none yet, 1 left, 2 right.
    int Side() const { return side_; }
    // Whether the video is turned now.
    bool FullScreen() const { return fullScreen_; }
    // Null until the first turn.
    const platform::View* Backdrop() const { return backdrop_.get(); }

private:
    void TurnTo(int orientation);
    void TurnBack();
    void ToggleTools();

    std::weak_ptr<void> owner_;
    std::shared_ptr<platform::View> screen_, video_, backdrop_;
    platform::View* tools_ = nullptr;
    Look look_;
    int side_ = 0;
    bool fullScreen_ = false;
    bool toolsHidden_ = false;  // a backdrop tap shows the tools next
};
