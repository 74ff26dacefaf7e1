// The remote-photo and camera pages of the socket panel, the task deletion,
// the page jumps and the first-visit reads, with the real SDK against
// devemu as a socket (pictures made by ffmpeg, the live stream H.264 made
// by ffmpeg), on a manual clock. Files are checked on disk, the picture
// list as the local album reads it, recordings with ffprobe.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "SmartFixture.h"
#include "app/channel/MovieModal.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/FilePaths.h"
#include "app/socket/SocketPictureVC.h"
#include "app/socket/SocketProbe.h"
#include "decoder_test_util.h"
#include "platform/Image.h"
#include "platform/LongPress.h"
#include "platform/Network.h"
#include "platform/Orientation.h"
#include "platform/Storage.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;
using platform::Point;

namespace {

namespace fs = std::filesystem;
const double W = platform::kScreenWidth;
const double L = platform::kScreenHeight + 20 - platform::kStatusBarHeight;

std::string Run(const std::string& cmd) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return "";
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    return out;
}

std::string Probe(const std::string& path, const std::string& entries) {
    return Run("ffprobe -v error -select_streams v:0 -show_entries " + entries +
               " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>&1");
}

class PicturesTest : public SmartScreenTest {
protected:
    void OpenSocket() {
        StartAccessory(AccessorySim::Kind::kSocket);
        if (HasFatalFailure()) return;
        const std::string jpeg = dir.File("capture.jpg");
        ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc -frames 1 -y '" + jpeg + "'").c_str()),
                  0);
        picture = platform::ReadFile(jpeg).value_or("");
        ASSERT_FALSE(picture.empty());
        req->SetPicture(picture);
        Open(1);
        ASSERT_TRUE(main.RunUntil([&] { return P().Captured() == 1; }, 30000));
        main.RunUntilIdle();
    }
    size_t Sent(int msgId) {
        size_t n = 0;
        for (auto& rec : emu->Requests()) n += rec.packet.msgId == msgId;
        return n;
    }
    std::vector<std::string> PictureList() {
        return MovieModal::ReadPathList(SmartPicturesPage::PictureListFile());
    }
    // One capture through the capture button, answered.
    void Capture() {
        const size_t before = PictureList().size();
        Press(P().PhotoButton());
        ASSERT_TRUE(main.RunUntil([&] { return PictureList().size() == before + 1; }, 30000));
    }
    std::string picture;
};

constexpr int kSnapRequest = 1560;

