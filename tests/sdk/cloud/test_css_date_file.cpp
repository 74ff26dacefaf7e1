// Cloud day files against the emulated cloud services: the day read in
// order per stream kind, the next file fetched ahead and handed out at once,
// seeks, failed segment lists and their ranges, bad list entries, files too
// large for the transport, signatures retried and reused, a stalled download
// that neither a seek nor a close waits for, download threads kept for the
// next file, and the file object's own results.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sdk/cloud/CSSDateFile.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XThread.h"
#include "tests/sdk/cloud/cloud_day_util.h"

using namespace cloud_test;

namespace {

// Reads until the end (-1); false when it did not end in time.
bool ReadAll(CCSSDateFile& f, std::string* out, int ms = 30000) {
    std::vector<char> buf(300000);
    bool end = false;
    const bool ok = support::WaitUntil(
        [&] {
            for (;;) {
                const int n = f.Read(buf.data(), static_cast<int>(buf.size()));
                if (n < 0) return end = true;
                if (n == 0) return false;
                out->append(buf.data(), static_cast<size_t>(n));
            }
        },
        ms);
    return ok && end;
}

}  // namespace

class CSSDateFileTest : public CloudDayTest {
protected:
    // The bytes of these segments' files from the list entry |from| on.
    static std::string Bytes(const std::vector<std::string>& ids, const std::string& from = "") {
        std::string out;
        for (const std::string& id : ids)
            for (const std::string& f : Seg(id).files)
                if (f >= from) out += FileBytes(f);
        return out;
    }
    int Gets(const std::string& key) {
        int n = 0;
        for (const cloudsrv::Entry& e : srv->Log("get")) n += e.name == key;
        return n;
    }
    int Css(const std::string& cmd) {
        int n = 0;
        for (const cloudsrv::Entry& e : srv->Log("css")) n += e.name == cmd;
        return n;
    }
    void TearDown() override {
        srv->ReleaseHeld();
        EXPECT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }, 30000));
        CloudDayTest::TearDown();
    }
};

// The day in order, whole, for each kind filter: files are fetched one at a
// time, each segment's list when the reader reaches it.
TEST_F(CSSDateFileTest, ReadsTheDayPerKind) {
    AddDay();
    struct SCase {
        int kind;
        std::vector<std::string> ids;
    } cases[] = {{2, {"m1", "s1", "m2", "s2", "k1", "m3"}}, {1, {"s1", "s2"}}, {0, {"m1", "m2", "k1", "m3"}}};
    QueryDay(2, 1);
    for (const SCase& c : cases) {
        CCSSDateFile f(c.kind);
        ASSERT_EQ(f.Open(), 0);
        std::string got;
        ASSERT_TRUE(ReadAll(f, &got)) << c.kind;
        EXPECT_TRUE(got == Bytes(c.ids)) << c.kind << ": " << got.size() << " bytes";
    }
    for (const SDaySeg& d : DaySegments())
        for (const std::string& e : d.files) EXPECT_GE(Gets(FileKey(d, e)), 1) << d.id << " " << e;
    ExpectAccepted();
}

// Seeks: into a segment (files from the time on), before the first segment
// (the first file), after the last one (-1, and the reader ends).
TEST_F(CSSDateFileTest, Seek) {
    AddDay();
    QueryDay(2, 1);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    struct SCase {
        int t;
        int result;
        std::string bytes;
    } cases[] = {
        {2 * 3600 + 25, 0, Bytes({"m2"}, "02-00-40") + Bytes({"k1", "m3"})},
        {0, 0, Bytes({"m1", "m2", "k1", "m3"})},
        {4 * 3600, -1, ""},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(f.Seek(c.t), c.result) << c.t;
        std::string got;
        ASSERT_TRUE(ReadAll(f, &got)) << c.t;
        EXPECT_TRUE(got == c.bytes) << c.t << ": " << got.size() << " of " << c.bytes.size();
    }
    CCSSDateFile none(0);
    EXPECT_EQ(none.Seek(10), -1);
    char b[8];
    EXPECT_EQ(none.Read(b, sizeof b), -1);
    EXPECT_EQ(f.SetKind(3), EE_PARAM);
    EXPECT_EQ(f.SetKind(1), 0);
    EXPECT_EQ(f.Seek(0), 0);
    std::string sub;
    ASSERT_TRUE(ReadAll(f, &sub));
    EXPECT_TRUE(sub == Bytes({"s1", "s2"}));
}

