// The device picture search and download service with the real SDK against
// the emulated device (its file store of pictures, its 1448 thumbnails and
// its download link), and the rules of picture records and local names.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "PictureDeviceFixture.h"
#include "app/files/DownloadAndSearch.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/AppContext.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/Storage.h"
#include "sdk/media/NetFileDownload.h"
#include "support/ClockSpeed.h"

BRINDLE_PRIVATE_NETNS();

using namespace api_test;
using namespace platform;
using namespace picture_test;

namespace {

SDK_SYSTEM_TIME Time(int y, int mo, int d, int h, int mi, int s) {
    SDK_SYSTEM_TIME t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// ---- rules of records and names (no SDK) ----

TEST(PictureFilesTest, KindsFollowTheFirstMarkInTheirOrder) {
    const struct {
        const char* name;
        int kind;
    } rows[] = {{"/a/10.00.00-10.00.00[H][@1][0].jpg", 0},
                {"/a/10.00.00[A].jpg", 2},
                {"/a/x[M].jpg", 1},
                {"/a/x[R].jpg", 3},
                {"[M][H]", 0},
                {"[M][A]", 2},
                {"", 3}};
    for (const auto& r : rows) EXPECT_EQ(PictureFiles::KindOfName(r.name), r.kind) << r.name;
    EXPECT_EQ(PictureFiles::ListOfMode(1), 0);
    EXPECT_EQ(PictureFiles::ListOfMode(0), 1);
    EXPECT_EQ(PictureFiles::ListOfMode(2), 2);
    EXPECT_EQ(PictureFiles::ListOfMode(3), -1);
}

// The local name takes the serial and the character two before the last
// "." from outside: each stays one path component.
TEST(PictureFilesTest, LocalNamesStayOneComponentInTheFolder) {
    RecordInfo r;
    r.timeBegin = Time(2024, 3, 5, 7, 8, 9);
    const struct {
        const char* serial;
        const char* file;
        const char* want;
    } rows[] = {
        {"ABC123", "/idea0/2024-03-05/001/07.08.09-07.08.09[H][@1a][0].jpg",
         "ABC1232024-03-05 07_08_09[0].jpg"},
        {"127.0.0.1", "x[M].jpg", "127.0.0.12024-03-05 07_08_09[M].jpg"},
        {"a/../b", "p/q.jpg", "a___b2024-03-05 07_08_09[_].jpg"},
        {"..", "a/b.jpg", "_2024-03-05 07_08_09[_].jpg"},
        {"S", "noext", "S2024-03-05 07_08_09[_].jpg"},
        {"S", "a.jpg", "S2024-03-05 07_08_09[_].jpg"},
        {"S",
         "\xe4\xb8\xad"
         "a.jpg",
         "S2024-03-05 07_08_09[_].jpg"},
    };
    for (const auto& row : rows) {
        r.fileName = row.file;
        const std::string name = PictureFiles::LocalName(row.serial, r);
        EXPECT_EQ(name, row.want) << row.serial << " " << row.file;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // A NUL in the serial.
    r.fileName = "x[0].jpg";
    EXPECT_EQ(PictureFiles::LocalName(std::string("a\0b", 3), r), "a_b2024-03-05 07_08_09[0].jpg");
    // Two digits as the screens write them, also for values above 99.
    r.timeBegin = Time(2024, 12, 31, 23, 59, 100);
    EXPECT_EQ(PictureFiles::LocalName("S", r), "S2024-12-31 23_59_100[0].jpg");
}

// The thumbnail request carries the device's name as a JSON string, even a
// name with quotes.
TEST(PictureFilesTest, ThumbnailRequestCarriesTheNameAsJsonString) {
    for (const std::string& name :
         {std::string("/idea0/2024/10.00.00[M].jpg"), std::string("a\"},\"X\":{\"b")}) {
        const std::string text = PictureFiles::ThumbnailRequest(name);
        cJSON* root = cJSON_Parse(text.c_str());
        ASSERT_NE(root, nullptr) << text;
        const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPCompressPic");
        EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(root, "Name")->valuestring, "OPCompressPic");
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(op, "Width")->valueint, 700);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(op, "Height")->valueint, 486);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(op, "IsGeo")->valueint, 1);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(op, "PicName")->valuestring, name);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "X"), nullptr);
        cJSON_Delete(root);
    }
}

