// The device history over the real data centre's device database (its
// file in the configuration folder, read through the string attribute):
// only hotspot entries are listed, a database over the first buffer is read
// whole, and a row opens the firmware screen with the build date.
#include <algorithm>
#include "api_sdk_fixture.h"

#include "app/devices/DevicesProbe.h"
#include "app/settings/FirmwareUpdateVC.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "platform/Application.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

// Checks the device history screen end to end: each test writes a database text into a temporary
// folder, points the SDK at it, then builds the screen and reads its rows through probes. Entry
// composes one JSON record and StartWith must run before a HistoricalViewController is made,
// because the screen lists what the SDK holds by then. The tests cover filtering and the way into
// the firmware screen, a large database, the heading's width in two languages, and text that is no
// JSON.
BRINDLE_PRIVATE_NETNS();

using namespace api_test;

namespace {

// The version ends in what follows the serial's first 14 characters, so "00000000000000a1" gives
// "V1.a1"; a serial under 14 characters would make substr throw. The name goes in unescaped, and
// extra must bring its own leading comma.
std::string Entry(const std::string& serial, const std::string& name, int type, int ap,
                  const std::string& extra = "") {
    return "\"" + serial + "\": {\"name\": \"" + name +
           "\", \"buildTime\": \"2020-01-02 03:04:05\", \"version\": \"V1." + serial.substr(14) +
           "\", \"type\": " + std::to_string(type) + ", \"isAPModel\": " + std::to_string(ap) +
           ", \"ChnCount\": 1" + extra + "}";
}

class HistoryTest : public ApiSdkTest {
protected:
    // The file is written before the folder is set, so the worker finds it there. The text must
    // not be empty, since the wait ends only at a length above 0. A failed ASSERT here leaves only
    // this helper; the calling test runs on.
    void StartWith(const std::string& db) {
        Start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(platform::WriteFileAtomically(dir.File("DeviceDBEx.txt"), db));
        ASSERT_EQ(KIV_SysSetStrAttr(2, (dir.Path() + "/").c_str()), 0);
        // The data centre takes its folder on its own worker.
        ASSERT_TRUE(support::WaitUntil([] { return KIV_SysGetStrAttr(4, nullptr, 0) > 0; }));
    }
    support::TempDir dir;
};

// Of the three entries "Yard" is left out for its isAPModel of 0, while "Plug" stays although its
// type, 12, has no picture. The &amp; in the first name must show as a plain &.
TEST_F(HistoryTest, ListsHotspotEntriesAndOpensTheFirmwareScreenWithTheDate) {
    StartWith("{" + Entry("00000000000000a1", "Hall &amp; door", 0, 1) + "," +
              Entry("00000000000000a2", "Yard", 1, 0) + "," + Entry("00000000000000a3", "Plug", 12, 1) + "}");
    auto window = std::make_shared<platform::Window>(
        platform::Rect{0, 0, platform::kScreenWidth, platform::kScreenHeight});
    auto root = std::make_shared<platform::ViewController>();
    window->SetRootViewController(root);
    window->MakeKeyAndVisible();
    auto h = std::make_shared<HistoricalViewController>();
    ASSERT_TRUE(root->PresentViewController(h, false));
    main.RunUntilIdle();
    ASSERT_EQ(HistoryProbe(*h).Keys(), (std::vector<std::string>{"00000000000000a1", "00000000000000a3"}));
    auto* t = screen_kit::Find<platform::TableView>(*h, HistoryProbe(*h).Table());
    ASSERT_TRUE(t);
    // Two rows need only 100, so the table shrinks to them and does not scroll.
    EXPECT_DOUBLE_EQ(t->Frame().height, 100);
    EXPECT_FALSE(t->ScrollEnabled());
    auto c0 = std::dynamic_pointer_cast<MiddleTableVCell>(t->CellForRow({0, 0}));
    auto c1 = std::dynamic_pointer_cast<MiddleTableVCell>(t->CellForRow({0, 1}));
    ASSERT_TRUE(c0 && c1);
    EXPECT_EQ(HistoryCellProbe(*c0).Name().Text(), "Hall & door");
    EXPECT_EQ(HistoryCellProbe(*c0).Kind().Image(), "dev_monitor.png");
    EXPECT_EQ(HistoryCellProbe(*c1).Kind().Image(), "") << "a kind above 11 has no picture";
    EXPECT_EQ(HistoryCellProbe(*c0).Download().Image(), "down.png");

    t->SelectRow({0, 0});
    main.RunUntilIdle();
    auto* fw = dynamic_cast<FirmwareUpdateVC*>(h->PresentedViewController());
    ASSERT_TRUE(fw);
    EXPECT_EQ(FirmwareUpdateProbe(*fw).BuildDay(), "2020-01-02");
    EXPECT_EQ(FirmwareUpdateProbe(*fw).Version(), "V1.a1");
    EXPECT_EQ(FirmwareUpdateProbe(*fw).Serial(), "00000000000000a1");
    fw->leftAction();
    // The clock is manual: the dismissal completes only once the transition time has been
    // advanced.
    main.Clock().Advance(platform::kTransitionMs);
    main.RunUntilIdle();
    EXPECT_EQ(h->PresentedViewController(), nullptr);
}

// A database longer than the first buffer is still listed (read again whole).
TEST_F(HistoryTest, ADatabaseOverFortyKilobytesIsListed) {
    std::string db = "{";
    for (int i = 0; i < 400; i++) {
        char serial[17];
        // Sixteen hex digits and the terminator fill the 17 bytes exactly; 255 becomes
        // 00000000000000ff.
        std::snprintf(serial, sizeof serial, "%016x", i);
        // Odd numbers get isAPModel 1, hence 200 listed out of 400. At roughly 225 bytes an entry
        // the text comes to about 90,000 bytes.
        db += (i ? "," : "") + Entry(serial, "cam" + std::to_string(i), 0, i % 2,
                                     ", \"pad\": \"" + std::string(80, 'p') + "\"");
    }
    db += "}";
    // Guards the test itself: a shorter text would pass without reaching the second read.
    ASSERT_GT(db.size(), 40960u);
    StartWith(db);
    EXPECT_GT(KIV_SysGetStrAttr(4, nullptr, 0), 40960);
    auto h = std::make_shared<HistoricalViewController>();
    h->GetView();
    EXPECT_EQ(HistoryProbe(*h).Keys().size(), 200u);
    EXPECT_TRUE(HistoryProbe(*h).Table().ScrollEnabled());
    // With 200 rows the height stops at the space the screen leaves, and scrolling is on.
    EXPECT_DOUBLE_EQ(HistoryProbe(*h).Table().Frame().height,
                     platform::kScreenHeight + 20 - platform::kStatusBarHeight - 100);
}

// The heading over the list fits whole in either language.
TEST_F(HistoryTest, TheHeadingFitsInEitherLanguage) {
    StartWith("{}");
    for (const char* language : {"en.txt", "zh_CN.txt"}) {
        SCOPED_TRACE(language);
        // The language is loaded before the screen is built, so that its labels and the GUI_TS
        // lookup below use the same table.
        ASSERT_EQ(KIV_InitLanguage((support::SourcePath("app/bundle/") + language).c_str()), 1);
        auto h = std::make_shared<HistoricalViewController>();
        const auto& views = h->GetView()->Subviews();
        // Only direct subviews are searched, by the translated text.
        auto at = std::find_if(views.begin(), views.end(), [](const auto& v) {
            auto* l = dynamic_cast<platform::Label*>(v.get());
            return l && l->Text() == GUI::GUI_TS("I_history");
        });
        ASSERT_NE(at, views.end());
        auto* heading = static_cast<platform::Label*>(at->get());
        const platform::Rect f = heading->Frame();
        EXPECT_LE(platform::MeasureText(heading->Text(), heading->GetFont()).width, f.width)
            << heading->Text();
        EXPECT_LE(f.x + f.width, platform::kScreenWidth);
    }
    KIV_InitLanguage("");
}

// The file exists but does not parse; the list must come out empty rather than fail.
TEST_F(HistoryTest, NoDatabaseGivesAnEmptyList) {
    StartWith("not json");
    auto h = std::make_shared<HistoricalViewController>();
    h->GetView();
    EXPECT_TRUE(HistoryProbe(*h).Keys().empty());
    EXPECT_EQ(HistoricalViewController::Image(6), "dev_feye.png");
    EXPECT_EQ(HistoricalViewController::Image(-1), "");
}

}  // namespace
