/*
 * Lays out the cells that show a timed task and fills them from the task's data. The constructors
 * create the labels and store them in the members of TaskRowCell, whose setTask then writes times
 * and day texts into them, so both layouts share one filling routine. Both build their "on" and
 * "off" halves in a loop of two passes that differ in position and in the members assigned.
 * TimeTaskCell extends setTask to show the enabled state as well.
 */
#include "app/socket/TimeTaskCells.h"

#include "app/shell/common/Formatting.h"
#include "app/shell/common/GUI.h"
#include "app/socket/TimedTasks.h"
#include "platform/Application.h"

using namespace platform;

namespace {

const Color kGreen = Color::RGB(100, 179, 52);

std::shared_ptr<Label> CellLabel(Rect r, TextAlignment align, const std::string& text = "") {
    auto l = std::make_shared<Label>(r, text);
    l->SetFont(Font::System(12));
    l->SetBackgroundColor(Color::Clear());
    l->SetAlignment(align);
    return l;
}

}  // namespace

void TaskRowCell::setTask(const PValue& task) {
    const socket_tasks::Task t = socket_tasks::ReadTask(task);
    lbStartTime->SetText(Extention::getTimeStringWihtNumber(t.timeStart));
    lbStartContent->SetText(Extention::getWeekTimeStringWithBinaryString(t.dayStart));
    lbEndTime->SetText(Extention::getTimeStringWihtNumber(t.timeStop));
    lbEndContent->SetText(Extention::getWeekTimeStringWithBinaryString(t.dayStop));
}

TimeTaskCell::TimeTaskCell(const std::string& reuseIdentifier) : TaskRowCell(reuseIdentifier) {
    SetFrame({0, 0, kScreenWidth, kRowHeight});
    auto content = ContentView();
    for (int i = 0; i < 2; i++) {
        // With a height of 30 the pills cover 5 to 35 and 40 to 70, which leaves 5 points above,
        // between and below them in the 75-point row.
        const double y = i == 0 ? 5 : 40;
        auto pill = std::make_shared<ImageView>(Rect{10, y, 80, 30}, "bg_timelist_clock.png");
        pill->SetUserInteractionEnabled(true);
        // Word and time are children of the pill and use its coordinates, filling its 80 points
        // with 40 each. The day label belongs to the content view and starts at 95, 5 points after
        // the pill ends.
        auto word = CellLabel({0, 0, 40, 30}, TextAlignment::Center, GUI::GUI_TS(i == 0 ? "on" : "off"));
        auto time = CellLabel({40, 0, 40, 30}, TextAlignment::Center);
        time->SetTextColor(kGreen);
        auto days = CellLabel({95, y, 200, 30}, TextAlignment::Left);
        pill->AddSubview(word);
        pill->AddSubview(time);
        content->AddSubview(pill);
        content->AddSubview(days);
        (i == 0 ? lbOpen : lbClose) = word;
        (i == 0 ? lbStartTime : lbEndTime) = time;
        (i == 0 ? lbStartContent : lbEndContent) = days;
    }
    clock = std::make_shared<Button>(Rect{0, 0, 35, 35});
    // The rectangle above gives only the size; the centre places the button, here from 20 to 55
    // vertically.
    clock->SetCenter({kScreenWidth - 30, kRowHeight / 2});
    clock->SetImage("unclock.png", kStateNormal);
    clock->SetImage("clock.png", kStateSelected);
    content->AddSubview(clock);
}

void TimeTaskCell::setTask(const PValue& task) {
    TaskRowCell::setTask(task);
    // The two pictures are tied to the button's states, so changing the selected flag is enough to
    // swap them.
    clock->SetSelected(socket_tasks::ReadTask(task).enable);
}

SocketTableCell::SocketTableCell(const std::string& reuseIdentifier) : TaskRowCell(reuseIdentifier) {
    const double half = kScreenWidth / 2;
    SetFrame({0, 0, kScreenWidth, 60});
    auto content = ContentView();
    for (int i = 0; i < 2; i++) {
        const double x = i == 0 ? 0 : half;
        auto word = CellLabel({x, 0, 60, 30}, TextAlignment::Left, GUI::GUI_TS(i == 0 ? "on" : "off"));
        // This label starts inside the 60-point word label. The clear background set by CellLabel
        // keeps the word visible below it.
        auto time = CellLabel({x + 28, 0, 80, 30}, TextAlignment::Center);
        time->SetTextColor(kGreen);
        auto days = CellLabel({x, 30, half, 30}, TextAlignment::Left);
        content->AddSubview(word);
        content->AddSubview(time);
        content->AddSubview(days);
        (i == 0 ? lbOpen : lbClose) = word;
        (i == 0 ? lbStartTime : lbEndTime) = time;
        (i == 0 ? lbStartContent : lbEndContent) = days;
    }
    // Only the place is set here, at the right edge and centred in the 60-point row; the view
    // starts without a picture.
    image = std::make_shared<ImageView>(Rect{kScreenWidth - 30, 15, 30, 30});
    content->AddSubview(image);
}
