#include "app/playback/RemoteVC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/files/DownLoadController.h"
#include "app/playback/RemoteScrollerVC.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr int kSportsCamera = 8;
constexpr int64_t kDoubleTapMs = 350;
constexpr int64_t kLockNoticeMs = 1000;
constexpr int64_t kNoItemsMs = 1500;
constexpr int64_t kNeedleFrontMs = 2000;
constexpr int64_t kTurnMs = 500;
const char* const kMarkFile = "MarkFile";

std::shared_ptr<Button> MakeButton(Rect frame, const std::string& image) {
    auto b = std::make_shared<Button>(frame);
    if (!image.empty()) b->SetImage(image);
    return b;
}

// The screen's view: raw touches go to the screen (the ruler drag).
class RemoteVCView : public View {
public:
    RemoteVCView(Rect frame, RemoteVC* owner) : View(frame), owner_(owner) {}
    bool TouchesBegan(Point w) override { return owner_->touchesBegan(ConvertFromWindow(w)); }
    void TouchesMoved(Point w) override { owner_->touchesMoved(ConvertFromWindow(w)); }
    void TouchesEnded(Point w) override { owner_->touchesEnded(ConvertFromWindow(w)); }
    void TouchesCancelled(Point) override { owner_->touchesCancelled(); }

private:
    RemoteVC* owner_;  // owns this view
};

// A view whose taps call |onTap|; with |taps| 2 only the second of two quick
// taps does.
class TapView : public View {
public:
    TapView(Rect frame, int taps, std::function<void()> onTap)
        : View(frame), taps_(taps), onTap_(std::move(onTap)) {}
    void Tap(Point) override {
        if (taps_ == 2) {
            const int64_t now = NowMs();
            if (last_ < 0 || now - last_ > kDoubleTapMs) {
                last_ = now;
                return;
            }
            last_ = -1;
        }
        if (onTap_) onTap_();
    }

private:
    int taps_;
    std::function<void()> onTap_;
    int64_t last_ = -1;
};

int SecondOf(const SDK_SYSTEM_TIME& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

time_t LocalSeconds(const SDK_SYSTEM_TIME& t) {
    struct tm lt {};
    lt.tm_year = t.year - 1900;
    lt.tm_mon = t.month - 1;
    lt.tm_mday = t.day;
    lt.tm_hour = t.hour;
    lt.tm_min = t.minute;
    lt.tm_sec = t.second;
    lt.tm_isdst = -1;
    return mktime(&lt);
}

SDK_SYSTEM_TIME FromLocalSeconds(time_t s) {
    struct tm lt {};
    localtime_r(&s, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_wday, lt.tm_hour, lt.tm_min, lt.tm_sec, 0};
}

bool IsSportsCamera() {
    return LoginShowControl::getInstance().getLoginDeviceType() == kSportsCamera;
}

}  // namespace

RemoteVC::RemoteVC() = default;

RemoteVC::~RemoteVC() {
    if (time) time->Invalidate();
    if (lockTimer_) lockTimer_->Invalidate();
    NotificationCenter::Default().RemoveObserver(this);
}

void RemoteVC::DelayOnMain(int64_t ms, std::function<void(RemoteVC&)> fn) {
    std::weak_ptr<ViewController> weak = shared_from_this();
    RunLoop::Main().PostDelayed(ms, [weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self) fn(static_cast<RemoteVC&>(*self));
    });
}

// ---- building ----

void RemoteVC::LoadView() {
    auto v = std::make_shared<RemoteVCView>(Rect{0, 0, kScreenWidth, kScreenHeight}, this);
    v->SetBackgroundColor(Color::White());
    SetView(v);
}

void RemoteVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    lockTool = &PlaybackTool::getInstance();
    playStatu = 0;
    mediaType = 2;
    _openSound = false;
    _recording = false;
    _ifSliding = false;
    _ifFirst = true;
    timecutRecord = 0;
    _seekTime = 0;
    _ifNeedSeek = false;
    _ifNeedBackPlay = true;
    _handle = 0;
    _myType = 1;
    _nScrollSeconed = 0;
    _nShowIndex = 0;
    _tLastEndTime = 0;
    _enableTouch = true;
    infoDic = PValue(PValue::Dict{});
    _array_Video->clear();
    _fileArray->clear();
    RemoteThumbnail::getPressPath();

    const time_t now = static_cast<time_t>(WallMs() / 1000);
    struct tm lt {};
    localtime_r(&now, &lt);
    _selectedYear = lt.tm_year + 1900;
    _selectedMonth = lt.tm_mon + 1;
    _selectedDay = lt.tm_mday;
    BuildNavigationBar();
    char date[16];
    snprintf(date, sizeof date, "%02d-%02d", _selectedMonth, _selectedDay);
    SetDateTitle(date);
    BuildVideoAndTools();
    DelayOnMain(kFirstSearchMs, [](RemoteVC& s) { s.getDataByTime(); });
}

void RemoteVC::BuildNavigationBar() {
    std::weak_ptr<void> self = weak_from_this();
    const double w = kScreenWidth;
    navBar = std::make_shared<MyNavigationBar>(Rect{0, 22, w, 40});
    navBar->AddSubview(std::make_shared<ImageView>(Rect{0, 0, w, 40}, "My_Tabbar_BG.png"));
    navBar->imgView = std::make_shared<ImageView>(Rect{0, 0, w, 40}, "top.png");
    auto back = MakeButton({0, 0, 80, 40}, "white_back.png");
    back->AddTarget(self, kTouchUpInside, [this](Control&) { backAction(); });
    dateBtn = MakeButton({w - 80, 5, 80, 30}, "");
    dateBtn->SetTitleColor(Color::White());
    dateBtn->SetTitleFont(Font::Named("Geeza Pro", 18));
    dateBtn->AddTarget(self, kTouchUpInside, [this](Control&) { btnDateClicked(); });
    navBar->titleLabel =
        std::make_shared<Label>(Rect{80, 0, w - 160, 40},
                                GUI::GUI_TS(playModel == 0 ? TS_KEY("Remote_View") : TS_KEY("Video_Cloud")));
    navBar->titleLabel->SetFont(Font::System(18));
    navBar->titleLabel->SetTextColor(Color::White());
    navBar->titleLabel->SetAlignment(TextAlignment::Center);
    navBar->btnLeft = back;
    navBar->btnRight = dateBtn;
    GetView()->AddSubview(navBar);
    navBar->showMyNavBar();

    helpBtn = MakeButton({w - 35, 65, 29, 24}, "detail.png");
    helpBtn2 = MakeButton({w - 35, 65, 24, 24}, "detail2.png");
    for (auto& b : {helpBtn, helpBtn2}) {
        b->AddTarget(self, kTouchUpInside, [this](Control&) { gotonextVC(); });
        GetView()->AddSubview(b);
    }
    const bool read = UserDefaults::Standard().StringForKey("ifread") == std::optional<std::string>("no");
    helpBtn2->SetHidden(!read);
    helpBtn->SetHidden(read);
}

