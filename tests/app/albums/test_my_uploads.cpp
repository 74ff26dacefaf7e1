// My uploads with the real SDK against websrv (which checks every square
// call and keeps the user's videos, albums and photos) and nginx (which
// serves the pictures): the two tabs and their lists, an album's photos by
// month, the photo detail's edit and delete, and the video and album text
// editor. Input goes through the control endpoint.
#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SquareFixture.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/PhotoEditorVC.h"
#include "app/albums/ShareImageViewController.h"
#include "app/albums/UploadCells.h"
#include "app/albums/myUploadViewController.h"
#include "app/albums/myuploadVC.h"
#include "app/media/AlbumListCells.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/ImageWithColor.h"
#include "platform/Image.h"
#include "platform/MoviePlayer.h"
#include "platform/Notifications.h"
#include "sdk/api/KivMsgIds.h"
#include "support/screen_kit.h"

namespace {

using namespace square_test;
using namespace platform;
using Strings = std::vector<std::string>;

// Where the picture cache keeps |url|'s picture: what a view shows once it
// is there (a picture file, drawn by the page as itself).
std::string CacheFile(const std::string& url) {
    // The address is the full one the app asks for, base included, such as
    // Nginx("/album/photos/d1.jpg") for a picture in the list. The relative path kept in the store
    // would not name the same request.
    return Extention::getMZPictureCacheDirectory() + "/" + ImageWithColor::CacheFileName(url);
}

// Fills the whole w by h area with one gray; a level of 90 becomes 90 / 255, about 0.35. The tests
// compare file names and hit counts only, so the pixels merely have to form a picture that
// encodes.
std::string Jpeg(int w, int h, uint8_t level) {
    Image img(w, h, AlphaMode::NoneSkipLast);
    FillShapes(img, {{Rect{0, 0, double(w), double(h)}}}, Color::Gray(level / 255.0));
    return *EncodeJpeg(img, 90);
}

// Noon UTC of a day: the same local day in every zone within 11 hours.
constexpr long long kDec2018 = 1545134400000;  // 2018-12-18 12:00 UTC
// 29 days after kDec2018 and in another month, so photos with the two times call for two headings,
// "2018-12" and "2019-01".
constexpr long long kJan2019 = 1547640000000;  // 2019-01-16 12:00 UTC

// Each test calls Start() first, then fills the store through srv and only then opens a screen,
// because a screen asks for its list as soon as it is shown or told which album to load. The
// static helpers read the photo list through its probe and keep no state.
class MyUploadsTest : public SquareTest {
protected:
    // Returns void because gtest's ASSERT_ macros return from the function they stand in. A
    // failure here therefore ends Start() and not the test that called it.
    void Start() {
        StartSquare(0);
        // The account server object learns the user from the cloud login's
        // device-list request.
        ASSERT_GE(KIV_SysGetDevList(0, kUser, kPassword, 1), 0);
        // An entry in the server's log shows that the login request has arrived. The user must be
        // known before a test opens a screen that lists that user's things.
        ASSERT_TRUE(RunUntil([&] { return !srv->Log().empty(); }));
        clock_->RunUntilIdle();
        SDeploySettings& cfg = DeploySettings();
        // The two bases differ on purpose. The same stored path "/photos/j1.jpg" becomes
        // "/album/photos/j1.jpg" in the list and "/square/photos/j1.jpg" in the detail, so a view
        // that uses the wrong base is noticed.
        cfg.albumPictureServerUrl = Nginx("/album");
        cfg.squarePictureServerUrl = Nginx("/square");
    }
    // An empty title falls back to the file name, which lets a test tell photos apart without
    // naming each one.
    websrv::WebSrv::PhotoInfo Photo(const std::string& name, long long ms, const std::string& title = "") {
        websrv::WebSrv::PhotoInfo p;
        p.imageUrl = "/photos/" + name;
        p.title = title.empty() ? name : title;
        p.description = "about " + name;
        // Stored with an HTML entity, so a screen that shows "Park & Road" proves that it decoded
        // the text.
        p.location = "Park &amp; Road";
        p.updateMs = ms;
        // The three counters have different values, so labels that were mixed up would fail the
        // detail's checks.
        p.reportQuantity = 12345;
        p.praiseQuantity = 2;
        p.reviewQuantity = 3;
        return p;
    }
    // Comes back once the first video list reply has been seen. Tests that count replies or v936
    // requests therefore start from one, not from zero. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    std::shared_ptr<Recorded<myUploadViewController>> OpenUploads() {
        auto vc = std::make_shared<Recorded<myUploadViewController>>();
        Present(vc);
        EXPECT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_SHORT_VIDEO_LIST, 1));
        return vc;
    }
    // Gives null when the list has no such cell or the cell is of another class, so callers check
    // it before they look at a picture.
    static std::shared_ptr<showPhotoCell> PhotoRow(const ShareImageViewController& s, int section, int row) {
        return std::dynamic_pointer_cast<showPhotoCell>(
            AlbumPhotosProbe(s).List().CellForRow({section, row}));
    }
    static int Sections(const ShareImageViewController& s) {
        return AlbumPhotosProbe(s).List().NumberOfSections();
    }
    // The sections' headers as the list asks its data source for them.
    static Strings Months(ShareImageViewController& s) {
        // Finds in the controller's own views the list that the probe points to. If it is not
        // found, the loop is skipped and the result is empty, so a comparison fails instead of a
        // null pointer being used.
        auto* list = screen_kit::Find<TableView>(s, AlbumPhotosProbe(s).List());
        Strings out;
        for (int i = 0; list && i < list->NumberOfSections(); ++i) out.push_back(s.TitleForHeader(*list, i));
        return out;
    }
    // One number for each month, counting rows and not photos: seven photos at three to a row give
    // 3.
    static std::vector<int> Rows(const ShareImageViewController& s) {
        const TableView& list = AlbumPhotosProbe(s).List();
        std::vector<int> out;
        for (int i = 0; i < list.NumberOfSections(); ++i) out.push_back(list.NumberOfRows(i));
        return out;
    }
    // Returns the first part with that name. The "<absent>" mark keeps a part that was not sent
    // apart from one sent empty, which matters where a test expects an empty title or name.
    static std::string Part(const websrv::Entry& e, const std::string& name) {
        for (const auto& p : e.parts)
            if (p.first == name) return p.second;
        return "<absent>";
    }
};

