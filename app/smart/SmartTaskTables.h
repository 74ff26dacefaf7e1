// SmartTaskTables: the timed-task tables of the control screen's three
// outputs (1 mains switch, 2 night light, 3 USB power): their lists as the
// accessory answers them, the rows (live only while the output's timed
// button is chosen, a tap editing its task), the add buttons' refusals and
// the task editor, and the long-press deletion that writes the list without
// the row, then reads it again. Main thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/Alerts.h"
#include "platform/PList.h"
#include "platform/TableView.h"
#include "platform/Views.h"
#include "sdk/api/KivSDK.h"

class SmartTaskTables : public std::enable_shared_from_this<SmartTaskTables>,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate,
                        public platform::AlertViewDelegate {
public:
    struct Hooks {
        std::function<int()> msgHandle;       // the screen's SDK handle
        std::function<std::string()> serial;  // the accessory
        std::function<bool(int)> timed;       // output n's timed button is chosen
        std::function<int()> ability;         // the accessory's authority
        std::function<void(std::shared_ptr<platform::ViewController>)> present;
    };
    explicit SmartTaskTables(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Output n's table at |frame| (tag 999 + n), with long-press deletion.
    std::shared_ptr<platform::TableView> Make(int n, platform::Rect frame);
    // A table for output n the panel does not show: the shared code still
    // reloads it.
    void MakeUnshown(int n, platform::Rect frame);
    void Reload(int n);
    void ReloadAll();
    // Reads output n's list.
    void Read(int n);
    // The add button with |tag| on the panel of accessory |kind|.
    void TapAdd(int kind, int tag);
    // The answers of the task lists; false for other names.
    bool OnResult(SWndMsg* msg);

    // ---- reading ----
    const platform::PValue& Reply(int n) const { return At(n).reply; }
    int Rows(int n) const { return At(n).rows; }
    int64_t Chosen(int n) const { return At(n).chosen; }
    const platform::TableView* Table(int n) const { return At(n).table.get(); }

    int NumberOfRows(platform::TableView& t, int) override;
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    // The delete alerts delete.
    void ClickedButtonAtIndex(platform::AlertView& a, int index) override;

private:
    struct List {
        std::shared_ptr<platform::TableView> table;
        int rows = 0;
        platform::PValue reply;  // the last list read
        platform::PValue::Array tasks;
        int64_t chosen = 0;  // the row a long press chose
    };
    List& At(int n) { return lists_[static_cast<size_t>(n - 1)]; }
    const List& At(int n) const { return lists_[static_cast<size_t>(n - 1)]; }
    static int OutputOfTable(int tag);
    void OpenEditor(int n, int cType, int nCommand);
    void AskDelete(int n, platform::Point p);
    void Delete(int n);

    Hooks hooks_;
    std::array<List, 3> lists_;
};
