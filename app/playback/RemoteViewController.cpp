#include "app/playback/RemoteViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr double kNavTop = kStatusBarHeight;
constexpr double kNavHeight = 44;
constexpr double kVideoTop = 64;
constexpr double kToolBarHeight = 60;
constexpr double kRulerAreaHeight = 130;
constexpr int64_t kDoubleTapMs = 350;

const Color kRegular = Color::RGB(62, 109, 167);
const Color kAlarm = Color::RGB(212, 90, 105);
const Color kManual = Color::RGB(238, 130, 10);

std::string Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Log(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    AppLog(buf);
    return buf;
}

std::shared_ptr<Button> MakeButton(Rect frame, const std::string& image) {
    auto b = std::make_shared<Button>(frame);
    if (!image.empty()) b->SetImage(image);
    return b;
}

// The screen's view: it hands raw touches to the screen (the ruler drag) and
// takes the taps on the video that its subviews pass on.
class RemoteRootView : public View {
public:
    RemoteRootView(Rect frame, RemoteViewController* owner) : View(frame), owner_(owner) {}
    bool TouchesBegan(Point w) override { return owner_->touchesBegan(ConvertFromWindow(w)); }
    void TouchesMoved(Point w) override { owner_->touchesMoved(ConvertFromWindow(w)); }
    void TouchesEnded(Point w) override { owner_->touchesEnded(ConvertFromWindow(w)); }
    void Tap(Point p) override {
        // One tap on the video shows or hides the full-screen tool bar.
        auto& video = owner_->disPlayView;
        if (!video || !owner_->fullScreenTool || video->Superview() != this) return;
        const Rect f = video->Frame();
        if (p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height) {
            auto& tool = owner_->fullScreenTool;
            tool->SetAlpha(tool->Alpha() > 0 ? 0 : 0.8);
        }
    }

private:
    RemoteViewController* owner_;  // owns this view
};

// The ruler area: two taps in quick succession play anew.
class RulerArea : public View {
public:
    RulerArea(Rect frame, std::function<void()> onDoubleTap)
        : View(frame), onDoubleTap_(std::move(onDoubleTap)) {}
    void Tap(Point) override {
        const int64_t now = NowMs();
        if (last_ >= 0 && now - last_ <= kDoubleTapMs) {
            last_ = -1;
            if (onDoubleTap_) onDoubleTap_();
            return;
        }
        last_ = now;
    }

private:
    std::function<void()> onDoubleTap_;
    int64_t last_ = -1;
};

}  // namespace

RemoteViewController::RemoteViewController() = default;

RemoteViewController::~RemoteViewController() {
    if (cTimer) cTimer->Invalidate();
    if (time) time->Invalidate();
    NotificationCenter::Default().RemoveObserver(&leaving_);
}

double RemoteViewController::ScreenWidth() {
    return kScreenWidth;
}

double RemoteViewController::PointsPerSecond(int u) {
    return ScreenWidth() / 8 * (u == 0 ? 24 : 72) / 86400.0;
}

std::string RemoteViewController::getSecondStringWithSecond(int second) {
    return RecordSlots::SecondString(second);
}

void RemoteViewController::DelayOnMain(int64_t ms, std::function<void(RemoteViewController&)> fn) {
    std::weak_ptr<ViewController> weak = shared_from_this();
    RunLoop::Main().PostDelayed(ms, [weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self) fn(static_cast<RemoteViewController&>(*self));
    });
}

// ---- building ----

void RemoteViewController::LoadView() {
    auto v = std::make_shared<RemoteRootView>(Rect{0, 0, kScreenWidth, kScreenHeight}, this);
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void RemoteViewController::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    BuildConfirmWindow();
    array_Video->clear();
    handle = 0;
    playStatu = 0;
    ifFirst = true;
    add = 0;
    myType = 1;
    seekTime = 0;
    ifNeedSeek = false;
    ifNeedBackPlay = true;
    openSound = false;
    recording = false;
    timecutRecord = 0;
    ifSliding = false;
    canUpdateTime = true;
    countNum = 0;
    mediaType = 2;
    searchType = 1;

    const time_t now = ::time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    selectedYear = lt.tm_year + 1900;
    selectedMonth = lt.tm_mon + 1;
    selectedDay = lt.tm_mday;
    BuildNavigationBar();
    char date[16];
    snprintf(date, sizeof date, "%02d-%02d", selectedMonth, selectedDay);
    SetDateTitle(date);

    const double w = kScreenWidth, h = kScreenWidth * 0.75;
    disPlayView = DisplayView::initWithFrame({0, kVideoTop, w, h});
    disPlayView->SetBackgroundColor(Color::Black());
    disPlayView->SetBorderWidth(1);
    disPlayView->SetBorderColor(Color::RGB(20, 193, 251));
    const Point c{w / 2, h / 2};
    disPlayView->image_View->SetBoundsSize({w / 2, h / 2});
    disPlayView->image_View->SetCenter(c);
    disPlayView->activityView->SetCenter(c);
    disPlayView->label_Disconnected->SetCenter(c);
    disPlayView->label_Disconnected->SetHidden(true);
    GetView()->AddSubview(disPlayView);
    BuildToolBars();
    DelayOnMain(kFirstSearchMs, [](RemoteViewController& s) { s.getDataByTime(); });
}

