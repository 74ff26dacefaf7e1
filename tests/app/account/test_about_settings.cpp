// The about screen (links, the name with the version, the right-hand labels
// by language and width, the hidden console counter kept between visits)
// and the settings screen (the automatic-download file, the cache size
// measured off the main thread, clearing after the confirmation).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/account/AboutSubclassVC.h"
#include "app/account/AccountProbe.h"
#include "app/account/SettingVC.h"
#include "app/shell/ClickPicViewController.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/PlatformFixture.h"
#include "platform/Storage.h"
#include "sdk/runtime/XSettings.h"
#include "support/screen_kit.h"
#include "tests/support/TreePaths.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Drives the two screens as a user would: each is presented over a plain root controller, its rows
// and buttons are pressed through screen_kit, and probes read the views that result. The clock has
// to be run before a transition or a queued task shows its effect, which Present and Close do for
// their own steps. The press count belongs to the class and outlives a screen, while the download
// choice passes from one visit to the next through its file.
class ScreensTest : public platform_test::PlatformTest {
protected:
    std::string BundlePath() override { return support::SourcePath(BRINDLE_BUNDLE_DIR); }
    void SetUp() override {
        PlatformTest::SetUp();
        // The texts are loaded before a screen is built, because the tests compare with literal
        // English titles such as "Company" as well as with GUI_TS.
        ASSERT_EQ(KIV_InitLanguage((support::SourcePath(BRINDLE_BUNDLE_DIR) + "/en.txt").c_str()), 1);
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root_vc_ = std::make_shared<ViewController>();
        window_->SetRootViewController(root_vc_);
        window_->MakeKeyAndVisible();
        Clock().RunUntilIdle();
    }
    void TearDown() override {
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (root_vc_->PresentedViewController()) root_vc_->DismissViewController(false);
        Clock().RunUntilIdle();
        window_.reset();
        root_vc_.reset();
        KIV_InitLanguage("");
        PlatformTest::TearDown();
    }
    // The clock runs until idle, so the caller gets the screen with its queued work done. A
    // refused presentation is reported by EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    template <class T>
    std::shared_ptr<T> Present() {
        auto vc = std::make_shared<T>();
        EXPECT_TRUE(root_vc_->PresentViewController(vc, false));
        Clock().RunUntilIdle();
        return vc;
    }
    void Close() {
        root_vc_->DismissViewController(false);
        Clock().RunUntilIdle();
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_vc_;
};

// ---- about ----

TEST_F(ScreensTest, AboutShowsThreeLinksAndTheVersionAndOpensTheBrowser) {
    // A copy, because DeploySettings() hands out the shared settings themselves and the next line
    // changes them; the end of the test puts the copy back.
    SDeploySettings saved = DeploySettings();
    DeploySettings().productSiteUrl = "http://product.example:8080/home";
    auto about = Present<AboutSubclassVC>();
    EXPECT_EQ(AboutProbe(*about).NameLabel().Text(), GUI::GUI_TS("app_name") + "1.0");
    ASSERT_EQ(AboutProbe(*about).List().NumberOfRows(0), 3);
    const std::vector<std::string> titles = {"Company", "Products", "Forum"};
    for (int row = 0; row < 3; ++row) {
        auto cell = AboutProbe(*about).List().CellForRow({0, row});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->TextLabel()->Text(), titles[row]);
        EXPECT_EQ(cell->Accessory(), CellAccessory::DisclosureIndicator);
    }
    auto* right = static_cast<Label*>(AboutProbe(*about).List().CellForRow({0, 1})->ViewWithTag(1001));
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->Text(), "product.example");
    EXPECT_EQ(right->Frame().x, 110) << "English on a 320-point screen";

    // Rows are selected from 0 to 2 and the opened addresses are compared as one list, so a wrong
    // order or an extra address fails too.
    for (int row = 0; row < 3; ++row)
        ASSERT_TRUE(screen_kit::SelectRow(*about, AboutProbe(*about).List(), row));
    EXPECT_EQ(Application::Shared().OpenedURLs(),
              (std::vector<std::string>{DeploySettings().companySiteUrl, "http://product.example:8080/home",
                                        DeploySettings().forumSiteUrl}));
    EXPECT_EQ(AboutProbe(*about).HiddenButton().Center().x, kScreenWidth / 2);
    EXPECT_EQ(AboutProbe(*about).HiddenButton().Center().y, 109);
    ASSERT_TRUE(screen_kit::Back(*about));
    Clock().RunUntilIdle();
    EXPECT_EQ(root_vc_->PresentedViewController(), nullptr);
    DeploySettings() = saved;
}

