/*
 * Keeps records in a cJSON tree that Load reads from a file and Save writes back. CJSONDB owns the
 * tree; GetNode and SetNode pass single members through a record's FromJSON and ToJSON, which
 * SDeviceDB and SUpgradeInfo implement. SetNode changes memory alone, so a change lasts only if
 * Save follows. SUpgradeInfo also derives the local name of its firmware file and compares sizes
 * to tell whether it is there.
 */
#include "sdk/runtime/XJSONDB.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

namespace {

// Leaves no separator in the text, so a name part adds no folder level: "a/b" becomes "a_b".
std::string PlainName(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == '/' || c == '\\') c = '_';
    return s;
}

}  // namespace

CJSONDB::CJSONDB(const char* path) {
    if (path && *path) m_strPath = path;
    CJSONDB::Load();
    // Load returns early, with the root still null, when there is no path or no readable file.
    if (!m_pRoot) m_pRoot = cJSON_CreateObject();
}

CJSONDB::~CJSONDB() {
    cJSON_Delete(m_pRoot);
    free(m_pText);
}

int CJSONDB::Load() {
    std::string text;
    if (m_strPath.Length() == 0 || !ReadWholeFile(m_strPath.c_str(), text)) return 0;
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    // The old tree goes even when the new text did not parse, so pointers into it end here.
    cJSON_Delete(m_pRoot);
    m_pRoot = root;
    // This is false for a null root too, so a failed parse and valid JSON of another type, such as
    // an array, both land here.
    if (!cJSON_IsObject(m_pRoot)) {
        // A damaged file is kept aside for a person to look at: the next
        // save would otherwise write the empty database over it.
        cJSON_Delete(m_pRoot);
        m_pRoot = cJSON_CreateObject();
        // An empty file holds nothing worth keeping and stays where it is.
        if (!text.empty()) {
            const std::string aside = std::string(m_strPath.c_str()) + ".unreadable";
            // On POSIX systems rename replaces an earlier ".unreadable" file, so only the latest
            // one is kept.
            const bool moved = rename(m_strPath.c_str(), aside.c_str()) == 0;
            XLog(XLOG_ERROR, 0, "SDK_LOG", "CJSONDB: %s does not read as a database%s\n", m_strPath.c_str(),
                 moved ? ", set aside" : "");
        }
        return 0;
    }
    OnLoaded();
    return 0;
}

int CJSONDB::OnLoaded() {
    return 0;
}

int CJSONDB::GetNode(const char* key, SJSONNode* record) {
    // cJSON ignores letter case in this look-up, here and in SetNode: "ab1" and "AB1" name the
    // same member.
    cJSON* member = key ? cJSON_GetObjectItem(m_pRoot, key) : nullptr;
    if (!member || !record) return -1;
    return record->FromJSON(key, member);
}

int CJSONDB::SetNode(const char* key, SJSONNode* record) {
    if (!key || !record) return -1;
    cJSON* node = record->ToJSON();
    if (!node) return -1;
    // Either call hands the node to the tree, so it is not deleted here; replacing also frees the
    // old member.
    if (cJSON_GetObjectItem(m_pRoot, key))
        cJSON_ReplaceItemInObject(m_pRoot, key, node);
    else
        cJSON_AddItemToObject(m_pRoot, key, node);
    return 0;
}

int CJSONDB::Save() {
    if (!m_pRoot) return 0;
    return SaveJsonFile(m_strPath.c_str(), m_pRoot) ? 0 : -1;
}

const char* CJSONDB::ToText() {
    if (!m_pRoot) return m_pText;
    free(m_pText);
    m_pText = cJSON_Print(m_pRoot);
    return m_pText;
}

