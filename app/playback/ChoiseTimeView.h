// A panel for picking a span of time around a centre time: a bar with the
// centre time above it, a begin and an end handle on the bar, the stretch
// between them highlighted and a time label over each end. The view knows
// no times: it reports where the handles are, as signed fractions of the
// bar's width from its centre, and that the centre time was tapped. A tap
// on one side shows the pointer under that side's handle; a touch on the
// pointer then drags the handle, which never crosses the middle or leaves
// the bar; the pointer hides 1 s after the drag. Main thread.
#pragma once

#include <memory>

#include "platform/Views.h"

class ChoiseTimeViewDelegate {
public:
    virtual ~ChoiseTimeViewDelegate() = default;
    // (bar centre x - handle x) / bar width: 0 to about 0.5.
    virtual void moveLeftScrollView(double fraction) = 0;
    // -|bar centre x - handle x| / bar width: about -0.5 to 0.
    virtual void moveRightScrollView(double fraction) = 0;
    virtual void showDataPickerView() = 0;
};

class ChoiseTimeView : public platform::View {
public:
    static constexpr int kLeftTag = 32;
    static constexpr int kRightTag = 64;
    // The pointer picture's size before it is drawn at one and a half times it.
    static constexpr double kPointerPicture = 14;
    static constexpr int64_t kHideAfterMs = 1000;
    static constexpr double kHideSeconds = 0.4;

    static std::shared_ptr<ChoiseTimeView> initWithFrame(platform::Rect frame);
    explicit ChoiseTimeView(platform::Rect frame) : View(frame) {}
    const char* Kind() const override { return "ChoiseTimeView"; }

    // Background, marker, centre label, handle tags and the span's frame.
    void initWithSelf();

    // Parts, each made on first use; a setter replaces the object.
    std::shared_ptr<platform::View> bottomView();
    std::shared_ptr<platform::View> leftScrollView();
    std::shared_ptr<platform::View> rightScrollView();
    std::shared_ptr<platform::View> progressView();
    std::shared_ptr<platform::Label> centerLabel();
    std::shared_ptr<platform::Label> firstLabel();
    std::shared_ptr<platform::Label> secondLabel();
    std::shared_ptr<platform::ImageView> figView();
    std::shared_ptr<platform::ImageView> markerView() const { return marker_; }
    void setBottomView(std::shared_ptr<platform::View> v) { bottom_ = std::move(v); }
    void setLeftScrollView(std::shared_ptr<platform::View> v) { left_ = std::move(v); }
    void setRightScrollView(std::shared_ptr<platform::View> v) { right_ = std::move(v); }
    void setProgressView(std::shared_ptr<platform::View> v) { progress_ = std::move(v); }
    void setCenterLabel(std::shared_ptr<platform::Label> v) { center_ = std::move(v); }
    void setFirstLabel(std::shared_ptr<platform::Label> v) { first_ = std::move(v); }
    void setSecondLabel(std::shared_ptr<platform::Label> v) { second_ = std::move(v); }
    void setFigView(std::shared_ptr<platform::ImageView> v) { fig_ = std::move(v); }
    // The handle being dragged (null when none).
    platform::View* curScrollView() const { return cur_; }
    void setDelegate(std::weak_ptr<ChoiseTimeViewDelegate> d) { delegate_ = std::move(d); }

    // The height "00:00:00" takes in a 12-point system font within |width|.
    static double getScrollViewTextHeight(double width);

    bool TouchesBegan(platform::Point windowPoint) override;
    void TouchesMoved(platform::Point windowPoint) override;
    void TouchesEnded(platform::Point windowPoint) override;
    // A touch that went down and up in place.
    void Tap(platform::Point p) override;

private:
    // The label of the time over one end of the bar.
    std::shared_ptr<platform::Label> EndLabel(bool left);
    void ShowPointerUnder(const platform::View& handle);

    std::shared_ptr<platform::View> bottom_, left_, right_, progress_;
    std::shared_ptr<platform::Label> center_, first_, second_;
    std::shared_ptr<platform::ImageView> fig_, marker_;
    platform::View* cur_ = nullptr;
    std::weak_ptr<ChoiseTimeViewDelegate> delegate_;
};
