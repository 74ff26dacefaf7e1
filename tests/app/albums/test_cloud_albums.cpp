// The cloud-album screens and the video upload with the real SDK: the album
// list, creation and photo uploads against websrv (which checks the form
// fields and multipart parts and records them), the video upload against
// cloudsrv (which stores the MP4), and the place lookup on the platform's
// location facts. Input goes through the control endpoint.
#include <openssl/sha.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SquareFixture.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/CloudAlbums.h"
#include "app/albums/PlaceLookup.h"
#include "app/albums/UpLoadingVC.h"
#include "platform/Image.h"
#include "platform/Location.h"
#include "platform/Notifications.h"
#include "sdk/account/DevListRequests.h"
#include "sdk/api/KivMsgIds.h"
#include "support/screen_kit.h"
#include "tests/peers/cloudsrv/CloudSrv.h"

namespace {

using namespace square_test;
using namespace platform;
using Strings = std::vector<std::string>;

// Gives the 32 raw digest bytes, not hex text; good for comparing two contents, not for printing.
std::string Sha256(const std::string& bytes) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
    return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

// A JPEG picture of |w| x |h| filled with one grey level.
std::string Jpeg(int w, int h, uint8_t level) {
    Image img(w, h, AlphaMode::NoneSkipLast);
    // The 0 to 255 level is scaled to the 0 to 1 range of Color::Gray: 40 becomes about 0.157.
    FillShapes(img, {{Rect{0, 0, double(w), double(h)}}}, Color::Gray(level / 255.0));
    return *EncodeJpeg(img, 90);
}

// A null argument leaves the field as a new Placemark has it, while "" sets an empty text; the
// place tests use both. The house number goes to subThoroughfare and the street to thoroughfare.
Placemark Mark(const char* locality, const char* subLocality, const char* number, const char* street) {
    Placemark p;
    if (locality) p.locality = locality;
    if (subLocality) p.subLocality = subLocality;
    if (number) p.subThoroughfare = number;
    if (street) p.thoroughfare = street;
    return p;
}

// Adds to the square fixture a known position and address, sample pictures, and readers for the
// multipart requests websrv has recorded. Tests call Start before anything else.
class CloudAlbumTest : public SquareTest {
protected:
    void Start() {
        StartSquare(0);
        CurrentLocationFacts() = LocationFacts{};
        CurrentLocationFacts().current = Location{31.2, 121.5};
        // The lookup turns this placemark into "Shanghai Xuhui 8 Park Road", the place text that
        // the upload tests wait for.
        CurrentLocationFacts().placemarks = {Mark("Shanghai", "Xuhui", "8", "Park Road")};
        // The account server object learns the user from the cloud login's
        // device-list request.
        ASSERT_GE(KIV_SysGetDevList(0, kUser, kPassword, 1), 0);
        // The call above only reports that the request was accepted, so the test waits until
        // websrv has logged one.
        ASSERT_TRUE(RunUntil([&] { return !srv->Log().empty(); }));
        clock_->RunUntilIdle();
    }
    void TearDown() override {
        // Location facts are shared by the process; a refused permission or a test address must
        // not reach the next test.
        CurrentLocationFacts() = LocationFacts{};
        SquareTest::TearDown();
    }
    // Pictures written into the sandbox's Documents folder.
    Strings Pictures(int n) {
        Strings paths;
        for (int i = 0; i < n; i++) {
            const std::string path = dir_.File("pic " + std::to_string(i) + ".jpg");
            // Width and grey level change with the index: 64, 80 and 96 pixels wide at levels 0,
            // 40 and 80 for three pictures. The files therefore differ in content, and a mix-up
            // shows when the uploaded bytes are compared. Levels stay distinct steps up to i = 6
            // (240); after that the byte wraps.
            EXPECT_TRUE(platform::WriteFileAtomically(path, Jpeg(64 + 16 * i, 48, uint8_t(40 * i))));
            paths.push_back(path);
        }
        return paths;
    }
    // Returns only after the album list has been answered, because the screen takes its first
    // album from that answer. An empty list is an answer too, so this also works for a user
    // without albums.
    std::shared_ptr<Recorded<PhotoUPLoadVC>> OpenUpload(const Strings& paths) {
        auto vc = std::make_shared<Recorded<PhotoUPLoadVC>>(paths);
        Present(vc);
        EXPECT_TRUE(RunUntilSeen(*vc, EMSG_SYS_GET_USER_PHOTOS_LIST, 1));
        clock_->RunUntilIdle();
        return vc;
    }
    std::string RowText(const PhotoUPLoadVC& vc) {
        // The chosen album is the text of the first row. A missing cell gives "<no row>", so a
        // comparison fails with a readable text and no null is followed.
        auto cell = std::dynamic_pointer_cast<PhotoUploadTableViewCell>(
            PhotoUploadProbe(vc).AlbumList().CellForRow({0, 0}));
        return cell ? PhotoUploadCellProbe(*cell).Album().Text() : "<no row>";
    }
    // "<absent>" keeps a field that was not sent apart from one sent empty; po.title, for example,
    // is expected to be there with no text. With repeated names the first part counts.
    static std::string Part(const websrv::Entry& e, const std::string& name) {
        for (const auto& p : e.parts)
            if (p.first == name) return p.second;
        return "<absent>";
    }
    static std::string FileOf(const websrv::Entry& e) {
        // parts and partFiles run in parallel: the index of the part called "file" also finds its
        // file name.
        for (size_t i = 0; i < e.parts.size(); i++)
            if (e.parts[i].first == "file") return e.partFiles[i];
        return "<absent>";
    }
};

TEST_F(CloudAlbumTest, PicturesGoOneAfterAnotherWithTheCoverFlagOnTheLast) {
    Start();
    // The name is stored with an HTML entity and must appear decoded in the row. The returned id
    // is what each upload has to name.
    const std::string trip = srv->AddAlbum(kUser, "Trip &amp; more", "", 1500000000000);
    // A second album makes the choice meaningful: with one album alone, any rule would pick "Trip
    // & more".
    srv->AddAlbum(kUser, "Later", "", 1500000000000);
    const Strings paths = Pictures(3);
    auto vc = OpenUpload(paths);
    const PhotoUploadProbe probe(*vc);
    // The first album of the list is chosen; the place comes from the lookup.
    EXPECT_EQ(RowText(*vc), "Trip & more");
    ASSERT_TRUE(RunUntil([&] { return probe.Place().Text() == "Shanghai Xuhui 8 Park Road"; }));
    ASSERT_EQ(probe.Tiles().size(), 3u);
    EXPECT_EQ(probe.Tiles()[2]->CurrentBackgroundImage(), paths[2]);
    Type(probe.Description(), "by the sea");
    EXPECT_EQ(probe.DescriptionHint().Text(), "");
    // The first picture's answer waits until the screen has been seen busy
    // (the tap's own round trip runs the main loop).
    srv->Hold("p827");
    Tap(probe.UploadButton());
    EXPECT_TRUE(Busy());
    srv->Release("p827");
    // The pictures are sent one request each, so three pictures mean three p827 entries before the
    // screen closes itself.
    ASSERT_TRUE(RunUntilLogged("p827", 3));
    ASSERT_TRUE(RunUntil([&] { return !Presented(*vc); }));
    const auto sent = srv->Log("p827");
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].args.at(1), trip);
        EXPECT_EQ(Part(sent[i], "po.title"), "");
        EXPECT_EQ(Part(sent[i], "po.description"), "by the sea");
        EXPECT_EQ(Part(sent[i], "po.location"), "Shanghai Xuhui 8 Park Road");
        EXPECT_EQ(FileOf(sent[i]), "pic " + std::to_string(i) + ".jpg");
        // Compares the whole file with the one on disk, so the picture must arrive as it was and
        // not encoded again.
        EXPECT_EQ(Part(sent[i], "file"), support::ReadFile(paths[i]));
        // Only the last picture of the run has the cover flag: 0, 0, 1 for three.
        EXPECT_EQ(Part(sent[i], "coverPic"), i == 2 ? "1" : "0");
    }
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Success);
    ExpectAccepted();
    // The login used this password, and it must not show up in the log.
    ExpectNotLogged(kPassword);
}

