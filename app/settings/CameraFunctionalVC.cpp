/*
 * Shows a camera's function settings on one scrolling page and, on saving, writes back only what
 * was changed. Values travel by two routes: raw JSON requests from HandRead and HandWrite,
 * answered in OnKivSDKResult, and CfgParam entries, answered in OnGetConfig and OnSetConfig. A
 * good read sets the controls and records the value in read_ or, for the gravity sensor, in
 * dicGravity, which is what btnSaveClicked compares with. Both routes count their writes in
 * pendingSaves_, and SaveAnswered closes the page when all have succeeded. A slider control and
 * the conversion of the camera's clock text come first.
 */
#include "app/settings/CameraFunctionalVC.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "app/settings/JsonText.h"
#include "app/settings/WiFiSettingVC.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LocalTime.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {
constexpr double kPageTop = 80;
constexpr double kRowHeight = 60;
constexpr double kBandHeight = 15;
constexpr int kSaveTimeoutMs = 15000;
// These names go out with the requests and come back in szStr, where OnKivSDKResult compares them,
// and the JSON texts below spell some of them out again. The odd spelling in "MangageTips" is part
// of the name and has to be the same in all of these places.
const char* const kTips = "System.MangageTips";
const char* const kShutDown = "System.ManageShutDown";
const char* const kGravity = "System.GSensorConfig";
const char* const kFindDevice = "System.FindDevice";
const char* const kOriginVideo = "NetWork.SetEnableVideo";
const char* const kLight = "FbExtraStateCtrl";
const char* const kEncode = "Simplify.Encode";
const char* const kTimeQuery = "OPTimeQuery";
const char* const kTimeSetting = "OPTimeSetting";
const char* const kGetFailed = "Get Configuration Failed";
constexpr int kRetOk = 100;

int Bit(const std::shared_ptr<Switch>& s) {
    return s && s->On() ? 1 : 0;
}
}  // namespace

// ---- SettingsSlider ----

void SettingsSlider::SetValue(float v) {
    // Sends no action, so a value loaded from the camera does not run slideGravityChanged as if
    // the user had moved the slider. std::clamp needs minimumValue to be no greater than
    // maximumValue.
    value_ = std::clamp(v, minimumValue, maximumValue);
}

// Maps the touch's distance from the left edge to the range: on a slider 200 wide with a range of
// 0 to 100, x = 50 gives 25. Touches beyond either edge give the end value, and a width of 0 gives
// the minimum instead of a division by zero. Unlike SetValue it reports the change.
void SettingsSlider::MoveTo(Point p) {
    const double w = Frame().width;
    const double share = w > 0 ? std::clamp(p.x / w, 0.0, 1.0) : 0;
    SetValue(minimumValue + static_cast<float>(share) * (maximumValue - minimumValue));
    SendActions(kValueChanged);
}

bool SettingsSlider::BeginTracking(Point p) {
    MoveTo(p);
    return true;
}

bool SettingsSlider::ContinueTracking(Point p) {
    MoveTo(p);
    return true;
}

void SettingsSlider::Describe(PValue::Dict& d) const {
    Control::Describe(d);
    d["value"] = PValue(static_cast<double>(value_));
    d["min"] = PValue(static_cast<double>(minimumValue));
    d["max"] = PValue(static_cast<double>(maximumValue));
}

// ---- CameraClock ----

namespace CameraClock {

// Reads the text as if it were UTC, whatever zone the camera or phone is in, and Format writes it
// the same way. The digits therefore survive the round trip: "2024-01-01 00:00:00" becomes
// 1704067200 and comes back unchanged. A text of another shape gives nullopt.
std::optional<int64_t> Parse(const std::string& text) {
    // Exactly "dddd-dd-dd dd:dd:dd".
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof kShape - 1) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape wants a digit and any other character wants itself. Once this loop
        // has passed, std::stoi below gets digits only and cannot throw.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    struct tm tm {};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(5, 2) - 1;
    tm.tm_mday = num(8, 2);
    tm.tm_hour = num(11, 2);
    tm.tm_min = num(14, 2);
    tm.tm_sec = num(17, 2);
    // A second of 60 is let through, as struct tm allows one for a leap second, and timegm carries
    // it into the next minute.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    return static_cast<int64_t>(timegm(&tm));
}

std::string Format(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

}  // namespace CameraClock

// ---- CameraFunctionalVC ----

const std::vector<int>& CameraFunctionalVC::ShutDownCodes() {
    // Matches dataArray entry by entry: -1 is "Not_off", 300 is 5 minutes, 0 is the immediate
    // shutdown. Both the label lookup and DidSelectRow go by position, so an entry added or moved
    // here has to be added or moved there as well.
    static const std::vector<int> kCodes = {-1, 300, 60, 30, 10, 5, 0};
    return kCodes;
}