int SDeviceDB::FromJSON(const char* key, const cJSON* node) {
    // The key is stored before the null check, so it is remembered even when the answer is -1.
    m_strKey = key ? key : "";
    if (!node) return -1;
    // A missing member takes its default, so a reused record keeps nothing from an earlier fill.
    m_strName = JsonGetStr(node, "name", "");
    m_strBuildTime = JsonGetStr(node, "buildTime", "");
    m_strVersion = JsonGetStr(node, "version", "");
    m_nType = JsonGetInt(node, "type", 0);
    m_nIsAPModel = JsonGetInt(node, "isAPModel", 0);
    m_nChnCount = JsonGetInt(node, "ChnCount", 0);
    return 0;
}

cJSON* SDeviceDB::ToJSON() {
    cJSON* obj = cJSON_CreateObject();
    JsonSetStr(obj, "name", m_strName.c_str());
    JsonSetStr(obj, "buildTime", m_strBuildTime.c_str());
    JsonSetStr(obj, "version", m_strVersion.c_str());
    JsonSetInt(obj, "type", m_nType);
    JsonSetInt(obj, "isAPModel", m_nIsAPModel);
    JsonSetInt(obj, "ChnCount", m_nChnCount);
    return obj;
}

time_t SDeviceDB::GetBuildTime() const {
    SDateTime t{};
    // All six numbers must read: "2020-01-02" without a time gives three, and the result is 0.
    if (sscanf(m_strBuildTime.c_str(), "%04d-%02d-%02d %02d:%02d:%02d", &t.nYear, &t.nMonth, &t.nDay,
               &t.nHour, &t.nMinute, &t.nSecond) < 6)
        return 0;
    return MakeTime(&t);
}

SUpgradeInfo::SUpgradeInfo(const char* key) : m_strKey(key ? key : "") {}

int SUpgradeInfo::FromJSON(const char* key, const cJSON* node) {
    m_strKey = key ? key : "";
    if (!node) return -1;
    m_strFileName = JsonGetStr(node, "FileName", "");
    m_strDevID = JsonGetStr(node, "DevID", "");
    m_strDate = JsonGetStr(node, "Date", "");
    m_nFileSize = JsonGetInt(node, "FileSize", 0);
    m_strFileLevel = JsonGetStr(node, "FileLevel", "");
    m_strChangeLog = JsonGetStr(node, "ChangeLog", "");
    return 0;
}

cJSON* SUpgradeInfo::ToJSON() {
    cJSON* obj = cJSON_CreateObject();
    JsonSetStr(obj, "FileName", m_strFileName.c_str());
    JsonSetStr(obj, "DevID", m_strDevID.c_str());
    JsonSetStr(obj, "Date", m_strDate.c_str());
    JsonSetInt(obj, "FileSize", m_nFileSize);
    JsonSetStr(obj, "FileLevel", m_strFileLevel.c_str());
    JsonSetStr(obj, "ChangeLog", m_strChangeLog.c_str());
    return obj;
}

SZString SUpgradeInfo::GetLocalFileName(const char* folder) const {
    // Folder "/fw/", DevID "A/1", Date "2020-01-02" and FileName "u.bin" give
    // "/fw/A_1_0_2020-01-02_u.bin". The folder goes in unchanged and must bring its own final
    // slash.
    char name[512];
    snprintf(name, sizeof name, "%s%s_%d_%s_%s", folder ? folder : "", PlainName(m_strDevID.c_str()).c_str(),
             0, PlainName(m_strDate.c_str()).c_str(), PlainName(m_strFileName.c_str()).c_str());
    return SZString(name);
}

int SUpgradeInfo::IsDownloaded(const char* folder) const {
    // Without a positive size in the record there is nothing to compare with, so an empty file
    // does not count as downloaded.
    if (m_nFileSize <= 0) return 0;
    return GetFileSize(GetLocalFileName(folder).c_str()) == m_nFileSize ? 1 : 0;
}

time_t SUpgradeInfo::GetDate() const {
    int y, m, d;
    // Text after the third number is ignored, so a Date that also carries a time still gives
    // midnight.
    if (sscanf(m_strDate.c_str(), "%d-%d-%d", &y, &m, &d) < 3) return 0;
    return MakeTime(y, m, d, 0, 0, 0);
}