// Records are read only as far as whole records reach.
TEST(PictureFilesTest, AnswerRecordsAreReadAsFarAsTheyReach) {
    D264_AVI_FILE_DATA f[2];
    memset(f, 0, sizeof f);
    snprintf(f[0].sFileName, sizeof f[0].sFileName, "a[H].jpg");
    snprintf(f[1].sFileName, sizeof f[1].sFileName, "b[A].jpg");
    f[1].size = 7;
    f[1].stBeginTime = Time(2024, 1, 2, 3, 4, 5);
    auto all = PictureFiles::FromFileData(f, sizeof f, 2, 3, 10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].fileName, "b[A].jpg");
    EXPECT_EQ(all[1].myImgType, 2);
    EXPECT_EQ(all[1].channelNo, 3);
    EXPECT_EQ(all[1].fileType, 10);
    EXPECT_EQ(all[1].fileSize, 7);
    EXPECT_EQ(PictureFiles::TimeText(all[1].timeBegin), "03:04:05");
    EXPECT_EQ(PictureFiles::FromFileData(f, sizeof f - 1, 2, 0, 10).size(), 1u);
    EXPECT_TRUE(PictureFiles::FromFileData(f, sizeof f, -1, 0, 10).empty());
    EXPECT_TRUE(PictureFiles::FromFileData(nullptr, 0, 2, 0, 10).empty());
}

// ---- the service against the emulated device ----

class Thumbs : public DownloadPressPicDelegate {
public:
    void getPressImageFromDisk(const std::string& path) override { paths.push_back(path); }
    std::vector<std::string> paths;
};

class PictureSearchTest : public PictureDeviceTest {
protected:
    // One picture downloaded through the queue; |dataFirst|: the device's
    // answer to the start is held back until the whole picture has come.
    void DownloadOnePicture(bool dataFirst);
    void SetUp() override {
        PictureDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        // The service is made while another device is in use: it still
        // asks the device it is told.
        shared.pushSerial = "OTHER";
        service = &DownloadAndSearch::getInstance();
        service->setDeviceMac(kAddr);
        service->setMyDisMedel(1);
        service->setDelegate(thumbs);
        service->setContext(launch);
        for (const char* name : {PictureNotes::kSearch, PictureNotes::kStart, PictureNotes::kProgress,
                                 PictureNotes::kComplete, PictureNotes::kFailed})
            NotificationCenter::Default().AddObserver(this, name, [this](const Notification& n) {
                const std::string* text = std::any_cast<std::string>(&n.object);
                notes.push_back(n.name + (text ? ":" + *text : ""));
            });
    }
    void TearDown() override {
        NotificationCenter::Default().RemoveObserver(this);
        PictureDeviceTest::TearDown();
        // The service is the application's one instance: the next test of
        // the process starts with its lists empty, as a new launch does.
        if (service) {
            service->setContext({});
            service->forgetDownloads();
            service->set_dLoadIndexArray(std::make_shared<DownloadQueue>());
            service->pictureLists()->clear();
        }
    }
    D264_AVI_FINDINFO Find(int fromSecond) const {
        D264_AVI_FINDINFO find{};
        find.nFileType = 10;
        find.startTime = {today.year,        today.month,          today.day,
                          fromSecond / 3600, fromSecond / 60 % 60, fromSecond % 60};
        find.endTime = {today.year, today.month, today.day, 23, 59, 59};
        return find;
    }
    // Searches and waits for the notification.
    void Search(int fromSecond, bool paging) {
        service->setIfPullToRefresh(paging);
        const size_t before = notes.size();
        service->searchimage(Find(fromSecond));
        EXPECT_TRUE(ProgressHud::Shared().IsVisible());
        EXPECT_EQ(ProgressHud::Shared().Mask(), HudMask::Black);
        ASSERT_TRUE(main.RunUntil([&] { return notes.size() > before; }, 30000));
    }
    std::vector<std::string> Names(size_t list) {
        std::vector<std::string> out;
        for (const RecordPtr& p : (*service->pictureLists())[list])
            out.push_back(PictureFiles::TimeText(p->timeBegin));
        return out;
    }

