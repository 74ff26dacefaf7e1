// The alarm side of the cloud for the push-client tests: the emulated alarm
// centre with its long-poll and picture servers (alarmsrv), the DNS service
// (statussrv) and the account web service that hands out the devices' PMS
// codes (websrv), the settings pointed at them and the account logged in;
// and alarm pictures made once by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "AlarmSrv.h"
#include "StatusSrv.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "tests/sdk/account/websrv_test_util.h"
#include "tests/sdk/cloud/cloud_test_util.h"
#include "tests/support/TreePaths.h"

namespace cloud_test {

constexpr char kPmsCode[] = "pms-code-5a61c2";

class AlarmPeers {
public:
    // Starts the peers and points the settings at them (the caller restores
    // the settings afterwards). Check HasFatalFailure() after it.
    void Start() {
        ASSERT_TRUE(alarms.Start());
        ASSERT_TRUE(status.Start());
        web = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(web->Start());
        web->AddUser({account_test::kUser, account_test::kPassword, account_test::kUserId, "", ""});
        websrv::WebSrv* w = web.get();
        alarms.SetCodeSource([w](const std::string& s) { return w->Code(s, "pms"); });
        SDeploySettings& cfg = DeploySettings();
        cfg.serviceConfigHost = "127.0.0.1";
        cfg.serviceConfigPort = status.Port(statussrv::kDns);
        // Domains that fall back to loopback when the DNS has no answer.
        cfg.pushServiceDomain = "127.0.0.11";
        cfg.alarmPicDomain = "127.0.0.12";
        cfg.alarmCenterDomain = "127.0.0.13";
        cfg.alarmCenterPort = alarms.CenterPort();
        cfg.alarmPollPort = alarms.PollPort();
        cfg.alarmPicPort = alarms.PicturePort();
        XLockObject<ZVAccountAPI::IZVAccount> a = ZVAccountAPI::IZVAccount::Instance();
        a->SetLoginInfo(UrlEncode(account_test::kUser).c_str(), account_test::kPassword,
                        account_test::kUserId, "127.0.0.1", web->Port());
        a->SetQueryMode(0);
        a->ClearAuthCodes();
    }

    // A device the web service knows (with the PMS code unless |pms| is
    // false); the DNS names loopback as its push and picture servers and
    // |alarmCenter| as its alarm centre.
    void AddDevice(const std::string& serial, bool pms = true, const std::string& alarmCenter = "127.0.0.1") {
        websrv::Device d;
        d.mac = serial;
        d.pms = pms ? std::string(kPmsCode) : "";
        d.dss = "dss-code-" + serial;
        web->SetCodes(d);
        const SDeploySettings& cfg = DeploySettings();
        status.SetDns(cfg.pushServiceDomain, serial, "127.0.0.1");
        status.SetDns(cfg.alarmPicDomain, serial, "127.0.0.1");
        status.SetDns(cfg.alarmCenterDomain, serial, alarmCenter);
    }

    // Reports every request the peers refused and stops them.
    void Stop() {
        for (const std::string& e : alarms.Errors()) ADD_FAILURE() << "refused: " << e;
        for (const statussrv::Entry& e : status.Log())
            if (!e.error.empty()) ADD_FAILURE() << "DNS refused: " << e.error;
        alarms.Stop();
        status.Stop();
        if (web) web->Stop();
    }

    alarmsrv::AlarmSrv alarms;
    statussrv::StatusSrv status;
    std::unique_ptr<websrv::WebSrv> web;
};

// Alarm pictures made once by ffmpeg in the build folder: a 640x480 JPEG
// and its 176x144 thumbnail.
struct SAlarmPictures {
    std::string full, thumb;
    bool ok = false;
};

inline const SAlarmPictures& AlarmPictures() {
    static const SAlarmPictures p = [] {
        const std::string dir = support::BuildPath(CLOUD_TEST_FIXTURES);
        mkdir(dir.c_str(), 0755);
        SAlarmPictures s;
        s.full = dir + "/alarm.jpg";
        s.thumb = dir + "/alarm_176x144.jpg";
        std::string err;
        s.ok = MakeFixture(dir, "alarm.jpg", {"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1"},
                           &err) &&
               MakeFixture(dir, "alarm_176x144.jpg",
                           {"-f", "lavfi", "-i", "testsrc=size=176x144", "-frames:v", "1"}, &err);
        if (!s.ok) fprintf(stderr, "ffmpeg: %s\n", err.c_str());
        return s;
    }();
    return p;
}

}  // namespace cloud_test
