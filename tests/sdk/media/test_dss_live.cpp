// A DSS live view end to end: the device session's DSS channel (media kind
// 4) with the real CMediaDss installed, nginx serving the look-up playlist
// and ffmpeg-made transport-stream segments, and a real decoder object that
// demultiplexes them, reports its play information and hands pictures to
// the drawing object.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../net/session_test_util.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/IDecoder.h"
#include "sdk/net/DssChannel.h"
#include "sdk/runtime/XSettings.h"
#include "support/Loopback.h"
#include "support/Nginx.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

using namespace session_test;
using namespace ZIreRUV;

namespace {

const char kSerial[] = "SN0123456789ABCD";

class DssLive : public SessionTest {};

TEST_F(DssLive, SegmentsFromNginxBecomePictures) {
    support::TempDir dir;
    support::Nginx nginx(dir.Path(), true);
    ASSERT_TRUE(nginx.Ok()) << nginx.Log();
    InstallMediaServices();
    SDeploySettings& cfg = DeploySettings();
    cfg.dssHlsServerHost = "127.0.0.1";
    cfg.dssHlsServerPort = nginx.Port();
    cfg.serviceConfigHost = "127.0.0.1";
    support::ClosedPort noDns;  // no DNS answer: the domain is the host
    cfg.serviceConfigPort = noDns.Port();
    const std::string www = nginx.Www();
    const std::string base = std::string("/download/dss-auth/") + kSerial + "/";
    const std::string hls = std::string("/hls/dss-auth/") + kSerial + "/";
    ASSERT_EQ(system(("mkdir -p " + www + base + " " + www + hls).c_str()), 0);
    ASSERT_EQ(
        system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -g 10 "
                "-f hls -hls_base_url http://127.0.0.1:" +
                std::to_string(nginx.Port()) + base + " -hls_segment_filename " + dir.File("s%d.ts") + " " +
                www + hls + "3.m3u8")
                   .c_str()),
        0);
    std::string seg = support::ReadFile(dir.File("s0.ts"));
    ASSERT_GT(seg.size(), 188u * 3);
    seg[180] = seg[181] = static_cast<char>(0xFF);  // no check bytes
    ASSERT_TRUE(support::WriteFile(www + base + "3.ts", seg));

    support::CRecorder& owner = *new support::CRecorder;
    support::CRecorder& drawer = *new support::CRecorder;
    auto* decoder = new CDecoder(4);
    const int hDec = decoder->GetHandle();
    SetObjUser(hDec, owner.GetHandle());
    PostMsg(hDec, new XMSG(-1, EMSG_DEC_START, drawer.GetHandle(), 0, 0, nullptr, nullptr, nullptr, 1));
    ASSERT_TRUE(owner.WaitId(EMSG_DEC_START));

    SNetConnectInfo info{};
    strcpy(info.szAddr, kSerial);
    h = ZIreRUV_CreateDevice(&info);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_START, 1, 1, 5000, hDec)).param1, 0);
    EXPECT_TRUE(owner.WaitFor([](const SGot& g) { return g.id == EMSG_ON_PLAY_INFO && g.param1 == 0; },
                              nullptr, 30000));
    // Pictures reach the drawing object.
    EXPECT_TRUE(drawer.WaitId(4015, nullptr, 30000)) << nginx.AccessLog();
    EXPECT_TRUE(nginx.WaitRequests("/hls/dss-auth/SN0123456789ABCD/3.m3u8 HTTP/1.1\" 200", 1))
        << nginx.AccessLog();
    EXPECT_EQ(Answer(ECMD_MEDIA_CONTROL, MediaCtl(MEDIA_DSS, MEDIA_ACT_STOP, 1, 1, 5000, hDec)).param1, 0);
    DestroyObj(h);
    h = 0;
    DestroyObj(hDec);
    DestroyObj(drawer.GetHandle());
    DestroyObj(owner.GetHandle());
}

}  // namespace