TEST(AboutLabels, RightHandLabelMovesForOtherLanguages) {
    struct Case {
        double width;
        bool chinese;
        double x;
        double size;
    };
    // Without the Chinese flag the width decides: 320 points give x 110 and size 14, 375 give x
    // 140 and size 17. With it, 320 and 414 alike give x 100 and size 17.
    const Case cases[] = {
        {320, false, 110, 14}, {375, false, 140, 17}, {320, true, 100, 17}, {414, true, 100, 17}};
    for (const Case& c : cases) {
        Label l(Rect{100, 10, 160, 30});
        AboutSubclassVC::PlaceRightLabel(l, c.width, c.chinese);
        EXPECT_EQ(l.Frame().x, c.x) << c.width << " " << c.chinese;
        EXPECT_EQ(l.GetFont().size, c.size) << c.width << " " << c.chinese;
        EXPECT_EQ(l.Frame().width, 160);
    }
}

TEST_F(ScreensTest, HiddenButtonCountsPressesAcrossVisits) {
    auto about = Present<AboutSubclassVC>();
    // The count must stand at 0 here, as nothing in the test resets it first. Five presses leave
    // it one short, and closing the screen must not clear it.
    for (int i = 0; i < 5; ++i) screen_kit::Press(*about, AboutProbe(*about).HiddenButton());
    EXPECT_EQ(about->PresentedViewController(), nullptr);
    Close();

    about = Present<AboutSubclassVC>();
    screen_kit::Press(*about, AboutProbe(*about).HiddenButton());  // the sixth press since the start
    Clock().Advance(kTransitionMs);
    EXPECT_EQ(about->PresentedViewController(), ClickPicViewController::Instance().get());
    // Opening the hidden screen set the count back: 5 + 1 presses opened it, and the next five
    // again open nothing.
    EXPECT_EQ(AboutSubclassVC::PressCount(), 0);
    about->DismissViewController(false);
    Clock().RunUntilIdle();

    for (int i = 0; i < 5; ++i) screen_kit::Press(*about, AboutProbe(*about).HiddenButton());
    EXPECT_EQ(about->PresentedViewController(), nullptr) << "six more presses are needed";
    screen_kit::Press(*about, AboutProbe(*about).HiddenButton());
    Clock().Advance(kTransitionMs);
    EXPECT_NE(about->PresentedViewController(), nullptr);
}

// ---- settings ----

