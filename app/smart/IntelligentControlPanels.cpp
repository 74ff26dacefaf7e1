// The two panels of the control screen: the socket's five pages and the
// bulb socket's two, described by the panel table below and built by
// TOPView. Frames are (x, y, width, height) in points; W is the screen width
// and L = screen height + 20 - status bar height.
#include <algorithm>
#include <span>
#include <vector>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/smart/IntelligentControlVC.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"

using namespace platform;

namespace {

constexpr double W = kScreenWidth;
constexpr double L = kScreenHeight + 20 - kStatusBarHeight;

std::shared_ptr<Label> CenteredLabel(double w, double h, Point c, const std::string& text,
                                     TextAlignment align = TextAlignment::Center) {
    auto l = std::make_shared<Label>(Rect{0, 0, w, h}, text);
    l->SetTextColor(Color::White());
    l->SetAlignment(align);
    l->SetCenter(c);
    return l;
}

std::shared_ptr<ImageView> PictureView(Rect r, const std::string& name) {
    return std::make_shared<ImageView>(r, name);
}

std::shared_ptr<Button> PlainButton(Rect r) {
    auto b = std::make_shared<Button>(r);
    b->SetBackgroundColor(Color::Clear());
    return b;
}

std::shared_ptr<Label> NeighbourLabel(Rect r, const std::string& text, double font, int lines = 1) {
    auto l = std::make_shared<Label>(r, text);
    l->SetTextColor(Color::RGB(229, 229, 240));
    l->SetFont(Font::System(font));
    l->SetNumberOfLines(lines);
    return l;
}

std::shared_ptr<View> Strip(Rect r) {
    auto v = std::make_shared<View>(r);
    v->SetUserInteractionEnabled(true);
    return v;
}

// Adds |v| to |parent| moved right by |dx|.
void Put(View& parent, const std::shared_ptr<View>& v, double dx) {
    Rect f = v->Frame();
    v->SetFrame({f.x + dx, f.y, f.width, f.height});
    parent.AddSubview(v);
}

// A mode button: its pictures and the key of the label under it, whose
// width is 44 in Chinese and |widthOther| in other languages.
struct ModeSpec {
    const char* normal;
    const char* selected;
    const char* key;
    double widthOther;
};
constexpr ModeSpec kOn{"lastON.png", "lastONSLe.png", TS_KEY("on"), 44};
constexpr ModeSpec kOff{"lastON.png", "lastONSLe.png", TS_KEY("off"), 60};
constexpr ModeSpec kTimed{"lastNZ.png", "lastNZsle.png", TS_KEY("Timed"), 60};
constexpr ModeSpec kSensor{"lastZD.png", "lastZDSle.png", TS_KEY("Auto"), 70};

std::shared_ptr<Button> ModeButton(double x, double y, const ModeSpec& m) {
    auto b = std::make_shared<Button>(Rect{0, 0, 40, 40});
    b->SetCenter({x, y});
    b->SetBackgroundImage(m.normal, kStateNormal);
    b->SetBackgroundImage(m.selected, kStateSelected);
    return b;
}

using Act = IntelligentControlVC;
template <class T>
using Field = std::shared_ptr<T> IntelligentControlVC::*;

}  // namespace

// One mode button of an output page: which mode, how far right of the
// page's middle, and the screen's field that keeps it.
struct IntelligentControlVC::PanelMode {
    const ModeSpec* mode;
    double dx;
    Field<Button> field;
};

// A page-jump button with its arrow and the neighbour's name: the side (the
// right edge or the left), the name's key, the button's tag and size, and
// in other languages than Chinese the name's x, width, font and lines
// (Chinese: 40 wide at 30 from its edge, 15 points). The screen keeps the
// button, and the arrow and the name where it names fields for them.
struct IntelligentControlVC::PanelJump {
    bool right;
    const char* neighbour;
    int tag;
    double width, height;
    double labelX, labelWidth, font;
    int lines;
    Field<Button> field;
    Field<ImageView> arrowField;
    Field<Label> labelField;
};

