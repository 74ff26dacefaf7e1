// PlayVideoProbe: a read-only look at the record player for tests. It reads
// what the player keeps (its handle, the totals, the seek position, the
// turn) and hands out its views for reading only; tests act on the player
// through its views and the SDK's answers. Main thread.
#pragma once

#include "app/playback/PlayVideoController.h"

class PlayVideoProbe {
public:
    explicit PlayVideoProbe(const PlayVideoController& screen) : s_(screen) {}

    // The player, 0 before a start and after the close.
    int Handle() const { return s_.handle; }
    // Seconds of the record as the start answer tells them.
    int TotalTime() const { return s_._totalTime; }
    // Seconds of the span an opening by time named.
    long SpanSeconds() const { return s_.totaltime; }
    // Where the last finished seek went (0 to 1).
    float PlayPos() const { return s_._playPos; }
    // 0 portrait, 2 turned right, 3 turned left.
    int TransformStatus() const { return s_.TransformStatus; }
    // A clip's tick timer runs.
    bool ClipTicking() const { return static_cast<bool>(s_.recodeTimer); }

    // ---- views, for reading ----
    // Null before the view loaded.
    const OpenGLView* Video() const { return s_._playView.get(); }
    const platform::Slider& Slider() const { return *s_._progressSlide; }
    const platform::Label& ElapsedLabel() const { return *s_._currentTimeLabel; }
    // Null until a total is known.
    const platform::Label* TotalLabel() const { return s_._totalTimeLabel.get(); }
    const platform::Button& PlayButton() const { return *s_._playButton; }
    const platform::Button& RecordButton() const { return *s_.recordBtn; }
    const platform::Button& CaptureButton() const { return *s_.captureBtn; }
    // In the navigation bar the player sits under.
    const platform::Button& BackButton() const { return *s_.backButton; }
    // The clip lengths' buttons: 15, 30, 60, 90 and 120 seconds.
    const platform::Button& ClipButton(int i) const {
        const std::shared_ptr<platform::Button>* all[] = {&s_.s15btn, &s_.s30btn, &s_.s60btn, &s_.s90btn,
                                                          &s_.s120btn};
        return **all[i];
    }

private:
    const PlayVideoController& s_;
};
