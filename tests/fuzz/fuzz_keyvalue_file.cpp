// Key/value files ("key=value" lines: configuration, password-hash and
// remembered-password stores) as the SDK reads and writes them: the bytes
// are a file that CKeyValue::SetLangFile loads; values are looked up, a
// value is set, the store is saved and read again, and every entry reads
// back (those whose value the line format can hold unchanged); then the
// same bytes are added as text.
//
// Input: the file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "sdk/runtime/XKeyValue.h"

namespace {

// The entries in view.
class Store : public CKeyValue {
public:
    using CKeyValue::CKeyValue;
    const std::map<const char*, SKEY_VALUE*>& Entries() const { return m_mapValues; }
};

// Whether reading "key=<value>" gives <value> again: the reader removes
// spaces, one pair of surrounding quotes and one trailing ',' or ';'.
bool Holds(const std::string& v) {
    if (v.find_first_of(" \r\n") != std::string::npos) return false;
    if (!v.empty() && (v.back() == ',' || v.back() == ';')) return false;
    return !(v.size() >= 2 && v.front() == '"' && v.back() == '"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) return 0;
    const char* path = fuzz::ScratchFile();
    Store store;
    if (store.SetLangFile(path) == 1) {
        (void)store.GetValue("ip", "");
        (void)store.GetInt("port", 0);
        (void)store.GetValue("", nullptr);
        store.SetValue("127.0.0.1:34567", "c2NyYW1ibGVk");
        if (store.Save() != 0) abort();
        Store again(path);
        if (again.Entries().size() != store.Entries().size()) abort();
        for (const auto& [k, entry] : store.Entries()) {
            const char* back = again.GetValue(entry->key.c_str(), nullptr);
            if (Holds(entry->value.c_str()) && strcmp(back, entry->value.c_str()) != 0) abort();
        }
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    store.LoadText(text.c_str());
    (void)store.GetValue("key", "");
    return 0;
}
