/*
 * Plays one recording of a device over the network, with seeking, pausing, snapshots, clips of
 * fixed length and a turned full-screen view. Calls go to the player with handle, and their
 * outcomes come back as messages to OnKivSDKResult, which updates the views. ViewDidLoad builds
 * the screen and starts playback by file, while StartPlayRecord fills in the total time or starts
 * playback by time span. Closing by backActionPLayVideo stops the player, waits on the main loop
 * and ends in FinishClose; closing_ makes late messages fall away. DownloadImage, a separate
 * singleton, turns picture load reports into a device status.
 */
#include "app/playback/PlayVideoController.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/channel/DeviceChannel.h"
#include "app/channel/MovieModal.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

// ---- answer texts ----

namespace PlayerTexts {

// Succeeds only when the four fields are present in this order; on failure out keeps its old
// content.
bool ParseStart(const char* text, StartInfo* out) {
    if (!text || !out) return false;
    char begin[32] = {0}, end[32] = {0};
    int length = 0, total = 0;
    // Each time is read up to its semicolon, so spaces inside it survive. At most 31 characters
    // fit, leaving room for the terminator, and an empty time fails the match.
    if (sscanf(text, "length=%d;beginTime=%31[^;];endTime=%31[^;];TotalTimes=%d", &length, begin, end,
               &total) != 4)
        return false;
    out->length = length;
    out->beginTime = begin;
    out->endTime = end;
    out->totalTimes = total;
    return true;
}

namespace {
// Fails only when the text is too short. Other text still counts as read: "7:" gives 7 and ":7"
// gives 0.
bool Piece(const std::string& s, size_t at, int* v) {
    if (s.size() < at + 2) return false;
    const char a = s[at], b = s[at + 1];
    // Two characters read as a number (as far as they are digits).
    int n = 0;
    if (a >= '0' && a <= '9') {
        n = a - '0';
        if (b >= '0' && b <= '9') n = n * 10 + (b - '0');
    }
    *v = n;
    return true;
}
}  // namespace

// Hours, minutes and seconds are taken from positions 11, 14 and 17, behind a ten-character date
// and a space. From 08:00:00 to 08:01:30 the result is 90. The date is not compared, so an earlier
// time of day gives a negative number, which calculateTimeWithStartTime turns into an empty text.
bool ElapsedSeconds(const std::string& start, const std::string& now, int* seconds) {
    int h1, m1, s1, h2, m2, s2;
    if (!Piece(start, 11, &h1) || !Piece(start, 14, &m1) || !Piece(start, 17, &s1) || !Piece(now, 11, &h2) ||
        !Piece(now, 14, &m2) || !Piece(now, 17, &s2))
        return false;
    *seconds = (h2 * 3600 + m2 * 60 + s2) - (h1 * 3600 + m1 * 60 + s1);
    return true;
}

// 3725 gives "01:02:05". Hours do not wrap at a day: 90000 gives "25:00:00".
std::string convertToHourMinuteSecond(int s) {
    char b[48];
    snprintf(b, sizeof b, "%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
    return b;
}

}  // namespace PlayerTexts

namespace {

// Looked up at each use and null when there is no application state or no device, so callers test
// the result.
std::shared_ptr<Device> SharedDevice() {
    return AppShared() ? AppShared()->CurrentDevice() : nullptr;
}

// A status bar of 20 gives the full screen height; any extra height is taken off, so a bar of 44
// costs 24 points.
double ScreenH() {
    return kScreenHeight + 20 - kStatusBarHeight;
}

std::string HMS(int h, int m, int s) {
    // Three ints of up to 11 characters, two colons and the terminator need 36 bytes.
    char b[48];
    snprintf(b, sizeof b, "%02d:%02d:%02d", h, m, s);
    return b;
}

// A serial as one folder name: nothing that leaves the folder it goes in.
bool SafeFolderName(const std::string& n) {
    // An empty name or "." would mean the cache folder itself and ".." its parent. A NUL would cut
    // the path short where stat reads it as a C string.
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

}  // namespace

// ---- picture loading watch ----

DownloadImage& DownloadImage::getInstance() {
    // Never deleted, so the observer that holds its address cannot outlive it.
    static DownloadImage* one = new DownloadImage();
    return *one;
}

// Prepares the cache folder and the watch for the app going inactive; no load is started here. The
// folder is named after the push serial, while |serial| is just stored.
void DownloadImage::startDownloadImage(const std::string& serial) {
    deviceMac = serial;
    const std::string inUse = AppShared() ? AppShared()->PushSerial() : std::string();
    if (SafeFolderName(inUse)) {
        const std::string folder = Sandbox::Current().Caches() + "/" + inUse;
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) MakeDirs(folder, 0755);
    }
    // Removed before it is added, so repeated calls leave one observer.
    NotificationCenter::Default().RemoveObserver(this, kAppWillResignActive);
    NotificationCenter::Default().AddObserver(this, kAppWillResignActive,
                                              [this](const Notification&) { stoped(); });
}

// Statuses 1 and 2 are the ones set by load reports before the final one; in any other status the
// watch stays.
void DownloadImage::stoped() {
    auto dev = SharedDevice();
    if (dev && (dev->imgLoadStatus == 1 || dev->imgLoadStatus == 2)) stopDownload();
}

// Ends the watch only: the device's imgLoadStatus is left as it is.
void DownloadImage::stopDownload() {
    NotificationCenter::Default().RemoveObserver(this);
}

// Maps the report's seq to imgLoadStatus with different numbers: 1 becomes 1, 0 becomes 2 and 2
// becomes 3. Other reports change nothing.
void DownloadImage::OnKivSDKResult(SWndMsg* msg) {
    if (!msg || msg->id != kLoadReportId) return;
    auto dev = SharedDevice();
    switch (msg->seq) {
        case 1:
            if (dev) dev->imgLoadStatus = 1;
            break;
        case 0:
            if (dev) dev->imgLoadStatus = 2;
            break;
        case 2:
            if (dev) dev->imgLoadStatus = 3;
            // Posted even when there is no device to take the status.
            NotificationCenter::Default().Post(PlayVideoController::kDownloadSuccess);
            break;
        default:
            break;
    }
}

// ---- screen ----

PlayVideoController::PlayVideoController(const D264_AVI_FILE_DATA& ff) : _ff(ff) {}

// EMSG_SOURCE_CLOSE2 closes the screen without FinishClose, so the timer and the observers are
// dropped here at the latest.
PlayVideoController::~PlayVideoController() {
    if (recodeTimer) recodeTimer->Invalidate();
    NotificationCenter::Default().RemoveObserver(&closing_);
}

// One value for all instances. 1 means that the next press of the play button pauses, 0 that it
// resumes.
int& PlayVideoController::playFlag() {
    static int flag = 1;
    return flag;
}

// Also one value for all instances; recordCutTime sets it back to 0 when a clip ends.
int& PlayVideoController::clipCounter() {
    static int counter = 0;
    return counter;
}

// A 4:3 picture, centred and then raised by 80. A width of 320 and a ScreenH of 568 give a height
// of 240 at y = 164 - 80 = 84.
Rect PlayVideoController::PortraitVideoFrame() const {
    const double W = kScreenWidth;
    return {0, (ScreenH() - 0.75 * W) / 2 - 80, W, 0.75 * W};
}

// Prefers the view that channel 0 already draws in and falls back to the screen's own.
std::shared_ptr<OpenGLView> PlayVideoController::ChannelView() const {
    if (auto dev = SharedDevice())
        if (auto ch = dev->videoChannel(0))
            if (ch->VideoView()) return ch->VideoView();
    return _playView;
}

// Hands out the address of the member, so ViewDidLoad can fill the buttons in a loop and the clip
// methods can walk over them. The index must be 0 to 4; it is not checked.
std::shared_ptr<Button>* PlayVideoController::ClipButtons(int i) {
    std::shared_ptr<Button>* all[] = {&s15btn, &s30btn, &s60btn, &s90btn, &s120btn};
    return all[i];
}

void PlayVideoController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    DeviceOrientationSource::BeginGeneratingNotifications();
    NotificationCenter& nc = NotificationCenter::Default();
    // The address of closing_ serves as the key of this screen's observers, apart from its value
    // as a flag. Removing by that key drops the three observers added in this method together.
    nc.AddObserver(&closing_, kOrientationDidChange, [this, weak](const Notification& n) {
        if (!weak.lock()) return;
        // The pointer form of any_cast gives null when the notification carries something other
        // than an int, which is then ignored.
        if (const int* o = std::any_cast<int>(&n.object)) orientationChanged(*o);
    });
    Application::Shared().SetIdleTimerDisabled(true);
    deviceMac = AppShared() ? AppShared()->PushSerial() : std::string();
    View& v = *GetView();
    v.SetBackgroundColor(Color::White());
    _volume = 1;
    _bSound = true;
    _playPos = 0;
    _playSpeed = 0;
    _lPlayHandle = 0;
    const Rect video = PortraitVideoFrame();
    // Only a view created here is bound to the channel; one that exists already is just placed and
    // coloured.
    if (!_playView) {
        _playView = OpenGLView::Create(video, kVideoPort);
        if (auto dev = SharedDevice())
            if (auto ch = dev->videoChannel(0)) ch->bindView(_playView);
    }
    _playView->SetFrame(video);
    _playView->SetBackgroundColor(Color::Black());
    v.AddSubview(_playView);

