// Talk audio the device sends back (ECMD_MEDIA_DATA of kind 3): the
// decoder's ParseTalkFrame on the packet body as it comes.
#include <cstdlib>

#include "FuzzInput.h"
#include "sdk/media/Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    FRAME_INFO* f = ParseTalkFrame(data, static_cast<int>(size));
    if (!f) return 0;
    // The frame's payload lies inside its own buffer.
    if (f->nLength > f->nFrameLength) abort();
    volatile uint8_t sum = 0;
    for (uint64_t i = 0; i < f->nLength; ++i) sum = sum + f->pContent[i];
    f->Release();
    return 0;
}
