/*
 * Tests the log by registering a recorder object as its client and reading back the messages it
 * receives, with stdout captured where printing matters. Lines reach the recorder asynchronously,
 * so the tests call Drain before they look at them. The call watch tests also speed up the SDK
 * clock to reach a 15 s time-out quickly. Client handle, flags and clock speed are global, so
 * TearDown resets them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "support/Recorder.h"

namespace {

// Matches the whole text, so callers include the line's newline.
bool Has(const std::vector<support::SGot>& msgs, int id, const std::string& text) {
    for (const support::SGot& m : msgs)
        if (m.id == id && m.text == text) return true;
    return false;
}

class XLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        rec_ = new support::CRecorder();
        hRec_ = rec_->GetHandle();
        SetLogClientHandle(hRec_);
        SetLogFlags(XLOG_FLAG_PRINT);
    }
    void TearDown() override {
        // The client is cleared before the recorder is destroyed, so that no later line is sent to
        // a dead handle.
        SetLogClientHandle(0);
        SetLogFlags(XLOG_FLAG_PRINT);
        XClock::SetSpeed(1);
        DestroyObj(hRec_);
    }
    // Waits (at most 10 s real time) until |pred| holds for the messages so far.
    bool WaitMsgs(const std::function<bool(const std::vector<support::SGot>&)>& pred) {
        return rec_->WaitAll(pred, 10000);
    }
    // Logs a sentinel line and waits until the recorder has it, so that every
    // line logged before has arrived too.
    std::vector<support::SGot> Drain() {
        // The number makes each sentinel unique. The recorder keeps old messages, so a repeated
        // text would be found at once and Drain would return too early.
        std::string sentinel = "sentinel " + std::to_string(++drains_) + "\n";
        XLog(XLOG_TRACE, 0, "SDK_LOG", "%s", sentinel.c_str());
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(
            WaitMsgs([&](const std::vector<support::SGot>& m) { return Has(m, XLOG_MSG_LINE, sentinel); }));
        return rec_->Got();
    }
    support::CRecorder* rec_ = nullptr;
    int hRec_ = 0;
    int drains_ = 0;
};

TEST_F(XLogTest, LevelsAndFlags) {
    // Printing and forwarding are decided separately. Level 2 goes nowhere, levels 3 to 6 are
    // printed if the print flag is set, and level 7 is only forwarded. Forwarding from level 3 up
    // does not depend on the flags.
    struct Case {
        int level, flags;
        bool printed, forwarded;
    } cases[] = {
        {2, XLOG_FLAG_PRINT, false, false}, {3, XLOG_FLAG_PRINT, true, true},
        {4, XLOG_FLAG_PRINT, true, true},   {6, XLOG_FLAG_PRINT, true, true},
        {7, XLOG_FLAG_PRINT, false, true},  {3, 0, false, true},
        {6, XLOG_FLAG_FILE, false, true},
    };
    for (const Case& c : cases) {
        SetLogFlags(c.flags);
        std::string line =
            "line level " + std::to_string(c.level) + " flags " + std::to_string(c.flags) + "\n";
        // Capture covers just the one XLog call, as Drain's sentinel is printed too.
        testing::internal::CaptureStdout();
        int n = XLog(c.level, 7, "SDK_LOG", "%s", line.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        // The return value is the line's length even when nothing is printed; only a dropped level
        // gives 0.
        EXPECT_EQ(n, c.level < 3 ? 0 : static_cast<int>(line.size())) << line;
        EXPECT_EQ(out, c.printed ? line : "") << line;
        SetLogFlags(XLOG_FLAG_PRINT);
        std::vector<support::SGot> msgs = Drain();
        EXPECT_EQ(Has(msgs, XLOG_MSG_LINE, line), c.forwarded) << line;
        for (const support::SGot& m : msgs)
            if (m.text == line) {
                EXPECT_EQ(m.sender, -1);
                EXPECT_EQ(m.param1, c.level);
                EXPECT_EQ(m.param2, 7);
            }
    }
}

TEST_F(XLogTest, LongLineIsCutButLengthIsWhole) {
    std::string big(100000, 'x');
    testing::internal::CaptureStdout();
    int n = XLog(XLOG_TRACE, 0, "SDK_LOG", "%s", big.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // As with snprintf, the result is the length before cutting: 100000, while 81919 characters
    // are printed and forwarded.
    EXPECT_EQ(n, 100000);
    EXPECT_EQ(out.size(), 81919u);
    std::vector<support::SGot> msgs = Drain();
    // Guards the index below. Drain's sentinel is the last message, so the cut line is the one
    // before it.
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[msgs.size() - 2].text, std::string(81919, 'x'));
}

TEST_F(XLogTest, WithoutClientLinesAreOnlyPrinted) {
    SetLogClientHandle(0);
    testing::internal::CaptureStdout();
    // "alone 5" and the newline make 8 characters.
    EXPECT_EQ(XLog(XLOG_TRACE, 0, "SDK_LOG", "alone %d\n", 5), 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "alone 5\n");
    // Drain needs a client to see its sentinel. Setting it again must not deliver the line logged
    // while there was none.
    SetLogClientHandle(hRec_);
    EXPECT_FALSE(Has(Drain(), XLOG_MSG_LINE, "alone 5\n"));
}

TEST_F(XLogTest, ConcurrentLinesStayWhole) {
    // Keeps 800 lines off stdout; forwarding still works.
    SetLogFlags(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                XLog(XLOG_TRACE, 0, "SDK_LOG", "t%d-%d-%s\n", t, i, std::string(100, 'a' + t).c_str());
        });
    for (std::thread& th : threads) th.join();
    std::vector<support::SGot> msgs = Drain();
    int whole = 0;
    for (const support::SGot& m : msgs)
        if (m.text.rfind("sentinel", 0) != 0) {
            // The digit after the 't' names the thread and so its fill letter: '2' gives 'c'. The
            // last 101 characters must then be 100 of that letter and the newline, which fails if
            // two threads' lines were mixed.
            char c = m.text[1] - '0' + 'a';
            EXPECT_EQ(m.text.substr(m.text.size() - 101), std::string(100, c) + "\n") << m.text;
            ++whole;
        }
    // 4 threads with 200 lines each: none lost and none doubled.
    EXPECT_EQ(whole, 800);
}

TEST_F(XLogTest, CallWatchEnterAndLeave) {
    { CCallWatch watch("QuickCall"); }
    { CCallWatch watch("Detailed", "dev %s ch %d", "SN1", 2); }
    std::vector<support::SGot> msgs = Drain();
    EXPECT_TRUE(Has(msgs, XLOG_MSG_LINE, "[QuickCall--Enter]\n"));
    EXPECT_TRUE(Has(msgs, XLOG_MSG_LINE, "[Detailed--Enter][dev SN1 ch 2]\n"));
    bool left = false;
    // Only the start is compared, since the measured time that follows varies.
    for (const support::SGot& m : msgs) left |= m.text.rfind("[QuickCall--Leavel[Time:", 0) == 0;
    EXPECT_TRUE(left);
}

TEST_F(XLogTest, CallWatchTimesOutOnTheScaledClock) {
    XClock::SetSpeed(1000);  // 15 s of SDK time in about 15 ms
    {
        CCallWatch watch("SlowCall");
        // Waits inside the scope, because the time-out has to come while the watch is still alive.
        ASSERT_TRUE(WaitMsgs(
            [](const std::vector<support::SGot>& m) { return Has(m, XLOG_MSG_CALL_TIMEOUT, "SlowCall"); }));
    }
    for (const support::SGot& m : rec_->Got()) {
        if (m.id == XLOG_MSG_CALL_TIMEOUT) {
            EXPECT_EQ(m.sender, -1);
        }
    }
    char line[128];
    // The time-out message carries just the call's name; this function builds the readable line
    // from it.
    FormatCallTimeOut(line, sizeof line, "SlowCall");
    EXPECT_STREQ(line, "[Function call Time out[SlowCall]]\n");
    bool left = false;
    for (const support::SGot& m : Drain()) {
        if (m.text.rfind("[SlowCall--Leavel[Time:", 0) != 0) continue;
        left = true;
        // The prefix "[SlowCall--Leavel[Time:" has 23 characters, so the number starts at index
        // 23, and stoi stops at the first non-digit. It counts SDK milliseconds, hence at least
        // 15000 after only some 15 ms of real time.
        EXPECT_GE(std::stoi(m.text.substr(23)), 15000) << m.text;
    }
    EXPECT_TRUE(left);
}

TEST_F(XLogTest, FinishedCallWatchSendsNoTimeOut) {
    // Slow enough that a busy machine cannot stretch the watched call past
    // the time-out (15 s of SDK time are 300 ms here).
    XClock::SetSpeed(50);
    { CCallWatch watch("FastCall"); }
    // A later delayed message due after the watch's would-be time-out: once
    // it is here, the cancelled time-out would have come before it.
    PostDelayMsg(hRec_, new XMSG(-1, 77), XLOG_CALL_TIMEOUT_MS + 5000);
    // Due after 20 s of SDK time, which is 400 ms at this speed and well within the 10 s limit of
    // WaitMsgs.
    ASSERT_TRUE(WaitMsgs([](const std::vector<support::SGot>& m) {
        for (const support::SGot& x : m)
            if (x.id == 77) return true;
        return false;
    }));
    EXPECT_FALSE(Has(rec_->Got(), XLOG_MSG_CALL_TIMEOUT, "FastCall"));
}

}  // namespace
