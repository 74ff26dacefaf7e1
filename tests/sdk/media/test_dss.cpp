// The DSS media source: the look-up of the media server against scripted
// HTTP replies, and the two segment talkers against nginx serving an
// ffmpeg-made HLS playlist and transport-stream segments (ETag, 304), with a
// recorder as the data target and another as the DSS channel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "media_test_util.h"
#include "sdk/media/MediaDss.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/ClockSpeed.h"
#include "support/Loopback.h"
#include "support/Nginx.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "tests/peers/httppeer/HttpPeer.h"

using httppeer::HttpPeer;
using httppeer::Reply;
using support::CRecorder;
using support::SGot;
using namespace ZVCloudAPI;

namespace {

const char kSerial[] = "0123456789abcdef";
const char kKey[] = "k3yK3y";

// |n| bytes that differ from segment to segment (a stale byte shows).
std::string Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string Segment(const support::TempDir& dir, const std::string& name, int seconds, const char* src) {
    const std::string path = dir.File(name);
    const std::string cmd = std::string("ffmpeg -loglevel error -y -f lavfi -i ") + src + " -t " +
                            std::to_string(seconds) + " -c:v libx264 -g 10 -pix_fmt yuv420p -f mpegts " +
                            path;
    EXPECT_EQ(system(cmd.c_str()), 0);
    return support::ReadFile(path);
}

}  // namespace

class DssTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        SDeploySettings& cfg = DeploySettings();
        // No DNS answer: the service domain itself is the HLS host.
        cfg.dssHlsServerHost = "127.0.0.1";
        cfg.serviceConfigHost = "127.0.0.1";
        cfg.serviceConfigPort = noDns.Port();
        channel = new CRecorder();
        decoder = new CRecorder();
    }
    void TearDown() override {
        if (dss) DestroyObj(dss);
        DestroyObj(decoder->GetHandle());
        DestroyObj(channel->GetHandle());
    }
    SDssStreamInfo Info(int port) {
        SDssStreamInfo info{};
        snprintf(info.szServer, sizeof info.szServer, "127.0.0.1");
        info.nPort = port;
        snprintf(info.szSerial, sizeof info.szSerial, "%s", kSerial);
        snprintf(info.szDssText, sizeof info.szDssText, "%s", kKey);
        info.nStream = 3;
        info.hConnectReceiver = channel->GetHandle();
        info.nConnectMsgId = EMSG_DSS_CONNECTED;
        info.hDataReceiver = decoder->GetHandle();
        info.nDataMsgId1 = 101;
        info.nDataMsgId2 = 102;
        return info;
    }
    int Result() {
        SGot g;
        EXPECT_TRUE(channel->WaitId(EMSG_DSS_CONNECTED, &g, 30000));
        return g.param1;
    }
    // Held while the test runs: a port only freed could go to a peer of a
    // later case, which would then answer the DNS query.
    support::ClosedPort noDns;
    CRecorder* channel = nullptr;
    CRecorder* decoder = nullptr;
    int dss = 0;
};

