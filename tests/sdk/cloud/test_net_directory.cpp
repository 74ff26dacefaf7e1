// The cloud directory against the emulated cloud services: recording days
// (6201) with their stream matching and limits, one day's segments (6200)
// per stream kind with their order, completion, cache and generations, the
// copy a day file takes, and the readers of the access server's replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/cloud/NetDirectory.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "tests/sdk/cloud/cloud_day_util.h"

using namespace cloud_test;

namespace {

int CountCss(cloudsrv::CloudSrv& srv, const std::string& cmd) {
    int n = 0;
    for (const cloudsrv::Entry& e : srv.Log("css")) n += e.name == cmd;
    return n;
}

std::vector<std::string> Params(cloudsrv::CloudSrv& srv, const std::string& cmd) {
    std::vector<std::string> out;
    for (const cloudsrv::Entry& e : srv.Log("css"))
        if (e.name == cmd) out.push_back(e.param);
    return out;
}

}  // namespace

TEST(CssTimeToSeconds, Forms) {
    struct {
        const char* text;
        int seconds;
    } cases[] = {
        {"10-15-30", 36930}, {"10-15", 36900},  {"1015", 0},        {"", 0},
        {"00-00-07", 7},     {"1-2-3-4", 3723}, {"2000000000-0", 0}};  // a server's overflow: no time
    for (const auto& c : cases) EXPECT_EQ(CssTimeToSeconds(c.text), c.seconds) << c.text;
    EXPECT_EQ(CssTimeToSeconds(nullptr), 0);
}

// The stream list keeps dates only for 1 to 127 of them; the date list is cut
// at 128; segment texts are cut to 31 characters; anything malformed reads
// as empty.
TEST(DirectoryReplies, Limits) {
    auto streamWith = [](int n) {
        std::string dates;
        for (int i = 0; i < n; ++i) dates += std::string(i ? "," : "") + "\"2024-01-01\"";
        return "{\"streams\":[{\"name\":\"ch01mainNormal\",\"mark\":\"n\",\"dates\":[" + dates + "]}]}";
    };
    for (int n : {0, 1, 127, 128, 200}) {
        std::vector<SStreamItem> s = ReadStreamList(streamWith(n).c_str());
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].dates.size(), n >= 1 && n <= 127 ? size_t(n) : 0u) << n;
    }
    std::string dates = "{\"dates\":[";
    for (int i = 0; i < 130; ++i) dates += std::string(i ? "," : "") + "\"d" + std::to_string(i) + "\"";
    dates += "]}";
    std::vector<std::string> d = ReadDateList(dates.c_str());
    ASSERT_EQ(d.size(), 128u);
    EXPECT_EQ(d.back(), "d127");

    const std::string longId(40, 'x');
    std::vector<SCloudSegRecord> segs = ReadSegList(
        ("{\"segs\":[{\"id\":\"" + longId + "\",\"time\":{\"begin\":\"01-02-03\",\"end\":\"01-02-09\"}},{}]}")
            .c_str(),
        1, 0);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(std::string(segs[0].id), longId.substr(0, 31));
    EXPECT_STREQ(segs[0].begin, "01-02-03");
    EXPECT_EQ(segs[0].type, 1);
    EXPECT_STREQ(segs[1].id, "");
    for (const char* bad : {"", "not json", "[]", "{\"streams\":{}}", "{\"segs\":7}"}) {
        EXPECT_TRUE(ReadStreamList(bad).empty());
        EXPECT_TRUE(ReadDateList(bad).empty());
        EXPECT_TRUE(ReadSegList(bad, 0, 0).empty());
    }
}

class NetDirectoryTest : public CloudDayTest {
protected:
    void TearDown() override {
        // A query's list workers may still be ending after it was answered,
        // and they read the settings the fixture puts back: they end first.
        EXPECT_TRUE(WaitCountedThreads(30000));
        CloudDayTest::TearDown();
    }
};

