// One entry of a record thumbnail strip: a device record with the picture
// name of its thumbnail and its start. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/files/RecordInfo.h"
#include "platform/Image.h"

struct ThumbnailInfo {
    std::string picName;                         // the device's file name, also the thumbnail's name
    int startTime = 0;                           // seconds since the local midnight of the record's day
    std::shared_ptr<platform::Image> thumbnail;  // null until fetched
    std::shared_ptr<RecordInfo> recordInfo;
};

// The entries of a strip, in the order the owner gives them.
using ThumbnailList = std::vector<std::shared_ptr<ThumbnailInfo>>;