// Two videos share a cover but only one has an address, so one list shows both that a cover is
// fetched once and that an item without an address does nothing when tapped.
TEST_F(MyUploadsTest, VideosShowTheirTextsAndCountersAndATapPlaysTheItemsAddress) {
    Start();
    // Put on the server before the screen opens, since the fetch of the cover can start as soon as
    // the list arrives.
    Put("covers/sea.jpg", Jpeg(32, 18, 90));
    websrv::WebSrv::VideoInfo sea;
    sea.title = "Sea &amp; sky";
    sea.updateTime = "2019-01-02 10:00:00";
    sea.imageUrl = Nginx("/covers/sea.jpg");
    // The space is there for the player check below, which expects it as %20 in the address that
    // is played.
    sea.url = Nginx("/videos/my sea.mp4");
    sea.praiseQuantity = 12345;
    sea.playQuantity = 7;
    sea.reviewQuantity = 0;
    srv->AddVideo(kUser, sea);
    // The copy keeps the same imageUrl, which is what makes a second fetch of the cover possible
    // and the hit count of one meaningful.
    websrv::WebSrv::VideoInfo hills = sea;
    hills.title = "Hills";
    hills.url = "";
    srv->AddVideo(kUser, hills);
    auto vc = OpenUploads();
    const MyUploadsProbe probe(*vc);
    ASSERT_TRUE(RunUntil([&] { return probe.Videos().size() == 2; }));
    EXPECT_TRUE(probe.VideoTab().Selected());
    EXPECT_FALSE(probe.AlbumTab().Selected());
    EXPECT_FALSE(probe.VideoGrid().Hidden());
    EXPECT_TRUE(probe.AlbumList().Hidden());
    std::shared_ptr<SectionHeader> header;
    // The header is picked out by its class among the grid's subviews and stays null if there is
    // none, which the assert then reports.
    for (const auto& v : probe.VideoGrid().Subviews())
        if (auto h = std::dynamic_pointer_cast<SectionHeader>(v)) header = h;
    ASSERT_TRUE(header);
    EXPECT_EQ(header->TextLabel().Text(), GUI::GUI_TS("wonderfulVideo"));
    auto cell = std::dynamic_pointer_cast<VideoCollectionViewCell>(probe.VideoGrid().CellForItem({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(VideoCellProbe(*cell).Name().Text(), "Sea & sky");
    EXPECT_EQ(VideoCellProbe(*cell).Date().Text(), "2019-01-02");
    EXPECT_EQ(VideoCellProbe(*cell).Likes().Text(), "12345");
    EXPECT_EQ(VideoCellProbe(*cell).Visits().Text(), "7");
    EXPECT_EQ(VideoCellProbe(*cell).Comments().Text(), "0");
    // The cover is fetched into the cache (once for both tiles that show
    // it); the list redraws with it when it arrives. Until it is there the
    // tile shows the placeholder. The fetch runs beside the list's answer and
    // may already have ended when the tile is first asked for: the file's
    // absence after the tile was made is what says it was made without it.
    const std::string firstImage = VideoCellProbe(*cell).Cover().Image();
    if (!std::filesystem::exists(CacheFile(sea.imageUrl)))
        EXPECT_EQ(firstImage, "bg3.png");
    else
        EXPECT_TRUE(firstImage == "bg3.png" || firstImage == CacheFile(sea.imageUrl)) << firstImage;
    // The lambda writes to the outer cell, because a redraw may hand out another cell object.
    // After the wait, cell is the one that shows the picture, and the tap below goes to it.
    ASSERT_TRUE(RunUntil([&] {
        cell = std::dynamic_pointer_cast<VideoCollectionViewCell>(probe.VideoGrid().CellForItem({0, 0}));
        return cell && VideoCellProbe(*cell).Cover().Image() == CacheFile(sea.imageUrl);
    }));
    // Polled before the exact comparison, so the test does not rely on the hit being visible at
    // the moment the file appears in the cache.
    ASSERT_TRUE(RunUntil([&] { return NginxHits("/covers/sea.jpg") >= 1; }));
    EXPECT_EQ(NginxHits("/covers/sea.jpg"), 1u);

    // The record belongs to the player class and not to one player, so it may already hold
    // entries. The test compares with the size it found.
    const size_t played = MoviePlayerViewController::Record().size();
    Tap(VideoCellProbe(*cell).Cover());
    clock_->RunUntilIdle();
    ASSERT_EQ(MoviePlayerViewController::Record().size(), played + 1);
    EXPECT_EQ(MoviePlayerViewController::Record().back(), Nginx("/videos/my%20sea.mp4"));
    auto* player = dynamic_cast<MoviePlayerViewController*>(vc->PresentedViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->movieSourceType, MoviePlayerViewController::kSourceFile);
    // The player is closed so that the uploads screen is in front again for the second tap. The
    // raw pointer is not used after this.
    player->DismissViewController(false);
    Settle();
    // An item without an address is not played.
    auto hillsCell =
        std::dynamic_pointer_cast<VideoCollectionViewCell>(probe.VideoGrid().CellForItem({0, 1}));
    ASSERT_TRUE(hillsCell);
    // The tag is the item's position in the grid: {0, 1} gives 1.
    EXPECT_EQ(hillsCell->Tag(), 1);
    Tap(VideoCellProbe(*hillsCell).Cover());
    clock_->RunUntilIdle();
    EXPECT_EQ(MoviePlayerViewController::Record().size(), played + 1);
    ExpectAccepted();
}

// Follows the requests by counting replies: the opening is the first video reply, the return to
// the video tab the second and the repeated press the third, with one album reply for each press
// of the album tab.
TEST_F(MyUploadsTest, EveryTabPressAsksAgainAndEachAnswerFillsItsOwnList) {
    Start();
    srv->AddAlbum(kUser, "Trip &lt;2&gt;", "/covers/trip.jpg", 0);
    // Together with the album above this covers the edges: a time of 0 is still shown as a date
    // while -5 is not, and "ab" is a cover path too short to be fetched.
    srv->AddAlbum(kUser, "No cover", "ab", -5);
    websrv::WebSrv::VideoInfo v;
    v.title = "One";
    srv->AddVideo(kUser, v);
    auto vc = OpenUploads();
    const MyUploadsProbe probe(*vc);
    ASSERT_TRUE(RunUntil([&] { return probe.Videos().size() == 1; }));
    // Album then video, before any answer: both requests go, both lists fill.
    Tap(probe.AlbumTab());
    EXPECT_TRUE(probe.AlbumTab().Selected());
    EXPECT_TRUE(probe.VideoGrid().Hidden());
    EXPECT_FALSE(probe.AlbumList().Hidden());
    Tap(probe.VideoTab());
    ASSERT_TRUE(RunUntil([&] {
        // Two video replies are the one from the opening and the one from this press. Waiting for
        // both kinds lets the answers come in either order.
        return Seen(*vc, EMSG_SYS_GET_USER_PHOTOS_LIST) == 1 && Seen(*vc, EMSG_SYS_GET_SHORT_VIDEO_LIST) == 2;
    }));
    EXPECT_EQ(probe.Albums().size(), 2u);
    EXPECT_TRUE(probe.VideoTab().Selected());
    // The selected tab pressed again asks again and replaces the list.
    srv->AddVideo(kUser, v);
    Tap(probe.VideoTab());
    ASSERT_TRUE(RunUntil([&] { return probe.Videos().size() == 2; }));
    // Opening, coming back from the album tab and pressing the selected tab make three requests.
    EXPECT_EQ(srv->Log("v936").size(), 3u);
    Tap(probe.AlbumTab());
    ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_USER_PHOTOS_LIST, 2));
    auto row = std::dynamic_pointer_cast<ShareimageTableViewCell>(probe.AlbumList().CellForRow({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(AlbumRowProbe(*row).Name().Text(), "Trip <2>");
    EXPECT_EQ(AlbumRowProbe(*row).Date().Text(), ::cloud_media::LocalDate(0, "%Y%m%d"));
    EXPECT_EQ(AlbumRowProbe(*row).Visibility().Text(), GUI::GUI_TS("All_Visible"));
    EXPECT_EQ(AlbumRowProbe(*row).Cover().Image(), "bg3.png");  // fetched in the background
    EXPECT_EQ(row->Accessory(), CellAccessory::DisclosureIndicator);
    auto second = std::dynamic_pointer_cast<ShareimageTableViewCell>(probe.AlbumList().CellForRow({0, 1}));
    ASSERT_TRUE(second);
    EXPECT_EQ(AlbumRowProbe(*second).Date().Text(), "");  // a negative time shows no date
    clock_->RunUntilIdle();
    // "/covers/trip.jpg" was asked for on the album server; "ab" is too short to be one.
    ASSERT_TRUE(RunUntil([&] { return NginxHits("/album/covers/trip.jpg") >= 1; }));
    // "/albumab" is what the base and "ab" would give when joined. It is checked after the good
    // cover's hit, when the row's own fetch would have had its turn too.
    EXPECT_EQ(NginxHits("/albumab"), 0u);
    ExpectAccepted();
}

// Runs the same two steps for each kind of bad reply: list one video, then answer the next request
// with the reply under test and count what is left.
TEST_F(MyUploadsTest, AFailedOrUnsuccessfulReplyKeepsTheListAndDataWithoutAnArrayEmptiesIt) {
    Start();
    websrv::WebSrv::VideoInfo v;
    v.title = "One";
    srv->AddVideo(kUser, v);
    auto vc = OpenUploads();
    const MyUploadsProbe probe(*vc);
    ASSERT_TRUE(RunUntil([&] { return probe.Videos().size() == 1; }));
    // left is the number of videos still listed after the reply: 1 means that the old list was
    // kept, 0 that it was emptied.
    struct Case {
        const char* what;
        websrv::Scripted reply;
        size_t left;
        bool alert;
    };
    websrv::Scripted failed, unsuccessful, notArray, dataArray;
    failed.code = 10005;
    // The data here is a valid empty array. Had the message been ignored, the list would be
    // emptied, so the one video left shows that the message is looked at first.
    unsuccessful.members = R"("message":"busy","data":"[]")";
    notArray.members = R"("message":"success","data":"{\"id\":1}")";
    // A usual reply carries its array as text inside a string. Here the array stands in the JSON
    // itself, and its item "x" must not get into the list.
    dataArray.members = R"("message":"success","data":[{"title":"x"}])";
    const Case cases[] = {
        {"a failed request", failed, 1, true},
        {"a reply without success", unsuccessful, 1, false},
        {"data holding an object", notArray, 0, false},
        {"data that is no text", dataArray, 0, false},
    };
    // Every round starts by filling the list again, because the cases that empty it would
    // otherwise leave nothing for the next one to lose.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One video listed again, by a tab press the store answers.
        const size_t listed = Seen(*vc, EMSG_SYS_GET_SHORT_VIDEO_LIST);
        Tap(probe.VideoTab());
        ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_SHORT_VIDEO_LIST, listed + 1));
        ASSERT_EQ(probe.Videos().size(), 1u);
        // The scripted reply answers a single request, so the first press of the next round gets
        // the store's list again. It has to be set after the refill and before the press.
        srv->Script("v936", c.reply);
        const size_t seen = Seen(*vc, EMSG_SYS_GET_SHORT_VIDEO_LIST);
        Tap(probe.VideoTab());
        ASSERT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_SHORT_VIDEO_LIST, seen + 1));
        EXPECT_EQ(probe.Videos().size(), c.left);
        EXPECT_EQ(ErrorDisplayShown(), c.alert);
        if (c.alert) {
            EXPECT_TRUE(ShowsKey(TopMessage(), "Get_Failed"));
        }
        // Closed here so that an alert from one case is not taken for the next one's.
        CloseAlerts();
    }
}

