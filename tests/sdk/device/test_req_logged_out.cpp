// Requests asked of a device object whose link to the emulated device was
// lost after a good login: every request that needs the session is answered
// with a failure at once (never as done, which a last login result of 0
// would say), and nothing of it goes to the device. When the login tried
// since was refused, the answer is that login's error.
#include <gtest/gtest.h>

#include <string>

#include "support/ClockSpeed.h"
#include "support/Recorder.h"
#include "support/Wait.h"
#include "test_req_util.h"

using namespace req_test;

namespace {

using support::CRecorder;

// One request: what is posted, and the id its answer carries.
struct SRequestCase {
    const char* name;
    int id;
    int param1, param2, param3;
    const char* text;
    std::string payload;
};

D264_AVI_FINDINFO Span() {
    D264_AVI_FINDINFO f{};
    f.nChannelN0 = 0;
    f.startTime = {2024, 3, 1, 10, 0, 0};
    f.endTime = {2024, 3, 1, 10, 59, 0};
    return f;
}

SDK_SearchByTime ByTime() {
    SDK_SearchByTime f{};
    f.LowChannel = 1;
    f.stBeginTime = {2024, 3, 1, 10, 0, 0, 0, 0};
    f.stEndTime = {2024, 3, 1, 10, 59, 0, 0, 0};
    return f;
}

std::vector<SRequestCase> Requests() {
    const std::string json = "{\"MachineName\": \"other\"}";
    SDevConfigRequest set{-1, 0, static_cast<int>(json.size()), 5000};
    SDevCmdRequest cmd{DEVPTL_SYS_MANAGER_REQ, -1, 0, 5000, 0};
    SDevCmdRequest pic{1448, -1, 0, 5000, 0};
    SDevAttrRequest attr{0, 4, 0, 5000};
    SDevOption option{};
    option.nType = 3;  // a device snapshot
    return {
        {"ConfigRead", EMSG_DEV_GET_CONFIG_JSON, 0, -1, 0, "General.General",
         Bytes(SDevConfigRequest{-1, 0, 0, 5000})},
        {"ConfigWrite", EMSG_DEV_SET_CONFIG_JSON, 0, -1, 0, "General.General", Bytes(set) + json},
        {"Command", EMSG_DEV_CMD_EN, 0, 0, 0, "OPMachine", Bytes(cmd)},
        {"AttributeRead", EMSG_DEV_GET_ATTR, 0, 0, 4, "", Bytes(attr)},
        {"UploadSubscription", EMSG_DEV_START_UPLOAD_DATA, 2, 0, 0, "", ""},
        {"FileSearch", EMSG_DEV_FIND_FILE, 0, 64, 5000, "", Bytes(Span())},
        {"FileSearchByTime", EMSG_DEV_FIND_FILE_BY_TIME, 0, 0, 0, "", Bytes(ByTime())},
        {"Picture", EMSG_DEV_SEARCH_PIC, 0, 10, 0, "", Bytes(pic)},
        {"Option", EMSG_DEV_OPTION, 0, 0, 3, "", Bytes(option)},
        {"UpgradeCheck", EMSG_DEV_CHECK_UPGRADE, 0, 0, 0, "", ""},
        {"UpgradeStart", EMSG_DEV_START_UPGRADE, 0, 0, 0, "", ""},
    };
}

// How the login tried after the lost link ends: not at all (the device
// takes the link but never answers the login), or refused.
struct SAfterLoss {
    const char* name;
    bool refused;
    int expected;
};

class LoggedOutRequestTest : public ReqTest, public ::testing::WithParamInterface<SAfterLoss> {
protected:
    void TearDown() override {
        ReqTest::TearDown();
        if (asker) DestroyObj(asker->GetHandle());
        asker = nullptr;
    }
    CRecorder* asker = nullptr;
};

TEST_P(LoggedOutRequestTest, AnswersAFailureAndSendsNothing) {
    const SAfterLoss& c = GetParam();
    ASSERT_EQ(LoginByRead().param1, 1);
    // The SDK clock stands nearly still: the pause after the last login
    // answer keeps the requests below from starting a login of their own
    // (a refused login lifts that pause: they log in and are refused too),
    // and the reconnect cycle tries once.
    support::ClockSpeed still(0.0001);
    if (c.refused)
        emu->SetRet(DEVPTL_LOGIN_REQ, 203);  // wrong password
    else
        emu->SetSilent(DEVPTL_LOGIN_REQ, true);
    emu->DropLinks();
    // The object has seen the loss and its reconnect cycle has asked the
    // device to log in again.
    ASSERT_TRUE(emu->WaitForRequests(DEVPTL_LOGIN_REQ, 2, 20000));
    ASSERT_TRUE(support::WaitUntil([&] {
        bool settled = false;
        dev->Run([&](CDeviceProbe& d) {
            settled = d.hLogin() == 0 && (c.refused ? d.nLoginResult() == c.expected : d.bLogining() != 0);
        });
        return settled;
    }));
    if (!c.refused) {
        ASSERT_TRUE(dev->Run([](CDeviceProbe& d) { EXPECT_EQ(d.nLoginResult(), 0); }));
    }
    emu->ClearRequests();

    int seq = 7000;
    for (const SRequestCase& r : Requests()) {
        SCOPED_TRACE(r.name);
        Request(r.id, r.param1, r.param2, r.param3, r.text, r.payload, ++seq);
        SGot got = Result(r.id, seq);
        EXPECT_EQ(got.hWnd, kWnd);
        EXPECT_EQ(got.param1, c.expected);
    }
    // The login state asked by an SDK object.
    asker = new CRecorder();
    PostMsg(hDev, new XMSG(asker->GetHandle(), EMSG_DEV_LOGIN_STATE));
    SGot state{};
    ASSERT_TRUE(asker->WaitId(EMSG_DEV_LOGIN_STATE, &state));
    EXPECT_EQ(state.param1, c.expected) << "login state";

    // Only logins reached the device.
    ASSERT_TRUE(dev->Run([](CDeviceProbe&) {}));
    for (const auto& r : emu->Requests()) EXPECT_EQ(r.packet.msgId, DEVPTL_LOGIN_REQ) << r.packet.Text();
}

INSTANTIATE_TEST_SUITE_P(Requests, LoggedOutRequestTest,
                         ::testing::Values(SAfterLoss{"LinkLost", false, EE_NO_CONNECT},
                                           SAfterLoss{"LinkLostThenLoginRefused", true, -11301}),
                         [](const ::testing::TestParamInfo<SAfterLoss>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
