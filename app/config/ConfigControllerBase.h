// The base of every screen that reads and writes named JSON configurations
// of a device: one CfgParam per configuration, the read (5128) and write
// (5129) requests, the answers matched by name (a channel configuration's
// answer names its object "<name>.[<channel>]" and is rewritten to the plain
// name before the record parses it), the hooks, and the control bindings of
// each entry (UJObject.h).
//
// A write goes out only when the record prints differently from its
// baseline: how it printed right after the last good read, or the text of
// the last write the device accepted. Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/UJObject.h"
#include "app/shell/BaseViewController.h"
#include "sdk/api/KivConfig.h"

// One configuration of one device; |cfg| belongs to the screen and must
// outlive the entry.
class CfgParam {
    friend class ConfigControllerBase;

public:
    CfgParam() = default;
    // Name, serial, channel, record and "once"; save-local is not kept.
    CfgParam(std::string name, std::string devId, int64_t channel, JObject* cfg, bool once, bool saveLocal);
    // An entry for |devId| named after the record; type bit 0 read, bit 1 write.
    static std::shared_ptr<CfgParam> initWithName(const std::string& devId, JObject* cfg, int64_t channel,
                                                  int32_t cfgType);

    // Each binding in index order (the list may grow meanwhile); -1 without
    // bindings, else 0.
    int UpdateToUI();
    int UpdateToJson();
    void setAutoUJ(std::shared_ptr<UJList> list) { autoUJ = std::move(list); }
    // Whether a read or a write of every entry (GetConfig(), SetConfig())
    // takes this one.
    void setGet(bool get) { isGet = get; }
    void setSet(bool set) { isSet = set; }

    const std::string& Name() const { return name; }
    const std::string& DevId() const { return devId; }
    int64_t Channel() const { return channel; }
    JObject* Cfg() const { return cfg; }
    // The last good read's whole answer, after the rewrite.
    const std::optional<std::string>& CfgTmp() const { return cfgTmp; }
    // Texts of the writes posted and not answered yet, oldest first.
    const std::deque<std::string>& PendingWrites() const { return pendingWrites; }
    bool IsGet() const { return isGet; }
    bool IsSet() const { return isSet; }
    bool IsOnce() const { return isOnce; }
    // The last answer's result (above 0 good) and its text.
    int64_t ErrorCode() const { return errorCode; }
    const std::optional<std::string>& ErrorInfo() const { return errorInfo; }
    int64_t TypeInfo() const { return typeInfo; }
    // Null until a screen binds controls.
    const std::shared_ptr<UJList>& AutoUJ() const { return autoUJ; }

private:
    std::string name = "Unknow";
    std::string devId = "InvalidId";
    int64_t channel = -1;
    JObject* cfg = nullptr;
    std::optional<std::string> cfgTmp;  // the last good read's whole answer, after the rewrite
    // What a write is compared with: the record's print right after the last
    // good read, replaced by the text of a write the device accepted.
    std::optional<std::string> cfgPrint;
    // Texts of the writes posted and not answered yet, oldest first.
    std::deque<std::string> pendingWrites;
    bool isGet = true;
    bool isSet = true;
    bool isOnce = false;
    int64_t errorCode = 0;
    int64_t typeInfo = 0;
    std::optional<std::string> errorInfo;
    std::shared_ptr<UJList> autoUJ;  // null until a screen binds controls
};

class ConfigControllerBase : public BaseViewController, public KivResultHandler {
public:
    static constexpr int kTimeoutMs = 15000;

    // Makes commboxArray; the base screen's observers are not registered.
    void ViewDidLoad() override;

    // Nothing for null or a name already registered; the counters only grow.
    void AddConfig(std::shared_ptr<CfgParam> p);
    void RemoveConfig(const std::string& name);
    void RemoveAllConfig();
    std::shared_ptr<CfgParam> GetConfigParam(const std::string& name) const;
    virtual bool CheckParams() { return true; }
    int GetConfig(const std::string& name);
    int GetConfig();
    // 1 when a write was posted, else 0.
    int SetConfig(const std::string& name);
    // The number of writes posted.
    int SetConfig();

    // Answers 5128 and 5129; subclasses call this first.
    void OnKivSDKResult(SWndMsg* msg) override;
    // Hooks; |p| is null for an answer whose name is not registered. The
    // base OnGetConfig builds the bindings once (OnInitAutoUI) and fills the
    // controls; the base OnSetConfig takes the controls into the record.
    virtual void OnGetConfig(CfgParam* p);
    virtual void OnSetConfig(CfgParam* p);
    virtual void OnInitAutoUI(CfgParam*) {}

    // The registered entries by name.
    const std::map<std::string, std::shared_ptr<CfgParam>>& Configs() const { return cfgs; }
    // False for good once a read failed.
    bool CanSave() const { return canSave; }
    // Entries ever registered for reading and for writing.
    int32_t ReadsRegistered() const { return nGetCfgCount; }
    int32_t WritesRegistered() const { return nSetCfgCount; }

protected:
    std::map<std::string, std::shared_ptr<CfgParam>> cfgs;
    // The screen's drop-down boxes, so that it can close every open list.
    std::vector<std::shared_ptr<UICommbox>> commboxArray;
    int32_t nGetCfgCount = 0;
    int32_t nSetCfgCount = 0;
    bool canSave = true;  // NO for good after a failed read
};
