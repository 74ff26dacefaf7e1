// The searched-file record the playback and file screens keep of a
// device's records.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/runtime/XTime.h"

struct RecordInfo {
    int channelNo = 0;
    int fileType = 0;
    std::string fileName;
    int fileSize = 0;
    SDK_SYSTEM_TIME timeBegin{};
    SDK_SYSTEM_TIME timeEnd{};
    int myImgType = 0;
    std::string picPath;
};
