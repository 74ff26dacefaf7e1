/*
 * Lays out the picture and encoding settings as a scrolling form, fills it from the device's
 * configuration records and writes changes back. There are two layouts, one for the sports camera
 * and one for other devices; a control that a layout lacks stays null, and the shared code allows
 * for that. OnInitAutoUI ties controls to record members, while the logo switch is handled apart
 * as raw JSON in OnKivSDKResult. Save counts the writes it posted in pendingSaves_, and
 * SaveAnswered counts the answers down, closing the screen when none of them failed.
 */
#include "app/settings/PictureSettingViewController.h"

#include <algorithm>
#include <cstring>

#include "app/settings/JsonText.h"
#include "app/settings/MarkViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"
#include "app/shell/common/XValue.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

using namespace platform;

namespace {
// Used for the capability and location records, which feed the rules and the resolution list and
// have no control bound to them.
constexpr int kRead = 1;
constexpr int kReadWrite = 3;
constexpr double kPageTop = 64;
constexpr double kRowHeight = 50;
constexpr double kTextRowHeight = 70;
constexpr double kBoxWidth = 140;
constexpr int64_t kSetFailureMs = 1000;
const char* const kGetFailed = "Get Configuration Failed";
const char* const kEncodeSaveFailed = "Configuration failed. Please try again later";
const Color kSwitchBlue = Color::RGB(98, 166, 216);

// A form row whose drop-down list reaches below it: touches there go to
// the list too.
class FormRow : public View {
public:
    using View::View;
    // Child frames are in the row's own coordinates, as is |p|. In a row 50 high with a visible
    // child reaching down to 200, a touch at y = 120 inside that child still belongs to the row;
    // once the child is hidden it falls through to the row below.
    bool PointInside(Point p) const override {
        if (View::PointInside(p)) return true;
        for (auto& v : Subviews())
            if (!v->Hidden() && v->Frame().Contains(p)) return true;
        return false;
    }
};

std::vector<std::string> Translated(std::initializer_list<const char*> keys) {
    std::vector<std::string> out;
    for (const char* k : keys) out.push_back(GUI::GUI_TS(k));
    return out;
}
}  // namespace

// The serial is taken once, when the screen is made, and the records and the logo requests are all
// addressed with it.
PictureSettingViewController::PictureSettingViewController() {
    if (AppShared()) deviceMac = AppShared()->PushSerial();
}

void PictureSettingViewController::ViewDidLoad() {
    ConfigControllerBase::ViewDidLoad();
    GetView()->SetBackgroundColor(Color::RGB(244, 244, 244));
    createNavigationBar();
    ProgressHud::Shared().Show();
    form = std::make_shared<ScrollView>(Rect{0, kPageTop, kScreenWidth, kScreenHeight - kPageTop});
    form->SetBackgroundColor(Color::White());
    GetView()->AddSubview(form);
    // Has to be set before either layout is built: initOtherParameter reads it to choose texts and
    // to disable controls.
    sports = Context().Marks().getLoginDeviceType() == DeviceKind::kSportsCamera;
    if (sports)
        initCameraData();
    else
        initNormorlDevice();
}

void PictureSettingViewController::createNavigationBar() {
    auto bar = std::make_shared<View>(Rect{0, 20, kScreenWidth, 44});
    bar->SetBackgroundColor(Color::White());
    bar->AddSubview(std::make_shared<ImageView>(Rect{10, 12, 20, 20}, "black_back.png"));
    backButton = std::make_shared<Button>(Rect{0, 0, 60, 44});
    backButton->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnBackClicked(); });
    bar->AddSubview(backButton);
    auto title =
        std::make_shared<Label>(Rect{60, 0, kScreenWidth - 120, 44}, GUI::GUI_TS("Configure_Encoding"));
    title->SetAlignment(TextAlignment::Center);
    bar->AddSubview(title);
    auto save = std::make_shared<Button>(Rect{kScreenWidth - 60, 0, 60, 44});
    save->SetTitle(GUI::GUI_TS("Save"));
    save->SetTitleColor(Color::Black());
    save->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnSaveClicked(); });
    bar->AddSubview(save);
    GetView()->AddSubview(bar);
}

