// The burst and time-lapse group screen with the real SDK against devemu's
// picture store: a burst folder of ffmpeg-made JPEGs (1920 x 1080, 4:2:2
// full range) with 700 x 486 renderings for the previews. The store's
// request log, its files and ffprobe/ffmpeg on the written video are the
// oracle. Also the rules without screens and the player on its own.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "PictureDeviceFixture.h"
#include "PictureStore.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/sports/burst/BurstProbe.h"
#include "app/sports/burst/BurstRules.h"
#include "app/sports/pictures/PicturesProbe.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/media/JPEGToMp4.h"
#include "support/screen_kit.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using namespace picture_test;
namespace fs = std::filesystem;
namespace B = BurstRules;

namespace {

// What a command writes to its standard output.
std::string Capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// ---- rules ----

TEST(BurstRules, FrameRate) {
    struct {
        int n, type, rate;
    } cases[] = {{1, 2, 1},  {3, 2, 1},   {3, 3, 1},   {4, 2, 1},   {10, 2, 3},   {15, 2, 5},
                 {30, 2, 5}, {30, 3, 10}, {60, 3, 20}, {75, 3, 25}, {100, 3, 25}, {4, 3, 1}};
    for (auto& c : cases) EXPECT_EQ(B::FrameRateOf(c.n, c.type), c.rate) << c.n << " of kind " << c.type;
}

TEST(BurstRules, NamesAndRequest) {
    SDK_SYSTEM_TIME t{2016, 5, 3, 2, 10, 22, 33, 0};
    EXPECT_EQ(B::VideoNameOf(t), "/2016-05-03 10_22_33 99.mp4");
    EXPECT_EQ(B::VideoNameOf(SDK_SYSTEM_TIME{}), "/0-00-00 00_00_00 99.mp4");

    struct {
        std::string camera;
        std::optional<std::string> local;
    } names[] = {{"/DCIM/a[B]/b.jpg", "~DCIM~a[B]~b.jpg"},
                 {"", std::nullopt},
                 {".", std::nullopt},
                 {"..", std::nullopt},
                 {"/a/b\n.jpg", std::nullopt},
                 {std::string("/a\x01.jpg"), std::nullopt},
                 {"/", "~"}};
    for (auto& n : names) EXPECT_EQ(B::LocalNameOf(n.camera), n.local) << n.camera;
    EXPECT_EQ(B::PreviewPathOf("/p", "/D/a.jpg"), "/p/~D~a.jpgPress.jpg");
    EXPECT_EQ(B::PicturePathOf("/d", "/D/a.jpg"), "/d/~D~a.jpg");

    // The text exactly as the camera expects it for a plain name.
    EXPECT_EQ(
        B::PreviewRequestOf("/D/a.jpg"),
        "{\"Name\" : \"OPCompressPic\", \"OPCompressPic\": {\"Width\" : 700,\"Height\" :486,  \"IsGeo\" "
        ":1, \"PicName\" :\"/D/a.jpg\"},\"SessionID\" : \"0x00000002\"}");
    // Quotes and backslashes stay inside the name.
    for (std::string odd : {"/D/a\"b.jpg", "/D/a\\\",\"x\":\"y.jpg"}) {
        auto text = B::PreviewRequestOf(odd);
        ASSERT_TRUE(text) << odd;
        cJSON* root = cJSON_Parse(text->c_str());
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(root, "OPCompressPic"), "PicName");
        ASSERT_TRUE(cJSON_IsString(name)) << *text;
        EXPECT_EQ(std::string(name->valuestring), odd);
        cJSON_Delete(root);
    }
    // The buffer holds 511 bytes of text.
    const size_t frame = B::PreviewRequestOf("")->size();
    EXPECT_TRUE(B::PreviewRequestOf(std::string(511 - frame, 'a')));
    EXPECT_FALSE(B::PreviewRequestOf(std::string(512 - frame, 'a')));
}

// ---- screen against the camera ----

SDK_SYSTEM_TIME TimeOf(const std::string& text) {
    SDK_SYSTEM_TIME t{};
    sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
    return t;
}

