// The device's media stream as the players and recorders cut it into
// frames: XStreamParser::PushData with the stream cut into reads, every
// frame popped after each read (its header, payload and fields read), and
// the last frame flushed at the end.
//
// Input: byte 0 how the stream is cut into reads (fuzz::Reads), then the
// stream.
#include <cstdlib>

#include "FuzzInput.h"
#include "sdk/media/STDStream.h"

namespace {

void Drain(XStreamParser& parser) {
    while (FRAME_INFO* f = parser.PopFrame()) {
        // The frame's bytes and its payload lie inside its buffer.
        if (f->nLength > f->nFrameLength || f->pContent != f->pHeader + (f->nFrameLength - f->nLength))
            abort();
        volatile uint8_t sum = 0;
        for (uint64_t i = 0; i < f->nFrameLength; i += 97) sum = sum + f->pHeader[i];
        if (f->nFrameLength > 0) sum = sum + f->pHeader[f->nFrameLength - 1];
        f->Release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    XStreamParser parser;
    fuzz::Reads reads(data[0], size - 1);
    const uint8_t* p = data + 1;
    size_t n;
    while (reads.Next(&n)) {
        parser.PushData(p, static_cast<int>(n));
        p += n;
        Drain(parser);
    }
    parser.Flush();
    Drain(parser);
    return 0;
}