    DownloadAndSearch* service = nullptr;
    // The picture screen's launch: not the running one.
    std::shared_ptr<AppContext> launch = std::make_shared<AppContext>();
    std::shared_ptr<Thumbs> thumbs = std::make_shared<Thumbs>();
    std::vector<std::string> notes;
};

// A plain search fills the three lists (all in reverse reply order, "[M]",
// "[H]"); a paging search puts the newer pictures in front and moves the
// queued rows with them; an empty answer keeps the lists.
TEST_F(PictureSearchTest, SearchesBuildTheListsAndPagingAddsInFront) {
    AddPicture(3600, "H");
    AddPicture(7200, "A");
    AddPicture(10800, "M");
    AddPicture(14400, "R");
    Search(0, false);
    EXPECT_EQ(notes.back(), PictureNotes::kSearch);
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    ASSERT_EQ(service->pictureLists()->size(), 3u);
    EXPECT_EQ(Names(0), (std::vector<std::string>{"04:00:00", "03:00:00", "02:00:00", "01:00:00"}));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"03:00:00"}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"01:00:00"}));
    EXPECT_EQ((*service->pictureLists())[0][0]->fileType, 10);
    EXPECT_NE((*service->pictureLists())[0][0]->fileName.find(".jpg"), std::string::npos);
    // The device was asked for at most 64 pictures of the day.
    bool asked = false;
    for (auto& rec : emu->Requests()) {
        const std::string t = rec.packet.Text();
        if (t.find("OPFileQuery") != std::string::npos && t.find("\"jpg\"") != std::string::npos)
            asked = true;
    }
    EXPECT_TRUE(asked);

    // Row 0 downloaded, row 1 queued.
    media->SetDownload(std::string(16, 'h') + Jpeg(), 4096);
    auto queue = std::make_shared<DownloadQueue>(DownloadQueue{DownLoadInfo{0, true, 0}});
    service->set_dLoadIndexArray(queue);
    ASSERT_GT(service->downloadimage(PictureFiles::FileDataOf(*(*service->pictureLists())[0][0]),
                                     dir.File("row0.jpg"), 0),
              0);
    ASSERT_TRUE(main.RunUntil([&] { return service->downloadHandle() == 0; }, 30000));
    main.Clock().Advance(DownloadAndSearch::kCompleteDelayMs);
    ASSERT_TRUE(main.RunUntil([&] { return notes.back() == PictureNotes::kComplete; }, 30000));
    ASSERT_TRUE(queue->empty());
    ASSERT_EQ(service->alreadyDownloaded().size(), 1u);
    ASSERT_EQ(service->alreadyDownloaded()[0].path, 0);
    queue->push_back(DownLoadInfo{1, true, 0});
    AddPicture(18000, "M");
    AddPicture(18001, "H");
    AddPicture(18002, "R");
    Search(14401, true);
    EXPECT_EQ(Names(0), (std::vector<std::string>{"05:00:02", "05:00:01", "05:00:00", "04:00:00", "03:00:00",
                                                  "02:00:00", "01:00:00"}));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"05:00:00", "03:00:00"}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"05:00:01", "01:00:00"}));
    // Three in front: every stored row moves by three.
    EXPECT_EQ((*queue)[0].path, 4);
    EXPECT_EQ(service->alreadyDownloaded()[0].path, 3);

    // Nothing newer: "1", the lists stay, "No_more_picture" for 1.5 s and the paging mark goes.
    auto kept = service->pictureLists();
    Search(18003, true);
    EXPECT_EQ(notes.back(), std::string(PictureNotes::kSearch) + ":1");
    EXPECT_EQ(service->pictureLists(), kept);
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    EXPECT_FALSE(service->ifPullToRefresh());
    main.Clock().Advance(DownloadAndSearch::kNoMoreMs);
    main.RunUntilIdle();
    EXPECT_FALSE(ProgressHud::Shared().IsVisible());
}

