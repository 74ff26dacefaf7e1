// The camera page of the socket panel: the accessory's live picture, local
// recordings and snapshots, the full-screen view in both landscape
// directions, the strip of this visit's snapshots with its selection,
// deletion and the hand-over of the chosen pictures to the upload screen.
// Main thread.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/shell/AppShared.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "app/shell/common/ShowError.h"
#include "app/smart/IntelligentControlVC.h"
#include "platform/Application.h"
#include "platform/Orientation.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivSDK.h"

using namespace platform;

namespace {

const double W = kScreenWidth;
// With a status bar of 20 points this equals kScreenHeight; a taller bar takes its excess off. In
// full screen L is the long side of the turned picture.
const double L = kScreenHeight + 20 - kStatusBarHeight;

// The selection is a vector of these texts that runs parallel to the snapshot paths. Both vectors
// must keep the same length and order, since an index into one is used for the other.
constexpr const char* kSelected = "1";
constexpr const char* kNotSelected = "0";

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

}  // namespace

// Hands out a reference to a function-local static, so the opener of the upload screen is
// installed by assigning to the result. Until that is done btnUploadingClicked finds it empty and
// opens nothing.
std::function<void(IntelligentControlVC&, std::vector<std::string>)>& IntelligentControlVC::UploadOpener() {
    static std::function<void(IntelligentControlVC&, std::vector<std::string>)> opener;
    return opener;
}

// ---- live picture ----

void IntelligentControlVC::clickToPlay() {
    // Stays true while a start is waiting and while the picture runs, so a second tap does
    // nothing. stopPlay and a failed start clear it.
    if (_preparePlay) return;
    _preparePlay = true;
    ProgressHud::Shared().Show(GUI::GUI_TS("loading"));
    // The timer holds the screen weakly: a screen closed during the delay is not kept alive, and
    // its start is dropped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    if (playDelay_) playDelay_->Invalidate();
    playDelay_ = Timer::Schedule(kPlayDelayMs, false, [weak](Timer&) {
        auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock());
        if (!self) return;
        self->playDelay_.reset();
        // The serial is read when the timer fires, not at the tap; devID serves when there is no
        // shared application object.
        const std::string serial = AppShared() ? AppShared()->GetPushSerial() : self->devID;
        self->_myHandle =
            KIV_MediaRealPlay(self->MsgHandle(), serial.c_str(), 0, 1, self->_myDisplayView.get(), 0);
    });
}

// May be called when nothing plays: a zero handle skips the SDK call. playIsOpen is not touched
// here, which is why the snapshot and recording paths test the handle as well as that flag.
void IntelligentControlVC::stopPlay() {
    _preparePlay = false;
    // A start still waiting for its second is not made.
    if (playDelay_) playDelay_->Invalidate();
    playDelay_.reset();
    if (_myHandle != 0) KIV_MediaStop(_myHandle, 0);
    _myHandle = 0;
}

// Returns true for the messages it consumes and false for the rest, so that a caller can pass
// those on. A param1 of 0 means success.
bool IntelligentControlVC::OnPlayerResult(SWndMsg* msg) {
    const int r = msg->param1;
    switch (msg->id) {
        case EMSG_START_PLAY:
            ProgressHud::Shared().Dismiss();
            if (r != 0) {
                _preparePlay = false;
                // Three codes fail silently: the start may be tried again as after other failures,
                // but no error is shown.
                if (r != -11300 && r != -11200 && r != -10005) GUI::ShowNError(r);
            }
            return true;
        case EMSG_ON_PLAY_INFO:
            // playIsOpen turns true here and not at EMSG_START_PLAY, so snapshot, recording and
            // full screen stay refused until the play information has come.
            if (_shSocketPlayBtn) _shSocketPlayBtn->SetHidden(true);
            playIsOpen = true;
            return true;
        case EMSG_SET_VOLUME:
        case EMSG_ON_BUFFER_END:
            if (r != 0) _preparePlay = false;
            return true;
        case EMSG_START_RECORD:
            // The counter and the stay-awake setting were switched on with the request, before
            // this answer, so a refusal has to take both back. _ifRecording follows the answer and
            // not the tap.
            if (r == 0) {
                _ifRecording = true;
                if (_recordFocusBtn) _recordFocusBtn->SetImage("sports3_stop.png", kStateNormal);
            } else {
                endCount();
                SetIdleTimerDisabled(false);
            }
            return true;
        case EMSG_STOP_RECORD:
            if (r == 0) {
                _ifRecording = false;
                ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("Record Success"));
                if (_recordFocusBtn) _recordFocusBtn->SetImage("record_focus.png", kStateNormal);
            } else {
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
            }
            return true;
        case EMSG_SNAP_IMAGE: {
            // This screen asks with seq 0; an answer with another seq is consumed without effect.
            if (msg->seq != 0) return true;
            // Only a path this screen asked for enters the strip.
            const std::string path = msg->szStr ? msg->szStr : "";
            auto asked = std::find(snapsAsked_.begin(), snapsAsked_.end(), path);
            // Both an error code and a path that was not asked for count as failure. The matching
            // entry is erased in either outcome, so one request accounts for one answer.
            if (r != 0 || asked == snapsAsked_.end()) {
                if (asked != snapsAsked_.end()) snapsAsked_.erase(asked);
                ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
                return true;
            }
            snapsAsked_.erase(asked);
            ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("capture_success"));
            LoginShowControl::getInstance().setCaptureType(1);
            // Path and flag are added together to keep the vectors parallel; a new picture starts
            // unselected.
            _shSocketImagesInCollectionView.push_back(path);
            _shSocketImagesInCollectionViewIsSelected.push_back(kNotSelected);
            ReloadStrip();
            return true;
        }
        default:
            return false;
    }
}

