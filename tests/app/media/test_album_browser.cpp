// make run's demonstration in headless Chromium with a sandbox filled
// beforehand: the album's days and badges, then Select all, un-choosing one
// tile, Delete and OK leave that one tile (and its file); then two recorded
// videos joined in the synthesis screen with the "lively" music, the file
// checked with ffprobe.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/AppProcess.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

using namespace platform_test;

namespace {

// Drives the album and the video joining from outside and judges them by the files left on disk.
// The shell helpers make small test media, which go into the sandbox folders before the launcher
// starts on the same run folder. The launcher's URL then goes to the browser script, whose exit
// status reports what happened on the page. Only after the launcher has stopped does the test look
// at the folders and probe the joined video.
bool Ffmpeg(const std::string& args) {
    // ffmpeg reads keys from standard input, so it gets an empty one. The string passes through
    // the shell, which is why callers put paths in single quotes.
    const std::string cmd = "ffmpeg -v error -y " + args + " </dev/null";
    return std::system(cmd.c_str()) == 0;
}

// ffprobe's output for |args|.
std::string Probe(const std::string& args) {
    const std::string cmd = "ffprobe -v error " + args + " </dev/null";
    std::string out;
    // If popen fails the result stays empty, which atof below turns into 0, so the duration check
    // fails.
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        pclose(f);
    }
    return out;
}

TEST(AlbumBrowserTest, DaysBadgesSelectAllUntickDeleteLeaveOneTile) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string run = tmp.Path() + "/run", docs = run + "/sandbox/Documents";
    std::filesystem::create_directories(docs + "/CaptureImage");
    std::filesystem::create_directories(docs + "/RecordMp4");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=64x48 -frames:v 1 '" + tmp.File("p.jpg") + "'"));
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -pix_fmt yuv420p '" + tmp.File("c.mp4") + "'"));
    // Encoded once and written under several names, since the names carry the dates.
    const std::string jpeg = support::ReadFile(tmp.File("p.jpg")),
                      clip = support::ReadFile(tmp.File("c.mp4"));
    // Two pictures on one day and one on the day before; the lone 2016-03-07 picture is the one
    // that must survive.
    for (const char* name : {"2016-03-08 09_15_00.jpg", "2016-03-08 14_02_05.jpg", "2016-03-07 10_00_00.jpg"})
        ASSERT_TRUE(support::WriteFile(docs + "/CaptureImage/" + name, jpeg));
    for (const char* name : {"2016-03-09 10_00_00 0*.mp4", "2016-03-09 11_00_00 1hc.mp4"})
        ASSERT_TRUE(support::WriteFile(docs + "/RecordMp4/" + name, clip));

    // Two clips for the synthesis screen, with sound, of one size.
    for (const auto& [name, secs] :
         {std::pair{"2016-03-10 10_00_00.mp4", "3"}, {"2016-03-10 11_00_00.mp4", "4"}})
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc2=size=320x180:rate=25:d=") + secs +
                           " -f lavfi -i sine=d=" + secs +
                           " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac '" + docs +
                           "/RecordMp4/" + name + "'"));

    AppProcess launcher("/usr/bin/python3", {support::SourcePath("tools/run-brindle.py"),
                                             support::BuildRoot(), run, "--ssid", "IPC_cam01"});
    const std::string url = launcher.WaitForUrl(180000);
    // Searching backwards from position 0 makes this a prefix test. An empty URL gives npos and
    // ends the test before the browser starts.
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string cmd = support::PageScriptCommand() + "'" + support::SourcePath(BROWSER_SCRIPT) + "' '" +
                            url + "' '" + tmp.Path() + "/profile'";
    const int rc = std::system(cmd.c_str());
    // system() returns a wait status, not an exit code: a script that exits with 1 prints 256
    // here. EXPECT lets the test go on to stop the launcher and check the files.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "browser script failed: " << rc;
    EXPECT_EQ(launcher.Stop(SIGTERM, 30000), 0);
    EXPECT_TRUE(support::FileExists(docs + "/CaptureImage/2016-03-07 10_00_00.jpg"));
    EXPECT_FALSE(support::FileExists(docs + "/CaptureImage/2016-03-08 09_15_00.jpg"));
    EXPECT_FALSE(support::FileExists(docs + "/CaptureImage/2016-03-08 14_02_05.jpg"));
    // The joined video: the clips' pictures at their size, the 4 s music
    // repeated over its 7 s.
    std::string joined;
    for (const auto& e : std::filesystem::directory_iterator(docs + "/RecordMp4")) {
        const std::string n = e.path().filename().string();
        // One of the clips written beforehand has this ending too, so it is ruled out by its full
        // name.
        if (n.find(" 1hc.mp4") != std::string::npos && n != "2016-03-09 11_00_00 1hc.mp4")
            joined = e.path().string();
    }
    ASSERT_FALSE(joined.empty());
    // This format drops section names and keys. Audio has no width or height, so its line is the
    // codec alone.
    EXPECT_EQ(Probe("-show_entries stream=codec_name,width,height -of compact=p=0:nk=1 '" + joined + "'"),
              "h264|320|180\naac\n");
    const double video = std::atof(
        Probe("-select_streams v:0 -show_entries stream=duration -of default=nw=1:nk=1 '" + joined + "'")
            .c_str());
    EXPECT_NEAR(video, 7, 0.2);
    // Compared with the measured picture length rather than 7: a 7.1 s video needs sound of 6.95
    // to 7.25 s.
    EXPECT_NEAR(std::atof(Probe("-select_streams a:0 -show_entries stream=duration -of default=nw=1:nk=1 '" +
                                joined + "'")
                              .c_str()),
                video, 0.15);
}

}  // namespace
