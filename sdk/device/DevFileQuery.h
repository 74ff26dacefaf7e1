// The "OPFileQuery" requests of the device file searches and the parser of
// one item of their answers. Stateless, safe from any thread.
#pragma once

#include <cjson/cJSON.h>

#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/XMSG.h"

// The "OPFileQuery" request of a file search; returns out.c_str().
const char* BuildFileQueryJson(SZString& out, const D264_AVI_FINDINFO* find);
// The "OPFileQuery" request of a file search by time; returns out.c_str().
const char* BuildFileQueryByTimeJson(SZString& out, const SDK_SearchByTime* find);
// Fills |out| from one item of an "OPFileQuery" answer; 1, or 0 for a null
// argument. The file name is always NUL-terminated (cut to 107 characters).
int ParseFileQueryItem(const cJSON* item, D264_AVI_FILE_DATA* out);