// 6201: the stream list once per device, "css_list_date" for each stream
// whose name holds the built name (any case), each stream's dates once per
// stream kind, the mark flag from the stream's mark text.
TEST_F(NetDirectoryTest, RecordingDays) {
    srv->AddStream(kDev, "CH01MAINNORMAL", "n", {"2024-03-01", "2024-03-05"});
    srv->AddStream(kDev, "ch01subMark", "m", {"2024-03-04"});
    srv->AddStream(kDev, "ch02mainNormal", "n", {"2024-02-02"});
    const int h = CNetDirectory::Instance()->GetHandle();
    for (int round = 0; round < 2; ++round) {
        sink.Clear();
        PostMsg(h, new XMSG(-1, EMSG_CD_Media_Dates, 0, 0, 0, nullptr, kDev, nullptr, 21 + round, kScreen));
        support::SGot got;
        ASSERT_TRUE(sink.WaitId(EMSG_CD_Media_Dates, &got));
        EXPECT_EQ(got.param1, 2092);
        EXPECT_EQ(got.seq, 21 + round);
        ASSERT_EQ(got.body.size(), sizeof(SCloudMediaDates));
        SCloudMediaDates dates;
        memcpy(&dates, got.body.data(), sizeof dates);
        EXPECT_STREQ(dates.serial, kDev);
        EXPECT_EQ(dates.channel, 0);
        EXPECT_EQ(dates.kind, 1);  // the sub stream matched last
        // Streams come in the server's order (names sorted): CH01MAINNORMAL,
        // ch01subMark, ch02mainNormal (which matches nothing but still lists
        // its dates twice).
        std::vector<std::string> want = {"2024-03-01", "2024-03-05", "2024-03-01", "2024-03-05",
                                         "2024-03-04", "2024-03-04", "2024-02-02", "2024-02-02"};
        ASSERT_EQ(got.param2, static_cast<int>(want.size()));
        ASSERT_EQ(dates.count, got.param2);
        for (int i = 0; i < dates.count; ++i) {
            EXPECT_EQ(std::string(dates.days[i].day), want[i]) << i;
            EXPECT_EQ(dates.days[i].mark, i == 4 || i == 5 ? 1 : 0) << i;
        }
    }
    EXPECT_EQ(CountCss(*srv, "css_list_stream"), 1);
    EXPECT_EQ(Params(*srv, "css_list_date"),
              (std::vector<std::string>{"{\"stream\":{\"name\":\"CH01MAINNORMAL\",\"mark\":\"n\"}}",
                                        "{\"stream\":{\"name\":\"ch01subMark\",\"mark\":\"m\"}}",
                                        "{\"stream\":{\"name\":\"CH01MAINNORMAL\",\"mark\":\"n\"}}",
                                        "{\"stream\":{\"name\":\"ch01subMark\",\"mark\":\"m\"}}"}));
    ExpectAccepted();
}

// 6201 stops at 128 entries; a device without streams answers 0 without a
// record; one without a CSS code -300000 without any CSS request.
TEST_F(NetDirectoryTest, RecordingDaysLimitsAndFailures) {
    const int h = CNetDirectory::Instance()->GetHandle();
    PostMsg(h, new XMSG(-1, EMSG_CD_Media_Dates, 0, 0, 0, nullptr, kDev, nullptr, 1, kScreen));
    support::SGot got;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CD_Media_Dates, 1, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_FALSE(got.hasObject);

    const char kOther[] = "1111222233334444";
    websrv::Device none;
    none.mac = kOther;
    none.dss = "dss-code-1";
    web->SetCodes(none);
    const size_t css = srv->Log("css").size();
    PostMsg(h, new XMSG(-1, EMSG_CD_Media_Dates, 0, 0, 0, nullptr, kOther, nullptr, 2, kScreen));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CD_Media_Dates, 2, &got));
    EXPECT_EQ(got.param1, EE_CSS_NO_AUTH_CODE);
    EXPECT_FALSE(got.hasObject);
    EXPECT_EQ(srv->Log("css").size(), css);

    std::vector<std::string> many;
    for (int i = 1; i <= 100; ++i) many.push_back("2023-" + std::to_string(1000 + i));
    srv->AddStream(kDev, "ch01mainNormal", "n", many);
    PostMsg(h, new XMSG(-1, EMSG_CD_Media_Dates, 0, 0, 0, nullptr, kDev, nullptr, 3, kScreen));
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CD_Media_Dates, 3, &got));
    EXPECT_EQ(got.param1, 2092);
    EXPECT_EQ(got.param2, 128);
    SCloudMediaDates dates;
    memcpy(&dates, got.body.data(), sizeof dates);
    EXPECT_STREQ(dates.days[99].day, "2023-1100");
    EXPECT_STREQ(dates.days[100].day, "2023-1001");  // the second round of the same stream
    ExpectAccepted();
}