// ---- snapshot and recording ----

void IntelligentControlVC::RefuseWithoutPicture(const char* titleKey) {
    // shared_from_this gives a pointer to a base class, so it is narrowed to this class first and
    // then widened to the delegate interface.
    auto a =
        std::make_shared<AlertView>(GUI::GUI_TS(titleKey), GUI::GUI_TS("click_to_open"),
                                    std::static_pointer_cast<AlertViewDelegate>(
                                        std::static_pointer_cast<IntelligentControlVC>(shared_from_this())),
                                    GUI::GUI_TS("OK"), std::vector<std::string>{});
    a->Show();
}

void IntelligentControlVC::clickPhotoFocusBtn() {
    if (!playIsOpen) {
        RefuseWithoutPicture("upload");
        return;
    }
    if (_myHandle == 0) {
        // The player was stopped: nothing to take the picture from.
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Catch_image_failed"));
        return;
    }
    const std::string path = DealInternet::getCaptureImagePath();
    // Noted before the SDK call, so that the answer finds its path in the list however soon it
    // comes.
    snapsAsked_.push_back(path);
    KIV_MediaSnapImage(_myHandle, path.c_str(), 0);
}

void IntelligentControlVC::btnRecordClicked() {
    if (!playIsOpen) {
        RefuseWithoutPicture("Helpful hints");
        return;
    }
    if (_ifRecording) {
        // A press while the counter is still at or below kShortestRecording leaves the recording
        // running and only shows the hint.
        if (second > kShortestRecording)
            StopRecording();
        else
            ProgressHud::Shared().ShowError(
                GUI::GUI_TS("Shorter than 5 seconds of video,will not be able to play"));
        return;
    }
    // The counter is shown and started before the recorder is asked, because ifNeedRecord takes it
    // down again when there is no player.
    if (_myDisplayView) _myDisplayView->AddSubview(countView);
    countView->SetHidden(false);
    beginCount();
    ifNeedRecord(true);
}

// Ends the counter and the stay-awake setting at once but leaves _ifRecording to the
// EMSG_STOP_RECORD answer. The flag can therefore still be true right after this call, and
// clickUploadBtn goes straight on to btnUploadingClicked without testing it again.
void IntelligentControlVC::StopRecording() {
    endCount();
    countView->SetHidden(true);
    if (_myHandle != 0) KIV_MediaStopRecord(_myHandle, 0);
    SetIdleTimerDisabled(false);
}

void IntelligentControlVC::ifNeedRecord(bool need) {
    if (!need) return;
    if (_myHandle == 0) {
        // No player to record from: the counter stops at once.
        endCount();
        countView->SetHidden(true);
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Record Error"));
        return;
    }
    const std::string path =
        DealInternet::getRecordMp4FilePath() + "/" + DealInternet::getSystemTimeString() + ".mp4";
    recordPath_ = path;
    KIV_MediaStartRecord(_myHandle, path.c_str(), 0);
    // Keeps the device from sleeping in the middle of a recording; StopRecording and a refused
    // start lift this again.
    SetIdleTimerDisabled(true);
}

// ---- full screen ----