TEST_F(CloudAlbumTest, AFailureStopsTheRunAndUploadSendsAgainFromTheFailedPicture) {
    Start();
    srv->AddAlbum(kUser, "Trip", "", 0);
    const Strings paths = Pictures(3);
    auto vc = OpenUpload(paths);
    const PhotoUploadProbe probe(*vc);
    websrv::Scripted ok, refused;
    refused.code = 10005;
    // Scripted answers are used up in order: the first picture is accepted, the second refused
    // with 10005. The requests after that get websrv's normal answer, which lets the second run
    // succeed.
    srv->Script("p827", ok);
    srv->Script("p827", refused);
    Tap(probe.UploadButton());
    ASSERT_TRUE(RunUntilLogged("p827", 2));
    ASSERT_TRUE(RunUntil([&] { return ErrorDisplayShown(); }));
    EXPECT_FALSE(Busy());
    // A picture leaves the list once it is accepted. The refused one stays at the front, so the
    // next tap starts with it.
    EXPECT_EQ(probe.Pictures(), (Strings{paths[1], paths[2]}));
    EXPECT_TRUE(ShowsKey(TopMessage(), "Uploaded failed"));
    // Runs whatever is still queued, so that a third request would have had its chance to show
    // before the count is taken.
    clock_->RunUntilIdle();
    EXPECT_EQ(srv->Log("p827").size(), 2u) << "nothing more after a failure";
    CloseAlerts();
    Tap(probe.UploadButton());
    // The log is cumulative: two requests from the first run and two from the second.
    ASSERT_TRUE(RunUntilLogged("p827", 4));
    ASSERT_TRUE(RunUntil([&] { return !Presented(*vc); }));
    const auto sent = srv->Log("p827");
    Strings files, covers;
    for (const auto& e : sent) files.push_back(FileOf(e)), covers.push_back(Part(e, "coverPic"));
    EXPECT_EQ(files, (Strings{"pic 0.jpg", "pic 1.jpg", "pic 1.jpg", "pic 2.jpg"}));
    // The flag goes with the last remaining picture, not with the place in a run: pic 1 is sent
    // twice and has 0 both times, and pic 2 alone has 1.
    EXPECT_EQ(covers, (Strings{"0", "0", "0", "1"}));
}

