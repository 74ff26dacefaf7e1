// Read-only looks at the settings screens for tests: each probe reads what
// its screen keeps (what was handed over, what the device answered, the
// state of its rounds) and hands out its views for reading only; tests act
// on a screen through its views, found again in the screen's view tree, and
// through the SDK's answers. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings/AboutSettingViewController.h"
#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/CustomRemoteViewController.h"
#include "app/settings/ExpertsConfigurationVC.h"
#include "app/settings/FirmwareUpdateVC.h"
#include "app/settings/HardDiskInformationVCViewController.h"
#include "app/settings/MarkViewController.h"
#include "app/settings/NewSocketSettingVC.h"
#include "app/settings/PictureSettingViewController.h"
#include "app/settings/RecordSettingViewController.h"
#include "app/settings/SetPasswordViewController.h"
#include "app/settings/SettingAlarmViewController.h"
#include "app/settings/SettingViewController.h"
#include "app/settings/WiFiSettingVC.h"

class AboutSettingProbe {
public:
    explicit AboutSettingProbe(const AboutSettingViewController& screen) : s_(screen) {}

    // What the socket settings list handed over.
    const std::string& DeviceId() const { return s_.devID; }
    const std::string& Name() const { return s_.name; }
    // The rows' titles and the values shown in them.
    const std::vector<std::string>& Titles() const { return s_.titleArray; }
    const std::vector<std::string>& Details() const { return s_.detailArray; }
    // The firmware check: 3 current, 4 a newer one exists.
    int CheckState() const { return s_.cState; }
    // 1 once an upgrade started.
    int UpgradeState() const { return s_.upState; }
    // The mode handed to the upgrade's start.
    int UpgradeMode() const { return s_.upMode; }
    // The upgrade row's text.
    const std::string& UpgradeText() const { return s_.updateLab; }
    // Touches on the hidden entry counted towards the fifth.
    int EntryTouches() const { return s_.judge; }
    // The QR code shown, once drawn.
    const std::optional<platform::Image>& QrCode() const { return s_.qrPicture; }

    // ---- views, for reading ----
    const platform::TableView& Table() const { return *s_.tableV; }
    // The upgrade row's ring, once the row was drawn.
    const platform::CircularProgressView* Ring() const { return s_.progressView.get(); }
    // The hidden entry over the QR code of a socket.
    const platform::Button* DebugEntry() const { return s_.debugEntry.get(); }

private:
    const AboutSettingViewController& s_;
};

class FirmwareUpdateProbe {
public:
    explicit FirmwareUpdateProbe(const FirmwareUpdateVC& screen) : s_(screen) {}

    // What the device history handed over.
    const std::string& Version() const { return s_.version; }
    const std::string& BuildDay() const { return s_.buildTime; }
    const std::string& Serial() const { return s_.Serialnumber; }

    const platform::View& Cover() const { return *s_.CoverView; }
    const platform::Label& Message() const { return *s_.NameLab; }
    const platform::Label& LatestVersion() const { return *s_.lastLabel; }
    const platform::Label& Percent() const { return *s_.complete; }
    const platform::RingProgressView& Ring() const { return *s_.progress; }
    const platform::Button& Prompt() const { return *s_.Promptlab; }
    const platform::Button& UpdateButton() const { return *s_.UpdateButton; }
    const platform::Button& StopButton() const { return *s_.StopdateButton; }

private:
    const FirmwareUpdateVC& s_;
};

class FirmwareDescriptionProbe {
public:
    explicit FirmwareDescriptionProbe(const FirmwareDescriptionVC& screen) : s_(screen) {}

    // The values of the rows (version, date, type).
    const std::vector<std::string>& Values() const { return s_.AfterArr; }
    const platform::Label& Log() const { return *s_.logLabel; }

private:
    const FirmwareDescriptionVC& s_;
};

