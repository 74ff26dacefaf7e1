/*
 * Builds the device list's rows and runs the state of its pull-down header. Both row constructors
 * follow one path: AddScene fills the picture area, AddButton and AddCaption fill a bar below it,
 * and AddGap closes the row. A tapped button passes itself through the cell's btnClicked to the
 * block set on that cell, and its row and number tell the receiver what was tapped. The header
 * moves between normal, pulling and loading as scroll offsets come in, and leaves loading only
 * when told that the data has arrived.
 */
#include "app/devices/DeviceListCells.h"

#include <algorithm>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

void MZDeviceListButton::Describe(PValue::Dict& d) const {
    Button::Describe(d);
    d["myRow"] = PValue(myRow);
    d["myNum"] = PValue(myNum);
    d["shareSW"] = PValue(shareSW);
    d["publicSW"] = PValue(publicSW);
}

void SceneImageView::Describe(PValue::Dict& d) const {
    ImageView::Describe(d);
    d["grey"] = PValue(grey);
}

namespace {

constexpr double W = kScreenWidth;
// Height of a 16:9 picture across the full width; the bar starts at this y and the gap 50 points
// below it.
constexpr double S = kScreenWidth * 9 / 16;

// The scene picture with the name, state and (camera rows) kind icon on it.
void AddScene(View& content, std::shared_ptr<SceneImageView>& scene, std::shared_ptr<Label>& name,
              std::shared_ptr<Label>& state, double stateX, double stateW) {
    // The three references are the calling cell's own members, set here and also added to the view
    // tree. The picture is centred in the W by S area: with W = 320, S is 180 and the picture is
    // 288 by 162 at (16, 9).
    scene = std::make_shared<SceneImageView>(Rect{W * 0.05, S * 0.05, W * 0.9, S * 0.9});
    name = std::make_shared<Label>(Rect{5, 3, 270, 30}, "");
    name->SetFont(Font::Bold(12));
    name->SetBackgroundColor(Color{249 / 255.0, 249 / 255.0, 249 / 255.0, 0.9});
    name->SetNumberOfLines(1);
    name->SetAdjustsFontSizeToFitWidth(true);
    state = std::make_shared<Label>(Rect{stateX, 23, stateW, 20}, "");
    state->SetFont(Font::Bold(16));
    state->SetTextColor(Color::RGB(0, 160, 0));
    state->SetAlignment(TextAlignment::Center);
    state->SetNumberOfLines(1);
    state->SetAdjustsFontSizeToFitWidth(true);  // "Unknown" is wider than the label at 16 points
    scene->AddSubview(name);
    scene->AddSubview(state);
    content.AddSubview(scene);
}

std::shared_ptr<MZDeviceListButton> AddButton(View& bar, double cx, int num,
                                              const std::function<void(MZDeviceListButton&)>& tap) {
    auto b = std::make_shared<MZDeviceListButton>(Rect{cx - 20, 12 - 20, 40, 40});
    // The row starts as 0; only the number is settled here. Since the buttons share tag 111, the
    // number is what tells them apart.
    b->Place(0, num);
    b->SetTag(111);
    // The cast holds because this action is attached only to the button made above.
    b->AddAction(kTouchUpInside, [tap](Control& c) { tap(static_cast<MZDeviceListButton&>(c)); });
    bar.AddSubview(b);
    return b;
}

std::shared_ptr<Label> AddCaption(View& bar, double cx, const char* key) {
    // Centred under its button's icon.
    auto l = std::make_shared<Label>(Rect{cx - 40, 40 - 8, 80, 16}, GUI::GUI_TS(key));
    l->SetFont(Font::System(12));
    l->SetAlignment(TextAlignment::Center);
    bar.AddSubview(l);
    return l;
}

void AddGap(View& content) {
    auto gap = std::make_shared<View>(Rect{0, S + 50, W, 20});
    gap->SetBackgroundColor(Color::RGB(246, 247, 248));
    content.AddSubview(gap);
}

}  // namespace