// The tips prompt answers once; the capture stores the accessory's picture
// under a clock-and-counter name, lists it, shows and zooms it; "Cancel"
// takes file and entry away; an accessory without the ability refuses.
TEST_F(PicturesTest, CaptureStoresListsZoomsAndCancelRemovesFileAndEntry) {
    OpenSocket();
    if (HasFatalFailure()) return;
    platform::UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", false);
    Press(P().PhotoButton());
    ASSERT_TRUE(P().CapturePrompt());
    platform::View::RunDisplayPass();
    EXPECT_EQ(P().CapturePrompt()->myTitleStr(), std::optional<std::string>("Vital_Tip"));
    EXPECT_EQ(P().CapturePrompt()->myContentStr(), std::optional<std::string>("Socket_Capture_Prompt"));
    EXPECT_EQ(Sent(kSnapRequest), 0u);
    auto* prompt = Tree(P().CapturePrompt());
    ASSERT_TRUE(prompt);
    prompt->btnIfOpenClicked();
    prompt->btnConfirmClicked();
    EXPECT_TRUE(platform::UserDefaults::Standard().BoolForKey("MZ_SHOW_TIPS_CLOSED"));
    EXPECT_FALSE(P().CapturePrompt()->Superview());
    EXPECT_TRUE(platform::ProgressHud::Shared().BlocksTouches());
    ASSERT_TRUE(main.RunUntil([&] { return !P().LastCapture().empty(); }, 30000));
    const std::string path = P().LastCapture();
    const std::string folder = platform::Sandbox::Current().Documents() + "/CaptureImage/";
    ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
    EXPECT_TRUE(
        std::regex_match(path.substr(folder.size()), std::regex(R"(\d{4}-\d\d-\d\d \d\d_\d\d_\d\d 1\.jpg)")))
        << path;
    EXPECT_EQ(platform::ReadFile(path).value_or(""), picture);
    EXPECT_TRUE(platform::DecodeImage(picture).has_value());
    EXPECT_EQ(PictureList(), std::vector<std::string>{path});
    EXPECT_EQ(P().VisitPictures(), std::vector<std::string>{path});
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    ASSERT_TRUE(P().PictureShow() && P().Picture());
    EXPECT_FALSE(P().PictureShow()->Hidden());
    EXPECT_FALSE(P().PictureTools()->Hidden());
    EXPECT_EQ(P().Picture()->Image(), path);
    EXPECT_EQ(P().Picture()->Tag(), 101);
    EXPECT_EQ(P().Picture()->Center().x, W / 2);

    // Zoom: 0.75 to 2.5; above 1 the picture's centre moves right.
    struct Zoom {
        double asked, got, centreX;
    } zooms[] = {{2.0, 2.0, W}, {5.0, 2.5, 2.5 * W / 2}, {0.5, 0.75, W / 2}, {1.0, 1.0, W / 2}};
    for (const Zoom& z : zooms) {
        SCOPED_TRACE(z.asked);
        Tree(P().PictureShow())->SetZoomScale(z.asked);
        EXPECT_DOUBLE_EQ(P().PictureShow()->ZoomScale(), z.got);
        EXPECT_DOUBLE_EQ(P().Picture()->Center().x, z.centreX);
        EXPECT_DOUBLE_EQ(P().Picture()->Center().y, L / 2);
    }

    Press(P().PictureCancel());
    EXPECT_TRUE(P().PictureShow()->Hidden());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(PictureList().empty());
    EXPECT_TRUE(P().VisitPictures().empty());
    // A second "Cancel" with nothing listed takes nothing away.
    Press(P().PictureCancel());
    EXPECT_TRUE(PictureList().empty());

    // Without the capture ability the button only explains.
    sim->SetMember("PowerSocket.Authority", "Ability", "0");
    screen->DismissViewController(false);
    main.RunUntilIdle();
    Open(1);
    ASSERT_TRUE(main.RunUntil([&] { return P().Captured() != -1; }, 30000));
    main.RunUntilIdle();
    ASSERT_EQ(P().Captured(), 0);
    const size_t asked = Sent(kSnapRequest);
    Press(P().PhotoButton());
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Tag(), 1178);
    EXPECT_EQ(platform::TopAlert()->Message(), "Device_No_Support_Capture");
    platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
    main.RunUntilIdle();
    EXPECT_EQ(Sent(kSnapRequest), asked);
}

// A refused capture hides the view, shows "Get_F" and stores nothing.
TEST_F(PicturesTest, ARefusedCaptureStoresNothing) {
    OpenSocket();
    if (HasFatalFailure()) return;
    platform::UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
    emu->SetRet(kSnapRequest, 103);
    Press(P().PhotoButton());
    EXPECT_FALSE(P().CapturePrompt());  // no prompt once its box was ticked
    ASSERT_TRUE(main.RunUntil([&] { return platform::ProgressHud::Shared().Status() == "Get_F"; }, 30000));
    EXPECT_TRUE(P().PictureShow()->Hidden());
    EXPECT_TRUE(PictureList().empty());
    EXPECT_TRUE(P().VisitPictures().empty());
}

