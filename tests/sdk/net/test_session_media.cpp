// Media channels of the device session against the emulated device over
// loopback (live, playback, download, talk), and the DSS channel with a
// stand-in for the cloud layer's DSS media object.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "sdk/net/DssChannel.h"
#include "sdk/runtime/XSettings.h"
#include "session_test_util.h"

using namespace session_test;
using namespace ZIreRUV;

namespace {

using Media = SessionTest;

TEST_F(Media, LiveClaimsOnASecondLinkThenStartsOnTheMainLink) {
    CreateAndLogin();
    media->SetLive(devemu::MediaSim::SyntheticFrames(10, 3000), 1000, 200000);
    const int req = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 2, 1);
    SGot a = Answer(ECMD_MEDIA_CONTROL, req);
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.param2, player->GetHandle());  // the command's param1
    // The claim on the media link came before the start on the main link.
    int claimAt = -1, startAt = -1, mainLink = 0, claimLink = 0;
    auto reqs = emu->Requests();
    for (int i = 0; i < int(reqs.size()); ++i) {
        const devemu::Packet& p = reqs[size_t(i)].packet;
        if (p.msgId == DEVPTL_LOGIN_REQ) mainLink = p.link;
        if (p.msgId == DEVPTL_MONITOR_CLAIM_REQ && claimAt < 0) {
            claimAt = i;
            claimLink = p.link;
            EXPECT_EQ(p.session, kSessionId);
            EXPECT_EQ(p.channel, 2);
            EXPECT_NE(p.Text().find("\"Claim\""), std::string::npos);
            EXPECT_NE(p.Text().find("\"Extra1\""), std::string::npos);
        }
        if (p.msgId == DEVPTL_MONITOR_REQ && startAt < 0) {
            startAt = i;
            EXPECT_EQ(p.link, mainLink);
            EXPECT_NE(p.Text().find("\"Start\""), std::string::npos);
        }
    }
    ASSERT_GE(claimAt, 0);
    ASSERT_GT(startAt, claimAt);
    EXPECT_NE(claimLink, mainLink);
    // The receiver is told where the stream begins (channel, kind 0), then
    // every packet is forwarded as 11006.
    ASSERT_TRUE(player->WaitAll([](const std::vector<SGot>& got) { return DataBytes(got, 2, 0) >= 30000; }))
        << media->BytesSent() << " sent, " << media->StreamingCount() << " streaming, "
        << player->Got().size();
    const SGot begin = player->Got().at(0);
    EXPECT_EQ(begin.id, ECMD_MEDIA_BEGIN);
    EXPECT_EQ(begin.param1, 2);
    EXPECT_EQ(begin.param2, MEDIA_MONITOR);
    SGot d = player->Got().at(1);
    EXPECT_EQ(d.id, ECMD_MEDIA_DATA);
    EXPECT_EQ(d.param3, 0);
    EXPECT_EQ(d.body.substr(0, 4), std::string("\x00\x00\x01\xFC", 4));
}

TEST_F(Media, TwoLiveChannelsTwoLinksAndASecondPlaybackReusesItsChannel) {
    CreateAndLogin();
    media->SetLive(devemu::MediaSim::SyntheticFrames(5, 2000), 1000, 200000);
    const int live2 = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 2);
    const int live3 = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 3);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, live2).param1, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, live3).param1, 0);
    EXPECT_EQ(emu->AcceptedCount(), 3);  // main link + one per live channel
    ASSERT_TRUE(player->WaitAll(
        [](const std::vector<SGot>& got) { return DataBytes(got, 2, 0) > 0 && DataBytes(got, 3, 0) > 0; }));

    media->SetPlayback("", 30000);  // the playback sends nothing: its link stays up
    const int play1 = MediaCtl(MEDIA_PLAYBACK, MEDIA_ACT_START, 2);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, play1).param1, 0);
    EXPECT_EQ(emu->AcceptedCount(), 4);
    const int play2 = MediaCtl(MEDIA_PLAYBACK, MEDIA_ACT_START, 2);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, play2).param1, 0);
    EXPECT_EQ(emu->AcceptedCount(), 4);  // the playback channel's link again
    EXPECT_EQ(Received(DEVPTL_PLAY_CLAIM_REQ).size(), 2u);
    EXPECT_EQ(Received(DEVPTL_PLAY_CLAIM_REQ)[0].link, Received(DEVPTL_PLAY_CLAIM_REQ)[1].link);
}