void RemoteViewController::BuildNavigationBar() {
    std::weak_ptr<void> self = weak_from_this();
    navBar = std::make_shared<MyNavigationBar>(Rect{0, kNavTop, kScreenWidth, kNavHeight});
    navBar->imgView = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kNavHeight}, "top.png");
    auto back = MakeButton({0, 0, 60, kNavHeight}, "white_back.png");
    back->AddTarget(self, kTouchUpInside, [this](Control&) { backAction(); });
    dateBtn = MakeButton({kScreenWidth - 80, 0, 80, kNavHeight}, "");
    dateBtn->SetTitleFont(Font::System(18));
    dateBtn->AddTarget(self, kTouchUpInside, [this](Control&) { btnDateClicked(); });
    navBar->titleLabel =
        std::make_shared<Label>(Rect{60, 0, kScreenWidth - 140, kNavHeight},
                                GUI::GUI_TS(playModel == 0 ? TS_KEY("Remote_View") : TS_KEY("Video_Cloud")));
    navBar->titleLabel->SetFont(Font::Bold(18));
    navBar->titleLabel->SetAlignment(TextAlignment::Center);
    navBar->btnLeft = back;
    navBar->btnRight = dateBtn;
    GetView()->AddSubview(navBar);
    navBar->showMyNavBar();
}

void RemoteViewController::SetDateTitle(const std::string& text) {
    dateBtn->SetTitle(text);
}

void RemoteViewController::BuildConfirmWindow() {
    std::weak_ptr<void> self = weak_from_this();
    levelWindow = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    levelWindow->SetBackgroundColor(Color::Clear());
    levelWindow->SetHidden(true);
    auto panel = std::make_shared<View>(Rect{(kScreenWidth - 240) / 2, 200, 240, 130});
    panel->SetTag(kConfirmPanelTag);
    panel->SetCornerRadius(5);
    panel->SetBackgroundColor(Color::White());
    auto label = std::make_shared<Label>(Rect{10, 10, 220, 60}, GUI::GUI_TS("recording"));
    label->SetNumberOfLines(0);
    panel->AddSubview(label);
    cancelBtn = MakeButton({10, 80, 105, 40}, "");
    cancelBtn->SetTitle(GUI::GUI_TS("Cancel"));
    cancelBtn->AddTarget(self, kTouchUpInside, [this](Control&) { cancelpause(); });
    otherBtn = MakeButton({125, 80, 105, 40}, "");
    otherBtn->SetTitle(GUI::GUI_TS("OK"));
    otherBtn->AddTarget(self, kTouchUpInside, [this](Control&) { cancelVedio(); });
    panel->AddSubview(cancelBtn);
    panel->AddSubview(otherBtn);
    levelWindow->AddSubview(panel);
}