    // Wide enough for the arrow and its word side by side, the word in the
    // bar's blue (white would be lost on the light bar).
    backButton = std::make_shared<Button>(Rect{0, 0, 70, 30});
    backButton->SetImage("back_normal.png");
    backButton->SetTitle(GUI::GUI_TS("Back"));
    backButton->SetTitleColor(Color::RGB(0, 122, 255));
    backButton->AddTarget(weak, kTouchUpInside, [this](Control&) { backActionPLayVideo(); });

    const double below = video.y + video.height;
    _progressSlide = std::make_shared<Slider>(Rect{10, below + 5, kScreenWidth - 20, 28});
    _progressSlide->SetMinimumValue(0);
    _progressSlide->SetMaximumValue(1);
    _progressSlide->AddTarget(weak, kTouchUpInside, [this](Control&) { currentTimeAction(); });
    v.AddSubview(_progressSlide);
    _currentTimeLabel = std::make_shared<Label>(Rect{20, below + 30, 60, 20}, "00:00:00");
    _currentTimeLabel->SetFont(Font::System(10));
    _currentTimeLabel->SetBackgroundColor(Color::Clear());
    v.AddSubview(_currentTimeLabel);

    // Has to come before the clip buttons: RecordHome reads the frames of the toolbar and its
    // record button.
    creatToolBar();
    for (int i = 0; i < 5; i++) {
        static const int kLengths[] = {15, 30, 60, 90, 120};
        auto b = std::make_shared<Button>(RecordHome());
        b->SetTag(kLengths[i]);
        b->SetBackgroundImage("composer_cut.png");
        b->SetTitle(std::to_string(kLengths[i]) + "'");
        b->SetTitleColor(Color::White());
        // The clip buttons wait unseen on top of the record button until showRecordSelectedTime
        // spreads them out.
        b->SetAlpha(0);
        b->AddTarget(weak, kTouchUpInside, [this](Control& c) { sBtnClick(c); });
        v.AddSubview(b);
        *ClipButtons(i) = b;
    }
    // Without a file name no playback starts here; StartPlayRecord can then open one by time span.
    if (_ff.sFileName[0] != 0) {
        handle = KIV_MediaNetRecordPlay(MsgHandle(), deviceMac.c_str(), &_ff, ChannelView().get(), 0);
        KIV_MediaSetSound(handle, 100, 0);
    }
    // Turns until the first EMSG_ON_PLAY_INFO shows that the recording plays.
    _playView->activityIndicatorView()->StartAnimating();
    nc.AddObserver(&closing_, kAppWillResignActive, [this, weak](const Notification&) {
        // The handle is read when the notification comes, so one set later by StartPlayRecord is
        // covered too.
        if (weak.lock()) KIV_MediaPause(handle, 1, 0);
    });
    nc.AddObserver(&closing_, kAppWillEnterForeground, [this, weak](const Notification&) {
        if (weak.lock()) KIV_MediaPause(handle, 0, 0);
    });
}

