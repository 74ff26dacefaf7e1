// Upload throughput of the SDK beside curl, measured in the same run: a
// 50 MB video file sent with AS_KssAPIUpLoadVideo (progress reported, as
// the screens ask for it) and with `curl -F` of the same six form parts, to
// the same emulated object store (tests/peers/cloudsrv), which checks and
// stores both. Counter "throughput_ratio": ours / curl's (>= 0.8 wanted).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CloudSrv.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XWndSink.h"
#include "tests/support/TreePaths.h"

// Each run starts a local object server in this process, has it accept the SDK's own credential,
// and obtains one set of upload fields that both sides then send. Each timed step uploads the same
// cached file once through the SDK and once through a curl child process. The server's upload log
// then decides whether both arrived whole, and the bucket is emptied before the next pair. A
// failed upload or check ends the run with an error instead of a figure.
extern char** environ;

namespace {

using benchkit::WallS;

const std::string kDir = support::BuildPath(BENCH_CLOUD_CACHE);
constexpr size_t kFileSize = 50u * 1024 * 1024;

// A 50 MB file of random bytes, made once.
const std::string& VideoFile() {
    static const std::string path = [] {
        mkdir(kDir.c_str(), 0755);
        std::string p = kDir + "/upload_50MB.mp4";
        struct stat st {};
        // A file of any other size, such as one cut short by an interrupted run, is written again.
        // The fixed seed gives the same bytes each time.
        if (stat(p.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != kFileSize) {
            std::mt19937_64 gen(31);
            std::vector<uint64_t> block(1 << 17);
            FILE* f = fopen(p.c_str(), "wb");
            // A block is 131072 values of 8 bytes, 1 MiB, so 50 rounds give exactly the 52428800
            // bytes that the size test expects.
            for (size_t done = 0; f && done < kFileSize; done += block.size() * 8) {
                for (uint64_t& v : block) v = gen();
                fwrite(block.data(), 8, block.size(), f);
            }
            if (f) fclose(f);
        }
        return p;
    }();
    return path;
}

bool RunCurl(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"curl", "-s", "-o", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    // Without -f, curl exits with 0 even when the server answers with an HTTP error, so this shows
    // only that the exchange ran; the status is checked in the server's log.
    return benchkit::RunTool(std::move(all)).ok;
}

void BM_Upload50MB_SdkVsCurl(benchmark::State& state) {
    SetLogFlags(0);
    SetPostMsgToWndSink([](int, XMSG* m) {
        m->Release();
        return 0;
    });
    cloudsrv::Secrets secrets;
    secrets.cfsCredential = DeploySettings().cfsCredential;
    cloudsrv::CloudSrv srv(secrets);
    if (!srv.Start()) {
        state.SkipWithError("cloudsrv did not start");
        return;
    }
    const std::string host = "127.0.0.1";
    const std::string& file = VideoFile();
    SKssUploadInfo info;
    AS_getCfsInfoSig(host.c_str(), srv.Port(), &info);
    const std::string bucket = info.bucket.c_str();
    int n = 0;
    auto ours = [&]() -> double {
        SZString url;
        const double t0 = WallS();
        const int r =
            AS_KssAPIUpLoadVideo(host.c_str(), srv.Port(), "bench", bucket.c_str(), info.accessKey.c_str(),
                                 info.signature.c_str(), info.policy.c_str(), file.c_str(), url, 1, 1);
        const double t = WallS() - t0;
        return r == 0 ? t : -1;
    };
    auto curl = [&]() -> double {
        const double t0 = WallS();
        // --form-string sends a value literally, where -F would interpret a leading @ or <. The
        // time includes starting the curl process and waiting for its end.
        const bool ok = RunCurl(
            {"-H", "Host: " + bucket + "." + host, "--form-string",
             "key=2015/01/Video/bench_curl_" + std::to_string(++n) + ".mp4", "--form-string",
             "acl=public-read", "--form-string", std::string("KSSAccessKeyId=") + info.accessKey.c_str(),
             "--form-string", std::string("Policy=") + info.policy.c_str(), "--form-string",
             std::string("Signature=") + info.signature.c_str(), "-F", "file=@" + file + ";type=video/mp4",
             "http://" + host + ":" + std::to_string(srv.Port()) + "/"});
        const double t = WallS() - t0;
        return ok ? t : -1;
    };
    // Both stored whole, then removed again.
    auto stored = [&]() {
        // Call this once after both uploads: the last two log entries are then one from each side,
        // in either order.
        std::vector<cloudsrv::Entry> log = srv.Log("upload");
        const bool ok = log.size() >= 2 && log[log.size() - 2].status == 200 && log.back().status == 200 &&
                        log.back().fileSize == kFileSize && log[log.size() - 2].fileSize == kFileSize;
        // Runs even when the check failed; otherwise about 100 MB more would stay stored after
        // each pair.
        for (const std::string& k : srv.Keys(bucket)) srv.DeleteObject(bucket, k);
        return ok;
    };
    // One untimed round warms the file cache and the server's memory.
    if (ours() < 0 || curl() < 0 || !stored()) {
        state.SkipWithError("an upload failed");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        // The order alternates, so neither side always runs second.
        double tOurs = 0, tCurl = 0;
        benchkit::TimeInTurns(round++, ours, curl, &tOurs, &tCurl);
        if (tOurs < 0 || tCurl < 0 || !stored()) {
            state.SkipWithError("an upload failed");
            break;
        }
        // Only the SDK's upload counts as the iteration's time; curl's run and the cleanup stay
        // out of it.
        state.SetIterationTime(tOurs);
        state.counters["our_MBps"] = kFileSize / tOurs / 1e6;
        state.counters["curl_MBps"] = kFileSize / tCurl / 1e6;
        // Both sides send the same bytes, so the rates' ratio is the times' inverse: curl 0.4 s
        // and ours 0.5 s give 0.8.
        state.counters["throughput_ratio"] = tCurl / tOurs;
    }
    srv.Stop();
    SetPostMsgToWndSink(nullptr);
}

BENCHMARK(BM_Upload50MB_SdkVsCurl)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