// One page: its output (1 mains switch, 2 night light, 3 USB power; 0 the
// remote photo page, with the capture button and no dial, modes or tasks),
// the top's colour, the name's key, the ring picture's field, the mode
// buttons (added right to left where |reversed|), the strips that take
// touches beside and under the dial, whether the add-task button lies above
// the header, and the jumps.
struct IntelligentControlVC::PanelPage {
    int output;
    int red, green, blue;
    const char* name;
    Field<ImageView> ring;
    std::span<const PanelMode> modes;
    bool reversed, strips, addAfterHeader;
    std::span<const PanelJump> jumps;
};

// A panel: the accessory kind it serves, the pager's frame and content
// size, whether it bounces, the ring pictures off and on (one a page, the
// socket's fifth for the camera page), the pages, where the tops, the
// header buttons and the add-task buttons stand, the title's and the
// name's offsets and alignment, what a jump does, whether the camera page
// follows, and the views the shared code updates that this panel never
// shows.
struct IntelligentControlVC::Panel {
    int kind;
    Rect scroll;
    Size content;
    bool bounces;
    std::span<const char*const> rings, ringsOn;
    std::span<const PanelPage> pages;
    double topY, headerY, addY;
    double titleDx, nameDxChinese, nameDx;
    TextAlignment align;
    void (IntelligentControlVC::*jump)(Button&);
    bool camera;
    void (*unshown)(IntelligentControlVC&);
};

