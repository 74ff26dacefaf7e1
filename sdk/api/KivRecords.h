// The records and the one interface of lower layers that the screens fill
// in, read or implement, re-exported for them:
//
//   device records (device list, files, times, search results)  sdk/device/DeviceRecords.h
//   push client requests (start, alarm search, alarm picture)   sdk/cloud/MpsRecords.h
//   cloud directory answers (recording days, day segments)      sdk/cloud/NetDirectoryIds.h
//   the video view a player draws into                           sdk/media/VideoView.h
#pragma once

#include "sdk/cloud/MpsRecords.h"
#include "sdk/cloud/NetDirectoryIds.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/media/VideoView.h"
