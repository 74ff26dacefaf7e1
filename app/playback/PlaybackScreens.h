// The playback screens' makers in the screen registry, installed by the
// application at start-up and by tests that open them by name. Main thread.
#pragma once

// "RemoteViewController": the recordings of the opening's device and channel
// (serial, channel) from the device or the cloud (source 0 or 1); recordings
// of the device without a serial are those of the device in use.
// "RemoteVC": the sports camera's playback, channel 0 of the camera at its
// hotspot address. "DownLoadImageVC": the device pictures of the device in use.
void InstallPlaybackScreens();
