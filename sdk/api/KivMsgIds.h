// Every message id a screen sees as an answer (or sends through the
// function API), in one header: each id keeps the one name of the layer that
// owns it, re-exported here.
//
//   account, device-list, info-server and logout requests  AccountMsgIds.h
//   device requests and their answers (configuration, files, talk,
//     upgrade, pictures, PTZ, play)                          sdk/device/DeviceReq.h
//   device notices (disconnect, play restarted, upload)     sdk/device/DeviceV2.h
//   registry (device state, LAN search, Wi-Fi set-up)       sdk/device/DataCenter.h
//   hotspot configuration                                   sdk/device/ConfigAPDev.h
//   players (start, buffering, seek by time)                sdk/media/MediaPlayer.h
//   media sources (start, stop, close)                      sdk/runtime/XMediaSource.h
//   decoder (play info, end, pause, recording)              sdk/media/Decoder.h
//   snapshots                                               sdk/media/Draw.h
//   record-file downloads                                   sdk/media/NetFileDownload.h
//   pictures to MP4                                         sdk/media/JPEGToMp4.h
//   joiner progress                                         sdk/media/FormateMp4File.h
//   firmware files                                          sdk/cloud/DevUpgradeFileV2.h
//   cloud directory (recording days and segments)           sdk/cloud/NetDirectoryIds.h
//   push client (link, alarms, alarm pictures)              sdk/cloud/MpsRecords.h
//   device-protocol commands of a general device request    sdk/net/DevPtlIds.h
#pragma once

#include "sdk/api/AccountMsgIds.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/cloud/MpsRecords.h"
#include "sdk/cloud/NetDirectoryIds.h"
#include "sdk/device/ConfigAPDev.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/JPEGToMp4.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/media/NetFileDownload.h"
#include "sdk/net/DevPtlIds.h"
#include "sdk/runtime/XMediaSource.h"
