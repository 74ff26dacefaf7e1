// The RTSP client and its RTP depacketiser: packets built by hand through the
// depacketiser, a scripted server that checks every request byte for byte
// (answers as GStreamer writes them), and GStreamer's own RTSP server playing
// an ffmpeg-made clip, whose frames ffprobe reads back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "RtspPeer.h"
#include "media_test_util.h"
#include "sdk/media/RtspClient.h"
#include "sdk/runtime/XObjTable.h"
#include "support/ClockSpeed.h"
#include "support/GstRtspServer.h"
#include "support/Loopback.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/Wait.h"

using rtsppeer::RtspPeer;
using support::CRecorder;
using support::SGot;

namespace {

// Keeps every completed frame.
class CFrames : public CH264RTPPacket {
public:
    // OnFrame stores the bare pointer, so the collector gives up each kept frame here, once.
    // Pointers taken from frames die with it.
    ~CFrames() override {
        for (FRAME_INFO* f : frames) f->Release();
    }
    int OnFrame(FRAME_INFO* f) override {
        frames.push_back(f);
        return 0;
    }
    // Copies by explicit length, so the zeros of the start code survive. The index is not checked:
    // assert the size of frames first.
    std::string Bytes(size_t i) const {
        return std::string(reinterpret_cast<const char*>(frames[i]->pHeader), frames[i]->nFrameLength);
    }
    int Feed(int channel, const std::string& rtp) {
        return InputPacket(channel, reinterpret_cast<const uint8_t*>(rtp.data()),
                           static_cast<int>(rtp.size()));
    }
    std::vector<FRAME_INFO*> frames;
};

// The length is given because the plain literal would end at its first zero and make an empty
// string.
const std::string kSC("\0\0\0\1", 4);

// Builds an FU-A payload. The first byte keeps the top three bits of nal with type 28. The second
// holds the start bit, the end bit and the real type. For 0x65 with start set that is 0x7C 0x85,
// from which the receiver puts 0x65 together again.
std::string Fu(uint8_t nal, bool start, bool end, const std::string& data) {
    std::string s;
    s.push_back(static_cast<char>((nal & 0xE0) | 28));
    s.push_back(static_cast<char>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal & 0x1F)));
    return s + data;
}

}  // namespace

TEST(RtpDepacketiser, FramesOfSingleAndFragmentedUnits) {
    CFrames d;
    // SPS, then an IDR slice cut into three fragments with the marker on the last.
    EXPECT_EQ(d.Feed(0, RtspPeer::Rtp("\x67\x42\x00\x1e", false)), 0);
    // 0 means the packet was taken, not that a frame is complete. The unit stays open across the
    // Feed calls that follow, so their order matters.
    EXPECT_EQ(d.Feed(0, RtspPeer::Rtp(Fu(0x65, true, false, "AAA"), false)), 0);
    EXPECT_EQ(d.Feed(0, RtspPeer::Rtp(Fu(0x65, false, false, "BB"), false)), 0);
    // Sent while the fragmented unit is open, so a mix-up of channels would show up as extra bytes
    // in frame 1.
    EXPECT_EQ(d.Feed(1, RtspPeer::Rtp(Fu(0x65, false, false, "RTCP"), false)), 1);  // channel 1: ignored
    // A fragment whose data is over 2048 bytes adds nothing.
    EXPECT_EQ(d.Feed(0, RtspPeer::Rtp(Fu(0x65, false, false, std::string(2049, 'x')), false)), 0);
    EXPECT_EQ(d.Feed(0, RtspPeer::Rtp(Fu(0x65, false, true, "C"), true)), 0);
    // A P slice as one unit.
    EXPECT_EQ(d.Feed(0, RtspPeer::Rtp("\x41\x9a\x01", true)), 0);
    // Asserted, since the lines below index into frames. The parameter set came without a marker
    // and still counts as a frame of its own.
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.Bytes(0), kSC + "\x67\x42\x00\x1e");
    // The literal is split because a hex escape swallows every hex digit after it, and A, B and C
    // are hex digits. The unit's header byte appears once, however many fragments carried it.
    EXPECT_EQ(d.Bytes(1), kSC + "\x65" + "AAABBC");
    EXPECT_EQ(d.Bytes(2), kSC + "\x41\x9a\x01");
    EXPECT_EQ(d.frames[0]->nSubType, MEDIA_FRAME_KEY);
    EXPECT_EQ(d.frames[1]->nSubType, MEDIA_FRAME_KEY);
    EXPECT_EQ(d.frames[2]->nSubType, MEDIA_FRAME_P);
    EXPECT_EQ(d.frames[1]->nType, MEDIA_FRAME_VIDEO);
    EXPECT_EQ(d.frames[1]->nEncodeType, MEDIA_ENC_VIDEO);
    EXPECT_EQ(d.frames[1]->nLength, d.frames[1]->nFrameLength);
}

