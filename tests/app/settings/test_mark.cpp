// The channel title editor with the real SDK on a manual clock against the
// emulated device streaming ffmpeg-made H.264 and holding channel 0's
// "AVEnc.VideoWidget": the title placed from the device's position, typed,
// dragged and saved; the bitmap the device received compared with the
// editor's PNG through ffmpeg; the configuration written only when it
// changed, in UTF-8 also for a title read as GB 18030; the refusals.
#include <cjson/cJSON.h>
#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DevEmu.h"
#include "MediaSim.h"
#include "TitleSim.h"
#include "api_sdk_fixture.h"
#include "app/settings/MarkViewController.h"
#include "app/settings/PictureSettingViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "decoder_test_util.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Storage.h"
#include "platform/TextRaster.h"
#include "sdk/net/DevPtl.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;

namespace {

const std::string kFixtures = support::SourcePath("tests/sdk/runtime/fixtures/devconfig");
constexpr const char* kChannelName = "AVEnc.VideoWidget.[0]";

// ---- geometry, bitmap and packet ----

TEST(MarkGeometryTest, PositionsAndWidths) {
    struct ToPointsCase {
        int kind;
        int rx, ry;
        double x, y;
    };
    for (auto c : {ToPointsCase{8, 4095, 4095, 160, 90}, ToPointsCase{0, 4095, 4095, 160, 120},
                   ToPointsCase{0, 8191, 8191, 320, 240}, ToPointsCase{8, 0, 8191, 0, 180}}) {
        const Point p = MarkGeometry::ToPoints(c.rx, c.ry, 320, c.kind);
        EXPECT_NEAR(p.x, c.x, 0.05) << c.kind << " " << c.rx;
        EXPECT_NEAR(p.y, c.y, 0.05) << c.kind << " " << c.ry;
        EXPECT_EQ(p.x, static_cast<double>(static_cast<float>(p.x))) << "single precision";
    }
    struct ToDeviceCase {
        int kind;
        double x, y;
        int rx, ry;
    };
    for (auto c : {ToDeviceCase{0, 100, 60, 2559, 2047}, ToDeviceCase{8, 160, 90, 4095, 4095},
                   ToDeviceCase{0, -30, 60, 0, 2047}, ToDeviceCase{0, 0, 0, 0, 0},
                   ToDeviceCase{0, 320, 240, 8191, 8191}}) {
        const auto [rx, ry] = MarkGeometry::ToDevice({c.x, c.y}, 320, c.kind);
        EXPECT_EQ(rx, c.rx) << c.kind << " " << c.x;
        EXPECT_EQ(ry, c.ry) << c.kind << " " << c.y;
    }
    EXPECT_EQ(MarkGeometry::PictureHeight(320, 8), 180);
    EXPECT_EQ(MarkGeometry::PictureHeight(320, 0), 240);
    for (auto [text, width] : {std::pair{48.0, 72.0}, {50, 96}, {0, 24}, {1, 48}, {24, 48}, {25, 72}})
        EXPECT_EQ(MarkGeometry::TitleWidth(text), width) << text;
}

TEST(MarkBitmapTest, BitsAndPacketBytes) {
    Image image(72, 24);
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = image.MutableRow(y) + x * 4;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    set(0, 0, 255, 255, 255);
    set(8, 0, 101, 101, 101);
    set(0, 1, 200, 180, 150);
    set(1, 1, 255, 255, 100);  // blue below the threshold
    set(71, 23, 100, 255, 255);
    const std::vector<uint8_t> bits = ConversionToLattice::getLatticeWithImage(image);
    ASSERT_EQ(bits.size(), 216u);
    const auto packet = ChannelDot::BuildPacket(72, 24, bits);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->size(), 232u);
    const std::vector<uint8_t> header{72, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(packet->begin(), packet->begin() + 16), header);
    std::vector<uint8_t> expected(216, 0);
    expected[0] = 0x80;  // (0, 0)
    expected[1] = 0x80;  // (8, 0)
    expected[9] = 0x80;  // (0, 1): byte 25 of the packet
    EXPECT_EQ(std::vector<uint8_t>(packet->begin() + 16, packet->end()), expected);