void PlayVideoController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    // The back button is the left item of the navigation bar the screen sits in.
    if (NavigationController* nav = GetNavigationController())
        if (auto bar = nav->GetNavigationBar())
            if (auto item = bar->TopItem()) {
                item->leftView = backButton;
                bar->SetItems({item});
            }
}

void PlayVideoController::creatToolBar() {
    const double W = kScreenWidth;
    toolBar = std::make_shared<View>(Rect{0, ScreenH() - 104, W, 44});
    toolBar->SetBackgroundColor(Color::Black());
    // Three buttons of 44 leave four equal gaps: a width of 320 gives 47, with the buttons at 47,
    // 138 and 229.
    const double g = (W - 132) / 4;
    std::weak_ptr<ViewController> weak = weak_from_this();
    recordBtn = std::make_shared<Button>(Rect{g, 0, 44, 44});
    recordBtn->SetBackgroundImage("record1.png");
    recordBtn->AddTarget(weak, kTouchUpInside, [this](Control&) { recordCLick(); });
    _playButton = std::make_shared<Button>(Rect{2 * g + 44, 0, 44, 44});
    _playButton->SetImage("videoPlay.png");
    _playButton->AddTarget(weak, kTouchUpInside, [this](Control&) { playOrPause(); });
    captureBtn = std::make_shared<Button>(Rect{3 * g + 88, 0, 44, 44});
    captureBtn->SetImage("capture_normal.png");
    captureBtn->AddTarget(weak, kTouchUpInside, [this](Control&) { captureCLick(); });
    for (auto& b : {recordBtn, _playButton, captureBtn}) toolBar->AddSubview(b);
    GetView()->AddSubview(toolBar);
    localSpeed = 1;
}

