/*
 * Runs the screen that sends one album video to the square with a title, a description and a
 * place. ViewDidLoad starts the place lookup and builds the controls, and the text fields are
 * trimmed as they are edited. ScAction hands the texts and file paths to the SDK, whose answers
 * reach OnKivSDKResult under two message ids; a value of 100 under either leads to Succeeded. The
 * back button and the success alert's button both end in Close. Handlers hold the screen weakly,
 * so one that fires after the screen has gone does nothing.
 */
#include "app/albums/UpLoadingVC.h"

#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LocalTime.h"
#include "app/shell/common/LoginSession.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/PictureView.h"
#include "platform/Storage.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

size_t Utf16Length(const std::string& s) {
    size_t n = 0;
    // Code points above 0xFFFF take a surrogate pair in UTF-16, so "a" followed by U+1F600 counts
    // 3.
    for (char32_t c : DealInternet::Utf8CodePoints(s)) n += c > 0xFFFF ? 2 : 1;
    return n;
}

std::string DropLastCharacter(std::string s) {
    if (s.empty()) return s;
    // Starts at the last byte and steps back over UTF-8 continuation bytes to the lead byte, so
    // one whole code point goes. For the two bytes C3 A9 the cut moves from 1 to 0 and the result
    // is empty.
    size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut--;
    s.resize(cut);
    return s;
}

void ThinProgressBar::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["progress"] = static_cast<int64_t>(progress_);
}

namespace {

std::shared_ptr<Label> InfoRow(Rect frame, int lines, const std::string& key, const std::string& value) {
    // The key is passed through GUI_TS for display; the value is shown as given.
    auto l = std::make_shared<Label>(frame, GUI::GUI_TS(key.c_str()) + ": " + value);
    l->SetFont(Font::System(15));
    l->SetNumberOfLines(lines);
    return l;
}

}  // namespace

void UpLoadingVC::ViewDidLoad() {
    BaseViewController::ViewDidLoad();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The buttons belong to the screen and their handlers to the buttons, so a handler holding a
    // strong pointer would keep the screen alive in a cycle. Each handler locks the weak pointer
    // when it runs and tests the result.
    auto self = [weak] { return std::static_pointer_cast<UpLoadingVC>(weak.lock()); };
    // Every completed geocoding names the place; an answer after the screen
    // has gone is dropped.
    lookup.Start([self](const std::string& place) {
        auto s = self();
        if (!s) return;
        // ScAction reads this flag to decide whether locationname goes into the upload.
        s->placeFound_ = true;
        s->locationname = place;
        s->location->SetTextColor(Color::Black());
        s->location->SetText(place);
    });
    View& root = *GetView();
    root.SetBackgroundColor(Color::RGB(250, 250, 250));
    const double W = kScreenWidth;
    backButton = std::make_shared<Button>(Rect{0, 20, 80, 40});
    backButton->SetBackgroundColor(Color::Clear());
    backButton->AddSubview(std::make_shared<ImageView>(Rect{15, 10, 20, 20}, "red_back.png"));
    backButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->action();
    });
    uploadButton = std::make_shared<Button>(Rect{W - 70, 27, 60, 30});
    uploadButton->SetBackgroundColor(Color::RGB(236, 87, 71));
    uploadButton->SetTitle(GUI::GUI_TS("Upload"));
    uploadButton->AddTarget(weak, kTouchUpInside, [self](Control&) {
        if (auto s = self()) s->ScAction();
    });
    auto title = std::make_shared<Label>(Rect{0, 0, 100, 40}, GUI::GUI_TS("video upload"));
    title->SetCenter({W / 2, 40});
    root.AddSubview(title);
    root.AddSubview(backButton);
    root.AddSubview(uploadButton);
    AddFiled();
    // Creates the location label that the lookup's handler writes to, so the label has to exist
    // before the first answer arrives.
    addView();
}

void UpLoadingVC::AddFiled() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<UpLoadingVC>(weak.lock()); };
    const double W = kScreenWidth;
    // The panel spans 60 to 250 down the screen, and the place row built in addView begins at 250.
    // The fields' frames are relative to the panel, so the title field at 20 appears at 80.
    auto panel = std::make_shared<View>(Rect{0, 60, W, 190});
    panel->SetBackgroundColor(Color::RGB(230, 230, 230));
    titlefild = std::make_shared<TextField>(Rect{0, 20, W, 50});
    titlefild->SetBackgroundColor(Color::White());
    titlefild->SetPlaceholder(GUI::GUI_TS("Title"));
    titlefild->SetFont(Font::Named("Arial", 18));
    titlefild->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->titleChanged();
    });
    titlefild->AddTarget(weak, kEditingDidEndOnExit, [](Control& c) { ResignFirstResponder(c); });
    MSfiled = std::make_shared<TextField>(Rect{0, 80, W, 100});
    MSfiled->SetBackgroundColor(Color::White());
    MSfiled->SetPlaceholder(GUI::GUI_TS("Describe"));
    MSfiled->SetFont(Font::Named("Arial", 20));
    MSfiled->AddTarget(weak, kEditingChanged, [self](Control&) {
        if (auto s = self()) s->contentChanged();
    });
    MSfiled->AddTarget(weak, kEditingDidEndOnExit, [](Control& c) { ResignFirstResponder(c); });
    panel->AddSubview(titlefild);
    panel->AddSubview(MSfiled);
    GetView()->AddSubview(panel);
}

