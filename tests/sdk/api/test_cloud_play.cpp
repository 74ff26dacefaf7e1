// Cloud playback through the function API end to end: the directory's day
// query and the cloud playback function over the real objects (the cloud
// directory, the cloud media source, the decoder and the cloud player)
// against the emulated cloud services, which serve one day of recordings.
// Without a view the decoder posts its pictures to the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/api/ApiObjects.h"
#include "sdk/api/KivSDK.h"
#include "sdk/cloud/CSSDateFile.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/MediaPlayer.h"
#include "tests/sdk/cloud/cloud_day_util.h"
#include "tests/support/TreePaths.h"

using namespace cloud_test;

namespace {

// The pictures ffmpeg decodes from the day's H.264 (I420, 160x120).
std::vector<std::string> DayPictures() {
    FileBytes("00-00-00");  // makes the day's H.264 fixture
    const std::string dir = support::BuildPath(CLOUD_TEST_FIXTURES);
    std::string err;
    EXPECT_TRUE(
        devstream::ReferenceYuv(dir + "/day.h264", dir + "/day-" + std::to_string(getpid()) + ".yuv", &err))
        << err;
    const std::string all = devstream::ReadFile(dir + "/day-" + std::to_string(getpid()) + ".yuv");
    remove((dir + "/day-" + std::to_string(getpid()) + ".yuv").c_str());
    std::vector<std::string> out;
    const size_t size = 160 * 120 * 3 / 2;
    for (size_t at = 0; at + size <= all.size(); at += size) out.push_back(all.substr(at, size));
    return out;
}

class ApiCloudPlay : public CloudDayTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        InitXBase(4);
        CloudDayTest::SetUp();
        InstallApiObjects();
    }
    void TearDown() override {
        if (hPlayer > 0) KIV_MediaStop(hPlayer, 0);
        srv->ReleaseHeld();
        EXPECT_TRUE(support::WaitUntil([] { return CCSSFileObj::RunningDownloads() == 0; }, 30000));
        CloudDayTest::TearDown();
    }
    int hPlayer = 0;
};

// The day's main-stream recordings played from 02:00: the player starts,
// shows the pictures of the recordings, and its play times all fall in the
// main-stream segments from the begin time on; the end is reported.
TEST_F(ApiCloudPlay, PlaysTheDaysSegmentsFromTheBeginTime) {
    AddDay();
    const std::vector<std::string> reference = DayPictures();
    ASSERT_EQ(reference.size(), 10u);
    ASSERT_EQ(KIV_CloudSearchMediaByDay(kScreen, kDev, 0, 0, static_cast<int>(Day()), 1), 0);
    support::SGot day;
    // Answered by the directory's list workers, which do not carry the sequence number.
    ASSERT_TRUE(sink.WaitId(EMSG_CD_Media_Day, &day, 30000));
    ASSERT_EQ(day.param2, 4) << "m1, m2, k1 and m3";

    const time_t begin = Day() + 2 * 3600;
    hPlayer = KIV_MediaCloudRecordPlay(kScreen, kDev, 0, begin, nullptr, 2);
    ASSERT_GT(hPlayer, 0);
    support::SGot started;
    // The source's open answer becomes the start answer; it carries no sequence number.
    ASSERT_TRUE(sink.WaitId(EMSG_START_PLAY, &started, 30000));
    EXPECT_EQ(started.param1, 0);
    EXPECT_EQ(started.hWnd, kScreen);
    EXPECT_EQ(started.sender, hPlayer);
    EXPECT_EQ(started.param2, static_cast<int>(begin));
    ASSERT_TRUE(sink.WaitId(EMSG_ON_PLAY_END, nullptr, 60000));

    std::vector<support::SGot> pictures, reports;
    for (const support::SGot& g : sink.Got()) {
        if (g.id == EMSG_ON_RAW_PICTURE) pictures.push_back(g);
        if (g.id == EMSG_ON_PLAY_INFO) reports.push_back(g);
    }
    ASSERT_GE(pictures.size(), 10u);
    for (const support::SGot& p : pictures) {
        ASSERT_EQ(p.hWnd, kScreen);
        ASSERT_EQ(p.param1, 160 * 120 * 3 / 2);
        ASSERT_EQ(p.param2, 160);
        ASSERT_EQ(p.param3, 120);
        ASSERT_TRUE(std::find(reference.begin(), reference.end(), p.body) != reference.end())
            << "a picture ffmpeg does not decode from the recordings";
    }
    // Play times: within the main-stream segments m2, k1 and m3 (the day's
    // segments from the begin time on), each segment reached.
    ASSERT_FALSE(reports.empty());
    std::vector<std::string> reached;
    for (const support::SGot& r : reports) {
        const std::string* in = nullptr;
        for (const SDaySeg& s : DaySegments()) {
            if (s.kind != 0) continue;
            int h = 0, m = 0, sec = 0, eh = 0, em = 0, esec = 0;
            sscanf(s.begin.c_str(), "%d-%d-%d", &h, &m, &sec);
            sscanf(s.end.c_str(), "%d-%d-%d", &eh, &em, &esec);
            const time_t from = Day() + h * 3600 + m * 60 + sec, to = Day() + eh * 3600 + em * 60 + esec;
            if (r.param2 >= from && r.param2 <= to) in = &s.id;
        }
        ASSERT_NE(in, nullptr) << "play time " << r.param2 - Day() << " s of the day is in no segment";
        EXPECT_GE(r.param2, begin);
        if (std::find(reached.begin(), reached.end(), *in) == reached.end()) reached.push_back(*in);
    }
    EXPECT_EQ(reached, (std::vector<std::string>{"m2", "k1", "m3"}));
    ExpectAccepted();
}

}  // namespace
