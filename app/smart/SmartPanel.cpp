// The two panels of the control screen: the socket's five pages and the
// bulb socket's two, described by the panel table below and built by
// SmartPanel::Build. Frames are (x, y, width, height) in points; W is the screen width
// and L = screen height + 20 - status bar height.
#include <algorithm>
#include <span>
#include <vector>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/smart/SmartPanel.h"
#include "app/smart/SmartWidgets.h"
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

using PanelViews = SmartPanel::Views;
template <class T>
using Field = std::shared_ptr<T> SmartPanel::Views::*;

}  // namespace

// One mode button of an output page: which mode, how far right of the
// page's middle, and the screen's field that keeps it.
struct SmartPanel::ModeRow {
    const ModeSpec* mode;
    double dx;
    Field<Button> field;
};

// A page-jump button with its arrow and the neighbour's name: the side (the
// right edge or the left), the name's key, the button's tag and size, and
// in other languages than Chinese the name's x, width, font and lines
// (Chinese: 40 wide at 30 from its edge, 15 points). The screen keeps the
// button, and the arrow and the name where it names fields for them.
struct SmartPanel::Jump {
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
struct SmartPanel::Page {
    int output;
    int red, green, blue;
    const char* name;
    Field<ImageView> ring;
    std::span<const ModeRow> modes;
    bool reversed, strips, addAfterHeader;
    std::span<const Jump> jumps;
};

// A panel: the accessory kind it serves, the pager's frame and content
// size, whether it bounces, the ring pictures off and on (one a page, the
// socket's fifth for the camera page), the pages, where the tops, the
// header buttons and the add-task buttons stand, the title's and the
// name's offsets and alignment, whether the camera page
// follows, and the views the shared code updates that this panel never
// shows.
struct SmartPanel::Panel {
    int kind;
    Rect scroll;
    Size content;
    bool bounces;
    std::span<const char*const> rings, ringsOn;
    std::span<const Page> pages;
    double topY, headerY, addY;
    double titleDx, nameDxChinese, nameDx;
    TextAlignment align;
    bool camera;
    void (*unshown)(SmartPanel::Views&);
};

namespace {

using PanelMode = SmartPanel::ModeRow;
using PanelJump = SmartPanel::Jump;
using PanelPage = SmartPanel::Page;

// ---- the socket: mains switch, night light, USB power, remote photo, camera ----

constexpr PanelMode kSocketMains[] = {{&kOn, -100, &PanelViews::OneONbut},
                                      {&kOff, 0, &PanelViews::OneOFFbut},
                                      {&kTimed, 100, &PanelViews::OneNZbut}};
constexpr PanelMode kSocketLight[] = {{&kOn, -120, &PanelViews::TwoONbut},
                                      {&kOff, -40, &PanelViews::TwoOFFbut},
                                      {&kTimed, 40, &PanelViews::TwoNZbut},
                                      {&kSensor, 120, &PanelViews::TwoZDbut}};
constexpr PanelMode kSocketUsb[] = {{&kOn, -120, &PanelViews::ThreeONbut},
                                    {&kOff, -40, &PanelViews::ThreeOFFbut},
                                    {&kTimed, 40, &PanelViews::ThreeNZbut},
                                    {&kSensor, 120, &PanelViews::ThreeZDbut}};

constexpr PanelJump kSocketJumps1[] = {
    {true, TS_KEY("YD"), 1, 55, 60, W - 68, 60, 10, 1, &PanelViews::OneSc, nullptr, nullptr}};
constexpr PanelJump kSocketJumps2[] = {
    {false, TS_KEY("CZ"), 2, 55, 60, 12, 60, 12, 1, &PanelViews::TwoSc, nullptr, nullptr},
    {true, TS_KEY("USB"), 3, 55, 60, W - 50, 60, 12, 1, &PanelViews::ThreeSc, nullptr, nullptr}};
constexpr PanelJump kSocketJumps3[] = {
    {false, TS_KEY("YD"), 4, 55, 30, 17, 60, 10, 1, &PanelViews::FourSc, nullptr, nullptr},
    {true, TS_KEY("SX"), 5, 55, 60, W - 60, 60, 12, 1, &PanelViews::FiveSc, nullptr, nullptr}};
constexpr PanelJump kSocketJumps4[] = {
    {false, TS_KEY("USB"), 6, 55, 60, 20, 60, 12, 1, &PanelViews::SixSc, nullptr, nullptr},
    {true, TS_KEY("Video"), 7, 55, 60, W - 60, 60, 12, 1, &PanelViews::SevenSc, &PanelViews::rightImage,
     &PanelViews::videoLabel}};

constexpr PanelPage kSocketPages[] = {
    {1, 61, 142, 195, TS_KEY("CZ"), &PanelViews::OneWhitebut, kSocketMains, false, false, false,
     kSocketJumps1},
    {2, 0, 178, 202, TS_KEY("YD"), &PanelViews::TwoWhitebut, kSocketLight, false, true, true, kSocketJumps2},
    {3, 92, 96, 170, TS_KEY("USB"), &PanelViews::ThreeWhitebut, kSocketUsb, true, true, false, kSocketJumps3},
    {0, 21, 167, 121, TS_KEY("SX"), &PanelViews::FourWhitebut, {}, false, false, false, kSocketJumps4}};

constexpr const char* kSocketRings[] = {"Cz", "夜灯背景", "USB", "远程拍照", "智能插座控制"};
constexpr const char* kSocketRingsOn[] = {"lastcz2x.png", "lastyd2x.png", "lastusb2x.png", "lastpz2x.png",
                                          "lastczkz.png"};

// ---- the bulb socket: mains switch and USB power ----

constexpr PanelMode kBulbMains[] = {{&kOn, -100, &PanelViews::OneONbut},
                                    {&kOff, 0, &PanelViews::OneOFFbut},
                                    {&kTimed, 100, &PanelViews::OneNZbut}};
constexpr PanelMode kBulbUsb[] = {{&kOn, -100, &PanelViews::ThreeONbut},
                                  {&kOff, 0, &PanelViews::ThreeOFFbut},
                                  {&kTimed, 100, &PanelViews::ThreeNZbut}};

constexpr PanelJump kBulbJumps1[] = {
    {true, TS_KEY("USB"), 1, 40, 30, W - 73, 60, 12, 2, &PanelViews::_BolOneSc, nullptr, nullptr}};
constexpr PanelJump kBulbJumps2[] = {
    // "Bulb socket" is wider than 60 points at 12: on two lines, clear of the arrow.
    {false, TS_KEY("DZ"), 2, 40, 30, 17, 60, 12, 2, &PanelViews::_BolTwoSc, nullptr, nullptr}};

constexpr PanelPage kBulbPages[] = {
    {1, 61, 142, 195, TS_KEY("DZ"), &PanelViews::OneWhitebut, kBulbMains, false, false, false, kBulbJumps1},
    {3, 92, 96, 170, TS_KEY("USB"), &PanelViews::ThreeWhitebut, kBulbUsb, true, true, false, kBulbJumps2}};

constexpr const char* kBulbRings[] = {"DZ", "USB"};
constexpr const char* kBulbRingsOn[] = {"lastcz2x.png", "lastusb2x.png"};

// The night light's countdown label and the USB output's sensor
// button: the shared code updates them; the bulb socket never shows them.
void BulbUnshown(SmartPanel::Views& vc) {
    vc.YdtimeLab = CenteredLabel(180, 60, {W + W / 2, L / 2 - 100}, "");
    vc.ThreeZDbut = ModeButton(W + W / 2 + 120, L / 2 + 55, kSensor);
}

const SmartPanel::Panel kPanels[] = {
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
     false,
     BulbUnshown},
};

const SmartPanel::Panel* PanelOf(int kind) {
    for (const auto& p : kPanels)
        if (p.kind == kind) return &p;
    return nullptr;
}

}  // namespace

