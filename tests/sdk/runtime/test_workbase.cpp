/*
 * Runs work objects through their life: start by handle, job on its own thread, result delivery,
 * stop and destruction. CTestWork reports its progress through a shared SState, and the tests
 * steer it by setting finish, stopping it or destroying it. Results are looked for in two places,
 * the owner object and the UI sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XWorkBase.h"
#include "support/Recorder.h"

namespace {

// Shared between a test and its work object (outlives the object).
struct SState {
    std::mutex mutex;
    std::condition_variable cond;
    bool started = false, finish = false, done = false, destroyed = false;
    std::thread::id jobThread;

    // Takes a pointer to member so that one setter serves every flag. Changing the flag under the
    // mutex keeps a waiter from missing it between its check and its sleep.
    void Set(bool SState::*flag) {
        std::lock_guard<std::mutex> g(mutex);
        this->*flag = true;
        cond.notify_all();
    }
    // The predicate runs with the mutex held, so it may read the flags directly but must not call
    // Set, which would lock again. After 10 s the result is false, so a stuck job fails the test
    // and does not hang it.
    bool Wait(const std::function<bool()>& pred) {
        std::unique_lock<std::mutex> lk(mutex);
        return cond.wait_for(lk, std::chrono::seconds(10), pred);
    }
};

class CTestWork : public XWorkBase {
public:
    CTestWork(int hWnd, int hUser, XMSG* pResult, int bAuto, std::shared_ptr<SState> s)
        : XWorkBase(hWnd, hUser, pResult, bAuto), m_s(std::move(s)) {}
    ~CTestWork() override {
        // Has to happen here and not be left to the base destructor: the running job uses m_s,
        // which is gone by the time the base is destroyed.
        StopWork();
        m_s->Set(&SState::destroyed);
    }
    int DoWork() override {
        {
            std::lock_guard<std::mutex> g(m_s->mutex);
            m_s->jobThread = std::this_thread::get_id();
            m_s->started = true;
            m_s->cond.notify_all();
        }
        // A job watches the working flag, which carries no notification.
        std::unique_lock<std::mutex> lk(m_s->mutex);
        while (!m_s->finish && IsWorking()) m_s->cond.wait_for(lk, std::chrono::milliseconds(1));
        // Set below locks the same non-recursive mutex, so holding it would deadlock.
        lk.unlock();
        if (m_pResultMsg) m_pResultMsg->param1 = 42;
        SendResult();
        // Comes after SendResult, so whoever sees done knows that the send call has returned.
        m_s->Set(&SState::done);
        return 0;
    }

private:
    std::shared_ptr<SState> m_s;
};

// The work objects' owner: records what it handles and keeps no children.
class COwner : public support::CRecorder {
public:
    int OnMsg(XMSG* pMsg) override {
        Add(support::SGot::Of(pMsg));
        return 0;
    }
};

class WorkBaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        s_ = std::make_shared<SState>();
        // Never deleted directly: TearDown ends it through its handle.
        owner_ = new COwner();
        hOwner_ = owner_->GetHandle();
    }
    void TearDown() override { DestroyObj(hOwner_); }
    bool OwnerGot(int id, int param1) {
        for (const support::SGot& m : owner_->Got())
            if (m.id == id && m.param1 == param1) return true;
        return false;
    }
    std::shared_ptr<SState> s_;
    support::ResultSink sink_;  // the UI receiver
    COwner* owner_ = nullptr;
    int hOwner_ = 0;
};

TEST_F(WorkBaseTest, JobRunsOnItsOwnThreadAndDeliversTheResult) {
    int h = (new CTestWork(77, hOwner_, new XMSG(-1, 8001), 0, s_))->GetHandle();
    ASSERT_EQ(StartWorkObj(h, nullptr), 0);
    ASSERT_TRUE(s_->Wait([&] { return s_->started; }));
    // Readable without the lock: the job wrote it before started, under the mutex that Wait has
    // since taken.
    EXPECT_NE(s_->jobThread, std::this_thread::get_id());
    s_->Set(&SState::finish);
    // The owner and the sink are separate receivers, so the test waits for both.
    ASSERT_TRUE(support::WaitUntil([&] { return OwnerGot(8001, 42) && sink_.Size() > 0; }));
    EXPECT_EQ(std::make_pair(sink_.Got()[0].hWnd, sink_.Got()[0].id), std::make_pair(77, 8001));

    // Stopping a job that already ended returns at once; the handle variable is cleared.
    int hStop = h;
    EXPECT_EQ(StopWorkObj(&hStop, nullptr), 0);
    EXPECT_EQ(hStop, 0);
    DestroyObj(h);
    EXPECT_TRUE(s_->destroyed);
}

TEST_F(WorkBaseTest, StopEndsARunningJob) {
    // finish is never set in this test, so the job can end only when IsWorking turns false.
    int h = (new CTestWork(-1, hOwner_, nullptr, 0, s_))->GetHandle();
    XMSG* start = new XMSG(-1, 5);
    // A second reference keeps the message readable after StartWorkObj has been given it; the
    // Release below drops it.
    start->AddRef();
    ASSERT_EQ(StartWorkObj(h, start), 0);
    // The caller's id 5 has been replaced by the start id.
    EXPECT_EQ(start->id, EMSG_WORK_START);
    ASSERT_TRUE(s_->Wait([&] { return s_->started; }));
    start->Release();
    int hStop = h;
    ASSERT_EQ(StopWorkObj(&hStop, nullptr), 0);
    EXPECT_EQ(hStop, 0);
    EXPECT_TRUE(s_->Wait([&] { return s_->done; }));
    DestroyObj(h);
    EXPECT_EQ(sink_.Size(), 0u);
}

TEST_F(WorkBaseTest, DestroyWhileWorkingWaitsForTheJob) {
    int h = (new CTestWork(-1, 0, nullptr, 0, s_))->GetHandle();
    ASSERT_EQ(StartWorkObj(h, nullptr), 0);
    ASSERT_TRUE(s_->Wait([&] { return s_->started; }));
    // Must not return before the job and the destructor are through, as both flags are checked
    // right after it without waiting.
    DestroyObj(h);
    EXPECT_TRUE(s_->done);
    EXPECT_TRUE(s_->destroyed);
}

TEST_F(WorkBaseTest, AutoDestroyEndsTheObjectAfterTheJob) {
    // The 1 asks for automatic destruction, so this test has no DestroyObj for h.
    int h = (new CTestWork(-1, hOwner_, new XMSG(-1, 8002), 1, s_))->GetHandle();
    ASSERT_EQ(StartWorkObj(h, nullptr), 0);
    s_->Set(&SState::finish);
    ASSERT_TRUE(s_->Wait([&] { return s_->destroyed; }));
    EXPECT_EQ(IsObjValid(h), 0);
    // The result still reaches the owner although the object that sent it is gone.
    EXPECT_TRUE(support::WaitUntil([&] { return OwnerGot(8002, 42); }));
}

TEST_F(WorkBaseTest, StopToADeadHandleStillClearsTheVariable) {
    int h = 0x7fff0123;
    EXPECT_EQ(StopWorkObj(&h, nullptr), -1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(StartWorkObj(0x7fff0123, nullptr), -1);
}

}  // namespace
