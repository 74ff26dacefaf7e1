// The sports camera screen's small views: the turn view, the battery gauge,
// the choice sheet of the other-function button, the wheels of shooting
// functions and their options, the mode panel built on them and its reduced
// form for the driving scene. Main thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/Views.h"

// The picture in the middle of the mode panel; it turns about its vertical
// axis when the shooting function changes.
class My3DRoateView : public platform::View {
public:
    static constexpr int64_t kTurnMs = 500;
    static std::shared_ptr<My3DRoateView> initWithFrame(platform::Rect frame);
    explicit My3DRoateView(platform::Rect frame);
    const char* Kind() const override { return "My3DRoateView"; }
    // Rests on |image|; |other| is seen while the view turns (0.5 s).
    void startRoate(const std::string& image, const std::string& other);
    bool Turning() const { return turning_; }
    int Turns() const { return turns_; }
    // The picture shown now, and another in its place at once.
    const std::string& Picture() const;
    void SetPicture(const std::string& image);
    void Describe(platform::PValue::Dict& d) const override;

private:
    std::shared_ptr<platform::ImageView> img;
    bool turning_ = false;
    int turns_ = 0;
    uint64_t generation_ = 0;
};

// The camera's battery gauge: a picture over a fill counted in fifths, a
// fill that climbs every 0.8 s while charging, and one warning per fall
// (3 to 2, 1 to 0).
class ElectricityView : public platform::View {
public:
    static constexpr int64_t kChargeStepMs = 800;
    static std::shared_ptr<ElectricityView> initWithFrame(platform::Rect frame);
    explicit ElectricityView(platform::Rect frame);
    ~ElectricityView() override;
    const char* Kind() const override { return "ElectricityView"; }
    // The camera's report: level code 0-7 and charging flag (1 charging).
    void electChange(int level, int charging);
    // A percentage 0-100 shown at once (fill only).
    void electricityChanged(float percent);
    void cycleAnimate();
    void chargeBatteryAnimation() {}
    // Width of |fifths| fifths of the fill.
    double FifthsWidth(double fifths) const;

private:
    friend class ElectricityProbe;

    std::shared_ptr<platform::View> electricityView;  // the fill
    std::shared_ptr<platform::ImageView> electricityImage;
    int curElectricity = 5;  // the last level code
    int currentnum = 5;      // fifths the charging fill rests on
    int current = 5;         // fifths the charging fill shows
    std::shared_ptr<platform::Timer> _time;

    void SetFill(double fifths, bool animated);
    void StopTimer();
    void Warn(const char* key);
};

// The sheet of the other-function button: picture (1) or video (0), or
// cancel, which removes the sheet.
class DevFunctionView : public platform::View {
public:
    static std::shared_ptr<DevFunctionView> initWithFrame(platform::Rect frame);
    explicit DevFunctionView(platform::Rect frame);
    const char* Kind() const override { return "DevFunctionView"; }
    void setFunctionClickedCallBack(std::function<void(int)> b) { functionClickedCallBack = std::move(b); }
    void setCancelCallBack(std::function<void()> b) { cancelCallBack = std::move(b); }
    void playControl();
    void playBack();
    void cancelclicked();
    void videopicSingleTapAction() { cancelclicked(); }

private:
    friend class DevFunctionProbe;

    std::function<void(int)> functionClickedCallBack;
    std::function<void()> cancelCallBack;
    std::shared_ptr<platform::View> videopicview, downview;
    std::shared_ptr<platform::Button> picButton, videoButton, cancelButton;

    void Build();
};

// One title cell of a wheel. A finger that moves on it drags the wheel; a
// tap presses it.
class WheelCell : public platform::Button {
public:
    using Button::Button;
    bool TracksTouches() const override { return false; }
};

// The function wheel (tag 1002) and the five option wheels (tags
// 10001-10005) of the shooting functions, on a host view. A wheel shows
// five cells of W/5; choice k sits in cell k + 2 and is in the middle at
// offset k·W/5. The owner's hooks tell the differences between the mode
// panel's wheels and the screen's own.
class SportsWheels : public platform::ScrollViewDelegate, public std::enable_shared_from_this<SportsWheels> {
public:
    static constexpr int kFunctionTag = 1002;
    static constexpr int kFirstWheelTag = 10001;
    static constexpr int kFunctionCellTag = 100;
    static constexpr int64_t kSnapMs = 200;
    static const std::array<int, 5> kFirstCellTags;  // 300, 400, 200, 500, 600
    static const std::array<platform::Color, 5> kColors;

    struct Hooks {
        // Taps and swipes are taken (the screen refuses them while a
        // function runs).
        std::function<bool()> tapsAllowed;
        // The function wheel scrolled to i (0-4); |changed| when i differs
        // from the function before. Turns the turn view.
        std::function<void(int i, bool changed)> functionScrolled;
        // Any scroll of a wheel / a wheel at rest again (the screen's
        // isScrolling).
        std::function<void()> scrolled, settled;
        // Whether wheel 5 takes a tap on "1/4".
        std::function<bool()> quarter;
        // Title fonts: the function wheel's (null: the button's default) and
        // each option wheel's.
        std::optional<platform::Font> functionFont;
        std::array<platform::Font, 5> fonts;
    };

    // |function|: the function chosen at first (0-4).
    SportsWheels(platform::View& host, double y, Hooks hooks, int function = 0);

