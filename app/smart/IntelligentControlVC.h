// The control screen of one smart accessory: a smart socket (kind 1, five
// pages: mains switch, night light, USB output, remote photo, camera) or a
// bulb socket (kind 3, two pages: mains switch and USB output). At start it
// reads the accessory's state, timed tasks, authority and countdown, each
// on its own channel; sets the accessory's clock once after a hotspot
// login; and hands every SDK result to the handler of its configuration
// name. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "app/smart/SmartWidgets.h"
#include "app/smart/TBCircularSlider.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"

class IntelligentControlVC : public BaseViewController,
                             public KivResultHandler,
                             public platform::ScrollViewDelegate,
                             public platform::TableViewDataSource {
public:
    // One start read: name, reply size, channel.
    struct StartRead {
        const char* name;
        int size;
        int channel;
    };
    static constexpr int kReadTimeoutMs = 15000;
    // A failed authority read is asked again, at most this often.
    static constexpr int64_t kAuthorityRetryMs = 1000;

    IntelligentControlVC() = default;
    ~IntelligentControlVC() override;

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void OnKivSDKResult(SWndMsg* msg) override;

    // ---- requests ----
    void getSocketInformation();
    void getTimeTaskInfo();
    void getAuthority();
    void getPoweSockerTime();
    // Sets the accessory's time zone and clock once, while ifNeedSetTime.
    void judgeTimeConfigNeed();

    // ---- notifications of the dials ----
    void addTongzhi();
    void addYdtongzhi();
    void addUSBtongzhi();

    // ---- recording counter ----
    void initTimeView();
    void beginCount();
    void endCount();
    void addCountTime();

    // ---- panels ----
    void TOPView();
    void BubTopView();

    // ---- countdown preview while a dial is dragged ----
    void newValue(TBCircularSlider& dial);
    void YDnewValue(TBCircularSlider& dial);
    void USBnewValue(TBCircularSlider& dial);

    // ---- handed over by the opener ----
    platform::PValue mySocketD{platform::PValue::Dict{}};
    int dectype = 0;
    bool ifNeedSetTime = false;
    std::string name;
    std::string devID;
    std::function<void()> myPWErrorBlock;
    int index = 0;

    // ---- shared fields ----
    bool First = true;
    std::vector<std::string> imageArr;
    std::shared_ptr<platform::Label> countView;
    std::shared_ptr<platform::Timer> cTimer;
    int second = 0;

    int _myHandle = 0;
    bool _ifRecording = false, playIsOpen = false, needPlay = false, _preparePlay = false;
    int playCorner = 0;
    bool light = false, USB = false;
    int myAbility = 0;
    int _ifCaptured = -1;
    bool CZStart = false, YDStart = false, USBStart = false;
    bool onyes = true, twoYes = true, threeYes = true;
    bool issucswitch = true, issuclight = true, issucUsb = true;
    bool ScronFirst = true, ScronTwo = true, ScronThree = true;
    int _numRow = 0, _numRow2 = 0, _numRow3 = 0;
    std::string _tempPath;

    // Turn counts of the dials: countdown (plain notifications) and preview ("11").
    int32_t SwitchNum = 0, SwitchNumber = 0, YDNum = 0, YDNumber = 0, USBNum = 0, USBNumber = 0;
    std::string timeStr, YDtimeStr, USBtimeStr;

    // ---- panel controls ----
    std::shared_ptr<platform::ScrollView> BigScroll;
    std::vector<std::string> arr, lastarr;
    std::shared_ptr<TBCircularSlider> Switchslider;
    std::shared_ptr<TBslider> YDslider;
    std::shared_ptr<TBUSBslider> USBslider;
    std::shared_ptr<platform::Button> one, two;
    std::shared_ptr<platform::Button> OneONbut, OneOFFbut, OneNZbut;
    std::shared_ptr<platform::Button> TwoONbut, TwoOFFbut, TwoNZbut, TwoZDbut;
    std::shared_ptr<platform::Button> ThreeONbut, ThreeOFFbut, ThreeNZbut, ThreeZDbut;
    std::shared_ptr<platform::ImageView> OneWhitebut, TwoWhitebut, ThreeWhitebut, FourWhitebut;
    std::shared_ptr<platform::Button> OneSc, TwoSc, ThreeSc, FourSc, FiveSc, SixSc, SevenSc;
    std::shared_ptr<platform::Button> _BolOneSc, _BolTwoSc;
    std::shared_ptr<platform::ImageView> rightImage;
    std::shared_ptr<platform::Label> videoLabel;
    std::shared_ptr<platform::TableView> Onetable, Twotable, Threetable;
    std::shared_ptr<platform::Button> photo;
    std::shared_ptr<platform::Label> timeLab, YdtimeLab, USBtimeLab;
    std::shared_ptr<SHMZNavigationBar> nav;
    std::shared_ptr<platform::View> _shSocketControlView, _myDisplayView;
    std::shared_ptr<platform::ImageView> _shSocketControlContentImageView;
    std::shared_ptr<platform::Button> _shSocketPlayBtn, _recordFocusBtn;
    std::shared_ptr<platform::View> _shSocketFunctionView;
    std::shared_ptr<LCKButton> _photoFocusBtn, _videoExpandBtn, _videoScaleBtn;
    std::shared_ptr<platform::View> _shSocketCollectionView, _shSocketBottomView;
    std::shared_ptr<platform::Button> _deleteBtn, _cancelBtn, _selectAllBtn, _uploadBtn;
    std::shared_ptr<platform::Label> _deleteLabel, _cancelLabel, _selectAllLabel, _uploadLabel;
    std::shared_ptr<platform::View> _fullBackgroundViewFunctionView;

    // TableViewDataSource: the task tables (their rows come with the task lists).
    int NumberOfRows(platform::TableView&, int) override { return 0; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView&, platform::IndexPath) override {
        return nullptr;
    }

    // The time-zone offset of an abbreviation such as "GMT+8", in minutes
    // to add to local time to reach UTC ("GMT+5:30" gives -330); 0 for a
    // form without a sign at its fourth character.
    static int32_t TimeZoneMinutes(const std::string& abbreviation);
    // The recording counter's text for |s| seconds.
    static std::string CounterText(int s);
    // The preview of a countdown: "hh:mm:ss".
    static std::string PreviewText(float angle, int turns);

private:
    void OnAuthority(SWndMsg* msg);
    void Preview(TBCircularSlider& dial, const std::shared_ptr<platform::Label>& label, int turns,
                 std::string* last);
    void Observe(const char* forward, const char* backward, int32_t* countdownTurns, int32_t* previewTurns);
    void WriteConfig(const char* name, const std::string& json, int channel);
    // Panel pieces shared by both panels.
    std::shared_ptr<platform::Button> ModeButton(double x, double y, const char* normal, const char* selected,
                                                 const char* labelKey, double labelWidth);
    template <class Dial>
    std::shared_ptr<Dial> MakeDial(double cx, double cy, int tag,
                                   void (IntelligentControlVC::*preview)(TBCircularSlider&));
    void Header(double x0, bool bulb);
    // A tap on |b| opens the timed tasks of output |tType|.
    void OpenTaskListOnTap(platform::Button& b, int tType);

    std::shared_ptr<platform::Timer> authorityRetry_;
    int64_t lastAuthorityMs_ = -1;
    bool shown_ = false;          // between appearance and disappearance
    bool authorityOwed_ = false;  // a failed read waits for the screen to show again
};
