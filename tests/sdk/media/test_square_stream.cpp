// The square stream source: the web service's v934 answer (its signature
// checked), the DSS server's resolution and the RTSP play against
// GStreamer's RTSP server, the error codes, and the keep-alive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "media_test_util.h"
#include "netns/NetNs.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/media/MyRtspClient.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/CRunDriver.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "support/GstRtspServer.h"
#include "support/Recorder.h"
#include "support/SilentListener.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/Wait.h"
#include "tests/peers/httppeer/HttpPeer.h"

using httppeer::HttpPeer;
using httppeer::Reply;
using support::CRecorder;
using support::SGot;

namespace {

const char kId[] = "0123456789abcdef";

std::string B64(const std::string& text) {
    char* s = Base64EncodeStr(text.c_str());
    std::string out = s ? s : "";
    delete[] s;
    return out;
}

// The v934 request line must carry the id, a time and that time's signature.
bool SignedV934(const std::string& request, int port) {
    const std::string prefix =
        "GET http://127.0.0.1:" + std::to_string(port) + "/webservice/v934/" + kId + "&";
    if (request.rfind(prefix, 0) != 0) return false;
    const std::string rest = request.substr(prefix.size(), request.find(' ', prefix.size()) - prefix.size());
    const size_t amp = rest.find('&');
    if (amp == std::string::npos) return false;
    SZString sig;
    Get_EncryptStrAt(kId, sig, std::stoll(rest.substr(0, amp)));
    return rest.substr(amp + 1) == sig.c_str();
}

// A start request that counts its own end.
class CCountedStart : public XMSG {
public:
    CCountedStart(int hSender, std::atomic<int>* gone) : XMSG(hSender, EMSG_START_GET_DATA), m_gone(gone) {}
    ~CCountedStart() override { ++*m_gone; }

private:
    std::atomic<int>* m_gone;
};

// Holds its pool's worker inside a handler until opened.
class CGate : public CMSGObject {
public:
    explicit CGate(CRunDriver* pool) : CMSGObject(pool) {}
    // Returns once the handler holds the worker.
    void Close() {
        PostMsg(GetHandle(), new XMSG(-1, 1));
        std::unique_lock<std::mutex> lk(m_mutex);
        m_cv.wait(lk, [this] { return m_bInside; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    int OnMsg(XMSG* pMsg) override {
        if (pMsg->id != 1) return CMSGObject::OnMsg(pMsg);
        std::unique_lock<std::mutex> lk(m_mutex);
        m_bInside = true;
        m_cv.notify_all();
        m_cv.wait(lk, [this] { return m_bOpen; });
        return 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bInside = false;
    bool m_bOpen = false;
};

}  // namespace

TEST(SquareUrl, RtspUrlFromTheDssAnswer) {
    struct Case {
        std::string answer;
        int result;
        std::string ip, stream, rtsp;
    };
    const std::vector<Case> cases = {
        {"http://10.2.3.4:8080/live/abc.m3u8", 0, "10.2.3.4", "http://10.2.3.4:8088/live/abc.m3u8",
         "rtsp://10.2.3.4:554/abc.sdp"},
        {"http://10.2.3.4/live/abc.m3u8?x=1", 0, "10.2.3.4", "http://10.2.3.4:8088/live/abc.m3u8",
         "rtsp://10.2.3.4:554/abc.sdp"},
        {"http://10.2.3.4/live/stream1", 0, "10.2.3.4", "http://10.2.3.4:8088/live/abc.m3u8",
         "rtsp://10.2.3.4:554/stream1"},
        {"http:10.2.3.4/abc.m3u8", EE_FAILED, "", "", ""},
        {"http://media.example/abc.m3u8", EE_FAILED, "", "", ""},
        {"http://" + std::string(64, '1') + "/abc.m3u8", EE_FAILED, "", "", ""},
        {"http://10.2.3.4/a b.m3u8", EE_FAILED, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string ip, stream, rtsp;
        EXPECT_EQ(CMyRtspClient::BuildRtspUrl("http://dss.example:8088/live/abc.m3u8", "dss.example",
                                              c.answer, 554, &ip, &stream, &rtsp),
                  c.result);
        EXPECT_EQ(ip, c.ip);
        EXPECT_EQ(stream, c.stream);
        EXPECT_EQ(rtsp, c.rtsp);
    }
}

class SquareTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        decoder = new CRecorder();
        player = new CRecorder();
        SDeploySettings& cfg = DeploySettings();
        cfg.squareServerHost = "127.0.0.1";
        cfg.squareServerPort = square.Port();
        cfg.dssServerHost = "127.0.0.1";
        cfg.dssServerPort = dssSrv.Port();
        cfg.squareKeepAlivePort = dssSrv.Port();
    }
    void TearDown() override {
        if (client) DestroyObj(client);
        DestroyObj(player->GetHandle());
        DestroyObj(decoder->GetHandle());
    }
    void Start() {
        client = (new CMyRtspClient(decoder->GetHandle(), kId))->GetHandle();
        PostMsg(client,
                new XMSG(player->GetHandle(), EMSG_START_GET_DATA, 0, 0, 0, nullptr, nullptr, nullptr, 9));
    }
    int Answer() {
        SGot g;
        EXPECT_TRUE(player->WaitId(EMSG_START_GET_DATA, &g, 30000));
        EXPECT_EQ(g.seq, 9);
        return g.param1;
    }
    HttpPeer square;
    HttpPeer dssSrv;
    CRecorder* decoder = nullptr;
    CRecorder* player = nullptr;
    int client = 0;
};

TEST_F(SquareTest, RefusalsFailTheStart) {
    struct Case {
        const char* name;
        Reply web;
        std::vector<Reply> dss;
        size_t dssRequests;
    };
    const std::string url = "http://127.0.0.1:" + std::to_string(dssSrv.Port()) + "/live/abc.m3u8";
    const std::vector<Case> cases = {
        {"code 10102", Reply::ContentLength(200, B64("{\"code\":\"10102\",\"url\":\"" + url + "\"}")), {}, 0},
        {"empty web-service reply", Reply::ContentLength(200, ""), {}, 0},
        {"url with a line break",
         Reply::ContentLength(200, B64("{\"code\":\"10001\",\"url\":\"http://a/b\r\nX: c\"}")),
         {},
         0},
        {"DSS answer without http://",
         Reply::ContentLength(200, B64("{\"code\":\"10001\",\"url\":\"" + url + "\"}")),
         {Reply::ContentLength(200, "no address")},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        square.Enqueue(c.web);
        for (const Reply& r : c.dss) dssSrv.Enqueue(r);
        const size_t before = dssSrv.Requests().size();
        Start();
        EXPECT_EQ(Answer(), EE_FAILED);
        EXPECT_EQ(dssSrv.Requests().size() - before, c.dssRequests);
        DestroyObj(client);
        client = 0;
        player->Clear();
    }
    for (const std::string& r : square.Requests()) EXPECT_TRUE(SignedV934(r, square.Port())) << r;
    // The code rule of the web service.
    SZString out;
    square.Enqueue(Reply::ContentLength(200, B64("{\"code\":\"10102\"}")));
    EXPECT_EQ(CMyRtspClient::GetDevInfo("127.0.0.1", square.Port(), kId, out), -210502);
}

// The RTSP URL names port 554: the server listens there, inside the
// program's private network namespace.
TEST_F(SquareTest, PlaysTheSharedStreamAndKeepsItAlive) {
    REQUIRE_PRIVATE_NETNS();
    support::TempDir dir;
    const std::string clip = dir.File("clip.mp4");
    ASSERT_EQ(
        system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -g 25 "
                "-pix_fmt yuv420p " +
                clip)
                   .c_str()),
        0);
    support::GstRtspServer server(support::SourcePath(RTSP_SERVER_SCRIPT).c_str(), clip, "/abc.sdp", "554");
    ASSERT_EQ(server.Port(), 554);
    ASSERT_EQ(DeploySettings().squareRtspPort, 554);
    const std::string url = "http://127.0.0.1:" + std::to_string(dssSrv.Port()) + "/live/abc.m3u8";
    square.Enqueue(Reply::ContentLength(200, B64("{\"code\":\"10001\",\"url\":\"" + url + "\"}")));
    dssSrv.SetDefault(Reply::ContentLength(200, "ok http://127.0.0.1:8080/hls/abc.m3u8"));
    Start();
    EXPECT_EQ(Answer(), 0);
    ASSERT_TRUE(decoder->WaitFor([](const SGot& g) { return g.id == EMSG_SOURCE_FRAME; }, nullptr, 30000));
    ASSERT_TRUE(SignedV934(square.Requests().at(0), square.Port()));
    EXPECT_EQ(dssSrv.Requests().at(0).substr(0, dssSrv.Requests().at(0).find("\r\n")),
              "GET " + url + " HTTP/1.1");
    {
        // The keep-alive asks again every 20 s (the clock runs 20 times faster here).
        support::ClockSpeed speed(20);
        ASSERT_TRUE(dssSrv.WaitRequests(3, 30000));
    }
    // 5502 closes and ends the object.
    PostMsg(client, new XMSG(player->GetHandle(), EMSG_SOURCE_CLOSE2));
    ASSERT_TRUE(support::WaitUntil([&] { return !IsObjValid(client); }, 15000));
    client = 0;
}

// The web service's answer comes while the source still lives, and the source
// is destroyed before it handles it (the player closed it meanwhile): the
// start request that travelled with the opening is released with the
// unhandled result, not lost with it.
TEST_F(SquareTest, ResultLeftQueuedAtDestructionReleasesTheStart) {
    support::SilentListener listener;
    ASSERT_GT(listener.Port(), 0);
    DeploySettings().squareServerPort = listener.Port();

    // The source runs on a pool of one worker that the gate can hold.
    CRunDriver pool(1);
    auto* source = new CMyRtspClient(decoder->GetHandle(), kId);
    source->SetDriver(&pool);
    auto* gate = new CGate(&pool);
    const int hSource = source->GetHandle(), hGate = gate->GetHandle();
    // Whatever check fails, both go before their pool does.
    struct SEnd {
        CGate* gate;
        int hSource, hGate;
        ~SEnd() {
            gate->Open();
            DestroyObj(hSource);
            DestroyObj(hGate);
        }
    } end{gate, hSource, hGate};
    std::atomic<int> gone{0};
    ASSERT_EQ(PostMsg(hSource, new CCountedStart(player->GetHandle(), &gone)), 0);

    // The opening asks the web service: the source has handled the start.
    const int conn = listener.Accept(30000);
    ASSERT_GE(conn, 0);
    gate->Close();
    // The web service drops the request: the opening fails, and its result
    // waits in the source's queue behind the held worker.
    listener.Drop(conn);
    ASSERT_TRUE(WaitCountedThreads(30000));
    EXPECT_EQ(gone.load(), 0);

    DestroyObj(hSource);
    EXPECT_EQ(gone.load(), 1);
    EXPECT_EQ(player->Count(EMSG_START_GET_DATA), 0);
}
