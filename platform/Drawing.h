// The drawing context a view's DrawRect draws into. The stand-in does not
// rasterise: it records what was drawn (stroked and filled paths, filled
// rectangles, texts) in the view's coordinates, the view keeps the record
// of its last DrawRect, the view-tree dump carries it as "drawing" and the
// control page paints it on a canvas. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/PList.h"
#include "platform/Views.h"

namespace platform {

class GraphicsContext {
public:
    // The context of the DrawRect that runs now, else null.
    static GraphicsContext* Current();

    void SetStrokeColor(Color c) { stroke_ = c; }
    void SetFillColor(Color c) { fill_ = c; }
    void SetLineWidth(double w) { lineWidth_ = w; }
    // The current path: subpaths of straight lines.
    void MoveTo(Point p);
    void AddLineTo(Point p);  // from the last point (a MoveTo when the path is empty)
    void AddRect(Rect r);
    void ClosePath();
    // Paint the current path and clear it.
    void StrokePath();
    void FillPath();
    void FillRect(Rect r);
    // |text| in |rect|, left-aligned unless told otherwise.
    void DrawText(const std::string& text, Rect rect, Font font, Color color,
                  TextAlignment align = TextAlignment::Left);

    // What was drawn, in order: {"op": "stroke"|"fill", "color", "width"
    // (strokes), "path": [["M"|"L", x, y] | ["Z"]...]}, {"op": "text",
    // "text", "rect", "font", "color", "align"}.
    const PValue::Array& Ops() const { return ops_; }
    PValue::Array TakeOps() { return std::move(ops_); }

    // Makes this the current context until the scope ends (nests).
    class Scope {
    public:
        explicit Scope(GraphicsContext& c);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GraphicsContext* previous_;
    };

private:
    void Paint(const char* op, Color c);
    Color stroke_ = Color::Black();
    Color fill_ = Color::Black();
    double lineWidth_ = 1;
    PValue::Array path_;
    bool hasPoint_ = false;
    PValue::Array ops_;
};

}  // namespace platform
