/*
 * Turns a device emulator into a socket or bulb accessory. The constructor loads a JSON fixture
 * into the emulator's stored configurations and puts its own handlers, control commands and ticker
 * in front of the earlier ones, which still get what is not taken here. A request is first held
 * against the scripted failures, then served from the stored configurations or from the accessory
 * list kept here. Pairing requests are queued and answered later by the ticker, while countdowns
 * move only when they are advanced explicitly. One mutex guards the state kept here, and answers
 * are sent with it released.
 */
#include "AccessorySim.h"
#include "tests/support/TreePaths.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef ACCESSORY_FIXTURES
#error "ACCESSORY_FIXTURES names the folder of the accessory fixtures"
#endif

namespace devemu {

namespace {

// The object that holds the outputs. A client writes it directly, and a countdown that ends
// changes one of its members.
constexpr const char* kState = "OPPowerSocketGet";
constexpr const char* kAddedDev = "Consumer.AddedAlarmDev";
// The answer to this command carries the next number, 2013.
constexpr int kConsumerCmd = 2012;
constexpr const char* kWorkRecord = "PowerSocket.WorkRecord";

// Taken from the steady clock, so a change of the wall clock neither hurries nor delays a queued
// pairing.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The request's "Name", or its lower-case "name" (countdown writes).
std::string NameOf(const Packet& req) {
    // Text that does not parse gives a null root, which the cJSON lookups accept, so the name
    // comes back empty. The name is copied out before the tree that owns it is deleted.
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(root, "Name");
    if (!cJSON_IsString(n)) n = cJSON_GetObjectItemCaseSensitive(root, "name");
    std::string name = cJSON_IsString(n) ? n->valuestring : "";
    cJSON_Delete(root);
    return name;
}

// The output a countdown switches; null for other names.
const char* CountdownOutput(const std::string& name) {
    // The text returned is the member of the state object that Advance sets. The handlers also use
    // a non-null result as the test for a countdown name.
    if (name == "PowerSocket.DelaySwitch") return "Switch";
    if (name == "PowerSocket.DelayLight") return "Light";
    if (name == "PowerSocket.DelayUsbPower") return "UsbPower";
    return nullptr;
}

std::string Print(const cJSON* v) {
    char* p = cJSON_PrintUnformatted(v);
    std::string out = p ? p : "";
    cJSON_free(p);
    return out;
}

// A missing or non-numeric member reads as 0, so a countdown without "Enable" counts as off and
// one without a period as not running.
int IntOf(const cJSON* obj, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsNumber(v) ? v->valueint : 0;
}

// Adding does not replace in cJSON, so the old member goes first; otherwise the object would hold
// the key twice. The member moves to the end of the object.
void SetInt(cJSON* obj, const char* key, int value) {
    cJSON_DeleteItemFromObjectCaseSensitive(obj, key);
    cJSON_AddNumberToObject(obj, key, value);
}

}  // namespace

// An unknown name leaves |kind| untouched.
bool AccessorySim::KindFromName(const std::string& name, Kind* kind) {
    if (name == "socket")
        *kind = Kind::kSocket;
    else if (name == "bulb")
        *kind = Kind::kBulb;
    else
        return false;
    return true;
}

std::string AccessorySim::FixturePath(Kind kind) {
    return support::SourcePath(ACCESSORY_FIXTURES) + (kind == Kind::kSocket ? "/socket.json" : "/bulb.json");
}

// A fixture that cannot be read or parsed sets |ok| to false and stores nothing, but the handlers
// below are installed all the same.
AccessorySim::AccessorySim(DevEmu& emu, Kind kind, bool* ok) : m_emu(emu) {
    std::ifstream in(FixturePath(kind));
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    if (ok) *ok = cJSON_IsObject(root);
    // Each top-level member becomes a configuration of its own: {"A":{...},"B":{...}} stores "A"
    // and "B".
    for (cJSON* item = root ? root->child : nullptr; item; item = item->next) {
        char* p = cJSON_PrintUnformatted(item);
        emu.SetConfig(item->string, p);
        cJSON_free(p);
    }
    cJSON_Delete(root);

    // Fetched before SetHandler replaces it and captured by value, so the new handler can still
    // pass requests on to it.
    auto get = emu.HandlerFor(DEVPTL_CONFIG_GET_REQ);
    emu.SetHandler(DEVPTL_CONFIG_GET_REQ, [this, get](DevEmu& e, Link& l, const Packet& p) {
        const std::string name = NameOf(p);
        // True means the failure has been played out, silence included, so nothing more may be
        // sent for this request.
        if (Failed(l, p, DEVPTL_CONFIG_GET_RSP, name)) return;
        if (name == kAddedDev) {
            // The list is built from the accessories at each read and not taken from a stored
            // configuration, so it follows pairings, renames and deletions.
            l.SendJson(DEVPTL_CONFIG_GET_RSP, p.seq,
                       e.AnswerJson(name, 100, l.Session(), AccessoryListJson()));
            return;
        }
        std::string stored;
        if (CountdownOutput(name) && !e.GetConfig(name, &stored)) {
            // No countdown kept for this output: an answer without the object.
            l.SendJson(DEVPTL_CONFIG_GET_RSP, p.seq, e.AnswerJson(name, 100, l.Session()));
            return;
        }
        if (get) get(e, l, p);
    });
    auto set = emu.HandlerFor(DEVPTL_CONFIG_SET_REQ);
    emu.SetHandler(DEVPTL_CONFIG_SET_REQ, [this, set](DevEmu& e, Link& l, const Packet& p) {
        const std::string name = NameOf(p);
        if (Failed(l, p, DEVPTL_CONFIG_SET_RSP, name)) return;
        if (name == kWorkRecord) {
            const bool taken = WriteWorkRecord(p.Text());
            // A refused record is answered 607 and leaves the stored one as it was.
            l.SendJson(DEVPTL_CONFIG_SET_RSP, p.seq, e.AnswerJson(name, taken ? 100 : 607, l.Session()));
            return;
        }
        // Neither write reports a result, so the answer is 100 whatever the body held.
        if (name == kState || CountdownOutput(name)) {
            if (name == kState)
                WriteState(p.Text());
            else
                WriteCountdown(name, p.Text());
            l.SendJson(DEVPTL_CONFIG_SET_RSP, p.seq, e.AnswerJson(name, 100, l.Session()));
            return;
        }
        if (name == "PowerSocket.Debug" || name == "PowerSocket.Reboot") {
            // Service writes name themselves with a lower-case "name"; the
            // debug mode is kept, a restart only answered.
            if (name == "PowerSocket.Debug") WriteCountdown(name, p.Text());
            l.SendJson(DEVPTL_CONFIG_SET_RSP, p.seq, e.AnswerJson(name, 100, l.Session()));
            return;
        }
        // The clock is only noted here; the request then goes on to the earlier handler, which has
        // to answer it.
        if (name == "System.TimeZone" || name == "System.Time") {
            cJSON* root = cJSON_Parse(p.Text().c_str());
            const cJSON* v = cJSON_GetObjectItemCaseSensitive(root, name.c_str());
            // Held only to the end of this block, so the earlier handler runs without the lock.
            std::lock_guard<std::mutex> g(m_mu);
            if (name == "System.Time" && cJSON_IsNumber(v)) {
                m_clock.timeSet = true;
                // Read from the double because cJSON limits its integer value to the range of int.
                m_clock.time = static_cast<int64_t>(v->valuedouble);
            } else if (name == "System.TimeZone") {
                const cJSON* m = cJSON_GetObjectItemCaseSensitive(v, "FirstUserTimeZone");
                if (cJSON_IsNumber(m)) {
                    m_clock.zoneSet = true;
                    m_clock.firstUserTimeZone = m->valueint;
                }
            }
            cJSON_Delete(root);
        }
        if (set) set(e, l, p);
    });
    auto prev = emu.ControlExtensionFn();
    // The earlier extension sees only lines that Control declines, those whose first word is
    // neither "acc" nor "advance".
    emu.SetControlExtension([this, prev](const std::string& line, std::string* answer) {
        return Control(line, answer) || (prev && prev(line, answer));
    });
    emu.SetHandler(kConsumerCmd, [this](DevEmu&, Link& l, const Packet& p) { OnConsumerCmd(l, p); });
    // Saved before it is replaced: Tick calls it on every run, and the destructor puts it back.
    m_prevTicker = emu.TickerFn();
    emu.SetTicker([this](DevEmu& e) { return Tick(e); });
}

AccessorySim::~AccessorySim() {
    m_emu.SetTicker(m_prevTicker);
}

// Gives {"Consumer.AddedAlarmDev":{"ConsumerAlarmDevList":[{"DevID":"7","DevName":"Door"}]}}, with
// an empty array when nothing is paired. It takes the mutex itself, so a caller must not hold it.
std::string AccessorySim::AccessoryListJson() const {
    std::lock_guard<std::mutex> g(m_mu);
    cJSON* root = cJSON_CreateObject();
    cJSON* obj = cJSON_AddObjectToObject(root, kAddedDev);
    cJSON* list = cJSON_AddArrayToObject(obj, "ConsumerAlarmDevList");
    for (const Accessory& a : m_accessories) {
        cJSON* dev = cJSON_CreateObject();
        cJSON_AddStringToObject(dev, "DevID", a.first.c_str());
        cJSON_AddStringToObject(dev, "DevName", a.second.c_str());
        cJSON_AddItemToArray(list, dev);
    }
    const std::string out = Print(root);
    cJSON_Delete(root);
    return out;
}

// Missing members read as empty text. A scripted failure is looked up by the "Cmd" value, such as
// "DeleteDev", and not by the name of the enclosing object.
void AccessorySim::OnConsumerCmd(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPConsumerProCmd");
    auto text = [&](const char* key) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(op, key);
        return std::string(cJSON_IsString(v) ? v->valuestring : "");
    };
    const std::string cmd = text("Cmd"), arg1 = text("Arg1"), arg2 = text("Arg2");
    cJSON_Delete(root);
    if (Failed(link, req, kConsumerCmd + 1, cmd)) return;
    int ret = 100;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = std::find_if(m_accessories.begin(), m_accessories.end(),
                               [&](const Accessory& a) { return a.first == arg1; });
        if (cmd == "StartAddDev") {
            // Not answered here: the link's id and the sequence number are kept so that Tick can
            // answer once the delay is over. A negative result queues nothing, and the request
            // stays unanswered.
            if (m_pairRet >= 0) m_pending.push_back({link.Id(), req.seq, NowMs() + m_pairDelayMs, m_pairRet});
            // The wait Tick last returned did not take this pairing into account.
            m_emu.Wake();
            return;
        } else if (cmd == "DeleteDev") {
            if (it == m_accessories.end())
                ret = 102;
            else
                m_accessories.erase(it);
        } else if (cmd == "ChangeDevName") {
            if (it == m_accessories.end())
                ret = 102;
            else
                it->second = arg2;
        } else if (cmd != "StopAddDev") {
            ret = 102;
        }
    }
    link.SendJson(kConsumerCmd + 1, req.seq, m_emu.AnswerJson("OPConsumerProCmd", ret, link.Session()));
}

