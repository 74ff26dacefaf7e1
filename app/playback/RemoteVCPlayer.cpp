/*
 * Runs one SDK player at a time and mirrors its state on the tool bars and the video's busy
 * indicator. Both play methods end the running player, store the new handle and show opening; the
 * SDK's answers, passed to OnResult, move the state on from there. Pause shows its new state at
 * once, without waiting for the answer. Attach has to come before the first playback, which draws
 * into video_.
 */
#include "app/playback/RemoteVCPlayer.h"

#include "sdk/api/KivMsgIds.h"

// Only the listed messages are judged, so a recording's answer still passes after its player has
// been replaced. A sender of 0 or less passes too. With handle_ 5, a seek answer from sender 4
// belongs to another player.
bool RemoteVCPlayer::FromOtherPlayer(const SWndMsg& msg) const {
    const bool player = msg.id == EMSG_START_PLAY || msg.id == EMSG_PAUSE_PLAY ||
                        msg.id == EMSG_ON_PLAY_INFO || msg.id == EMSG_ON_PLAY_END ||
                        msg.id == EMSG_ON_SEEK_TO_TIME || msg.id == EMSG_ON_BUFFER_END;
    return player && msg.sender > 0 && msg.sender != handle_;
}

void RemoteVCPlayer::EndPlayer() {
    // A running recording is stopped first: its answer, once the file is
    // closed, lists it (the player would otherwise close it unlisted).
    recorder_.StopNow(handle_);
    if (!HasPlayer()) return;
    KIV_MediaStop(handle_, 0);
    KIV_MediaSetSound(handle_, 0, 0);
}

void RemoteVCPlayer::PlayByTime(int msgHandle, const std::string& devId, D264_AVI_FINDINFO find,
                                time_t midnight) {
    start_ = midnight;
    // Started here as well because SetState(kOpening) does nothing when the state is already
    // opening.
    video_->Spinner()->StartAnimating();
    EndPlayer();
    handle_ = 0;
    handle_ = KIV_MediaNetRecordPlayByTime(msgHandle, devId.c_str(), &find, video_.get(), 0);
    SetState(kOpening);
}

void RemoteVCPlayer::PlayCloud(int msgHandle, const PlaybackSource& source, time_t midnight) {
    start_ = midnight;
    EndPlayer();
    handle_ = KIV_MediaCloudRecordPlay(msgHandle, source.mediaName.c_str(), source.mediaType, start_,
                                       video_.get(), 0);
    SetState(kOpening);
}

void RemoteVCPlayer::Pause(int mode) {
    if (!HasPlayer()) return;
    KIV_MediaPause(handle_, mode, 0);
    SetState(mode == 1 ? kPaused : kPlaying);
}

void RemoteVCPlayer::SeekTo(int second) {
    if (!HasPlayer()) return;
    // The absolute time goes along: the player's span may begin later than
    // midnight (a playback started at a sought second).
    KIV_MediaSeekToTime(handle_, second, static_cast<int>(start_) + second, 0);
    // Applies to every state but playing, so a seek during opening also sends a resume and shows
    // playing.
    if (status_ != kPlaying) Pause(0);
}

void RemoteVCPlayer::SetState(int state) {
    if (state == status_) return;
    status_ = state;
    if (state < kOpening || state > kStopped) return;
    tools_.SetPlayImage(state == kPaused ? "player_play_btn_nor.png" : "player_play_btn_pre.png");
    if (state == kOpening)
        video_->Spinner()->StartAnimating();
    else
        video_->Spinner()->StopAnimating();
}

void RemoteVCPlayer::Stop() {
    EndPlayer();
    SetState(kStopped);
    sound_ = false;
    // Comes last because EndPlayer needs the old handle. From here on, player answers with a
    // positive sender count as another player's.
    handle_ = -1;
}

void RemoteVCPlayer::ToggleSound() {
    // The choice flips even without a player; EMSG_START_PLAY applies it to the next one.
    sound_ = !sound_;
    if (HasPlayer()) KIV_MediaSetSound(handle_, sound_ ? 100 : 0, 0);
    if (sound_)
        tools_.SetSoundImages("audio_selected.png", "audio_selected.png");
    else
        tools_.SetSoundImages("audio_normal.png", "audio_disable_normal.png");
}

void RemoteVCPlayer::ToggleFullScreenSound() {
    ToggleSound();
    if (!sound_) tools_.SetSoundImages(tools_.Sound().CurrentImage(), "audio_normal.png");
}

void RemoteVCPlayer::Snapshot() {
    if (HasPlayer()) recorder_.Snapshot(handle_);
}

void RemoteVCPlayer::Record() {
    if (HasPlayer()) recorder_.Toggle(handle_);
}

void RemoteVCPlayer::Mute() {
    if (HasPlayer()) KIV_MediaSetSound(handle_, 0, 0);
    sound_ = false;
    tools_.SetSoundImages("audio_normal.png", "");
}

bool RemoteVCPlayer::OnResult(std::weak_ptr<void> owner, const SWndMsg& msg) {
    // Recording and snapshot answers are the recorder's.
    if (recorder_.OnResult(std::move(owner), msg)) return true;
    switch (msg.id) {
        case EMSG_START_PLAY:
            if (HasPlayer()) KIV_MediaSetSound(handle_, sound_ ? 100 : 0, 0);
            // A successful start leaves the state at opening until EMSG_ON_BUFFER_END arrives. A
            // failed one shows stopped but keeps handle_.
            if (msg.param1 < 0) SetState(kStopped);
            return true;
        case EMSG_PAUSE_PLAY:
            // Here 1 stands for playing, whereas mode 1 of Pause pauses.
            SetState(msg.param1 == 1 ? kPlaying : kPaused);
            return true;
        case EMSG_ON_SEEK_TO_TIME:
            if (msg.param1 < 0) SetState(kStopped);
            return true;
        case EMSG_ON_BUFFER_END:
            SetState(kPlaying);
            return true;
        default:
            return false;
    }
}
