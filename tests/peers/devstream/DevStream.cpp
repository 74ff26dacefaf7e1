/*
 * Runs the ffmpeg tool to make H.264, AAC and A-law inputs and reference decodes, cuts the encoded
 * bytes into pictures or audio pieces, and wraps those in device frames. Data normally passes from
 * a Make function through ReadFile and a Split function into Build, which picks the next frame by
 * time and calls the frame writers. Apart from files on disk the functions share no state, so each
 * can be used alone. Failures come back as false or as empty or shortened results, not as
 * exceptions of this code's own.
 */
#include "DevStream.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace devstream {

// ---- the ffmpeg tool ----

bool RunFfmpeg(const std::vector<std::string>& args, std::string* err) {
    // With -nostdin and -y ffmpeg neither reads the terminal nor stops to ask before overwriting
    // an output file, so a run can't hang on a question.
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv holds pointers into the strings of `all`, so `all` must not be changed or destroyed
    // until the spawn has returned.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    char errPath[] = "/tmp/devstream-err-XXXXXX";
    // The child's stderr goes to a unique temporary file, so parallel runs don't mix their
    // messages. If the file can't be made, ffmpeg still runs and writes to the inherited stderr.
    const int errFd = mkstemp(errPath);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0) {
        // A signal can interrupt the wait; only EINTR is retried, and any other failure leaves
        // status at -1.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (errFd >= 0) {
        close(errFd);
        // Reading comes after the wait, when the child has written everything, and before unlink,
        // because ReadFile opens the file by its path. A successful run overwrites *err too.
        if (err) *err = ReadFile(errPath);
        unlink(errPath);
    }
    // posix_spawnp returns its error number, so the text is built from rc and not from errno. It
    // replaces whatever was read from the file, as no ffmpeg ran to write there.
    if (rc != 0 && err) *err = "cannot start ffmpeg: " + std::string(strerror(rc));
    // A child ended by a signal has no exit code and counts as failed.
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeH264(const std::string& path, const SVideoShape& s, std::string* err) {
    const std::string src = "testsrc2=size=" + std::to_string(s.width) + "x" + std::to_string(s.height) +
                            ":rate=" + std::to_string(s.fps);
    // testsrc2 has no end of its own, so -frames:v is what stops the run. Equal -g and -keyint_min
    // with scene-cut detection off put key frames at exact multiples of gop: with gop 10, pictures
    // 0, 10, 20.
    std::vector<std::string> a = {"-f",
                                  "lavfi",
                                  "-i",
                                  src,
                                  "-frames:v",
                                  std::to_string(s.frames),
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  s.preset,
                                  "-bf",
                                  "0",
                                  "-g",
                                  std::to_string(s.gop),
                                  "-keyint_min",
                                  std::to_string(s.gop),
                                  "-sc_threshold",
                                  "0",
                                  "-pix_fmt",
                                  s.pixFmt};
    // Setting the maximum rate to the target and the buffer to two seconds of it holds the stream
    // near the wanted rate; 500 gives 500k, 500k and 1000k.
    if (s.bitrateKbps > 0) {
        const std::string rate = std::to_string(s.bitrateKbps) + "k";
        a.insert(a.end(),
                 {"-b:v", rate, "-maxrate", rate, "-bufsize", std::to_string(s.bitrateKbps * 2) + "k"});
    }
    a.insert(a.end(), {"-f", "h264", path});
    return RunFfmpeg(a, err);
}

bool MakeAac(const std::string& path, int rate, int channels, double seconds, std::string* err) {
    // The sine source is endless as well, so -t sets the length.
    return RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t",
                      std::to_string(seconds), "-ac", std::to_string(channels), "-ar", std::to_string(rate),
                      "-c:a", "aac", "-b:a", "64k", "-f", "adts", path},
                     err);
}

bool MakeAlaw(const std::string& path, int rate, double seconds, std::string* err) {
    return RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t",
                      std::to_string(seconds), "-ac", "1", "-ar", std::to_string(rate), "-f", "alaw", path},
                     err);
}

bool ReferenceYuv(const std::string& h264, const std::string& out, std::string* err) {
    return RunFfmpeg({"-i", h264, "-f", "rawvideo", "-pix_fmt", "yuv420p", out}, err);
}

bool ReferencePcm(const std::string& in, const std::vector<std::string>& inputArgs, const std::string& out,
                  std::string* err) {
    // ffmpeg applies options to the next file named, so inputArgs must precede -i to describe the
    // input. Headerless A-law needs this, since its file carries no rate or channel count.
    std::vector<std::string> a = inputArgs;
    a.insert(a.end(), {"-i", in, "-f", "s16le", out});
    return RunFfmpeg(a, err);
}