// Records the camera does not have: their previews fail and the screen
// plays its stand-in pictures.
std::vector<std::shared_ptr<RecordInfo>> Fakes(int n) {
    std::vector<std::shared_ptr<RecordInfo>> out;
    for (int i = 0; i < n; i++) {
        auto r = std::make_shared<RecordInfo>();
        r->fileName = "/DCIM/none[B]/" + std::to_string(i) + ".jpg";
        out.push_back(r);
    }
    return out;
}

class BurstTest : public PictureDeviceTest {
protected:
    void SetUp() override {
        PictureDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        storeDir = dir.File("store");
        fs::create_directories(storeDir);
        store = std::make_unique<devemu::PictureStore>(*emu, *media, storeDir);
        shared.pushSerial = kAddr;
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        ProgressHud::Shared().Dismiss();
        screen.reset();
        if (root) root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        window.reset();
        root.reset();
        PictureDeviceTest::TearDown();
    }

    // A burst group of |n| ffmpeg pictures (testsrc2, 4:2:2 full range) with
    // a 700 x 486 rendering of each; its records, oldest first.
    std::vector<std::shared_ptr<RecordInfo>> Burst(int n, const std::string& size = "1920x1080") {
        const std::string folder = "DCIM/01/2016-05-09/001/08.05.03_1[B]";
        const fs::path abs = fs::path(storeDir) / folder;
        fs::create_directories(abs);
        std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v " +
                          std::to_string(n) + " -pix_fmt yuvj422p '" + (abs / "08.05.%02d_0.jpg").string() +
                          "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        cmd = "cd '" + abs.string() +
              "' && for f in *.jpg; do ffmpeg -v error -y -i \"$f\" -vf scale=700:486 " +
              "-f image2 -c:v mjpeg \"$f.compressed\" || exit 1; done";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        // ffmpeg numbers from 1: seconds 03, 04, ... after renaming.
        std::vector<std::shared_ptr<RecordInfo>> out;
        for (auto& e : store->GroupPictures("/" + folder)) {
            auto r = std::make_shared<RecordInfo>();
            r->fileName = e.name;
            r->fileSize = static_cast<int>((e.bytes + 1023) / 1024);
            r->timeBegin = r->timeEnd = TimeOf(e.time);
            out.push_back(r);
        }
        return out;
    }

