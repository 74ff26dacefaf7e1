/*
 * Shows and edits the timed tasks of three outputs, each with its own List. Read asks the
 * accessory, and OnResult stores the answer in the List and reloads the table. A tap on a row or
 * an add button opens the editor on a copy of that answer, and the editor's refresh callback reads
 * again. A long press stores the row and asks; the alert's tag leads the confirmation back to
 * Delete, which writes the shortened list and reads it once more.
 */
#include "app/smart/SmartTaskTables.h"

#include <cstring>

#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/XValue.h"
#include "app/smart/SmartWidgets.h"
#include "app/socket/AddTaskVC.h"
#include "app/socket/TimeTaskCells.h"
#include "app/socket/TimedTasks.h"
#include "platform/Application.h"
#include "sdk/api/KivMsgIds.h"

using namespace platform;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kTaskWriteChannel = -1;
constexpr int kReadChannel = -2;
constexpr int kReadSize = 4096;
// Indexed by n - 1, so the tag of an alert tells which output's row to delete.
constexpr int kDeleteTags[] = {90, 91, 92};

}  // namespace

// ---- the tables ----

std::shared_ptr<TableView> SmartTaskTables::Make(int n, Rect frame) {
    // Needs this object to be owned by a shared_ptr already, since shared_from_this supplies the
    // data source and delegate. The long-press handler holds only a weak pointer: the table is
    // kept in lists_, and a strong one would form a cycle.
    auto t = std::make_shared<SmartTaskTable>(frame, TableStyle::Plain);
    t->SetTag(999 + n);
    std::weak_ptr<SmartTaskTables> weak = weak_from_this();
    t->SetOnLongPress([weak, n](Point p) {
        if (auto self = weak.lock()) self->AskDelete(n, p);
    });
    t->SetRowHeight(60);
    t->SetDataSource(std::static_pointer_cast<TableViewDataSource>(shared_from_this()));
    t->SetDelegate(std::static_pointer_cast<TableViewDelegate>(shared_from_this()));
    At(n).table = t;
    return t;
}

// This table gets a tag but no data source, delegate or long press, so it takes no rows or taps
// from here.
void SmartTaskTables::MakeUnshown(int n, Rect frame) {
    At(n).table = std::make_shared<TableView>(frame, TableStyle::Plain);
    At(n).table->SetTag(999 + n);
}

void SmartTaskTables::Reload(int n) {
    // An output whose table was not made is passed over, so ReloadAll can run whatever the panel
    // shows.
    if (At(n).table) At(n).table->ReloadData();
}

void SmartTaskTables::ReloadAll() {
    for (int n = 1; n <= 3; n++) Reload(n);
}

// Reverses the 999 + n of Make; a tag other than 1000 or 1001 counts as output 3.
int SmartTaskTables::OutputOfTable(int tag) {
    return tag == 1000 ? 1 : tag == 1001 ? 2 : 3;
}

int SmartTaskTables::NumberOfRows(TableView& t, int) {
    const int n = OutputOfTable(t.Tag());
    if (n != 1 && At(n).tasks.empty()) return 0;
    return At(n).rows;
}

