// Read-only looks at the smart socket's screens for tests: each probe reads
// what its screen keeps (what was handed over, what the device answered)
// and hands out its views for reading only; tests act on a screen through
// its views, found again in the screen's view tree, and through the SDK's
// answers. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/socket/AddTaskVC.h"
#include "app/socket/BatteryStatVC.h"
#include "app/socket/DebugVC.h"
#include "app/socket/PicViewController.h"
#include "app/socket/RemoteControlViewController.h"
#include "app/socket/SetPasswordView.h"
#include "app/socket/SocketPictureVC.h"
#include "app/socket/SocketSetPasswordViewController.h"
#include "app/socket/SocketSettingCell.h"
#include "app/socket/SocketSettingVC.h"
#include "app/socket/TDCodeVC.h"
#include "app/socket/TimeTaskCells.h"
#include "app/socket/TimeTaskVC.h"

class DebugProbe {
public:
    explicit DebugProbe(const DebugVC& screen) : s_(screen) {}

    const std::string& DeviceId() const { return s_.DvID; }
    // The debug mode's buttons, 0 to 3, and the restart.
    const platform::Button& ModeButton(int mode) const {
        const std::shared_ptr<platform::Button>* buttons[] = {&s_.GBbut, &s_.LSbUt, &s_.KQbut, &s_.CSBut};
        return **buttons[mode];
    }
    const platform::Button& RestartButton() const { return *s_.restartBtn; }

private:
    const DebugVC& s_;
};

class TDCodeProbe {
public:
    explicit TDCodeProbe(const TDCodeVC& screen) : s_(screen) {}

    const std::string& DeviceId() const { return s_.devID; }
    // The code's picture (a file path once it came).
    const platform::ImageView& Code() const { return *s_._imgView; }

private:
    const TDCodeVC& s_;
};

class PicSettingProbe {
public:
    explicit PicSettingProbe(const PicViewController& screen) : s_(screen) {}

    // The picture flip and the indicator light's switches.
    const platform::Switch& FlipSwitch() const { return *s_.fSW; }
    const platform::Switch& LightSwitch() const { return *s_.fSW1; }
    // The sensitivity's buttons: high, medium, low.
    const platform::Button& High() const { return *s_.gaobut; }
    const platform::Button& Medium() const { return *s_.Zhongbut; }
    const platform::Button& Low() const { return *s_.Dibut; }

private:
    const PicViewController& s_;
};

class SocketPictureProbe {
public:
    explicit SocketPictureProbe(const SocketPictureVC& screen) : s_(screen) {}

    // The picture's name or path the opener handed over.
    const std::string& Image() const { return s_.image; }
    const platform::ImageView& Picture() const { return *s_.picView; }
    const platform::Button& BackButton() const { return *s_.picBtn; }

private:
    const SocketPictureVC& s_;
};

class BatteryStatProbe {
public:
    explicit BatteryStatProbe(const BatteryStatVC& screen) : s_(screen) {}

    const platform::TableView& Table() const { return *s_.tv; }
    // The power pop-up while shown.
    std::shared_ptr<const SetPowerView> PowerView() const { return s_.powerView.lock(); }
    // The value a statistics row shows.
    static const platform::Label& Detail(const BatteryInfoCell& cell) { return *cell.lbDetail; }

private:
    const BatteryStatVC& s_;
};

class SocketSetPasswordProbe {
public:
    explicit SocketSetPasswordProbe(const SocketSetPasswordViewController& screen) : s_(screen) {}

    // The old, the new and the repeated password's fields.
    const platform::TextField& OldField() const { return *s_.oldPasswordTF; }
    const platform::TextField& NewField() const { return *s_.newPasswordTF; }
    const platform::TextField& AgainField() const { return *s_.EnterPswAgainTF; }

private:
    const SocketSetPasswordViewController& s_;
};

class SocketSettingProbe {
public:
    explicit SocketSettingProbe(const SocketSettingVC& screen) : s_(screen) {}

    // The device in use, as the list read it.
    const std::string& DeviceId() const { return s_.devID; }
    // The last "PowerSocket.Light" read (its session goes into the writes).
    const platform::PValue::Dict& Light() const { return s_.lightInfoDic; }
    // Rows per section, each a dictionary with "Title" (and the motion
    // row's "MotionTurnON").
    const std::vector<std::vector<platform::PValue::Dict>>& Rows() const { return s_.devArray; }
    // The second section unfolded.
    bool Expanded() const { return s_.ifExpand; }
    const platform::TableView& Table() const { return *s_.devInfoTV; }
    // The power pop-up while shown.
    std::shared_ptr<const SetPowerView> PowerView() const { return s_.powerView.lock(); }

private:
    const SocketSettingVC& s_;
};

class RemoteControlProbe {
public:
    explicit RemoteControlProbe(const RemoteControlViewController& screen) : s_(screen) {}