TEST_F(CloudAlbumTest, WithoutAnAlbumUploadAsksForOneAndSendsNothing) {
    Start();
    // No album was added for the user, so the list comes back empty and the row shows its prompt
    // in place of a name.
    auto vc = OpenUpload(Pictures(1));
    EXPECT_EQ(RowText(*vc), GUI::GUI_TS("Chose_a_album"));
    Tap(PhotoUploadProbe(*vc).UploadButton());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Title(), GUI::GUI_TS("select_album"));
    EXPECT_FALSE(Busy());
    // Checked on the server's side as well as on the screen: the warning must come before any
    // request.
    EXPECT_TRUE(srv->Log("p827").empty());
    ExpectAccepted();
}

TEST_F(CloudAlbumTest, CreatingAnAlbumReloadsTheChooserWhoseChoiceIsStoredAndUploaded) {
    Start();
    srv->AddAlbum(kUser, "Old", "/covers/old.jpg", 1546214400999);  // 2018-12-31 00:00:00.999 UTC
    auto upload = OpenUpload(Pictures(1));
    const PhotoUploadProbe uploadProbe(*upload);
    ASSERT_TRUE(screen_kit::SelectRow(*upload, uploadProbe.AlbumList(), 0));
    clock_->RunUntilIdle();
    // A plain pointer into the presented screens, owned by the presentation. It is valid only
    // while the chooser stays open.
    auto* chooser = dynamic_cast<ChooseAlbumVC*>(upload->PresentedViewController());
    ASSERT_TRUE(chooser);
    const ChooseAlbumProbe chooserProbe(*chooser);
    // The upload screen asked for the album list once, and the chooser asks again for itself,
    // which makes two p825 requests.
    ASSERT_TRUE(RunUntilLogged("p825", 2));
    ASSERT_TRUE(RunUntil([&] { return chooserProbe.Names().size() == 1; }));
    // This day also tells the calendar year from the week-based one: 31 December 2018 is a Monday
    // in ISO week 1 of 2019, so a week-year format would show 2019.
    EXPECT_EQ(chooserProbe.Dates(), Strings{"2018-12-31"});
    // The server sends only a path; the chooser puts the picture server's address in front of it.
    EXPECT_EQ(chooserProbe.Covers(), Strings{DeploySettings().albumPictureServerUrl + "/covers/old.jpg"});
    Tap(chooserProbe.NewButton());
    clock_->RunUntilIdle();
    auto* create = dynamic_cast<CreateAlbumVC*>(chooser->PresentedViewController());
    ASSERT_TRUE(create);
    const CreateAlbumProbe createProbe(*create);
    ASSERT_TRUE(RunUntil([&] { return createProbe.Place().Text() == "Shanghai Xuhui 8 Park Road"; }));
    // Without a name Create only warns.
    Tap(createProbe.CreateButton());
    // The warning is kept in the layout and shown through its alpha: 1 after a tap without a name,
    // back to 0 once a name is typed.
    EXPECT_EQ(createProbe.NameWarning().Alpha(), 1);
    EXPECT_TRUE(srv->Log("p826").empty());
    Type(createProbe.NameField(), "Trip");
    EXPECT_EQ(createProbe.NameWarning().Alpha(), 0);
    Type(createProbe.DescriptionField(), "summer");
    size_t posted = 0;
    // The block refers to the local counter, so the observer has to be removed before the test
    // function ends.
    NotificationCenter::Default().AddObserver(this, CreateAlbumVC::kCreatedNotification,
                                              [&](const Notification&) { posted++; });
    Tap(createProbe.CreateButton());
    ASSERT_TRUE(RunUntilLogged("p826", 1));
    // The chooser shows two names only after it has loaded the list again, so this waits for the
    // reload and not just for the answer to the creation.
    ASSERT_TRUE(RunUntil([&] { return chooserProbe.Names().size() == 2; }));
    NotificationCenter::Default().RemoveObserver(this);
    EXPECT_EQ(posted, 1u);
    const websrv::Entry made = srv->Log("p826").at(0);
    EXPECT_EQ(Part(made, "po.name"), "Trip");
    EXPECT_EQ(Part(made, "po.location"), "Shanghai Xuhui 8 Park Road");
    EXPECT_EQ(Part(made, "po.description"), "summer");
    EXPECT_EQ(Part(made, "po.style"), "3");
    EXPECT_EQ(chooserProbe.Names(), (Strings{"Old", "Trip"}));
    // An album without a cover keeps an empty text; the picture server's address alone is not used
    // as a cover.
    EXPECT_EQ(chooserProbe.Covers()[1], "");
    clock_->RunUntilIdle();
    Settle();
    EXPECT_EQ(chooser->PresentedViewController(), nullptr);
    // Choosing "Trip" stores it for the user and hands it to the upload.
    const std::string tripId = chooserProbe.Ids().at(1).AsString();
    // The album's id was copied to a string before this, since the chooser must not be used after
    // the row is selected.
    ASSERT_TRUE(screen_kit::SelectRow(*chooser, chooserProbe.List(), 1));  // the chooser closes and goes
    Settle();
    // The name is stored under the user's own name as the key, while the id goes under the fixed
    // key "albumID".
    EXPECT_EQ(Defaults().StringForKey(kUser).value_or(""), "Trip");
    EXPECT_EQ(Defaults().ObjectForKey("albumID").AsString(), tripId);
    EXPECT_EQ(RowText(*upload), "Trip");
    Tap(uploadProbe.UploadButton());
    ASSERT_TRUE(RunUntilLogged("p827", 1));
    EXPECT_EQ(srv->Log("p827").at(0).args.at(1), tripId);
    // A single picture is both first and last, so it carries the cover flag.
    EXPECT_EQ(Part(srv->Log("p827").at(0), "coverPic"), "1");
    ExpectAccepted();
}