void RemoteViewController::BuildToolBars() {
    std::weak_ptr<void> self = weak_from_this();
    const double top = kVideoTop + kScreenWidth * 0.75;
    auto bar = std::make_shared<View>(Rect{0, top, kScreenWidth, kToolBarHeight});
    bar->SetBackgroundColor(Color::Gray(246 / 255.0));
    GetView()->AddSubview(bar);
    auto act = [&](std::shared_ptr<Button>& b, void (RemoteViewController::*fn)()) {
        b->AddTarget(self, kTouchUpInside, [this, fn](Control&) { (this->*fn)(); });
    };
    btn_Voice = MakeButton({}, "audio_disable_normal.png");
    btn_Capture = MakeButton({}, "monitor_cap_normal.png");
    btn_Capture->SetImage("monitor_cap_selected.png", kStateHighlighted);
    btn_Play = MakeButton({}, "player_play_btn_pre.png");
    btn_Record = MakeButton({}, "record_normal.png");
    act(btn_Voice, &RemoteViewController::btnVoiceClicked);
    act(btn_Capture, &RemoteViewController::btnCaptureClicked);
    act(btn_Play, &RemoteViewController::btnFPauseClicked);
    act(btn_Record, &RemoteViewController::btnRecordClicked);
    std::vector<std::shared_ptr<Button>> order;
    double size;
    if (playModel != 0) {
        order = {btn_Play, btn_Voice, btn_Capture, btn_Record};
        size = 50;
    } else {
        btn_Download = MakeButton({}, "playback_download_nor.png");
        btn_Download->SetImage("playback_download_press", kStateHighlighted);
        act(btn_Download, &RemoteViewController::btnDownloadClicked);
        order = {btn_Voice, btn_Capture, btn_Play, btn_Record, btn_Download};
        size = 46;
    }
    const double parts = static_cast<double>(order.size()) + 1;
    for (size_t i = 0; i < order.size(); ++i) {
        const double cx = kScreenWidth * static_cast<double>(i + 1) / parts;
        order[i]->SetFrame({cx - size / 2, (kToolBarHeight - size) / 2, size, size});
        bar->AddSubview(order[i]);
    }

    // The full-screen tool bar inside the video view, transparent until shown.
    const Rect vb = disPlayView->Bounds();
    fullScreenTool = std::make_shared<View>(Rect{(vb.width - 300) / 2, vb.height - 80, 300, 70});
    fullScreenTool->SetCornerRadius(6);
    fullScreenTool->SetBackgroundColor(Color::Gray(130 / 255.0));
    fullScreenTool->SetAlpha(0);
    btn_Pause_F = MakeButton({12.5, 10, 50, 50}, "player_play_btn_pre.png");
    btn_Voice_F = MakeButton({87.5, 10, 50, 50}, "audio_disable_normal.png");
    btn_Capture_F = MakeButton({162.5, 10, 50, 50}, "monitor_cap_normal.png");
    btn_Record_F = MakeButton({237.5, 10, 50, 50}, "record_normal.png");
    btn_Record_F->SetTitleColor(Color::White());
    btn_Record_F->SetTitleFont(Font::System(16));
    act(btn_Pause_F, &RemoteViewController::btnFPauseClicked);
    act(btn_Voice_F, &RemoteViewController::btnVoiceClicked);
    act(btn_Capture_F, &RemoteViewController::btnCaptureClicked);
    act(btn_Record_F, &RemoteViewController::btnRecordClicked);
    for (auto& b : {btn_Pause_F, btn_Voice_F, btn_Capture_F, btn_Record_F}) fullScreenTool->AddSubview(b);
    disPlayView->AddSubview(fullScreenTool);
}

void RemoteViewController::createTimeProgress() {
    if (rulerArea) return;
    std::weak_ptr<ViewController> weak = shared_from_this();
    const double top = kVideoTop + kScreenWidth * 0.75 + kToolBarHeight;
    rulerArea = std::make_shared<RulerArea>(Rect{0, top, kScreenWidth, kRulerAreaHeight}, [weak] {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).tapAction();
    });
    rulerArea->SetBackgroundColor(Color::Clear());
    GetView()->AddSubview(rulerArea);
    progressView = MyProgressView::initWithFrame({0, (kRulerAreaHeight - 100) / 2, kScreenWidth, 100});
    progressView->setDataArray(array_Video);
    progressView->SetUserInteractionEnabled(true);
    rulerArea->AddSubview(progressView);
    auto cursor = std::make_shared<View>(Rect{(kScreenWidth - 3) / 2, (kRulerAreaHeight - 80) / 2, 3, 80});
    cursor->SetBackgroundColor(Color::RGB(255, 67, 76));
    cursor->SetUserInteractionEnabled(false);
    rulerArea->AddSubview(cursor);
    labTime =
        std::make_shared<Label>(Rect{(kScreenWidth - 100) / 2, 15, 100, 30}, getSecondStringWithSecond(0));
    labTime->SetAlignment(TextAlignment::Center);
    labTime->SetTextColor(Color::Black());
    labTime->SetFont(Font::System(12));
    rulerArea->AddSubview(labTime);

    const double low = kScreenHeight - 50;
    labUnit = std::make_shared<Label>(Rect{10, low, 40, 30}, GUI::GUI_TS("Unit"));
    GetView()->AddSubview(labUnit);
    seg = std::make_shared<SegmentedControl>(std::vector<std::string>{GUI::GUI_TS("H"), GUI::GUI_TS("M")},
                                             Rect{50, low, 80, 30});
    seg->SetTintColor(Color::RGB(251, 123, 126));
    seg->SetSelectedSegmentIndex(1);
    std::weak_ptr<void> self = weak_from_this();
    seg->AddTarget(self, kValueChanged, [this](Control&) { segValueChanged(); });
    GetView()->AddSubview(seg);
    const bool chinese = LoginShowControl::languageIsChinese();
    const std::pair<Color, const char*> legend[] = {
        {kRegular, TS_KEY("pic_regular")}, {kAlarm, TS_KEY("pic_alarm")}, {kManual, TS_KEY("pic_manual")}};
    double x = 140;
    for (const auto& [color, key] : legend) {
        auto square = std::make_shared<View>(Rect{x, low + 10, 10, 10});
        square->SetBackgroundColor(color);
        GetView()->AddSubview(square);
        auto label = std::make_shared<Label>(Rect{x + 12, low, 48, 30}, GUI::GUI_TS(key));
        if (!chinese) label->SetFont(Font::System(10));
        GetView()->AddSubview(label);
        x += 60;
    }
    GetView()->BringSubviewToFront(levelWindow.get());
}