void RemoteVC::BuildVideoAndTools() {
    std::weak_ptr<void> self = weak_from_this();
    const double w = kScreenWidth, h = w * 9 / 16;
    disPlayView = DisplayView::initWithFrame({0, kVideoTop, w, h});
    disPlayView->SetBackgroundColor(Color::Black());
    disPlayView->SetBorderWidth(1);
    disPlayView->SetBorderColor(Color::RGB(20, 193, 251));
    const Point c{w / 2, h / 2};
    disPlayView->image_View->SetCenter(c);
    disPlayView->activityView->SetCenter(c);
    disPlayView->label_Disconnected->SetCenter(c);
    disPlayView->label_Disconnected->SetHidden(true);
    GetView()->AddSubview(disPlayView);

    toolBar = std::make_shared<View>(Rect{0, kVideoTop + h, w, kToolBarHeight});
    toolBar->SetBackgroundColor(Color::RGB(246, 246, 246));
    GetView()->AddSubview(toolBar);
    auto act = [&](const std::shared_ptr<Button>& b, void (RemoteVC::*fn)()) {
        b->AddTarget(self, kTouchUpInside, [this, fn](Control&) { (this->*fn)(); });
    };
    btn_Play = MakeButton({}, "player_play_btn_pre.png");
    btn_Voice = MakeButton({}, playModel == 0 ? "audio_selected.png" : "audio_normal.png");
    btn_Capture = MakeButton({}, "monitor_cap_normal.png");
    btn_Capture->SetImage("monitor_cap_selected.png", kStateHighlighted);
    btn_Record = MakeButton({}, "record_normal.png");
    act(btn_Play, &RemoteVC::btnPauseClicked);
    act(btn_Voice, &RemoteVC::btnVoiceClicked);
    act(btn_Capture, &RemoteVC::btnCaptureClicked);
    act(btn_Record, &RemoteVC::btnRecordClicked);
    std::vector<std::shared_ptr<Button>> order;
    double size = 46, y = 27;
    if (playModel == 0) {
        btn_Download = MakeButton({}, "playback_download_nor.png");
        btn_Download->SetImage("playback_download_press", kStateHighlighted);
        act(btn_Download, &RemoteVC::btnDownloadClicked);
        order = {btn_Voice, btn_Capture, btn_Play, btn_Record, btn_Download};
    } else {
        order = {btn_Play, btn_Voice, btn_Capture, btn_Record};
        size = 50;
        y = 30;
    }
    const double parts = static_cast<double>(order.size()) + 1;
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->SetFrame({0, 0, size, size});
        order[i]->SetCenter({w * static_cast<double>(i + 1) / parts, y});
        toolBar->AddSubview(order[i]);
    }

    fullScreenTool = std::make_shared<View>(Rect{(w - 300) / 2, h - 80, 300, 70});
    fullScreenTool->SetCornerRadius(6);
    fullScreenTool->SetBackgroundColor(Color::RGB(130, 130, 130));
    fullScreenTool->SetAlpha(0);
    btn_Play_F = MakeButton({12.5, 10, 50, 50}, "player_play_btn_pre.png");
    btn_Voice_F = MakeButton({87.5, 10, 50, 50}, "audio_selected.png");
    btn_Capture_F = MakeButton({162.5, 10, 50, 50}, "monitor_cap_normal.png");
    btn_Record_F = MakeButton({237.5, 10, 50, 50}, "record_normal.png");
    btn_Record_F->SetTitleColor(Color::White());
    btn_Record_F->SetTitleFont(Font::System(16));
    act(btn_Play_F, &RemoteVC::btnPauseClicked);
    act(btn_Voice_F, &RemoteVC::btnFVoiceClicked);
    act(btn_Capture_F, &RemoteVC::btnCaptureClicked);
    act(btn_Record_F, &RemoteVC::btnRecordClicked);
    for (auto& b : {btn_Play_F, btn_Voice_F, btn_Capture_F, btn_Record_F}) fullScreenTool->AddSubview(b);
    disPlayView->AddSubview(fullScreenTool);
}