    // The largest bitmap the 36,880-byte buffer holds, and one more row of bytes.
    EXPECT_TRUE(ChannelDot::BuildPacket(12288, 24, std::vector<uint8_t>(36864)));
    EXPECT_FALSE(ChannelDot::BuildPacket(12296, 24, std::vector<uint8_t>(36888)));
    EXPECT_FALSE(ChannelDot::BuildPacket(72, 24, std::vector<uint8_t>(215))) << "fewer bytes than the size";
}

// ---- the screen against the device ----

class AppSharedDouble : public IAppShared {
public:
    void UpdateDevicesInfo(const SDBDeviceInfo*, int) override {}
    int GetDeviceCount() const override { return 0; }
    const SDBDeviceInfo* GetDevInfoByDevId(const char*) override { return &zero; }
    void setPushSerial(const std::string& s) override { serial = s; }
    int GetCurNetModel() override { return 0; }
    std::string PushSerial() const override { return serial; }
    SDBDeviceInfo zero{};
    std::string serial;
};

// The member |name| of a whole answer in the fixture folder, unformatted.
std::string FixtureMember(const std::string& name) {
    std::ifstream in(std::string(kFixtures) + "/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    char* p = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(root, name.c_str()));
    std::string out = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(root);
    return out;
}

std::string ToGb18030(const std::string& utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "";
    out.resize(out.size() - outLeft);
    return out;
}

// A picture file decoded by the ffmpeg tool to one gray byte per pixel.
std::string FfmpegGray(const std::string& path, int* width, int* height) {
    std::string probe;
    if (FILE* p =
            popen(("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                   path + "'")
                      .c_str(),
                  "r")) {
        char buf[64];
        while (fgets(buf, sizeof buf, p)) probe += buf;
        pclose(p);
    }
    if (sscanf(probe.c_str(), "%d,%d", width, height) != 2) return "";
    std::string out;
    if (FILE* p = popen(("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray -").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class MarkTest : public ApiSdkTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        if (HasFatalFailure()) return;
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        titles = std::make_unique<devemu::TitleSim>(*emu);
        ASSERT_TRUE(emu->Start());
        emu->SetConfig(kChannelName, FixtureMember("AVEnc.VideoWidget"));
        stream = dec_test::MakeStream(dir, 10, 25, 5, false);
        ASSERT_FALSE(stream.bytes.empty());
        media->SetLive(stream.bytes, 4096, static_cast<int64_t>(stream.bytes.size()));
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.serial = kAddr;
        SetAppShared(&shared);
        opener = std::make_shared<ViewController>();
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window->SetRootViewController(opener);
        window->MakeKeyAndVisible();
        main.RunUntilIdle();
    }
    void TearDown() override {
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        screen.reset();
        if (opener) opener->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        if (emu) emu->Stop();
        titles.reset();
        media.reset();
        SetAppShared(nullptr);
        window.reset();
        opener.reset();
    }

    // Presents a new editor and waits until its read has been answered.
    void Open() {
        screen = std::make_shared<MarkViewController>();
        ASSERT_TRUE(opener->PresentViewController(screen, false));
        ASSERT_TRUE(main.RunUntil(
            [&] {
                auto p = screen->GetConfigParam(MarkViewController::kConfigName);
                return p && p->ErrorCode() != 0;
            },
            30000));
    }
    // The title and the field it is typed in, as the screen holds them.
    View& TitleView() { return *screen_kit::Find(*screen, MarkProbe(*screen).Title()); }
    TextField& Input() { return *screen_kit::Find<TextField>(*screen, MarkProbe(*screen).Input()); }
    // Replaces the title's text by typing, as a person does.
    void Type(const std::string& text) {
        TitleView().Tap({1, 1});
        ASSERT_TRUE(Input().IsFirstResponder());
        while (!Input().Text().empty()) Input().DeleteBackward();
        Input().InsertText(text);
    }
    // Saves and waits until the device's answer to the title closed the screen.
    void SaveAndClose() {
        const size_t before = Requests(TitleSim::kCommand).size();
        screen_kit::Find(*screen, MarkProbe(*screen).DoneButton())->Tap({1, 1});
        ASSERT_TRUE(emu->WaitForRequests(TitleSim::kCommand, before + 1, 30000));
        ASSERT_TRUE(main.RunUntil(
            [&] {
                main.Clock().Advance(kTransitionMs + 1);
                return opener->PresentedViewController() == nullptr || TopAlert();
            },
            30000));
        ASSERT_EQ(opener->PresentedViewController(), nullptr) << "an alert: the title was refused";
        // The screen closes on the title's answer; its configuration write
        // may still be on its way: wait for the device's answer to it (the
        // device stores before it answers).
        ASSERT_TRUE(main.RunUntil(
            [&] {
                auto p = screen->GetConfigParam(MarkViewController::kConfigName);
                return !p || p->PendingWrites().empty();
            },
            30000));
        // Whatever the screen sent went out before this read on the same link.
        WndScope w(KIV_RegWnd(&r));
        // (not "SystemInfo": the SDK answers that one from what it keeps)
        ASSERT_EQ(KIV_DevGetConfigJson(w.get(), kAddr, "General.General", 0, -1, 15000, ++seq), 0);
        ASSERT_TRUE(RunUntilResult(r, 5128, seq));
    }
    std::vector<devemu::Packet> Requests(int msgId) {
        std::vector<devemu::Packet> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == msgId) out.push_back(rec.packet);
        return out;
    }
    // The members of the last configuration write.
    cJSON* LastWrite() {
        auto w = Requests(DEVPTL_CONFIG_SET_REQ);
        if (w.empty()) return nullptr;
        return cJSON_Parse(w.back().Text().c_str());
    }
    static std::string NameOf(const cJSON* write) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(write, kChannelName);
        const cJSON* n =
            cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(v, "ChannelTitle"), "Name");
        return cJSON_IsString(n) ? n->valuestring : "";
    }
    static std::vector<int> PosOf(const cJSON* write) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(write, kChannelName);
        const cJSON* a = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(v, "ChannelTitleAttribute"), "RelativePos");
        std::vector<int> out;
        const cJSON* e;
        cJSON_ArrayForEach(e, a) out.push_back(e->valueint);
        return out;
    }
    using TitleSim = devemu::TitleSim;

    static constexpr const char* kAddr = "127.0.0.1";
    support::TempDir dir;
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::TitleSim> titles;
    dec_test::SStream stream;
    AppSharedDouble shared;
    CTestReceiver r;
    int seq = 100;
    std::shared_ptr<ViewController> opener;
    std::shared_ptr<Window> window;
    std::shared_ptr<MarkViewController> screen;
};