TEST_F(Media, StopSendsMinusOneAndClosesTheChannel) {
    CreateAndLogin();
    media->SetLive(devemu::MediaSim::SyntheticFrames(5, 2000), 1000, 100000);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 1)).param1, 0);
    ASSERT_TRUE(emu->WaitForLinkCount(2, 5000));
    const int stop = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_STOP, 1);
    SGot a = Answer(ECMD_MEDIA_CONTROL, stop);
    EXPECT_EQ(a.param1, 0);
    EXPECT_TRUE(emu->WaitForLinkCount(1, 5000));
    auto starts = Received(DEVPTL_MONITOR_REQ);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].seq, 0xFFFFFFFFu);
    EXPECT_NE(starts[1].Text().find("\"Stop\""), std::string::npos);
    EXPECT_TRUE(media->WaitStreaming(0, 5000));
}

// The device answers a stop under sequence -1, which rounds to 0: the number
// under which a firmware-upgrade request waits. It must not take it.
TEST_F(Media, StopAnswerTakesNoUpgradeRequest) {
    CreateAndLogin();
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 1)).param1, 0);
    emu->SetSilent(DEVPTL_REQ_VERSION_REQ, true);
    ZIreRUV::SUpgradeControlInfo up{};
    up.nMode = 1;  // version request
    const int upgrade = Send(ECMD_UPGRADE_CONTROL, 1, 60000, &up, sizeof up);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_REQ_VERSION_REQ, 1, 5000));
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_MONITOR, MEDIA_ACT_STOP, 1)).param1, 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_MONITOR_REQ, 2, 5000));
    const int probe =
        ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, "{\"Name\": \"X\"}", 0, 3000, "", 0);
    Answer(ECMD_DEV_PTL, probe);  // the stop's answer came before this one
    EXPECT_FALSE(HasAnswer(ECMD_UPGRADE_CONTROL, upgrade));
}

TEST_F(Media, EndMarkClosesTheChannel) {
    CreateAndLogin();
    struct {
        int kind;
        bool endPacket;
    } cases[] = {{MEDIA_PLAYBACK, false}, {MEDIA_PLAYBACK, true}, {MEDIA_DOWNLOAD, false}};
    for (auto c : cases) {
        player->Clear();
        const std::string data(100000, c.kind == MEDIA_PLAYBACK ? 'p' : 'd');
        if (c.kind == MEDIA_PLAYBACK)
            media->SetPlayback(data, 16000);
        else
            media->SetDownload(data, 16000);
        media->SetPlaybackEndPacket(c.endPacket);
        EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(c.kind, MEDIA_ACT_START, 0)).param1, 0);
        ASSERT_TRUE(player->WaitAll([](const std::vector<SGot>& got) {
            return !got.empty() && got.back().id == ECMD_MEDIA_DATA && got.back().param3 == -1;
        }));
        auto got = player->Got();
        EXPECT_EQ(got.back().param2, c.kind);
        EXPECT_EQ(DataBytes(got, 0, c.kind), data.size());
        // The end mark came on the last packet only; the channel's link
        // closes by itself.
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const SGot& g) { return g.param3 == -1; }), 1);
        EXPECT_TRUE(emu->WaitForLinkCount(1, 5000)) << "kind " << c.kind << " end packet " << c.endPacket;
    }
}

TEST_F(Media, DownloadStopIsNotAnswered) {
    CreateAndLogin();
    media->SetDownload(std::string(20000, 'd'), 4000);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DOWNLOAD, MEDIA_ACT_START, 0)).param1, 0);
    const int stop = MediaCtl(MEDIA_DOWNLOAD, MEDIA_ACT_STOP, 0, 0, 2000);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_PLAY_REQ, 2, 5000));
    EXPECT_NE(Received(DEVPTL_PLAY_REQ)[1].Text().find("\"DownloadStop\""), std::string::npos);
    XClock::SetSpeed(10);
    // Not even by its time-out: the channel's report ended it.
    EXPECT_FALSE(dev->WaitFor([&](const SGot& g) { return g.param3 == stop; }, nullptr, 600));
}

