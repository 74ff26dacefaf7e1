// The record time bar with its cover strip: a scrollable 24-hour bar in its
// lower part and, above it, one strip item per recorded stretch plus one for
// the live picture. Per-minute records become merged stretches; choosing a
// stretch on the bar scrolls the strip to it. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/CoverItemView.h"
#include "app/playback/RecordSlots.h"
#include "app/playback/ZVProgressBar.h"
#include "platform/Image.h"
#include "platform/Views.h"

class CoverView;  // app/playback/CoverView.h

class ZVPregressViewAndCollectionView : public platform::View {
public:
    static std::shared_ptr<ZVPregressViewAndCollectionView> initWithFrame(platform::Rect frame);
    explicit ZVPregressViewAndCollectionView(platform::Rect frame) : View(frame) {}

    // Rebuilds the stretches, the items, the strip and the bar.
    void setDataArray(const std::vector<VIDEO_CONTENT>& slots);
    void setLiveImage(std::shared_ptr<platform::Image> image);
    void setRemoteImage(std::shared_ptr<platform::Image> image, int index);
    // 0 bar and strip, 1 strip only, 2 bar only; other values change nothing.
    void setShowType(int t);
    void scrollToProgress(int second) { progressBar->scrollToNeedTime(second); }
    void changelivevideoiamge(const std::string& imageName);
    void changebackvideoimage(const std::string& imageName);

    // The stretches of per-minute records (kind 0 skipped; a record that
    // starts where the last stretch of its kind ends extends it).
    static std::vector<ZVProgressModel> resolveDataArray(const std::vector<VIDEO_CONTENT>& slots);

private:
    friend class RecordTimeBarProbe;

    std::shared_ptr<ZVProgressBar> progressBar;
    std::shared_ptr<CoverView> collectionView;
    std::vector<CollectionModel> dataArray;
    std::shared_ptr<platform::Image> liveImage;
    int equement = 0;
};