// Places its label at formBottom_ and moves that down by 30, so the order of calls is the order on
// screen. An empty key leaves just a gap. The scrollable size is not touched here; the next AddRow
// brings it up to date.
void PictureSettingViewController::AddHeader(const char* key) {
    auto l = std::make_shared<Label>(Rect{15, formBottom_, kScreenWidth - 30, 30}, GUI::GUI_TS(key));
    l->SetTextColor(Color::Gray(0.6));
    form->AddSubview(l);
    formBottom_ += 30;
}

// Appends a row at formBottom_, 70 high with an explanatory text and 50 without. The control's own
// x and y are overwritten: its width decides where it stands, 10 points from the right edge and 10
// from the top.
void PictureSettingViewController::AddRow(const char* titleKey, const char* textKey,
                                          std::shared_ptr<View> control) {
    const double h = textKey ? kTextRowHeight : kRowHeight;
    auto row = std::make_shared<FormRow>(Rect{0, formBottom_, kScreenWidth, h});
    auto title = std::make_shared<Label>(Rect{15, 5, kScreenWidth - 170, 25}, GUI::GUI_TS(titleKey));
    // A long title ("Back-light compensation") takes the room up to its
    // control, and shrinks where that is not enough.
    title->SetAdjustsFontSizeToFitWidth(true);
    row->AddSubview(title);
    if (textKey) {
        auto text = std::make_shared<Label>(Rect{15, 30, kScreenWidth - 170, h - 32}, GUI::GUI_TS(textKey));
        text->SetTextColor(Color::Gray(0.7));
        text->SetFont(Font::System(12));
        text->SetNumberOfLines(0);
        row->AddSubview(text);
    }
    if (control) {
        Rect f = control->Frame();
        f.x = kScreenWidth - f.width - 10;
        f.y = 10;
        control->SetFrame(f);
        row->AddSubview(control);
        Rect t = title->Frame();
        // The title never gets narrower than it started. On a screen 375 wide a switch of 51
        // stands at 314, so the title grows from 205 to 314 - 10 - 15 = 289; a box of 140 stands
        // at 225, which would give 200, so 205 stays.
        t.width = std::max(t.width, f.x - 10 - t.x);
        title->SetFrame(t);
    }
    auto line = std::make_shared<View>(Rect{0, h - 1, kScreenWidth, 1});
    line->SetBackgroundColor(Color::Gray(0.9));
    row->AddSubview(line);
    form->AddSubview(row);
    formBottom_ += h;
    // The 300 points beyond the last row leave room to scroll up a list that opens from one of the
    // lowest rows.
    form->SetContentSize(Size{kScreenWidth, formBottom_ + 300});
}

// Makes a drop-down from its shown names. The caller then sets strvalues or intValues, where entry
// i is the value stored for name i, so names and values have to be kept in the same order.
std::shared_ptr<UICommbox> PictureSettingViewController::Box(std::vector<std::string> names) {
    auto box = UICommbox::initWithFrame(Rect{0, 0, kBoxWidth, 230});
    box->showArray = std::move(names);
    // The handler belongs to the box's own text field, so a strong pointer in it would keep the
    // box alive for good.
    std::weak_ptr<UICommbox> weak = box;
    // An open list lies over the rows below its own.
    box->textField->AddTarget(weak_from_this(), kTouchUpInside, [weak](Control&) {
        auto b = weak.lock();
        if (!b || !b->Superview() || !b->Superview()->Superview()) return;
        // The box's parent is its row and the row's parent is the form: the whole row is raised,
        // as the box alone could not rise above its row's siblings.
        b->Superview()->Superview()->BringSubviewToFront(b->Superview());
    });
    commboxArray.push_back(box);
    return box;
}

std::shared_ptr<Switch> PictureSettingViewController::NewSwitch() {
    auto s = std::make_shared<Switch>(Rect{0, 0, 51, 31});
    s->SetOnTintColor(kSwitchBlue);
    s->SetBorderColor(Color::RGB(198, 199, 200));
    return s;
}

// The records are members of this screen and are handed over by address; the bindings and the
// answer handlers here work on those same members.
void PictureSettingViewController::RegisterRecord(JObject* record, int channel, int type) {
    AddConfig(CfgParam::initWithName(deviceMac, record, channel, type));
}

