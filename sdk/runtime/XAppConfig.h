// CAppConfig: where SDK components ask for the address of a service server
// by key ("DSS_SERVER", "MI_SERVER", "UPGRADE_SERVER" ...).
//
// A lookup answers exactly the default the caller passes. Besides, the
// object keeps "config.txt" in the SDK's configuration folder: when the file
// is missing it is written with the table of default servers (from
// SDeploySettings); an existing file is read and never rewritten.
#pragma once

#include <cjson/cJSON.h>

#include <mutex>

#include "sdk/runtime/XMSG.h"

class CAppConfig {
public:
    // The process-wide object; made on first use for the working folder, where
    // it never writes a file.
    static CAppConfig* Instance();
    // Points the process-wide object at |folder| (ending with a path
    // separator, "" for the working folder), reading or creating its
    // "config.txt". The pointer Instance returns stays the same. 0.
    static int SetConfigPath(const char* folder);

    // Sets |host| to a copy of |defHost| ("" for null) and |port| to
    // |defPort|; the key is not looked up. 0.
    int GetServerAddr(const char* key, SZString& host, int& port, const char* defHost, int defPort);

    CAppConfig(const CAppConfig&) = delete;
    CAppConfig& operator=(const CAppConfig&) = delete;

private:
    explicit CAppConfig(const char* folder);
    ~CAppConfig();

    void Load(const char* folder);
    void Unload();
    void Save();

    std::mutex m_mutex;  // guards the members across SetConfigPath
    SZString m_strFolder;
    cJSON* m_pRoot = nullptr;          // owned
    cJSON* m_pServerConfig = nullptr;  // part of m_pRoot
};
