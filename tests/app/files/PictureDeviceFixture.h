// The device-picture tests' fixture: the SDK started as the application
// starts it, the media pipeline's record downloads, the emulated device
// (file store of pictures, 1448 thumbnails, download link) added under
// 127.0.0.1, today's date, and JPEG pictures made by ffmpeg.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "DevEmu.h"
#include "MediaSim.h"
#include "ReqSim.h"
#include "SharedDouble.h"
#include "api_sdk_fixture.h"
#include "app/shell/AppShared.h"
#include "app/shell/common/LoginShowControl.h"
#include "platform/Alerts.h"
#include "sdk/media/NetFileDownload.h"
#include "support/TempDir.h"

namespace picture_test {

using namespace api_test;

constexpr const char* kAddr = "127.0.0.1";

// A local calendar day that turns a second of that day into text. At(3661) gives 01:01:01 after
// the date. Nothing carries over into the next day, so |second| has to stay within 0 to 86399:
// 86400 would print hour 24.
struct Today {
    int year, month, day;
    std::string At(int second) const {
        char b[32];
        snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, second / 3600,
                 second / 60 % 60, second % 60);
        return b;
    }
};

// The record downloads of the media pipeline (the fixture installs doubles).
class RealDownloads : public IApiDownloads {
public:
    // A nonzero device handle picks the constructor by handle, zero the one by serial. The caller
    // gets only the new object's handle, never the pointer; a null |file| creates nothing and
    // gives 0.
    int CreateFileDownload(int hOwner, int hDevice, const char* serial, const D264_AVI_FILE_DATA* file,
                           const char* localPath, int seq) override {
        if (!file) return 0;
        return (hDevice ? new CNetFileDownload(hOwner, hDevice, *file, localPath, seq)
                        : new CNetFileDownload(hOwner, serial, *file, localPath, seq))
            ->GetHandle();
    }
    int CreateTimeDownload(int, const char*, const D264_AVI_FINDINFO*, const char*, int) override {
        return 0;
    }
};

class PictureDeviceTest : public ApiSdkTest {
protected:
    void SetUp() override {
        ApiSdkTest::SetUp();
        LoginShowControl::ResetForTests();
        Start();
        // A fatal failure inside Start() returns only from Start(), so it has to be checked for
        // here.
        if (HasFatalFailure()) return;
        SetApiDownloads(&realDownloads);
        SetAppShared(&shared);
        const time_t t = ::time(nullptr);
        struct tm lt {};
        localtime_r(&t, &lt);
        // tm_year counts from 1900 and tm_mon from 0: 124 and 2 become 2024 and 3. The day is read
        // once, so a test that runs past midnight keeps its pictures on the day it began.
        today = {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
        devemu::Options o;
        o.port = 0;
        emu = std::make_unique<devemu::DevEmu>(o);
        media = std::make_unique<devemu::MediaSim>(*emu);
        files = std::make_unique<devemu::ReqSim>(*emu);
        ASSERT_TRUE(emu->Start());
        ASSERT_EQ(KIV_SysInitAsLocal(dir.File("LocailDeviceInfo.txt").c_str()), 0);
        WndScope w(KIV_RegWnd(&r));
        SDBDeviceInfo d{};
        snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
        snprintf(d.loginName, sizeof d.loginName, "admin");
        // The options ask for port 0, so the port to connect to is known only from the started
        // emulator.
        d.nPort = emu->Port();
        ASSERT_EQ(KIV_SysAdd_Device(w.get(), &d, "", "", 1), 0);
        // The return value 0 is not yet the outcome: that comes to |r| as result 5004, and the
        // record is shared only after it.
        ASSERT_TRUE(RunUntilResult(r, 5004, 1));
        shared.records = {d};
    }
    void TearDown() override {
        while (platform::TopAlert()) platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
        platform::ProgressHud::Shared().Dismiss();
        main.RunUntilIdle();
        ApiSdkTest::TearDown();
        // SetUp can end before the emulator exists, and TearDown still runs then.
        if (emu) emu->Stop();
        // |realDownloads| dies with the fixture, so the SDK must not keep pointing at it.
        SetApiDownloads(downloads);
        SetAppShared(nullptr);
        LoginShowControl::ResetForTests();
    }

    // A picture has no duration, so it begins and ends at the same second.
    void AddPicture(int second, const std::string& marks, uint32_t lengthKb = 1) {
        devemu::ReqSim::File f;
        f.begin = f.end = today.At(second);
        f.marks = marks;
        f.picture = true;
        f.length = lengthKb;
        files->AddFile(f);
    }
    // A JPEG made by ffmpeg.
    std::string Jpeg(const std::string& size = "96x64") {
        const std::string path = dir.File("pic-" + size + ".jpg");
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + " -frames:v 1 '" + path + "'";
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return support::ReadFile(path);
    }

    live_test::SharedDouble shared;
    CTestReceiver r;
    support::TempDir dir;
    Today today{};
    RealDownloads realDownloads;
    // Declared before the two simulators that are built on it, so it is destroyed after them.
    std::unique_ptr<devemu::DevEmu> emu;
    std::unique_ptr<devemu::MediaSim> media;
    std::unique_ptr<devemu::ReqSim> files;
};

}  // namespace picture_test