void RemoteVC::createTimeProgress() {
    const double w = kScreenWidth;
    const double stripTop = toolBar->Frame().y + toolBar->Frame().height;
    if (!_thumbnailView) {
        _thumbnailView = RemoteThumbnail::initWithFrame({0, stripTop, w, RemoteThumbnail::kStripHeight});
        std::weak_ptr<ViewController> weak = shared_from_this();
        auto with = [weak](auto fn) {
            if (auto s = weak.lock()) fn(static_cast<RemoteVC&>(*s));
        };
        _thumbnailView->ScrollViewBegin = [with](int, int) {
            with([](RemoteVC& s) {
                s._ifSliding = true;
                s.mediaPause(1);
            });
        };
        _thumbnailView->ScrollViewFinalTimeBlock = [with](int start, int first, int count) {
            with([start, first, count](RemoteVC& s) {
                s._nScrollSeconed = start;
                s._ifSliding = false;
                for (int i = 0; i < count; ++i) s.thumbImageScrollToIndex(first + i, count + 2);
                if (s.playStatu != 3) s.mediaPause(1);
                s.dealWithDestTimePaly(start);
            });
        };
        _thumbnailView->ImgTapActionBlock = [with](int start) {
            with([start](RemoteVC& s) {
                if (s.playStatu != 3) s.mediaPause(1);
                s.dealWithDestTimePaly(start);
            });
        };
        _thumbnailView->PlayTapActionBlock = [with](int start) {
            with([start](RemoteVC& s) { s.MediaSeekToTime(start); });
        };
        GetView()->AddSubview(_thumbnailView);
    }
    if (_progressView) return;
    const double top = stripTop + RemoteThumbnail::kStripHeight;
    const double height = kScreenHeight + 20 - kStatusBarHeight - top - 50;
    std::weak_ptr<ViewController> weak = shared_from_this();
    timeArea = std::make_shared<TapView>(Rect{0, top, w, height}, 2, [weak] {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).tapAction();
    });
    timeArea->SetBackgroundColor(Color::Clear());
    GetView()->AddSubview(timeArea);
    _progressView = MyProgressView::initWithFrame({0, (height - 100) / 2, w, 100});
    _progressView->SetBackgroundColor(Color::Clear());
    _progressView->setNum(0);
    _progressView->setDataArray(_array_Video);
    timeArea->AddSubview(_progressView);
    needle = std::make_shared<ImageView>(Rect{0, 0, 3, 60}, "new_p.png");
    needle->SetCenter({w / 2, height / 2 + 10});
    timeArea->AddSubview(needle);
    DelayOnMain(kNeedleFrontMs, [](RemoteVC& s) { s.timeArea->BringSubviewToFront(s.needle.get()); });
    _labTime = std::make_shared<Label>(Rect{0, 0, 100, 30}, "");
    _labTime->SetCenter({w / 2, 15});
    _labTime->SetBackgroundColor(Color::Clear());
    _labTime->SetTextColor(Color::Black());
    _labTime->SetFont(Font::System(12));
    _labTime->SetAlignment(TextAlignment::Center);
    timeArea->AddSubview(_labTime);
    // The lock indicator and the lock toggle beside the time.
    _imageView3 = std::make_shared<ImageView>(Rect{w / 2 + 52, 5, 20, 20}, "lock-off.png");
    _imageView3->SetTag(0);
    timeArea->AddSubview(_imageView3);
    lockBtn = MakeButton({w / 2 + 76, 0, 70, 30}, "");
    lockBtn->SetTitle(GUI::GUI_TS("Lock_File"));
    lockBtn->SetTitleColor(Color::RGB(20, 193, 251));
    lockBtn->SetTitleFont(Font::System(12));
    std::weak_ptr<void> self = weak_from_this();
    lockBtn->AddTarget(self, kTouchUpInside, [this](Control&) { lockCurrentViewo(); });
    timeArea->AddSubview(lockBtn);
}

// ---- day search ----

time_t RemoteVC::getCurrentTime() const {
    return RecordSlots::LocalMidnight(_selectedYear, _selectedMonth, _selectedDay);
}

void RemoteVC::SendDaySearch() {
    if (playModel != 0) {
        const std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
        KIV_CloudSearchMediaByDay(MsgHandle(), serial.c_str(), 0, mediaType,
                                  static_cast<int>(getCurrentTime()), 0);
    } else {
        SDK_SearchByTime find =
            RecordSlots::DaySearchRecord(channelNum, _selectedYear, _selectedMonth, _selectedDay);
        find.LowStreamType = IsSportsCamera() ? 1 : 0;
        KIV_DevFindFileByTime(MsgHandle(), devID.c_str(), &find, kDayTimeoutMs, 0);
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Searching2"), HudMask::Black);
}

void RemoteVC::getDataByTime() {
    if (closed_) return;
    SendDaySearch();
}

void RemoteVC::search() {
    if (closed_) return;
    picArray.reset();
    _fileArray = std::make_shared<ThumbnailList>();
    if (_thumbnailView) _thumbnailView->setFileArrayData(nullptr);
    _nScrollSeconed = 0;
    _nShowIndex = 0;
    mediaStop();
    SendDaySearch();
}

void RemoteVC::OnDayMap(SWndMsg* msg) {
    ProgressHud::Shared().Dismiss();
    if (msg->param1 < 0) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Video_Not_Found"));
        return;
    }
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    *_array_Video = RecordSlots::SlotsFromDayMap(msg->pObject, data ? data->m_nLen : 0, channelNum);
    createTimeProgress();
    _fileArray = std::make_shared<ThumbnailList>();
    const int n = RecordSlots::LastRecordedSlot(*_array_Video);
    auto notFound = [] {
        auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Video_Not_Found"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->Show();
    };
    if (_ifFirst) {
        _ifFirst = false;
        if (n < 0) {
            notFound();
            return;
        }
        _add = static_cast<float>(60 * n);
        showTimeP();
        searchFile();
        DelayOnMain(kFirstPlayMs, [](RemoteVC& s) {
            if (!s.closed_) s.play();
        });
        return;
    }
    if (n >= 0)
        _add = static_cast<float>(60 * n);
    else
        notFound();
    showTimeP();
    play();
    searchFile();
}

void RemoteVC::OnCloudDay(SWndMsg* msg) {
    if (msg->param1 < 0) {
        ProgressHud::Shared().Dismiss();
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Not_Found"));
        return;
    }
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    const int count = msg->param2;
    *_array_Video =
        RecordSlots::SlotsFromCloud(msg->pObject, data ? data->m_nLen : 0, count, getCurrentTime());
    if (count >= 1) {
        createTimeProgress();
        showTimeP();
        play();
        ProgressHud::Shared().Dismiss();
    } else {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Video_Not_Found"), kNoItemsMs);
    }
}

void RemoteVC::dealWithTotalTime(int second, const std::string& dayText) {
    int y = 0, m = 0, d = 0;
    if (!RecordSlots::ParseDayText(dayText, &y, &m, &d)) return;
    _selectedYear = y;
    _selectedMonth = m;
    _selectedDay = d;
    _seekTime = std::clamp(second, 0, RecordSlots::kSecondsPerDay - 1);
    char date[24];
    snprintf(date, sizeof date, "%i-%i", m, d);
    SetDateTitle(date);
    _ifNeedSeek = true;
    search();
}

void RemoteVC::dateCalenderCOntrollerWithYear(int year, int month, int day) {
    _seekTime = 0;
    _selectedYear = year;
    _selectedMonth = month;
    _selectedDay = day;
    char date[24];
    snprintf(date, sizeof date, "%i-%i", month, day);
    SetDateTitle(date);
    search();
}

