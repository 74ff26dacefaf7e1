// The LAN-search records of a 5126 answer as the add-device screen reads
// them (ReadLanSearchRecords): the record count the answer claims and the
// data buffer, which may hold fewer bytes than the count needs.
//
// Input: one byte of count (as a signed number), then the data.
#include <string>

#include "FuzzInput.h"
#include "app/records/DeviceRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int count = static_cast<int8_t>(data[0]);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const NetDevInfo& d : ReadLanSearchRecords(rest.data(), rest.size(), count)) {
        volatile size_t n = d.sSn->size() + d.sid->size() + d.ip->size();
        (void)n;
    }
    return 0;
}