void PictureSettingViewController::initNormorlDevice() {
    AddHeader(TS_KEY("Main_stream"));
    resolution = Box({});
    // Names and values start empty, since they depend on the device; initSupResolution fills both
    // when the capability answer comes.
    resolution->strvalues = std::vector<std::string>{};
    AddRow(TS_KEY("Resolution:"), nullptr, resolution);
    std::vector<std::string> fpsNames;
    std::vector<int> fpsValues;
    for (int i = 1; i <= 25; ++i) {
        fpsNames.push_back(std::to_string(i));
        fpsValues.push_back(i);
    }
    fps = Box(fpsNames);
    fps->intValues = fpsValues;
    AddRow(TS_KEY("Frame_Rate2"), nullptr, fps);
    quality = Box(Translated({TS_KEY("Bad"), TS_KEY("Poor"), TS_KEY("General"), TS_KEY("Good"),
                              TS_KEY("Better"), TS_KEY("Best")}));
    quality->intValues = std::vector<int>{1, 2, 3, 4, 5, 6, 7};
    AddRow(TS_KEY("Definition2"), nullptr, quality);
    rolloverSwitch = NewSwitch();
    AddRow(TS_KEY("Func_Encode_Image_Flip"), TS_KEY("Socket_Setting_Image_Flip_Prompt"), rolloverSwitch);
    lrSwitch = NewSwitch();
    AddRow(TS_KEY("Func_Encode_Image_Mirror"), TS_KEY("Func_Encode_Image_Mirror_Prompt"), lrSwitch);
    custommarkSwitch = NewSwitch();
    AddRow(TS_KEY("custom_switch"), nullptr, custommarkSwitch);
    // Small while AddRow lays out the row and spread over it afterwards. Handed over at full
    // width, it would have been moved to x = -10 and y = 10.
    auto osd = std::make_shared<Button>(Rect{0, 0, 20, 20});
    osd->SetImage("arrow.png");
    AddRow(TS_KEY("Func_Encode_Image_OSD"), nullptr, osd);
    osd->SetFrame(Rect{0, 0, kScreenWidth, kRowHeight});
    // The whole row opens the title editor; its arrow at the row's end, as the other rows' values.
    osd->SetImageEdgeInsets({0, kScreenWidth - 40, 0, 20});
    osd->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnPCliceked(); });

    // Named before it is registered, because the handlers find this record by that name.
    encodeCfgs.SetName("Simplify.Encode");
    RegisterRecord(&encodeCfgs, -1, kReadWrite);
    RegisterRecord(&cameraCfg, 0, kReadWrite);
    RegisterRecord(&encAblity, -1, kRead);
    RegisterRecord(&generalCfg, -1, kRead);
    GetConfig();
    // Builds the noise-reduction box and the back-light switch, which belong to the camera record
    // requested just above. An answer handled before they exist would leave them unbound, since
    // OnInitAutoUI skips null controls.
    initOtherParameter();
}

void PictureSettingViewController::initOtherParameter() {
    AddHeader("");
    backlight_Switch = NewSwitch();
    AddRow(TS_KEY("Func_Camera_BLCMode"), TS_KEY("Func_Camera_BLCMode_Prompt"), backlight_Switch);
    wide_Switch = NewSwitch();
    AddRow(TS_KEY("Func_Camera_Wide_Dynamic"), TS_KEY("Func_Camera_Wide_Dynamic_Prompt"), wide_Switch);
    voiceLabel = Box(sports ? Translated({TS_KEY("close"), TS_KEY("Low"), TS_KEY("Advanced")})
                            : Translated({TS_KEY("close"), TS_KEY("low"), TS_KEY("high")}));
    // Three names stand for the levels 0, 2 and 4, so the middle one stores 2. OnGetConfig turns
    // the odd levels 1, 3 and 5 into these before they are shown.
    voiceLabel->intValues = std::vector<int>{0, 2, 4};
    AddRow(TS_KEY("Func_Camera_Noise_Reduction"), TS_KEY("Func_Camera_Noise_Reduction_Prompt"), voiceLabel);
    stabilization_Switch = NewSwitch();
    AddRow(TS_KEY("Kiv_Setting_Anti_Shake_Switch"), TS_KEY("Kiv_Setting_Anti_Shake_Switch_Prompt"),
           stabilization_Switch);
    meteringLabel = Box(Translated({TS_KEY("Kiv_setting_Metering_AverageMetering"),
                                    TS_KEY("Kiv_setting_Metering_CentralMetering"),
                                    TS_KEY("Kiv_setting_Metering_SpotMetering")}));
    meteringLabel->intValues = std::vector<int>{0, 1, 2};
    AddRow(TS_KEY("Kiv_Setting_Metering_Switch"), nullptr, meteringLabel);
    ProgressHud::Shared().Show("", HudMask::Black);
    if (!sports) {
        // "Camera.ParamEx" is read only by the sports layout: these controls
        // would stand for nothing here.
        wide_Switch->SetEnabled(false);
        stabilization_Switch->SetEnabled(false);
        meteringLabel->textField->SetEnabled(false);
    }
}

