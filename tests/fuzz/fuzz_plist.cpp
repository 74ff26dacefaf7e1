// Property lists and keyed archives as the storage code reads them from
// files the user or another program may have changed: ParsePlist (XML or
// binary) and UnarchiveRecords. A list that parses is written again in both
// forms; when all its texts are UTF-8 (the only texts the writers keep),
// both forms parse again.
//
// Input: the file's bytes.
#include <cstdlib>
#include <string>

#include "platform/PList.h"

namespace {

bool Utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Whether every text and key of |v| is UTF-8 without NUL.
bool PlainTexts(const platform::PValue& v) {
    using T = platform::PValue::Type;
    switch (v.type()) {
        case T::String:
            return Utf8(v.Bytes()) && v.Bytes().find('\0') == std::string::npos;
        case T::Array:
            for (const auto& e : v.AsArray())
                if (!PlainTexts(e)) return false;
            return true;
        case T::Dict:
            for (const auto& [k, e] : v.AsDict())
                if (!Utf8(k) || !PlainTexts(e)) return false;
            return true;
        default:
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto v = platform::ParsePlist(bytes)) {
        auto bin = platform::ParsePlist(platform::ToBinaryPlist(*v));
        auto xml = platform::ParsePlist(platform::ToXmlPlist(*v));
        if (PlainTexts(*v) && (!bin || !xml)) abort();
    }
    if (auto records = platform::UnarchiveRecords(bytes)) (void)platform::ArchiveRecords(*records);
    return 0;
}