    // The login device kind the screen read when it loaded.
    int Kind() const { return s_.kind; }
    const platform::TableView& Table() const { return *s_.tableV; }
    // The accessory list of the pairing row.
    const platform::TableView& DetailTable() const { return *s_.detailTableV; }
    // The paired accessories' names and ids, in the device's order.
    const std::vector<std::string>& Accessories() const { return s_.detailArray; }
    const std::vector<std::string>& AccessoryIds() const { return s_.idarry; }
    // The switches, or null while their rows were never shown.
    const platform::Switch* EnableSwitch() const { return s_._switchEnable.get(); }
    const platform::Switch* AudioSwitch() const { return s_._switchAudio.get(); }
    const platform::Switch* MakeSwitch() const { return s_._switchMake.get(); }
    // The overlay over the rows below the governing switch, or null before
    // the first state came.
    const platform::View* Overlay() const { return s_.unLockView.get(); }
    // The pairing button and its picture, or null before its row showed.
    const platform::Button* AddButton() const { return s_.addButton.get(); }
    const platform::ImageView* AddImage() const { return s_.imgview.get(); }
    // The navigation bar's back button.
    const platform::Button& BackButton() const { return *s_.backButton; }

private:
    const RemoteControlViewController& s_;
};

class AddTaskProbe {
public:
    explicit AddTaskProbe(const AddTaskVC& screen) : s_(screen) {}

    // What the opener handed over.
    int CType() const { return s_.open_.cType; }
    int CurNum() const { return s_.open_.curNum; }
    int TType() const { return s_.open_.tType; }
    int Command() const { return s_.open_.nCommand; }
    const platform::PValue* Config() const { return s_.open_.config.get(); }
    // The switch-on and switch-off times as the task holds them (hhmm).
    int64_t StartTime() const { return s_.startTime; }
    int64_t StopTime() const { return s_.stopTime; }
    const platform::Switch& EnableSwitch() const { return *s_.fSW; }
    const platform::Button& OpenTime() const { return *s_.btnOpenTime; }
    const platform::Button& CloseTime() const { return *s_.btnCloseTime; }
    const platform::Button& Repeat() const { return *s_.btnRepeat; }
    const platform::Button& One() const { return *s_.btnOne; }
    const platform::Button& BackButton() const { return *s_.btnBack; }
    const platform::Button& Confirm() const { return *s_.btnConfirm; }
    // The time picker overlay once made (shown while it has a superview),
    // its picker and its buttons.
    const MyDatePickerView* PickerView() const { return s_.datePicker.get(); }
    const platform::DatePicker& Picker() const { return *s_.datePicker->picker; }
    const platform::Button& PickerConfirm() const { return *s_.datePicker->btnConfirm; }
    const platform::Button& PickerCancel() const { return *s_.datePicker->btnCancel; }

private:
    const AddTaskVC& s_;
};

class TimeTaskProbe {
public:
    explicit TimeTaskProbe(const TimeTaskVC& screen) : s_(screen) {}

    int TType() const { return s_.tType; }
    // The configuration object of the last successful read.
    const platform::PValue* Config() const { return s_.config.get(); }
    int Rows() const { return s_.numRow; }
    // The row a long press picked for deleting.
    int64_t Selected() const { return s_.mySelectedNum; }
    const platform::TableView& Table() const { return *s_.myTaskTV; }
    const platform::Button& AddButton() const { return *s_.addButton; }
    // The editor last opened from the list.
    std::shared_ptr<AddTaskVC> Editor() const { return s_.editor.lock(); }

private:
    const TimeTaskVC& s_;
};

class SetPowerProbe {
public:
    explicit SetPowerProbe(const SetPowerView& view) : v_(view) {}

    // The power's field and the pop-up's buttons.
    const platform::TextField& Field() const { return *v_.textField; }
    const platform::Button& Confirm() const { return *v_.btnConfirm; }
    const platform::Button& Cancel() const { return *v_.btnCancel; }

private:
    const SetPowerView& v_;
};

class PasswordPopupProbe {
public:
    explicit PasswordPopupProbe(const SetPasswordView& view) : v_(view) {}

    // The old, the new and the repeated password's fields.
    const platform::TextField& OldField() const { return *v_.txOldPW; }
    const platform::TextField& NewField() const { return *v_.txNewPW; }
    const platform::TextField& AgainField() const { return *v_.txCFPW; }
    const platform::Button& Confirm() const { return *v_.btnConfirm; }
    const platform::Button& Cancel() const { return *v_.btnCancel; }

private:
    const SetPasswordView& v_;
};

class TaskRowProbe {
public:
    explicit TaskRowProbe(const TaskRowCell& cell) : c_(cell) {}

    // The "on" and "off" words, the times and the day texts.
    const platform::Label& Open() const { return *c_.lbOpen; }
    const platform::Label& Close() const { return *c_.lbClose; }
    const platform::Label& StartTime() const { return *c_.lbStartTime; }
    const platform::Label& EndTime() const { return *c_.lbEndTime; }
    const platform::Label& StartDays() const { return *c_.lbStartContent; }
    const platform::Label& EndDays() const { return *c_.lbEndContent; }
    // A task-list row's clock, or null on other rows.
    const platform::Button* Clock() const {
        auto* t = dynamic_cast<const TimeTaskCell*>(&c_);
        return t ? t->clock.get() : nullptr;
    }
    // A control-screen row's picture, or null on other rows.
    const platform::ImageView* Image() const {
        auto* t = dynamic_cast<const SocketTableCell*>(&c_);
        return t ? t->image.get() : nullptr;
    }

private:
    const TaskRowCell& c_;
};

class SocketSettingCellProbe {
public:
    explicit SocketSettingCellProbe(const SocketSettingCell& cell) : c_(cell) {}

    const platform::Label& Title() const { return *c_.lbTitle; }
    const platform::Label& Info() const { return *c_.lbInfo; }
    const platform::Switch& Switch() const { return *c_.mySW; }
    const platform::ImageView& Image() const { return *c_.image; }

private:
    const SocketSettingCell& c_;
};
