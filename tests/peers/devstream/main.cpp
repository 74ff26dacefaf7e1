// devstream: writes a device stream (to standard output or -o FILE) made of
// an H.264 Annex B file and, optionally, A-law or AAC audio.
//
//   devstream [options] VIDEO.h264
//     --fps N            frame rate written into key frames (25)
//     --size WxH         picture size written into key frames (320x240)
//     --start "YYYY-MM-DD HH:MM:SS"   local time of the first picture
//     --from N           first picture taken (a P-frame: the stream starts with P-frames)
//     --damage N         the N-th frame written gets the start code 00 00 01 FB
//     --alaw FILE        raw A-law audio, 320-byte frames (codec 14)
//     --aac FILE         ADTS AAC audio, one frame each (codec 15)
//     --arate CODE       audio sample-rate code (2: 8000 Hz)
//     --apps N           audio frames per second, for interleaving (25 for A-law)
//     -o FILE            output file
//
//   devstream make-h264 OUT WxH FRAMES [FPS [GOP]]   makes the input with ffmpeg
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DevStream.h"

using namespace devstream;

namespace {

int Usage() {
    fprintf(
        stderr,
        "usage: devstream [--fps N] [--size WxH] [--start 'YYYY-MM-DD HH:MM:SS'] [--from N] [--damage N]\n"
        "                 [--alaw FILE | --aac FILE] [--arate CODE] [--apps N] [-o FILE] VIDEO.h264\n"
        "       devstream make-h264 OUT WxH FRAMES [FPS [GOP]]\n");
    return 2;
}

bool ParseSize(const char* s, int* w, int* h) {
    return sscanf(s, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && strcmp(argv[1], "make-h264") == 0) {
        SVideoShape v;
        if (!ParseSize(argv[3], &v.width, &v.height)) return Usage();
        v.frames = atoi(argv[4]);
        if (argc > 5) v.fps = atoi(argv[5]);
        if (argc > 6) v.gop = atoi(argv[6]);
        std::string err;
        if (!MakeH264(argv[2], v, &err)) {
            fprintf(stderr, "devstream: ffmpeg failed: %s\n", err.c_str());
            return 1;
        }
        return 0;
    }
    SStreamShape s;
    std::string out, video, alaw, aac;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fps" && hasValue) {
            s.fps = atoi(argv[++i]);
        } else if (a == "--size" && hasValue) {
            if (!ParseSize(argv[++i], &s.width, &s.height)) return Usage();
        } else if (a == "--start" && hasValue) {
            struct tm t {};
            if (sscanf(argv[++i], "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                       &t.tm_min, &t.tm_sec) != 6)
                return Usage();
            t.tm_year -= 1900;
            t.tm_mon -= 1;
            t.tm_isdst = -1;
            s.start = mktime(&t);
        } else if (a == "--from" && hasValue) {
            s.startFrame = atoi(argv[++i]);
        } else if (a == "--damage" && hasValue) {
            s.damageFrame = atoi(argv[++i]);
        } else if (a == "--alaw" && hasValue) {
            alaw = argv[++i];
        } else if (a == "--aac" && hasValue) {
            aac = argv[++i];
        } else if (a == "--arate" && hasValue) {
            s.audioRateCode = atoi(argv[++i]);
        } else if (a == "--apps" && hasValue) {
            s.audioPerSecond = atoi(argv[++i]);
        } else if (a == "-o" && hasValue) {
            out = argv[++i];
        } else if (!a.empty() && a[0] != '-' && video.empty()) {
            video = a;
        } else {
            return Usage();
        }
    }
    if (video.empty()) return Usage();
    const std::string h264 = ReadFile(video);
    if (h264.empty()) {
        fprintf(stderr, "devstream: cannot read %s\n", video.c_str());
        return 1;
    }
    if (!alaw.empty()) {
        s.audio = SplitFixed(ReadFile(alaw), 320);
        s.audioCodec = 14;
    } else if (!aac.empty()) {
        s.audio = SplitAdts(ReadFile(aac));
        s.audioCodec = 15;
    }
    const std::string stream = Build(SplitH264(h264), s);
    if (out.empty()) return fwrite(stream.data(), 1, stream.size(), stdout) == stream.size() ? 0 : 1;
    return WriteFile(out, stream) ? 0 : 1;
}