TEST_F(Media, TalkSendsAudioOnItsOwnLink) {
    CreateAndLogin();
    const int start = MediaCtl(MEDIA_TALK, MEDIA_ACT_START, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, start).param1, 0);
    EXPECT_EQ(Received(DEVPTL_TALK_CLAIM_REQ).size(), 1u);
    EXPECT_EQ(Received(DEVPTL_TALK_REQ).size(), 1u);
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_TALKING), 1);
    const std::string audio(320, '\x55');
    for (int i = 0; i < 3; ++i) Send(ECMD_MEDIA_DATA, MEDIA_TALK, 1000, audio.data(), int(audio.size()));
    ASSERT_TRUE(media->WaitTalkBytes(960, 5000));
    EXPECT_EQ(media->TalkReceived(), audio + audio + audio);
    auto talk = Received(DEVPTL_TALK_CU_PU_DATA);
    ASSERT_EQ(talk.size(), 3u);
    EXPECT_EQ(talk[0].channel, 0);
    EXPECT_EQ(talk[0].link, Received(DEVPTL_TALK_CLAIM_REQ)[0].link);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_TALK, MEDIA_ACT_STOP, 0)).param1, 0);
    EXPECT_EQ(GetObjIntAttr(h, ENET_ATTR_TALKING), 0);
    // Audio after the stop is dropped.
    Send(ECMD_MEDIA_DATA, MEDIA_TALK, 1000, audio.data(), int(audio.size()));
    const int probe =
        ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, "{\"Name\": \"X\"}", 0, 3000, "", 0);
    Answer(ECMD_DEV_PTL, probe);
    EXPECT_EQ(Received(DEVPTL_TALK_CU_PU_DATA).size(), 3u);
}

TEST_F(Media, UnansweredClaimIsRedoneEvery6s) {
    CreateAndLogin();
    emu->SetSilent(DEVPTL_MONITOR_CLAIM_REQ, true);
    XClock::SetSpeed(10);
    const uint64_t start = XClock::NowMs();
    const int req = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 1, 0, 60000);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_MONITOR_CLAIM_REQ, 3, 10000));
    EXPECT_GE(XClock::NowMs() - start, 12000u);
    auto claims = Received(DEVPTL_MONITOR_CLAIM_REQ);
    EXPECT_NE(claims[0].link, claims[1].link);
    EXPECT_NE(claims[1].link, claims[2].link);
    EXPECT_NE(claims[0].seq, claims[1].seq);
    EXPECT_NE(claims[1].seq, claims[2].seq);
    EXPECT_FALSE(HasAnswer(ECMD_MEDIA_CONTROL, req));
    // Answered at last: the stream starts.
    emu->SetSilent(DEVPTL_MONITOR_CLAIM_REQ, false);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, req, 20000).param1, 0);
    XClock::SetSpeed(1);
    EXPECT_EQ(Received(DEVPTL_MONITOR_REQ).size(), 1u);
}

TEST_F(Media, RefusedStartAnswersTheDeviceResult) {
    CreateAndLogin();
    emu->SetRet(DEVPTL_MONITOR_REQ, 503);
    const int req = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 0);
    SGot a = Answer(ECMD_MEDIA_CONTROL, req);
    EXPECT_EQ(a.param1, 30);
    // A failed claim likewise.
    emu->ClearRet(DEVPTL_MONITOR_REQ);
    emu->SetRet(DEVPTL_PLAY_CLAIM_REQ, 607);
    SGot b = Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_PLAYBACK, MEDIA_ACT_START, 0));
    EXPECT_EQ(b.param1, 28);
    EXPECT_NE(b.text.find("jx_nat_connect"), std::string::npos) << b.text;  // the channel's debug text
}

// The restart after a failed start carries a number of its own: the
// channel's report of it must not take a request that waits meanwhile.
TEST_F(Media, RestartAfterAFailedStartTakesNoOtherRequest) {
    CreateAndLogin();
    std::atomic<uint32_t> startSeq{0};
    emu->SetHandler(DEVPTL_MONITOR_REQ,
                    [&](devemu::DevEmu&, devemu::Link&, const devemu::Packet& p) { startSeq = p.seq; });
    // The device refuses the start only once the next command has come.
    emu->SetHandler(DEVPTL_CONFIG_GET_REQ, [&](devemu::DevEmu& e, devemu::Link& l, const devemu::Packet&) {
        l.SendJson(DEVPTL_MONITOR_RSP, startSeq, e.AnswerJson("OPMonitor", 503, l.Session()));
    });
    const int start = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 0);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_MONITOR_REQ, 1, 5000));
    const int cmd = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ, "{\"Name\": \"General\"}",
                                       0, 1500, "", 0);
    SGot a = Answer(ECMD_MEDIA_CONTROL, start);
    EXPECT_EQ(a.param1, 30);
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_MONITOR_CLAIM_REQ, 2, 5000));  // the channel claimed again
    SGot c = Answer(ECMD_DEV_PTL, cmd);
    EXPECT_EQ(c.param1, NET_ERR_TIMEOUT);
    EXPECT_EQ(c.param2, DEVPTL_CONFIG_GET_REQ);
}

