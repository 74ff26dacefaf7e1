// Files the application reads at start and in its log console: the log file
// shown by the console (ClickPicViewController::LogText) and the run's
// configuration file's "settings" (JSON, then ApplyDeploySettings; the
// settings object is put back after each input).
//
// Input: byte 0 picks the reader, then the file's bytes.
#include <string>

#include "FuzzInput.h"
#include "app/root/AppSettings.h"
#include "app/shell/ClickPicViewController.h"
#include "platform/Dump.h"
#include "sdk/runtime/XSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        volatile size_t n = ClickPicViewController::LogText(bytes).size();
        (void)n;
        return 0;
    }
    std::string error;
    auto v = platform::FromJson(bytes, &error);
    if (!v) return 0;
    const SDeploySettings saved = DeploySettings();
    if (const platform::PValue* s = v->Find("settings")) (void)ApplyDeploySettings(*s, &error);
    DeploySettings() = saved;
    return 0;
}
