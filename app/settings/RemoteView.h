// A row of a settings screen: a title over the row's whole size, moved 20
// points right, and a thin grey line along its bottom. The screen that
// stacks the rows sets the title's text and font and places its own option
// box beside each row. Main thread.
#pragma once

#include <memory>

#include "app/config/UJObject.h"
#include "platform/Views.h"

class RemoteView : public platform::View {
public:
    // The title at (20, 0, w, h) and the line at (10, h - 2, w - 20, 2) of
    // a row framed (x, y, w, h).
    explicit RemoteView(platform::Rect frame);
    const char* Kind() const override { return "RemoteView"; }
    // An open list of a box beside the row reaches below it: touches there
    // go to the list too.
    bool PointInside(platform::Point p) const override;

private:
    friend class CustomRemoteViewController;  // sets the titles' texts and fonts
    friend class StorageViewsProbe;

    std::shared_ptr<platform::Label> titleLab;
    // A place for the row's option box; the row neither makes nor shows it.
    std::shared_ptr<UICommbox> Option;
    std::shared_ptr<platform::View> separator;
};
