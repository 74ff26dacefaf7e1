// The fixture of the web-request tests: the emulated web servers on loopback
// with the settings pointed at them, and a known account.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/Loopback.h"
#include "support/Wait.h"
#include "tests/peers/websrv/WebSrv.h"

namespace account_test {

// Hands the emulated server the same signing values the SDK reads from its settings, so that it
// can work out each signature and token itself. The values are copied, so a later change of the
// settings does not reach a running server.
inline websrv::Secrets SecretsFromSettings() {
    const SDeploySettings& cfg = DeploySettings();
    websrv::Secrets s;
    s.signPrefix1 = cfg.signPrefix1;
    s.signModulus1 = cfg.signModulus1;
    s.signPrefix2 = cfg.signPrefix2;
    s.signModulus2 = cfg.signModulus2;
    s.scrambleModulus = cfg.signScrambleModulus;
    s.tokenKey = cfg.timeTokenKey;
    s.tokenPos = cfg.timeTokenPos;
    return s;
}

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "pw-Alice.1";
constexpr char kUserId[] = "uid-7001";

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitObjTable(4);
        // Saved before anything is changed, since the settings are shared by the whole process.
        m_saved = DeploySettings();
        srv = std::make_unique<websrv::WebSrv>(SecretsFromSettings());
        // The port is read further down, so the server must have started; an ASSERT ends the
        // set-up here if it has not.
        ASSERT_TRUE(srv->Start());
        SDeploySettings& cfg = DeploySettings();
        // One server plays all four services, so a single log and a single error list cover every
        // request of a test.
        cfg.webServerHost = cfg.deviceListServerHost = cfg.squareServerHost = cfg.productCheckHost =
            "127.0.0.1";
        cfg.webServerPort = cfg.deviceListServerPort = cfg.squareServerPort = cfg.productCheckPort =
            srv->Port();
        srv->AddUser({kUser, kPassword, kUserId, "13800000001", "alice@example.com"});
    }
    void TearDown() override {
        srv->Stop();
        // Restores the whole structure, which also undoes changes a test made itself, such as a
        // redirected port.
        DeploySettings() = m_saved;
    }
    // No request was refused by the server's checks.
    void ExpectAccepted() {
        // Reports each refusal as a failure of its own and lets the test go on.
        for (const std::string& e : srv->Errors()) ADD_FAILURE() << "refused: " << e;
    }
    // Gives an empty entry when nothing was logged under the name, so callers must check a list's
    // size before indexing it.
    const websrv::Entry Last(const std::string& name) {
        std::vector<websrv::Entry> v = srv->Log(name);
        return v.empty() ? websrv::Entry{} : v.back();
    }
    static std::string MemberNames(const websrv::Entry& e) {
        std::string out;
        for (const auto& m : e.members) out += (out.empty() ? "" : ",") + m.first;
        return out;
    }
    static std::string PartNames(const websrv::Entry& e) {
        std::string out;
        for (const auto& p : e.parts) out += (out.empty() ? "" : ",") + p.first;
        return out;
    }
    static std::string Member(const websrv::Entry& e, const std::string& name) {
        for (const auto& m : e.members)
            if (m.first == name) return m.second;
        // A marker text keeps a missing member apart from one that is present but empty.
        return "<absent>";
    }
    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return srv->Port(); }

    std::unique_ptr<websrv::WebSrv> srv;

private:
    SDeploySettings m_saved;
};

using support::ClosedPort;

}  // namespace account_test
