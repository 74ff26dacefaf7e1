/*
 * Plugs three handlers into a DevEmu that answer its clock, system and storage requests. The
 * handlers run on the device's service thread while the public accessors may be called from
 * another one, so m_mu guards the clock text and the list of storage requests they share. A
 * handler parses the body, lets a Ret scripted on the device override its own verdict, changes
 * state when the result is 100 and queues one answer on the link.
 */
#include "DevCmdSim.h"

#include <cjson/cJSON.h>

namespace devemu {

namespace {

// cJSON lookups accept a null object, so a body that did not parse reads as empty strings here and
// as the default in Int.
std::string Str(const cJSON* obj, const char* key) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(n) ? n->valuestring : "";
}

int Int(const cJSON* obj, const char* key, int def) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsNumber(n) ? n->valueint : def;
}

// "dddd-dd-dd dd:dd:dd".
bool ClockShape(const std::string& t) {
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    // sizeof counts the closing NUL, so the text must be 19 characters long. Digits are not
    // checked for range: "2024-99-99 00:00:00" has the shape.
    if (t.size() != sizeof kShape - 1) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (kShape[i] == 'd' ? !digit : t[i] != kShape[i]) return false;
    }
    return true;
}

}  // namespace

DevCmdSim::DevCmdSim(DevEmu& emu) : m_emu(emu) {
    emu.SetHandler(DEVPTL_TIME_QUERY_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnTimeQuery(e, l, p); });
    emu.SetHandler(DEVPTL_SYS_MANAGER_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnSysManager(e, l, p); });
    emu.SetHandler(DEVPTL_DISK_MANAGER_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnStorage(e, l, p); });
}

DevCmdSim::~DevCmdSim() {
    // With a null handler DevEmu::Dispatch falls back to its generic answer of id + 1. Handlers
    // that were installed before this object are not brought back.
    for (int id : {DEVPTL_TIME_QUERY_REQ, DEVPTL_SYS_MANAGER_REQ, DEVPTL_DISK_MANAGER_REQ})
        m_emu.SetHandler(id, nullptr);
}

void DevCmdSim::SetClock(std::string text) {
    std::lock_guard<std::mutex> g(m_mu);
    m_clock = std::move(text);
}

std::string DevCmdSim::Clock() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_clock;
}

std::vector<DevCmdSim::StorageRequest> DevCmdSim::StorageRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_storage;
}

void DevCmdSim::OnTimeQuery(DevEmu& emu, Link& link, const Packet& req) {
    int ret = 100;
    // ScriptedRet leaves ret alone when nothing is scripted, so it stays 100; a scripted value is
    // sent without the time.
    const bool refused = emu.ScriptedRet(req.msgId, &ret);
    std::string extra;
    if (!refused) {
        cJSON* obj = cJSON_CreateObject();
        cJSON_AddStringToObject(obj, "OPTimeQuery", Clock().c_str());
        char* p = cJSON_PrintUnformatted(obj);
        extra = p;
        cJSON_free(p);
        cJSON_Delete(obj);
    }
    link.SendJson(DEVPTL_TIME_QUERY_RSP, req.seq, emu.AnswerJson("OPTimeQuery", ret, link.Session(), extra));
}

void DevCmdSim::OnSysManager(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const std::string name = Str(root, "Name");
    int ret = 100;
    if (name == "OPTimeSetting") {
        const std::string text = Str(root, "OPTimeSetting");
        ret = emu.RetFor(req.msgId, ClockShape(text) ? 100 : 102);
        if (ret == 100) SetClock(text);
    } else {
        ret = emu.RetFor(req.msgId, 100);
    }
    cJSON_Delete(root);
    link.SendJson(DEVPTL_SYS_MANAGER_RSP, req.seq, emu.AnswerJson(name, ret, link.Session()));
}

void DevCmdSim::OnStorage(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPStorageManager");
    StorageRequest r{Str(op, "Action"), Str(op, "Type"), Int(op, "SerialNo", -1), Int(op, "PartNo", -1)};
    cJSON_Delete(root);
    {
        // Kept before the partition is looked up, so refused requests are listed too; a number
        // missing from the request reads -1.
        std::lock_guard<std::mutex> g(m_mu);
        m_storage.push_back(r);
    }
    int ret = 102;
    std::string stored;
    if (r.action == "Clear" && emu.GetConfig("StorageInfo", &stored)) {
        cJSON* disks = cJSON_Parse(stored.c_str());
        cJSON* parts = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(disks, r.serialNo), "Partition");
        cJSON* part = r.serialNo >= 0 && r.partNo >= 0 ? cJSON_GetArrayItem(parts, r.partNo) : nullptr;
        const cJSON* total = cJSON_GetObjectItemCaseSensitive(part, "TotalSpace");
        // part points into the disks tree, so replacing its member and printing disks stores the
        // whole list again. With TotalSpace "0x100" and RemainSpace "0x20", both read "0x100"
        // afterwards.
        if (cJSON_IsString(total)) {
            ret = emu.RetFor(req.msgId, 100);
            if (ret == 100) {
                cJSON_ReplaceItemInObjectCaseSensitive(part, "RemainSpace",
                                                       cJSON_CreateString(total->valuestring));
                char* p = cJSON_PrintUnformatted(disks);
                emu.SetConfig("StorageInfo", p);
                cJSON_free(p);
            }
        }
        cJSON_Delete(disks);
    }
    if (ret == 102) ret = emu.RetFor(req.msgId, 102);
    link.SendJson(DEVPTL_DISK_MANAGER_RSP, req.seq, emu.AnswerJson("OPStorageManager", ret, link.Session()));
}

}  // namespace devemu
