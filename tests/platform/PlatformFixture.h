// A Platform on a manual clock in a temporary folder, for the platform tests.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/RunLoop.h"

namespace platform_test {

inline std::string MakeTempDir() {
    char tmpl[] = "/tmp/brindle-platform-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    return d ? d : "";
}

inline void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    ::nftw(
        path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempDir();
        ASSERT_FALSE(root_.empty());
        clock_ = std::make_shared<platform::ManualClock>();
        platform::PlatformOptions o;
        o.clock = clock_;
        o.sandboxRoot = root_ + "/sandbox";
        o.bundlePath = BundlePath();
        o.globalThreads = 1;
        o.languages = Languages();
        platform_ = std::make_unique<platform::Platform>(o);
    }
    void TearDown() override {
        platform_.reset();
        RemoveTree(root_);
    }
    virtual std::string BundlePath() { return root_ + "/bundle"; }
    virtual std::vector<std::string> Languages() { return {"en"}; }
    platform::ManualClock& Clock() { return *clock_; }

    std::string root_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
};

}  // namespace platform_test
