// Control bindings of the settings screens: UJObject moves one value
// between a control (label, switch or drop-down box) and one member of a
// configuration record, and UICommbox is the drop-down box: a button that
// shows the chosen text and opens a list of the choices below it.
//
// Taking a control's value into the record leaves the member alone when the
// control still holds what the member yields, so that a value the control
// cannot tell apart ("0x00000000" and "0x0", an out-of-list number shown as
// the first choice only when it changed) is written back as the device sent
// it. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TableView.h"
#include "platform/Views.h"

class JObject;

// The drop-down box. The list opens below the button; a box is an integer
// box when |intValues| is set, else a text box.
class UICommbox : public platform::View,
                  public platform::TableViewDataSource,
                  public platform::TableViewDelegate {
public:
    static constexpr double kClosedHeight = 30;
    static constexpr double kHiddenHeight = 40;
    static constexpr double kMinOpenHeight = 230;
    static constexpr double kRowHeight = 40;
    static constexpr double kLongListHeight = 200;

    // The box at the frame's origin and width, 30 high; its open height is
    // the frame's height, at least 230.
    static std::shared_ptr<UICommbox> initWithFrame(platform::Rect frame);

    // Selects |index| and shows its text; an index outside showArray is ignored.
    void Select(int index);
    // The first choice whose value matches, else the first choice.
    void SetFromIntValue(int value);
    void SetFromStrValue(const std::string& value);
    // The chosen value: the strvalues entry, else the shown text; "" when
    // nothing valid is chosen.
    std::string GetStrValue() const;
    // The chosen value: the intValues entry, else the index; 0 when nothing
    // valid is chosen.
    int GetIntValue() const;
    // The button's action: posts "SelectedTableAction", then opens or closes.
    void dropdown();
    void hideTableView();

    std::optional<std::vector<std::string>> showArray;
    std::optional<std::vector<std::string>> strvalues;
    std::optional<std::vector<int>> intValues;
    int nSelectedIndex = 0;
    bool showList = false;
    double frameHeight = kMinOpenHeight;
    std::shared_ptr<platform::Button> textField;
    std::shared_ptr<platform::TableView> tv;

    // The list.
    int NumberOfRows(platform::TableView&, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    double HeightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    void DidSelectRow(platform::TableView&, platform::IndexPath p) override;

    explicit UICommbox(platform::Rect frame);

private:
    int Count() const { return showArray ? static_cast<int>(showArray->size()) : 0; }
    void SetHeights(double box, double list);
};

// One control bound to one record member (not owned; it lives in the
// screen's record).
class UJObject {
public:
    // 1 label, 2 switch, 3 text box, 4 integer box, 0 anything else.
    static int getUIType(const platform::View* ui);
    // A kind of 0 is taken from the control (getUIType), at this moment.
    static std::shared_ptr<UJObject> init(std::shared_ptr<platform::View> ui, int type, JObject* json);
    static std::shared_ptr<UJObject> init(std::shared_ptr<platform::View> ui, JObject* json);

    // Member into control; -1 without control or member.
    int UpdateToUI();
    // Control into member, unless the member already yields the control's
    // value; -1 without control or member.
    int UpdateToJson();

    std::shared_ptr<platform::View> pUI;
    JObject* pJson = nullptr;
    int type = 0;
};

using UJList = std::vector<std::shared_ptr<UJObject>>;
