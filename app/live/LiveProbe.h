// Read-only looks into the live parts outside the live screen, for the
// tests: the talk bar's buttons, to find again in its view tree.
#pragma once

#include "app/live/TalkInterfaceView.h"

class TalkInterfaceProbe {
public:
    explicit TalkInterfaceProbe(const TalkInterfaceView& bar) : bar_(bar) {}

    const platform::Button& TalkButton() const { return *bar_.talkBtn; }
    const platform::Button& PlaybackButton() const { return *bar_.playbackBtn; }
    const platform::Button& PictureButton() const { return *bar_.pictureBtn; }

private:
    const TalkInterfaceView& bar_;
};