std::shared_ptr<TableViewCell> SmartTaskTables::CellForRow(TableView& t, IndexPath p) {
    const int tag = t.Tag();
    const int n = OutputOfTable(tag);
    const List& list = At(n);
    // The cast gives null both when no cell is waiting and when the waiting one is of another
    // type; either way the output decides which cell is made.
    auto cell = std::dynamic_pointer_cast<SocketTableCell>(t.DequeueReusableCell("CellID"));
    if (!cell) {
        if (n == 1)
            cell = std::make_shared<CZTableViewCell>("CellID");
        else if (n == 2)
            cell = std::make_shared<USBTableViewCell>("CellID");
        else
            cell = std::make_shared<YEDengTableViewCell>("CellID");
    }
    // A row beyond the list gets an empty dictionary, so the index never leaves the array.
    const PValue task = p.row >= 0 && static_cast<size_t>(p.row) < list.tasks.size()
                            ? list.tasks[static_cast<size_t>(p.row)]
                            : PValue(PValue::Dict{});
    cell->setTask(task);
    // Wider screens use 10 for both texts. At 320 points or less, table 1002 and languages other
    // than Chinese use 8; in Chinese, table 1000 has 9 and 9, table 1001 has 9 and 10.
    double start = 10, end = 10;
    if (kScreenWidth <= 320) {
        const bool zh = LoginShowControl::languageIsChinese();
        if (!zh || tag == 1002) {
            start = end = 8;
        } else {
            start = 9;
            end = tag == 1001 ? 10 : 9;
        }
    }
    cell->lbStartContent->SetFont(Font::System(start));
    cell->lbEndContent->SetFont(Font::System(end));
    cell->image->SetImage("444.png");
    // The colours are chosen only here, so the table must be reloaded when the output's timed
    // button changes. Grey rows are the ones DidSelectRow refuses.
    const bool active = hooks_.timed(n);
    const Color grey = Color::RGB(200, 200, 200);
    for (auto* l : {&cell->lbOpen, &cell->lbStartContent, &cell->lbEndContent, &cell->lbClose})
        (*l)->SetTextColor(active ? Color::Black() : grey);
    for (auto* l : {&cell->lbStartTime, &cell->lbEndTime})
        (*l)->SetTextColor(active ? Color::RGB(100, 179, 52) : grey);
    cell->SetSelected(false);
    return cell;
}

void SmartTaskTables::DidSelectRow(TableView& t, IndexPath p) {
    const int n = OutputOfTable(t.Tag());
    if (!hooks_.timed(n)) {
        t.DeselectRow(p, true);
        return;
    }
    static constexpr int kCommands[] = {202, 209, 213};
    // The first argument after the output is the row to edit; TapAdd passes -1 there, having no
    // row.
    OpenEditor(n, p.row, kCommands[n - 1]);
}

// ---- reading and editing ----

void SmartTaskTables::Read(int n) {
    socket_tasks::Read(hooks_.msgHandle(), hooks_.serial(), n);
}

// True means the message belonged to a task list and is dealt with, even when it failed or could
// not be decoded; the lists then keep their last good contents.
bool SmartTaskTables::OnResult(SWndMsg* msg) {
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON && msg->id != EMSG_DEV_SET_CONFIG_JSON) return false;
    const char* cfg = msg->szStr ? msg->szStr : "";
    int n = 0;
    for (int k = 1; k <= 3 && !n; k++)
        if (std::strcmp(cfg, socket_tasks::ConfigName(k)) == 0) n = k;
    if (!n) return false;
    // A deletion's write is followed by a read; only the read is shown.
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) return true;
    if (msg->param1 < 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_F"));
        return true;
    }
    ProgressHud::Shared().Dismiss();
    auto dict = XValue::ToDictionary(msg->pObject);
    if (!dict || dict->type() != PValue::Type::Dict) return true;
    List& list = At(n);
    // The reply is stored first because the tasks are taken from it. The row count is set from the
    // same tasks before the reload, so table and list agree.
    list.reply = std::move(*dict);
    list.tasks = socket_tasks::Tasks(list.reply, n);
    list.rows = static_cast<int>(list.tasks.size());
    Reload(n);
    return true;
}

void SmartTaskTables::OpenEditor(int n, int cType, int nCommand) {
    std::weak_ptr<SmartTaskTables> weak = weak_from_this();
    AddTaskVC::Opening o;
    o.cType = cType;
    o.nCommand = nCommand;
    // The editor gets its own copy, so a later read does not change the list under it.
    o.config = std::make_shared<const PValue>(At(n).reply);
    o.curNum = At(n).rows;
    o.tType = n;
    // Weak, as the editor may outlive the tables. The progress display shown here is ended by
    // OnResult.
    o.reFreshBlock = [weak, n] {
        auto self = weak.lock();
        if (!self) return;
        self->Read(n);
        ProgressHud::Shared().Show("", HudMask::Black);
    };
    auto editor = std::make_shared<AddTaskVC>(std::move(o));
    if (hooks_.present) hooks_.present(editor);
}

