// Network stream sources beside the ffmpeg tool on the same server:
//   - RTSP: a 1080p, 4 Mbit/s, 20-second H.264 clip from GStreamer's RTSP
//     server through CRtspClient (interleaved RTP over TCP, frames posted to
//     a counting object), CPU seconds of this process while it plays, beside
//     `ffmpeg -rtsp_transport tcp -i rtsp://... -c copy -f null -` on the
//     same server (the child's CPU seconds). Counter "cpu_ratio": ours /
//     ffmpeg's (target: at most 1.5).
//   - DSS: the same clip cut by ffmpeg's HLS muxer into 2-second
//     transport-stream segments served by nginx. Ours: CMediaDss (the
//     look-up playlist, then its two segment talkers polling the stream's
//     segment with its ETag) feeding a CDemuxer whose video packets go to a
//     counting object, while the segment behind the talkers' URL is
//     replaced by the next one every 2 seconds, as a live DSS server does.
//     The reference: `ffmpeg -i http://.../live.m3u8 -c copy -f null -`
//     on a live playlist of the same segments, which grows by one segment
//     every 2 seconds and ends with the last. CPU seconds of each side,
//     "cpu_ratio" ours / ffmpeg's (target: at most 1.2).
// The clip and its segments are made once with ffmpeg into BENCH_MEDIA_CACHE.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/media/Demuxer.h"
#include "sdk/media/MediaDss.h"
#include "sdk/media/RtspClient.h"
#include "sdk/net/DssChannel.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMediaSource.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/GstRtspServer.h"
#define BRINDLE_SUPPORT_NO_GTEST
#include "support/Nginx.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

extern char** environ;