template <class Dial>
std::shared_ptr<Dial> SmartPanel::MakeDial(int n, double cx, double cy) {
    auto d = std::make_shared<Dial>(Rect{0, 0, 300, 300});
    d->SetCenter({cx, cy});
    d->SetTag(10000 + n - 1);
    std::weak_ptr<SmartPanel> weak = weak_from_this();
    d->AddTarget(weak, kValueChanged, [this, n](Control& c) {
        if (hooks_.preview) hooks_.preview(n, static_cast<TBCircularSlider&>(c));
    });
    d->AddTarget(weak, kTouchUpInside, [this, n](Control& c) {
        if (hooks_.release) hooks_.release(n, static_cast<TBCircularSlider&>(c));
    });
    return d;
}

// Output n's dial at 12 o'clock with no turns, centred at |cx| on the
// pager, its counters back to 0.
void SmartPanel::PlaceDial(int n, double cx) {
    const double cy = L / 2 - 100;
    std::shared_ptr<TBCircularSlider> dial;
    if (n == 1)
        dial = v_.Switchslider = MakeDial<TBCircularSlider>(n, cx, cy);
    else if (n == 2)
        dial = v_.YDslider = MakeDial<TBslider>(n, cx, cy);
    else
        dial = v_.USBslider = MakeDial<TBUSBslider>(n, cx, cy);
    pager_->AddSubview(dial);
    if (hooks_.dialMade) hooks_.dialMade(n);
}