void IntelligentControlVC::FullScreen(bool left) {
    if (!_myDisplayView) return;
    auto window = Application::Shared().KeyWindow();
    // Landscape is made by turning the views inside the portrait window, with the sign of the
    // angle choosing the side. Bounds of L by W cover W by L after the quarter turn, and the
    // center is the middle of the portrait area.
    const Transform r = Transform::Rotation(left ? M_PI / 2 : -M_PI / 2);
    View::Animate(0.3, [&] {
        _myDisplayView->SetBoundsSize({L, W});
        _myDisplayView->SetCenter({W / 2, L / 2});
        if (window) window->AddSubview(_myDisplayView);
        auto& bar = _fullBackgroundViewFunctionView;
        bar->SetBoundsSize({L, 60});
        // The bar is 60 high before the turn, so a center 30 from the side edge sets it flush
        // against that edge: with W 320 and left false it covers x from 260 to 320.
        bar->SetCenter({left ? 30.0 : W - 30, L / 2});
        bar->SetBackgroundColor(Color::Black());
        bar->SetAlpha(0.6);
        if (window) window->AddSubview(bar);
        _recordFocusBtn->SetCenter({L / 3 - 80, 30});
        _photoFocusBtn->SetCenter({2 * L / 3 - 80, 30});
        _videoScaleBtn->SetCenter({L - 80, 30});
        // The same button objects serve both layouts. clickToScale moves the record and snapshot
        // buttons back, while the scale button goes away with the bar. Their centers above are in
        // the bar's own unturned coordinates.
        bar->AddSubview(_recordFocusBtn);
        bar->AddSubview(_photoFocusBtn);
        bar->AddSubview(_videoScaleBtn);
        _myDisplayView->SetTransform(r);
        bar->SetTransform(r);
        // Messages have to turn with the picture, or they would lie sideways to the person looking
        // at it.
        ProgressHud::Shared().SetViewTransform(r);
    });
}

void IntelligentControlVC::clickToExpand() {
    if (playIsOpen)
        homeButtonLeft();
    else
        RefuseWithoutPicture("Helpful hints");
}

// Undoes FullScreen. Its steps set absolute frames, parents and transforms, so a call while the
// picture is already small gives the same layout again.
void IntelligentControlVC::clickToScale() {
    if (_fullBackgroundViewFunctionView) _fullBackgroundViewFunctionView->RemoveFromSuperview();
    if (!_myDisplayView) return;
    View::Animate(0.3, [&] {
        _recordFocusBtn->SetFrame({40, 10, 20, 17});
        _photoFocusBtn->SetFrame({W / 2 - 8, 10, 20, 20});
        _shSocketFunctionView->AddSubview(_recordFocusBtn);
        _shSocketFunctionView->AddSubview(_photoFocusBtn);
        _myDisplayView->SetTransform(Transform::Identity());
        ProgressHud::Shared().SetViewTransform(Transform::Identity());
    });
    // Set only after the transform is back to identity, because a frame describes an unturned
    // view.
    _myDisplayView->SetFrame({0, 0, W, L / 3});
    _shSocketControlContentImageView->AddSubview(_myDisplayView);
}

void IntelligentControlVC::orientationChanged() {
    // A turn of the device counts only while the scroll rests on the camera page at offset 4 * W
    // and a picture is open. The exact comparison also ignores a page still on the move.
    if (!BigScroll || BigScroll->ContentOffset().x != 4 * W || !playIsOpen) return;
    switch (DeviceOrientationSource::Current()) {
        case kOrientationPortrait:
            clickToScale();
            break;
        case kOrientationLandscapeLeft:
            homeButtonLeft();
            break;
        case kOrientationLandscapeRight:
            homeButtonRight();
            break;
        default:
            break;
    }
}

// ---- the strip ----

void IntelligentControlVC::ReloadStrip() {
    if (!_shSocketCollectionView) return;
    // Walks a copy of the child list, because RemoveFromSuperview changes the list itself.
    for (auto& sub : std::vector<std::shared_ptr<View>>(_shSocketCollectionView->Subviews()))
        sub->RemoveFromSuperview();
    // Three cells to a row: with W 360 a cell is 120 by 96, and index 4 falls in column 1 of row
    // 1, at 120, 96.
    const double w = W / 3, h = W / 3 * 0.8;
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (size_t i = 0; i < _shSocketImagesInCollectionView.size(); i++) {
        auto cell = SocketControlCell::initWithFrame(
            {w * static_cast<double>(i % 3), h * static_cast<double>(i / 3), w, h});
        cell->socketView->SetImage(_shSocketImagesInCollectionView[i]);
        // The tag is the index into both vectors, so the strip must be rebuilt whenever entries
        // come or go.
        cell->forgroundButton->SetTag(static_cast<int>(i));
        cell->forgroundButton->SetSelected(_shSocketImagesInCollectionViewIsSelected[i] == kSelected);
        cell->clickWhichBtn = [weak](int tag, bool selected) {
            auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock());
            if (!self || tag < 0 ||
                static_cast<size_t>(tag) >= self->_shSocketImagesInCollectionViewIsSelected.size())
                return;
            self->_shSocketImagesInCollectionViewIsSelected[static_cast<size_t>(tag)] =
                selected ? kSelected : kNotSelected;
        };
        _shSocketCollectionView->AddSubview(cell);
    }
}