// After a stop and a new start on the same channel, the end of the stopped
// stream can still come in while the new link is being claimed: it must
// neither close the new link nor answer the start as claimed.
TEST_F(Media, LateEndOfTheStoppedStreamLeavesTheNewStartWaiting) {
    auto* link = new CRecorder();  // stands in for the channel's connection
    auto* channel = new CMediaChannel(link->GetHandle());
    const int hc = channel->GetHandle();
    SMediaControlInfo rec{};
    rec.nMediaType = MEDIA_PLAYBACK;
    rec.nAction = MEDIA_ACT_START;
    auto* record = new XData(&rec, int(sizeof rec));
    PostMsg(hc, new XMSG(dev->GetHandle(), E_NET_MEDIA_CONTROL, player->GetHandle(), 5000, 0, record->m_pBuf,
                         "", record, 8));
    SGot connect;
    ASSERT_TRUE(link->WaitId(E_NET_CONNECT, &connect));
    PostMsg(hc, new XMSG(link->GetHandle(), E_NET_ON_CONNECT, 0, 0, 0, nullptr, "", nullptr, connect.seq));
    SGot claim;
    ASSERT_TRUE(link->WaitId(E_NET_SEND, &claim));
    auto* tail = new XData("tail", 4);
    PostMsg(hc, new XMSG(link->GetHandle(), E_NET_MEDIA_DATA, 0, MEDIA_PLAYBACK, -1, tail->m_pBuf, "", tail,
                         claim.seq));
    PostMsg(hc, new XMSG(link->GetHandle(), E_NET_MEDIA_ANSWER, 0, 0, 0, nullptr, "", nullptr, claim.seq));
    SGot claimed;
    ASSERT_TRUE(dev->WaitId(E_NET_MEDIA_CONTROL, &claimed));
    EXPECT_EQ(claimed.param1, 0);
    EXPECT_EQ(claimed.seq, 8);
    for (const SGot& g : link->Got()) EXPECT_NE(g.id, E_NET_DISCONNECT);
    for (const SGot& g : dev->Got()) EXPECT_NE(g.id, E_NET_MEDIA_ANSWER);
    // The receiver hears only that the new stream begins: nothing of the old one.
    ASSERT_TRUE(player->WaitId(ECMD_MEDIA_BEGIN));
    ASSERT_EQ(player->Got().size(), 1u);
    EXPECT_EQ(player->Got()[0].param2, MEDIA_PLAYBACK);
    DestroyObj(hc);
}

// A packet the channel handed its link, read from its bytes by the header
// layout (little-endian; sequence at 8, message id at 14, body length at 16,
// the body after the 20 header bytes).
struct SSentPacket {
    int msgId = 0;
    uint32_t seq = 0;
    std::string text;  // the JSON body without its NUL
};

SSentPacket ReadSentPacket(const std::string& b) {
    SSentPacket p;
    if (b.size() < 20) return p;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
        return v;
    };
    p.seq = u32(8);
    p.msgId = uint8_t(b[14]) | uint8_t(b[15]) << 8;
    p.text = b.substr(20, std::min<size_t>(u32(16), b.size() - 20));
    while (!p.text.empty() && p.text.back() == '\0') p.text.pop_back();
    return p;
}