TEST_F(CloudAlbumTest, NamesCountDisplayUnitsAndUploadTextsCountUtf16Units) {
    Start();
    auto create = std::make_shared<CreateAlbumVC>();
    Present(create);
    const CreateAlbumProbe probe(*create);
    auto* nameField = screen_kit::Find<TextField>(*create, probe.NameField());
    auto* describeField = screen_kit::Find<TextField>(*create, probe.DescriptionField());
    ASSERT_TRUE(nameField && describeField);
    std::string cjk20, latin40(40, 'a');
    // Each step adds one ideograph of three UTF-8 bytes that counts as two display units, so 20 of
    // them reach the same limit of 40 as 40 Latin letters. A limit on bytes would stop much
    // earlier, at 60 bytes for the whole text.
    for (int i = 0; i < 20; i++) cjk20 += "\xe4\xb8\xad";  // display length 40
    struct Case {
        const char* name;
        std::string typed, kept;
    };
    const std::vector<Case> names = {
        {"20 ideographs", cjk20, cjk20},
        {"a 21st ideograph", cjk20 + "\xe4\xb8\xad", cjk20},
        {"40 letters", latin40, latin40},
        {"a 41st letter", latin40 + "b", latin40},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        // SetText clears the field between cases without going through input; Type then sends the
        // text the way a user would, which is where the limit applies.
        nameField->SetText("");
        Type(*nameField, c.typed);
        EXPECT_EQ(nameField->Text(), c.kept);
        // The button stays usable at the limit: surplus text is dropped, but the name that remains
        // is valid.
        EXPECT_TRUE(probe.CreateArmed());
    }
    // Deleting the whole name disarms Create again.
    nameField->SetText("a");
    // The deletion is an edit of its own, so Create must follow it down to the empty name and not
    // only follow typed text.
    nameField->DeleteBackward();
    EXPECT_FALSE(probe.CreateArmed());
    // Filled to exactly 200 directly, so the one typed letter is the first past the limit and must
    // change nothing.
    describeField->SetText(std::string(200, 'd'));
    Type(*describeField, "e");
    EXPECT_EQ(describeField->Text(), std::string(200, 'd'));

    auto video = std::make_shared<UpLoadingVC>();
    create->PresentViewController(video, false);
    clock_->RunUntilIdle();
    const UpLoadingProbe videoProbe(*video);
    // Forty ideographs are 40 UTF-16 units (display length 80).
    const std::string cjk40 = cjk20 + cjk20;
    // 41 units are typed and 40 kept. Under the album name's rule the same text would have been
    // cut to 20 ideographs, so this shows that the two screens count differently.
    Type(videoProbe.TitleField(), cjk40 + "x");
    EXPECT_EQ(videoProbe.TitleField().Text(), cjk40);
    // One letter over the limit of 200; the first 200 stay.
    Type(videoProbe.DescriptionField(), std::string(201, 'm'));
    EXPECT_EQ(videoProbe.DescriptionField().Text(), std::string(200, 'm'));
    // No thumbnail: the no-picture mark beside the name.
    EXPECT_FALSE(videoProbe.Thumbnail().Picture());
    EXPECT_EQ(videoProbe.Thumbnail().Image(), "album_list_noimg_en.png");
    video->DismissViewController(false);
    clock_->RunUntilIdle();

    // The album's thumbnail of the video is what the screen shows beside its name.
    auto thumb = std::make_shared<const Image>(64, 36);
    UpLoadingVC::Video thumbed;
    thumbed.image = thumb;
    auto withThumb = std::make_shared<UpLoadingVC>(thumbed);
    create->PresentViewController(withThumb, false);
    clock_->RunUntilIdle();
    // Compares the pointers, so the view must show the very image it was given. The file name is
    // then empty, because the no-picture mark is not needed.
    EXPECT_EQ(UpLoadingProbe(*withThumb).Thumbnail().Picture(), thumb);
    EXPECT_EQ(UpLoadingProbe(*withThumb).Thumbnail().Image(), "");
}