// A seek into a segment whose list is loaded, before or after where the list
// was first needed, uses that list: no second fetch, no entry twice.
TEST_F(CSSDateFileTest, SeekIntoALoadedSegmentUsesItsList) {
    AddDay({"m1", "m2"});
    QueryDay(0, 1);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    const int m2 = 2 * 3600;
    struct SCase {
        int t;
        std::string bytes;
    } cases[] = {
        {m2 + 25, Bytes({"m2"}, "02-00-40")}, {m2, Bytes({"m2"})},      {m2 + 50, ""},
        {m2 + 30, Bytes({"m2"}, "02-00-40")}, {0, Bytes({"m1", "m2"})},
    };
    for (const SCase& c : cases) {
        const int r = f.Seek(c.t);
        EXPECT_EQ(r, c.bytes.empty() ? -1 : 0) << c.t;
        std::string got;
        if (r == 0) {
            ASSERT_TRUE(ReadAll(f, &got)) << c.t;
        }
        EXPECT_TRUE(got == c.bytes) << c.t << ": " << got.size() << " of " << c.bytes.size();
        for (const SMediaSectInfo& s : f.Segments()) {
            if (s.state == ECSS_SECT_LOADED) {
                EXPECT_EQ(s.files.size(), Seg(s.seg.id).files.size()) << c.t << " " << s.seg.id;
            }
        }
    }
    EXPECT_EQ(Gets(ListKey(Seg("m1"))), 1);
    EXPECT_EQ(Gets(ListKey(Seg("m2"))), 1);
    ExpectAccepted();
}

// A segment whose list object is missing is marked failed over [its start,
// its end + 1] and passed over; a seek into that range passes over it
// without asking again, a seek before it fetches the list again.
TEST_F(CSSDateFileTest, MissingListObject) {
    AddDay();
    srv->DeleteObject(Bucket(), ListKey(Seg("m2")));
    QueryDay(0, 1);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    std::string got;
    ASSERT_TRUE(ReadAll(f, &got));
    EXPECT_TRUE(got == Bytes({"m1", "k1", "m3"}));
    const SMediaSectInfo* found = nullptr;
    for (const SMediaSectInfo& s : f.Segments())
        if (std::string(s.seg.id) == "m2") found = &s;
    ASSERT_NE(found, nullptr);
    const SMediaSectInfo& m2 = *found;
    EXPECT_EQ(m2.state, ECSS_SECT_FAILED);
    EXPECT_EQ(m2.first, 2 * 3600);
    EXPECT_EQ(m2.last, 2 * 3600 + 59 + 1);
    const int asked = Gets(ListKey(Seg("m2")));

    EXPECT_EQ(f.Seek(2 * 3600 + 30), 0);
    got.clear();
    ASSERT_TRUE(ReadAll(f, &got));
    EXPECT_TRUE(got == Bytes({"k1", "m3"}));
    EXPECT_EQ(Gets(ListKey(Seg("m2"))), asked);

    EXPECT_EQ(f.Seek(2 * 3600 - 100), 0);
    got.clear();
    ASSERT_TRUE(ReadAll(f, &got));
    EXPECT_TRUE(got == Bytes({"k1", "m3"}));
    EXPECT_EQ(Gets(ListKey(Seg("m2"))), asked + 1);
}

// List entries that name no file (not three parts), files over the
// transport's 4,096,000 bytes: passed over, the reader goes on at once.
TEST_F(CSSDateFileTest, BadEntriesAndLargeFiles) {
    AddDay({"m1", "m3"});
    srv->PutObject(Bucket(), ListKey(Seg("m1")), "[\"01-00\",\"01-00-20\",\"7\"]");
    srv->AddSegment(kDev, "ch01mainNormal", "n", kDayText,
                    {"big", "02-00-00", "02-00-59", {{"02-00-00", std::string(4100000, 'x')}}});
    QueryDay(0, 1);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    std::string got;
    // Well within one download time-out (100 s), also under a slow sanitizer.
    ASSERT_TRUE(ReadAll(f, &got, 90000));
    EXPECT_TRUE(got == FileBytes("01-00-20") + Bytes({"m3"}));
}

