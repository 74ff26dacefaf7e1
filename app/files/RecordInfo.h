// The records of the remote file screens: one searched device file, one row
// of the record download list with its place in the queue, the queued
// download jobs, the pictures of one day of a sports camera, and one entry
// of a download queue (DownLoadInfo). Plain values without logic of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/files/DownLoadInfo.h"
#include "sdk/api/KivRecords.h"
#include "sdk/runtime/XTime.h"

namespace platform {
class View;
}

// One file found on a device.
struct RecordInfo {
    int channelNo = 0;
    int fileType = 0;
    std::string fileName;
    int fileSize = 0;  // kilobytes, as the device reports it
    SDK_SYSTEM_TIME timeBegin{};
    SDK_SYSTEM_TIME timeEnd{};
    int myImgType = 0;    // picture kind: 0 "[H]", 2 "[A]", 1 "[M]", 3 other
    int capType = 0;      // sports-camera capture kind: 1 "[K]", 2 "[B]", 3 "[L]", 0 other
    std::string picPath;  // the local path once its download has started
    bool ifSelected = false;
};

// The models' own name of a device time (the same eight ints).
using ZV_SYSTEM_TIME = SDK_SYSTEM_TIME;

// One row of the record download list.
struct RecordInfoDownload {
    int64_t channelNo = 0;
    std::string fileName;
    std::string videoType;  // the kind letter text of the name ("H", "M", "A", "R", ...)
    int VType = 0;          // 0 "H", 1 "M", 2 "A", 3 "R"; other letters leave it
    int64_t fileSize = 0;   // kilobytes
    ZV_SYSTEM_TIME timeBegin{};
    ZV_SYSTEM_TIME timeEnd{};
    int state = 0;       // 0 not queued, 1 waiting, 2 downloading, 3 done
    int streemType = 0;  // sports camera: 0 original video, 1 regular video
    int64_t _tag = 0;    // the row that last showed it
};

// A queued download of one whole file. The job refers to its row's record
// itself, so rows that move (a deletion above) keep their jobs.
struct DownLoadListByFile {
    D264_AVI_FILE_DATA info{};
    std::shared_ptr<platform::View> progressView;  // the ring of the row that queued it
    int64_t downLoadTag = 0;                       // the row when it was queued
    std::shared_ptr<RecordInfoDownload> record;
};

// A queued download of a span of time (no screen makes one).
struct DownLoadListByTime {
    D264_AVI_FINDINFO info{};
};

// The pictures of one calendar day of a sports camera.
struct CaptureObject {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;  // upper end of the day's next picture search
    int fileNumber = 0;
    std::string fileTime;  // "%d-%02d-%02d" of the day
    std::vector<std::shared_ptr<RecordInfo>> dataArray;
};