// The place label is as wide as its row and as tall as the place's lines in
// it: a short place on one line with room to spare (whatever face draws it,
// it is not wrapped), a long one on as many lines as it takes, never cut.
TEST_F(CloudAlbumTest, ThePlaceLabelHoldsThePlaceWhole) {
    Start();
    struct Case {
        const char* street;
        double height;    // one line is 18 points (15-point text)
        const char* sep;  // between the locality and the street
    } cases[] = {
        {"Park Road", 18, " "},
        {"Park Road by the old harbour", 36, " "},
        {"\u6d66\u4e1c\u65b0\u533a\u4e16\u7eaa\u5927\u9053\u4e00\u767e\u53f7\u9644\u8fd1"
         "\u7684\u516c\u56ed\u5927\u95e8",
         36, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.street);
        // Starts each case without a current position, so the lookup waits for the one injected
        // after the screen is shown.
        CurrentLocationFacts() = LocationFacts{};
        CurrentLocationFacts().placemarks = {Mark("Shanghai", nullptr, nullptr, c.street)};
        auto vc = std::make_shared<CreateAlbumVC>();
        Present(vc);
        InjectLocations({{1, 1}});
        clock_->RunUntilIdle();
        const Label& place = CreateAlbumProbe(*vc).Place();
        ASSERT_EQ(place.Text(), std::string("Shanghai") + c.sep + c.street);
        const Rect f = place.Frame();
        // The width belongs to the row and is the same for a short and a long place; only the
        // height follows the text, 18 for one line and 36 for two.
        EXPECT_EQ(f.width, 200);
        EXPECT_EQ(f.height, c.height);
        // 0 sets no limit on the number of lines.
        EXPECT_EQ(place.NumberOfLines(), 0);
        // Measures the text again at the label's own width, so the check holds for whatever font
        // is in use: the frame must not be lower than the text needs.
        EXPECT_LE(MeasureText(place.Text(), place.GetFont(), f.width).height, f.height);
        opener_->DismissViewController(false);
        Settle();
    }
}

