// The text decoders that take outside text: percent-decoding of URLs,
// Base64 (by length and as text), the remembered-password scrambler's
// decoder, and the GB 18030 ("gb2312") and UTF-8 conversions in both
// directions, with output buffers of several sizes.
//
// Input: byte 0 the output size (1 to 256) of the conversions, then the text.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "sdk/runtime/XShareText.h"
#include "sdk/runtime/XTextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int outSize = 1 + data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* t = text.c_str();
    (void)UrlDecode(t);
    delete[] Base64Decode(t, static_cast<int>(text.size()));
    delete[] Base64DecodeStr(t);
    char share[kShareTextBufSize];
    (void)DecodeShareText(share, t);
    std::vector<char> out(static_cast<size_t>(outSize));
    (void)GB2312ToUtf8(t, out.data(), outSize);
    (void)Utf8ToGB2312(t, out.data(), outSize);
    return 0;
}
