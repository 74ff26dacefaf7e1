// The microphone's WAV file (named at start with --mic): the chunk walk and
// the format check.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Microphone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<int16_t> samples;
    std::string error;
    if (platform::ParseMicWav(bytes, &samples, &error) && samples.empty()) __builtin_trap();
    return 0;
}