void SmartTaskTables::TapAdd(int kind, int tag) {
    struct Row {
        int kind, tag, output;
        bool authority;
        const char *refusal, *titleKey;
        int alertTag;
    };
    // Maps accessory kind and button tag to an output: button 2 is output 2 on kind 1 but output 3
    // on kind 3, where the authority is checked too. A pair not listed does nothing.
    static constexpr Row kRows[] = {
        {1, 1, 1, false, TS_KEY("TJ_czfailure"), TS_KEY("warning"), 20},
        {1, 2, 2, false, TS_KEY("TJ_ydfailure"), TS_KEY("warning"), 21},
        {1, 3, 3, false, TS_KEY("TJ_usbfailure"), TS_KEY("warning"), 22},
        {3, 1, 1, false, TS_KEY("TJ_czfailure"), TS_KEY("Warning"), 20},
        {3, 2, 3, true, TS_KEY("TJ_usbfailure"), TS_KEY("Warning"), 22},
    };
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (r.kind == kind && r.tag == tag) row = &r;
    if (!row) return;
    // The refusals run in order and the first one ends the tap: timed button not chosen, authority
    // 0, list full.
    if (!hooks_.timed(row->output)) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS("Tips"), GUI::GUI_TS(row->refusal),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"),
                                             std::vector<std::string>{});
        a->SetTag(row->alertTag);
        a->Show();
        return;
    }
    if (row->authority && hooks_.ability() == 0) {
        ProgressHud::Shared().ShowError(GUI::GUI_TS("Get_Socket_Info"));
        return;
    }
    if (At(row->output).rows == socket_tasks::kMaxTasks) {
        auto a = std::make_shared<AlertView>(GUI::GUI_TS(row->titleKey), GUI::GUI_TS("Exist_Three_Task"),
                                             std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("Confirm"),
                                             std::vector<std::string>{});
        a->Show();
        return;
    }
    OpenEditor(row->output, -1, 202);
}

// ---- deletion ----

void SmartTaskTables::AskDelete(int n, Point p) {
    const auto& table = At(n).table;
    if (!table) return;
    const int rows = table->NumberOfRows(0);
    int row = -1;
    for (int i = 0; i < rows; i++) {
        const Rect r = table->RectForRow({0, i});
        // The lower edge is excluded, so a press on a border picks one row: with 60-point rows
        // from 0, y = 60 gives row 1. A press below the last row asks nothing.
        if (p.y >= r.y && p.y < r.y + r.height) row = i;
    }
    if (row < 0) return;
    // Kept for Delete, which runs only after the alert is answered.
    At(n).chosen = row;
    auto a = std::make_shared<AlertView>(
        "", GUI::GUI_TS("delete ready"), std::static_pointer_cast<AlertViewDelegate>(shared_from_this()),
        GUI::GUI_TS("Cancel"), std::vector<std::string>{GUI::GUI_TS("Confirm")});
    a->SetTag(kDeleteTags[n - 1]);
    a->Show();
}

void SmartTaskTables::Delete(int n) {
    const char* name = socket_tasks::ConfigName(n);
    const List& l = At(n);
    const int64_t r = l.chosen;
    // The list may have been read again while the alert was open, so the row is checked against
    // the present one.
    if (r < 0 || r >= l.rows || l.reply.type() != PValue::Type::Dict) return;
    const PValue* list = l.reply.Find(name);
    if (!list || list->type() != PValue::Type::Array || static_cast<size_t>(r) >= list->AsArray().size())
        return;
    // Edits copies and replaces only this output's array, so the reply's other keys are written
    // back unchanged. The stored list and its table keep the row until OnResult takes the answer
    // to the read below.
    PValue::Array tasks = list->AsArray();
    tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(r));
    PValue c = l.reply;
    c.MutableDict()[name] = PValue(std::move(tasks));
    const std::string json = Extention::dictionaryToJson(c);
    const std::string serial = hooks_.serial();
    const int hWnd = hooks_.msgHandle();
    KIV_DevSetConfigJson(hWnd, serial.c_str(), name, json.c_str(), static_cast<int>(json.size()),
                         kTaskWriteChannel, kTimeoutMs, 0);
    KIV_DevGetConfigJson(hWnd, serial.c_str(), name, kReadSize, kReadChannel, kTimeoutMs, 0);
}

void SmartTaskTables::ClickedButtonAtIndex(AlertView& a, int index) {
    // Index 0 is "Cancel". The alerts of TapAdd have no delegate and do not arrive here.
    for (int n = 1; n <= 3; n++)
        if (a.Tag() == kDeleteTags[n - 1] && index != 0) Delete(n);
}
