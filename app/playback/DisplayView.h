// The render view of the playback screens: the live view's video view
// (the SDK's drawer presents into it) with three overlays the screens switch
// on and off: a placeholder picture, a busy spinner and a reconnect label.
// Main thread (the drawing as in OpenGLView).
#pragma once

#include <memory>
#include <string>

#include "app/channel/OpenGLView.h"
#include "app/files/ThumbnailInfo.h"

class DisplayView : public OpenGLView {
public:
    // Builds the view and its overlays; the reconnect label shows, the
    // placeholder is hidden.
    static std::shared_ptr<DisplayView> initWithFrame(platform::Rect frame);
    static std::shared_ptr<DisplayView> init() { return initWithFrame({}); }
    // The backing layer the SDK draws into.
    static const char* layerClass() { return "CAEAGLLayer"; }

    const char* Kind() const override { return "VideoView"; }

    // The overlays, for the screens to switch: the placeholder picture,
    // the busy spinner and the reconnect label.
    const std::shared_ptr<platform::ImageView>& Placeholder() const { return image_View; }
    const std::shared_ptr<platform::ActivityIndicator>& Spinner() const { return activityView; }
    const std::shared_ptr<platform::Label>& ReconnectLabel() const { return label_Disconnected; }

    DisplayView() = default;  // use initWithFrame

private:
    std::shared_ptr<platform::ImageView> image_View;
    std::shared_ptr<platform::ActivityIndicator> activityView;
    std::shared_ptr<platform::Label> label_Disconnected;
};
