/*
 * Merges a day's recorded slots into stretches and hands one item list to both the time bar and
 * the cover strip. setDataArray does the rebuild: it fills dataArray with the stretches followed
 * by one item for the live picture, passes it to both views and scrolls the bar to the first
 * stretch. The live picture is also kept in liveImage, so it outlives a rebuild and may arrive
 * before the first data.
 */
#include "app/playback/RecordTimeBar.h"

#include "app/playback/CoverView.h"
#include "app/shell/common/GUI.h"
#include "platform/Image.h"

using namespace platform;

namespace {
constexpr const char* kDefaultPicture = "LiveBgImage@2x.png";
}

// The view has to be made here: the constructor alone leaves progressBar and collectionView null,
// and the other methods use them unchecked. For a height of 200 the strip spans 10 to 60 and the
// bar 50 to 180, so they overlap by 10.
std::shared_ptr<ZVPregressViewAndCollectionView> ZVPregressViewAndCollectionView::initWithFrame(Rect frame) {
    auto v = std::make_shared<ZVPregressViewAndCollectionView>(frame);
    v->SetBackgroundColor(Color::Red());
    const double w = frame.width, h = frame.height;
    v->progressBar = ZVProgressBar::initWithFrame(Rect{0, 0.25 * h, w, 0.65 * h});
    v->progressBar->SetBackgroundColor(Color::Clear());
    v->collectionView = CoverView::initWithFrame(Rect{0, 0.05 * h, w, 0.25 * h});
    v->AddSubview(v->progressBar);
    v->AddSubview(v->collectionView);
    return v;
}

std::vector<ZVProgressModel> ZVPregressViewAndCollectionView::resolveDataArray(
    const std::vector<VIDEO_CONTENT>& slots) {
    std::vector<ZVProgressModel> out;
    for (const VIDEO_CONTENT& s : slots) {
        if (s.type == 0) continue;
        // Only the last kept stretch is compared, so slots must come in time order. Slots 0-1 and
        // 1-2 of type 1 followed by 2-3 of type 2 give the stretches 0-2 and 2-3; a skipped slot
        // of type 0 between two others leaves a gap that keeps them apart.
        if (!out.empty() && out.back().endTime == s.start && out.back().videotype == s.type)
            out.back().endTime = s.end;
        else
            out.push_back({s.type, s.start, s.end});
    }
    return out;
}

void ZVPregressViewAndCollectionView::setDataArray(const std::vector<VIDEO_CONTENT>& slots) {
    dataArray.clear();
    for (const ZVProgressModel& m : resolveDataArray(slots)) {
        CollectionModel item;
        item.model = std::make_shared<ZVProgressModel>(m);
        item.shouldHidden = true;
        item.videoString = GUI::GUI_TS("fuc_playback");
        item.imageName = kDefaultPicture;
        dataArray.push_back(std::move(item));
    }
    // The live item carries no model and is pushed even when there are no stretches, so
    // dataArray.front() below is valid for an empty day.
    CollectionModel live;
    live.shouldHidden = false;
    live.videoString = GUI::GUI_TS("online");
    live.imageName = kDefaultPicture;
    live.hasImage = liveImage != nullptr;
    live.image = liveImage;
    dataArray.push_back(std::move(live));

    collectionView->setData(dataArray);
    collectionView->setEquement(equement);
    progressBar->setDataArray(dataArray);
    progressBar->progressShowData();
    // The items hold minutes; the bar scrolls in seconds.
    const auto& first = dataArray.front();
    // A first stretch starting at minute 75 scrolls the bar to second 4500; with the live item
    // alone there is no model and the bar goes to 0.
    progressBar->scrollToNeedTime(first.model ? 60 * first.model->startTime : 0);
    if (equement == 0) {
        // The bar belongs to this view, so a strong pointer in its callback would keep both alive
        // for good.
        std::weak_ptr<View> weak = shared_from_this();
        progressBar->setProgressSection([weak](int index) {
            auto self = std::static_pointer_cast<ZVPregressViewAndCollectionView>(weak.lock());
            if (self && index > 0) self->collectionView->scrollToIndexView(index);
        });
    }
}

void ZVPregressViewAndCollectionView::setLiveImage(std::shared_ptr<Image> image) {
    if (!image) return;
    liveImage = image;
    // Before the first setDataArray the strip has no live item; the stored picture reaches it with
    // the next rebuild.
    if (!dataArray.empty()) collectionView->setLiveImage(image);
}

void ZVPregressViewAndCollectionView::setRemoteImage(std::shared_ptr<Image> image, int index) {
    if (image && index > 0) collectionView->setRemoteImage(std::move(image), index);
}

void ZVPregressViewAndCollectionView::setShowType(int t) {
    if (t == 0) {
        progressBar->SetHidden(false);
        collectionView->SetHidden(false);
    } else if (t == 1) {
        progressBar->SetHidden(true);
        collectionView->SetHidden(false);
    } else if (t == 2) {
        progressBar->SetHidden(false);
        collectionView->SetHidden(true);
    }
}

void ZVPregressViewAndCollectionView::changelivevideoiamge(const std::string& imageName) {
    if (imageName.empty()) return;
    // The cast gives null when no view has the tag or it is of another class, and the name is then
    // dropped.
    if (auto* v = dynamic_cast<CoverItemView*>(collectionView->ViewWithTag(12)))
        v->setBgimageNamed(imageName);
}

void ZVPregressViewAndCollectionView::changebackvideoimage(const std::string& imageName) {
    if (imageName.empty()) return;
    if (auto* v = dynamic_cast<CoverItemView*>(collectionView->ViewWithTag(11)))
        v->setBgimageNamed(imageName);
}