// ---- searching ----

void RemoteViewController::getDataByTime() {
    if (leaving_) return;
    if (playModel != 0) {
        const time_t day = RecordSlots::LocalMidnight(selectedYear, selectedMonth, selectedDay);
        const std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
        KIV_CloudSearchMediaByDay(MsgHandle(), serial.c_str(), 0, mediaType, static_cast<int>(day), 0);
    } else if (searchType != 0) {
        const D264_AVI_FINDINFO find =
            RecordSlots::DayFindRecord(channelNum, selectedYear, selectedMonth, selectedDay);
        KIV_DevFindFile(MsgHandle(), devID.c_str(), &find, kSearchMax, kFindTimeoutMs, 0);
    } else {
        const SDK_SearchByTime find =
            RecordSlots::DaySearchRecord(channelNum, selectedYear, selectedMonth, selectedDay);
        KIV_DevFindFileByTime(MsgHandle(), devID.c_str(), &find, kFindByTimeTimeoutMs, 0);
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Searching2"), HudMask::Black);
}

void RemoteViewController::search() {
    if (leaving_) return;
    if (playModel != 0) {
        const time_t day = RecordSlots::LocalMidnight(selectedYear, selectedMonth, selectedDay);
        const std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
        KIV_CloudSearchMediaByDay(MsgHandle(), serial.c_str(), 0, mediaType, static_cast<int>(day), 0);
    } else {
        const SDK_SearchByTime find =
            RecordSlots::DaySearchRecord(channelNum, selectedYear, selectedMonth, selectedDay);
        KIV_DevFindFileByTime(MsgHandle(), devID.c_str(), &find, kFindByTimeTimeoutMs, 0);
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Searching2"), HudMask::Black);
}

void RemoteViewController::placeCursor(bool logKinds) {
    if (logKinds)
        for (int n = static_cast<int>(array_Video->size()) - 1; n >= 0; --n)
            Log("%i", (*array_Video)[static_cast<size_t>(n)].type);
    const int last = RecordSlots::LastRecordedSlot(*array_Video);
    if (last >= 0) {
        add = static_cast<float>(60 * last);
        return;
    }
    auto a =
        std::make_shared<AlertView>("", GUI::GUI_TS("Video_Not_Found"), std::weak_ptr<AlertViewDelegate>(),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
}

void RemoteViewController::OnFindFile(SWndMsg* msg) {
    if (msg->param1 <= 0) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Video_Not_Found"));
        return;
    }
    ProgressHud::Shared().Dismiss();
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    fileArray = RecordSlots::RecordsFromFileData(msg->pObject, data ? data->m_nLen : 0, msg->param1);
    for (const RecordInfo& r : fileArray) Log("sFileName:%s", r.fileName.c_str());
    *array_Video = RecordSlots::SlotsFromRecords(fileArray);
    createTimeProgress();
    if (!ifFirst) return;
    ifFirst = false;
    placeCursor(false);
    showTimeP();
    DelayOnMain(kFirstPlayMs, [](RemoteViewController& s) { s.play(); });
}

void RemoteViewController::OnFindByTime(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Video_Not_Found"));
        return;
    }
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    *array_Video = RecordSlots::SlotsFromDayMap(msg->pObject, data ? data->m_nLen : 0, channelNum);
    createTimeProgress();
    if (ifFirst) {
        ifFirst = false;
        placeCursor(false);
        showTimeP();
        DelayOnMain(kFirstPlayMs, [](RemoteViewController& s) { s.play(); });
        return;
    }
    placeCursor(true);
    showTimeP();
    play();
}

void RemoteViewController::OnCloudDay(SWndMsg* msg) {
    if (msg->param1 < 0) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Not_Found"));
        return;
    }
    const time_t midnight = RecordSlots::LocalMidnight(selectedYear, selectedMonth, selectedDay);
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    const size_t len = data ? data->m_nLen : 0;
    const int count = msg->param2;
    if (msg->pObject && count > 0)
        for (size_t i = 0; i < static_cast<size_t>(count) && (i + 1) * RecordSlots::kCloudItemSize <= len;
             ++i) {
            int32_t item[4];
            memcpy(item, msg->pObject + i * RecordSlots::kCloudItemSize, sizeof item);
            Log(">>>>>>>>>media[%d]--->[%d,%d]", static_cast<int>(i), item[0], item[1]);
        }
    *array_Video = RecordSlots::SlotsFromCloud(msg->pObject, len, count, midnight);
    if (count >= 1) {
        createTimeProgress();
        showTimeP();
        play();
        ProgressHud::Shared().Dismiss();
    } else {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Video_Not_Found"), kNoItemsMs);
    }
}

