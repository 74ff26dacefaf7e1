/*
 * Turns a finger drag into an angle and a count of whole turns. BeginTracking accepts a touch on
 * the handle and stores its start; later points go through movehandle, which first looks for a
 * crossing of 12 o'clock, then derives the angle and asks for a redraw. DrawRect puts the handle
 * where the angle says, and the next touch is tested against that place. The count is reached
 * through Counting(), so a subclass can keep it on another dial.
 */
#include "app/smart/TBCircularSlider.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Notifications.h"
#include "platform/PList.h"

using namespace platform;

TBCircularSlider::TBCircularSlider(Rect frame, Names names) : Control(frame), names_(names) {
    radius = static_cast<int>(frame.width * 0.5 - 60);
    textField = std::make_shared<TextField>(Rect{0, 0, 0, 0});
    handleView = std::make_shared<View>(Rect{0, 0, 100, 100});
    handleView->SetBackgroundColor(Color::Clear());
    handleView->SetCornerRadius(30);
    handleView->SetUserInteractionEnabled(false);
    AddSubview(handleView);
}

bool TBCircularSlider::checkWithPoint(Point p, Point h) {
    return std::fabs(p.x - h.x) < 25 && std::fabs(p.y - h.y) < 25;
}

bool TBCircularSlider::BeginTracking(Point p) {
    if (!checkWithPoint(p, handleView->Center())) return false;
    HoldCountdown();
    handle = 40;
    touchBegin = true;
    lastPoint = p;
    return true;
}

bool TBCircularSlider::ContinueTracking(Point p) {
    nowpoint = p;
    // Cleared before movehandle runs, so in a drag a backward crossing is judged by the turn count
    // alone.
    Counting().touchBegin = false;
    const bool accepted = movehandle(p);
    SendActions(kValueChanged);
    return accepted;
}

void TBCircularSlider::EndTracking(Point p) {
    canCountdown = true;
    // The dot shrinks from 40 back to 30 before movehandle asks for the redraw. The last point can
    // still count a crossing, but no value change is sent from here.
    handle = 30;
    nowpoint = p;
    movehandle(p);
}

// A snap ends the tracking: the finger no longer holds the handle.
void TBCircularSlider::CancelTracking() {
    canCountdown = true;
    handle = 30;
}

void TBCircularSlider::PostTurn(TBCircularSlider& counting, const char* name) {
    PValue::Dict info{{"number", static_cast<int64_t>(counting.turnsNumber)}};
    NotificationCenter::Default().Post(name, std::any(), std::any(PValue(info)));
    NotificationCenter::Default().Post(std::string(name) + "11", std::any(), std::any(PValue(info)));
}

// The false goes back through movehandle to ContinueTracking. While swipeLimit is set and the
// angle is 90, further movements snap again.
bool TBCircularSlider::Snap() {
    angle = 90;
    textField->SetText(SnapText());
    reDrawMyView();
    swipeLimit = true;
    handle = 30;
    return false;
}

bool TBCircularSlider::movehandle(Point) {
    const Rect f = Frame();
    const double midX = f.width / 2, midY = f.height / 2;
    const Point now = nowpoint, last = lastPoint;
    TBCircularSlider& D = Counting();
    // Both points must be in the upper half, so passing 6 o'clock counts nothing. In a dial 300
    // wide, going from x 140 to x 155 there crosses 150 and turns a count of 3 into 4.
    if (now.y < midY && last.y < midY) {
        if (now.x < midX && midX <= last.x) {
            if (D.touchBegin || D.turnsNumber < 1) return Snap();
            D.turnsNumber -= 1;
            PostTurn(D, names_.backward);
        } else if (last.x < midX && midX <= now.x) {
            D.turnsNumber += 1;
            if (D.turnsNumber > 48) D.turnsNumber = 0;
            PostTurn(D, names_.forward);
        }
    }
    if (now.x < last.x && D.turnsNumber == 0) D.swipeLimit = false;
    const float dx = static_cast<float>(now.x - midX), dy = static_cast<float>(now.y - midY);
    const float d = std::sqrt(dx * dx + dy * dy);
    if (!(angle != 90.0f || swipeLimit)) return Snap();
    // A point at the very centre has no direction: the handle stays.
    if (d == 0) return true;
    // Screen y grows downwards: a point straight above the centre gives -90, then 270 here, and
    // 360 - 270 = 90 below.
    float L = static_cast<float>(std::atan2(dy / d, dx / d) * 180.0f / static_cast<float>(M_PI));
    if (L < 0) L += 360.0f;
    lastPoint = nowpoint;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 360.0f - L);
    textField->SetText(text);
    // Read back from the text, so the kept angle is rounded as shown: 123.46 becomes 123.5.
    angle = std::strtof(text, nullptr);
    reDrawMyView();
    return true;
}

// With a 300 by 300 frame the radius is 90, and angle 90 gives x = 150 - 103 = 47 and y = 150 -
// 106 - 90 = -46; a later drawing then centres the handle at 152, 59.
Point TBCircularSlider::pointFromAngle(int a) const {
    const Rect f = Frame();
    const double rad = a * M_PI / 180.0;
    return {static_cast<double>(std::lround(f.width / 2 - 103 + radius * std::cos(rad))),
            static_cast<double>(std::lround(f.height / 2 - 106 - radius * std::sin(rad)))};
}

void TBCircularSlider::DrawRect(Rect) {
    const Point P = pointFromAngle(static_cast<int>(angle));
    if (First) {
        dotRect = {P.x, P.y, static_cast<double>(handle), static_cast<double>(handle)};
        handleView->SetCenter({P.x + names_.firstOffset, P.y + names_.firstOffset});
        First = false;
    } else {
        dotRect = {P.x + 90, P.y + 90, static_cast<double>(handle), static_cast<double>(handle)};
        handleView->SetCenter({P.x + 105, P.y + 105});
    }
}

void TBCircularSlider::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["angle"] = static_cast<double>(angle);
    d["turns"] = static_cast<int64_t>(turnsNumber);
    d["radius"] = static_cast<int64_t>(radius);
    d["dot"] = PValue(PValue::Array{dotRect.x, dotRect.y, dotRect.width, dotRect.height});
}

// ---- the USB output's dial ----

TBUSBslider* TBUSBslider::recent_ = nullptr;

TBUSBslider::TBUSBslider(Rect frame) : TBCircularSlider(frame, kNames) {
    ShowText("0");
    recent_ = this;
}

TBUSBslider::~TBUSBslider() {
    // An older dial leaves the pointer to a newer one alone.
    if (recent_ == this) recent_ = nullptr;
}

bool TBUSBslider::BeginTracking(Point p) {
    HoldCountdown();
    return TBCircularSlider::BeginTracking(p);
}
