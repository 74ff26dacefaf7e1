// devstream: media in the device stream format, made from real encoder
// output for tests, the emulated device and the shell.
//
// Inputs come from the ffmpeg tool (H.264 from testsrc2 without B-frames,
// AAC in ADTS, raw A-law); the writer wraps them in the device's frames:
//   key frame  00 00 01 FC, codec, rate, width/8, height/8, packed local
//              date-time (LE32), 24-bit LE length, 0   (16 bytes)
//   P-frame    00 00 01 FD, 24-bit LE length, 0        (8 bytes)
//   audio      00 00 01 FA, codec, rate code, 16-bit LE length (8 bytes)
// and can damage a frame (its start code becomes 00 00 01 FB) or begin the
// stream with P-frames.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace devstream {

// ---- inputs made by the ffmpeg tool ----

// Runs ffmpeg with these arguments (after "ffmpeg -v error -y"); true when
// it exited with 0. |err| gets its diagnostics on failure.
bool RunFfmpeg(const std::vector<std::string>& args, std::string* err = nullptr);

struct SVideoShape {
    int width = 320;
    int height = 240;
    int frames = 10;
    int fps = 25;
    int gop = 10;                    // key frame every |gop| frames
    int bitrateKbps = 0;             // 0: the encoder's choice
    std::string pixFmt = "yuv420p";  // yuv422p / yuv444p give High 4:2:2 / 4:4:4
    std::string preset = "veryfast";
};
// An H.264 Annex B file of testsrc2 pictures, no B-frames.
bool MakeH264(const std::string& path, const SVideoShape& shape, std::string* err = nullptr);
// Mono or stereo AAC (ADTS) of a sine tone.
bool MakeAac(const std::string& path, int sampleRate, int channels, double seconds,
             std::string* err = nullptr);
// Raw mono A-law of a sine tone.
bool MakeAlaw(const std::string& path, int sampleRate, double seconds, std::string* err = nullptr);
// What ffmpeg decodes: I420 pictures of an H.264 file, s16le of an audio
// file (|inputArgs| go before "-i", e.g. {"-f", "alaw", "-ar", "8000", "-ac", "1"}).
bool ReferenceYuv(const std::string& h264, const std::string& out, std::string* err = nullptr);
bool ReferencePcm(const std::string& in, const std::vector<std::string>& inputArgs, const std::string& out,
                  std::string* err = nullptr);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

// ---- cutting encoder output into frames ----

struct SAccessUnit {
    std::string bytes;  // Annex B, start codes included
    bool key = false;   // holds an IDR slice
};
// One access unit per picture (parameter sets and SEI go with the picture
// they precede).
std::vector<SAccessUnit> SplitH264(const std::string& annexB);
// One ADTS frame each (header included).
std::vector<std::string> SplitAdts(const std::string& adts);
// Pieces of |size| bytes (the last may be shorter).
std::vector<std::string> SplitFixed(const std::string& bytes, size_t size);

// ---- frames ----

// The packed date-time word of a key-frame header from a local time.
uint32_t PackTime(int year, int month, int day, int hour, int minute, int second);
uint32_t PackLocalTime(time_t t);
std::string KeyFrame(const std::string& payload, int fps, int width, int height, uint32_t packedTime,
                     int codec = 2, int rateHighBits = 0);
std::string PFrame(const std::string& payload);
std::string AudioFrame(const std::string& payload, int codec, int rateCode);
std::string InfoFrame(const std::string& payload);

// ---- whole streams ----

struct SStreamShape {
    int fps = 25;
    int width = 320;
    int height = 240;
    int videoCodec = 2;
    time_t start = 0;                // local time of the first picture (0: 2015-05-05 05:44:30)
    int startFrame = 0;              // first picture taken; not a key frame: the stream starts with P-frames
    int videoFrames = -1;            // pictures taken (-1: all from startFrame on)
    std::vector<std::string> audio;  // audio payloads, one frame each
    int audioCodec = 14;
    int audioRateCode = 2;
    int audioPerSecond = 25;  // pieces per second, for interleaving by time
    int damageFrame = -1;     // index (in output order) of the frame whose start code becomes 00 00 01 FB
};

struct SFrameMark {
    size_t offset = 0;  // in the stream
    size_t length = 0;  // header and payload
    char kind = 0;      // 'I', 'P', 'A'
    int index = 0;      // picture number in the input, or audio piece number
};

// The device stream of the pictures and audio, interleaved by time.
std::string Build(const std::vector<SAccessUnit>& video, const SStreamShape& shape,
                  std::vector<SFrameMark>* marks = nullptr);

}  // namespace devstream