// ---- playing ----

void RemoteViewController::StopPlayer() {
    if (handle > 0) KIV_MediaStop(handle, 0);
    if (handle != -1) handle = 0;
}

void RemoteViewController::startPlayCloudRecord() {
    SDK_SYSTEM_TIME day{selectedYear, selectedMonth, selectedDay, 0, 0, 0, 0, 0};
    nStartTime = SystemTimeToSeconds(&day);
    handle =
        KIV_MediaCloudRecordPlay(MsgHandle(), mediaName.c_str(), mediaType, nStartTime, disPlayView.get(), 0);
    disPlayView->activityView->StartAnimating();
}

void RemoteViewController::play() {
    if (leaving_ || handle == -1) return;
    // One player at a time: the one that may still run is ended first.
    StopPlayer();
    if (playModel != 0) {
        startPlayCloudRecord();
        return;
    }
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = channelNum;
    find.nFileType = 0;
    find.StreamType = LoginShowControl::getInstance().getLoginDeviceType() == 8 ? 1 : 0;
    find.startTime = {selectedYear, selectedMonth, selectedDay, 0, 0, 0};
    if (ifNeedSeek) {
        find.startTime.dwHour = seekTime / 3600;
        find.startTime.dwMinute = seekTime % 3600 / 60;
        find.startTime.dwSecond = seekTime % 60;
    }
    find.endTime = {selectedYear, selectedMonth, selectedDay, 23, 59, 59};
    nStartTime = RecordSlots::MidnightWithFlagOf(::time(nullptr), selectedYear, selectedMonth, selectedDay);
    ifNeedSeek = false;
    disPlayView->activityView->StartAnimating();
    handle = KIV_MediaNetRecordPlayByTime(MsgHandle(), devID.c_str(), &find, disPlayView.get(), 0);
}

void RemoteViewController::SetPlayImages(bool playing) {
    const char* image = playing ? "player_play_btn_pre.png" : "player_play_btn_nor.png";
    btn_Play->SetImage(image);
    btn_Pause_F->SetImage(image);
}

void RemoteViewController::btnFPauseClicked() {
    if (recording) {
        levelWindow->SetHidden(false);
        GetView()->AddSubview(levelWindow);
        return;
    }
    if (handle != 0 && handle != -1) KIV_MediaPause(handle, -1, 0);
}

void RemoteViewController::cancelpause() {
    levelWindow->SetHidden(true);
}

void RemoteViewController::cancelVedio() {
    levelWindow->SetHidden(true);
    KIV_MediaStopRecord(handle, 0);
    recording = false;
    btnFPauseClicked();
}

void RemoteViewController::SetSoundImages() {
    const char* image = openSound ? "audio_selected.png" : "audio_disable_normal.png";
    btn_Voice->SetImage(image);
    btn_Voice_F->SetImage(image);
}

void RemoteViewController::btnVoiceClicked() {
    if (openSound) {
        KIV_MediaSetSound(handle, 0, 0);
        openSound = false;
    } else {
        KIV_MediaSetSound(handle, 100, 0);
        openSound = true;
    }
    SetSoundImages();
}

void RemoteViewController::btnCaptureClicked() {
    snapPath_ = DealInternet::getCaptureImagePath();
    KIV_MediaSnapImage(handle, snapPath_.c_str(), 0);
}

void RemoteViewController::btnRecordClicked() {
    if (playStatu != 1) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Video on TV, video will not work"));
        return;
    }
    if (recording) {
        if (timecutRecord > 3)
            KIV_MediaStopRecord(handle, 0);
        else
            ProgressHud::Shared().ShowError(
                GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
        return;
    }
    recordPath_ = DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
    Log("%s", recordPath_.c_str());
    KIV_MediaStartRecord(handle, recordPath_.c_str(), 0);
}

