// Read-only looks at the playback screens' building blocks for tests. Each
// probe reads what its part keeps and hands out its views for reading only;
// tests act on a part through its views (found again under the part's root
// view) and through what its owner hands it. Main thread.
#pragma once

#include <vector>

#include "app/playback/CoverItemView.h"
#include "app/playback/CoverView.h"
#include "app/playback/MyProgressView.h"
#include "app/playback/PlayToolbar.h"
#include "app/playback/RecordTimeBar.h"
#include "app/playback/RemoteScrollerVC.h"
#include "app/playback/VideoNameViewController.h"
#include "app/playback/ZVProgressBar.h"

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

class MyProgressProbe {
public:
    explicit MyProgressProbe(const MyProgressView& ruler) : s_(ruler) {}

    // The range of spans the last refresh named and its middle span.
    int From() const { return s_.leftN; }
    int To() const { return s_.rightN; }
    int MiddleSpan() const { return s_.standardN; }
    // The second of the day at the middle.
    float MiddleTime() const { return s_.middleT; }
    // The time labels of the last drawing, left to right.
    std::vector<const platform::Label*> Labels() const {
        std::vector<const platform::Label*> out;
        for (const auto& l : s_.array_Lab) out.push_back(l.get());
        return out;
    }

private:
    const MyProgressView& s_;
};

class ZVProgressBarProbe {
public:
    explicit ZVProgressBarProbe(const ZVProgressBar& bar) : s_(bar) {}

    // The entries the owner handed over.
    const std::vector<CollectionModel>& Items() const { return s_.dataArray; }
    // The offset the last layout counted times from.
    int BeginValue() const { return s_.beginValue; }

    // ---- views, for reading ----
    const platform::ScrollView& Scroller() const { return *s_.scrollView; }
    // The day's ruler with its segments, in the scroller.
    const ProgressViews& Ruler() const { return *s_.progressView; }
    const platform::ImageView& Indicator() const { return *s_.indicateView; }
    const platform::Label& TimeLabel() const { return *s_.timeLabel; }

private:
    const ZVProgressBar& s_;
};

class RecordTimeBarProbe {
public:
    explicit RecordTimeBarProbe(const ZVPregressViewAndCollectionView& bar) : s_(bar) {}

    // The stretches and, last, the live entry.
    const std::vector<CollectionModel>& Items() const { return s_.dataArray; }

    // ---- views, for reading ----
    const ZVProgressBar& Bar() const { return *s_.progressBar; }
    const CoverView& Strip() const { return *s_.collectionView; }

private:
    const ZVPregressViewAndCollectionView& s_;
};

class CoverItemProbe {
public:
    explicit CoverItemProbe(const CoverItemView& tile) : s_(tile) {}

    // ---- views, for reading ----
    const CoverPictureView& Picture() const { return *s_.imageView; }
    // The band under the caption.
    const platform::ImageView& Band() const { return *s_.bgView; }
    const platform::Button& PlayButton() const { return *s_.selectBtn_; }
    const platform::Label& Caption() const { return *s_.expLabel; }

private:
    const CoverItemView& s_;
};

class RemoteScrollerProbe {
public:
    explicit RemoteScrollerProbe(const RemoteScrollerVC& screen) : s_(screen) {}

    // The pages side by side, null before the view loaded.
    const platform::ScrollView* Pages() const { return s_.sv.get(); }

private:
    const RemoteScrollerVC& s_;
};

class VideoNameProbe {
public:
    explicit VideoNameProbe(const VideoNameViewController& screen) : s_(screen) {}

    // The screen's own bar, null before the view loaded.
    const MyNavigationBar* NavigationBar() const { return s_.navBar.get(); }

private:
    const VideoNameViewController& s_;
};
