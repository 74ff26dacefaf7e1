// Property lists and keyed archives as the storage code reads them from
// files the user or another program may have changed: the bytes are a file
// that ReadPlistFile reads (XML or binary) and UnarchiveRecords takes apart.
// A list that reads is written back as the application writes it and must
// read again; in the binary form it must give the same values (a text that
// is no UTF-8 comes back as data with the same bytes).
//
// Input: the file's bytes.
#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "platform/PList.h"

namespace {

using platform::PValue;

bool KeysAreText(const PValue& v) {
    if (v.type() == PValue::Type::Array) {
        for (const auto& e : v.AsArray())
            if (!KeysAreText(e)) return false;
    }
    if (v.type() == PValue::Type::Dict) {
        for (const auto& [k, e] : v.AsDict())
            if (!platform::IsUtf8Text(k) || !KeysAreText(e)) return false;
    }
    return true;
}

// Whether |back| is what writing |v| should give.
bool SameAfterWriting(const PValue& v, const PValue& back) {
    using T = PValue::Type;
    if (v.type() == T::String && !platform::IsUtf8Text(v.Bytes()))
        return back.type() == T::Data && back.Bytes() == v.Bytes();
    if (v.type() != back.type()) return false;
    switch (v.type()) {
        case T::Real:
            return v.AsReal() == back.AsReal() || (std::isnan(v.AsReal()) && std::isnan(back.AsReal()));
        case T::Array: {
            const auto &a = v.AsArray(), &b = back.AsArray();
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!SameAfterWriting(a[i], b[i])) return false;
            return true;
        }
        case T::Dict: {
            const auto &a = v.AsDict(), &b = back.AsDict();
            if (a.size() != b.size()) return false;
            for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
                if (i->first != j->first || !SameAfterWriting(i->second, j->second)) return false;
            return true;
        }
        default:
            return v == back;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) return 0;
    const std::string path = fuzz::ScratchFile();
    if (auto v = platform::ReadPlistFile(path)) {
        auto bin = platform::ParsePlist(platform::ToBinaryPlist(*v));
        if (!bin) abort();
        if (KeysAreText(*v) && !SameAfterWriting(*v, *bin)) abort();
        // As the stores write: XML, through a temporary file.
        if (!platform::WritePlistFile(path, *v, 0600)) abort();
        if (!platform::ReadPlistFile(path)) abort();
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto records = platform::UnarchiveRecords(bytes)) {
        auto again = platform::UnarchiveRecords(platform::ArchiveRecords(*records));
        if (!again || again->size() != records->size()) abort();
    }
    return 0;
}