void RemoteViewController::SetRecordButtons(const std::string& image, const std::string& title) {
    for (auto& b : {btn_Record, btn_Record_F}) {
        b->SetImage(image);
        b->SetTitle(title);
    }
}

void RemoteViewController::RecordTick() {
    char title[16];
    snprintf(title, sizeof title, "%d'", recordCount_);
    const std::string text = GUI::GUI_TS(title);
    btn_Record->SetTitle(text);
    btn_Record_F->SetTitle(text);
    ++recordCount_;
    ++timecutRecord;
}

void RemoteViewController::btnDownloadClicked() {
    KIV_MediaSetSound(handle, 0, 0);
    openSound = false;
    btn_Voice->SetImage("audio_normal.png");
    auto d = std::make_shared<DownLoadController>();
    std::weak_ptr<ViewController> weak = shared_from_this();
    d->setMZShowVideoWithTimeBlock([weak](int second, const std::string& text) {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).dealWithTotalTime(second, text);
    });
    d->setChannelNum(channelNum);
    d->setDeviceMac(devID);
    PresentViewController(d, true);
}

void RemoteViewController::btnDateClicked() {
    auto c = std::make_shared<CalendarViewController>();
    std::weak_ptr<ViewController> weak = shared_from_this();
    c->setMZIfNeedPlayBlock([weak](bool b) {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).dealWithIfNeedBackPlay(b);
    });
    c->setDelegate(std::dynamic_pointer_cast<CalenderControllerDelegate>(shared_from_this()));
    c->setCloudType(playModel);
    PresentViewController(c, true);
}

void RemoteViewController::dealWithTotalTime(int second, const std::string& dayText) {
    int y = 0, m = 0, d = 0;
    if (!RecordSlots::ParseDayText(dayText, &y, &m, &d)) return;
    selectedYear = y;
    selectedMonth = m;
    selectedDay = d;
    seekTime = std::clamp(second, 0, RecordSlots::kSecondsPerDay - 1);
    char date[24];
    snprintf(date, sizeof date, "%i-%i", m, d);
    SetDateTitle(date);
    ifNeedSeek = true;
    search();
}

void RemoteViewController::dateCalenderCOntrollerWithYear(int year, int month, int day) {
    seekTime = 0;
    selectedYear = year;
    selectedMonth = month;
    selectedDay = day;
    char date[24];
    snprintf(date, sizeof date, "%i-%i", month, day);
    SetDateTitle(date);
    search();
}

void RemoteViewController::backAction() {
    ProgressHud::Shared().Dismiss();
    leaving_ = true;
    if (handle > 0) KIV_MediaStop(handle, 0);
    handle = -1;
    if (time) time->Invalidate();
    DismissViewController(true);
}

void RemoteViewController::orientationChanged(int orientation) {
    if (handle == -1) return;
    auto turnBack = [this] {
        if (!backgroundView) return;
        disPlayView->SetTransform(Transform::Identity());
        disPlayView->SetFrame({0, kVideoTop, kScreenWidth, kScreenWidth * 0.75});
        GetView()->AddSubview(disPlayView);
        backgroundView->SetHidden(true);
        fullScreenTool->SetAlpha(0);
    };
    auto turn = [this](double radians) {
        if (!backgroundView) {
            backgroundView = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
            backgroundView->SetBackgroundColor(Color::Gray(0.5));
        }
        GetView()->AddSubview(backgroundView);
        backgroundView->SetHidden(false);
        disPlayView->SetFrame({(kScreenWidth - kScreenHeight) / 2, (kScreenHeight - kScreenWidth) / 2,
                               kScreenHeight, kScreenWidth});
        disPlayView->SetTransform(Transform::Rotation(radians));
        backgroundView->AddSubview(disPlayView);
        fullScreenTool->SetAlpha(0.8);
    };
    if (orientation == 1) {
        turnBack();
        ifFullScreen = false;
    } else if (orientation == 3 || orientation == 4) {
        if (TransformStatus != 0) turnBack();
        turn(orientation == 3 ? M_PI / 2 : -M_PI / 2);
        TransformStatus = orientation == 3 ? 1 : 2;
        ifFullScreen = true;
    }
}

void RemoteViewController::suspendExecution() {
    Log("pause---------%i", handle);
    KIV_MediaPause(handle, 1, 0);
}

void RemoteViewController::activeExecution() {
    Log("play-------------%i", handle);
    KIV_MediaPause(handle, 0, 0);
}

// ---- ruler ----

