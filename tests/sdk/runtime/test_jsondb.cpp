/*
 * Checks the JSON-file device database by writing a small file, loading it with CJSONDB, reading
 * or changing nodes, and comparing the results. Changes made by SetNode reach disk only through
 * Save, so the save tests open a second CJSONDB on the same path to prove the data was written.
 * The last two tests cover the record types themselves: parsing their date strings and building
 * and checking a local firmware file name.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <string>

#include "sdk/runtime/XJSONDB.h"
#include "support/TempDir.h"

namespace {

class JsonDBTest : public ::testing::Test {
protected:
    void Write(const std::string& path, const std::string& content) { support::WriteFile(path, content); }
    support::TempDir tmp_;
    // Initialised from tmp_, so it must stay declared after it, because members are built in
    // declaration order. The tests append names to it directly, with no separator added.
    std::string dir_ = tmp_.Dir();
    std::string path_ = tmp_.File("DeviceDBEx.txt");
};

TEST_F(JsonDBTest, MissingMembersReadAsDefaults) {
    Write(path_, R"({"SN1": {"NAME": "cam", "type": 7}})");
    CJSONDB db(path_.c_str());
    SDeviceDB dev;
    // Preset so the test can tell a member reset to its default from one merely left alone. A
    // failed lookup is the opposite case and must leave the record untouched.
    dev.m_strVersion = "stale";
    ASSERT_EQ(db.GetNode("SN1", &dev), 0);
    EXPECT_STREQ(dev.m_strKey.c_str(), "SN1");
    EXPECT_STREQ(dev.m_strName.c_str(), "cam");  // member names ignore case
    EXPECT_EQ(dev.m_nType, 7);
    EXPECT_STREQ(dev.m_strVersion.c_str(), "");
    EXPECT_STREQ(dev.m_strBuildTime.c_str(), "");
    EXPECT_EQ(dev.m_nIsAPModel, 0);
    EXPECT_EQ(dev.m_nChnCount, 0);

    SDeviceDB untouched;
    untouched.m_strName = "keep";
    EXPECT_EQ(db.GetNode("SN2", &untouched), -1);
    EXPECT_STREQ(untouched.m_strName.c_str(), "keep");
}

TEST_F(JsonDBTest, SetNodeReplacesInPlaceAndAppendsNew) {
    Write(path_, R"({"A": {"name": "a"}, "B": {"name": "b"}})");
    CJSONDB db(path_.c_str());
    SDeviceDB dev;
    dev.m_strName = "a2";
    dev.m_nChnCount = 4;
    EXPECT_EQ(db.SetNode("A", &dev), 0);
    dev.m_strName = "c";
    EXPECT_EQ(db.SetNode("C", &dev), 0);
    std::string text = db.ToText();
    size_t a = text.find("\"A\""), b = text.find("\"B\""), c = text.find("\"C\"");
    // npos is the largest size_t, so a missing "C" would let b < c pass. A missing "A" or "B"
    // already fails the comparisons below.
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(text.find("a2"), std::string::npos);

    ASSERT_EQ(db.Save(), 0);
    CJSONDB again(path_.c_str());
    SDeviceDB read;
    ASSERT_EQ(again.GetNode("A", &read), 0);
    EXPECT_STREQ(read.m_strName.c_str(), "a2");
    EXPECT_EQ(read.m_nChnCount, 4);
}

TEST_F(JsonDBTest, MissingOrBrokenFileGivesEmptyDatabase) {
    // The cast gives both list elements the type const char*, without which the list type cannot
    // be deduced. The null entry stands for no file at all.
    for (const char* content : {static_cast<const char*>(nullptr), "{ broken"}) {
        unlink(path_.c_str());
        if (content) Write(path_, content);
        CJSONDB db(path_.c_str());
        EXPECT_STREQ(db.ToText(), "{\n}");
        SDeviceDB dev;
        dev.m_strName = "n";
        db.SetNode("SN", &dev);
        ASSERT_EQ(db.Save(), 0);
        CJSONDB again(path_.c_str());
        EXPECT_EQ(again.GetNode("SN", &dev), 0);
    }
    // Loading from a folder that does not exist is tolerated, and the failure shows up only as -1
    // from Save.
    CJSONDB nowhere((dir_ + "no/such/dir/db.txt").c_str());
    EXPECT_EQ(nowhere.Save(), -1);
}

// A file that is not one JSON object (cut short, damaged, another kind) is
// set aside whole, so the save that follows does not write over it.
TEST_F(JsonDBTest, AFileThatDoesNotReadIsSetAsideNotOverwritten) {
    const std::string aside = path_ + ".unreadable";
    for (const char* content :
         {"{\"SN1\": {\"name\": \"ca", "[{\"SN1\": {}}]", "\"SN1\"", "null", "\x01\x02"}) {
        SCOPED_TRACE(content);
        // Clears the copy left by the previous round, so the check below sees only what this load
        // set aside.
        unlink(aside.c_str());
        Write(path_, content);
        CJSONDB db(path_.c_str());
        EXPECT_STREQ(db.ToText(), "{\n}");
        EXPECT_FALSE(support::FileExists(path_));
        EXPECT_EQ(support::ReadFile(aside), content);
        SDeviceDB dev;
        dev.m_strName = "n";
        db.SetNode("SN2", &dev);
        ASSERT_EQ(db.Save(), 0);
        EXPECT_EQ(support::ReadFile(aside), content);
        CJSONDB again(path_.c_str());
        EXPECT_EQ(again.GetNode("SN2", &dev), 0);
    }
}

TEST_F(JsonDBTest, BuildTimeAndDate) {
    SDeviceDB dev;
    dev.m_strBuildTime = "2016-07-05 13:26:16";
    struct tm tmv {};
    time_t t = dev.GetBuildTime();
    // Converting back to local time keeps the expected fields independent of the machine's time
    // zone. tm_year counts from 1900, so 2016 reads as 116.
    localtime_r(&t, &tmv);
    EXPECT_EQ(tmv.tm_year, 116);
    EXPECT_EQ(tmv.tm_hour, 13);
    EXPECT_EQ(tmv.tm_sec, 16);
    dev.m_strBuildTime = "2016-07-05";
    EXPECT_EQ(dev.GetBuildTime(), 0);

    SUpgradeInfo info("k");
    info.m_strDate = "2017-3-9";
    t = info.GetDate();
    localtime_r(&t, &tmv);
    // tm_mon counts from 0, so March is 2. A date without a day yields 0, as does a build time
    // without its clock part.
    EXPECT_EQ(tmv.tm_mon, 2);
    EXPECT_EQ(tmv.tm_mday, 9);
    EXPECT_EQ(tmv.tm_hour, 0);
    EXPECT_EQ(tmv.tm_min, 0);
    info.m_strDate = "2017-3";
    EXPECT_EQ(info.GetDate(), 0);
}

TEST_F(JsonDBTest, UpgradeInfoFileName) {
    Write(path_,
          R"({"fw": {"FileName": "General.bin", "DevID": "IPC_X", "Date": "2017-3-9", "FileSize": 5}})");
    CJSONDB db(path_.c_str());
    SUpgradeInfo info;
    ASSERT_EQ(db.GetNode("fw", &info), 0);
    EXPECT_STREQ(info.GetLocalFileName(dir_.c_str()).c_str(),
                 (dir_ + "IPC_X_0_2017-3-9_General.bin").c_str());
    EXPECT_EQ(info.IsDownloaded(dir_.c_str()), 0);
    // Five bytes, matching FileSize 5. With the size set to 0 the same file no longer counts as
    // downloaded, so existence alone is not enough.
    Write(dir_ + "IPC_X_0_2017-3-9_General.bin", "12345");
    EXPECT_EQ(info.IsDownloaded(dir_.c_str()), 1);
    info.m_nFileSize = 0;
    EXPECT_EQ(info.IsDownloaded(dir_.c_str()), 0);

    // Names from the server never leave the folder.
    info.m_strFileName = "../../etc/x";
    info.m_strDevID = "a\\b";
    // Each slash or backslash becomes an underscore while dots stay, so "../../etc/x" ends up as
    // ".._.._etc_x", a single name inside /d/.
    EXPECT_STREQ(info.GetLocalFileName("/d/").c_str(), "/d/a_b_0_2017-3-9_.._.._etc_x");
}

}  // namespace