class NewSocketSettingProbe {
public:
    explicit NewSocketSettingProbe(const NewSocketSettingVC& screen) : s_(screen) {}

    // 1 socket, 3 bulb socket.
    int Type() const { return s_.type; }
    // The accessory's name, as the opener handed it over.
    const std::string& Name() const { return s_.name; }
    // The rows (title and, on row 0, the arm state read).
    const auto& Rows() const { return s_._devArray; }
    const platform::TableView& Table() const { return *s_._devInfoTV; }

private:
    const NewSocketSettingVC& s_;
};

class CameraFunctionalProbe {
public:
    explicit CameraFunctionalProbe(const CameraFunctionalVC& screen) : s_(screen) {}

    const platform::Button& BackButton() const { return *s_.backButton; }

    // The session the device's answers carried, put into every write.
    const std::string& SessionId() const { return s_.SessionID; }
    // The shut-down mode read or chosen.
    int32_t ShutDownMode() const { return s_.ShutDownMode; }
    // True once "System.GSensorConfig" was read.
    bool GravityRead() const { return s_.ifGetGravitySuccess; }

    // ---- views, for reading ----
    const platform::Label& ShutDownLabel() const { return *s_.shutTimeLabel; }
    const platform::Label& ClockLabel() const { return *s_.cameraTimeLabel; }
    const platform::Label& GravityFunctionLabel() const { return *s_.gravityFunctionLabel; }
    const platform::Label& ThresholdLabel() const { return *s_.gravityLab; }
    const platform::Switch& FindSwitch() const { return *s_.findCameraSwitch; }
    const platform::Switch& LightSwitch() const { return *s_.swich; }
    const platform::Switch& SoundSwitch() const { return *s_.voiceswitch; }
    const platform::Switch& OriginalSwitch() const { return *s_.originalSwitch; }
    const platform::Switch& BuzzerSwitch() const { return *s_.switchBuzzing; }
    const platform::Switch& PhotoToneSwitch() const { return *s_.switchPhotoBuzzing; }
    const platform::Switch& VideoToneSwitch() const { return *s_.switchVideoBuzzing; }
    const SettingsSlider& Threshold() const { return *s_.slideGravity; }
    // The buzzer's tone switches, shown while the buzzer is on.
    const platform::View& ToneSwitches() const { return *s_.BuzzingBackgroundView; }
    // The drop-down list of the shut-down and G-sensor choices.
    const platform::TableView& Choices() const { return *s_.chooseTableV; }

private:
    const CameraFunctionalVC& s_;
};

class CustomRemoteProbe {
public:
    explicit CustomRemoteProbe(const CustomRemoteViewController& screen) : s_(screen) {}

    // The drop-down box |i| (0 to kBoxes - 1, in screen order).
    const UICommbox& Box(int i) const {
        const std::shared_ptr<UICommbox>* boxes[CustomRemoteViewController::kBoxes] = {
            &s_.controlDevBox1, &s_.controlDevBox2, &s_.controlReABox1,
            &s_.controlReABox2, &s_.controlReBBox1, &s_.controlReBBox2};
        return **boxes[i];
    }

private:
    const CustomRemoteViewController& s_;
};

class SettingMenuProbe {
public:
    explicit SettingMenuProbe(const SettingViewController& screen) : s_(screen) {}

    // The rows' titles, translated.
    const std::vector<std::string>& Titles() const { return s_.listArray; }
    const platform::TableView& Table() const { return *s_.tableV; }
    // The pilot light's switch, once its row was drawn.
    const platform::Switch* PilotSwitch() const { return s_.swich.get(); }

private:
    const SettingViewController& s_;
};

class SettingAlarmProbe {
public:
    explicit SettingAlarmProbe(const SettingAlarmViewController& screen) : s_(screen) {}

