// Helpers of the decoder object tests: device streams made by ffmpeg and
// devstream with the pictures ffmpeg decodes from the same H.264, a
// recording drawer and player, the log lines, and posting media data the
// way a device connection's media channel does (11006).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Demuxer.h"
#include "sdk/media/Draw.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace dec_test {

// A device stream of |frames| pictures (320x240, |fps|, a key frame every
// |gop|) with A-law sound that ends a little before the pictures, so that
// the stream's last frame is a picture. |pictures| gets what ffmpeg decodes.
struct SStream {
    std::string h264;                   // the Annex B file
    std::string bytes;                  // the device stream
    std::vector<std::string> pictures;  // I420, one per picture, in order
    int width = 320;
    int height = 240;
};

inline SStream MakeStream(const support::TempDir& dir, int frames, int fps = 25, int gop = 10,
                          bool audio = true, const std::string& name = "v") {
    SStream s;
    devstream::SVideoShape v;
    v.frames = frames;
    v.fps = fps;
    v.gop = gop;
    const std::string h264 = dir.File(name + ".h264");
    const std::string yuv = dir.File(name + ".yuv");
    EXPECT_TRUE(devstream::MakeH264(h264, v));
    EXPECT_TRUE(devstream::ReferenceYuv(h264, yuv));
    s.h264 = devstream::ReadFile(h264);
    const std::string all = devstream::ReadFile(yuv);
    const size_t size = static_cast<size_t>(s.width * s.height * 3 / 2);
    for (size_t at = 0; at + size <= all.size(); at += size) s.pictures.push_back(all.substr(at, size));
    EXPECT_EQ(s.pictures.size(), static_cast<size_t>(frames));
    devstream::SStreamShape shape;
    shape.fps = fps;
    if (audio) {
        // 40 ms pieces of 8 kHz A-law, ending 0.2 s before the pictures.
        const double seconds = static_cast<double>(frames) / fps - 0.2;
        const std::string alaw = dir.File(name + ".alaw");
        EXPECT_TRUE(devstream::MakeAlaw(alaw, 8000, seconds > 0.1 ? seconds : 0.1));
        shape.audio = devstream::SplitFixed(devstream::ReadFile(alaw), 320);
    }
    s.bytes = devstream::Build(devstream::SplitH264(s.h264), shape);
    return s;
}

// Lines the SDK logs, recorded by a message object registered as the log client.
class LogLines {
public:
    LogLines() {
        rec.m_hook = [this](XMSG* m) {
            if (m->id != XLOG_MSG_LINE) return;
            std::lock_guard<std::mutex> g(mu);
            lines.push_back(m->szStr);
        };
        SetLogClientHandle(rec.GetHandle());
    }
    ~LogLines() {
        if (GetLogClientHandle() == rec.GetHandle()) SetLogClientHandle(0);
        DestroyObj(rec.GetHandle());
    }
    int Count(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        int n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    // Every line logged before the call has been recorded when it returns.
    void Sync() {
        static int n = 0;
        const std::string marker = "decoder-log-sync-" + std::to_string(++n);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "%s", marker.c_str());
        EXPECT_TRUE(support::WaitUntil([&] { return Count(marker) > 0; }));
    }

    support::CRecorder& rec = *new support::CRecorder;
    std::mutex mu;
    std::vector<std::string> lines;
};

// Posts a message with an XData copy of |bytes| (pData at them).
inline int PostData(int h, int id, int p1, int p2, int p3, const std::string& bytes) {
    auto* d = new XData(bytes.data(), static_cast<int>(bytes.size()));
    return PostMsg(h, new XMSG(-1, id, p1, p2, p3, d->m_pBuf, nullptr, d));
}

// The stream in packets of |packet| bytes as a playback's media channel
// posts them: 11006, param1 channel 0, param2 1, the last with param3 -1.
inline void PostPlayback(int hDecoder, const std::string& stream, size_t packet) {
    for (size_t at = 0; at < stream.size(); at += packet) {
        const bool last = at + packet >= stream.size();
        PostData(hDecoder, ECMD_MEDIA_DATA, 0, 1, last ? -1 : 0, stream.substr(at, packet));
    }
}

// A frame of the parser for the frame path (4056).
inline int PostFrame(int hDecoder, FRAME_INFO* f) {
    return PostMsg(hDecoder, new XMSG(-1, EMSG_SOURCE_FRAME, static_cast<int>(f->nFrameLength), 0, 0,
                                      const_cast<uint8_t*>(f->pHeader), nullptr, f));
}

// Synthetic frames (not decodable): a key frame every |gop|, 8-byte payloads.
inline std::string SyntheticStream(int frames, int gop, int fps = 25) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
        const std::string payload(8, static_cast<char>(i));
        out += i % gop == 0
                   ? devstream::KeyFrame(payload, fps, 320, 240, devstream::PackTime(2024, 3, 1, 10, 0, 0))
                   : devstream::PFrame(payload);
    }
    return out;
}

}  // namespace dec_test
