/*
 * Lays out one settings row and lets touches reach its visible subviews even where they stick out
 * beyond its frame.
 */
#include "app/settings/RemoteView.h"

using namespace platform;

RemoteView::RemoteView(Rect frame) : View(frame) {
    titleLab = std::make_shared<Label>(Rect{20, 0, frame.width, frame.height});
    AddSubview(titleLab);
    separator = std::make_shared<View>(Rect{10, frame.height - 2, frame.width - 20, 2});
    separator->SetBackgroundColor(Color::RGB(244, 244, 244));
    AddSubview(separator);
}

bool RemoteView::PointInside(Point p) const {
    if (View::PointInside(p)) return true;
    // Hidden subviews are skipped, so a closed list catches nothing.
    for (auto& v : Subviews())
        if (!v->Hidden() && v->Frame().Contains(p)) return true;
    return false;
}
