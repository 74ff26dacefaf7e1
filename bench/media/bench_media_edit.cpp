// MP4 editing beside the ffmpeg tool doing the same work, in the same run
// (wall-time ratios ours / ffmpeg; five repetitions, min and median):
//   - Cut: 60 s out of a 10-minute 1080p25 MP4 with AAC (CSubMp4File) beside
//     `ffmpeg -ss 120 -to 180 -i in.mp4 -an -c copy out.mp4`.
//   - Pictures: 250 JPEGs of 1280x720 to 1024x576 at 25 fps (CJPEGToMp4)
//     beside ffmpeg's image2 input, neighbour scaling and libx264 with the
//     same encoder options.
//   - Join: three 10 s clips (640x480, 1280x720, 1920x1080) at 640x480
//     (CFormateMp4File) beside ffmpeg's concat filter with the same encoder
//     options and single-threaded decoders.
// Fixtures are made once with ffmpeg and kept in the build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/FFMPEGFile.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/JPEGToMp4.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "tests/support/TreePaths.h"

// Each benchmark here gets the shared fixtures, installs a Sink, starts one editing object through
// its handle and blocks until that object posts a closing message. The clock covers our side from
// before the object is made until that message is seen. Only then does ffmpeg run on the same
// input, so the two never compete for the processor, and Report stores both times. The Sink has to
// exist before the work starts, because it is the only way a result comes back. A failed fixture,
// edit or ffmpeg run ends the benchmark with an error instead of a ratio.
extern char** environ;

namespace {

using benchkit::MadeFile;
using benchkit::WallS;

const std::string kDir = support::BuildPath(BENCH_MEDIA_CACHE);

// Returns false so that Make can print and give up in one statement; Clip drops the value and
// reports failure as an empty path.
bool Fail(const std::string& what) {
    fprintf(stderr, "fixture: %s\n", what.c_str());
    return false;
}

// Returns the clip's path, or an empty string if ffmpeg fails. A file already made is found by
// name alone, so a change of size, length or encoder options needs a new name or an emptied cache
// folder. With -g 50 at 25 fps a keyframe comes at least every 2 seconds, and -bf 0 keeps B-frames
// out.
std::string Clip(int w, int h, double seconds, bool audio, const std::string& name) {
    const std::string path = kDir + "/" + name;
    if (MadeFile(path)) return path;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::string> a = {"-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
    if (audio)
        a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
    a.insert(a.end(),
             {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "50"});
    if (audio) a.insert(a.end(), {"-c:a", "aac"});
    a.push_back(path);
    std::string err;
    if (!devstream::RunFfmpeg(a, &err)) {
        Fail(err);
        return "";
    }
    return path;
}

struct SFixtures {
    std::string longClip;  // 10 minutes, 1080p, AAC
    std::string jpegDir;   // 001.jpg .. 250.jpg
    std::string clips[3];
    bool ok = false;
};

bool Make(SFixtures& f) {
    mkdir(kDir.c_str(), 0755);
    const std::string c20 = Clip(1920, 1080, 20, true, "edit_c20.mp4");
    if (c20.empty()) return false;
    f.longClip = kDir + "/edit_long.mp4";
    std::string err;
    // -stream_loop counts the extra plays: 1 + 29 plays of 20 s give 600 s, and stream copy avoids
    // encoding ten minutes of 1080p.
    if (!MadeFile(f.longClip) &&
        !devstream::RunFfmpeg({"-stream_loop", "29", "-i", c20, "-c", "copy", f.longClip}, &err))
        return Fail(err);
    f.jpegDir = kDir + "/edit_jpeg";
    mkdir(f.jpegDir.c_str(), 0755);
    // The last picture stands for the whole set: ffmpeg writes them in number order, so 250.jpg
    // appears only after the other 249.
    if (!MadeFile(f.jpegDir + "/250.jpg") &&
        !devstream::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-frames:v", "250",
                               "-start_number", "1", "-q:v", "3", f.jpegDir + "/%03d.jpg"},
                              &err))
        return Fail(err);
    f.clips[0] = Clip(640, 480, 10, false, "edit_vga.mp4");
    f.clips[1] = Clip(1280, 720, 10, false, "edit_hd.mp4");
    f.clips[2] = Clip(1920, 1080, 10, false, "edit_fhd.mp4");
    return !f.clips[0].empty() && !f.clips[1].empty() && !f.clips[2].empty();
}

const SFixtures& Fixtures() {
    return benchkit::MadeOnce<SFixtures, Make>();
}