CameraFunctionalVC::CameraFunctionalVC() : lightCfg(nullptr, kLight) {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

CameraFunctionalVC::~CameraFunctionalVC() {
    if (timer) timer->Invalidate();
}

void CameraFunctionalVC::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::Gray(0.93));
    operationTime = 0;
    ifGetGravitySuccess = false;
    createNavigationBar();
    initData();
}

void CameraFunctionalVC::createNavigationBar() {
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 40});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 10, 20, 20}, "black_back.png"));
    backButton = std::make_shared<Button>(Rect{0, 0, 60, 40});
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    auto title =
        std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 40}, GUI::GUI_TS("Configure_Function"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto save = std::make_shared<Button>(Rect{kScreenWidth - 60, 0, 60, 40});
    save->SetTitle(GUI::GUI_TS("Save"));
    save->SetTitleColor(Color::Black());
    save->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnSaveClicked(); });
    bar->AddSubview(save);
    GetView()->AddSubview(bar);
}

// The order matters: buildPage indexes the text lists, chooseTableV goes into the backView that
// buildPage makes, and the requests come last because their answers set controls that must exist
// by then.
void CameraFunctionalVC::initData() {
    dicTempGravity.clear();
    auto ts = [](std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* k : keys) out.push_back(GUI::GUI_TS(k));
        return out;
    };
    const std::string minute = GUI::GUI_TS("minute"), second = GUI::GUI_TS("S");
    dataArray = {GUI::GUI_TS("Not_off"),
                 "5" + minute,
                 "1" + minute,
                 "30" + second,
                 "10" + second,
                 "5" + second,
                 GUI::GUI_TS("Immediately_shut_down")};
    gravityFunctionArray = ts({TS_KEY("title_capture"), TS_KEY("video")});
    detailsArray = ts(
        {TS_KEY("No_operation_auto_shutdown"), TS_KEY("Time_Syn_Prompt"), TS_KEY("pilot_light_config_alarm"),
         TS_KEY("Func_Record_Audio_Prompt"), TS_KEY("buzzing_voice"), TS_KEY("Photo_Buzz_Tips_Prompt"),
         TS_KEY("Record_Buzz_Tips_Prompt"), TS_KEY("Warning_Buzz_Tips_Prompt"), TS_KEY("GSensor_Prompt")});
    // An empty place for the sensitivity row, which has no description. It keeps the later texts
    // at the same index as in functionArray; without it row(13, 13) would read past the end.
    detailsArray.push_back("");
    for (const char* k : {TS_KEY("GSensor_Func"), TS_KEY("Configure_Find_Dev_Enable"), TS_KEY("Wifi_Setting"),
                          TS_KEY("original_video_info")})
        detailsArray.push_back(GUI::GUI_TS(k));
    functionArray =
        ts({TS_KEY("Auto_shutdown"), TS_KEY("camera_time"), TS_KEY("pilot_light"),
            TS_KEY("Configure_Record_Audio"), TS_KEY("buzzing_voice"), TS_KEY("Photo_Buzz_Tips_Prompt"),
            TS_KEY("Record_Buzz_Tips_Prompt"), TS_KEY("Warning_Buzz_Tips_Prompt"), TS_KEY("GSensor"),
            TS_KEY("Gsensor_Sensitivity"), TS_KEY("GSensor_Func"), TS_KEY("Configure_Find_Dev_Enable"),
            TS_KEY("Wifi_Setting"), TS_KEY("original_video")});
    buildPage();
    chooseTableV = std::make_shared<TableView>(Rect{0, 0, 180, 210});
    chooseTableV->SetBackgroundColor(Color::Black());
    chooseTableV->SetCornerRadius(5);
    chooseTableV->SetHidden(true);
    chooseTableV->RegisterCell("myCell",
                               [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    auto me = std::dynamic_pointer_cast<CameraFunctionalVC>(shared_from_this());
    chooseTableV->SetDataSource(std::weak_ptr<TableViewDataSource>(me));
    chooseTableV->SetDelegate(std::weak_ptr<TableViewDelegate>(me));
    backView->AddSubview(chooseTableV);

    // Stays up until the FbExtraStateCtrl answer, good or bad, takes it down in OnGetConfig; the
    // answers to the raw reads do not touch it.
    ProgressHud::Shared().Show("", HudMask::Clear);
    if (AppShared() && deviceMac.empty()) deviceMac = AppShared()->PushSerial();
    for (const char* name : {kTips, kShutDown, kGravity, kFindDevice, kOriginVideo}) HandRead(name);
    KIV_DevCmdGeneral(MsgHandle(), deviceMac.c_str(), DEVPTL_TIME_QUERY_REQ, kTimeQuery, 0, kHandTimeoutMs,
                      nullptr, 0, -1, 0);
    encodeCfgs.SetName(kEncode);
    AddConfig(std::make_shared<CfgParam>(kLight, deviceMac, -1, &lightCfg, true, false));
    AddConfig(std::make_shared<CfgParam>(kEncode, deviceMac, -1, &encodeCfgs, true, false));
    GetConfig();
}

// Stacks the rows from the top with y as the running position: a row adds 60 and a band 15. The
// first group of six rows ends at 360, the buzzer group starts at 375 and the gravity group at
// 630.
void CameraFunctionalVC::buildPage() {
    backView = std::make_shared<ScrollView>(Rect{0, kPageTop, kScreenWidth, kScreenHeight - kPageTop});
    backView->SetContentSize(Size{kScreenWidth, 1200});
    backView->SetBackgroundColor(Color::White());
    GetView()->AddSubview(backView);
    double y = 0;
    std::vector<std::shared_ptr<View>> rows;
    // Row |i| (1-based) of the page, titled from functionArray[title] and
    // described by detailsArray[detail] (-1: none).
    auto row = [&](int title, int detail, std::shared_ptr<View> control) {
        auto r = std::make_shared<View>(Rect{0, y, kScreenWidth, kRowHeight});
        // The texts end 5 points before the control, so that a wide one (the
        // camera's time) is not drawn over the description.
        double textWidth = kScreenWidth - 150;
        if (control) {
            Rect f = control->Frame();
            // Right-aligned with a margin of 15 and centred in the row. A 51 by 31 switch lands at
            // y = 14.5; the 170 wide time label starts at the page width less 185, which cuts the
            // text to the width less 205.
            f.x = kScreenWidth - f.width - 15;
            f.y = (kRowHeight - f.height) / 2;
            control->SetFrame(f);
            textWidth = std::min(textWidth, f.x - 20);
        }
        auto t = std::make_shared<Label>(Rect{15, 5, textWidth, 22}, functionArray[size_t(title)]);
        t->SetFont(Font::System(16));
        r->AddSubview(t);
        if (detail >= 0) {
            auto d = std::make_shared<Label>(Rect{15, 27, textWidth, 30}, detailsArray[size_t(detail)]);
            d->SetFont(Font::System(12));
            d->SetTextColor(Color::Gray(0.6));
            d->SetNumberOfLines(0);
            r->AddSubview(d);
        }
        if (control) r->AddSubview(control);
        auto line = std::make_shared<View>(Rect{0, kRowHeight - 2, kScreenWidth, 2});
        line->SetBackgroundColor(Color::Gray(0.9));
        r->AddSubview(line);
        backView->AddSubview(r);
        rows.push_back(r);
        y += kRowHeight;
        return r;
    };
    auto band = [&] { y += kBandHeight; };
    auto sw = [] { return std::make_shared<Switch>(Rect{0, 0, 51, 31}); };
    auto valueLabel = [] {
        auto l = std::make_shared<Label>(Rect{0, 0, 110, 30});
        l->SetAlignment(TextAlignment::Right);
        return l;
    };
    auto overButton = [&](const std::shared_ptr<View>& r, int tag, std::function<void(Button&)> act) {
        // A button without a title covers the row, so a touch anywhere in it counts. It is added
        // after the row's other views to lie above them. The handler is copied into the lambda
        // because it is called long after buildPage has returned.
        auto b = std::make_shared<Button>(Rect{0, 0, kScreenWidth, kRowHeight});
        b->SetTag(tag);
        b->AddTarget(weak_from_this(), kTouchUpInside, [act](Control& c) { act(static_cast<Button&>(c)); });
        r->AddSubview(b);
    };

    shutTimeLabel = valueLabel();
    auto r1 = row(0, 0, shutTimeLabel);
    r1->AddSubview(std::make_shared<ImageView>(Rect{kScreenWidth - 14, 25, 10, 10}, "subscript.png"));
    overButton(r1, kShutDownButtonTag, [this](Button& b) { btnClicked(b); });
    cameraTimeLabel = std::make_shared<Label>(Rect{0, 0, 170, 30});
    cameraTimeLabel->SetTextColor(Color::RGB(40, 120, 200));
    cameraTimeLabel->SetAlignment(TextAlignment::Right);
    auto r2 = row(1, 1, cameraTimeLabel);
    overButton(r2, 0, [this](Button&) { updateTimeClicked(); });
    findCameraSwitch = sw();
    row(11, -1, findCameraSwitch);
    swich = sw();
    row(2, 2, swich);
    voiceswitch = sw();
    row(3, 3, voiceswitch);
    originalSwitch = sw();
    row(13, 13, originalSwitch);
    band();
    switchBuzzing = sw();
    switchBuzzing->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { switchBuzzingChanged(); });
    row(4, -1, switchBuzzing);
    // Remembered before the three rows are added, so the grey cover can be laid exactly over them,
    // from 435 to 615. The cover is added after the rows to lie on top, and a further row in this
    // group means a larger height.
    const double coverTop = y;
    switchPhotoBuzzing = sw();
    row(5, -1, switchPhotoBuzzing);
    switchVideoBuzzing = sw();
    row(6, -1, switchVideoBuzzing);
    switchStateBuzzing = sw();
    row(7, -1, switchStateBuzzing);
    BuzzingBackgroundView = std::make_shared<View>(Rect{0, coverTop, kScreenWidth, 3 * kRowHeight});
    BuzzingBackgroundView->SetBackgroundColor(Color::Gray(0.8));
    BuzzingBackgroundView->SetAlpha(0.5);
    BuzzingBackgroundView->SetHidden(true);
    backView->AddSubview(BuzzingBackgroundView);
    band();
    switchGravity = sw();
    switchGravity->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { switchGravityChanged(); });
    row(8, 8, switchGravity);
    const double gravityTop = y;
    gravityLab = std::make_shared<Label>(Rect{0, 0, 40, 30});
    auto r12 = row(9, -1, gravityLab);
    auto low = std::make_shared<Label>(Rect{15, 32, 40, 20}, GUI::GUI_TS("low"));
    low->SetFont(Font::System(12));
    r12->AddSubview(low);
    auto high = std::make_shared<Label>(Rect{kScreenWidth - 60, 32, 45, 20}, GUI::GUI_TS("high"));
    high->SetFont(Font::System(12));
    r12->AddSubview(high);
    slideGravity = std::make_shared<SettingsSlider>(Rect{60, 34, kScreenWidth - 130, 16});
    slideGravity->SetBackgroundColor(Color::RGB(98, 166, 216));
    slideGravity->AddTarget(weak_from_this(), kValueChanged, [this](Control&) { slideGravityChanged(); });
    r12->AddSubview(slideGravity);
    gravityFunctionLabel = valueLabel();
    auto r13 = row(10, -1, gravityFunctionLabel);
    r13->AddSubview(std::make_shared<ImageView>(Rect{kScreenWidth - 14, 25, 10, 10}, "subscript.png"));
    overButton(r13, kGravityButtonTag, [this](Button& b) { btnClicked(b); });
    // Covers the sensitivity and function rows, 690 to 810, while the gravity sensor is off. It
    // starts hidden and follows the switch from the first good answer on.
    backgroundView = std::make_shared<View>(Rect{0, gravityTop, kScreenWidth, 2 * kRowHeight});
    backgroundView->SetBackgroundColor(Color::Gray(0.8));
    backgroundView->SetAlpha(0.5);
    backgroundView->SetHidden(true);
    backView->AddSubview(backgroundView);
    auto r14 = row(12, -1, std::make_shared<ImageView>(Rect{0, 0, 10, 16}, "arrow.png"));
    overButton(r14, 0, [this](Button&) { wifiSettingClicked(); });
}

