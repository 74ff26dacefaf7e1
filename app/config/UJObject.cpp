/*
 * Binds controls to record members by a kind number that is fixed when the binding is made. The
 * kind picks the branch in both directions, and a cast to the matching control class guards each
 * branch, so a kind that does not fit its control moves nothing. The drop-down box stores its
 * choice as an index only; text and integer values are looked up from that index in lists that run
 * parallel to the shown texts. The lists must therefore be filled before a member's value is put
 * into the box. Opening and closing the list changes frames and flags but not the choice.
 */
#include "app/config/UJObject.h"

#include <algorithm>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "platform/Notifications.h"
#include "sdk/api/KivConfig.h"

using namespace platform;

namespace {
constexpr const char* kCellId = "Cell";
constexpr double kAnimationSeconds = 0.3;
}  // namespace

// ---- UICommbox ----

UICommbox::UICommbox(Rect frame) : View(Rect{frame.x, frame.y, frame.width, kClosedHeight}) {
    // The requested height is kept for the open state only, as the view itself starts at
    // kClosedHeight. A frame 100 high opens to 230, one 300 high to 300.
    frameHeight = std::max(frame.height, kMinOpenHeight);
    SetUserInteractionEnabled(true);
    auto arrow = std::make_shared<ImageView>(Rect{0, 15, frame.width, 15}, "subscript.png");
    AddSubview(arrow);
    textField = std::make_shared<Button>(Rect{0, 0, frame.width, 25});
    textField->SetTitleColor(Color::Black());
    textField->SetTitleFont(Font::System(16));
    textField->SetCornerRadius(8);
    AddSubview(textField);
    tv = std::make_shared<TableView>(Rect{0, kClosedHeight, frame.width, 0});
    tv->SetBorderColor(Color::Gray(0.5));
    tv->SetBorderWidth(1);
    tv->SetHidden(true);
    tv->SetRowHeight(kRowHeight);
    tv->RegisterCell(kCellId, [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
    AddSubview(tv);
}

// The wiring is done here and not in the constructor because a weak pointer to the box can be had
// only once a shared_ptr owns it. The handler captures it weakly, since the box owns the button
// and a shared capture would form a cycle.
std::shared_ptr<UICommbox> UICommbox::initWithFrame(Rect frame) {
    auto box = std::make_shared<UICommbox>(frame);
    std::weak_ptr<UICommbox> weak = box;
    box->textField->AddTarget(weak, kTouchUpInside, [weak](Control&) {
        if (auto b = weak.lock()) b->dropdown();
    });
    box->tv->SetDataSource(std::weak_ptr<TableViewDataSource>(box));
    box->tv->SetDelegate(std::weak_ptr<TableViewDelegate>(box));
    return box;
}

void UICommbox::Select(int index) {
    // Without showArray the count is 0, so each index is refused and both the old index and the
    // old title stay.
    if (index < 0 || index >= Count()) return;
    nSelectedIndex = index;
    textField->SetTitle((*showArray)[static_cast<size_t>(index)]);
}

void UICommbox::SetFromIntValue(int value) {
    int found = 0;
    if (intValues) {
        auto it = std::find(intValues->begin(), intValues->end(), value);
        // The position in intValues is used as an index into showArray: with intValues {5, 10,
        // 15}, the value 10 selects index 1. A position beyond showArray is refused by Select.
        if (it != intValues->end()) found = static_cast<int>(it - intValues->begin());
    }
    Select(found);
}

void UICommbox::SetFromStrValue(const std::string& value) {
    int found = 0;
    if (strvalues) {
        auto it = std::find(strvalues->begin(), strvalues->end(), value);
        if (it != strvalues->end()) found = static_cast<int>(it - strvalues->begin());
    }
    Select(found);
}

std::string UICommbox::GetStrValue() const {
    if (nSelectedIndex < 0 || nSelectedIndex >= Count()) return "";
    const auto i = static_cast<size_t>(nSelectedIndex);
    // A value list may be missing or shorter than showArray; the button's title, where Select puts
    // the chosen text, then serves as the value.
    if (strvalues && i < strvalues->size()) return (*strvalues)[i];
    return textField->TitleForState(kStateNormal);
}

int UICommbox::GetIntValue() const {
    if (nSelectedIndex < 0 || nSelectedIndex >= Count()) return 0;
    const auto i = static_cast<size_t>(nSelectedIndex);
    if (intValues && i < intValues->size()) return (*intValues)[i];
    // Choices that simply count from 0 need no intValues, but the binding must then be given kind
    // 4, because getUIType takes such a box for a text box.
    return nSelectedIndex;
}

void UICommbox::SetHeights(double box, double list) {
    Rect f = Frame();
    f.height = box;
    SetFrame(f);
    Rect t = tv->Frame();
    t.height = list;
    tv->SetFrame(t);
}

void UICommbox::dropdown() {
    ResignFirstResponder(*textField);
    // Posted before the open state is tested, so observers hear of closing taps as well as opening
    // ones.
    NotificationCenter::Default().Post("SelectedTableAction");
    if (showList) {
        hideTableView();
        return;
    }
    // The open list reaches over the area below the box, where siblings later in the parent's
    // order would cover it.
    if (View* parent = Superview()) parent->BringSubviewToFront(this);
    tv->SetHidden(false);
    showList = true;
    double listHeight = showArray ? kRowHeight * static_cast<double>(showArray->size()) : kRowHeight;
    // Five rows need 200 and keep it; six need 240, which is above 230, so the list is cut to 200.
    // An unset showArray gets the height of one row.
    if (listHeight > kMinOpenHeight) listHeight = kLongListHeight;
    // The block captures listHeight by reference, so it has to run before this method returns.
    View::Animate(kAnimationSeconds, [&] { SetHeights(frameHeight, listHeight); });
    tv->ReloadData();
}

void UICommbox::hideTableView() {
    showList = false;
    tv->SetHidden(true);
    SetHeights(kHiddenHeight, 0);
}

int UICommbox::NumberOfRows(TableView&, int) {
    return Count();
}

std::shared_ptr<TableViewCell> UICommbox::CellForRow(TableView& t, IndexPath p) {
    auto cell = t.DequeueReusableCell(kCellId);
    if (!cell) cell = std::make_shared<TableViewCell>(kCellId);
    auto label = cell->TextLabel();
    // A row past the end gets an empty text, which also clears what a reused cell showed before.
    label->SetText(p.row < Count() ? (*showArray)[static_cast<size_t>(p.row)] : std::string());
    label->SetFont(Font::System(16));
    cell->SetAccessory(CellAccessory::None);
    return cell;
}

void UICommbox::DidSelectRow(TableView&, IndexPath p) {
    Select(p.row);
    hideTableView();
}

// ---- UJObject ----

int UJObject::getUIType(const View* ui) {
    // A null control fails each cast and ends as kind 0.
    if (dynamic_cast<const Label*>(ui)) return 1;
    if (dynamic_cast<const Switch*>(ui)) return 2;
    // It is enough that intValues is set, even if empty, so it must be set before the box is
    // bound.
    if (auto* box = dynamic_cast<const UICommbox*>(ui)) return box->intValues ? 4 : 3;
    return 0;
}

std::shared_ptr<UJObject> UJObject::init(std::shared_ptr<View> ui, int type, JObject* json) {
    auto b = std::make_shared<UJObject>();
    // The control has to be looked at before the next line moves the pointer away.
    b->type = type != 0 ? type : getUIType(ui.get());
    b->pUI = std::move(ui);
    b->pJson = json;
    return b;
}

std::shared_ptr<UJObject> UJObject::init(std::shared_ptr<View> ui, JObject* json) {
    return init(std::move(ui), 0, json);
}

int UJObject::UpdateToUI() {
    if (!pUI || !pJson) return -1;
    switch (type) {
        case 1:
            if (auto* l = dynamic_cast<Label*>(pUI.get())) l->SetText(GUI::ToNSStr(pJson->ToString()));
            break;
        case 2:
            if (auto* s = dynamic_cast<Switch*>(pUI.get())) {
                const bool on = pJson->ToBool();
                AppLog(std::to_string(on ? 1 : 0));
                s->SetOn(on);
            }
            break;
        case 3:
            if (auto* b = dynamic_cast<UICommbox*>(pUI.get()))
                b->SetFromStrValue(GUI::ToNSStr(pJson->ToString()));
            break;
        case 4:
            if (auto* b = dynamic_cast<UICommbox*>(pUI.get())) b->SetFromIntValue(pJson->ToInt());
            break;
        default:
            break;
    }
    return 0;
}

int UJObject::UpdateToJson() {
    if (!pUI || !pJson) return -1;
    switch (type) {
        case 1:
            if (auto* l = dynamic_cast<Label*>(pUI.get())) {
                // The member goes through the same conversion as in UpdateToUI, so an untouched
                // label compares equal.
                if (l->Text() != GUI::ToNSStr(pJson->ToString())) pJson->SetStrValue(l->Text().c_str());
            }
            break;
        case 2:
            if (auto* s = dynamic_cast<Switch*>(pUI.get())) {
                // Comparing as booleans keeps a member that already reads as on from being
                // rewritten as a plain 1.
                if (s->On() != pJson->ToBool()) pJson->SetIntValue(s->On() ? 1 : 0);
            }
            break;
        case 3:
            if (auto* b = dynamic_cast<UICommbox*>(pUI.get())) {
                const std::string v = b->GetStrValue();
                if (v != GUI::ToNSStr(pJson->ToString())) pJson->SetStrValue(v.c_str());
            }
            break;
        case 4:
            if (auto* b = dynamic_cast<UICommbox*>(pUI.get())) {
                const int v = b->GetIntValue();
                if (v != pJson->ToInt()) pJson->SetBoolValue(v);
            }
            break;
        default:
            break;
    }
    return 0;
}