namespace {

using PanelMode = IntelligentControlVC::PanelMode;
using PanelJump = IntelligentControlVC::PanelJump;
using PanelPage = IntelligentControlVC::PanelPage;

// ---- the socket: mains switch, night light, USB power, remote photo, camera ----

constexpr PanelMode kSocketMains[] = {
    {&kOn, -100, &Act::OneONbut}, {&kOff, 0, &Act::OneOFFbut}, {&kTimed, 100, &Act::OneNZbut}};
constexpr PanelMode kSocketLight[] = {{&kOn, -120, &Act::TwoONbut},
                                      {&kOff, -40, &Act::TwoOFFbut},
                                      {&kTimed, 40, &Act::TwoNZbut},
                                      {&kSensor, 120, &Act::TwoZDbut}};
constexpr PanelMode kSocketUsb[] = {{&kOn, -120, &Act::ThreeONbut},
                                    {&kOff, -40, &Act::ThreeOFFbut},
                                    {&kTimed, 40, &Act::ThreeNZbut},
                                    {&kSensor, 120, &Act::ThreeZDbut}};

constexpr PanelJump kSocketJumps1[] = {
    {true, TS_KEY("YD"), 1, 55, 60, W - 68, 60, 10, 1, &Act::OneSc, nullptr, nullptr}};
constexpr PanelJump kSocketJumps2[] = {
    {false, TS_KEY("CZ"), 2, 55, 60, 12, 60, 12, 1, &Act::TwoSc, nullptr, nullptr},
    {true, TS_KEY("USB"), 3, 55, 60, W - 50, 60, 12, 1, &Act::ThreeSc, nullptr, nullptr}};
constexpr PanelJump kSocketJumps3[] = {
    {false, TS_KEY("YD"), 4, 55, 30, 17, 60, 10, 1, &Act::FourSc, nullptr, nullptr},
    {true, TS_KEY("SX"), 5, 55, 60, W - 60, 60, 12, 1, &Act::FiveSc, nullptr, nullptr}};
constexpr PanelJump kSocketJumps4[] = {
    {false, TS_KEY("USB"), 6, 55, 60, 20, 60, 12, 1, &Act::SixSc, nullptr, nullptr},
    {true, TS_KEY("Video"), 7, 55, 60, W - 60, 60, 12, 1, &Act::SevenSc, &Act::rightImage, &Act::videoLabel}};

constexpr PanelPage kSocketPages[] = {
    {1, 61, 142, 195, TS_KEY("CZ"), &Act::OneWhitebut, kSocketMains, false, false, false, kSocketJumps1},
    {2, 0, 178, 202, TS_KEY("YD"), &Act::TwoWhitebut, kSocketLight, false, true, true, kSocketJumps2},
    {3, 92, 96, 170, TS_KEY("USB"), &Act::ThreeWhitebut, kSocketUsb, true, true, false, kSocketJumps3},
    {0, 21, 167, 121, TS_KEY("SX"), &Act::FourWhitebut, {}, false, false, false, kSocketJumps4}};

constexpr const char* kSocketRings[] = {"Cz", "夜灯背景", "USB", "远程拍照", "智能插座控制"};
constexpr const char* kSocketRingsOn[] = {"lastcz2x.png", "lastyd2x.png", "lastusb2x.png", "lastpz2x.png",
                                          "lastczkz.png"};

// ---- the bulb socket: mains switch and USB power ----

constexpr PanelMode kBulbMains[] = {
    {&kOn, -100, &Act::OneONbut}, {&kOff, 0, &Act::OneOFFbut}, {&kTimed, 100, &Act::OneNZbut}};
constexpr PanelMode kBulbUsb[] = {
    {&kOn, -100, &Act::ThreeONbut}, {&kOff, 0, &Act::ThreeOFFbut}, {&kTimed, 100, &Act::ThreeNZbut}};

constexpr PanelJump kBulbJumps1[] = {
    {true, TS_KEY("USB"), 1, 40, 30, W - 73, 60, 12, 2, &Act::_BolOneSc, nullptr, nullptr}};
constexpr PanelJump kBulbJumps2[] = {
    // "Bulb socket" is wider than 60 points at 12: on two lines, clear of the arrow.
    {false, TS_KEY("DZ"), 2, 40, 30, 17, 60, 12, 2, &Act::_BolTwoSc, nullptr, nullptr}};

constexpr PanelPage kBulbPages[] = {
    {1, 61, 142, 195, TS_KEY("DZ"), &Act::OneWhitebut, kBulbMains, false, false, false, kBulbJumps1},
    {3, 92, 96, 170, TS_KEY("USB"), &Act::ThreeWhitebut, kBulbUsb, true, true, false, kBulbJumps2}};

constexpr const char* kBulbRings[] = {"DZ", "USB"};
constexpr const char* kBulbRingsOn[] = {"lastcz2x.png", "lastusb2x.png"};

// The night light's table and countdown label and the USB output's sensor
// button: the shared code updates them; the bulb socket never shows them.
void BulbUnshown(IntelligentControlVC& vc) {
    vc.Twotable = std::make_shared<TableView>(Rect{W, L / 2 + 95, W, L / 2 - 175}, TableStyle::Plain);
    vc.Twotable->SetTag(1001);
    vc.YdtimeLab = CenteredLabel(180, 60, {W + W / 2, L / 2 - 100}, "");
    vc.ThreeZDbut = ModeButton(W + W / 2 + 120, L / 2 + 55, kSensor);
}

const IntelligentControlVC::Panel kPanels[] = {
    {1,
     {0, 20, W, L},
     {5 * W, 0},
     false,
     kSocketRings,
     kSocketRingsOn,
     kSocketPages,
     0,
     20,
     L - 50,
     0,
     0,
     0,
     TextAlignment::Center,
     &Act::StartScron,
     true,
     nullptr},
    {3,
     {0, 0, W, L - 20},
     {2 * W, L},
     true,
     kBulbRings,
     kBulbRingsOn,
     kBulbPages,
     20,
     0,
     L - 40,
     25,
     8,
     10,
     TextAlignment::Left,
     &Act::BolStartScron,
     false,
     BulbUnshown},
};

const IntelligentControlVC::Panel* PanelOf(int kind) {
    for (const auto& p : kPanels)
        if (p.kind == kind) return &p;
    return nullptr;
}

}  // namespace

void IntelligentControlVC::BindLongPress(SmartTaskTable& t, int n) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    t.onLongPress = [weak, n](Point p) {
        auto self = std::static_pointer_cast<IntelligentControlVC>(weak.lock());
        if (!self) return;
        if (n == 1) self->longPressGestureAction(p);
        if (n == 2) self->lightlongPressGestureAction(p);
        if (n == 3) self->usblongPressGestureAction(p);
    };
}

