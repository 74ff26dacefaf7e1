// Language text files ("key=value" lines with escapes in the values) as the
// SDK loads them: the bytes are a file that CLanguage::SetLangFile reads in
// place of the table; then texts are looked up.
//
// Input: the file.
#include "FuzzInput.h"
#include "sdk/runtime/XLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) return 0;
    CLanguage* lang = CLanguage::Instance();
    if (lang->SetLangFile(fuzz::ScratchFile()) == 1) {
        (void)lang->GetText("OK", "");
        (void)lang->GetText("", nullptr);
    }
    lang->Clear();
    return 0;
}