void CameraFunctionalVC::HandRead(const char* name) {
    KIV_DevGetConfigJson(MsgHandle(), deviceMac.c_str(), name, kHandOutSize, -1, kHandTimeoutMs, 0);
}

// withNul counts the terminating NUL in the length, so a text of 80 characters is sent as 81; the
// caller settles which form a name gets. Only a call that returns 0 is counted as a write to wait
// for.
void CameraFunctionalVC::HandWrite(const char* name, const std::string& text, bool withNul) {
    const int length = static_cast<int>(text.size()) + (withNul ? 1 : 0);
    if (KIV_DevSetConfigJson(MsgHandle(), deviceMac.c_str(), name, text.c_str(), length, -1, kSaveTimeoutMs,
                             0) == 0)
        ++pendingSaves_;
}

// Reads the switches as they stand, so it is called at the moment of saving. They become 0 or 1,
// with the main buzzer switch as Tipsvolume. SessionID is the one the System.ManageShutDown answer
// brought.
std::string CameraFunctionalVC::MangageTipsText() const {
    return std::string("{\"Name\" : \"System.MangageTips\",\"SessionID\" : ") + JsonQuoted(SessionID) +
           ",\"System.MangageTips\":{\"PhotoTipsEnable\":" + std::to_string(Bit(switchPhotoBuzzing)) +
           ",\"RecordTipsEnable\":" + std::to_string(Bit(switchVideoBuzzing)) +
           ",\"Tipsvolume\":" + std::to_string(Bit(switchBuzzing)) +
           ",\"WarningTipsEnable\":" + std::to_string(Bit(switchStateBuzzing)) + "}}";
}

