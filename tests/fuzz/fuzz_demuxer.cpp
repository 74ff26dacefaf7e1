// DSS chunks as the decoder object hands them to its demuxer: PushData
// checks each chunk's trailer (check bytes, rate, the scrambled third
// packet) and queues it; the demuxer's thread reads the queue through
// libavformat's custom input (ReadPacket) and posts the video packets as
// frames to a sink object. The input ends when the thread has read every
// queued byte (or after a bound), then the demuxer stops.
//
// Input: chunks, each a 16-bit little-endian length and its bytes
// (fuzz::Pieces).
#include <atomic>

#include "FuzzPeer.h"
#include "sdk/media/Demuxer.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XObjTable.h"

namespace {

// Takes the frames and reads them as a decoder would.
class CFrameSink : public CMSGObject {
public:
    CFrameSink() : CMSGObject(nullptr) {}
    int OnMsg(XMSG* m) override {
        if (m->id == EMSG_SOURCE_FRAME) {
            if (auto* f = m->Payload<FRAME_INFO>()) {
                volatile uint8_t b = f->nFrameLength > 0 ? f->pHeader[f->nFrameLength - 1] : 0;
                (void)b;
            }
        }
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    static const int sink = (new CFrameSink())->GetHandle();
    CDemuxer demuxer(sink);
    for (const std::string& chunk : fuzz::Pieces(data, size, 64)) {
        auto* x = new XData(chunk.data(), static_cast<int>(chunk.size()));
        x->AddRef();
        demuxer.PushData(x);
        x->Release();
    }
    const uint64_t end = XClock::NowMs() + 2000;
    while (demuxer.GetTotal() > 0 && XClock::NowMs() < end) XClock::SleepMs(1);
    demuxer.Stop();
    return 0;
}
