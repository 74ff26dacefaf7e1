// Account rows of the function API end to end: cloud mode makes the real
// account server object through the account services that KIV_Init
// installs, and every row reaches the emulated web servers (websrv, which
// checks each request strictly and keeps a store of users and devices) and
// the info server (infosrv). The texts each row puts in its request are in
// the order the account server object reads them: the server's store shows
// it (a code sent to one phone is checked against the same phone, a binding
// changes the named user).
#include <memory>

#include "api_sdk_fixture.h"
#include "tests/peers/infosrv/InfoSrv.h"
#include "tests/sdk/account/websrv_test_util.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using account_test::kPassword;
using account_test::kUser;

namespace {

constexpr char kSerial[] = "0123456789abcdef";

class AccountWebTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        if (HasFatalFailure()) return;
        m_saved = DeploySettings();
        srv = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(srv->Start());
        SDeploySettings& cfg = DeploySettings();
        cfg.webServerHost = cfg.deviceListServerHost = cfg.squareServerHost = cfg.productCheckHost =
            "127.0.0.1";
        cfg.webServerPort = cfg.deviceListServerPort = cfg.squareServerPort = cfg.productCheckPort =
            srv->Port();
        srv->AddUser({kUser, kPassword, "uid-7001", "13800000001", "alice@example.com"});
        info = std::make_unique<infosrv::InfoSrv>();
        ASSERT_TRUE(info->Start());
        Start(false);
        if (HasFatalFailure()) return;
        ASSERT_EQ(KIV_SysInitAsCloud("127.0.0.1", info->Port()), 0);
        ASSERT_NE(Center()->GetServerHandle(), 0);
        EXPECT_TRUE(account->Created().empty()) << "the real account services made the server object";
        wnd = std::make_unique<WndScope>(KIV_RegWnd(&r));
        w = wnd->get();
    }
    void TearDown() override {
        ApiSdkTest::TearDown();
        // Never installed here.
        delete account;
        account = nullptr;
        wnd.reset();
        if (info) info->Stop();
        if (srv) srv->Stop();
        DeploySettings() = m_saved;
    }

    // The answer of the row posted with |seq|; the post must have succeeded.
    SDelivered Answer(int ret, int id, int seq) {
        EXPECT_EQ(ret, 0) << id;
        SDelivered d;
        EXPECT_TRUE(RunUntilResult(r, id, seq, &d)) << "no answer " << id << " seq " << seq;
        return d;
    }
    websrv::User User(const std::string& name) {
        websrv::User u;
        EXPECT_TRUE(srv->GetUser(name, &u)) << name;
        return u;
    }

    std::unique_ptr<websrv::WebSrv> srv;
    std::unique_ptr<infosrv::InfoSrv> info;
    CTestReceiver r;
    std::unique_ptr<WndScope> wnd;
    int w = 0;

private:
    SDeploySettings m_saved;
};

}  // namespace

// The device list of the account, then a device added, changed and removed
// through the device-list server.
TEST_F(AccountWebTest, DeviceListRowsServeTheAccountsList) {
    websrv::Device cam;
    cam.mac = kSerial;
    cam.name = "Hall";
    cam.username = "admin";
    srv->AddDevice(kUser, cam);
    SDelivered list = Answer(KIV_SysGetDevList(w, kUser, kPassword, 1), 5000, 1);
    ASSERT_EQ(list.param1, 1);
    ASSERT_EQ(list.payload.size(), sizeof(SDBDeviceInfo));
    SDBDeviceInfo got;
    memcpy(&got, list.payload.data(), sizeof got);
    EXPECT_STREQ(got.Devmac, kSerial);
    EXPECT_STREQ(got.Devname, "Hall");

    SDBDeviceInfo dev{};
    snprintf(dev.Devmac, sizeof dev.Devmac, "fedcba9876543210");
    snprintf(dev.Devname, sizeof dev.Devname, "Yard");
    snprintf(dev.loginName, sizeof dev.loginName, "admin");
    dev.nPort = 34567;
    EXPECT_EQ(Answer(KIV_SysAdd_Device(w, &dev, "", "", 2), 5004, 2).param1, 0);
    snprintf(dev.Devname, sizeof dev.Devname, "Back yard");
    EXPECT_EQ(Answer(KIV_SysChangeDevInfo(w, &dev, "", "", 3), 5005, 3).param1, 0);
    std::vector<websrv::Device> devices = srv->Devices(kUser);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].name, "Back yard");
    EXPECT_EQ(Answer(KIV_SysDeleteDev(w, kSerial, "", "", 4), 5006, 4).param1, 0);
    devices = srv->Devices(kUser);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].mac, "fedcba9876543210");
    for (const std::string& e : srv->Errors()) ADD_FAILURE() << "refused: " << e;
}