// ---- the player ----

void RemoteVC::play() {
    if (closed_) return;
    if (playModel != 0) {
        startPlayCloudRecord();
        return;
    }
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = channelNum;
    find.nFileType = 0;
    find.startTime = {_selectedYear, _selectedMonth, _selectedDay, 0, 0, 0};
    find.endTime = {_selectedYear, _selectedMonth, _selectedDay, 23, 59, 59};
    find.StreamType = IsSportsCamera() ? 1 : 0;
    _nStartTime = getCurrentTime();
    if (_ifNeedSeek) {
        find.startTime.dwHour = _seekTime / 3600;
        find.startTime.dwMinute = _seekTime % 3600 / 60;
        find.startTime.dwSecond = _seekTime % 60;
    }
    _ifNeedSeek = false;
    disPlayView->activityView->StartAnimating();
    if (HasPlayer()) {
        KIV_MediaStop(_handle, 0);
        KIV_MediaSetSound(_handle, 0, 0);
    }
    _handle = 0;
    _handle = KIV_MediaNetRecordPlayByTime(MsgHandle(), devID.c_str(), &find, disPlayView.get(), 0);
    setState(1);
}

void RemoteVC::startPlayCloudRecord() {
    _nStartTime = getCurrentTime();
    if (HasPlayer()) {
        KIV_MediaStop(_handle, 0);
        KIV_MediaSetSound(_handle, 0, 0);
    }
    _handle = KIV_MediaCloudRecordPlay(MsgHandle(), mediaName.c_str(), mediaType, _nStartTime,
                                       disPlayView.get(), 0);
    setState(1);
}

void RemoteVC::mediaPause(int mode) {
    if (!HasPlayer()) return;
    KIV_MediaPause(_handle, mode, 0);
    setState(mode == 1 ? 3 : 2);
}

void RemoteVC::setState(int state) {
    if (state == playStatu) return;
    playStatu = state;
    if (state < 1 || state > 4) return;
    const char* image = state == 3 ? "player_play_btn_nor.png" : "player_play_btn_pre.png";
    btn_Play->SetImage(image);
    btn_Play_F->SetImage(image);
    if (state == 1)
        disPlayView->activityView->StartAnimating();
    else
        disPlayView->activityView->StopAnimating();
}

void RemoteVC::mediaStop() {
    if (_recording) {
        if (HasPlayer()) KIV_MediaStopRecord(_handle, 0);
        if (time) time->Invalidate();
        time.reset();
        _recording = false;
        LoginShowControl::getInstance().setCaptureType(1);
        SetRecordButtons("record_normal.png", std::string());
        timecutRecord = 0;
        ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record_success"));
    }
    if (HasPlayer()) {
        KIV_MediaStop(_handle, 0);
        KIV_MediaSetSound(_handle, 0, 0);
    }
    setState(4);
    _openSound = false;
    _handle = -1;
    if (_thumbnailView) _thumbnailView->setButtonStatueAtIndex(_nShowIndex, true);
}

void RemoteVC::btnPauseClicked() {
    const int index = _thumbnailView ? _thumbnailView->getSelectedIndex() : _nShowIndex;
    if (index == _nShowIndex) {
        if (!HasPlayer()) {
            play();
            return;
        }
        const bool pause = playStatu != 3;
        if (_thumbnailView) _thumbnailView->setButtonStatueAtIndex(index, pause);
        mediaPause(pause ? 1 : 0);
        return;
    }
    _nShowIndex = index;
    MediaSeekToTime(_nScrollSeconed);
    if (_thumbnailView) _thumbnailView->setButtonStatueAtIndex(index, false);
}

void RemoteVC::btnVoiceClicked() {
    if (_openSound) {
        if (HasPlayer()) KIV_MediaSetSound(_handle, 0, 0);
        _openSound = false;
        btn_Voice->SetImage("audio_normal.png");
        btn_Voice_F->SetImage("audio_disable_normal.png");
    } else {
        if (HasPlayer()) KIV_MediaSetSound(_handle, 100, 0);
        _openSound = true;
        btn_Voice->SetImage("audio_selected.png");
        btn_Voice_F->SetImage("audio_selected.png");
    }
}

void RemoteVC::btnFVoiceClicked() {
    btnVoiceClicked();
    if (!_openSound) btn_Voice_F->SetImage("audio_normal.png");
}

void RemoteVC::btnCaptureClicked() {
    if (!HasPlayer()) return;
    snapPath_ = DealInternet::getCaptureImagePath();
    KIV_MediaSnapImage(_handle, snapPath_.c_str(), 0);
}

void RemoteVC::btnRecordClicked() {
    if (!HasPlayer()) return;
    if (!_recording) {
        recordPath_ =
            DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
        KIV_MediaStartRecord(_handle, recordPath_.c_str(), 0);
        return;
    }
    if (timecutRecord > 3)
        KIV_MediaStopRecord(_handle, 0);
    else
        ProgressHud::Shared().ShowError(
            GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
}

void RemoteVC::SetRecordButtons(const std::string& image, const std::string& title) {
    for (auto& b : {btn_Record, btn_Record_F}) {
        b->SetImage(image);
        b->SetTitle(title);
    }
}

void RemoteVC::recordTime() {
    char title[24];
    snprintf(title, sizeof title, "%d'", timecutRecord);
    const std::string text = GUI::GUI_TS(title);
    btn_Record->SetTitle(text);
    btn_Record_F->SetTitle(text);
    ++timecutRecord;
}

std::string RemoteVC::movieFilePath() {
    return Sandbox::Current().Documents() + "/moive.plist";
}

std::string RemoteVC::pictureFilePath() {
    return Sandbox::Current().Documents() + "/picture.plist";
}

void RemoteVC::AppendToPlist(const std::string& file, const std::string& path) {
    PValue::Array list;
    if (auto v = ReadPlistFile(file); v && v->type() == PValue::Type::Array) list = v->AsArray();
    list.emplace_back(path);
    WritePlistFile(file, PValue(std::move(list)));
}

void RemoteVC::btnDownloadClicked() {
    if (HasPlayer()) KIV_MediaSetSound(_handle, 0, 0);
    _openSound = false;
    btn_Voice->SetImage("audio_normal.png");
    auto d = std::make_shared<DownLoadController>();
    std::weak_ptr<ViewController> weak = shared_from_this();
    d->setMZShowVideoWithTimeBlock([weak](int second, const std::string& text) {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).dealWithTotalTime(second, text);
    });
    d->setChannelNum(channelNum);
    d->setDeviceMac(devID);
    _enableTouch = false;
    PresentViewController(d, true);
}

