// The row cells of one timed task: TimeTaskCell (the task list) and the
// three cells of the socket control screen's task tables, CZTableViewCell
// (mains switch), USBTableViewCell (night light) and YEDengTableViewCell
// (USB power). Each shows the switch-on and switch-off time with their day
// texts; none changes a task. Main thread.
#pragma once

#include <memory>

#include "platform/PList.h"
#include "platform/TableView.h"

// What the four cells share: the six labels and the filling from a task.
class TaskRowCell : public platform::TableViewCell {
public:
    using platform::TableViewCell::TableViewCell;
    // Fills the time and day labels from a task object (missing members
    // read as 0).
    virtual void setTask(const platform::PValue& task);

protected:
    friend class SmartTaskTables;  // sets the labels' fonts and colours
    friend class TaskRowProbe;

    std::shared_ptr<platform::Label> lbOpen, lbStartTime, lbStartContent;
    std::shared_ptr<platform::Label> lbClose, lbEndTime, lbEndContent;
};

// A 75-point row of the task list: two pills with "on"/"off" and the
// times, the day texts at their right, and the clock showing "Enable".
class TimeTaskCell : public TaskRowCell {
public:
    static constexpr double kRowHeight = 75;
    explicit TimeTaskCell(const std::string& reuseIdentifier = "TaskCell");
    void setTask(const platform::PValue& task) override;

private:
    friend class TaskRowProbe;

    std::shared_ptr<platform::Button> clock;  // selected while the task is enabled; no action
};

// A row of a control-screen task table: switch-on in the left half,
// switch-off in the right half. The screen sets the day texts' font.
class SocketTableCell : public TaskRowCell {
public:
    explicit SocketTableCell(const std::string& reuseIdentifier = "CellID");

private:
    friend class SmartTaskTables;  // shows its picture
    friend class TaskRowProbe;

    std::shared_ptr<platform::ImageView> image;
};

class CZTableViewCell : public SocketTableCell {
public:
    using SocketTableCell::SocketTableCell;
};
class USBTableViewCell : public SocketTableCell {
public:
    using SocketTableCell::SocketTableCell;
};
class YEDengTableViewCell : public SocketTableCell {
public:
    using SocketTableCell::SocketTableCell;
};
