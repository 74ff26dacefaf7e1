// SportsFullScreen: the sports camera's live video full screen, and the two
// translucent tool bars over the video. The phone's turn to the right (or
// the full-screen button) lays the video over the whole screen turned by
// -90 degrees with the status bar hidden, the turn to the left by +90;
// portrait puts it back into its frame. The tool bars turn with the video.
// While recording or slow motion runs nothing turns. What it needs of the
// live video comes through the hooks its owner installs. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/channel/OpenGLView.h"
#include "platform/Application.h"
#include "platform/Views.h"

// A 30-point icon of the tool bars centred at x |cx|, and the clear
// 50-point button over it (|tag| 0: none).
std::shared_ptr<platform::ImageView> SportsToolIcon(double cx, const std::string& image);
std::shared_ptr<platform::Button> SportsToolButton(double cx, int tag);

class SportsFullScreen : public std::enable_shared_from_this<SportsFullScreen> {
public:
    static constexpr int kFullScreenButtonTag = 9003;
    // The screen's view in full screen and in portrait (under its bar).
    static constexpr double kFullHeight = platform::kScreenHeight + 20 - platform::kStatusBarHeight;
    static constexpr double kPortraitHeight = kFullHeight - 44;

    struct Hooks {
        // The screen's view: full screen lays the video over it.
        std::function<platform::View&()> screen;
        // The clipped frame that holds the video in portrait.
        std::function<platform::View&()> frame;
        // The video view (null before a start) and whether it has a channel.
        std::function<std::shared_ptr<OpenGLView>()> video;
        std::function<bool()> hasChannel;
        // No video yet: the live stream starts.
        std::function<void()> startVideo;
        // Back in portrait: the video goes back into its frame.
        std::function<void()> videoBack;
        // The buffering indicator turns by |angle|; the zoom learns of the turn.
        std::function<void(double angle)> turnProgress;
        std::function<void()> zoomTurned;
        // Recording or slow motion runs: no turn, no tool bars by tap.
        std::function<bool()> filming;
        // The tool bar is built (the screen's parts add their switches).
        std::function<void(const std::shared_ptr<platform::View>&)> toolBarMade;
        // Full screen ends: the screen's open tip closes.
        std::function<void()> dismissTip;
    };

    SportsFullScreen(Hooks hooks, double videoHeight) : hooks_(std::move(hooks)), videoHeight_(videoHeight) {}

    // The tool bars in the video's frame (built once, with the full-screen
    // button).
    void createToolView();
    void HideToolBars();
    // A tap on the video: both tool bars show or hide.
    void ToggleToolBars();

    void fullscreenbtnclicked();
    // Device orientation 4 turns right, 3 left, 1 goes back; others nothing.
    void orientationChanged(int orientation);
    void shouMainViewPlayRight();
    void showMainViewPlayLeft();
    void backToRealPlayView();
    // The video's turn in radians.
    double setTransform() const;
    bool Turned() const { return turn_.TransformStatus != 0; }
    // Turned full screen (pinches are refused).
    bool Shown() const { return turn_.showStatus; }

private:
    friend class SportsCameraProbe;

    struct TurnState {
        int32_t TransformStatus = 0;  // 0 portrait, 2 turned right, 3 turned left
        int32_t _viewZoomFlag = 0;
        bool isfullscreem = false;
        bool showStatus = false;
    };

    void PlaceToolBarsPortrait();
    void PlaceToolBarsTurned();
    void TurnVideo(OpenGLView& video, const platform::Rect& laid, const platform::Point& center,
                   double angle);
    bool CanTurn(int status) const;

    Hooks hooks_;
    double videoHeight_;
    TurnState turn_;
    bool toolsBuilt_ = false;
    std::shared_ptr<platform::View> tool_, tool2_, backGroundV_;
    std::shared_ptr<platform::ImageView> fullscreenImage_;
    std::shared_ptr<platform::Button> fullscreenBtn_;
};