std::string CameraFunctionalVC::ShutDownText() const {
    return "{\"Name\" : " + JsonQuoted(sysname) + ",\"SessionID\" : " + JsonQuoted(SessionID) +
           ",\"System.ManageShutDown\":{\"ShutDownMode\":" + std::to_string(ShutDownMode) + "}}";
}

std::string CameraFunctionalVC::SetEnableVideoText() const {
    return "{\"Name\" : \"NetWork.SetEnableVideo\",\"SessionID\" : " + JsonQuoted(SessionID) +
           ",\"NetWork.SetEnableVideo\":{\"Enable\":" + std::to_string(Bit(originalSwitch)) +
           ",\"StrmType\":0}}";
}

std::string CameraFunctionalVC::FindDeviceText() const {
    return "{\"Name\" : \"System.FindDevice\",\"SessionID\" : " + JsonQuoted(SessionID) +
           ",\"System.FindDevice\":{\"Enable\":" + std::to_string(Bit(findCameraSwitch)) + "}}";
}

void CameraFunctionalVC::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    const std::string name = msg->szStr;
    if (msg->id == EMSG_DEV_GET_CONFIG_JSON) {
        if (msg->param1 < 0) {
            // A failed read of the other settings is passed over in silence. A setting that was
            // never read keeps its flag in read_ false, and btnSaveClicked leaves it out.
            if (name == kShutDown || name == kGravity) {
                // The empty weak_ptr leaves the alert without a delegate. That matters because
                // ClickedButtonAtIndex looks at the index alone.
                auto a = std::make_shared<AlertView>(
                    "",
                    GUI::GUI_TS(name == kShutDown ? "Shutdown_Information_Failed"
                                                  : "Gravity_Information_Failed"),
                    std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
                a->Show();
                if (name == kGravity) ifGetGravitySuccess = false;
            }
            return;
        }
        auto dict = XValue::ToDictionary(msg->pObject);
        if (name == kShutDown) {
            sysname = XValue::GetStrValue(dict, "Name").AsString();
            SessionID = XValue::GetStrValue(dict, "SessionID").AsString();
            ShutDownMode = XValue::GetIntValue2(dict, kShutDown, "ShutDownMode", 0);
            const auto& codes = ShutDownCodes();
            // Finds the label by position: code 60 is at index 2, which is 1 minute in dataArray.
            // A code outside the list leaves the label as it was, and the code is kept, so saving
            // does not change it unless the user picks another.
            auto it = std::find(codes.begin(), codes.end(), ShutDownMode);
            if (it != codes.end()) shutTimeLabel->SetText(dataArray[size_t(it - codes.begin())]);
            read_.shutDown = true;
            read_.shutDownMode = ShutDownMode;
            return;
        }
        if (!dict) return;
        const PValue* obj = XValue::GetObjValue(dict, name);
        if (name == kOriginVideo) {
            originalSwitch->SetOn(XValue::GetIntValue(obj, "Enable") == 1);
            read_.originVideo = true;
            read_.originOn = originalSwitch->On();
        } else if (name == kFindDevice) {
            findCameraSwitch->SetOn(XValue::GetIntValue(obj, "Enable") == 1);
            read_.findDevice = true;
            read_.findOn = findCameraSwitch->On();
        } else if (name == kTips) {
            switchBuzzing->SetOn(XValue::GetIntValue(obj, "Tipsvolume") != 0);
            BuzzingBackgroundView->SetHidden(switchBuzzing->On());
            switchPhotoBuzzing->SetOn(XValue::GetIntValue(obj, "PhotoTipsEnable") != 0);
            switchVideoBuzzing->SetOn(XValue::GetIntValue(obj, "RecordTipsEnable") != 0);
            switchStateBuzzing->SetOn(XValue::GetIntValue(obj, "WarningTipsEnable") != 0);
            read_.tips = true;
            // The order photo, video, main, state is the one btnSaveClicked builds its list in,
            // and the two are compared as whole lists.
            read_.tipSwitches = {switchPhotoBuzzing->On(), switchVideoBuzzing->On(), switchBuzzing->On(),
                                 switchStateBuzzing->On()};
        } else if (name == kGravity) {
            if (dict->type() != PValue::Type::Dict) return;
            // The whole answer is kept, and edits go to dicTempGravity. Writing that copy back
            // returns the members this page does not know unchanged.
            dicGravity = dict->AsDict();
            dicTempGravity = *dicGravity;
            switchGravity->SetOn(XValue::GetIntValue(obj, "GSenStatus") != 0);
            backgroundView->SetHidden(switchGravity->On());
            // The camera counts functions from 1 and the list from 0: 2 is "video" at index 1.
            const int function = XValue::GetIntValue(obj, "GSenFunction");
            if (function >= 1 && function <= static_cast<int>(gravityFunctionArray.size()))
                gravityFunctionLabel->SetText(gravityFunctionArray[size_t(function - 1)]);
            // Threshold and slider run in opposite directions: a threshold of 30 is shown as 70,
            // and slideGravityChanged turns 70 back into 30. Clamping first keeps both within 0 to
            // 100.
            const int threshold = std::clamp(XValue::GetIntValue(obj, "GSenThreshold"), 0, 100);
            slideGravity->SetValue(static_cast<float>(100 - threshold));
            gravityLab->SetText(std::to_string(100 - threshold));
            ifGetGravitySuccess = true;
        }
        return;
    }
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        // Without this return a framework write would be counted off twice, here and in
        // OnSetConfig, and the page could close too early.
        if (GetConfigParam(name)) return;  // the framework's entries: OnSetConfig
        if (msg->param1 < 0) {
            if (name != kFindDevice)
                Context().Errors().ShowNError(msg->param1, name.c_str(), GUI::GUI_TS("save_f"));
            else
                ProgressHud::Shared().Dismiss();
        } else if (name == kGravity) {
            // What was saved becomes the new point of comparison, so another save after a partial
            // failure does not send it again.
            dicGravity = dicTempGravity;
        } else if (name == kTips) {
            read_.tipSwitches = {switchPhotoBuzzing->On(), switchVideoBuzzing->On(), switchBuzzing->On(),
                                 switchStateBuzzing->On()};
        } else if (name == kShutDown) {
            read_.shutDownMode = ShutDownMode;
        } else if (name == kOriginVideo) {
            read_.originOn = originalSwitch->On();
        } else if (name == kFindDevice) {
            read_.findOn = findCameraSwitch->On();
        }
        if (pendingSaves_ > 0) SaveAnswered(msg->param1 >= 0);
        return;
    }
    if (msg->id != EMSG_DEV_CMD_EN) return;
    if (name == kTimeQuery) {
        if (msg->param1 < 0) return;
        auto dict = XValue::ToDictionary(msg->pObject);
        const auto when = CameraClock::Parse(XValue::GetStrValue(dict, kTimeQuery).AsString());
        if (XValue::GetIntValue(dict, "Ret") == kRetOk && when) {
            cameraTimeLabel->SetText(XValue::GetStrValue(dict, kTimeQuery).AsString());
            timeDate = *when;
            // Keeps a second answer from starting another timer, which would make the clock gain
            // two seconds each second.
            if (!timer) {
                // The timer holds the page weakly: it does not keep a closed page alive, and a
                // tick that finds the page gone does nothing.
                std::weak_ptr<ViewController> weak = weak_from_this();
                timer = Timer::Schedule(1000, true, [weak](Timer&) {
                    if (auto me = std::dynamic_pointer_cast<CameraFunctionalVC>(weak.lock()))
                        me->countDownCameraTime();
                });
            }
        } else {
            timeDate = WallMs() / 1000;
            countDownCameraTime();
        }
    } else if (name == kTimeSetting) {
        if (msg->param1 < 0) {
            auto a = std::make_shared<AlertView>("", GUI::GUI_TS("Synchronization_failure"),
                                                 std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                                 std::vector<std::string>{});
            a->Show();
        } else if (auto local = CameraClock::Parse(shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S"))) {
            // The phone's local text goes through Parse like the camera's own, so Format gives the
            // same digits again. The next tick shows them.
            timeDate = *local;
        }
    }
}