    void createFunctionWheel();
    // Wheels 1-4 (n 1-4).
    void createscrollview(int n);
    // Wheel 5, with or without "1/4"; made on first use, rebuilt in place.
    void createscrollview5(bool quarter);
    // The option wheel of function i shown, the other four hidden.
    void ShowOptionWheel(int i);
    void changeLabelColor(int i, platform::ScrollView* wheel);
    void clickScollviewToMove(platform::Button& cell);
    void clickupScollviewsToMove(platform::Button& cell);
    // Left (2) lowers the function, right (1) raises it.
    void swipeAction(int direction);
    // Touches off / on for every wheel.
    void SetWheelsEnabled(bool on);
    // Value of the stored choice of option wheel n (1-5), the choice taken
    // within the options the wheel has now.
    int Value(int n) const;
    // The wheel of tag 1002 or 10001-10005, or null.
    platform::ScrollView* WheelByTag(int tag) const;
    // The function wheel and option wheel n (1-5); null until made.
    platform::ScrollView* FunctionWheel() const { return functionScrollView.get(); }
    platform::ScrollView* OptionWheel(int n) const;
    // The chosen function (0-4) and the stored choice of option wheel n (1-5).
    int Function() const { return currentIndex; }
    int Choice(int n) const;

    // ScrollViewDelegate.
    void DidScroll(platform::ScrollView& sv) override;
    void DidEndDragging(platform::ScrollView& sv, bool decelerate) override;
    void DidEndDecelerating(platform::ScrollView& sv) override;
    void DidEndScrollingAnimation(platform::ScrollView& sv) override;

private:
    friend class SportsWheelsProbe;

    std::shared_ptr<platform::ScrollView> functionScrollView;     // null until made
    std::array<std::shared_ptr<platform::ScrollView>, 5> wheels;  // scrollview1 … scrollview5
    int currentIndex = 0;
    std::array<int, 5> choice{};                     // currentIndex1 … currentIndex5
    std::array<std::vector<std::string>, 5> values;  // scrollArrayNum1 … scrollArrayNum5

    std::shared_ptr<platform::ScrollView> MakeWheel(int tag, int cells);
    void FillWheel(platform::ScrollView& wheel, const std::vector<std::string>& titles, int firstTag,
                   const std::optional<platform::Font>& font, bool function);
    int WheelIndex(const platform::ScrollView& sv) const;  // 0-4, or -1
    platform::View& host_;
    double y_;
    Hooks hooks_;
};

// The mode panel below the video: five shooting functions on a wheel, the
// chosen function's options on a second wheel, and the other-function,
// record and capture buttons, reported as (action, function, value).
class SportsCameraFunctionView : public platform::View {
public:
    using BtnBlock = std::function<void(int action, int function, int value)>;
    static std::shared_ptr<SportsCameraFunctionView> initWithFrame(platform::Rect frame);
    explicit SportsCameraFunctionView(platform::Rect frame);
    const char* Kind() const override { return "SportsCameraFunctionView"; }

    void setBtnBlockCallBack(BtnBlock b) { btnBlockCallBack = std::move(b); }
    void setSceneTypes(int type);
    void showClearView(bool raiseButtons);
    void hiddenClearView();
    void createscrollview5(bool quarter) { wheels_->createscrollview5(quarter); }
    void recordBtnClicked();

    // The wheels and their state (the owner turns them by their offsets).
    platform::ScrollView* functionScrollView() const { return wheels_->FunctionWheel(); }
    platform::ScrollView* scrollview(int n) const { return wheels_->OptionWheel(n); }
    int currentIndex() const { return wheels_->Function(); }
    int currentIndexOf(int n) const { return wheels_->Choice(n); }
    SportsWheels& Wheels() { return *wheels_; }
    const SportsWheels& Wheels() const { return *wheels_; }
    // The turn view's picture, at once; the capture button's picture.
    void SetTurnPicture(const std::string& image);
    void SetCapturePicture(const std::string& image);

private:
    friend class ModePanelProbe;

    BtnBlock btnBlockCallBack;
    int sceneType = -1;
    bool isSupportQuarter = true;
    std::vector<std::string> functionTitleArray, videoPicArray, videoPicArray2;
    std::shared_ptr<My3DRoateView> my3D;
    std::shared_ptr<platform::Button> otherBtn, capture, recordBtn;
    std::shared_ptr<platform::View> clearView;

    void Build();
    std::shared_ptr<SportsWheels> wheels_;
};

// The driving scene's panel: the three buttons without wheels, reporting
// what the mode panel reports in scene type 0.
class SportDrivingSceneView : public platform::View {
public:
    using BtnBlock = SportsCameraFunctionView::BtnBlock;
    static std::shared_ptr<SportDrivingSceneView> initWithFrame(platform::Rect frame);
    explicit SportDrivingSceneView(platform::Rect frame);
    const char* Kind() const override { return "SportDrivingSceneView"; }
    void setBtnBlockCallBack(BtnBlock b) { btnBlockCallBack = std::move(b); }
    void showClearView(bool raiseButtons);
    void hiddenClearView();

private:
    friend class DrivingSceneProbe;

    BtnBlock btnBlockCallBack;
    std::shared_ptr<platform::Button> otherBtn, capture, recordBtn;
    std::shared_ptr<platform::View> clearView;

    void Build();
};

// The pictures and colours of the five shooting functions.
namespace SportsFunctions {
extern const std::array<const char*, 5> kTitleKeys;
extern const std::array<const char*, 5> kRestPictures;
extern const std::array<const char*, 5> kTurnPictures;
}  // namespace SportsFunctions