// Returns how many milliseconds may pass before the next run: the earlier ticker's wait, or 1000
// without one, shortened to the nearest pairing still due. With 1000 and pairings due in 250 and
// 400 ms it returns 250.
int AccessorySim::Tick(DevEmu& emu) {
    int wait = m_prevTicker ? m_prevTicker(emu) : 1000;
    // Due pairings are copied out under the lock and answered after it is released.
    std::vector<PendingPair> due;
    {
        std::lock_guard<std::mutex> g(m_mu);
        const int64_t now = NowMs();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->dueMs <= now) {
                due.push_back(*it);
                // Only result 100 pairs something. When the counter stands at 3, the new accessory
                // has the id "3" and the name "Remote 3".
                if (it->ret == 100) {
                    const int n = m_nextAccessory++;
                    m_accessories.push_back({std::to_string(n), "Remote " + std::to_string(n)});
                }
                // erase returns the next element, so this branch must not step the iterator as
                // well.
                it = m_pending.erase(it);
            } else {
                wait = std::min<int>(wait, static_cast<int>(it->dueMs - now));
                ++it;
            }
        }
    }
    for (const PendingPair& p : due)
        if (Link* l = emu.FindLink(p.link))
            l->SendJson(kConsumerCmd + 1, p.seq, emu.AnswerJson("OPConsumerProCmd", p.ret, l->Session()));
    return std::max(wait, 0);
}

