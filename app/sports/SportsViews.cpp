/*
 * Builds the sports camera screen's controls: a picture that turns when the function changes, a
 * battery gauge, a bottom sheet and two button panels. SportsWheels runs the scrolling: one wheel
 * picks one of five functions, and the option wheel with the same index is shown with it. Drags,
 * taps and swipes end up in currentIndex or choice, and Value turns a choice into the number that
 * the mode panel's record button sends. The wheels reach their panel through hooks. The sheet and
 * the panels must be made with initWithFrame, because Build needs a weak pointer to the finished
 * object.
 */
#include "app/sports/SportsViews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Gestures.h"

using namespace platform;

namespace {
constexpr double W = kScreenWidth;
// Five cells fill the screen's width, so the chosen one sits in the third place. That is why the
// wheels carry two blank cells at either end: option k is cell k + 2, and an offset of k * kCellW
// puts it in the middle.
constexpr double kCellW = W / 5;
constexpr double kWheelH = 30;

// A system-green fill, as the phone's green colour.
Color SystemGreen() {
    return {0, 1, 0, 1};
}

// A format with a single %s ignores b. Results longer than 127 characters are cut off by snprintf,
// not overrun.
std::string Fill(const char* format, const std::string& a, const std::string& b = "") {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
    return buf;
}

std::shared_ptr<Button> CentredButton(double cx, double cy, double size) {
    return std::make_shared<Button>(Rect{cx - size / 2, cy - size / 2, size, size});
}
// The clear overlay of a panel shown; on request the capture and record
// buttons rise above it, the capture button with its overlay picture.
void ShowOverlay(View& panel, View& overlay, Button& capture, Button& record, bool raise) {
    overlay.SetHidden(false);
    if (!raise) return;
    panel.BringSubviewToFront(&capture);
    panel.BringSubviewToFront(&record);
    capture.SetImage("monitor_cap_normal2.png");
}

// The overlay hidden: the capture button just below it, the record button above.
void HideOverlay(View& panel, const std::shared_ptr<View>& overlay, const std::shared_ptr<Button>& capture,
                 Button& record) {
    overlay->SetHidden(true);
    // The button leaves the panel before the overlay is looked up, so its own slot can't shift the
    // index. With capture at 0 and overlay at 1, removal moves the overlay to 0 and capture goes
    // in at 0, beneath it; an index taken earlier would be 1 and put it above.
    capture->RemoveFromSuperview();
    const auto& subs = panel.Subviews();
    size_t at = 0;
    for (size_t i = 0; i < subs.size(); i++)
        if (subs[i] == overlay) at = i;
    panel.InsertSubview(capture, at);
    panel.BringSubviewToFront(&record);
    capture->SetImage("sports2.png");
}

}  // namespace

namespace SportsFunctions {
// The three arrays here share one index, the function number 0 to 4, which is also used for
// SportsWheels::kColors and the option wheels. A new order has to be made in all of them together.
const std::array<const char*, 5> kTitleKeys = {TS_KEY("Photo_Burst"), TS_KEY("Time_Lapse"), TS_KEY("record"),
                                               TS_KEY("Self_Timer"), TS_KEY("Slow_Motion")};
const std::array<const char*, 5> kRestPictures = {"sports7.png", "sports5.png", "sports6.png", "sports4.png",
                                                  "sports3.png"};
const std::array<const char*, 5> kTurnPictures = {"sports77.png", "sports55.png", "sports66.png",
                                                  "sports44.png", "sports3.png"};
}  // namespace SportsFunctions

// ---- turn view ----

std::shared_ptr<My3DRoateView> My3DRoateView::initWithFrame(Rect frame) {
    return std::make_shared<My3DRoateView>(frame);
}

My3DRoateView::My3DRoateView(Rect frame) : View(frame) {
    img = std::make_shared<ImageView>(Rect{0, 0, frame.width, frame.height});
    img->SetClipsToBounds(true);
    AddSubview(img);
}

void My3DRoateView::startRoate(const std::string& image, const std::string& other) {
    // The other picture shows while the view turns; the view rests on the
    // first, unless its owner set another meanwhile.
    img->SetImage(other);
    turning_ = true;
    turns_++;
    // A new turn raises the generation, so the delayed task of an earlier turn finds a different
    // number and leaves the picture and turning_ to the later one. The weak pointer lets the view
    // go away while a task is pending.
    const uint64_t gen = ++generation_;
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().PostDelayed(kTurnMs, [weak, gen, image, other] {
        auto self = std::static_pointer_cast<My3DRoateView>(weak.lock());
        if (!self || self->generation_ != gen) return;
        self->turning_ = false;
        // A picture set through SetPicture during the turn differs from the turning one and is
        // kept.
        if (self->img->Image() == other) self->img->SetImage(image);
    });
}

const std::string& My3DRoateView::Picture() const {
    return img->Image();
}