// Files of a segment received into the blocks of the files read before
// them (a block is reused when the next file fits and nothing else holds
// it): larger and smaller files in turn, each handed out whole and
// unchanged, also when the reader reads in pieces that end mid-file.
TEST_F(CSSDateFileTest, FilesOfChangingSizesStayWhole) {
    const size_t sizes[] = {300000, 200000, 250000, 90000, 400000, 400000, 70001};
    cloudsrv::Segment seg{"sz", "03-00-00", "03-00-59", {}};
    std::string all;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        std::string bytes(sizes[i], '\0');
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 31 + i * 7) % 251);
        all += bytes;
        char entry[16];
        snprintf(entry, sizeof entry, "03-00-%02zu", i * 5);
        seg.files.emplace_back(entry, bytes);
    }
    srv->AddSegment(kDev, "ch01mainNormal", "n", kDayText, seg);
    QueryDay(0, 1);
    for (int piece : {300000, 65536, 7}) {
        SCOPED_TRACE(piece);
        CCSSDateFile f(0);
        ASSERT_EQ(f.Open(), 0);
        std::string got;
        std::vector<char> buf(static_cast<size_t>(piece));
        bool end = false;
        ASSERT_TRUE(support::WaitUntil(
            [&] {
                for (;;) {
                    const int n = f.Read(buf.data(), piece);
                    if (n < 0) return end = true;
                    if (n == 0) return false;
                    got.append(buf.data(), static_cast<size_t>(n));
                }
            },
            60000));
        EXPECT_TRUE(end);
        EXPECT_TRUE(got == all) << got.size() << " of " << all.size();
    }
}

// "css_sig_get" is tried up to three times; a file's signature is reused
// for 12 s of wall-clock time, then asked again.
TEST_F(CSSDateFileTest, SignaturesRetriedAndReused) {
    AddDay({"m1"});
    QueryDay(0, 1);
    cloudsrv::Scripted fail;
    fail.status = 500;
    srv->Script("css_sig_get", fail);
    srv->Script("css_sig_get", fail);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    ASSERT_EQ(f.Seek(3600), 0);
    std::string got;
    ASSERT_TRUE(ReadAll(f, &got));
    EXPECT_TRUE(got == Bytes({"m1"}));
    EXPECT_EQ(Css("css_sig_get"), 3 + 2);

    // Within 12 s: no new signatures for the same files.
    ASSERT_EQ(f.Seek(3600), 0);
    got.clear();
    ASSERT_TRUE(ReadAll(f, &got));
    EXPECT_EQ(Css("css_sig_get"), 5);

    XClock::ShiftWallMs(13000);
    ASSERT_EQ(f.Seek(3600), 0);
    got.clear();
    ASSERT_TRUE(ReadAll(f, &got));
    XClock::ShiftWallMs(-13000);
    EXPECT_TRUE(got == Bytes({"m1"}));
    EXPECT_EQ(Css("css_sig_get"), 8);
    ExpectAccepted();
}

// The next file of a segment is signed and fetched while the current one
// is: with the first file held by the server, the second one's GET comes
// all the same (the third waits its turn), and the day still reads whole and
// in order once the first is let go.
TEST_F(CSSDateFileTest, NextFileIsFetchedAhead) {
    AddDay({"m1"});
    const SDaySeg& m1 = Seg("m1");
    srv->HoldObject(FileKey(m1, "01-00-00"));
    QueryDay(0, 1);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    char b[16];
    EXPECT_EQ(f.Read(b, sizeof b), 0);  // the first file is under way
    const bool ahead =
        support::WaitUntil([&] { return Gets(FileKey(m1, "01-00-20")) == 1 && srv->HeldNow() == 1; });
    EXPECT_EQ(Gets(FileKey(m1, "01-00-40")), 0);
    srv->ReleaseHeld();
    ASSERT_TRUE(ahead);
    std::string got;
    ASSERT_TRUE(ReadAll(f, &got));
    EXPECT_TRUE(got == Bytes({"m1"})) << got.size() << " of " << Bytes({"m1"}).size();
    for (const std::string& e : m1.files) EXPECT_EQ(Gets(FileKey(m1, e)), 1) << e;
    EXPECT_EQ(Css("css_sig_get"), 3);
    ExpectAccepted();
}

// Once the current file is out, the read that finds it so hands out the
// first bytes of the next file when that one is already there (rather than
// nothing until the reader's next turn).
TEST_F(CSSDateFileTest, FileFetchedAheadIsHandedOutAtOnce) {
    AddDay({"m1"});
    QueryDay(0, 1);
    CCSSDateFile f(0);
    ASSERT_EQ(f.Open(), 0);
    const std::string first = FileBytes("01-00-00");
    std::string got;
    std::vector<char> buf(first.size());
    ASSERT_TRUE(support::WaitUntil([&] {
        const int n = f.Read(buf.data(), static_cast<int>(buf.size()));
        if (n > 0) got.append(buf.data(), static_cast<size_t>(n));
        return got.size() >= first.size();
    }));
    EXPECT_TRUE(got == first);
    // The second file, fetched ahead, has arrived.
    ASSERT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }));
    const int n = f.Read(buf.data(), static_cast<int>(buf.size()));
    const std::string second = FileBytes("01-00-20");
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::string(buf.data(), static_cast<size_t>(n)) == second.substr(0, static_cast<size_t>(n)));
}

