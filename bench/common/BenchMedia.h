// The media fixtures several benchmark programs share, made with ffmpeg on
// first use in the programs' cache folder and kept there: the same names
// always hold the same media, whichever program made them. Each maker
// returns the file's path, or "" when it could not be made (the reason on
// stderr).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "BenchKit.h"
#include "DevStream.h"

namespace benchkit {

inline std::string FixtureFailed(const std::string& why) {
    fprintf(stderr, "fixture: %s\n", why.c_str());
    return "";
}

// 20 s of 1920x1080 H.264, 25 pictures a second at 4 Mbit/s, a key picture
// every 50.
inline std::string Clip1080p25(const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/1080p25_4M_20s.h264";
    devstream::SVideoShape v;
    v.width = 1920;
    v.height = 1080;
    v.frames = 500;
    v.fps = 25;
    v.gop = 50;
    v.bitrateKbps = 4000;
    v.preset = "veryfast";
    std::string err;
    if (!MadeFile(path) && !devstream::MakeH264(path, v, &err)) return FixtureFailed(err);
    return path;
}

// That clip |repeats| times over (30: ten minutes).
inline std::string Clip1080p25Repeated(const std::string& dir, int repeats) {
    const std::string clip = Clip1080p25(dir);
    if (clip.empty()) return "";
    const std::string path = dir + "/1080p25_4M_" + std::to_string(20 * repeats) + "s.h264";
    if (!MadeFile(path)) {
        const std::string one = devstream::ReadFile(clip);
        std::string all;
        for (int i = 0; i < repeats; ++i) all += one;
        if (!devstream::WriteFile(path, all)) return FixtureFailed("cannot write " + path);
    }
    return path;
}

// Ten minutes of 16 kHz mono AAC in ADTS frames.
inline std::string Aac16k600s(const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/aac_16k_600s.aac";
    std::string err;
    if (!MadeFile(path) && !devstream::MakeAac(path, 16000, 1, 600, &err)) return FixtureFailed(err);
    return path;
}

// |seconds| of 8 kHz G.711 A-law.
inline std::string Alaw8k(const std::string& dir, int seconds) {
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/alaw_8k_" + std::to_string(seconds) + "s.alaw";
    std::string err;
    if (!MadeFile(path) && !devstream::MakeAlaw(path, 8000, seconds, &err)) return FixtureFailed(err);
    return path;
}

// A 1080p device stream's shape with the AAC of |aacPath| as its sound
// (codec 15, rate code 4, 16 pieces a second).
inline devstream::SStreamShape Shape1080pAac(const std::string& aacPath) {
    devstream::SStreamShape s;
    s.width = 1920;
    s.height = 1080;
    s.audio = devstream::SplitAdts(devstream::ReadFile(aacPath));
    s.audioCodec = 15;
    s.audioRateCode = 4;
    s.audioPerSecond = 16;
    return s;
}

}  // namespace benchkit