// A start that a newer start or a stop of the same stream superseded is
// never claimed again, neither by its claim retry nor by a late answer to
// its claim, and only the newer start is reported claimed. The channel runs
// over a recorder standing in for its link, so the test plays the link's and
// the device's part in the order it means.
TEST_F(Media, SupersededStartIsNeverClaimedAgain) {
    enum class By { kStartWhileClaiming, kStartWhileConnecting, kStopThenStart };
    for (By by : {By::kStartWhileClaiming, By::kStartWhileConnecting, By::kStopThenStart}) {
        SCOPED_TRACE(int(by));
        dev->Clear();
        auto* link = new CRecorder();
        auto* channel = new CMediaChannel(link->GetHandle());
        const int hc = channel->GetHandle();
        const int hl = link->GetHandle();
        auto control = [&](int action, int stream, int seq) {
            SMediaControlInfo rec{};
            rec.nMediaType = MEDIA_MONITOR;
            rec.nAction = action;
            rec.nChannel = 1;
            rec.nStreamType = stream;
            auto* record = new XData(&rec, int(sizeof rec));
            PostMsg(hc, new XMSG(dev->GetHandle(), E_NET_MEDIA_CONTROL, player->GetHandle(), 60000, 0,
                                 record->m_pBuf, "", record, seq));
        };
        // The n-th message of |id| that the channel sent its link.
        auto nth = [&](int id, int n) {
            SGot g{};
            EXPECT_TRUE(link->WaitAll([&](const std::vector<SGot>& got) {
                int seen = 0;
                for (const SGot& x : got)
                    if (x.id == id && ++seen == n) {
                        g = x;
                        return true;
                    }
                return false;
            })) << "no message "
                << id << " #" << n;
            return g;
        };
        auto answer = [&](int id, int result, int seq) {
            PostMsg(hc, new XMSG(hl, id, result, 0, 0, nullptr, "", nullptr, seq));
        };

        control(MEDIA_ACT_START, 0, 8);
        const SGot connect1 = nth(E_NET_CONNECT, 1);
        int oldClaim = 0, newStart = 16, connects = 2, disconnects = 0;
        if (by == By::kStartWhileConnecting) {
            // The link is still connecting: it answers the first connect only.
            control(MEDIA_ACT_START, 1, 16);
            answer(E_NET_ON_CONNECT, NET_OK, connect1.seq);
            connects = 1;
        } else {
            answer(E_NET_ON_CONNECT, NET_OK, connect1.seq);
            const SSentPacket claim1 = ReadSentPacket(nth(E_NET_SEND, 1).body);
            EXPECT_EQ(claim1.msgId, DEVPTL_MONITOR_CLAIM_REQ);
            EXPECT_NE(claim1.text.find("\"Main\""), std::string::npos) << claim1.text;
            oldClaim = int(claim1.seq);
            if (by == By::kStopThenStart) {
                control(MEDIA_ACT_STOP, 0, 16);
                answer(E_NET_ON_DISCONNECT, NET_OK, nth(E_NET_DISCONNECT, 1).seq);
                SGot stopped;
                ASSERT_TRUE(dev->WaitIdSeq(E_NET_MEDIA_ANSWER, 16, &stopped));
                EXPECT_EQ(stopped.param1, 0);
                newStart = 24;
                disconnects = 1;
            }
            control(MEDIA_ACT_START, 1, newStart);
            answer(E_NET_ON_CONNECT, by == By::kStopThenStart ? NET_OK : NET_ERR_ALREADY,
                   nth(E_NET_CONNECT, 2).seq);
        }
        const int claims = by == By::kStartWhileConnecting ? 1 : 2;
        const SSentPacket claim = ReadSentPacket(nth(E_NET_SEND, claims).body);
        EXPECT_EQ(claim.msgId, DEVPTL_MONITOR_CLAIM_REQ);
        EXPECT_NE(claim.text.find("\"Extra1\""), std::string::npos) << claim.text;
        if (oldClaim != 0) {
            // The device answers the old claim late, and its retry comes due.
            answer(E_NET_MEDIA_ANSWER, NET_OK, oldClaim);
            PostMsg(hc, new XMSG(-1, E_NET_CLAIM_TIMEOUT, 0, 0, 0, nullptr, nullptr, nullptr, oldClaim));
        }
        answer(E_NET_MEDIA_ANSWER, NET_OK, int(claim.seq));
        SGot claimed;
        ASSERT_TRUE(dev->WaitId(E_NET_MEDIA_CONTROL, &claimed));
        EXPECT_EQ(claimed.seq, newStart);
        EXPECT_EQ(claimed.param1, 0);
        // Whatever the channel sent its link before that report is in the
        // link's queue ahead of this mark.
        constexpr int kMark = 99999;
        PostMsg(hl, new XMSG(-1, kMark));
        ASSERT_TRUE(link->WaitId(kMark));
        EXPECT_EQ(link->Count(E_NET_CONNECT), connects);
        EXPECT_EQ(link->Count(E_NET_SEND), claims);
        EXPECT_EQ(link->Count(E_NET_DISCONNECT), disconnects);
        for (const SGot& g : dev->Got())
            EXPECT_NE(g.seq, 8) << "report " << g.id << " of the superseded start";
        EXPECT_EQ(dev->Count(E_NET_MEDIA_CONTROL), 1);
        DestroyObj(hc);  // the channel destroys its link
    }
}

