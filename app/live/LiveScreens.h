// The live view's maker in the screen registry ("MonitorViewController"),
// installed by the application at start-up and by tests that open it by
// name. Main thread.
#pragma once

// The opening's serial names the device whose channel the live view shows:
// the current-device record gets that one channel (the opening's channel
// number) in place of the ones it had. An opening without a serial leaves
// the record's channels as they are.
void InstallLiveScreens();
