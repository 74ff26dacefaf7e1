// Where a playback screen's recordings come from, as its opener hands them
// over: a device's channel, or a media name in cloud storage.
#pragma once

#include <string>

struct PlaybackSource {
    std::string devID;  // the device (device recordings)
    int channelNum = 0;
    int playModel = 0;      // 0 device recordings, otherwise cloud recordings
    std::string mediaName;  // the cloud's name for the device (cloud recordings)
    int mediaType = 0;      // the screens play stream 2 whatever is given
};
