// Pictures as the application decodes them from files and downloads:
// DecodeImage (PNG or JPEG by the leading bytes); a picture that decodes is
// read at its corners and encoded again.
//
// Input: the picture file.
#include <string_view>

#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = platform::DecodeImage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image) return 0;
    if (image->Width() > 0 && image->Height() > 0) {
        (void)image->At(0, 0);
        (void)image->Premultiplied(image->Width() - 1, image->Height() - 1);
        if (static_cast<int64_t>(image->Width()) * image->Height() <= 1 << 20)
            (void)platform::EncodePng(*image);
    }
    return 0;
}