// Opened from the picture settings' title button: the picture plays first
// and the title is read only after the start; it shows at the device's
// place, Save is enabled, and the first pictures stop the indicator.
TEST_F(MarkTest, ReadAfterThePlayStartAndShownAtTheDevicesPlace) {
    auto menu = std::make_shared<PictureSettingViewController>();
    ASSERT_TRUE(opener->PresentViewController(menu, false));
    main.RunUntilIdle();
    menu->btnPCliceked();
    auto* opened = dynamic_cast<MarkViewController*>(menu->PresentedViewController());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(MarkProbe(*opened).DoneButton().Enabled());
    EXPECT_TRUE(MarkProbe(*opened).Title().Hidden());
    ASSERT_TRUE(main.RunUntil([&] { return MarkProbe(*opened).DoneButton().Enabled(); }, 30000));
    int playAt = -1, readAt = -1, i = 0;
    for (auto& rec : emu->Requests()) {
        if (rec.packet.msgId == DEVPTL_MONITOR_REQ && playAt < 0) playAt = i;
        if (rec.packet.msgId == DEVPTL_CONFIG_GET_REQ &&
            rec.packet.Text().find(kChannelName) != std::string::npos)
            readAt = i;
        ++i;
    }
    ASSERT_GE(playAt, 0);
    EXPECT_GT(readAt, playAt) << "the configuration is read after the live start";
    EXPECT_FALSE(MarkProbe(*opened).Title().Hidden());
    EXPECT_EQ(MarkProbe(*opened).Title().Text(), "CAM01");
    // [6144, 6144] on a 320 x 240 picture; "CAM01" in bold 20 is 55 points wide.
    const Rect f = MarkProbe(*opened).Title().Frame();
    EXPECT_NEAR(f.x, 240.03, 0.01);
    EXPECT_NEAR(f.y, 180.02, 0.01);
    EXPECT_EQ(f.width, 96);
    EXPECT_EQ(f.height, 24);
    EXPECT_EQ(MarkProbe(*opened).Backdrop().Frame().x, f.x);
    EXPECT_EQ(MarkProbe(*opened).Input().Frame().width, 96);
    ASSERT_TRUE(main.RunUntil([&] { return !MarkProbe(*opened).Indicator().IsAnimating(); }, 30000));
    ASSERT_TRUE(screen_kit::Press(*opened, MarkProbe(*opened).BackButton()));
    main.Clock().Advance(kTransitionMs + 1);
    EXPECT_EQ(menu->PresentedViewController(), nullptr);
    EXPECT_TRUE(media->WaitStreaming(0, 15000)) << "back stops the player";
}

