// Every message id a screen sees as an answer (or sends through the
// function API), in one header: each id keeps the one name of the layer that
// owns it, re-exported here. Each header below holds ids (and the plain
// records and constants that go with them) only, no classes.
//
//   account, device-list, info-server and logout requests  AccountMsgIds.h
//   device layer: device requests and their answers
//     (configuration, files, talk, upgrade, pictures, PTZ,
//     play), device notices, registry (device state, LAN
//     search, Wi-Fi set-up), hotspot configuration          sdk/device/DeviceMsgIds.h
//   media layer: players, decoder, sound, snapshots, clip cutter, record-file
//     downloads, pictures to MP4, joiner progress           sdk/media/MediaMsgIds.h
//   media sources (start, stop, close)                      sdk/runtime/XMediaSource.h
//   firmware files                                          sdk/cloud/UpgradeMsgIds.h
//   cloud directory (recording days and segments)           sdk/cloud/NetDirectoryIds.h
//   push client (link, alarms, alarm pictures)              sdk/cloud/MpsRecords.h
//   device-protocol commands of a general device request    sdk/net/DevPtlIds.h
#pragma once

#include "sdk/api/AccountMsgIds.h"
#include "sdk/cloud/MpsRecords.h"
#include "sdk/cloud/NetDirectoryIds.h"
#include "sdk/cloud/UpgradeMsgIds.h"
#include "sdk/device/DeviceMsgIds.h"
#include "sdk/media/MediaMsgIds.h"
#include "sdk/net/DevPtlIds.h"
#include "sdk/runtime/XMediaSource.h"
