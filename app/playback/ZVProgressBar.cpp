/*
 * Builds and drives a time ruler whose scroll offset stands for a time of day. Marks, segments and
 * both conversions between offset and seconds follow one scale, the one in Step, and agree only
 * while that holds. baseInit makes the parts, LayoutSubviews places them and records the offset
 * that counts as 00:00, and getScrollTime and scrollToNeedTime measure from that offset. Scroll
 * callbacks rewrite the label on the way and report the final time through scrollNotification,
 * which searches the same items that progressShowData drew.
 */
#include "app/playback/ZVProgressBar.h"

#include <cstdio>

#include "platform/Application.h"
#include "platform/Notifications.h"

using namespace platform;

namespace {

// Points per 20 minutes, written as the ruler's arithmetic writes it.
float Step() {
    // The two 72s cancel, leaving a sixth of the screen width for 20 minutes. On a 360-point
    // screen that is 60 points, so one point is 20 seconds. scrollToNeedTime spells out the same
    // expression, so a change here has to be made there too.
    return (static_cast<float>(kScreenWidth) / 6 * 72) / 72;
}

const Color kLineColor = Color::RGB(116, 118, 120);

// The ruler: the line, 73 marks and their labels, placed from its bounds.
class RulerView : public View {
public:
    // Parts are only created here, without positions; LayoutSubviews gives them frames. marks_ and
    // labels_ grow together, so one index serves both.
    RulerView() {
        SetBackgroundColor(Color::Clear());
        line_ = std::make_shared<View>();
        line_->SetBackgroundColor(kLineColor);
        AddSubview(line_);
        for (int k = 0; k <= 72; k++) {
            auto mark = std::make_shared<View>();
            mark->SetBackgroundColor(kLineColor);
            // The last label, k = 72, is for minute 1440 and reads 24:00.
            auto label = std::make_shared<Label>(Rect{}, ProgressViews::fromMmToHour(20 * k));
            label->SetTextColor(Color::RGB(40, 40, 40));
            label->SetFont(Font::System(12));
            label->SizeToFit();
            AddSubview(mark);
            AddSubview(label);
            marks_.push_back(mark);
            labels_.push_back(label);
        }
    }
    const char* Kind() const override { return "TimeTable"; }
    void LayoutSubviews() override {
        const Rect b = Bounds();
        // In a ruler 80 points high bottom is 60: the line lies at 59, the marks fill 50 to 60 and
        // the labels start at 60.
        const double bottom = b.height - 20;
        line_->SetFrame({0, bottom - 1, b.width, 1});
        for (size_t k = 0; k < marks_.size(); k++) {
            const double x = static_cast<double>(k) * Step();
            marks_[k]->SetFrame({x, bottom - 10, 1, 10});
            const Rect lb = labels_[k]->Bounds();
            labels_[k]->SetFrame({x, bottom, lb.width, lb.height});
        }
    }

private:
    std::shared_ptr<View> line_;
    std::vector<std::shared_ptr<View>> marks_;
    std::vector<std::shared_ptr<Label>> labels_;
};

}  // namespace

// ---- ProgressViews ----

ProgressViews::ProgressViews(Rect frame) : View(frame) {
    SetBackgroundColor(Color::Clear());
    // timeTableView creates ruler_, so this has to come before the frame is set.
    AddSubview(timeTableView());
    ruler_->SetFrame(Bounds());
}

std::shared_ptr<View> ProgressViews::timeTableView() {
    if (!ruler_) ruler_ = std::make_shared<RulerView>();
    return ruler_;
}

void ProgressViews::showTime(const std::vector<CollectionModel>& items) {
    for (const CollectionModel& item : items) drawVideoTime(item.model.get());
}

