// The emulated web servers refuse what the real services would not take:
// requests made by hand with one fault each.
#include <gtest/gtest.h>

#include <string>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/runtime/XClock.h"
#include "tests/sdk/account/websrv_test_util.h"

using namespace account_test;

namespace {

// Wall-clock time, since the server compares the signing time with the wall clock.
long long NowMs() {
    return static_cast<long long>(XClock::WallMs());
}

}  // namespace

class WebSrvChecks : public WebServerTest {
protected:
    // Sends the request and returns the server's reason for refusing it.
    std::string Refusal(CHttpProtocol* req) {
        // Takes charge of the request, so a built request serves for one call of Refusal and must
        // not be used afterwards.
        CAutoRelease<CHttpProtocol> hold(req);
        size_t before = srv->Log().size();
        CSMPHttp http;
        // The exchange itself succeeds even when the server refuses the request; the refusal shows
        // only in the server's log.
        EXPECT_EQ(http.HttpTalk(req, 5000), 0);
        std::vector<websrv::Entry> log = srv->Log();
        EXPECT_EQ(log.size(), before + 1);
        // An empty string means that the request was accepted. An empty log gives the same value,
        // but the size check above has then already failed.
        return log.empty() ? "" : log.back().error;
    }
    // Signs for the given second and puts the members in as raw JSON text, in the caller's order,
    // so that a test can misplace or spoil them. With goodToken false the token is the fixed text
    // "0123".
    CHttpProtocol* App(long long seconds, const std::string& members, bool goodToken = true) {
        SZString t, k, time, token;
        CHttpProtocol* req = CreateAppApiTokenRequest(Host().c_str(), Port(), t, k);
        req->SetParam("action", "sys_login");
        MakeTimeTokenAt(seconds, time, token);
        std::string body = "data={\"time\":\"" + std::string(time.c_str()) + "\",\"token\":\"" +
                           (goodToken ? token.c_str() : "0123") + "\"," + members + "}";
        req->SetContent(body.c_str());
        return req;
    }
    // Takes the signed text apart from the user in the target, so the two can be made to disagree.
    // The time is in milliseconds here, but in seconds in App().
    CHttpProtocol* Square(const std::string& target, long long ms, const char* signedText,
                          bool absolute = true) {
        SZString t, k, sig;
        CHttpProtocol* req = CreateHttpGetRequest(Host().c_str(), Port(), t, k);
        Get_EncryptStrAt(signedText, sig, ms);
        std::string path = target + "&" + std::to_string(ms) + "&" + sig.c_str();
        std::string url = absolute ? "http://127.0.0.1:" + std::to_string(Port()) + path : path;
        req->SetUrl(url.c_str(), Host().c_str(), Port());
        return req;
    }
};

// The first request is correct and must pass; each later one departs from it in one point, so the
// reason given can be tied to that point.
TEST_F(WebSrvChecks, AccountRequests) {
    const long long now = NowMs() / 1000;
    EXPECT_EQ(Refusal(App(now, "\"username\":\"alice\",\"pwd\":\"x\"")), "");
    EXPECT_EQ(Refusal(App(now, "\"pwd\":\"x\",\"username\":\"alice\"")), "members or their order");
    EXPECT_EQ(Refusal(App(now, "\"username\":\"alice\",\"pwd\":\"x\"", false)), "token");
    EXPECT_EQ(Refusal(App(now - 600, "\"username\":\"alice\",\"pwd\":\"x\"")),
              "signing time off the wall clock");
    // The body is not encoded, so the '&' in the user name ends the field "data" early and starts
    // a second one.
    EXPECT_EQ(Refusal(App(now, "\"username\":\"a&b\",\"pwd\":\"x\"")), "body is not the one form field data");
    CHttpProtocol* noCookie = App(now, "\"username\":\"alice\",\"pwd\":\"x\"");
    // Passing null removes the header, leaving 8 of the 9 expected.
    noCookie->SetHeader("Cookie", nullptr);
    EXPECT_EQ(Refusal(noCookie), "header set: 8 headers, expected 9");
}

TEST_F(WebSrvChecks, SquareRequests) {
    const long long now = NowMs();
    EXPECT_EQ(Refusal(Square("/webservice/v929/alice&SER", now, "alice")), "");
    EXPECT_EQ(Refusal(Square("/webservice/v929/alice&SER", now, "bob")), "signature");
    // Six minutes early, 360000 ms, and signed correctly for that time, so only the age of the
    // request can be at fault.
    EXPECT_EQ(Refusal(Square("/webservice/v929/alice&SER", now - 6 * 60 * 1000, "alice")),
              "signing time off the wall clock");
    // The required form depends on the request: v929 must carry an absolute URL and v927, on the
    // next line, the path alone. Each is sent in the other's form.
    EXPECT_EQ(Refusal(Square("/webservice/v929/alice&SER", now, "alice", false)), "request-line form");
    EXPECT_EQ(Refusal(Square("/webservice/v927/alice&SER&t", now, "alice", true)), "request-line form");
    EXPECT_EQ(Refusal(Square("/webservice/v929/alice&S#1", now, "alice")),
              "unencoded character in a path argument");
    EXPECT_EQ(Refusal(Square("/webservice/v929/alice", now, "alice")), "path arguments");
}

TEST_F(WebSrvChecks, DeviceListRequests) {
    SZString t, k, sig;
    const long long now = NowMs();
    // The device list signs user and password joined, "alicepw-Alice.1", so the account must be
    // the one the fixture added to the server.
    Get_EncryptStr2At((std::string(kUser) + kPassword).c_str(), sig, now);
    const std::string url = "http://127.0.0.1:" + std::to_string(Port()) + "/webservice/c928/alice&" +
                            std::to_string(now) + "&" + sig.c_str();
    CHttpProtocol* good = CreateMiPostRequest(Host().c_str(), Port(), t, k);
    // The path has to end in '&' after the signature; the second request leaves it out and is
    // refused for its path arguments.
    good->SetUrl((url + "&").c_str(), Host().c_str(), Port());
    EXPECT_EQ(Refusal(good), "");
    CHttpProtocol* noAmp = CreateMiPostRequest(Host().c_str(), Port(), t, k);
    noAmp->SetUrl(url.c_str(), Host().c_str(), Port());
    EXPECT_EQ(Refusal(noAmp), "path arguments");
    CHttpProtocol* body = CreateMiPostRequest(Host().c_str(), Port(), t, k);
    body->SetUrl((url + "&").c_str(), Host().c_str(), Port());
    // This request should have no body: setting one brings two more headers, 6 in place of 4.
    body->SetContent("x=1");
    EXPECT_EQ(Refusal(body), "header set: 6 headers, expected 4");
    CHttpProtocol* relative = CreateMiPostRequest(Host().c_str(), Port(), t, k);
    relative->SetUrl(("/webservice/c928/alice&" + std::to_string(now) + "&" + sig.c_str() + "&").c_str(),
                     Host().c_str(), Port());
    EXPECT_EQ(Refusal(relative), "request line carries no absolute URL");
}
