// Message ids of the device-list requests, which the function API posts to
// the current server object (the local device-list server here, the account
// server in cloud mode); each answer comes back under the request's id. The
// local server answers the legacy info server's account requests with 0.
#pragma once

enum EDevListMsgId : int {
    EMSG_SYS_GET_DEV_LIST = 5000,
    EMSG_SYS_USER_REGISTER = 5001,  // legacy info server: register a user
    EMSG_SYS_CHECK_USER = 5002,     // legacy info server: is the user name taken
    EMSG_SYS_CHANGE_PWD = 5003,     // legacy info server: change the password
    EMSG_SYS_ADD_DEVICE = 5004,
    EMSG_SYS_CHANGEDEVINFO = 5005,
    EMSG_SYS_DELETE_DEV = 5006,
    EMSG_SYS_CHECK_APP_UPDATE = 5007,  // the info server's app-update test (account hooks)
    EMSG_SYS_PSW_RESTORE = 5008,       // legacy info server: set a new password
    EMSG_SYS_LOGOUT = 5047,            // also to the registry, which forgets its devices
};

// To the current server object: set up (the account server reads its
// servers' addresses; the local server has nothing to set up).
enum { EMSG_SERVER_SETUP = 4000 };