// The record button's frame is relative to the toolbar, whereas the clip buttons sit in the
// screen's view, so the two origins are added. Needs creatToolBar to have run.
Rect PlayVideoController::RecordHome() const {
    const Rect bar = toolBar->Frame(), b = recordBtn->Frame();
    return {bar.x + b.x, bar.y + b.y, b.width, b.height};
}

// Replaces the label instead of adding a second one, because StartPlayRecord and EMSG_START_PLAY
// both come through here; the later text stays.
std::shared_ptr<Label> PlayVideoController::MakeTotalLabel(const std::string& text) {
    const Rect video = PortraitVideoFrame();
    if (_totalTimeLabel) _totalTimeLabel->RemoveFromSuperview();
    _totalTimeLabel =
        std::make_shared<Label>(Rect{kScreenWidth - 80, video.y + video.height + 30, 60, 20}, text);
    _totalTimeLabel->SetFont(Font::System(10));
    _totalTimeLabel->SetBackgroundColor(Color::Clear());
    GetView()->AddSubview(_totalTimeLabel);
    return _totalTimeLabel;
}

// When both are given, |record| wins over |find|. A record only supplies times, since its playback
// is started by file in ViewDidLoad; |find| opens the playback itself. Both ways, and the early
// return, take the progress display down.
void PlayVideoController::StartPlayRecord(std::shared_ptr<RecordInfo> record, const D264_AVI_FINDINFO* find,
                                          std::shared_ptr<Device> device) {
    auto dismissHud = [] { RunLoop::Main().Post([] { ProgressHud::Shared().Dismiss(); }); };
    if (!device || (!record && !find)) {
        dismissHud();
        return;
    }
    // Called for its effect: the view has to be loaded, and ViewDidLoad done, before _playView and
    // deviceMac are used below.
    GetView();
    if (record) {
        _recordInfo = record;
        const SDK_SYSTEM_TIME &b = record->timeBegin, &e = record->timeEnd;
        // From 08:00:00 to 09:30:15 this is 5415 seconds, shown as 01:30:15.
        const int total =
            (e.hour * 3600 + e.minute * 60 + e.second) - (b.hour * 3600 + b.minute * 60 + b.second);
        MakeTotalLabel(HMS(total / 3600, total % 3600 / 60, total % 60));
        totaltime = total;
    } else {
        const SDateTimeFields &b = find->startTime, &e = find->endTime;
        MakeTotalLabel(HMS(e.dwHour - b.dwHour, e.dwMinute - b.dwMinute, e.dwSecond - b.dwSecond));
        totaltime = (e.dwHour - b.dwHour) * 3600 + (e.dwMinute - b.dwMinute) * 60 + (e.dwSecond - b.dwSecond);
        // Takes the view from the device passed in, not from the shared one that ChannelView asks.
        std::shared_ptr<OpenGLView> view = _playView;
        if (auto ch = device->videoChannel(0))
            if (ch->VideoView()) view = ch->VideoView();
        D264_AVI_FINDINFO span = *find;
        handle = KIV_MediaNetRecordPlayByTime(MsgHandle(), deviceMac.c_str(), &span, view.get(), 0);
    }
    dismissHud();
}