// A file that can't be opened gives an empty string, the same result as an empty file.
std::string ReadFile(const std::string& path) {
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is called first so that the file is closed even after a short write. Its result
    // counts because buffered bytes may only fail to reach the disk at that point.
    return fclose(f) == 0 && ok;
}

// ---- splitting ----

std::vector<SAccessUnit> SplitH264(const std::string& d) {
    // NAL unit starts (the position of their start code's first zero).
    struct Nal {
        size_t begin;
        size_t payload;  // first byte after the start code
    };
    std::vector<Nal> nals;
    for (size_t i = 0; i + 3 <= d.size();) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // A four-byte start code is matched at its second zero, so begin steps back one. For
            // 00 00 00 01 at offset 0 the match is at i = 1, giving begin 0 and payload 4.
            size_t begin = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
            nals.push_back({begin, i + 3});
            i += 3;
        } else {
            ++i;
        }
    }
    std::vector<SAccessUnit> out;
    SAccessUnit cur;
    bool curHasSlice = false;
    size_t curBegin = 0;
    // Ends the current unit at `end` and begins the next there, so units join up without gaps. An
    // empty range adds nothing.
    auto flush = [&](size_t end) {
        if (end > curBegin) {
            cur.bytes = d.substr(curBegin, end - curBegin);
            out.push_back(cur);
        }
        cur = SAccessUnit{};
        curHasSlice = false;
        curBegin = end;
    };
    // Bytes ahead of the first start code are dropped. Input with no start code at all keeps
    // curBegin at 0 and comes out as one non-key unit.
    if (!nals.empty()) curBegin = nals[0].begin;
    for (const Nal& n : nals) {
        if (n.payload >= d.size()) break;
        const int type = d[n.payload] & 0x1F;
        const bool slice = type == 1 || type == 5;
        // first_mb_in_slice == 0 (its ue(v) code is the single bit 1).
        const bool firstSlice =
            slice && n.payload + 1 < d.size() && (static_cast<uint8_t>(d[n.payload + 1]) & 0x80);
        // A new picture can only begin once the current unit has a slice. Types 6 to 9 (SEI, SPS,
        // PPS, delimiter) belong to the picture after them, and a slice starting at macroblock 0
        // opens one itself. So SPS, PPS, IDR, P, P gives three units, while further slices of one
        // picture stay together.
        if (curHasSlice && ((type >= 6 && type <= 9) || firstSlice)) flush(n.begin);
        if (slice) curHasSlice = true;
        if (type == 5) cur.key = true;
    }
    flush(d.size());
    return out;
}

std::vector<std::string> SplitAdts(const std::string& d) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i + 7 <= d.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(d.data() + i);
        // Cutting stops at the first place without the 12-bit sync word; there is no search for a
        // later one.
        if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) break;
        // The 13-bit length spans three bytes and counts the header. With p[3] low bits 0, p[4] =
        // 0x20 and p[5] = 0x40 it is 256 + 2 = 258.
        const size_t len =
            (static_cast<size_t>(p[3] & 0x03) << 11) | (static_cast<size_t>(p[4]) << 3) | (p[5] >> 5);
        // A length below the 7-byte header can't be real, and 0 would keep the loop in place. A
        // frame cut off by the end of the data is left out.
        if (len < 7 || i + len > d.size()) break;
        out.push_back(d.substr(i, len));
        i += len;
    }
    return out;
}

// size is the loop's step, so it must be above 0.
std::vector<std::string> SplitFixed(const std::string& bytes, size_t size) {
    std::vector<std::string> out;
    for (size_t i = 0; i < bytes.size(); i += size) out.push_back(bytes.substr(i, size));
    return out;
}

// ---- frames ----

uint32_t PackTime(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>(second) & 0x3F) | (static_cast<uint32_t>(minute) & 0x3F) << 6 |
           (static_cast<uint32_t>(hour) & 0x1F) << 12 | (static_cast<uint32_t>(day) & 0x1F) << 17 |
           (static_cast<uint32_t>(month) & 0x0F) << 22 | (static_cast<uint32_t>(year - 2000) & 0x3F) << 26;
}