// Titles of 1, 3 and 16 characters (17 typed): the device gets a 16-byte
// header and the bitmap of the rendered title, which matches the editor's
// PNG as ffmpeg decodes both; each changed title is written back with the
// position read.
TEST_F(MarkTest, TypedTitlesReachTheDeviceAsTheRenderedBitmap) {
    struct Case {
        std::string typed, title;
        int width;  // 24 x floor((text width in bold 17 + 23) / 24) + 24
    };
    const Case cases[] = {{"A", "A", 48}, {"Dr2", "Dr2", 72}, {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP", 192}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Open();
        Type(c.typed);
        EXPECT_EQ(MarkProbe(*screen).Input().Text(), c.title);
        EXPECT_EQ(MarkProbe(*screen).Title().Text(), c.title);
        EXPECT_EQ(MarkProbe(*screen).Title().Frame().width, c.width);
        Input().ReturnKey();
        EXPECT_FALSE(MarkProbe(*screen).Input().IsFirstResponder());
        SaveAndClose();
        ++n;

        const auto dots = Requests(TitleSim::kCommand);
        ASSERT_EQ(dots.size(), static_cast<size_t>(n));
        const std::string& body = dots.back().body;
        ASSERT_EQ(body.size(), static_cast<size_t>(c.width * 24 / 8 + 16));
        EXPECT_EQ(static_cast<uint8_t>(body[0]) | static_cast<uint8_t>(body[1]) << 8, c.width);
        EXPECT_EQ(static_cast<uint8_t>(body[2]) | static_cast<uint8_t>(body[3]) << 8, 24);
        EXPECT_EQ(body.substr(4, 12), std::string(12, '\0'));
        EXPECT_TRUE(titles->Faults().empty());
        const TitleSim::Bitmap got = titles->Last();
        EXPECT_EQ(got.count, n);

        // The device's bitmap as PBM and the editor's PNG, both through ffmpeg.
        const std::string pbm = dir.File("title.pbm");
        std::ofstream(pbm, std::ios::binary) << TitleSim::ToPbm(got);
        int pw = 0, ph = 0, gw = 0, gh = 0;
        const std::string png = FfmpegGray(ConversionToLattice::ImagePath(), &pw, &ph);
        const std::string dev = FfmpegGray(pbm, &gw, &gh);
        ASSERT_EQ(pw, c.width);
        ASSERT_EQ(ph, 24);
        ASSERT_EQ(gw, c.width);
        ASSERT_EQ(png.size(), static_cast<size_t>(c.width * 24));
        ASSERT_EQ(dev.size(), png.size());
        int ink = 0, differ = 0;
        for (size_t i = 0; i < png.size(); i++) {
            const bool set = static_cast<uint8_t>(png[i]) >= 101;
            ink += set;
            differ += set != (static_cast<uint8_t>(dev[i]) == 255);
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(ink, 10 * static_cast<int>(c.title.size())) << "the text is drawn";

        cJSON* write = LastWrite();
        ASSERT_TRUE(write);
        EXPECT_EQ(NameOf(write), c.title);
        EXPECT_EQ(PosOf(write), (std::vector<int>{6144, 6144, 0, 0})) << "not moved: the position read";
        cJSON_Delete(write);
        EXPECT_EQ(Requests(DEVPTL_CONFIG_SET_REQ).size(), static_cast<size_t>(n));
    }
}

// Dragging: only a touch near the title moves it, its centre stays 45 points
// from the sides and 12 from the top and bottom, and the new place is
// written; the text is unchanged, so only the position differs.
TEST_F(MarkTest, DraggedTitleIsWrittenAtItsNewPlace) {
    Open();
    auto drag = [&](std::vector<Point> picturePoints) {
        std::vector<Point> w;
        for (Point p : picturePoints) w.push_back({p.x, p.y + 60});
        DeliverTouchPath(w);
        return MarkProbe(*screen).Title().Center();
    };
    const Point start = MarkProbe(*screen).Title().Center();  // (288.03, 192.02)
    struct Case {
        const char* what;
        std::vector<Point> path;
        double x, y;
    };
    const Case cases[] = {
        {"45 points beside the centre: no drag", {{start.x - 45, start.y}, {150, 100}}, start.x, start.y},
        {"24 points above the centre: no drag", {{start.x, start.y - 24}, {150, 100}}, start.x, start.y},
        {"armed: follows the finger, truncated", {{start.x - 44, start.y + 23}, {150.7, 100.9}}, 150, 100},
        {"45 points from the left: only vertically", {{150, 100}, {45, 80}}, 150, 80},
        {"12 points from the bottom: only horizontally", {{150, 80}, {120, 228}}, 120, 80},
        {"into place", {{120, 80}, {148, 72}}, 148, 72},
    };
    for (const Case& c : cases) {
        const Point at = drag(c.path);
        EXPECT_EQ(at.x, c.x) << c.what;
        EXPECT_EQ(at.y, c.y) << c.what;
        EXPECT_EQ(MarkProbe(*screen).Backdrop().Center().x, at.x) << c.what;
        EXPECT_EQ(MarkProbe(*screen).Input().Center().y, at.y) << c.what;
    }
    EXPECT_EQ(MarkProbe(*screen).Title().Frame().x, 100);
    EXPECT_EQ(MarkProbe(*screen).Title().Frame().y, 60);
    EXPECT_TRUE(Requests(DEVPTL_CONFIG_SET_REQ).empty()) << "nothing is written while dragging";
    SaveAndClose();
    cJSON* write = LastWrite();
    ASSERT_TRUE(write);
    EXPECT_EQ(PosOf(write), (std::vector<int>{2559, 2047, 0, 0}));
    EXPECT_EQ(NameOf(write), "CAM01");
    cJSON_Delete(write);
}

// A title read as GB 18030 shows in its own characters; saved unchanged the
// bitmap goes but the configuration is not rewritten; changed, it is
// written in UTF-8.
TEST_F(MarkTest, Gb18030TitleShownAndRewrittenInUtf8OnlyWhenChanged) {
    std::string widget = FixtureMember("AVEnc.VideoWidget");
    const std::string from = R"("Name":"CAM01")";
    widget.replace(widget.find(from), from.size(), R"("Name":"前门摄像机")");
    const std::string gb = ToGb18030(widget);
    ASSERT_FALSE(gb.empty());
    ASSERT_EQ(gb.find("前门"), std::string::npos);
    emu->SetConfig(kChannelName, gb);
    Open();
    EXPECT_EQ(MarkProbe(*screen).Title().Text(), "前门摄像机");
    EXPECT_EQ(MarkProbe(*screen).Title().Frame().width, 24 * std::floor((100 + 23) / 24) + 24);
    SaveAndClose();
    EXPECT_EQ(Requests(TitleSim::kCommand).size(), 1u);
    EXPECT_TRUE(Requests(DEVPTL_CONFIG_SET_REQ).empty()) << "an unchanged title is not rewritten";

    Open();
    Type("前门2");
    SaveAndClose();
    ASSERT_EQ(Requests(DEVPTL_CONFIG_SET_REQ).size(), 1u);
    const std::string sent = Requests(DEVPTL_CONFIG_SET_REQ)[0].Text();
    EXPECT_NE(sent.find("前门2"), std::string::npos) << "UTF-8 on the wire: " << sent;
    std::string stored;
    ASSERT_TRUE(emu->GetConfig(kChannelName, &stored));
    cJSON* v = cJSON_Parse(stored.c_str());
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(v, "ChannelTitle"), "Name")
                     ->valuestring,
                 "前门2");
    cJSON_Delete(v);
}

