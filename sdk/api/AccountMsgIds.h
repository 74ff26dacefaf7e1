// Message ids of the account requests that the function API posts to the
// current server object; each answer comes back under the same id. The
// account server owns them, the device-list ones (5000-5008) and the logout
// (5047) are the device layer's; all published in sdk/api/KivMsgIds.h.
#pragma once

#include "sdk/account/AccountMsgIds.h"