    // The screen as the gallery opens it for a group of |records|.
    void Open(const std::vector<std::shared_ptr<RecordInfo>>& records, int type = 2) {
        screen = std::make_shared<PaperImageViewController>(records, static_cast<int>(records.size()), type);
        ASSERT_TRUE(root->PresentViewController(screen, false));
        main.RunUntilIdle();
    }
    PaperImageProbe P() const { return PaperImageProbe(*screen); }
    // A preview of each record on the phone already, each of other bytes,
    // so that the screen shows them without asking and each is told apart
    // by its path; the paths.
    std::vector<std::string> CachePreviews(const std::vector<std::shared_ptr<RecordInfo>>& records) {
        std::vector<std::string> paths;
        const std::string folder = PaperImageViewController::getSportFolderPressPath();
        fs::create_directories(folder);
        for (auto& rec : records) {
            paths.push_back(*B::PreviewPathOf(folder, rec->fileName));
            std::ofstream(paths.back(), std::ios::binary) << rec->fileName;
        }
        return paths;
    }
    // The speed slider moved to |value| and let go.
    void SetSpeed(double value) {
        auto* slider = screen_kit::Find<Slider>(*screen, P().SpeedSlider());
        ASSERT_TRUE(slider);
        slider->SetValue(value);
        slider->SendActions(kTouchUpInside);
    }
    // A tap on the pack button; the packing runs (with the SDK's encoder)
    // until its end is reported.
    void PressPack() { ASSERT_TRUE(screen_kit::Press(*screen, P().PackButton())); }
    void Close() {
        root->DismissViewController(false);
        main.Clock().Advance(kTransitionMs + 1);
        main.RunUntilIdle();
        screen.reset();
        main.RunUntilIdle();
    }
    std::vector<std::string> Bodies(int msgId, const char* with = "") const {
        std::vector<std::string> out;
        for (auto& r : emu->Requests())
            if (r.packet.msgId == msgId && r.packet.Text().find(with) != std::string::npos)
                out.push_back(r.packet.Text());
        return out;
    }
    std::string PicName(const std::string& body) const {
        cJSON* root = cJSON_Parse(body.c_str());
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(root, "OPCompressPic"), "PicName");
        std::string out = cJSON_IsString(v) ? v->valuestring : "";
        cJSON_Delete(root);
        return out;
    }
    // A preview request of the test's own on the same device link; its
    // answer comes after those of every earlier request of the screen.
    void Settle(const RecordInfo& rec) {
        WndScope w(KIV_RegWnd(&r));
        const std::string text = *B::PreviewRequestOf(rec.fileName);
        const std::string path = dir.File("settle" + std::to_string(++settleSeq) + ".jpg");
        KIV_DevSearchPic(w.get(), kAddr, DEVPTL_COMPRESS_PIC_REQ, B::kPreviewResultSize, B::kPreviewTimeoutMs,
                         text.c_str(), static_cast<int>(text.size()), B::kPreviewQueue, -1, path.c_str(),
                         settleSeq);
        ASSERT_TRUE(RunUntilResult(r, 5133, settleSeq));
        main.RunUntilIdle();
    }
    int settleSeq = 700;
    // Every preview is on disk and the screen shows it: the SDK writes the
    // file before its answer reaches the main thread, so the file alone is
    // not the end of the fetch.
    bool AllPreviews(const std::vector<std::shared_ptr<RecordInfo>>& records) {
        const auto& images = P().Images();
        if (images.size() != records.size()) return false;
        for (size_t i = 0; i < records.size(); i++) {
            const std::string path = screen->getCaptureImagePath(*records[i]);
            if (!fs::exists(path) || images[i] != path) return false;
        }
        return true;
    }
    // Packs and waits for the final report; the encoder's reports as the
    // screen logged them ("[param1,param2]").
    std::vector<std::string> Pack() {
        std::vector<std::string> reports;
        std::mutex mu;
        SetAppLogSink([&](const std::string& line) {
            const std::string head = "EMSG_JPEG_TO_MP4_ON_PROGRESS";
            if (line.compare(0, head.size(), head) != 0) return;
            std::lock_guard<std::mutex> g(mu);
            reports.push_back(line.substr(head.size(), line.find('\n') - head.size()));
        });
        PressPack();
        EXPECT_TRUE(ProgressHud::Shared().BlocksTouches());
        EXPECT_TRUE(main.RunUntil([&] { return P().Encoder() == 0; }, 120000));
        SetAppLogSink(nullptr);
        return reports;
    }
    std::string Video(const std::string& name) const {
        return Sandbox::Current().Documents() + "/RecordMp4/" + name;
    }

    std::string storeDir;
    std::unique_ptr<devemu::PictureStore> store;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<PaperImageViewController> screen;
};

