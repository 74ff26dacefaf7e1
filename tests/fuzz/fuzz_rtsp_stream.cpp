// The RTSP client's receive path: the bytes of one connection (answers and
// interleaved RTP packets) cut into reads, with DESCRIBE, SETUP and PLAY
// waiting for their answers (CSeq 2, 3, 4) so the answers are read too; the
// depacketiser on the whole input as one packet; the DSS look-up reply and
// ETag readers and the square source's RTSP URL builder on the same bytes.
//
// Input: byte 0 how the stream is cut into reads (fuzz::Reads), then the stream.
#include <string>

#include "FuzzInput.h"
#include "sdk/media/MediaDss.h"
#include "sdk/media/MyRtspClient.h"

namespace {

class CFuzzClient : public CRtspClient {
public:
    CFuzzClient() : CRtspClient(0) {
        m_nState = STATE_PLAYING;
        m_nCSeq = 4;
        for (int kind = KIND_DESCRIBE; kind <= KIND_PLAY; ++kind) {
            XMSG* req = new XMSG(0, EMSG_START_GET_DATA);
            req->AddRef();
            m_pending[kind + 1] = SWaitCmdInfo{req, INT64_MAX, kind};
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No runtime is started: the client is never scheduled, and what it
    // posts (answers, retries, frames) finds no receiver and is released.
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        CFuzzClient* c = new CFuzzClient();
        fuzz::Reads reads(data[0], rest.size());
        size_t n, at = 0;
        while (reads.Next(&n)) {
            if (c->FeedBytes(rest.data() + at, static_cast<int>(n)) < 0) break;
            at += n;
        }
        delete c;
    }
    CH264RTPPacket d;
    d.InputPacket(0, reinterpret_cast<const uint8_t*>(rest.data()), static_cast<int>(rest.size()));

    std::string host, etag;
    int port = 0;
    ZVCloudAPI::ParseDssLookupReply(200, rest.data(), static_cast<int>(rest.size()), &host, &port, nullptr);
    etag = ZVCloudAPI::ReadDssETag(rest.data(), static_cast<int>(rest.size()));
    std::string ip, stream, rtsp;
    CMyRtspClient::BuildRtspUrl("http://dss.example:8088/live/abc.m3u8", "dss.example", rest, 554, &ip,
                                &stream, &rtsp);
    return 0;
}