// Error codes from 1 up mean success. A failed Simplify.Encode read is silent and leaves
// read_.voice false, which keeps voiceswitch out of the save; a failed light read is reported.
void CameraFunctionalVC::OnGetConfig(CfgParam* p) {
    ConfigControllerBase::OnGetConfig(p);
    if (!p) return;
    if (p->Name() == kEncode && p->ErrorCode() >= 1) {
        if (Simplify_Encode* e = encodeCfgs.GetAt(0)) {
            voiceswitch->SetOn(e->MainFormat.AudioEnable.Value());
            read_.voice = true;
            read_.voiceOn = voiceswitch->On();
        }
    } else if (p->Name() == kLight) {
        if (p->ErrorCode() < 1) {
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()),
                                          p->ErrorInfo() ? p->ErrorInfo()->c_str() : nullptr, kGetFailed);
            ProgressHud::Shared().Dismiss();
        } else {
            ProgressHud::Shared().Dismiss();
            swich->SetOn(lightCfg.ison.Value() != 0, true);
            read_.light = true;
            read_.lightOn = swich->On();
        }
    }
}

// Writes a setting only when it was read and now differs, so a control that never got the camera's
// value cannot overwrite it. The counters are cleared before the first write, since the writes
// raise pendingSaves_ and their answers lower it again.
void CameraFunctionalVC::btnSaveClicked() {
    operationTime = 0;
    pendingSaves_ = 0;
    saveFailed_ = false;
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Clear);
    const std::vector<bool> tips = {switchPhotoBuzzing->On(), switchVideoBuzzing->On(), switchBuzzing->On(),
                                    switchStateBuzzing->On()};
    if (read_.tips && tips != read_.tipSwitches) HandWrite(kTips, MangageTipsText(), false);
    if (read_.shutDown && ShutDownMode != read_.shutDownMode) HandWrite(kShutDown, ShutDownText(), false);
    if (ifGetGravitySuccess && dicGravity && dicTempGravity != *dicGravity)
        HandWrite(kGravity, Extention::dictionaryToJson(PValue(dicTempGravity)), true);
    if (read_.light && swich->On() != read_.lightOn) {
        lightCfg.ison.SetValue(swich->On() ? 1 : 0);
        pendingSaves_ += SetConfig(kLight);
    }
    Simplify_Encode* e = encodeCfgs.GetAt(0);
    // An entry whose main GOP is 0 is not written. The audio flag is read from the main format
    // alone but set in both, so the two formats stay alike.
    if (e && e->MainFormat.Video.GOP.Value() != 0 && read_.voice && voiceswitch->On() != read_.voiceOn) {
        e->MainFormat.AudioEnable.SetValue(voiceswitch->On() ? 1 : 0);
        e->ExtraFormat.AudioEnable.SetValue(voiceswitch->On() ? 1 : 0);
        pendingSaves_ += SetConfig(kEncode);
    }
    if (read_.originVideo && originalSwitch->On() != read_.originOn)
        HandWrite(kOriginVideo, SetEnableVideoText(), true);
    if (read_.findDevice && findCameraSwitch->On() != read_.findOn)
        HandWrite(kFindDevice, FindDeviceText(), false);
    if (pendingSaves_ == 0) {
        // Nothing changed: nothing to wait for.
        ProgressHud::Shared().Dismiss();
        if (timer) timer->Invalidate();
        DismissViewController(true);
    }
}