// ---- answers ----

void PlayVideoController::OnKivSDKResult(SWndMsg* msg) {
    // After closing_ is set the screen is on its way out, so answers still arriving must not touch
    // it or close it again.
    if (!msg || closing_) return;
    const int p1 = msg->param1;
    const char* text = msg->szStr ? msg->szStr : "";
    switch (msg->id) {
        case EMSG_START_PLAY: {
            PlayerTexts::StartInfo info;
            // An error code, an empty text and one that does not parse are treated alike.
            if (p1 != 0 || !text[0] || !PlayerTexts::ParseStart(text, &info)) {
                ProgressHud::Shared().Show();
                ProgressHud::Shared().ShowError("");
                break;
            }
            // The player's own total replaces the one StartPlayRecord worked out. The start and
            // total kept here are what calculateTimeWithStartTime measures later play times
            // against.
            MakeTotalLabel(PlayerTexts::convertToHourMinuteSecond(info.totalTimes));
            _startTime = GUI::ToNSStr(info.beginTime.c_str());
            _totalTime = info.totalTimes;
            break;
        }
        case EMSG_SOURCE_CLOSE2:
            _playView->setStatus(OpenGLView::kIdle);
            // Set before leaving, so a later backActionPLayVideo does nothing.
            closing_ = true;
            Application::Shared().SetIdleTimerDisabled(false);
            DismissSelf();
            break;
        case EMSG_PAUSE_PLAY:
            _playView->setStatus(OpenGLView::kPaused);
            break;
        case EMSG_STOP_RECORD:
            if (p1 != 0) {
                // The button keeps its look here; only a good answer resets it.
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
            } else {
                recordBtn->SetBackgroundImage("record1.png");
                recordBtn->SetTitle("");
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
            }
            break;
        case EMSG_SNAP_IMAGE:
            if (p1 != 0) {
                GUI::ShowNError(p1, GUI::GUI_TS("Catch_image_failed"));
            } else {
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
                Context().Marks().setCaptureType(1);
                // On success the text is the picture's path, which joins the list of pictures.
                MovieModal::AppendPath(MovieModal::PictureListFile(), text);
            }
            break;
        case EMSG_ON_PLAY_INFO: {
            _playView->activityIndicatorView()->StopAnimating();
            // The text is the recording's current time. An empty result leaves the last shown time
            // standing.
            const std::string elapsed = calculateTimeWithStartTime(_startTime, GUI::ToNSStr(text));
            if (!elapsed.empty()) _currentTimeLabel->SetText(elapsed);
            _playView->setStatus(OpenGLView::kPlaying);
            break;
        }
        case EMSG_ON_PLAY_END:
            if (p1 != 0) break;
            _progressSlide->SetValue(1, true);
            if (recodeTimer) {
                // The running clip ends as on its last tick.
                clipCounter() = cutTime + 1;
                recordCutTime();
            }
            _playView->setStatus(OpenGLView::kIdle);
            backActionPLayVideo();
            break;
        case EMSG_ON_PLAY_DISCONNECT:
            _playView->setStatus(OpenGLView::kIdle);
            // Turns until play information comes again or the restart is reported.
            _playView->activityIndicatorView()->StartAnimating();
            break;
        case EMSG_ON_PLAY_RESTARTED:
            _playView->activityIndicatorView()->StopAnimating();
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Reconnect_success"));
            break;
        default:
            break;
    }
}

