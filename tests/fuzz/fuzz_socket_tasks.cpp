// The timed tasks of a socket output as the task screens take them from a
// device's answer: the answer read into a value, each output's task array
// taken from it, every task read and shown (times and day texts), one task
// inserted and one removed, and the object written back as JSON; and times
// typed into the time picker.
//
// Input: byte 0 odd: the rest is typed into the picker; even: the rest is
// the answer's JSON text.
#include <string>

#include "app/shell/common/Formatting.h"
#include "app/shell/common/XValue.h"
#include "app/socket/TimedTasks.h"
#include "platform/DatePicker.h"

namespace st = socket_tasks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        platform::DatePicker picker;
        picker.InsertText(text);
        picker.DeleteBackward();
        (void)platform::DatePicker::Parse(text);
        volatile size_t n = platform::DatePicker::Format(picker.Time()).size();
        (void)n;
        return 0;
    }
    auto value = XValue::ToDictionary(text.c_str());
    if (!value) return 0;
    for (int tType = 1; tType <= 3; tType++) {
        platform::PValue::Array tasks = st::Tasks(*value, tType);
        size_t shown = 0;
        for (const auto& t : tasks) {
            const st::Task task = st::ReadTask(t);
            shown += Extention::getTimeStringWihtNumber(task.timeStart).size();
            shown += Extention::getTimeStringWihtNumber(task.timeStop).size();
            shown += Extention::getWeekTimeStringWithBinaryString(task.dayStart).size();
            shown += Extention::getWeekTimeStringWithBinaryString(task.dayStop).size();
        }
        tasks.push_back(st::TaskValue({830, 930, 0xC0, 0x80, true}));
        tasks.erase(tasks.begin());
        volatile size_t n = shown + Extention::dictionaryToJson(st::WithTasks(*value, tType, tasks)).size();
        (void)n;
    }
    return 0;
}