// Previews come one at a time in the group's order, written by the SDK from
// the camera's rendering; a second visit asks nothing.
TEST_F(BurstTest, PreviewsFetchedInOrderAndCached) {
    const auto records = Burst(4, "320x240");
    ASSERT_EQ(records.size(), 4u);
    Open(records);
    ASSERT_TRUE(main.RunUntil([&] { return AllPreviews(records); }, 30000));
    main.RunUntilIdle();
    const auto asked = Bodies(1448);
    ASSERT_EQ(asked.size(), 4u);
    for (size_t i = 0; i < records.size(); i++) {
        EXPECT_EQ(PicName(asked[i]), records[i]->fileName);
        const std::string preview = screen->getCaptureImagePath(*records[i]);
        EXPECT_EQ(support::ReadFile(preview),
                  support::ReadFile(store->LocalPath(records[i]->fileName) + ".compressed"));
        EXPECT_EQ(P().Images()[i], preview);
    }
    EXPECT_EQ(
        Capture("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + P().Images()[0] + "'"),
        "700,486\n");
    Close();
    Open(records);
    main.RunUntilIdle();
    EXPECT_EQ(Bodies(1448).size(), 4u) << "every preview was cached";
    EXPECT_EQ(P().Images().size(), 4u);
    EXPECT_EQ(P().Images()[3], screen->getCaptureImagePath(*records[3]));
}

// The first failed preview ends the fetch; a name that does not fit the
// request is not sent and stops it as well.
TEST_F(BurstTest, FailedPreviewStopsTheChain) {
    auto records = Burst(3, "160x120");
    // The camera has no such picture: it refuses the first preview.
    auto missing = std::make_shared<RecordInfo>(*records[0]);
    missing->fileName = "/DCIM/01/2016-05-09/001/08.05.03_1[B]/09.00.00_0.jpg";
    records[0] = missing;
    Open(records);
    ASSERT_TRUE(main.RunUntil([&] { return Bodies(1448).size() >= 1; }, 30000));
    // The screen has had its answer once a later request's answer is here.
    Settle(*records[1]);
    EXPECT_EQ(Bodies(1448).size(), 2u) << "the screen's one request and the test's";
    for (auto& img : P().Images()) EXPECT_EQ(img, "check_off.png");
    Close();

    auto longName = std::make_shared<RecordInfo>(*records[0]);
    longName->fileName = "/" + std::string(480, 'x') + ".jpg";
    Open({longName, records[1]});
    main.RunUntilIdle();
    Settle(*records[1]);
    EXPECT_EQ(Bodies(1448).size(), 3u) << "an over-long request is not sent";
    EXPECT_EQ(P().Images()[0], "check_off.png");
}

// A burst of ten 4:2:2 pictures becomes ten frames at 3 per second named
// by the first picture's time; a refused download leaves its picture out
// and the count still runs against the whole group. Packing again uses the
// cached pictures and writes the same name.
TEST_F(BurstTest, PacksTheGroupIntoAnMp4) {
    const auto records = Burst(10);
    ASSERT_EQ(records.size(), 10u);
    struct {
        int refused;  // index or -1
        int frames;
        std::string last;  // the last report before the end
    } cases[] = {{-1, 10, "[0,10]"}, {4, 9, "[0,9]"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.refused);
        fs::remove_all(Sandbox::Current().Documents() + "/SportCaptureDetailImage");
        if (c.refused >= 0) media->RefuseDownload(records[static_cast<size_t>(c.refused)]->fileName, 106);
        LoginShowControl::getInstance().setCaptureType(0);
        Open(records);
        const size_t before = Bodies(DEVPTL_PLAY_REQ, "DownloadStart").size();
        const auto reports = Pack();
        // Every picture was asked for (the SDK may ask again for a refused one).
        const auto asked = Bodies(DEVPTL_PLAY_REQ, "DownloadStart");
        if (c.refused < 0) {
            EXPECT_EQ(asked.size() - before, 10u);
        }
        for (auto& rec : records)
            EXPECT_TRUE(
                std::any_of(asked.begin() + static_cast<long>(before), asked.end(),
                            [&](const std::string& b) { return b.find(rec->fileName) != std::string::npos; }))
                << rec->fileName;
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports[reports.size() - 2], c.last);
        EXPECT_EQ(reports.back(), "[100," + std::to_string(c.frames) + "]");
        EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("save_s"));
        EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Success);
        EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 1);
        const std::string out = Video("2016-05-09 08_05_01 99.mp4");
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(Capture("ffprobe -v error -select_streams v -count_frames -show_entries "
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                          out + "'"),
                  "h264,1024,576,3/1," + std::to_string(c.frames) + "\n");
        // The full pictures are the camera's, none torn, none half-written.
        for (size_t i = 0; i < records.size(); i++) {
            const std::string full = screen->getFileName(static_cast<int>(i));
            if (static_cast<int>(i) == c.refused) {
                EXPECT_FALSE(fs::exists(full));
                continue;
            }
            EXPECT_EQ(support::ReadFile(full), support::ReadFile(store->LocalPath(records[i]->fileName)));
        }
        for (auto& e : fs::directory_iterator(Sandbox::Current().Documents() + "/SportCaptureDetailImage"))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
        if (c.refused >= 0) media->RefuseDownload(records[static_cast<size_t>(c.refused)]->fileName, 100);
        Close();
    }
    // Cached: no download at all, the same name again.
    Open(records);
    const size_t before = Bodies(DEVPTL_PLAY_REQ, "DownloadStart").size();
    Pack();
    EXPECT_EQ(Bodies(DEVPTL_PLAY_REQ, "DownloadStart").size(), before + 1)
        << "only the picture refused before";
}

