// The fixture of the cloud-storage tests: the emulated cloud services on
// loopback with the settings pointed at them, one known device, and media
// made by ffmpeg once per test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudSrv.h"
#include "DevStream.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

namespace cloud_test {

constexpr char kDev[] = "0123456789abcdef";
constexpr char kCssCode[] = "css-code-7f31a2";

inline cloudsrv::Secrets SecretsFromSettings() {
    const SDeploySettings& cfg = DeploySettings();
    cloudsrv::Secrets s;
    s.cfsCredential = cfg.cfsCredential;
    s.signPrefix1 = cfg.signPrefix1;
    s.signModulus1 = cfg.signModulus1;
    return s;
}

// An ffmpeg-made MP4 clip and JPEG cover picture, and a larger MP4 file,
// made once in the build folder (each test runs in a process of its own).
struct SMedia {
    std::string clip, cover, bigClip;
    bool ok = false;
};

// Makes |path| with ffmpeg unless it is there; written under a name of this
// process and renamed, so tests running side by side never see half a file.
inline bool MakeFixture(const std::string& dir, const std::string& name, std::vector<std::string> args,
                        std::string* err) {
    const std::string path = dir + "/" + name;
    if (support::FileExists(path)) return true;
    const std::string tmp = dir + "/tmp-" + std::to_string(getpid()) + "-" + name;
    args.push_back(tmp);
    if (!devstream::RunFfmpeg(args, err)) return false;
    return rename(tmp.c_str(), path.c_str()) == 0;
}

inline const SMedia& Media() {
    static const SMedia media = [] {
        const std::string dir = support::BuildPath(CLOUD_TEST_FIXTURES);
        mkdir(dir.c_str(), 0755);
        SMedia m;
        m.clip = dir + "/clip.mp4";
        m.cover = dir + "/cover.jpg";
        m.bigClip = dir + "/big.mp4";
        std::string err;
        m.ok = MakeFixture(dir, "clip.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-pix_fmt",
                            "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"},
                           &err) &&
               MakeFixture(dir, "cover.jpg", {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"},
                           &err) &&
               MakeFixture(dir, "big.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "8", "-pix_fmt",
                            "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "2M"},
                           &err);
        if (!m.ok) fprintf(stderr, "media fixtures: %s\n", err.c_str());
        return m;
    }();
    return media;
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitObjTable(4);
        m_saved = DeploySettings();
        srv = std::make_unique<cloudsrv::CloudSrv>(SecretsFromSettings());
        ASSERT_TRUE(srv->Start());
        SDeploySettings& cfg = DeploySettings();
        cfg.cssServerHost = cfg.cloudStorageServerHost = cfg.objectStoreServerHost = cfg.squareServerHost =
            "127.0.0.1";
        cfg.cssServerPort = cfg.cloudStorageServerPort = cfg.objectStoreServerPort = cfg.squareServerPort =
            srv->Port();
        srv->AddDevice(kDev, kCssCode);
        ASSERT_TRUE(Media().ok);
    }
    void TearDown() override {
        srv->Stop();
        DeploySettings() = m_saved;
    }
    // No request was refused by the server's checks.
    void ExpectAccepted() {
        for (const std::string& e : srv->Errors()) ADD_FAILURE() << "refused: " << e;
    }
    cloudsrv::Entry Last(const std::string& kind) {
        std::vector<cloudsrv::Entry> v = srv->Log(kind);
        return v.empty() ? cloudsrv::Entry{} : v.back();
    }
    static std::string HeaderNames(const cloudsrv::Entry& e) {
        std::string out;
        for (const auto& h : e.headers) out += (out.empty() ? "" : ",") + h.first;
        return out;
    }
    static std::string MemberNames(const cloudsrv::Entry& e) {
        std::string out;
        for (const auto& m : e.members) out += (out.empty() ? "" : ",") + m.first;
        return out;
    }
    static std::string Member(const cloudsrv::Entry& e, const std::string& name) {
        for (const auto& m : e.members)
            if (m.first == name) return m.second;
        return "<absent>";
    }
    const char* Host() const { return "127.0.0.1"; }
    int Port() const { return srv->Port(); }
    const std::string& Bucket() const { return srv->GetSecrets().bucket; }

    std::unique_ptr<cloudsrv::CloudSrv> srv;

private:
    SDeploySettings m_saved;
};

}  // namespace cloud_test
