// CStructDB: the record file of the on-phone device list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/runtime/StructDB.h"
#include "support/TempDir.h"

using support::TempDir;

namespace {

std::string Head(int recSize, int count) {
    std::string out("StructDB_FILE\r\n", 16);  // 15 characters and the NUL
    SStructDBInfo info{};
    info.nReserved0 = 0x11;
    info.nRecordSize = recSize;
    info.nRecordCount = count;
    info.reserved[6] = 0x77;
    out.append(reinterpret_cast<const char*>(&info), sizeof(info));
    return out;
}

SStructDBInfo Template(int recSize) {
    SStructDBInfo t{};
    t.nRecordSize = recSize;
    return t;
}

}  // namespace

TEST(StructDB, LoadsWholeRecordsAndDropsAShortLastOne) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    struct {
        int bytes;
        int records;
    } cases[] = {{600, 2}, {450, 1}, {0, 0}, {299, 0}, {900, 3}};
    for (auto c : cases) {
        // The count in the block is not trusted: the records present are read.
        support::WriteFile(path, Head(300, 2) + std::string(c.bytes, 'r'));
        CStructDB db(path.c_str());
        SStructDBInfo info = Template(300);
        EXPECT_EQ(db.Load(&info), c.records) << c.bytes;
        EXPECT_EQ(db.GetRecordList().size(), static_cast<size_t>(c.records));
        EXPECT_EQ(info.nReserved0, 0x11);  // the file's block
        EXPECT_EQ(info.reserved[6], 0x77);
    }
}

TEST(StructDB, ForeignShortOrMissingFileKeepsTheTemplate) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    const std::string contents[] = {
        "",                          // missing (written below only when not empty)
        Head(300, 1).substr(0, 55),  // 55 bytes: too short
        "StructDB_FILE\n\n" + std::string(1, '\0') + Head(300, 1).substr(16) + std::string(300, 'x'),
        "StructDB_FILE\r\nX" + Head(300, 1).substr(16) + std::string(300, 'x'),  // signature not terminated
    };
    for (const std::string& bytes : contents) {
        unlink(path.c_str());
        if (!bytes.empty()) support::WriteFile(path, bytes);
        CStructDB db(path.c_str());
        SStructDBInfo info = Template(204);
        info.reserved[0] = 5;
        EXPECT_EQ(db.Load(&info), 0);
        EXPECT_EQ(info.nRecordSize, 204);
        EXPECT_EQ(info.reserved[0], 5);
        EXPECT_EQ(db.GetInfo().nRecordSize, 204);
    }
}

TEST(StructDB, SaveWritesSignatureBlockAndRecordsOwnerOnly) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    CStructDB db(path.c_str());
    SStructDBInfo info = Template(8);
    info.reserved[2] = 42;
    db.Load(&info);
    db.AddRecord("abcdefgh", 8);
    XData* second = db.AddRecord("ijklmnop", 8);
    db.AddRecord("qrstuvwx", 8);
    db.RemoveRecord(second);
    ASSERT_EQ(db.Save(), 0);

    const std::string bytes = support::ReadFile(path);
    ASSERT_EQ(bytes.size(), 16u + 40u + 16u);
    EXPECT_EQ(memcmp(bytes.data(), "StructDB_FILE\r\n\0", 16), 0);
    SStructDBInfo written{};
    memcpy(&written, bytes.data() + 16, 40);
    EXPECT_EQ(written.nRecordSize, 8);
    EXPECT_EQ(written.nRecordCount, 2);
    EXPECT_EQ(written.reserved[2], 42);
    EXPECT_EQ(bytes.substr(56), "abcdefghqrstuvwx");
    EXPECT_EQ(support::FileMode(path), 0600);

    // And it reads back.
    CStructDB again(path.c_str());
    SStructDBInfo t = Template(8);
    EXPECT_EQ(again.Load(&t), 2);
    EXPECT_EQ(std::string(again.GetRecordList().back()->m_pBuf, 8), "qrstuvwx");
}

TEST(StructDB, EmptyListRemovesTheFile) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    support::WriteFile(path, Head(4, 2) + "aaaabbbb");
    CStructDB db(path.c_str());
    SStructDBInfo info = Template(4);
    ASSERT_EQ(db.Load(&info), 2);
    EXPECT_EQ(db.Clear(), 0);
    EXPECT_FALSE(support::FileExists(path));
    EXPECT_TRUE(db.GetRecordList().empty());
}