namespace {

using benchkit::ProcessCpuS;

const std::string kCache = support::BuildPath(BENCH_MEDIA_CACHE);

const std::string& Clip() {
    static const std::string path = [] {
        const std::string p = kCache + "/rtsp_1080p_4M_20s.mp4";
        struct stat st {};
        if (stat(p.c_str(), &st) != 0) {
            (void)system(("mkdir -p " + kCache).c_str());
            (void)system(
                ("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 20 "
                 "-c:v libx264 -preset veryfast -b:v 4M -maxrate 4M -bufsize 8M -g 50 -bf 0 "
                 "-pix_fmt yuv420p " +
                 p + ".tmp.mp4 && mv " + p + ".tmp.mp4 " + p)
                    .c_str());
        }
        return p;
    }();
    return path;
}

// Counts the frames it is sent and notes the time of the last one.
class CCounter : public CMSGObject {
public:
    int OnMsg(XMSG* m) override {
        if (m->id == EMSG_SOURCE_FRAME) {
            frames.fetch_add(1);
            last.store(std::chrono::steady_clock::now().time_since_epoch().count());
        } else if (m->id == EMSG_START_GET_DATA) {
            answered.store(m->param1 == 0 ? 1 : -1);
        }
        return CMSGObject::OnMsg(m);
    }
    std::atomic<int> frames{0};
    std::atomic<int> answered{0};
    std::atomic<int64_t> last{0};
};

// Plays the stream until it has been quiet for 2 s after frames came.
double PlayOurs(int port, int* frames) {
    CCounter* counter = new CCounter();
    const double c0 = ProcessCpuS();
    const int client = (new CRtspClient(counter->GetHandle()))->GetHandle();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/abc.sdp";
    const std::string packed = url + std::string(1, '\0') + "127.0.0.1";
    PostMsg(client, new XMSG(counter->GetHandle(), EMSG_START_GET_DATA, port, 0, 0, nullptr, nullptr,
                             new XData(packed.data(), static_cast<int>(packed.size()))));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        if (counter->answered.load() < 0 || now - start > std::chrono::seconds(60)) break;
        const int64_t last = counter->last.load();
        if (counter->frames.load() > 0 && now.time_since_epoch().count() - last > 2'000'000'000LL) break;
    }
    const double cpu = ProcessCpuS() - c0;
    *frames = counter->frames.load();
    DestroyObj(client);
    DestroyObj(counter->GetHandle());
    return cpu;
}

// Runs the ffmpeg tool with |args| to its end; its CPU seconds (-1 when it
// could not run).
double RunFfmpeg(std::vector<std::string> args) {
    const benchkit::SToolRun r = benchkit::RunTool(std::move(args));
    return r.ran ? r.cpuS : -1;
}

void BM_Rtsp_1080p_4M_20s(benchmark::State& state) {
    static bool init = (InitXBase(4), true);
    (void)init;
    const std::string& clip = Clip();
    for (auto _ : state) {
        support::GstRtspServer ours(support::SourcePath(RTSP_SERVER_SCRIPT).c_str(), clip);
        if (ours.Port() <= 0) {
            state.SkipWithError("GStreamer's RTSP server did not start");
            return;
        }
        int frames = 0;
        const double ourCpu = PlayOurs(ours.Port(), &frames);
        support::GstRtspServer theirs(support::SourcePath(RTSP_SERVER_SCRIPT).c_str(), clip);
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(theirs.Port()) + "/abc.sdp";
        const double ffCpu = RunFfmpeg({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i",
                                        url, "-c", "copy", "-f", "null", "-"});
        // A failed player shows as zero frames or CPU (skipping one
        // repetition with an error breaks the library's statistics).
        if (ffCpu <= 0 || frames == 0)
            fprintf(stderr, "a player failed: %d frames, ffmpeg %.2f s\n", frames, ffCpu);
        state.SetIterationTime(ourCpu);
        state.counters["our_cpu_s"] = ourCpu;
        state.counters["ffmpeg_cpu_s"] = ffCpu;
        state.counters["cpu_ratio"] = ffCpu > 0 ? ourCpu / ffCpu : 0;
        state.counters["frames"] = frames;
    }
}

[[maybe_unused]] const bool kRtspTarget =
    benchratio::SetRatioNote("BM_Rtsp_1080p_4M_20s cpu_ratio", "(target <= 1.5)");

BENCHMARK(BM_Rtsp_1080p_4M_20s)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- DSS ----

const char kDssKey[] = "k3yK3y";
const char kDssSerial[] = "0123456789abcdef";
constexpr int kDssStream = 3;

struct SHlsSegment {
    std::string extinf;  // its #EXTINF line
    std::string name;
    double seconds = 0;
};

// The clip as ffmpeg's HLS muxer cuts it: the playlist's head and segments.
struct SHls {
    bool ok = false;
    std::string dir;
    std::string head;
    std::vector<SHlsSegment> segs;
};

const SHls& Hls() {
    static const SHls hls = [] {
        SHls h;
        h.dir = kCache + "/dss_hls_2s";
        const std::string list = h.dir + "/full.m3u8";
        struct stat st {};
        if (stat(list.c_str(), &st) != 0) {
            const std::string tmp = h.dir + ".tmp";
            (void)system(("rm -rf " + tmp + " && mkdir -p " + tmp +
                          " && ffmpeg -nostdin -loglevel error -y -i " + Clip() +
                          " -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_segment_filename " + tmp +
                          "/seg%d.ts " + tmp + "/full.m3u8 && mv " + tmp + " " + h.dir)
                             .c_str());
        }
        std::ifstream in(list);
        std::string line, extinf;
        bool inHead = true;
        while (std::getline(in, line)) {
            if (line.rfind("#EXTINF:", 0) == 0) {
                inHead = false;
                extinf = line;
            } else if (!line.empty() && line[0] != '#' && !extinf.empty()) {
                h.segs.push_back({extinf, line, atof(extinf.c_str() + 8)});
                extinf.clear();
            } else if (inHead && !line.empty()) {
                h.head += line + "\n";
            }
        }
        h.ok = !h.segs.empty();
        return h;
    }();
    return hls;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

bool WriteText(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        if (!out.good()) return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
}

// Puts the segments in place one after another at the pace of their
// durations, as a live server gets them: the first at once, the others on a
// thread of its own. |publish| gets the segment's number.
class CPublisher {
public:
    CPublisher(const SHls& hls, std::function<void(size_t)> publish)
        : m_hls(hls), m_publish(std::move(publish)) {
        m_publish(0);
        if (m_hls.segs.size() == 1) m_done = true;
        m_thread = std::thread([this] { Run(); });
    }
    ~CPublisher() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool Done() const { return m_done.load(); }

private:
    void Run() {
        auto due = std::chrono::steady_clock::now();
        for (size_t k = 1; k < m_hls.segs.size(); ++k) {
            due += std::chrono::microseconds(static_cast<int64_t>(m_hls.segs[k - 1].seconds * 1e6));
            std::unique_lock<std::mutex> l(m_mu);
            if (m_cv.wait_until(l, due, [this] { return m_stop; })) return;
            l.unlock();
            m_publish(k);
        }
        m_done = true;
    }

    const SHls& m_hls;
    std::function<void(size_t)> m_publish;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The DSS stream's receiver, as the decoder object is: segments (101) go
// into a demuxer, whose video packets come back here and are counted.
class CDssCounter : public CMSGObject {
public:
    CDssCounter() : m_demuxer(GetHandle()) {}
    int OnMsg(XMSG* m) override {
        switch (m->id) {
            case ZIreRUV::CDssChannel::kDataMsgId1:
                if (XData* d = m->Data()) {
                    bytes.fetch_add(d->m_nLen);
                    if (m_demuxer.PushData(d) != 0) refused.fetch_add(1);
                }
                break;
            case EMSG_SOURCE_FRAME:
                frames.fetch_add(1);
                last.store(std::chrono::steady_clock::now().time_since_epoch().count());
                break;
            case ZVCloudAPI::EMSG_DSS_CONNECTED:
                answered.store(m->param1 == 0 ? 1 : -1);
                break;
            default:
                break;
        }
        return CMSGObject::OnMsg(m);
    }
    std::atomic<int> frames{0};
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> last{0};

private:
    CDemuxer m_demuxer;
};

int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

struct SDssResult {
    double cpu = 0;
    int frames = 0;
    int refused = 0;
    int64_t bytes = 0;
    bool answered = false;
};

// Ours: CMediaDss against nginx while the segment behind its URL is
// replaced at the stream's pace, until 1 s after the last segment's
// pictures came.
SDssResult PlayDss(const SHls& hls, const support::Nginx& nginx, const std::string& live) {
    const std::string base = std::string("/download/") + kDssKey + "/" + kDssSerial + "/";
    const std::string segment = nginx.Www() + base + std::to_string(kDssStream) + ".ts";
    SDssResult r;
    auto* counter = new CDssCounter();
    ZIreRUV::SDssStreamInfo info{};
    snprintf(info.szServer, sizeof info.szServer, "127.0.0.1");
    info.nPort = nginx.Port();
    snprintf(info.szSerial, sizeof info.szSerial, "%s", kDssSerial);
    snprintf(info.szDssText, sizeof info.szDssText, "%s", kDssKey);
    info.nStream = kDssStream;
    info.hConnectReceiver = counter->GetHandle();
    info.nConnectMsgId = ZVCloudAPI::EMSG_DSS_CONNECTED;
    info.hDataReceiver = counter->GetHandle();
    info.nDataMsgId1 = ZIreRUV::CDssChannel::kDataMsgId1;
    info.nDataMsgId2 = ZIreRUV::CDssChannel::kDataMsgId2;
    const double c0 = ProcessCpuS();
    int dss = 0;
    {
        // A new name, then a new modification time (nginx's ETag) and the
        // rename into place: the talker sees each segment once, whole.
        CPublisher pub(hls, [&](size_t k) {
            const std::string next = segment + ".new";
            unlink(next.c_str());
            if (link((live + "/" + hls.segs[k].name).c_str(), next.c_str()) != 0) return;
            utimensat(AT_FDCWD, next.c_str(), nullptr, 0);
            rename(next.c_str(), segment.c_str());
        });
        dss = ZVCloudAPI::CMediaDss::Create(counter->GetHandle(), &info);
        // The end: the last segment's pictures came (frames after it was
        // put in place) and then nothing for 1 s; at most 5 s after it.
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point done{};
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto now = std::chrono::steady_clock::now();
            if (counter->answered.load() < 0 || now - start > std::chrono::seconds(60)) break;
            if (done == std::chrono::steady_clock::time_point{}) {
                if (pub.Done()) done = now;
                continue;
            }
            const int64_t last = counter->last.load();
            if (now - done > std::chrono::seconds(5) ||
                (last > done.time_since_epoch().count() &&
                 now.time_since_epoch().count() - last > 1'000'000'000LL))
                break;
        }
        r.cpu = ProcessCpuS() - c0;
    }
    r.frames = counter->frames.load();
    r.refused = counter->refused.load();
    r.bytes = counter->bytes.load();
    r.answered = counter->answered.load() > 0;
    if (dss > 0) DestroyObj(dss);
    DestroyObj(counter->GetHandle());
    return r;
}

// The reference: ffmpeg on a live playlist of the same segments that grows
// at the stream's pace and ends with the last one.
double PlayDssFfmpeg(const SHls& hls, const support::Nginx& nginx) {
    const std::string list = nginx.Www() + "/live/live.m3u8";
    CPublisher pub(hls, [&](size_t k) {
        std::string text = hls.head;
        for (size_t i = 0; i <= k; ++i) text += hls.segs[i].extinf + "\n" + hls.segs[i].name + "\n";
        if (k + 1 == hls.segs.size()) text += "#EXT-X-ENDLIST\n";
        WriteText(list, text);
    });
    return RunFfmpeg({"ffmpeg", "-nostdin", "-v", "error", "-i",
                      "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/live/live.m3u8", "-c", "copy",
                      "-f", "null", "-"});
}

void BM_Dss_1080p_4M_20s(benchmark::State& state) {
    static bool init = (InitXBase(4), true);
    (void)init;
    const SHls& hls = Hls();
    if (!hls.ok) {
        state.SkipWithError("the HLS segments could not be made");
        return;
    }
    SetLogFlags(0);
    SDeploySettings& cfg = DeploySettings();
    // No answer from the configuration server: the service's own host is
    // the HLS front end (nginx).
    cfg.dssHlsServerHost = "127.0.0.1";
    cfg.serviceConfigHost = "127.0.0.1";
    cfg.serviceConfigPort = ClosedPort();
    for (auto _ : state) {
        support::TempDir dir;
        support::Nginx nginx(dir.Path(), true);
        if (!nginx.Ok()) {
            state.SkipWithError("nginx did not start");
            return;
        }
        const std::string www = nginx.Www();
        const std::string live = www + "/live";
        const std::string lookup = www + "/hls/" + kDssKey + "/" + kDssSerial;
        const std::string media = www + "/download/" + kDssKey + "/" + kDssSerial;
        (void)system(("mkdir -p " + live + " " + lookup + " " + media).c_str());
        bool staged = true;
        for (const SHlsSegment& seg : hls.segs)
            staged = staged && CopyFile(hls.dir + "/" + seg.name, live + "/" + seg.name);
        // The look-up's answer names the media server (nginx itself).
        staged = staged && WriteText(lookup + "/" + std::to_string(kDssStream) + ".m3u8",
                                     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nhttp://127.0.0.1:" +
                                         std::to_string(nginx.Port()) + "/download/" + kDssKey + "/" +
                                         kDssSerial + "/" + std::to_string(kDssStream) + ".ts\n");
        if (!staged) {
            state.SkipWithError("the segments could not be staged");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const SDssResult ours = PlayDss(hls, nginx, live);
        const auto t1 = std::chrono::steady_clock::now();
        const double ffCpu = PlayDssFfmpeg(hls, nginx);
        const auto t2 = std::chrono::steady_clock::now();
        const std::string segPath = std::string("/download/") + kDssKey + "/" + kDssSerial + "/" +
                                    std::to_string(kDssStream) + ".ts HTTP/1.1\" 200";
        const int ourSegments = static_cast<int>(nginx.Requests(segPath).size());
        int ffSegments = 0;
        for (const SHlsSegment& seg : hls.segs)
            ffSegments += static_cast<int>(nginx.Requests("/live/" + seg.name + " HTTP/1.1\" 20").size());
        if (ffCpu <= 0 || ours.frames == 0 || !ours.answered || ours.refused > 0)
            fprintf(stderr, "a player failed: look-up %s, %d frames, %d segments refused, ffmpeg %.2f s\n",
                    ours.answered ? "answered" : "failed", ours.frames, ours.refused, ffCpu);
        state.SetIterationTime(ours.cpu);
        state.counters["our_cpu_s"] = ours.cpu;
        state.counters["ffmpeg_cpu_s"] = ffCpu;
        state.counters["cpu_ratio"] = ffCpu > 0 ? ours.cpu / ffCpu : 0;
        state.counters["frames"] = ours.frames;
        state.counters["our_segments"] = ourSegments;
        state.counters["ff_segments"] = ffSegments;
        state.counters["MB"] = static_cast<double>(ours.bytes) / 1e6;
        state.counters["our_wall_s"] = std::chrono::duration<double>(t1 - t0).count();
        state.counters["ff_wall_s"] = std::chrono::duration<double>(t2 - t1).count();
    }
}

[[maybe_unused]] const bool kDssTarget =
    benchratio::SetRatioNote("BM_Dss_1080p_4M_20s cpu_ratio", "(target <= 1.2)");

BENCHMARK(BM_Dss_1080p_4M_20s)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
