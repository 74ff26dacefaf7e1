/*
 * Keeps one camera status, mode plus battery, and shows it in two ways: as stored configurations
 * and as reports pushed over the media links. Constructor, accepted snap commands and control
 * lines all change it through SetStatus(), so the store and later pushes follow the same values.
 * Registration requests are noted on their way to the handler installed before, and Push() sends
 * according to the kinds noted. m_mu guards the status and the kinds, and is released before
 * anything is stored in the emulator or sent.
 */
#include "SportsSim.h"

#include <cjson/cJSON.h>

#include <sstream>

namespace devemu {

namespace {
// Pushed reports carry this fixed session in their JSON, unlike request answers, which use the
// session of the link.
constexpr uint32_t kSession = 0x1A2B;
// ReqSim.h lists this id for "OPVersionReq" as well. The handler below does not forward to an
// earlier one, so construction order decides who answers 2016.
constexpr int kSnapCommand = 2016;

std::string StoreMode(const SportsSim::Status& s) {
    return "{\"OpMode\":" + std::to_string(s.opMode) + ",\"OpStatus\":" + std::to_string(s.opStatus) +
           ",\"OpValue\":" + std::to_string(s.opValue) + "}";
}

// The free space is left out here; it appears only in the pushed report that BatteryJson() builds.
std::string StoreBattery(const SportsSim::Status& s) {
    return "{\"percent\":" + std::to_string(s.percent) + ",\"electable\":" + std::to_string(s.electable) +
           "}";
}
}  // namespace

SportsSim::SportsSim(DevEmu& emu, MediaSim& media) : m_emu(emu), m_media(media) {
    // Unlike the two entries below, this overwrites any mode and battery entries already stored,
    // so configurations meant to win must be set after construction.
    SetStatus(Status{});
    // The remote-control function and receiver, unless already stored.
    if (!emu.GetConfig("System.ManageRemote", nullptr))
        emu.SetConfig("System.ManageRemote", "{\"LowpowerEnable\":0,\"RemoteEnable\":1}");
    if (!emu.GetConfig("Consumer.CommDevCfg", nullptr))
        emu.SetConfig("Consumer.CommDevCfg", "{\"CheckQ9Remote\":1,\"KeyAudioTip\":0}");
    // Fetched before SetHandler() replaces it, so that the wrapper can still pass the request on.
    DevEmu::Handler inner = emu.HandlerFor(DEVPTL_TUPDATA_START_REQ);
    auto wrap = [this](DevEmu::Handler in, bool stop) {
        return [this, in, stop](DevEmu& e, Link& l, const Packet& p) {
            // Unparsable text gives a null root. The cJSON lookups, the number test and
            // cJSON_Delete() all accept null, so such a request registers nothing and still gets
            // its answer.
            cJSON* root = cJSON_Parse(p.Text().c_str());
            const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPTUpData");
            const cJSON* type = cJSON_GetObjectItemCaseSensitive(op, "UpLoadDataType");
            int ret = 0;
            // A request with a scripted Ret leaves the registered kinds as they were.
            if (cJSON_IsNumber(type) && !e.ScriptedRet(p.msgId, &ret)) {
                std::lock_guard<std::mutex> g(m_mu);
                if (stop)
                    m_registered.erase(type->valueint);
                else
                    m_registered.insert(type->valueint);
            }
            cJSON_Delete(root);
            if (in)
                in(e, l, p);
            else
                l.SendJson(uint16_t(p.msgId + 1), p.seq,
                           e.AnswerJson("OPTUpData", e.RetFor(p.msgId, 100), l.Session()));
        };
    };
    emu.SetHandler(DEVPTL_TUPDATA_START_REQ, wrap(inner, false));
    emu.SetHandler(DEVPTL_TUPDATA_STOP_REQ, wrap(emu.HandlerFor(DEVPTL_TUPDATA_STOP_REQ), true));
    // "ManualSnapMode": answered 2017 with the scripted Ret (`ret 2016 <ret>`),
    // 100 by default; an accepted start or stop of a lasting function
    // (SnapMode 4 recording, 0 time-lapse, 5 slow motion) becomes the
    // operation mode the camera reports.
    emu.SetHandler(kSnapCommand, [this](DevEmu& e, Link& l, const Packet& p) {
        const int ret = e.RetFor(p.msgId, 100);
        l.SendJson(uint16_t(p.msgId + 1), p.seq, e.AnswerJson("ManualSnapMode", ret, l.Session()));
        // The answer has already gone out here; a Ret other than 100 leaves the reported mode
        // unchanged.
        if (ret != 100) return;
        cJSON* root = cJSON_Parse(p.Text().c_str());
        const cJSON* snap = cJSON_GetObjectItemCaseSensitive(root, "ManualSnapMode");
        const cJSON* mode = cJSON_GetObjectItemCaseSensitive(snap, "SnapMode");
        const cJSON* status = cJSON_GetObjectItemCaseSensitive(snap, "SnapStatus");
        if (cJSON_IsNumber(mode) && cJSON_IsNumber(status)) {
            // SnapMode 5 with SnapStatus 1 gives OpMode 3, OpStatus 1. A stop keeps the mode:
            // SnapMode 4 with SnapStatus 0 gives OpMode 1, OpStatus 0. Other SnapMode values map
            // to 0, which means no change.
            const int opMode = mode->valueint == 4   ? 1
                               : mode->valueint == 0 ? 2
                               : mode->valueint == 5 ? 3
                                                     : 0;
            if (opMode != 0) {
                // Starting from the current status preserves OpValue and the battery fields.
                Status s = GetStatus();
                s.opMode = opMode;
                s.opStatus = status->valueint != 0 ? 1 : 0;
                SetStatus(s);
            }
        }
        cJSON_Delete(root);
    });
    // The earlier extension is captured by value and gets the lines that Control() does not take,
    // which keeps the other simulators' commands working.
    auto prev = emu.ControlExtensionFn();
    emu.SetControlExtension([this, prev](const std::string& line, std::string* answer) {
        if (Control(line, answer)) return true;
        return prev ? prev(line, answer) : false;
    });
}

void SportsSim::SetStatus(const Status& s) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_status = s;
    }
    m_emu.SetConfig("NetWork.OperationMode", StoreMode(s));
    m_emu.SetConfig("Dev.ElectCapacity", StoreBattery(s));
}

