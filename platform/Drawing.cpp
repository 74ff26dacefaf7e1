/*
 * Keeps drawing as data: path calls collect segments in path_, and a stroke or fill turns that
 * path into one entry of ops_, with the colour of that moment, and empties it. Text goes straight
 * into ops_, so the entries stand in painting order. A Scope sets the context that Current returns
 * on this thread and puts the previous one back when it ends.
 */
#include "platform/Drawing.h"

namespace platform {

namespace {
thread_local GraphicsContext* t_current = nullptr;

PValue PathPoint(const char* kind, Point p) {
    return PValue(PValue::Array{PValue(std::string(kind)), PValue(p.x), PValue(p.y)});
}
PValue RectValue(const Rect& r) {
    return PValue(PValue::Array{r.x, r.y, r.width, r.height});
}
}  // namespace

GraphicsContext* GraphicsContext::Current() {
    return t_current;
}

GraphicsContext::Scope::Scope(GraphicsContext& c) : previous_(t_current) {
    t_current = &c;
}
GraphicsContext::Scope::~Scope() {
    t_current = previous_;
}

void GraphicsContext::MoveTo(Point p) {
    path_.push_back(PathPoint("M", p));
    hasPoint_ = true;
}

void GraphicsContext::AddLineTo(Point p) {
    // Without a current point the line becomes a move, so a recorded path opens with "M" whichever
    // call began it.
    path_.push_back(PathPoint(hasPoint_ ? "L" : "M", p));
    hasPoint_ = true;
}

void GraphicsContext::AddRect(Rect r) {
    MoveTo({r.x, r.y});
    AddLineTo({r.MaxX(), r.y});
    AddLineTo({r.MaxX(), r.MaxY()});
    AddLineTo({r.x, r.MaxY()});
    ClosePath();
}

void GraphicsContext::ClosePath() {
    if (hasPoint_) path_.push_back(PValue(PValue::Array{PValue(std::string("Z"))}));
}

void GraphicsContext::Paint(const char* op, Color c) {
    if (!path_.empty()) {
        // Moving path_ leaves it in an unspecified state; the clear below makes it usable again.
        // An empty path records nothing.
        PValue::Dict d{{"op", std::string(op)}, {"color", c.Hex()}, {"path", PValue(std::move(path_))}};
        if (std::string(op) == "stroke") d["width"] = lineWidth_;
        ops_.push_back(PValue(std::move(d)));
    }
    path_.clear();
    hasPoint_ = false;
}

void GraphicsContext::StrokePath() {
    Paint("stroke", stroke_);
}

void GraphicsContext::FillPath() {
    Paint("fill", fill_);
}

void GraphicsContext::FillRect(Rect r) {
    // A path under construction is set aside, since FillPath would otherwise paint it along with
    // the rectangle and then drop it. The current point comes back with it.
    PValue::Array keep = std::move(path_);
    const bool had = hasPoint_;
    path_.clear();
    AddRect(r);
    FillPath();
    path_ = std::move(keep);
    hasPoint_ = had;
}

void GraphicsContext::DrawText(const std::string& text, Rect rect, Font font, Color color,
                               TextAlignment align) {
    const char* a = align == TextAlignment::Center  ? "center"
                    : align == TextAlignment::Right ? "right"
                                                    : "left";
    ops_.push_back(
        PValue(PValue::Dict{{"op", std::string("text")},
                            {"text", text},
                            {"rect", RectValue(rect)},
                            {"font", PValue(PValue::Dict{{"size", font.size}, {"bold", font.bold}})},
                            {"color", color.Hex()},
                            {"align", std::string(a)}}));
}

}  // namespace platform