void RemoteVC::btnDateClicked() {
    auto c = std::make_shared<CalendarViewController>();
    std::weak_ptr<ViewController> weak = shared_from_this();
    c->setMZIfNeedPlayBlock([weak](bool b) {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).dealWithIfNeedBackPlay(b);
    });
    c->setDelegate(std::dynamic_pointer_cast<CalenderControllerDelegate>(shared_from_this()));
    c->setCloudType(playModel);
    PresentViewController(c, true);
}

void RemoteVC::gotonextVC() {
    UserDefaults::Standard().SetObject("ifread", PValue("no"));
    helpBtn2->SetHidden(false);
    helpBtn->SetHidden(true);
    PresentViewController(std::make_shared<RemoteScrollerVC>(), true);
}

void RemoteVC::backAction() {
    mediaStop();
    closed_ = true;
    if (lockTimer_) lockTimer_->Invalidate();
    lockTimer_.reset();
    ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

// ---- full screen ----

void RemoteVC::orientationChanged(int orientation) {
    if (_handle == -1) return;
    if (orientation == kOrientationPortrait) {
        TurnBack();
    } else if (orientation == kOrientationLandscapeLeft || orientation == kOrientationLandscapeRight) {
        if (TransformStatus != 0) TurnBack();
        TurnTo(orientation);
        TransformStatus = orientation == kOrientationLandscapeLeft ? 1 : 2;
    }
}

void RemoteVC::TurnTo(int orientation) {
    const double w = kScreenWidth;
    const double longSide = kScreenHeight + 20 - kStatusBarHeight;
    if (!backgroundView) {
        std::weak_ptr<ViewController> weak = shared_from_this();
        backgroundView = std::make_shared<TapView>(Rect{0, 0, w, kScreenHeight}, 1, [weak] {
            if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).makeShowOrHide();
        });
        backgroundView->SetBackgroundColor(Color::Gray(0.5));
    }
    GetView()->AddSubview(backgroundView);
    backgroundView->SetHidden(false);
    const double radians = orientation == kOrientationLandscapeLeft ? M_PI / 2 : -M_PI / 2;
    const Transform turn = Transform::Rotation(radians);
    ProgressHud::Shared().SetViewTransform(turn);
    View::Animate(kTurnMs / 1000.0, [this, turn, w, longSide] {
        disPlayView->SetFrame({(w - longSide) / 2, (kScreenHeight - w) / 2, longSide, w});
        disPlayView->SetTransform(turn);
    });
    backgroundView->AddSubview(disPlayView);
    const Point c{longSide / 2, w / 2};
    disPlayView->image_View->SetCenter(c);
    disPlayView->activityView->SetCenter(c);
    disPlayView->label_Disconnected->SetCenter(c);
    fullScreenTool->SetFrame({(longSide - 300) / 2, w - 80, 300, 70});
    fullScreenTool->SetAlpha(0.8);
    _isShowTool = false;
}

void RemoteVC::TurnBack() {
    if (backgroundView) backgroundView->SetHidden(true);
    ProgressHud::Shared().SetViewTransform(Transform::Identity());
    const double w = kScreenWidth, h = w * 9 / 16;
    View::Animate(kTurnMs / 1000.0, [this, w, h] {
        disPlayView->SetTransform(Transform::Identity());
        disPlayView->SetFrame({0, kVideoTop, w, h});
    });
    GetView()->AddSubview(disPlayView);
    const Point c{w / 2, h / 2};
    disPlayView->image_View->SetCenter(c);
    disPlayView->activityView->SetCenter(c);
    disPlayView->label_Disconnected->SetCenter(c);
    fullScreenTool->SetFrame({(w - 300) / 2, h - 80, 300, 70});
    fullScreenTool->SetAlpha(0);
}

void RemoteVC::makeShowOrHide() {
    fullScreenTool->SetAlpha(_isShowTool ? 0.8 : 0);
    _isShowTool = !_isShowTool;
}

// ---- the ruler ----

std::string RemoteVC::getSecondStringWithSecond(int s) {
    const int h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    char out[32];
    snprintf(out, sizeof out, "%s%i:%s%i:%s%i", s < 36000 ? "0" : "", h, s % 3600 < 600 ? "0" : "", m,
             sec < 10 ? "0" : "", sec);
    return out;
}

void RemoteVC::showProgressWithUnit(int, float t) {
    if (_array_Video->empty()) return;
    const auto& v = *_array_Video;
    const int last = static_cast<int>(v.size()) - 1;
    for (int i = 0; i <= last; ++i)
        if (v[size_t(i)].start <= t && t <= v[size_t(i)].end) {
            _standardNum = static_cast<float>(i);
            break;
        }
    const int middle = std::clamp(static_cast<int>(_standardNum), 0, last);
    const double w = kScreenWidth, half = w / 2;
    _leftNum = 0;
    for (int i = middle; i >= 0; --i)
        if ((t - v[size_t(i)].end) * w / 9600 > half) {
            _leftNum = i;
            break;
        }
    _rightNum = last;
    for (int i = middle; i <= last; ++i)
        if ((v[size_t(i)].start - t) * w / 9600 > half) {
            _rightNum = i;
            break;
        }
}

void RemoteVC::RefreshRuler(int second) {
    if (!_progressView) return;
    _progressView->refreshViewWithDataFrom(_leftNum, _rightNum, static_cast<int>(_standardNum), second,
                                           _myType);
}

void RemoteVC::showTimeP() {
    showProgressWithUnit(_myType, _add);
    RefreshRuler(static_cast<int>(_add));
    if (_progressView) _progressView->SetNeedsDisplay();
}