SportsSim::Status SportsSim::GetStatus() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_status;
}

std::set<int> SportsSim::Registered() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_registered;
}

std::string SportsSim::ModeJson(const Status& s, uint32_t session) {
    return "{\"Name\":\"NetWork.OperationMode\",\"NetWork.OperationMode\":" + StoreMode(s) +
           ",\"Ret\":100,\"SessionID\":\"" + DevEmu::SessionText(session) + "\"}";
}

std::string SportsSim::BatteryJson(const Status& s, uint32_t session) {
    return "{\"Name\":\"Dev.ElectCapacity\",\"Dev.ElectCapacity\":{\"percent\":" + std::to_string(s.percent) +
           ",\"electable\":" + std::to_string(s.electable) + ",\"freecapacity\":\"" + s.freeCapacity +
           "\"},\"Ret\":100,\"SessionID\":\"" + DevEmu::SessionText(session) + "\"}";
}

// Works on copies taken under one lock, so both reports describe the same status and the lock is
// not held while sending. The result counts reports, 0 to 2, not the links they reach.
int SportsSim::Push() {
    Status s;
    std::set<int> kinds;
    {
        std::lock_guard<std::mutex> g(m_mu);
        s = m_status;
        kinds = m_registered;
    }
    int sent = 0;
    if (kinds.count(4)) {
        // The body ends with a zero byte. It is appended as a one-character string because a "\0"
        // literal would add nothing.
        m_media.SendRaw(DEVPTL_TUPDATA_4, ModeJson(s, kSession) + std::string(1, '\0'));
        sent++;
    }
    if (kinds.count(5)) {
        m_media.SendRaw(DEVPTL_TUPDATA_5, BatteryJson(s, kSession) + std::string(1, '\0'));
        sent++;
    }
    return sent;
}

const char* SportsSim::ControlHelp() {
    return "sports camera commands:\n"
           "  sports mode <OpMode> <OpStatus> <OpValue>   the operation mode read and pushed\n"
           "  sports battery <percent 0-7> <electable> [freecapacity hex]\n"
           "  sports push                   pushes 2022 (mode) and 2024 (battery) to the kinds registered\n";
}

// Returns true for malformed "sports" lines too, with the error in the answer; false is kept for
// other commands, so that the next extension can try them.
bool SportsSim::Control(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, sub;
    in >> cmd;
    if (cmd != "sports") return false;
    in >> sub;
    Status s = GetStatus();
    if (sub == "mode") {
        // Parsing writes into the local copy, so a line with a missing or non-numeric value leaves
        // the camera's status untouched.
        if (!(in >> s.opMode >> s.opStatus >> s.opValue)) {
            *answer = "ERR usage: sports mode <OpMode> <OpStatus> <OpValue>";
            return true;
        }
        SetStatus(s);
        *answer = "OK";
    } else if (sub == "battery") {
        if (!(in >> s.percent >> s.electable) || s.percent < 0 || s.percent > 7) {
            *answer = "ERR usage: sports battery <percent 0-7> <electable> [freecapacity hex]";
            return true;
        }
        std::string free;
        // Without this optional word the previous free space stays. The text is stored as given
        // and goes between quotes in the report.
        if (in >> free) s.freeCapacity = free;
        SetStatus(s);
        *answer = "OK";
    } else if (sub == "push") {
        *answer = "OK " + std::to_string(Push());
    } else {
        *answer = std::string("ERR\n") + ControlHelp();
    }
    return true;
}

}  // namespace devemu
