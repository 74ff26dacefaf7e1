// The cloud media source against the emulated cloud services, with a
// recording decoder double (answers the buffer question) and a player
// double: open and its answer, the day's bytes passed on unchanged in owned
// buffers, flow control after a seek, time seeks, the stream-kind setting,
// unsupported requests, close, and a day without segments.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/cloud/MyCloudMediaFile.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/runtime/XMediaSource.h"
#include "tests/sdk/cloud/cloud_day_util.h"

using namespace cloud_test;

namespace {

// A recorder that also notes when each buffer question was posted to it
// (the sender's time, on the sender's thread).
class CQuestionClock : public support::CRecorder {
public:
    int PushMsg(XMSG* pMsg) override {
        if (pMsg->id == EMSG_SOURCE_BUFFER_STATE) {
            std::lock_guard<std::mutex> g(m_mu);
            m_asked.push_back(XClock::NowMs());
        }
        return CRecorder::PushMsg(pMsg);
    }
    std::vector<uint64_t> Asked() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_asked;
    }

private:
    std::mutex m_mu;
    std::vector<uint64_t> m_asked;
};

// The decoder double: records everything and answers each buffer question
// with the state the test sets.
struct SDecoder {
    std::atomic<int> state{1};
    CQuestionClock* rec = new CQuestionClock;
    SDecoder() {
        rec->m_hook = [this](XMSG* m) {
            if (m->id == EMSG_SOURCE_BUFFER_STATE)
                PostMsg(m->sender, new XMSG(rec->GetHandle(), EMSG_SOURCE_BUFFER_STATE, state.load()));
        };
    }
    ~SDecoder() { DestroyObj(rec->GetHandle()); }
    // The stream bytes of every 4009 so far.
    std::string Bytes() {
        std::string out;
        rec->Visit([&](const std::vector<support::SGot>& got) {
            for (const support::SGot& g : got)
                if (g.id == EMSG_DEC_STREAM_BYTES) out += g.body.substr(0, static_cast<size_t>(g.param1));
        });
        return out;
    }
    int Count(int id) { return rec->Count(id); }
    int Clears() {
        int n = 0;
        rec->Visit([&](const std::vector<support::SGot>& got) {
            for (const support::SGot& g : got)
                n += g.id == EMSG_SYS_SET_INT_ATTR && g.param1 == EDEC_ATTR_CLEAR;
        });
        return n;
    }
};

}  // namespace

class CloudMediaFileTest : public CloudDayTest {
protected:
    void SetUp() override {
        InitXBase(4);  // the read timer
        CloudDayTest::SetUp();
        player = new support::CRecorder;
    }
    void TearDown() override {
        if (source) DestroyObj(source->GetHandle());
        DestroyObj(player->GetHandle());
        decoder.reset();
        srv->ReleaseHeld();
        EXPECT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }, 30000));
        CloudDayTest::TearDown();
    }
    void Make(int kind, time_t begin) {
        decoder = std::make_unique<SDecoder>();
        source = new CMyCloudMediaFile(decoder->rec->GetHandle(), kDev, kind, begin, 0);
    }
    void Send(int id, int p1 = 0, int target = 0) {
        PostMsg(source->GetHandle(),
                new XMSG(player->GetHandle(), id, p1, 0, 0, nullptr, "", nullptr, 9, target));
    }
    // The player's answer |id| after |n| earlier ones.
    support::SGot Answer(int id, int n = 0) {
        support::SGot got;
        EXPECT_TRUE(support::WaitUntil([&] {
            int seen = 0;
            for (const support::SGot& g : player->Got())
                if (g.id == id && seen++ == n) {
                    got = g;
                    return true;
                }
            return false;
        })) << id;
        return got;
    }
    static std::string Bytes(const std::vector<std::string>& ids, const std::string& from = "") {
        std::string out;
        for (const std::string& id : ids)
            for (const std::string& f : Seg(id).files)
                if (f >= from) out += FileBytes(f);
        return out;
    }

    std::unique_ptr<SDecoder> decoder;
    CMyCloudMediaFile* source = nullptr;
    support::CRecorder* player = nullptr;
};

