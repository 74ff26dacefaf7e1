// The parts both day playback screens (RemoteVC, RemoteViewController) build
// the same way around their DayPlayback: the screen's view, which hands raw
// touches to the ruler drag, the video with its centred picture, activity
// and disconnected label, its turning with the device, and the calendar
// that chooses a day. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/channel/PlayerTurn.h"
#include "app/playback/DisplayView.h"
#include "platform/Controllers.h"
#include "platform/Views.h"

// The screen's view: raw touches go to |drag| (a RulerDrag or a
// TickedRulerDrag of the screen that owns this view); a drag the platform
// took away (an alert came up) seeks nowhere.
template <class Drag>
class DayPlaybackView : public platform::View {
public:
    DayPlaybackView(platform::Rect frame, Drag& drag) : View(frame), drag_(drag) {}
    bool TouchesBegan(platform::Point w) override { return drag_.Began(ConvertFromWindow(w)); }
    void TouchesMoved(platform::Point w) override { drag_.Moved(ConvertFromWindow(w)); }
    void TouchesEnded(platform::Point) override { drag_.Ended(); }
    void TouchesCancelled(platform::Point) override { drag_.Cancelled(); }

private:
    Drag& drag_;  // the owning screen's
};

namespace DayPlaybackParts {

// The video at |frame|: black, a blue border of one point; its picture
// (|pictureSize| when given), activity and hidden disconnected label in the
// centre.
std::shared_ptr<DisplayView> MakeVideo(platform::Rect frame, std::optional<platform::Size> pictureSize = {});
// Centres the video's picture, activity and disconnected label in a video
// of |width| x |height|.
void CentreParts(DisplayView& video, double width, double height);
// The turned video of |width| x |height|: its parts centred and the
// full-screen tool bar low in it.
void LayOutTurned(DisplayView& video, platform::View& fullScreenTools, double width, double height);
// Has |turn| turn |video| (upright where it is now) over the screen's
// |view| with the device: over |longSide| points in |seconds|, the busy
// display turning too, a tap showing the full-screen tools, laid out by
// LayOutTurned.
void AttachTurn(PlayerTurn& turn, std::weak_ptr<void> owner, std::shared_ptr<platform::View> view,
                const std::shared_ptr<DisplayView>& video, platform::View& fullScreenTools, double longSide,
                double seconds);
// Presents over |screen| (which takes the chosen day as the calendar's
// delegate) the calendar of |cloudType|; |needPlay| hears, while the screen
// lives, whether it plays again.
void PresentCalendar(platform::ViewController& screen, int cloudType, std::function<void(bool)> needPlay);

}  // namespace DayPlaybackParts