void RemoteVC::dealWithDestTimePaly(int second) {
    _add = static_cast<float>(second);
    showProgressWithUnit(_myType, _add);
    if (_labTime) _labTime->SetText(getSecondStringWithSecond(second));
}

void RemoteVC::MediaSeekToTime(int s) {
    _add = static_cast<float>(s);
    showProgressWithUnit(_myType, _add);
    RefreshRuler(s);
    if (HasPlayer()) {
        // The absolute time goes along: the player's span may begin later
        // than midnight (a playback started at a sought second).
        KIV_MediaSeekToTime(_handle, s, static_cast<int>(_nStartTime) + s, 0);
        if (playStatu != 2) mediaPause(0);
    } else {
        _seekTime = s;
        _ifNeedSeek = true;
        play();
    }
    if (_labTime) _labTime->SetText(getSecondStringWithSecond(s));
}

void RemoteVC::changeThumbnailWithSecond(int s) {
    int index = 0;
    if (_thumbnailView) {
        const auto& list = *_thumbnailView->arrayData;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] && list[i]->startTime >= s) {
                index = static_cast<int>(i);
                break;
            }
        _thumbnailView->changePicPoint(index);
    }
    MediaSeekToTime(s);
}

bool RemoteVC::touchesBegan(Point p) {
    if (!_enableTouch) return false;
    _start_Point = p;
    if (p.y >= 0.8 * kScreenWidth + 64) {
        _ifSliding = true;
        mediaPause(1);
    }
    return true;
}

void RemoteVC::touchesMoved(Point p) {
    if (!_enableTouch || !_ifSliding) return;
    _add += static_cast<float>((_start_Point.x - p.x) * 9600 / kScreenWidth);
    const float day = RecordSlots::kSecondsPerDay;
    if (_add < 0) {
        showProgressWithUnit(1, 0);
        RefreshRuler(static_cast<int>(_add));
        _add = 0;
    } else if (_add > day) {
        showProgressWithUnit(1, day);
        RefreshRuler(static_cast<int>(_add));
        _add = day;
    } else {
        showProgressWithUnit(1, _add);
        RefreshRuler(static_cast<int>(_add));
    }
    _start_Point = p;
    if (_labTime) _labTime->SetText(getSecondStringWithSecond(static_cast<int>(_add)));
}

void RemoteVC::touchesEnded(Point) {
    if (!_enableTouch) return;
    if (_tLastEndTime == 0) DelayOnMain(kTouchEndCheckMs, [](RemoteVC& s) { s.touchEndDelay(); });
    _tLastEndTime = static_cast<uint64_t>(WallMs());
}

void RemoteVC::touchesCancelled() {
    if (!_enableTouch) return;
    _ifSliding = false;
}

void RemoteVC::touchEndDelay() {
    if (closed_ || _tLastEndTime == 0) return;
    if (static_cast<uint64_t>(WallMs()) - _tLastEndTime < static_cast<uint64_t>(kTouchEndQuietMs)) {
        DelayOnMain(kTouchEndCheckMs, [](RemoteVC& s) { s.touchEndDelay(); });
        return;
    }
    const std::string text = _labTime ? _labTime->Text() : std::string();
    int h = 0, m = 0, s = 0;
    if (text.size() >= 8 && sscanf(text.substr(0, 2).c_str(), "%d", &h) == 1 &&
        sscanf(text.substr(3, 2).c_str(), "%d", &m) == 1 && sscanf(text.substr(6, 2).c_str(), "%d", &s) == 1)
        _add = static_cast<float>(h * 3600 + m * 60 + s);
    changeThumbnailWithSecond(static_cast<int>(_add));
    _ifSliding = false;
    _tLastEndTime = 0;
}

void RemoteVC::tapAction() {
    play();
    _ifSliding = false;
}

bool RemoteVC::Covers(int i, int t) const {
    const auto& list = *_fileArray;
    const int n = static_cast<int>(list.size());
    if (i < 0 || i >= n) return true;
    if (t < list[size_t(i)]->startTime) return false;
    if (i + 1 < n && t >= list[size_t(i + 1)]->startTime) return false;
    if (i >= 2 && !(list[size_t(i - 1)]->startTime < t)) return false;
    return true;
}

void RemoteVC::OnProgress(SWndMsg* msg) {
    if (_ifSliding || playStatu != 2 || _fileArray->empty()) return;
    const int64_t t = static_cast<int64_t>(msg->param2) - _nStartTime;
    if (t < 0 || t > RecordSlots::kSecondsPerDay) return;
    _add = static_cast<float>(t);
    const int second = static_cast<int>(t);
    if (!Covers(_nShowIndex, second))
        for (int i = 0; i < static_cast<int>(_fileArray->size()); ++i)
            if (Covers(i, second)) {
                _nShowIndex = i;
                if (_thumbnailView) _thumbnailView->changePicPoint(i);
                break;
            }
    if (_thumbnailView) _thumbnailView->changePicPoint(_nShowIndex);
    showTimeP();
    if (_labTime) _labTime->SetText(getSecondStringWithSecond(second));
}

// ---- the file list and thumbnails ----

void RemoteVC::searchFile() {
    searchFileByStartTime({_selectedYear, _selectedMonth, _selectedDay, 0, 0, 0, 0, 0});
}

void RemoteVC::searchFileByStartTime(const SDK_SYSTEM_TIME& t) {
    D264_AVI_FINDINFO find{};
    find.nChannelN0 = channelNum;
    if (IsSportsCamera()) {
        find.nFileType = 0;
        find.StreamType = 1;
    } else {
        find.nFileType = 10;
    }
    find.startTime = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    find.endTime = {_selectedYear, _selectedMonth, _selectedDay, 23, 59, 59};
    nSearchBeginTime = LocalSeconds(t);
    nSearchEndTime = LocalSeconds({_selectedYear, _selectedMonth, _selectedDay, 0, 23, 59, 59, 0});
    KIV_DevFindFile(MsgHandle(), devID.c_str(), &find, kFilePage, kFileTimeoutMs, 0);
}