// Refusals: more than 20 characters (set without typing) is refused at the
// return key and at Save with nothing sent; an empty title asks for one; a
// refused title leaves Save usable, and the next Save sends again.
TEST_F(MarkTest, RefusedTitlesSendNothingAndAFailedTitleCanBeRetried) {
    Open();
    TitleView().Tap({1, 1});
    Input().SetText("ABCDEFGHIJKLMNOPQRSTU");  // 21
    Input().ReturnKey();
    EXPECT_TRUE(MarkProbe(*screen).Input().IsFirstResponder()) << "refused: editing goes on";
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    screen_kit::Find(*screen, MarkProbe(*screen).DoneButton())->Tap({1, 1});
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("You enter the character is too long"));
    EXPECT_FALSE(MarkProbe(*screen).Input().IsFirstResponder());

    // Emptied by typing: Save asks for a title.
    Type("");
    screen_kit::Find(*screen, MarkProbe(*screen).DoneButton())->Tap({1, 1});
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("enter_character"));
    EXPECT_TRUE(Requests(TitleSim::kCommand).empty());
    EXPECT_TRUE(Requests(DEVPTL_CONFIG_SET_REQ).empty());

    // The device refuses the title: an error, the screen stays, Save sends again.
    emu->SetRet(TitleSim::kCommand, 101);
    Type("Gate");
    screen_kit::Find(*screen, MarkProbe(*screen).DoneButton())->Tap({1, 1});
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_EQ(opener->PresentedViewController(), screen.get());
    EXPECT_TRUE(MarkProbe(*screen).TakesSave());
    TopAlert()->DismissWithClickedButtonIndex(1, false);
    emu->ClearRet(TitleSim::kCommand);
    SaveAndClose();
    EXPECT_EQ(Requests(TitleSim::kCommand).size(), 2u);
    cJSON* write = LastWrite();
    ASSERT_TRUE(write);
    EXPECT_EQ(NameOf(write), "Gate");
    cJSON_Delete(write);
}

