/*
 * Keeps a screen's named configurations in step with a device. Requests go out by name and the
 * answers come back through OnKivSDKResult, which finds the entry by that name, updates it and
 * calls a hook. A read fills the record and then the controls; a write takes the controls into the
 * record, prints it and posts the text only if it differs from the baseline.
 */
#include "app/config/ConfigControllerBase.h"

#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "sdk/api/KivConfig.h"
#include "sdk/api/KivMsgIds.h"

namespace {
constexpr int kSeq = 0;

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    // Stepping past the inserted text keeps it from being searched again, so the loop ends even if
    // it contains the searched text.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}
}  // namespace

CfgParam::CfgParam(std::string n, std::string dev, int64_t ch, JObject* c, bool once, bool)
    : name(std::move(n)), devId(std::move(dev)), channel(ch), cfg(c), isOnce(once) {}

std::shared_ptr<CfgParam> CfgParam::initWithName(const std::string& devId, JObject* cfg, int64_t channel,
                                                 int32_t cfgType) {
    auto p = std::make_shared<CfgParam>();
    p->devId = devId;
    p->cfg = cfg;
    p->channel = channel;
    p->name = cfg ? std::string(cfg->name.c_str()) : std::string();
    p->isGet = (cfgType & 1) != 0;
    p->isSet = (cfgType & 2) != 0;
    return p;
}

int CfgParam::UpdateToUI() {
    if (!autoUJ) return -1;
    // The size is read again on each pass, so bindings added by an update are reached too.
    for (size_t i = 0; i < autoUJ->size(); ++i) (*autoUJ)[i]->UpdateToUI();
    return 0;
}

int CfgParam::UpdateToJson() {
    if (!autoUJ) return -1;
    for (size_t i = 0; i < autoUJ->size(); ++i) (*autoUJ)[i]->UpdateToJson();
    return 0;
}

void ConfigControllerBase::ViewDidLoad() {
    commboxArray.clear();
}

void ConfigControllerBase::AddConfig(std::shared_ptr<CfgParam> p) {
    // The first entry under a name stays; a later one is dropped and not counted.
    if (!p || cfgs.count(p->name)) return;
    if (p->isSet) nSetCfgCount++;
    if (p->isGet) nGetCfgCount++;
    cfgs[p->name] = std::move(p);
}

void ConfigControllerBase::RemoveConfig(const std::string& name) {
    cfgs.erase(name);
}
void ConfigControllerBase::RemoveAllConfig() {
    cfgs.clear();
}

std::shared_ptr<CfgParam> ConfigControllerBase::GetConfigParam(const std::string& name) const {
    auto it = cfgs.find(name);
    return it == cfgs.end() ? nullptr : it->second;
}

int ConfigControllerBase::GetConfig(const std::string& name) {
    auto p = GetConfigParam(name);
    if (!p || !p->isGet) return 0;
    KIV_DevGetConfigJson(MsgHandle(), p->devId.c_str(), p->name.c_str(), 0, static_cast<int>(p->channel),
                         kTimeoutMs, kSeq);
    return 0;
}

int ConfigControllerBase::GetConfig() {
    // Names are copied first so the map may change during the loop; each is looked up again and a
    // removed one is skipped.
    std::vector<std::string> names;
    for (auto& [n, p] : cfgs) names.push_back(n);
    for (auto& n : names) GetConfig(n);
    return 0;
}

int ConfigControllerBase::SetConfig(const std::string& name) {
    auto p = GetConfigParam(name);
    if (!p) return 0;
    // A readable entry is not written before a read has stored its text, so an unfilled record
    // does not replace the device's settings.
    if (p->isGet && !p->cfgTmp) return 0;
    if (!p->isSet || !p->cfg) return 0;
    p->UpdateToJson();
    const std::string text = p->cfg->ToString();
    if (text.empty()) return 0;
    // Only readable entries are compared with the baseline; a write-only one is posted each time.
    if (p->isGet && p->cfgPrint && text == *p->cfgPrint) return 0;
    if (KIV_DevSetConfigJson(MsgHandle(), p->devId.c_str(), p->name.c_str(), text.c_str(),
                             static_cast<int>(text.size()), static_cast<int>(p->channel), kTimeoutMs,
                             kSeq) != 0)
        return 0;
    p->pendingWrites.push_back(text);
    return 1;
}

int ConfigControllerBase::SetConfig() {
    std::vector<std::string> names;
    for (auto& [n, p] : cfgs) names.push_back(n);
    int posted = 0;
    for (auto& n : names) posted += SetConfig(n);
    return posted;
}

void ConfigControllerBase::OnKivSDKResult(SWndMsg* msg) {
    if (msg->id != EMSG_DEV_GET_CONFIG_JSON && msg->id != EMSG_DEV_SET_CONFIG_JSON) return;
    auto p = GetConfigParam(msg->szStr ? msg->szStr : "");
    if (p) {
        p->errorCode = msg->param1;
        p->typeInfo = msg->param3;
    }
    if (msg->id == EMSG_DEV_SET_CONFIG_JSON) {
        // The device answers one write after the other: the oldest text
        // still waiting is the one answered; once accepted it is what the
        // device holds.
        if (p && !p->pendingWrites.empty()) {
            std::string sent = std::move(p->pendingWrites.front());
            p->pendingWrites.pop_front();
            // A refused write leaves the baseline alone, so the same text can be posted again.
            if (p->errorCode >= 1) p->cfgPrint = std::move(sent);
        }
        OnSetConfig(p.get());
        return;
    }
    if (!p || p->errorCode < 0 || !p->cfg) {
        OnGetConfig(p.get());
        return;
    }
    std::string key = p->name;
    // For a record "A" on channel 2 the key is "A.[2]", which becomes "A" throughout the answer.
    // With a negative channel key and name are equal and nothing is replaced.
    if (p->channel >= 0) key += ".[" + std::to_string(p->channel) + "]";
    if (!msg->pObject) return;
    std::string text = GUI::ToNSStr(msg->pObject);
    AppLog(std::string("msg->pObject =") + JsonMaskSecrets(text.c_str()).c_str());
    ReplaceAll(text, key, p->name);
    p->cfgTmp = text;
    const int r = p->cfg->Parse(text.c_str());
    AppLog("Parse result[" + std::to_string(r) + "]");
    // The baseline is the record's own print, not the device's text, so differences in layout
    // alone do not count as a change.
    p->cfgPrint = std::string(p->cfg->ToString());
    OnGetConfig(p.get());
}

void ConfigControllerBase::OnGetConfig(CfgParam* p) {
    if (!p) return;
    // OnInitAutoUI runs on each good read until it has set a binding list.
    if (!p->autoUJ && p->errorCode >= 1) OnInitAutoUI(p);
    p->UpdateToUI();
    if (p->errorCode < 0) canSave = false;
}

void ConfigControllerBase::OnSetConfig(CfgParam* p) {
    if (p) p->UpdateToJson();
}