// The controls come first, so that they exist when the answer to this read is bound to them.
void PictureSettingViewController::initCameraParameter() {
    initOtherParameter();
    RegisterRecord(&cParamExCfg, 0, kReadWrite);
    GetConfig(cParamExCfg.name.c_str());
}

void PictureSettingViewController::initCameraData() {
    AddHeader("");
    resolution = Box({});
    resolution->strvalues = std::vector<std::string>{};
    AddRow(TS_KEY("Resolution_Frame"), nullptr, resolution);
    quality = Box(Translated({TS_KEY("Bad"), TS_KEY("Poor"), TS_KEY("General"), TS_KEY("Good"),
                              TS_KEY("Better"), TS_KEY("Best")}));
    quality->intValues = std::vector<int>{1, 2, 3, 4, 5, 6, 7};
    AddRow(TS_KEY("Definition2"), nullptr, quality);
    imgQuality = Box(Translated({TS_KEY("Better"), TS_KEY("General"), TS_KEY("Bad")}));
    // These values go into the extra stream's bit rate, unlike the other encoding boxes, which
    // write to the main stream: the first name stores 3072.
    imgQuality->intValues = std::vector<int>{3072, 2048, 1024};
    AddRow(TS_KEY("Video_Quality"), nullptr, imgQuality);
    iCompressionLabel = Box({"H.264", "H.265"});
    iCompressionLabel->strvalues = std::vector<std::string>{"H.264", "H.265"};
    AddRow(TS_KEY("Encoding_Format"), nullptr, iCompressionLabel);
    dateSwitch = NewSwitch();
    AddRow(TS_KEY("Time_Date_Display"), TS_KEY("Func_Encode_Time_Title_Prompt"), dateSwitch);
    rolloverSwitch = NewSwitch();
    AddRow(TS_KEY("image_flip"), TS_KEY("Func_Encode_Image_Flip_Mirror_Prompt"), rolloverSwitch);
    watermarkSwitch = NewSwitch();
    AddRow(TS_KEY("Configure_Video_Logo"), nullptr, watermarkSwitch);
    custommarkSwitch = NewSwitch();
    AddRow(TS_KEY("custom_switch"), nullptr, custommarkSwitch);
    auto osd = std::make_shared<Button>(Rect{0, 0, 20, 20});
    osd->SetImage("arrow.png");
    AddRow(TS_KEY("Func_Encode_Image_OSD"), nullptr, osd);
    osd->SetFrame(Rect{0, 0, kScreenWidth, kRowHeight});
    // The whole row opens the title editor; its arrow at the row's end, as the other rows' values.
    osd->SetImageEdgeInsets({0, kScreenWidth - 40, 0, 20});
    osd->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { btnPCliceked(); });

    initCameraParameter();
    encodeCfgs.SetName("Simplify.Encode");
    RegisterRecord(&encodeCfgs, -1, kReadWrite);
    RegisterRecord(&cameraCfg, 0, kReadWrite);
    RegisterRecord(&encAblity, -1, kRead);
    RegisterRecord(&generalCfg, -1, kRead);
    GetConfig();
    // The logo is no registered record: it is asked for as raw JSON and read in OnKivSDKResult.
    // The other layout never asks, so osdLogo stays empty there and Save leaves the logo out.
    KIV_DevGetConfigJson(MsgHandle(), deviceMac.c_str(), kLogoName, kLogoBodySize, -1, kLogoTimeoutMs, 0);
    ProgressHud::Shared().Show();
}