// After a success the value just written becomes the one the next save compares with, as
// OnKivSDKResult does for the raw writes.
void CameraFunctionalVC::OnSetConfig(CfgParam* p) {
    ConfigControllerBase::OnSetConfig(p);
    if (!p) return;
    const bool ok = p->ErrorCode() >= 1;
    if (!ok) ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
    if (ok && p->Name() == kLight) read_.lightOn = lightCfg.ison.Value() != 0;
    if (ok && p->Name() == kEncode && encodeCfgs.GetAt(0))
        read_.voiceOn = encodeCfgs.GetAt(0)->MainFormat.AudioEnable.Value();
    if (pendingSaves_ > 0) SaveAnswered(ok);
}

// Runs once per awaited answer. With three writes answered good, bad, good, the count goes 2, 1,
// 0, and saveFailed_, set by the second, keeps the page open at the end. The decrement stands
// first in the condition, so it happens after a failure too.
void CameraFunctionalVC::SaveAnswered(bool ok) {
    if (!ok) saveFailed_ = true;
    if (--pendingSaves_ > 0 || saveFailed_) return;
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("save_s"));
    if (timer) timer->Invalidate();
    DismissViewController(true);
}

void CameraFunctionalVC::countDownCameraTime() {
    timeDate += 1;
    cameraTimeLabel->SetText(CameraClock::Format(timeDate));
}

