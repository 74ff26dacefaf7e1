// LiveTalk: the live view's sound and push-to-talk buttons. The sound
// button turns the device's sound on (a talk player at full volume) and
// off (the talk ends quietly). Holding the talk button mutes the device's
// sound, tells the device to pause its own sound upload and sends the
// microphone; half a second after the release the microphone goes quiet and
// the device sends its sound again, also when the screen has gone. A touch
// taken away ends talking as a release does. The talk itself (its handle,
// state and answers) is the live session's. Main thread, apart from the
// recorder's audio thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/channel/LiveSession.h"
#include "app/live/Recode.h"
#include "platform/Views.h"

class LiveTalk : public std::enable_shared_from_this<LiveTalk> {
public:
    static constexpr int64_t kQuietAfterMs = 500;
    struct Hooks {
        std::function<int()> msgHandle;
        std::function<std::string()> serial;
    };

    // |session| outlives this (both belong to the screen).
    static std::shared_ptr<LiveTalk> Make(Hooks hooks, LiveSession& session,
                                          std::shared_ptr<platform::Button> talk,
                                          std::shared_ptr<platform::Button> sound);
    LiveTalk(const LiveTalk&) = delete;
    LiveTalk& operator=(const LiveTalk&) = delete;

    // The session's talk ended: the microphone recorder goes.
    void Ended();

    // The microphone recorder exists / sends its sound to the device.
    bool HasRecorder() const { return recorder_ != nullptr; }
    bool Sending() const { return recorder_ && recorder_->Talking(); }

private:
    LiveTalk(Hooks hooks, LiveSession& session, std::shared_ptr<platform::Button> talk,
             std::shared_ptr<platform::Button> sound);
    void SoundPressed();
    void TalkPressed();
    void TalkReleased();

    Hooks hooks_;
    LiveSession& session_;
    std::shared_ptr<platform::Button> talk_, sound_;
    std::unique_ptr<Recode> recorder_;  // the microphone recorder, or none
};
