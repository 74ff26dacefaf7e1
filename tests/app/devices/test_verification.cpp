// Product verification against a real nginx serving the verification pages
// over https with a test CA (the CA setting), QR codes made by qrencode and
// read through the platform's camera inside the scanner's window, and the
// code rules of the scanned text.
#include <algorithm>
#include <memory>
#include <string>

#include "api_test_util.h"
#include "app/devices/DevicesProbe.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "platform/Network.h"
#include "platform/Storage.h"
#include "sdk/runtime/XSettings.h"
#include "support/Nginx.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"
#include "tests/platform/ScanPictures.h"

using namespace platform;

namespace {

// The rules of the code cut out of a scanned text.
TEST(VerificationCode, CutAndCheckedFromTheScannedText) {
    const std::string d27 = "123456789012345678901234567";
    const struct {
        std::string text;
        std::string code;
        bool valid;
    } rows[] = {
        {d27, d27, true},
        {"abc" + d27, d27, true},
        {d27 + "890", d27, true},
        {d27.substr(0, 26), d27.substr(0, 26), false},
        {"abcdefghijklmnopqrstuvwxy12", "abcdefghijklmnopqrstuvwxy12", false},
        {"1a" + d27.substr(0, 25), "1a" + d27.substr(0, 25), false},
        {"x1234567890123x5678901234567", "1234567890123x5678901234567", false},
        {"\xe4\xb8\xad" + d27, d27, true},
        {"", "", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(VerificationVC::CodeOfText(r.text), r.code) << r.text;
        EXPECT_EQ(VerificationVC::IsCode(VerificationVC::CodeOfText(r.text)), r.valid) << r.text;
    }
    EXPECT_EQ(VerificationVC::Unescaped("http://h/a%20b/%E4%B8%AD/%zz"), "http://h/a b/\xe4\xb8\xad/%zz");
}

class VerificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support::Nginx::TestCertificates(dir.Path()));
        nginx = std::make_unique<support::Nginx>(dir.Path(), true, dir.File("server.pem"),
                                                 dir.File("server.key"));
        ASSERT_TRUE(nginx->Ok()) << nginx->Log();
        const std::string act = nginx->Www() + "/user/act";
        ASSERT_TRUE(MakeDirs(act + "/verific_authentic/code"));
        ASSERT_TRUE(support::WriteFile(act + "/verific_authentic.html",
                                       "<title>start</title><a href=\"/user/act/scanCode\">scan</a>"));
        ASSERT_TRUE(
            support::WriteFile(act + "/verific_authentic/code/" + kCode + ".html", "<title>genuine</title>"));
        saved = DeploySettings();
        DeploySettings().verificationSiteUrl = "https://127.0.0.1:" + std::to_string(nginx->Port());
        DeploySettings().verificationCaFile = dir.File("ca.pem");
        SetHostStatus(1);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(5000);
        main.RunUntilIdle();
        DeploySettings() = saved;
        window.reset();
        root.reset();
    }
    void SetHostStatus(int status) {
        NetFacts f = NetworkFacts::Current().Get();
        f.hostStatus = status;
        NetworkFacts::Current().Reset(f);
    }
    void Open() {
        screen = std::make_shared<VerificationVC>();
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.Clock().Advance(kTransitionMs + 1);
    }
    VerificationProbe Probe() const { return VerificationProbe(*screen); }
    // The screen's own web view, as a person's taps reach it.
    WebView& Web() { return *screen_kit::Find<WebView>(*screen, Probe().Web()); }
    bool UntilPage(const std::string& title) {
        return main.RunUntil([&] { return Probe().Web().PageTitle() == title && !Probe().Web().IsLoading(); },
                             30000);
    }
    // A QR picture of |text| (qrencode) in the scanner's window, or beside it.
    Image QrSeen(const std::string& text, bool inWindow) {
        const std::string png = dir.File("qr.png");
        EXPECT_TRUE(scan_test::QrPng(text, png));
        auto qr = scan_test::LoadPicture(png);
        EXPECT_TRUE(qr.has_value());
        const Rect w = OriginalScaner::Window();
        const int x = inWindow ? static_cast<int>(w.x) + 5 : 0;
        const int y = inWindow ? static_cast<int>(w.y) + 5 : static_cast<int>(kScreenHeight) - qr->Height();
        return scan_test::Place(*qr, static_cast<int>(kScreenWidth), static_cast<int>(kScreenHeight), x, y);
    }
    // Follows the page's scan link: the scanner opens, the page stays.
    void Scan() {
        const auto before = Probe().Scanner();
        Web().FollowLink("/user/act/scanCode");
        ASSERT_TRUE(Probe().Scanner());
        ASSERT_NE(Probe().Scanner(), before) << "a new scanner for each link";
        main.Clock().Advance(kTransitionMs + 1);
        EXPECT_EQ(screen->PresentedViewController(), Probe().Scanner().get());
        EXPECT_EQ(Probe().Url(), DeploySettings().verificationSiteUrl + "/user/act/scanCode");
        EXPECT_EQ(Probe().Web().PageTitle(), "start");
    }

    static constexpr const char* kCode = "123456789012345678901234567";
    api_test::PlatformScope main;
    support::TempDir dir;
    std::unique_ptr<support::Nginx> nginx;
    SDeploySettings saved;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<VerificationVC> screen;
};

