// A picture the camera is shown (the control endpoint's /camera): decoded
// as PNG or JPEG, then read by the code scanner with the serial screen's
// settings (interleaved 2 of 5 off, the crop of the middle).
//
// Input: the picture file's bytes.
#include <string_view>

#include "platform/CodeScanner.h"
#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = platform::DecodeImage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image || int64_t{image->Width()} * image->Height() > (1 << 20)) return 0;
    static platform::CodeScanner scanner;
    static const bool configured = scanner.SetConfig(25, 0, 0);
    (void)configured;
    for (const auto& s : scanner.Scan(*image, {0.25, 0.1, 0.5, 0.8})) {
        volatile size_t n = s.data.size();
        (void)n;
    }
    return 0;
}
