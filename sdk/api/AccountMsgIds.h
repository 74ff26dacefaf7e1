// Message ids of the account requests that the function API posts to the
// current server object; each answer comes back under the same id. The
// device-list ones (5000, 5004-5006) are in sdk/device/LocServer.h.
#pragma once

enum {
    EMSG_SYS_SEND_PHONE_CODE = 5010,
    EMSG_SYS_REGISTER_BY_PHONE = 5011,
    EMSG_SYS_GET_DEV_INFO_BY_USER_ZV = 5012,
    EMSG_SYS_EDIT_PWD_ZV = 5013,
    EMSG_SYS_FORGET_PWD_ZV = 5014,
    EMSG_SYS_REST_PWD_CHECK_ZV = 5015,
    EMSG_SYS_RESET_PWD_ZV = 5016,
    EMSG_SYS_GET_PUBLIC_DEV_LIST = 5017,
    EMSG_SYS_GET_SHARE_DEV_LIST = 5018,
    EMSG_SYS_NO_VALIDATED_REGISTER = 5048,
    EMSG_SYS_GET_USER_INFO = 5049,
    EMSG_SYS_SEND_BINDING_PHONE_CODE = 5050,
    EMSG_SYS_BINDING_PHONE = 5051,
    EMSG_SYS_SEND_BINDING_EMAIL_CODE = 5054,
    EMSG_SYS_BINDING_EMAIL = 5055,
};
