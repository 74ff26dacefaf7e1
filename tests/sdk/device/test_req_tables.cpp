// Tables of the device requests: the PTZ command table and the talk frame
// (checked by the emulated device's own decoder).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceProbe.h"
#include "ReqSim.h"
#include "device_test_util.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevPTZ.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/media/g711/G711.h"

namespace {

TEST(PtzTable, ApiCommandsMapToKeypadCodes) {
    // up, down, left, right, left-up, left-down, right-up, right-down,
    // zoom wide/tile, focus far/near, iris large/small.
    const int expected[EPTZ_COUNT] = {2, 8, 4, 6, 1, 7, 3, 9, 14, 15, 13, 12, 11, 10};
    for (int i = 0; i < EPTZ_COUNT; ++i) EXPECT_EQ(GetDevPTZCmd(i), expected[i]) << "command " << i;
    for (int bad : {-1, 14, 15, -2147483647 - 1, 2147483647}) EXPECT_EQ(GetDevPTZCmd(bad), -1) << bad;
    for (int i = 0; i < EPTZ_COUNT; ++i) EXPECT_NE(GetDevPTZCmd(i), 5) << "no command is the keypad centre";
}

TEST(TalkFrame, HeaderLengthAndALawBody) {
    std::vector<int16_t> pcm(kTalkPcmBytes / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 8000.0));
    uint8_t frame[kTalkFrameBytes + 16];
    memset(frame, 0xEE, sizeof frame);
    ASSERT_EQ(BuildTalkFrame(pcm.data(), kTalkPcmBytes, frame), 328);
    const uint8_t head[8] = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x02, 0x40, 0x01};
    EXPECT_EQ(memcmp(frame, head, 8), 0);
    EXPECT_EQ(frame[328], 0xEE) << "nothing written past the frame";
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(frame[8 + i], G711a_EncodeSample(pcm[i])) << i;

    // The device side reads it as one frame and gets the tone back.
    devemu::ReqSim::TalkCheck check =
        devemu::ReqSim::CheckTalk(std::string(reinterpret_cast<const char*>(frame), 328));
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.frames, 1);
    ASSERT_EQ(check.pcm.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) EXPECT_NEAR(check.pcm[i], pcm[i], 400) << i;
}

TEST(TalkFrame, SinkRefusesForeignFrames) {
    std::string frame(328, '\0');
    const uint8_t head[8] = {0x00, 0x00, 0x01, 0xFA, 0x0F, 0x02, 0x40, 0x01};  // codec 15
    memcpy(frame.data(), head, 8);
    EXPECT_NE(devemu::ReqSim::CheckTalk(frame).error, "");
    EXPECT_NE(devemu::ReqSim::CheckTalk(frame.substr(0, 100)).error, "");
}

// Without a registry there is no firmware-upgrade object to hand a check
// to: the screen is told the check failed instead of waiting for ever.
TEST(UpgradeCheck, WithoutAnUpgradeObjectFails) {
    dev_test::StartRuntime();
    ASSERT_EQ(CDataCenter::Instance(), nullptr);
    support::ResultSink sink;
    auto* dev = new CDeviceProbe("0123456789abcdef", 0);
    auto* check = new XMSG(-1, EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, nullptr, nullptr, nullptr, 77, 0x7001);
    check->AddRef();
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) { d.CheckUpgradeByObj(check); }));
    check->Release();
    support::SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_CHECK_UPGRADE, 77, &r));
    EXPECT_EQ(r.param1, EE_FAILED);
    EXPECT_EQ(r.hWnd, 0x7001);
    DestroyObj(dev->GetHandle());
}

}  // namespace
