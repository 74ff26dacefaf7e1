// The two panels of the control screen: the socket's five pages and the
// bulb socket's two. Frames are (x, y, width, height) in points; W is the
// screen width and L = screen height + 20 - status bar height.
#include <algorithm>
#include <array>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/smart/IntelligentControlVC.h"
#include "platform/Application.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"

using namespace platform;

namespace {

const double W = kScreenWidth;
const double L = kScreenHeight + 20 - kStatusBarHeight;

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

}  // namespace

std::shared_ptr<Button> IntelligentControlVC::ModeButton(double x, double y, const char* normal,
                                                         const char* selected, const char*, double) {
    auto b = std::make_shared<Button>(Rect{0, 0, 40, 40});
    b->SetCenter({x, y});
    b->SetBackgroundImage(normal, kStateNormal);
    b->SetBackgroundImage(selected, kStateSelected);
    return b;
}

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

// Builds an output's dial afresh (after a countdown ended or a hand switch):
// 12 o'clock, no turns, its counters back to 0.
void IntelligentControlVC::RebuildDial(int n) {
    if (!BigScroll) return;
    const int tag = 10000 + n - 1;
    while (View* old = BigScroll->ViewWithTag(tag)) old->RemoveFromSuperview();
    const double cy = L / 2 - 100;
    if (n == 1) {
        Switchslider = MakeDial<TBCircularSlider>(W / 2, cy, tag, &IntelligentControlVC::newValue,
                                                  &IntelligentControlVC::newValueee);
        BigScroll->AddSubview(Switchslider);
        SwitchNum = SwitchNumber = 0;
    } else if (n == 2) {
        YDslider = MakeDial<TBslider>(W + W / 2, cy, tag, &IntelligentControlVC::YDnewValue,
                                      &IntelligentControlVC::YDnewValueee);
        BigScroll->AddSubview(YDslider);
        YDNum = YDNumber = 0;
    } else {
        const double cx = dectype == 1 ? 2 * W + W / 2 : W + W / 2;
        USBslider = MakeDial<TBUSBslider>(cx, cy, tag, &IntelligentControlVC::USBnewValue,
                                          &IntelligentControlVC::USBnewValueee);
        BigScroll->AddSubview(USBslider);
        USBNum = USBNumber = 0;
    }
    addBackandSet();
    if (dectype == 1) AddAllScroon();
    if (dectype == 3) AddBolAllScroon();
}

namespace {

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

}  // namespace

