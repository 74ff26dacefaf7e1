// Fixture of the device session tests: an emulated device (devemu with its
// media side) on loopback, a session created through the entry points, and
// two recording objects standing in for the device object (answers and
// notices) and for a player (media data).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "DevEmu.h"
#include "MediaSim.h"
#include "net_test_util.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"

namespace session_test {

using net_test::CRecorder;
using net_test::SGot;

constexpr uint32_t kSessionId = 0x1A2B;  // devemu's first session id

// Media data bytes in |got| for |channel| / |kind|.
inline size_t DataBytes(const std::vector<SGot>& got, int channel, int kind) {
    size_t n = 0;
    for (auto& g : got)
        if (g.id == ECMD_MEDIA_DATA && g.param1 == channel && g.param2 == kind) n += g.body.size();
    return n;
}

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZIreRUV_Init(0); }

    void SetUp() override {
        devemu::Options opt;
        opt.port = 0;
        opt.channelNum = 4;
        emu = std::make_unique<devemu::DevEmu>(opt);
        media = std::make_unique<devemu::MediaSim>(*emu);
        ASSERT_TRUE(emu->Start());
        dev = new CRecorder();
        player = new CRecorder();
    }

    void TearDown() override {
        XClock::SetSpeed(1.0);
        if (h > 0) DestroyObj(h);
        h = 0;
        emu->Stop();
        media.reset();
        emu.reset();
        DestroyObj(dev->GetHandle());
        DestroyObj(player->GetHandle());
    }

    // A session to the emulator over connect type |type|.
    int Create(int type = NET_CONNECT_TCP) {
        SNetConnectInfo info{};
        info.nType = type;
        strcpy(info.szAddr, "127.0.0.1");
        info.nPort = emu->Port();
        h = ZIreRUV_CreateDevice(&info);
        return h;
    }

    // A net command from the "device object"; returns its request number.
    int Send(int id, int param1, int timeoutMs, const void* payload = nullptr, int size = 0, int seq = 0) {
        return ZIreRUV_SendMsg(h, dev->GetHandle(), id, param1, timeoutMs, "", payload, size, seq);
    }

    // The answer to the command with request number |reqNo|.
    SGot Answer(int id, int reqNo, int ms = 10000) {
        SGot g{};
        EXPECT_TRUE(dev->WaitFor([&](const SGot& x) { return x.id == id && x.param3 == reqNo; }, &g, ms))
            << "no answer " << id << " to request " << reqNo;
        return g;
    }

    bool HasAnswer(int id, int reqNo) {
        for (const SGot& g : dev->Got())
            if (g.id == id && g.param3 == reqNo) return true;
        return false;
    }

    // The default time-out is 5 s of real time however fast the clock runs.
    SGot Login(int timeoutMs = 0) {
        if (timeoutMs == 0) timeoutMs = int(5000 * std::max(1.0, XClock::Speed()));
        ZIreRUV::SNetLoginInfo li{};
        strcpy(li.szUserName, "admin");
        const int req = Send(ECMD_LOGIN, 0, timeoutMs, &li, sizeof li);
        return Answer(ECMD_LOGIN, req);
    }

    // |loginTimeoutMs| is SDK time: tests that run the clock fast give more.
    void CreateAndLogin(int loginTimeoutMs = 5000) {
        ASSERT_GT(Create(), 0);
        Send(ECMD_SET_DISCONNECT_RECEIVER, 0, 0);
        ASSERT_EQ(Login(loginTimeoutMs).param1, 0);
    }

    // An 11004 request; returns its request number.
    int MediaCtl(int kind, int action, int channel, int stream = 0, int timeoutMs = 5000, int receiver = -1) {
        ZIreRUV::SMediaControlInfo mc{};
        mc.nMediaType = kind;
        mc.nAction = action;
        mc.nChannel = channel;
        mc.nStreamType = stream;
        strcpy(mc.szDssText, "dss-auth");
        return Send(ECMD_MEDIA_CONTROL, receiver == -1 ? player->GetHandle() : receiver, timeoutMs, &mc,
                    sizeof mc);
    }

    // Requests of |msgId| the device has received so far.
    std::vector<devemu::Packet> Received(int msgId) {
        std::vector<devemu::Packet> out;
        for (auto& r : emu->Requests())
            if (r.packet.msgId == msgId) out.push_back(r.packet);
        return out;
    }

    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    CRecorder* dev = nullptr;
    CRecorder* player = nullptr;
    int h = 0;
};

}  // namespace session_test
