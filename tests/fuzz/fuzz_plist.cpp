// Property lists and keyed archives as the storage code reads them from
// files the user or another program may have changed: ParsePlist (XML or
// binary) and UnarchiveRecords; a list that parses is written again in both
// forms: the binary form parses again (the XML form need not: texts that are
// not UTF-8 do not survive it).
//
// Input: the file's bytes.
#include <cstdlib>
#include <string>

#include "platform/PList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto v = platform::ParsePlist(bytes)) {
        if (!platform::ParsePlist(platform::ToBinaryPlist(*v))) abort();
        (void)platform::ParsePlist(platform::ToXmlPlist(*v));
    }
    if (auto records = platform::UnarchiveRecords(bytes)) (void)platform::ArchiveRecords(*records);
    return 0;
}