void IntelligentControlVC::TOPView() {
    const bool zh = LoginShowControl::languageIsChinese();
    auto self = std::static_pointer_cast<IntelligentControlVC>(shared_from_this());
    BigScroll = std::make_shared<ScrollView>(Rect{0, 20, W, L});
    BigScroll->SetScrollEnabled(true);
    BigScroll->SetContentSize({5 * W, 0});
    BigScroll->SetPagingEnabled(true);
    BigScroll->SetShowsHorizontalScrollIndicator(false);
    GetView()->AddSubview(BigScroll);
    BigScroll->SetTag(10);
    BigScroll->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));
    BigScroll->SetMultipleTouchEnabled(true);
    BigScroll->SetAlwaysBounceVertical(false);
    BigScroll->SetBounces(false);

    arr = {"Cz", "夜灯背景", "USB", "远程拍照", "智能插座控制"};
    lastarr = {"lastcz2x.png", "lastyd2x.png", "lastusb2x.png", "lastpz2x.png", "lastczkz.png"};
    const std::array<std::string, 5> names = {GUI::GUI_TS("CZ"), GUI::GUI_TS("YD"), GUI::GUI_TS("USB"),
                                              GUI::GUI_TS("SX"), GUI::GUI_TS("Video")};
    const std::array<Color, 4> colours = {Color::RGB(61, 142, 195), Color::RGB(0, 178, 202),
                                          Color::RGB(92, 96, 170), Color::RGB(21, 167, 121)};
    // Page-jump buttons and neighbour labels: side (1 right), neighbour page,
    // button height, and in other languages the label's x, width and font.
    struct Jump {
        int page, right, neighbour, tag;
        double height, x, width, font;
    };
    const std::array<Jump, 7> jumps = {{{1, 1, 2, 1, 60, W - 68, 60, 10},
                                        {2, 0, 1, 2, 60, 12, 60, 12},
                                        {2, 1, 3, 3, 60, W - 50, 60, 12},
                                        {3, 0, 2, 4, 30, 17, 60, 10},
                                        {3, 1, 4, 5, 60, W - 60, 60, 12},
                                        {4, 0, 3, 6, 60, 20, 60, 12},
                                        {4, 1, 5, 7, 60, W - 60, 60, 12}}};
    std::array<std::shared_ptr<Button>*, 7> jumpFields = {&OneSc,  &TwoSc, &ThreeSc, &FourSc,
                                                          &FiveSc, &SixSc, &SevenSc};
    std::array<std::shared_ptr<ImageView>*, 4> rings = {&OneWhitebut, &TwoWhitebut, &ThreeWhitebut,
                                                        &FourWhitebut};

    for (int n = 1; n <= 4; n++) {
        View& s = *BigScroll;
        const double x0 = (n - 1) * W;
        auto top = std::make_shared<ImageView>(Rect{0, 0, W, L / 2 + 95});
        top->SetUserInteractionEnabled(true);
        top->SetBackgroundColor(colours[static_cast<size_t>(n - 1)]);
        Put(s, top, x0);
        std::shared_ptr<Button> add;
        if (n <= 3) {
            add = PlainButton({0, 0, 50, 50});
            add->SetCenter({W / 2, L - 50});
            add->SetImage("tianjia.png", kStateNormal);
            add->SetTag(n);
            Bind(*add, &IntelligentControlVC::TJAction);
            if (n != 2) Put(s, add, x0);
        }
        auto ring = PictureView({0, 0, 180, 180}, arr[static_cast<size_t>(n - 1)]);
        ring->SetCenter({W / 2, L / 2 - 100});
        *rings[static_cast<size_t>(n - 1)] = ring;
        Put(s, ring, x0);
        if (n <= 3) {
            const double cx = x0 + W / 2, cy = L / 2 - 100;
            if (n == 1) {
                Switchslider = MakeDial<TBCircularSlider>(cx, cy, 10000, &IntelligentControlVC::newValue,
                                                          &IntelligentControlVC::newValueee);
                SwitchNum = SwitchNumber = 0;
                s.AddSubview(Switchslider);
            } else if (n == 2) {
                YDslider = MakeDial<TBslider>(cx, cy, 10001, &IntelligentControlVC::YDnewValue,
                                              &IntelligentControlVC::YDnewValueee);
                YDNum = YDNumber = 0;
                s.AddSubview(YDslider);
            } else {
                USBslider = MakeDial<TBUSBslider>(cx, cy, 10002, &IntelligentControlVC::USBnewValue,
                                                  &IntelligentControlVC::USBnewValueee);
                USBNum = USBNumber = 0;
                s.AddSubview(USBslider);
            }
            if (n >= 2)
                for (Rect r : {Rect{10, 70, 60, 250}, Rect{W - 70, 70, 50, 250}, Rect{0, L / 2 + 35, W, 60}})
                    Put(s, Strip(r), x0);
            // Mode buttons in page order of their offsets, then their labels.
            std::vector<std::pair<const ModeSpec*, double>> modes;
            std::vector<std::shared_ptr<Button>*> fields;
            if (n == 1) {
                modes = {{&kOn, -100}, {&kOff, 0}, {&kTimed, 100}};
                fields = {&OneONbut, &OneOFFbut, &OneNZbut};
            } else if (n == 2) {
                modes = {{&kOn, -120}, {&kOff, -40}, {&kTimed, 40}, {&kSensor, 120}};
                fields = {&TwoONbut, &TwoOFFbut, &TwoNZbut, &TwoZDbut};
            } else {
                modes = {{&kOn, -120}, {&kOff, -40}, {&kTimed, 40}, {&kSensor, 120}};
                fields = {&ThreeONbut, &ThreeOFFbut, &ThreeNZbut, &ThreeZDbut};
            }
            std::vector<std::shared_ptr<Button>> made;
            for (size_t i = 0; i < modes.size(); i++) {
                auto b = ModeButton(W / 2 + modes[i].second, L / 2 + 55, modes[i].first->normal,
                                    modes[i].first->selected, modes[i].first->key, 0);
                *fields[i] = b;
                made.push_back(b);
            }
            if (n == 3) std::reverse(made.begin(), made.end());  // sensor, timed, off, on
            for (auto& b : made) Put(s, b, x0);
            for (size_t i = 0; i < modes.size(); i++) {
                const double w = zh ? 44 : modes[i].first->widthOther;
                auto l = CenteredLabel(w, 20, {W / 2 + modes[i].second, L / 2 + 85},
                                       GUI::GUI_TS(modes[i].first->key));
                l->SetFont(Font::System(15));
                Put(s, l, x0);
            }
        }
        // Header.
        one = PlainButton({0, 20, 80, 60});
        one->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { BackAction(); });
        two = PlainButton({W - 80, 20, 100, 60});
        two->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { SZAction(); });
        Put(s, one, x0);
        Put(s, two, x0);
        Put(s, PictureView({7, 10, 35, 30}, "{66FE0783-FD29-4A8C-BAD2-1F7E670666E4}.png"), x0);
        Put(s, PictureView({W - 50, 10, 40, 40}, "设置.png"), x0);
        Put(s,
            zh ? CenteredLabel(120, 30, {W / 2, 30}, GUI::GUI_TS("control"))
               : CenteredLabel(200, 30, {W / 2, 25}, GUI::GUI_TS("control")),
            x0);
        Put(s, CenteredLabel(zh ? 50 : 100, 30, {W / 2, L / 2 + 15}, names[static_cast<size_t>(n - 1)]), x0);
        if (n == 2) Put(s, add, x0);
        // Arrows, neighbour labels and page-jump buttons of this page.
        for (size_t j = 0; j < jumps.size(); j++) {
            const Jump& jp = jumps[j];
            if (jp.page != n) continue;
            auto arrow = jp.right ? PictureView({zh ? W - 20 : W - 15, L / 2 - 105, 10, 10}, "right.png")
                                  : PictureView({zh ? 10.0 : 5.0, L / 2 - 105, 10, 10}, "left.png");
            const std::string& text = names[static_cast<size_t>(jp.neighbour - 1)];
            auto label = zh ? NeighbourLabel({jp.right ? W - 60 : 30, L / 2 - 115, 40, 30}, text, 15)
                            : NeighbourLabel({jp.x, L / 2 - 115, jp.width, 30}, text, jp.font);
            Put(s, arrow, x0);
            Put(s, label, x0);
            if (n == 4 && jp.right) {
                rightImage = arrow;
                videoLabel = label;
            }
        }
        for (size_t j = 0; j < jumps.size(); j++) {
            const Jump& jp = jumps[j];
            if (jp.page != n) continue;
            auto b = PlainButton({jp.right ? W - 60 : 30.0, L / 2 - 115, 55, jp.height});
            b->SetTag(jp.tag);
            Bind(*b, &IntelligentControlVC::StartScron);
            *jumpFields[j] = b;
            Put(s, b, x0);
        }
    }

    // Page 5: the camera page.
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

    // Task tables, the capture button and the countdown labels.
    std::array<std::shared_ptr<TableView>*, 3> tables = {&Onetable, &Twotable, &Threetable};
    for (int n = 1; n <= 3; n++) {
        auto t = std::make_shared<SmartTaskTable>(Rect{(n - 1) * W, L / 2 + 95, W, L / 2 - 175},
                                                  TableStyle::Plain);
        t->SetTag(999 + n);
        BindLongPress(*t, n);
        t->SetRowHeight(60);
        t->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        t->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        *tables[static_cast<size_t>(n - 1)] = t;
        BigScroll->AddSubview(t);
    }
    photo = PlainButton({0, 0, 100, 100});
    photo->SetCenter({3 * W + W / 2, L / 2 - 80});
    photo->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { PhotoAction(); });
    BigScroll->AddSubview(photo);
    BindCameraPage();
    std::array<std::shared_ptr<Label>*, 3> labels = {&timeLab, &YdtimeLab, &USBtimeLab};
    for (int n = 1; n <= 3; n++) {
        auto l = CenteredLabel(180, 60, {(n - 1) * W + W / 2, L / 2 - 100}, "");
        l->SetTextColor(Color::Black());
        l->SetFont(Font::System(18));
        *labels[static_cast<size_t>(n - 1)] = l;
        BigScroll->AddSubview(l);
    }
}

