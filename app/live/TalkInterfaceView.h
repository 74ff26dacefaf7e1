// The talk bar: the talk button (held to talk) between the playback and
// picture buttons, reporting presses and releases to its delegate. No screen
// of the application places it; the live view builds the same controls
// itself. Main thread.
#pragma once

#include <memory>

#include "platform/Views.h"

class TalkInterfaceDelegate {
public:
    virtual ~TalkInterfaceDelegate() = default;
    // |event|: 1 when the talk button is pressed, 64 when a button is released.
    virtual void taldInterfaceBtn(platform::Button& button, unsigned event) = 0;
};

class TalkInterfaceView : public platform::View {
    friend class TalkInterfaceProbe;

public:
    static constexpr int kTalkTag = 1, kPlaybackTag = 2, kPictureTag = 3;
    static constexpr unsigned kPressEvent = platform::kTouchDown;        // 1
    static constexpr unsigned kReleaseEvent = platform::kTouchUpInside;  // 64

    static std::shared_ptr<TalkInterfaceView> initWithFrame(platform::Rect frame);
    explicit TalkInterfaceView(platform::Rect frame) : View(frame) {}

    void setTalkBtnHidden(bool hidden);
    // Who hears the presses and releases; not retained.
    void setDelegate(std::weak_ptr<TalkInterfaceDelegate> d) { delegate = std::move(d); }

private:
    std::shared_ptr<platform::Button> talkBtn, playbackBtn, pictureBtn;
    std::weak_ptr<TalkInterfaceDelegate> delegate;

    void Build();
    void Report(platform::Button& b, unsigned event);
};