void My3DRoateView::SetPicture(const std::string& image) {
    img->SetImage(image);
}

void My3DRoateView::Describe(PValue::Dict& d) const {
    if (turning_) d["turning"] = true;
}

// ---- battery gauge ----

std::shared_ptr<ElectricityView> ElectricityView::initWithFrame(Rect frame) {
    return std::make_shared<ElectricityView>(frame);
}

ElectricityView::ElectricityView(Rect frame) : View(frame) {
    SetBackgroundColor(Color::White());
    // The full fill is 5 points narrower than the gauge. FifthsWidth and electricityChanged
    // subtract the same 5, so the three have to change together.
    electricityView = std::make_shared<View>(Rect{2, 2, frame.width - 5, frame.height - 4});
    electricityView->SetBackgroundColor(Color::RGB(146, 197, 110));
    AddSubview(electricityView);
    electricityImage = std::make_shared<ImageView>(Rect{0, 0, frame.width, frame.height}, "electricity.png");
    AddSubview(electricityImage);
}

ElectricityView::~ElectricityView() {
    // The timer's callback holds the view weakly, so the view can be destroyed while the timer
    // still repeats; it is stopped here.
    if (_time) _time->Invalidate();
}

// Width of the fill for a number of fifths, which may be fractional: a gauge 55 wide has 50 to
// fill, so 3 fifths give 30 and 4.5 give 45.
double ElectricityView::FifthsWidth(double fifths) const {
    return (Bounds().width - 5) * fifths / 5;
}

void ElectricityView::SetFill(double fifths, bool animated) {
    Rect f = electricityView->Frame();
    f.width = FifthsWidth(fifths);
    auto fill = electricityView;
    if (animated)
        View::Animate(0.5, [fill, f] { fill->SetFrame(f); });
    else
        fill->SetFrame(f);
}

void ElectricityView::StopTimer() {
    if (_time) _time->Invalidate();
    _time.reset();
}

void ElectricityView::Warn(const char* key) {
    auto a = std::make_shared<AlertView>(GUI::GUI_TS(key), "", std::weak_ptr<AlertViewDelegate>(),
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{});
    a->Show();
}

// Shows a battery level. Each call first stops the charging cycle; charging 1 starts a new one
// from the level's fill, 0 draws a still gauge, and other values change nothing more, not even
// curElectricity.
void ElectricityView::electChange(int level, int charging) {
    StopTimer();
    if (charging == 1) {
        electricityImage->SetImage("charging.png");
        electricityView->SetBackgroundColor(SystemGreen());
        // Eight levels fold into six fills: 1 and 2 give one fifth, 3 gives two, 5 gives four, and
        // 6 and 7 give five. currentnum is the fill that cycleAnimate starts over from.
        switch (level) {
            case 0:
                currentnum = 0;
                break;
            case 1:
            case 2:
                currentnum = 1;
                break;
            case 3:
                currentnum = 2;
                break;
            case 4:
                currentnum = 3;
                break;
            case 5:
                currentnum = 4;
                break;
            case 6:
            case 7:
                currentnum = 5;
                break;
            default:
                break;  // the resting level stays
        }
        // Level 6 starts at four and a half fifths although currentnum is 5, so the first timer
        // step fills it up and the blinking goes on from there.
        SetFill(level == 6 ? 4.5 : currentnum, true);
        current = currentnum;
        std::weak_ptr<View> weak = weak_from_this();
        _time = Timer::Schedule(kChargeStepMs, true, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<ElectricityView>(weak.lock())) self->cycleAnimate();
        });
        curElectricity = level;
        return;
    }
    if (charging != 0) return;
    switch (level) {
        case 0:
            // Warns on the step down from level 1, not on each report of 0. Level 2 does the same
            // after 3: reports of 3, 2, 2 show one alert. This works because curElectricity is
            // updated after the switch.
            if (curElectricity == 1) Warn(TS_KEY("please_recharge"));
            electricityImage->SetImage("need_charing.png");
            SetFill(0, false);
            break;
        case 1:
            electricityImage->SetImage("electricity.png");
            electricityView->SetBackgroundColor(Color::Red());
            SetFill(1, true);
            break;
        case 2:
            if (curElectricity == 3) Warn(TS_KEY("Please_recharge_quickly"));
            electricityImage->SetImage("electricity.png");
            electricityView->SetBackgroundColor(SystemGreen());
            SetFill(1, true);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            electricityImage->SetImage("electricity.png");
            electricityView->SetBackgroundColor(SystemGreen());
            // Matches the charging table: level 3 fills two fifths, 5 fills four, and 6 and 7 fill
            // all five.
            SetFill(level >= 6 ? 5 : level - 1, true);
            break;
        default:
            break;
    }
    curElectricity = level;
}

