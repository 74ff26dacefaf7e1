/*
 * Shows six assignments of one device configuration as rows with drop-down boxes and writes them
 * back on Save. The page is built in full first and only then is the configuration requested,
 * because OnInitAutoUI ties the boxes to members of keyDefine and so needs both. From then on
 * boxes and members are linked through the list handed to the CfgParam, and no code here copies
 * values between them. A progress display covers the wait for the read and for the write, and the
 * answers in OnGetConfig and OnSetConfig end it or show an error.
 */
#include "app/settings/CustomRemoteViewController.h"

#include <utility>

#include "app/shell/AppShared.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr double kRowHeight = 50;
constexpr double kPageTop = 80;
const char* const kSaveFailed = "Save Failed";
const char* const kGetFailed = "Get Configuration Failed";
}  // namespace

CustomRemoteViewController::CustomRemoteViewController() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

// Delegating runs the default constructor first, so the serial given here replaces the one taken
// from AppShared().
CustomRemoteViewController::CustomRemoteViewController(std::string serial) : CustomRemoteViewController() {
    deviceMac = std::move(serial);
}

void CustomRemoteViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    createNav();
    createDataArray();
    createBackView();
    ProgressHud::Shared().Show();
    // OnInitAutoUI compares an answer with this name, so it is set before the request goes out.
    keyDefine.SetName(kConfigName);
    AddConfig(CfgParam::initWithName(deviceMac, &keyDefine, -1, 3));
    GetConfig();
}

void CustomRemoteViewController::createNav() {
    auto v = GetView();
    v->SetBackgroundColor(Color::Gray(0.93));
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 40});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 10, 20, 20}, "black_back.png"));
    auto back = std::make_shared<Button>(Rect{0, 0, 60, 40});
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(back);
    auto title = std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 40}, GUI::GUI_TS("custom_Remote"));
    title->SetAlignment(TextAlignment::Center);
    if (!LoginShowControl::languageIsChinese()) title->SetFont(Font::Bold(10));
    bar->AddSubview(title);
    auto save = std::make_shared<Button>(Rect{kScreenWidth - 60, 0, 60, 40});
    save->SetTitle(GUI::GUI_TS("Save"));
    save->SetTitleColor(Color::Black());
    save->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnSaveClicked(); });
    bar->AddSubview(save);
    v->AddSubview(bar);
}

void CustomRemoteViewController::createDataArray() {
    titleArray.clear();
    // The order is that of the rows in createBackView, which takes titleArray[i] for row i; a key
    // moved here would put its title beside another assignment's box.
    for (const char* key : {TS_KEY("Equipment_button-short_press:"), TS_KEY("Equipment_button-long_press:"),
                            TS_KEY("Remote controlA-short_press:"), TS_KEY("Remote controlA-long_press:"),
                            TS_KEY("Remote controlB-short_press:"), TS_KEY("Remote controlB-long_press:")})
        titleArray.push_back(GUI::GUI_TS(key));
    showArray.clear();
    for (const char* key : {TS_KEY("record"), TS_KEY("stop_write"), TS_KEY("title_capture"),
                            TS_KEY("pic_burst_shoot"), TS_KEY("switch_scene")})
        showArray.push_back(GUI::GUI_TS(key));
    // Runs parallel to showArray: the text at position i stands for the stored number i, so
    // "title_capture", third in the list, is 2. Both arrays have to change together.
    valueArray = {0, 1, 2, 3, 4};
}

void CustomRemoteViewController::createBackView() {
    font1 = Font::System(16);
    if (kScreenWidth <= 320 && !LoginShowControl::languageIsChinese()) font1 = Font::Bold(12);
    backView = std::make_shared<View>(Rect{0, kPageTop, kScreenWidth, kScreenHeight - kPageTop});
    backView->SetBackgroundColor(Color::White());
    // Addresses of the members, so that the loop can fill them by index. Entry i of both tables
    // and of titleArray belongs to the same row.
    std::shared_ptr<RemoteView>* rows[] = {&controlDev1, &controlDev2, &controlReA1,
                                           &controlReA2, &controlReB1, &controlReB2};
    std::shared_ptr<UICommbox>* boxes[] = {&controlDevBox1, &controlDevBox2, &controlReABox1,
                                           &controlReABox2, &controlReBBox1, &controlReBBox2};
    for (size_t i = 0; i < 6; ++i) {
        auto row = std::make_shared<RemoteView>(
            Rect{0, kRowHeight * static_cast<double>(i), kScreenWidth, kRowHeight});
        row->titleLab->SetText(titleArray[i]);
        row->titleLab->SetFont(font1);
        auto box = UICommbox::initWithFrame(Rect{kScreenWidth - 150, 5, 140, kRowHeight - 5});
        box->intValues = valueArray;
        box->showArray = showArray;
        // A box that OnInitAutoUI does not bind keeps this start value until the user picks
        // another.
        box->SetFromIntValue(0);
        row->AddSubview(box);
        // An opening list lies over the rows below its own.
        std::weak_ptr<View> weakRow = row;
        // The handler holds the row weakly, so it does not by itself keep the row alive.
        box->textField->AddTarget(weak_from_this(), kTouchUpInside, [this, weakRow](Control&) {
            if (auto r = weakRow.lock()) backView->BringSubviewToFront(r.get());
        });
        backView->AddSubview(row);
        commboxArray.push_back(box);
        *rows[i] = row;
        *boxes[i] = box;
    }
    GetView()->AddSubview(backView);
}