void CameraFunctionalVC::updateTimeClicked() {
    auto me = std::dynamic_pointer_cast<CameraFunctionalVC>(shared_from_this());
    auto a = std::make_shared<AlertView>(GUI::GUI_TS("Time_Syn"), "", std::weak_ptr<AlertViewDelegate>(me),
                                         GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("OK")});
    a->Show();
}

// The time question is the one alert that has this page as its delegate, so no tag is checked. A
// second such alert would need one.
void CameraFunctionalVC::ClickedButtonAtIndex(AlertView&, int index) {
    if (index != 1) return;
    // The phone's wall-clock time, written as the camera's.
    const std::string text = shell_common::LocalTimeText("%Y-%m-%d %H:%M:%S");
    // The text has only digits and separators, so it needs no JsonQuoted. The answer arrives as
    // EMSG_DEV_CMD_EN named OPTimeSetting and moves the shown clock.
    const std::string cmd = "{\"Name\":\"OPTimeSetting\",\"OPTimeSetting\":\"" + text + "\"}";
    KIV_DevCmdGeneral(MsgHandle(), deviceMac.c_str(), DEVPTL_SYS_MANAGER_REQ, kTimeSetting, 0, kHandTimeoutMs,
                      cmd.c_str(), 0, -1, 0);
}

void CameraFunctionalVC::switchBuzzingChanged() {
    if (!chooseTableV->Hidden()) chooseTableV->SetHidden(true);
    BuzzingBackgroundView->SetHidden(switchBuzzing->On());
}