// Closing the screen while it packs cancels the encoder: no half video is
// left in the album's folder.
TEST_F(BurstTest, ClosingMidPackingLeavesNoVideo) {
    const auto records = Burst(6, "640x360");
    const std::string out = Video("2016-05-09 08_05_01 99.mp4");
    Open(records);
    PressPack();
    ASSERT_NE(P().Encoder(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return P().AwaitedDownload() >= 2; }, 60000));
    const int encoder = P().Encoder();
    ProgressHud::Shared().Dismiss();
    Close();
    // The encoder has ended once it takes no more pictures.
    EXPECT_TRUE(support::WaitUntil([&] { return KIV_Jpeg2Mp4_Add(encoder, "/none.jpg") < 0; }, 60000));
    EXPECT_FALSE(fs::exists(out));
}

// Only the end of the awaited picture's download moves the packing on: a
// late 5117 for a picture already given up after its failed 5118 is
// dropped.
TEST_F(BurstTest, OnlyTheAwaitedDownloadMovesOn) {
    Open(Fakes(4));
    // Packing: the SDK's encoder takes the pictures; the camera has none of
    // them, and its answers are not let in (the loop does not run): the
    // steps below are the answers.
    PressPack();
    ASSERT_NE(P().Encoder(), 0);
    EXPECT_EQ(P().AwaitedDownload(), 0);
    struct {
        int id, seq, param1, awaited;
    } steps[] = {{5118, 0, 40, 0}, {5116, 0, 0, 0},   {5118, 0, -1, 1}, {5117, 0, -1, 1},
                 {5117, 2, 0, 1},  {5117, 1, -11, 2}, {5117, -1, 0, 2}, {5117, 7, 0, 2}};
    for (auto& st : steps) {
        SWndMsg m{};
        m.id = st.id;
        m.seq = st.seq;
        m.param1 = st.param1;
        m.szStr = "";
        screen->OnKivSDKResult(&m);
        EXPECT_EQ(P().AwaitedDownload(), st.awaited) << st.id << " " << st.seq << " " << st.param1;
    }
}

// The colours of 4:2:2 full-range pictures survive: the first frame matches
// ffmpeg's own scaling of the first picture.
TEST_F(BurstTest, FirstFrameColoursMatchThePicture) {
    const auto records = Burst(4);
    Open(records);
    Pack();
    const std::string out = Video("2016-05-09 08_05_01 99.mp4");
    const std::string ref = dir.File("ref.rgb"), got = dir.File("got.rgb");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + store->LocalPath(records[0]->fileName) +
                           "' -vf scale=64:36 -f rawvideo -pix_fmt rgb24 '" + ref + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + out +
                           "' -frames:v 1 -vf scale=64:36 -f rawvideo -pix_fmt rgb24 '" + got + "'")
                              .c_str()),
              0);
    const std::string a = support::ReadFile(ref), b = support::ReadFile(got);
    ASSERT_EQ(a.size(), 64u * 36 * 3);
    ASSERT_EQ(b.size(), a.size());
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
    EXPECT_LT(sum / a.size(), 12.0) << "mean difference per channel";
}

// ---- the player ----