// Open answers 0 with the begin time and the description; the day's bytes
// reach the decoder unchanged from the begin time on, in owned buffers of
// 500,000 bytes, then 4019.
TEST_F(CloudMediaFileTest, OpenPlayAndEnd) {
    AddDay();
    QueryDay(0, 1);
    const time_t begin = Day() + 2 * 3600 + 5;
    Make(0, begin);
    Send(EMSG_START_GET_DATA);
    support::SGot open = Answer(EMSG_START_GET_DATA);
    EXPECT_EQ(open.param1, 0);
    EXPECT_EQ(open.param2, static_cast<int>(begin));
    EXPECT_EQ(open.sender, source->GetHandle());
    char end[64];
    FormatTime(0, end, "%04d-%02d-%02d_%02d:%02d");
    EXPECT_EQ(open.text, std::string("length=0;beginTime=2024-03-05_02:00;endTime=") + end + ";TotalTimes=0");

    ASSERT_TRUE(decoder->rec->WaitId(EMSG_SOURCE_DATA_END, nullptr, 30000));
    EXPECT_TRUE(decoder->Bytes() == Bytes({"m2"}, "02-00-20") + Bytes({"k1", "m3"}));
    decoder->rec->Visit([&](const std::vector<support::SGot>& got) {
        for (const support::SGot& g : got) {
            if (g.id == EMSG_DEC_STREAM_BYTES) {
                EXPECT_EQ(g.body.size(), static_cast<size_t>(CMyCloudMediaFile::kChunkBytes));
                EXPECT_TRUE(g.pDataIsPayload);
                EXPECT_NE(g.param64, 0);
                EXPECT_LE(g.param1, CMyCloudMediaFile::kChunkBytes);
            }
            if (g.id == EMSG_SOURCE_DATA_END) {
                EXPECT_EQ(g.sender, source->GetHandle());
            }
        }
    });
    EXPECT_EQ(decoder->Count(EMSG_SOURCE_DATA_END), 1);
    ExpectAccepted();
}

// Flow control: after a seek up to 8 chunks go out, then a question; while
// the decoder answers "in between" no data goes and the question comes
// again at least 201 ms apart; each "low" lets one chunk go.
TEST_F(CloudMediaFileTest, FlowControl) {
    AddDay();
    QueryDay(0, 1);
    Make(0, Day());
    decoder->state = 2;
    Send(EMSG_START_GET_DATA);
    ASSERT_TRUE(support::WaitUntil([&] { return decoder->Count(EMSG_SOURCE_BUFFER_STATE) >= 3; }));
    EXPECT_EQ(decoder->Count(EMSG_DEC_STREAM_BYTES), CMyCloudMediaFile::kChunksAfterSeek);
    // The times are taken on arrival, so each gap carries the delivery's own
    // jitter: the questions as a whole keep their pace, none comes in a burst.
    const std::vector<uint64_t> asked = decoder->rec->Asked();
    ASSERT_GE(asked.size(), 3u);
    const uint64_t pace = CMyCloudMediaFile::kQuestionMs;
    EXPECT_GE(asked.back() - asked.front(), pace * (asked.size() - 1) - 10);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_GE(asked[i] - asked[i - 1], pace * 3 / 4);

    decoder->state = 1;
    ASSERT_TRUE(decoder->rec->WaitId(EMSG_SOURCE_DATA_END, nullptr, 30000));
    EXPECT_EQ(decoder->Count(EMSG_DEC_STREAM_BYTES), 12);  // one per file
    EXPECT_TRUE(decoder->Bytes() == Bytes({"m1", "m2", "k1", "m3"}));
    // From the 8th chunk on, each chunk is followed by a question.
    EXPECT_GE(decoder->Count(EMSG_SOURCE_BUFFER_STATE), 3 + 4);
}

