// One entry of a download queue: which row of a file list is downloaded,
// with which download handle, and whether the download runs. The record day
// list, the device picture screen and the picture search service keep their
// queues of these. A plain value without logic of its own.
#pragma once

#include <cstdint>

struct DownLoadInfo {
    int path = 0;             // row of the file in the owner's list (not a file path)
    bool isDownload = false;  // the download runs; cleared when it fails
    int64_t handle = 0;       // the download's handle, 0 before it starts
};
