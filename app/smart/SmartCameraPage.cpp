/*
 * Runs a camera page: builds its views, drives a player and a recorder through the SDK, and feeds
 * snapshots into a strip whose chosen pictures can be deleted or uploaded. Taps only send
 * requests; the answers come back through OnPlayerResult, which moves the shared play_ state that
 * later taps check. A picture must have been announced before snapshot, recording or full screen
 * is allowed. Build must run once the page is held by a shared_ptr, because the handlers it binds
 * use weak references to it. Leaving goes through Gone, which closes the recording before the
 * player.
 */
#include "app/smart/SmartCameraPage.h"

#include <algorithm>
#include <cmath>

#include "app/shell/common/AppContext.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

const double W = kScreenWidth;
// With a 20-point status bar this is the full screen height; a 44-point bar leaves 24 points less.
const double L = kScreenHeight + 20 - kStatusBarHeight;

// Two buttons, each with its own work.
class ChoiceAlert : public AlertViewDelegate {
public:
    std::function<void(int)> onClick;
    void ClickedButtonAtIndex(AlertView&, int index) override {
        if (onClick) onClick(index);
    }
};

void SetIdleTimerDisabled(bool off) {
    Application::Shared().SetIdleTimerDisabled(off);
}

std::shared_ptr<Button> PlainButton(Rect r) {
    auto b = std::make_shared<Button>(r);
    b->SetBackgroundColor(Color::Clear());
    return b;
}

}  // namespace

// The strip starts with no height; Build gives it its real place once the picture's height is
// known.
SmartCameraPage::SmartCameraPage(AppContext& context, Hooks hooks)
    : context_(context),
      hooks_(std::move(hooks)),
      strip_(std::make_shared<SmartSnapshotStrip>(Rect{0, 0, W, 0})) {}

// The observer and the control handlers capture a bare this, so the observer has to go before the
// members do. The player draws into v_.display, so it is stopped here while that view still
// exists.
SmartCameraPage::~SmartCameraPage() {
    NotificationCenter::Default().RemoveObserver(this);
    if (play_.delay) play_.delay->Invalidate();
    if (play_.handle != 0) KIV_MediaStop(play_.handle, 0);
    // Balances the single Begin made in Bind; a page that was never built has none to end.
    if (orientationNotices_) DeviceOrientationSource::EndGeneratingNotifications();
}

// ---- the page's views ----

