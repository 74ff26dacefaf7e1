// The video upload through the function API end to end: the real
// cloud-storage client made for the call against the emulated cloud
// services, which check every request; the answer goes to the caller.
#include <gtest/gtest.h>

#include "sdk/account/DevListRequests.h"
#include "sdk/api/ApiObjects.h"
#include "sdk/api/KivSDK.h"
#include "support/Recorder.h"
#include "support/Wait.h"
#include "tests/sdk/cloud/cloud_test_util.h"

namespace {

class ApiUpload : public cloud_test::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        SetAccountUserId("uid 7001");
        InstallApiObjects();
    }
    void TearDown() override {
        SetAccountUserId("");
        CloudTest::TearDown();
    }
    support::ResultSink sink;
};

// Texts go in the client's order: title, description, location, text 6,
// user, password, text 9.
TEST_F(ApiUpload, VideoAndCoverReachCloudStorageAndTheSquare) {
    const auto& media = cloud_test::Media();
    ASSERT_EQ(KIV_KSSAPIUpLoadVideo(4242, "bob smith", "pw-Bob.9", "Title", "About it", "Here", "3",
                                    media.clip.c_str(), media.cover.c_str(), "1", 9),
              0);
    support::SGot answer;
    ASSERT_TRUE(
        sink.WaitFor([](const support::SGot& g) { return g.id == 6601 && (g.param1 == 100 || g.param1 < 0); },
                     &answer, 60000));
    EXPECT_EQ(answer.param1, 100) << answer.text;
    EXPECT_EQ(answer.hWnd, 4242);
    EXPECT_EQ(answer.seq, 9);
    ExpectAccepted();
    const std::vector<cloudsrv::Published> pub = srv->PublishedVideos();
    ASSERT_EQ(pub.size(), 1u);
    EXPECT_EQ(pub[0].user, "bob%20smith");
    EXPECT_EQ(pub[0].title, "Title");
}

}  // namespace