// 6200 per kind: the segments of that kind ordered by begin, start and end
// on the day's time base; the workers' answer carries sequence 0; kind 2
// (and anything above) lists all.
TEST_F(NetDirectoryTest, DaySegmentsPerKind) {
    AddDay();
    const int day = static_cast<int>(Day());
    struct SCase {
        int kind;
        std::vector<int> begins;
    } cases[] = {
        {0, {3600, 7200, 9000, 10800}},
        {1, {5400, 8100}},
        {7, {3600, 5400, 7200, 8100, 9000, 10800}},
    };
    int seq = 30;
    for (const SCase& c : cases) {
        // Each query is a new one: another day first, so the cache is not used.
        QueryDay(0, 1, Day() + 86400);
        std::vector<SCloudTimeSect> s = QueryDay(c.kind, ++seq);
        EXPECT_EQ(last.param1, 0);
        EXPECT_EQ(last.seq, 0);
        ASSERT_EQ(s.size(), c.begins.size()) << c.kind;
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].start, day + c.begins[i]) << c.kind << " " << i;
            EXPECT_EQ(s[i].end, day + c.begins[i] + 59);
            if (c.kind < 2) {
                EXPECT_EQ(s[i].kind, c.kind);
            }
            EXPECT_EQ(s[i].type, s[i].start == day + 9000 ? 1 : 0);
        }
    }
    // Every query asks for all four streams of its day, also when its kind
    // needs only two (workers of an answered query may still be asking).
    ASSERT_TRUE(support::WaitUntil([&] { return Params(*srv, "css_list_seg").size() == 6 * 4; }));
    for (const char* stream : {"ch01mainMark\",\"mark\":\"m", "ch01mainNormal\",\"mark\":\"n",
                               "ch01subMark\",\"mark\":\"m", "ch01subNormal\",\"mark\":\"n"}) {
        const std::string asked =
            std::string("{\"stream\":{\"name\":\"") + stream + "\"},\"date\":\"2024-03-05\"}";
        const std::vector<std::string> p = Params(*srv, "css_list_seg");
        EXPECT_EQ(std::count(p.begin(), p.end(), asked), 3) << asked;
    }
    ExpectAccepted();
}

// Completion per kind: kind 0 answers once both main-stream workers did,
// while the sub stream's are held; kind 2 waits for all four.
TEST_F(NetDirectoryTest, CompletionPerKind) {
    AddDay();
    srv->HoldCss("css_list_seg", "ch01sub");
    std::vector<SCloudTimeSect> s = QueryDay(0, 5);
    EXPECT_EQ(s.size(), 4u);
    for (const SCloudTimeSect& t : s) EXPECT_EQ(t.kind, 0);

    sink.Clear();
    PostMsg(CNetDirectory::Instance()->GetHandle(),
            new XMSG(-1, EMSG_CD_Media_Day, 0, 2, static_cast<int>(Day() + 86400), nullptr, kDev, nullptr, 6,
                     kScreen));
    // Both sub-stream workers of this query (and the two of the first) wait.
    // (Held requests are logged once they are answered.)
    ASSERT_TRUE(support::WaitUntil([&] { return srv->HeldNow() == 4; }));
    ASSERT_TRUE(support::WaitUntil([&] { return CountCss(*srv, "css_list_seg") >= 4; }));
    EXPECT_EQ(sink.Count(EMSG_CD_Media_Day), 0);
    srv->ReleaseHeld();
    ASSERT_TRUE(sink.WaitId(EMSG_CD_Media_Day));
    EXPECT_EQ(sink.Count(EMSG_CD_Media_Day), 1);  // the first query's late answers answer nobody
    ExpectAccepted();
}