namespace {
// Leaves the pressed button as the one selected in the group; buttons that were not built are
// skipped.
void Mark(const std::shared_ptr<Button>& pressed, std::initializer_list<std::shared_ptr<Button>> all) {
    for (auto& b : all)
        if (b) b->SetSelected(b == pressed);
}
}  // namespace

void IntelligentControlVC::clickDeleteBtn() {
    Mark(_deleteBtn, {_deleteBtn, _cancelBtn, _selectAllBtn, _uploadBtn});
    auto& paths = _shSocketImagesInCollectionView;
    auto& flags = _shSocketImagesInCollectionViewIsSelected;
    // Runs backwards so that an erase does not shift entries still to be visited. The test comes
    // before the decrement, which ends the loop without wrapping the unsigned index: for two
    // entries the body sees 1, then 0.
    for (size_t i = flags.size(); i-- > 0;) {
        if (flags[i] != kSelected) continue;
        std::error_code ec;
        std::filesystem::remove(paths[i], ec);  // a file already gone only leaves the strip
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
        flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ReloadStrip();
}

void IntelligentControlVC::clickCancelBtn() {
    Mark(_cancelBtn, {_deleteBtn, _cancelBtn, _selectAllBtn, _uploadBtn});
    for (auto& f : _shSocketImagesInCollectionViewIsSelected) f = kNotSelected;
    ReloadStrip();
}

void IntelligentControlVC::clickSelectAllBtn() {
    Mark(_selectAllBtn, {_deleteBtn, _cancelBtn, _selectAllBtn, _uploadBtn});
    for (auto& f : _shSocketImagesInCollectionViewIsSelected) f = kSelected;
    ReloadStrip();
}

void IntelligentControlVC::clickUploadBtn() {
    // During a recording the user is asked first, and the upload button is marked only after Yes,
    // so No leaves the earlier mark.
    if (!_ifRecording) {
        Mark(_uploadBtn, {_deleteBtn, _cancelBtn, _selectAllBtn, _uploadBtn});
        btnUploadingClicked();
        return;
    }
    auto choice = std::make_shared<ChoiceAlert>();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The closure holds the delegate that contains it, a cycle that keeps the delegate alive until
    // the click. keep.reset() breaks the cycle, which is why self is copied into a local before
    // it: the captures may go with the delegate. It also needs the lambda to be mutable.
    choice->onClick = [weak, keep = choice](int index) mutable {
        auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock());
        keep.reset();
        if (!self || index != 1) return;
        self->StopRecording();
        Mark(self->_uploadBtn, {self->_deleteBtn, self->_cancelBtn, self->_selectAllBtn, self->_uploadBtn});
        self->btnUploadingClicked();
    };
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("warm prompt"), GUI::GUI_TS("Is_Recoring"), choice,
                                         GUI::GUI_TS("No"), std::vector<std::string>{GUI::GUI_TS("Yes")});
    a->Show();
}

void IntelligentControlVC::btnUploadingClicked() {
    // The refusals run in a fixed order: login type 2, then a network name matched by either
    // check, then any other type but 0. Only after these are the pictures looked at.
    const int login = LoginShowControl::getInstance().getLoginType();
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
    std::vector<std::string> chosen;
    for (size_t i = 0; i < _shSocketImagesInCollectionViewIsSelected.size(); i++)
        if (_shSocketImagesInCollectionViewIsSelected[i] == kSelected)
            chosen.push_back(_shSocketImagesInCollectionView[i]);
    if (chosen.empty()) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Pick the photo!"), 1000);
        return;
    }
    // chosen holds copies of the paths, so moving it away leaves the strip as it was.
    if (UploadOpener()) UploadOpener()(*this, std::move(chosen));
}
