// LAN-search answers: one received datagram as the search reads it
// (ReadSearchAnswer: header, message id 1531, the "NetWork.NetCommon" text
// into an SSearchDevInfo record), then the record's texts as the registry
// and the login read them.
//
// Input: the datagram (at most 1400 bytes are read, as by the search).
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "sdk/device/DevSearch.h"
#include "sdk/device/SearchAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t n = size < 1400 ? size : 1400;
    std::vector<char> datagram(n + 1);
    if (n) memcpy(datagram.data(), data, n);
    SSearchDevInfo rec{};
    if (ReadSearchAnswer(datagram.data(), static_cast<int>(n), &rec)) {
        (void)DevFieldText(rec.SN);
        (void)DevFieldText(rec.MAC);
        (void)DevFieldText(rec.HostName);
    }
    // The monitor mode names of the answer's text.
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)MonModeFromName(text.c_str());
    return 0;
}
