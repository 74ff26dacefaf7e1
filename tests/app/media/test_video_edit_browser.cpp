// The video trimming editor in headless Chromium through the control page
// (video_edit_demo: the album with the editor opened on a 30 s clip made by
// ffmpeg): two six-second spans cut near 6 s and 18 s, Save, and the album
// lists the cut clips. Both files are then checked with ffprobe and ffmpeg
// through argv (their names hold "*").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TreePaths.h"
#include "tests/platform/AppProcess.h"

extern char** environ;

using namespace platform_test;

namespace {

// Exit status and standard output of a tool run through argv.
bool RunTool(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char outPath[] = "/tmp/brindle-edit-out-XXXXXX", errPath[] = "/tmp/brindle-edit-err-XXXXXX";
    const int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    if (out) *out = support::ReadFile(outPath);
    if (err) *err = support::ReadFile(errPath);
    unlink(outPath);
    unlink(errPath);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(VideoEditBrowserTest, TwoSpansCutFromA30SecondClipBecomeTwoCutClipsInTheAlbum) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    support::TempDir tmp;
    const std::string sandbox = tmp.Path() + "/sandbox", record = sandbox + "/Documents/RecordMp4";
    std::filesystem::create_directories(record);
    // As the record screens write them: a 1 s group of pictures, no
    // B-frames (the cutter copies frames in decoding order).
    const std::string name = "2016-03-09 10_00_00.mp4";
    std::string err;
    ASSERT_TRUE(RunTool({"ffmpeg",
                         "-nostdin",
                         "-v",
                         "error",
                         "-y",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=160x90:d=30",
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=d=30",
                         "-c:v",
                         "libx264",
                         "-g",
                         "25",
                         "-bf",
                         "0",
                         "-c:a",
                         "aac",
                         record + "/" + name},
                        nullptr, &err))
        << err;

    AppProcess app(support::BuildPath(VIDEO_EDIT_DEMO), {"--sandbox", sandbox, "--clip", name});
    const std::string url = app.WaitForUrl(180000);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    std::string out;
    // The bound is only a last guard under ctest's own: on a loaded machine
    // the script's steps alone took 100 s and Chromium's start and end more.
    const bool ok = RunTool({"timeout", "400", "/usr/bin/python3", support::SourcePath(BROWSER_SCRIPT), url,
                             tmp.Path() + "/profile"},
                            &out, &err);
    EXPECT_TRUE(ok) << out << err;
    EXPECT_EQ(app.Stop(SIGTERM, 30000), 0);

    std::vector<std::string> cut;
    for (const auto& e : std::filesystem::directory_iterator(record)) {
        const std::string n = e.path().filename().string();
        if (n.find('*') != std::string::npos) cut.push_back(e.path().string());
    }
    std::sort(cut.begin(), cut.end());
    ASSERT_EQ(cut.size(), 2u);
    for (const std::string& path : cut) {
        SCOPED_TRACE(path);
        std::string streams, seconds;
        EXPECT_TRUE(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,codec_type", "-of",
                             "compact=p=0:nk=1", path},
                            &streams));
        EXPECT_EQ(streams, "h264|video\n");
        EXPECT_TRUE(RunTool(
            {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path},
            &seconds));
        EXPECT_NEAR(std::atof(seconds.c_str()), 6, 1.2);
        std::string decodeErr;
        EXPECT_TRUE(RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, nullptr,
                            &decodeErr));
        EXPECT_EQ(decodeErr, "");
    }
}

}  // namespace