// The same serial, channel and day within 599,999 ms with complete answers
// come from the cache with the request's sequence and only the kind asked;
// later, a new query. A worker answer of another generation is dropped.
TEST_F(NetDirectoryTest, CacheAndGenerations) {
    AddDay();
    ASSERT_EQ(QueryDay(2, 40).size(), 6u);
    const int seg = CountCss(*srv, "css_list_seg");
    struct SCase {
        int kind;
        size_t entries;
    } cases[] = {{0, 4}, {1, 2}, {2, 6}};
    for (const SCase& c : cases) {
        std::vector<SCloudTimeSect> s = QueryDay(c.kind, 41 + c.kind);
        EXPECT_EQ(last.seq, 41 + c.kind);
        ASSERT_EQ(s.size(), c.entries) << c.kind;
        for (const SCloudTimeSect& t : s)
            if (c.kind < 2) {
                EXPECT_EQ(t.kind, c.kind);
            }
    }
    EXPECT_EQ(CountCss(*srv, "css_list_seg"), seg);

    // A stale worker answer: its segment never shows.
    SCloudSegRecord stale{};
    strcpy(stale.id, "stale");
    strcpy(stale.begin, "00-00-01");
    strcpy(stale.end, "00-00-02");
    XData* d = new XData(&stale, sizeof stale);
    PostMsg(CNetDirectory::Instance()->GetHandle(),
            new XMSG(-1, EMSG_CD_SEG_LIST, -5, static_cast<int>(Day()), 0, d->m_pBuf, "", d, 0, kScreen));
    std::vector<SCloudTimeSect> s = QueryDay(2, 50);
    EXPECT_EQ(last.seq, 50);
    EXPECT_EQ(s.size(), 6u);

    // 600 s later (SDK clock) the same request asks the server again.
    {
        support::ClockSpeed fast(2000);
        const uint64_t until = XClock::NowMs() + CNetDirectory::kCacheMs + 1;
        ASSERT_TRUE(support::WaitUntil([&] { return XClock::NowMs() > until; }));
    }
    s = QueryDay(2, 51);
    EXPECT_EQ(last.seq, 0);
    EXPECT_EQ(s.size(), 6u);
    EXPECT_EQ(CountCss(*srv, "css_list_seg"), seg + 4);
    ExpectAccepted();
}

// Equal begins: the later-inserted record goes first. Day 0 asks for
// today's date text and keeps 0 as the time base; the day file's copy
// carries uuid, channel, day text and the ordered segments.
TEST_F(NetDirectoryTest, OrderDayZeroAndCopy) {
    char today[64];
    FormatDate(static_cast<time_t>(XClock::WallMs() / 1000), today, "%04d-%02d-%02d");
    srv->AddSegment(kDev, "ch01mainNormal", "n", today, {"a", "05-00-00", "05-00-10", {}});
    srv->AddSegment(kDev, "ch01mainNormal", "n", today, {"b", "05-00-00", "05-00-20", {}});
    srv->AddSegment(kDev, "ch01mainNormal", "n", today, {"c", "04-00-00", "04-00-20", {}});
    std::vector<SCloudTimeSect> s = QueryDay(0, 60, 0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].start, 4 * 3600);
    EXPECT_EQ(s[1].end, 5 * 3600 + 20);
    EXPECT_EQ(s[2].end, 5 * 3600 + 10);

    SCSSFileInfo1 header;
    std::list<SCloudSegRecord> segs;
    ASSERT_EQ(CNetDirectory::CopyLastQuery(&header, &segs), 0);
    EXPECT_STREQ(header.uuid.c_str(), kDev);
    EXPECT_EQ(header.channel, 0);
    char epoch[64];
    FormatDate(0, epoch, "%04d-%02d-%02d");
    EXPECT_STREQ(header.date.c_str(), epoch);
    std::vector<std::string> ids;
    for (const SCloudSegRecord& r : segs) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));

    // No CSS code: 0 and no list.
    const char kOther[] = "1111222233334444";
    websrv::Device none;
    none.mac = kOther;
    none.dss = "dss-code-1";
    web->SetCodes(none);
    sink.Clear();
    PostMsg(CNetDirectory::Instance()->GetHandle(),
            new XMSG(-1, EMSG_CD_Media_Day, 0, 0, static_cast<int>(Day()), nullptr, kOther, nullptr, 61,
                     kScreen));
    support::SGot got;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_CD_Media_Day, 61, &got));
    EXPECT_EQ(got.param1, 0);
    EXPECT_FALSE(got.hasObject);
    ExpectAccepted();
}

// Instance() from many threads at once makes one directory.
TEST_F(NetDirectoryTest, OneInstance) {
    CNetDirectory::DestroyInstance();
    std::vector<std::thread> threads;
    std::vector<CNetDirectory*> got(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&got, i] { got[i] = CNetDirectory::Instance(); });
    for (std::thread& t : threads) t.join();
    for (CNetDirectory* p : got) EXPECT_EQ(p, got[0]);
}