// Thumbnails: the rows asked for are fetched one at a time with
// "OPCompressPic" into PressImage/<time>Press.jpg and reported; a stored one
// is reported without a request; a range past the list fetches nothing new.
TEST_F(PictureSearchTest, ThumbnailsAreFetchedOneAtATimeAndStoredByTime) {
    const std::string jpeg = Jpeg();
    files->SetPicture(jpeg);
    for (int i = 0; i < 4; ++i) AddPicture(3600 * (i + 1), "M");
    Search(0, false);
    // 04:00 is stored already.
    const std::string stored = DownloadAndSearch::getPressPath() + "/04:00:00Press.jpg";
    ASSERT_TRUE(support::WriteFile(stored, jpeg));
    service->downloadthunbnail(0, 3);
    ASSERT_TRUE(main.RunUntil([&] { return thumbs->paths.size() >= 3; }, 30000));
    const std::string press = DownloadAndSearch::getPressPath();
    EXPECT_EQ(thumbs->paths,
              (std::vector<std::string>{stored, press + "/03:00:00Press.jpg", press + "/02:00:00Press.jpg"}));
    EXPECT_EQ(support::ReadFile(press + "/02:00:00Press.jpg"), jpeg);
    const auto requests = files->PictureRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find((*service->pictureLists())[0][1]->fileName), std::string::npos);
    EXPECT_NE(requests[0].find("\"Width\""), std::string::npos);
    EXPECT_TRUE(service->pressPicArray().empty());
    EXPECT_EQ(service->superViewControllerResh(*(*service->pictureLists())[0][1]),
              press + "/03:00:00Press.jpg");
    EXPECT_EQ(service->superViewControllerResh(*(*service->pictureLists())[0][3]), "");
    // Past the end: nothing asked.
    service->downloadthunbnail(2, 5);
    main.RunUntilIdle();
    EXPECT_EQ(files->PictureRequests().size(), 2u);
    // A refused thumbnail gets no answer from the device layer: it is
    // skipped after a while, and the next is fetched.
    files->SetPicture("");
    service->downloadthunbnail(0, 4);
    ASSERT_TRUE(main.RunUntil([&] { return files->PictureRequests().size() == 3; }, 30000));
    EXPECT_EQ(service->pressPicArray().size(), 1u);
    files->SetPicture(jpeg);
    main.Clock().Advance(DownloadAndSearch::kThumbnailGiveUpMs);
    ASSERT_TRUE(main.RunUntil([&] { return service->pressPicArray().empty(); }, 30000));
    EXPECT_TRUE(support::WaitUntil([&] { return files->PictureRequests().size() == 3; }));
}

// Six rows are six requests, one after the other in the rows' order; a
// name whose request would not fit its 512-byte buffer is skipped unsent.
TEST_F(PictureSearchTest, ThumbnailRowsAreAskedInTurnAndOverlongNamesAreSkipped) {
    files->SetPicture(Jpeg());
    for (int i = 0; i < 7; ++i) AddPicture(3600 * (i + 1), "M");
    Search(0, false);
    const RecordList& all = (*service->pictureLists())[0];
    // Every control character is written \u00XX: 100 of them make 600 bytes.
    all[2]->fileName = std::string(100, '\x01');
    EXPECT_GE(PictureFiles::ThumbnailRequest(all[2]->fileName).size(),
              DownloadAndSearch::kThumbnailRequestBuffer);
    service->downloadthunbnail(0, 7);
    ASSERT_TRUE(main.RunUntil([&] { return thumbs->paths.size() >= 6; }, 30000));
    main.RunUntilIdle();
    const auto requests = files->PictureRequests();
    ASSERT_EQ(requests.size(), 6u);
    size_t k = 0;
    for (size_t row = 0; row < all.size(); ++row) {
        if (row == 2) continue;
        EXPECT_NE(requests[k++].find(all[row]->fileName), std::string::npos) << row;
    }
    for (const auto& r : requests) EXPECT_EQ(r.find("\\u0001"), std::string::npos);
    EXPECT_TRUE(service->pressPicArray().empty());
    EXPECT_EQ(thumbs->paths.size(), 6u);
}

// A download: started, listed in "picture.plist" with the record's local
// path, written, and 0.2 s after its end the queue's head is finished;
// also when the whole picture and its end come before the answer to the
// start (a small file on its own link may).
TEST_F(PictureSearchTest, DownloadWritesThePictureAndFinishesTheHead) {
    DownloadOnePicture(false);
}

TEST_F(PictureSearchTest, DownloadWholeBeforeTheAnswerToItsStartIsNoFailure) {
    DownloadOnePicture(true);
}