void ProgressViews::drawVideoTime(const ZVProgressModel* model) {
    // An item without a segment draws nothing visible.
    auto v = std::make_shared<View>();
    if (model) {
        v->SetBackgroundColor(ViewBackgroundColor(model->videotype));
        // Segments cover y 20 to 60 and so end at the ruler line. On a 360-point screen, minutes
        // 90 to 150 give x 270 and width 180.
        v->SetFrame({getUIViewXWithBeginTime(model->startTime), 20,
                     getUIViewWidthWithBeginTime(model->startTime, model->endTime), 40});
    }
    v->SetTag(model ? 1 : 0);
    AddSubview(v);
}

Color ProgressViews::ViewBackgroundColor(int videotype) {
    switch (videotype) {
        case 0:
            return Color::RGB(107, 107, 109, 0.8);
        case 2:
            return Color::RGB(213, 126, 137, 0.8);
        case 5:
            return Color::RGB(0, 179, 158, 0.8);
        default:
            return Color::RGB(103, 143, 187, 0.8);
    }
}

float ProgressViews::getUIViewXWithBeginTime(int minutes) {
    return static_cast<float>(minutes) * Step() / 20;
}

float ProgressViews::getUIViewWidthWithBeginTime(int start, int end) {
    return static_cast<float>(end - start) * Step() / 20;
}

// The precision .2 pads to two digits: 80 gives 01:20 and 20 gives 00:20.
std::string ProgressViews::fromMmToHour(int minutes) {
    char text[32];
    if (minutes > 59)
        std::snprintf(text, sizeof text, "%.2d:%.2d", minutes / 60, minutes % 60);
    else
        std::snprintf(text, sizeof text, "00:%.2d", minutes);
    return text;
}

void ProgressViews::LayoutSubviews() {
    ruler_->SetFrame(Bounds());
}

// ---- ZVProgressBar ----

std::shared_ptr<ZVProgressBar> ZVProgressBar::initWithFrame(Rect frame) {
    // baseInit calls shared_from_this, which needs a shared_ptr that already owns the bar, so it
    // cannot run in the constructor. Layout and scrolling use the parts without checking them, so
    // it has to run before either.
    auto bar = std::make_shared<ZVProgressBar>(frame);
    bar->baseInit();
    return bar;
}

// A part is made only if it is missing, so a second call adds no duplicates.
void ZVProgressBar::baseInit() {
    if (!scrollView) {
        scrollView = std::make_shared<ScrollView>();
        scrollView->SetShowsHorizontalScrollIndicator(false);
        scrollView->SetDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
        AddSubview(scrollView);
    }
    if (!progressView) {
        progressView = std::make_shared<ProgressViews>(Rect{0, 10, 12 * kScreenWidth, 80});
        scrollView->AddSubview(progressView);
    }
    if (!explainView) {
        explainView = std::make_shared<ImageView>(Rect{0, 0, 60, 20}, "explain.png");
        AddSubview(explainView);
    }
    if (!indicateView) {
        indicateView = std::make_shared<ImageView>(Rect{0, 0, 12, 100}, "indicate.png");
        AddSubview(indicateView);
    }
    if (!timeLabel) {
        timeLabel = std::make_shared<Label>(Rect{}, "00:00:00");
        timeLabel->SetFont(Font::Named("Lantinghei SC Demibold", 34));
        timeLabel->SetTextColor(Color::RGB(48, 48, 48));
        timeLabel->SetAlignment(TextAlignment::Center);
        timeLabel->SizeToFit();
        AddSubview(timeLabel);
    }
    shouldUpdateLabel = 1;
    SetNeedsLayout();
}

// Reads dataArray as it is now, so setDataArray has to come first.
void ZVProgressBar::progressShowData() {
    progressView->showTime(dataArray);
}