// Also moves the slider, once a total is known: 90 seconds of 600 set it to 0.15 and return
// "00:01:30". Unreadable or negative times return an empty text and leave the slider alone.
std::string PlayVideoController::calculateTimeWithStartTime(const std::string& start,
                                                            const std::string& now) {
    int elapsed = 0;
    if (!PlayerTexts::ElapsedSeconds(start, now, &elapsed) || elapsed < 0) return "";
    if (_totalTime > 0) _progressSlide->SetValue(static_cast<double>(elapsed) / _totalTime, true);
    return PlayerTexts::convertToHourMinuteSecond(elapsed);
}

// ---- seeking and play control ----

void PlayVideoController::currentTimeAction() {
    const float v = static_cast<float>(_progressSlide->Value());
    ProgressHud::Shared().Show();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Copied here because backActionPLayVideo may set the member to 0 on the main thread while the
    // block runs.
    const int h = handle;
    Global().Async([weak, h, v] {
        // Off the main thread: only the player call; the views change on the
        // main queue.
        PerformOnMain(
            [weak, v] {
                auto self = std::static_pointer_cast<PlayVideoController>(weak.lock());
                ProgressHud::Shared().Dismiss();
                if (self) self->_progressSlide->SetValue(v, true);
            },
            false);
        // The slider's 0 to 1 becomes a whole percentage, cut and not rounded: 0.256 seeks to 25.
        KIV_MediaSeekToPos(h, static_cast<int>(v * 100), 0);
        PerformOnMain(
            [weak, v] {
                auto self = std::static_pointer_cast<PlayVideoController>(weak.lock());
                ProgressHud::Shared().Dismiss();
                if (!self) return;
                self->_playPos = v;
                // Set a second time, since play information may have moved the slider during the
                // seek.
                self->_progressSlide->SetValue(self->_playPos, true);
            },
            false);
    });
}

// Both branches send the same -1 to the player; the flag decides just the picture and the spinner.
// An idle view has nothing to pause, so the press is ignored.
void PlayVideoController::playOrPause() {
    if (_playView->status() == OpenGLView::kIdle) return;
    int& flag = playFlag();
    if (flag == 1) {
        _playButton->SetImage("videoPuse.png");
        KIV_MediaPause(handle, -1, 0);
        flag = 0;
    } else {
        KIV_MediaPause(handle, -1, 0);
        flag = 1;
        _playButton->SetImage("videoPlay.png");
        // The next EMSG_ON_PLAY_INFO stops it again.
        _playView->activityIndicatorView()->StartAnimating();
    }
}

void PlayVideoController::captureCLick() {
    if (!_playView) return;
    // The outcome comes later as EMSG_SNAP_IMAGE.
    KIV_MediaSnapImage(handle, DealInternet::getCaptureImagePath().c_str(), 0);
}

void PlayVideoController::recordCLick() {
    // While a clip records, a press does not offer the lengths again.
    if (_playView && !_playView->IsRecord()) showRecordSelectedTime();
}

// ---- clips ----

void PlayVideoController::showRecordSelectedTime() {
    const double barY = toolBar->Frame().y;
    for (int i = 0; i < 5; i++) {
        auto& b = *ClipButtons(i);
        b->SetAlpha(1);
        // Buttons 44 wide with gaps of 20, in a row just above the toolbar: x is 10, 74, 138, 202
        // and 266, so the last ends at 310.
        b->SetFrame({10.0 + 64 * i, barY - 50, 44, 44});
    }
}

void PlayVideoController::sBtnClick(Control& button) {
    // The tag is the clip length. It must be set before the timer fires, because recordCutTime
    // compares its count with it.
    cutTime = button.Tag();
    const Rect home = RecordHome();
    for (int i = 0; i < 5; i++) {
        auto& b = *ClipButtons(i);
        b->SetAlpha(0);
        b->SetFrame(home);
    }
    // A timer still running would count the new clip twice as fast.
    if (recodeTimer) recodeTimer->Invalidate();
    std::weak_ptr<ViewController> weak = weak_from_this();
    recodeTimer = Timer::Schedule(kClipTickMs, true, [this, weak](Timer&) {
        if (weak.lock()) recordCutTime();
    });
    recodeTimer->Fire();
    startRecord();
    recordBtn->SetBackgroundImage("composer_cut.png");
}

