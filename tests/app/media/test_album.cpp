// The local album: file names read as days, times and sizes; the three lists
// built from a sandbox of ffmpeg-made pictures and clips (a subfolder, short
// names, broken clips, files of sizes around 1 and 2 KB); grid rows and
// tiles on a phone and a tablet; pages, the guide; selection and deletion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/media/AlbumListCells.h"
#include "app/media/AlbumLists.h"
#include "app/media/GridAlbumCell.h"
#include "app/media/MediaProbe.h"
#include "app/media/MediaScreens.h"
#include "app/media/PandScrollerVC.h"
#include "app/media/PandVViewController.h"
#include "app/media/ZJVideoSynVC.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/AssetImage.h"
#include "platform/Device.h"
#include "platform/LongPress.h"
#include "platform/Notifications.h"
#include "platform/PlatformFixture.h"
#include "platform/Storage.h"
#include "support/TempDir.h"
#include "support/screen_kit.h"

namespace {

using namespace platform;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The arguments go through the shell as they stand, so callers must quote every path themselves.
// Standard input comes from /dev/null because ffmpeg reads keys from it and could otherwise stall
// or swallow the test runner's input. The result is true only for exit status 0.
bool Ffmpeg(const std::string& args) {
    const std::string cmd = "ffmpeg -v error -y " + args + " </dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Media made once for the whole program; copied under test names in C++
// (names hold "*", which must not meet a shell).
struct Media {
    // Holds the files ffmpeg writes. The strings below keep their bytes in memory, so a test
    // writes its own copy under any name without running ffmpeg again.
    support::TempDir dir;
    std::string jpeg, clip, clipFirstFrame;
    // A failed run is not reported from here, since Make drops the result. The fixture's SetUp
    // checks that jpeg and clip hold something, and the thumbnail test checks the length of
    // clipFirstFrame.
    Media() {
        jpeg = support::ReadFile(Make("p.jpg", "-f lavfi -i testsrc2=size=64x48 -frames:v 1"));
        const std::string c = Make("c.mp4", "-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -pix_fmt yuv420p");
        clip = support::ReadFile(c);
        const std::string raw = dir.File("c.rgba");
        // The reference for the thumbnail test: the clip's first frame as bare RGBA rows with no
        // header, so 64 * 48 * 4 = 12288 bytes. It is written only when ffmpeg succeeds and stays
        // empty otherwise.
        if (Ffmpeg("-i '" + c + "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + raw + "'"))
            clipFirstFrame = support::ReadFile(raw);
    }
    // Returns the path whether or not ffmpeg succeeded. The single quotes around the path let it
    // hold spaces, but not a single quote.
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = dir.File(name);
        Ffmpeg(args + " '" + path + "'");
        return path;
    }
};

// A function-local static is built on the first call and once per process, so the name tests that
// need no media start no ffmpeg, and all the fixture's tests share one set of bytes.
Media& TheMedia() {
    static Media m;
    return m;
}

// Fixture for the album on a sandbox folder. A test first puts its files in place, then calls
// Open, because the lists are read when the album first appears; a file added later is unknown to
// the album until something rebuilds the lists. Probe reads the album's state, while taps and the
// album's own button methods change it.
class AlbumTest : public platform_test::PlatformTest {
protected:
    // The base class goes first, because docs_ is taken from the sandbox current after it has run.
    // The media checks are fatal, so without a working ffmpeg a test stops here instead of failing
    // later on empty files.
    void SetUp() override {
        PlatformTest::SetUp();
        LoginShowControl::ResetForTests();
        ASSERT_FALSE(TheMedia().jpeg.empty());
        ASSERT_FALSE(TheMedia().clip.empty());
        docs_ = Sandbox::Current().Documents();
        // The album opens the synthesis screen by name, as the application does.
        InstallMediaScreens();
    }
    // Undoes SetUp in reverse, the base class last. One test also calls this halfway through its
    // body, so it must cope with an album that was never opened and leave everything ready for
    // another SetUp.
    void TearDown() override {
        if (album_ && album_->PresentedViewController()) album_->DismissViewController(false);
        // Done while album_ still exists, so that callbacks falling due in this time still find
        // the album they belong to.
        Clock().Advance(2000);  // animations and timed messages end
        album_.reset();
        window_.reset();
        ScreenMaker::Install("ZJVideoSynVC", nullptr);
        // The idiom is set for the whole process, so a test that switched to the tablet would
        // otherwise change the tile count of the tests after it.
        SetUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        LoginShowControl::ResetForTests();
        PlatformTest::TearDown();
    }
    // The parent folders are made on the way, so a name such as "2sub/x.jpg" creates its
    // subfolder. The ASSERT ends only this helper: the calling test is marked as failed but runs
    // on.
    void Put(const std::string& rel, const std::string& bytes) {
        const std::string path = docs_ + "/" + rel;
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(support::WriteFile(path, bytes)) << path;
    }
    // Each picture holds the same bytes, as does each clip, so items differ by name alone, and the
    // name is what gives the day, the time and the order.
    void Picture(const std::string& name) { Put("CaptureImage/" + name, TheMedia().jpeg); }
    void Clip(const std::string& name) { Put("RecordMp4/" + name, TheMedia().clip); }
    // Filler of an exact length and not a real video. It serves where only the size counts, as in
    // the 2048-byte rule for playable videos.
    void Sized(const std::string& rel, size_t bytes) { Put(rel, std::string(bytes, 'x')); }
    bool Exists(const std::string& rel) { return support::FileExists(docs_ + "/" + rel); }

    // The album as the root screen of a window, shown once.
    void Open() {
        // The album needs a window so that it appears as it does in use, which triggers the first
        // load. Clip thumbnails may still be outstanding when this returns; tests that look at
        // them call WaitForThumbnails.
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        album_ = std::make_shared<PandVViewController>();
        window_->SetRootViewController(album_);
        window_->MakeKeyAndVisible();
        Clock().RunUntilIdle();
    }
    // Waits until every thumbnail has been tried.
    void WaitForThumbnails() {
        // A clip that cannot be decoded also ends with done set, just without a picture, so broken
        // clips do not hold this up. With no videos the loops are empty and the wait ends at once.
        // After 30 seconds the assertion fails instead of hanging the run.
        ASSERT_TRUE(Clock().RunUntil(
            [&] {
                for (auto& day : Probe().VideoThumbs())
                    for (auto& t : day)
                        if (!t->done) return false;
                return true;
            },
            std::chrono::seconds(30)));
    }
    // Dereferences album_, so it and the helpers built on it may be used only after Open.
    AlbumProbe Probe() const { return AlbumProbe(*album_); }
    // The album's tables, found again in its view tree.
    TableView& Photos() { return *screen_kit::Find<TableView>(*album_, Probe().PhotoTable()); }
    TableView& Videos() { return *screen_kit::Find<TableView>(*album_, Probe().VideoTable()); }
    TableView& Originals() { return *screen_kit::Find<TableView>(*album_, Probe().OriginalTable()); }
    // Gives null when the table's cell is not a grid row, hence the ASSERT_TRUE in tests that keep
    // the result. The row counts within its section, not over the whole table.
    std::shared_ptr<GridAlbumCell> Row(TableView& t, int section, int row) {
        return std::dynamic_pointer_cast<GridAlbumCell>(t.CellForRow({section, row}));
    }
    // Collects the labels in subview order, which the tests compare with the order of the
    // sections. Other subviews, such as the rows, are passed over by the cast.
    Strings Headers(const TableView& t) {
        Strings out;
        for (auto& v : t.Subviews())
            if (auto* h = dynamic_cast<TableHeaderLabel*>(v.get())) out.push_back(h->Text());
        return out;
    }
    // Taps the middle of the segment, so the album's own handler runs as it would for a finger. 0
    // is pictures, 1 recorded videos and 2 original videos. Changing the segment also ends the
    // selection mode, so a test must enter that mode afterwards.
    void ChooseSegment(int index) {
        auto& seg = *screen_kit::Find<SegmentedControl>(*album_, Probe().Tabs());
        seg.Tap(seg.SegmentFrame(index).Center());
        Clock().RunUntilIdle();
    }
    // Button 1 confirms and button 0 cancels. Deletion happens in answer to the press, so the loop
    // is run until idle before a test looks at the files.
    void PressOk() {
        auto alert = TopAlert();
        ASSERT_TRUE(alert);
        alert->PressButton(1);
        Clock().RunUntilIdle();
    }

    // Taken anew in each SetUp, as every sandbox has its own folder.
    std::string docs_;
    std::shared_ptr<Window> window_;
    // Null until Open. The test that runs once per idiom uses this to tell whether there is an
    // album to tear down first.
    std::shared_ptr<PandVViewController> album_;
};

// ---- names, sizes, paths ----

TEST(AlbumNames, DaysTimesMarksAndSizes) {
    // The day is the first ten characters of any name longer than ten; they are not checked for
    // being a date. The third case shows it: "2016-3.jpgx" has eleven characters, so its day is
    // "2016-3.jpg".
    EXPECT_EQ(album::DayKey("2016-03-08 14_02_05.jpg"), "2016-03-08");
    EXPECT_EQ(album::DayKey("2016-3.jpg"), "");  // 10 characters: no day
    EXPECT_EQ(album::DayKey("2016-3.jpgx"), "2016-3.jpg");
    // The time is the five characters after the day and the space, with the underscore shown as a
    // colon: "14_02" becomes "14:02". The next name has 15 characters where 16 are needed, so it
    // gives no time rather than a cut one.
    EXPECT_EQ(album::TileTime("2016-03-08 14_02_05.jpg"), "14:02");
    EXPECT_EQ(album::TileTime("2016-03-08 14_0"), "");
    struct {
        const char* name;
        // The end of the name tells how a clip was made: "*" marks a cut one, "hc" a merged one. A
        // name with both, like the third, counts as cut, so the star has to be looked for first.
        const char* mark;
    } marks[] = {{"2016-03-08 14_02_05 0*.mp4", "剪切"},
                 {"2016-03-08 14_02_05 1hc.mp4", "合成"},
                 {"2016-03-08 14_02_05 *hc.mp4", "剪切"},
                 {"2016-03-08 14_02_05.mp4", ""}};
    for (auto& m : marks) EXPECT_EQ(album::StyleText(m.name), m.mark) << m.name;
    struct {
        int64_t bytes;
        // Below 1024 bytes the text is a flat "1KB", even for an empty file. From there on it has
        // two decimals. The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which
        // prints as 1024.00KB and does not move up to MB.
        const char* text;
    } sizes[] = {{0, "1KB"},
                 {1023, "1KB"},
                 {1024, "1.00KB"},
                 {1536, "1.50KB"},
                 {1048575, "1024.00KB"},  // just below 1 MB: still counted in KB
                 {1048576, "1.00MB"},
                 {int64_t{3} << 29, "1.50GB"}};
    for (auto& s : sizes) EXPECT_EQ(album::SizeText(s.bytes), s.text) << s.bytes;
    // Day, time and size are joined by two spaces each, and here the time keeps its seconds. A
    // name too short to split, like the ten characters of the second case, is shown whole with its
    // extension.
    EXPECT_EQ(album::DetailText("2016-03-08 14_02_05.mp4", "1KB"), "2016-03-08  14:02:05  1KB");
    EXPECT_EQ(album::DetailText("2016-1.mp4", "1KB"), "2016-1.mp4  1KB");
}

// Only the length decides, as the files are nothing but the letter x. The comparison is in bytes:
// 1536 would pass if sizes were rounded to whole KB first. A missing file counts as 0 bytes and so
// is not playable.
TEST(AlbumNames, PlayableVideosHoldAtLeast2048Bytes) {
    support::TempDir dir;
    for (size_t n : {1023u, 1536u, 2047u, 2048u, 4096u})
        ASSERT_TRUE(support::WriteFile(dir.File(std::to_string(n)), std::string(n, 'x')));
    EXPECT_FALSE(album::checkVideo(dir.File("1023")));
    EXPECT_FALSE(album::checkVideo(dir.File("1536")));
    EXPECT_FALSE(album::checkVideo(dir.File("2047")));  // not "2 KB rounded"
    EXPECT_TRUE(album::checkVideo(dir.File("2048")));
    EXPECT_TRUE(album::checkVideo(dir.File("4096")));
    EXPECT_FALSE(album::checkVideo(dir.File("missing")));
    EXPECT_EQ(album::fileSizeAtPath(dir.File("missing")), 0);
}

// A name is refused if it is empty, is exactly "." or "..", or holds a slash or a zero byte. Two
// dots at the start of a longer name are harmless, so "..x" is accepted.
TEST(AlbumNames, OnlyPlainNamesMakeAPathInsideTheFolder) {
    for (const char* bad : {"", ".", "..", "a/b", "../x.jpg", "/etc/passwd"})
        EXPECT_FALSE(album::ChildPath("/d", bad)) << bad;
    // The length is given because a string made from the bare literal would end at the zero byte
    // and be "a", a perfectly good name.
    EXPECT_FALSE(album::ChildPath("/d", std::string("a\0b", 3)));
    EXPECT_EQ(album::ChildPath("/d", "2016-03-08 1*.mp4"), "/d/2016-03-08 1*.mp4");
    EXPECT_EQ(album::ChildPath("/d", "..x"), "/d/..x");
}

// ---- lists ----

TEST_F(AlbumTest, ListsAreGroupedByDayNewestFirstFromOneFilteredList) {
    Picture("2016-03-07 10_00_00.jpg");
    Picture("2016-03-08 09_15_00.jpg");
    Picture("2016-03-08 14_02_05.jpg");
    Picture("2016-3.jpg");                    // 10 characters: in no day
    Picture("2sub/2016-03-06 08_00_00.jpg");  // a subfolder: not directly in the folder
    Picture("1999-01-01 00_00_00.jpg");       // listed only when the name begins with "2"
    // JPEG bytes under another extension: the file stays out of the list because of its name, not
    // its content.
    Put("CaptureImage/2016-03-05 00_00_00.png", TheMedia().jpeg);
    Open();
    const AlbumProbe a(*album_);
    EXPECT_EQ(a.PictureNamesByDay(),
              (std::vector<Strings>{{"2016-03-08 14_02_05.jpg", "2016-03-08 09_15_00.jpg"},
                                    {"2016-03-07 10_00_00.jpg"}}));
    // Names and paths come from the same entries: index i of one is index i of the other.
    ASSERT_EQ(a.PicturePathsByDay().size(), a.PictureNamesByDay().size());
    for (size_t d = 0; d < a.PicturePathsByDay().size(); d++) {
        ASSERT_EQ(a.PicturePathsByDay()[d].size(), a.PictureNamesByDay()[d].size());
        for (size_t i = 0; i < a.PicturePathsByDay()[d].size(); i++)
            EXPECT_EQ(a.PicturePathsByDay()[d][i], docs_ + "/CaptureImage/" + a.PictureNamesByDay()[d][i]);
    }
    // Seven files went in and three are left: the short name, the subfolder's file, the 1999
    // picture and the .png are missing from the flat list too, not just from the days. Indexes
    // into this list therefore match the tiles counted day by day.
    EXPECT_EQ(a.PictureNames().size(), 3u);
    EXPECT_EQ(Headers(a.PhotoTable()), (Strings{"2016-03-08", "2016-03-07"}));
    EXPECT_FALSE(a.PhotoTable().Hidden());
    // Empty folders: hidden tables; the recorded-video folder is made.
    EXPECT_TRUE(a.VideoTable().Hidden());
    EXPECT_TRUE(a.OriginalTable().Hidden());
    EXPECT_TRUE(fs::is_directory(docs_ + "/RecordMp4"));
}

// The flag is how other screens tell the album that something was captured. An appearance that
// finds it non-zero rebuilds the lists and sets it back to 0; one that finds 0 keeps the lists as
// they are, even if the folders have changed.
TEST_F(AlbumTest, TheCaptureFlagRebuildsAllListsOnAppearanceOnce) {
    Picture("2016-03-08 09_15_00.jpg");
    Open();  // the flag starts at 1: the first appearance loads
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 0);
    EXPECT_EQ(Probe().PictureNames().size(), 1u);
    Picture("2016-03-09 09_15_00.jpg");
    Clip("2016-03-09 10_00_00.mp4");
    // Stands for coming back to the album from another screen: it appears again without being
    // built anew.
    album_->BeginAppearance(true, false);
    album_->EndAppearance();
    EXPECT_EQ(Probe().PictureNames().size(), 1u);  // flag 0: nothing rebuilt
    EXPECT_TRUE(Probe().VideoNames().empty());
    LoginShowControl::getInstance().setCaptureType(3);  // any non-zero value
    album_->BeginAppearance(true, false);
    album_->EndAppearance();
    EXPECT_EQ(Probe().PictureNames().size(), 2u);
    EXPECT_EQ(Probe().VideoNames(), Strings{"2016-03-09 10_00_00.mp4"});
    EXPECT_EQ(LoginShowControl::getInstance().getPictureOrVideoCapture(), 0);
    // The rebuild has started a thumbnail for the new clip. Waiting lets it finish before TearDown
    // drops the album.
    WaitForThumbnails();
}

// ---- grid rows and tiles ----

TEST_F(AlbumTest, GridRowsOnAPhoneAndATabletIndexTheSameItemsDifferently) {
    // Day 0 has five pictures and day 1 has one. Four tiles a row need two rows for day 0, ten
    // need one. Indexes run on from day to day, so the first tile of day 1 is index 5 on either
    // device.
    struct Case {
        UserInterfaceIdiom idiom;
        int n, rowsOfDay0, indexOfDay1Tile0;
    } cases[] = {{UserInterfaceIdiom::Phone, 4, 2, 5}, {UserInterfaceIdiom::Pad, 10, 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Skipped on the first pass, where no album is open yet. On the second it replaces the
        // sandbox, so the five pictures are not added to those of the pass before.
        if (album_) TearDown(), SetUp();  // a fresh sandbox and album per idiom
        for (int i = 0; i < 5; i++) Picture("2016-03-08 10_00_0" + std::to_string(i) + ".jpg");
        Picture("2016-03-07 10_00_00.jpg");
        // Must come after the TearDown above, which sets the phone idiom again, and before Open,
        // which builds the rows for the idiom then in force.
        SetUserInterfaceIdiom(c.idiom);
        Open();
        TableView& t = Photos();
        EXPECT_EQ(Probe().TilesPerRow(), c.n);
        EXPECT_EQ(t.NumberOfRows(0), c.rowsOfDay0);
        // A tile's side plus one point of gap: (320 - 5) / 4 + 1 = 79.75 on the phone and (320 -
        // 11) / 10 + 1 = 31.9 on the tablet.
        EXPECT_FLOAT_EQ(t.RowHeight(), (320.0f - c.n - 1) / c.n + 1);
        auto last = Row(t, 0, c.rowsOfDay0 - 1);
        ASSERT_TRUE(last);
        // On the phone 5 - 1 * 4 = 1 tile is shown in the second row; on the tablet 5 - 0 = 5 in
        // the only one.
        ASSERT_EQ(last->Tiles().size(), static_cast<size_t>(c.n));
        // 5 pictures: the last row shows what is left and hides the rest.
        const int shown = 5 - (c.rowsOfDay0 - 1) * c.n;
        for (int k = 0; k < c.n; k++) EXPECT_EQ(last->Tiles()[k]->Hidden(), k >= shown) << k;
        EXPECT_EQ(album_->TileIndex(0, 1, 0, 0), c.indexOfDay1Tile0);
        // The last picture is index 4 both ways: row 1, tile 0 is 1 * 4 + 0 on the phone, and row
        // 0, tile 4 on the tablet. The tile after it is hidden and gives -1, so it can't be taken
        // for the first picture of the next day.
        EXPECT_EQ(album_->TileIndex(0, 0, c.rowsOfDay0 - 1, shown - 1), 4);
        EXPECT_EQ(album_->TileIndex(0, 0, c.rowsOfDay0 - 1, shown), -1);
        EXPECT_EQ(last->Tiles()[0]->TimeLabel().Text(), "10:00");
    }
}

TEST_F(AlbumTest, TilesSitOnePointApartAndReportTapsAndLongPressesWithTheirIndex) {
    GridAlbumCell phone("CellId");
    // Four tiles of 78.75 with five gaps of one point fill 320. The first centre is 1 + 78.75 / 2
    // = 40.375 and each next one lies 79.75 further. These values are exact in binary, so they can
    // be compared without a tolerance.
    const double centres[] = {40.375, 120.125, 199.875, 279.625};
    for (int k = 0; k < 4; k++) {
        EXPECT_DOUBLE_EQ(phone.Tiles()[k]->Center().x, centres[k]);
        EXPECT_DOUBLE_EQ(phone.Tiles()[k]->Frame().width, 78.75);
        EXPECT_EQ(phone.Tiles()[k]->Tag(), 1000 + k);
        EXPECT_TRUE(phone.Tiles()[k]->SelectMark().Hidden());
        EXPECT_TRUE(phone.Tiles()[k]->PlayMark().Hidden());
    }
    // Through a window: a tap and a long press on the third tile.
    window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window_->MakeKeyAndVisible();
    auto row = std::make_shared<GridAlbumCell>("CellId");
    row->SetFrame({0, 100, 320, 80});
    window_->AddSubview(row);
    const Point third = row->Tiles()[2]->ConvertToWindow(row->Tiles()[2]->Bounds().Center());
    // The hit test takes a window point, while Tap takes one in the tile's own coordinates. With
    // no tap block set the row must ignore the tap and not call an empty function.
    window_->HitTest(third)->Tap(row->Tiles()[2]->Bounds().Center());  // nothing set: ignored
    EXPECT_EQ(DeliverLongPress(third).get(), row->Tiles()[2].get());
    std::vector<std::vector<int>> taps, presses;
    // A row does not know where it stands in the table, so it is told its section and row and
    // reports them with the tile's own number: here {3, 1, 2}. A long press also passes the tile
    // itself, recognised by its tag 1000 + 2.
    row->SetPosition(3, 1);
    row->SetTapBlock([&](int s, int r, int k) { taps.push_back({s, r, k}); });
    row->SetLongPressBlock([&](int s, int r, int k, GridImageView& v) {
        presses.push_back({s, r, k, v.Tag()});
    });
    window_->HitTest(third)->Tap(row->Tiles()[2]->Bounds().Center());
    DeliverLongPress(third);
    EXPECT_EQ(taps, (std::vector<std::vector<int>>{{3, 1, 2}}));
    EXPECT_EQ(presses, (std::vector<std::vector<int>>{{3, 1, 2, 1002}}));

    // A row settles its number of tiles when it is built: the same constructor that gave four
    // tiles above gives ten after the switch.
    SetUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    GridAlbumCell tablet("CellId");
    ASSERT_EQ(tablet.Tiles().size(), 10u);
    EXPECT_FLOAT_EQ(tablet.Tiles()[9]->Frame().width, (320.0f - 11) / 10);
}

TEST_F(AlbumTest, CloudPhotoRowsHoldThreePicturesAndReportTheTappedOnesTag) {
    auto row = std::make_shared<showPhotoCell>("c");
    // Three pictures with 5 points between them across 320: (320 - 10) / 3 = 103.333 wide, each
    // starting 108.333 after the last. The height is three quarters of the width, 77.5.
    const double xs[] = {0, 108.333, 216.667};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(row->Picture(i).Frame().x, xs[i], 0.01);
        EXPECT_NEAR(row->Picture(i).Frame().width, 103.333, 0.01);
        EXPECT_NEAR(row->Picture(i).Frame().height, 77.5, 0.01);
        row->Picture(i).SetTag(40 + i);
    }
    Strings posted;
    // The notification carries the tag as a std::string, not as a number; any_cast throws if the
    // type differs.
    NotificationCenter::Default().AddObserver(this, kClickOnePicture, [&](const Notification& n) {
        posted.push_back(std::any_cast<std::string>(n.object));
    });
    row->Picture(1).Tap({1, 1});
    row->Picture(2).Tap({1, 1});
    // The observer writes to the local list above, so it must be gone before that list is.
    NotificationCenter::Default().RemoveObserver(this);
    EXPECT_EQ(posted, (Strings{"41", "42"}));
}

TEST_F(AlbumTest, VideoTilesShowTheFirstFrameMarksAndAPlaceholderForABrokenClip) {
    Clip("2016-03-08 10_00_00.mp4");
    Clip("2016-03-08 11_00_00 0*.mp4");
    Clip("2016-03-08 12_00_00 1hc.mp4");
    Clip("2016-03-08 13_00_00 *hc.mp4");
    const std::string& good = TheMedia().clip;
    // ffmpeg by default writes an MP4's index at the end of the file, so the first third has none
    // and cannot be decoded, although it is there and is listed like other clips.
    Put("RecordMp4/2016-03-07 09_00_00.mp4", good.substr(0, good.size() / 3));  // cut short
    Open();
    WaitForThumbnails();
    ChooseSegment(PandVViewController::kVideoPage);
    TableView& t = Videos();
    EXPECT_EQ(Headers(t), (Strings{"2016-03-08", "2016-03-07"}));
    auto day = Row(t, 0, 0);
    ASSERT_TRUE(day);
    const Strings marks = {"剪切", "合成", "剪切", ""};  // newest first: 13, 12, 11, 10 o'clock
    for (int k = 0; k < 4; k++) {
        GridImageView& tile = *day->Tiles()[k];
        EXPECT_EQ(tile.StyleLabel().Text(), marks[k]) << k;
        EXPECT_FALSE(tile.PlayMark().Hidden());
        ASSERT_TRUE(tile.Picture()) << k;
    }
    // The thumbnail is the clip's first picture as ffmpeg decodes it.
    const Image& pic = *day->Tiles()[0]->Picture();
    // The width and the reference's length are fatal checks because the loop below indexes both
    // buffers on the strength of them.
    ASSERT_EQ(pic.Width(), 64);
    ASSERT_EQ(TheMedia().clipFirstFrame.size(), size_t{64 * 48 * 4});
    // Keeps the largest difference over red, green and blue; alpha is left out. The reference has
    // no padding between rows, so pixel (2, 1) starts at (1 * 64 + 2) * 4 = 264. Its bytes are
    // chars, which may be signed, hence the cast before subtracting.
    int worst = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            for (int c = 0; c < 3; c++)
                worst = std::max(
                    worst, std::abs(pic.Row(y)[x * 4 + c] -
                                    static_cast<uint8_t>(TheMedia().clipFirstFrame[(y * 64 + x) * 4 + c])));
    // Not an exact match, because converting YUV to RGB may round differently in two decoders. A
    // wrong frame or swapped colour channels would be far beyond 12 out of 255.
    EXPECT_LE(worst, 12);
    auto broken = Row(t, 1, 0);
    ASSERT_TRUE(broken);
    // A clip without a thumbnail keeps its tile and shows a placeholder picture by name instead of
    // decoded pixels.
    EXPECT_FALSE(broken->Tiles()[0]->Picture());
    EXPECT_EQ(broken->Tiles()[0]->Image(), "album_list_noimg_en.png");
    EXPECT_EQ(broken->Tiles()[0]->StyleLabel().TextColor(), Color::RGB(255, 255, 0));
}

// A tile shows its file's path as LoadingPath while the read is under way and clears it when the
// read has ended, well or badly. Running the clock lets the result come in; the picture is then
// either there or known to be missing.
TEST_F(AlbumTest, PictureTilesReadTheirFileOffTheMainLoop) {
    Picture("2016-03-08 10_00_00.jpg");
    // The newer of the two, so it is tile 0. It takes a place in the grid because lists go by name
    // and never open the file.
    Put("CaptureImage/2016-03-08 11_00_00.jpg", "not a picture");
    Open();
    auto row = Row(Photos(), 0, 0);
    ASSERT_TRUE(row);
    ASSERT_TRUE(
        Clock().RunUntil([&] { return row->Tiles()[1]->LoadingPath().empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(row->Tiles()[1]->Picture());  // 10 o'clock, the older one
    EXPECT_EQ(row->Tiles()[1]->Picture()->Width(), 64);
    ASSERT_TRUE(
        Clock().RunUntil([&] { return row->Tiles()[0]->LoadingPath().empty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(row->Tiles()[0]->Picture());  // unreadable: no picture
    EXPECT_FALSE(row->Tiles()[0]->Hidden());
}

// ---- pages and guide ----

TEST_F(AlbumTest, SegmentsChooseThePageAndEndTheSelectionMode) {
    Picture("2016-03-08 10_00_00.jpg");
    Open();
    EXPECT_EQ(Probe().Pages().ContentOffset().x, 0);
    album_->btnEditClicked();
    album_->btnSelectClicked();
    // The selection holds indexes into the flat list, written as strings, and not file names.
    EXPECT_EQ(Probe().ChosenPictures(), Strings{"0"});
    EXPECT_FALSE(Probe().PictureBar().Hidden());
    EXPECT_EQ(album_->GetView()->Frame().height, PandVViewController::EditHeight());
    ChooseSegment(2);
    EXPECT_EQ(Probe().Pages().ContentOffset().x, 2 * kScreenWidth);
    // Each segment is a third of the screen wide, so the middle of the last one is at 2/3 + 1/6 =
    // 5/6.
    EXPECT_EQ(Probe().PageMarker().Center().x, 5 * kScreenWidth / 6);
    EXPECT_FALSE(Probe().Editing());
    EXPECT_TRUE(Probe().ChosenPictures().empty());
    EXPECT_EQ(Probe().PictureChoice(), 0);
    EXPECT_TRUE(Probe().PictureBar().Hidden());
    EXPECT_EQ(album_->GetView()->Frame().height, PandVViewController::NormalHeight());
    // The main screen's updatedata keeps the page of the chosen segment.
    screen_kit::Find<PageView>(*album_, Probe().Pages())->SetContentOffset({0, 0});
    album_->updatedata();
    EXPECT_EQ(Probe().Pages().ContentOffset().x, 2 * kScreenWidth);
}

// The extra row lifts the bar from 44 to 100 points above the bottom, and the table gets a bottom
// inset of 60 so its last row can still be scrolled clear. Both must return to their folded values
// together, whether by the same button or by cancelling.
TEST_F(AlbumTest, MoreUnfoldsTheVideoBarAndCancelEndsTheMode) {
    Clip("2016-03-08 10_00_00.mp4");
    Open();
    WaitForThumbnails();
    ChooseSegment(1);
    album_->btnEditClicked();
    const View& bar = Probe().VideoBar();
    EXPECT_FALSE(bar.Hidden());
    EXPECT_TRUE(Probe().PictureBar().Hidden());
    const double folded = bar.Frame().y;
    EXPECT_EQ(folded, kScreenHeight - 44);
    album_->btneditorClicked();
    EXPECT_EQ(bar.Frame().y, kScreenHeight - 100);
    EXPECT_EQ(Probe().VideoTableBottomInset(), 60);
    album_->btneditorClicked();
    EXPECT_EQ(bar.Frame().y, folded);
    EXPECT_EQ(Probe().VideoTableBottomInset(), 0);
    // Cancel is tried with the bar unfolded and a clip chosen, so that it has everything to undo
    // at once.
    album_->btneditorClicked();
    album_->btnSelectClicked();
    album_->btnCancelClicked();
    EXPECT_FALSE(Probe().Editing());
    EXPECT_TRUE(bar.Hidden());
    EXPECT_EQ(bar.Frame().y, folded);
    EXPECT_EQ(Probe().VideoTableBottomInset(), 0);
    EXPECT_TRUE(Probe().ChosenVideos().empty());
    EXPECT_EQ(album_->GetView()->Frame().height, PandVViewController::NormalHeight());
    // Entering again shows nothing chosen.
    album_->btnEditClicked();
    album_->btnDeleteClicked();
    EXPECT_EQ(ProgressHud::Shared().Status(), "Pick the video!");
}

TEST_F(AlbumTest, TheGuideOpensFromTheAlbumAndClosesOnATapOfAnyPage) {
    Open();
    EXPECT_FALSE(Probe().GuideButton().Hidden());
    EXPECT_TRUE(Probe().GuideReadButton().Hidden());
    screen_kit::Find(*album_, Probe().GuideButton())->Tap({1, 1});
    // Lets the presentation's animation finish before the presented screen is looked at.
    Clock().Advance(1000);
    auto* guide = dynamic_cast<PandScrollerVC*>(album_->PresentedViewController());
    ASSERT_TRUE(guide);
    // Opening the guide records that it has been seen, as the string "no", and swaps the button
    // for the one that marks it as read.
    EXPECT_EQ(UserDefaults::Standard().StringForKey("ifread3"), "no");
    EXPECT_TRUE(Probe().GuideButton().Hidden());
    EXPECT_FALSE(Probe().GuideReadButton().Hidden());
    EXPECT_EQ(GuideProbe(*guide).LastPage().Image(), "PandScrollerVC5.jpg");
    auto* pages = screen_kit::Find<PageView>(*guide, GuideProbe(*guide).Pages());
    ASSERT_TRUE(pages);
    // Pages count from 0, so asking for page 10 must end on page 4.
    pages->SetContentOffset({10 * kScreenWidth, 0});  // paging stops at the fifth page
    EXPECT_EQ(GuideProbe(*guide).Pages().CurrentPage(), 4);
    pages->Tap({5, 5});
    Clock().Advance(1000);
    EXPECT_FALSE(album_->PresentedViewController());
}

// ---- selection and deletion ----

TEST_F(AlbumTest, SelectAllTogglesAndChosenItemsShowTheirMarks) {
    for (int i = 0; i < 3; i++) Picture("2016-03-08 10_00_0" + std::to_string(i) + ".jpg");
    Open();
    album_->btnEditClicked();
    album_->btnSelectClicked();
    EXPECT_EQ(Probe().ChosenPictures(), (Strings{"0", "1", "2"}));
    EXPECT_EQ(Probe().PictureChoice(), 1);
    album_->btnSelectClicked();  // twice: nothing
    EXPECT_TRUE(Probe().ChosenPictures().empty());
    EXPECT_EQ(Probe().PictureChoice(), 0);
    // One by one up to all (state 2), then Select_All empties.
    auto row = Row(Photos(), 0, 0);
    for (int k = 0; k < 3; k++) row->Tiles()[k]->Tap({1, 1});
    EXPECT_EQ(Probe().PictureChoice(), 2);
    // Fetched again after each change, so that the check sees the row as the table shows it now
    // and not a cell from before.
    row = Row(Photos(), 0, 0);
    EXPECT_EQ(row->Tiles()[1]->SelectMark().Image(), "uploading_selected.png");
    // Un-ticking changes the mark's picture but does not hide it: in the selection mode an
    // unchosen tile shows an empty tick. Marks are hidden only once the mode is left.
    row->Tiles()[1]->Tap({1, 1});  // un-tick
    row = Row(Photos(), 0, 0);
    EXPECT_EQ(row->Tiles()[1]->SelectMark().Image(), "chooseAll.png");
    EXPECT_FALSE(row->Tiles()[1]->SelectMark().Hidden());
    EXPECT_EQ(Probe().ChosenPictures(), (Strings{"0", "2"}));
    album_->btnEditClicked();  // leaving the mode forgets the selection
    EXPECT_TRUE(Probe().ChosenPictures().empty());
    EXPECT_TRUE(Row(Photos(), 0, 0)->Tiles()[0]->SelectMark().Hidden());
}

TEST_F(AlbumTest, DeletingWithNothingChosenShowsTheToastAndAsksNothing) {
    Open();
    struct {
        int page;
        const char* toast;
    } cases[] = {{0, "Pick the photo!"}, {1, "Pick the video!"}, {2, "Pick the video!"}};
    for (auto& c : cases) {
        ChooseSegment(c.page);
        // The edit button toggles. It turns the mode on in each pass because changing the segment
        // has just ended it.
        album_->btnEditClicked();
        album_->btnDeleteClicked();
        EXPECT_FALSE(TopAlert());
        EXPECT_EQ(ProgressHud::Shared().Status(), c.toast);
        EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
        Clock().Advance(1000);
        EXPECT_FALSE(ProgressHud::Shared().IsVisible());
    }
}

TEST_F(AlbumTest, DeletionRemovesOnlyTheChosenFilesOfEachKind) {
    for (int i = 0; i < 5; i++) Picture("2016-03-08 10_00_0" + std::to_string(i) + ".jpg");
    Picture("2sub/2016-03-08 10_00_09.jpg");  // listed from a subfolder, never deleted through the album
    Clip("2016-03-08 11_00_00 0*.mp4");
    Clip("2016-03-07 11_00_00.mp4");
    // The sizes are there for the detail texts. Deletion does not ask whether a video is playable,
    // so the files below 2048 bytes can be removed too.
    Sized("OriginalVideo/2016-03-08 12_00_00.mp4", 2048);
    Sized("OriginalVideo/2016-03-08 12_00_01.mp4", 1536);
    Sized("OriginalVideo/1-abc.mp4", 1023);  // 9 characters: a row, but in no day
    Sized("OriginalVideo/2016-03-08 12_00_02.mp4", 2047);
    Open();
    WaitForThumbnails();

    // Pictures: all, un-tick the newest, delete.
    album_->btnEditClicked();
    album_->btnSelectClicked();
    // Tile 0 is the newest, 10_00_04, so the selection becomes indexes 1 to 4 and exactly that one
    // file must survive. A mix-up between list order and file order would spare a different one.
    Row(Photos(), 0, 0)->Tiles()[0]->Tap({1, 1});
    album_->btnDeleteClicked();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), PandVViewController::kDeletePhotosTag);
    EXPECT_EQ(TopAlert()->Message(), "delete ready");
    PressOk();
    EXPECT_TRUE(Exists("CaptureImage/2016-03-08 10_00_04.jpg"));
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(Exists("CaptureImage/2016-03-08 10_00_0" + std::to_string(i) + ".jpg"));
    EXPECT_TRUE(Exists("CaptureImage/2sub/2016-03-08 10_00_09.jpg"));
    EXPECT_EQ(Probe().PictureNames(), Strings{"2016-03-08 10_00_04.jpg"});
    EXPECT_TRUE(Probe().Editing());  // the mode stays on with its bar
    EXPECT_FALSE(Probe().PictureBar().Hidden());
    EXPECT_TRUE(Probe().ChosenPictures().empty());

    // Recorded videos: the older day's tile.
    ChooseSegment(1);
    album_->btnEditClicked();
    Row(Videos(), 1, 0)->Tiles()[0]->Tap({1, 1});
    // The newer day holds one clip, so the only tile of section 1 is index 1 in the flat list.
    EXPECT_EQ(Probe().ChosenVideos(), Strings{"1"});
    album_->btnDeleteClicked();
    EXPECT_EQ(TopAlert()->Tag(), PandVViewController::kDeleteVideosTag);
    EXPECT_EQ(TopAlert()->Title(), "warm prompt");
    TopAlert()->PressButton(0);  // Cancel: nothing goes
    Clock().RunUntilIdle();
    EXPECT_TRUE(Exists("RecordMp4/2016-03-07 11_00_00.mp4"));
    // Cancelling has kept both the selection and the mode, so the same clip can be deleted without
    // choosing it again.
    album_->btnDeleteClicked();
    PressOk();
    EXPECT_FALSE(Exists("RecordMp4/2016-03-07 11_00_00.mp4"));
    EXPECT_TRUE(Exists("RecordMp4/2016-03-08 11_00_00 0*.mp4"));
    EXPECT_EQ(Probe().VideoNames(), Strings{"2016-03-08 11_00_00 0*.mp4"});

    // Original videos: rows follow the names; the short name is row 0.
    ChooseSegment(2);
    album_->btnEditClicked();
    // This list is plain rows in ascending order of name, unlike the newest-first grids: 1-abc,
    // then 12_00_00, 12_00_01 and 12_00_02. Row 3 is therefore the newest video, and un-choosing
    // it is what saves it.
    TableView& t = Originals();
    EXPECT_EQ(Probe().OriginalNames()[0], "1-abc.mp4");
    auto detail = [&](int r) {
        return std::static_pointer_cast<OriginalVideoTableViewCell>(t.CellForRow({0, r}))->Detail().Text();
    };
    EXPECT_EQ(detail(0), "1-abc.mp4  1KB");
    EXPECT_EQ(detail(2), "2016-03-08  12:00:01  1.50KB");
    album_->btnSelectClicked();
    t.SelectRow({0, 3});  // un-choose row 3
    EXPECT_EQ(Probe().ChosenOriginals(), (Strings{"0", "1", "2"}));
    album_->btnDeleteClicked();
    EXPECT_EQ(TopAlert()->Tag(), PandVViewController::kDeleteOriginalsTag);
    PressOk();
    EXPECT_FALSE(Exists("OriginalVideo/1-abc.mp4"));
    EXPECT_FALSE(Exists("OriginalVideo/2016-03-08 12_00_00.mp4"));
    EXPECT_FALSE(Exists("OriginalVideo/2016-03-08 12_00_01.mp4"));
    EXPECT_TRUE(Exists("OriginalVideo/2016-03-08 12_00_02.mp4"));
    EXPECT_EQ(Probe().OriginalNames(), Strings{"2016-03-08 12_00_02.mp4"});
    // The table must have been reloaded as well, not only the list behind it.
    EXPECT_EQ(t.NumberOfRows(0), 1);
}

TEST_F(AlbumTest, MergeOpensTheSynthesisOnTwoOrThreePlayableVideosInTheOrderOfChoosing) {
    Clip("2016-03-08 11_00_00.mp4");
    Clip("2016-03-08 12_00_00.mp4");
    Sized("RecordMp4/2016-03-07 09_00_00.mp4", 2047);  // too short to play
    Open();
    WaitForThumbnails();
    ChooseSegment(1);
    album_->btnEditClicked();
    // Looks the row up on every call, so each tap lands on the cell the table holds at that
    // moment.
    auto tile = [&](int section, int index) { return Row(Videos(), section, 0)->Tiles()[index]; };
    const std::string record = docs_ + "/RecordMp4/";

    // One video: the alert, nothing opens.
    tile(0, 1)->Tap({1, 1});
    // Index 1 of the newer day is the 11:00 clip. It stays chosen through both refusals, which is
    // why it comes first in the merge further down.
    album_->btnBGbutClicked();
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Tag(), PandVViewController::kTooFewClipsTag);
    EXPECT_EQ(TopAlert()->Message(), "Synthetic video number may not be less than two, please choose again.");
    TopAlert()->PressButton(0);
    Clock().RunUntilIdle();
    // With the unplayable one: the toast, nothing opens.
    tile(1, 0)->Tap({1, 1});
    album_->btnBGbutClicked();
    EXPECT_EQ(ProgressHud::Shared().Status(), "can‘t_play");
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    EXPECT_FALSE(album_->PresentedViewController());
    Clock().Advance(1500);
    // Two playable ones: the day's second tile (11:00, chosen first) and its
    // first (12:00).
    tile(1, 0)->Tap({1, 1});
    tile(0, 0)->Tap({1, 1});
    album_->btnBGbutClicked();
    auto* synthesis = dynamic_cast<ZJVideoSynVC*>(album_->PresentedViewController());
    ASSERT_TRUE(synthesis);
    const VideoSynProbe syn(*synthesis);
    EXPECT_EQ(syn.Clips(), (Strings{record + "2016-03-08 11_00_00.mp4", record + "2016-03-08 12_00_00.mp4"}));
    // A search for the folder limited to position 0, which succeeds only if the path begins with
    // it. The name is not compared as a whole because it is made from the time of the merge; its
    // length and its ending are fixed.
    EXPECT_EQ(syn.Output().rfind(record, 0), 0u);
    EXPECT_EQ(syn.Output().size(), record.size() + std::string("2016-03-08 12_00_00 1hc.mp4").size());
    EXPECT_EQ(syn.Output().substr(syn.Output().size() - 8), " 1hc.mp4");
    // Once it has written the file, the album leaves the selection mode.
    ASSERT_TRUE(syn.Completion());
    // Opening the synthesis screen does not end the mode, so a merge that is given up leaves the
    // selection there. Only the completion ends it.
    EXPECT_TRUE(Probe().Editing());
    syn.Completion()(1);
    EXPECT_FALSE(Probe().Editing());
}

TEST_F(AlbumTest, ARebuildKeepsThePendingSelectionOnTheChosenItems) {
    Picture("2016-03-08 10_00_00.jpg");
    Picture("2016-03-08 10_00_01.jpg");
    Open();
    album_->btnEditClicked();
    Row(Photos(), 0, 0)->Tiles()[1]->Tap({1, 1});  // the older one, index 1
    // The new picture goes to index 0 and pushes the others down by one, so the chosen one moves
    // from 1 to 2. Had the selection kept the bare index, the deletion would take 10_00_01, which
    // nobody chose.
    Picture("2016-03-08 10_00_02.jpg");            // a newer picture arrives: indexes move
    album_->dowloadphoto();
    EXPECT_EQ(Probe().ChosenPictures(), Strings{"2"});
    album_->btnDeleteClicked();
    PressOk();
    EXPECT_FALSE(Exists("CaptureImage/2016-03-08 10_00_00.jpg"));
    EXPECT_TRUE(Exists("CaptureImage/2016-03-08 10_00_01.jpg"));
    EXPECT_TRUE(Exists("CaptureImage/2016-03-08 10_00_02.jpg"));
}

}  // namespace

// ---- viewing, sharing and sending chosen items on ----

#include "app/media/AlbumEntries.h"
#include "app/media/VideoEditVC.h"
#include "app/shell/common/GUI.h"
#include "platform/MoviePlayer.h"
#include "platform/Network.h"

namespace {

// What the album asked of the synthesis screen. The completion is kept apart, in synthesisDone.
struct SynthesisAsked {
    Strings clips;
    std::string output;
};

// Replaces the screens the album opens by name with recorders that note what they were handed and
// return an empty screen for the album to present. The video editor and the movie player are not
// replaced, so their tests look at the real ones.
class AlbumEntryTest : public AlbumTest {
protected:
    // The base class must run first: it installs the real media screens, and the recorders then
    // take the place of those with the same name.
    void SetUp() override {
        AlbumTest::SetUp();
        using namespace album_entries;
        ScreenMaker::Install("UpLoadingVC", [this](const ScreenMaker::Opening& o) {
            videoUploads.push_back(VideoUploadOf(o));
            return std::make_shared<ViewController>();
        });
        ScreenMaker::Install("PhotoUPLoadVC", [this](const ScreenMaker::Opening& o) {
            photoUploads.push_back(o.paths);
            return std::make_shared<ViewController>();
        });
        ScreenMaker::Install("ZJVideoSynVC", [this](const ScreenMaker::Opening& o) {
            Synthesis in = SynthesisOf(o);
            synthesis.push_back({in.clips, in.output});
            // Copies the completion and the output path out of the opening, which is only lent for
            // this call. A test calls it later to play the moment when the merged file is
            // finished.
            synthesisDone = [done = o.done, out = in.output] { done(out); };
            return std::make_shared<ViewController>();
        });
        ScreenMaker::Install("ZVShareTool", [this](const ScreenMaker::Opening& o) {
            shares.push_back(o.reading.AsDict());
            shareSenders.push_back(o.anchor);
            return std::make_shared<ViewController>();
        });
        ScreenMaker::Install("MZImgShowVC", [this](const ScreenMaker::Opening& o) {
            viewer.push_back({std::to_string(o.index)});
            viewerPaths = o.paths;
            return std::make_shared<ViewController>();
        });
        // A home network and login type 0 are the state in which nothing is refused, so a test
        // sets only what it wants to go wrong.
        OnWifi("home");
        LoginShowControl::getInstance().setLoginType(0);
    }
    // The recorders capture this fixture and must be taken out before it is destroyed. The
    // synthesis one is removed by the base class, which comes last because the alerts and the
    // album still need what it takes down.
    void TearDown() override {
        using namespace album_entries;
        for (const char* name : {"UpLoadingVC", "PhotoUPLoadVC", "ZVShareTool", "MZImgShowVC"})
            ScreenMaker::Install(name, nullptr);
        ProgressHud::Shared().Dismiss();
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        AlbumTest::TearDown();
    }
    // Changes the network name and writes the other facts back as they were, so a case differs
    // from the last in that one point.
    static void OnWifi(const std::string& ssid) {
        NetFacts f = NetworkFacts::Current().Get();
        f.ssid = ssid;
        NetworkFacts::Current().Reset(f);
    }
    // Chooses the tiles of |indexes| (one day, four tiles a row) in order.
    void Choose(int page, const std::vector<int>& indexes) {
        // Changing the segment drops any earlier selection, so each call starts from nothing
        // chosen. The order of the indexes matters, because the album hands items on in the order
        // they were tapped. Index 4, for example, is row 1, tile 0.
        ChooseSegment(page);
        if (!Probe().Editing()) album_->btnEditClicked();
        TableView& t = page == PandVViewController::kPhotoPage ? Photos() : Videos();
        for (int i : indexes) Row(t, 0, i / 4)->Tiles()[static_cast<size_t>(i % 4)]->Tap({1, 1});
    }
    // The refusal the progress indicator shows ("" when none).
    static std::string Refusal() {
        // A progress indicator of another kind, or one that has already gone, does not count as a
        // refusal.
        const ProgressHud& h = ProgressHud::Shared();
        return h.IsVisible() && h.GetKind() == HudKind::Error ? h.Status() : "";
    }
    // The two real screens are recognised by type. Any other answer, such as a recorder's empty
    // screen, is just "screen".
    std::string Presented() const {
        ViewController* p = album_->PresentedViewController();
        if (!p) return "";
        if (dynamic_cast<VideoEditVC*>(p)) return "editor";
        if (dynamic_cast<MoviePlayerViewController*>(p)) return "player";
        return "screen";
    }
    // Clears what one case leaves on the screen, so that an alert or toast cannot be taken for the
    // answer to the next case. The time at the end lets dismissals finish.
    void Reset() {
        ProgressHud::Shared().Dismiss();
        while (auto a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (album_->PresentedViewController()) album_->DismissViewController(false);
        Clock().Advance(2000);
    }

    std::vector<album_entries::VideoUpload> videoUploads;
    std::vector<Strings> photoUploads;
    std::vector<SynthesisAsked> synthesis;
    // Belongs to the synthesis opened last; each new opening replaces it.
    std::function<void()> synthesisDone;
    std::vector<PValue::Dict> shares;
    std::vector<View*> shareSenders;
    std::vector<Strings> viewer;
    Strings viewerPaths;
};

TEST_F(AlbumEntryTest, TheTwoUploadsCheckHotspotLoginAndChoiceInTheirOrder) {
    Clip("2016-03-08 10_00_00.mp4");
    Clip("2016-03-08 10_00_01.mp4");
    Picture("2016-03-08 09_00_00.jpg");
    Picture("2016-03-08 09_00_01.jpg");
    Open();
    WaitForThumbnails();
    struct Case {
        const char* name;
        const char* ssid;
        int login;
        int page;
        std::vector<int> chosen;
        const char* refusal;  // "" when the upload screen opens
    };
    const int V = PandVViewController::kVideoPage, P = PandVViewController::kPhotoPage;
    // The two uploads check in a different order after the hotspot. Two videos chosen without a
    // login give the message about choosing, so there the choice comes before the login. Pictures
    // with the wrong login and none chosen ask for the login first.
    const std::vector<Case> cases = {
        {"video on a camera hotspot, none chosen",
         "IPC_cam01",
         0,
         V,
         {},
         "The_current_mode_does_not_support_this_feature"},
        {"video, two chosen", "home", 0, V, {0, 1}, "select_single_video"},
        {"video, two chosen, not logged in", "home", 2, V, {0, 1}, "select_single_video"},
        {"video, local-list login", "home", 2, V, {1}, "login_to_use_this_feature"},
        {"video", "home", 0, V, {1}, ""},
        {"pictures on a socket hotspot",
         "socket_01",
         0,
         P,
         {0},
         "The_current_mode_does_not_support_this_feature"},
        {"pictures, hotspot login, none chosen", "home", 1, P, {}, "login_to_use_this_feature"},
        {"pictures, none chosen", "home", 0, P, {}, "Pick the photo!"},
        {"pictures in the order chosen", "home", 0, P, {1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnWifi(c.ssid);
        LoginShowControl::getInstance().setLoginType(c.login);
        album_->btnCancelClicked();
        if (Probe().Editing()) album_->btnEditClicked();
        Choose(c.page, c.chosen);
        // Both recorders are counted together, so a case also fails if the album opens the other
        // kind of upload.
        const size_t before = videoUploads.size() + photoUploads.size();
        if (c.page == V)
            album_->cellButtonAction();
        else
            album_->btnUploadingClicked();
        // The expected text goes through the same lookup as the album's, so the test does not
        // depend on the language in use.
        EXPECT_EQ(Refusal(), c.refusal[0] ? GUI::GUI_TS(c.refusal) : "");
        EXPECT_EQ(videoUploads.size() + photoUploads.size(), before + (c.refusal[0] ? 0 : 1));
        EXPECT_EQ(Presented(), c.refusal[0] ? "" : "screen");
        Reset();
    }
    // The video's inputs: its name, extension, time text, thumbnail file and file.
    ASSERT_EQ(videoUploads.size(), 1u);
    const album_entries::VideoUpload& v = videoUploads[0];
    EXPECT_EQ(v.name, "2016-03-08 10_00_00.mp4");  // index 1: the older clip
    EXPECT_EQ(v.ges, "mp4");
    // The name with its three extension letters cut off but the dot kept, and underscores turned
    // into colons. The thumbnail's file name keeps that dot too, hence the two dots before "jpg"
    // below. The thumbnail lies in the documents folder itself, outside the album's lists.
    EXPECT_EQ(v.time, "2016-03-08 10:00:00.");
    EXPECT_EQ(v.videoFile, docs_ + "/RecordMp4/2016-03-08 10_00_00.mp4");
    EXPECT_EQ(v.fileImage, docs_ + "/2016-03-08 10_00_00..jpg");
    ASSERT_TRUE(v.image);
    // Reads the thumbnail back from disk, to show that the path handed over leads to a finished
    // JPEG as wide as the picture passed along with it.
    auto written = DecodeJpeg(support::ReadFile(v.fileImage));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Width(), v.image->Width());
    ASSERT_EQ(photoUploads.size(), 1u);
    EXPECT_EQ(photoUploads[0], (Strings{docs_ + "/CaptureImage/2016-03-08 09_00_00.jpg",
                                        docs_ + "/CaptureImage/2016-03-08 09_00_01.jpg"}));
}

TEST_F(AlbumEntryTest, MergeTakesTwoOrThreePlayableClipsInTheOrderChosenAndMontageOne) {
    for (int s = 0; s < 4; s++) Clip("2016-03-08 10_00_0" + std::to_string(s) + ".mp4");
    // Half of the 2048 bytes a playable video needs, and named as the newest so that it takes
    // index 0. For the real clips the index and the second in the name then add up to 4: index 1
    // is 10_00_03 and index 4 is 10_00_00.
    Sized("RecordMp4/2016-03-08 10_00_09.mp4", 1024);
    Open();
    const std::string folder = docs_ + "/RecordMp4/";
    // Indexes: 0 is the 1 KB clip (newest), then 10_00_03 ... 10_00_00.
    struct Case {
        const char* name;
        std::vector<int> chosen;
        bool alert;
        const char* refusal;
        Strings clips;
    };
    // Four clips get the same alert as one, although its text speaks only of too few. The number
    // is checked by an alert, the size by a toast. {4, 2} gives 10_00_00 before 10_00_02, so the
    // order is that of the taps and not of the list.
    const std::vector<Case> cases = {
        {"one", {1}, true, "", {}},
        {"four", {1, 2, 3, 4}, true, "", {}},
        {"a 1 KB clip among two", {2, 0}, false, "can‘t_play", {}},
        {"two in the order chosen",
         {4, 2},
         false,
         "",
         {folder + "2016-03-08 10_00_00.mp4", folder + "2016-03-08 10_00_02.mp4"}},
        {"three",
         {1, 3, 2},
         false,
         "",
         {folder + "2016-03-08 10_00_03.mp4", folder + "2016-03-08 10_00_01.mp4",
          folder + "2016-03-08 10_00_02.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        album_->btnCancelClicked();
        Choose(PandVViewController::kVideoPage, c.chosen);
        const size_t before = synthesis.size();
        album_->btnBGbutClicked();
        auto alert = TopAlert();
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->Tag(), 101);
            EXPECT_EQ(alert->Message(),
                      GUI::GUI_TS("Synthetic video number may not be less than two, please choose again."));
        }
        EXPECT_EQ(Refusal(), c.refusal[0] ? GUI::GUI_TS(c.refusal) : "");
        // Fatal, because the lines below read the last recorded request, which would otherwise be
        // an earlier case's or not there at all.
        ASSERT_EQ(synthesis.size(), before + (c.clips.empty() ? 0 : 1));
        if (!c.clips.empty()) {
            EXPECT_EQ(synthesis.back().clips, c.clips);
            const std::string& out = synthesis.back().output;
            EXPECT_EQ(out.rfind(folder, 0), 0u) << out;
            // The folder, 19 characters of date and time such as "2016-03-08 14_02_05", and the 8
            // of " 1hc.mp4". That ending is what later gives the file its mark as a merged clip.
            EXPECT_EQ(out.size(), folder.size() + 19 + 8) << out;
            EXPECT_EQ(out.substr(out.size() - 8), " 1hc.mp4");
        }
        Reset();
    }
    // The synthesis's completion ends the selection mode.
    ASSERT_TRUE(synthesisDone);
    EXPECT_TRUE(Probe().Editing());
    synthesisDone();
    EXPECT_FALSE(Probe().Editing());

    // Montage: exactly one playable clip, not on a hotspot.
    struct Trim {
        const char* name;
        const char* ssid;
        std::vector<int> chosen;
        const char* refusal;
    };
    // Cutting takes a single clip, so two are already too many. Index 3 in the last case is
    // 10_00_01.
    const std::vector<Trim> trims = {
        {"two", "home", {1, 2}, "video_to_shear"},
        {"on a hotspot", "IPC_cam01", {1}, "The_current_mode_does_not_support_this_feature"},
        {"1 KB", "home", {0}, "can‘t_play"},
        {"one", "home", {3}, ""},
    };
    for (const Trim& t : trims) {
        SCOPED_TRACE(t.name);
        OnWifi(t.ssid);
        album_->btnCancelClicked();
        Choose(PandVViewController::kVideoPage, t.chosen);
        album_->cellCutButtonAction();
        EXPECT_EQ(Refusal(), t.refusal[0] ? GUI::GUI_TS(t.refusal) : "");
        EXPECT_EQ(Presented(), t.refusal[0] ? "" : "editor");
        if (!t.refusal[0]) {
            auto* editor = dynamic_cast<VideoEditVC*>(album_->PresentedViewController());
            EXPECT_EQ(VideoEditProbe(*editor).Path(), folder + "2016-03-08 10_00_01.mp4");
            // The album also keeps a note of the file it passed to the editor, and it must be the
            // same path.
            EXPECT_EQ(Probe().HandedOn(), Strings{VideoEditProbe(*editor).Path()});
        }
        Reset();
    }
}

TEST_F(AlbumEntryTest, TapsOpenOrPlayAndLongPressesShareOutsideTheSelectionMode) {
    Picture("2016-03-08 09_00_00.jpg");
    Picture("2016-03-08 09_00_01.jpg");
    Clip("2016-03-08 10_00_00.mp4");
    Sized("RecordMp4/2016-03-08 10_00_09.mp4", 1024);
    Sized("OriginalVideo/2016-03-08 12_00_00.mp4", 4096);
    Open();
    // A picture opens in the viewer at its index.
    album_->showImageAtSection(0, 0, 1);
    EXPECT_EQ(viewer, (std::vector<Strings>{{"1"}}));
    EXPECT_EQ(viewerPaths.size(), 2u);
    EXPECT_EQ(Presented(), "screen");
    Reset();
    // A long press shares the picture's bytes.
    album_->shareImageAtSection(0, 0, 0, *Row(Photos(), 0, 0)->Tiles()[0]);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["ZVShareTitleKey"].AsString(), "图片分享");
    EXPECT_EQ(shares[0]["ZVShareContentKey"].AsString(), "让生活多点发现");
    EXPECT_EQ(shares[0]["ZVShareImageKey"].Bytes(), TheMedia().jpeg);
    EXPECT_EQ(shareSenders[0], nullptr);
    EXPECT_EQ(Presented(), "screen");
    Reset();

    ChooseSegment(PandVViewController::kVideoPage);
    // The record of played files may already hold entries from before this test, so the check is
    // for one more than now.
    const size_t played = MoviePlayerViewController::Record().size();
    // The 1 KB clip (index 0) neither plays nor is shared.
    album_->showImageAtSection(0, 0, 0);
    EXPECT_EQ(Refusal(), GUI::GUI_TS("can‘t_play"));
    EXPECT_EQ(Presented(), "");
    album_->shareImageAtSection(0, 0, 0, *Row(Videos(), 0, 0)->Tiles()[0]);
    // Still the one share from the picture: the clip that is too small is refused here as well.
    EXPECT_EQ(shares.size(), 1u);
    Reset();
    // The playable clip plays from its file, and shares its bytes.
    album_->showImageAtSection(0, 0, 1);
    ASSERT_EQ(Presented(), "player");
    auto* player = dynamic_cast<MoviePlayerViewController*>(album_->PresentedViewController());
    EXPECT_EQ(player->movieSourceType, MoviePlayerViewController::kSourceFile);
    EXPECT_EQ(player->repeatMode, 2);
    EXPECT_TRUE(player->MoviePlayer()->IsPlaying());
    ASSERT_EQ(MoviePlayerViewController::Record().size(), played + 1);
    EXPECT_EQ(MoviePlayerViewController::Record().back(), docs_ + "/RecordMp4/2016-03-08 10_00_00.mp4");
    Reset();
    album_->shareImageAtSection(0, 0, 1, *Row(Videos(), 0, 0)->Tiles()[1]);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[1]["ZVShareTitleKey"].AsString(), "2016-03-08 10:00:00.mp4");
    // The clip goes by its path: the share tool measures it before reading it.
    EXPECT_EQ(shares[1]["ZVShareVideoKey"].AsString(), docs_ + "/RecordMp4/2016-03-08 10_00_00.mp4");
    // In the selection mode a long press does nothing.
    album_->btnEditClicked();
    album_->shareImageAtSection(0, 0, 1, *Row(Videos(), 0, 0)->Tiles()[1]);
    EXPECT_EQ(shares.size(), 2u);
    album_->btnEditClicked();
    // An original video only says it is not supported.
    ChooseSegment(PandVViewController::kOriginalPage);
    // Outside the selection mode a row of this list only raises an alert; inside it the same tap
    // would choose the row. The size of 4096 bytes rules out that the video is refused for being
    // too small.
    Originals().SelectRow({0, 0});
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Not_support"));
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("Tips"));
}

}  // namespace