void SmartPanel::RebuildDial(int n) {
    if (!pager_ || !panel_) return;
    const int tag = 10000 + n - 1;
    while (View* old = pager_->ViewWithTag(tag)) old->RemoveFromSuperview();
    double x0 = W;
    for (size_t i = 0; i < panel_->pages.size(); i++)
        if (panel_->pages[i].output == n) x0 = static_cast<double>(i) * W;
    PlaceDial(n, x0 + W / 2);
    LayHitAreas();
    if (panel_->kind == 1) LayJumps();
    if (panel_->kind == 3) LayBulbJumps();
}

std::shared_ptr<Label>& SmartPanel::LabelOf(int n) {
    return n == 1 ? v_.timeLab : n == 2 ? v_.YdtimeLab : v_.USBtimeLab;
}

// One page of |panel| at x0 on the pager: its top, ring, dial, mode buttons
// and their names, header, name and jumps, in the order they lie.
void SmartPanel::AddPage(const Panel& panel, size_t i, bool zh) {
    const PanelPage& page = panel.pages[i];
    const int n = static_cast<int>(i) + 1;
    const double x0 = static_cast<double>(i) * W;
    View& s = *pager_;
    std::weak_ptr<SmartPanel> weak = weak_from_this();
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
        add->AddTarget(weak, kTouchUpInside, [this](Control& c) {
            if (hooks_.add) hooks_.add(c.Tag());
        });
        if (!page.addAfterHeader) Put(s, add, x0);
    }
    auto ring = PictureView({0, 0, 180, 180}, ringsOff_[i]);
    ring->SetCenter({W / 2, L / 2 - 100});
    v_.*page.ring = ring;
    Put(s, ring, x0);
    if (page.output) {
        PlaceDial(page.output, x0 + W / 2);
        if (page.strips)
            for (Rect r : {Rect{10, 70, 60, 250}, Rect{W - 70, 70, 50, 250}, Rect{0, L / 2 + 35, W, 60}})
                Put(s, Strip(r), x0);
        std::vector<std::shared_ptr<Button>> made;
        for (const PanelMode& m : page.modes) {
            auto b = ModeButton(W / 2 + m.dx, L / 2 + 55, *m.mode);
            v_.*m.field = b;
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
    back_ = PlainButton({0, panel.headerY, 80, 60});
    back_->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (hooks_.back) hooks_.back();
    });
    settings_ = PlainButton({W - 80, panel.headerY, 100, 60});
    settings_->AddTarget(weak, kTouchUpInside, [this](Control&) {
        if (hooks_.settings) hooks_.settings();
    });
    Put(s, back_, x0);
    Put(s, settings_, x0);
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
        if (j.arrowField) v_.*j.arrowField = arrow;
        if (j.labelField) v_.*j.labelField = label;
    }
    for (const PanelJump& j : page.jumps) {
        auto b = PlainButton({j.right ? W - 60 : 30.0, L / 2 - 115, j.width, j.height});
        b->SetTag(j.tag);
        b->AddTarget(weak, kTouchUpInside, [this](Control& c) { TapJump(static_cast<Button&>(c)); });
        v_.*j.field = b;
        Put(s, b, x0);
    }
}

