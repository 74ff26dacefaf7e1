// The record time bar: a horizontally scrolling ruler of one day (a mark
// every 20 minutes, W/6 points apart, so that the day spans 12 W), coloured
// segments for the day's recordings, a fixed indicator in the middle and a
// large time label under it. Dragging the ruler moves the label with the
// time under the indicator; when the ruler comes to rest the bar posts
// "ScrollViewSelectTime" and tells the index of the segment holding that
// time. Times are counted in whole points of offset, in single precision.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/CoverItemView.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

// The ruler and the segments.
class ProgressViews : public platform::View {
public:
    explicit ProgressViews(platform::Rect frame);
    const char* Kind() const override { return "ProgressViews"; }
    // The ruler, built on first use.
    std::shared_ptr<platform::View> timeTableView();
    void showTime(const std::vector<CollectionModel>& items);
    void drawVideoTime(const ZVProgressModel* model);
    static platform::Color ViewBackgroundColor(int videotype);
    static float getUIViewXWithBeginTime(int minutes);
    static float getUIViewWidthWithBeginTime(int start, int end);
    static std::string fromMmToHour(int minutes);
    void LayoutSubviews() override;

private:
    std::shared_ptr<platform::View> ruler_;
};

class ZVProgressBar : public platform::View, public platform::ScrollViewDelegate {
public:
    explicit ZVProgressBar(platform::Rect frame) : View(frame) {}
    const char* Kind() const override { return "ZVProgressBar"; }
    // A bar with its parts (baseInit); the bar is its scroll view's delegate.
    static std::shared_ptr<ZVProgressBar> initWithFrame(platform::Rect frame);
    void baseInit();

    void setDataArray(std::vector<CollectionModel> items) { dataArray = std::move(items); }
    void progressShowData();
    void setProgressSection(std::function<void(int)> cb) { progressSection = std::move(cb); }
    void scrollToNeedTime(long seconds);
    int getScrollTime() const;
    static std::string getTime(int seconds);
    void scrollNotification();

    void DidScroll(platform::ScrollView&) override;
    void WillBeginDragging(platform::ScrollView&) override;
    void DidEndDragging(platform::ScrollView&, bool willDecelerate) override;
    void DidEndDecelerating(platform::ScrollView&) override;
    void LayoutSubviews() override;

private:
    friend class ZVProgressBarProbe;

    std::vector<CollectionModel> dataArray;
    std::function<void(int)> progressSection;
    std::shared_ptr<platform::ScrollView> scrollView;
    std::shared_ptr<ProgressViews> progressView;
    std::shared_ptr<platform::ImageView> explainView;
    std::shared_ptr<platform::ImageView> indicateView;
    std::shared_ptr<platform::Label> timeLabel;
    int beginValue = 0;
    uint8_t shouldUpdateLabel = 1;
};
