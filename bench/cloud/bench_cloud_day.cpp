// Reading cloud recordings of one day beside plain object GETs, measured in
// the same run against the same server: 20 recording files of 2 MB in one
// segment of the emulated cloud storage (tests/peers/cloudsrv, a thread per
// connection, HTTP/1.1 keep-alive), read whole through CCSSDateFile::Read
// (lists and signatures included, as playback reads them) and fetched with
// one CSMPHttp GET each on the calling thread (authorizations made in
// advance; the body received into one block, as the day file receives it;
// a new connection per GET, as the day file's downloads make). Counter
// "throughput_ratio": ours / the plain GETs' (>= 0.7 wanted).
//
// Those plain GETs leave out a round trip the protocol asks for: each file
// is signed by the storage service ("css_sig_get") before its GET, and the
// day file must make that request, which the pre-signed GETs do not. Counter
// "signed_throughput_ratio" compares against the same exchanges made plainly
// one after the other (per file: the signing request, then the GET with its
// authorization), which is what a reader without the day file's fetching
// ahead would do. Counter "cpu_ratio": the plain GETs' CPU / ours (the whole
// process, the server's side of each connection included), for reading the
// wall-time figures of a busy machine, which lends the second core unevenly.
//
// The measure: the day, the server and its connections are made once, and
// two reads of each kind warm the process up before the first repetition.
// A repetition times five pairs of each comparison (ours first and the
// reference first in turns) and gives the median of the pairs' ratios, so
// that a burst of load from elsewhere on the machine, which lands on one
// read of a pair, moves one pair and not the figure. (Timed as one pair per
// repetition, each right after the making of the 40 MB and a new server,
// the ratio ranged from 0.58 to 1.73 within one run on a busy machine.)
#include <benchmark/benchmark.h>

#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CloudSrv.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/account/http/HttpProtocol.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/CSSDateFile.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/cloud/NetDirectory.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTime.h"
#include "sdk/runtime/XWndSink.h"

namespace {

using benchkit::WallS;

constexpr char kDev[] = "0123456789abcdef";
constexpr char kCode[] = "css-bench-code";
constexpr char kDay[] = "2024-03-05";
constexpr int kFiles = 20;
constexpr size_t kFileSize = 2u * 1000 * 1000;
// Reads of each kind before the first repetition.
constexpr int kWarmUps = 2;
// Pairs (ours and a reference) per repetition.
constexpr int kPairs = 5;

std::string Entry(int i) {
    char buf[16];
    snprintf(buf, sizeof buf, "01-%02d-%02d", i / 60, i % 60);
    return buf;
}

std::string Object(int i) {
    const std::string e = Entry(i);
    return std::string(kDev) + "_css_ch01mainNormal_n_" + kDay + "_seg=b1_" + e.substr(0, 2) + "-" +
           e.substr(3, 2) + "_sec=" + e.substr(6, 2) + ".dat";
}

// The day, the server and the three ways of reading it, made once for the
// whole program (a repetition then measures reads only, not the making of
// 40 MB of files and a server start).
struct Fixture {
    std::mutex mu;
    std::condition_variable cv;
    bool answered = false;
    std::unique_ptr<cloudsrv::CloudSrv> srv;
    std::string total;
    std::string bucket;
    std::vector<char> buf = std::vector<char>(500000);
    std::string error;