// Returns a copy, so the caller can walk it while requests change the list.
std::vector<AccessorySim::Accessory> AccessorySim::Accessories() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_accessories;
}

// Ids are not checked for duplicates; a rename or deletion acts on the first match.
void AccessorySim::AddAccessory(const std::string& id, const std::string& name) {
    std::lock_guard<std::mutex> g(m_mu);
    m_accessories.push_back({id, name});
}

// Applies to pairings requested from now on, since queued ones carry their own result and due
// time. A negative delay counts as 0.
void AccessorySim::SetPairing(int ret, int delayMs) {
    std::lock_guard<std::mutex> g(m_mu);
    m_pairRet = ret;
    m_pairDelayMs = std::max(delayMs, 0);
}

// Plays the failure scripted for |name| and returns true when the caller must stop. The script
// stays in force for later requests until SetFailure changes or removes it.
bool AccessorySim::Failed(Link& link, const Packet& req, int answerId, const std::string& name) {
    Failure f;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_fail.find(name);
        if (it == m_fail.end()) return false;
        f = it->second;
    }
    // A write is recognised by the id of its answer; other requests under this name are then
    // served as usual.
    if (f.writesOnly && answerId != DEVPTL_CONFIG_SET_RSP) return false;
    const int ret = f.ret;
    switch (f.fail) {
        case Fail::kNone:
            return false;
        case Fail::kRet:
            link.SendJson(static_cast<uint16_t>(answerId), req.seq,
                          m_emu.AnswerJson(name, ret, link.Session()));
            break;
        case Fail::kEmpty:
            link.Send(static_cast<uint16_t>(answerId), req.seq, "");
            break;
        case Fail::kGarbage:
            link.SendJson(static_cast<uint16_t>(answerId), req.seq, "not json {");
            break;
        // Sends nothing but still returns true, so the client is left waiting.
        case Fail::kSilent:
            break;
    }
    return true;
}

