// The kernel's routing table text as the default-gateway query reads it
// (DefaultGatewayIn): any bytes, for the interface "en0" and for the first
// field of the first line. A gateway that is found comes from a line of
// that interface.
//
// Input: the table's text.
#include <string>
#include <string_view>

#include "platform/Network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto g = platform::DefaultGatewayIn(text, "en0");
    if (g && text.find("en0") == std::string_view::npos) __builtin_trap();
    const size_t end = text.find_first_of(" \t\n");
    (void)platform::DefaultGatewayIn(text, std::string(text.substr(0, end)));
    return 0;
}