// At the session, a start superseded by a newer start or a stop of the same
// stream is answered as cancelled at once, whether it still waited for its
// channel's claim or for the device's answer to the start itself; the newer
// start goes to the device once and its answer reaches its own request. A
// late device answer to the superseded start is taken for nothing.
TEST_F(Media, SupersededStartIsAnsweredCancelledAndTheNewOneStartsOnce) {
    struct {
        bool waitsForTheDevice;  // else for the claim
        bool stopFirst;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.waitsForTheDevice ? "device start" : "claim") +
                     (c.stopFirst ? ", stop first" : ""));
        if (h > 0) {
            DestroyObj(h);
            h = 0;
            ASSERT_TRUE(emu->WaitForLinkCount(0, 10000));
        }
        emu->ClearRequests();
        dev->Clear();
        CreateAndLogin();
        // The device holds back its answer to the first live start (or to
        // the first claim) and answers everything else.
        struct SHeld {
            std::mutex mu;
            bool taken = false;
            uint32_t seq = 0;
        };
        auto heldReq = std::make_shared<SHeld>();
        const int held = c.waitsForTheDevice ? DEVPTL_MONITOR_REQ : DEVPTL_MONITOR_CLAIM_REQ;
        const devemu::DevEmu::Handler usual = emu->HandlerFor(held);
        const devemu::DevEmu::Handler usualConfig = emu->HandlerFor(DEVPTL_CONFIG_GET_REQ);
        ASSERT_TRUE(usual);
        emu->SetHandler(held,
                        [heldReq, held, usual](devemu::DevEmu& e, devemu::Link& l, const devemu::Packet& p) {
                            {
                                std::lock_guard<std::mutex> g(heldReq->mu);
                                if (!heldReq->taken && (held == DEVPTL_MONITOR_CLAIM_REQ ||
                                                        p.Text().find("\"Start\"") != std::string::npos)) {
                                    heldReq->taken = true;
                                    heldReq->seq = p.seq;
                                    return;
                                }
                            }
                            usual(e, l, p);
                        });
        const int first = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 1, 0, 60000);
        ASSERT_TRUE(emu->WaitForRequests(held, 1, 10000));
        if (c.stopFirst) {
            EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_MONITOR, MEDIA_ACT_STOP, 1)).param1, 0);
        }
        const int second = MediaCtl(MEDIA_MONITOR, MEDIA_ACT_START, 1, 1, 60000);
        SGot cancelled = Answer(ECMD_MEDIA_CONTROL, first);
        EXPECT_EQ(cancelled.param1, EE_MSG_CANCELLED);
        EXPECT_EQ(cancelled.param2, player->GetHandle());
        SGot started = Answer(ECMD_MEDIA_CONTROL, second);
        EXPECT_EQ(started.param1, 0);

        // The device answers the held request late, refusing it; a command
        // on the main link after it shows the session has read it.
        if (c.waitsForTheDevice) {
            emu->SetHandler(DEVPTL_CONFIG_GET_REQ, [heldReq](devemu::DevEmu& e, devemu::Link& l,
                                                             const devemu::Packet& p) {
                uint32_t seq;
                {
                    std::lock_guard<std::mutex> g(heldReq->mu);
                    seq = heldReq->seq;
                }
                l.SendJson(DEVPTL_MONITOR_RSP, seq, e.AnswerJson("OPMonitor", 503, l.Session()));
                l.SendJson(DEVPTL_CONFIG_GET_RSP, p.seq, e.AnswerJson("General", 100, l.Session()));
            });
            const int probe = ZIreRUV_SendDevPtl(h, dev->GetHandle(), DEVPTL_CONFIG_GET_REQ,
                                                 "{\"Name\": \"General\"}", 0, 5000, "", 0);
            EXPECT_EQ(Answer(ECMD_DEV_PTL, probe).param1, 0);
        }
        int answersToFirst = 0;
        for (const SGot& g : dev->Got()) answersToFirst += g.param3 == first;
        EXPECT_EQ(answersToFirst, 1);

        // The device got the newer start once, and the older one only when
        // it had gone out before the newer came.
        int mainStarts = 0, extraStarts = 0;
        for (const devemu::Packet& p : Received(DEVPTL_MONITOR_REQ)) {
            if (p.Text().find("\"Start\"") == std::string::npos) continue;
            mainStarts += p.Text().find("\"Main\"") != std::string::npos;
            extraStarts += p.Text().find("\"Extra1\"") != std::string::npos;
        }
        EXPECT_EQ(extraStarts, 1);
        EXPECT_EQ(mainStarts, c.waitsForTheDevice ? 1 : 0);
        emu->SetHandler(held, usual);
        emu->SetHandler(DEVPTL_CONFIG_GET_REQ, usualConfig);
    }
}