TEST(SettingSizeText, KilobytesAsK_M_G) {
    // The argument is in kilobytes, and the unit changes only above 1024, not at it: 1024 stays
    // "1024.00K", while 1025 / 1024 = 1.001 becomes "1.00M". The same holds one unit up, where
    // 1048576 / 1024 is still "1024.00M".
    const std::pair<double, const char*> cases[] = {
        {0, "0.00K"},          {1024, "1024.00K"}, {1025, "1.00M"},
        {1048576, "1024.00M"}, {2097152, "2.00G"}, {1536, "1.50M"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(SettingVC::SizeText(n), text) << n;
}

TEST_F(ScreensTest, AutoDownloadSwitchWritesTheOneStringFile) {
    const std::string file = DealInternet::getdownloadRememberPath();
    // Reads the file afresh at each call. Anything other than an array of one entry comes back as
    // "?", so a wrong shape fails the comparison instead of reaching past the array.
    auto read = [&]() -> std::string {
        auto v = ReadPlistFile(file);
        if (!v || v->type() != PValue::Type::Array || v->AsArray().size() != 1) return "?";
        return v->AsArray()[0].AsString();
    };
    auto settings = Present<SettingVC>();
    auto cell = std::static_pointer_cast<SettingVCCell>(AppSettingProbe(*settings).List().CellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->downloadSwitch()->On()) << "no file: on";
    EXPECT_TRUE(cell->lab()->Hidden());
    cell->downloadSwitch()->Tap({});
    // The file is read straight after the tap with no run of the clock, so the tap itself must do
    // the writing.
    EXPECT_EQ(read(), "NO");
    EXPECT_FALSE(SettingVC::AutoDownloadOn());
    cell->downloadSwitch()->Tap({});
    EXPECT_EQ(read(), "YES");
    Close();

    struct Case {
        std::string bytes;
        bool on;
    };
    // A file that cannot be parsed counts like no file and leaves the switch on; a readable "NO"
    // turns it off.
    const Case cases[] = {{"not a property list", true},
                          {ToXmlPlist(PValue(PValue::Array{PValue("NO")})), false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileAtomically(file, c.bytes));
        settings = Present<SettingVC>();
        cell = std::static_pointer_cast<SettingVCCell>(AppSettingProbe(*settings).List().CellForRow({0, 0}));
        EXPECT_EQ(cell->downloadSwitch()->On(), c.on) << c.bytes;
        Close();
    }
}

// Each row's text fits whole beside the switch or the size at the row's
// end, in either language.
TEST_F(ScreensTest, SettingRowsShowTheirTextsWholeBesideTheirControls) {
    for (const char* language : {"en.txt", "zh_CN.txt"}) {
        SCOPED_TRACE(language);
        ASSERT_EQ(KIV_InitLanguage(((support::SourcePath(BRINDLE_BUNDLE_DIR) + "/") + language).c_str()), 1);
        auto settings = Present<SettingVC>();
        for (int section : {0, 1}) {
            auto cell = std::static_pointer_cast<SettingVCCell>(
                AppSettingProbe(*settings).List().CellForRow({section, 0}));
            ASSERT_TRUE(cell);
            const auto text = cell->textLb();
            const Rect f = text->Frame();
            EXPECT_FALSE(text->Text().empty());
            // Measured at the label's own width, the text wraps as it would on screen; a height
            // above the frame's means that a line is cut off.
            EXPECT_LE(MeasureText(text->Text(), text->GetFont(), f.width).height, f.height) << text->Text();
            const Rect end = section == 0 ? cell->downloadSwitch()->Frame() : cell->lab()->Frame();
            EXPECT_LE(f.x + f.width, end.x) << text->Text();
            EXPECT_LE(f.y + f.height, cell->ContentView()->Frame().height) << text->Text();
        }
        Close();
    }
}

TEST_F(ScreensTest, CacheRowMeasuresOffTheMainThreadAndClearsAfterOk) {
    const std::string docs = Sandbox::Current().Documents();
    ASSERT_TRUE(MakeDirs(docs + "/PressImage"));
    // The file written here goes one level down, so the total is right only if subfolders are
    // measured too.
    ASSERT_TRUE(MakeDirs(docs + "/SportCaptureImage/sub"));
    ASSERT_TRUE(MakeDirs(docs + "/CaptureImage"));
    ASSERT_TRUE(WriteFileAtomically(docs + "/PressImage/a.jpg", std::string(3000, 'a')));
    ASSERT_TRUE(WriteFileAtomically(docs + "/SportCaptureImage/sub/b.jpg", std::string(2048, 'b')));
    ASSERT_TRUE(WriteFileAtomically(docs + "/CaptureImage/kept.jpg", "x"));

    auto settings = Present<SettingVC>();
    auto lab = [&] {
        auto cell =
            std::static_pointer_cast<SettingVCCell>(AppSettingProbe(*settings).List().CellForRow({1, 0}));
        return cell ? cell->lab()->Text() : std::string("?");
    };
    // 3000 + 2048 = 5048 bytes, and 5048 / 1024 = 4.93, so the row reads "4.93K".
    const std::string expected = SettingVC::SizeText((3000.0 + 2048.0) / 1024.0);
    // The size arrives from another thread, so one run to idle could come too early; the clock
    // runs until the text matches.
    ASSERT_TRUE(Clock().RunUntil([&] { return lab() == expected; })) << lab();

    ASSERT_TRUE(screen_kit::SelectRow(*settings, AppSettingProbe(*settings).List(), 0, 1));
    auto alert = TopAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Title(), "");
    EXPECT_EQ(alert->ButtonTitle(0), GUI::GUI_TS("Cancel"));
    EXPECT_EQ(alert->ButtonTitle(1), GUI::GUI_TS("OK"));
    alert->PressButton(0);
    Clock().RunUntilIdle();
    EXPECT_TRUE(fs::exists(docs + "/PressImage/a.jpg")) << "cancel keeps everything";

    ASSERT_TRUE(screen_kit::SelectRow(*settings, AppSettingProbe(*settings).List(), 0, 1));
    ASSERT_TRUE(TopAlert());
    TopAlert()->PressButton(1);
    // Checked with no run of the clock: the folders themselves, not just their files, must be gone
    // when PressButton returns.
    for (const std::string& f : SettingVC::CacheFolders()) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(docs + "/CaptureImage/kept.jpg")) << "other folders stay";
    // The row has to measure again after clearing, and folders that no longer exist count as 0
    // bytes.
    ASSERT_TRUE(Clock().RunUntil([&] { return lab() == "0.00K"; })) << lab();
}

}  // namespace
