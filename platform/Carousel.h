// A carousel: items (views asked of a data source) on a track around the
// current item, moved a whole item at a time by a swipe or by code, with
// the published component's kinds of track and its option values. The
// stand-in lays out no 3D scene: it keeps, per shown item, the 3D transform
// of its place (a model for tests and the page's dump) and shows the items
// around the current one side by side. Main thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/Views.h"

namespace platform {

// A 4x4 transform of 3D points (row vectors, as the phone's layer
// transforms): a point p becomes p x M. Model only.
struct Transform3D {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static Transform3D Identity() { return {}; }
    static Transform3D Translation(double x, double y, double z);
    // |radians| about the axis (x, y, z) (normalised; a zero axis gives identity).
    static Transform3D Rotation(double radians, double x, double y, double z);
    // This transform, then |then|.
    Transform3D Concat(const Transform3D& then) const;
    // The transform, then a rotation / a translation (the component calls).
    Transform3D Rotated(double radians, double x, double y, double z) const;
    Transform3D Translated(double x, double y, double z) const;
    // The place of a point.
    void Apply(double in[3], double out[3]) const;
    bool operator==(const Transform3D& o) const;
};

enum class CarouselType {
    Linear,
    Rotary,
    InvertedRotary,
    Cylinder,
    InvertedCylinder,
    Wheel,
    InvertedWheel,
    CoverFlow,
    CoverFlow2,
    TimeMachine,
    InvertedTimeMachine,
    Custom
};

enum class CarouselOption {
    Wrap,
    ShowBackfaces,
    OffsetMultiplier,
    VisibleItems,
    Count,
    Arc,
    Angle,
    Radius,
    Tilt,
    Spacing,
    FadeMin,
    FadeMax,
    FadeRange,
    FadeMinAlpha
};

class Carousel;

class CarouselDataSource {
public:
    virtual ~CarouselDataSource() = default;
    virtual int NumberOfItems(Carousel&) = 0;
    // The view of item |index|; |reusing| is a view no longer shown (or null).
    virtual std::shared_ptr<View> ViewForItem(Carousel&, int index, std::shared_ptr<View> reusing) = 0;
};

class CarouselDelegate {
public:
    virtual ~CarouselDelegate() = default;
    // The value of |option| (|value| is the component's default).
    virtual double ValueForOption(Carousel&, CarouselOption, double value) { return value; }
    // Asked only for the custom kind: the place of an item |offset| items
    // from the current one.
    virtual Transform3D ItemTransformForOffset(Carousel&, double /*offset*/, Transform3D base) {
        return base;
    }
    virtual void CurrentItemIndexDidChange(Carousel&) {}
    virtual void DidSelectItemAtIndex(Carousel&, int /*index*/) {}
    virtual void WillBeginScrollingAnimation(Carousel&) {}
    virtual void DidEndScrollingAnimation(Carousel&) {}
};

class Carousel : public View {
public:
    // Items shown on each side of the current one.
    static constexpr int kSideItems = 3;
    static constexpr int64_t kScrollMs = 400;

    explicit Carousel(Rect frame = {});
    const char* Kind() const override { return "Carousel"; }

    void SetDataSource(std::weak_ptr<CarouselDataSource> d) { dataSource_ = std::move(d); }
    void SetDelegate(std::weak_ptr<CarouselDelegate> d) { delegate_ = std::move(d); }
    CarouselType Type() const { return type_; }
    void SetType(CarouselType t) { type_ = t; }

    // Asks the data source again: the count and the views shown (the
    // current item is kept within the count).
    void ReloadData();
    int NumberOfItems() const { return count_; }
    int CurrentItemIndex() const { return current_; }
    // Moves to |index| (kept within the items, or wrapped when the carousel
    // wraps): the delegate hears that a scrolling animation begins, the
    // current item changes at once, the views shown follow, and the
    // animation ends kScrollMs later.
    void ScrollToItemAtIndex(int index, bool animated);
    // Moves by |items| (negative: back).
    void ScrollByNumberOfItems(int items, bool animated);
    // The view shown for |index|, or null.
    std::shared_ptr<View> ItemViewAtIndex(int index) const;
    std::vector<int> IndexesForVisibleItems() const;
    // The width of an item (of the current item's view; 0 without items).
    double ItemWidth() const { return itemWidth_; }
    // The option's value as the delegate answers it.
    double ValueForOption(CarouselOption option);
    // The 3D place of item |index| as last laid out.
    Transform3D TransformOfItem(int index) const;

    // A tap on a shown item selects it; elsewhere it goes up.
    void Tap(Point p) override;
    // A horizontal swipe moves by one item per item width travelled (at
    // least one when it travelled a fifth of one).
    bool TouchesBegan(Point windowPoint) override;
    void TouchesEnded(Point windowPoint) override;
    void Describe(PValue::Dict& d) const override;

private:
    void LoadVisible();
    Transform3D PlaceOf(double offset);
    double DefaultOption(CarouselOption option) const;

    std::weak_ptr<CarouselDataSource> dataSource_;
    std::weak_ptr<CarouselDelegate> delegate_;
    CarouselType type_ = CarouselType::Linear;
    int count_ = 0;
    int current_ = 0;
    double itemWidth_ = 0;
    std::map<int, std::shared_ptr<View>> shown_;
    std::map<int, Transform3D> places_;
    std::vector<std::shared_ptr<View>> reuse_;
    Point touchStart_;
    uint64_t scrollGeneration_ = 0;
};

}  // namespace platform
