#include "app/settings/ContextView.h"

#include <cmath>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Drawing.h"

using namespace platform;

namespace {

const Color kLegend = Color::RGB(246, 187, 58);
const Color kDisc = Color::RGB(109, 146, 218);
const Color kUsed = Color::RGB(241, 147, 77);

// The circle of |centre| and |radius| from angle 0 to -|sweep| (clockwise
// in the flipped coordinates the angles are given in, the way up from
// 3 o'clock on screen), as straight segments of at most 5 degrees; the path
// runs on from its last point.
void AddArc(GraphicsContext& g, Point centre, double radius, double sweep) {
    const int steps = std::max(1, static_cast<int>(std::ceil(sweep / (M_PI / 36))));
    for (int i = 0; i <= steps; ++i) {
        const double a = -sweep * i / steps;
        g.AddLineTo({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
}

void AddCircle(GraphicsContext& g, Point centre, double radius) {
    g.MoveTo({centre.x + radius, centre.y});
    AddArc(g, centre, radius, 2 * M_PI);
    g.ClosePath();
}

std::shared_ptr<Label> LegendLabel(Rect frame, const std::string& text) {
    auto l = std::make_shared<Label>(frame, text);
    l->SetFont(Font::Bold(12));
    l->SetTextColor(kLegend);
    l->SetBackgroundColor(Color::Clear());
    return l;
}

}  // namespace

int ContextView::Percent(double value) {
    return static_cast<int>(std::lround(value));
}

ContextView::ContextView(Rect frame, float percent, float total, float free)
    : View(frame), percent(percent), total(total), Surplus(free), size{frame.width, frame.height} {
    SetBackgroundColor(Color::Clear());
    for (auto* l : {&lbStorageAbilityPhoto, &lbStorageAbilityVideo}) {
        *l = std::make_shared<Label>();
        (*l)->SetFont(Font::System(10));
        (*l)->SetTextColor(kLegend);
        (*l)->SetBackgroundColor(Color::Clear());
    }
}

void ContextView::DidMoveToWindow() {
    if (GetWindow() && !drawn_) {
        drawn_ = true;
        SetNeedsDisplay();
    }
}

void ContextView::DrawRect(Rect) {
    // A new drawing replaces the labels of the last one.
    for (auto& l : {lab1, lab2, centerlab})
        if (l) l->RemoveFromSuperview();
    lbStorageAbilityPhoto->RemoveFromSuperview();
    lbStorageAbilityVideo->RemoveFromSuperview();
    GraphicsContext* g = GraphicsContext::Current();
    if (!g) return;
    const double w = size.width;
    const Point centre{w / 2, w / 4};
    const double radius = w / 4;

    lab1.reset();
    lab2.reset();
    if (percent > 0 && percent < 1) {
        g->SetStrokeColor(kLegend);
        g->SetLineWidth(1);
        g->MoveTo({3 * w / 4 - 20, w / 4 - 10});
        g->AddLineTo({3 * w / 4 + 20, w / 4 - 10});
        g->StrokePath();
        lab1 = LegendLabel(Rect{3 * w / 4 + 20, w / 4 - 25, 100, 30},
                           GUI::GUI_TS("use") + std::to_string(Percent(percent * 100.0)) + kPercentSign);
        AddSubview(lab1);
        g->MoveTo({3 * w / 4 - 20, w / 4 + 10});
        g->AddLineTo({3 * w / 4 + 20, w / 4 + 10});
        g->StrokePath();
        lab2 =
            LegendLabel(Rect{3 * w / 4 + 20, w / 4 - 5, 100, 30},
                        GUI::GUI_TS("idle") + std::to_string(Percent(100 - percent * 100.0)) + kPercentSign);
        AddSubview(lab2);
        const Rect under = lab2->Frame();
        // Up to the screen's edge (the view is as wide as the screen); a
        // longer text wraps, and the lower line follows the upper one's lines.
        const double left = under.x - 15;
        lbStorageAbilityPhoto->SetFrame(Rect{left, under.MaxY(), w - left - 4, 20});
        lbStorageAbilityVideo->SetFrame(Rect{left, under.MaxY() + 20, w - left - 4, 20});
        FitLegend();
        AddSubview(lbStorageAbilityPhoto);
        AddSubview(lbStorageAbilityVideo);
    }

    // The disc, filled and stroked with a zero width.
    g->SetFillColor(kDisc);
    g->SetStrokeColor(kDisc);
    g->SetLineWidth(0);
    AddCircle(*g, centre, radius);
    g->FillPath();
    AddCircle(*g, centre, radius);
    g->StrokePath();

    // The used sector from 3 o'clock; none for an empty storage or no
    // video partition, at most the whole disc.
    if (percent > 0 && percent != 2) {
        const double sweep = 2 * M_PI * std::min(1.0, static_cast<double>(percent));
        g->SetFillColor(kUsed);
        g->SetStrokeColor(kUsed);
        for (int pass = 0; pass < 2; ++pass) {
            g->MoveTo({w / 2, w / 4 - 2});
            AddArc(*g, centre, radius, sweep);
            g->ClosePath();
            if (pass == 0)
                g->FillPath();
            else
                g->StrokePath();
        }
    }

    // The outline.
    g->SetStrokeColor(Color::White());
    g->SetLineWidth(1);
    AddCircle(*g, centre, radius);
    g->StrokePath();

    const char* key = percent == 0   ? TS_KEY("no_videospace")
                      : percent == 1 ? TS_KEY("memory_full")
                      : percent == 2 ? TS_KEY("There is no video partition")
                                     : TS_KEY("video_memory_scale");
    centerlab = std::make_shared<Label>(Rect{w / 2 - 60, w / 4 - 20, 120, 40}, GUI::GUI_TS(key));
    centerlab->SetTextColor(Color::White());
    centerlab->SetFont(Font::Named("Helvetica", 10));
    centerlab->SetAlignment(TextAlignment::Center);
    centerlab->SetBackgroundColor(Color::Clear());
    AddSubview(centerlab);
}

void ContextView::FitLegend() {
    // Each on as many lines as its text needs within the room to the right
    // edge, the second under the first.
    double y = lbStorageAbilityPhoto->Frame().y;
    for (auto* l : {&lbStorageAbilityPhoto, &lbStorageAbilityVideo}) {
        Label& label = **l;
        const Rect f = label.Frame();
        const double room = size.width - f.x - 4;
        label.SetNumberOfLines(0);
        const Size fit = label.SizeThatFits({room, 0});
        label.SetFrame({f.x, y, room, std::max(fit.height, 20.0)});
        y += std::max(fit.height, 20.0);
    }
}

MZManageDevCell::MZManageDevCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    const double w = kScreenWidth;
    iconImage = std::make_shared<ImageView>(Rect{20, 10, 30, 30});
    lbTitle = std::make_shared<Label>(Rect{65, 5, w / 2 + 70, 40});
    lbTitle->SetFont(Font::System(18));
    lbTitle->SetTextColor(Color::Black());
    lbTitle->SetBackgroundColor(Color::Clear());
    lbValue = std::make_shared<Label>(Rect{w / 2, 5, w / 2 - 10, 40});
    lbValue->SetAlignment(TextAlignment::Right);
    lbValue->SetTextColor(Color::RGB(178, 178, 178));
    lbValue->SetBackgroundColor(Color::Clear());
    for (auto v : std::initializer_list<std::shared_ptr<View>>{iconImage, lbTitle, lbValue}) AddSubview(v);
}
