// The base screen: its registration with the real result bridge (answers
// come from SDK objects on the worker pool and reach the screen on the main
// loop), closing by the view-controller tag, and the indicator on resign.
#include <atomic>
#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShellFixture.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "sdk/api/ApiPost.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"
#include "support/Wait.h"

namespace {

constexpr int kAsk = 9200;
constexpr int kAnswer = 9201;

// An SDK object on the worker pool: answers each request to its reply
// target with the request's seq, then marks that it did.
class CAnswerer : public CMSGObject {
public:
    explicit CAnswerer(std::atomic<int>& answered) : m_answered(answered) {}
    int OnMsg(XMSG* m) override {
        if (m->id != kAsk) return CMSGObject::OnMsg(m);
        SendIntResultToWnd(m->target, kAnswer, m->seq, m->param1, 0, 0);
        m_answered++;
        support::Signal::Get().Notify();
        return 0;
    }

private:
    std::atomic<int>& m_answered;
};

// A screen that records the results it gets.
class ResultScreen : public BaseViewController, public KivResultHandler {
public:
    void OnKivSDKResult(SWndMsg* m) override {
        ids.push_back(m->id);
        seqs.push_back(m->seq);
        params.push_back(m->param1);
        onMain = onMain && platform::RunLoop::IsMainThread();
    }
    std::vector<int> ids, seqs, params;
    bool onMain = true;
};

// A screen without a result method.
class PlainScreen : public BaseViewController {};

// A screen whose result method shows up only later.
class LateScreen : public ResultScreen {
public:
    bool RespondsToMethod(const char* name) const override {
        asked++;
        return ready && ResultScreen::RespondsToMethod(name);
    }
    bool ready = false;
    mutable int asked = 0;
};

// Counts how often the base behaviours ran.
class CountingScreen : public BaseViewController {
public:
    void applicationWillEnterForegrounds() override { foregrounds++; }
    int foregrounds = 0;
};

class BaseScreenTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        LoginShowControl::ResetForTests();
        InitXBase(5);
        // As the application does: results reach the platform's main loop.
        SetMainQueueHook([](MainQueueJob job) { platform::RunLoop::Main().Post(std::move(job)); });
        InstallResultBridge();
        answerer_ = (new CAnswerer(answered_))->GetHandle();
        baseMsgs_ = GetLiveMsgCount();
    }
    void TearDown() override {
        DestroyObj(answerer_);
        window_.reset();
        clock_->RunUntilIdle();
        SetMainQueueHook(nullptr);
        LoginShowControl::ResetForTests();
        ShellTest::TearDown();
    }
    void Ask(int hWnd, int seq, int value) {
        ASSERT_EQ(PostApiMsg(answerer_, NewApiMsg(hWnd, kAsk, value, 0, 0, "", nullptr, seq)), 0);
    }
    // A window whose root is a navigation controller holding |root|.
    std::shared_ptr<BaseNavigationController> Show(std::shared_ptr<BaseViewController> root) {
        window_ = std::make_shared<platform::Window>(
            platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
        auto nav = std::make_shared<BaseNavigationController>(root);
        window_->SetRootViewController(nav);
        window_->MakeKeyAndVisible();
        clock_->RunUntilIdle();
        return nav;
    }
    void SetSharedTag(int tag) { LoginShowControl::getInstance().setViewControllerTag(tag); }
    void PostDisconnect() {
        platform::NotificationCenter::Default().Post(AppNotification::kDeviceDisconnect);
        clock_->RunUntilIdle();
    }

    std::atomic<int> answered_{0};
    int answerer_ = 0;
    int64_t baseMsgs_ = 0;
    std::shared_ptr<platform::Window> window_;
};

TEST_F(BaseScreenTest, ResultsOfSdkWorkersReachTheScreenOnTheMainThreadThroughOneHandle) {
    auto screen = std::make_shared<ResultScreen>();
    const int h = screen->MsgHandle();
    ASSERT_GT(h, 0);
    EXPECT_EQ(screen->MsgHandle(), h);
    for (int i = 0; i < 20; ++i) Ask(screen->MsgHandle(), 5, i);
    ASSERT_TRUE(clock_->RunUntil([&] { return screen->ids.size() == 20; }));
    EXPECT_TRUE(screen->onMain);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(screen->ids[i], kAnswer);
        EXPECT_EQ(screen->seqs[i], 5);
        EXPECT_EQ(screen->params[i], i);
    }
}

TEST_F(BaseScreenTest, ALateResultOfADestroyedScreenIsDropped) {
    auto screen = std::make_shared<ResultScreen>();
    const int h = screen->MsgHandle();
    Ask(h, 30, 1);
    // The answer is on its way to the main loop, which has not run yet.
    ASSERT_TRUE(support::WaitUntil([&] { return answered_ == 1; }));
    screen.reset();  // the holder unregisters after the screen's own teardown

    testing::internal::CaptureStderr();
    clock_->RunUntilIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("NO MSG Object....."), std::string::npos) << err;
    EXPECT_TRUE(clock_->RunUntil([&] { return GetLiveMsgCount() == baseMsgs_; }));

    // A new screen gets a handle of its own; the old one stays dead.
    auto next = std::make_shared<ResultScreen>();
    EXPECT_NE(next->MsgHandle(), h);
}