// 98 captures: the counter of the names runs 1 ... 97 and then 0; the
// list keeps all, the visit's thumbnails the newest 16, newest first; a tap
// on a thumbnail opens its picture.
TEST_F(PicturesTest, NinetyEightCapturesWrapTheNameCounterAndKeepSixteenThumbnails) {
    OpenSocket();
    if (HasFatalFailure()) return;
    platform::UserDefaults::Standard().SetBool("MZ_SHOW_TIPS_CLOSED", true);
    for (int i = 0; i < 98; i++) {
        Capture();
        if (HasFatalFailure()) return;
        if (i == 4 || i == 97) Press(P().PictureSave());
    }
    const auto list = PictureList();
    ASSERT_EQ(list.size(), 98u);
    auto counter = [](const std::string& p) {
        const size_t blank = p.rfind(' ');
        return p.substr(blank + 1, p.size() - blank - 5);
    };
    EXPECT_EQ(counter(list[0]), "1");
    EXPECT_EQ(counter(list[96]), "97");
    EXPECT_EQ(counter(list[97]), "0");
    for (auto& p : list) EXPECT_TRUE(fs::exists(p)) << p;
    ASSERT_EQ(P().VisitPictures().size(), 16u);
    EXPECT_EQ(P().VisitPictures(), std::vector<std::string>(list.end() - 16, list.end()));
    ASSERT_TRUE(P().Thumbnails());
    EXPECT_EQ(P().Thumbnails()->Superview(), P().Pager());
    EXPECT_EQ(P().Thumbnails()->Frame().x, 3 * W);
    std::vector<platform::ImageView*> thumbs;
    for (auto& v : Tree(P().Thumbnails())->Subviews())
        if (auto* t = dynamic_cast<platform::ImageView*>(v.get())) thumbs.push_back(t);
    ASSERT_EQ(thumbs.size(), 16u);  // the first save's five went
    EXPECT_EQ(thumbs[0]->Image(), list[97]);
    EXPECT_EQ(thumbs[0]->Frame().x, 5);
    EXPECT_EQ(thumbs[0]->Frame().y, 5);
    // The fifth thumbnail (second of the second row) is the fifth newest.
    EXPECT_EQ(thumbs[4]->Image(), list[93]);
    thumbs[4]->Tap({2, 2});
    auto* viewer = dynamic_cast<SocketPictureVC*>(screen->PresentedViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(SocketPictureProbe(*viewer).Image(), list[93]);
    EXPECT_EQ(SocketPictureProbe(*viewer).Picture().Image(), list[93]);
    // The back button closes the viewer (the probe reads it; the tap is a person's).
    const_cast<platform::Button&>(SocketPictureProbe(*viewer).BackButton()).Tap({40, 20});
    main.Clock().Advance(1000);  // the animation ends
    EXPECT_FALSE(screen->PresentedViewController());
}

TEST(PictureIndexTest, ThumbnailPlacesMapToIndices) {
    const float c = static_cast<float>((W - 20) / 3);
    const float e = 0.7f * c + 5;
    struct Case {
        double x, y;
        int index;
    } cases[] = {{10, 10, 0},          {c + 20, 10, 1},
                 {2 * c + 18, 10, 2},  {10, e + 10, 3},
                 {c + 20, e + 10, 4},  {c + 5, 10, 0},
                 {10, 6 * e + 10, 18}, {10, 9 * e, 0},
                 {3 * c + 30, 10, 0},  {2 * c + 18, 2 * e + 10, 8}};
    for (const Case& k : cases)
        EXPECT_EQ(SmartPicturesPage::IndexAt({k.x, k.y}), k.index) << k.x << "," << k.y;
}

TEST(PageJumpTest, ButtonTagsGiveTheirOffsets) {
    const double socket[] = {W, 0, 2 * W, W, 3 * W, 2 * W, 4 * W};
    for (int tag = 1; tag <= 7; tag++) EXPECT_EQ(SmartPanel::JumpOffset(tag, false), socket[tag - 1]);
    EXPECT_EQ(SmartPanel::JumpOffset(1, true), W);
    EXPECT_EQ(SmartPanel::JumpOffset(2, true), 0);
    for (int tag : {0, 3, 7}) EXPECT_LT(SmartPanel::JumpOffset(tag, true), 0);
    EXPECT_TRUE(IntelligentControlVC::shouldAutorotate());
    EXPECT_EQ(IntelligentControlVC::supportedInterfaceOrientations(), 30u);
}

// Rests of the panel where a finger leaves it: page 2 reads its pair at
// every rest on the socket and once on the bulb socket (with the USB list);
// page 3 (the socket's) and page 1 once.
TEST_F(PicturesTest, FirstVisitReadsFollowTheRestsOfThePanel) {
    struct Case {
        AccessorySim::Kind kind;
        int dectype;
        std::vector<std::string> expected;
    } cases[] = {
        {AccessorySim::Kind::kSocket,
         1,
         {"PowerSocket.DelayLight", "PowerSocket.AutoLight", "PowerSocket.DelayLight",
          "PowerSocket.AutoLight", "PowerSocket.DelayLight", "PowerSocket.AutoLight",
          "PowerSocket.DelayUsbPower", "PowerSocket.AutoUsb", "PowerSocket.AutoSwitch"}},
        {AccessorySim::Kind::kBulb,
         3,
         {"PowerSocket.DelayLight", "PowerSocket.AutoLight", "PowerSocket.AutoUsb",
          "PowerSocket.AutoSwitch"}},
    };
    StartAccessory(cases[0].kind);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dectype);
        // The list still holds the last case's reads: the opening's four
        // reads are counted from an empty list, up to the countdown's (last).
        emu->ClearRequests();
        Open(c.dectype);
        ASSERT_TRUE(RunUntilRequests(4));
        ASSERT_TRUE(main.RunUntil([&] { return CountOf("PowerSocket.DelaySwitch") == 1; }, 30000));
        ASSERT_TRUE(main.RunUntil([&] { return P().Captured() != -1; }, 30000));
        main.RunUntilIdle();
        emu->ClearRequests();
        // The bulb socket's panel ends at its second page: the drags to
        // the third stop there.
        for (double x : {W, W, W, 2 * W, 2 * W, 0.0, 0.0}) Visit(x);
        ASSERT_TRUE(RunUntilRequests(c.expected.size()));
        main.RunUntilIdle();
        std::vector<std::string> names;
        for (auto& s : ConfigRequests()) {
            EXPECT_EQ(s.msgId, DEVPTL_CONFIG_GET_REQ);
            names.push_back(s.name);
        }
        EXPECT_EQ(names, c.expected);
        screen->DismissViewController(false);
        main.RunUntilIdle();
    }
}