void PictureSettingViewController::ViewWillAppear(bool animated) {
    ConfigControllerBase::ViewWillAppear(animated);
    // Read on each appearance and not once at load, because the title editor opened from here
    // writes the same configuration and would leave an older copy out of date.
    getVideoWidgetConfig();
}

void PictureSettingViewController::getVideoWidgetConfig() {
    RegisterRecord(&widgetCfg, 0, kReadWrite);
    GetConfig(widgetCfg.name.c_str());
}

int PictureSettingViewController::initSupResolution() {
    std::vector<std::string> names, values;
    // On any result but 0 the box keeps the list it had, and the caller goes on without an error
    // message.
    if (EncodeRules::SupportedResolutions(encAblity, Context().Marks().getLoginDeviceType(), &names,
                                          &values) != 0)
        return -1;
    resolution->showArray = names;
    resolution->strvalues = values;
    resolution->tv->ReloadData();
    // Whichever answer comes second, the box shows the record's resolution.
    if (auto p = GetConfigParam("Simplify.Encode"); p && p->CfgTmp() && encodeCfgs.GetAt(0))
        resolution->SetFromStrValue(encodeCfgs.GetAt(0)->MainFormat.Video.Resolution.Value());
    return 0;
}

// Gives the choices on the form to the encoding rules. Both the encoding and the capability
// answers must be in, otherwise it returns false and changes nothing. A control missing from the
// layout counts as empty text or 0, as the compression does outside the sports layout.
bool PictureSettingViewController::getEncodeAblity() {
    auto enc = GetConfigParam("Simplify.Encode");
    auto cap = GetConfigParam("EncodeCapability");
    if (!enc || !enc->CfgTmp() || !cap || !cap->CfgTmp()) return false;
    EncodeRules::Choice choice;
    choice.mainResolution = resolution ? resolution->GetStrValue() : "";
    choice.quality = quality ? quality->GetIntValue() : 0;
    choice.compression = iCompressionLabel ? iCompressionLabel->GetStrValue() : "";
    return rules.Compute(encAblity, encodeCfgs, choice, m_nVideoFormat,
                         Context().Marks().getLoginDeviceType());
}

// Pairs the controls with the members of the record that was answered. Controls absent from the
// layout are skipped, and a record with no controls gets no list. The encoding pairs point into
// array element 0, so they hold only until the next read replaces it.
void PictureSettingViewController::OnInitAutoUI(CfgParam* p) {
    auto list = std::make_shared<UJList>();
    auto bind = [&](const auto& control, JObject* member) {
        if (control) list->push_back(UJObject::init(control, member));
    };
    if (p->Name() == "Simplify.Encode") {
        Simplify_Encode* e = encodeCfgs.GetAt(0);
        if (!e) return;
        bind(resolution, &e->MainFormat.Video.Resolution);
        bind(quality, &e->MainFormat.Video.Quality);
        bind(fps, &e->MainFormat.Video.FPS);
        bind(iCompressionLabel, &e->MainFormat.Video.Compression);
        bind(imgQuality, &e->ExtraFormat.Video.BitRate);
    } else if (p->Name() == "Camera.Param") {
        bind(voiceLabel, &cameraCfg.Day_nfLevel);
        bind(backlight_Switch, &cameraCfg.BLCMode);
        bind(lrSwitch, &cameraCfg.PictureMirror);
        // One switch for both layouts; the mirror above has a control of its own only outside the
        // sports layout.
        bind(rolloverSwitch, &cameraCfg.PictureFlip);
    } else if (p->Name() == "Camera.ParamEx") {
        bind(wide_Switch, &cParamExCfg.mBroadTrends.AutoGain);
        bind(stabilization_Switch, &cParamExCfg.Dis);
        bind(meteringLabel, &cParamExCfg.AeMeansure);
    } else if (p->Name() == "AVEnc.VideoWidget") {
        bind(dateSwitch, &widgetCfg.mTimeTitleAttribute.EncodeBlend);
        bind(custommarkSwitch, &widgetCfg.mChannelTitleAttribute.EncodeBlend);
    } else {
        return;
    }
    p->setAutoUJ(list);
}

