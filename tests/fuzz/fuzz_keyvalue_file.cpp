// Key/value files ("key=value" lines: configuration and key files) as the
// SDK reads them: the bytes are a file that CKeyValue::SetLangFile loads;
// then values are looked up, and the same bytes are added as text.
//
// Input: the file.
#include <string>

#include "FuzzInput.h"
#include "sdk/runtime/XKeyValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) return 0;
    CKeyValue store;
    if (store.SetLangFile(fuzz::ScratchFile()) == 1) {
        (void)store.GetValue("ip", "");
        (void)store.GetInt("port", 0);
        (void)store.GetValue("", nullptr);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    store.LoadText(text.c_str());
    (void)store.GetValue("key", "");
    return 0;
}