TEST(RtpDepacketiser, HeaderPartsAreBoundedByThePacket) {
    struct Case {
        const char* name;
        std::string packet;
        int result;
        std::string frame;  // "" when none
    };
    // Makes the fixed 12-byte RTP header. In b0, 0x80 is version 2, 0x20 announces padding, 0x10
    // an extension, and the low four bits count the contributing sources. The second byte sets the
    // marker with payload type 96.
    auto head = [](uint8_t b0) {
        std::string h(12, '\0');
        h[0] = static_cast<char>(b0);
        h[1] = static_cast<char>(0x80 | 96);
        return h;
    };
    // Sources take 4 bytes each, so 0x8F claims 60 where 2 remain, and 0x82 skips 8. The
    // extension's length counts 32-bit words: 1 skips the four e's, 0xffff would need 262140
    // bytes. The last padding byte counts itself, so 3 drops three bytes and leaves 41 03, while
    // 0xff exceeds the packet.
    const std::vector<Case> cases = {
        {"too short", head(0x80), -1, ""},
        {"fifteen sources beyond the end", head(0x8F) + "\x41\x01", -1, ""},
        {"two sources skipped", head(0x82) + std::string(8, 's') + "\x41\x01", 0, kSC + "\x41\x01"},
        {"extension beyond the end", head(0x90) + std::string("\xbe\xde\xff\xff", 4) + "\x41", -1, ""},
        {"extension skipped", head(0x90) + std::string("\xbe\xde\x00\x01", 4) + "eeee" + "\x41\x02", 0,
         kSC + "\x41\x02"},
        {"padding longer than the packet", head(0xA0) + "\x41\x01\xff", -1, ""},
        {"padding dropped", head(0xA0) + "\x41\x03" + std::string("\0\0\3", 3), 0, kSC + "\x41\x03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector for each case, so nothing left by a refused packet can reach the next
        // one.
        CFrames d;
        EXPECT_EQ(d.Feed(0, c.packet), c.result);
        // An expected frame begins with the start code and so is not empty, which leaves the empty
        // string free to mean that OnFrame must not be called.
        if (c.frame.empty()) {
            EXPECT_TRUE(d.frames.empty());
        } else {
            ASSERT_EQ(d.frames.size(), 1u);
            EXPECT_EQ(d.Bytes(0), c.frame);
        }
    }
}

TEST(RtspMessages, LengthsCSeqAndSession) {
    // The expected length covers the first message only: 0 asks for more bytes, -1 refuses the
    // message.
    struct Case {
        std::string data;
        int length;
    };
    const std::string big =
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 6000\r\n\r\n" + std::string(6000, 'v');
    // The second case is 17 + 9 + 2 = 28 bytes, without the "next" behind it. With a body it is 38
    // + 3 = 41, and one byte less gives 0. Interleaved data is 4 header bytes plus the 16-bit
    // length: 4 + 16 = 20.
    const std::vector<Case> cases = {
        {"RTSP/1.0 200 OK\r\nCSeq: 2\r\n", 0},
        {"RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\nnext", 28},
        {"RTSP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabc", 41},
        {"RTSP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nab", 0},
        {big, static_cast<int>(big.size())},
        {"RTSP/1.0 200 OK\r\nContent-Length: 70000\r\n\r\n", -1},
        {std::string("$\0\0\x10", 4) + std::string(16, 'r'), 20},
        {std::string("$\0\0\x10", 4) + std::string(15, 'r'), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRtspClient::MessageLength(c.data.data(), static_cast<int>(c.data.size())), c.length)
            << c.data;
    EXPECT_EQ(CRtspClient::AnswerCSeq("RTSP/1.0 200 OK\r\nCSeq: 17\r\n\r\n"), 17);
    // The name matches in another case and the space after the colon may be absent.
    EXPECT_EQ(CRtspClient::AnswerCSeq("RTSP/1.0 200 OK\r\nCseq:3\r\n\r\n"), 3);
    EXPECT_EQ(CRtspClient::AnswerCSeq("RTSP/1.0 200 OK\r\n\r\n"), -1);
    std::string s;
    EXPECT_TRUE(CRtspClient::AnswerSession("RTSP/1.0 200 OK\r\nSession: 4Hx0;timeout=60\r\n\r\n", &s));
    // The space after the colon is kept, and everything from the semicolon on is cut off.
    EXPECT_EQ(s, " 4Hx0");
    EXPECT_FALSE(CRtspClient::AnswerSession("RTSP/1.0 200 OK\r\nSession: a b\r\n\r\n", &s));
    EXPECT_FALSE(CRtspClient::AnswerSession("RTSP/1.0 200 OK\r\nSession: \x01x\r\n\r\n", &s));
}

// ---- the client against servers ----

class RtspClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXBase(4); }
    void SetUp() override {
        user = new CRecorder();
        // The frames' bytes, kept before the message is recorded.
        user->m_hook = [this](XMSG* m) {
            // Other messages pass through without touching frames.
            if (m->id != EMSG_SOURCE_FRAME) return;
            FRAME_INFO* f = m->Payload<FRAME_INFO>();
            // The hook fills frames while the test body reads them through Frames(), so both take
            // this lock.
            std::lock_guard<std::mutex> l(framesLock);
            frames.push_back(f ? std::string(reinterpret_cast<const char*>(f->pHeader), f->nFrameLength)
                               : "");
            // The message carries the data's address a second time in param64. A mismatch replaces
            // the stored bytes, so a later comparison of contents fails.
            if (f && reinterpret_cast<int64_t>(f->pHeader) != m->param64) frames.back() = "bad pointer";
        };
        player = new CRecorder();
    }
    void TearDown() override {
        // The client goes first, as it posts to the two recorders. It is 0 when a test has already
        // destroyed it.
        if (client) DestroyObj(client);
        DestroyObj(player->GetHandle());
        DestroyObj(user->GetHandle());
    }
    // The player's start, answered by the client.
    void Start(const std::string& url, int port) {
        client = (new CRtspClient(user->GetHandle()))->GetHandle();
        // The URL and the address travel in one buffer with a zero byte between them. The zero is
        // built as a string of length one because appending "\0" would add nothing.
        const std::string packed = url + std::string(1, '\0') + "127.0.0.1";
        XData* d = new XData(packed.data(), static_cast<int>(packed.size()));
        // The closing 7 is the sequence number that the answer has to bring back.
        PostMsg(client,
                new XMSG(player->GetHandle(), EMSG_START_GET_DATA, port, 0, 0, nullptr, nullptr, d, 7));
    }
    // A timeout marks the test as failed but still returns, with g as WaitId left it.
    SGot Answer(int ms = 30000) {
        SGot g;
        EXPECT_TRUE(player->WaitId(EMSG_START_GET_DATA, &g, ms));
        return g;
    }
    // Returns a copy, so callers can walk it while further frames arrive.
    std::vector<std::string> Frames() {
        std::lock_guard<std::mutex> l(framesLock);
        return frames;
    }
    std::mutex framesLock;
    std::vector<std::string> frames;
    CRecorder* user = nullptr;
    CRecorder* player = nullptr;
    int client = 0;
};

