// The timed tasks of a socket output as the device keeps them: one named
// configuration per output, an object holding the task array under the
// configuration's own name. Screens keep the object as read and write it
// back whole with only that array replaced.
//
// A task: "TimeStart"/"TimeStop" (hours x 100 + minutes), "DayStart"/
// "DayStop" (bit 0 Monday ... bit 6 Sunday, bit 7 a one-time task) and
// "Enable".
#pragma once

#include <string>

#include "platform/PList.h"

namespace socket_tasks {

using platform::PValue;

// An output holds at most this many tasks: adding to a full list is refused.
constexpr int kMaxTasks = 10;
constexpr int kOneTime = 0x80;
// Reads and writes of the task configurations.
constexpr int kReadSize = 4096;
constexpr int kReadChannel = -2;
constexpr int kWriteChannel = -1;
constexpr int kTimeoutMs = 15000;

// The two SDK calls the task screens make (KIV_DevGetConfigJson and
// KIV_DevSetConfigJson unless a test put others in).
struct ConfigCalls {
    int (*get)(int hWnd, const char* serial, const char* name, int outSize, int channel, int timeoutMs,
               int seq);
    int (*set)(int hWnd, const char* serial, const char* name, const char* json, int jsonLen, int channel,
               int timeoutMs, int seq);
};
ConfigCalls& Calls();
// Reads the configuration of |tType| for |hWnd|: 4096 bytes, channel -2.
int Read(int hWnd, const std::string& serial, int tType);
// Writes |value| as pretty-printed JSON under the configuration of |tType|
// on channel -1.
int Write(int hWnd, const std::string& serial, int tType, const PValue& value);

// The configuration of output |tType| (1 mains switch, 2 night light, 3 USB
// power); null for any other.
const char* ConfigName(int tType);
// The list screen's title key of |tType|; "" for any other.
const char* TitleKey(int tType);
// True for one of the three configuration names.
bool IsTaskConfig(const char* name);

// The task array of |tType| in |config|; empty when the member is missing
// or is not an array.
const PValue::Array& Tasks(const PValue& config, int tType);
// A copy of |config| (an empty object when it is not one) with |tasks|
// under the configuration name of |tType|; every other member unchanged.
PValue WithTasks(const PValue& config, int tType, PValue::Array tasks);

struct Task {
    int timeStart = 0, timeStop = 0;
    int dayStart = 0, dayStop = 0;
    bool enable = false;
};
// A task object read tolerantly: missing members are 0 / false, "Enable"
// may be a truth value or a number.
Task ReadTask(const PValue& v);
PValue TaskValue(const Task& t);

}  // namespace socket_tasks