TEST_F(BaseScreenTest, NoHandleWithoutAResultMethodAndRegistrationIsRetriedWhileZero) {
    auto plain = std::make_shared<PlainScreen>();
    EXPECT_EQ(plain->MsgHandle(), 0);
    EXPECT_EQ(plain->MsgHandle(), 0);

    auto late = std::make_shared<LateScreen>();
    EXPECT_EQ(late->MsgHandle(), 0);
    EXPECT_EQ(late->MsgHandle(), 0);
    EXPECT_EQ(late->asked, 2);
    late->ready = true;
    const int h = late->MsgHandle();
    EXPECT_GT(h, 0);
    const int asked = late->asked;
    EXPECT_EQ(late->MsgHandle(), h);
    EXPECT_EQ(late->asked, asked);  // registered once
    Ask(h, 0, 7);
    ASSERT_TRUE(clock_->RunUntil([&] { return late->params.size() == 1; }));
    EXPECT_EQ(late->params[0], 7);
}

TEST_F(BaseScreenTest, ViewLoadSetsTagZeroAndObservesTheApplication) {
    auto screen = std::make_shared<CountingScreen>();
    screen->setVCtag(5);
    screen->GetView();
    EXPECT_EQ(screen->VCtag(), 0);

    platform::Application::Shared().Launch();
    clock_->RunUntilIdle();
    auto& hud = platform::ProgressHud::Shared();
    hud.Show("working");
    platform::Application::Shared().EnterBackground();
    clock_->RunUntilIdle();
    EXPECT_FALSE(hud.IsVisible());
    platform::Application::Shared().EnterForeground();
    clock_->RunUntilIdle();
    EXPECT_EQ(screen->foregrounds, 1);

    // Gone screens observe nothing.
    const size_t before = platform::NotificationCenter::Default().ObserverCount();
    screen.reset();
    EXPECT_EQ(platform::NotificationCenter::Default().ObserverCount(), before - 3);
}

TEST_F(BaseScreenTest, DeviceDisconnectClosesScreensWhoseTagDiffers) {
    auto root = std::make_shared<PlainScreen>();
    auto nav = Show(root);
    auto a = std::make_shared<PlainScreen>();
    auto b = std::make_shared<PlainScreen>();
    nav->PushViewController(a, false);
    nav->PushViewController(b, false);
    clock_->RunUntilIdle();
    ASSERT_EQ(nav->ViewControllers().size(), 3u);

    // Shared tag 0 equals every screen's tag: nothing closes.
    SetSharedTag(0);
    PostDisconnect();
    EXPECT_EQ(nav->ViewControllers().size(), 3u);

    // Tag 1: the stack pops to its root, not only the top screen.
    SetSharedTag(1);
    PostDisconnect();
    ASSERT_EQ(nav->ViewControllers().size(), 1u);
    EXPECT_EQ(nav->TopViewController(), root);

    // A presented screen dismisses itself, also with the tag -1.
    SetSharedTag(-1);
    auto modal = std::make_shared<PlainScreen>();
    ASSERT_TRUE(nav->PresentViewController(modal, false));
    clock_->RunUntilIdle();
    ASSERT_EQ(nav->PresentedViewController(), modal.get());
    PostDisconnect();
    EXPECT_EQ(nav->PresentedViewController(), nullptr);
    EXPECT_EQ(modal->PresentingViewController(), nullptr);
}

TEST_F(BaseScreenTest, AppearingCloseWhenTheSharedTagIsSetAndDiffers) {
    auto root = std::make_shared<PlainScreen>();
    auto nav = Show(root);

    // -1: showing never closes.
    auto a = std::make_shared<PlainScreen>();
    nav->PushViewController(a, false);
    clock_->RunUntilIdle();
    EXPECT_EQ(nav->ViewControllers().size(), 2u);

    // 0 equals the screens' tag: stays.
    SetSharedTag(0);
    auto b = std::make_shared<PlainScreen>();
    nav->PushViewController(b, false);
    clock_->RunUntilIdle();
    EXPECT_EQ(nav->ViewControllers().size(), 3u);

    // 1: a screen shown again closes at once, and so does a new one.
    SetSharedTag(1);
    auto c = std::make_shared<PlainScreen>();
    nav->PushViewController(c, false);
    clock_->RunUntilIdle();
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
    EXPECT_EQ(nav->TopViewController(), root);
    EXPECT_EQ(root->GetView()->Superview(), nav->GetView().get());
    EXPECT_EQ(c->GetView()->Superview(), nullptr);
    EXPECT_TRUE(root->IsAppeared());

    auto modal = std::make_shared<PlainScreen>();
    ASSERT_TRUE(nav->PresentViewController(modal, false));
    clock_->RunUntilIdle();
    EXPECT_EQ(nav->PresentedViewController(), nullptr);
    EXPECT_FALSE(nav->GetView()->Covered());
    EXPECT_EQ(modal->GetView()->Superview(), nullptr);
}

}  // namespace
