// The cover strip above the record time bar: a horizontally scrolling row
// of picture cards, one per recorded span of the day and a last one for
// live video. The card nearest the middle is drawn full size and the others
// shrink towards the edges. When the strip comes to rest, or a card is
// touched, that card moves to the middle and (in record mode) the strip
// posts "CenterViewData" with the start of its span in seconds. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/RecordTimeBar.h"
#include "platform/Image.h"
#include "platform/ScrollView.h"

// One card: a background picture, a caption, its number in the strip and
// a select button the strip shows on the centred card. A touch that begins
// on it calls its action (the touch still moves the strip).
class CoverStripCard : public platform::ImageView {
public:
    explicit CoverStripCard(platform::Rect frame);

    // A picture given as pixels, or a named one.
    void setBgimage(std::shared_ptr<platform::Image> image);
    void setBgimageName(const std::string& name) { SetImage(name); }
    const std::shared_ptr<platform::Image>& bgimage() const { return bgimage_; }
    void setExpString(const std::string& s);
    const std::string& expString() const { return expString_; }
    void setNumberOfThisView(int n) { number_ = n; }
    int numberOfThisView() const { return number_; }
    const std::shared_ptr<platform::Button>& selectBtn() const { return selectBtn_; }
    std::shared_ptr<platform::Label> captionLabel() const { return caption_; }
    void addTarget(std::function<void(CoverStripCard&)> action) { action_ = std::move(action); }

    bool TouchesBegan(platform::Point windowPoint) override;
    void Tap(platform::Point p) override;
    void Describe(platform::PValue::Dict& d) const override;

private:
    std::shared_ptr<platform::Image> bgimage_;
    std::string expString_;
    int number_ = 0;
    std::shared_ptr<platform::Button> selectBtn_;
    std::shared_ptr<platform::Label> caption_;
    std::function<void(CoverStripCard&)> action_;
};

class CoverView : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr const char* kCenterViewData = "CenterViewData";
    static constexpr double kDecelerationRate = 0.7;
    static constexpr double kEdgeScale = 0.6;
    static constexpr int kTagBase = 10;

    static std::shared_ptr<CoverView> initWithFrame(platform::Rect frame);
    explicit CoverView(platform::Rect frame) : View(frame) {}
    const char* Kind() const override { return "CoverView"; }

    // Mode 1: the playback card and the live card, whatever |items| holds,
    // and no new layout. Mode 0: the given cards, laid out anew.
    void setData(std::vector<CollectionModel> items);
    const std::vector<CollectionModel>& data() const { return data_; }
    const std::vector<CollectionModel>& Items() const { return data_; }
    void setEquement(int e) { equement_ = e; }
    int equement() const { return equement_; }
    // Every live card shows |image|, which the strip keeps (null: nothing).
    void setLiveImage(std::shared_ptr<platform::Image> image);
    const std::shared_ptr<platform::Image>& liveImage() const { return liveImage_; }
    void setRemoteImage(std::shared_ptr<platform::Image> image) { remoteImage_ = std::move(image); }
    const std::shared_ptr<platform::Image>& remoteImage() const { return remoteImage_; }
    // The card numbered |number| shows |image|.
    void setRemoteImage(std::shared_ptr<platform::Image> image, int number);
    // Moves the card numbered |number| to the middle (a negative number or
    // one without a card does nothing).
    void scrollToIndexView(int number);
    // Centres |card| and announces it.
    void moveToCenter(CoverStripCard& card);

    std::shared_ptr<platform::ScrollView> scrollView();
    CoverStripCard* centerView() const { return centerView_.get(); }
    // The cards, left to right.
    std::vector<std::shared_ptr<CoverStripCard>> cards() const;
    CoverStripCard* cardNumbered(int number) const;

    // Rebuilds the slots, scales the cards and centres the last one.
    void LayoutSubviews() override;
    void resetView();
    void coverViewSetTpye();
    void scrollToCenterView();
    void showSelectBtn();
    // The scale of a card whose left edge is at |x| in the strip.
    static double ScaleAt(double x, double width);

    void DidScroll(platform::ScrollView&) override { coverViewSetTpye(); }
    void DidEndDragging(platform::ScrollView&, bool willDecelerate) override;
    void DidEndDecelerating(platform::ScrollView&) override;

private:
    // The card's left edge in the strip's coordinates (its untransformed box).
    double LeftEdge(const CoverStripCard& card) const;
    void Centre(CoverStripCard& card);
    void Announce(const CoverStripCard& card);
    void ComeToRest();

    std::vector<CollectionModel> data_;
    int equement_ = 0;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<CoverStripCard> centerView_;
    std::shared_ptr<platform::Image> liveImage_, remoteImage_;
};