// The start page over https; its scan link opens the scanner, whose QR code
// (read inside its window only) loads the code's page; back walks the pages
// and then closes.
TEST_F(VerificationTest, ScannedCodeOpensItsPageOverHttps) {
    Open();
    ASSERT_TRUE(UntilPage("start")) << nginx->Log();
    EXPECT_FALSE(Probe().Indicator().IsAnimating());
    Scan();
    auto scanner = Probe().Scanner();
    EXPECT_EQ(Camera::Show(QrSeen(std::string("SN:") + kCode, false)), 0) << "outside the window";
    EXPECT_EQ(Camera::Show(QrSeen(std::string("SN:") + kCode + "-x", true)), 1);
    EXPECT_FALSE(scanner->Reading());
    ASSERT_TRUE(UntilPage("genuine"));
    EXPECT_EQ(Probe().Code(), kCode);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
    ASSERT_TRUE(nginx->WaitRequests(std::string("/code/") + kCode + ".html", 1)) << nginx->AccessLog();
    EXPECT_EQ(nginx->Requests(std::string("/code/") + kCode + ".html").size(), 1u);
    EXPECT_TRUE(nginx->Requests("scanCode").empty()) << "the scan link is never loaded";
    // The same address reached without a link is refused, and no scanner opens.
    Web().LoadRequest(URLRequest{DeploySettings().verificationSiteUrl + "/user/act/scanCode"});
    EXPECT_EQ(Probe().Scanner(), scanner) << "no new scanner";
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
    EXPECT_EQ(Probe().Web().PageTitle(), "genuine");
    // Back: the start page, then the screen closes.
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().BackButton()));
    ASSERT_TRUE(UntilPage("start"));
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().BackButton()));
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

// A text without a 27-digit code: "Verificationcode_invalid", the page
// stays. The scanner's back button closes it without a reading.
TEST_F(VerificationTest, InvalidCodeIsRefusedAndThePageStays) {
    Open();
    ASSERT_TRUE(UntilPage("start"));
    Scan();
    EXPECT_EQ(Camera::Show(QrSeen("12345678901234567890123456", true)), 1);
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("Verificationcode_invalid"));
    TopAlert()->PressButton(0);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(Probe().Web().PageTitle(), "start");
    EXPECT_EQ(root->PresentedViewController(), screen.get());
    Scan();
    auto* opened = dynamic_cast<OriginalScaner*>(screen->PresentedViewController());
    ASSERT_TRUE(opened);
    ASSERT_TRUE(screen_kit::Press(*opened, ScannerProbe(*opened).BackButton()));
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(screen->PresentedViewController(), nullptr);
    EXPECT_EQ(nginx->Requests("/code/").size(), 0u);
}

// No network when the screen appears, a certificate the screen does not
// trust, or a missing page: the alert whose button closes the screen.
TEST_F(VerificationTest, NoNetworkOrAFailedLoadClosesTheScreen) {
    SetHostStatus(0);
    Open();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("there is no internet"));
    TopAlert()->PressButton(0);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(root->PresentedViewController(), nullptr);

    SetHostStatus(1);
    DeploySettings().verificationCaFile = "";  // the system's trust store does not know the test CA
    Open();
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("there is no internet"));
    EXPECT_FALSE(Probe().Indicator().IsAnimating());
    EXPECT_EQ(Probe().Web().PageTitle(), "");
    TopAlert()->PressButton(0);
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

}  // namespace
