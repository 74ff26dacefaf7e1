// The client-message reads of the function API. Each caller gets its own
// copy of the text (one per thread, kept until that thread's next read), so
// a read from a background queue cannot see the singleton's storage change
// under it.
#include <string>

#include "sdk/account/ClientMessage.h"
#include "sdk/api/KivSDK.h"

namespace {
thread_local std::string t_videoPath;
thread_local std::string t_value;
}  // namespace

const char* KIV_GetClientMsgVideoPath() {
    XLockObject<CClientMessage> cm = CClientMessage::Instance();
    t_videoPath = cm->GetVideoPath();
    return t_videoPath.c_str();
}

const char* KIV_GetClientMsgValue(const char* key, const char* def) {
    XLockObject<CClientMessage> cm = CClientMessage::Instance();
    const char* v = cm->GetValue(key, def);
    t_value = v ? v : "";
    return t_value.c_str();
}
