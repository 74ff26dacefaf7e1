// CIFrameToImage: span file names appended to the folder as given, and
// whether a span's file can be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sdk/media/IFrameToImage.h"
#include "support/TempDir.h"

namespace {

// Every value gets wday 6 and isdst 1 whatever its date, and kName shows neither of them, only the
// date and time fields.
SDK_SYSTEM_TIME At(int y, int mo, int d, int h, int mi, int s) {
    SDK_SYSTEM_TIME t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.wday = 6;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.isdst = 1;
    return t;
}

const SDK_SYSTEM_TIME kBegin = At(2015, 6, 7, 8, 9, 10);
const SDK_SYSTEM_TIME kEnd = At(2015, 6, 7, 8, 19, 10);
// Begin and end as 14 digits each, zero-padded, joined by an underscore: 14 + 1 + 14 + 6 for the
// extension gives the 35 checked below.
const char kName[] = "20150607080910_20150607081910.imsdb";

}  // namespace

TEST(IFrameToImage, SpanNamesAreAppendedToTheFolderAsGiven) {
    CIFrameToImage withSlash("/data/pics/");
    EXPECT_EQ(withSlash.SetFileName(&kBegin, &kEnd), 0);
    EXPECT_EQ(withSlash.GetCurPath(), std::string("/data/pics/") + kName);
    EXPECT_EQ(strlen(kName), 35u);
    CIFrameToImage noSlash("/data/pics");
    noSlash.SetFileName(&kBegin, &kEnd);
    EXPECT_EQ(noSlash.GetCurPath(), std::string("/data/pics") + kName);
}

TEST(IFrameToImage, ImageExistsOnlyWhenItCanBeRead) {
    support::TempDir dir;
    CIFrameToImage idx(dir.Dir().c_str());
    EXPECT_EQ(idx.IsImageExist(&kBegin, &kEnd), 0);
    ASSERT_TRUE(support::WriteFile(dir.File(kName), "index"));
    EXPECT_EQ(idx.IsImageExist(&kBegin, &kEnd), 1);

    // A second span whose file is there but unreadable.
    const SDK_SYSTEM_TIME b2 = At(2015, 6, 7, 9, 0, 0), e2 = At(2015, 6, 7, 9, 10, 0);
    char name2[128];
    CIFrameToImage::SpanFileName(&b2, &e2, name2, sizeof(name2));
    ASSERT_TRUE(support::WriteFile(dir.File(name2), "index"));
    ASSERT_EQ(chmod(dir.File(name2).c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // The child below runs as another user, so it needs the folder open for passing through and
    // the first file readable by all. Otherwise the readable span would fail as well.
    ASSERT_EQ(chmod(dir.File(kName).c_str(), 0644), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(idx.IsImageExist(&b2, &e2), 0);
        return;
    }
    // Root reads mode-000 files: ask as another user, in a child process.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is no longer root, changing the group id would be
        // refused.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
        const int readable = idx.IsImageExist(&kBegin, &kEnd);
        const int unreadable = idx.IsImageExist(&b2, &e2);
        // Failures tell which answer was wrong: 20 means neither file was readable, 21 only the
        // second, 23 both. _exit also skips the destructors, so the child does not remove the
        // parent's folder.
        _exit(readable == 1 && unreadable == 0 ? 0 : 20 + readable * 2 + unreadable);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
