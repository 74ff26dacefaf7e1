// MonitorProbe: a read-only look at the live view for tests: its play
// status, buffering indicator, picture size, stream, recording, snapshot,
// pan-tilt-zoom and talk state. Tests act on the screen through the view
// tree and the device; this only reads. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/live/MonitorViewController.h"

class MonitorProbe {
public:
    explicit MonitorProbe(const MonitorViewController& screen) : s_(screen) {}

    // The device the screen shows.
    std::string Serial() const { return s_.serial_; }
    // The live player: -1 before the first start, 0 after a stop.
    int32_t Handle() const { return s_.play_.handle; }
    // 0 main stream, 1 extra stream.
    int32_t StreamType() const { return s_.stream_->Stream(); }
    // The chooser index a refused "HD" goes back to.
    int32_t LastSelected() const { return s_.stream_->LastSelected(); }
    // True when the start answer said the stream comes through DSS.
    bool ThroughDss() const { return s_.stream_->ThroughDss(); }
    // The picture area's height in points.
    double PictureHeight() const { return s_.pictureHeight_; }
    // Seconds since 1970 when a covering screen stopped the player, else 0.
    double CoveredAt() const { return s_.play_.coveredAt; }
    // The extra-stream encoding record as the screen holds it.
    std::string EncodeText() const { return s_.stream_->EncodeText(); }

    // 0 not playing, 1 playing, 2 paused, 3 stopped while covered.
    int32_t PlayStatus() const { return s_.session_.PlayStatus(); }
    // The buffering indicator while one is shown, else null.
    std::shared_ptr<const ProgressView> Progress() const { return s_.session_.ProgressRef(); }
    // The picture's size once buffering ended.
    int32_t VideoWidth() const { return s_.session_.VideoWidth(); }
    int32_t VideoHeight() const { return s_.session_.VideoHeight(); }

    // Local recording: running, its timer's ticks and its file.
    bool Recording() const { return s_.recording_->Recording(); }
    int32_t RecordTicks() const { return s_.recording_->Ticks(); }
    std::string MoviePath() const { return s_.recording_->MoviePath(); }
    // A user snapshot is in progress (the button ignores presses).
    bool Capturing() const { return s_.recording_->Capturing(); }
    // The picture and movie lists the screen uses.
    const MovieModal* Movies() const { return s_.movies_; }

    // Pinch zoom is on (drags move the enlarged picture, not the camera).
    bool Zooming() const { return s_.ptz_->Zooming(); }
    // The enlarged picture may move sideways on the next drag.
    bool MovesSideways() const { return s_.ptz_->MovesSideways(); }
    // The arrow of the last camera step (null before the first).
    std::shared_ptr<const platform::ImageView> StepArrow() const { return s_.ptz_->Arrow(); }
    // A camera step may start (none is running on any live view).
    static bool PtzReady() { return LivePtz::Ready(); }

    // The talk player (0 none), its state (1 made for talking, 2 accepted)
    // and the sound (1 on).
    int32_t TalkHandle() const { return s_.session_.TalkState().handle; }
    int32_t TalkStatus() const { return s_.session_.TalkState().status; }
    int32_t VoiceStatus() const { return s_.session_.TalkState().voice; }
    // The microphone recorder exists / sends its sound to the device.
    bool HasRecorder() const { return s_.talk_->HasRecorder(); }
    bool MicrophoneSending() const { return s_.talk_->Sending(); }

private:
    const MonitorViewController& s_;
};
