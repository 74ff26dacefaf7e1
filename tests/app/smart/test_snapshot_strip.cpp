// The camera page's snapshot strip: cells three a row, the choice buttons
// set the flags, deletion walks backwards and takes the files, choosing all
// or none, the chosen paths in strip order.
#include <gtest/gtest.h>

#include <filesystem>

#include "api_test_util.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/SmartSnapshotStrip.h"
#include "app/smart/SmartWidgets.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"

namespace {

namespace fs = std::filesystem;

TEST(SnapshotStripTest, ChoiceDeletionAndChosenPaths) {
    api_test::PlatformScope main;
    support::TempDir dir;
    auto strip = std::make_shared<SmartSnapshotStrip>(platform::Rect{0, 0, 320, 200});
    std::vector<std::string> paths;
    for (int i = 0; i < 5; i++) {
        paths.push_back(dir.File("p" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(support::WriteFile(paths.back(), "x"));
        strip->Add(paths.back());
    }
    EXPECT_EQ(strip->Flags(), (std::vector<std::string>(5, "0")));
    // The cell is looked up anew at each call, so after a deletion the same index names the cell
    // that has moved into its place. An index past the end throws from at(), and a subview of
    // another type gives null.
    auto cell = [&](size_t i) {
        return std::dynamic_pointer_cast<SocketControlCell>(strip->GetView()->Subviews().at(i));
    };
    ASSERT_EQ(strip->GetView()->Subviews().size(), 5u);
    // The strip is 320 wide with three cells a row, so w is about 106.67. Cell 4 is the second
    // cell of the second row: x is one width, y is one cell height, 0.8 * w or about 85.33.
    const double w = 320.0 / 3;
    EXPECT_DOUBLE_EQ(cell(4)->Frame().x, w);
    EXPECT_DOUBLE_EQ(cell(4)->Frame().y, w * 0.8);
    EXPECT_EQ(SmartWidgetsProbe::Picture(*cell(2)).Image(), paths[2]);
    ASSERT_TRUE(screen_kit::PressIn(*cell(1), SmartWidgetsProbe::CheckBox(*cell(1))));
    ASSERT_TRUE(screen_kit::PressIn(*cell(3), SmartWidgetsProbe::CheckBox(*cell(3))));
    EXPECT_EQ(strip->Flags(), (std::vector<std::string>{"0", "1", "0", "1", "0"}));
    EXPECT_EQ(strip->Chosen(), (std::vector<std::string>{paths[1], paths[3]}));

    // Indices 1 and 3 go, so p0, p2 and p4 stay in their old order, and the flags shrink to three
    // along with the paths.
    strip->DeleteChosen();
    EXPECT_EQ(strip->Paths(), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
    EXPECT_EQ(strip->Flags(), (std::vector<std::string>(3, "0")));
    EXPECT_FALSE(fs::exists(paths[1]));
    EXPECT_FALSE(fs::exists(paths[3]));
    EXPECT_TRUE(fs::exists(paths[2]));
    EXPECT_EQ(strip->GetView()->Subviews().size(), 3u);

    strip->ChooseAll(true);
    // Index 2 is now the cell of p4, the last of the three left.
    EXPECT_TRUE(SmartWidgetsProbe::CheckBox(*cell(2)).Selected());
    EXPECT_EQ(strip->Chosen(), strip->Paths());
    strip->ChooseAll(false);
    EXPECT_TRUE(strip->Chosen().empty());
    // A file already gone only leaves the strip.
    fs::remove(paths[0]);
    // The file of p0 was removed behind the strip's back, but its cell is still there and can be
    // chosen.
    ASSERT_TRUE(screen_kit::PressIn(*cell(0), SmartWidgetsProbe::CheckBox(*cell(0))));
    strip->DeleteChosen();
    EXPECT_EQ(strip->Paths(), (std::vector<std::string>{paths[2], paths[4]}));
}

}  // namespace