void UpLoadingVC::addView() {
    View& root = *GetView();
    const double w = root.Frame().width;
    // The video's thumbnail (its first picture) beside its name; the
    // no-picture mark while the album has none.
    titleView =
        std::make_shared<PictureView>(Rect{5, 300, 100, 100}, video.image ? "" : "album_list_noimg_en.png");
    titleView->SetPicture(video.image);
    nname = InfoRow({110, 290, w - 105, 50}, 2, "name", video.name);
    GGes = InfoRow({110, 340, w - 105, 50}, 1, "format", video.Ges);
    // The moment the screen was built, not the video's time.
    ttime = InfoRow({110, 370, w - 105, 50}, 2, "time", shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S"));
    // Stays empty until the lookup's handler fills it in.
    location = std::make_shared<Label>(Rect{40, 250, w - 45, 30}, "");  // within the screen
    location->SetFont(Font::System(15));
    auto icon = std::make_shared<ImageView>(Rect{5, 250, 30, 30}, "locail-2-2.png");
    // The element type is spelled out because the pointers are of different view classes, and a
    // braced list needs one common type. The loop takes a base pointer to each.
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{titleView, nname, GGes, ttime, location, icon})
        root.AddSubview(v);
}

void UpLoadingVC::titleChanged() {
    // The limit is tested after the edit has landed. A character of two units typed after 39 units
    // makes 41, and dropping it whole leaves 39 instead of half a pair.
    if (Utf16Length(titlefild->Text()) > kTitleMost) titlefild->SetText(DropLastCharacter(titlefild->Text()));
}

void UpLoadingVC::contentChanged() {
    // Same trimming as for the title, against the longer limit.
    if (Utf16Length(MSfiled->Text()) > kDescriptionMost) MSfiled->SetText(DropLastCharacter(MSfiled->Text()));
}

void UpLoadingVC::ScAction() {
    // Without an answer from the lookup the upload goes out with an empty place.
    if (!placeFound_) locationname.clear();
    // A missing login name is sent as an empty text, and so is a missing password below; neither
    // stops the upload.
    const std::string user = UserDefaults::Standard().StringForKey("LOGIN_NAME").value_or("");
    // The password of the current login, held in memory.
    const std::string password = Context().Session().Password().value_or("");
    // The two file paths point into this screen's |video| member, so these pointers hold only
    // while the screen exists. MsgHandle ties the answers to this screen, where OnKivSDKResult
    // receives them.
    KIV_KSSAPIUpLoadVideo(MsgHandle(), GUI::AutoCopyUTF8Str(user, true), GUI::AutoCopyUTF8Str(password, true),
                          GUI::AutoCopyUTF8Str(titlefild->Text(), true),
                          GUI::AutoCopyUTF8Str(locationname, true),
                          GUI::AutoCopyUTF8Str(MSfiled->Text(), true), nullptr, video.videoFile.c_str(),
                          video.fileImage.c_str(), "2", 1);
    // Stays up while the SDK works; Succeeded takes it down.
    ProgressHud::Shared().Show("", HudMask::Black);
}

void UpLoadingVC::OnKivSDKResult(SWndMsg* msg) {
    // Under kUploadResult a negative value is an error, 1 to 99 is progress in percent and 100 is
    // completion; 0 and values above 100 are ignored. The other id is read for errors and 100
    // alone.
    const int r = msg->param1;
    if (msg->id == kUploadResult) {
        if (r < 0) {
            Context().Errors().ShowNError(r, msg->szStr, GUI::GUI_TS("Uploaded failed"));
        } else if (r >= 1 && r <= 99) {
            View& root = *GetView();
            // The bar is made at the first progress value and kept for later ones.
            if (!progressBar) {
                progressBar = std::make_shared<ThinProgressBar>(
                    Rect{0, root.Frame().height - 2, root.Frame().width, 2});
                progressBar->SetBackgroundColor(Color::RGB(236, 87, 71));
            }
            progressBar->SetProgress(r);
            // Succeeded takes the bar off the screen but keeps the object, so a further upload
            // puts the same bar back here. The test avoids adding it again at each progress value.
            if (!progressBar->Superview()) root.AddSubview(progressBar);
            ProgressHud::Shared().Show("", HudMask::Black);
        } else if (r == 100) {
            Succeeded();
        }
    } else if (msg->id == EMSG_KSS_API_UP_LOAD_VIDEO) {
        if (r < 0) {
            Context().Errors().ShowNError(r, msg->szStr, std::string("Uploaded failed"));
            ProgressHud::Shared().Dismiss();
        } else if (r == 100) {
            Succeeded();
        }
    }
}

void UpLoadingVC::Succeeded() {
    // The shared pointer is built from the screen's ownership but points at its AlertViewDelegate
    // base, which is the type the alert wants. Stored weakly, it does not keep the screen alive
    // for the alert.
    std::weak_ptr<AlertViewDelegate> me =
        std::shared_ptr<AlertViewDelegate>(shared_from_this(), static_cast<AlertViewDelegate*>(this));
    auto alert = std::make_shared<AlertView>(GUI::GUI_TS("Tips"), GUI::GUI_TS("Uploaded successfully"), me,
                                             GUI::GUI_TS("OK"), std::vector<std::string>{});
    // The tag lets ClickedButtonAtIndex recognise this alert; without it, OK would not close the
    // screen.
    alert->SetTag(kSuccessTag);
    alert->Show();
    if (progressBar) progressBar->RemoveFromSuperview();
    ProgressHud::Shared().Dismiss();
}

void UpLoadingVC::ClickedButtonAtIndex(AlertView& alert, int index) {
    // The success alert has OK as its single button, so index 0 is that button.
    if (alert.Tag() == kSuccessTag && index == 0) Close();
}

void UpLoadingVC::action() {
    Close();
}

void UpLoadingVC::Close() {
    // Both ways out of the screen pass through here, so the observer is removed before the
    // dismissal whichever one is taken.
    NotificationCenter::Default().RemoveObserver(this);
    DismissViewController(true);
}