TEST_F(Media, DssWithoutMediaServiceAnswers9) {
    // Without the cloud layer no DSS media object can be made.
    SetNetMediaDss(nullptr);
    ASSERT_GT(Create(), 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 0)).param1, NET_ERR_CONNECT);
}

// ---- DSS channel ----

// Stands in for the cloud layer's DSS media object.
class CFakeDss : public INetMediaDss {
public:
    int Create(int hUser, const SDssStreamInfo* info) override {
        std::lock_guard<std::mutex> l(mu);
        created.push_back(*info);
        user = hUser;
        // As the DSS media object reports: under the description's sequence.
        auto* connected =
            new XMSG(-1, info->nConnectMsgId, connectResult, 0, 0, nullptr, nullptr, nullptr, info->nSeq);
        if (holdConnect) {
            held.emplace_back(info->hConnectReceiver, connected);
        } else {
            PostMsg(info->hConnectReceiver, connected);
        }
        return ++lastHandle;
    }
    int SetPause(int h, int value) override {
        std::lock_guard<std::mutex> l(mu);
        pauses.emplace_back(h, value);
        return 0;
    }
    void Destroy(int h) override {
        std::lock_guard<std::mutex> l(mu);
        destroyed.push_back(h);
    }
    std::mutex mu;
    std::vector<SDssStreamInfo> created;
    std::vector<std::pair<int, int>> pauses;
    std::vector<int> destroyed;
    int user = 0;
    int lastHandle = 1000;
    int connectResult = 0;
    // While set, the connect results wait in |held| until the test posts them.
    bool holdConnect = false;
    std::vector<std::pair<int, XMSG*>> held;
};

class Dss : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // DSS channels end on the manager's threads after the session: the
        // stand-in lives as long as the process, and a channel of an earlier
        // test may still end during this one. Its handles go on counting, so
        // that end names a stream this test never made.
        static CFakeDss* shared = new CFakeDss();
        {
            std::lock_guard<std::mutex> l(shared->mu);
            shared->created.clear();
            shared->pauses.clear();
            shared->destroyed.clear();
            shared->connectResult = 0;
            shared->holdConnect = false;
            for (auto& [to, msg] : shared->held) msg->Release();
            shared->held.clear();
            firstHandle = shared->lastHandle + 1;
        }
        SetNetMediaDss(shared);
        pFake = shared;
    }
    // A session named by a serial number (DSS streams need no link).
    void CreateBySerial(const char* serial) {
        SNetConnectInfo info{};
        strcpy(info.szAddr, serial);
        h = ZIreRUV_CreateDevice(&info);
        ASSERT_GT(h, 0);
    }
    // The streams this test made and ended.
    std::vector<int> DestroyedHere() {
        std::vector<int> out;
        for (int h : pFake->destroyed)
            if (h >= firstHandle) out.push_back(h);
        return out;
    }
    CFakeDss* pFake = nullptr;
    int firstHandle = 0;
};

TEST_F(Dss, StartDescribesTheStreamAndAnswersTheConnectResult) {
    CreateBySerial("SN0123456789ABCD");
    CFakeDss& fake = *pFake;
    const int start = MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 1, 1);
    SGot a = Answer(ECMD_MEDIA_CONTROL, start);
    EXPECT_EQ(a.param1, 0);
    std::lock_guard<std::mutex> l(fake.mu);
    ASSERT_EQ(fake.created.size(), 1u);
    const SDssStreamInfo& s = fake.created[0];
    EXPECT_STREQ(s.szServer, DeploySettings().dssHlsServerHost.c_str());
    EXPECT_EQ(s.nPort, 8080);
    EXPECT_STREQ(s.szSerial, "SN0123456789ABCD");
    EXPECT_STREQ(s.szDssText, "dss-auth");
    EXPECT_EQ(s.nStream, 3);  // stream 1 + 2 x channel 1
    EXPECT_EQ(s.nReserved, 0);
    EXPECT_EQ(s.hConnectReceiver, fake.user);
    EXPECT_EQ(s.nConnectMsgId, 20011);
    EXPECT_EQ(s.hDataReceiver, player->GetHandle());
    EXPECT_EQ(s.nDataMsgId1, 101);
    EXPECT_EQ(s.nDataMsgId2, 102);
    EXPECT_NE(s.nSeq, 0) << "the connect result must name the start it answers";
}