    // The alarm kinds the device supports.
    bool MotionSupported() const { return s_.alarmType.motion; }
    bool CoverSupported() const { return s_.alarmType.cover; }
    // The blind-detection record's recording switch (the record's reader is
    // not const; it reads only).
    bool BlindRecording() const {
        return const_cast<Detect_BlindDetect&>(s_.blindCfg).mEventHandler.RecordEnable.Value();
    }

    // ---- views, for reading ----
    const platform::TableView& Table() const { return *s_.tableView; }
    // The level's button and its picker list.
    const platform::Button& LevelButton() const { return *s_.btn; }
    const platform::TableView& LevelList() const { return *s_.ilevelTableview; }

private:
    const SettingAlarmViewController& s_;
};

class ExpertsProbe {
public:
    explicit ExpertsProbe(const ExpertsConfigurationVC& screen) : s_(screen) {}

    // The session of the WDR read, put into its write.
    const std::string& SessionId() const { return s_.sessionid; }

    // ---- views, for reading ----
    // The label of the choice |k| shown.
    const platform::Label& Label(ExpertsConfigurationVC::Param k) const { return *s_.labels[k]; }
    // The drop-down list of the choices.
    const platform::TableView& Choices() const { return *s_.chooseTableV; }
    // The WDR switch, or the low-light one on devices with the light mode.
    const platform::Switch* WdrSwitch() const { return s_._WDRSwitch.get(); }
    const platform::Switch* LightSwitch() const { return s_._lightSwitch.get(); }

private:
    const ExpertsConfigurationVC& s_;
};

class RecordSettingProbe {
public:
    explicit RecordSettingProbe(const RecordSettingViewController& screen) : s_(screen) {}

    // The file length read, in minutes.
    int RecordLength() const { return s_._recordLength; }

    // ---- views, for reading ----
    const platform::Label& ClockLabel() const { return *s_.cameraTimeLabel; }
    const platform::Label& LengthLabel() const { return *s_.lengthNumLab; }
    const platform::Button& ModeButton() const { return *s_._recordWay; }
    const platform::TableView& ModeList() const { return *s_._functionTV; }
    // The cloud recording's choice, on the family 111 only.
    const platform::Button* CloudModeButton() const { return s_._cloudRecordWay.get(); }
    const platform::TableView& CloudModeList() const { return *s_.cloudTV; }
    const platform::Switch& SoundSwitch() const { return *s_.VoiceSwch; }

private:
    const RecordSettingViewController& s_;
};

class StorageInfoProbe {
public:
    explicit StorageInfoProbe(const HardDiskInformationVCViewController& screen) : s_(screen) {}

    const platform::Button& BackButton() const { return *s_.backButton; }

    // The total size's text, once the storage was read.
    const std::string& TotalText() const { return s_._totalTitleLab; }
    // Format requests of the screen not answered yet.
    int OutstandingFormats() const { return s_.outstandingFormats; }

    // ---- views, for reading ----
    const platform::TableView& Table() const { return *s_._tbDevManage; }
    // The usage ring and its texts.
    const ContextView& Usage() const { return *s_._customView; }
    // Stop or overwrite when the disk is full, and the sample pair.
    const platform::Button& StopButton() const { return *s_._btnStop; }
    const platform::Button& OverwriteButton() const { return *s_._btnCirculate; }
    const platform::Button& SampleStopButton() const { return *s_._btnStop1; }

private:
    const HardDiskInformationVCViewController& s_;
};

class SetPasswordProbe {
public:
    explicit SetPasswordProbe(const SetPasswordViewController& screen) : s_(screen) {}

    // The old, the new and the repeated password's fields.
    const platform::TextField& OldField() const { return *s_.oldPasswordTF; }
    const platform::TextField& NewField() const { return *s_.newPasswordTF; }
    const platform::TextField& AgainField() const { return *s_.EnterPswAgainTF; }

private:
    const SetPasswordViewController& s_;
};

class WiFiSettingProbe {
public:
    explicit WiFiSettingProbe(const WiFiSettingVC& screen) : s_(screen) {}