// Merges the written members into the stored state. With {"Switch":0,"Light":1} stored, writing
// {"Switch":1,"Light":-1} leaves {"Light":1,"Switch":1}.
void AccessorySim::WriteState(const std::string& body) {
    // Held from the read to the store, so that Advance or another state write cannot come in
    // between and be lost.
    std::lock_guard<std::mutex> g(m_mu);
    cJSON* root = cJSON_Parse(body.c_str());
    const cJSON* written = cJSON_GetObjectItemCaseSensitive(root, kState);
    std::string stored;
    m_emu.GetConfig(kState, &stored);
    cJSON* obj = cJSON_Parse(stored.c_str());
    if (!cJSON_IsObject(obj)) {
        cJSON_Delete(obj);
        obj = cJSON_CreateObject();
    }
    for (const cJSON* m = cJSON_IsObject(written) ? written->child : nullptr; m; m = m->next) {
        // A value of -1 means "leave this output as it is".
        if (cJSON_IsNumber(m) && m->valuedouble == -1) continue;
        cJSON_DeleteItemFromObjectCaseSensitive(obj, m->string);
        // Duplicated because the written member still belongs to |root|, which is deleted
        // separately below.
        cJSON_AddItemToObject(obj, m->string, cJSON_Duplicate(m, true));
    }
    m_emu.SetConfig(kState, Print(obj));
    cJSON_Delete(obj);
    cJSON_Delete(root);
}

// Replaces the whole object, where WriteState merges. A body without an object under |name|
// changes nothing.
void AccessorySim::WriteCountdown(const std::string& name, const std::string& body) {
    std::lock_guard<std::mutex> g(m_mu);
    cJSON* root = cJSON_Parse(body.c_str());
    const cJSON* written = cJSON_GetObjectItemCaseSensitive(root, name.c_str());
    if (cJSON_IsObject(written)) m_emu.SetConfig(name, Print(written));
    cJSON_Delete(root);
}

