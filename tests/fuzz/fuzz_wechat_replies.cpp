// Replies of the WeChat public-platform interface as the socket's QR code
// screen reads them (TDCodeVC::ReadReply: picture, token, ticket or error;
// a picture is decoded as before display), and the socket's account record
// from which the scene text is taken.
//
// Input: byte 0 picks the reader, then the bytes.
#include <string>

#include "FuzzInput.h"
#include "app/shell/common/XValue.h"
#include "app/socket/TDCodeVC.h"
#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const auto dic = XValue::ToDictionary(bytes.c_str());
        if (dic && dic->type() == platform::PValue::Type::Dict) {
            volatile size_t n = TDCodeVC::SceneText(dic->AsDict(), "SN").size();
            (void)n;
        }
        return 0;
    }
    const TDCodeVC::Reply r = TDCodeVC::ReadReply(bytes);
    if (r.kind == TDCodeVC::ReplyKind::Picture) {
        const auto image = platform::DecodeImage(bytes);
        if (image) (void)platform::EncodePng(*image);
    }
    volatile size_t n = TDCodeVC::PercentEncode(r.value).size();
    (void)n;
    return 0;
}