void IntelligentControlVC::BubTopView() {
    const bool zh = LoginShowControl::languageIsChinese();
    auto self = std::static_pointer_cast<IntelligentControlVC>(shared_from_this());
    BigScroll = std::make_shared<ScrollView>(Rect{0, 0, W, L - 20});
    BigScroll->SetScrollEnabled(true);
    BigScroll->SetContentSize({2 * W, L});
    BigScroll->SetPagingEnabled(true);
    BigScroll->SetShowsHorizontalScrollIndicator(false);
    GetView()->AddSubview(BigScroll);
    BigScroll->SetTag(10);
    BigScroll->SetDelegate(std::static_pointer_cast<ScrollViewDelegate>(self));
    BigScroll->SetMultipleTouchEnabled(true);

    arr = {"DZ", "USB"};
    lastarr = {"lastcz2x.png", "lastusb2x.png"};
    const std::array<std::string, 2> names = {GUI::GUI_TS("DZ"), GUI::GUI_TS("USB")};
    View& s = *BigScroll;
    for (int n = 1; n <= 2; n++) {
        const double x0 = (n - 1) * W;
        auto top = std::make_shared<ImageView>(Rect{0, 20, W, L / 2 + 95});
        top->SetUserInteractionEnabled(true);
        top->SetBackgroundColor(n == 1 ? Color::RGB(61, 142, 195) : Color::RGB(92, 96, 170));
        Put(s, top, x0);
        auto add = PlainButton({0, 0, 50, 50});
        add->SetCenter({W / 2, L - 40});
        add->SetImage("tianjia.png", kStateNormal);
        add->SetTag(n);
        Bind(*add, &IntelligentControlVC::TJAction);
        Put(s, add, x0);
        auto ring = PictureView({0, 0, 180, 180}, arr[static_cast<size_t>(n - 1)]);
        ring->SetCenter({W / 2, L / 2 - 100});
        (n == 1 ? OneWhitebut : ThreeWhitebut) = ring;
        Put(s, ring, x0);
        const double cx = x0 + W / 2, cy = L / 2 - 100;
        if (n == 1) {
            Switchslider = MakeDial<TBCircularSlider>(cx, cy, 10000, &IntelligentControlVC::newValue,
                                                      &IntelligentControlVC::newValueee);
            SwitchNum = SwitchNumber = 0;
            s.AddSubview(Switchslider);
        } else {
            USBslider = MakeDial<TBUSBslider>(cx, cy, 10002, &IntelligentControlVC::USBnewValue,
                                              &IntelligentControlVC::USBnewValueee);
            USBNum = USBNumber = 0;
            s.AddSubview(USBslider);
            for (Rect r : {Rect{10, 70, 60, 250}, Rect{W - 70, 70, 50, 250}, Rect{0, L / 2 + 35, W, 60}})
                Put(s, Strip(r), x0);
        }
        const std::array<const ModeSpec*, 3> modes = {&kOn, &kOff, &kTimed};
        const std::array<double, 3> offsets = {-100, 0, 100};
        std::array<std::shared_ptr<Button>*, 3> fields = {&OneONbut, &OneOFFbut, &OneNZbut};
        if (n == 2) fields = {&ThreeONbut, &ThreeOFFbut, &ThreeNZbut};
        std::array<std::shared_ptr<Button>, 3> made;
        for (size_t i = 0; i < 3; i++) {
            made[i] = ModeButton(W / 2 + offsets[i], L / 2 + 55, modes[i]->normal, modes[i]->selected,
                                 modes[i]->key, 0);
            *fields[i] = made[i];
        }
        if (n == 2) std::reverse(made.begin(), made.end());  // timed, off, on
        for (auto& b : made) Put(s, b, x0);
        for (size_t i = 0; i < 3; i++) {
            auto l = CenteredLabel(zh ? 44 : modes[i]->widthOther, 20, {W / 2 + offsets[i], L / 2 + 85},
                                   GUI::GUI_TS(modes[i]->key));
            l->SetFont(Font::System(15));
            Put(s, l, x0);
        }
        one = PlainButton({0, 0, 80, 60});
        one->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { BackAction(); });
        two = PlainButton({W - 80, 0, 100, 60});
        two->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { SZAction(); });
        Put(s, one, x0);
        Put(s, two, x0);
        Put(s, PictureView({7, 10, 35, 30}, "{66FE0783-FD29-4A8C-BAD2-1F7E670666E4}.png"), x0);
        Put(s, PictureView({W - 50, 10, 40, 40}, "设置.png"), x0);
        Put(s,
            zh ? CenteredLabel(120, 30, {W / 2 + 25, 30}, GUI::GUI_TS("control"), TextAlignment::Left)
               : CenteredLabel(200, 30, {W / 2 + 25, 25}, GUI::GUI_TS("control"), TextAlignment::Left),
            x0);
        Put(s,
            zh ? CenteredLabel(50, 30, {W / 2 + 8, L / 2 + 15}, names[static_cast<size_t>(n - 1)],
                               TextAlignment::Left)
               : CenteredLabel(100, 30, {W / 2 + 10, L / 2 + 15}, names[static_cast<size_t>(n - 1)],
                               TextAlignment::Left),
            x0);
        const std::string& other = names[n == 1 ? 1 : 0];
        if (n == 1) {
            Put(s, PictureView({zh ? W - 20 : W - 15, L / 2 - 105, 10, 10}, "right.png"), x0);
            Put(s,
                zh ? NeighbourLabel({W - 60, L / 2 - 115, 40, 30}, other, 15)
                   : NeighbourLabel({W - 73, L / 2 - 115, 60, 30}, other, 12, 2),
                x0);
            _BolOneSc = PlainButton({W - 60, L / 2 - 115, 40, 30});
            _BolOneSc->SetTag(1);
            Bind(*_BolOneSc, &IntelligentControlVC::BolStartScron);
            Put(s, _BolOneSc, x0);
        } else {
            Put(s, PictureView({zh ? 10.0 : 5.0, L / 2 - 105, 10, 10}, "left.png"), x0);
            Put(s,
                zh ? NeighbourLabel({30, L / 2 - 115, 40, 30}, other, 15)
                   : NeighbourLabel({12, L / 2 - 115, 60, 30}, other, 12),
                x0);
            _BolTwoSc = PlainButton({30, L / 2 - 115, 40, 30});
            _BolTwoSc->SetTag(2);
            Bind(*_BolTwoSc, &IntelligentControlVC::BolStartScron);
            Put(s, _BolTwoSc, x0);
        }
    }
    // Fields the shared code updates; these views are never shown.
    Twotable = std::make_shared<TableView>(Rect{W, L / 2 + 95, W, L / 2 - 175}, TableStyle::Plain);
    Twotable->SetTag(1001);
    YdtimeLab = CenteredLabel(180, 60, {W + W / 2, L / 2 - 100}, "");
    ThreeZDbut = ModeButton(W + W / 2 + 120, L / 2 + 55, kSensor.normal, kSensor.selected, kSensor.key, 0);

    for (int n : {1, 2}) {
        auto t = std::make_shared<SmartTaskTable>(Rect{(n - 1) * W, L / 2 + 95, W, L / 2 - 175},
                                                  TableStyle::Plain);
        t->SetTag(n == 1 ? 1000 : 1002);
        BindLongPress(*t, n == 1 ? 1 : 3);
        t->SetRowHeight(60);
        t->SetDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        t->SetDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        (n == 1 ? Onetable : Threetable) = t;
        BigScroll->AddSubview(t);
    }
    for (int n : {1, 2}) {
        auto l = CenteredLabel(180, 60, {(n - 1) * W + W / 2, L / 2 - 100}, "");
        l->SetTextColor(Color::Black());
        l->SetFont(Font::System(18));
        (n == 1 ? timeLab : USBtimeLab) = l;
        BigScroll->AddSubview(l);
    }
}
