/*
 * Draws one day of recordings as coloured bars on a ruler that slides under a fixed middle time.
 * The owner hands over the spans, then calls refreshViewWithDataFrom, which stores range, time and
 * scale and asks for a redraw. DrawRect does the rest, placing ticks, labels and bars through XOf,
 * so they share one scale.
 */
#include "app/playback/MyProgressView.h"

#include <algorithm>
#include <cstdio>

#include "platform/Application.h"
#include "platform/Drawing.h"

using namespace platform;

namespace {

const Color kBaseColor = Color::RGB(185, 186, 187, 0.9);

// Two digits below 10 with a leading 0.
std::string Pad(int v) {
    char buf[16];
    snprintf(buf, sizeof buf, v < 10 ? "0%i" : "%i", v);
    return buf;
}

// Has to agree with the tick step in DrawRect (3600, 1200 or 10 seconds): it is 3600 divided by
// that step.
int StepsPerHour(int type) {
    return type == 0 ? 1 : type == 1 ? 3 : 360;
}

}  // namespace

// The two indexes are stored unchecked; DrawRect tests them against the spans it then holds.
void MyProgressView::refreshViewWithDataFrom(int from, int to, int middleNum, int middleTime, int t) {
    standardN = middleNum;
    leftN = from;
    rightN = to;
    type = t;
    middleT = static_cast<float>(std::clamp(middleTime, 0, 86400));
    SetNeedsDisplay();
}

std::string MyProgressView::getMinuteStringWithSecond(int s) {
    return Pad(s / 3600) + ":" + Pad(s % 3600 / 60);
}

std::string MyProgressView::getSecondStringWithSecond(int s) {
    return Pad(s / 3600) + ":" + Pad(s % 3600 / 60) + ":" + Pad(s % 60);
}

// One tick step takes an eighth of the screen width. With screen and view 320 wide at type 0, a
// time one hour after middleT lies at 160 + 40 = 200.
double MyProgressView::XOf(double t) const {
    return Bounds().width / 2 + (t - middleT) / 86400.0 * 24 * StepsPerHour(type) * (kScreenWidth / 8);
}

void MyProgressView::DrawRect(Rect) {
    // Old labels go before any early return, so none stay behind when there is nothing to draw.
    for (auto& l : array_Lab) l->RemoveFromSuperview();
    array_Lab.clear();
    GraphicsContext* g = GraphicsContext::Current();
    if (!g) return;
    const double width = Bounds().width;
    g->SetStrokeColor(kBaseColor);
    g->SetLineWidth(2.5);
    g->MoveTo({0, 80});
    g->AddLineTo({width, 80});
    g->StrokePath();
    if (!dataArray || dataArray->empty()) return;
    const int count = static_cast<int>(dataArray->size());
    // Keeps the indexing of the spans below in range.
    if (leftN < 0 || leftN >= count || rightN < 0 || rightN >= count) return;
    const std::vector<VIDEO_CONTENT>& d = *dataArray;

    // Ticks and their labels, from the start of span leftN to the end of span rightN.
    const int step = type == 0 ? 3600 : type == 1 ? 1200 : 10;
    for (int64_t run = d[static_cast<size_t>(leftN)].start; run < d[static_cast<size_t>(rightN)].end;
         run += step) {
        // Rounds up to a whole step: a start of 3700 at type 0 gives 7200, then 10800.
        const int64_t tick = run % step == 0 ? run : (run / step + 1) * step;
        const double x = XOf(static_cast<double>(tick));
        g->SetStrokeColor(kBaseColor);
        g->SetLineWidth(2);
        g->MoveTo({x, 70});
        g->AddLineTo({x, 80});
        g->StrokePath();
        const double w = type == 2 ? 50 : 30;
        auto label = std::make_shared<Label>(Rect{x - w / 2, 85, w, 20});
        label->SetFont(Font::Named("Marion", 12));
        label->SetAlignment(TextAlignment::Center);
        label->SetTextColor(Color::Black());
        const int t = static_cast<int>(tick);
        label->SetText(type == 0   ? Pad(t / 3600) + ":00"
                       : type == 1 ? getMinuteStringWithSecond(t)
                                   : getSecondStringWithSecond(t));
        AddSubview(label);
        array_Lab.push_back(label);
    }

    // The spans, from the one before leftN.
    Color stroke = kBaseColor;
    // Starts one span early; stroke lives outside the loop, so an unlisted type takes the colour
    // of the span before it.
    for (int j = std::max(leftN - 1, 0); j <= rightN; ++j) {
        const VIDEO_CONTENT& s = d[static_cast<size_t>(j)];
        switch (s.type) {
            case 0:
                stroke = Color::White();
                break;
            case 1:
                stroke = Color::RGB(62, 109, 167);
                break;
            case 2:
            case 3:
                stroke = Color::RGB(212, 90, 105);
                break;
            case 4:
                stroke = type == 1 ? Color::RGB(62, 109, 167) : Color::RGB(238, 130, 10);
                break;
            case 5:
                stroke = Color::RGB(238, 130, 10);
                break;
            default:
                break;  // the colour stays as it was
        }
        double x0 = XOf(s.start), x1 = XOf(s.end);
        // A day at this scale is 8640 steps wide, so bars are cut to the view.
        if (type == 2) {
            x0 = std::max(x0, 0.0);
            x1 = std::min(x1, width);
        }
        g->SetStrokeColor(stroke);
        g->SetLineWidth(25);
        g->MoveTo({x0, 66.5});
        // The extra point keeps a span of no length visible.
        g->AddLineTo({x1 + 1, 66.5});
        g->StrokePath();
    }
}