// A long press on a task row asks; "Cancel" sends nothing; "Confirm" writes
// the list without the row, then reads it again; a press outside the rows
// and a row that is gone do nothing; the last row leaves an empty list.
TEST_F(PicturesTest, ALongPressDeletesATaskWritingBeforeReading) {
    StartAccessory(AccessorySim::Kind::kSocket);
    if (HasFatalFailure()) return;
    emu->SetConfig("PowerSocket.AutoSwitch",
                   R"([{"Enable": 1, "TimeStart": 730, "TimeStop": 2200, "DayStart": 31, "DayStop": 31},
                       {"Enable": 1, "TimeStart": 800, "TimeStop": 900, "DayStart": 1, "DayStop": 1}])");
    emu->ClearRequests();
    Open(1);
    ASSERT_TRUE(main.RunUntil([&] { return P().TaskRows(1) == 2; }, 30000));
    // The opening's last read, the countdown's, may come after the rows are
    // shown: the writes below are counted after it.
    ASSERT_TRUE(main.RunUntil([&] { return CountOf("PowerSocket.DelaySwitch") == 1; }, 30000));
    main.RunUntilIdle();
    emu->ClearRequests();
    auto& table = *Tree(P().TaskTable(1));
    auto rowPoint = [&](int row) { return table.ConvertToWindow(table.RectForRow({0, row}).Center()); };

    std::shared_ptr<platform::View> got = platform::DeliverLongPress(rowPoint(0));
    EXPECT_EQ(got.get(), &table);
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Tag(), 90);
    EXPECT_EQ(platform::TopAlert()->Message(), "delete ready");
    platform::TopAlert()->PressButton(0);  // Cancel
    main.RunUntilIdle();
    EXPECT_TRUE(ConfigRequests().empty());

    platform::DeliverLongPress(rowPoint(0));
    EXPECT_EQ(P().ChosenTask(1), 0);
    platform::TopAlert()->PressButton(1);  // Confirm
    ASSERT_TRUE(RunUntilRequests(2));
    auto seen = ConfigRequests();
    EXPECT_EQ(seen[0].msgId, DEVPTL_CONFIG_SET_REQ);
    EXPECT_EQ(seen[1].msgId, DEVPTL_CONFIG_GET_REQ);
    EXPECT_EQ(seen[0].name, "PowerSocket.AutoSwitch");
    EXPECT_EQ(seen[1].name, "PowerSocket.AutoSwitch");
    cJSON* body = cJSON_Parse(seen[0].body.c_str());
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(body, "PowerSocket.AutoSwitch");
    ASSERT_EQ(cJSON_GetArraySize(list), 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(list, 0), "TimeStart")->valueint, 800);
    cJSON_Delete(body);
    ASSERT_TRUE(main.RunUntil([&] { return P().TaskRows(1) == 1; }, 30000));

    // A press under the last row asks nothing; a stored row that is gone deletes nothing.
    emu->ClearRequests();
    const platform::Rect last = table.RectForRow({0, 0});
    platform::DeliverLongPress(table.ConvertToWindow({10, last.y + last.height + 10}));
    EXPECT_FALSE(platform::TopAlert());
    // A row chosen from a longer list that a read then shortened: the list
    // of two at the opening, one on the device when the first page's first
    // rest reads it again.
    const std::string task =
        R"({"Enable": 1, "TimeStart": 800, "TimeStop": 900, "DayStart": 1, "DayStop": 1})";
    emu->SetConfig("PowerSocket.AutoSwitch", "[" + task + "," + task + "]");
    screen->DismissViewController(false);
    main.RunUntilIdle();
    Open(1);
    ASSERT_TRUE(main.RunUntil([&] { return P().TaskRows(1) == 2; }, 30000));
    ASSERT_TRUE(main.RunUntil([&] { return CountOf("PowerSocket.DelaySwitch") == 1; }, 30000));
    main.RunUntilIdle();
    auto& table2 = *Tree(P().TaskTable(1));
    auto rowPoint2 = [&](int row) { return table2.ConvertToWindow(table2.RectForRow({0, row}).Center()); };
    platform::DeliverLongPress(rowPoint2(1));
    EXPECT_EQ(P().ChosenTask(1), 1);
    ASSERT_TRUE(platform::TopAlert());
    emu->SetConfig("PowerSocket.AutoSwitch", "[" + task + "]");
    Visit(0);
    ASSERT_TRUE(main.RunUntil([&] { return P().TaskRows(1) == 1; }, 30000));
    main.RunUntilIdle();
    emu->ClearRequests();
    platform::TopAlert()->PressButton(1);  // Confirm
    main.RunUntilIdle();
    EXPECT_TRUE(ConfigRequests().empty());

    platform::DeliverLongPress(rowPoint2(0));
    platform::TopAlert()->PressButton(1);
    ASSERT_TRUE(RunUntilRequests(2));
    seen = ConfigRequests();
    body = cJSON_Parse(seen[0].body.c_str());
    list = cJSON_GetObjectItemCaseSensitive(body, "PowerSocket.AutoSwitch");
    EXPECT_TRUE(cJSON_IsArray(list));
    EXPECT_EQ(cJSON_GetArraySize(list), 0);
    cJSON_Delete(body);
    ASSERT_TRUE(main.RunUntil([&] { return P().TaskRows(1) == 0; }, 30000));
}