TEST_F(RtspClientTest, PlaysWithGStreamerStyleAnswersAndTheRequestsAreExact) {
    // The control value is relative, so SETUP must ask for the URL with /trackID=3 added.
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=3\r\n";
    RtspPeer peer([&](const std::string& req, int) -> std::string {
        const int cseq = RtspPeer::CSeqOf(req);
        if (req.rfind("DESCRIBE", 0) == 0)
            return RtspPeer::Reply(cseq, "200 OK", "Content-Type: application/sdp\r\n", sdp);
        if (req.rfind("SETUP", 0) == 0)
            // A frame before PLAY is answered is dropped.
            return RtspPeer::Reply(
                       cseq, "200 OK",
                       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 9xQ2;timeout=60\r\n") +
                   RtspPeer::Interleaved(0, RtspPeer::Rtp("\x41\x0b", true));
        // The answer and four interleaved packets go out as one string, so the client has to cut
        // the messages apart itself.
        if (req.rfind("PLAY", 0) == 0)
            return RtspPeer::Reply(cseq, "200 OK", "Session: 9xQ2;timeout=60\r\n") +
                   RtspPeer::Interleaved(1, std::string(20, 'c')) +
                   RtspPeer::Interleaved(0, RtspPeer::Rtp("\x65\x88\x84", true)) +
                   RtspPeer::Interleaved(
                       0, RtspPeer::Rtp(Fu(0x41, true, false, std::string(1400, 'p')), false)) +
                   RtspPeer::Interleaved(0, RtspPeer::Rtp(Fu(0x41, false, true, "q"), true));
        return "";
    });
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/abc.sdp";
    Start(url, peer.Port());
    SGot a = Answer();
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.seq, 7);
    // The joined P frame has 4 + 1 + 1400 + 1 = 1406 bytes and the key frame 7, so this waits for
    // the last frame sent. The checks on the count below depend on that.
    ASSERT_TRUE(user->WaitFor([](const SGot& g) { return g.id == EMSG_SOURCE_FRAME && g.param1 > 1000; }));
    const std::vector<std::string> reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0], "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ(reqs[1], "SETUP " + url +
                           "/trackID=3 RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: Mobile\r\nTransport: "
                           "RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    // The session id goes back without its timeout parameter.
    EXPECT_EQ(reqs[2], "PLAY " + url + " RTSP/1.0\r\nCSeq: 4\r\nSession: 9xQ2\r\n\r\n");
    // Nothing from before PLAY's answer, nothing of channel 1.
    const std::vector<std::string> got = Frames();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], kSC + "\x65\x88\x84");
    EXPECT_EQ(got[1], kSC + "\x41" + std::string(1400, 'p') + "q");
    // Stopping answers the sender too.
    PostMsg(client, new XMSG(player->GetHandle(), EMSG_STOP_GET_DATA, 5, 0, 0, nullptr, nullptr, nullptr, 8));
    SGot stop;
    ASSERT_TRUE(player->WaitId(EMSG_STOP_GET_DATA, &stop));
    EXPECT_EQ(stop.param1, 0);
}