MyDeviceListCell::MyDeviceListCell(const std::string& reuseId) : TableViewCell(reuseId) {
    View& c = *ContentView();
    AddScene(c, imgViewScene, devName, devState, W * 0.9 - 50, 48);  // right of the kind icon
    tateimage = std::make_shared<ImageView>(Rect{W * 0.9 - 80, 15, 30, 30});
    auto marker = std::make_shared<View>(Rect{W * 0.9 - 80, 12, 80, 30});
    marker->SetBackgroundColor(Color{1, 0, 0, 0.2});
    marker->SetUserInteractionEnabled(false);
    // The tint under the kind icon and the state's text, which stay readable on it.
    const auto& onScene = imgViewScene->Subviews();
    // Taken as an index before the insertion changes the list. AddScene adds the name and then the
    // state, so this is 1 and the order becomes name, tint, state, icon.
    const auto stateAt = std::find(onScene.begin(), onScene.end(), devState) - onScene.begin();
    imgViewScene->InsertSubview(marker, static_cast<size_t>(stateAt));
    imgViewScene->AddSubview(tateimage);
    auto bar = std::make_shared<View>(Rect{0, S, W, 35});
    // Holds the bare cell pointer, so the buttons must not be tapped after the cell is gone.
    auto tap = [this](MZDeviceListButton& b) { btnClicked(b); };
    // Centres of four equal columns, shared with the captions below.
    btnOne = AddButton(*bar, W / 8, 0, tap);
    btnTwo = AddButton(*bar, 3 * W / 8, 1, tap);
    btnThree = AddButton(*bar, 5 * W / 8, 2, tap);
    btnFour = AddButton(*bar, 7 * W / 8, 3, tap);
    btnOne->SetImage("9.png");
    btnTwo->SetImage("10.png");
    btnThree->SetImage("11.png");
    btnFour->SetImage("未标题-3.png");
    labone = AddCaption(*bar, W / 8, "Device_list_shared");
    labtwo = AddCaption(*bar, 3 * W / 8, "Device_list_alarm");
    labthree = AddCaption(*bar, 5 * W / 8, "Device_list_cloud");
    labfour = AddCaption(*bar, 7 * W / 8, "Device_list_public");
    c.AddSubview(bar);
    AddGap(c);
}

void MyDeviceListCell::btnClicked(MZDeviceListButton& b) {
    // An unset block makes the tap do nothing; calling an empty std::function would throw.
    if (CellFunctionBlock) CellFunctionBlock(b);
}

MyDeviceListCellSocket::MyDeviceListCellSocket(const std::string& reuseId) : TableViewCell(reuseId) {
    View& c = *ContentView();
    AddScene(c, imgViewScene, devName, devState, W * 0.9 - 85, 80);
    auto bar = std::make_shared<View>(Rect{0, S, W, 35});
    auto tap = [this](MZDeviceListButton& b) { btnClicked(b); };
    btnOne = AddButton(*bar, W / 4, 0, tap);
    btnTwo = AddButton(*bar, 3 * W / 4, 1, tap);
    btnOne->SetBackgroundImage("9.png");
    btnTwo->SetBackgroundImage("11.png");
    labone = AddCaption(*bar, W / 4, "share");
    labtwo = AddCaption(*bar, 3 * W / 4, "Device_list_alarm");
    c.AddSubview(bar);
    AddGap(c);
}

void MyDeviceListCellSocket::btnClicked(MZDeviceListButton& b) {
    if (CellSocketFunctionBlock) CellSocketFunctionBlock(b);
}

PullRefreshHeader::PullRefreshHeader(Rect frame) : View(frame) {
    // The text ends 20 points above the header's lower edge, so a short pull already reveals it:
    // at a height of 360 it spans 320 to 340.
    status_ = std::make_shared<Label>(Rect{0, frame.height - 40, frame.width, 20}, "");
    status_->SetAlignment(TextAlignment::Center);
    status_->SetFont(Font::System(13));
    AddSubview(status_);
    // Must come after the label exists, because SetState writes its text.
    SetState(State::Normal);
}

void PullRefreshHeader::SetState(State s) {
    state_ = s;
    switch (s) {
        case State::Normal:
            status_->SetText(GUI::GUI_TS("Pull_down_to_refresh"));
            break;
        case State::Pulling:
            status_->SetText(GUI::GUI_TS("Release_to_refresh"));
            break;
        case State::Loading:
            status_->SetText(GUI::GUI_TS("Loading..."));
            break;
    }
    SetNeedsDisplay();
}

void PullRefreshHeader::egoRefreshScrollViewDidScroll(double offsetY) {
    // Scrolling must not replace the loading text before the finish call.
    if (state_ == State::Loading) return;
    const bool loading = dataSourceIsLoading && dataSourceIsLoading();
    if (loading) return;
    // Offsets are negative when pulled past the top: -51 gives pulling, while exactly -50 is still
    // normal.
    SetState(offsetY < -kTrigger ? State::Pulling : State::Normal);
}

void PullRefreshHeader::egoRefreshScrollViewDidEndDragging(double offsetY) {
    const bool loading = dataSourceIsLoading && dataSourceIsLoading();
    // Judged by the offset at release, not by the pulling state, with the same limit: -50 does not
    // trigger.
    if (loading || state_ == State::Loading || offsetY >= -kTrigger) return;
    // Set before the callback, so that a refresh finishing inside it ends in normal. In the
    // reverse order the header would stay in loading.
    SetState(State::Loading);
    if (didTriggerRefresh) didTriggerRefresh();
}

void PullRefreshHeader::egoRefreshScrollViewDataSourceDidFinishedLoading() {
    // Needed after every refresh, failed ones included, since scrolling and releasing are ignored
    // while loading.
    SetState(State::Normal);
}

void PullRefreshHeader::Describe(PValue::Dict& d) const {
    View::Describe(d);
    d["state"] = PValue(state_ == State::Loading   ? "loading"
                        : state_ == State::Pulling ? "pulling"
                                                   : "normal");
}
