// The countdown dials of the control screen: one per output, a handle
// dragged along a circle. The dial keeps the handle's angle (0 at 3
// o'clock, counter-clockwise, 90 at 12 o'clock, the zero position) and
// counts whole clockwise turns across 12 o'clock (0 to 48, the 49th wraps
// to 0); each crossing posts a pair of notifications with the new count
// under "number". The three dials differ in their notification names and
// in where the touch area sits after the first drawing; the USB dial also
// in the points noted at its class. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/Views.h"

class TBCircularSlider : public platform::Control {
public:
    struct Names {
        const char* forward;   // forward crossing, then forward + "11"
        const char* backward;  // backward crossing, then backward + "11"
        double firstOffset;    // handle view centre = dot corner + this at the first drawing
    };
    static constexpr Names kSwitchNames{"tongzhi", "jiantongzhi", 30};

    explicit TBCircularSlider(platform::Rect frame) : TBCircularSlider(frame, kSwitchNames) {}
    TBCircularSlider(platform::Rect frame, Names names);
    const char* Kind() const override { return "Dial"; }

    // Tracking: begins only on the handle; every movement is applied and
    // reported as a value change; a snap ends the tracking.
    bool BeginTracking(platform::Point p) override;
    bool ContinueTracking(platform::Point p) override;
    void EndTracking(platform::Point p) override;
    void CancelTracking() override;

    // True when |p| lies strictly within 25 points of |handle| on both axes.
    static bool checkWithPoint(platform::Point p, platform::Point handle);
    platform::Point pointFromAngle(int angleDegrees) const;
    void DrawRect(platform::Rect) override;
    void reDrawMyView() { SetNeedsDisplay(); }
    // A dial draws for the first time once it is shown.
    void DidMoveToWindow() override {
        if (First) SetNeedsDisplay();
    }
    void Describe(platform::PValue::Dict& d) const override;

    // The handle's angle; its owner moves it while a countdown runs (the
    // next drawing shows it).
    float Angle() const { return angle; }
    void SetAngle(float a) { angle = a; }
    // Whole turns counted so far; the owner clears them when the countdown
    // stops.
    void ClearTurns() { turnsNumber = 0; }
    // No finger holds the handle: the countdown may move it.
    bool CanCountdown() const { return canCountdown; }

protected:
    // The dial whose turn count, touchBegin and swipeLimit a movement uses.
    virtual TBCircularSlider& Counting() { return *this; }
    // What the text field shows after a snap to the zero position.
    virtual const char* SnapText() const { return "90"; }
    // A finger is on the dial: the countdown leaves the handle alone.
    void HoldCountdown() { canCountdown = false; }
    void ShowText(const char* text) { textField->SetText(text); }

private:
    friend class DialProbe;
    // Applies the movement from lastPoint to nowpoint; false after a snap.
    bool movehandle(platform::Point unused = {});
    void PostTurn(TBCircularSlider& counting, const char* name);
    bool Snap();

    float angle = 0;
    int turnsNumber = 0;
    bool First = true;
    bool touchBegin = true;
    bool swipeLimit = true;
    bool canCountdown = true;
    std::shared_ptr<platform::TextField> textField;
    std::shared_ptr<platform::View> handleView;

    int radius = 0;
    int handle = 30;
    platform::Point nowpoint, lastPoint;
    // Where the last drawing put the dot (for the dump and tests).
    platform::Rect dotRect;
    Names names_;
};

// The night light's dial.
class TBslider : public TBCircularSlider {
public:
    static constexpr Names kNames{"YDtongzhi", "YDjiantongzhi", 15};
    explicit TBslider(platform::Rect frame) : TBCircularSlider(frame, kNames) {}
};

// The USB output's dial. Unlike its siblings, every touch that reaches it
// clears canCountdown (also one beside the handle), and its turns are
// counted on the most recently created USB dial (with the one dial the
// screen shows, the dial itself); a snap shows "90.000000".
class TBUSBslider : public TBCircularSlider {
public:
    static constexpr Names kNames{"USBtongzhi", "USBjiantongzhi", 15};
    explicit TBUSBslider(platform::Rect frame);
    ~TBUSBslider() override;
    bool BeginTracking(platform::Point p) override;
    // The most recently created USB dial still alive, or null.
    static TBUSBslider* MostRecent() { return recent_; }

protected:
    TBCircularSlider& Counting() override { return recent_ ? *recent_ : *this; }
    const char* SnapText() const override { return "90.000000"; }

private:
    static TBUSBslider* recent_;
};
