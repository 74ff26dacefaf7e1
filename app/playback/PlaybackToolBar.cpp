/*
 * Lays out two sets of buttons, one in a bar under the video and one in an overlay inside it, and
 * keeps them showing the same state. Build must run before the setters and the reference getters,
 * because they dereference the buttons it creates. Both sets call the same actions, apart from an
 * optional separate one for full-screen sound. ListCapture stands apart from the views and appends
 * to a list file.
 */
#include "app/playback/PlaybackToolBar.h"

#include <vector>

#include "app/shell/common/ImageButton.h"
#include "platform/PList.h"

using namespace platform;

void PlaybackToolBar::Build(std::weak_ptr<void> owner, View& parent, Rect frame, View& video, bool recordList,
                            const Look& look, const Actions& actions) {
    // The handler copies fn, so the caller's Actions may go away after Build; an empty function
    // makes the tap do nothing.
    auto act = [&](const std::shared_ptr<Button>& b, const std::function<void()>& fn) {
        b->AddTarget(owner, kTouchUpInside, [fn](Control&) {
            if (fn) fn();
        });
    };
    bar_ = std::make_shared<View>(frame);
    bar_->SetBackgroundColor(Color::Gray(246 / 255.0));
    parent.AddSubview(bar_);
    play_ = ImageButton({}, "player_play_btn_pre.png");
    sound_ = ImageButton({}, look.soundImage);
    snapshot_ = ImageButton({}, "monitor_cap_normal.png");
    snapshot_->SetImage("monitor_cap_selected.png", kStateHighlighted);
    record_ = ImageButton({}, "record_normal.png");
    act(play_, actions.play);
    act(sound_, actions.sound);
    act(snapshot_, actions.snapshot);
    act(record_, actions.record);
    std::vector<std::shared_ptr<Button>> order;
    double size = 50, y = kHeight / 2;
    if (recordList) {
        list_ = ImageButton({}, "playback_download_nor.png");
        list_->SetImage("playback_download_press", kStateHighlighted);
        act(list_, actions.recordList);
        order = {sound_, snapshot_, play_, record_, list_};
        size = 46;
        y = look.deviceCentreY;
    } else {
        order = {play_, sound_, snapshot_, record_};
    }
    // Dividing by one more than the button count leaves equal gaps at both ends: five buttons in a
    // bar 360 wide are centred at 60, 120, 180, 240 and 300.
    const double parts = static_cast<double>(order.size()) + 1;
    for (size_t i = 0; i < order.size(); ++i) {
        // The frame sets the size first; the centre then moves the button into place.
        order[i]->SetFrame({0, 0, size, size});
        order[i]->SetCenter({frame.width * static_cast<double>(i + 1) / parts, y});
        bar_->AddSubview(order[i]);
    }

    const Rect vb = video.Bounds();
    // Centred from the video's bounds at the time of this call, with 10 points left below the bar
    // (80 - 70).
    full_ = std::make_shared<View>(Rect{(vb.width - 300) / 2, vb.height - 80, 300, 70});
    full_->SetCornerRadius(6);
    full_->SetBackgroundColor(Color::Gray(130 / 255.0));
    full_->SetAlpha(0);
    // Each button is 50 wide in the middle of a 75-wide quarter of the bar, hence 12.5 and then
    // steps of 75.
    playF_ = ImageButton({12.5, 10, 50, 50}, "player_play_btn_pre.png");
    soundF_ = ImageButton({87.5, 10, 50, 50}, look.fullScreenSoundImage);
    snapshotF_ = ImageButton({162.5, 10, 50, 50}, "monitor_cap_normal.png");
    recordF_ = ImageButton({237.5, 10, 50, 50}, "record_normal.png");
    recordF_->SetTitleColor(Color::White());
    recordF_->SetTitleFont(Font::System(16));
    act(playF_, actions.play);
    // A screen that gives no separate full-screen action gets the plain sound action here.
    act(soundF_, actions.fullScreenSound ? actions.fullScreenSound : actions.sound);
    act(snapshotF_, actions.snapshot);
    act(recordF_, actions.record);
    for (auto& b : {playF_, soundF_, snapshotF_, recordF_}) full_->AddSubview(b);
    video.AddSubview(full_);
}

void PlaybackToolBar::SetPlayImage(const std::string& image) {
    play_->SetImage(image);
    playF_->SetImage(image);
}

void PlaybackToolBar::SetSoundImages(const std::string& bar, const std::string& fullScreen) {
    sound_->SetImage(bar);
    if (!fullScreen.empty()) soundF_->SetImage(fullScreen);
}

void PlaybackToolBar::SetRecordImage(const std::string& image) {
    record_->SetImage(image);
    recordF_->SetImage(image);
}

void PlaybackToolBar::SetRecordTitle(const std::string& title) {
    record_->SetTitle(title);
    recordF_->SetTitle(title);
}

void PlaybackToolBar::ListCapture(const std::string& file, const std::string& path) {
    PValue::Array list;
    // A file that can't be read or holds something other than an array leaves the list empty, so
    // the write below starts a new one with this path alone. Paths already listed are not looked
    // for, so a repeated path appears twice.
    if (auto v = ReadPlistFile(file); v && v->type() == PValue::Type::Array) list = v->AsArray();
    list.emplace_back(path);
    WritePlistFile(file, PValue(std::move(list)));
}