TEST_F(Dss, PauseContinueStopAndAFailedConnect) {
    CreateBySerial("SN0123456789ABCD");
    CFakeDss& fake = *pFake;
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 0)).param1, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_PAUSE, 0)).param1, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_CONTINUE, 0)).param1, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_STOP, 0)).param1, 0);
    {
        std::lock_guard<std::mutex> l(fake.mu);
        const int h = firstHandle;
        EXPECT_EQ(fake.pauses, (std::vector<std::pair<int, int>>{{h, 1}, {h, 0}}));
        EXPECT_EQ(DestroyedHere(), std::vector<int>{h});
        fake.connectResult = 7;
    }
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 2)).param1, 7);
    EXPECT_EQ(emu->AcceptedCount(), 0);  // no link to the device for any of it
}

// The stream is paused and resumed while its connect result is still out:
// the late result answers the start, not the pause or the continue.
TEST_F(Dss, ConnectResultAfterAPauseAnswersTheStart) {
    CreateBySerial("SN0123456789ABCD");
    CFakeDss& fake = *pFake;
    {
        std::lock_guard<std::mutex> l(fake.mu);
        fake.holdConnect = true;
    }
    const int start = MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 0, 0, 60000);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_PAUSE, 0)).param1, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_CONTINUE, 0)).param1, 0);
    std::vector<std::pair<int, XMSG*>> held;
    {
        // The channel handled the start before the pause, so it made the stream.
        std::lock_guard<std::mutex> l(fake.mu);
        held.swap(fake.held);
        fake.holdConnect = false;
    }
    ASSERT_EQ(held.size(), 1u);
    PostMsg(held[0].first, held[0].second);
    SGot a = Answer(ECMD_MEDIA_CONTROL, start);
    EXPECT_EQ(a.param1, 0);
    EXPECT_EQ(a.param2, player->GetHandle());
}

// A second start of the same DSS stream replaces the first while the first
// stream's connect result is still on its way: each start is answered by its
// own stream's result, the first (replaced) one as cancelled, whatever order
// the two results come in.
struct SReplacedDssCase {
    const char* name;
    int firstResult;
    int secondResult;
    bool firstResultLast;  // the replaced stream reports after the newer one
};

class ReplacedDssStart : public Dss, public ::testing::WithParamInterface<SReplacedDssCase> {};

TEST_P(ReplacedDssStart, EachStartGetsItsOwnStreamsResult) {
    const SReplacedDssCase& c = GetParam();
    CreateBySerial("SN0123456789ABCD");
    CFakeDss& fake = *pFake;
    {
        std::lock_guard<std::mutex> l(fake.mu);
        fake.holdConnect = true;
        fake.connectResult = c.firstResult;
    }
    const int first = MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 0, 1, 60000);
    // The channel has made the first stream once its pause is answered.
    ASSERT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_PAUSE, 0)).param1, 0);
    {
        std::lock_guard<std::mutex> l(fake.mu);
        fake.connectResult = c.secondResult;
    }
    const int second = MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 0, 1, 60000);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, first).param1, EE_MSG_CANCELLED);
    // A pause after the second start: answered once the channel made the second stream.
    ASSERT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_PAUSE, 0)).param1, 0);
    std::vector<std::pair<int, XMSG*>> held;
    {
        std::lock_guard<std::mutex> l(fake.mu);
        held.swap(fake.held);
        fake.holdConnect = false;
    }
    ASSERT_EQ(held.size(), 2u);
    if (c.firstResultLast) std::swap(held[0], held[1]);
    for (auto& [to, msg] : held) PostMsg(to, msg);
    // The channel handles both results before this pause, and the session
    // passes their answers on before the pause's.
    ASSERT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_PAUSE, 0)).param1, 0);
    std::vector<int> answers;
    for (const SGot& g : dev->Got())
        if (g.id == ECMD_MEDIA_CONTROL && g.param3 == second) answers.push_back(g.param1);
    EXPECT_EQ(answers, std::vector<int>{c.secondResult})
        << "the replaced stream's result answered the newer start";
}

INSTANTIATE_TEST_SUITE_P(Dss, ReplacedDssStart,
                         ::testing::Values(SReplacedDssCase{"FirstConnectsSecondFails", 0, 7, false},
                                           SReplacedDssCase{"FirstFailsSecondConnects", 7, 0, false},
                                           SReplacedDssCase{"LateFirstResult", 7, 0, true}),
                         [](const ::testing::TestParamInfo<SReplacedDssCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
