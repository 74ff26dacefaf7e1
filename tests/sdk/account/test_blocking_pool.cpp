/*
 * Blocks one handler per thread of the blocking pool on a condition variable, then checks that an
 * object made without that driver still gets its message, before the handlers are released and the
 * objects destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XObjTable.h"
#include "support/Recorder.h"
#include "support/Wait.h"

namespace {

// Objects whose handlers wait (as on a slow server) fill every worker of the
// blocking pool; the SDK's shared workers still run other objects.
TEST(BlockingPool, WaitingHandlersLeaveTheSharedWorkersFree) {
    InitXBase(5);
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> waiting{0};
    std::vector<int> blocked;
    for (int i = 0; i < kBlockingPoolThreads; ++i) {
        auto* r = new support::CRecorder(GetBlockingDriver());
        // Captures the test's locals by reference, so no handler may still be waiting when the
        // test returns.
        r->m_hook = [&](XMSG*) {
            ++waiting;
            support::Signal::Get().Notify();
            std::unique_lock<std::mutex> lk(mu);
            cv.wait(lk, [&] { return release; });
        };
        blocked.push_back(r->GetHandle());
        PostMsg(r->GetHandle(), new XMSG(-1, 1));
    }
    // Without this wait the shared object could run while pool threads were still free, which
    // would prove nothing.
    ASSERT_TRUE(support::WaitUntil([&] { return waiting.load() == kBlockingPoolThreads; }));

    auto* shared = new support::CRecorder;
    PostMsg(shared->GetHandle(), new XMSG(-1, 2));
    EXPECT_TRUE(shared->WaitId(2));

    {
        std::lock_guard<std::mutex> g(mu);
        release = true;
    }
    cv.notify_all();
    for (int h : blocked) DestroyObj(h);
    DestroyObj(shared->GetHandle());
}

}  // namespace