// The camera page's controls and the phone's orientation.
void IntelligentControlVC::BindCameraPage() {
    auto on = [this](const std::shared_ptr<Button>& b, void (IntelligentControlVC::*action)()) {
        if (b)
            b->AddTarget(weak_from_this(), kTouchUpInside, [this, action](Control&) { (this->*action)(); });
    };
    on(_shSocketPlayBtn, &IntelligentControlVC::clickToPlay);
    on(_recordFocusBtn, &IntelligentControlVC::btnRecordClicked);
    on(_photoFocusBtn, &IntelligentControlVC::clickPhotoFocusBtn);
    on(_videoExpandBtn, &IntelligentControlVC::clickToExpand);
    on(_videoScaleBtn, &IntelligentControlVC::clickToScale);
    on(_deleteBtn, &IntelligentControlVC::clickDeleteBtn);
    on(_cancelBtn, &IntelligentControlVC::clickCancelBtn);
    on(_selectAllBtn, &IntelligentControlVC::clickSelectAllBtn);
    on(_uploadBtn, &IntelligentControlVC::clickUploadBtn);
    if (!orientationNotices_) DeviceOrientationSource::BeginGeneratingNotifications();
    orientationNotices_ = true;
    NotificationCenter::Default().AddObserver(this, kOrientationDidChange,
                                              [this](const Notification&) { orientationChanged(); });
}

void IntelligentControlVC::Bind(Button& b, void (IntelligentControlVC::*action)(Button&)) {
    b.AddTarget(weak_from_this(), kTouchUpInside,
                [this, action](Control& c) { (this->*action)(static_cast<Button&>(c)); });
}

template <class Dial>
std::shared_ptr<Dial> IntelligentControlVC::MakeDial(
    double cx, double cy, int tag, void (IntelligentControlVC::*preview)(TBCircularSlider&),
    void (IntelligentControlVC::*release)(TBCircularSlider&)) {
    auto d = std::make_shared<Dial>(Rect{0, 0, 300, 300});
    d->angle = 0;
    d->turnsNumber = 0;
    d->SetCenter({cx, cy});
    d->SetTag(tag);
    std::weak_ptr<ViewController> weak = weak_from_this();
    d->AddTarget(weak, kValueChanged,
                 [this, preview](Control& c) { (this->*preview)(static_cast<TBCircularSlider&>(c)); });
    d->AddTarget(weak, kTouchUpInside,
                 [this, release](Control& c) { (this->*release)(static_cast<TBCircularSlider&>(c)); });
    return d;
}

// Output n's dial at 12 o'clock with no turns, centred at |cx| on the
// pager, its counters back to 0.
void IntelligentControlVC::PlaceDial(int n, double cx) {
    const double cy = L / 2 - 100;
    const int tag = 10000 + n - 1;
    if (n == 1) {
        Switchslider = MakeDial<TBCircularSlider>(cx, cy, tag, &IntelligentControlVC::newValue,
                                                  &IntelligentControlVC::newValueee);
        BigScroll->AddSubview(Switchslider);
        SwitchNum = SwitchNumber = 0;
    } else if (n == 2) {
        YDslider = MakeDial<TBslider>(cx, cy, tag, &IntelligentControlVC::YDnewValue,
                                      &IntelligentControlVC::YDnewValueee);
        BigScroll->AddSubview(YDslider);
        YDNum = YDNumber = 0;
    } else {
        USBslider = MakeDial<TBUSBslider>(cx, cy, tag, &IntelligentControlVC::USBnewValue,
                                          &IntelligentControlVC::USBnewValueee);
        BigScroll->AddSubview(USBslider);
        USBNum = USBNumber = 0;
    }
}

// Builds an output's dial afresh (after a countdown ended or a hand switch):
// 12 o'clock, no turns, its counters back to 0, on the output's page (the
// second where the panel has none for it).
void IntelligentControlVC::RebuildDial(int n) {
    if (!BigScroll) return;
    const int tag = 10000 + n - 1;
    while (View* old = BigScroll->ViewWithTag(tag)) old->RemoveFromSuperview();
    double x0 = W;
    if (const Panel* panel = PanelOf(dectype))
        for (size_t i = 0; i < panel->pages.size(); i++)
            if (panel->pages[i].output == n) x0 = static_cast<double>(i) * W;
    PlaceDial(n, x0 + W / 2);
    addBackandSet();
    if (dectype == 1) AddAllScroon();
    if (dectype == 3) AddBolAllScroon();
}

