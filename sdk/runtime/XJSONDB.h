// CJSONDB: records kept as members of one JSON object in a text file, keyed
// by text (a device serial number, a firmware key). A record class turns
// itself into a JSON object and back through SJSONNode.
//
// Not locked: owners guard a database with a lock of their own.
#pragma once

#include <cjson/cJSON.h>

#include <ctime>

#include "sdk/runtime/XMSG.h"

class SJSONNode {
public:
    virtual ~SJSONNode() = default;
    // Fills the record from |node| and remembers |key|; 0, or -1 for a null node.
    virtual int FromJSON(const char* key, const cJSON* node) = 0;
    // A new JSON object (owned by the caller) with the record's members.
    virtual cJSON* ToJSON() = 0;
};

class CJSONDB {
public:
    // Keeps the path (when not empty) and loads the file; a missing or
    // unreadable file gives an empty database. The constructor runs this
    // class's Load: a derived class that needs its own OnLoaded calls Load
    // again.
    explicit CJSONDB(const char* path);
    CJSONDB(const CJSONDB&) = delete;
    CJSONDB& operator=(const CJSONDB&) = delete;
    virtual ~CJSONDB();

    // Writes the formatted database as a new file; 0 (also without a root),
    // -1 when the file cannot be written.
    virtual int Save();
    // The formatted database; owned by the database until the next call.
    virtual const char* ToText();
    // Hook after a successful load; 0.
    virtual int OnLoaded();
    // Reads the file; no file leaves the database as it was; text that does
    // not parse as one JSON object gives an empty database, and the file is
    // set aside as "<path>.unreadable" so that no save writes over it. 0.
    virtual int Load();

    // Fills |record| from the member named |key|; -1 when there is none.
    int GetNode(const char* key, SJSONNode* record);
    // Replaces the member named |key| in place or adds it at the end; 0, or
    // -1 when the record gives no JSON. Nothing is written yet.
    int SetNode(const char* key, SJSONNode* record);

protected:
    cJSON* m_pRoot = nullptr;  // owned; never null after construction
    SZString m_strPath;
    char* m_pText = nullptr;  // last printed text (cJSON's malloc)
};

// What a device reported about itself, kept by serial number.
class SDeviceDB : public IReferable, public SJSONNode {
public:
    int FromJSON(const char* key, const cJSON* node) override;
    cJSON* ToJSON() override;
    // The firmware build time as local time; 0 when it does not read as
    // "%04d-%02d-%02d %02d:%02d:%02d".
    time_t GetBuildTime() const;

    SZString m_strName;       // "name"
    SZString m_strKey;        // the record's key
    SZString m_strBuildTime;  // "buildTime"
    SZString m_strVersion;    // "version"
    int m_nType = 0;          // "type"
    int m_nIsAPModel = 0;     // "isAPModel": 1 for a device used in direct hotspot mode
    int m_nChnCount = 0;      // "ChnCount"
};

// One firmware file offered for a device.
class SUpgradeInfo : public SJSONNode {
public:
    explicit SUpgradeInfo(const char* key = nullptr);
    int FromJSON(const char* key, const cJSON* node) override;
    cJSON* ToJSON() override;

    // "<folder><DevID>_0_<Date>_<FileName>" (at most 511 characters). The
    // server's texts are made plain name parts: '/' and '\' become '_'.
    SZString GetLocalFileName(const char* folder) const;
    // 1 when FileSize is above 0 and the local file has exactly that size.
    int IsDownloaded(const char* folder) const;
    // Midnight (local time) of the "%d-%d-%d" Date; 0 when it does not read.
    time_t GetDate() const;

    SZString m_strKey;
    SZString m_strFileName;   // "FileName"
    SZString m_strDevID;      // "DevID"
    SZString m_strDate;       // "Date"
    int m_nFileSize = 0;      // "FileSize"
    SZString m_strFileLevel;  // "FileLevel"
    SZString m_strChangeLog;  // "ChangeLog"
};