void SmartCameraPage::Build(View& pager, Rect frame, bool zh) {
    // The lower edge of the picture: the 44-point bar plus a third of the height. With L = 600 it
    // is 244.
    const double M = 44 + L / 3;
    v_.page = std::make_shared<View>(frame);
    pager.AddSubview(v_.page);
    auto& nav = v_.nav = SHMZNavigationBar::initWithFrame({0, 0, 0, 0});
    nav->SetFrame({0, 0, W, 44});
    nav->SetBackgroundColor(Color::RGB(124, 175, 40));
    nav->imgLeft->SetImage("nav_back.png");
    nav->imgLeft->SetFrame({5, 2, 40, 40});
    nav->imgRight->SetImage("设置.png");
    nav->imgRight->SetFrame({W - 50, 2, 40, 40});
    if (!zh) nav->lbMainTitle->SetFont(Font::System(15));
    nav->lbMainTitle->SetText(GUI::GUI_TS("SmartHomeSocketControl"));
    nav->lbMainTitle->SetCenter({W / 2, 22});
    nav->btnLeft->SetFrame({0, 0, 44, 44});
    nav->btnRight->SetFrame({W - 44, 0, 44, 44});
    v_.page->AddSubview(nav);
    // The frame is relative to the holder, which itself sits 44 points down, so the origin is zero
    // here and again when TapScale puts the view back.
    v_.display = DisplayView::initWithFrame({0, 0, W, L / 3});
    v_.display->SetBackgroundColor(Color::Clear());
    v_.display->ReconnectLabel()->SetHidden(true);
    v_.holder = std::make_shared<ImageView>(Rect{0, 44, W, L / 3}, "lastczkz.png");
    v_.holder->SetUserInteractionEnabled(true);
    v_.page->AddSubview(v_.holder);
    v_.holder->AddSubview(v_.display);
    v_.play = PlainButton({0, 0, 50, 50});
    v_.play->SetImage("video_bg.png", kStateNormal);
    // In the display's own coordinates. With L = 600 the centre is at 97, three points above the
    // middle of the 200-point picture.
    v_.play->SetCenter({W / 2, M / 2 - 25});
    v_.display->AddSubview(v_.play);
    v_.functions = std::make_shared<View>(Rect{0, M, W, 40});
    v_.functions->SetBackgroundColor(Color::RGB(124, 175, 40));
    v_.page->AddSubview(v_.functions);
    v_.record = PlainButton({40, 10, 20, 17});
    v_.record->SetImage("record_focus.png", kStateNormal);
    v_.snap = std::make_shared<LCKButton>(Rect{W / 2 - 8, 10, 20, 20});
    v_.snap->SetImage("photo_focus.png", kStateNormal);
    v_.expand = std::make_shared<LCKButton>(Rect{W - 60, 10, 20, 20});
    v_.expand->SetImage("video_expand.png", kStateNormal);
    v_.functions->AddSubview(v_.record);
    v_.functions->AddSubview(v_.snap);
    v_.functions->AddSubview(v_.expand);
    // Not added to any view yet: this button appears only on the full-screen bar, where FullScreen
    // puts it.
    v_.scale = std::make_shared<LCKButton>(Rect{W - 60, 10, 20, 20});
    v_.scale->SetImage("video_scale.png", kStateNormal);
    strip_->Place({0, M + 40, W, L - M - 100});
    v_.page->AddSubview(strip_->GetView());
    v_.bottom = std::make_shared<View>(Rect{0, L - 80, W, 80});
    v_.bottom->SetBackgroundColor(Color::RGB(247, 247, 247));
    v_.page->AddSubview(v_.bottom);
    // One row of the table below. The pointers lead to the members of v_, so the loop can store
    // each new button and label where the rest of the class finds them.
    struct Bottom {
        std::shared_ptr<Button>* button;
        std::shared_ptr<Label>* label;
        double x;
        const char *normal, *selected, *key;
        double width;
    };
    // The centres lie at odd eighths of the width, giving four equal columns: 40, 120, 200 and 280
    // for a width of 320.
    const Bottom bottoms[] = {{&v_.remove, &v_.removeLabel, W / 8, "delete_normal_socket.png",
                               "delete_selected.png", TS_KEY("Delete"), 40},
                              {&v_.cancel, &v_.cancelLabel, 3 * W / 8, "cancel_normal.png",
                               "cancel_selected.png", TS_KEY("Cancel"), 40},
                              {&v_.chooseAll, &v_.chooseAllLabel, 5 * W / 8, "check_normal.png",
                               "check_selected.png", TS_KEY("Select_All"), 60},
                              {&v_.upload, &v_.uploadLabel, 7 * W / 8, "upload_normal.png",
                               "upload_selected.png", TS_KEY("upload"), 50}};
    for (const Bottom& b : bottoms) {
        auto btn = PlainButton({0, 0, 30, 30});
        btn->SetCenter({b.x, 20});
        btn->SetImage(b.normal, kStateNormal);
        btn->SetImage(b.selected, kStateSelected);
        auto lab = std::make_shared<Label>(Rect{0, 0, b.width, 20}, GUI::GUI_TS(b.key));
        lab->SetCenter({b.x, 43});
        lab->SetFont(Font::System(12));
        lab->SetAlignment(TextAlignment::Center);
        *b.button = btn;
        *b.label = lab;
        v_.bottom->AddSubview(btn);
        v_.bottom->AddSubview(lab);
    }
    v_.upload->SetSelected(true);
    // Kept without a parent until FullScreen adds it to the key window.
    v_.fullBar = std::make_shared<View>(Rect{0, L - 80, W, 80});
    Bind();
}