TEST(StructDB, FailedWriteKeepsTheOldFileAndReportsIt) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    CStructDB db(path.c_str());
    SStructDBInfo info = Template(4);
    db.Load(&info);
    db.AddRecord("aaaa", 4);
    ASSERT_EQ(db.Save(), 0);

    // The side file cannot be made: the write fails, the old file stays whole.
    mkdir((path + ".tmp").c_str(), 0700);
    db.AddRecord("bbbb", 4);
    EXPECT_EQ(db.Save(), EE_STRUCTDB_WRITE);
    EXPECT_EQ(db.GetRecordList().size(), 2u);  // the list stays in memory
    const std::string bytes = support::ReadFile(path);
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes.substr(56), "aaaa");

    // A path whose folder is a plain file.
    support::WriteFile(dir.File("plainfile"), "x");
    CStructDB nowhere((dir.File("plainfile") + "/db.txt").c_str());
    SStructDBInfo t = Template(4);
    nowhere.Load(&t);
    nowhere.AddRecord("cccc", 4);
    EXPECT_EQ(nowhere.Save(), EE_STRUCTDB_WRITE);
}

// The record size in a file is believed only when the caller knows it: a
// damaged or tampered header would otherwise have the list allocate, and
// every later save write, records of up to 2 GiB.
TEST(StructDB, ARecordSizeOfNoKnownLayoutSetsTheFileAside) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    const std::string aside = path + ".unreadable";
    struct {
        int32_t fileSize;  // the record size the file's block names
        int records;       // -1: refused
    } cases[] = {{300, 2},  {204, 2}, {0x7fffffff, -1}, {1 << 20, -1},  {301, -1},
                 {236, -1}, {0, -1},  {-1, -1},         {INT32_MIN, -1}};
    for (auto c : cases) {
        unlink(aside.c_str());
        const std::string bytes = Head(c.fileSize, 2) + std::string(600, 'r');
        support::WriteFile(path, bytes);
        CStructDB db(path.c_str());
        SStructDBInfo info = Template(300);
        info.reserved[0] = 5;
        const int n = db.Load(&info, nullptr, {204});
        if (c.records >= 0) {
            EXPECT_EQ(n, c.records) << c.fileSize;
            EXPECT_EQ(info.nRecordSize, c.fileSize);
            EXPECT_FALSE(support::FileExists(aside));
            continue;
        }
        EXPECT_EQ(n, 0) << c.fileSize;
        EXPECT_TRUE(db.GetRecordList().empty());
        EXPECT_EQ(info.nRecordSize, 300) << c.fileSize;  // the template stays in force
        EXPECT_EQ(info.reserved[0], 5);
        EXPECT_EQ(db.GetInfo().nRecordSize, 300);
        EXPECT_FALSE(support::FileExists(path));
        EXPECT_EQ(support::ReadFile(aside), bytes);

        // What is saved next is in the caller's layout.
        db.AddRecord(std::string(300, 'n').data(), 300);
        ASSERT_EQ(db.Save(), 0);
        EXPECT_EQ(support::ReadFile(path).size(), 56u + 300u) << c.fileSize;
    }
}

// A caller that names no size (a reader that only looks) takes any size that
// fits in the file.
TEST(StructDB, WithoutAKnownSizeTheRecordSizeMustFitTheFile) {
    TempDir dir;
    const std::string path = dir.File("db.txt");
    struct {
        int32_t fileSize;
        int records;
    } cases[] = {{8, 2}, {16, 1}, {17, -1}, {0x7fffffff, -1}, {0, -1}};
    for (auto c : cases) {
        support::WriteFile(path, Head(c.fileSize, 2) + "aaaabbbbccccdddd");
        CStructDB db(path.c_str());
        SStructDBInfo info = Template(-1);
        const int n = db.Load(&info);
        EXPECT_EQ(n, c.records < 0 ? 0 : c.records) << c.fileSize;
        EXPECT_EQ(support::FileExists(path + ".unreadable"), c.records < 0) << c.fileSize;
        unlink((path + ".unreadable").c_str());
    }
}