// One page of |panel| at x0 on the pager: its top, ring, dial, mode buttons
// and their names, header, name and jumps, in the order they lie.
void IntelligentControlVC::AddPanelPage(const Panel& panel, size_t i, bool zh) {
    const PanelPage& page = panel.pages[i];
    const int n = static_cast<int>(i) + 1;
    const double x0 = static_cast<double>(i) * W;
    View& s = *BigScroll;
    auto top = std::make_shared<ImageView>(Rect{0, panel.topY, W, L / 2 + 95});
    top->SetUserInteractionEnabled(true);
    top->SetBackgroundColor(Color::RGB(page.red, page.green, page.blue));
    Put(s, top, x0);
    std::shared_ptr<Button> add;
    if (page.output) {
        add = PlainButton({0, 0, 50, 50});
        add->SetCenter({W / 2, panel.addY});
        add->SetImage("tianjia.png", kStateNormal);
        add->SetTag(n);
        Bind(*add, &IntelligentControlVC::TJAction);
        if (!page.addAfterHeader) Put(s, add, x0);
    }
    auto ring = PictureView({0, 0, 180, 180}, arr[i]);
    ring->SetCenter({W / 2, L / 2 - 100});
    this->*page.ring = ring;
    Put(s, ring, x0);
    if (page.output) {
        PlaceDial(page.output, x0 + W / 2);
        if (page.strips)
            for (Rect r : {Rect{10, 70, 60, 250}, Rect{W - 70, 70, 50, 250}, Rect{0, L / 2 + 35, W, 60}})
                Put(s, Strip(r), x0);
        std::vector<std::shared_ptr<Button>> made;
        for (const PanelMode& m : page.modes) {
            auto b = ModeButton(W / 2 + m.dx, L / 2 + 55, *m.mode);
            this->*m.field = b;
            made.push_back(b);
        }
        if (page.reversed) std::reverse(made.begin(), made.end());
        for (auto& b : made) Put(s, b, x0);
        for (const PanelMode& m : page.modes) {
            auto l = CenteredLabel(zh ? 44 : m.mode->widthOther, 20, {W / 2 + m.dx, L / 2 + 85},
                                   GUI::GUI_TS(m.mode->key));
            l->SetFont(Font::System(15));
            Put(s, l, x0);
        }
    }
    // Header.
    one = PlainButton({0, panel.headerY, 80, 60});
    one->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { BackAction(); });
    two = PlainButton({W - 80, panel.headerY, 100, 60});
    two->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { SZAction(); });
    Put(s, one, x0);
    Put(s, two, x0);
    Put(s, PictureView({7, 10, 35, 30}, "{66FE0783-FD29-4A8C-BAD2-1F7E670666E4}.png"), x0);
    Put(s, PictureView({W - 50, 10, 40, 40}, "设置.png"), x0);
    Put(s,
        zh ? CenteredLabel(120, 30, {W / 2 + panel.titleDx, 30}, GUI::GUI_TS("control"), panel.align)
           : CenteredLabel(200, 30, {W / 2 + panel.titleDx, 25}, GUI::GUI_TS("control"), panel.align),
        x0);
    Put(s,
        zh ? CenteredLabel(50, 30, {W / 2 + panel.nameDxChinese, L / 2 + 15}, GUI::GUI_TS(page.name),
                           panel.align)
           : CenteredLabel(100, 30, {W / 2 + panel.nameDx, L / 2 + 15}, GUI::GUI_TS(page.name), panel.align),
        x0);
    if (add && page.addAfterHeader) Put(s, add, x0);
    // Arrows and neighbour names, then the jump buttons.
    for (const PanelJump& j : page.jumps) {
        auto arrow = j.right ? PictureView({zh ? W - 20 : W - 15, L / 2 - 105, 10, 10}, "right.png")
                             : PictureView({zh ? 10.0 : 5.0, L / 2 - 105, 10, 10}, "left.png");
        const std::string text = GUI::GUI_TS(j.neighbour);
        auto label = zh ? NeighbourLabel({j.right ? W - 60 : 30, L / 2 - 115, 40, 30}, text, 15)
                        : NeighbourLabel({j.labelX, L / 2 - 115, j.labelWidth, 30}, text, j.font, j.lines);
        Put(s, arrow, x0);
        Put(s, label, x0);
        if (j.arrowField) this->*j.arrowField = arrow;
        if (j.labelField) this->*j.labelField = label;
    }
    for (const PanelJump& j : page.jumps) {
        auto b = PlainButton({j.right ? W - 60 : 30.0, L / 2 - 115, j.width, j.height});
        b->SetTag(j.tag);
        Bind(*b, panel.jump);
        this->*j.field = b;
        Put(s, b, x0);
    }
}

