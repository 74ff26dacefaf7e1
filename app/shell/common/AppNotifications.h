// Names of the app-wide notifications (compared exactly). None carries a
// user-info dictionary; where a poster sends an NSMessage (GUI::SendMessag)
// it is the notification's object.
#pragma once

namespace AppNotification {

// NSMessage: obj = the SDBDeviceInfo array of a device-list result, param1 =
// the number of records. The records die with the SDK result: observers read
// or copy them during the post only.
inline constexpr const char kNFDevListUpdate[] = "NFDevListUpdate";
// NSMessage: obj = the added device's SDBDeviceInfo (valid during the post
// only), param1 = the SDK result.
inline constexpr const char kNFOnAddDev[] = "NFOnAddDev";
inline constexpr const char kNFOnAddDevWithRefresh[] = "NFOnAddDevWithRefresh";
// The device's serial number (text).
inline constexpr const char kSocketOffLineInfo[] = "SocketOffLineInfo";
// No object from here on.
inline constexpr const char kMyApModelAutoLoginCommand[] = "MyApModelAutoLoginCommand";
inline constexpr const char kCheckAccountType[] = "CheckAccountType";
inline constexpr const char kBEGOMEACTIVE[] = "BEGOMEACTIVE";
inline constexpr const char kAD_FINISHED_NOTY[] = "AD_FINISHED_NOTY";
inline constexpr const char kDeviceDisconnect[] = "DeviceDisconnect";
inline constexpr const char kOrvendalNetDetectNotification[] = "OrvendalNetDetectNotification";
inline constexpr const char kEMSG_SYS_LOGOUT[] = "EMSG_SYS_LOGOUT";
inline constexpr const char kJUMP_TO_SPORT_PLAY_VIEW[] = "JUMP_TO_SPORT_PLAY_VIEW";
inline constexpr const char kMZImageCached[] = "MZImageCached";
inline constexpr const char kBindPhoneSuccess[] = "BindPhoneSuccess";
inline constexpr const char kALLOW_TEMP_PLAY_NOTY[] = "ALLOW_TEMP_PLAY_NOTY";

inline constexpr const char* const kAppWideNames[] = {
    kNFDevListUpdate,
    kNFOnAddDev,
    kNFOnAddDevWithRefresh,
    kSocketOffLineInfo,
    kMyApModelAutoLoginCommand,
    kCheckAccountType,
    kBEGOMEACTIVE,
    kAD_FINISHED_NOTY,
    kDeviceDisconnect,
    kOrvendalNetDetectNotification,
    kEMSG_SYS_LOGOUT,
    kJUMP_TO_SPORT_PLAY_VIEW,
    kMZImageCached,
    kBindPhoneSuccess,
    kALLOW_TEMP_PLAY_NOTY,
};

// Names used only between one screen and its own views or companion
// objects. Reserved: no new notification may take one of them.
inline constexpr const char* const kReservedLocalNames[] = {
    "downloadSuccess",
    "downloadFailed",
    "startloading",
    "downloading",
    "completedownload",
    "SearchPictongzhi",
    "startDownloadFolderImage",
    "startDownloadNormalImage",
    "tongzhi",
    "jiantongzhi",
    "tongzhi11",
    "jiantongzhi11",
    "YDtongzhi",
    "YDjiantongzhi",
    "YDtongzhi11",
    "YDjiantongzhi11",
    "USBtongzhi",
    "USBjiantongzhi",
    "USBtongzhi11",
    "USBjiantongzhi11",
    "createAlbumsuccess",
    "clickonepicture",
    "editchoosephotosuccess",
    "CoverItemNotificatinCenter",
    "CenterViewData",
    "ScrollViewSelectTime",
    "ProgressBarBeginDragging",
    "SelectedTableAction",
    "localVideoPlayBack",
    "puse",
    "play",
    "showBackPlay",
};

}  // namespace AppNotification