// The controls, the bar's buttons and the phone's orientation.
void SmartCameraPage::Bind() {
    // weak_from_this is empty until a shared_ptr owns the page, so this cannot be called from the
    // constructor.
    auto on = [this](const std::shared_ptr<Button>& b, void (SmartCameraPage::*action)()) {
        b->AddTarget(weak_from_this(), kTouchUpInside, [this, action](Control&) { (this->*action)(); });
    };
    on(v_.play, &SmartCameraPage::TapPlay);
    on(v_.record, &SmartCameraPage::TapRecord);
    on(v_.snap, &SmartCameraPage::TapSnap);
    on(v_.expand, &SmartCameraPage::TapExpand);
    on(v_.scale, &SmartCameraPage::TapScale);
    on(v_.remove, &SmartCameraPage::TapDelete);
    on(v_.cancel, &SmartCameraPage::TapCancel);
    on(v_.chooseAll, &SmartCameraPage::TapChooseAll);
    on(v_.upload, &SmartCameraPage::TapUpload);
    // The page owns the bar through v_.nav, so a strong reference in its blocks would keep both
    // alive for good.
    std::weak_ptr<SmartCameraPage> weak = weak_from_this();
    v_.nav->setLeftButtonClickedBlock([weak] {
        if (auto self = weak.lock(); self && self->hooks_.back) self->hooks_.back();
    });
    v_.nav->setRightButtonClickedBlock([weak] {
        if (auto self = weak.lock(); self && self->hooks_.settings) self->hooks_.settings();
    });
    // The flag keeps Begin to one call, to match the one End in the destructor.
    if (!orientationNotices_) DeviceOrientationSource::BeginGeneratingNotifications();
    orientationNotices_ = true;
    NotificationCenter::Default().AddObserver(this, kOrientationDidChange,
                                              [this](const Notification&) { OrientationChanged(); });
}

// ---- the screen's comings and goings ----

void SmartCameraPage::ShownAgain() {
    // Clearing open as well makes snapshot, recording and full screen refuse again until a new
    // picture is announced.
    if (v_.play) v_.play->SetHidden(false);
    play_.open = false;
}

// The recording must be closed first, since StopPlay sets the handle to 0 and the recorder is
// reached through that handle. play_.open is left as it was; ShownAgain clears it.
void SmartCameraPage::Gone() {
    if (play_.recording && play_.handle != 0) KIV_MediaStopRecord(play_.handle, 0);
    StopPlay();
    // The counter starts at the tap but recording is set only by the SDK's answer, so a start
    // still unanswered is caught by the running counter.
    if (play_.recording || counter_.Running()) {
        counter_.End();
        counter_.Show(false);
        play_.recording = false;
    }
    SetIdleTimerDisabled(false);
}

void SmartCameraPage::WillBeCovered() {
    if (v_.record) v_.record->SetImage("record_focus.png");
}

// ---- live picture ----

void SmartCameraPage::TapPlay() {
    // Stays set while the player runs, not just while it loads, so a further tap cannot open a
    // second one. StopPlay or a failed result clears it.
    if (play_.preparing) return;
    play_.preparing = true;
    ProgressHud::Shared().Show(GUI::GUI_TS("loading"));
    std::weak_ptr<SmartCameraPage> weak = weak_from_this();
    if (play_.delay) play_.delay->Invalidate();
    // The timer holds the page weakly, so a page that goes away within the second starts nothing.
    play_.delay = Timer::Schedule(kPlayDelayMs, false, [weak](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->play_.delay.reset();
        const std::string serial = self->hooks_.serial();
        // The SDK gets a bare pointer to the display, so the view must outlive the player. A
        // handle of 0 is treated everywhere as no player.
        self->play_.handle =
            KIV_MediaRealPlay(self->hooks_.msgHandle(), serial.c_str(), 0, 1, self->v_.display.get(), 0);
    });
}

