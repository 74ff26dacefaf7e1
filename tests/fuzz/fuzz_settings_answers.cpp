// Device answers that the settings screens compute on: the camera clock
// text, and the encode capability with the encode record (the resolution
// choices and the Save-time rules).
//
// Input: byte 0 picks the reader; the rest is the clock text, or two JSON
// answers (capability, then encode record) split at the first NUL.
#include <string>
#include <vector>

#include "app/settings/CameraFunctionalVC.h"
#include "app/settings/EncodeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        if (auto t = CameraClock::Parse(rest)) {
            volatile size_t n = CameraClock::Format(*t).size();
            (void)n;
        }
        return 0;
    }
    const size_t cut = rest.find('\0');
    const std::string capText = rest.substr(0, cut);
    const std::string encText = cut == std::string::npos ? "" : rest.substr(cut + 1);
    EncodeCapability cap;
    cap.Parse(capText.c_str());
    std::vector<std::string> names, values;
    EncodeRules::SupportedResolutions(cap, data[0] >> 4, &names, &values);
    JObjArray<Simplify_Encode> enc;
    enc.SetName("Simplify.Encode");
    enc.Parse(encText.c_str());
    EncodeRules rules;
    rules.Compute(cap, enc, {values.empty() ? "" : values[0], (data[0] >> 1) & 7, "H.264"},
                  (data[0] >> 4) & 1, data[0] >> 4);
    return 0;
}