// Takes a percentage from 0 to 100 instead of a level: 50 on a gauge 105 wide fills 50 points. Ten
// percent and below is red. The charging timer and curElectricity aren't touched.
void ElectricityView::electricityChanged(float percent) {
    electricityView->SetBackgroundColor(percent / 100 <= 0.1f ? Color::Red() : Color::RGB(146, 197, 110));
    Rect f = electricityView->Frame();
    f.width = percent / 100 * (Bounds().width - 5);
    electricityView->SetFrame(f);
}

// One timer step while charging. At currentnum 5 the fill alternates between 4.5 and 5 fifths,
// told apart by comparing the width with the same FifthsWidth expression that set it. Otherwise
// the fill climbs to 5 and starts over: from 3 the steps are 4, 5, 3, 4, 5.
void ElectricityView::cycleAnimate() {
    if (currentnum == 5) {
        const bool full = electricityView->Frame().width == FifthsWidth(5);
        SetFill(full ? 4.5 : 5, false);
        return;
    }
    current++;
    if (current >= 6) current = currentnum;
    SetFill(current, false);
}

// ---- the other-function sheet ----

std::shared_ptr<DevFunctionView> DevFunctionView::initWithFrame(Rect frame) {
    auto v = std::make_shared<DevFunctionView>(frame);
    // Build can't run in the constructor: weak_from_this gives an empty pointer until make_shared
    // has returned, and the button and tap handlers need a live one.
    v->Build();
    return v;
}

DevFunctionView::DevFunctionView(Rect frame) : View(frame) {}

void DevFunctionView::Build() {
    // The bottom 180 points are the white sheet and the rest is the dimmed area that takes the
    // tap: at a height of 480 the sheet starts at 300. Positions inside the sheet count from its
    // own top.
    const double T = Bounds().height;
    videopicview = std::make_shared<View>(Rect{0, 0, W, T - 180});
    videopicview->SetBackgroundColor(Color::RGB(68, 68, 68));
    videopicview->SetAlpha(0.5);
    std::weak_ptr<View> weak = weak_from_this();
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<DevFunctionView>(weak.lock()))
            self->videopicSingleTapAction();
    });
    AddGestureRecognizer(*videopicview, tap);
    AddSubview(videopicview);
    downview = std::make_shared<View>(Rect{0, T - 180, W, 180});
    downview->SetBackgroundColor(Color::White());
    AddSubview(downview);

    picButton = CentredButton(3 * W / 4, 50, 60);
    picButton->SetBackgroundImage("newpic.png");
    picButton->AddTarget(weak, kTouchUpInside, [this](Control&) { playControl(); });
    auto picLabel = std::make_shared<Label>(Rect{3 * W / 4 - 50, 100, 100, 20}, GUI::GUI_TS("photo"));
    picLabel->SetAlignment(TextAlignment::Center);
    picLabel->SetTextColor(Color::RGB(95, 180, 101));
    videoButton = CentredButton(W / 4, 50, 60);
    videoButton->SetBackgroundImage("newrecode.png");
    videoButton->AddTarget(weak, kTouchUpInside, [this](Control&) { playBack(); });
    auto videoLabel = std::make_shared<Label>(Rect{W / 4 - 50, 100, 100, 20}, GUI::GUI_TS("Video"));
    videoLabel->SetAlignment(TextAlignment::Center);
    videoLabel->SetTextColor(Color::RGB(53, 176, 251));
    auto line = std::make_shared<View>(Rect{0, 135, W, 1});
    line->SetBackgroundColor(Color::RGB(238, 238, 238));
    cancelButton = std::make_shared<Button>(Rect{0, 136, W, 44});
    cancelButton->SetTitle(GUI::GUI_TS("Cancel"));
    cancelButton->SetTitleColor(Color::Gray(0.5));
    cancelButton->AddTarget(weak, kTouchUpInside, [this](Control&) { cancelclicked(); });
    for (const std::shared_ptr<View>& v :
         std::vector<std::shared_ptr<View>>{picButton, picLabel, videoButton, videoLabel, line, cancelButton})
        downview->AddSubview(v);
}

// Runs for the photo button, which reports 1; playBack runs for the video button and reports 0.
void DevFunctionView::playControl() {
    if (functionClickedCallBack) functionClickedCallBack(1);
}

void DevFunctionView::playBack() {
    if (functionClickedCallBack) functionClickedCallBack(0);
}

void DevFunctionView::cancelclicked() {
    // Leaving the superview may drop the last reference to this view, so one is held until
    // cancelCallBack has been read and called.
    auto keep = shared_from_this();
    RemoveFromSuperview();
    if (cancelCallBack) cancelCallBack();
}

// ---- wheels ----

const std::array<int, 5> SportsWheels::kFirstCellTags = {300, 400, 200, 500, 600};
// The function wheel colours its chosen title with the entry of that function, and option wheel i
// uses entry i throughout, so a function and its options show in the same colour.
const std::array<Color, 5> SportsWheels::kColors = {Color::RGB(44, 155, 154), Color::RGB(79, 186, 242),
                                                    Color::RGB(244, 147, 63), Color::RGB(79, 191, 136),
                                                    Color::RGB(252, 110, 112)};