// The results that reach "the screen": waits for a message id whose first
// parameter is outside 0..|maxProgress|.
class Sink {
public:
    Sink() {
        // The id and the parameter are copied out before Release, since the message must not be
        // read after it. The lock is dropped before the notify, so the woken waiter can take it at
        // once.
        SetPostMsgToWndSink([this](int, XMSG* m) {
            {
                std::lock_guard<std::mutex> g(m_mu);
                m_got.emplace_back(m->id, m->param1);
            }
            m_cv.notify_all();
            m->Release();
            return 0;
        });
    }
    // The installed function holds this object's address, so it is taken out before the members it
    // uses are destroyed.
    ~Sink() { SetPostMsgToWndSink(nullptr); }
    // Each wake scans the whole list from the start, so a message that came before the wait began
    // still counts, and the earliest match wins. With maxProgress 100, a value of 100 is still
    // progress while 101 or -1 ends the wait. After 10 minutes it returns false and leaves *result
    // as the caller set it.
    bool WaitFinal(int id, int maxProgress, int* result) {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::minutes(10), [&] {
            for (auto& [i, p] : m_got)
                if (i == id && (p < 0 || p > maxProgress)) {
                    *result = p;
                    return true;
                }
            return false;
        });
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<std::pair<int, int>> m_got;
};

// Standard output goes to /dev/null while our cutter prints its packets.
class QuietStdout {
public:
    QuietStdout() {
        // Text already buffered is flushed first, or it would go to /dev/null with the rest. The
        // redirection acts on descriptor 1, so it holds for every thread of the process.
        fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        // What was printed meanwhile may still sit in the stdio buffer; it has to be flushed while
        // descriptor 1 still points at /dev/null, or it would show up in the benchmark's output.
        fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    int m_saved;
};

// Only our time becomes the iteration time; ffmpeg's is kept as a counter. For example, 2 s
// against 4 s gives a wall_ratio of 0.5, and below 1 means ours was faster.
void Report(benchmark::State& state, double ours, double theirs) {
    state.SetIterationTime(ours);
    state.counters["our_wall_s"] = ours;
    state.counters["ffmpeg_wall_s"] = theirs;
    state.counters["wall_ratio"] = ours / theirs;
}

const std::vector<std::string> kEncoderOptions = {
    "-c:v", "libx264", "-g",  "50",    "-bf", "0",     "-motion-est", "umh",    "-me_range",
    "16",   "-qcomp",  "0.1", "-qmin", "10",  "-qmax", "51",          "-qdiff", "4"};

// Target, ceiling and floor are the same number, in bits per second.
std::vector<std::string> RateOptions(int bitRate) {
    const std::string b = std::to_string(bitRate);
    return {"-b:v", b, "-maxrate", b, "-minrate", b};
}

void BM_Cut60sOf10min1080p(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) return state.SkipWithError("fixtures could not be made");
    SetLogFlags(0);
    InitXBase(4);
    const std::string ours = kDir + "/edit_cut_ours.mp4", theirs = kDir + "/edit_cut_ffmpeg.mp4";
    for (auto _ : state) {
        // A new Sink for each iteration starts with an empty list, so the closing message of an
        // earlier run cannot end this wait.
        Sink sink;
        int result = 0;
        const double t0 = WallS();
        {
            QuietStdout quiet;
            // The span is in milliseconds: 120000 to 180000 is the same minute as -ss 120 -to 180
            // below.
            auto* cut = new CSubMp4File(1, fx.longClip.c_str(), ours.c_str(), 120000, 180000, 0);
            StartWorkObj(cut->GetHandle(), nullptr);
            sink.WaitFinal(EMSG_CUT_MP4_PROGRESS, 100, &result);
        }
        const double ourWall = WallS() - t0;
        if (result != CUT_MP4_DONE) return state.SkipWithError("cut failed");
        const benchkit::SToolRun ff =
            benchkit::RunFfmpeg({"-ss", "120", "-to", "180", "-i", fx.longClip, "-an", "-c", "copy", theirs});
        if (!ff.ok) return state.SkipWithError("ffmpeg failed");
        Report(state, ourWall, ff.wallS);
    }
}