    bool Make() {
        SetLogFlags(0);
        SetTraceOn(false);
        InitObjTable(4);
        SetPostMsgToWndSink([this](int, XMSG* m) {
            if (m->id == EMSG_CD_Media_Day) {
                std::lock_guard<std::mutex> g(mu);
                answered = true;
                cv.notify_all();
            }
            m->Release();
            return 0;
        });
        cloudsrv::Secrets secrets;
        secrets.cfsCredential = DeploySettings().cfsCredential;
        srv = std::make_unique<cloudsrv::CloudSrv>(secrets);
        if (!srv->Start()) return Fail("cloudsrv did not start");
        DeploySettings().cssServerHost = "127.0.0.1";
        DeploySettings().cssServerPort = srv->Port();
        srv->AddDevice(kDev, kCode);
        cloudsrv::Segment seg{"b1", "01-00-00", "01-59-59", {}};
        std::mt19937 gen(7);
        for (int i = 0; i < kFiles; ++i) {
            std::string bytes(kFileSize, '\0');
            for (char& c : bytes) c = static_cast<char>(gen());
            total += bytes;
            seg.files.emplace_back(Entry(i), std::move(bytes));
        }
        srv->AddSegment(kDev, "ch01mainNormal", "n", kDay, seg);
        bucket = srv->GetSecrets().bucket;
        {
            ZVAccountAPI::SDevAuthCodeInfo codes{};
            strcpy(codes.css, kCode);
            ZVAccountAPI::IZVAccount::Instance()->SetAuthCode(kDev, &codes);
        }
        PostMsg(CNetDirectory::Instance()->GetHandle(),
                new XMSG(-1, EMSG_CD_Media_Day, 0, 0, static_cast<int>(MakeTime(2024, 3, 5, 0, 0, 0)),
                         nullptr, kDev, nullptr, 1, 77));
        std::unique_lock<std::mutex> g(mu);
        if (!cv.wait_for(g, std::chrono::seconds(30), [&] { return answered; }))
            return Fail("no day query answer");
        return true;
    }
    bool Fail(const char* why) {
        error = why;
        return false;
    }
    void Free() {
        CNetDirectory::DestroyInstance();
        if (srv) srv->Stop();
        SetPostMsgToWndSink(nullptr);
    }

    // CPU seconds of the whole process (both sides of every connection) in
    // the last read of ours and of the plain GETs.
    double cpuOurs = 0, cpuPlain = 0;