// Binds the boxes to the Action members once the size of the received array is known. Nothing is
// bound for another configuration, an empty array or a device that is not a sports camera.
void CustomRemoteViewController::OnInitAutoUI(CfgParam* p) {
    if (p->Name() != GUI::ToNSStr(keyDefine.name.c_str()) || keyDefine.GetCount() < 1 ||
        Context().Marks().getLoginDeviceType() != DeviceKind::kSportsCamera)
        return;
    auto list = std::make_shared<UJList>();
    // A press kind the device did not send leaves its box unbound.
    auto bind = [&](const std::shared_ptr<UICommbox>& box, int source, int press) {
        auto* kinds = keyDefine.GetAt(source);
        auto* element = kinds ? kinds->GetAt(press) : nullptr;
        // The binding gets the address of a member inside keyDefine, so that element has to stay
        // in place as long as the list is in use.
        if (element) list->push_back(UJObject::init(box, &element->Action));
    };
    bind(controlDevBox1, 0, 0);
    bind(controlDevBox2, 0, 1);
    // A remote is bound only if its source is in the array: with a count of 2 the four boxes of
    // the camera and remote A are bound, and remote B's two are not.
    if (keyDefine.GetCount() >= 2) {
        bind(controlReABox1, 1, 0);
        bind(controlReABox2, 1, 1);
    }
    if (keyDefine.GetCount() >= 3) {
        bind(controlReBBox1, 2, 0);
        bind(controlReBBox2, 2, 1);
    }
    p->setAutoUJ(list);
}

void CustomRemoteViewController::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    // Zero counts as a failure too; this configuration needs a positive code to get to the Dismiss
    // below.
    if (p && p->Name() == kConfigName && p->ErrorCode() <= 0) {
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()),
                                      p->ErrorInfo() ? p->ErrorInfo()->c_str() : nullptr, kGetFailed);
        return;
    }
    ProgressHud::Shared().Dismiss();
}

// Lets the result of SetConfig decide whether to wait: a positive one leaves the progress display
// up and the page open until OnSetConfig, any other closes the page at once.
void CustomRemoteViewController::btnSaveClicked() {
    ProgressHud::Shared().Show("", HudMask::Clear);
    auto p = GetConfigParam(kConfigName);
    // Nothing to wait for: a configuration that could not be read is not
    // saved, and an unchanged one closes as after a good write.
    if (!canSave || !p || !p->CfgTmp()) {
        const int code = p ? static_cast<int>(p->ErrorCode()) : 0;
        Context().Errors().ShowNError(code, p && p->ErrorInfo() ? p->ErrorInfo()->c_str() : nullptr,
                                      kSaveFailed);
        return;
    }
    if (SetConfig() > 0) return;
    ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}

void CustomRemoteViewController::OnSetConfig(CfgParam* p) {
    ConfigControllerBase::OnSetConfig(p);
    if (p && p->Name() == kConfigName) {
        // The same limit as for the read: 0 is a failure. The page stays open, so the user can
        // press Save again.
        if (p->ErrorCode() < 1) {
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()),
                                          p->ErrorInfo() ? p->ErrorInfo()->c_str() : nullptr, kSaveFailed);
            return;
        }
        ProgressHud::Shared().Dismiss();
        DismissViewController(true);
        return;
    }
    // An answer for another configuration ends the progress display but does not close the page.
    ProgressHud::Shared().Dismiss();
}

// Leaves without SetConfig, so choices not yet saved are not sent. The progress display is shared,
// and one still up from a running read would otherwise outlast the page.
void CustomRemoteViewController::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