void ZVProgressBar::LayoutSubviews() {
    const double w = Bounds().width, h = Bounds().height;
    scrollView->SetBoundsSize({w - 10, 120});
    // Width w - 10 centred at w / 2 + 5 puts the left edge of the scroll view at 10.
    scrollView->SetCenter({w / 2 + 5, h / 2});
    const Rect ex = explainView->Bounds();
    explainView->SetCenter({w - ex.width / 2 - 10, h - ex.height / 2 - 10});
    indicateView->SetCenter(scrollView->Center());
    const double c = indicateView->Center().x;
    // c is in bar coordinates and the scroll view starts at 10, so c - 10 puts the ruler's zero
    // under the indicator at offset 0.
    progressView->SetFrame({c - 10, 10, 12 * kScreenWidth, 80});
    // The extra width lets the end of the day reach the indicator: with bar and screen both 360
    // wide, the content is 4670 and the view 350, so the largest resting offset is 4320, the day's
    // 12 screen widths.
    scrollView->SetContentSize({c - 10 + 12 * kScreenWidth + (kScreenWidth - c), 120});
    // 1.5 times the width and 1.2 times the height of the fitted text (taken
    // from the text each pass, so that repeated layouts do not grow it).
    const Size fit = timeLabel->SizeThatFits({0, 0});
    timeLabel->SetBoundsSize({1.5 * fit.width, 1.2 * fit.height});
    const Rect ind = indicateView->Frame();
    timeLabel->SetCenter({c, ind.y + ind.height + 25});
    // Whatever the offset is at this layout becomes the zero from which getScrollTime and
    // scrollToNeedTime count.
    beginValue = static_cast<int>(scrollView->ContentOffset().x);
}

int ZVProgressBar::getScrollTime() const {
    // The cast drops fractions of a point. With 60 points per step, an offset 270 past beginValue
    // gives 270 / 60 * 1200 = 5400 seconds.
    const int points = static_cast<int>(scrollView->ContentOffset().x - beginValue);
    return static_cast<int>(static_cast<float>(points) / Step() * 20 * 60);
}

std::string ZVProgressBar::getTime(int seconds) {
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    char text[48];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", hours, minutes, seconds % 60);
    return text;
}

// Reverses getScrollTime: at 0.05 points per second, 5400 seconds give 270 points. The label gets
// the exact time first, and clearing the flag keeps the next DidScroll from replacing it with a
// time computed from whole points.
void ZVProgressBar::scrollToNeedTime(long seconds) {
    timeLabel->SetText(getTime(static_cast<int>(seconds)));
    shouldUpdateLabel = 0;
    const float x = static_cast<float>(beginValue) +
                    static_cast<float>(seconds) * ((static_cast<float>(kScreenWidth) / 6) * 72 / 72 / 1200);
    scrollView->SetContentOffset({x, 0}, true);
}

void ZVProgressBar::scrollNotification() {
    const int t = getScrollTime();
    char text[16];
    std::snprintf(text, sizeof text, "%d", t);
    NotificationCenter::Default().Post("ScrollViewSelectTime", {},
                                       PValue(PValue::Dict{{"selectTime", text}}));
    if (!progressSection) return;
    // The callback gets a position counted from 1, with 0 for no segment. Both bounds are
    // exclusive: for minutes 60 to 90, 3601 matches but 3600 and 5400 do not. If segments overlap,
    // the first in dataArray wins.
    int found = 0;
    for (size_t i = 0; i < dataArray.size(); i++) {
        const ZVProgressModel* m = dataArray[i].model.get();
        if (m && m->startTime * 60 < t && t < m->endTime * 60) {
            found = static_cast<int>(i) + 1;
            break;
        }
    }
    progressSection(found);
}

// A cleared flag holds back the label for one callback only; after that it follows the ruler
// again.
void ZVProgressBar::DidScroll(ScrollView&) {
    const int t = getScrollTime();
    if (shouldUpdateLabel == 1) timeLabel->SetText(getTime(t));
    shouldUpdateLabel = 1;
}

void ZVProgressBar::WillBeginDragging(ScrollView&) {
    NotificationCenter::Default().Post("ProgressBarBeginDragging");
}

void ZVProgressBar::DidEndDragging(ScrollView&, bool willDecelerate) {
    // With deceleration to come the ruler is still moving, so the report is left to
    // DidEndDecelerating.
    if (!willDecelerate) scrollNotification();
}

void ZVProgressBar::DidEndDecelerating(ScrollView&) {
    scrollNotification();
}