SportsWheels::SportsWheels(View& host, double y, Hooks hooks, int function)
    : currentIndex(function), host_(host), y_(y), hooks_(std::move(hooks)) {}

// Makes an empty wheel at y_ whose delegate is this object. It relies on weak_from_this, so the
// SportsWheels must already be owned by a shared_ptr. The cell count includes the four blanks.
std::shared_ptr<ScrollView> SportsWheels::MakeWheel(int tag, int cells) {
    auto wheel = std::make_shared<ScrollView>(Rect{0, y_, W, kWheelH});
    wheel->SetTag(tag);
    wheel->SetPagingEnabled(false);
    wheel->SetShowsHorizontalScrollIndicator(false);
    wheel->SetOvershootsWhileDragging(true);
    wheel->SetContentSize({kCellW * cells, kWheelH});
    wheel->SetDelegate(weak_from_this());
    return wheel;
}

void SportsWheels::FillWheel(ScrollView& wheel, const std::vector<std::string>& titles, int firstTag,
                             const std::optional<Font>& font, bool function) {
    // The loop walks a copy of the list, because removing a view changes the wheel's own list
    // under the iteration.
    for (auto& s : std::vector<std::shared_ptr<View>>(wheel.Subviews())) s->RemoveFromSuperview();
    std::weak_ptr<SportsWheels> weak = weak_from_this();
    for (size_t k = 0; k < titles.size(); k++) {
        auto cell = std::make_shared<WheelCell>(Rect{kCellW * static_cast<double>(k), 0, kCellW, kWheelH});
        // Blank cells are numbered too, so option j has the tag firstTag + 2 + j: in the wheel
        // that starts at 200, option 1 is 203. The tap handlers and changeLabelColor reverse this
        // sum.
        cell->SetTag(firstTag + static_cast<int>(k));
        cell->SetTitle(titles[k]);
        cell->SetTitleColor(Color::Black());
        if (font) cell->SetTitleFont(*font);
        cell->AddTarget(weak, kTouchUpInside, [this, function](Control& c) {
            auto& b = static_cast<Button&>(c);
            if (function)
                clickScollviewToMove(b);
            else
                clickupScollviewsToMove(b);
        });
        wheel.AddSubview(cell);
    }
    // Nine cells with five in view leave room to scroll by four, which brings the last of five
    // options exactly to the middle.
    wheel.SetContentSize({kCellW * static_cast<double>(titles.size()), kWheelH});
}

void SportsWheels::createFunctionWheel() {
    functionScrollView = MakeWheel(kFunctionTag, 9);
    functionScrollView->SetBounces(false);
    std::vector<std::string> titles{"", ""};
    for (const char* key : SportsFunctions::kTitleKeys) titles.push_back(GUI::GUI_TS(key));
    titles.insert(titles.end(), {"", ""});
    FillWheel(*functionScrollView, titles, kFunctionCellTag, hooks_.functionFont, true);
    host_.AddSubview(functionScrollView);
}

// Builds option wheel n, from 1 to 4; other numbers are ignored. The shown titles and values[n -
// 1] must keep the same length and order, since a chosen index picks from both. The wheel starts
// hidden, with its stored choice already coloured.
void SportsWheels::createscrollview(int n) {
    if (n < 1 || n > 4) return;
    const std::string S = GUI::GUI_TS("S");
    std::vector<std::string> shown;
    switch (n) {
        case 1: {
            const std::string page = GUI::GUI_TS("page");
            shown = {Fill("5%s/%s", page, S), Fill("10%s/2%s", page, S), Fill("15%s/3%s", page, S)};
            values[0] = {"5", "10", "15"};
            break;
        }
        case 2: {
            for (const char* f : {"0.5%s", "1%s", "3%s", "5%s", "10%s", "60%s", "180%s"})
                shown.push_back(Fill(f, S));
            const std::string Min = GUI::GUI_TS("Min");
            shown.push_back(Fill("10%s", Min));
            shown.push_back(Fill("30%s", Min));
            // These are tenths of a second: 0.5 becomes 5, 180 seconds become 1800 and 30 minutes
            // become 18000. The fourth wheel uses the same unit, so 5 seconds there are 50.
            values[1] = {"5", "10", "30", "50", "100", "600", "1800", "6000", "18000"};
            break;
        }
        case 3:
            shown = {"1080P", "720P"};
            values[2] = {"1080", "720"};
            break;
        case 4:
            for (const char* f : {"5%s", "10%s", "15%s", "20%s"}) shown.push_back(Fill(f, S));
            values[3] = {"50", "100", "150", "200"};
            break;
    }
    std::vector<std::string> titles{"", ""};
    titles.insert(titles.end(), shown.begin(), shown.end());
    titles.insert(titles.end(), {"", ""});
    const size_t i = static_cast<size_t>(n - 1);
    wheels[i] = MakeWheel(kFirstWheelTag + n - 1, static_cast<int>(titles.size()));
    FillWheel(*wheels[i], titles, kFirstCellTags[i], hooks_.fonts[i], false);
    wheels[i]->SetHidden(true);
    changeLabelColor(choice[i], wheels[i].get());
    host_.AddSubview(wheels[i]);
}

