// https exchanges (CSMPHttp over TLS) at the SDK's shut-down: on a counted
// thread, the wait for the handshake (a listener that never answers) and the
// wait for the reply (the openssl tool's s_server, which takes the request
// and says nothing) end at once when the shut-down asks the counted threads
// to end, and the thread is gone with it. An exchange whose reply arrives is
// in test_http_nginx (nginx over TLS).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/XThread.h"
#include "support/ClockSpeed.h"
#include "support/Nginx.h"
#include "support/OpensslServer.h"
#include "support/SilentListener.h"
#include "support/TempDir.h"

namespace {

constexpr int kBoundMs = 20000;  // real time; only reached when something is wrong

// One https GET of 127.0.0.1:|port| trusting |ca|, on a counted thread.
struct STalk {
    int port = 0;
    std::string ca;
    int result = -1000;  // not yet ended

    static void* Run(void* arg) {
        auto* t = static_cast<STalk*>(arg);
        SZString time, token;
        std::unique_ptr<CHttpProtocol> req(CreateHttpGetRequest("127.0.0.1", t->port, time, token));
        req->SetUrl("/silent", "127.0.0.1", t->port);
        CSMPHttp http;
        http.SetTls(true, t->ca);
        t->result = http.HttpTalk(req.get(), 8000);
        return nullptr;
    }
};

// The clock runs ten times slower here: the exchange's own time-outs (8 s
// of it for the handshake, up to 16 s for the reply) last longer than the
// shut-down's guard, so only the shut-down can end the waits in time.
TEST(HttpTalkTls, ShutDownEndsTheWaitsOfACountedThread) {
    support::TempDir tmp;
    ASSERT_TRUE(support::Nginx::TestCertificates(tmp.Path()));
    const struct {
        const char* waitsFor;
        bool handshakes;  // s_server, else a listener that never answers
        int result;
    } cases[] = {
        {"the handshake", false, EE_HTTP_CONNECT},
        {"the reply", true, EE_HTTP_RECV},
    };
    STalk talks[2];  // outlive the cases: a thread the shut-down failed to end still writes its result
    for (size_t i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.waitsFor);
        support::SilentListener silent;
        std::unique_ptr<support::OpensslServer> server;
        if (c.handshakes) server = std::make_unique<support::OpensslServer>(tmp.Path(), false);
        talks[i].port = server ? server->Port() : silent.Port();
        talks[i].ca = tmp.File("ca.pem");
        ASSERT_GT(talks[i].port, 0);
        support::ClockSpeed slow(0.1);
        ASSERT_EQ(StartCountedThread(&STalk::Run, &talks[i]), 1);
        // The exchange waits: for the handshake once its connection is in,
        // for the reply once s_server has the request.
        EXPECT_TRUE(server ? server->Heard("GET /silent ") : silent.WaitConnection(kBoundMs));
        // 2 s of this clock are 20 real ones: only a guard.
        EXPECT_TRUE(StopCountedThreads(2000));
        EXPECT_EQ(RunningCountedThreads(), 0);
        EXPECT_EQ(talks[i].result, c.result);
    }
}

}  // namespace