TEST_F(DssTest, LookUpRepliesGiveTheirResults) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        int result;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"playlist naming the media server",
         {Reply::ContentLength(200, "#EXTM3U\nhttp://127.0.0.1:1/x/3.ts\n")},
         0,
         1},
        {"no http://", {Reply::ContentLength(200, "#EXTM3U\n3.ts\n")}, kDssLookupBadReply, 1},
        {"no port", {Reply::ContentLength(200, "#EXTM3U\nhttp://media/3.ts\n")}, kDssLookupBadReply, 1},
        {"not found", {Reply::ContentLength(404, "http://127.0.0.1:1/")}, kDssLookupHttpError, 1},
        {"empty body", {Reply::ContentLength(200, "")}, kDssLookupHttpError, 1},
        {"failed exchange retried unreported",
         {Reply::Drop(), Reply::ContentLength(200, "http://127.0.0.1:1/")},
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer;
        for (const Reply& r : c.replies) peer.Enqueue(r);
        const SDssStreamInfo info = Info(peer.Port());
        dss = CMediaDss::Create(channel->GetHandle(), &info);
        EXPECT_EQ(Result(), c.result);
        const std::vector<std::string> reqs = peer.Requests();
        ASSERT_EQ(reqs.size(), c.requests);
        const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
        EXPECT_EQ(reqs[0].substr(0, reqs[0].find("\r\n")),
                  "GET http://" + host + "/hls/" + kKey + "/" + kSerial + "/3.m3u8 HTTP/1.1");
        for (const char* h :
             {"Accept: */*\r\n", "Connection: Keep-Alive\r\n", "Cookie: \r\n", "Accept-Language: zh-CN\r\n",
              "User-Agent: Moblie APP\r\n", "Cache-Control: no-cache\r\n"})
            EXPECT_NE(reqs[0].find(h), std::string::npos) << h;
        EXPECT_NE(reqs[0].find("Host: " + host + "\r\n"), std::string::npos);
        EXPECT_EQ(channel->Count(EMSG_DSS_CONNECTED), 1);
        DestroyObj(dss);
        dss = 0;
        channel->Clear();
    }
}

TEST_F(DssTest, TalkersFetchNewSegmentsFromNginx) {
    support::TempDir dir;
    support::Nginx nginx(dir.Path(), true);
    ASSERT_TRUE(nginx.Ok()) << nginx.Log();
    const std::string www = nginx.Www();
    const std::string base = "/download/" + std::string(kKey) + "/" + kSerial + "/";
    ASSERT_EQ(system(("mkdir -p " + www + base + " " + www + "/hls/" + kKey + "/" + kSerial).c_str()), 0);
    // The look-up's playlist, made by ffmpeg's HLS muxer with the media server as base.
    const std::string playlist = www + "/hls/" + kKey + "/" + kSerial + "/3.m3u8";
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 "
                      "-f hls -hls_base_url http://127.0.0.1:" +
                      std::to_string(nginx.Port()) + base + " -hls_segment_filename " + dir.File("seg%d.ts") +
                      " " + playlist)
                         .c_str()),
              0);
    const std::string first = Segment(dir, "a.ts", 1, "testsrc=size=160x120:rate=10");
    const std::string audio = Segment(dir, "b.ts", 1, "mandelbrot=size=160x120:rate=10");
    ASSERT_EQ(rename(dir.File("a.ts").c_str(), (www + base + "3.ts").c_str()), 0);
    ASSERT_EQ(rename(dir.File("b.ts").c_str(), (www + base + "1003.ts").c_str()), 0);

    const SDssStreamInfo info = Info(nginx.Port());
    dss = CMediaDss::Create(channel->GetHandle(), &info);
    EXPECT_EQ(Result(), 0);
    SGot got;
    ASSERT_TRUE(decoder->WaitId(101, &got, 30000));
    EXPECT_EQ(got.body, first);
    EXPECT_EQ(got.param1, static_cast<int>(first.size()));
    EXPECT_TRUE(got.pDataIsPayload);
    ASSERT_TRUE(decoder->WaitId(102, &got, 30000));
    EXPECT_EQ(got.body, audio);
    // Unchanged segments are answered 304 (the talker sent the ETag back).
    ASSERT_TRUE(nginx.WaitRequests("3.ts HTTP/1.1\" 304", 1, 30000)) << nginx.AccessLog();
    EXPECT_EQ(decoder->Count(101), 1);
    // A fresh segment renamed into place arrives once.
    const std::string second = Segment(dir, "c.ts", 1, "testsrc2=size=160x120:rate=10");
    ASSERT_EQ(rename(dir.File("c.ts").c_str(), (www + base + "3.ts").c_str()), 0);
    ASSERT_TRUE(
        decoder->WaitFor([&](const SGot& g) { return g.id == 101 && g.body == second; }, nullptr, 30000));
    // Pausing closes both connections; resuming fetches again (a new connection has no ETag: 200).
    const int before = decoder->Count(101);
    ASSERT_EQ(CMediaDss::SetPause(dss, 1), 0);
    ASSERT_EQ(CMediaDss::SetPause(dss, 0), 0);
    ASSERT_TRUE(
        support::WaitUntil([&] { return decoder->Count(101) > before && decoder->Count(102) > 1; }, 30000))
        << before << " " << decoder->Count(101) << " " << decoder->Count(102) << nginx.AccessLog();
}

