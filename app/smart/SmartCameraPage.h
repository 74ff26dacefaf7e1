// SmartCameraPage: the socket panel's camera page: the accessory's live
// picture (asked for a second after the tap), snapshots into the strip,
// MP4 recordings with their counter, full screen in both landscape
// directions following the phone, and the bar that deletes, cancels,
// chooses all and hands the chosen pictures on. It answers the player's
// SDK results the screen passes on. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/DisplayView.h"
#include "app/smart/SmartRecordCounter.h"
#include "app/smart/SmartSnapshotStrip.h"
#include "app/smart/SmartWidgets.h"
#include "platform/RunLoop.h"
#include "sdk/api/KivSDK.h"

class AppContext;

class SmartCameraPage : public std::enable_shared_from_this<SmartCameraPage> {
public:
    // What the page needs of its screen.
    struct Hooks {
        std::function<int()> msgHandle;                        // the screen's SDK handle
        std::function<std::string()> serial;                   // the accessory
        std::function<bool()> shown;                           // the pager rests on this page
        std::function<void()> back, settings;                  // the bar's two buttons
        std::function<void(std::vector<std::string>)> upload;  // the chosen pictures
    };
    // How long after the tap the live picture is asked for.
    static constexpr int64_t kPlayDelayMs = 1000;
    // Counted seconds a recording needs before it may stop.
    static constexpr int kShortestRecording = 4;

    // |context| is the screen's.
    SmartCameraPage(AppContext& context, Hooks hooks);
    ~SmartCameraPage();
    SmartCameraPage(const SmartCameraPage&) = delete;
    SmartCameraPage& operator=(const SmartCameraPage&) = delete;

    // Builds the page at |frame| on |pager| and binds its controls.
    void Build(platform::View& pager, platform::Rect frame, bool zh);

    // The player's answers; false for other ids.
    bool OnPlayerResult(SWndMsg* msg);
    // The screen shows again after a screen it presented: the live picture
    // is started again by hand.
    void ShownAgain();
    // The screen went: a recording is closed, the player stopped, the
    // counter and the idle timer come back.
    void Gone();
    // A screen is presented over the page.
    void WillBeCovered();
    // Stops the player (a start still waiting is not made).
    void StopPlay();

    // ---- reading ----
    int Handle() const { return play_.handle; }
    bool PlayOpen() const { return play_.open; }
    bool Recording() const { return play_.recording; }
    const std::string& RecordPath() const { return play_.recordPath; }
    const SmartRecordCounter& Counter() const { return counter_; }
    const SmartSnapshotStrip& Strip() const { return *strip_; }
    struct Views {
        std::shared_ptr<platform::View> page;
        std::shared_ptr<SHMZNavigationBar> nav;
        std::shared_ptr<DisplayView> display;
        std::shared_ptr<platform::ImageView> holder;  // the picture's place on the page
        std::shared_ptr<platform::Button> play, record;
        std::shared_ptr<platform::View> functions;
        std::shared_ptr<LCKButton> snap, expand, scale;
        std::shared_ptr<platform::View> bottom;
        std::shared_ptr<platform::Button> remove, cancel, chooseAll, upload;
        std::shared_ptr<platform::Label> removeLabel, cancelLabel, chooseAllLabel, uploadLabel;
        std::shared_ptr<platform::View> fullBar;  // the controls in full screen
    };
    const Views& GetViews() const { return v_; }

private:
    struct Play {
        int handle = 0;
        bool preparing = false;  // a start was made and not refused
        bool open = false;       // a picture came
        bool recording = false;
        std::string recordPath;
        std::vector<std::string> snapsAsked;  // snapshot paths not yet answered
        std::shared_ptr<platform::Timer> delay;
    };
    void Bind();
    void TapPlay();
    void TapSnap();
    void TapRecord();
    void StartRecording();
    void StopRecording();
    void RefuseWithoutPicture(const char* titleKey);
    void FullScreen(bool left);
    void TapExpand();
    void TapScale();
    void OrientationChanged();
    void Mark(const std::shared_ptr<platform::Button>& pressed);
    void TapDelete();
    void TapCancel();
    void TapChooseAll();
    void TapUpload();
    void Upload();

    AppContext& context_;
    Hooks hooks_;
    Views v_;
    Play play_;
    SmartRecordCounter counter_;
    std::shared_ptr<SmartSnapshotStrip> strip_;
    bool orientationNotices_ = false;
};