void BM_Jpeg250ToMp4(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) return state.SkipWithError("fixtures could not be made");
    SetLogFlags(0);
    InitXBase(4);
    const std::string ours = kDir + "/edit_jpeg_ours.mp4", theirs = kDir + "/edit_jpeg_ffmpeg.mp4";
    for (auto _ : state) {
        Sink sink;
        int result = 0;
        const double t0 = WallS();
        SMediaEncodeParam p{};
        p.nFrameRate = 25;
        p.nWidth = 1024;
        p.nHeight = 576;
        snprintf(p.szPath, sizeof p.szPath, "%s", ours.c_str());
        const int h = CJPEGToMp4::Create(1, &p);
        // The pictures are posted in playing order and the close request after the last of them.
        // 250 pictures at 25 fps make a 10-second film.
        for (int i = 1; i <= 250; ++i) {
            char name[32];
            snprintf(name, sizeof name, "/%03d.jpg", i);
            PostMsg(h,
                    new XMSG(-1, EMSG_JPEG_TO_MP4_ADD_FILE, 0, 0, 0, nullptr, (fx.jpegDir + name).c_str()));
        }
        PostMsg(h, new XMSG(-1, EMSG_JPEG_TO_MP4_CLOSE));
        // With maxProgress 0 the first value other than 0 ends the wait, so 100, which means
        // success here, is not taken for mere progress.
        sink.WaitFinal(EMSG_JPEG_TO_MP4_ON_PROGRESS, 0, &result);
        const double ourWall = WallS() - t0;
        if (result != 100) return state.SkipWithError("packing failed");
        std::vector<std::string> args = {
            "-framerate", "25", "-i", fx.jpegDir + "/%03d.jpg", "-vf", "scale=1024:576:flags=neighbor"};
        args.insert(args.end(), kEncoderOptions.begin(), kEncoderOptions.end());
        // 1024 * 576 * 24 = 14,155,776 bit/s.
        const auto rate = RateOptions(1024 * 576 * 24);
        args.insert(args.end(), rate.begin(), rate.end());
        args.push_back(theirs);
        const benchkit::SToolRun ff = benchkit::RunFfmpeg(args);
        if (!ff.ok) return state.SkipWithError("ffmpeg failed");
        Report(state, ourWall, ff.wallS);
    }
}

void BM_Join3ClipsAt640x480(benchmark::State& state) {
    const SFixtures& fx = Fixtures();
    if (!fx.ok) return state.SkipWithError("fixtures could not be made");
    SetLogFlags(0);
    InitXBase(4);
    const std::string ours = kDir + "/edit_join_ours.mp4", theirs = kDir + "/edit_join_ffmpeg.mp4";
    for (auto _ : state) {
        Sink sink;
        int result = 0;
        const double t0 = WallS();
        auto* join = new CFormateMp4File(1, ours.c_str());
        const int h = join->GetHandle();
        // The index gives each clip its place in the joined film, and all three are inserted
        // before the work is started.
        for (int i = 0; i < 3; ++i) join->InsertSrcFile(fx.clips[i].c_str(), i);
        StartWorkObj(h, nullptr);
        sink.WaitFinal(EMSG_FORMATE_MP4_PROGRESS, 100, &result);
        const double ourWall = WallS() - t0;
        // Destroyed by handle after the time is taken, so the teardown is not measured, and before
        // the result is checked, so a failed join is cleaned up too.
        DestroyObj(h);
        if (result != FORMATE_MP4_ALL) return state.SkipWithError("join failed");
        std::vector<std::string> args;
        // Options ahead of an -i belong to that input, so -threads 1 limits each decoder and
        // leaves the encoder's threads alone.
        for (int i = 0; i < 3; ++i) args.insert(args.end(), {"-threads", "1", "-i", fx.clips[i]});
        // The concat filter wants inputs of equal size and sample aspect ratio. Scaling 1280x720
        // to 640x480 would leave a ratio of 4:3 to preserve the 16:9 look, unlike the 1:1 of the
        // first clip, so setsar=1 evens them out.
        args.insert(
            args.end(),
            {"-filter_complex",
             "[0:v]scale=640:480:flags=neighbor,setsar=1[a];[1:v]scale=640:480:flags=neighbor,setsar=1[b];"
             "[2:v]scale=640:480:flags=neighbor,setsar=1[c];[a][b][c]concat=n=3:v=1:a=0"});
        args.insert(args.end(), kEncoderOptions.begin(), kEncoderOptions.end());
        // 640 * 480 * 3 = 921,600 bit/s.
        const auto rate = RateOptions(640 * 480 * 3);
        args.insert(args.end(), rate.begin(), rate.end());
        args.push_back(theirs);
        const benchkit::SToolRun ff = benchkit::RunFfmpeg(args);
        if (!ff.ok) return state.SkipWithError("ffmpeg failed");
        Report(state, ourWall, ff.wallS);
    }
}

}  // namespace

BENCHKIT_TIMED_RUNS(BM_Cut60sOf10min1080p);
BENCHKIT_TIMED_RUNS(BM_Jpeg250ToMp4);
BENCHKIT_TIMED_RUNS(BM_Join3ClipsAt640x480);
BENCHMARK_RATIO_MAIN()