// Builds the panel of the accessory's kind from the panel table: the pager,
// each page, the camera page, then the task tables, the capture button and
// the countdown labels over the pages.
bool SmartPanel::Build(int kind, View& parent, std::weak_ptr<ScrollViewDelegate> pagerDelegate, bool zh) {
    panel_ = PanelOf(kind);
    if (!panel_) return false;
    const Panel* panel = panel_;
    pager_ = std::make_shared<ScrollView>(panel->scroll);
    pager_->SetScrollEnabled(true);
    pager_->SetContentSize(panel->content);
    pager_->SetPagingEnabled(true);
    pager_->SetShowsHorizontalScrollIndicator(false);
    parent.AddSubview(pager_);
    pager_->SetTag(10);
    pager_->SetDelegate(std::move(pagerDelegate));
    pager_->SetMultipleTouchEnabled(true);
    if (!panel->bounces) {
        pager_->SetAlwaysBounceVertical(false);
        pager_->SetBounces(false);
    }
    ringsOff_.assign(panel->rings.begin(), panel->rings.end());
    ringsOn_.assign(panel->ringsOn.begin(), panel->ringsOn.end());

    for (size_t i = 0; i < panel->pages.size(); i++) AddPage(*panel, i, zh);
    if (panel->camera && hooks_.camera) hooks_.camera(*pager_, {4 * W, 0, W, L});
    if (panel->unshown) panel->unshown(v_);

    for (size_t i = 0; i < panel->pages.size(); i++) {
        const int n = panel->pages[i].output;
        if (!n || !hooks_.table) continue;
        pager_->AddSubview(hooks_.table(n, {static_cast<double>(i) * W, L / 2 + 95, W, L / 2 - 175}));
    }
    // An output without a page keeps a table off the panel (the shared code
    // reloads it).
    for (int n = 1; n <= 3; n++) {
        bool shown = false;
        for (const PanelPage& page : panel->pages) shown = shown || page.output == n;
        if (!shown && hooks_.unshownTable) hooks_.unshownTable(n, {W, L / 2 + 95, W, L / 2 - 175});
    }
    std::weak_ptr<SmartPanel> weak = weak_from_this();
    for (size_t i = 0; i < panel->pages.size(); i++) {
        if (panel->pages[i].output) continue;
        v_.photo = PlainButton({0, 0, 100, 100});
        v_.photo->SetCenter({static_cast<double>(i) * W + W / 2, L / 2 - 80});
        v_.photo->AddTarget(weak, kTouchUpInside, [this](Control&) {
            if (hooks_.capture) hooks_.capture();
        });
        pager_->AddSubview(v_.photo);
    }
    for (size_t i = 0; i < panel->pages.size(); i++) {
        const int n = panel->pages[i].output;
        if (!n) continue;
        auto l = CenteredLabel(180, 60, {static_cast<double>(i) * W + W / 2, L / 2 - 100}, "");
        l->SetTextColor(Color::Black());
        l->SetFont(Font::System(18));
        LabelOf(n) = l;
        pager_->AddSubview(l);
    }
    return true;
}

// ---- page jumps ----