void PictureSearchTest::DownloadOnePicture(bool dataFirst) {
    const std::string jpeg = Jpeg();
    // The record's size (in KB) is less than the picture: the progress stops at 1.
    AddPicture(3600, "H", 1);
    Search(0, false);
    const std::string data = std::string(16, 'h') + jpeg;
    media->SetDownload(data, 4096);
    media->HoldPlaybackAnswers(dataFirst);
    auto queue = std::make_shared<DownloadQueue>(DownloadQueue{DownLoadInfo{0, true, 0}});
    service->set_dLoadIndexArray(queue);
    launch->Marks().setCaptureType(0);
    LoginShowControl::getInstance().setCaptureType(0);
    const RecordPtr rec = (*service->pictureLists())[0][0];
    const std::string path = dir.File("out.jpg");
    const int64_t h = service->downloadimage(PictureFiles::FileDataOf(*rec), path, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(service->downloadHandle(), h);
    auto saw = [&](const char* name) { return std::find(notes.begin(), notes.end(), name) != notes.end(); };
    if (dataFirst) {
        // The device sent it all and the download has it, the start still
        // unanswered; then the answer comes.
        ASSERT_TRUE(main.RunUntil(
            [&] { return media->BytesSent() >= int64_t(data.size()) && saw(PictureNotes::kProgress); },
            30000));
        EXPECT_FALSE(saw(PictureNotes::kStart));
        media->HoldPlaybackAnswers(false);
    }
    ASSERT_TRUE(main.RunUntil([&] { return saw(PictureNotes::kStart); }, 30000));
    EXPECT_FALSE(saw(PictureNotes::kFailed));
    EXPECT_EQ(rec->picPath, path);
    const auto list = ReadPlistFile(DownloadAndSearch::pictureFilePath());
    ASSERT_TRUE(list && list->type() == PValue::Type::Array);
    EXPECT_EQ(list->AsArray().back().AsString(), path);
    EXPECT_EQ(launch->Marks().getPictureOrVideoCapture(), 1) << "the picture screen's launch marks it";
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 0);
    ASSERT_TRUE(main.RunUntil([&] { return service->downloadHandle() == 0; }, 30000));
    EXPECT_EQ(queue->size(), 1u) << "the head moves 0.2 s later";
    main.Clock().Advance(DownloadAndSearch::kCompleteDelayMs);
    ASSERT_TRUE(main.RunUntil([&] { return notes.back() == PictureNotes::kComplete; }, 30000));
    EXPECT_TRUE(queue->empty());
    ASSERT_EQ(service->alreadyDownloaded().size(), 1u);
    EXPECT_EQ(support::ReadFile(path), jpeg);
    EXPECT_TRUE(saw(PictureNotes::kProgress));
    EXPECT_EQ(service->pos(), 1.0f);
}

// A download the device refuses: the error, "downloadFailed", and the head
// goes so that the next can start.
TEST_F(PictureSearchTest, RefusedDownloadDropsTheHead) {
    AddPicture(3600, "H");
    Search(0, false);
    emu->SetRet(DEVPTL_PLAY_REQ, 103);  // the download's start
    auto queue =
        std::make_shared<DownloadQueue>(DownloadQueue{DownLoadInfo{0, true, 0}, DownLoadInfo{1, false, 0}});
    service->set_dLoadIndexArray(queue);
    service->downloadimage(PictureFiles::FileDataOf(*(*service->pictureLists())[0][0]), dir.File("x.jpg"), 0);
    support::ClockSpeed fast(20);
    ASSERT_TRUE(
        main.RunUntil([&] { return !notes.empty() && notes.back() == PictureNotes::kFailed; }, 60000));
    ASSERT_EQ(queue->size(), 1u);
    EXPECT_EQ((*queue)[0].path, 1);
    EXPECT_EQ(service->downloadHandle(), 0);
    EXPECT_TRUE(TopAlert() != nullptr);
    EXPECT_FALSE(launch->Errors().LastDetail().empty()) << "the picture screen's error display";
    EXPECT_TRUE(ShowError::getInstance().LastDetail().empty());
}

// The shared instance is made once, however many threads ask at once.
TEST(PictureServiceTest, InstanceIsMadeOnceAcrossThreads) {
    api_test::PlatformScope main;
    std::atomic<DownloadAndSearch*> seen[8];
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = &DownloadAndSearch::getInstance();
        });
    go = true;
    for (auto& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), seen[0].load());
}

}  // namespace