// Traces nine photos: seven from December fill rows of 3, 3 and 1, then j1 opens January, and d8
// stays with it, which makes one row of two.
TEST_F(MyUploadsTest, AnAlbumsPhotosGoByMonthThreeToARowAndFillInFromTheCache) {
    Start();
    const std::string trip = srv->AddAlbum(kUser, "Trip", "", kJan2019);
    // Only d1 is put on the server. The other pictures cannot be fetched, so d2 beside it keeps
    // the placeholder.
    Put("album/photos/d1.jpg", Jpeg(40, 30, 10));
    for (int i = 0; i < 7; i++) srv->AddPhoto(trip, Photo("d" + std::to_string(i + 1) + ".jpg", kDec2018));
    srv->AddPhoto(trip, Photo("j1.jpg", kJan2019));
    // A December photo after January joins the group being built (January's).
    srv->AddPhoto(trip, Photo("d8.jpg", kDec2018));
    auto uploads = OpenUploads();
    const MyUploadsProbe uploadsProbe(*uploads);
    Tap(uploadsProbe.AlbumTab());
    ASSERT_TRUE(RunUntil([&] { return uploadsProbe.Albums().size() == 1; }));
    ASSERT_TRUE(screen_kit::SelectRow(*uploads, uploadsProbe.AlbumList(), 0));
    clock_->RunUntilIdle();
    auto* photos = dynamic_cast<ShareImageViewController*>(uploads->PresentedViewController());
    ASSERT_TRUE(photos);
    const AlbumPhotosProbe probe(*photos);
    ASSERT_TRUE(RunUntil([&] { return Sections(*photos) == 2; }));
    EXPECT_EQ(srv->Log("p829").back().args.at(1), trip);
    EXPECT_EQ(srv->Log("p829").back().args.at(2), "0");
    EXPECT_EQ(probe.AlbumId(), trip);
    EXPECT_EQ(Months(*photos), (Strings{"2018-12", "2019-01"}));
    EXPECT_EQ(Rows(*photos), (std::vector<int>{3, 1}));
    EXPECT_FALSE(probe.PullHeader().Hidden());
    auto last = PhotoRow(*photos, 0, 2);
    ASSERT_TRUE(last);
    // The third December row holds only the seventh photo. Its two spare places have no picture
    // and take no touches, so a tap there cannot ask for a photo that does not exist.
    EXPECT_TRUE(last->Picture(0).UserInteractionEnabled());
    EXPECT_FALSE(last->Picture(1).UserInteractionEnabled());
    EXPECT_FALSE(last->Picture(2).UserInteractionEnabled());
    EXPECT_EQ(last->Picture(1).Image(), "");
    // A picture's tag is the photo's id in the store, and index 6 is the seventh photo added.
    EXPECT_EQ(std::to_string(last->Picture(0).Tag()), srv->Photos(trip).at(6).first);
    // The first picture is fetched from the album server and shown once cached.
    auto first = PhotoRow(*photos, 0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Picture(1).Image(), "bg3.png");  // not on the server
    // The row is asked for anew in each round, since the cell fetched earlier may not be the one
    // that is redrawn with the picture.
    ASSERT_TRUE(RunUntil([&] {
        auto row = PhotoRow(*photos, 0, 0);
        return row && row->Picture(0).Image() == CacheFile(Nginx("/album/photos/d1.jpg"));
    }));
    // d8 is listed under January although its time is in December, in the order of arrival.
    EXPECT_EQ(probe.MonthPictures("2019-01"),
              (Strings{Nginx("/album/photos/j1.jpg"), Nginx("/album/photos/d8.jpg")}));
    // A failed reload keeps what is shown.
    websrv::Scripted failed;
    failed.code = 10005;
    srv->Script("p829", failed);
    // Posted by hand in place of a real edit. The photo list answers this notification by asking
    // for the photos again, and that request meets the scripted failure.
    NotificationCenter::Default().Post(myuploadVC::kEditedNotification);
    ASSERT_TRUE(RunUntil([&] { return ErrorDisplayShown(); }));
    EXPECT_TRUE(ShowsKey(TopMessage(), "Save Failed"));
    CloseAlerts();
    EXPECT_EQ(probe.Page(), 0);
    ExpectAccepted();
}

