// Device names and identifiers from the account server's and the device
// list's records as the device screens show them: character references
// resolved (DecodeHTMLEntities) and the identifier classified
// (MyStringManager::getStrType).
//
// Input: the text.
#include <string>

#include "FuzzInput.h"
#include "app/records/DeviceRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t n = DecodeHTMLEntities(text).size();
    volatile int32_t type = MyStringManager::getStrType(text);
    (void)n;
    (void)type;
    return 0;
}
