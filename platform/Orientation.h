// The phone's physical orientation and the status bar.
//
// The stand-in has no motion sensor: the orientation is what a test or the
// control endpoint (POST /orientation) sets. While at least one screen asked
// for orientation notices (BeginGeneratingNotifications), every change posts
// kOrientationDidChange (platform/Notifications.h) on the main thread, its
// object the new orientation as an int. The application itself stays a
// portrait application: the status bar's orientation is always portrait,
// and screens that show video full screen turn their views themselves.
// Main thread.
#pragma once

namespace platform {

// Orientation values as the phone reports them.
enum DeviceOrientation : int {
    kOrientationUnknown = 0,
    kOrientationPortrait = 1,
    kOrientationPortraitUpsideDown = 2,
    kOrientationLandscapeLeft = 3,
    kOrientationLandscapeRight = 4,
    kOrientationFaceUp = 5,
    kOrientationFaceDown = 6,
};

struct OrientationState;  // kept by the Platform's UI state

class DeviceOrientationSource {
public:
    static int Current();
    static bool IsValid(int orientation) {
        return orientation >= kOrientationUnknown && orientation <= kOrientationFaceDown;
    }
    // Sets the orientation (invalid values are ignored and answer false);
    // a change posts the notice while notices are wanted.
    static bool Set(int orientation);
    // Nested: notices are posted while the begin calls outnumber the ends.
    static void BeginGeneratingNotifications();
    static void EndGeneratingNotifications();
    static bool GeneratingNotifications();
};

class StatusBar {
public:
    static bool Hidden();
    static void SetHidden(bool hidden);
    // Portrait (1): the application never lets the platform turn it.
    static int Orientation() { return kOrientationPortrait; }
};

}  // namespace platform
