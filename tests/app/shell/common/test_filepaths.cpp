// Folders and files of the application: the path table, folder creation,
// the Wi-Fi snapshot folder of an outside network name, the first-call
// migration of recorded videos, listing and deletion of local media, and
// the alarm list store.
#include <sys/stat.h>

#include <algorithm>

#include "ShellFixture.h"
#include "app/shell/common/FilePaths.h"
#include "platform/Network.h"
#include "platform/Storage.h"
#include "support/TempDir.h"

namespace {

using support::FileExists;

// False for a missing path as well as for a plain file, so a failed expectation does not tell the
// two apart.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the parent folders first, so tests can name deep paths directly. The path must contain a
// slash, because everything before the last one is taken as the folder. A failed ASSERT here
// leaves the helper, not the calling test.
void Touch(const std::string& p, const std::string& content = "x") {
    ASSERT_TRUE(platform::MakeDirs(p.substr(0, p.find_last_of('/'))));
    ASSERT_TRUE(support::WriteFile(p, content));
}

// Changes a copy of the current facts and puts it back, so the other network values stay as they
// were.
void SetSsid(const std::string& ssid) {
    auto f = platform::NetworkFacts::Current().Get();
    f.ssid = ssid;
    platform::NetworkFacts::Current().Reset(f);
}

// Each test gets a new scratch folder from the base fixture. The first-call tests depend on that:
// a RecordMp4 folder left by an earlier test would keep the migration from running.
class FilePaths : public shell_test::ShellTest {};

TEST_F(FilePaths, PathTable) {
    // Despite its name the function resolves below Caches, not Documents. A trailing slash is
    // kept, and null gives the folder itself without a slash.
    EXPECT_EQ(GUI::GetDocumentPath("log.txt"), Caches() + "/log.txt");
    EXPECT_EQ(GUI::GetDocumentPath("Configs/"), Caches() + "/Configs/");
    EXPECT_EQ(GUI::GetDocumentPath(nullptr), Caches());
    EXPECT_EQ(Extention::getLocalCacheDirectory(), Caches());

    // Property lists: paths only, nothing is created.
    const std::pair<std::string, std::string> plists[] = {
        {DealInternet::movieFilePath(), Documents() + "/moive.plist"},
        {DealInternet::getRememberPath(), Library() + "/remember.plist"},
        {DealInternet::getdownloadRememberPath(), Library() + "/downloadremember.plist"},
        {DealInternet::getwifiConfiginfoPath(), Library() + "/wifiConfigInfo.plist"},
        {DealInternet::getHistoryPath(), Library() + "/history.plist"},
        {DealInternet::getWifiHistoryPath(), Library() + "/wifi.plist"},
        {DealInternet::getWifiIPHistoryPath(), Library() + "/wifi_ip.plist"},
        {DealInternet::getLastLoginType(), Library() + "/login_type.plist"},
    };
    // All the path functions have already run while the array was being built, so a file created
    // by one of them would show up here.
    for (const auto& [got, want] : plists) {
        EXPECT_EQ(got, want);
        EXPECT_FALSE(FileExists(want)) << want;
    }

    // Folders: created on the call.
    const std::pair<std::string (*)(), std::string> folders[] = {
        {Extention::getMZPictureCacheDirectory, Caches() + "/MZImageCacheDirectory"},
        {DealInternet::getSportThumbCapturePath, Documents() + "/SportCaptureImage"},
        {DealInternet::getSportFolderPressPath, Documents() + "/SpFolderPressImage"},
        {DealInternet::getSportDetailImagePath, Documents() + "/SportCaptureDetailImage"},
        {DealInternet::getADImagePath, Documents() + "/ADImages"},
        {DealInternet::getAlarmPicPath, Documents() + "/TempImages"},
        {DealInternet::getRecordMp4FilePath, Documents() + "/RecordMp4"},
        {DealInternet::OrigDownloadVideoPath, Documents() + "/OriginalVideo"},
    };
    // The table holds function pointers, so each call happens inside the loop and the folder can
    // be seen missing beforehand. Order matters: OrigDownloadVideoPath can create RecordMp4
    // through the migration, so getRecordMp4FilePath has to come before it.
    for (const auto& [fn, want] : folders) {
        EXPECT_FALSE(IsDir(want)) << want;
        EXPECT_EQ(fn(), want);
        EXPECT_TRUE(IsDir(want)) << want;
        EXPECT_EQ(fn(), want);  // a second call finds it
    }
    EXPECT_EQ(LogCount("Create Directory Failed!"), 0);
}

TEST_F(FilePaths, MissingParentsAreCreatedAndAFileInTheWayCountsAsMissing) {
    // The whole Caches folder gone: the picture cache makes it again.
    ASSERT_EQ(std::system(("rm -rf '" + Caches() + "'").c_str()), 0);
    // Two levels are missing here, Caches and the picture folder in it, so creating just the last
    // one would fail.
    EXPECT_TRUE(IsDir(Extention::getMZPictureCacheDirectory()));

    // A plain file where the folder belongs: creation is tried, fails, and
    // the path comes back all the same.
    const std::string cache = Caches() + "/MZImageCacheDirectory";
    // rmdir removes empty folders only, which holds for the one just created. It clears the name
    // for the plain file.
    ASSERT_EQ(rmdir(cache.c_str()), 0);
    Touch(cache);
    EXPECT_EQ(Extention::getMZPictureCacheDirectory(), cache);
    EXPECT_EQ(LogCount("Create Directory Failed!"), 1);

    SetSsid("home");
    Touch(Caches() + "/home");
    // The snapshot folder behaves the same way: the path is returned although a file occupies it,
    // and no success line is logged.
    EXPECT_EQ(DealInternet::getAutoSnapPath(), Caches() + "/home");
    EXPECT_EQ(LogCount("create success!"), 0);
}

// The network name comes from outside and becomes one path component. Each slash turns into an
// underscore, so "../../Documents" ends up as the single folder ".._.._Documents" instead of
// climbing to the sandbox's Documents. Empty, "." and ".." map to Caches itself, while "..." is an
// ordinary name.
TEST_F(FilePaths, SnapshotFolderOfTheWifiNameStaysInCaches) {
    struct Case {
        std::string ssid;
        std::string want;  // relative to Caches, "" for Caches itself
    } cases[] = {
        {"", ""},
        {".", ""},
        {"..", ""},
        {"home", "/home"},
        {"IPC_1234", "/IPC_1234"},
        {"a/b", "/a_b"},
        {"../../Documents", "/.._.._Documents"},
        {"/", "/_"},
        {"...", "/..."},
    };
    for (const auto& c : cases) {
        SetSsid(c.ssid);
        const std::string got = DealInternet::getAutoSnapPath();
        EXPECT_EQ(got, Caches() + c.want) << "ssid \"" << c.ssid << "\"";
        EXPECT_TRUE(IsDir(got)) << got;
    }
    // Made once each: home, IPC_1234, a_b, .._.._Documents, _, ...
    EXPECT_EQ(LogCount("create success!"), 6);
    EXPECT_FALSE(IsDir(Documents() + "/b"));
    EXPECT_FALSE(IsDir(root_ + "/sandbox/Documents/Documents"));
}

// The migration keeps each video's path relative to Documents. clip1.mp4 goes to
// RecordMp4/clip1.mp4, whereas CaptureImage/old.mp4 would need a CaptureImage folder inside
// RecordMp4. The distinct contents show that files were moved intact and not mixed up.
TEST_F(FilePaths, FirstRecordFolderCallMovesTopLevelVideosOnly) {
    Touch(Documents() + "/clip1.mp4", "one");
    Touch(Documents() + "/clip2.mp4", "two");
    Touch(Documents() + "/notes.txt");
    Touch(Documents() + "/CaptureImage/old.mp4", "deep");
    const std::string folder = DealInternet::getRecordMp4FilePath();
    EXPECT_EQ(folder, Documents() + "/RecordMp4");
    EXPECT_EQ(support::ReadFile(folder + "/clip1.mp4"), "one");
    EXPECT_EQ(support::ReadFile(folder + "/clip2.mp4"), "two");
    EXPECT_FALSE(FileExists(Documents() + "/clip1.mp4"));
    EXPECT_TRUE(FileExists(Documents() + "/notes.txt"));
    // Its folder does not exist below RecordMp4: it stays where it was.
    EXPECT_EQ(support::ReadFile(Documents() + "/CaptureImage/old.mp4"), "deep");
    EXPECT_FALSE(FileExists(folder + "/CaptureImage"));

    // Later calls move nothing.
    Touch(Documents() + "/clip3.mp4");
    // RecordMp4 exists by now, and that is what separates a later call from the first: clip3.mp4
    // stays at the top level.
    DealInternet::getRecordMp4FilePath();
    EXPECT_TRUE(FileExists(Documents() + "/clip3.mp4"));
}

// The video goes to RecordMp4, not to the OriginalVideo folder that the call returns, so asking
// for the download folder can also rearrange the recordings.
TEST_F(FilePaths, DownloadFolderCreationRunsTheMigration) {
    Touch(Documents() + "/clip.mp4");
    EXPECT_EQ(DealInternet::OrigDownloadVideoPath(), Documents() + "/OriginalVideo");
    EXPECT_TRUE(FileExists(Documents() + "/RecordMp4/clip.mp4"));
}

TEST_F(FilePaths, AFileInPlaceOfTheRecordFolderStopsTheMigration) {
    // The folder cannot be made, so nothing moves and nothing is replaced.
    Touch(Documents() + "/RecordMp4", "not a folder");
    Touch(Documents() + "/clip.mp4", "video");
    DealInternet::getRecordMp4FilePath();
    EXPECT_EQ(support::ReadFile(Documents() + "/RecordMp4"), "not a folder");
    EXPECT_EQ(support::ReadFile(Documents() + "/clip.mp4"), "video");
}

TEST_F(FilePaths, CaptureImagePathIsStampedAndMakesItsFolder) {
    const std::string p = DealInternet::getCaptureImagePath();
    // The fixture's clock stands at 02:20:30 UTC and its zone is eight hours ahead, hence
    // 10_20_30. The time is written with underscores in place of colons.
    const std::string head = Documents() + "/CaptureImage/2016-05-04 10_20_30 ";
    ASSERT_EQ(p.substr(0, head.size()), head);
    // Demands at least one character between the stamp and ".jpg". Without this an empty counter
    // would pass the digit check below, since all_of is true for an empty range.
    ASSERT_GT(p.size(), head.size() + 4);
    EXPECT_EQ(p.substr(p.size() - 4), ".jpg");
    const std::string counter = p.substr(head.size(), p.size() - 4 - head.size());
    EXPECT_TRUE(std::all_of(counter.begin(), counter.end(), ::isdigit)) << p;
    EXPECT_TRUE(IsDir(Documents() + "/CaptureImage"));
    // The call prepares the folder and a name; writing the picture is left to the caller.
    EXPECT_FALSE(FileExists(p));
    EXPECT_EQ(DealInternet::sportCaptureFileNameClear("/mnt/sd/DCIM/a.jpg"), "~mnt~sd~DCIM~a.jpg");
}

TEST_F(FilePaths, ListingsByKind) {
    auto& rfm = ResourceFileManager::getInstance();
    EXPECT_EQ(&rfm, &ResourceFileManager::getInstance());
    // Missing folders list nothing.
    EXPECT_TRUE(rfm.getlocalVideoFile().empty());
    EXPECT_TRUE(rfm.getlocalImageFile().empty());
    EXPECT_TRUE(rfm.getOriginalVideoFile().empty());

    const std::string rec = Documents() + "/RecordMp4", cap = Documents() + "/CaptureImage",
                      org = Documents() + "/OriginalVideo";
    Touch(rec + "/a.mp4");
    Touch(rec + "/sub/deeper/b.mp4");
    Touch(rec + "/c.mov");
    ASSERT_TRUE(platform::MakeDirs(rec + "/folder.mp4"));  // a folder, not a video
    // Of these three just the stamped .jpg is listed: the .png has the wrong extension, and
    // shot.jpg shows that the extension alone is not enough.
    Touch(cap + "/2016-05-04 10_20_30 7.jpg");
    Touch(cap + "/2016-05-04 10_20_31 8.png");
    Touch(cap + "/shot.jpg");
    Touch(org + "/x.mp4");
    Touch(org + "/x.mp4.part");

    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Sorted because a folder walk promises no order; the other two lists have one entry each. The
    // .mp4 in a nested folder counts, the .mov and the folder named folder.mp4 do not.
    EXPECT_EQ(sorted(rfm.getlocalVideoFile()),
              (std::vector<std::string>{rec + "/a.mp4", rec + "/sub/deeper/b.mp4"}));
    EXPECT_EQ(rfm.getlocalImageFile(), (std::vector<std::string>{cap + "/2016-05-04 10_20_30 7.jpg"}));
    EXPECT_EQ(rfm.getOriginalVideoFile(), (std::vector<std::string>{org + "/x.mp4"}));
    // The same list object is refilled, not appended to.
    EXPECT_EQ(rfm.getlocalVideoFile().size(), 2u);
    // Callers get a reference to the singleton's own member, so a list they hold changes with the
    // next call. Copy it to keep a snapshot.
    EXPECT_EQ(&rfm.getlocalVideoFile(), &rfm.VideoPathArray);

    // Kind 2 is the capture folder and kind 3 the original videos; 0 and 4 lie outside the known
    // kinds and give an empty list. Kind 1 has its own test because asking for it can create the
    // folder.
    EXPECT_EQ(rfm.getDocumnetPathArray(2), (std::vector<std::string>{cap}));
    EXPECT_EQ(rfm.getDocumnetPathArray(3), (std::vector<std::string>{org}));
    EXPECT_TRUE(rfm.getDocumnetPathArray(0).empty());
    EXPECT_TRUE(rfm.getDocumnetPathArray(4).empty());
}

TEST_F(FilePaths, KindOneFolderIsMadeWithItsMigration) {
    Touch(Documents() + "/v.mp4");
    auto& rfm = ResourceFileManager::getInstance();
    EXPECT_EQ(rfm.getDocumnetPathArray(1), (std::vector<std::string>{Documents() + "/RecordMp4"}));
    EXPECT_TRUE(FileExists(Documents() + "/RecordMp4/v.mp4"));
}

TEST_F(FilePaths, DeletionByKind) {
    auto& rfm = ResourceFileManager::getInstance();
    const std::string a = Documents() + "/CaptureImage/a.jpg", b = Documents() + "/CaptureImage/b.jpg";
    const std::string dir = Documents() + "/CaptureImage/sub";
    Touch(a);
    Touch(b);
    ASSERT_TRUE(platform::MakeDirs(dir));

    // An unknown kind leaves even existing files alone and logs nothing.
    for (int kind : {0, 4, -1}) rfm.removeSelectVideoFile({a, b}, kind);
    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(FileExists(b));
    EXPECT_TRUE(Log().empty());

    // The folder is empty, so a plain remove() could delete it; its survival shows that folders
    // are skipped and not merely failing to go.
    rfm.removeSelectVideoFile({Documents() + "/CaptureImage/missing.jpg", dir}, 2);
    EXPECT_TRUE(Log().empty());  // nothing readable: no line, nothing removed
    EXPECT_TRUE(IsDir(dir));

    rfm.removeSelectVideoFile({a, b}, 2);
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(FileExists(b));
    // One line per deleted file, in the order given. The log was empty until here, so the
    // comparison covers every line of the test.
    EXPECT_EQ(Log(), (std::vector<std::string>{"deletefileName =" + a, "deletefileName =" + b}));
}

TEST_F(FilePaths, AlarmListStore) {
    EXPECT_FALSE(DealInternet::getAlarmArray());
    std::vector<platform::ArchivedRecord> alarms = {
        {"AlarmInformation", {{"serial", "abc"}, {"time", "2016-05-04 10:20:30"}}},
        {"AlarmInformation", {{"serial", "def"}}},
    };
    DealInternet::saveAlarmArray(alarms);
    auto back = DealInternet::getAlarmArray();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, alarms);
    // Written to the defaults' file at once.
    auto stored = platform::ReadPlistFile(platform::UserDefaults::Standard().File());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->Find("AlarmDatas"));

    // An entry that is no archive reads as absent.
    platform::UserDefaults::Standard().SetObject("AlarmDatas", platform::PValue::Data("garbage"));
    // Data that cannot be decoded and, below, a value of another type both read like a missing
    // entry. The valid list saved earlier is not returned in their place.
    EXPECT_FALSE(DealInternet::getAlarmArray());
    platform::UserDefaults::Standard().SetString("AlarmDatas", "text");
    EXPECT_FALSE(DealInternet::getAlarmArray());
}

}  // namespace