// A stalled download: a seek and a close return at once, the stalled
// download ends later on its own thread, and reading goes on.
TEST_F(CSSDateFileTest, StalledDownloadIsNotWaitedFor) {
    AddDay({"m1", "m2"});
    srv->HoldObject(FileKey(Seg("m1"), "01-00-20"));
    QueryDay(0, 1);
    auto f = std::make_unique<CCSSDateFile>(0);
    ASSERT_EQ(f->Open(), 0);
    std::string got;
    std::vector<char> buf(300000);
    // Read until the first file is out and the second file's download (made
    // ahead) is held by the server.
    ASSERT_TRUE(support::WaitUntil([&] {
        const int n = f->Read(buf.data(), static_cast<int>(buf.size()));
        if (n > 0) got.append(buf.data(), static_cast<size_t>(n));
        return srv->HeldNow() == 1 && got.size() >= FileBytes("01-00-00").size() && n == 0;
    }));
    EXPECT_TRUE(got == FileBytes("01-00-00"));
    // The held one is left running (the third file, fetched ahead, ends).
    EXPECT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 1; }));

    std::atomic<bool> seeked{false};
    std::thread t([&] {
        f->Seek(2 * 3600);
        seeked = true;
    });
    const bool returned = support::WaitUntil([&] { return seeked.load(); }, 20000);
    if (!returned) srv->ReleaseHeld();
    t.join();
    ASSERT_TRUE(returned);
    got.clear();
    ASSERT_TRUE(ReadAll(*f, &got));
    EXPECT_TRUE(got == Bytes({"m2"}));

    // Again with a close (the destructor) while held.
    ASSERT_EQ(f->Seek(3600 + 10), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return srv->HeldNow() == 2; }));
    std::atomic<bool> closed{false};
    std::thread c([&] {
        f.reset();
        closed = true;
    });
    const bool closedInTime = support::WaitUntil([&] { return closed.load(); }, 20000);
    srv->ReleaseHeld();
    c.join();
    EXPECT_TRUE(closedInTime);
    EXPECT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }, 30000));
}

// A day of twelve files is read by at most two download threads (the
// current file's and the one fetched ahead): a worker whose download has
// ended takes the next one. Idle workers end when the SDK's shut-down asks,
// and the next read starts them again.
TEST_F(CSSDateFileTest, DownloadThreadsAreKeptForTheNextFile) {
    AddDay();
    QueryDay(0, 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int started = CCSSFileObj::DownloadThreadsStarted();
        CCSSDateFile f(0);
        ASSERT_EQ(f.Open(), 0);
        std::string got;
        ASSERT_TRUE(ReadAll(f, &got));
        EXPECT_TRUE(got == Bytes({"m1", "m2", "k1", "m3"})) << got.size();
        EXPECT_LE(CCSSFileObj::DownloadThreadsStarted() - started, 2);
        ASSERT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }));
        EXPECT_GE(CCSSFileObj::IdleDownloadThreads(), 1);
        EXPECT_LE(CCSSFileObj::IdleDownloadThreads(), 2);

        EXPECT_TRUE(StopCountedThreads(20000));
        EXPECT_EQ(CCSSFileObj::IdleDownloadThreads(), 0);
    }
}

// The file object on its own: -1 before any open, the count while bytes are
// left, -100 once all are out, the download's error when it failed.
TEST_F(CSSDateFileTest, FileObjectResults) {
    AddDay({"m1"});
    CCSSFileObj obj;
    char b[64];
    EXPECT_EQ(obj.Read(b, sizeof b), -1);

    SCSSFileInfo info;
    info.header.uuid = kDev;
    info.header.date = kDayText;
    info.file.name = "01-00-00";
    info.file.host = "127.0.0.1";
    info.file.port = Port();
    info.file.bucket = Bucket().c_str();
    const SZString date = CssDateNow();
    info.file.dateHeader = date;
    info.file.auth = srv->Authorization(Bucket(), FileKey(Seg("m1"), "01-00-00"), date.c_str()).c_str();
    info.segId = "m1";
    ASSERT_EQ(obj.Open(info), 0);
    std::string got;
    int last = 0;
    ASSERT_TRUE(support::WaitUntil([&] {
        for (;;) {
            last = obj.Read(b, sizeof b);
            if (last <= 0) return last < 0;
            got.append(b, static_cast<size_t>(last));
        }
    }));
    EXPECT_EQ(last, ECSS_FILE_ALL_READ);
    EXPECT_TRUE(got == FileBytes("01-00-00"));

    info.file.auth = "KSS wrong";
    ASSERT_EQ(obj.Open(info), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return (last = obj.Read(b, sizeof b)) != 0; }));
    EXPECT_EQ(last, EE_START_FAILED);
}
