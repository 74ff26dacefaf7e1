// The control screen of one smart accessory: a smart socket (kind 1, five
// pages: mains switch, night light, USB output, remote photo, camera) or a
// bulb socket (kind 3, two pages: mains switch and USB output). At start it
// reads the accessory's state, timed tasks, authority and countdown, each
// on its own channel; sets the accessory's clock once after a hotspot
// login; and hands every SDK result to the handler of its configuration
// name. Main thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/playback/DisplayView.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/common/MZ_PRPB_AlertView.h"
#include "app/smart/SmartWidgets.h"
#include "app/smart/TBCircularSlider.h"
#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"

// Told by the control screen when it closes (an optional hook of the opener).
class RefreshDeviceStateProtocol {
public:
    virtual ~RefreshDeviceStateProtocol() = default;
    virtual void refreshDeviceStateAtIndex(int index) = 0;
};

class IntelligentControlVC : public BaseViewController,
                             public KivResultHandler,
                             public platform::ScrollViewDelegate,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public platform::AlertViewDelegate,
                             public MZ_PRPB_AlertView_Delegate {
public:
    // How an output is driven: the four mode buttons.
    enum class Mode { kOn, kOff, kTimed, kSensor };
    // Countdown cancels carry this sequence number, so that their answers
    // are told from those of countdown writes.
    static constexpr int kCancelSeq = 1;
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
    // Builds the panel of the accessory's kind (dectype) from the panel
    // table (IntelligentControlPanels.cpp); nothing for another kind.
    void TOPView();
    struct Panel;
    struct PanelPage;
    struct PanelMode;
    struct PanelJump;

    // ---- countdown preview while a dial is dragged, and its release ----
    void newValue(TBCircularSlider& dial);
    void YDnewValue(TBCircularSlider& dial);
    void USBnewValue(TBCircularSlider& dial);
    void newValueee(TBCircularSlider& dial);
    void YDnewValueee(TBCircularSlider& dial);
    void USBnewValueee(TBCircularSlider& dial);
    // The one-second countdown timers and their ticks.
    void addNStime();
    void YdaddNStime();
    void USBaddNStime();
    void timerFireMethod();
    void YdtimerFireMethod();
    void USBtimerFireMethod();
    // Builds an output's dial afresh at 12 o'clock with no turns.
    void AddSwitchslider();
    void AddYdSlider();
    void AddUsbSlider();

    // ---- output state ----
    // Shows the state object of a reply on the mode buttons and pictures.
    void refreshUIWithDictionary(const platform::PValue& reply);
    // Sets one member of the kept state object.
    void updateDicWith(int64_t value, const std::string& key);

    // ---- mode buttons, task adding, back ----
    void onebtnRememberUserClicked(platform::Button& b) { ModeTap(1, Mode::kOn, b); }
    void oneoffbtnRememberUserClicked(platform::Button& b) { ModeTap(1, Mode::kOff, b); }
    void onebtnRememberUSBClicked(platform::Button& b) { ModeTap(1, Mode::kTimed, b); }
    void twobtnRememberUserClicked(platform::Button& b) { ModeTap(2, Mode::kOn, b); }
    void twooffbtnRememberUserClicked(platform::Button& b) { ModeTap(2, Mode::kOff, b); }
    void twobtnRememberUSBClicked(platform::Button& b) { ModeTap(2, Mode::kTimed, b); }
    void twoZDbtnRememberUSBClicked(platform::Button& b) { ModeTap(2, Mode::kSensor, b); }
    void threebtnRememberUserClicked(platform::Button& b) { ModeTap(3, Mode::kOn, b); }
    void threeoffbtnRememberUserClicked(platform::Button& b) { ModeTap(3, Mode::kOff, b); }
    void threebtnRememberUSBClicked(platform::Button& b) { ModeTap(3, Mode::kTimed, b); }
    void threeZDbtnRememberUSBClicked(platform::Button& b) { ModeTap(3, Mode::kSensor, b); }
    void TJAction(platform::Button& b);
    void BackAction();
    // The settings list of the accessory, presented over the screen; the live
    // picture is started again by hand when the screen shows again.
    void SZAction();

    // ---- capture by the accessory and its picture view ----
    void btnClickedWithBoolValueIfSelected(bool selected) override;
    void beginCapture();
    void createPictureShowView();
    platform::View* ViewForZooming(platform::ScrollView& v) override;
    void DidZoom(platform::ScrollView& v) override;
    void btnBackView();
    void btnSave();
    // A tap at |p| in the thumbnail area.
    void goToThePicture(platform::Point p);
    // The thumbnail index under |p| in the thumbnail area.
    static int judgeTheNumberOfPicture(platform::Point p);
    static std::string pictureFilePath();
    // Pictures of one visit the thumbnails keep.
    static constexpr size_t kMaxVisitPictures = 16;

    // ---- task deletion, capture prompt, page jumps ----
    void longPressGestureAction(platform::Point p) { AskDeleteTask(1, p); }
    void lightlongPressGestureAction(platform::Point p) { AskDeleteTask(2, p); }
    void usblongPressGestureAction(platform::Point p) { AskDeleteTask(3, p); }
    void PhotoAction();
    void StartScron(platform::Button& b);
    void BolStartScron(platform::Button& b);
    // The horizontal offset a page button with |tag| jumps to (negative:
    // none), socket panel or bulb socket panel.
    static double JumpOffset(int tag, bool bulb);
    int64_t _mySelectedNum = 0, _mySelectedNum2 = 0, _mySelectedNum3 = 0;
    std::shared_ptr<MZ_PRPB_AlertView> _alertView;

    // ---- panel paging ----
    using platform::TableViewDelegate::DidEndDecelerating;
    void DidEndDecelerating(platform::ScrollView& v) override;
    void addBackandSet();
    void AddAllScroon();
    void AddBolAllScroon();

    // ---- camera page ----
    void clickToPlay();
    void clickPhotoFocusBtn();
    void btnRecordClicked();
    void clickToExpand();
    void clickToScale();
    void orientationChanged();
    void clickDeleteBtn();
    void clickCancelBtn();
    void clickSelectAllBtn();
    void clickUploadBtn();
    void stopPlay();
    void homeButtonLeft() { FullScreen(true); }
    void homeButtonRight() { FullScreen(false); }
    void ifNeedRecord(bool need);
    void btnUploadingClicked();
    // Lays the strip's cells out again from the two lists.
    void ReloadStrip();
    // The file of the last recording asked for.
    const std::string& RecordPath() const { return recordPath_; }
    // How long after the tap the live picture is asked for.
    static constexpr int64_t kPlayDelayMs = 1000;
    // Counted seconds a recording needs before it may stop.
    static constexpr int kShortestRecording = 4;
    std::vector<std::string> _shSocketImagesInCollectionView;
    std::vector<std::string> _shSocketImagesInCollectionViewIsSelected;
    // The screen turns with the phone: portrait, upside down and both
    // landscape orientations.
    static bool shouldAutorotate() { return true; }
    static unsigned supportedInterfaceOrientations() { return 30; }
    // Opens the cloud-album upload screen with the chosen paths; installed
    // at start-up by the application (the album folder lies above this one).
    static std::function<void(IntelligentControlVC& from, std::vector<std::string> paths)>& UploadOpener();

    // ---- handed over by the opener ----
    platform::PValue mySocketD{platform::PValue::Dict{}};
    int dectype = 0;
    bool ifNeedSetTime = false;
    std::string name;
    std::string devID;
    std::function<void()> myPWErrorBlock;
    std::weak_ptr<RefreshDeviceStateProtocol> deviceDelegate;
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
    // Last replies of the three task lists and their task arrays.
    platform::PValue _config1, _config2, _config3;
    platform::PValue::Array arr1, arr2, arr3;

    // Outputs shown as on (1) or off (0); each pair is always equal.
    int64_t OnOff = 0, Ysangel = 0, YDOnOff = 0, YDYsangel = 0, USBOnOff = 0, USBYsangel = 0;
    // Countdowns: seconds last set, end (wall seconds), period read.
    int64_t angell = 0, Ydangell = 0, USBangel = 0;
    int64_t theDate = 0, YdtheDate = 0, USBtheDate = 0;
    int64_t Period = 0, YdPeriod = 0, USBPeriod = 0;
    platform::PValue DelaySwitchDic, YdDelaySwitchDic, USBDelaySwitchDic;
    platform::PValue CZsmallDic;  // the mains switch's last countdown body
    std::shared_ptr<platform::Timer> SwitchTimer, YdTimer, USBTimer;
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
    std::shared_ptr<platform::View> _shSocketControlView;
    std::shared_ptr<DisplayView> _myDisplayView;
    std::shared_ptr<platform::ScrollView> _myPictureShow, smallScrollView;
    std::shared_ptr<platform::View> toolV;
    std::shared_ptr<platform::ImageView> _myImageView;
    std::shared_ptr<platform::ImageView> _shSocketControlContentImageView;
    std::shared_ptr<platform::Button> _shSocketPlayBtn, _recordFocusBtn;
    std::shared_ptr<platform::View> _shSocketFunctionView;
    std::shared_ptr<LCKButton> _photoFocusBtn, _videoExpandBtn, _videoScaleBtn;
    std::shared_ptr<platform::View> _shSocketCollectionView, _shSocketBottomView;
    std::shared_ptr<platform::Button> _deleteBtn, _cancelBtn, _selectAllBtn, _uploadBtn;
    std::shared_ptr<platform::Label> _deleteLabel, _cancelLabel, _selectAllLabel, _uploadLabel;
    std::shared_ptr<platform::View> _fullBackgroundViewFunctionView;

    // The task tables.
    int NumberOfRows(platform::TableView& t, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    // The wrong-password alert closes the screen; the delete alerts delete.
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;

    // The time-zone offset of an abbreviation such as "GMT+8", in minutes
    // to add to local time to reach UTC ("GMT+5:30" gives -330); 0 for a
    // form without a sign at its fourth character.
    static int32_t TimeZoneMinutes(const std::string& abbreviation);
    // The recording counter's text for |s| seconds.
    static std::string CounterText(int s);
    // The preview of a countdown: "hh:mm:ss".
    static std::string PreviewText(float angle, int turns);

    // The countdown label's text of |seconds| ("hh:mm:ss", hours not wrapped).
    static std::string CountdownText(int64_t seconds);
    // The seconds a release of a dial at |angle| sets; |strictAtNoon| for the
    // mains switch, whose 12 o'clock counts as a whole turn.
    static int64_t ReleaseSeconds(float angle, int turns, bool strictAtNoon);

private:
    // One output's fields (n = 1 mains switch, 2 night light, 3 USB power).
    struct Output {
        int n;
        const char *state, *autoKey, *delay;
        int tag;
        std::shared_ptr<platform::Button>*on, *off, *timed, *sensor;  // sensor: null for output 1
        std::shared_ptr<platform::ImageView>* ring;
        std::shared_ptr<platform::Label>* label;
        std::string* preview;
        int64_t *onOff, *ys, *seconds, *date, *period;
        bool *issuc, *started, *first;
        int32_t* turns;
        platform::PValue* delayDic;
        std::shared_ptr<platform::Timer>* timer;
        std::shared_ptr<platform::TableView>* table;
        int* rows;
        platform::PValue* config;
        platform::PValue::Array* tasks;
    };
    Output Out(int n);
    // The output of a task table's tag (1000-1002) or a countdown name; 0 for none.
    static int OutputOfTable(int tag);
    static int OutputOfDelay(const char* name);
    static int OutputOfTasks(const char* name);
    // The output's picture in arr/lastarr; -1 for a kind without one.
    int RingIndex(int n) const;
    void ShowOutput(int n, bool on);
    void ModeTap(int n, Mode m, platform::Button& sender);
    // Binds the panel's mode buttons to their actions.
    void BindModeButtons();
    void SetActionMembers(int n, Mode m);
    void WriteState();
    void WriteDelay(int n, const platform::PValue& body, int seq);
    void Release(int n, TBCircularSlider& dial);
    void StartTimer(int n);
    void StopTimer(int n);
    void StopAllTimers();
    void Tick(int n);
    void RebuildDial(int n);
    void ReadTasks(int n);
    void OpenTaskEditor(int n, int cType, int nCommand);
    // The answers of the state object, the countdowns and the task lists;
    // false for other names.
    bool OnOutputResult(SWndMsg* msg);
    void OnStateRead(SWndMsg* msg);
    void OnStateWrite(SWndMsg* msg);
    void OnDelayRead(int n, SWndMsg* msg);
    void OnDelayWrite(int n, SWndMsg* msg);
    void OnTaskList(int n, SWndMsg* msg);
    void OnAuthority(SWndMsg* msg);
    void Preview(TBCircularSlider& dial, const std::shared_ptr<platform::Label>& label, int turns,
                 std::string* last);
    void Observe(const char* forward, const char* backward, int32_t* countdownTurns, int32_t* previewTurns);
    void WriteConfig(const char* name, const std::string& json, int channel);
    // Panel pieces: a page of a panel, the socket's camera page, an
    // output's dial.
    void AddPanelPage(const Panel& panel, size_t i, bool zh);
    void AddCameraPage(bool zh);
    void PlaceDial(int n, double cx);
    template <class Dial>
    std::shared_ptr<Dial> MakeDial(double cx, double cy, int tag,
                                   void (IntelligentControlVC::*preview)(TBCircularSlider&),
                                   void (IntelligentControlVC::*release)(TBCircularSlider&));
    // Binds |b|'s taps to |action| of this screen.
    void Bind(platform::Button& b, void (IntelligentControlVC::*action)(platform::Button&));
    void AskDeleteTask(int n, platform::Point p);
    void BindLongPress(SmartTaskTable& t, int n);
    void BindCameraPage();
    void DeleteTask(int n);
    void OnCaptureResult(SWndMsg* msg);
    // The player's answers; false for other ids.
    bool OnPlayerResult(SWndMsg* msg);
    void FullScreen(bool left);
    void StopRecording();
    void RefuseWithoutPicture(const char* titleKey);
    void ReadConfig(const char* name);
    std::shared_ptr<platform::Timer> playDelay_;
    std::string recordPath_;
    bool orientationNotices_ = false;
    std::string capturePath_;              // the accessory capture asked for
    std::vector<std::string> snapsAsked_;  // snapshot paths not yet answered

    std::shared_ptr<platform::Timer> authorityRetry_;
    int64_t lastAuthorityMs_ = -1;
    bool shown_ = false;          // between appearance and disappearance
    bool authorityOwed_ = false;  // a failed read waits for the screen to show again
};
