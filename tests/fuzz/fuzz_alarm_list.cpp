// The alarm list's reading of a search answer: the records' texts, each
// ended by a NUL (AlarmSettingViewController::AlarmList), every record read
// back through PushWarningJson's accessors and its picture file name made.
//
// Input: byte 0 the record count the answer claims, then the answer's bytes.
#include <stdlib.h>

#include <memory>
#include <string>

#include "app/shell/AlarmNetManager.h"
#include "app/shell/AlarmSettingViewController.h"
#include "platform/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A platform over a scratch sandbox (the record reader looks texts up in
    // the bundle, the file names need the alarm picture folder).
    static std::unique_ptr<platform::Platform> p = [] {
        char tmpl[] = "/tmp/fuzz_alarm_list.XXXXXX";
        const char* root = mkdtemp(tmpl);
        platform::PlatformOptions o;
        o.clock = std::make_shared<platform::ManualClock>();
        o.sandboxRoot = std::string(root ? root : "/tmp") + "/sandbox";
        o.bundlePath = std::string(root ? root : "/tmp") + "/bundle";
        o.globalThreads = 1;
        return std::make_unique<platform::Platform>(o);
    }();
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const PushWarningJson& r : AlarmSettingViewController::AlarmList(bytes, data[0])) {
        (void)r.getEvent();
        (void)r.getStatus();
        (void)r.getStartTime();
        volatile int32_t picSize = r.getPicSize();
        (void)picSize;
        volatile size_t n = AlarmNetManager::getAlaramFilePath("0123456789abcdef", r.getImageId()).size();
        (void)n;
    }
    return 0;
}
