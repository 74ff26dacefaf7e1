// The remote playback screen: one day of recordings kept on a device (device
// mode) or in cloud storage (cloud mode), played into a DisplayView, with a
// tool bar, a full-screen tool bar, and below them a time ruler of the day
// whose one-minute slots are coloured by kind (the day, its slots and the
// ruler are a DayPlayback; the tools a PlaybackToolBar).
//
// The first search runs 0.5 s after loading (by file on a device, by day in
// the cloud); its answer becomes 1440 slots, builds the ruler, places the
// cursor and starts playback (2.0 s later on a device, at once in the
// cloud). A dragged ruler seeks 2 s after the finger lifts; the player's
// progress reports move the cursor. Main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/channel/PlayerTurn.h"
#include "app/files/CalendarViewController.h"
#include "app/playback/AppActivity.h"
#include "app/playback/DayChooser.h"
#include "app/playback/DayPlayback.h"
#include "app/playback/DisplayView.h"
#include "app/playback/PlaybackNavBar.h"
#include "app/playback/PlaybackRecorder.h"
#include "app/playback/PlaybackSource.h"
#include "app/playback/PlaybackToolBar.h"
#include "app/playback/RecordingConfirm.h"
#include "app/playback/RemoteViewPlayer.h"
#include "app/playback/RulerLegend.h"
#include "app/playback/TickedRulerDrag.h"
#include "app/shell/BaseViewController.h"
#include "platform/Alerts.h"
#include "platform/RunLoop.h"

class RemoteViewController : public BaseViewController,
                             public KivResultHandler,
                             public CalenderControllerDelegate,
                             public platform::AlertViewDelegate {
public:
    static constexpr int64_t kFirstSearchMs = 500;
    static constexpr int64_t kFirstPlayMs = 2000;
    static constexpr int64_t kSeekCheckMs = TickedRulerDrag::kSeekCheckMs;
    static constexpr int64_t kNoItemsMs = 1500;
    static constexpr int kSearchMax = 2000;
    static constexpr int kFindTimeoutMs = 10000;
    static constexpr int kFindByTimeTimeoutMs = 2000;
    static constexpr int kConfirmPanelTag = RecordingConfirm::kPanelTag;
    static constexpr double kTurnSeconds = 0.5;

    explicit RemoteViewController(const PlaybackSource& source = {});
    ~RemoteViewController() override;

    // A record chosen in the record list: its second and "YYYY-MM-DD…" day.
    void dealWithTotalTime(int second, const std::string& dayText);
    void dateCalenderCOntrollerWithYear(int year, int month, int day) override;
    // Device orientation 1 portrait, 3 landscape left, 4 landscape right.
    void orientationChanged(int orientation);

    // ---- screen ----
    void LoadView() override;
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;
    void ClickedButtonAtIndex(platform::AlertView& alert, int index) override;

private:
    friend class RemoteViewControllerProbe;
    friend class RemoteViewControllerView;

    struct PlayState {
        bool ifFirst = true;
        bool ifNeedBackPlay = true;
        int searchType = 0;  // set to 1 (by file) when the view loads
        bool leaving = false;
    };
    struct Views {
        std::shared_ptr<DisplayView> video;
        std::shared_ptr<platform::View> rulerArea;
    };

    // ---- actions ----
    void getDataByTime();
    void search();
    void play();
    void btnFPauseClicked();
    void btnRecordClicked();
    void btnDownloadClicked();
    void btnDateClicked();
    void backAction();
    void tapAction();
    void suspendExecution();
    void activeExecution();

    void BuildNavigationBar();
    void BuildToolBars();
    void createTimeProgress();
    void placeCursor(bool logKinds);
    void OnFindFile(SWndMsg* msg);
    void OnFindByTime(SWndMsg* msg);
    void OnCloudDay(SWndMsg* msg);
    void OnProgress(SWndMsg* msg);

    PlaybackSource source_;
    std::vector<RecordInfo> fileArray_;
    DayPlayback day_{Context()};
    PlaybackNavBar nav_;
    DayChooser chooser_{day_, nav_, [this] { search(); }};
    PlaybackToolBar tools_;
    PlayerTurn turn_;
    RecordingConfirm confirm_;
    RulerLegend legend_;
    AppActivity activity_;
    TickedRulerDrag drag_{day_};
    PlaybackRecorder recorder_{Context(), tools_};
    RemoteViewPlayer player_{tools_, recorder_};
    PlayState play_;
    Views v_;
};