// Can be called again to add or drop the 1/4 option: the wheel is created once and then refilled
// in place. It stays hidden unless function 4 is the current one.
void SportsWheels::createscrollview5(bool quarter) {
    auto& wheel = wheels[4];
    if (!wheel) wheel = MakeWheel(kFirstWheelTag + 4, quarter ? 6 : 5);
    std::vector<std::string> titles{"", "", "1/2"};
    values[4] = {"60"};
    if (quarter) {
        titles.push_back("1/4");
        values[4].push_back("120");
    }
    titles.insert(titles.end(), {"", ""});
    FillWheel(*wheel, titles, kFirstCellTags[4], hooks_.fonts[4], false);
    wheel->SetTag(kFirstWheelTag + 4);
    wheel->SetDelegate(weak_from_this());
    wheel->SetHidden(currentIndex != 4);
    // With choice 1 stored and 1/4 dropped, the single option 0 is coloured. The stored choice
    // isn't changed here; Value limits it in the same way when it reads it.
    changeLabelColor(std::min(choice[4], static_cast<int>(values[4].size()) - 1), wheel.get());
    if (wheel->Superview() != &host_) host_.AddSubview(wheel);
}

// Shows option wheel i and hides the others; -1 matches no wheel and hides them all. Wheels not
// yet built are passed over.
void SportsWheels::ShowOptionWheel(int i) {
    for (size_t k = 0; k < wheels.size(); k++)
        if (wheels[k]) wheels[k]->SetHidden(static_cast<int>(k) != i);
}

ScrollView* SportsWheels::WheelByTag(int tag) const {
    if (tag == kFunctionTag) return functionScrollView.get();
    if (tag >= kFirstWheelTag && tag < kFirstWheelTag + 5)
        return wheels[static_cast<size_t>(tag - kFirstWheelTag)].get();
    return nullptr;
}

// Takes the wheel number 1 to 5, while wheels, choice and values are indexed from 0. Gives null
// for other numbers and for a wheel not built yet.
ScrollView* SportsWheels::OptionWheel(int n) const {
    return n >= 1 && n <= 5 ? wheels[static_cast<size_t>(n - 1)].get() : nullptr;
}

int SportsWheels::Choice(int n) const {
    return n >= 1 && n <= 5 ? choice[static_cast<size_t>(n - 1)] : 0;
}

// Finds an option wheel by identity, not by tag. The function wheel and a wheel since replaced
// both give -1, and the callers use that to ignore them.
int SportsWheels::WheelIndex(const ScrollView& sv) const {
    for (size_t k = 0; k < wheels.size(); k++)
        if (wheels[k].get() == &sv) return static_cast<int>(k);
    return -1;
}

// Colours option i and turns the other titles black. For wheel index 2 and i = 1 the coloured tag
// is 200 + 2 + 1 = 203. A null wheel, one that isn't ours, or a function outside 0 to 4 changes
// nothing.
void SportsWheels::changeLabelColor(int i, ScrollView* wheel) {
    if (!wheel) return;
    int first = 0;
    Color colour;
    if (wheel == functionScrollView.get()) {
        if (i < 0 || i > 4) return;
        first = kFunctionCellTag;
        colour = kColors[static_cast<size_t>(i)];
    } else {
        const int w = WheelIndex(*wheel);
        if (w < 0) return;
        first = kFirstCellTags[static_cast<size_t>(w)];
        colour = kColors[static_cast<size_t>(w)];
    }
    for (auto& s : wheel->Subviews())
        if (auto* b = dynamic_cast<Button*>(s.get()))
            b->SetTitleColor(b->Tag() == first + 2 + i ? colour : Color::Black());
}

namespace {
// The cell nearest the middle: trunc((x + W/10) / (W/5)); far-off offsets
// give a far-off index rather than an undefined conversion.
int CellIndex(double offsetX) {
    // At a width of 320 a cell is 64: offset 100 gives (100 + 32) / 64 = 2.06, so 2. trunc rounds
    // towards zero, so a small pull before the start still gives 0, and -1 comes first at offset
    // -96.
    const double i = std::trunc((offsetX + W / 10) / kCellW);
    if (!std::isfinite(i)) return -1000000;
    return static_cast<int>(std::clamp(i, -1000000.0, 1000000.0));
}
}  // namespace