// Page 5 of the socket: the live picture, its controls, the strip of
// snapshots and recordings, and the bar that deletes, cancels, selects all
// and uploads.
void IntelligentControlVC::AddCameraPage(bool zh) {
    const double M = 44 + L / 3;
    _shSocketControlView = std::make_shared<View>(Rect{4 * W, 0, W, L});
    BigScroll->AddSubview(_shSocketControlView);
    nav = SHMZNavigationBar::initWithFrame({0, 0, 0, 0});
    nav->SetFrame({0, 0, W, 44});
    nav->SetBackgroundColor(Color::RGB(124, 175, 40));
    nav->imgLeft->SetImage("nav_back.png");
    nav->imgLeft->SetFrame({5, 2, 40, 40});
    nav->imgRight->SetImage("设置.png");
    nav->imgRight->SetFrame({W - 50, 2, 40, 40});
    if (!zh) nav->lbMainTitle->SetFont(Font::System(15));
    nav->lbMainTitle->SetText(GUI::GUI_TS("SmartHomeSocketControl"));
    nav->lbMainTitle->SetCenter({W / 2, 22});
    nav->btnLeft->SetFrame({0, 0, 44, 44});
    nav->btnRight->SetFrame({W - 44, 0, 44, 44});
    _shSocketControlView->AddSubview(nav);
    _myDisplayView = DisplayView::initWithFrame({0, 0, W, L / 3});
    _myDisplayView->SetBackgroundColor(Color::Clear());
    _myDisplayView->label_Disconnected->SetHidden(true);
    _shSocketControlContentImageView = PictureView({0, 44, W, L / 3}, "lastczkz.png");
    _shSocketControlContentImageView->SetUserInteractionEnabled(true);
    _shSocketControlView->AddSubview(_shSocketControlContentImageView);
    _shSocketControlContentImageView->AddSubview(_myDisplayView);
    _shSocketPlayBtn = PlainButton({0, 0, 50, 50});
    _shSocketPlayBtn->SetImage("video_bg.png", kStateNormal);
    _shSocketPlayBtn->SetCenter({W / 2, M / 2 - 25});
    _myDisplayView->AddSubview(_shSocketPlayBtn);
    _shSocketFunctionView = std::make_shared<View>(Rect{0, M, W, 40});
    _shSocketFunctionView->SetBackgroundColor(Color::RGB(124, 175, 40));
    _shSocketControlView->AddSubview(_shSocketFunctionView);
    _recordFocusBtn = PlainButton({40, 10, 20, 17});
    _recordFocusBtn->SetImage("record_focus.png", kStateNormal);
    _photoFocusBtn = std::make_shared<LCKButton>(Rect{W / 2 - 8, 10, 20, 20});
    _photoFocusBtn->SetImage("photo_focus.png", kStateNormal);
    _videoExpandBtn = std::make_shared<LCKButton>(Rect{W - 60, 10, 20, 20});
    _videoExpandBtn->SetImage("video_expand.png", kStateNormal);
    _shSocketFunctionView->AddSubview(_recordFocusBtn);
    _shSocketFunctionView->AddSubview(_photoFocusBtn);
    _shSocketFunctionView->AddSubview(_videoExpandBtn);
    _videoScaleBtn = std::make_shared<LCKButton>(Rect{W - 60, 10, 20, 20});
    _videoScaleBtn->SetImage("video_scale.png", kStateNormal);
    _shSocketCollectionView = std::make_shared<View>(Rect{0, M + 40, W, L - M - 100});
    _shSocketCollectionView->SetBackgroundColor(Color::White());
    _shSocketControlView->AddSubview(_shSocketCollectionView);
    _shSocketBottomView = std::make_shared<View>(Rect{0, L - 80, W, 80});
    _shSocketBottomView->SetBackgroundColor(Color::RGB(247, 247, 247));
    _shSocketControlView->AddSubview(_shSocketBottomView);
    struct Bottom {
        std::shared_ptr<Button>* button;
        std::shared_ptr<Label>* label;
        double x;
        const char *normal, *selected, *key;
        double width;
    };
    const Bottom bottoms[] = {{&_deleteBtn, &_deleteLabel, W / 8, "delete_normal_socket.png",
                               "delete_selected.png", TS_KEY("Delete"), 40},
                              {&_cancelBtn, &_cancelLabel, 3 * W / 8, "cancel_normal.png",
                               "cancel_selected.png", TS_KEY("Cancel"), 40},
                              {&_selectAllBtn, &_selectAllLabel, 5 * W / 8, "check_normal.png",
                               "check_selected.png", TS_KEY("Select_All"), 60},
                              {&_uploadBtn, &_uploadLabel, 7 * W / 8, "upload_normal.png",
                               "upload_selected.png", TS_KEY("upload"), 50}};
    for (const Bottom& b : bottoms) {
        auto btn = PlainButton({0, 0, 30, 30});
        btn->SetCenter({b.x, 20});
        btn->SetImage(b.normal, kStateNormal);
        btn->SetImage(b.selected, kStateSelected);
        auto lab = std::make_shared<Label>(Rect{0, 0, b.width, 20}, GUI::GUI_TS(b.key));
        lab->SetCenter({b.x, 43});
        lab->SetFont(Font::System(12));
        lab->SetAlignment(TextAlignment::Center);
        *b.button = btn;
        *b.label = lab;
        _shSocketBottomView->AddSubview(btn);
        _shSocketBottomView->AddSubview(lab);
    }
    _uploadBtn->SetSelected(true);
    _fullBackgroundViewFunctionView = std::make_shared<View>(Rect{0, L - 80, W, 80});
}