TEST_F(BurstTest, SlideshowTicksAndStopsAtTheLastPicture) {
    // Distinct pictures to see which is shown.
    const auto fakes = Fakes(3);
    const auto img = CachePreviews(fakes);
    Open(fakes);
    const PaperImageProbe look = P();
    ASSERT_TRUE(look.Timer() && look.Timer()->IsValid()) << "the slideshow starts in view";
    EXPECT_EQ(look.Timer()->IntervalMs(), PaperImageViewController::kTickMs);
    EXPECT_TRUE(look.PlayButton().Hidden());
    EXPECT_EQ(look.Title().Text(), GUI::GUI_TS("picture_burst_shoot"));
    ASSERT_EQ(look.Images(), img);
    const double p = screen->Pitch();
    EXPECT_DOUBLE_EQ(p, (kScreenWidth - 50) / 4 + 10);
    SetSpeed(1);
    EXPECT_EQ(look.Speed(), 50);
    screen->timeAction();
    EXPECT_EQ(look.BigImage().Image(), img[1]);
    EXPECT_DOUBLE_EQ(look.Strip().ContentOffset().x, 50);
    EXPECT_EQ(look.Index(), 0) << "the index follows the strip";
    screen->timeAction();  // index 1; offset 100 -> index 1
    screen->timeAction();  // index 2 shown; 150 is within 2p
    screen->timeAction();  // 200 runs past the last picture
    EXPECT_EQ(look.Index(), 2);
    EXPECT_DOUBLE_EQ(look.Strip().ContentOffset().x, 2 * p);
    screen->timeAction();  // at the last picture: pause, play button shown
    EXPECT_EQ(look.Timer(), nullptr);
    EXPECT_FALSE(look.PlayButton().Hidden());
    // Play at the last picture starts over at picture 0 with the strip at its start.
    ASSERT_TRUE(screen_kit::Press(*screen, look.PlayButton()));
    EXPECT_TRUE(look.PlayButton().Hidden());
    EXPECT_EQ(look.Index(), 0);
    EXPECT_EQ(look.BigImage().Image(), img[0]);
    EXPECT_DOUBLE_EQ(look.Strip().ContentOffset().x, 0);
    ASSERT_NE(look.Timer(), nullptr);
    // The timer drives the ticks on the loop's clock.
    main.Clock().Advance(PaperImageViewController::kTickMs);
    main.RunUntilIdle();
    EXPECT_EQ(look.BigImage().Image(), img[1]);
    // A tap on the picture pauses.
    screen->playOrPauseAction();
    EXPECT_EQ(look.Timer(), nullptr);
    EXPECT_FALSE(look.PlayButton().Hidden());
}

TEST_F(BurstTest, SpeedZeroAndOnePictureGroups) {
    const auto fakes = Fakes(4);
    const auto img = CachePreviews(fakes);
    Open(fakes);
    SetSpeed(0);
    EXPECT_EQ(P().Speed(), 0);
    for (int i = 0; i < 3; i++) {
        screen->timeAction();
        EXPECT_EQ(P().Index(), 0);
        EXPECT_EQ(P().BigImage().Image(), img[1]) << "the picture after the one under the frame";
        EXPECT_DOUBLE_EQ(P().Strip().ContentOffset().x, 0);
    }
    Close();

    Open(Fakes(1));
    ASSERT_NE(P().Timer(), nullptr);
    screen->timeAction();
    EXPECT_EQ(P().Timer(), nullptr);
    EXPECT_TRUE(P().PlayButton().Hidden()) << "one picture never shows the play button";
    screen->playImages(true);
    EXPECT_TRUE(P().PlayButton().Hidden());
    EXPECT_NE(P().Timer(), nullptr) << "pausing one picture is taken as play";
}

