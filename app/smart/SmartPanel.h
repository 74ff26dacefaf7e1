// SmartPanel: the paged panel of the control screen, built from the panel
// table (SmartPanel.cpp: one row a panel and its pages): the socket's five
// pages (mains switch, night light, USB power, remote photo, camera) or the
// bulb socket's two (mains switch, USB power). It keeps the panel's views,
// the outputs' dials (rebuilt at 12 o'clock after a countdown), the
// invisible back, settings and page-jump hit areas laid over them, and
// turns the pager when a jump is tapped. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/smart/TBCircularSlider.h"
#include "platform/ScrollView.h"
#include "platform/TableView.h"
#include "platform/Views.h"

class SmartPanel : public std::enable_shared_from_this<SmartPanel> {
public:
    // What the panel's controls do, and the pieces the screen's other parts
    // put on it.
    struct Hooks {
        std::function<void(int tag)> add;  // an add-task button
        std::function<void()> back, settings, capture;
        std::function<void(int n, TBCircularSlider&)> preview, release;  // output n's dial
        std::function<void(int n)> dialMade;                             // its counters go back to 0
        std::function<void(platform::View& pager, platform::Rect frame)> camera;
        std::function<std::shared_ptr<platform::View>(int n, platform::Rect frame)> table;
        std::function<void(int n, platform::Rect frame)> unshownTable;
    };
    // The views the panel table names, each kept once.
    struct Views {
        std::shared_ptr<TBCircularSlider> Switchslider;
        std::shared_ptr<TBslider> YDslider;
        std::shared_ptr<TBUSBslider> USBslider;
        std::shared_ptr<platform::Button> OneONbut, OneOFFbut, OneNZbut;
        std::shared_ptr<platform::Button> TwoONbut, TwoOFFbut, TwoNZbut, TwoZDbut;
        std::shared_ptr<platform::Button> ThreeONbut, ThreeOFFbut, ThreeNZbut, ThreeZDbut;
        std::shared_ptr<platform::ImageView> OneWhitebut, TwoWhitebut, ThreeWhitebut, FourWhitebut;
        std::shared_ptr<platform::Button> OneSc, TwoSc, ThreeSc, FourSc, FiveSc, SixSc, SevenSc;
        std::shared_ptr<platform::Button> _BolOneSc, _BolTwoSc;
        std::shared_ptr<platform::ImageView> rightImage;
        std::shared_ptr<platform::Label> videoLabel;
        std::shared_ptr<platform::Button> photo;
        std::shared_ptr<platform::Label> timeLab, YdtimeLab, USBtimeLab;
    };
    // The panel table's rows.
    struct Panel;
    struct Page;
    struct ModeRow;
    struct Jump;

    explicit SmartPanel(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Builds the panel of accessory |kind| on |parent|; false (nothing
    // built) for a kind without one. |pagerDelegate| hears the pager.
    bool Build(int kind, platform::View& parent, std::weak_ptr<platform::ScrollViewDelegate> pagerDelegate,
               bool zh);
    // Builds output n's dial afresh: 12 o'clock, no turns, on the output's
    // page (the second where the panel has none for it); the hit areas are
    // laid over it again.
    void RebuildDial(int n);

    Views& V() { return v_; }
    const Views& V() const { return v_; }
    const std::shared_ptr<platform::ScrollView>& Pager() const { return pager_; }
    // The ring pictures of the outputs switched off and on.
    const std::vector<std::string>& RingsOff() const { return ringsOff_; }
    const std::vector<std::string>& RingsOn() const { return ringsOn_; }
    // The last back and settings hit areas.
    const std::shared_ptr<platform::Button>& BackArea() const { return back_; }
    const std::shared_ptr<platform::Button>& SettingsArea() const { return settings_; }

    // The horizontal offset a page button with |tag| jumps to (negative:
    // none), socket panel or bulb socket panel.
    static double JumpOffset(int tag, bool bulb);

private:
    void AddPage(const Panel& panel, size_t i, bool zh);
    void PlaceDial(int n, double cx);
    template <class Dial>
    std::shared_ptr<Dial> MakeDial(int n, double cx, double cy);
    void LayHitAreas();
    void LayJumps();
    void LayBulbJumps();
    void TapJump(platform::Button& b);
    std::shared_ptr<platform::Label>& LabelOf(int n);

    Hooks hooks_;
    const Panel* panel_ = nullptr;
    Views v_;
    std::shared_ptr<platform::ScrollView> pager_;
    std::vector<std::string> ringsOff_, ringsOn_;
    std::shared_ptr<platform::Button> back_, settings_;
};
