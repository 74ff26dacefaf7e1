// The sports camera's playback screen: one day of the camera's recordings
// played by time into a DisplayView, with a tool bar and a full-screen tool
// bar (PlaybackToolBar), a strip of the day's record files (RemoteFileStrip)
// and a time ruler of the day under a fixed needle (DayPlayback). The day
// search by time (the camera's minute map) runs 0.5 s after loading; its
// answer fills 1440 minute entries, places the needle on the latest recorded
// minute, starts the file search and plays the whole day 2 s later. Dragging
// the ruler low on the screen pauses, and one seek follows 1 to 1.5 s after
// the last touch ends. The file under the needle can be locked (FileLock).
//
// Player handles 0 (none yet) and -1 (stopped) both mean no player: nothing
// is sent to them and the shown state stays. Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "app/channel/PlayerTurn.h"
#include "app/files/CalendarViewController.h"
#include "app/playback/AppActivity.h"
#include "app/playback/DayChooser.h"
#include "app/playback/DayPlayback.h"
#include "app/playback/DisplayView.h"
#include "app/playback/FileLock.h"
#include "app/playback/PlaybackHelp.h"
#include "app/playback/PlaybackNavBar.h"
#include "app/playback/PlaybackRecorder.h"
#include "app/playback/PlaybackSource.h"
#include "app/playback/PlaybackToolBar.h"
#include "app/playback/RemoteFileStrip.h"
#include "app/playback/RemoteVCPlayer.h"
#include "app/playback/RulerDrag.h"
#include "app/shell/BaseViewController.h"
#include "platform/RunLoop.h"

class RemoteVC : public BaseViewController, public KivResultHandler, public CalenderControllerDelegate {
public:
    static constexpr int64_t kFirstSearchMs = 500;
    static constexpr int64_t kFirstPlayMs = 2000;
    static constexpr int64_t kTouchEndCheckMs = RulerDrag::kCheckMs;
    static constexpr int64_t kTouchEndQuietMs = RulerDrag::kQuietMs;
    static constexpr int kDayTimeoutMs = 2000;
    static constexpr double kVideoTop = 64 + 30;

    explicit RemoteVC(const PlaybackSource& source = {});
    ~RemoteVC() override;

    // A record chosen in the record list: its second and "YYYY-MM-DD…" day.
    void dealWithTotalTime(int second, const std::string& dayText);
    void dateCalenderCOntrollerWithYear(int year, int month, int day) override;
    // Where recordings and snapshots are listed.
    static std::string movieFilePath() { return PlaybackRecorder::MovieList(); }
    static std::string pictureFilePath() { return PlaybackRecorder::PictureList(); }

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

private:
    friend class RemoteVCProbe;

    struct PlayState {
        bool ifFirst = true;
        bool ifNeedBackPlay = true;
        bool closed = false;
    };
    struct Views {
        std::shared_ptr<DisplayView> video;
        std::shared_ptr<platform::View> timeArea;
        std::shared_ptr<platform::ImageView> needle;
    };

    // ---- actions ----
    void getDataByTime();
    void search();
    void play();
    void mediaStop();
    void btnPauseClicked();
    void btnDownloadClicked();
    void btnDateClicked();
    void backAction();
    // Device orientation 1 portrait, 3 landscape left, 4 landscape right.
    void orientationChanged(int orientation);
    void dealWithDestTimePaly(int second);
    void MediaSeekToTime(int second);
    void tapAction();

    void BuildNavigationBar();
    void BuildVideoAndTools();
    void createTimeProgress();
    void SendDaySearch();
    void OnDayMap(SWndMsg* msg);
    void OnCloudDay(SWndMsg* msg);
    void OnProgress(SWndMsg* msg);

    PlaybackSource source_;
    DayPlayback day_{Context()};
    PlaybackNavBar nav_;
    DayChooser chooser_{day_, nav_, [this] { search(); }};
    PlaybackToolBar tools_;
    PlayerTurn turn_;
    PlaybackHelp help_;
    RulerDrag drag_{day_};
    AppActivity activity_;
    PlaybackRecorder recorder_{Context(), tools_};
    RemoteVCPlayer player_{tools_, recorder_};
    RemoteFileStrip strip_;
    FileLock lock_;
    PlayState play_;
    Views v_;
};