TEST_F(MyUploadsTest, AnEmptyAlbumShowsNoSectionsAndNoPullHeader) {
    Start();
    const std::string empty = srv->AddAlbum(kUser, "Empty", "", kJan2019);
    auto photos = std::make_shared<Recorded<ShareImageViewController>>();
    Present(photos);
    // The list is opened without the uploads screen before it, so the album's id is passed
    // directly, as a number and not as the store's text.
    photos->getPhotoList(std::stoll(empty));
    ASSERT_TRUE(RunUntilSeen(*photos, EMSG_SYS_GET_PHOTO_LIST, 1));
    EXPECT_EQ(Sections(*photos), 0);
    EXPECT_TRUE(AlbumPhotosProbe(*photos).PullHeader().Hidden());
    // The busy sign must go away for an empty answer too.
    EXPECT_FALSE(Busy());
    // A tap while nothing is listed opens nothing.
    NotificationCenter::Default().Post(ShareImageViewController::kPictureTapped, std::any(std::string("1")));
    clock_->RunUntilIdle();
    EXPECT_EQ(photos->PresentedViewController(), nullptr);
    Tap(*AlbumPhotosProbe(*photos).NavBar().RightButton());
    Settle();
    EXPECT_FALSE(Presented(*photos));
}

TEST_F(MyUploadsTest, APhotoIsEditedThenDeletedAndTheListReloadsEachTime) {
    Start();
    const std::string trip = srv->AddAlbum(kUser, "Trip", "", kJan2019);
    const std::string dec = srv->AddPhoto(trip, Photo("d1.jpg", kDec2018, "Old &amp; dear"));
    const std::string jan = srv->AddPhoto(trip, Photo("j1.jpg", kJan2019));
    // Only the square base has this file, so the detail can show it only if it does not ask the
    // album base.
    Put("square/photos/j1.jpg", Jpeg(64, 36, 200));
    auto photos = std::make_shared<Recorded<ShareImageViewController>>();
    Present(photos);
    photos->getPhotoList(std::stoll(trip));
    ASSERT_TRUE(RunUntil([&] { return Sections(*photos) == 2; }));
    size_t reloads = 0;
    // The lambda refers to the local counter, so the observer has to be removed before the test
    // returns.
    NotificationCenter::Default().AddObserver(this, myuploadVC::kEditedNotification,
                                              [&](const Notification&) { reloads++; });

    // The January photo opens with its texts; its picture comes from the square's base.
    auto janRow = PhotoRow(*photos, 1, 0);
    ASSERT_TRUE(janRow);
    Tap(janRow->Picture(0));
    Settle();
    auto* detail = dynamic_cast<myuploadVC*>(photos->PresentedViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(Defaults().StringForKey("currentPhotoID").value_or(""), jan);
    EXPECT_EQ(PhotoDetailProbe(*detail).ImagePath(), Nginx("/square/photos/j1.jpg"));
    EXPECT_EQ(PhotoDetailProbe(*detail).Place().Text(), "Park & Road");
    EXPECT_EQ(PhotoDetailProbe(*detail).Date().Text(), "2019-01-16");
    EXPECT_EQ(PhotoDetailProbe(*detail).Views().Text(), "12345");
    EXPECT_EQ(PhotoDetailProbe(*detail).Likes().Text(), "2");
    EXPECT_EQ(PhotoDetailProbe(*detail).Comments().Text(), "3");
    EXPECT_EQ(PhotoDetailProbe(*detail).TitleField().Text(), "j1.jpg");
    EXPECT_EQ(PhotoDetailProbe(*detail).DescriptionField().Text(), "about j1.jpg");
    EXPECT_EQ(PhotoDetailProbe(*detail).AlbumId(), trip);
    ASSERT_TRUE(RunUntil([&] {
        return PhotoDetailProbe(*detail).Picture().Image() ==
               CacheFile(PhotoDetailProbe(*detail).ImagePath());
    }));

    // A failed edit keeps the screen and the texts.
    websrv::Scripted failed;
    failed.code = 10005;
    srv->Script("p828", failed);
    // Cleared first because typing adds to the text that is already in the field.
    screen_kit::Find<TextField>(*detail, PhotoDetailProbe(*detail).TitleField())->SetText("");
    Type(PhotoDetailProbe(*detail).TitleField(), "x&y");
    Tap(PhotoDetailProbe(*detail).OkButton());
    ASSERT_TRUE(RunUntil([&] { return ErrorDisplayShown(); }));
    EXPECT_TRUE(ShowsKey(TopMessage(), "Edit_failed"));
    CloseAlerts();
    // The same object is still presented, so the screen was not closed and opened again.
    EXPECT_EQ(photos->PresentedViewController(), detail);
    EXPECT_EQ(reloads, 0u);

    // The edit carries the shown place; success reloads the list and closes.
    const size_t lists = srv->Log("p829").size();
    // Pressed again without typing, so the "x&y" that arrives also shows that the failed attempt
    // left the fields alone. The failed request is in the log as well, hence the wait for two.
    Tap(PhotoDetailProbe(*detail).OkButton());
    ASSERT_TRUE(RunUntilLogged("p828", 2));
    ASSERT_TRUE(RunUntil([&] { return srv->Log("p829").size() == lists + 1; }));
    const websrv::Entry edit = srv->Log("p828").back();
    EXPECT_EQ(edit.args.at(1), jan);
    EXPECT_EQ(Part(edit, "po.categoryId"), trip);
    EXPECT_EQ(Part(edit, "po.title"), "x&y");
    EXPECT_EQ(Part(edit, "po.location"), "Park & Road");
    EXPECT_EQ(Part(edit, "po.description"), "about j1.jpg");
    EXPECT_EQ(reloads, 1u);
    Settle();
    EXPECT_EQ(photos->PresentedViewController(), nullptr);
    // Two sections alone would also be true of the old list. Waiting for the busy sign to go as
    // well makes the records below the reloaded ones.
    ASSERT_TRUE(RunUntil([&] { return Sections(*photos) == 2 && !Busy(); }));
    ASSERT_EQ(AlbumPhotosProbe(*photos).Records().size(), 2u);
    EXPECT_EQ(::cloud_media::DecodedText(AlbumPhotosProbe(*photos).Records()[1], "title"), "x&y");

    // Delete: cancelling sends nothing; OK deletes the photo in the store.
    Tap(PhotoRow(*photos, 0, 0)->Picture(0));
    Settle();
    detail = dynamic_cast<myuploadVC*>(photos->PresentedViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(PhotoDetailProbe(*detail).TitleField().Text(), "Old & dear");
    EXPECT_EQ(PhotoDetailProbe(*detail).Date().Text(), "2018-12-18");
    Tap(PhotoDetailProbe(*detail).DeleteArea());
    ASSERT_TRUE(TopAlert());
    EXPECT_TRUE(ShowsKey(TopMessage(), "delete ready"));
    PressAlert(GUI::GUI_TS("Cancel"));
    clock_->RunUntilIdle();
    EXPECT_TRUE(srv->Log("p830").empty());
    // The button asks the same question as the area tapped before it. One is used for cancelling
    // and the other for going through with it.
    Tap(PhotoDetailProbe(*detail).DeleteButton());
    PressAlert(GUI::GUI_TS("OK"));
    ASSERT_TRUE(RunUntilLogged("p830", 1));
    EXPECT_EQ(srv->Log("p830").at(0).args.at(1), dec);
    // One reload came from the edit and one from this deletion.
    ASSERT_TRUE(RunUntil([&] { return reloads == 2; }));
    Settle();
    EXPECT_EQ(photos->PresentedViewController(), nullptr);
    ASSERT_EQ(srv->Photos(trip).size(), 1u);
    EXPECT_EQ(srv->Photos(trip).at(0).first, jan);
    ASSERT_TRUE(RunUntil([&] { return Sections(*photos) == 1 && !Busy(); }));
    EXPECT_EQ(Months(*photos), Strings{"2019-01"});
    NotificationCenter::Default().RemoveObserver(this);
    ExpectAccepted();
}

// The title limit is 40 columns and a wide character takes two. Both screens run the same cases,
// so their limits must stay alike.
TEST_F(MyUploadsTest, TitlesAndDescriptionsKeepTheirDisplayLength) {
    Start();
    auto detail = std::make_shared<myuploadVC>();
    Present(detail);
    auto editor = std::make_shared<PhotoEditorVC>();
    std::string cjk20, latin40(40, 'a'), latin200(200, 'b');
    // Each character is three bytes, so twenty are 60 bytes and 20 characters but 40 columns. That
    // they fit while one more letter does not shows that columns are counted.
    for (int i = 0; i < 20; i++) cjk20 += "\xe4\xb8\xad";
    struct Case {
        std::string typed, kept;
    };
    // In the last case 39 letters and a wide character would need 41 columns, so the character is
    // dropped whole and 39 letters remain.
    const Case titles[] = {{latin40, latin40},
                           {latin40 + "c", latin40},
                           {cjk20, cjk20},
                           {cjk20 + "c", cjk20},
                           {std::string(39, 'a') + "\xe4\xb8\xad", std::string(39, 'a')}};
    const PhotoDetailProbe detailProbe(*detail);
    auto* title = screen_kit::Find<TextField>(*detail, detailProbe.TitleField());
    ASSERT_NE(title, nullptr);
    for (const Case& c : titles) {
        SCOPED_TRACE(c.typed);
        title->SetText("");
        Type(*title, c.typed);
        EXPECT_EQ(title->Text(), c.kept);
    }
    Type(detailProbe.DescriptionField(), latin200 + "cc");
    EXPECT_EQ(detailProbe.DescriptionField().Text(), latin200);
    detail->DismissViewController(false);
    Settle();
    Present(editor);
    const PhotoEditorProbe editorProbe(*editor);
    auto* name = screen_kit::Find<TextField>(*editor, editorProbe.NameField());
    ASSERT_NE(name, nullptr);
    for (const Case& c : titles) {
        SCOPED_TRACE(c.typed);
        name->SetText("");
        Type(*name, c.typed);
        EXPECT_EQ(name->Text(), c.kept);
    }
    Type(editorProbe.DescriptionField(), latin200 + "c");
    EXPECT_EQ(editorProbe.DescriptionField().Text(), latin200);
}

// The item's number chooses the call: 0 sends a video's texts with v937, 1 an album's with p832,
// and 2 sends nothing.
TEST_F(MyUploadsTest, TheEditorSendsAVideosOrAnAlbumsTextsAndClosesOnItsSuccessAlert) {
    Start();
    websrv::WebSrv::VideoInfo v;
    v.title = "Sea";
    const std::string video = srv->AddVideo(kUser, v);
    const std::string album = srv->AddAlbum(kUser, "Trip", "", kJan2019);
    struct Case {
        int number;
        std::string id, call;
    };
    const Case cases[] = {{0, video, "v937"}, {1, album, "p832"}, {2, album, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        PhotoEditorVC::Item item;
        item.number = c.number;
        item.photoid = c.id;
        item.titlename = "Edit";
        item.location = "Park Road";
        item.time = "2019-01-16";
        item.name = "Old";
        item.disp = "old words";
        auto editor = std::make_shared<Recorded<PhotoEditorVC>>(item);
        const PhotoEditorProbe probe(*editor);
        Present(editor);
        EXPECT_EQ(probe.NameField().Text(), "Old");
        EXPECT_EQ(probe.Place().Text(), "Park Road");
        // An empty title is sent as it is.
        screen_kit::Find<TextField>(*editor, probe.NameField())->SetText("");
        // Adds to the old text, so "old words" becomes "old words & more".
        Type(probe.DescriptionField(), " & more");
        // Counts every call and not one kind, so the case with number 2 shows that nothing at all
        // was sent.
        const size_t before = srv->Log().size();
        Tap(probe.OkButton());
        if (c.call.empty()) {
            clock_->RunUntilIdle();
            EXPECT_EQ(srv->Log().size(), before);
            // No reply and no alert will close this editor, so it is closed through its own back
            // action.
            editor->leftAction();
            Settle();
            continue;
        }
        ASSERT_TRUE(RunUntilLogged(c.call, 1));
        ASSERT_TRUE(RunUntil([&] { return TopAlert() != nullptr; }));
        EXPECT_EQ(editor->seen.back().seq, 1);
        EXPECT_TRUE(ShowsKey(TopMessage(), "Modify the success"));
        const websrv::Entry e = srv->Log(c.call).back();
        if (c.number == 0) {
            // A video is named by a part of the form, while an album is named by an argument of
            // the call, as the other branch checks.
            EXPECT_EQ(Part(e, "po.id"), video);
            EXPECT_EQ(Part(e, "po.title"), "");
            EXPECT_EQ(Part(e, "po.description"), "old words & more");
            EXPECT_EQ(Part(e, "po.style"), "2");
            EXPECT_EQ(srv->Videos(kUser).at(0).second.description, "old words & more");
        } else {
            EXPECT_EQ(e.args.at(1), album);
            EXPECT_EQ(Part(e, "po.name"), "");
            EXPECT_EQ(Part(e, "po.location"), "Park Road");
            EXPECT_EQ(Part(e, "po.description"), "old words & more");
            EXPECT_EQ(Part(e, "po.style"), "3");
        }
        // The success alert does not close the editor by itself. It goes only when the alert's
        // button is pressed.
        EXPECT_TRUE(Presented(*editor));
        PressAlert(GUI::GUI_TS("Cancel"));
        Settle();
        EXPECT_FALSE(Presented(*editor));
    }
    // A failed change leaves the editor open without an alert.
    PhotoEditorVC::Item failing;
    failing.number = 0;
    failing.photoid = video;
    auto editor = std::make_shared<PhotoEditorVC>(failing);
    Present(editor);
    ScriptCode("v937", 10005);
    // The loop has already logged one v937, so the wait is for one more than the count found here.
    const size_t sent = srv->Log("v937").size();
    Tap(PhotoEditorProbe(*editor).OkButton());
    ASSERT_TRUE(RunUntilLogged("v937", sent + 1));
    clock_->RunUntilIdle();
    EXPECT_EQ(TopAlert(), nullptr);
    EXPECT_TRUE(Presented(*editor));
    ExpectAccepted();
}

}  // namespace