double SmartPanel::JumpOffset(int tag, bool bulb) {
    if (bulb) return tag == 1 ? W : tag == 2 ? 0 : -1;
    switch (tag) {
        case 1:
        case 4:
            return W;
        case 2:
            return 0;
        case 3:
        case 6:
            return 2 * W;
        case 5:
            return 3 * W;
        default:
            return 4 * W;
    }
}

void SmartPanel::TapJump(Button& b) {
    const double x = JumpOffset(b.Tag(), panel_ && panel_->kind == 3);
    if (!pager_ || x < 0) return;
    std::weak_ptr<View> weak = pager_;
    View::Animate(0.3, [weak, x] {
        if (auto s = std::static_pointer_cast<ScrollView>(weak.lock())) s->SetContentOffset({x, 0});
    });
}

// ---- hit areas ----

void SmartPanel::LayHitAreas() {
    if (!pager_) return;
    if (back_) back_->RemoveFromSuperview();
    if (settings_) settings_->RemoveFromSuperview();
    std::weak_ptr<SmartPanel> weak = weak_from_this();
    for (int i = 1; i <= 4; i++) {
        back_ = std::make_shared<Button>(Rect{(i - 1) * W, 0, 80, 60});
        back_->SetBackgroundColor(Color::Clear());
        back_->AddTarget(weak, kTouchUpInside, [this](Control&) {
            if (hooks_.back) hooks_.back();
        });
        settings_ = std::make_shared<Button>(Rect{i * W - 80, 0, 100, 60});
        settings_->SetBackgroundColor(Color::Clear());
        settings_->AddTarget(weak, kTouchUpInside, [this](Control&) {
            if (hooks_.settings) hooks_.settings();
        });
        pager_->AddSubview(back_);
        pager_->AddSubview(settings_);
    }
}

void SmartPanel::LayJumps() {
    if (!pager_) return;
    const double Y = L / 2 - 115;
    struct Spot {
        std::shared_ptr<Button>* field;
        int tag;
        Rect frame;
    };
    const Spot spots[] = {{&v_.OneSc, 1, {W - 60, Y, 55, 60}},       {&v_.TwoSc, 2, {W + 30, Y, 55, 60}},
                          {&v_.ThreeSc, 3, {2 * W - 60, Y, 55, 60}}, {&v_.FourSc, 4, {2 * W + 30, Y, 55, 30}},
                          {&v_.FiveSc, 5, {3 * W - 60, Y, 55, 60}},  {&v_.SixSc, 6, {3 * W + 30, Y, 55, 60}}};
    for (const Spot& s : spots) {
        if (*s.field) (*s.field)->RemoveFromSuperview();
        auto b = std::make_shared<Button>(s.frame);
        b->SetBackgroundColor(Color::Clear());
        b->SetTag(s.tag);
        b->AddTarget(weak_from_this(), kTouchUpInside,
                     [this](Control& c) { TapJump(static_cast<Button&>(c)); });
        *s.field = b;
        pager_->AddSubview(b);
    }
}

void SmartPanel::LayBulbJumps() {
    if (!pager_) return;
    const double Y = L / 2 - 115;
    if (v_._BolTwoSc) v_._BolTwoSc->RemoveFromSuperview();
    if (v_._BolOneSc) v_._BolOneSc->RemoveFromSuperview();
    v_._BolOneSc = std::make_shared<Button>(Rect{W - 60, Y, 55, 60});
    v_._BolOneSc->SetTag(1);
    v_._BolTwoSc = std::make_shared<Button>(Rect{W + 30, Y, 55, 60});
    v_._BolTwoSc->SetTag(2);
    for (auto* b : {&v_._BolOneSc, &v_._BolTwoSc}) {
        (*b)->SetBackgroundColor(Color::Clear());
        (*b)->AddTarget(weak_from_this(), kTouchUpInside,
                        [this](Control& c) { TapJump(static_cast<Button&>(c)); });
        pager_->AddSubview(*b);
    }
}