// May be called repeatedly or with nothing playing: a missing timer and a zero handle are both
// skipped.
void SmartCameraPage::StopPlay() {
    play_.preparing = false;
    // A start still waiting for its second is not made.
    if (play_.delay) play_.delay->Invalidate();
    play_.delay.reset();
    if (play_.handle != 0) KIV_MediaStop(play_.handle, 0);
    play_.handle = 0;
}

// The return value tells the caller whether the id was one of the player's, not whether the
// operation succeeded; failures return true too.
bool SmartCameraPage::OnPlayerResult(SWndMsg* msg) {
    const int r = msg->param1;
    switch (msg->id) {
        case EMSG_START_PLAY:
            ProgressHud::Shared().Dismiss();
            if (r != 0) {
                play_.preparing = false;
                // These three codes end the attempt without a message; other failures are shown to
                // the user.
                if (r != -11300 && r != -11200 && r != -10005) GUI::ShowNError(r);
            }
            return true;
        case EMSG_ON_PLAY_INFO:
            if (v_.play) v_.play->SetHidden(true);
            // This, not the start's own answer, is what unlocks snapshot, recording and full
            // screen.
            play_.open = true;
            return true;
        case EMSG_SET_VOLUME:
        case EMSG_ON_BUFFER_END:
            // A failure here lets the play button be tapped again; success changes nothing.
            if (r != 0) play_.preparing = false;
            return true;
        case EMSG_START_RECORD:
            if (r == 0) {
                play_.recording = true;
                if (v_.record) v_.record->SetImage("sports3_stop.png", kStateNormal);
            } else {
                // TapRecord started the counter and StartRecording held the phone awake before the
                // answer was known, so a refusal has to undo both.
                counter_.End();
                SetIdleTimerDisabled(false);
            }
            return true;
        case EMSG_STOP_RECORD:
            if (r == 0) {
                // The flag drops only on a confirmed stop; on a failure it stays set.
                play_.recording = false;
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record Success"));
                if (v_.record) v_.record->SetImage("record_focus.png", kStateNormal);
            } else {
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
            }
            return true;
        case EMSG_SNAP_IMAGE: {
            // TapSnap sends its requests with sequence 0, so an answer with another number is
            // consumed without touching the strip.
            if (msg->seq != 0) return true;
            // Only a path this page asked for enters the strip.
            const std::string path = msg->szStr ? msg->szStr : "";
            // Answers are matched by path, not by order. With a and b asked, a good answer for b
            // adds b and leaves a waiting; a path not on the list adds nothing and shows the
            // failure message. A failed path is removed too, so the list holds only open requests.
            auto& asked = play_.snapsAsked;
            auto it = std::find(asked.begin(), asked.end(), path);
            if (r != 0 || it == asked.end()) {
                if (it != asked.end()) asked.erase(it);
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
                return true;
            }
            asked.erase(it);
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
            context_.Marks().setCaptureType(1);
            strip_->Add(path);
            return true;
        }
        default:
            return false;
    }
}

// ---- snapshot and recording ----

void SmartCameraPage::RefuseWithoutPicture(const char* titleKey) {
    // The alert has one button and an empty delegate, as there is no choice to act on.
    auto a = std::make_shared<AlertView>(GUI::GUI_TS(titleKey), GUI::GUI_TS("click_to_open"),
                                         std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                         std::vector<std::string>{});
    a->Show();
}

void SmartCameraPage::TapSnap() {
    if (!play_.open) {
        RefuseWithoutPicture("upload");
        return;
    }
    // open can still be true here, because StopPlay clears the handle but not that flag.
    if (play_.handle == 0) {
        // The player was stopped: nothing to take the picture from.
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
        return;
    }
    const std::string path = DealInternet::getCaptureImagePath();
    // The path is noted before the request goes out, so that the answer finds it in the list.
    play_.snapsAsked.push_back(path);
    KIV_MediaSnapImage(play_.handle, path.c_str(), 0);
}