// The place's parts read as one address in the language the geocoder
// answered in: words apart in English, run together in Chinese, and a space
// only where both sides are words written with spaces.
TEST(PlaceText, JoinsThePartsAsTheirLanguageWritesThem) {
    // Null and empty parts drop out and leave no double space. The separator is decided between
    // each two neighbours: in the mixed case the "8" follows an ideograph without a space, yet
    // "Park Road" follows the "8" with one. A part that already ends in a space gets no second
    // one.
    struct Case {
        const char *locality, *subLocality, *number, *street;
        const char* text;
    } cases[] = {
        {"Shanghai", "Xuhui", "8", "Park Road", "Shanghai Xuhui 8 Park Road"},
        {"Shanghai", nullptr, nullptr, "Park Road", "Shanghai Park Road"},
        {"Shanghai", "", "", "Park Road", "Shanghai Park Road"},
        {"\u4e0a\u6d77\u5e02", "\u5f90\u6c47\u533a", "8\u53f7", "\u516c\u56ed\u8def",
         "\u4e0a\u6d77\u5e02\u5f90\u6c47\u533a8\u53f7\u516c\u56ed\u8def"},
        {"\u4e0a\u6d77\u5e02", nullptr, "8", "Park Road", "\u4e0a\u6d77\u5e028 Park Road"},
        {"Shanghai", "\u5f90\u6c47\u533a", nullptr, nullptr, "Shanghai\u5f90\u6c47\u533a"},
        {"\u6771\u4eac\u90fd", "\u6e0b\u8c37\u533a", nullptr, nullptr,
         "\u6771\u4eac\u90fd\u6e0b\u8c37\u533a"},
        {"Shanghai ", nullptr, nullptr, "Park Road", "Shanghai Park Road"},
        {nullptr, nullptr, nullptr, "Park Road", "Park Road"},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    // The locality and street are printed on failure, since the loop gives no other hint of which
    // case it was.
    for (const Case& c : cases)
        EXPECT_EQ(PlaceLookup::PlaceText(Mark(c.locality, c.subLocality, c.number, c.street)), c.text)
            << (c.locality ? c.locality : "") << "|" << (c.street ? c.street : "");
}

TEST_F(CloudAlbumTest, ThePlaceIsTheFirstPlacemarkWithTextOfTheFirstPositionOnly) {
    Start();
    // The geocode count separates two kinds of empty place: with no placemark the geocoder was
    // asked once and had nothing, while with services off or permission refused it was never
    // asked.
    struct Case {
        const char* name;
        bool enabled;
        const char* prompt;
        std::vector<Placemark> marks;
        const char* place;  // "" when none is delivered
        int geocodes;
    };
    const std::vector<Case> cases = {
        {"no street number", true, "whenInUse", {Mark("A", "B", nullptr, "Street")}, "A B Street", 1},
        {"locality and sub-locality", true, "whenInUse", {Mark("A", "B", nullptr, nullptr)}, "A B", 1},
        {"the second placemark",
         true,
         "whenInUse",
         {Mark(nullptr, nullptr, nullptr, nullptr), Mark("C", nullptr, nullptr, nullptr)},
         "C",
         1},
        {"no placemark", true, "whenInUse", {}, "", 1},
        {"services off", false, "whenInUse", {Mark("A", nullptr, nullptr, nullptr)}, "", 0},
        {"permission refused", true, "denied", {Mark("A", nullptr, nullptr, nullptr)}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocationFacts f;
        f.enabled = c.enabled;
        // Converting one side to std::string makes this compare the characters and not the two
        // pointers.
        f.promptAnswer = c.prompt == std::string("denied") ? LocationAuthorization::Denied
                                                           : LocationAuthorization::AuthorizedWhenInUse;
        f.current = Location{1, 2};
        f.placemarks = c.marks;
        // In place before the screen is presented, because the lookup begins with it and reads
        // these facts.
        CurrentLocationFacts() = f;
        auto vc = std::make_shared<CreateAlbumVC>();
        Present(vc);
        clock_->RunUntilIdle();
        // Several positions, then a later update: only the first is geocoded.
        InjectLocations({{3, 4}, {5, 6}});
        clock_->RunUntilIdle();
        const CreateAlbumProbe probe(*vc);
        // The position from the facts has been geocoded already, so the injected ones must leave
        // the count at 1, or at 0 where the lookup was not allowed to start.
        EXPECT_EQ(probe.Lookup().Geocodes(), c.geocodes);
        EXPECT_EQ(probe.Place().Text(), c.place);
        // No place at all and an empty one are treated alike here, to match the "" in the table.
        EXPECT_EQ(probe.FoundPlace().value_or(""), c.place);
        opener_->DismissViewController(false);
        Settle();
    }
    // The video upload geocodes every update and takes the first placemark.
    CurrentLocationFacts() = LocationFacts{};
    CurrentLocationFacts().placemarks = {Mark("A", "B", nullptr, nullptr)};
    auto video = std::make_shared<UpLoadingVC>();
    Present(video);
    InjectLocations({{1, 1}});
    clock_->RunUntilIdle();
    // The answer is changed between the two updates, so the label shows whether the second one was
    // used. Two updates give two geocodes, and "D" replaces "A B".
    CurrentLocationFacts().placemarks = {Mark("D", nullptr, nullptr, nullptr)};
    InjectLocations({{2, 2}});
    clock_->RunUntilIdle();
    EXPECT_EQ(UpLoadingProbe(*video).Lookup().Geocodes(), 2);
    EXPECT_EQ(UpLoadingProbe(*video).Place().Text(), "D");
    // An answer that arrives after the screen has gone is dropped.
    InjectLocations({{3, 3}});
    // The clock is not run between the injection and this dismissal, so the screen starts to go
    // before the answer has been waited for.
    opener_->DismissViewController(false);
    Settle();
    // Gives up the test's own reference, so the test does not keep the screen alive during the
    // last run of the clock.
    video.reset();
    clock_->RunUntilIdle();
}

TEST_F(CloudAlbumTest, AVideoGoesToCloudStorageAndTheSquareWithTheLoginsPassword) {
    Start();
    cloudsrv::Secrets cs;
    // The peer gets the same credential and signing values as the app's settings, so both sides
    // work from one set.
    cs.cfsCredential = DeploySettings().cfsCredential;
    cs.signPrefix1 = DeploySettings().signPrefix1;
    cs.signModulus1 = DeploySettings().signModulus1;
    cloudsrv::CloudSrv cloud(cs);
    ASSERT_TRUE(cloud.Start());
    SDeploySettings& cfg = DeploySettings();
    // One peer plays all three servers, on one host and one port.
    cfg.cssServerHost = cfg.cloudStorageServerHost = cfg.objectStoreServerHost = "127.0.0.1";
    cfg.cssServerPort = cfg.cloudStorageServerPort = cfg.objectStoreServerPort = cloud.Port();
    // The square of the video upload is cloud storage's; the account server
    // object keeps the one it was made with.
    cfg.squareServerPort = cloud.Port();
    SetAccountUserId("uid-7001");
    const std::string clip = dir_.File("2016-03-08 10_00_00.mp4");
    // Needs ffmpeg with libx264 on the machine. It makes one second of a 160x120 test picture at
    // 10 frames per second, about ten frames. The quotes are needed for the space in the file
    // name, and the empty input keeps ffmpeg from reading the test's own.
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -pix_fmt yuv420p "
                     "-c:v libx264 -preset ultrafast '" +
                     clip + "' </dev/null")
                        .c_str()),
        0);
    const std::string thumb = dir_.File("thumb.jpg");
    ASSERT_TRUE(WriteFileAtomically(thumb, Jpeg(160, 120, 90)));
    // Defaults hold a stale password: the upload uses the login's own.
    Defaults().SetString("LOGIN_NAME", kUser);
    Defaults().SetString("LOGIN_PASSWORD", "stale");
    auto vc = std::make_shared<Recorded<UpLoadingVC>>(
        UpLoadingVC::Video{"2016-03-08 10_00_00.mp4", "mp4", "2016-03-08 10:00:00.", nullptr, thumb, clip});
    const UpLoadingProbe probe(*vc);
    Present(vc);
    ASSERT_TRUE(RunUntil([&] { return probe.Place().Text() == "Shanghai Xuhui 8 Park Road"; }));
    // The label is the translated word, two more characters and 19 of the time. "2016-03-08
    // 10:00:00." has 20 characters, so its final dot is not shown.
    EXPECT_EQ(probe.Time().Text().size(), GUI::GUI_TS("time").size() + 2 + 19);
    Type(probe.TitleField(), "Sea");
    Type(probe.DescriptionField(), "waves");
    Tap(probe.UploadButton());
    EXPECT_TRUE(Busy());
    // The tag tells the success alert from any other alert that might come up first.
    ASSERT_TRUE(RunUntil([&] { return TopAlert() && TopAlert()->Tag() == UpLoadingVC::kSuccessTag; }));
    EXPECT_EQ(TopAlert()->Message(), GUI::GUI_TS("Uploaded successfully"));
    EXPECT_FALSE(Busy());
    const auto published = cloud.PublishedVideos();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].title, "Sea");
    EXPECT_EQ(published[0].location, "Shanghai Xuhui 8 Park Road");
    EXPECT_EQ(published[0].description, "waves");
    bool stored = false;
    // The test does not know the key the app chose, so it looks through all objects in the bucket
    // for one with the clip's digest.
    for (const std::string& key : cloud.Keys(cs.bucket)) {
        cloudsrv::Object o;
        if (cloud.GetObject(cs.bucket, key, &o) && Sha256(o.bytes) == Sha256(support::ReadFile(clip)))
            stored = true;
    }
    EXPECT_TRUE(stored) << "the MP4 is stored byte for byte";
    // Each request the peer refused becomes a failure with its own text, even if the upload as a
    // whole came through.
    for (const std::string& e : cloud.Errors()) ADD_FAILURE() << "refused: " << e;
    ExpectNotLogged(kPassword);
    // After a success the alert's button closes the upload screen as well.
    PressAlert(GUI::GUI_TS("OK"));
    Settle();
    EXPECT_FALSE(Presented(*vc));

    // A refused publication shows the key itself and takes the overlay down.
    cloudsrv::Scripted refused;
    refused.code = 10005;
    // Refuses only the publication, with the same code as in the picture test.
    cloud.Script("v940", refused);
    auto again =
        std::make_shared<Recorded<UpLoadingVC>>(UpLoadingVC::Video{"", "", "", nullptr, thumb, clip});
    Present(again);
    Tap(UpLoadingProbe(*again).UploadButton());
    ASSERT_TRUE(RunUntil([&] { return ErrorDisplayShown(); }));
    EXPECT_FALSE(Busy());
    EXPECT_TRUE(ShowsKey(TopMessage(), "Uploaded failed"));
    // Unlike after a success, the screen stays open.
    EXPECT_TRUE(Presented(*again));
    // Withdraws the user id that was set for this test.
    SetAccountUserId("");
    cloud.Stop();
}

}  // namespace
