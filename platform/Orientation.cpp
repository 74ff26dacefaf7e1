/*
 * Keeps the orientation, the count of notice requests and the status bar flag in one
 * OrientationState, which the context's UI state holds and which is made on first use. Set stores
 * a changed orientation and posts it while the count is above zero.
 */
#include "platform/Orientation.h"

#include "platform/Context.h"
#include "platform/Notifications.h"
#include "platform/Views.h"

namespace platform {

struct OrientationState {
    int orientation = kOrientationPortrait;
    int generating = 0;
    bool statusBarHidden = false;
};

namespace {
OrientationState& State() {
    UiState& ui = context::Ui();
    if (!ui.orientation) ui.orientation = std::make_shared<OrientationState>();
    return *ui.orientation;
}
}  // namespace

int DeviceOrientationSource::Current() {
    return State().orientation;
}

bool DeviceOrientationSource::Set(int orientation) {
    if (!IsValid(orientation)) return false;
    OrientationState& s = State();
    if (s.orientation == orientation) return true;
    // Stored before the post, since handlers run inside Post and may ask Current for the new
    // value.
    s.orientation = orientation;
    if (s.generating > 0) NotificationCenter::Default().Post(kOrientationDidChange, orientation);
    return true;
}

void DeviceOrientationSource::BeginGeneratingNotifications() {
    State().generating++;
}

void DeviceOrientationSource::EndGeneratingNotifications() {
    OrientationState& s = State();
    // An end without a begin stays at zero; a negative count would swallow the next begin.
    if (s.generating > 0) s.generating--;
}

bool DeviceOrientationSource::GeneratingNotifications() {
    return State().generating > 0;
}

bool StatusBar::Hidden() {
    return State().statusBarHidden;
}

void StatusBar::SetHidden(bool hidden) {
    State().statusBarHidden = hidden;
}

}  // namespace platform
