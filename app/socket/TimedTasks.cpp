/*
 * Maps an output number to its configuration name and title, and carries task lists between the
 * SDK and the screens. Read and Write look the name up and pass the request to the pair of
 * functions held by Calls. Tasks and WithTasks take the array out of a configuration and put a
 * changed one into a copy, while ReadTask and TaskValue convert a single entry.
 */
#include "app/socket/TimedTasks.h"

#include <cstring>

#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "sdk/api/KivSDK.h"

namespace socket_tasks {

namespace {

struct Output {
    int tType;
    const char* name;
    const char* title;
};
// The one place that lists the outputs; the lookups below all search it by number or by name, so
// the order of the rows does not matter.
constexpr Output kOutputs[] = {{1, "PowerSocket.AutoSwitch", TS_KEY("Time_Task_Power")},
                               {2, "PowerSocket.AutoLight", TS_KEY("Time_Task_Light")},
                               {3, "PowerSocket.AutoUsb", TS_KEY("Time_Task_USB")}};

const Output* Find(int tType) {
    for (const Output& o : kOutputs)
        if (o.tType == tType) return &o;
    return nullptr;
}

}  // namespace

// Returns a changeable reference: whatever is stored in it is used by each later Read and Write.
ConfigCalls& Calls() {
    static ConfigCalls calls{&KIV_DevGetConfigJson, &KIV_DevSetConfigJson};
    return calls;
}

int Read(int hWnd, const std::string& serial, int tType) {
    const char* name = ConfigName(tType);
    // An unknown output gives -1 without calling the SDK, which callers see as a refusal like any
    // other negative result.
    return name ? Calls().get(hWnd, serial.c_str(), name, kReadSize, kReadChannel, kTimeoutMs, 0) : -1;
}

int Write(int hWnd, const std::string& serial, int tType, const PValue& value) {
    const char* name = ConfigName(tType);
    if (!name) return -1;
    // Kept in a local so that the text stays alive during the call; the length passed does not
    // count the ending zero.
    const std::string json = Extention::dictionaryToJson(value);
    return Calls().set(hWnd, serial.c_str(), name, json.c_str(), static_cast<int>(json.size()), kWriteChannel,
                       kTimeoutMs, 0);
}

const char* ConfigName(int tType) {
    const Output* o = Find(tType);
    return o ? o->name : nullptr;
}

const char* TitleKey(int tType) {
    const Output* o = Find(tType);
    return o ? o->title : "";
}

bool IsTaskConfig(const char* name) {
    // strcmp must not be given a null pointer.
    if (!name) return false;
    for (const Output& o : kOutputs)
        if (std::strcmp(o.name, name) == 0) return true;
    return false;
}

const PValue::Array& Tasks(const PValue& config, int tType) {
    // Static, so the reference returned for a missing list stays valid. Otherwise the reference
    // points into config and lives only as long as that does.
    static const PValue::Array kNone;
    const char* name = ConfigName(tType);
    const PValue* v = name && config.type() == PValue::Type::Dict ? config.Find(name) : nullptr;
    return v && v->type() == PValue::Type::Array ? v->AsArray() : kNone;
}

PValue WithTasks(const PValue& config, int tType, PValue::Array tasks) {
    PValue out = config.type() == PValue::Type::Dict ? config : PValue(PValue::Dict{});
    // For an unknown output the copy goes back without the tasks.
    if (const char* name = ConfigName(tType)) out.MutableDict()[name] = PValue(std::move(tasks));
    return out;
}

Task ReadTask(const PValue& v) {
    const PValue* d = &v;
    Task t;
    t.timeStart = XValue::GetIntValue(d, "TimeStart");
    t.timeStop = XValue::GetIntValue(d, "TimeStop");
    t.dayStart = XValue::GetIntValue(d, "DayStart");
    t.dayStop = XValue::GetIntValue(d, "DayStop");
    // Any number other than 0 counts as enabled.
    t.enable = XValue::GetIntValue(d, "Enable") != 0;
    return t;
}

// Builds a fresh object with just these five members; others that the entry had when read are not
// carried over. A start at 8:30 is written as 830.
PValue TaskValue(const Task& t) {
    return PValue(PValue::Dict{{"TimeStart", static_cast<int64_t>(t.timeStart)},
                               {"TimeStop", static_cast<int64_t>(t.timeStop)},
                               {"DayStart", static_cast<int64_t>(t.dayStart)},
                               {"DayStop", static_cast<int64_t>(t.dayStop)},
                               {"Enable", t.enable}});
}

}  // namespace socket_tasks