    // The day read whole through a day file: its seconds, or -1.
    double Ours() {
        const double c0 = benchkit::ProcessCpuS();
        const double t0 = WallS();
        CCSSDateFile f(0);
        f.Open();
        size_t got = 0;
        for (;;) {
            const int n = f.Read(buf.data(), static_cast<int>(buf.size()));
            if (n < 0) break;
            if (n == 0) {
                // Nothing ready (a download runs): look again shortly, as the
                // media source's read timer does, without taking a core.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            got += static_cast<size_t>(n);
        }
        const double t = WallS() - t0;
        cpuOurs = benchkit::ProcessCpuS() - c0;
        return got == total.size() ? t : -1;
    }
    // One GET of a stored object with its signature; the bytes of its body
    // (0 when it failed).
    size_t SignedGet(const std::string& path, const std::string& auth, const std::string& date) {
        CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
        req->SetMethod("GET");
        req->SetUrl(path.c_str(), "127.0.0.1", srv->Port());
        req->SetHeader("Authorization", auth.c_str());
        req->SetHeader("Date", date.c_str());
        req->SetHeader("Host", (bucket + ".127.0.0.1").c_str());
        req->SetRecvMode(2);
        CSMPHttp http(4096000);
        XData* body = nullptr;
        size_t n = 0;
        if (http.HttpTalk(req.get(), 100000, &body) == 0 && req->GetStatusCode() == 200 && body)
            n = body->m_nLen;
        if (body) body->Release();
        return n;
    }
    // The same files by pre-signed GETs, one after the other.
    double Plain() {
        const SZString date = CssDateNow();
        std::vector<std::string> auths, paths;
        for (int i = 0; i < kFiles; ++i) {
            auths.push_back(srv->Authorization(bucket, Object(i), date.c_str()));
            paths.emplace_back(1, '/');
            paths.back() += Object(i);
        }
        const double c0 = benchkit::ProcessCpuS();
        const double t0 = WallS();
        size_t got = 0;
        for (int i = 0; i < kFiles; ++i)
            got += SignedGet(paths[static_cast<size_t>(i)], auths[static_cast<size_t>(i)], date.c_str());
        const double t = WallS() - t0;
        cpuPlain = benchkit::ProcessCpuS() - c0;
        return got == total.size() ? t : -1;
    }
    // Per file, the signing request and then the GET.
    double PlainSigned() {
        const double t0 = WallS();
        size_t got = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string param =
                std::string("{\"stream\":{\"name\":\"ch01mainNormal\",\"mark\":\"n\"},") + "\"date\":\"" +
                kDay + "\",\"seg\":\"b1\",\"objs\":[\"" + Entry(i) + "\"]}";
            SZString reply, date, auth;
            if (AS_CssAPICommand(kDev, kCode, "css_sig_get", param.c_str(), reply) != 0 ||
                !ReadSigGet(reply.c_str(), &date, &auth))
                return -1;
            std::string path(1, '/');
            path += Object(i);
            got += SignedGet(path, auth.c_str(), date.c_str());
        }
        const double t = WallS() - t0;
        return got == total.size() ? t : -1;
    }
};

Fixture* g_fixture = nullptr;

// Made on the first repetition and kept until the program's end; null (and
// the reason in |why|) when it could not be made.
Fixture* TheFixture(std::string* why) {
    static bool tried = false;
    if (!tried) {
        tried = true;
        g_fixture = new Fixture();
        bool ok = g_fixture->Make();
        // Warm-up: the first reads of a process pay for its first
        // connections, the allocator's growth and the first touch of the
        // stored files; none of that is a read of a day.
        for (int i = 0; ok && i < kWarmUps; ++i)
            ok = g_fixture->Ours() >= 0 && g_fixture->Plain() >= 0 && g_fixture->PlainSigned() >= 0;
        if (!ok && g_fixture->error.empty()) g_fixture->error = "a warm-up read failed";
    }
    if (!g_fixture->error.empty()) {
        *why = g_fixture->error;
        return nullptr;
    }
    return g_fixture;
}

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const bool kNote =
    benchratio::SetRatioNote("BM_DayFile20x2MB_VsPlainGets throughput_ratio", "(target >= 0.7)");

void BM_DayFile20x2MB_VsPlainGets(benchmark::State& state) {
    std::string why;
    Fixture* fx = TheFixture(&why);
    if (!fx) {
        state.SkipWithError(why.c_str());
        return;
    }
    int round = 0;
    for (auto _ : state) {
        // Pairs in turns (ours first, then the reference first), each
        // compared within itself: a burst of load elsewhere on the machine
        // spoils one pair, not the repetition's figure.
        std::vector<double> ratios, signedRatios, cpuRatios, ours, cpuOurs, cpuPlain;
        double sumOurs = 0, sumPlain = 0;
        for (int p = 0; p < kPairs; ++p) {
            double tOurs = 0, tPlain = 0, tOurs2 = 0, tSigned = 0;
            benchkit::TimeInTurns(
                round++, [&] { return fx->Ours(); }, [&] { return fx->Plain(); }, &tOurs, &tPlain);
            cpuOurs.push_back(fx->cpuOurs);
            cpuPlain.push_back(fx->cpuPlain);
            cpuRatios.push_back(fx->cpuPlain / fx->cpuOurs);
            benchkit::TimeInTurns(
                round++, [&] { return fx->Ours(); }, [&] { return fx->PlainSigned(); }, &tOurs2, &tSigned);
            if (tOurs < 0 || tPlain < 0 || tOurs2 < 0 || tSigned < 0) {
                state.SkipWithError("a read failed");
                return;
            }
            ratios.push_back(tPlain / tOurs);
            signedRatios.push_back(tSigned / tOurs2);
            ours.push_back(tOurs);
            ours.push_back(tOurs2);
            sumOurs += tOurs;
            sumPlain += tPlain;
        }
        state.SetIterationTime(MedianOf(ours));
        const double bytes = static_cast<double>(fx->total.size()) * kPairs;
        state.counters["our_MBps"] = bytes / sumOurs / 1e6;
        state.counters["plain_MBps"] = bytes / sumPlain / 1e6;
        // What each read cost, beside the time it took.
        state.counters["our_cpu_ms"] = MedianOf(cpuOurs) * 1e3;
        state.counters["plain_cpu_ms"] = MedianOf(cpuPlain) * 1e3;
        state.counters["cpu_ratio"] = MedianOf(cpuRatios);
        state.counters["throughput_ratio"] = MedianOf(ratios);
        state.counters["signed_throughput_ratio"] = MedianOf(signedRatios);
    }
}

BENCHMARK(BM_DayFile20x2MB_VsPlainGets)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::RatioMain(argc, argv, [] {
        if (g_fixture) g_fixture->Free();
    });
}
