/*
 * Checks the config.txt that CAppConfig creates in a folder and the addresses it gives to callers.
 * Each test gets its own scratch folder, but the CAppConfig instance and the deploy settings are
 * shared by the whole process, so a test points SetConfigPath at its folder before relying on it
 * and puts changed settings back.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XSettings.h"
#include "support/TempDir.h"

namespace {

using support::ReadFile;

class AppConfigTest : public ::testing::Test {
protected:
    support::TempDir tmp_;
    // Must stay below tmp_, since members are initialised in declaration order.
    std::string dir_ = tmp_.Dir();
};

// Runs first in the process: the object made before any folder is set
// writes nothing into the working folder.
TEST_F(AppConfigTest, InstanceBeforeAnyFolderWritesNothing) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A write to a relative path would now land in the scratch folder, where the access check
    // below would find it.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    CAppConfig* config = CAppConfig::Instance();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_NE(config, nullptr);
    EXPECT_EQ(access((dir_ + "config.txt").c_str(), F_OK), -1);
}

TEST_F(AppConfigTest, NewFolderGetsTheDefaultTable) {
    DeploySettings().dssServerHost = "dss.test.invalid";
    EXPECT_EQ(CAppConfig::SetConfigPath(dir_.c_str()), 0);
    // The file is already written, so resetting here keeps the test host from later tests even if
    // an ASSERT below returns early.
    DeploySettings() = SDeploySettings();
    cJSON* root = cJSON_Parse(ReadFile(dir_ + "config.txt").c_str());
    ASSERT_NE(root, nullptr);
    cJSON* servers = cJSON_GetObjectItemCaseSensitive(root, "ServerConfig");
    ASSERT_TRUE(cJSON_IsObject(servers));
    const char* keys[] = {"DSS_SERVER", "PMS_SERVER", "MI_SERVER", "KSS_SERVER",
                          "CFS_SERVER", "SQUARE",     "ZV417",     "UPGRADE_SERVER"};
    int counts[] = {2, 2, 1, 1, 1, 1, 1, 1};
    int i = 0;
    for (cJSON* e = servers->child; e; e = e->next, ++i) {
        // Stops a ninth entry before keys[8] is read; the check after the loop catches a table
        // that is too short.
        ASSERT_LT(i, 8);
        EXPECT_STREQ(e->string, keys[i]);
        const char* order[] = {"ReadOnly", "Reboot", "ServerIP", "AllServerIP"};
        int j = 0;
        for (cJSON* m = e->child; m; m = m->next, ++j) EXPECT_STREQ(m->string, order[j]);
        EXPECT_EQ(j, 4);
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(e, "AllServerIP")), counts[i]);
        EXPECT_STREQ(cJSON_GetObjectItem(e, "ServerIP")->valuestring,
                     cJSON_GetArrayItem(cJSON_GetObjectItem(e, "AllServerIP"), 0)->valuestring);
    }
    EXPECT_EQ(i, 8);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(servers, "DSS_SERVER"), "ServerIP")->valuestring,
                 "dss.test.invalid:8088");
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(servers, "CFS_SERVER"), "ServerIP")->valuestring,
                 (DeploySettings().cloudStorageServerHost + ":6609").c_str());
    cJSON_Delete(root);
}

TEST_F(AppConfigTest, ExistingFileIsNeverRewritten) {
    // The second content does not parse as JSON, and it too must survive byte for byte.
    for (const char* content : {"{\"ServerConfig\":{\"SQUARE\":{\"ServerIP\":\"x:1\"}}}", "not json"}) {
        support::WriteFile(dir_ + "config.txt", content);
        CAppConfig::SetConfigPath(dir_.c_str());
        EXPECT_EQ(ReadFile(dir_ + "config.txt"), content);
    }
}

TEST_F(AppConfigTest, LookupAnswersTheCallersDefault) {
    support::WriteFile(dir_ + "config.txt", "{\"ServerConfig\":{\"SQUARE\":{\"ServerIP\":\"other:1\"}}}");
    CAppConfig::SetConfigPath(dir_.c_str());
    SZString host;
    int port = 0;
    // The file says other:1 for SQUARE, yet the caller's square.example and 80 come back.
    EXPECT_EQ(CAppConfig::Instance()->GetServerAddr("SQUARE", host, port, "square.example", 80), 0);
    EXPECT_STREQ(host.c_str(), "square.example");
    EXPECT_EQ(port, 80);
    // A null default must clear the "square.example" left in host, while the port still becomes
    // 8086.
    CAppConfig::Instance()->GetServerAddr("MI_SERVER", host, port, nullptr, 8086);
    EXPECT_STREQ(host.c_str(), "");
    EXPECT_EQ(port, 8086);
}

}  // namespace