void RemoteViewController::segValueChanged() {
    myType = seg->SelectedSegmentIndex() == 0 ? 0 : 1;
}

void RemoteViewController::showProgressWithUnit(int unit, int x) {
    if (array_Video->empty() || (unit != 0 && unit != 1)) return;
    const auto& slots = *array_Video;
    const int last = static_cast<int>(slots.size()) - 1;
    for (int i = 0; i <= last; ++i)
        if (slots[static_cast<size_t>(i)].start <= x && x <= slots[static_cast<size_t>(i)].end) {
            standardNum = static_cast<float>(i);
            break;
        }
    const int middle = static_cast<int>(standardNum);
    if (middle < 0) return;
    const double p = PointsPerSecond(unit), half = ScreenWidth() / 2;
    leftNum = 0;
    for (int n = std::min(middle, last); n >= 0; --n)
        if ((x - slots[static_cast<size_t>(n)].end) * p > half) {
            leftNum = n;
            break;
        }
    rightNum = last;
    for (int i = std::min(middle, last); i <= last; ++i)
        if ((slots[static_cast<size_t>(i)].start - x) * p > half) {
            rightNum = i;
            break;
        }
}

void RemoteViewController::showTimeP() {
    showProgressWithUnit(myType, static_cast<int>(add));
    if (!progressView) return;
    progressView->refreshViewWithDataFrom(leftNum, rightNum, static_cast<int>(standardNum),
                                          static_cast<int>(add), myType);
    progressView->SetNeedsDisplay();
}

bool RemoteViewController::touchesBegan(Point p) {
    start_Point = p;
    if (p.y < 0.8 * ScreenWidth() + 64) return false;
    Log("Gesture Begin");
    countNum = 0;
    ifSliding = true;
    canUpdateTime = false;
    return true;
}

void RemoteViewController::touchesMoved(Point p) {
    if (!ifSliding) return;
    const double d = p.x - start_Point.x;
    add -= static_cast<float>(d / PointsPerSecond(myType));
    Log("%f", add);
    auto refresh = [this](int second) {
        showProgressWithUnit(myType, second);
        if (progressView)
            progressView->refreshViewWithDataFrom(leftNum, rightNum, static_cast<int>(standardNum), second,
                                                  myType);
    };
    if (add < 0) {
        refresh(0);
        add = 0;
    } else if (add > RecordSlots::kSecondsPerDay) {
        refresh(RecordSlots::kSecondsPerDay);
        add = RecordSlots::kSecondsPerDay;
    } else {
        refresh(static_cast<int>(add));
    }
    start_Point = p;
    if (labTime) labTime->SetText(getSecondStringWithSecond(static_cast<int>(add)));
}

void RemoteViewController::touchesEnded(Point) {
    if (!ifSliding) return;
    DelayOnMain(kSeekCheckMs, [](RemoteViewController& s) { s.seekCheck(); });
    canUpdateTime = true;
}

void RemoteViewController::touchesCancelled() {
    ifSliding = false;
    canUpdateTime = true;
}

void RemoteViewController::timeAction() {
    countNum = canUpdateTime ? countNum + 1 : 0;
}

void RemoteViewController::seekCheck() {
    if (countNum < 2 || leaving_) return;
    disPlayView->activityView->StartAnimating();
    const std::string text = labTime ? labTime->Text() : getSecondStringWithSecond(static_cast<int>(add));
    Log("///////////////////////%s", text.c_str());
    int h = 0, m = 0, s = 0;
    if (text.size() >= 8 && sscanf(text.substr(0, 2).c_str(), "%d", &h) == 1 &&
        sscanf(text.substr(3, 2).c_str(), "%d", &m) == 1 && sscanf(text.substr(6, 2).c_str(), "%d", &s) == 1)
        add = static_cast<float>(h * 3600 + m * 60 + s);
    const int second = static_cast<int>(add);
    // The absolute target goes along: the device player would otherwise
    // count the second from the begin of the span it was started with.
    KIV_MediaSeekToTime(handle, second, static_cast<int>(nStartTime) + second, 0);
    ifSliding = false;
}

void RemoteViewController::tapAction() {
    play();
    ifSliding = false;
}

void RemoteViewController::OnProgress(SWndMsg* msg) {
    disPlayView->activityView->StopAnimating();
    if (ifSliding) return;
    const int64_t offset = static_cast<int64_t>(msg->param2) - nStartTime;
    if (offset < 1 || offset > RecordSlots::kSecondsPerDay - 1) return;
    add = static_cast<float>(offset);
    Log("%f---------,c:%d,s:%d,%s", add, msg->param2, static_cast<int>(nStartTime), msg->szStr);
    showTimeP();
    if (labTime) labTime->SetText(getSecondStringWithSecond(static_cast<int>(offset)));
}