// Registration, login, password change and recovery, account details, the
// phone and e-mail bindings and the logout, each row against the server's
// store; the passwords and codes stay out of the SDK's log.
TEST_F(AccountWebTest, AccountRowsReachTheWebServer) {
    LogLines log;
    srv->SetVerifyCode("246810");
    const char* phone = "13900000002";
    EXPECT_EQ(Answer(KIV_SysSendPhoneCode(w, "carol", phone, 10), 5010, 10).param1, 0);
    SDelivered reg =
        Answer(KIV_SysUserRegisterByPhone(w, "carol", "Pw-Carol1", "246810", phone, 11), 5011, 11);
    EXPECT_EQ(reg.param1, 0);
    EXPECT_EQ(User("carol").phone, phone);
    EXPECT_EQ(User("carol").password, "Pw-Carol1");
    EXPECT_EQ(Answer(KIV_SysLoginToZV(w, "carol", "Pw-Carol1", 12), 5012, 12).param1, 0);
    EXPECT_EQ(Answer(KIV_SysChangePwd(w, "carol", "Pw-Carol1", "Pw-Carol2", 13), 5013, 13).param1, 0);
    EXPECT_EQ(User("carol").password, "Pw-Carol2");

    // Recovery by phone: the code goes to the phone, is checked for it, and
    // the new password is set for the account bound to it.
    EXPECT_EQ(Answer(KIV_SysForgetPwdSendCode(w, phone, 14), 5014, 14).param1, 0);
    EXPECT_EQ(Answer(KIV_SysForgetPwdCheckCode(w, phone, "246810", 15), 5015, 15).param1, 0);
    SDelivered wrong = Answer(KIV_SysForgetPwdCheckCode(w, phone, "000000", 16), 5015, 16);
    EXPECT_EQ(wrong.param1, -210603);
    EXPECT_EQ(Answer(KIV_SysResetPwd(w, phone, "Pw-Carol3", 17), 5016, 17).param1, 0);
    EXPECT_EQ(User("carol").password, "Pw-Carol3");

    // Without a code; then details and bindings of that account.
    EXPECT_EQ(Answer(KIV_SysUserRegister(w, "dave", "Pw-Dave1", 20), 5048, 20).param1, 0);
    EXPECT_EQ(Answer(KIV_SysGetUserInfo(w, "dave", "Pw-Dave1", 21), 5049, 21).param1, 0);
    const char* phone2 = "13700000003";
    EXPECT_EQ(Answer(KIV_SysSendBindingPhoneCode(w, phone2, "dave", "Pw-Dave1", 22), 5050, 22).param1, 0);
    EXPECT_EQ(Answer(KIV_SysBindingPhone(w, "dave", "Pw-Dave1", phone2, "111111", 23), 5051, 23).param1,
              -214502);
    EXPECT_EQ(Answer(KIV_SysBindingPhone(w, "dave", "Pw-Dave1", phone2, "246810", 24), 5051, 24).param1, 0);
    EXPECT_EQ(User("dave").phone, phone2);
    EXPECT_EQ(
        Answer(KIV_SysSendBindingEmailCode(w, "dave@example.com", "dave", "Pw-Dave1", 25), 5054, 25).param1,
        0);
    EXPECT_EQ(
        Answer(KIV_SysBindingEmail(w, "dave", "Pw-Dave1", "dave@example.com", "246810", 26), 5055, 26).param1,
        0);
    EXPECT_EQ(User("dave").email, "dave@example.com");

    EXPECT_EQ(Answer(KIV_SysLogout(w, 30), 5047, 30).param1, 0);
    EXPECT_EQ(srv->Log("sys_logout").size(), 1u);
    for (const std::string& e : srv->Errors()) ADD_FAILURE() << "refused: " << e;
    for (const char* secret : {"Pw-Carol1", "Pw-Carol2", "Pw-Carol3", "Pw-Dave1", "246810"})
        EXPECT_TRUE(log.Leaks(secret).empty()) << secret;
}
