// The firmware-upgrade object's message ids, the upgrade server's results and
// the check states (the object itself: sdk/cloud/DevUpgradeFileV2.h, which
// includes this header; what each message carries is written there). The
// screens see them through sdk/api/KivMsgIds.h.
#pragma once

#include "sdk/device/DeviceMsgIds.h"

// Three of its messages keep the device layer's names:
// 5125 EMSG_DEV_CHECK_UPGRADE (check by the device's own data), 4041
// EMSG_UPGRADE_FILE (the device object asks for its file) and 4039
// EMSG_UPGRADE_AUTO_DOWNLOAD (the registry's auto-download setting).

enum {
    EMSG_UPGRADE_CHECK = 5052,
    EMSG_UPGRADE_START_DOWNLOAD = 5053,
    EMSG_UPGRADE_STOP_DOWNLOAD = 5059,
    EMSG_UPGRADE_TALKER = 4042,
};

// Results of the upgrade server's list service.
enum {
    EE_UPGRADE_ANSWER = -213800,        // 200: the reply carries a firmware
    EE_UPGRADE_NO_FIRMWARE = -213801,   // 204: nothing for this version
    EE_UPGRADE_BAD_REQUEST = -213802,   // 400
    EE_UPGRADE_NOT_FOUND = -213803,     // 404
    EE_UPGRADE_SERVER_ERROR = -213804,  // 500
    EE_UPGRADE_UNAVAILABLE = -213805,   // 503
    EE_UPGRADE_NO_DEVICE = -99990,      // the registry has no record of the device
};

// Check states (p1 of the check answers).
enum { UPGRADE_STATE_NONE = 0, UPGRADE_STATE_ON_SERVER = 2, UPGRADE_STATE_DOWNLOADED = 3 };