void RemoteVC::OnFileList(SWndMsg* msg) {
    if (msg->param1 < 0) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Not_Found"));
        return;
    }
    const XData* data = msg->msg ? msg->msg->Data() : nullptr;
    const size_t len = msg->pObject && data ? data->m_nLen : 0;
    const size_t count = std::min(static_cast<size_t>(msg->param1), len / sizeof(D264_AVI_FILE_DATA));
    D264_AVI_FILE_DATA lastRecord{};
    for (size_t i = 0; i < count; ++i) {
        D264_AVI_FILE_DATA f;
        memcpy(&f, msg->pObject + i * sizeof f, sizeof f);
        lastRecord = f;
        if (f.size < 1) continue;
        auto r = std::make_shared<RecordInfo>();
        r->channelNo = 0;
        r->fileType = 0;
        r->fileName = DevFieldText(f.sFileName);
        r->fileSize = f.size;
        r->timeBegin = f.stBeginTime;
        r->timeEnd = f.stEndTime;
        auto info = std::make_shared<ThumbnailInfo>();
        info->picName = r->fileName;
        info->startTime = SecondOf(f.stBeginTime);
        info->recordInfo = r;
        _fileArray->push_back(info);
    }
    if (msg->param1 == kFilePage && count == static_cast<size_t>(kFilePage)) {
        const int64_t b = LocalSeconds(lastRecord.stBeginTime), e = LocalSeconds(lastRecord.stEndTime);
        auto within = [this](int64_t x) { return x >= nSearchBeginTime && x <= nSearchEndTime; };
        if (b < e && (within(b) || within(e))) {
            searchFileByStartTime(FromLocalSeconds(static_cast<time_t>(e + 1)));
            return;
        }
    }
    if (_fileArray->size() > kStripMaxFiles) return;
    picArray = std::make_shared<ThumbnailList>(*_fileArray);
    if (_thumbnailView) _thumbnailView->setFileArrayData(picArray);
    const int n = std::min(static_cast<int>(_fileArray->size()), 10);
    for (int i = 0; i < n; ++i) thumbImageScrollToIndex(i, 10);
}

std::string RemoteVC::ThumbRequest(const std::string& picName) {
    std::string name;
    for (unsigned char c : picName) {
        if (c == '"' || c == '\\') {
            name += '\\';
            name += static_cast<char>(c);
        } else if (c < 0x20) {
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            name += u;
        } else {
            name += static_cast<char>(c);
        }
    }
    std::string text =
        "{\"Name\" : \"OPCompressPic\", \"OPCompressPic\": {\"Width\" : 700,\"Height\" :486,  \"IsGeo\" :1, "
        "\"PicName\" :\"" +
        name + "\"},\"SessionID\" : \"0x00000002\"}";
    if (text.size() > kThumbRequestMax) return {};
    return text;
}

void RemoteVC::thumbImageScrollToIndex(int index, int count) {
    if (index < 0 || !picArray || index >= static_cast<int>(picArray->size())) return;
    const auto& info = (*picArray)[size_t(index)];
    if (!info) return;
    const std::string path = RemoteThumbnail::getCaptureImagePath(info->recordInfo.get());
    if (auto bytes = ReadFile(path); bytes && DecodeImage(*bytes)) return;
    const std::string request = ThumbRequest(info->picName);
    if (request.empty()) {
        AppLog("thumbnail request too long: " + info->picName);
        return;
    }
    KIV_DevSearchPic(MsgHandle(), devID.c_str(), DEVPTL_COMPRESS_PIC_REQ, kThumbBuffer, kThumbTimeoutMs,
                     request.c_str(), static_cast<int>(request.size()), count, -1, path.c_str(), index);
}

// ---- locked files ----

void RemoteVC::ShowLock(bool locked) {
    if (!_imageView3) return;
    _imageView3->SetImage(locked ? "lock-on.png" : "lock-off.png");
    _imageView3->SetTag(locked ? 1 : 0);
}

void RemoteVC::lockCurrentViewo() {
    if (ProgressHud::Shared().IsVisible() || !_labTime || _labTime->Text().empty() || _fileArray->empty())
        return;
    const auto name = lockTool->checkCurrentVideo(_fileArray.get(), _labTime->Text());
    if (!name) return;  // no file under the needle
    if (!lockTool->lockDic()) lockTool->createDic();
    PValue mark = *lockTool->lockDic();
    const char* flag = _imageView3 && _imageView3->Tag() == 1 ? "False" : "True";
    PValue::Array list;
    list.push_back(PValue(
        PValue::Dict{{"FileName", PValue(*name)}, {"StrmType", PValue(int64_t{1})}, {"Flag", PValue(flag)}}));
    if (mark.type() != PValue::Type::Dict) mark = PValue(PValue::Dict{{"FileNum", PValue(int64_t{1})}});
    mark.MutableDict()["FileNameList"] = PValue(std::move(list));
    if (infoDic.type() != PValue::Type::Dict) infoDic = PValue(PValue::Dict{});
    infoDic.MutableDict()[kMarkFile] = mark;
    // Before any read there is no reply to write back: the device needs the
    // configuration's name beside its object.
    if (!infoDic.AsDict().count("Name")) infoDic.MutableDict()["Name"] = PValue(kMarkFile);
    const std::string json = Extention::dictionaryToJsonWithoutWritingPrettyPrinted(infoDic);
    std::string serial = AppShared() ? AppShared()->PushSerial() : std::string();
    if (serial.empty()) serial = devID;
    KIV_DevSetConfigJson(MsgHandle(), serial.c_str(), kMarkFile, json.c_str(),
                         static_cast<int>(json.size()) + 1, -1, kMarkTimeoutMs, 0);
}

void RemoteVC::OnMarkWritten(SWndMsg* msg) {
    if (msg->param1 < 1) {
        ShowError::getInstance().ShowNError(msg->param1, msg->szStr, std::string());
        return;
    }
    ProgressHud::Shared().ShowSuccess("", kLockNoticeMs);
    ShowLock(!(_imageView3 && _imageView3->Tag() == 1));
    KIV_DevGetConfigJson(MsgHandle(), devID.c_str(), kMarkFile, kMarkReadSize, -1, kMarkTimeoutMs, 0);
}