// Without the configuration Save stays disabled; a failed live start shows
// its error and reads nothing.
TEST_F(MarkTest, NoConfigurationNoSaveAndAFailedStartReadsNothing) {
    emu->EraseConfig(kChannelName);
    Open();
    EXPECT_LT(screen->GetConfigParam(MarkViewController::kConfigName)->ErrorCode(), 0);
    EXPECT_FALSE(MarkProbe(*screen).DoneButton().Enabled());
    EXPECT_TRUE(MarkProbe(*screen).Title().Hidden());
    ASSERT_TRUE(screen_kit::Press(*screen, MarkProbe(*screen).BackButton()));
    main.Clock().Advance(kTransitionMs + 1);
    ASSERT_EQ(opener->PresentedViewController(), nullptr);

    emu->SetConfig(kChannelName, FixtureMember("AVEnc.VideoWidget"));
    emu->ClearRequests();
    emu->SetRet(DEVPTL_MONITOR_REQ, 101);
    screen = std::make_shared<MarkViewController>();
    ASSERT_TRUE(opener->PresentViewController(screen, false));
    ASSERT_TRUE(main.RunUntil([&] { return TopAlert() != nullptr; }, 30000));
    EXPECT_FALSE(MarkProbe(*screen).DoneButton().Enabled());
    for (auto& rec : emu->Requests()) EXPECT_NE(rec.packet.msgId, DEVPTL_CONFIG_GET_REQ);
}

}  // namespace
