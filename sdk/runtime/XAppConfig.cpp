/*
 * Keeps one process-wide configuration tree, read from config.txt in a folder or, when that cannot
 * be read, built from the deployment's default servers and saved. The instance starts with an
 * empty folder; SetConfigPath then drops that tree and loads the one of the given folder under the
 * object's mutex. Server address queries do not consult the tree: they hand back the caller's
 * defaults.
 */
#include "sdk/runtime/XAppConfig.h"

#include <string>
#include <vector>

#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"

namespace {

struct SServer {
    // Held by reference, so the string it is bound to must outlive every copy of the entry.
    const std::string& host;
    int port;
};

struct SServerEntry {
    const char* key;
    std::vector<SServer> servers;
};

std::vector<SServerEntry> DefaultServers() {
    const SDeploySettings& s = DeploySettings();
    return {
        {"DSS_SERVER", {{s.dssServerHost, s.dssServerPort}, {s.dssTestServerHost, s.dssTestServerPort}}},
        {"PMS_SERVER", {{s.pushServerHost, s.pushServerPort}, {s.pushTestServerHost, s.pushTestServerPort}}},
        {"MI_SERVER", {{s.deviceListServerHost, s.deviceListServerPort}}},
        {"KSS_SERVER", {{s.objectStoreServerHost, s.objectStoreServerPort}}},
        {"CFS_SERVER", {{s.cloudStorageServerHost, s.cloudStorageServerPort}}},
        {"SQUARE", {{s.squareServerHost, s.squareServerPort}}},
        {"ZV417", {{s.webServerHost, s.webServerPort}}},
        {"UPGRADE_SERVER", {{s.upgradeServerHost, s.upgradeServerPort}}},
    };
}

cJSON* MakeServerConfig() {
    cJSON* config = cJSON_CreateObject();
    for (const SServerEntry& e : DefaultServers()) {
        cJSON* entry = cJSON_CreateObject();
        cJSON_AddNumberToObject(entry, "ReadOnly", 0);
        cJSON_AddNumberToObject(entry, "Reboot", 0);
        cJSON* all = cJSON_CreateArray();
        for (const SServer& srv : e.servers) {
            std::string addr = srv.host + ":" + std::to_string(srv.port);
            // The address comparison picks out the first server, so srv must stay a reference.
            // With two servers, ServerIP holds the first and AllServerIP both.
            if (&srv == &e.servers.front()) cJSON_AddStringToObject(entry, "ServerIP", addr.c_str());
            cJSON_AddItemToArray(all, cJSON_CreateString(addr.c_str()));
        }
        cJSON_AddItemToObject(entry, "AllServerIP", all);
        cJSON_AddItemToObject(config, e.key, entry);
    }
    return config;
}

std::mutex g_instanceLock;
CAppConfig* g_instance = nullptr;

}  // namespace

CAppConfig* CAppConfig::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    // The constructor loads the file while g_instanceLock is held, so nothing in Load may call
    // Instance().
    if (!g_instance) g_instance = new CAppConfig("");
    return g_instance;
}

int CAppConfig::SetConfigPath(const char* folder) {
    CAppConfig* config = Instance();
    std::lock_guard<std::mutex> lock(config->m_mutex);
    // Load overwrites m_pRoot without freeing it, so the old tree has to go first.
    config->Unload();
    config->Load(folder);
    return 0;
}

CAppConfig::CAppConfig(const char* folder) {
    Load(folder);
}

CAppConfig::~CAppConfig() {
    Unload();
}

int CAppConfig::GetServerAddr(const char* /*key*/, SZString& host, int& port, const char* defHost,
                              int defPort) {
    host = defHost ? defHost : "";
    port = defPort;
    return 0;
}

void CAppConfig::Load(const char* folder) {
    m_strFolder = folder ? folder : "";
    // Folder and file name are joined as they are, so the folder must end with a slash.
    std::string path = std::string(m_strFolder.c_str()) + "config.txt";
    XLog(XLOG_ERROR, 0, "SDK_LOG", "CAppConfig初始化配置【%s】\n", m_strFolder.c_str());
    std::string text;
    if (ReadWholeFile(path.c_str(), text)) {
        m_pRoot = cJSON_Parse(text.c_str());
        // Points into m_pRoot and is never freed by itself. Text that does not parse leaves the
        // root null, and no defaults are built.
        m_pServerConfig = cJSON_GetObjectItem(m_pRoot, "ServerConfig");
        return;
    }
    m_pRoot = cJSON_CreateObject();
    m_pServerConfig = MakeServerConfig();
    // From here the root owns the server tree.
    cJSON_AddItemToObject(m_pRoot, "ServerConfig", m_pServerConfig);
    Save();
}

void CAppConfig::Unload() {
    cJSON_Delete(m_pRoot);
    m_pRoot = nullptr;
    m_pServerConfig = nullptr;
}

void CAppConfig::Save() {
    // An empty folder marks the initial instance, whose defaults stay in memory only.
    if (m_strFolder.Length() == 0 || !m_pRoot) return;
    SaveJsonFile((std::string(m_strFolder.c_str()) + "config.txt").c_str(), m_pRoot);
}