TEST_F(RtspClientTest, FailuresAnswerTheStart) {
    support::ClockSpeed speed(20);
    struct Case {
        const char* name;
        RtspPeer::Script script;
        int result;
        // Tells a retried DESCRIBE (5) from failures at a later step, which must not begin again
        // (1).
        int describes;  // DESCRIBE requests the server saw
    };
    const std::vector<Case> cases = {
        {"DESCRIBE refused five times",
         [](const std::string& r, int) { return RtspPeer::Reply(RtspPeer::CSeqOf(r), "404 Not Found"); },
         EE_FAILED, 5},
        {"SETUP refused",
         [](const std::string& r, int) {
             return RtspPeer::Reply(RtspPeer::CSeqOf(r),
                                    r.rfind("SETUP", 0) == 0 ? "461 Unsupported Transport" : "200 OK");
         },
         EE_FAILED, 1},
        {"PLAY unanswered",
         [](const std::string& r, int) {
             // An empty string sends no answer, hence EE_TIMEOUT here and not EE_FAILED.
             return r.rfind("PLAY", 0) == 0
                        ? std::string()
                        : RtspPeer::Reply(RtspPeer::CSeqOf(r), "200 OK", "Session: 1\r\n");
         },
         EE_TIMEOUT, 1},
        {"session id with a space",
         [](const std::string& r, int) {
             return RtspPeer::Reply(RtspPeer::CSeqOf(r), "200 OK", "Session: 1 2\r\n");
         },
         EE_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so its request list starts empty.
        RtspPeer peer(c.script);
        Start("rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/abc.sdp", peer.Port());
        EXPECT_EQ(Answer(60000).param1, c.result);
        int describes = 0;
        for (const std::string& r : peer.Requests()) describes += r.rfind("DESCRIBE", 0) == 0;
        EXPECT_EQ(describes, c.describes);
        DestroyObj(client);
        // Zeroed so that TearDown does not destroy the same handle again. The player is cleared as
        // well, or the next case could find this one's answer.
        client = 0;
        player->Clear();
    }
}

TEST_F(RtspClientTest, NoServerIsNoConnection) {
    support::ClosedPort closed;
    const int port = closed.Port();
    Start("rtsp://127.0.0.1:" + std::to_string(port) + "/abc.sdp", port);
    EXPECT_EQ(Answer().param1, EE_NO_CONNECT);
}

TEST_F(RtspClientTest, UrlWithALineBreakIsRefused) {
    RtspPeer peer([](const std::string& r, int) { return RtspPeer::Reply(RtspPeer::CSeqOf(r)); });
    // The URL is copied into the request line, so this one would end the line early and add a
    // header of its own. The port is a live one, so zero connections shows that the refusal comes
    // before connecting.
    Start("rtsp://127.0.0.1/abc.sdp RTSP/1.0\r\nX: y", peer.Port());
    EXPECT_EQ(Answer().param1, EE_FAILED);
    EXPECT_EQ(peer.Connections(), 0);
}

// ---- GStreamer's RTSP server ----

TEST_F(RtspClientTest, PlaysAClipFromGStreamersServer) {
    support::TempDir dir;
    const std::string clip = dir.Path() + "/clip.mp4";
    // 25 pictures a second for 2 seconds gives the 50 expected below. There are no B-frames, and a
    // key frame comes at least every 25 pictures.
    ASSERT_EQ(
        system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -g 25 "
                "-bf 0 -pix_fmt yuv420p " +
                clip)
                   .c_str()),
        0);
    support::GstRtspServer server(support::SourcePath(RTSP_SERVER_SCRIPT).c_str(), clip);
    ASSERT_GT(server.Port(), 0)
        << "GStreamer's RTSP server did not start (gir1.2-gst-rtsp-server-1.0, python3-gst-1.0)";
    Start("rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/abc.sdp", server.Port());
    EXPECT_EQ(Answer().param1, 0);
    // The clip's 50 pictures, each a frame of its own (so are the parameter sets).
    auto pictures = [this] {
        int n = 0;
        for (const std::string& f : Frames()) {
            // Byte 4 follows the start code, and its low five bits are the unit type: 1 is an
            // ordinary slice, 5 an IDR slice. Parameter sets (7 and 8) are not counted.
            const int type = f.size() > 4 ? (f[4] & 0x1F) : 0;
            n += type == 1 || type == 5;
        }
        return n;
    };
    ASSERT_TRUE(support::WaitUntil([&] { return pictures() >= 50; }, 30000)) << pictures();
    std::string annexB;
    // Each frame brings its own start code, so plain joining gives a playable Annex B stream.
    for (const std::string& f : Frames()) {
        ASSERT_EQ(f.compare(0, 4, kSC), 0);
        annexB += f;
    }
    ASSERT_TRUE(support::WriteFile(dir.Path() + "/got.h264", annexB));
    // A raw H.264 file stores no frame count, so ffprobe has to decode the stream to get one.
    const std::string probe = media_test::Capture(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames "
        "-of csv=p=0 " +
        dir.Path() + "/got.h264");
    EXPECT_EQ(probe, "320,240,50\n");
}