void SmartCameraPage::TapRecord() {
    if (!play_.open) {
        RefuseWithoutPicture("Helpful hints");
        return;
    }
    if (play_.recording) {
        // The comparison is strict: at 4 counted seconds the stop is refused, at 5 it goes
        // through.
        if (counter_.Seconds() > kShortestRecording)
            StopRecording();
        else
            ProgressHud::Shared().ShowError(
                GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
        return;
    }
    // As a child of the display, the label turns with the picture in full screen.
    if (v_.display) v_.display->AddSubview(counter_.Label());
    counter_.Show(true);
    // The counter has to start before StartRecording, which ends it again when there is no player.
    counter_.Begin();
    StartRecording();
}

// Only sends the request: play_.recording stays true until the SDK confirms the stop in
// OnPlayerResult.
void SmartCameraPage::StopRecording() {
    counter_.End();
    counter_.Show(false);
    if (play_.handle != 0) KIV_MediaStopRecord(play_.handle, 0);
    SetIdleTimerDisabled(false);
}

void SmartCameraPage::StartRecording() {
    if (play_.handle == 0) {
        // No player to record from: the counter stops at once.
        counter_.End();
        counter_.Show(false);
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
        return;
    }
    play_.recordPath =
        DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
    KIV_MediaStartRecord(play_.handle, play_.recordPath.c_str(), 0);
    // Keeps the phone from sleeping during the recording. StopRecording, a refused start and Gone
    // each lift this.
    SetIdleTimerDisabled(true);
}

// ---- full screen ----

void SmartCameraPage::FullScreen(bool left) {
    if (!v_.display) return;
    auto window = Application::Shared().KeyWindow();
    const Transform r = Transform::Rotation(left ? M_PI / 2 : -M_PI / 2);
    View::Animate(0.3, [&] {
        // The sides are swapped because the quarter turn below swaps them back: bounds of 568 by
        // 320 cover a screen 320 wide and 568 high.
        v_.display->SetBoundsSize({L, W});
        v_.display->SetCenter({W / 2, L / 2});
        if (window) window->AddSubview(v_.display);
        auto& bar = v_.fullBar;
        bar->SetBoundsSize({L, 60});
        // The bar is 60 points thick, so a centre 30 points from the edge lays it flush against
        // the left or right side of the upright window.
        bar->SetCenter({left ? 30.0 : W - 30, L / 2});
        bar->SetBackgroundColor(Color::Black());
        bar->SetAlpha(0.6);
        if (window) window->AddSubview(bar);
        // Positions run along the bar's long side, before its rotation. With L = 600 the centres
        // are 120, 320 and 520, evenly spaced.
        v_.record->SetCenter({L / 3 - 80, 30});
        v_.snap->SetCenter({2 * L / 3 - 80, 30});
        v_.scale->SetCenter({L - 80, 30});
        bar->AddSubview(v_.record);
        bar->AddSubview(v_.snap);
        bar->AddSubview(v_.scale);
        v_.display->SetTransform(r);
        bar->SetTransform(r);
        // The progress messages are turned as well, so they read the same way as the picture.
        ProgressHud::Shared().SetViewTransform(r);
    });
}

void SmartCameraPage::TapExpand() {
    if (play_.open)
        FullScreen(true);
    else
        RefuseWithoutPicture("Helpful hints");
}

// Undoes FullScreen. It also runs for a turn to portrait when the page is not in full screen,
// where it only sets the usual places again.
void SmartCameraPage::TapScale() {
    if (v_.fullBar) v_.fullBar->RemoveFromSuperview();
    if (!v_.display) return;
    View::Animate(0.3, [&] {
        // The same frames as in Build; a change there must be repeated here.
        v_.record->SetFrame({40, 10, 20, 17});
        v_.snap->SetFrame({W / 2 - 8, 10, 20, 20});
        v_.functions->AddSubview(v_.record);
        v_.functions->AddSubview(v_.snap);
        v_.display->SetTransform(Transform::Identity());
        ProgressHud::Shared().SetViewTransform(Transform::Identity());
    });
    // Set after the transform is back to identity, since a frame assigned to a rotated view would
    // be read in its turned state.
    v_.display->SetFrame({0, 0, W, L / 3});
    v_.holder->AddSubview(v_.display);
}

void SmartCameraPage::OrientationChanged() {
    // The phone's turns count only while the pager rests on this page and a picture has come;
    // otherwise the layout stays put.
    if (!hooks_.shown() || !play_.open) return;
    switch (DeviceOrientationSource::Current()) {
        case kOrientationPortrait:
            TapScale();
            break;
        case kOrientationLandscapeLeft:
            FullScreen(true);
            break;
        case kOrientationLandscapeRight:
            FullScreen(false);
            break;
        // Any other orientation, such as lying flat, keeps the current layout.
        default:
            break;
    }
}

// ---- the strip's bar ----

void SmartCameraPage::Mark(const std::shared_ptr<Button>& pressed) {
    // Makes the four buttons exclusive: the pressed one is selected and the others are cleared.
    // Buttons not built yet are skipped.
    for (auto* b : {&v_.remove, &v_.cancel, &v_.chooseAll, &v_.upload})
        if (*b) (*b)->SetSelected(*b == pressed);
}

void SmartCameraPage::TapDelete() {
    Mark(v_.remove);
    strip_->DeleteChosen();
}

void SmartCameraPage::TapCancel() {
    Mark(v_.cancel);
    strip_->ChooseAll(false);
}

void SmartCameraPage::TapChooseAll() {
    Mark(v_.chooseAll);
    strip_->ChooseAll(true);
}

// During a recording the user is asked first, and only a yes stops it and goes on to the upload.
void SmartCameraPage::TapUpload() {
    if (!play_.recording) {
        Mark(v_.upload);
        Upload();
        return;
    }
    auto choice = std::make_shared<ChoiceAlert>();
    std::weak_ptr<SmartCameraPage> weak = weak_from_this();
    // The alert takes its delegate weakly, so the delegate keeps itself alive through the copy
    // held in its own handler. Resetting keep on the first click breaks that cycle. The reset may
    // destroy the handler's captures, which is why weak is locked before it and only locals are
    // used after it.
    choice->onClick = [weak, keep = choice](int index) mutable {
        auto self = weak.lock();
        keep.reset();
        // Index 1 is the Yes button; No leaves the recording running and uploads nothing.
        if (!self || index != 1) return;
        self->StopRecording();
        self->Mark(self->v_.upload);
        self->Upload();
    };
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Is_Recoring"), choice,
                                         GUI::GUI_TS("No"), std::vector<std::string>{GUI::GUI_TS("Yes")});
    a->Show();
}

// The checks run in a fixed order and the first that fails decides the message. Only login type 0
// gets through: type 2 is refused at once, while type 1 on a network matched by the checks below
// gets the message about the mode, not the one about logging in.
void SmartCameraPage::Upload() {
    const int login = context_.Marks().getLoginType();
    if (login == 2) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("The_local_login_does_not_support_this_feature"));
        return;
    }
    const std::string ssid = DealInternet::getCurrent_SSID();
    if (DealInternet::checkSSID(ssid) || DealInternet::chechSocketID(ssid)) {
        ProgressHud::Shared().Show();
        ProgressHud::Shared().ShowError(GUI::GUI_TS("The_current_mode_does_not_support_this_feature"));
        return;
    }
    if (login != 0) {
        ProgressHud::Shared().Show();
        ProgressHud::Shared().ShowError(GUI::GUI_TS("login_to_use_this_feature"));
        return;
    }
    // Read only after the login and network checks, so an empty choice is reported just to users
    // who could upload.
    std::vector<std::string> chosen = strip_->Chosen();
    if (chosen.empty()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Pick the photo!"), 1000);
        return;
    }
    if (hooks_.upload) hooks_.upload(std::move(chosen));
}