void SportsWheels::DidScroll(ScrollView& sv) {
    if (hooks_.scrolled) hooks_.scrolled();
    const int i = CellIndex(sv.ContentOffset().x);
    if (&sv == functionScrollView.get()) {
        AppLog("index2=" + std::to_string(i));
        if (i < 0 || i > 4) return;
        // The hook learns whether the index really moved, because this runs for scroll steps
        // within one cell too. The mode panel turns its picture on a real change and would
        // otherwise restart the turn at those steps.
        const bool changed = i != currentIndex;
        currentIndex = i;
        if (hooks_.functionScrolled) hooks_.functionScrolled(i, changed);
        ShowOptionWheel(i);
        changeLabelColor(i, &sv);
        return;
    }
    const int w = WheelIndex(sv);
    if (w < 0) return;
    // Past either end just the colour is set, to the nearest option; choice keeps the last index
    // that was in range, so it isn't given a value outside the list here.
    const int count = static_cast<int>(values[static_cast<size_t>(w)].size());
    if (i < 0) {
        // Pulled before the first option: the first stays coloured.
        changeLabelColor(0, &sv);
    } else if (i > count - 1) {
        changeLabelColor(count - 1, &sv);
    } else {
        choice[static_cast<size_t>(w)] = i;
        changeLabelColor(i, &sv);
    }
}

void SportsWheels::DidEndDragging(ScrollView& sv, bool) {
    if (&sv != functionScrollView.get() && WheelIndex(sv) < 0) return;
    auto self = shared_from_this();
    auto wheel = std::static_pointer_cast<ScrollView>(sv.shared_from_this());
    // The snap reads the selection when the delay is over, so scrolling that goes on after the
    // finger lifts still counts. Both objects are held until then. A wheel replaced meanwhile has
    // index -1 and isn't moved.
    RunLoop::Main().PostDelayed(kSnapMs, [self, wheel] {
        const int w = self->WheelIndex(*wheel);
        const int sel = wheel == self->functionScrollView ? self->currentIndex
                        : w >= 0                          ? self->choice[static_cast<size_t>(w)]
                                                          : -1;
        if (sel >= 0) wheel->SetContentOffset({sel * kCellW, 0}, true);
    });
}

void SportsWheels::DidEndDecelerating(ScrollView&) {
    AppLog("DidEndDecelerating");
    // Scrolling can come to rest by slowing down or at the end of an animated move; both report
    // through the same settled hook.
    if (hooks_.settled) hooks_.settled();
}

void SportsWheels::DidEndScrollingAnimation(ScrollView&) {
    AppLog("DidEndScrollingAnimation");
    if (hooks_.settled) hooks_.settled();
}

void SportsWheels::clickScollviewToMove(Button& cell) {
    if (hooks_.tapsAllowed && !hooks_.tapsAllowed()) return;
    // Takes off the first tag and the two blanks. Taps on blank cells give -2, -1, 5 or 6 and are
    // ignored.
    const int k = cell.Tag() - kFunctionCellTag - 2;
    if (k < 0 || k > 4 || !functionScrollView) return;
    // The function and the turn first; the scroll then finds it chosen.
    currentIndex = k;
    if (hooks_.functionScrolled) hooks_.functionScrolled(k, true);
    functionScrollView->SetContentOffset({k * kCellW, 0}, true);
    ShowOptionWheel(k);
    changeLabelColor(k, functionScrollView.get());
}

void SportsWheels::clickupScollviewsToMove(Button& cell) {
    if (hooks_.tapsAllowed && !hooks_.tapsAllowed()) return;
    auto* wheel = dynamic_cast<ScrollView*>(cell.Superview());
    const int w = wheel ? WheelIndex(*wheel) : -1;
    if (w >= 0) {
        // Highest option index of each wheel: 3, 9, 2, 4 and 2 options. The last drops to 0 while
        // the quarter hook says no, so a tap on 1/4 then does nothing, even if its cell is shown.
        // The length of values limits it further.
        static const std::array<int, 5> kLast = {2, 8, 1, 3, 1};
        int last = kLast[static_cast<size_t>(w)];
        if (w == 4 && hooks_.quarter && !hooks_.quarter()) last = 0;
        last = std::min(last, static_cast<int>(values[static_cast<size_t>(w)].size()) - 1);
        const int j = cell.Tag() - kFirstCellTags[static_cast<size_t>(w)] - 2;
        if (j >= 0 && j <= last) {
            choice[static_cast<size_t>(w)] = j;
            wheel->SetContentOffset({j * kCellW, 0}, true);
            changeLabelColor(j, wheel);
        }
    }
    // Reported even when the tap fell on a blank cell and moved nothing, but not when tapsAllowed
    // refused it.
    if (hooks_.scrolled) hooks_.scrolled();
}

