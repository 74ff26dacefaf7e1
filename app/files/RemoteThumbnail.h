// The record thumbnail strip under the video of the sports camera playback
// screen: one picture per recording of the searched day, 110 points apart,
// the picture under the strip's centre being the chosen recording. It
// reports through four callbacks, each with the recording's start second of
// the day: a drag begins (with the window of entries around the index), the
// strip settles on another recording, a picture is tapped, a play button is
// tapped (also after new entries are set). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/files/ThumbnailInfo.h"
#include "platform/Application.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

class RemoteThumbnail : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr double kPitch = 110;
    static constexpr double kPictureWidth = 100;
    static constexpr double kPictureHeight = 56.25;
    static constexpr double kStripHeight = 76.25;
    static constexpr int kPictureTagBase = 1000;
    static constexpr int kPlayButtonTag = 10000;
    static constexpr double kMoveSeconds = 0.3;

    // The owner's callbacks, each with the recording's start second of the
    // day: a drag begins (with the window of entries around the index), the
    // strip settles on another recording (with its window), a picture is
    // tapped, a play button is tapped.
    struct Callbacks {
        std::function<void(int first, int count)> scrollBegan;
        std::function<void(int startTime, int first, int count)> settled;
        std::function<void(int startTime)> tapped;
        std::function<void(int startTime)> play;
    };

    // The strip for a screen |screenWidth| points wide.
    static std::shared_ptr<RemoteThumbnail> initWithFrame(platform::Rect frame, Callbacks callbacks = {},
                                                          double screenWidth = platform::kScreenWidth);
    explicit RemoteThumbnail(platform::Rect frame) : View(frame) {}

    // Size of the window reported with an index: whole part of W / 110 + 2,
    // rounded up to an even number.
    static int ShowMaxCountFor(double screenWidth);
    struct Window {
        int first = 0, count = 0;
    };
    // The entries reported around |index|.
    Window WindowFor(int index) const;

    // Rebuilds the strip for the owner's list (kept, not copied); null
    // leaves it empty. Centres the last entry and calls the play callback
    // with its start.
    void setFileArrayData(std::shared_ptr<ThumbnailList> a);
    // The entries shown (the owner's list).
    const ThumbnailList& Entries() const { return *arrayData; }
    // Reloads the picture of an entry; an index outside the list does nothing.
    void refreshPictureAtIndexRow(int index);
    // Shows or hides the play button of an entry; a negative index is ignored.
    void setButtonStatueAtIndex(int index, bool show);
    int getSelectedIndex() { return getScrollIndex(*scrollThumbnail); }
    // Moves the entry to the centre in 0.3 s.
    void changePicPoint(int index);
    // The thumbnail file of the entry's record, or "bg3.png" when it cannot
    // be read.
    std::string getImageWithInfo(const ThumbnailInfo* info) const;
    // <PressImage folder>/<hh:mm:ss of the record's begin>Press.jpg.
    static std::string getCaptureImagePath(const RecordInfo* record);
    // Documents/PressImage, created when missing.
    static std::string getPressPath();
    // The entry under the centre for the scroll view's offset.
    int getScrollIndex(platform::ScrollView& s) const;

    // ---- actions ----
    void startPlayVideo(platform::Control& button);
    void tapActionHappened(int pictureTag);
    void onScrollToIndex();
    void OnScrollViewFinalTimeBlock(int index);
    void WillBeginDragging(platform::ScrollView& s) override;
    void DidEndDragging(platform::ScrollView& s, bool willDecelerate) override;
    void DidEndDecelerating(platform::ScrollView& s) override;

private:
    friend class RemoteThumbnailProbe;

    std::shared_ptr<platform::ScrollView> scrollThumbnail;
    std::shared_ptr<ThumbnailList> arrayData = std::make_shared<ThumbnailList>();
    std::function<void(int first, int count)> ScrollViewBegin;
    std::function<void(int startTime, int first, int count)> ScrollViewFinalTimeBlock;
    std::function<void(int startTime)> ImgTapActionBlock;
    std::function<void(int startTime)> PlayTapActionBlock;
    int nShowMaxCount = 0;
    bool ifNeedAnimation = false;
    int _nLastIndex = -1;

    int Count() const { return static_cast<int>(arrayData->size()); }
    const ThumbnailInfo* Entry(int index) const;
    platform::View* Picture(int index) const;
    void ShowOnlyPlayButton(int index);
    void MoveTo(int index, std::function<void(bool)> done);
};