TEST_F(DssTest, ServerEndingItsKeepAliveKeepsBothTalkers) {
    HttpPeer media;
    // Each reply closes its connection, as a server ending keep-alive does.
    media.SetDefault(Reply::ContentLength(200, "segment", "ETag: \"e1\"\r\n"));
    HttpPeer look;
    look.Enqueue(Reply::ContentLength(200, "http://127.0.0.1:" + std::to_string(media.Port()) + "/"));
    const SDssStreamInfo info = Info(look.Port());
    dss = CMediaDss::Create(channel->GetHandle(), &info);
    EXPECT_EQ(Result(), 0);
    ASSERT_TRUE(
        support::WaitUntil([&] { return decoder->Count(101) >= 2 && decoder->Count(102) >= 2; }, 30000));
    // The ETag goes back on the same connection only; every request names its stream.
    for (const std::string& r : media.Requests()) {
        const bool talker0 =
            r.find("/download/" + std::string(kKey) + "/" + kSerial + "/3.ts ") != std::string::npos;
        const bool talker1 =
            r.find("/download/" + std::string(kKey) + "/" + kSerial + "/1003.ts ") != std::string::npos;
        EXPECT_TRUE(talker0 || talker1) << r;
    }
}

TEST_F(DssTest, SilenceDropsTalkerOneAndReconnectsTalkerZero) {
    support::ClockSpeed speed(10);
    HttpPeer media;
    // The media server takes requests and never answers.
    media.SetDefault(Reply::ContentLength(200, "late").Delay(3600 * 1000));
    HttpPeer look;
    look.Enqueue(Reply::ContentLength(200, "http://127.0.0.1:" + std::to_string(media.Port()) + "/"));
    const SDssStreamInfo info = Info(look.Port());
    dss = CMediaDss::Create(channel->GetHandle(), &info);
    EXPECT_EQ(Result(), 0);
    auto count = [&](const char* name) {
        int n = 0;
        for (const std::string& r : media.Requests()) n += r.find(name) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(support::WaitUntil([&] { return count("/3.ts ") >= 3; }, 60000));
    EXPECT_EQ(count("/1003.ts "), 1);
}

// One segment talker against scripted keep-alive replies: bodies received
// in many pieces straight into their blocks, a block used again once the
// receiver let go of it, a longer body after a shorter one, a chunked and a
// tiny reply (held whole in the head buffer), and a body cut by the server.
// Every segment comes whole and exact, and a block the receiver still holds
// keeps its bytes while later segments arrive.
TEST_F(DssTest, TalkerDeliversEverySegmentWholeIntoBlocksUsedAgainOnlyWhenFree) {
    support::ClockSpeed speed(10);
    struct Step {
        const char* name;
        Reply reply;
        std::string body;  // what the receiver gets (empty: nothing)
        bool hold;         // the receiver keeps its reference to the block
    };
    const std::string a = Noise(300000, 1), b = Noise(200000, 2), c = Noise(400000, 3),
                      chunked = Noise(50000, 4), tiny = Noise(100, 5), d = Noise(350000, 6),
                      e = Noise(150000, 7), cut = Noise(250000, 8);
    auto seg = [](const std::string& body, const char* etag) {
        return Reply::ContentLength(200, body, std::string("ETag: \"") + etag + "\"\r\n")
            .Trickle(7000, 1)
            .KeepAlive();
    };
    const std::vector<Step> steps = {
        {"first segment, in pieces", seg(a, "a"), a, false},
        {"shorter one, into the block of the first", seg(b, "b"), b, true},
        {"longer than any block so far", seg(c, "c"), c, false},
        {"chunked", Reply::Chunked(200, chunked, 8192, "ETag: \"x\"\r\n").KeepAlive(), chunked, false},
        {"unchanged", Reply::ContentLength(304, "", "ETag: \"x\"\r\n").KeepAlive(), "", false},
        {"tiny, whole in the first read", seg(tiny, "t"), tiny, true},
        {"while the second is still held", seg(d, "d"), d, true},
        {"again while two are held", seg(e, "e"), e, false},
        {"cut by the server", Reply::ContentLength(200, cut).Truncate(120000), "", false},
    };
    HttpPeer media;
    for (const Step& s : steps) media.Enqueue(s.reply);
    media.SetDefault(Reply::ContentLength(304, "").KeepAlive());

    std::vector<std::string> expected;
    std::vector<const char*> names;
    std::vector<bool> hold;
    for (const Step& s : steps)
        if (!s.body.empty()) {
            expected.push_back(s.body);
            names.push_back(s.name);
            hold.push_back(s.hold);
        }
    std::mutex mu;
    std::vector<std::pair<CAutoRelease<XData>, std::string>> held;  // the block and its bytes on arrival
    decoder->m_hook = [&](XMSG* m) {
        XData* x = m->Data();
        if (m->id != 101 || x == nullptr) return;
        std::lock_guard<std::mutex> g(mu);
        const size_t i = held.size();
        held.emplace_back(CAutoRelease<XData>(x), std::string(x->m_pBuf, x->m_nLen));
        // A block the step does not hold goes back at once.
        if (i >= hold.size() || !hold[i]) held.back().first.SetIReferable(nullptr);
    };

    SDssStreamInfo info = Info(media.Port());
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("GET");
    req->SetUrl((std::string("/download/") + kKey + "/" + kSerial + "/3.ts").c_str(), "127.0.0.1",
                media.Port());
    req->SetRecvMode(2);
    auto* talker = new CMediaDssTalker(channel->GetHandle(), &info, req.get(), 101);
    const int hTalker = talker->GetHandle();
    PostMsg(hTalker, new XMSG(-1, EMSG_DSS_START));
    // The cut body is reported as lost data to the owner.
    ASSERT_TRUE(channel->WaitId(EMSG_DSS_LOST, nullptr, 60000));
    DestroyObj(hTalker);
    ASSERT_TRUE(
        support::WaitUntil([&] { return decoder->Count(101) >= static_cast<int>(expected.size()); }, 30000));

    std::vector<SGot> got;
    for (const SGot& g : decoder->Got())
        if (g.id == 101) got.push_back(g);
    ASSERT_EQ(got.size(), expected.size());
    std::lock_guard<std::mutex> g(mu);
    ASSERT_EQ(held.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(got[i].body == expected[i])
            << got[i].body.size() << " bytes, " << expected[i].size() << " sent";
        EXPECT_EQ(got[i].param1, static_cast<int>(expected[i].size()));
        EXPECT_TRUE(got[i].pDataIsPayload);
        // A block still held has the bytes it came with (no later segment
        // was received into it), followed by a NUL.
        if (XData* x = held[i].first.get()) {
            EXPECT_TRUE(std::string(x->m_pBuf, x->m_nLen) == held[i].second);
            EXPECT_EQ(x->m_pBuf[x->m_nLen], '\0');
        }
    }
    // Every request after the first 200 carried the ETag of the last one.
    const std::vector<std::string> reqs = media.Requests();
    ASSERT_GE(reqs.size(), steps.size());
    EXPECT_EQ(reqs[0].find("If-None-Match"), std::string::npos);
    EXPECT_NE(reqs[1].find("If-None-Match: \"a\"\r\n"), std::string::npos) << reqs[1];
    EXPECT_NE(reqs[4].find("If-None-Match: \"x\"\r\n"), std::string::npos) << reqs[4];
    EXPECT_NE(reqs[8].find("If-None-Match: \"e\"\r\n"), std::string::npos) << reqs[8];
}
