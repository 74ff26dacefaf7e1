// Message ids of the account server object's requests: the legacy info
// server's, the account web server's, the square's and the product check.
// Each answer comes back under the request's id. The device-list ids, the
// info server's account ids (5000-5008) and the logout (5047) belong to the
// device layer, whose local server answers them too, and are re-exported
// here; the upgrade ids (5052, 5053, 5059) belong to the upgrade object
// (sdk/cloud/DevUpgradeFileV2.h).
#pragma once

#include "sdk/account/http/HttpMsgIds.h"
#include "sdk/device/DevListMsgIds.h"

// To the push client (sdk/cloud/MpsRecords.h): forget a device's link; the
// account server sends it for a device the account deleted.
enum { EMSG_MC_UnlinkDev = 6001 };

enum EAccountMsgId : int {
    // ---- account web server ----
    EMSG_SYS_SEND_PHONE_CODE = 5010,
    EMSG_SYS_REGISTER_BY_PHONE = 5011,
    EMSG_SYS_GET_DEV_INFO_BY_USER_ZV = 5012,  // web login
    EMSG_SYS_EDIT_PWD_ZV = 5013,
    EMSG_SYS_FORGET_PWD_ZV = 5014,
    EMSG_SYS_REST_PWD_CHECK_ZV = 5015,
    EMSG_SYS_RESET_PWD_ZV = 5016,
    EMSG_SYS_CHECK_PWD_STRENGTH = 5039,
    EMSG_SYS_SEND_EMAIL_CODE = 5041,
    EMSG_SYS_REGISTE_BY_EMAIL = 5042,
    EMSG_SYS_SEND_EMAIL_FOR_CODE = 5043,
    EMSG_SYS_CHECK_CODE_FOR_EMAIL = 5044,
    EMSG_SYS_PSW_CHANGE_BY_EMAIL = 5045,
    EMSG_SYS_HAS_USERNAME = 5046,
    EMSG_SYS_NO_VALIDATED_REGISTER = 5048,
    EMSG_SYS_GET_USER_INFO = 5049,
    EMSG_SYS_SEND_BINDING_PHONE_CODE = 5050,
    EMSG_SYS_BINDING_PHONE = 5051,
    EMSG_SYS_SEND_BINDING_EMAIL_CODE = 5054,
    EMSG_SYS_BINDING_EMAIL = 5055,
    EMSG_SYS_REGISTER_BY_PHONE_EXTEND = 5056,
    EMSG_SYS_REGISTE_BY_EMAIL_EXTEND = 5057,
    EMSG_SYS_NO_VALIDATED_REGISTER_EXTEND = 5058,

    // ---- device-list server ----
    EMSG_SYS_GETPWBYEMAIL = 5038,
    EMSG_SYS_GET_SN_LIST = 5061,  // serials of the account's devices (the push client asks)

    // ---- square server ----
    EMSG_SYS_GET_PUBLIC_DEV_LIST = 5017,
    EMSG_SYS_GET_SHARE_DEV_LIST = 5018,
    EMSG_SYS_PUBLIC_DEV = 5019,
    EMSG_SYS_SHARE_DEV_VIDEO = 5020,
    EMSG_SYS_CANCEL_DEV_PUBLIC = 5021,
    EMSG_SYS_CANCEL_SHARE_DEV_VIDEO = 5022,
    EMSG_SYS_SEND_COMMENT = 5024,
    EMSG_SYS_GET_COMMENT_LIST = 5025,
    EMSG_SYS_GET_DEV_INFO_FOR_PLAY = 5026,
    EMSG_SYS_GET_USER_PHOTOS_LIST = 5028,
    EMSG_SYS_CREATE_USER_PHOTOS = 5029,
    // 5030 EMSG_SYS_UPLOAD_PHOTO: sdk/account/http/HttpMsgIds.h
    EMSG_SYS_EDIT_PHOTO_INFO = 5031,
    EMSG_SYS_GET_SHORT_VIDEO_LIST = 5032,
    EMSG_SYS_EDIT_SHORT_VIDEO_INFO = 5033,
    EMSG_SYS_GET_PHOTO_LIST = 5034,
    EMSG_SYS_DELETE_SHORT_VIDEO = 5035,
    EMSG_SYS_DELETE_PHOTO = 5036,
    EMSG_SYS_DELETE_PHOTOS = 5037,
    EMSG_SYS_EDIT_USER_PHOTOS = 8500,

    // ---- product check ----
    EMSG_SYS_CHECK_DEVICE_REAL = 5040,
};
