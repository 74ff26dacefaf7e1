// The remote-control screen's readings of a device's answers: the paired
// accessories of "Consumer.AddedAlarmDev", the "Ret" of a pairing answer,
// and the switch states of "Consumer.CommDevCfg"/"System.ManageRemote"; a
// name read back goes into a rename command, as a user's text would.
#include <string>
#include <vector>

#include "app/shell/common/XValue.h"
#include "app/socket/RemoteControlViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names, ids;
    RemoteControlViewController::ParseAccessories(text.c_str(), &names, &ids);
    size_t n = names.size() + ids.size();
    if (!names.empty())
        n += RemoteControlViewController::CommandBody("ChangeDevName", ids[0], names[0]).size();
    n += static_cast<size_t>(RemoteControlViewController::ReplyRet(text.c_str()).value_or(0) & 1);
    const auto reply = XValue::ToDictionary(text.c_str());
    n += static_cast<size_t>(XValue::GetIntValue2(reply, "Consumer.CommDevCfg", "CheckQ9Remote") == 1);
    n += static_cast<size_t>(XValue::GetIntValue2(reply, "System.ManageRemote", "RemoteEnable") == 1);
    volatile size_t sink = n;
    (void)sink;
    return 0;
}