// The page buttons jump; after a dial rebuild the hit areas lie over the new
// dial and still jump; the USB dial lands on page 3 (socket) or 2 (bulb).
TEST_F(PicturesTest, PageButtonsJumpAndSurviveADialRebuild) {
    StartAccessory(AccessorySim::Kind::kBulb);
    if (HasFatalFailure()) return;
    Open(3);
    main.RunUntilIdle();
    // A tap on the USB output's "on" builds its dial afresh.
    auto old = Tree(P().Dial(3))->shared_from_this();
    Press(P().ModeButton(3, IntelligentControlVC::Mode::kOn));
    EXPECT_NE(P().Dial(3), old.get());
    EXPECT_EQ(P().Dial(3)->Center().x, W + W / 2);
    EXPECT_EQ(P().Dial(3)->Tag(), 10002);
    auto& big = Pager();
    ASSERT_TRUE(P().Jump(1) && P().Jump(2));
    EXPECT_EQ(P().Jump(1)->Superview(), &big);
    Press(P().Jump(1));
    EXPECT_EQ(big.ContentOffset().x, W);
    Press(P().Jump(2));
    EXPECT_EQ(big.ContentOffset().x, 0);
    // The new hit areas lie above the new dial.
    const auto& subs = big.Subviews();
    auto at = [&](const platform::View* v) {
        for (size_t i = 0; i < subs.size(); i++)
            if (subs[i].get() == v) return static_cast<int>(i);
        return -1;
    };
    EXPECT_GT(at(P().Jump(2)), at(P().Dial(3)));
    EXPECT_EQ(P().BackArea()->Frame().x, 3 * W);
    EXPECT_EQ(P().SettingsArea()->Frame().x, 4 * W - 80);
    screen->DismissViewController(false);
    main.RunUntilIdle();

    Open(1);
    main.RunUntilIdle();
    old = Tree(P().Dial(3))->shared_from_this();
    Press(P().ModeButton(3, IntelligentControlVC::Mode::kOn));
    EXPECT_NE(P().Dial(3), old.get());
    EXPECT_EQ(P().Dial(3)->Center().x, 2 * W + W / 2);
    EXPECT_EQ(P().Jump(4)->Frame().height, 30);
    Press(P().Jump(4));
    EXPECT_EQ(P().Pager()->ContentOffset().x, W);
    Press(P().Jump(6));
    EXPECT_EQ(P().Pager()->ContentOffset().x, 2 * W);
    Press(P().Jump(7));
    EXPECT_EQ(P().Pager()->ContentOffset().x, 4 * W);
}