// Time seeks: 4054 with a time value seeks to its local time of day, 4050
// to seconds of day; both answer 4051 and drop the decoder's queue; data
// starts again after a seek, also after the end.
TEST_F(CloudMediaFileTest, TimeSeeks) {
    AddDay({"m1"});
    srv->AddSegment(kDev, "ch01mainNormal", "n", kDayText,
                    {"z1", "10-15-30", "10-15-59", {{"10-15-30", FileBytes("10-15-30")}}});
    QueryDay(0, 1);
    Make(0, Day() + 4 * 3600);
    Send(EMSG_START_GET_DATA);
    ASSERT_TRUE(decoder->rec->WaitId(EMSG_SOURCE_DATA_END, nullptr, 30000));
    EXPECT_TRUE(decoder->Bytes() == FileBytes("10-15-30"));
    struct SCase {
        int id, p1, result;
        std::string bytes;
    } cases[] = {
        {EMSG_SET_PLAY_TIME_ABSOLUTE, static_cast<int>(Day() + 36930), 0, FileBytes("10-15-30")},
        {EMSG_SET_PLAY_TIME, 36931, -1, ""},
        {EMSG_SET_PLAY_TIME, 3600 + 20, 0,
         FileBytes("01-00-20") + FileBytes("01-00-40") + FileBytes("10-15-30")},
    };
    int n = 0;
    for (const SCase& c : cases) {
        decoder->rec->Clear();
        Send(c.id, c.p1);
        support::SGot a = Answer(EMSG_SOURCE_ON_SET_TIME, n++);
        EXPECT_EQ(a.param1, c.result) << c.p1;
        EXPECT_EQ(a.sender, -1);
        ASSERT_TRUE(decoder->rec->WaitId(EMSG_SOURCE_DATA_END, nullptr, 30000)) << c.p1;
        EXPECT_TRUE(decoder->Bytes() == c.bytes) << c.p1;
        EXPECT_EQ(decoder->Clears(), 1);
    }
}

// Unsupported requests, the stream-kind setting answered to the screen,
// close; a day without segments opens and ends at once.
TEST_F(CloudMediaFileTest, RequestsKindCloseAndEmptyDay) {
    QueryDay(0, 1);
    Make(0, Day());
    Send(EMSG_START_GET_DATA);
    EXPECT_EQ(Answer(EMSG_START_GET_DATA).param1, 0);
    ASSERT_TRUE(decoder->rec->WaitId(EMSG_SOURCE_DATA_END));
    EXPECT_EQ(decoder->Count(EMSG_DEC_STREAM_BYTES), 0);

    for (int id : {EMSG_SOURCE_IGNORED, EMSG_SOURCE_SEEK_POS, EMSG_ON_SEEK_TO_POS}) {
        Send(id);
        EXPECT_EQ(Answer(id).param1, EE_NOT_SUPPORTED) << id;
    }
    sink.Clear();
    Send(EMSG_SOURCE_SET_KIND, 3, kScreen);
    Send(EMSG_SOURCE_SET_KIND, 1, kScreen);
    ASSERT_TRUE(sink.WaitAll([](const std::vector<support::SGot>& g) { return g.size() >= 2; }));
    std::vector<support::SGot> got = sink.Got();
    EXPECT_EQ(got[0].id, EMSG_SOURCE_SET_KIND);
    EXPECT_EQ(got[0].hWnd, kScreen);
    EXPECT_EQ(got[0].param1, EE_PARAM);
    EXPECT_EQ(got[1].param1, 0);
    EXPECT_TRUE(support::WaitUntil([&] { return decoder->Clears() == 2; }));

    Send(EMSG_STOP_GET_DATA);
    EXPECT_EQ(Answer(EMSG_STOP_GET_DATA).param1, 0);
    Send(EMSG_SET_PLAY_TIME, 3600);
    EXPECT_EQ(Answer(EMSG_SOURCE_ON_SET_TIME).param1, -1);
}