void PlayVideoController::startRecord() {
    // Clips are cut from a running playback only; in any other status the user gets a notice and
    // no file is begun.
    if (_playView->status() != OpenGLView::kPlaying) {
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Only when the video playback that video can shear"),
            std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->Show();
        return;
    }
    _moviePath = DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
    KIV_MediaStartRecord(handle, _moviePath.c_str(), 0);
    // The path joins the list of movies at the start of the recording, not at its end.
    MovieModal::AppendPath(DealInternet::movieFilePath(), _moviePath);
    _playView->setRecording(true);
    Context().Marks().setCaptureType(1);
}

// One tick of the clip timer. With cutTime 15 the ticks show 1' to 16' and the 17th ends the clip;
// as the first comes with the press, that is 16 intervals later.
void PlayVideoController::recordCutTime() {
    int& counter = clipCounter();
    if (counter < cutTime + 1) {
        counter++;
        char b[16];
        snprintf(b, sizeof b, "%d'", counter);
        recordBtn->SetTitle(DealInternet::setLocalizedString(std::string(b)));
        return;
    }
    recordBtn->SetBackgroundImage("record1.png");
    recordBtn->SetTitle("");  // the empty text translates to itself
    if (recodeTimer) recodeTimer->Invalidate();
    recodeTimer.reset();
    // Back to 0 so the next clip counts from the start.
    counter = 0;
    stopRecord();
}

// The player's answer, EMSG_STOP_RECORD, brings the message of success or failure.
void PlayVideoController::stopRecord() {
    recordBtn->SetBackgroundImage("record1.png");
    KIV_MediaStopRecord(handle, 0);
    _playView->setRecording(false);
}

// ---- full screen ----

void PlayVideoController::orientationChanged(int orientation) {
    switch (orientation) {
        case kOrientationLandscapeLeft:
            if (TransformStatus != 0) backToRealPlayView();
            showMainViewPlayLeft();
            break;
        case kOrientationLandscapeRight:
            if (TransformStatus != 0) backToRealPlayView();
            shouMainViewPlayRight();
            break;
        case kOrientationPortrait:
            backToRealPlayView();
            break;
        default:
            break;
    }
}

// TransformStatus is 0 in portrait, 2 here and 3 in showMainViewPlayLeft; _viewZoomFlag is 2 in
// both full-screen forms.
void PlayVideoController::shouMainViewPlayRight() {
    if (TransformStatus == 2 || _viewZoomFlag == 2) return;
    auto window = Application::Shared().KeyWindow();
    // Checked before anything changes, so without a window the portrait state stays whole.
    if (!window) return;
    StatusBar::SetHidden(true);
    const Transform turn = Transform::Rotation(-M_PI / 2);
    // Progress messages turn with the picture, so they read the same way up.
    ProgressHud::Shared().SetViewTransform(turn);
    _playView->SetTransform(turn);
    if (!backGroundV) {
        backGroundV = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
        backGroundV->SetBackgroundColor(Color::Gray(0.33));
    }
    // Added before the video, which therefore lies on top of the grey.
    window->AddSubview(backGroundV);
    _playView->RemoveFromSuperview();
    _playView->SetFrame({0, 0, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight});
    window->AddSubview(_playView);
    TransformStatus = 2;
    _viewZoomFlag = 2;
}

// The mirror of shouMainViewPlayRight: a quarter turn the other way and status 3.
void PlayVideoController::showMainViewPlayLeft() {
    if (TransformStatus == 3 || _viewZoomFlag == 2) return;
    auto window = Application::Shared().KeyWindow();
    if (!window) return;
    StatusBar::SetHidden(true);
    const Transform turn = Transform::Rotation(M_PI / 2);
    ProgressHud::Shared().SetViewTransform(turn);
    _playView->SetTransform(turn);
    if (!backGroundV) {
        backGroundV = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
        backGroundV->SetBackgroundColor(Color::Gray(0.33));
    }
    window->AddSubview(backGroundV);
    _playView->RemoveFromSuperview();
    _playView->SetFrame({0, 0, kScreenWidth, kScreenHeight + 20 - kStatusBarHeight});
    window->AddSubview(_playView);
    TransformStatus = 3;
    _viewZoomFlag = 2;
}

