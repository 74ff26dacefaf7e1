// The base of every screen that reads and writes named JSON configurations
// of a device: one CfgParam per configuration, the read (5128) and write
// (5129) requests, the answers matched by name (a channel configuration's
// answer names its object "<name>.[<channel>]" and is rewritten to the plain
// name before the record parses it), and the hooks. A write goes out only
// when the record prints differently from how it printed after the last good
// read. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "sdk/runtime/JObject.h"

// One configuration of one device; |cfg| belongs to the screen and must
// outlive the entry.
class CfgParam {
public:
    CfgParam() = default;
    // Name, serial, channel, record and "once"; save-local is not kept.
    CfgParam(std::string name, std::string devId, int64_t channel, JObject* cfg, bool once, bool saveLocal);
    // An entry for |devId| named after the record; type bit 0 read, bit 1 write.
    static std::shared_ptr<CfgParam> initWithName(const std::string& devId, JObject* cfg, int64_t channel,
                                                  int32_t cfgType);

    std::string name = "Unknow";
    std::string devId = "InvalidId";
    int64_t channel = -1;
    JObject* cfg = nullptr;
    std::optional<std::string> cfgTmp;  // the last good read's text, after the rewrite
    // How the record printed right after the last good read; a write is
    // sent only when the record prints differently.
    std::optional<std::string> cfgPrint;
    bool isGet = true;
    bool isSet = true;
    bool isOnce = false;
    bool isSaveLocal = false;
    int64_t errorCode = 0;
    int64_t typeInfo = 0;
    std::optional<std::string> errorInfo;
};

class ConfigControllerBase : public BaseViewController, public KivResultHandler {
public:
    static constexpr int kTimeoutMs = 15000;

    std::map<std::string, std::shared_ptr<CfgParam>> cfgs;
    int32_t nGetCfgCount = 0;
    int32_t nSetCfgCount = 0;
    bool canSave = true;

    // Nothing for null or a name already registered.
    void AddConfig(std::shared_ptr<CfgParam> p);
    void RemoveConfig(const std::string& name);
    void RemoveAllConfig();
    std::shared_ptr<CfgParam> GetConfigParam(const std::string& name) const;
    virtual bool CheckParams() { return true; }
    int GetConfig(const std::string& name);
    int GetConfig();
    int SetConfig(const std::string& name);
    int SetConfig();

    // Answers 5128 and 5129; subclasses call this first.
    void OnKivSDKResult(SWndMsg* msg) override;
    // Hooks; |p| is null for an answer whose name is not registered.
    virtual void OnGetConfig(CfgParam* p);
    virtual void OnSetConfig(CfgParam*) {}
    virtual void OnInitAutoUI(CfgParam*) {}
};
