// The editor of one timed task of a socket output: switch-on and switch-off
// times (chosen on MyDatePickerView), the days of each, weekly or one-time,
// and the enable switch. It puts the task into a copy of the opener's
// configuration (inserted at curNum, or replacing row cType), writes the
// whole configuration and, once the device accepted it, closes and calls
// reFreshBlock. Presented modally; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/DatePicker.h"
#include "platform/PList.h"

// The full-screen time picker overlay: a time-of-day picker, "Confirm" and
// "Cancel". The block gets the chosen time, or nullopt for Cancel.
class MyDatePickerView : public platform::View {
public:
    using Block = std::function<void(std::optional<platform::TimeOfDay>)>;

    // The frame given is not used: the overlay covers the screen.
    explicit MyDatePickerView(platform::Rect frame = {});
    const char* Kind() const override { return "MyDatePickerView"; }

    void myShowInView(platform::View& v);
    void myDismiss();
    void btnConfirmClicked();
    void btnCancelClicked();
    void setMyDatePickerBlocke(Block b) { block_ = std::move(b); }
    const Block& myDatePickerBlocke() const { return block_; }

private:
    friend class AddTaskProbe;

    std::shared_ptr<platform::DatePicker> picker;
    std::shared_ptr<platform::Button> btnConfirm, btnCancel;
    Block block_;
};

class AddTaskVC : public BaseViewController, public KivResultHandler {
public:
    static constexpr int kStartDayTag = 101;  // 101-107: switch-on days, Monday to Sunday
    static constexpr int kStopDayTag = 201;   // 201-207: switch-off days

    // What the opener hands over.
    struct Opening {
        int cType = -1;    // -1 adds a task; otherwise the row it replaces
        int curNum = 0;    // where a new task goes
        int tType = 0;     // 1 mains switch, 2 night light, 3 USB power
        int nCommand = 0;  // the opener's command number (202, 209 or 213); kept only
        // The opener's configuration object: read, never changed.
        std::shared_ptr<const platform::PValue> config;
        // Called once the device accepted the write.
        std::function<void()> reFreshBlock;
    };
    explicit AddTaskVC(Opening o) : open_(std::move(o)) {}

    void ViewDidLoad() override;
    void OnKivSDKResult(SWndMsg* msg) override;

    void reBuildUI();
    void refreshWeekBUttonIfStart(bool start, int mask);
    int getAbilityOfWeekTimeIfStart(bool start);
    // The day button of |tag| in bg, or null.
    std::shared_ptr<platform::Button> DayButton(int tag) const;

    void btnOpenTimeClicked();
    void btnCloseTimeClicked();
    void btnRepeatClicked();
    void btnOneClicked();
    void btnDateClicked(platform::Button& b);
    void mySwitchValueChanged() {}
    void btnConfirmClicked();
    void createMyDatePicker();

private:
    friend class AddTaskProbe;
    void btnBackClicked();

    void setBackgroundImage();
    void createNavigationBar();
    void createTaskContentView();
    void createConfirmButton();
    void createButtonWithFirstFrame(platform::Rect first, const std::string& pictureName, int tagBase,
                                    platform::View& parent);

    const Opening open_;  // what the opener handed over
    // From the shared push serial when the view loads.
    std::string devID;

    std::shared_ptr<platform::View> bg;
    std::shared_ptr<platform::Switch> fSW;
    std::shared_ptr<platform::Button> btnOpenTime, btnCloseTime, btnRepeat, btnOne, btnConfirm, btnBack;
    int64_t startTime = 830, stopTime = 930;
    bool ifStartTimeEdit = true;
    std::shared_ptr<MyDatePickerView> datePicker;
};
