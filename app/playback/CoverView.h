// The cover strip above the record time bar: a horizontally scrolling row
// of tiles (CoverItemView), one per recorded span of the day and a last one
// for live video. The tile nearest the middle is drawn full size and the
// others shrink towards the edges. When the strip comes to rest, or a touch
// begins on a tile, that tile moves to the middle, shows its play button and
// (in record mode) the strip posts "CenterViewData" with the start of its
// span in seconds. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/CoverItemView.h"
#include "app/playback/RecordTimeBar.h"
#include "platform/Image.h"
#include "platform/ScrollView.h"

class CoverView : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr const char* kCenterViewData = "CenterViewData";
    static constexpr double kDecelerationRate = 0.7;
    static constexpr double kEdgeScale = 0.6;
    static constexpr int kTagBase = 10;

    static std::shared_ptr<CoverView> initWithFrame(platform::Rect frame);
    explicit CoverView(platform::Rect frame) : View(frame) {}
    const char* Kind() const override { return "CoverView"; }

    // Mode 1: the playback tile and the live tile, whatever |items| holds,
    // and no new layout. Mode 0: the given tiles, laid out anew.
    void setData(std::vector<CollectionModel> items);
    const std::vector<CollectionModel>& data() const { return data_; }
    const std::vector<CollectionModel>& Items() const { return data_; }
    void setEquement(int e) { equement_ = e; }
    int equement() const { return equement_; }
    // Every live tile shows |image|, which the strip keeps (null: nothing).
    void setLiveImage(std::shared_ptr<platform::Image> image);
    const std::shared_ptr<platform::Image>& liveImage() const { return liveImage_; }
    void setRemoteImage(std::shared_ptr<platform::Image> image) { remoteImage_ = std::move(image); }
    const std::shared_ptr<platform::Image>& remoteImage() const { return remoteImage_; }
    // The tile numbered |number| shows |image|.
    void setRemoteImage(std::shared_ptr<platform::Image> image, int number);
    // Moves the tile numbered |number| to the middle (a negative number or
    // one without a tile does nothing).
    void scrollToIndexView(int number);
    // Centres |tile|, shows its play button only and announces it: the
    // action of every tile.
    void moveToCenter(CoverItemView& tile);

    std::shared_ptr<platform::ScrollView> scrollView();
    CoverItemView* centerView() const { return centerView_.get(); }
    // The tiles, left to right.
    std::vector<std::shared_ptr<CoverItemView>> tiles() const;
    CoverItemView* tileNumbered(int number) const;

    // Rebuilds the slots, scales the tiles and centres the last one.
    void LayoutSubviews() override;
    void resetView();
    void coverViewSetTpye();
    void scrollToCenterView();
    void showSelectBtn();
    // The scale of a tile whose left edge is at |x| in the strip.
    static double ScaleAt(double x, double width);

    void DidScroll(platform::ScrollView&) override { coverViewSetTpye(); }
    void DidEndDragging(platform::ScrollView&, bool willDecelerate) override;
    void DidEndDecelerating(platform::ScrollView&) override;

private:
    // The tile's left edge in the strip's coordinates (its untransformed box).
    double LeftEdge(const CoverItemView& tile) const;
    void Centre(CoverItemView& tile);
    void Announce(const CoverItemView& tile);
    void ComeToRest();

    std::vector<CollectionModel> data_;
    int equement_ = 0;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<CoverItemView> centerView_;
    // The captions of the tiles laid out (a tile keeps only a weak one).
    std::vector<std::shared_ptr<const std::string>> captions_;
    std::shared_ptr<platform::Image> liveImage_, remoteImage_;
};
