// Texts that reach the screens from the SDK and from devices: JSON answers
// read into values (XValue::ToDictionary, then every key read back) and
// device texts decoded as UTF-8 or GB 18030 (GUI::ToNSStr).
//
// Input: byte 0 picks the reader, then the text (NUL-terminated copy).
#include <string>

#include "FuzzInput.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        volatile size_t n = GUI::ToNSStr(text.c_str()).size();
        (void)n;
    } else if (auto value = XValue::ToDictionary(text.c_str())) {
        // What the screens read from an answer.
        volatile int32_t ret = XValue::GetIntValue(value, "Ret");
        (void)ret;
        (void)XValue::GetStrValue2(value, "Name", "SerialNo");
        (void)XValue::GetObjValue(value, "Name");
    }
    return 0;
}
