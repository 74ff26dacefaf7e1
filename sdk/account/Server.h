// CServer, the account server object of cloud-account mode. Until its
// message handling is built it offers only the account user id, which other
// components read on their own threads.
#pragma once

#include "sdk/account/DevListRequests.h"
#include "sdk/runtime/XMSG.h"

class CServer {
public:
    // A copy of the account user id of the last successful cloud device list
    // ("" before the first), taken under the id's lock.
    static SZString GetUserID() { return AccountUserId(); }
};
