// A Platform on a manual clock in a temporary folder, for the platform tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "support/TempDir.h"

namespace platform_test {

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.Path();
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
    void TearDown() override { platform_.reset(); }
    virtual std::string BundlePath() { return root_ + "/bundle"; }
    virtual std::vector<std::string> Languages() { return {"en"}; }
    platform::ManualClock& Clock() { return *clock_; }

    support::TempDir dir_;
    std::string root_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::Platform> platform_;
};

}  // namespace platform_test