// Takes |seconds| off every enabled countdown. With "PeriodOff" at 10, advancing by 4 leaves 6;
// advancing by 6 more reaches 0, which clears "Enable" and sets the output to 0 in the state
// object.
void AccessorySim::Advance(int64_t seconds) {
    std::lock_guard<std::mutex> g(m_mu);
    for (const char* name :
         {"PowerSocket.DelaySwitch", "PowerSocket.DelayLight", "PowerSocket.DelayUsbPower"}) {
        std::string stored;
        if (!m_emu.GetConfig(name, &stored)) continue;
        cJSON* obj = cJSON_Parse(stored.c_str());
        if (cJSON_IsObject(obj) && IntOf(obj, "Enable") != 0) {
            int ended = -1;  // the value the output takes
            // "PeriodOn" comes last, so when both periods run out in one step the output ends up
            // on: 5 and 8 advanced by 10 give 1.
            for (const char* period : {"PeriodOff", "PeriodOn"}) {
                const int left = IntOf(obj, period);
                // Without this skip, a period that is not running would count as having just
                // ended.
                if (left <= 0) continue;
                // The subtraction is done in 64 bits and stops at 0, so a large step cannot wrap.
                const int64_t now = std::max<int64_t>(0, left - seconds);
                SetInt(obj, period, static_cast<int>(now));
                if (now == 0) ended = std::strcmp(period, "PeriodOn") == 0 ? 1 : 0;
            }
            if (ended >= 0) {
                SetInt(obj, "Enable", 0);
                std::string state;
                m_emu.GetConfig(kState, &state);
                cJSON* s = cJSON_Parse(state.c_str());
                // Without a stored state object there is no output to switch, but the countdown is
                // still turned off.
                if (cJSON_IsObject(s)) {
                    SetInt(s, CountdownOutput(name), ended);
                    m_emu.SetConfig(kState, Print(s));
                }
                cJSON_Delete(s);
            }
            // Stored even when nothing ended, because the remaining time has changed.
            m_emu.SetConfig(name, Print(obj));
        }
        cJSON_Delete(obj);
    }
}

// Adds or replaces one member of a configuration that is already stored. It returns false, with
// nothing changed, when the configuration is absent or not an object, or when |json| does not
// parse.
bool AccessorySim::SetMember(const std::string& config, const std::string& member, const std::string& json) {
    std::string stored;
    if (!m_emu.GetConfig(config, &stored)) return false;
    cJSON* obj = cJSON_Parse(stored.c_str());
    cJSON* value = cJSON_Parse(json.c_str());
    const bool ok = cJSON_IsObject(obj) && value;
    if (ok) {
        cJSON_DeleteItemFromObjectCaseSensitive(obj, member.c_str());
        cJSON_AddItemToObject(obj, member.c_str(), value);
        // The object owns the value now; clearing the pointer keeps the delete below from freeing
        // it twice.
        value = nullptr;
        char* p = cJSON_PrintUnformatted(obj);
        m_emu.SetConfig(config, p);
        cJSON_free(p);
    }
    cJSON_Delete(value);
    cJSON_Delete(obj);
    return ok;
}

// The key may be a configuration name or a consumer command, since both kinds of request are
// looked up in the same map.
void AccessorySim::SetFailure(const std::string& config, Fail fail, int ret, bool writesOnly) {
    std::lock_guard<std::mutex> g(m_mu);
    if (fail == Fail::kNone)
        m_fail.erase(config);
    else
        m_fail[config] = {fail, ret, writesOnly};
}

// Copied under the lock, so the time and the zone belong to the same moment.
AccessorySim::Clock AccessorySim::GetClock() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_clock;
}

const char* AccessorySim::ControlHelp() {
    return "accessory (--accessory socket|bulb):\n"
           "  acc set <config> <member> <json>   set one member of a stored object\n"
           "  acc fail <config> ret <n>|empty|garbage|silent|off   how reads and writes of a name fail\n"
           "  acc clock                 the clock last written: \"<zone minutes> <seconds>\" or \"unset\"\n"
           "  advance <seconds>         move the accessory's clock on (countdowns run down)\n"
           "  acc pair <ret> [<ms>]     pairings answer <ret> after <ms> (a negative ret: never)\n"
           "  acc remote add <id> <name>   pair an accessory\n"
           "  acc remote list           the paired accessories as JSON\n";
}