// Builds the panel of the accessory's kind from the panel table: the pager,
// each page, the camera page, then the task tables, the capture button and
// the countdown labels over the pages.
void IntelligentControlVC::TOPView() {
    const Panel* panel = PanelOf(dectype);
    if (!panel) return;
    const bool zh = LoginShowControl::languageIsChinese();
    auto self = std::static_pointer_cast<IntelligentControlVC>(shared_from_this());
    BigScroll = std::make_shared<ScrollView>(panel->scroll);
    BigScroll->SetScrollEnabled(true);
    BigScroll->SetContentSize(panel->content);
    BigScroll->SetPagingEnabled(true);
    BigScroll->SetShowsHorizontalScrollIndicator(false);
    GetView()->AddSubview(BigScroll);
    BigScroll->SetTag(10);
    BigScroll->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));
    BigScroll->SetMultipleTouchEnabled(true);
    if (!panel->bounces) {
        BigScroll->SetAlwaysBounceVertical(false);
        BigScroll->SetBounces(false);
    }
    arr.assign(panel->rings.begin(), panel->rings.end());
    lastarr.assign(panel->ringsOn.begin(), panel->ringsOn.end());

    for (size_t i = 0; i < panel->pages.size(); i++) AddPanelPage(*panel, i, zh);
    if (panel->camera) AddCameraPage(zh);
    if (panel->unshown) panel->unshown(*this);

    for (size_t i = 0; i < panel->pages.size(); i++) {
        const int n = panel->pages[i].output;
        if (!n) continue;
        auto t = std::make_shared<SmartTaskTable>(
            Rect{static_cast<double>(i) * W, L / 2 + 95, W, L / 2 - 175}, TableStyle::Plain);
        t->SetTag(999 + n);
        BindLongPress(*t, n);
        t->SetRowHeight(60);
        t->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        t->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        *Out(n).table = t;
        BigScroll->AddSubview(t);
    }
    for (size_t i = 0; i < panel->pages.size(); i++) {
        if (panel->pages[i].output) continue;
        photo = PlainButton({0, 0, 100, 100});
        photo->SetCenter({static_cast<double>(i) * W + W / 2, L / 2 - 80});
        photo->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { PhotoAction(); });
        BigScroll->AddSubview(photo);
    }
    if (panel->camera) BindCameraPage();
    for (size_t i = 0; i < panel->pages.size(); i++) {
        const int n = panel->pages[i].output;
        if (!n) continue;
        auto l = CenteredLabel(180, 60, {static_cast<double>(i) * W + W / 2, L / 2 - 100}, "");
        l->SetTextColor(Color::Black());
        l->SetFont(Font::System(18));
        *Out(n).label = l;
        BigScroll->AddSubview(l);
    }
}
