// The share tool against the platform's share stand-in, the full-screen
// picture viewer, the photo browser's bar and the small pictures strip, on
// the platform's manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api_test_util.h"
#include "app/albums/AlbumsProbe.h"
#include "app/albums/MZImgShowVC.h"
#include "app/albums/PhotoBrowserBar.h"
#include "app/albums/SmallImagesCollectionView.h"
#include "app/albums/ZVShareTool.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Dump.h"
#include "platform/Gestures.h"
#include "platform/PhotoBrowser.h"
#include "platform/PhotoLibrary.h"
#include "sdk/runtime/XSettings.h"
#include "support/screen_kit.h"

using namespace platform;

namespace {

// Sets all the image's bytes to the same value, so the result is one even grey whose shade tells a
// decoded picture which source it came from. JPEG is lossy, so a decoded shade may be slightly
// off. The encoder's result is dereferenced unchecked, so the size must be one it accepts.
std::string Jpeg(int w, int h, uint8_t shade) {
    Image img(w, h, AlphaMode::NoneSkipLast);
    for (auto& b : img.MutableBytes()) b = shade;
    return *EncodeJpeg(img, 90);
}

// Takes a new snapshot of the share record and returns its newest entry in the given list. The
// static keeps the snapshot alive for the returned reference, but the next call replaces it. A
// reference must therefore not be used across another Last or a ShareVia, which calls Last itself.
// The list must exist and hold at least one entry, since back() on an empty array is undefined.
const PValue::Dict& Last(const char* list) {
    static PValue keep;
    keep = ShareRecordValue();
    return keep.Find(list)->AsArray().back().AsDict();
}

// Reads a new snapshot and leaves the one held by Last alone, so it may be called while a
// reference from Last is in use. An absent list is dereferenced, not counted as zero.
size_t Count(const char* list) {
    return ShareRecordValue().Find(list)->AsArray().size();
}

std::vector<std::string> Strings(const PValue& v) {
    std::vector<std::string> out;
    for (const PValue& s : v.AsArray()) out.push_back(s.AsString());
    return out;
}

// Much of what these tests touch is process-wide: the share record, the platform's facts, the
// device idiom, the photo permission and folder, the login state and the key window. SetUp puts it
// into a known state for each test, and TearDown closes what a test left on screen.
class ShareTest : public ::testing::Test {
protected:
    // The network name and show ID set here are ones under which the viewer's sharing is not
    // refused. The window becomes key because the picture viewer is shown without being told a
    // presenter, and the tests expect root to present it.
    void SetUp() override {
        ClearShareRecord();
        CurrentShareFacts() = ShareFacts{};
        SetUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        SetPhotoLibraryAuthorization(PhotoAuthorization::Authorized);
        PhotoBrowser::SetSavedPhotosFolder(tmp.File("photos"));
        LoginShowControl::getInstance().setWifiSSID(std::string("home"));
        LoginShowControl::getInstance().setShowID(0);
        window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        root = std::make_shared<ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        Application::Shared().SetKeyWindow(window);
    }
    // Screens go first, then the alerts. The loop ends only because an unanimated dismissal takes
    // the top alert away, so that TopAlert() moves on to the next. The last clock step runs
    // pending timers while the window and root still exist.
    void TearDown() override {
        // The sheet's entries keep their presenting screen until it closes.
        root->DismissViewController(false);
        for (auto a = TopAlert(); a; a = TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        ProgressHud::Shared().Dismiss();
        PhotoBrowser::SetSavedPhotosFolder("");
        SetUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        main.Clock().Advance(2000);
    }
    // Null both when root presents nothing and when it presents another screen, such as Weibo's
    // editor. A sheet opened from the picture viewer is presented by the viewer, so it is not
    // found here.
    ActivityViewController* Sheet() {
        return dynamic_cast<ActivityViewController*>(root->PresentedViewController());
    }
    // Shows the sheet for |request| and chooses the entry |type|.
    void ShareVia(const PValue::Dict& request, const std::string& type) {
        // The clock moves once for the sheet to appear and again, after the choice, for it to
        // close and the entry to do its work. ChooseActivity takes a position, so the loop turns
        // the type into one. A failed ASSERT or FAIL returns from this helper only and the calling
        // test goes on, so callers also check the posts or alerts.
        ZVShareTool::presentShareViewController(request, *root, nullptr);
        main.Clock().Advance(1000);
        ActivityViewController* sheet = Sheet();
        ASSERT_NE(sheet, nullptr);
        const auto& acts = sheet->Activities();
        for (size_t i = 0; i < acts.size(); i++)
            if (acts[i]->ActivityType() == type) {
                ASSERT_TRUE(sheet->ChooseActivity(static_cast<int>(i)));
                main.Clock().Advance(1000);
                EXPECT_EQ(Last("sheets").at("chosen").AsString(), type);
                return;
            }
        FAIL() << "no entry " << type;
    }

    // Members are destroyed in reverse order: root and window go first, then the platform scope,
    // and the temporary folder last. Keep the folder and the scope declared ahead of the screens
    // that depend on them.
    support::TempDir tmp;
    api_test::PlatformScope main;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// The image is the two-byte JPEG start marker followed by plain text, not a decodable picture. The
// second escape ends before "p", which is not a hex digit.
const PValue::Dict kPictureShare{{"ZVShareTitleKey", "图片分享"},
                                 {"ZVShareContentKey", "让生活多点发现"},
                                 {"ZVShareURLKey", "https://store/app"},
                                 {"ZVShareImageKey", PValue::Data("\xff\xd8picture")}};

TEST_F(ShareTest, EntriesItemsExclusionsAndAnchor) {
    // One request with the circumstances it is shown in and the sheet expected from it. The items
    // are the kinds handed to the sheet, in order.
    struct Case {
        PValue::Dict request;
        bool pad, sender;
        std::vector<std::string> entries, items;
        bool anchored;
    };
    PValue::Dict video{
        {"ZVShareVideoKey", PValue::Data("v")}, {"ZVShareURLKey", "u"}, {"ZVShareContentKey", "c"}};
    const std::vector<std::string> five{"ZVWechatSessionActivity", "ZVWechatTimelineActivity",
                                        "ZVWeiboActivity", "ZVQQActivity", "ZVQZoneActivity"};
    // The first three rows show that an anchor needs both a pad and a sender: a phone with a
    // sender has none, nor has a pad without one. The video row leaves only the WeChat session
    // entry, and the video is not listed among the items. A lone URL still offers all five
    // entries.
    const Case cases[] = {
        {kPictureShare, false, true, five, {"text", "url", "image"}, false},
        {kPictureShare, true, true, five, {"text", "url", "image"}, true},
        {kPictureShare, true, false, five, {"text", "url", "image"}, false},
        {video, false, false, {"ZVWechatSessionActivity"}, {"text", "url"}, false},
        {{{"ZVShareURLKey", "u"}}, false, false, five, {"url"}, false},
    };
    auto tile = std::make_shared<View>(Rect{30, 40, 50, 60});
    root->GetView()->AddSubview(tile);
    for (const Case& c : cases) {
        SetUserInterfaceIdiom(c.pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        ZVShareTool::presentShareViewController(c.request, *root, c.sender ? tile.get() : nullptr);
        main.Clock().Advance(1000);
        ASSERT_NE(Sheet(), nullptr);
        const PValue::Dict& s = Last("sheets");
        EXPECT_EQ(Strings(s.at("entries")), c.entries);
        EXPECT_EQ(Strings(s.at("items")), c.items);
        EXPECT_EQ(Strings(s.at("excluded")),
                  (std::vector<std::string>{kActivityTypeMessage, kActivityTypePostToWeibo, kActivityTypeMail,
                                            kActivityTypePrint, kActivityTypeAssignToContact,
                                            kActivityTypeSaveToCameraRoll, kActivityTypePostToTencentWeibo,
                                            kActivityTypeAirDrop}));
        EXPECT_EQ(!s.at("anchor").IsNone(), c.anchored);
        if (c.anchored) {
            // The anchor names root's view, not the tile, with the tile's rectangle inside it. The
            // tile is a direct subview of that view, so its own x of 30 is the x expected.
            EXPECT_EQ(s.at("anchor").Find("view")->AsInt(), static_cast<int64_t>(root->GetView()->Id()));
            EXPECT_EQ(s.at("anchor").Find("rect")->AsArray()[0].AsReal(), 30);
        }
        // Closing the sheet lets the next pass find its own sheet in Sheet() and not this one.
        Sheet()->Cancel();
        main.Clock().Advance(1000);
    }
    // Without items no entry of the application can act.
    ZVShareTool::presentShareViewController({}, *root, nullptr);
    main.Clock().Advance(1000);
    ASSERT_NE(Sheet(), nullptr);
    EXPECT_FALSE(Sheet()->ChooseActivity(0));
    EXPECT_EQ(Count("posts"), 0u);
}

// Covers both sides of the limit: exactly kMostWechatVideo bytes are posted as a file, while one
// byte more gives an alert and no post.
TEST_F(ShareTest, WechatVideoLimitIsTenMebibytesInclusive) {
    const std::string atLimit(ZVShareTool::kMostWechatVideo, 'a');
    ShareVia(
        {{"ZVShareTitleKey", "clip"}, {"ZVShareContentKey", "c"}, {"ZVShareVideoKey", PValue::Data(atLimit)}},
        "ZVWechatSessionActivity");
    ASSERT_EQ(Count("posts"), 1u);
    const PValue::Dict& p = Last("posts");
    EXPECT_EQ(p.at("kind").AsString(), "file");
    EXPECT_EQ(p.at("extension").AsString(), "mp4");
    EXPECT_EQ(p.at("title").AsString(), "clip");
    EXPECT_EQ(p.at("bytes").AsInt(), ZVShareTool::kMostWechatVideo);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits. Only the length is checked, not the
    // digest itself.
    EXPECT_EQ(p.at("sha256").AsString().size(), 64u);
    EXPECT_EQ(TopAlert(), nullptr);

    ShareVia({{"ZVShareContentKey", "c"}, {"ZVShareVideoKey", PValue::Data(atLimit + "b")}},
             "ZVWechatSessionActivity");
    EXPECT_EQ(Count("posts"), 1u);
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Title(), "warm prompt");
    EXPECT_EQ(TopAlert()->Message(), "Unable to share the video size of more than 10m");
    EXPECT_EQ(TopAlert()->ButtonCount(), 2);
    // The alert is closed so that it cannot be taken for the result of a later share.
    TopAlert()->PressButton(0);

    // WeChat refuses: the error notice, one more (refused) record.
    CurrentShareFacts().wechatAccepts = false;
    ShareVia({{"ZVShareContentKey", "c"}, {"ZVShareVideoKey", PValue::Data("small")}},
             "ZVWechatSessionActivity");
    // One post from the clip at the limit, none from the oversized one, and one from this refused
    // attempt make two.
    EXPECT_EQ(Count("posts"), 2u);
    EXPECT_FALSE(Last("posts").at("accepted").AsBool());
    EXPECT_TRUE(ProgressHud::Shared().IsVisible());
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    EXPECT_EQ(ProgressHud::Shared().Status(), "分享失败");
}

// A video given by its path is measured before it is read.
TEST_F(ShareTest, VideoFileIsMeasuredBeforeItIsRead) {
    const std::string big = tmp.File("big.mp4"), fits = tmp.File("fits.mp4");
    for (auto [path, size] :
         {std::pair{big, ZVShareTool::kMostWechatVideo + 1}, {fits, ZVShareTool::kMostWechatVideo}}) {
        // An empty file is created and then extended by truncate, which fills the new length with
        // zero bytes. The file gets its full size without the test writing megabytes.
        std::ofstream(path).close();
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }
    bool tooBig = false;
    EXPECT_FALSE(ZVShareTool::ReadVideoFile(big, ZVShareTool::kMostWechatVideo, &tooBig));
    EXPECT_TRUE(tooBig);
    // tooBig is still true from the call before, so this also proves that a failed read resets the
    // flag when size was not the reason. A missing file and, below, a directory both fail in this
    // way.
    EXPECT_FALSE(ZVShareTool::ReadVideoFile(tmp.File("none.mp4"), 10, &tooBig));
    EXPECT_FALSE(tooBig);
    EXPECT_FALSE(ZVShareTool::ReadVideoFile(tmp.Path(), 10, &tooBig));

    // Here the video key holds a path string where the other tests give the bytes themselves, and
    // the same limit applies. The oversized file ends in an alert with nothing posted, so the
    // later share of the fitting file brings the count to exactly one.
    ShareVia({{"ZVShareURLKey", "u"}, {"ZVShareVideoKey", big}}, "ZVWechatSessionActivity");
    EXPECT_EQ(Count("posts"), 0u);
    ASSERT_NE(TopAlert(), nullptr);
    TopAlert()->PressButton(1);
    ShareVia({{"ZVShareURLKey", "u"}, {"ZVShareVideoKey", fits}}, "ZVWechatSessionActivity");
    ASSERT_EQ(Count("posts"), 1u);
    EXPECT_EQ(Last("posts").at("bytes").AsInt(), ZVShareTool::kMostWechatVideo);
}

TEST_F(ShareTest, MessageKindsFollowThePicture) {
    PValue::Dict noPicture = kPictureShare;
    noPicture.erase("ZVShareImageKey");
    // Each row gives the request, the entry chosen, and the network and kind expected in the
    // record. Without a picture, QQ falls back to a link and WeChat to text. QZone reports
    // "default" even with a picture.
    const std::tuple<PValue::Dict, const char*, const char*, const char*> cases[] = {
        {kPictureShare, "ZVQQActivity", "QQ", "image"},
        {noPicture, "ZVQQActivity", "QQ", "link"},
        {kPictureShare, "ZVWechatSessionActivity", "WechatSession", "image"},
        {noPicture, "ZVWechatSessionActivity", "WechatSession", "text"},
        {noPicture, "ZVWechatTimelineActivity", "WechatTimeline", "text"},
        {kPictureShare, "ZVQZoneActivity", "QZone", "default"},
    };
    for (const auto& c : cases) {
        ShareVia(std::get<0>(c), std::get<1>(c));
        const PValue::Dict& p = Last("posts");
        EXPECT_EQ(p.at("network").AsString(), std::get<2>(c)) << std::get<1>(c);
        EXPECT_EQ(p.at("kind").AsString(), std::get<3>(c)) << std::get<1>(c);
        EXPECT_EQ(p.at("content").AsString(), "让生活多点发现");
        // A payload is recorded exactly when the request had a picture. This holds for QZone too,
        // although its kind does not mention an image.
        EXPECT_EQ(p.count("payload") > 0, std::get<0>(c).count("ZVShareImageKey") > 0);
    }
    // Weibo opens its edit screen; sending it records the post.
    ShareVia(kPictureShare, "ZVWeiboActivity");
    ViewController* editor = root->PresentedViewController();
    ASSERT_NE(editor, nullptr);
    // Taken once the editor is open, so the increase of one below comes from pressing send and not
    // from choosing the entry.
    const size_t before = Count("posts");
    // The send button is found by its place: a direct subview of kind "Button" that starts more
    // than 100 from the left edge. The loop does not stop at a match, so the last one wins. A
    // change to the editor's layout can break this search.
    View* send = nullptr;
    for (auto& v : editor->GetView()->Subviews())
        if (auto* b = dynamic_cast<Button*>(v.get());
            b && b->Kind() == std::string("Button") && v->Frame().x > 100)
            send = b;
    ASSERT_NE(send, nullptr);
    static_cast<Button*>(send)->SendActions(kTouchUpInside);
    EXPECT_EQ(Count("posts"), before + 1);
    EXPECT_EQ(Last("posts").at("kind").AsString(), "weibo-edit");
}

// The keys given to the sharing client are settings, and neither the record
// nor the log holds them.
TEST_F(ShareTest, RegistrationKeepsSecretsOut) {
    std::string log;
    // The sink holds a reference to the local log, so it must be removed before the test returns.
    // A failed assertion inside ShareVia leaves only that helper, so the removal below still runs.
    SetAppLogSink([&](const std::string& l) { log += l + "\n"; });
    ShareVia(kPictureShare, "ZVQQActivity");
    SetAppLogSink(nullptr);
    EXPECT_GE(ShareRecordValue().Find("registrations")->AsInt(), 1);
    const SDeploySettings& s = DeploySettings();
    const std::string record = ToJson(ShareRecordValue());
    for (const std::string& secret : {s.wechatShareAppSecret, s.weiboShareAppSecret, s.qqShareAppKey,
                                      s.weiboShareAppKey, s.shareClientAppKey}) {
        EXPECT_EQ(record.find(secret), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
}

// Runs the viewer over five real JPEG files on top of the share fixture. State is read through the
// probes, while controls to be operated are looked up again in the viewer's tree with
// screen_kit::Find.
class ViewerTest : public ShareTest {
protected:
    // Picture i is filled with shade 40 * i, giving 0, 40, 80, 120 and 160, so a saved copy can be
    // traced to its page. The index goes through unchecked, which lets a test open the viewer
    // beyond its entries. The model is set before show(), and the clock then lets the screen
    // appear.
    std::shared_ptr<MZImgShowVC> Open(int index) {
        std::vector<std::string> paths;
        for (int i = 0; i < 5; i++) {
            paths.push_back(tmp.File("2016-03-08 09_15_0" + std::to_string(i) + ".jpg"));
            std::ofstream(paths.back(), std::ios::binary) << Jpeg(64, 48, static_cast<uint8_t>(40 * i));
        }
        auto viewer = std::make_shared<MZImgShowVC>();
        viewer->setImgShowModel(1, paths, index);
        viewer->show();
        main.Clock().Advance(1000);
        return viewer;
    }
    // Null when the collection view has no cell for the row, so callers check it first. The
    // pointer does not own the cell and is good only while the collection view keeps it.
    ImgCollectionViewCell* Cell(const MZImgShowVC& v, int row) {
        return dynamic_cast<ImgCollectionViewCell*>(
            MZImgShowProbe(v).Pages().CellForItem(IndexPath{0, row}).get());
    }
    // The pages as a person's swipe moves them, found again in the viewer's tree.
    CollectionView* Pages(MZImgShowVC& v) {
        return screen_kit::Find<CollectionView>(v, MZImgShowProbe(v).Pages());
    }
    View* ShareButton(MZImgShowVC& v) { return screen_kit::Find(v, MZImgShowProbe(v).ShareButton()); }
};

TEST_F(ViewerTest, OpensOnTheIndexAndPagesByWholeOffsets) {
    auto viewer = Open(3);
    ASSERT_EQ(root->PresentedViewController(), viewer.get());
    // The index counts from zero and the label from one: index 3 reads "4 / 5" and rests three
    // screen widths along.
    EXPECT_EQ(MZImgShowProbe(*viewer).PageLabel().Text(), "4 / 5");
    EXPECT_EQ(MZImgShowProbe(*viewer).Pages().ContentOffset().x, 3 * kScreenWidth);
    ASSERT_NE(Cell(*viewer, 3), nullptr);
    EXPECT_EQ(ImgCellProbe(*Cell(*viewer, 3)).Picture().Picture()->Width(), 64);
    // Offsets beyond the pages (a bounce, or any number the control
    // endpoint's /scrollto passes on) keep to the first and last page.
    for (auto [x, label] : {std::pair{4 * kScreenWidth, "5 / 5"},
                            {4 * kScreenWidth - 0.5, "4 / 5"},
                            {0.0, "1 / 5"},
                            {9 * kScreenWidth, "5 / 5"},
                            {-kScreenWidth - 1, "1 / 5"},
                            {1e300, "5 / 5"},
                            {-1e19, "1 / 5"},
                            {3e9, "5 / 5"}}) {
        // The page is the whole part of offset / width, kept within 0 to 4. Half a point short of
        // the fifth page still reads "4 / 5", and nine widths read "5 / 5". 1e300 and -1e19 do not
        // fit a 64-bit integer and 3e9 does not fit a 32-bit one. Converting such a double to an
        // integer is undefined, so the limits must be applied before any conversion.
        Pages(*viewer)->SetContentOffset({x, 0});
        EXPECT_EQ(MZImgShowProbe(*viewer).PageLabel().Text(), label);
    }
    // A swipe comes to rest on the last page.
    Pages(*viewer)->SetContentOffset({3 * kScreenWidth, 0});
    Pages(*viewer)->DragTo({4 * kScreenWidth, 0});
    main.Clock().Advance(1000);
    EXPECT_EQ(MZImgShowProbe(*viewer).Index(), 4);
    EXPECT_EQ(MZImgShowProbe(*viewer).PageLabel().Text(), "5 / 5");
}

TEST_F(ViewerTest, IndexBeyondTheEntriesDoesNothing) {
    // Five entries have indexes 0 to 4, so 5 is the first one outside. The label stays empty, and
    // saving and sharing must return without a photo or a sheet.
    auto viewer = Open(5);
    EXPECT_EQ(MZImgShowProbe(*viewer).PageLabel().Text(), "");
    viewer->saveImage();
    viewer->shareImaged(ShareButton(*viewer));
    main.Clock().Advance(1000);
    EXPECT_EQ(ToJson(PhotoLibraryValue().Find("photos") ? *PhotoLibraryValue().Find("photos") : PValue()),
              "[]");
    EXPECT_EQ(viewer->PresentedViewController(), nullptr);
}

TEST_F(ViewerTest, PinchZoomsDoubleTapResetsSingleTapCloses) {
    auto viewer = Open(3);
    ImgCollectionViewCell* cell = Cell(*viewer, 3);
    ASSERT_NE(cell, nullptr);
    // Touches are delivered in window coordinates, so the cell's centre is converted first.
    const Point c = cell->ConvertToWindow({cell->Bounds().width / 2, cell->Bounds().height / 2});
    DeliverTouch(TouchPhase::Began, {{c.x - 20, c.y}, {c.x + 20, c.y}});
    // The fingers go from 40 apart to 160 apart, a factor of 4, yet the scale expected is 3.0:
    // zooming stops at three times.
    DeliverTouch(TouchPhase::Moved, {{c.x - 80, c.y}, {c.x + 80, c.y}});
    DeliverTouch(TouchPhase::Ended, {{c.x - 80, c.y}, {c.x + 80, c.y}});
    EXPECT_DOUBLE_EQ(ImgCellProbe(*cell).Zoom().ZoomScale(), 3.0);
    EXPECT_TRUE(ImgCellProbe(*cell).Zoom().ScrollEnabled());
    // Both taps come with no clock step between them, so they count as a double tap.
    for (int i = 0; i < 2; i++) {
        DeliverTouch(TouchPhase::Began, {c});
        DeliverTouch(TouchPhase::Ended, {c});
    }
    main.Clock().Advance(1000);
    EXPECT_DOUBLE_EQ(ImgCellProbe(*cell).Zoom().ZoomScale(), 1.0);
    EXPECT_FALSE(ImgCellProbe(*cell).Zoom().ScrollEnabled());
    // The viewer is still open, so the double tap was not also taken as the single tap that closes
    // it.
    EXPECT_EQ(root->PresentedViewController(), viewer.get());
    DeliverTouch(TouchPhase::Began, {c});
    DeliverTouch(TouchPhase::Ended, {c});
    main.Clock().Advance(1000);
    EXPECT_EQ(root->PresentedViewController(), nullptr);
}

TEST_F(ViewerTest, SaveAsksThePermissionThenWritesOneJpeg) {
    auto viewer = Open(3);
    // Denied only after the viewer is open: the permission is looked at when saving, so granting
    // it further down takes effect on the same viewer.
    SetPhotoLibraryAuthorization(PhotoAuthorization::Denied);
    viewer->saveImage();
    main.Clock().Advance(1000);
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Title(), "save_f");
    EXPECT_EQ(TopAlert()->Message(), "please_open_settings_privacy_photos");
    TopAlert()->PressButton(0);
    EXPECT_TRUE(PhotoLibraryValue().Find("photos")->AsArray().empty());

    SetPhotoLibraryAuthorization(PhotoAuthorization::Authorized);
    viewer->saveImage();
    // Waits for the notice itself, not for a set time; the library is read only after it has
    // appeared.
    ASSERT_TRUE(main.RunUntil([] { return ProgressHud::Shared().IsVisible(); }));
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Success);
    EXPECT_EQ(ProgressHud::Shared().Status(), "Successfully_savedto_photoalbum");
    // Kept in a local because the array reference below points into it.
    const PValue library = PhotoLibraryValue();
    const PValue::Array& photos = library.Find("photos")->AsArray();
    ASSERT_EQ(photos.size(), 1u);
    std::ifstream in(tmp.File("photos/" + photos[0].AsString()), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto img = DecodeJpeg(bytes);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width(), 64);
    // Page 3 has shade 40 * 3 = 120. Dividing by 8 accepts 120 to 127, which leaves some room for
    // JPEG loss while still telling this page from its neighbours at 80 and 160.
    EXPECT_EQ(img->At(10, 10).r / 8, 120 / 8);
}

TEST_F(ViewerTest, ShareIsRefusedOnADeviceHotspotWhileDownloading) {
    auto viewer = Open(1);
    LoginShowControl::getInstance().setWifiSSID(std::string("IPC_1234"));
    LoginShowControl::getInstance().setShowID(1);
    viewer->shareImaged(ShareButton(*viewer));
    main.Clock().Advance(1000);
    ASSERT_NE(TopAlert(), nullptr);
    EXPECT_EQ(TopAlert()->Message(), "The_current_mode_does_not_support_this_feature");
    EXPECT_EQ(viewer->PresentedViewController(), nullptr);
    TopAlert()->PressButton(0);

    // Only the show ID changes and the network name stays as it was, so the ID alone lifts the
    // refusal here.
    LoginShowControl::getInstance().setShowID(0);
    viewer->shareImaged(ShareButton(*viewer));
    main.Clock().Advance(1000);
    ASSERT_NE(dynamic_cast<ActivityViewController*>(viewer->PresentedViewController()), nullptr);
    EXPECT_EQ(Strings(Last("sheets").at("items")), (std::vector<std::string>{"text", "url", "image"}));
}

TEST_F(ShareTest, PhotoBrowserBarLabelsSavesAndShares) {
    // With a single photo the bar has no index label, so the probe gives null, and just its two
    // other subviews are present.
    auto one = std::make_shared<PhotoToolbar>(Rect{0, 0, kScreenWidth, 44});
    one->setPhotos({std::make_shared<BrowserPhoto>(BrowserPhoto{Jpeg(8, 8, 9), false})});
    EXPECT_EQ(PhotoToolbarProbe(*one).IndexLabel(), nullptr);
    EXPECT_EQ(one->Subviews().size(), 2u);
    // Without a delegate the share button does nothing.
    one->shareImaged();
    main.Clock().Advance(1000);
    EXPECT_EQ(Count("sheets"), 0u);

    std::vector<std::shared_ptr<BrowserPhoto>> photos;
    for (int i = 0; i < 3; i++)
        photos.push_back(std::make_shared<BrowserPhoto>(BrowserPhoto{Jpeg(8, 8, 50), false}));
    photos[2]->picture.clear();  // not loaded yet
    auto browser = std::make_shared<SharePhotoBrowser>(photos);
    root->PresentViewController(browser, false);
    main.Clock().Advance(1000);
    ASSERT_NE(SharePhotoBrowserProbe(*browser).Toolbar(), nullptr);
    // The bar as the browser's tree holds it.
    auto* shown = screen_kit::Find<PhotoToolbar>(*browser, *SharePhotoBrowserProbe(*browser).Toolbar());
    ASSERT_NE(shown, nullptr);
    PhotoToolbar& bar = *shown;
    const PhotoToolbarProbe barProbe(bar);
    EXPECT_EQ(barProbe.IndexLabel()->Text(), "1 / 3");
    browser->showPhotoAtIndex(1);
    EXPECT_EQ(barProbe.IndexLabel()->Text(), "2 / 3");
    EXPECT_TRUE(barProbe.SaveButton().Enabled());
    // Saving disables the button for the photo shown. The steps below prove that the state belongs
    // to the photo and not to the bar: photo 0 enables it, going back to photo 1 disables it
    // again, and photo 2 has it disabled because its picture is empty.
    bar.saveImage();
    ASSERT_TRUE(main.RunUntil([] { return ProgressHud::Shared().IsVisible(); }));
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Success);
    EXPECT_FALSE(barProbe.SaveButton().Enabled());
    browser->showPhotoAtIndex(0);
    EXPECT_TRUE(barProbe.SaveButton().Enabled());
    browser->showPhotoAtIndex(1);
    EXPECT_FALSE(barProbe.SaveButton().Enabled());
    browser->showPhotoAtIndex(2);
    EXPECT_FALSE(barProbe.SaveButton().Enabled());
    bar.shareImaged();  // nothing loaded: nothing shared
    main.Clock().Advance(1000);
    EXPECT_EQ(Count("sheets"), 0u);
    browser->showPhotoAtIndex(0);
    bar.shareImaged();
    main.Clock().Advance(1000);
    ASSERT_EQ(Count("sheets"), 1u);
    // SetUp made the device a phone, and sheets are anchored only on a pad.
    EXPECT_TRUE(Last("sheets").at("anchor").IsNone());
}

TEST_F(ShareTest, SmallStripSnapsAndMarks) {
    auto strip = SmallImagesCollectionView::initWithFrame({0, 0, kScreenWidth, 80});
    window->AddSubview(strip);
    // The height is three quarters of the width, 54 * 3 / 4 = 40.5, as for a 4:3 picture.
    EXPECT_DOUBLE_EQ(strip->PictureWidth(), 54);
    EXPECT_DOUBLE_EQ(strip->Layout().itemSize.height, 40.5);
    EXPECT_DOUBLE_EQ(strip->Layout().sectionInset.left, 197);
    EXPECT_DOUBLE_EQ(strip->Layout().sectionInset.right, 133);
    for (auto [from, to, index] : {std::tuple{100.0, 64.0, 1}, {101.0, 128.0, 2}, {0.0, 0.0, 0}}) {
        Point target{from, 0};
        // The target is both input and output: the strip replaces the proposed resting point with
        // the nearest stop. Stops are 64 apart, and the cases fit adding half a picture, 27,
        // before dividing: 100 + 27 = 127 is still stop 1, while 101 + 27 = 128 is stop 2.
        strip->WillEndDragging(*strip, {}, &target);
        EXPECT_DOUBLE_EQ(target.x, to);
        EXPECT_EQ(strip->CurrentIndex(), index);
    }
    std::vector<std::shared_ptr<const Image>> images;
    for (int i = 0; i < 8; i++)
        images.push_back(std::make_shared<const Image>(*DecodeJpeg(Jpeg(8, 6, static_cast<uint8_t>(i)))));
    strip->setImages(images);
    strip->reloadImageData();
    // Lays out the cells at once, so that the strip has them when the mark is checked.
    strip->LayoutVisible();
    EXPECT_EQ(strip->MarkedIndex(), 0);
    strip->SelectItem({0, 3});
    EXPECT_EQ(strip->CurrentIndex(), 3);
    // Selecting a picture scrolls to its stop, 3 * 64 = 192.
    EXPECT_DOUBLE_EQ(strip->ContentOffset().x, 3 * 64);
    // Time runs on before the offset is set by hand, so that no movement left from the selection
    // disturbs it. The strip then goes back to the start to bring cell 1 into sight.
    main.Clock().Advance(1000);
    strip->SetContentOffset({0, 0});
    strip->LayoutVisible();
    // The qualified name calls the base class's lookup directly, whatever the strip itself
    // declares under that name.
    auto cellOf = [&](int i) { return strip->CollectionView::CellForItem({0, i}); };
    ASSERT_NE(cellOf(1), nullptr);
    strip->ifTheSameImages(1);
    EXPECT_EQ(cellOf(1)->BorderWidth(), 2);
    EXPECT_EQ(cellOf(1)->BorderColor().r, 232 / 255.0);
    // Marking the same picture twice keeps the mark; it does not toggle.
    strip->ifTheSameImages(1);
    EXPECT_EQ(strip->MarkedIndex(), 1);
    strip->ifTheSameImages(7);  // out of sight: unframed, but marked
    EXPECT_EQ(strip->MarkedIndex(), 7);
    // The earlier frame is removed by making its colour fully transparent, so the alpha is what
    // tells an unmarked cell here.
    EXPECT_EQ(cellOf(1)->BorderColor().a, 0);
}

}  // namespace
