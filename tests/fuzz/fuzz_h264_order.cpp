// The display order of H.264 pictures without times, as the MP4 recorder
// works it out for the device's stream: the bytes cut into access units go
// to CH264Order::Picture (Annex B, with the parameter sets the stream
// carries), and the same bytes unit by unit to CH264Order::Unit, each with
// one reader for the whole input as one recording has.
//
// Input: byte 0 how the bytes are cut into access units (fuzz::Reads), then
// the stream in Annex B form.
#include "FuzzInput.h"
#include "sdk/media/H264Order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* stream = data + 1;
    const size_t len = size - 1;
    CH264Order byPicture;
    fuzz::Reads reads(data[0], len);
    size_t at = 0, n;
    while (reads.Next(&n)) {
        CH264Order::SPicture pic;
        byPicture.Picture(stream + at, n, &pic);
        at += n;
    }
    // Units between start codes (00 00 01), without them.
    CH264Order byUnit;
    size_t begin = SIZE_MAX;
    for (size_t i = 0; i <= len; ++i) {
        const bool start = i + 2 < len && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1;
        if (!start && i < len) continue;
        if (begin != SIZE_MAX && i > begin) {
            CH264Order::SPicture pic;
            byUnit.Unit(stream + begin, i - begin, &pic);
        }
        begin = i + 3;
        i += 2;
    }
    return 0;
}
