// Client messages read before the SDK's configuration folder is known: the
// readers wait up to 200 ms for it and, without one, get nothing; a waiting
// reader never holds the singleton, so the folder can be set meanwhile and
// ends the wait. (A program of its own: the singleton keeps its folder, and
// the wish for the video, for the life of the process.)
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "sdk/account/ClientMessage.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"
#include "support/TempDir.h"

namespace {

TEST(ClientMessageBeforeTheFolder, ReadersWait200MsAndGetNothingThenTheFolderEndsTheWait) {
    InitXBase(4);
    uint64_t t0 = XClock::NowMs();
    EXPECT_FALSE(CClientMessage::WaitForFolder());
    EXPECT_GE(XClock::NowMs() - t0, 200u);
    EXPECT_STREQ(CClientMessage::Instance()->GetVideoPath(), "");
    EXPECT_STREQ(CClientMessage::Instance()->GetValue("Version", ""), "");

    // A reader waiting on another thread (as the advert refresh does) leaves
    // the singleton free: setting the folder is not held up and ends the wait.
    std::promise<void> waiting;
    auto reader = std::async(std::launch::async, [&] {
        waiting.set_value();
        return CClientMessage::WaitForFolder(60 * 1000);
    });
    waiting.get_future().wait();
    support::TempDir dir;
    t0 = XClock::NowMs();
    CClientMessage::Instance()->SetConfigPath(0, dir.Dir().c_str());
    EXPECT_TRUE(reader.get());
    EXPECT_LT(XClock::NowMs() - t0, 30u * 1000);
    EXPECT_TRUE(CClientMessage::WaitForFolder(0));
}

}  // namespace
