/*
 * Runs one SDK player at a time, known by its integer handle. A start ends the running player,
 * notes the midnight of the span and keeps the handle the SDK returns; the SDK's answers come in
 * later through OnResult and set the status and the play image. Attach must come before a start,
 * because the starts and the start answer use the video's spinner unchecked. Once Leave has run
 * the handle stays at -1, and both starts return at once.
 */
#include "app/playback/RemoteViewPlayer.h"

#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

bool RemoteViewPlayer::FromOtherPlayer(const SWndMsg& msg) const {
    const bool player = msg.id == EMSG_START_PLAY || msg.id == EMSG_PAUSE_PLAY || msg.id == EMSG_ON_PLAY_INFO;
    // Both handles must be positive, so an answer without a sender, or one that comes while no
    // player runs, is not called foreign. With handle_ at 7, a start answer from 5 is foreign, one
    // from 7 or 0 is not.
    return player && msg.sender > 0 && handle_ > 0 && msg.sender != handle_;
}

void RemoteViewPlayer::EndPlayer() {
    // A running recording is stopped first: its answer, once the file is
    // closed, lists it (the player would otherwise close it unlisted).
    recorder_.StopNow(handle_);
    if (handle_ > 0) KIV_MediaStop(handle_, 0);
    // The -1 left by Leave must survive here, or a later start would get past its guard.
    if (handle_ != -1) handle_ = 0;
}

void RemoteViewPlayer::PlayByTime(int msgHandle, const std::string& devId, D264_AVI_FINDINFO find,
                                  time_t midnight) {
    if (handle_ == -1) return;
    EndPlayer();
    start_ = midnight;
    video_->Spinner()->StartAnimating();
    handle_ = KIV_MediaNetRecordPlayByTime(msgHandle, devId.c_str(), &find, video_.get(), 0);
}

void RemoteViewPlayer::PlayCloud(int msgHandle, const PlaybackSource& source, time_t midnight) {
    if (handle_ == -1) return;
    EndPlayer();
    start_ = midnight;
    handle_ = KIV_MediaCloudRecordPlay(msgHandle, source.mediaName.c_str(), source.mediaType, start_,
                                       video_.get(), 0);
    video_->Spinner()->StartAnimating();
}

void RemoteViewPlayer::PauseOrResume() {
    if (handle_ != 0 && handle_ != -1) KIV_MediaPause(handle_, -1, 0);
}

void RemoteViewPlayer::Pause(int mode) {
    KIV_MediaPause(handle_, mode, 0);
}

// With a midnight of 1641600000, second 3600 goes out with the absolute target 1641603600.
void RemoteViewPlayer::SeekTo(int second) {
    // The absolute target goes along: the device player would otherwise
    // count the second from the begin of the span it was started with.
    KIV_MediaSeekToTime(handle_, second, static_cast<int>(start_) + second, 0);
}

void RemoteViewPlayer::StopForCover() {
    // A paused player keeps its handle and status; only a playing one is ended and marked as
    // covered.
    if (status_ != kPlaying) return;
    status_ = kCovered;
    EndPlayer();
}

void RemoteViewPlayer::Leave() {
    EndPlayer();
    // Set after EndPlayer, which stops only positive handles: with -1 in place first, the SDK
    // player would go on running.
    handle_ = -1;
    recorder_.StopCounting();
}

void RemoteViewPlayer::ShowPlaying(bool playing) {
    tools_.SetPlayImage(playing ? "player_play_btn_pre.png" : "player_play_btn_nor.png");
}

void RemoteViewPlayer::ToggleSound() {
    sound_ = !sound_;
    KIV_MediaSetSound(handle_, sound_ ? 100 : 0, 0);
    const char* image = sound_ ? "audio_selected.png" : "audio_disable_normal.png";
    tools_.SetSoundImages(image, image);
}

void RemoteViewPlayer::Snapshot() {
    recorder_.Snapshot(handle_);
}

std::string RemoteViewPlayer::Record() {
    if (status_ != kPlaying) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Video on TV, video will not work"));
        return "";
    }
    return recorder_.Toggle(handle_);
}

void RemoteViewPlayer::Mute() {
    KIV_MediaSetSound(handle_, 0, 0);
    sound_ = false;
    tools_.SetSoundImages("audio_normal.png", "");
}

bool RemoteViewPlayer::OnResult(std::weak_ptr<void> owner, const SWndMsg& msg) {
    // Recording and snapshot answers are the recorder's.
    if (recorder_.OnResult(std::move(owner), msg)) return true;
    switch (msg.id) {
        case EMSG_START_PLAY:
            ShowPlaying(msg.param1 >= 0);
            status_ = msg.param1 >= 0 ? kPlaying : kPausedOrFailed;
            if (msg.param1 >= 0) video_->Spinner()->StopAnimating();
            return true;
        case EMSG_PAUSE_PLAY:
            // Here 1 means playing again and 2 paused; other values leave image and status alone,
            // yet the message still counts as handled.
            if (msg.param1 == 2 || msg.param1 == 1) {
                ShowPlaying(msg.param1 == 1);
                status_ = msg.param1 == 1 ? kPlaying : kPausedOrFailed;
            }
            return true;
        default:
            return false;
    }
}
