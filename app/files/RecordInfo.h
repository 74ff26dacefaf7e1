// The records of the remote file screens: one searched device file, and one
// entry of a picture download queue.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/runtime/XTime.h"

// One file found on a device.
struct RecordInfo {
    int channelNo = 0;
    int fileType = 0;
    std::string fileName;
    int fileSize = 0;
    SDK_SYSTEM_TIME timeBegin{};
    SDK_SYSTEM_TIME timeEnd{};
    int myImgType = 0;    // picture kind: 0 "[H]", 2 "[A]", 1 "[M]", 3 other
    std::string picPath;  // the local path once its download has started
};

// One entry of a picture download queue.
struct DownLoadInfo {
    int path = 0;             // row of the picture in the list shown when it was tapped
    bool isDownload = false;  // its download has been started
    int64_t handle = 0;       // the download's handle while it runs
};
