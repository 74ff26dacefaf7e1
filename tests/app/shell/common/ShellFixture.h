// A Platform on a manual clock in a scratch sandbox, set to a fixed local
// time (2016-05-04 10:20:30 in a UTC+8 zone), with the application's log
// lines collected. LoadLanguage fills the SDK's language table for one
// test; it is empty again after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/common/AppLog.h"
#include "platform/PList.h"
#include "platform/PlatformFixture.h"
#include "sdk/api/KivSDK.h"

namespace shell_test {

constexpr int64_t kWallMs = 1462328430000;  // 2016-05-04 02:20:30 UTC

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "CST-8", 1);
        tzset();
        root_ = dir_.Path();
        ASSERT_FALSE(root_.empty());
        clock_ = std::make_shared<platform::ManualClock>(kWallMs);
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = root_ + "/sandbox";
        o.bundlePath = root_ + "/bundle";
        o.globalThreads = 1;
        platform_ = std::make_unique<platform::Platform>(o);
        SetAppLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> g(logLock_);
            log_.push_back(line);
        });
    }
    void TearDown() override {
        platform_.reset();
        SetAppLogSink(nullptr);
        KIV_InitLanguage("");
    }
    // |utf8| as GB 18030 bytes, made by the iconv tool.
    std::string GB18030Of(const std::string& utf8) {
        const std::string in = root_ + "/iconv-in.txt";
        EXPECT_TRUE(platform::WriteFileAtomically(in, utf8));
        const std::string cmd = "iconv -f UTF-8 -t GB18030 '" + in + "'";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            EXPECT_EQ(pclose(p), 0) << cmd;
        }
        return out;
    }
    // Loads |text| (language-file lines) as the SDK's language table.
    void LoadLanguage(const std::string& text) {
        const std::string path = root_ + "/language.txt";
        ASSERT_TRUE(platform::WriteFileAtomically(path, text));
        ASSERT_EQ(KIV_InitLanguage(path.c_str()), 1);
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> g(logLock_);
        return log_;
    }
    int LogCount(const std::string& line) {
        auto l = Log();
        return static_cast<int>(std::count(l.begin(), l.end(), line));
    }
    std::string Documents() { return root_ + "/sandbox/Documents"; }
    std::string Library() { return root_ + "/sandbox/Library"; }
    std::string Caches() { return root_ + "/sandbox/Library/Caches"; }

    support::TempDir dir_;
    std::string root_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

}  // namespace shell_test