class CameraTest : public PicturesTest {
protected:
    void OpenCamera() {
        OpenSocket();
        if (HasFatalFailure()) return;
        stream = dec_test::MakeStream(dir, 25, 25, 25, false);
        ASSERT_EQ(stream.pictures.size(), 25u);
        // One second of stream each second.
        media->SetLive(stream.bytes, 4096, static_cast<int64_t>(stream.bytes.size()));
        Pager().SetContentOffset({4 * W, 0});
    }
    dec_test::SStream stream;
};

// Play starts one player one second after the tap; the picture refreshes
// the video view; a snapshot enters the strip unselected; a recording
// cannot stop at 3 counted seconds, stops after 6 and is read by ffprobe;
// the idle timer is off only while it runs; full screen follows the phone
// on the camera page only; the settings list stops the player, and back
// from it the page asks for the picture anew.
TEST_F(CameraTest, PlaySnapshotRecordAndFullScreen) {
    OpenCamera();
    if (HasFatalFailure()) return;
    auto& app = platform::Application::Shared();
    Press(P().PlayButton());
    Press(P().PlayButton());
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), "loading");
    main.Clock().Advance(999);
    EXPECT_EQ(P().PlayerHandle(), 0);
    main.Clock().Advance(1);
    EXPECT_NE(P().PlayerHandle(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayOpen(); }, 30000));
    EXPECT_TRUE(P().PlayButton()->Hidden());
    ASSERT_TRUE(main.RunUntil([&] { return P().Video()->FrameCount() >= 2; }, 30000));
    EXPECT_TRUE(P().Video()->SnapshotPng().has_value());
    ASSERT_TRUE(emu->WaitForRequests(1410, 1, 15000));
    size_t starts = 0;
    for (auto& rec : emu->Requests())
        starts += rec.packet.msgId == 1410 && rec.packet.Text().find("\"Start\"") != std::string::npos;
    EXPECT_EQ(starts, 1u);

    // Snapshot.
    Press(P().SnapButton());
    ASSERT_TRUE(main.RunUntil([&] { return P().Strip().size() == 1; }, 30000));
    EXPECT_EQ(P().StripChoice(), std::vector<std::string>{"0"});
    const std::string snap = P().Strip()[0];
    EXPECT_NE(snap.find("/Documents/CaptureImage/"), std::string::npos) << snap;
    EXPECT_TRUE(platform::DecodeImage(platform::ReadFile(snap).value_or("")).has_value());
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), "capture_success");
    ASSERT_EQ(P().StripView()->Subviews().size(), 1u);
    auto cell = std::dynamic_pointer_cast<SocketControlCell>(Tree(P().StripView())->Subviews()[0]);
    ASSERT_TRUE(cell);
    EXPECT_EQ(SmartWidgetsProbe::Picture(*cell).Image(), snap);
    EXPECT_FALSE(SmartWidgetsProbe::CheckBox(*cell).Selected());

    // Recording.
    EXPECT_FALSE(app.IdleTimerDisabled());
    Press(P().RecordButton());
    EXPECT_TRUE(app.IdleTimerDisabled());
    EXPECT_FALSE(P().Counter()->Hidden());
    ASSERT_TRUE(main.RunUntil([&] { return P().Recording(); }, 30000));
    EXPECT_NE(P().RecordPath().find("/Documents/RecordMp4/"), std::string::npos);
    const uint64_t first = P().Video()->FrameCount();
    // The counter shows 1 at once; a stop at 3 and at 4 counted seconds is refused.
    for (int count : {3, 4}) {
        main.Clock().Advance(count == 3 ? 2000 : 1000);
        EXPECT_EQ(P().CounterSeconds(), count);
        platform::ProgressHud::Shared().Dismiss();
        Press(P().RecordButton());
        EXPECT_EQ(platform::ProgressHud::Shared().Status(),
                  "Shorter than 5 seconds of video,will not be able to play");
        EXPECT_TRUE(P().Recording());
    }
    EXPECT_TRUE(app.IdleTimerDisabled());
    // Six seconds of pictures at the stream's own pace.
    ASSERT_TRUE(main.RunUntil([&] { return P().Video()->FrameCount() >= first + 150; }, 60000));
    main.Clock().Advance(1000);
    EXPECT_EQ(P().CounterSeconds(), 5);
    Press(P().RecordButton());
    EXPECT_FALSE(app.IdleTimerDisabled());
    EXPECT_TRUE(P().Counter()->Hidden());
    ASSERT_TRUE(main.RunUntil([&] { return !P().Recording(); }, 30000));
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), "Record Success");
    EXPECT_EQ(Probe(P().RecordPath(), "stream=codec_name"), "h264\n");
    const double seconds = std::atof(Probe(P().RecordPath(), "format=duration").c_str());
    EXPECT_NEAR(seconds, 6.0, 1.0);  // within one GOP

    // Full screen on the camera page only.
    struct Turn {
        double offset;
        int orientation;
        double angle;  // of the live view afterwards
    } turns[] = {{0, 3, 0}, {4 * W, 4, -M_PI / 2}, {4 * W, 3, M_PI / 2}, {4 * W, 2, M_PI / 2}, {4 * W, 1, 0}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.orientation);
        Pager().SetContentOffset({t.offset, 0});
        platform::DeviceOrientationSource::Set(t.orientation);
        main.RunUntilIdle();
        for (const platform::Transform* m :
             {&P().Video()->GetTransform(), &platform::ProgressHud::Shared().ViewTransform()})
            EXPECT_NEAR(std::atan2(m->b, m->a), t.angle, 1e-9);
        if (t.angle != 0) {
            EXPECT_NEAR(
                std::atan2(P().FullScreenBar()->GetTransform().b, P().FullScreenBar()->GetTransform().a),
                t.angle, 1e-9);
        }
    }
    EXPECT_EQ(P().Video()->Superview(), P().VideoHolder());

    // The settings list covers the screen: the player stops, the picture
    // flag stays while covered.
    Press(P().SettingsArea());
    main.Clock().Advance(platform::kTransitionMs);
    main.RunUntilIdle();
    ASSERT_TRUE(screen->PresentedViewController());
    EXPECT_EQ(P().PlayerHandle(), 0);
    EXPECT_TRUE(P().PlayOpen());
    // Back: the play button again, and a snapshot waits for a picture.
    screen->PresentedViewController()->DismissViewController(false);
    main.RunUntilIdle();
    EXPECT_FALSE(P().PlayOpen());
    EXPECT_FALSE(P().PlayButton()->Hidden());
    Press(P().SnapButton());
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), "click_to_open");
    platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(P().Strip().size(), 1u);
}