void PictureSettingViewController::OnGetConfig(CfgParam* p) {
    if (p && p->ErrorCode() >= 1) {
        // A new read makes new array elements: bind them afresh.
        if (p->Name() == "Simplify.Encode") p->setAutoUJ(nullptr);
        // Odd noise-reduction levels become the listed ones before the box
        // shows them, so that Save writes what the box shows.
        if (p->Name() == "Camera.Param") {
            const int level = cameraCfg.Day_nfLevel.Value();
            // The level drops by one: 1 becomes 0, 3 becomes 2 and 5 becomes 4. Even levels stay
            // as they are.
            if (level == 1 || level == 3 || level == 5) cameraCfg.Day_nfLevel.SetValue(level - 1);
        }
    }
    // Comes after the two adjustments above, because they must be in place when the base class
    // brings the record to the controls.
    ConfigControllerBase::OnGetConfig(p);
    if (!p) return;
    if (p->Name() == "EncodeCapability" && p->ErrorCode() >= 1) {
        initSupResolution();
    } else if (p->Name() == "AVEnc.VideoWidget") {
        // A code of 0 counts as failed here too. On success this answer takes down the HUD put up
        // while the form was loading.
        if (p->ErrorCode() <= 0)
            Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()),
                                          p->ErrorInfo() ? p->ErrorInfo()->c_str() : nullptr, kGetFailed);
        else
            ProgressHud::Shared().Dismiss();
    } else if (p->Name() == "General.Location" && p->ErrorCode() >= 1) {
        // The format is kept as 0 for "PAL" and 1 for anything else, and goes to the encoding
        // rules at Save.
        m_nVideoFormat = std::string(generalCfg.VideoFormat.Value()) == "PAL" ? 0 : 1;
    }
}

// The base class sees the message first; what follows concerns the logo alone, and other
// configuration names leave at once.
void PictureSettingViewController::OnKivSDKResult(SWndMsg* msg) {
    ConfigControllerBase::OnKivSDKResult(msg);
    if (std::strcmp(msg->szStr, kLogoName) != 0) return;
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        if (msg->param1 >= 1) {
            osdLogo["Enable"] = PValue(watermarkSwitch && watermarkSwitch->On() ? 1 : 0);
            // Remembering the written state makes a further Save skip the logo until the switch is
            // moved again.
            logoEnableRead_ = watermarkSwitch && watermarkSwitch->On();
        }
        // Counts toward a Save in progress; with none pending the answer must not push the counter
        // below zero.
        if (pendingSaves_ > 0) SaveAnswered(msg->param1 >= 1);
        return;
    }
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON || msg->param1 < 0) return;
    auto dict = XValue::ToDictionary(msg->pObject);
    const PValue* logo = XValue::GetObjValue(dict, kLogoName);
    if (!logo || logo->type() != PValue::Type::Dict) {
        // An empty osdLogo marks the logo as not available, which keeps Save from writing one.
        osdLogo.clear();
        return;
    }
    // Kept whole, because LogoText sends the colours and the position back as read and takes just
    // Enable from the switch.
    osdLogo = logo->AsDict();
    sessionID = XValue::GetStrValue(dict, "SessionID").AsString();
    logoEnableRead_ = XValue::GetIntValue(logo, "Enable") == 1;
    if (watermarkSwitch) watermarkSwitch->SetOn(logoEnableRead_);
}

// Builds the JSON by hand in a fixed order of fields. The session text is passed through
// JsonQuoted, while the numbers are written bare.
std::string PictureSettingViewController::LogoText() const {
    const PValue logo(osdLogo);
    auto v = [&](const char* key) { return std::to_string(XValue::GetIntValue(&logo, key)); };
    const bool on = watermarkSwitch && watermarkSwitch->On();
    return std::string("{\"Name\" : \"") + kLogoName + "\",\"SessionID\" : " + JsonQuoted(sessionID) + ",\"" +
           kLogoName + "\":{\"BgTrans\":" + v("BgTrans") + ",\"Enable\":" + (on ? "1" : "0") +
           ",\"FgTrans\":" + v("FgTrans") + ",\"Left\":" + v("Left") + ",\"Top\":" + v("Top") + "}}";
}

