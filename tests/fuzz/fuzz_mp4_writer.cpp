// Recording the device's media stream to MP4 as the recorder does:
// CMediaMp4File::Write with the stream cut into reads (the frames go to
// WriteFrame: H.264 units in Annex B with their parameter sets, G.711 and
// AAC in ADTS for the audio track), then Close, which writes the last frame
// and the index. One writer is reused for every input, as the recorder
// reuses it for every file.
//
// Input: byte 0 how the stream is cut into reads (fuzz::Reads), then the
// stream.
#include <string>

#include "FuzzInput.h"
#include "sdk/media/MediaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    static CMediaMp4File* writer = [] {
        static const std::string path = std::string(fuzz::ScratchFile()) + ".mp4";
        atexit([] { unlink(path.c_str()); });
        return new CMediaMp4File(path.c_str());
    }();
    if (writer->Open() != 0) return 0;
    fuzz::Reads reads(data[0], size - 1);
    const uint8_t* p = data + 1;
    size_t n;
    while (reads.Next(&n)) {
        writer->Write(p, static_cast<int>(n));
        p += n;
    }
    writer->Close();
    return 0;
}