TEST_F(BurstTest, StripTouchesAndTheViewer) {
    const auto fakes = Fakes(5);
    const auto img = CachePreviews(fakes);
    Open(fakes, 3);
    const PaperImageProbe look = P();
    EXPECT_EQ(look.Title().Text(), GUI::GUI_TS("picture_time_lapse"));
    const double p = screen->Pitch(), cw = look.CellWidth();
    auto* found = screen_kit::Find<CollectionView>(*screen, look.Strip());
    ASSERT_TRUE(found);
    CollectionView& strip = *found;
    // A tap centres the thumbnail under the frame.
    ASSERT_TRUE(screen_kit::SelectItem(*screen, strip, {0, 3}));
    EXPECT_EQ(look.Index(), 3);
    EXPECT_EQ(look.BigImage().Image(), img[3]);
    EXPECT_DOUBLE_EQ(strip.ContentOffset().x, 3 * p);
    EXPECT_FALSE(look.StripTapped());
    // A drag comes to rest with the nearer thumbnail centred.
    struct {
        double target;
        int k;
    } drags[] = {{0, 0}, {p / 2 - cw / 2 - 0.5, 0}, {p - cw / 2 + 0.5, 1}, {2.4 * p, 2}, {2.6 * p, 3}};
    for (auto& d : drags) {
        Point t{d.target, 0};
        screen->WillEndDragging(strip, {0, 0}, &t);
        EXPECT_EQ(look.Index(), d.k) << d.target;
        EXPECT_DOUBLE_EQ(t.x, d.k * p) << d.target;
    }
    strip.SetContentOffset({4 * p + 3, 0});
    screen->DidEndDecelerating(strip);
    EXPECT_EQ(look.Index(), 4);
    EXPECT_EQ(look.BigImage().Image(), img[4]);
    // A long press opens the viewer on the pressed picture, once.
    screen->showOriginalImage(2 + PaperImageViewController::kCellTagBase);
    screen->showOriginalImage(2 + PaperImageViewController::kCellTagBase);
    auto viewer = dynamic_cast<DetailImageViewController*>(screen->PresentedViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(DetailImageProbe(*viewer).CurrentIndex(), 2);
    EXPECT_EQ(DetailImageProbe(*viewer).Pictures().size(), 5u);
}

// The gallery presents the screen in a navigation controller, whose bar
// lies over the screen's top: the back button is that bar's left item and
// the title is on it, and a tap at the back button closes the whole
// presentation.
TEST_F(BurstTest, BackAndTitleOnTheGallerysNavigationBar) {
    screen = std::make_shared<PaperImageViewController>(Fakes(2), 2, 2);
    auto nav = std::make_shared<BaseNavigationController>(screen);
    ASSERT_TRUE(root->PresentViewController(nav, false));
    main.RunUntilIdle();
    auto bar = nav->GetNavigationBar();
    ASSERT_TRUE(bar && !bar->Hidden());
    EXPECT_EQ(bar->BarTintColor().Hex(), Color::RGB(69, 71, 72).Hex());
    const PaperImageProbe look = P();
    EXPECT_EQ(look.Title().Superview(), bar.get());
    EXPECT_EQ(look.Title().Frame().x, 50);
    ASSERT_TRUE(bar->TopItem());
    EXPECT_EQ(bar->TopItem()->leftView.get(), &look.BackButton());
    const Point at = look.BackButton().FrameInWindow().Center();
    View* hit = window->HitTest(at);
    ASSERT_EQ(hit, &look.BackButton()) << "the back button is what a finger there touches";
    hit->Tap(hit->ConvertFromWindow(at));
    main.Clock().Advance(kTransitionMs + 1);
    main.RunUntilIdle();
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

// The encoder's reports on the indicator.
TEST_F(BurstTest, EncoderReportsOnTheIndicator) {
    Open(Fakes(10));
    struct {
        int param1, param2;
        std::string status;
        HudKind kind;
        bool open;  // the packing still runs
    } reports[] = {{0, 9, GUI::GUI_TS("Saving") + "[9/10]", HudKind::Progress, true},
                   {100, 10, GUI::GUI_TS("save_s"), HudKind::Success, false},
                   {-100000, 0, GUI::GUI_TS("save_f"), HudKind::Error, false}};
    for (auto& rep : reports) {
        // Packing with the SDK's encoder; the reports are made here (the
        // loop does not run, so neither the encoder's nor the camera's
        // answers come in).
        if (P().Encoder() == 0) PressPack();
        const int encoder = P().Encoder();
        ASSERT_NE(encoder, 0);
        // A report of the end comes once the encoder has ended.
        if (!rep.open) KIV_Jpeg2Mp4_Close(encoder);
        LoginShowControl::getInstance().setCaptureType(0);
        SWndMsg m{};
        m.id = EMSG_JPEG_TO_MP4_ON_PROGRESS;
        m.param1 = rep.param1;
        m.param2 = rep.param2;
        m.szStr = "";
        screen->OnKivSDKResult(&m);
        EXPECT_EQ(ProgressHud::Shared().Status(), rep.status);
        EXPECT_EQ(ProgressHud::Shared().GetKind(), rep.kind);
        EXPECT_EQ(P().Encoder() != 0, rep.open);
        EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), rep.open ? 0 : 1);
        if (rep.open) {
            EXPECT_TRUE(ProgressHud::Shared().BlocksTouches());
        }
    }
    ASSERT_EQ(P().Encoder(), 0);
    // Without a packing reports change nothing.
    ProgressHud::Shared().Dismiss();
    SWndMsg m{};
    m.id = EMSG_JPEG_TO_MP4_ON_PROGRESS;
    m.szStr = "";
    screen->OnKivSDKResult(&m);
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
}

}  // namespace
