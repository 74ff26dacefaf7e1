// Read-only looks at the playback screens' building blocks for tests. Each
// probe reads what its part keeps and hands out its views for reading only;
// tests act on a part through its views (found again under the part's root
// view) and through what its owner hands it. Main thread.
#pragma once

#include "app/playback/PlayToolbar.h"

class PlayToolbarProbe {
public:
    explicit PlayToolbarProbe(const PlayToolbar& bar) : s_(bar) {}

    // The button with the tag |tag|: 1 sound, 2 snapshot, 3 pause/play,
    // 4 clip recording, 5 definition.
    const platform::Button& Button(int tag) const {
        const std::shared_ptr<platform::Button>* all[] = {&s_.voice, &s_.capture, &s_.pouseBtn, &s_.record,
                                                          &s_.clearBtn};
        return **all[tag - 1];
    }
    // The seconds the recording counter shows next.
    int RecordTicks() const { return s_.timecutRecord; }

private:
    const PlayToolbar& s_;
};