// Edits the copy in place and leaves dicGravity as it was read. Nothing happens until a gravity
// answer has filled the copy, or if its member is not a dictionary.
void CameraFunctionalVC::SetGravityMember(const char* key, int value) {
    auto it = dicTempGravity.find(kGravity);
    if (it == dicTempGravity.end() || it->second.type() != PValue::Type::Dict) return;
    it->second.MutableDict()[key] = PValue(value);
}

void CameraFunctionalVC::switchGravityChanged() {
    if (!ifGetGravitySuccess) return;
    if (!chooseTableV->Hidden()) chooseTableV->SetHidden(true);
    SetGravityMember("GSenStatus", switchGravity->On() ? 1 : 0);
    backgroundView->SetHidden(switchGravity->On());
}

void CameraFunctionalVC::slideGravityChanged() {
    if (!ifGetGravitySuccess) return;
    // The cast drops the fraction: 70.8 shows 70 and stores a threshold of 30.
    const int v = static_cast<int>(slideGravity->Value());
    gravityLab->SetText(std::to_string(v));
    SetGravityMember("GSenThreshold", 100 - v);
}

// The offset turns the button's tag into the list's tag. A touch on the other row moves the open
// list there; a touch on the same row closes it or opens it again.
void CameraFunctionalVC::btnClicked(Button& b) {
    const int tag = b.Tag() + kListTagOffset;
    auto place = [&] {
        const Rect bw = b.FrameInWindow();
        const Point at = backView->ConvertFromWindow(Point{bw.x, bw.y});
        const Rect bf{at.x, at.y, bw.width, bw.height};
        const double visible = backView->Frame().height;
        double top = bf.y + bf.height / 2;
        // Opens above the row when fewer than 210 points, the list's height, remain below it after
        // 60 spare. In a view 500 high the first row, 0 to 60, leaves 380 and the list opens at
        // 30; the function row, 750 to 810, leaves none and puts it at 550.
        if (visible - (bf.y + bf.height) - 60 < 210) top = bf.y - 200;
        chooseTableV->SetFrame(Rect{bf.x + bf.width - 190, top, 180, 210});
        backView->BringSubviewToFront(chooseTableV.get());
    };
    if (chooseTableV->Tag() != tag) {
        place();
        chooseTableV->SetHidden(false);
        chooseTableV->SetTag(tag);
    } else if (chooseTableV->Hidden()) {
        place();
        chooseTableV->SetHidden(false);
    } else {
        chooseTableV->SetHidden(true);
    }
    // Has to follow the new tag, because NumberOfRows and CellForRow choose their list by it.
    chooseTableV->ReloadData();
}

int CameraFunctionalVC::NumberOfRows(TableView& t, int) {
    if (t.Tag() == kShutDownButtonTag + kListTagOffset) return static_cast<int>(dataArray.size());
    if (t.Tag() == kGravityButtonTag + kListTagOffset) return static_cast<int>(gravityFunctionArray.size());
    return 0;
}

std::shared_ptr<TableViewCell> CameraFunctionalVC::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell("myCell");
    const auto& list = t.Tag() == kShutDownButtonTag + kListTagOffset ? dataArray : gravityFunctionArray;
    cell->SetBackgroundColor(Color::Black());
    cell->TextLabel()->SetTextColor(Color::White());
    cell->TextLabel()->SetText(size_t(p.row) < list.size() ? list[size_t(p.row)] : "");
    return cell;
}

// Changes only labels and held values; nothing is sent before btnSaveClicked. Row 3 shows 30
// seconds and sets ShutDownMode to 30, while row 1 of the gravity list stores 2, as that setting
// counts from 1.
void CameraFunctionalVC::DidSelectRow(TableView& t, IndexPath p) {
    chooseTableV->SetHidden(true);
    if (t.Tag() == kShutDownButtonTag + kListTagOffset) {
        if (size_t(p.row) >= dataArray.size()) return;
        shutTimeLabel->SetText(dataArray[size_t(p.row)]);
        ShutDownMode = ShutDownCodes()[size_t(p.row)];
    } else if (t.Tag() == kGravityButtonTag + kListTagOffset) {
        if (size_t(p.row) >= gravityFunctionArray.size()) return;
        gravityFunctionLabel->SetText(gravityFunctionArray[size_t(p.row)]);
        SetGravityMember("GSenFunction", p.row + 1);
    }
}

void CameraFunctionalVC::wifiSettingClicked() {
    auto wifi = std::make_shared<WiFiSettingVC>();
    wifi->setDevMac(deviceMac);
    PresentViewController(wifi, true);
}

// Leaves without saving: edits still on the page are dropped, and the timer is stopped so it does
// not tick on for a closed page.
void CameraFunctionalVC::btnBackClicked() {
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    if (timer) timer->Invalidate();
    DismissViewController(true);
}
