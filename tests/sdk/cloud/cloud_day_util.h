// The fixture of the cloud-recording tests (directory, day files, media
// source): the emulated cloud services with one day of recordings of the
// known device, its CSS code in the account cache, and the account web
// service for devices without one.
//
// The day: main-stream segments m1 (01:00), m2 (02:00) and m3 (03:00), a
// main-stream mark segment k1 (02:30) and sub-stream segments s1 (01:30)
// and s2 (02:15), each of three files 20 s apart whose bytes are device
// stream made from ffmpeg H.264 and A-law (distinct per file: the key
// frames carry the file's own time).
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/cloud/NetDirectory.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XTime.h"
#include "support/Recorder.h"
#include "support/TreePaths.h"
#include "support/Wait.h"
#include "tests/peers/websrv/WebSrv.h"
#include "tests/sdk/account/websrv_test_util.h"
#include "tests/sdk/cloud/cloud_test_util.h"

namespace cloud_test {

constexpr int kScreen = 4343;
constexpr char kDayText[] = "2024-03-05";

inline time_t Day() {
    return MakeTime(2024, 3, 5, 0, 0, 0);
}

struct SDaySeg {
    std::string stream, mark, id, begin, end;
    std::vector<std::string> files;  // list entries
    int kind, type;
};

inline const std::vector<SDaySeg>& DaySegments() {
    static const std::vector<SDaySeg> segs = {
        {"ch01mainNormal", "n", "m1", "01-00-00", "01-00-59", {"01-00-00", "01-00-20", "01-00-40"}, 0, 0},
        {"ch01mainNormal", "n", "m2", "02-00-00", "02-00-59", {"02-00-00", "02-00-20", "02-00-40"}, 0, 0},
        {"ch01mainNormal", "n", "m3", "03-00-00", "03-00-59", {"03-00-00", "03-00-20", "03-00-40"}, 0, 0},
        {"ch01mainMark", "m", "k1", "02-30-00", "02-30-59", {"02-30-00", "02-30-20", "02-30-40"}, 0, 1},
        {"ch01subNormal", "n", "s1", "01-30-00", "01-30-59", {"01-30-00", "01-30-20", "01-30-40"}, 1, 0},
        {"ch01subNormal", "n", "s2", "02-15-00", "02-15-59", {"02-15-00", "02-15-20", "02-15-40"}, 1, 0},
    };
    return segs;
}

// Device-stream bytes of one recording file starting at |entry| ("hh-mm-ss")
// of the day: ffmpeg H.264 pictures and A-law sound.
inline std::string FileBytes(const std::string& entry) {
    static const std::vector<devstream::SAccessUnit> video = [] {
        devstream::SVideoShape shape;
        shape.width = 160;
        shape.height = 120;
        shape.frames = 10;
        shape.gop = 5;
        const std::string dir = support::BuildPath(CLOUD_TEST_FIXTURES);
        std::string err;
        MakeFixture(dir, "day.h264",
                    {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "10", "-c:v",
                     "libx264", "-preset", "veryfast", "-bf", "0", "-g", "5", "-f", "h264"},
                    &err);
        return devstream::SplitH264(devstream::ReadFile(dir + "/day.h264"));
    }();
    static const std::vector<std::string> audio = [] {
        const std::string dir = support::BuildPath(CLOUD_TEST_FIXTURES);
        std::string err;
        MakeFixture(dir, "day.alaw",
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "0.4", "-ac", "1",
                     "-f", "alaw"},
                    &err);
        return devstream::SplitFixed(devstream::ReadFile(dir + "/day.alaw"), 320);
    }();
    devstream::SStreamShape shape;
    shape.width = 160;
    shape.height = 120;
    int h = 0, m = 0, s = 0;
    sscanf(entry.c_str(), "%d-%d-%d", &h, &m, &s);
    shape.start = Day() + h * 3600 + m * 60 + s;
    shape.audio = audio;
    shape.audioCodec = 14;
    return devstream::Build(video, shape);
}

class CloudDayTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        web = std::make_unique<websrv::WebSrv>(account_test::SecretsFromSettings());
        ASSERT_TRUE(web->Start());
        XLockObject<ZVAccountAPI::IZVAccount> a = ZVAccountAPI::IZVAccount::Instance();
        a->SetLoginInfo("bob", "pw-Bob.9", "uid-7001", "127.0.0.1", web->Port());
        a->ClearAuthCodes();
        ZVAccountAPI::SDevAuthCodeInfo codes{};
        strcpy(codes.css, kCssCode);
        a->SetAuthCode(kDev, &codes);
    }
    void TearDown() override {
        CNetDirectory::DestroyInstance();
        ZVAccountAPI::IZVAccount::Instance()->ClearAuthCodes();
        web->Stop();
        CloudTest::TearDown();
    }
    // Stores the day's segments (all, or those of |ids|).
    void AddDay(const std::vector<std::string>& ids = {}) {
        for (const SDaySeg& d : DaySegments()) {
            if (!ids.empty() && std::find(ids.begin(), ids.end(), d.id) == ids.end()) continue;
            cloudsrv::Segment seg{d.id, d.begin, d.end, {}};
            for (const std::string& f : d.files) seg.files.emplace_back(f, FileBytes(f));
            srv->AddSegment(kDev, d.stream, d.mark, kDayText, seg);
        }
    }
    static std::string ListKey(const SDaySeg& d) {
        return std::string(kDev) + "_plt_" + d.stream + "_" + d.mark + "_" + kDayText + "_seg=" + d.id +
               ".dat";
    }
    static std::string FileKey(const SDaySeg& d, const std::string& entry) {
        return std::string(kDev) + "_css_" + d.stream + "_" + d.mark + "_" + kDayText + "_seg=" + d.id + "_" +
               entry.substr(0, 2) + "-" + entry.substr(3, 2) + "_sec=" + entry.substr(6, 2) + ".dat";
    }
    static const SDaySeg& Seg(const std::string& id) {
        for (const SDaySeg& d : DaySegments())
            if (d.id == id) return d;
        return DaySegments()[0];
    }
    // A one-day query through the directory (as the function API posts it);
    // the answer's entries.
    std::vector<SCloudTimeSect> QueryDay(int kind, int seq, time_t day = Day(), int channel = 0) {
        sink.Clear();
        PostMsg(CNetDirectory::Instance()->GetHandle(),
                new XMSG(-1, EMSG_CD_Media_Day, channel, kind, static_cast<int>(day), nullptr, kDev, nullptr,
                         seq, kScreen));
        support::SGot got;
        EXPECT_TRUE(sink.WaitId(EMSG_CD_Media_Day, &got, 30000));
        last = got;
        std::vector<SCloudTimeSect> out(static_cast<size_t>(got.param2));
        if (got.param2 > 0 && got.body.size() >= out.size() * sizeof(SCloudTimeSect))
            memcpy(out.data(), got.body.data(), out.size() * sizeof(SCloudTimeSect));
        return out;
    }

    std::unique_ptr<websrv::WebSrv> web;
    support::ResultSink sink;
    support::SGot last;
};

}  // namespace cloud_test