    // A read gave a "Frequent.Wifi" object.
    bool HasConfig() const { return s_.hasConfig; }
    // The name as shown, with its coloured prefix.
    const WiFiSettingVC::ColouredName& ShownName() const { return s_._wifiNameStr; }

    // ---- views, for reading ----
    const platform::TextField& NameField() const { return *s_.txWifiName; }
    const platform::Switch& WifiSwitch() const { return *s_._switchWifi; }
    const platform::Label& StateLabel() const { return *s_.lbState; }

private:
    const WiFiSettingVC& s_;
};

class PictureSettingProbe {
public:
    explicit PictureSettingProbe(const PictureSettingViewController& screen) : s_(screen) {}

    const platform::Button& BackButton() const { return *s_.backButton; }

    // The sports camera's form.
    bool Sports() const { return s_.sports; }
    // True once the logo configuration was read.
    bool LogoRead() const { return !s_.osdLogo.empty(); }
    // 0 PAL, 1 NTSC.
    int VideoFormat() const { return s_.m_nVideoFormat; }

    // ---- views, for reading (null where the form has none) ----
    const UICommbox* Resolution() const { return s_.resolution.get(); }
    const UICommbox* FrameRate() const { return s_.fps.get(); }
    const UICommbox* Quality() const { return s_.quality.get(); }
    const UICommbox* ImageQuality() const { return s_.imgQuality.get(); }
    const UICommbox* Sound() const { return s_.voiceLabel.get(); }
    const platform::Switch* WideSwitch() const { return s_.wide_Switch.get(); }
    const platform::Switch* MirrorSwitch() const { return s_.lrSwitch.get(); }
    const platform::Switch* WatermarkSwitch() const { return s_.watermarkSwitch.get(); }

private:
    const PictureSettingViewController& s_;
};

class MarkProbe {
public:
    explicit MarkProbe(const MarkViewController& screen) : s_(screen) {}

    const platform::Button& BackButton() const { return *s_.backButton; }

    // False while a title write waits for its answer.
    bool TakesSave() const { return s_._canSave; }

    // ---- views, for reading ----
    // The title over the picture, its backdrop and the field it is typed in.
    const platform::Label& Title() const { return *s_.nameLab; }
    const platform::TextField& Backdrop() const { return *s_.backgTF; }
    const platform::TextField& Input() const { return *s_.inputTF; }
    const platform::Button& DoneButton() const { return *s_._doneBtn; }
    const platform::ActivityIndicator& Indicator() const { return *s_.indicatorView; }

private:
    const MarkViewController& s_;
};

// The storage screen's chart and rows, and the custom-remote screen's row.
class StorageViewsProbe {
public:
    static const platform::Label& Title(const RemoteView& r) { return *r.titleLab; }
    static const platform::View& Separator(const RemoteView& r) { return *r.separator; }
    static const UICommbox* Option(const RemoteView& r) { return r.Option.get(); }
    // The used share the chart shows (2: no video partition).
    static float Percent(const ContextView& v) { return v.percent; }
    // The legend lines and the centre text of the last drawing, null before it.
    static const platform::Label* Used(const ContextView& v) { return v.lab1.get(); }
    static const platform::Label* Free(const ContextView& v) { return v.lab2.get(); }
    static const platform::Label* Centre(const ContextView& v) { return v.centerlab.get(); }
    // The owner's capacity texts under the legend.
    static const platform::Label& PhotoText(const ContextView& v) { return *v.lbStorageAbilityPhoto; }
    static const platform::Label& VideoText(const ContextView& v) { return *v.lbStorageAbilityVideo; }
    static const platform::ImageView& Icon(const MZManageDevCell& c) { return *c.iconImage; }
    static const platform::Label& Title(const MZManageDevCell& c) { return *c.lbTitle; }
    static const platform::Label& Value(const MZManageDevCell& c) { return *c.lbValue; }
};
