// Main loop, delayed items, timers, background loops, the global queue,
// the manual clock and the notification centre.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Notifications.h"
#include "platform/Views.h"
#include "tests/platform/PlatformFixture.h"

using namespace platform;
using platform_test::PlatformTest;

namespace {

// Records events from any thread.
struct Log {
    // Guards items, which background blocks and the test's own thread both use.
    std::mutex m;
    std::vector<std::string> items;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        items.push_back(s);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // adding.
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> g(m);
        return items;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

class RunLoopTest : public PlatformTest {};

TEST_F(RunLoopTest, FifoItemPostedWhileAnotherRunsGoesToTheTail) {
    Log log;
    RunLoop& main = RunLoop::Main();
    main.Post([&] {
        log.Add("a");
        // Posted while the first item runs, when "b" is already waiting, so "c" goes in behind it.
        main.Post([&] { log.Add("c"); });
    });
    main.Post([&] { log.Add("b"); });
    EXPECT_TRUE(log.Get().empty());  // nothing runs before the loop turns
    Clock().RunUntilIdle();
    EXPECT_EQ(log.Get(), (Strings{"a", "b", "c"}));
}

TEST_F(RunLoopTest, DelayedItemsAndTimersRunInDueThenInsertionOrder) {
    Log log;
    RunLoop& main = RunLoop::Main();
    main.PostDelayed(100, [&] { log.Add("x1"); });
    main.PostDelayed(50, [&] { log.Add("y"); });
    main.PostDelayed(100, [&] { log.Add("x2"); });
    // Timers share one order with delayed items: due at 100 like "x1" and "x2" but added after
    // them, it fires third.
    auto t = Timer::Schedule(100, false, [&](Timer&) { log.Add("t"); });
    main.PostDelayed(0, [&] { log.Add("now"); });
    Clock().Advance(49);
    EXPECT_EQ(log.Get(), (Strings{"now"}));
    Clock().Advance(1);
    EXPECT_EQ(log.Get(), (Strings{"now", "y"}));
    Clock().Advance(50);
    EXPECT_EQ(log.Get(), (Strings{"now", "y", "x1", "x2", "t"}));
    EXPECT_FALSE(t->IsValid());  // a one-shot timer is done once fired
    EXPECT_EQ(main.TimerCount(), 0u);
}

TEST_F(RunLoopTest, PerformOnMainIsADirectCallOnTheMainThreadAndWaitsElsewhere) {
    bool ran = false;
    // The second argument asks to wait for the block. On the main thread a queued block could
    // never run while its poster waits, so it is called directly.
    PerformOnMain([&] { ran = true; }, true);
    EXPECT_TRUE(ran);  // no loop turn needed

    std::atomic<bool> done{false};
    std::thread::id where;
    std::thread other([&] {
        PerformOnMain([&] { where = std::this_thread::get_id(); }, true);
        done = true;
    });
    // The main loop has to turn here before the join. The other thread is waiting for its block to
    // run on this thread, so joining first would leave both waiting for ever.
    ASSERT_TRUE(Clock().RunUntil([&] { return done.load(); }));
    other.join();
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(RunLoopTest, RepeatingTimerFiresEachIntervalUntilInvalidated) {
    int ticks = 0;
    auto t = Timer::Schedule(1000, true, [&](Timer&) { ticks++; });
    t->Fire();  // once at once; the schedule stays
    EXPECT_EQ(ticks, 1);
    Clock().Advance(999);
    EXPECT_EQ(ticks, 1);
    Clock().Advance(1);
    EXPECT_EQ(ticks, 2);
    // Due at 2000, 3000 and 4000 ms, three more ticks. The early Fire counted one but did not
    // shift the schedule.
    Clock().Advance(3000);
    EXPECT_EQ(ticks, 5);
    t->Invalidate();
    Clock().Advance(5000);
    EXPECT_EQ(ticks, 5);
    t->Fire();  // an invalid timer does nothing
    EXPECT_EQ(ticks, 5);

    int left = 3;
    auto countdown = Timer::Schedule(1000, true, [&](Timer& self) {
        // A handler may end its own timer. It does so on the third tick; were it to go on, the
        // count would be below zero after ten seconds.
        if (--left == 0) self.Invalidate();
    });
    Clock().Advance(10000);
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(countdown->IsValid());
    EXPECT_EQ(RunLoop::Main().TimerCount(), 0u);
}

TEST_F(RunLoopTest, BackgroundLoopRunsItsTimersOnItsThreadAndEndsWithoutTimers) {
    Log log;
    std::shared_ptr<Timer> watcher;
    std::atomic<bool> ended{false};
    std::thread::id loopThread;
    std::mutex m;
    Global().Async([&] {
        {
            std::lock_guard<std::mutex> g(m);
            loopThread = std::this_thread::get_id();
            // A timer belongs to the loop of the thread that schedules it, so this has to happen
            // inside the block and before Run, which returns at once from a loop without timers.
            watcher = Timer::Schedule(10000, true, [&](Timer&) { log.Add("check"); });
        }
        RunLoop::Current().Run();
        ended = true;
    });
    // Idle means the block has reached its loop, so the watcher is set and its interval counts
    // from the present time before the clock moves.
    Clock().RunUntilIdle();  // the block is parked in its loop
    EXPECT_TRUE(log.Get().empty());
    Clock().Advance(10000);
    EXPECT_EQ(log.Get(), (Strings{"check"}));
    Clock().Advance(20000);
    EXPECT_EQ(log.Get().size(), 3u);
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_NE(loopThread, std::this_thread::get_id());
    }
    EXPECT_FALSE(ended);
    // Removing the last timer from another thread also has to wake the parked loop, so that Run
    // can return and the block can finish.
    watcher->Invalidate();  // from the main thread
    ASSERT_TRUE(Clock().RunUntil([&] { return ended.load(); }));

    // A one-shot timer: the loop ends after it fired.
    std::atomic<bool> ended2{false};
    Global().Async([&] {
        // The returned handle is dropped, yet the timer still fires: the loop keeps it until then.
        Timer::Schedule(500, false, [&](Timer&) { log.Add("once"); });
        RunLoop::Current().Run();
        ended2 = true;
    });
    Clock().Advance(500);
    EXPECT_TRUE(ended2);
    EXPECT_EQ(log.Get().back(), "once");
}

TEST_F(RunLoopTest, GlobalQueueRunsBlocksInOrderAndAParkedLoopFreesItsPlace) {
    Log log;
    // This block stays inside Run for a minute of clock time. The two blocks after it still run at
    // once, so a parked loop does not hold up the queue.
    Global().Async([&] {
        Timer::Schedule(60000, false, [&](Timer&) { log.Add("late"); });
        RunLoop::Current().Run();
    });
    Global().Async([&] { log.Add("one"); });
    Global().Async([&] { log.Add("two"); });
    Clock().RunUntilIdle();
    EXPECT_EQ(log.Get(), (Strings{"one", "two"}));
    Clock().Advance(60000);
    EXPECT_EQ(log.Get(), (Strings{"one", "two", "late"}));
}

TEST_F(RunLoopTest, BlockMainMovesTimeWhileTheMainLoopWaits) {
    Log log;
    const int64_t start = NowMs();
    const int64_t wallStart = WallMs();
    RunLoop::Main().PostDelayed(1000, [&] { log.Add("main"); });
    std::atomic<bool> parked{false};
    Global().Async([&] {
        Timer::Schedule(2000, false, [&](Timer&) { log.Add("background"); });
        parked = true;
        RunLoop::Current().Run();
    });
    // Lets the background block schedule its timer before time moves, so that it is due at 2000 ms
    // and falls within the blocked span.
    Clock().RunUntilIdle();
    ASSERT_TRUE(parked);
    // Moves both clocks by 4000 ms without turning the main loop. The background timer due at 2000
    // fires, while the main item due earlier, at 1000, stays queued until the loop next turns.
    BlockMain(4000);
    EXPECT_EQ(NowMs() - start, 4000);
    EXPECT_EQ(WallMs() - wallStart, 4000);
    EXPECT_EQ(log.Get(), (Strings{"background"}));  // the main item waited
    Clock().RunUntilIdle();
    EXPECT_EQ(log.Get(), (Strings{"background", "main"}));
}

TEST_F(RunLoopTest, AnimationAppliesAtOnceAndCompletesAfterItsDuration) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    bool done = false;
    View::Animate(
        0.3, [&] { v->SetAlpha(0); }, [&](bool finished) { done = finished; });
    // The new value is in place as soon as Animate returns; only the completion waits for the 0.3
    // s.
    EXPECT_EQ(v->Alpha(), 0);
    Clock().Advance(299);
    EXPECT_FALSE(done);
    Clock().Advance(1);
    EXPECT_TRUE(done);
}

TEST_F(RunLoopTest, NotificationsAreSynchronousInOrderAndRemovableByOwner) {
    NotificationCenter& nc = NotificationCenter::Default();
    Log log;
    int a = 0, b = 0;
    nc.AddObserver(&a, "N",
                   [&](const Notification& n) { log.Add("a:" + std::any_cast<std::string>(n.object)); });
    nc.AddObserver(&b, "N", [&](const Notification&) { log.Add("b"); });
    nc.AddObserver(&b, "Other", [&](const Notification&) { log.Add("other"); });
    // The object is a std::string and not a literal, because the first observer casts to exactly
    // that type and a const char* would throw.
    nc.Post("N", std::string("x"));
    EXPECT_EQ(log.Get(), (Strings{"a:x", "b"}));  // before Post returned

    std::thread::id where;
    nc.AddObserver(&where, "T", [&](const Notification&) { where = std::this_thread::get_id(); });
    std::thread t([&] { nc.Post("T"); });
    t.join();
    EXPECT_NE(where, std::this_thread::get_id());  // on the posting thread

    // One call drops both of this owner's registrations, for "N" and for "Other", so the two posts
    // below add only "a:y".
    nc.RemoveObserver(&b);
    nc.Post("N", std::string("y"));
    nc.Post("Other");
    EXPECT_EQ(log.Get(), (Strings{"a:x", "b", "a:y"}));

    // An observer removed by an earlier handler of the same post is not called.
    int c = 0, d = 0;
    nc.AddObserver(&c, "R", [&](const Notification&) { nc.RemoveObserver(&d); });
    nc.AddObserver(&d, "R", [&](const Notification&) { log.Add("d"); });
    nc.Post("R");
    // The last entry is still the one from before the post, so "d" was never added.
    EXPECT_EQ(log.Get().back(), "a:y");
}

// A thread that outlives the Platform (an SDK or decoder thread) posts to the
// main loop while the Platform ends: each post either goes in before the end
// or is refused, never reaches a loop being taken down, and nothing posted is
// kept alive after.
TEST_F(RunLoopTest, PostsFromAnotherThreadAreRefusedOnceThePlatformEnds) {
    // Each posted block holds a copy of this pointer, so its use count shows whether any block is
    // still alive.
    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    EXPECT_TRUE(RunLoop::PostToMainIfUp([token, &ran] { ran = true; }));
    Clock().RunUntilIdle();
    EXPECT_TRUE(ran);
    std::atomic<int> posted{0};
    std::thread poster([&] {
        while (RunLoop::PostToMainIfUp([token] {})) posted++;
    });
    while (posted.load() < 10) std::this_thread::yield();
    // Ends the Platform while the other thread is still posting. The first refusal ends that
    // thread's loop, which is what lets the join return.
    platform_.reset();
    poster.join();
    EXPECT_FALSE(RunLoop::PostToMainIfUp([token] {}));
    // Only the local pointer is left, so blocks that were queued but never ran have been destroyed
    // too. The count can be relied on only after the join, when no other thread is making copies.
    EXPECT_EQ(token.use_count(), 1);
}