// Returns true for every line that starts with "acc" or "advance", even when the answer is an
// error; false hands the line to the earlier extension.
bool AccessorySim::Control(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, sub;
    in >> cmd;
    if (cmd == "advance") {
        // With nothing after "advance" this stays -1, and so gets the usage answer just as a
        // negative number does.
        int64_t s = -1;
        in >> s;
        if (s < 0) {
            *answer = "ERR usage: advance <seconds>";
            return true;
        }
        Advance(s);
        *answer = "OK";
        return true;
    }
    if (cmd != "acc") return false;
    in >> sub;
    if (sub == "set") {
        std::string config, member, json;
        in >> config >> member;
        // The rest of the line is the value, so the JSON may contain spaces; cJSON skips the
        // leading one.
        std::getline(in, json);
        *answer = !config.empty() && !member.empty() && SetMember(config, member, json)
                      ? "OK"
                      : "ERR usage: acc set <config> <member> <json> (a stored object)";
        return true;
    }
    if (sub == "fail") {
        std::string config, how;
        in >> config >> how;
        int ret = 0;
        Fail f;
        // The number is read inside the condition, so "ret" without one matches no branch and ends
        // in the usage answer.
        if (how == "ret" && (in >> ret))
            f = Fail::kRet;
        else if (how == "empty")
            f = Fail::kEmpty;
        else if (how == "garbage")
            f = Fail::kGarbage;
        else if (how == "silent")
            f = Fail::kSilent;
        else if (how == "off")
            f = Fail::kNone;
        else {
            *answer = "ERR usage: acc fail <config> ret <n>|empty|garbage|silent|off";
            return true;
        }
        SetFailure(config, f, ret);
        *answer = "OK";
        return true;
    }
    if (sub == "pair") {
        int ret = 0, ms = 0;
        if (!(in >> ret)) {
            *answer = "ERR usage: acc pair <ret> [<ms>]";
            return true;
        }
        in >> ms;
        SetPairing(ret, ms);
        *answer = "OK";
        return true;
    }
    if (sub == "remote") {
        std::string what, id, name;
        in >> what;
        if (what == "add" && (in >> id)) {
            // Skips the blanks after the id and takes the rest, so "acc remote add 7 Front door"
            // stores the name "Front door". A missing name is stored as empty.
            std::getline(in >> std::ws, name);
            AddAccessory(id, name);
            *answer = "OK";
        } else if (what == "list") {
            *answer = "OK " + AccessoryListJson();
        } else {
            *answer = "ERR usage: acc remote add <id> <name> | acc remote list";
        }
        return true;
    }
    if (sub == "clock") {
        // One written value is enough to print both; the other then shows its initial value.
        Clock c = GetClock();
        *answer = c.zoneSet || c.timeSet
                      ? "OK " + std::to_string(c.firstUserTimeZone) + " " + std::to_string(c.time)
                      : "OK unset";
        return true;
    }
    *answer = std::string("ERR\n") + ControlHelp();
    return true;
}

}  // namespace devemu

namespace devemu {

// A work-record write sets the appliance's kind and power (integers) in the
// stored record; the counters stay and "SetDefault" is not kept. A write
// without a numeric "DevicePower" is refused.
bool AccessorySim::WriteWorkRecord(const std::string& body) {
    cJSON* root = cJSON_Parse(body.c_str());
    const cJSON* in = cJSON_GetObjectItemCaseSensitive(root, kWorkRecord);
    const cJSON* power = cJSON_GetObjectItemCaseSensitive(in, "DevicePower");
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(in, "DeviceType");
    // The comparison refuses fractions and numbers beyond int: 12.5 becomes 12 and 3000000000 is
    // capped, so neither equals its integer form.
    bool taken = cJSON_IsNumber(power) && power->valuedouble == static_cast<double>(power->valueint);
    if (taken) {
        std::string json;
        m_emu.GetConfig(kWorkRecord, &json);
        cJSON* stored = cJSON_Parse(json.c_str());
        // With no usable record stored, the write starts a new one that holds only the members set
        // below.
        if (!cJSON_IsObject(stored)) {
            cJSON_Delete(stored);
            stored = cJSON_CreateObject();
        }
        SetInt(stored, "DevicePower", power->valueint);
        // The kind is optional; without a number the stored one stays.
        if (cJSON_IsNumber(type)) SetInt(stored, "DeviceType", type->valueint);
        m_emu.SetConfig(kWorkRecord, Print(stored));
        cJSON_Delete(stored);
    }
    // Deleted last because |power| and |type| point into this tree.
    cJSON_Delete(root);
    return taken;
}

}  // namespace devemu
