/*
 * Maps the start codes to language keys through one switch; the two unstable-connection codes
 * share a key.
 */
#include "app/channel/LiveStartErrors.h"

#include "app/shell/common/GUI.h"

const char* LiveStartErrorKey(int code) {
    using namespace LiveStartCodes;
    switch (code) {
        case kNotConnected:
            return TS_KEY("not_connected");
        case kNoPower:
            return TS_KEY("Have no legal power");
        case kNatMost:
            return TS_KEY("Nat_most");
        case kPlayFailed:
            return TS_KEY("play video failed");
        case kUnstable:
        case kUnstable2:
            return TS_KEY("Equipment connection is not stable");
        case kTimeout:
            return TS_KEY("Timeout");
        case kOpenFlow:
            return TS_KEY("try_again_after_opening_flow");
        // kPasswordNotValid also ends here: the null makes LiveSession::ShowStartError return
        // false, which lets the session ask for the password instead.
        default:
            return nullptr;
    }
}