// Moves one function on for direction 1 and one back for 2, with no wrap: at 0 going back, or at 4
// going on, nothing happens and no hook runs. From there it takes the same steps as a tap on a
// function cell.
void SportsWheels::swipeAction(int direction) {
    if (hooks_.tapsAllowed && !hooks_.tapsAllowed()) return;
    int k = currentIndex;
    if (direction == 2 && k > 0)
        k--;
    else if (direction == 1 && k < 4)
        k++;
    else
        return;
    currentIndex = k;
    if (hooks_.functionScrolled) hooks_.functionScrolled(k, true);
    if (functionScrollView) functionScrollView->SetContentOffset({k * kCellW, 0}, true);
    ShowOptionWheel(k);
    changeLabelColor(k, functionScrollView.get());
}

void SportsWheels::SetWheelsEnabled(bool on) {
    if (functionScrollView) functionScrollView->SetUserInteractionEnabled(on);
    for (auto it = wheels.rbegin(); it != wheels.rend(); ++it)
        if (*it) (*it)->SetUserInteractionEnabled(on);
}

// The chosen option of wheel n as a number, or 0 when n is outside 1 to 5 or the wheel has no
// options yet. For n = 2 and choice 1 the text "10" gives 10, which is one second.
int SportsWheels::Value(int n) const {
    if (n < 1 || n > 5) return 0;
    const auto& v = values[static_cast<size_t>(n - 1)];
    if (v.empty()) return 0;
    // A choice left past the options by a rebuild counts as the last.
    const int c = std::clamp(choice[static_cast<size_t>(n - 1)], 0, static_cast<int>(v.size()) - 1);
    return std::atoi(v[static_cast<size_t>(c)].c_str());
}

// ---- mode panel ----

std::shared_ptr<SportsCameraFunctionView> SportsCameraFunctionView::initWithFrame(Rect frame) {
    auto v = std::make_shared<SportsCameraFunctionView>(frame);
    v->Build();
    return v;
}

SportsCameraFunctionView::SportsCameraFunctionView(Rect frame) : View(frame) {}

void SportsCameraFunctionView::Build() {
    // Fields.
    for (const char* key : SportsFunctions::kTitleKeys) functionTitleArray.push_back(GUI::GUI_TS(key));
    videoPicArray.assign(SportsFunctions::kRestPictures.begin(), SportsFunctions::kRestPictures.end());
    videoPicArray2.assign(SportsFunctions::kTurnPictures.begin(), SportsFunctions::kTurnPictures.end());
    const bool zh = LoginShowControl::languageIsChinese();
    SportsWheels::Hooks hooks;
    // The panel owns wheels_, which owns the hooks, so a strong pointer in them would form a cycle
    // and keep the panel alive for good.
    std::weak_ptr<View> weak = weak_from_this();
    hooks.functionScrolled = [weak](int i, bool changed) {
        auto self = std::static_pointer_cast<SportsCameraFunctionView>(weak.lock());
        if (self && changed && self->my3D)
            self->my3D->startRoate(self->videoPicArray[static_cast<size_t>(i)],
                                   self->videoPicArray2[static_cast<size_t>(i)]);
    };
    hooks.quarter = [weak] {
        auto self = std::static_pointer_cast<SportsCameraFunctionView>(weak.lock());
        return self && self->isSupportQuarter;
    };
    // In Chinese the function font stays unset and the cells keep their default. Other languages
    // get 14 points, or 9.5 on screens up to 320 wide.
    if (!zh) hooks.functionFont = Font::System(W <= 320 ? 9.5 : 14);
    hooks.fonts.fill(Font::System(15));
    // The first option wheel alone goes smaller on narrow screens, as its titles join a number, a
    // page word and a time.
    hooks.fonts[0] = Font::System(W > 320 ? 15 : zh ? 14 : 12);
    wheels_ = std::make_shared<SportsWheels>(*this, 0, std::move(hooks), 2);

    // Function wheel at y 40.
    wheels_->createFunctionWheel();
    // MakeWheel places wheels at y_, which is 0 here, so the function wheel is moved to 40, below
    // the option wheels that stay at 0.
    wheels_->FunctionWheel()->SetFrame({0, 40, W, kWheelH});

    // Buttons and the turn view.
    otherBtn = CentredButton(W / 4, 120, 45);
    otherBtn->SetBackgroundImage("sports1.png");
    otherBtn->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (btnBlockCallBack) btnBlockCallBack(0, 0, 0);
    });
    AddSubview(otherBtn);
    my3D = My3DRoateView::initWithFrame({W / 2 - 31.5, 120 - 31.5, 63, 63});
    my3D->SetPicture("sports6.png");
    AddSubview(my3D);
    recordBtn = CentredButton(W / 2, 120, 63);
    // The record button lies over the turning picture with the same centre and size. Its clear
    // background lets the picture show through.
    recordBtn->SetBackgroundColor(Color::Clear());
    recordBtn->AddTarget(weak, kTouchUpInside, [this](Control&) { recordBtnClicked(); });
    AddSubview(recordBtn);
    capture = CentredButton(3 * W / 4, 120, 45);
    capture->SetImage("sports2.png");
    capture->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (btnBlockCallBack) btnBlockCallBack(2, 0, 0);
    });
    AddSubview(capture);

    for (int n = 1; n <= 4; n++) wheels_->createscrollview(n);
    wheels_->createscrollview5(true);

    // Added after the wheels and buttons, so it lies above them when shown, until ShowOverlay or
    // HideOverlay brings a button forward.
    clearView = std::make_shared<View>(Rect{0, 0, Bounds().width, Bounds().height});
    clearView->SetBackgroundColor(Color::Clear());
    clearView->SetHidden(true);
    AddSubview(clearView);

    // Option wheel 3 belongs to function 2, the one passed to SportsWheels above. The scroll to 2
    // * kCellW and the sports6.png picture match that start; a different first function means
    // changing all of them.
    wheels_->OptionWheel(3)->SetHidden(false);
    wheels_->FunctionWheel()->SetContentOffset({2 * kCellW, 0}, true);
}

