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
// ahead would do.
#include <benchmark/benchmark.h>

#include "BenchKit.h"
#include "BenchRatio.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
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

void BM_DayFile20x2MB_VsPlainGets(benchmark::State& state) {
    SetLogFlags(0);
    SetTraceOn(false);
    InitObjTable(4);
    std::mutex mu;
    std::condition_variable cv;
    bool answered = false;
    SetPostMsgToWndSink([&](int, XMSG* m) {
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
    cloudsrv::CloudSrv srv(secrets);
    if (!srv.Start()) {
        state.SkipWithError("cloudsrv did not start");
        return;
    }
    DeploySettings().cssServerHost = "127.0.0.1";
    DeploySettings().cssServerPort = srv.Port();
    srv.AddDevice(kDev, kCode);
    cloudsrv::Segment seg{"b1", "01-00-00", "01-59-59", {}};
    std::mt19937 gen(7);
    std::string total;
    for (int i = 0; i < kFiles; ++i) {
        std::string bytes(kFileSize, '\0');
        for (char& c : bytes) c = static_cast<char>(gen());
        total += bytes;
        seg.files.emplace_back(Entry(i), bytes);
    }
    srv.AddSegment(kDev, "ch01mainNormal", "n", kDay, seg);
    {
        ZVAccountAPI::SDevAuthCodeInfo codes{};
        strcpy(codes.css, kCode);
        ZVAccountAPI::IZVAccount::Instance()->SetAuthCode(kDev, &codes);
    }
    PostMsg(CNetDirectory::Instance()->GetHandle(),
            new XMSG(-1, EMSG_CD_Media_Day, 0, 0, static_cast<int>(MakeTime(2024, 3, 5, 0, 0, 0)), nullptr,
                     kDev, nullptr, 1, 77));
    {
        std::unique_lock<std::mutex> g(mu);
        if (!cv.wait_for(g, std::chrono::seconds(30), [&] { return answered; })) {
            state.SkipWithError("no day query answer");
            return;
        }
    }
    std::vector<char> buf(500000);
    auto ours = [&]() -> double {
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
        return got == total.size() ? t : -1;
    };
    const std::string bucket = srv.GetSecrets().bucket;
    // One GET of a stored object with its signature; the bytes of its body (0 when it failed).
    auto signedGet = [&](const std::string& path, const std::string& auth,
                         const std::string& date) -> size_t {
        CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
        req->SetMethod("GET");
        req->SetUrl(path.c_str(), "127.0.0.1", srv.Port());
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
    };
    auto plain = [&]() -> double {
        const SZString date = CssDateNow();
        std::vector<std::string> auths, paths;
        for (int i = 0; i < kFiles; ++i) {
            auths.push_back(srv.Authorization(bucket, Object(i), date.c_str()));
            paths.emplace_back(1, '/');
            paths.back() += Object(i);
        }
        const double t0 = WallS();
        size_t got = 0;
        for (int i = 0; i < kFiles; ++i)
            got += signedGet(paths[static_cast<size_t>(i)], auths[static_cast<size_t>(i)], date.c_str());
        const double t = WallS() - t0;
        return got == total.size() ? t : -1;
    };
    auto plainSigned = [&]() -> double {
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
            got += signedGet("/" + Object(i), auth.c_str(), date.c_str());
        }
        const double t = WallS() - t0;
        return got == total.size() ? t : -1;
    };
    if (ours() < 0 || plain() < 0 || plainSigned() < 0) {
        state.SkipWithError("a read failed");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        double tOurs = 0, tPlain = 0, tSigned = 0;
        benchkit::TimeInTurns(round, ours, plain, &tOurs, &tPlain);
        double tOurs2 = 0;
        benchkit::TimeInTurns(round++, ours, plainSigned, &tOurs2, &tSigned);
        if (tOurs < 0 || tPlain < 0 || tOurs2 < 0 || tSigned < 0) {
            state.SkipWithError("a read failed");
            break;
        }
        state.SetIterationTime(tOurs);
        state.counters["our_MBps"] = static_cast<double>(total.size()) / tOurs / 1e6;
        state.counters["plain_MBps"] = static_cast<double>(total.size()) / tPlain / 1e6;
        state.counters["throughput_ratio"] = tPlain / tOurs;
        state.counters["signed_throughput_ratio"] = tSigned / tOurs2;
    }
    CNetDirectory::DestroyInstance();
    srv.Stop();
    SetPostMsgToWndSink(nullptr);
}

BENCHMARK(BM_DayFile20x2MB_VsPlainGets)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_RATIO_MAIN()
