/*
 * Builds and places the pieces the day playback screens have in common. CentreParts does the
 * centring both when the video is made and each time it is turned, through the layout callback
 * that AttachTurn gives to PlayerTurn. PresentCalendar connects a screen to DayChooser's calendar.
 */
#include "app/playback/DayPlaybackView.h"

#include "app/files/CalendarViewController.h"
#include "app/playback/DayChooser.h"

using namespace platform;

namespace DayPlaybackParts {

std::shared_ptr<DisplayView> MakeVideo(Rect frame, std::optional<Size> pictureSize) {
    auto video = DisplayView::initWithFrame(frame);
    video->SetBackgroundColor(Color::Black());
    video->SetBorderWidth(1);
    video->SetBorderColor(Color::RGB(20, 193, 251));
    if (pictureSize) video->Placeholder()->SetBoundsSize(*pictureSize);
    CentreParts(*video, frame.width, frame.height);
    video->ReconnectLabel()->SetHidden(true);
    return video;
}

void CentreParts(DisplayView& video, double width, double height) {
    const Point c{width / 2, height / 2};
    video.Placeholder()->SetCenter(c);
    video.Spinner()->SetCenter(c);
    video.ReconnectLabel()->SetCenter(c);
}

void LayOutTurned(DisplayView& video, View& fullScreenTools, double width, double height) {
    CentreParts(video, width, height);
    // The bar is 300 by 70 points, centred across, and ends 10 points above the lower edge.
    fullScreenTools.SetFrame({(width - 300) / 2, height - 80, 300, 70});
}

void AttachTurn(PlayerTurn& turn, std::weak_ptr<void> owner, std::shared_ptr<View> view,
                const std::shared_ptr<DisplayView>& video, View& fullScreenTools, double longSide,
                double seconds) {
    PlayerTurn::Look look;
    // The upright frame is taken at this moment, so the video must already be in its portrait
    // place.
    look.portrait = video->Frame();
    look.longSide = longSide;
    look.seconds = seconds;
    look.hudTurns = true;
    look.tapShowsTools = true;
    DisplayView* shown = video.get();  // lives with the screen, as |turn| does
    // |fullScreenTools| is captured by reference and must outlive the callback.
    look.laidOut = [shown, &fullScreenTools](double width, double height) {
        LayOutTurned(*shown, fullScreenTools, width, height);
    };
    turn.Attach(std::move(owner), std::move(view), video, fullScreenTools, std::move(look));
}

void PresentCalendar(ViewController& screen, int cloudType, std::function<void(bool)> needPlay) {
    screen.PresentViewController(
        DayChooser::Calendar(screen.weak_from_this(),
                             std::dynamic_pointer_cast<CalenderControllerDelegate>(screen.shared_from_this()),
                             cloudType, std::move(needPlay)),
        true);
}

}  // namespace DayPlaybackParts
