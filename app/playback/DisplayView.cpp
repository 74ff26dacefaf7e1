/*
 * Assembles the playback video view with its three overlays stacked in a fixed order. The overlays
 * are created only in initWithFrame; a view made with the bare constructor has null ones, so the
 * accessors' results must not be used there.
 */
#include "app/playback/DisplayView.h"

#include "app/shell/common/GUI.h"

using namespace platform;

std::shared_ptr<DisplayView> DisplayView::initWithFrame(Rect frame) {
    auto v = std::make_shared<DisplayView>();
    v->SetFrame(frame);
    v->image_View = std::make_shared<ImageView>(Rect{0, 0, 100, 100}, "play_state.png");
    v->image_View->SetBackgroundColor(Color::Clear());
    v->image_View->SetUserInteractionEnabled(true);
    v->image_View->SetHidden(true);
    // The indicator keeps its style's own size; the screens only centre it.
    v->activityView = std::make_shared<ActivityIndicator>();
    v->activityView->SetHidesWhenStopped(true);
    v->label_Disconnected = std::make_shared<Label>(Rect{0, 0, 150, 30}, GUI::GUI_TS("Reconnecting_on_loss"));
    v->label_Disconnected->SetBackgroundColor(Color::RGB(61, 61, 61, 0.6));
    v->label_Disconnected->SetCornerRadius(3);
    v->label_Disconnected->SetClipsToBounds(true);
    v->label_Disconnected->SetAlignment(TextAlignment::Center);
    v->label_Disconnected->SetTextColor(Color::White());
    // The label lies on top.
    v->AddSubview(v->image_View);
    // Added after the placeholder, so the spinner stays visible when both are shown.
    v->AddSubview(v->activityView);
    v->AddSubview(v->label_Disconnected);
    v->SetUserInteractionEnabled(true);
    return v;
}
