// The user defaults used from the global queue and the main thread at once
// (the advert refresh writes its version while screens read and write
// theirs): every write lands, and the file written last holds them all.
#include <thread>
#include <vector>

#include "platform/PList.h"
#include "platform/Storage.h"
#include "tests/platform/PlatformFixture.h"

using namespace platform_test;

class DefaultsThreadsTest : public PlatformTest {};

TEST_F(DefaultsThreadsTest, WritesFromSeveralThreadsAllLand) {
    platform::UserDefaults& d = platform::UserDefaults::Standard();
    constexpr int kThreads = 3, kKeys = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&d, t] {
            for (int k = 0; k < kKeys; k++) {
                d.SetInteger("k" + std::to_string(t) + "_" + std::to_string(k), k);
                (void)d.IntegerForKey("k" + std::to_string((t + 1) % kThreads) + "_" + std::to_string(k));
                if (k % 50 == 0) d.Synchronize();
            }
        });
    for (int k = 0; k < kKeys; k++) (void)d.StringForKey("k0_" + std::to_string(k));
    for (auto& t : threads) t.join();
    ASSERT_TRUE(d.Synchronize());
    auto file = platform::ReadPlistFile(d.File());
    ASSERT_TRUE(file);
    for (int t = 0; t < kThreads; t++)
        for (int k = 0; k < kKeys; k++) {
            const std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
            EXPECT_EQ(d.IntegerForKey(key), k) << key;
            const platform::PValue* v = file->Find(key);
            ASSERT_TRUE(v) << key;
            EXPECT_EQ(v->AsInt(), k) << key;
        }
}
