// Helpers of the media tests: fixtures made by ffmpeg in a scratch folder,
// and frames cut from a device stream by the parser under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/STDStream.h"
#include "support/TempDir.h"

namespace media_test {

// Every frame of a device stream, in order. A trailing information frame
// is pushed so that the last real frame leaves the parser too.
inline std::vector<FRAME_INFO*> FramesOf(const std::string& stream) {
    XStreamParser p;
    const std::string all = stream + devstream::InfoFrame(std::string(16, 0));
    p.PushData(reinterpret_cast<const uint8_t*>(all.data()), static_cast<int>(all.size()));
    std::vector<FRAME_INFO*> out;
    while (FRAME_INFO* f = p.PopFrame()) out.push_back(f);
    return out;
}

inline void ReleaseAll(std::vector<FRAME_INFO*>& frames) {
    for (FRAME_INFO* f : frames) f->Release();
    frames.clear();
}

// Standard output of a shell command (our own scratch paths only).
inline std::string Capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Lines of a text, without empty ones.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// One packet as ffprobe shows it.
struct SProbePacket {
    long long pts = 0;
    long long dts = 0;
    long long duration = 0;
    long long size = 0;
    bool key = false;
};

// What ffprobe shows of a media file, from one run: its streams' entries
// and every packet.
struct SProbe {
    std::vector<std::map<std::string, std::string>> streams;
    std::vector<std::vector<SProbePacket>> packets;  // by stream index

    // The first stream of a type ("video", "audio"), or null.
    const std::map<std::string, std::string>* Stream(const std::string& type) const {
        for (const auto& st : streams) {
            auto it = st.find("codec_type");
            if (it != st.end() && it->second == type) return &st;
        }
        return nullptr;
    }
    // Entries of that stream joined with ",", e.g. Entries("audio", {"codec_name", "sample_rate"}).
    std::string Entries(const std::string& type, const std::vector<std::string>& keys) const {
        const auto* st = Stream(type);
        if (!st) return "";
        std::string out;
        for (const std::string& k : keys) {
            auto it = st->find(k);
            out += (out.empty() ? "" : ",") + (it == st->end() ? std::string("?") : it->second);
        }
        return out;
    }
    std::vector<SProbePacket> Packets(const std::string& type) const {
        for (size_t i = 0; i < streams.size(); ++i) {
            auto it = streams[i].find("codec_type");
            if (it != streams[i].end() && it->second == type && i < packets.size()) return packets[i];
        }
        return {};
    }
};

inline SProbe Probe(const std::string& path) {
    SProbe p;
    const std::string text = Capture(
        "ffprobe -v error -show_entries "
        "stream=index,codec_type,codec_name,width,height,time_base,sample_rate,channels,duration:"
        "packet=stream_index,pts,dts,duration,size,flags -of csv=nk=0 '" +
        path + "'");
    for (const std::string& line : Lines(text)) {
        std::map<std::string, std::string> kv;
        size_t at = line.find(',');
        const std::string kind = line.substr(0, at);
        while (at != std::string::npos) {
            const size_t next = line.find(',', at + 1);
            const std::string item =
                line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            const size_t eq = item.find('=');
            if (eq != std::string::npos) kv[item.substr(0, eq)] = item.substr(eq + 1);
            at = next;
        }
        if (kind == "stream") {
            // Listed by index (a transport stream's programs list theirs first).
            const size_t idx = static_cast<size_t>(atoi(kv["index"].c_str()));
            if (p.streams.size() <= idx) p.streams.resize(idx + 1);
            p.streams[idx] = kv;
        } else if (kind == "packet") {
            const size_t idx = static_cast<size_t>(atoi(kv["stream_index"].c_str()));
            if (p.packets.size() <= idx) p.packets.resize(idx + 1);
            SProbePacket k;
            k.pts = atoll(kv["pts"].c_str());
            k.dts = atoll(kv["dts"].c_str());
            k.duration = atoll(kv["duration"].c_str());
            k.size = atoll(kv["size"].c_str());
            k.key = !kv["flags"].empty() && kv["flags"][0] == 'K';
            p.packets[idx].push_back(k);
        }
    }
    return p;
}

// H.264 with B-frames (x264's -bf 3: pictures come in another order than
// they are shown), testsrc2 at w x h and |fps|, a key frame every |gop|:
// an Annex B file for a ".h264" path, else the container of the name.
inline bool MakeBFrameVideo(const std::string& path, int frames, int gop, int w = 320, int h = 240,
                            int fps = 25) {
    std::string err;
    const bool ok = devstream::RunFfmpeg(
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=" + std::to_string(fps),
         "-frames:v",
         std::to_string(frames),
         "-c:v",
         "libx264",
         "-preset",
         "veryfast",
         "-pix_fmt",
         "yuv420p",
         "-bf",
         "3",
         "-b_strategy",
         "0",
         "-g",
         std::to_string(gop),
         "-keyint_min",
         std::to_string(gop),
         "-sc_threshold",
         "0",
         path},
        &err);
    EXPECT_TRUE(ok) << err;
    return ok;
}

// The count of pictures ffmpeg decodes from a file's first video stream,
// each shown (-fps_mode passthrough: no picture dropped or repeated for its time).
inline size_t DecodedPictures(const std::string& path) {
    const std::string out = Capture("ffmpeg -v error -i '" + path +
                                    "' -map 0:v:0 -fps_mode passthrough -f framemd5 - | grep -vc '^#'");
    return static_cast<size_t>(atol(out.c_str()));
}

// The picture checksums of a file's first video stream as ffmpeg decodes
// them (the md5 column of -f framemd5: time bases of containers differ).
inline std::vector<std::string> VideoMd5s(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line :
         Lines(Capture("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f framemd5 -"))) {
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line.substr(line.rfind(',') + 1));
    }
    return out;
}

}  // namespace media_test