void SportsCameraFunctionView::SetTurnPicture(const std::string& image) {
    if (my3D) my3D->SetPicture(image);
}

void SportsCameraFunctionView::SetCapturePicture(const std::string& image) {
    if (capture) capture->SetImage(image);
}

// Sends 1 for the record button, then the function and its value. With function 1 and the fourth
// option chosen that is (1, 1, 50), five seconds in tenths. In scene 0 the wheels are hidden and
// their state is ignored: it sends function 2 at 1080.
void SportsCameraFunctionView::recordBtnClicked() {
    if (!btnBlockCallBack) return;
    if (sceneType == 0) {
        btnBlockCallBack(1, 2, 1080);
        return;
    }
    const int k = wheels_->Function();
    if (k < 0 || k > 4) return;
    btnBlockCallBack(1, k, wheels_->Value(k + 1));
}

// Type 1 shows the function wheel and the current function's options, and type 0 hides all wheels.
// Another type is stored without changing what is shown, and recordBtnClicked then reads the
// wheels as for type 1.
void SportsCameraFunctionView::setSceneTypes(int type) {
    sceneType = type;
    if (type == 1) {
        wheels_->FunctionWheel()->SetHidden(false);
        wheels_->ShowOptionWheel(wheels_->Function());
    } else if (type == 0) {
        wheels_->FunctionWheel()->SetHidden(true);
        wheels_->ShowOptionWheel(-1);
    }
}

void SportsCameraFunctionView::showClearView(bool raiseButtons) {
    ShowOverlay(*this, *clearView, *capture, *recordBtn, raiseButtons);
}

void SportsCameraFunctionView::hiddenClearView() {
    HideOverlay(*this, clearView, capture, *recordBtn);
}

// ---- driving scene ----

std::shared_ptr<SportDrivingSceneView> SportDrivingSceneView::initWithFrame(Rect frame) {
    auto v = std::make_shared<SportDrivingSceneView>(frame);
    v->Build();
    return v;
}

SportDrivingSceneView::SportDrivingSceneView(Rect frame) : View(frame) {}

void SportDrivingSceneView::Build() {
    clearView = std::make_shared<View>(Rect{0, 0, Bounds().width, Bounds().height});
    clearView->SetBackgroundColor(Color::Clear());
    clearView->SetHidden(true);
    // Added before the buttons, so here the overlay starts beneath them, unlike in the mode panel.
    // HideOverlay later moves the capture button below it.
    AddSubview(clearView);
    std::weak_ptr<View> weak = weak_from_this();
    otherBtn = CentredButton(W / 4, 120, 45);
    otherBtn->SetBackgroundImage("sports1.png");
    otherBtn->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (btnBlockCallBack) btnBlockCallBack(0, 0, 0);
    });
    recordBtn = CentredButton(W / 2, 120, 63);
    recordBtn->SetBackgroundColor(Color::Clear());
    recordBtn->AddTarget(weak, kTouchUpInside, [this](Control&) {
        // The same call that the mode panel makes in scene 0, so a handler can serve both panels.
        // As there, the first number tells the button: 0 other, 1 record, 2 capture.
        if (btnBlockCallBack) btnBlockCallBack(1, 2, 1080);
    });
    capture = CentredButton(3 * W / 4, 120, 45);
    capture->SetImage("sports2.png");
    capture->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (btnBlockCallBack) btnBlockCallBack(2, 0, 0);
    });
    for (auto& b : {otherBtn, recordBtn, capture}) AddSubview(b);
}

void SportDrivingSceneView::showClearView(bool raiseButtons) {
    ShowOverlay(*this, *clearView, *capture, *recordBtn, raiseButtons);
}

void SportDrivingSceneView::hiddenClearView() {
    HideOverlay(*this, clearView, capture, *recordBtn);
}