void RemoteVC::OnMarkRead(SWndMsg* msg) {
    auto dict = XValue::ToDictionary(msg->pObject);
    infoDic = dict && dict->type() == PValue::Type::Dict ? *dict : PValue(PValue::Dict{});
    const PValue* mark = XValue::GetObjValue(&infoDic, kMarkFile);
    if (!mark) return;
    const bool empty = (mark->type() == PValue::Type::Dict && mark->AsDict().empty()) ||
                       (mark->type() == PValue::Type::Array && mark->AsArray().empty()) ||
                       (mark->type() == PValue::Type::String && mark->AsString().empty());
    if (empty) return;
    lockTool->setLockDic(*mark);
    lockTool->getSampleVideo();
    startshowSampleVideo();
}

void RemoteVC::startshowSampleVideo() {
    // One refresh timer: a later read answer replaces it.
    if (lockTimer_) lockTimer_->Invalidate();
    std::weak_ptr<ViewController> weak = shared_from_this();
    lockTimer_ = Timer::Schedule(1000, true, [weak](Timer&) {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).SampleVideo();
    });
    lockTimer_->Fire();
}

void RemoteVC::SampleVideo() {
    ShowLock(_labTime && lockTool->checkSample(_labTime->Text()));
}

// ---- life cycle ----

void RemoteVC::ViewWillAppear(bool animated) {
    BaseViewController::ViewWillAppear(animated);
    _enableTouch = true;
    auto& nc = NotificationCenter::Default();
    nc.RemoveObserver(this);
    std::weak_ptr<ViewController> weak = shared_from_this();
    nc.AddObserver(this, kAppWillResignActive, [weak](const Notification&) {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).suspendExecution();
    });
    nc.AddObserver(this, kAppDidBecomeActive, [weak](const Notification&) {
        if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).activeExecution();
    });
    if (playStatu == 4) {
        if (!_ifNeedSeek && _ifNeedBackPlay) play();
        _ifNeedBackPlay = true;
        if (playStatu == 4) playStatu = 0;
    }
    _openSound = true;
}

void RemoteVC::ViewDidAppear(bool animated) {
    BaseViewController::ViewDidAppear(animated);
    DeviceOrientationSource::BeginGeneratingNotifications();
    auto& nc = NotificationCenter::Default();
    nc.RemoveObserver(this, kOrientationDidChange);
    std::weak_ptr<ViewController> weak = shared_from_this();
    nc.AddObserver(this, kOrientationDidChange, [weak](const Notification& n) {
        auto s = weak.lock();
        if (!s) return;
        const int* o = std::any_cast<int>(&n.object);
        static_cast<RemoteVC&>(*s).orientationChanged(o ? *o : DeviceOrientationSource::Current());
    });
}

void RemoteVC::ViewWillDisappear(bool animated) {
    BaseViewController::ViewWillDisappear(animated);
    mediaStop();
    _openSound = false;
}

void RemoteVC::ViewDidDisappear(bool animated) {
    BaseViewController::ViewDidDisappear(animated);
    DeviceOrientationSource::EndGeneratingNotifications();
    NotificationCenter::Default().RemoveObserver(this);
}

void RemoteVC::OnKivSDKResult(SWndMsg* msg) {
    if (closed_) return;
    // Answers of a player this screen has replaced are not its own.
    const bool player = msg->id == EMSG_START_PLAY || msg->id == EMSG_PAUSE_PLAY ||
                        msg->id == EMSG_ON_PLAY_INFO || msg->id == EMSG_ON_PLAY_END ||
                        msg->id == EMSG_ON_SEEK_TO_TIME || msg->id == EMSG_ON_BUFFER_END;
    if (player && msg->sender > 0 && msg->sender != _handle) return;
    switch (msg->id) {
        case EMSG_DEV_FIND_FILE:
            OnFileList(msg);
            return;
        case EMSG_DEV_FIND_FILE_BY_TIME:
            OnDayMap(msg);
            return;
        case EMSG_DEV_GET_CONFIG_JSON:
            if (strcmp(msg->szStr, kMarkFile) == 0) OnMarkRead(msg);
            return;
        case EMSG_DEV_SET_CONFIG_JSON:
            if (strcmp(msg->szStr, kMarkFile) == 0) OnMarkWritten(msg);
            return;
        case EMSG_DEV_SEARCH_PIC:
            if (msg->param1 >= 0 && _thumbnailView) _thumbnailView->refreshPictureAtIndexRow(msg->seq);
            return;
        case EMSG_START_PLAY:
            if (HasPlayer()) KIV_MediaSetSound(_handle, _openSound ? 100 : 0, 0);
            if (msg->param1 < 0) setState(4);
            return;
        case EMSG_PAUSE_PLAY:
            setState(msg->param1 == 1 ? 2 : 3);
            return;
        case EMSG_START_RECORD: {
            if (msg->param1 != 0) return;
            if (time) time->Invalidate();
            std::weak_ptr<ViewController> weak = shared_from_this();
            time = Timer::Schedule(1000, true, [weak](Timer&) {
                if (auto s = weak.lock()) static_cast<RemoteVC&>(*s).recordTime();
            });
            time->Fire();
            _recording = true;
            for (auto& b : {btn_Record, btn_Record_F}) b->SetImage("composer_cut.png");
            return;
        }
        case EMSG_STOP_RECORD:
            if (msg->param1 != 0) {
                ShowError::getInstance().ShowNError(msg->param1, msg->szStr, GUI::GUI_TS("Record Error"));
                return;
            }
            if (time) time->Invalidate();
            time.reset();
            _recording = false;
            LoginShowControl::getInstance().setCaptureType(1);
            SetRecordButtons("record_normal.png", std::string());
            AppendToPlist(movieFilePath(), msg->szStr[0] ? std::string(msg->szStr) : recordPath_);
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
            AppendToPlist(pictureFilePath(), msg->szStr[0] ? std::string(msg->szStr) : snapPath_);
            return;
        case EMSG_ON_PLAY_INFO:
            OnProgress(msg);
            return;
        case EMSG_ON_PLAY_END:
            mediaStop();
            return;
        case EMSG_ON_SEEK_TO_TIME:
            if (msg->param1 < 0) setState(4);
            return;
        case EMSG_ON_BUFFER_END:
            setState(2);
            return;
        case EMSG_CD_Media_Day:
            OnCloudDay(msg);
            return;
        default:
            return;
    }
}
