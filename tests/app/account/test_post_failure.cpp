// A request that cannot be posted (no account server object) gets no
// answer: each screen then dismisses its busy indicator and shows the
// error display instead of blocking for good, and a code request's
// countdown ends at once.
#include "AccountScreenFixture.h"
#include "app/account/BindPhoneVC.h"
#include "app/account/MZChangePasswordVC.h"
#include "app/account/MZForgetPasswordVC.h"
#include "app/account/MZRegisterVC.h"

BRINDLE_PRIVATE_NETNS();

using namespace account_screen_test;

namespace {
class PostFailureTest : public AccountScreenTest {
protected:
    void SetUp() override { StartAll(false); }
    void ExpectErrorShown(const char* what) {
        EXPECT_FALSE(Busy()) << what;
        EXPECT_TRUE(ErrorDisplayShown()) << what;
        EXPECT_EQ(ShowError::getInstance().LastDetail(), GUI::GUI_TS("Error_code") + "-1") << what;
        CloseAlerts();
    }
};
}  // namespace

TEST_F(PostFailureTest, EveryScreenRecoversFromAnUnpostedRequest) {
    {
        auto s = Present(std::make_shared<MZRegisterVC>());
        Type(*s->_txUserName, "carol");
        Type(*s->_txPassword1, "Pw-Carol1");
        Type(*s->_txPassword2, "Pw-Carol1");
        Type(*s->_txPhoneNum, "13900000002");
        Tap(*s->_btnGetID);
        ExpectErrorShown("5010");
        EXPECT_FALSE(s->_countdown->Receiving());
        EXPECT_EQ(s->_getCodeNum, 1);
        Type(*s->_txIDCode, "1234");
        Tap(*s->_btnRegister);
        ExpectErrorShown("5011");
        s->leftAction();
        Settle();
    }
    {
        auto s = Present(std::make_shared<MZForgetPasswordVC>());
        Type(*s->_myPhoneNum, "13800000001");
        Tap(*s->_btnConfirm);
        ExpectErrorShown("5014");
        EXPECT_EQ(s->_myStep, 0);
        s->leftAction();
        Settle();
    }
    {
        auto s = Present(std::make_shared<BindPhoneVC>());
        Type(*s->_txPhoneNum, "13700000003");
        Tap(*s->_btnGetID);
        ExpectErrorShown("5050");
        EXPECT_FALSE(s->_countdown->Receiving());
        Type(*s->_txIDCode, "1234");
        Tap(*s->_btnBind);
        ExpectErrorShown("5051");
        s->leftAction();
        Settle();
    }
    {
        platform::UserDefaults::Standard().SetString("LOGIN_NAME", kUser);
        platform::UserDefaults::Standard().SetString("LOGIN_PASSWORD", kPassword);
        auto s = Present(std::make_shared<MZChangePasswordVC>());
        CloseAlerts();
        Type(*s->txPassword1, kPassword);
        Type(*s->txPassword2, "Pw-New.22");
        Type(*s->txPassword3, "Pw-New.22");
        Tap(*s->btnConfirm);
        ExpectErrorShown("5013");
        EXPECT_EQ(platform::UserDefaults::Standard().StringForKey("LOGIN_PASSWORD"), kPassword);
    }
}