void PictureSettingViewController::btnSaveClicked() {
    // A visible HUD means that a load or an earlier Save is still running, so the tap is dropped
    // and no second set of writes is counted.
    if (ProgressHud::Shared().IsVisible()) return;
    if (!canSave) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"), kSetFailureMs);
        return;
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Clear);
    // Has to precede SetConfig, so that the rules are applied before the records are posted. Its
    // result is not needed: a false leaves the records as they are.
    getEncodeAblity();
    int posted = SetConfig();
    const bool on = watermarkSwitch && watermarkSwitch->On();
    // Written only when a logo was read and the switch differs from the state last read or
    // confirmed.
    if (!osdLogo.empty() && on != logoEnableRead_) {
        // The device takes the body as text: the text, then zeros.
        const std::string text = LogoText();
        // At least kLogoBodySize bytes, and always one more than the text, so a zero follows even
        // a text that fills the usual size.
        std::string body(std::max<size_t>(kLogoBodySize, text.size() + 1), '\0');
        std::memcpy(body.data(), text.data(), text.size());
        // A result of 0 means the request went out; only then is there an answer to wait for.
        if (KIV_DevSetConfigJson(MsgHandle(), deviceMac.c_str(), kLogoName, body.data(),
                                 static_cast<int>(body.size()), 0, kLogoTimeoutMs, 0) == 0)
            ++posted;
    }
    // Answers are counted from here on. One handled before this line would find the counter at 0
    // and be passed over, and the Save would wait for it in vain.
    pendingSaves_ = posted;
    saveFailed_ = false;
    encodeFailShown_ = false;
    if (posted == 0) {
        // Nothing changed: nothing to wait for.
        ProgressHud::Shared().Dismiss();
        DismissViewController(true);
        return;
    }
    ProgressHud::Shared().Show(GUI::GUI_TS("Saving"), HudMask::Clear);
}

void PictureSettingViewController::OnSetConfig(CfgParam* p) {
    ConfigControllerBase::OnSetConfig(p);
    if (!p || pendingSaves_ <= 0) return;
    const bool ok = p->ErrorCode() >= 1;
    if (!ok && p->Name() == "Simplify.Encode") {
        // Keeps SaveAnswered from covering this more exact message with its general one.
        encodeFailShown_ = true;
        Context().Errors().ShowNError(static_cast<int>(p->ErrorCode()),
                                      p->ErrorInfo() ? p->ErrorInfo()->c_str() : nullptr, kEncodeSaveFailed);
    }
    SaveAnswered(ok);
}

// Takes one answer off the count and decides at the last one. With three writes of which the
// second fails, the count goes 2, 1, 0; the failure is remembered, the error is shown at 0 and the
// form stays open. Without a failure it reports success and closes.
void PictureSettingViewController::SaveAnswered(bool ok) {
    if (!ok) saveFailed_ = true;
    if (--pendingSaves_ > 0) return;
    if (saveFailed_) {
        if (!encodeFailShown_) ProgressHud::Shared().ShowError(GUI::GUI_TS("set_failure"));
        return;
    }
    ProgressHud::Shared().ShowSuccess(GUI::GUI_TS("set_success"));
    DismissViewController(true);
}

// The editor gets a hook that would store the title's place here. It holds this screen weakly, so
// the editor does not keep it alive.
void PictureSettingViewController::btnPCliceked() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    PresentViewController(
        std::make_shared<MarkViewController>([weak](int32_t x, int32_t y) {
            if (auto me = std::dynamic_pointer_cast<PictureSettingViewController>(weak.lock())) {
                me->channelTitleX = x;
                me->channelTitleY = y;
            }
        }),
        false);
}

void PictureSettingViewController::btnBackClicked() {
    // The HUD is shared between screens, so one still showing would outlast this form.
    if (ProgressHud::Shared().IsVisible()) ProgressHud::Shared().Dismiss();
    DismissViewController(true);
}