// ---- life cycle ----

void RemoteViewController::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    auto& nc = NotificationCenter::Default();
    nc.RemoveObserver(&leaving_);
    std::weak_ptr<ViewController> weak = shared_from_this();
    nc.AddObserver(&leaving_, kAppWillResignActive, [weak](const Notification&) {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).suspendExecution();
    });
    nc.AddObserver(&leaving_, kAppDidBecomeActive, [weak](const Notification&) {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).activeExecution();
    });
    if (playStatu == 3) {
        if (!ifNeedSeek && ifNeedBackPlay) play();
        ifNeedBackPlay = true;
        playStatu = 0;
    }
}

void RemoteViewController::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    if (cTimer) cTimer->Invalidate();
    std::weak_ptr<ViewController> weak = shared_from_this();
    cTimer = Timer::Schedule(1000, true, [weak](Timer&) {
        if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).timeAction();
    });
}

void RemoteViewController::ViewWillDisappear(bool animated) {
    BaseViewController::ViewWillDisappear(animated);
    if (playStatu == 1) {
        playStatu = 3;
        if (handle > 0) KIV_MediaStop(handle, 0);
        handle = 0;
    }
}

void RemoteViewController::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    if (cTimer) cTimer->Invalidate();
    cTimer.reset();
    NotificationCenter::Default().RemoveObserver(&leaving_);
}

void RemoteViewController::ClickedButtonAtIndex(AlertView&, int) {}

void RemoteViewController::AppendToPlist(const std::string& name, const std::string& path) {
    const std::string file = Sandbox::Current().Documents() + "/" + name;
    PValue::Array list;
    if (auto v = ReadPlistFile(file); v && v->type() == PValue::Type::Array) list = v->AsArray();
    list.emplace_back(path);
    WritePlistFile(file, PValue(std::move(list)));
}

void RemoteViewController::OnKivSDKResult(SWndMsg* msg) {
    if (leaving_) return;
    // Results of a player this screen has already ended are not its own.
    const bool player =
        msg->id == EMSG_START_PLAY || msg->id == EMSG_PAUSE_PLAY || msg->id == EMSG_ON_PLAY_INFO;
    if (player && msg->sender > 0 && handle > 0 && msg->sender != handle) return;
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            OnFindFile(msg);
            return;
        case EMSG_DEV_FIND_FILE_BY_TIME:
            OnFindByTime(msg);
            return;
        case EMSG_CD_Media_Day:
            OnCloudDay(msg);
            return;
        case EMSG_START_PLAY:
            if (msg->param1 >= 0) {
                SetPlayImages(true);
                playStatu = 1;
                disPlayView->activityView->StopAnimating();
            } else {
                SetPlayImages(false);
                playStatu = 2;
            }
            return;
        case EMSG_PAUSE_PLAY:
            if (msg->param1 == 2) {
                SetPlayImages(false);
                playStatu = 2;
            } else if (msg->param1 == 1) {
                SetPlayImages(true);
                playStatu = 1;
            }
            return;
        case EMSG_START_RECORD: {
            if (msg->param1 != 0) return;
            recording = true;
            SetRecordButtons("composer_cut.png", btn_Record->CurrentTitle());
            recordCount_ = 0;
            if (time) time->Invalidate();
            std::weak_ptr<ViewController> weak = shared_from_this();
            time = Timer::Schedule(1000, true, [weak](Timer&) {
                if (auto s = weak.lock()) static_cast<RemoteViewController&>(*s).RecordTick();
            });
            time->Fire();
            return;
        }
        case EMSG_STOP_RECORD:
            if (msg->param1 != 0) {
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Record Error"));
                return;
            }
            if (time) time->Invalidate();
            recording = false;
            LoginShowControl::getInstance().setCaptureType(1);
            SetRecordButtons("record_normal.png", "");
            AppendToPlist("moive.plist", msg->szStr[0] ? std::string(msg->szStr) : recordPath_);
            timecutRecord = 0;
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
            return;
        case EMSG_SNAP_IMAGE:
            if (msg->param1 != 0) {
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr,
                                                    GUI::GUI_TS("Catch Image Failed"));
                return;
            }
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
            LoginShowControl::getInstance().setCaptureType(1);
            AppendToPlist("picture.plist", msg->szStr[0] ? std::string(msg->szStr) : snapPath_);
            return;
        case EMSG_ON_PLAY_INFO:
            OnProgress(msg);
            return;
        default:
            return;
    }
}
