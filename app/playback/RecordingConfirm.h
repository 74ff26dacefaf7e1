// RecordingConfirm: what the remote playback screen asks before a pause
// would cut a running recording: "recording", with Cancel (nothing changes)
// and OK (the screen gives the recording up and pauses). It covers the
// whole screen while shown. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/Views.h"

class RecordingConfirm {
public:
    static constexpr int kPanelTag = 100;

    // OK hides the question and runs |ok| while |owner| lives.
    void Build(std::weak_ptr<void> owner, std::function<void()> ok);
    // Shows the question over the rest of |parent|.
    void Show(platform::View& parent);
    void Hide() { window_->SetHidden(true); }

    platform::View& Window() { return *window_; }
    const platform::View& Window() const { return *window_; }
    const platform::Button& CancelButton() const { return *cancel_; }
    const platform::Button& OkButton() const { return *ok_; }

private:
    std::shared_ptr<platform::View> window_;
    std::shared_ptr<platform::Button> cancel_, ok_;
};