// A recording running when the screen goes is stopped: the counter and the
// play delay end, the idle timer comes back.
TEST_F(CameraTest, DismissalEndsTimersAndARunningRecording) {
    OpenCamera();
    if (HasFatalFailure()) return;
    Press(P().PlayButton());
    main.Clock().Advance(1000);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayOpen(); }, 30000));
    Press(P().RecordButton());
    ASSERT_TRUE(main.RunUntil([&] { return P().Recording(); }, 30000));
    main.Clock().Advance(3000);
    EXPECT_EQ(P().Counter()->Text(), "00:04");
    Press(P().PlayButton());  // refused: a start was made
    screen->DismissViewController(false);
    main.RunUntilIdle();
    EXPECT_TRUE(P().Counter()->Hidden());
    EXPECT_FALSE(platform::Application::Shared().IdleTimerDisabled());
    EXPECT_FALSE(P().Recording());
    EXPECT_FALSE(P().CounterRunning());
    EXPECT_EQ(P().PlayerHandle(), 0);
    main.Clock().Advance(5000);
    EXPECT_EQ(P().CounterSeconds(), 0);
    EXPECT_EQ(P().Counter()->Text(), "00:04");
}

// Deleting walks the strip backwards; the flags, not earlier indices,
// choose; upload is refused by login kind, hotspot and cloud login and
// otherwise gets exactly the chosen paths; upload while recording asks.
TEST_F(CameraTest, StripDeletionAndUploadWorkOnTheFlags) {
    OpenCamera();
    if (HasFatalFailure()) return;
    Press(P().PlayButton());
    main.Clock().Advance(IntelligentControlVC::kPlayDelayMs);
    ASSERT_TRUE(main.RunUntil([&] { return P().PlayOpen(); }, 30000));
    for (size_t i = 1; i <= 5; i++) {
        Press(P().SnapButton());
        ASSERT_TRUE(main.RunUntil([&] { return P().Strip().size() == i; }, 30000));
    }
    const std::vector<std::string> paths = P().Strip();
    for (auto& p : paths) EXPECT_TRUE(fs::exists(p)) << p;
    auto cellAt = [&](size_t i) {
        return std::dynamic_pointer_cast<SocketControlCell>(Tree(P().StripView())->Subviews()[i]);
    };
    ASSERT_TRUE(screen_kit::PressIn(*cellAt(1), SmartWidgetsProbe::CheckBox(*cellAt(1))));
    ASSERT_TRUE(screen_kit::PressIn(*cellAt(3), SmartWidgetsProbe::CheckBox(*cellAt(3))));
    EXPECT_EQ(P().StripChoice(), (std::vector<std::string>{"0", "1", "0", "1", "0"}));
    Press(P().DeleteButton());
    EXPECT_EQ(P().Strip(), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
    EXPECT_EQ(P().StripChoice(), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_FALSE(fs::exists(paths[1]));
    EXPECT_FALSE(fs::exists(paths[3]));
    EXPECT_TRUE(fs::exists(paths[2]));
    EXPECT_TRUE(P().DeleteButton()->Selected());
    EXPECT_FALSE(P().UploadButton()->Selected());
    EXPECT_EQ(P().StripView()->Subviews().size(), 3u);

    std::vector<std::string> uploaded;
    int opened = 0;
    ScreenMaker::Install("PhotoUPLoadVC", [&](const ScreenMaker::Opening& o) {
        uploaded = o.paths;
        opened++;
        return std::make_shared<platform::ViewController>();
    });
    Press(P().SelectAllButton());
    EXPECT_EQ(P().StripChoice(), (std::vector<std::string>{"1", "1", "1"}));
    Press(P().CancelButton());
    EXPECT_TRUE(P().CancelButton()->Selected());
    EXPECT_EQ(P().StripChoice(), (std::vector<std::string>{"0", "0", "0"}));
    struct Case {
        int login;
        const char* ssid;
        bool pick;
        const char* error;  // "" when the upload screen opens
    } cases[] = {
        {2, "HomeNet", true, "The_local_login_does_not_support_this_feature"},
        {0, "socket_12", true, "The_current_mode_does_not_support_this_feature"},
        {0, "IPC_cam", true, "The_current_mode_does_not_support_this_feature"},
        {1, "HomeNet", true, "login_to_use_this_feature"},
        {0, "HomeNet", false, "Pick the photo!"},
        {0, "HomeNet", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ssid);
        LoginShowControl::getInstance().setLoginType(c.login);
        platform::NetFacts f = platform::NetworkFacts::Current().Get();
        f.ssid = c.ssid;
        platform::NetworkFacts::Current().Reset(f);
        Press(P().CancelButton());
        if (c.pick) {
            ASSERT_TRUE(screen_kit::PressIn(*cellAt(0), SmartWidgetsProbe::CheckBox(*cellAt(0))));
            ASSERT_TRUE(screen_kit::PressIn(*cellAt(2), SmartWidgetsProbe::CheckBox(*cellAt(2))));
        }
        ASSERT_EQ(P().StripChoice(), (std::vector<std::string>{c.pick ? "1" : "0", "0", c.pick ? "1" : "0"}));
        platform::ProgressHud::Shared().Dismiss();
        const int before = opened;
        Press(P().UploadButton());
        EXPECT_TRUE(P().UploadButton()->Selected());
        if (*c.error) {
            EXPECT_EQ(platform::ProgressHud::Shared().Status(), c.error);
            EXPECT_EQ(opened, before);
        } else {
            EXPECT_EQ(opened, before + 1);
            EXPECT_EQ(uploaded, (std::vector<std::string>{paths[0], paths[4]}));
            // The upload screen is presented; it closes again.
            ASSERT_TRUE(screen->PresentedViewController());
            screen->PresentedViewController()->DismissViewController(false);
            main.Clock().Advance(platform::kTransitionMs);
            main.RunUntilIdle();
        }
    }
    // While recording it asks first; "No" leaves everything as it was.
    Press(P().CancelButton());
    Press(P().RecordButton());
    ASSERT_TRUE(main.RunUntil([&] { return P().Recording(); }, 30000));
    const int before = opened;
    Press(P().UploadButton());
    ASSERT_TRUE(platform::TopAlert());
    EXPECT_EQ(platform::TopAlert()->Message(), "Is_Recoring");
    platform::TopAlert()->PressButton(0);
    main.RunUntilIdle();
    EXPECT_TRUE(P().Recording());
    EXPECT_TRUE(P().CancelButton()->Selected());
    EXPECT_EQ(opened, before);
    ScreenMaker::Install("PhotoUPLoadVC", nullptr);
}

}  // namespace