uint32_t PackLocalTime(time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    return PackTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

namespace {

// Writes the low `bytes` bytes of v, least significant first: 258 in 3 bytes becomes 02 01 00.
// Higher bits are dropped, so a payload must fit its length field.
void PutLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Start(uint8_t code) {
    // The explicit length 3 is needed because the literal begins with a zero byte, where a plain C
    // string would end.
    return std::string("\x00\x00\x01", 3) + static_cast<char>(code);
}

}  // namespace

std::string KeyFrame(const std::string& payload, int fps, int width, int height, uint32_t packedTime,
                     int codec, int rateHighBits) {
    std::string h = Start(0xFC);
    h.push_back(static_cast<char>(codec));
    // The frame rate has the low five bits, so 31 is the highest it can hold; rateHighBits fills
    // the top three.
    h.push_back(static_cast<char>((fps & 0x1F) | (rateHighBits & 0x07) << 5));
    // Sizes are stored in units of 8 pixels in one byte: 320x240 becomes 40 and 30, and 2040 is
    // the largest value.
    h.push_back(static_cast<char>(width / 8));
    h.push_back(static_cast<char>(height / 8));
    PutLe(h, packedTime, 4);
    PutLe(h, static_cast<uint32_t>(payload.size()), 3);
    h.push_back(0);
    return h + payload;
}

std::string PFrame(const std::string& payload) {
    std::string h = Start(0xFD);
    PutLe(h, static_cast<uint32_t>(payload.size()), 3);
    h.push_back(0);
    return h + payload;
}

std::string AudioFrame(const std::string& payload, int codec, int rateCode) {
    std::string h = Start(0xFA);
    h.push_back(static_cast<char>(codec));
    h.push_back(static_cast<char>(rateCode));
    PutLe(h, static_cast<uint32_t>(payload.size()), 2);
    return h + payload;
}

// The header is 8 bytes like the audio one, with zeros in place of codec and rate code.
std::string InfoFrame(const std::string& payload) {
    std::string h = Start(0xF9);
    h.push_back(0);
    h.push_back(0);
    PutLe(h, static_cast<uint32_t>(payload.size()), 2);
    return h + payload;
}

// ---- streams ----

std::string Build(const std::vector<SAccessUnit>& video, const SStreamShape& s,
                  std::vector<SFrameMark>* marks) {
    time_t start = s.start;
    if (start == 0) {
        struct tm lt {};
        lt.tm_year = 2015 - 1900;
        lt.tm_mon = 4;
        lt.tm_mday = 5;
        lt.tm_hour = 5;
        lt.tm_min = 44;
        lt.tm_sec = 30;
        // -1 lets mktime work out whether daylight saving applies, so the local time reads back as
        // written in any zone.
        lt.tm_isdst = -1;
        start = mktime(&lt);
    }
    const int fps = s.fps > 0 ? s.fps : 25;
    const int apps = s.audioPerSecond > 0 ? s.audioPerSecond : 25;
    size_t vEnd = video.size();
    // The end is clipped to the input: from picture 5, a count of 3 stops before 8, or sooner if
    // the input is shorter.
    if (s.videoFrames >= 0) vEnd = std::min(vEnd, static_cast<size_t>(s.startFrame) + s.videoFrames);
    size_t v = static_cast<size_t>(std::max(0, s.startFrame));
    size_t a = 0;
    std::string out;
    int outIndex = 0;
    while (v < vEnd || a < s.audio.size()) {
        // Time counts from the first picture taken, not from the start of the input.
        const int64_t vIdx = static_cast<int64_t>(v) - s.startFrame;
        // Audio goes first when it is due no later than the next picture.
        const bool audioNext =
            a < s.audio.size() && (v >= vEnd || static_cast<int64_t>(a) * fps <= vIdx * apps);
        SFrameMark m;
        std::string frame;
        if (audioNext) {
            frame = AudioFrame(s.audio[a], s.audioCodec, s.audioRateCode);
            m.kind = 'A';
            m.index = static_cast<int>(a++);
        } else {
            const SAccessUnit& au = video[v];
            if (au.key) {
                // The header time has whole seconds: at 25 fps, picture 30 is stamped start + 1.
                frame = KeyFrame(au.bytes, fps, s.width, s.height, PackLocalTime(start + vIdx / fps),
                                 s.videoCodec);
                m.kind = 'I';
            } else {
                frame = PFrame(au.bytes);
                m.kind = 'P';
            }
            m.index = static_cast<int>(v++);
        }
        // Only the code byte changes, so the frame's length, the offsets after it and the kind in
        // its mark stay as they were.
        if (outIndex == s.damageFrame) frame[3] = static_cast<char>(0xFB);
        // The offset must be taken before the frame is appended.
        m.offset = out.size();
        m.length = frame.size();
        if (marks) marks->push_back(m);
        out += frame;
        ++outIndex;
    }
    return out;
}

}  // namespace devstream