// Undoes either full-screen form and does nothing in portrait, so callers need not test first.
void PlayVideoController::backToRealPlayView() {
    if (TransformStatus == 0) return;
    _viewZoomFlag = 0;
    if (backGroundV) backGroundV->RemoveFromSuperview();
    StatusBar::SetHidden(false);
    _playView->RemoveFromSuperview();
    // The turn is taken off before the frame is set, so PortraitVideoFrame applies to an upright
    // view.
    _playView->SetTransform(Transform::Identity());
    ProgressHud::Shared().SetViewTransform(Transform::Identity());
    _playView->SetFrame(PortraitVideoFrame());
    GetView()->AddSubview(_playView);
    TransformStatus = 0;
}

// ---- closing ----

void PlayVideoController::DismissSelf() {
    if (NavigationController* nav = GetNavigationController())
        nav->DismissViewController(true);
    else
        DismissViewController(true);
}

// Runs once: later calls return at closing_. This matters because the back button and
// EMSG_ON_PLAY_END both lead here.
void PlayVideoController::backActionPLayVideo() {
    if (closing_) return;
    closing_ = true;
    Application::Shared().SetIdleTimerDisabled(false);
    // In full screen the video hangs in the window, where it would remain after the screen has
    // gone.
    backToRealPlayView();
    if (recodeTimer) recodeTimer->Invalidate();
    recodeTimer.reset();
    // 0 stands for no playback, so there is nothing to stop.
    if (handle != 0) KIV_MediaStop(handle, 0);
    handle = 0;
    // The wait before the close runs on the main loop: the screens stay live.
    std::weak_ptr<ViewController> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kCloseWaitMs, [weak] {
        if (auto s = weak.lock()) static_cast<PlayVideoController&>(*s).FinishClose();
    });
}

// Takes up the picture watch again if the device's status is 4, a value the load reports in this
// class do not set. Then it undoes what ViewDidLoad registered and leaves the screen.
void PlayVideoController::FinishClose() {
    if (auto dev = SharedDevice())
        if (dev->imgLoadStatus == 4) DownloadImage::getInstance().startDownloadImage(deviceMac);
    NotificationCenter::Default().RemoveObserver(&closing_);
    DeviceOrientationSource::EndGeneratingNotifications();
    DismissSelf();
}

// ---- auxiliary ----

void PlayVideoController::add() {
    if (localSpeed <= 3 && KIV_MediaSetPlaySpeed(handle, 2, 0) == 0) localSpeed++;
}

void PlayVideoController::slow() {
    if (localSpeed >= -1 && KIV_MediaSetPlaySpeed(handle, 1, 0) == 0) localSpeed--;
}

// |v| runs from 0 to 1 and goes to the player as 0 to 100. It is remembered only when the result
// is not 0.
int PlayVideoController::SetVolume(float v) {
    const int r = LocalPlay_SetVolume(_playView ? _playView->Port() : 0, static_cast<int>(v * 100));
    if (r) _volume = v;
    return r;
}

// With the sound off, the remembered volume is returned without asking the player. Otherwise the
// player's value is stored as well: 50 becomes 0.5.
float PlayVideoController::GetVolume() {
    if (!_bSound) return _volume;
    _volume = LocalPlay_GetVolume(_playView ? _playView->Port() : 0) / 100.0f;
    return _volume;
}

// Resumes picture and sound only from the paused status, which makes it the counterpart of
// viewWillDisappears. An idle view is not started.
void PlayVideoController::viewWillAppears() {
    if (_playView && _playView->status() == OpenGLView::kPaused) {
        _playView->ContinuePlay();
        _playView->startPalyAudio();
    }
}

void PlayVideoController::viewWillDisappears() {
    if (_playView && _playView->status() == OpenGLView::kPlaying) {
        _playView->PausePlay();
        _playView->stopPlayAudio();
    }
}
