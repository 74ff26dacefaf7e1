// Client messages read before the SDK's configuration folder is known: the
// readers wait 200 ms and get nothing. (A program of its own: the singleton
// keeps its folder, and the wish for the video, for the life of the process.)
#include <gtest/gtest.h>

#include <string>

#include "sdk/account/ClientMessage.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"

namespace {

TEST(ClientMessageBeforeTheFolder, ReadersWait200MsAndGetNothing) {
    InitXBase(4);
    uint64_t t0 = XClock::NowMs();
    EXPECT_STREQ(CClientMessage::Instance()->GetVideoPath(), "");
    EXPECT_GE(XClock::NowMs() - t0, 200u);
    t0 = XClock::NowMs();
    EXPECT_STREQ(CClientMessage::Instance()->GetValue("Version", ""), "");
    EXPECT_GE(XClock::NowMs() - t0, 200u);
}

}  // namespace
