// AccessorySim: devemu as a smart socket (kind 1) or bulb socket (kind 3).
//
// Its configuration store is seeded from the kind's fixture (a JSON object
// of configuration name -> stored value): the output state
// "OPPowerSocketGet", "PowerSocket.Authority", the task lists
// "PowerSocket.Auto*" and the countdowns "PowerSocket.Delay*". Reads and
// writes of those names are answered by the device's usual configuration
// handlers ({"Name", name: value, "Ret": 100, "SessionID"}); writes of
// "System.TimeZone" and "System.Time" set the accessory's clock. The
// device protocol carries no channel for these whole-device objects
// (-1 and -2 both go as the plain name), so the store is keyed by name.
//
// Writes of the output state "OPPowerSocketGet" apply each member of the
// written object that is not -1 to the stored one (-1: "leave as is").
// Countdown writes name themselves with a lower-case "name" and are kept
// under that name; their "PeriodOff"/"PeriodOn" count down on the
// accessory's own clock, which moves only by `advance <seconds>`: a period
// that reaches 0 switches its output off ("PeriodOff") or on ("PeriodOn")
// and ends the countdown. A countdown read answers the kept object with
// what remains, or, when none is kept, Ret 100 without an object. Task
// lists are kept under the list's own name by the usual write.
//
// Per name a failure can be scripted: a Ret (negative or any other value
// than 100, answered without the object), an empty reply body, a body that
// is not JSON, or silence.
//
// Paired accessories: a table of (id, name), listed by reads of
// "Consumer.AddedAlarmDev" ({"ConsumerAlarmDevList": [{"DevID", "DevName"}]})
// and changed by "OPConsumerProCmd" 2012 (answered 2013): "StartAddDev"
// answers after the scripted delay with the scripted Ret and, on 100, adds
// an accessory "Remote <n>" with the id "<n>"; "DeleteDev" removes the
// accessory "Arg1" and "ChangeDevName" names it "Arg2" (Ret 100, or 102
// for an id it does not hold); "StopAddDev" answers 100. A failure scripted
// for a "Cmd" (acc fail <Cmd> ...) answers that command in its place.
//
// The socket's work record "PowerSocket.WorkRecord" (energy and on-time
// counters, appliance kind and power): a write sets only the written
// "DevicePower" (an integer, else Ret 607) and "DeviceType" in the stored
// record; the counters stay. The sensor settings "PowerSocket.Image",
// "PowerSocket.BanLed" and "PowerSocket.Sensitive" are stored as written.
//
// The service writes "PowerSocket.Debug" (kept) and "PowerSocket.Reboot"
// (answered only) name themselves with a lower-case "name".
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DevEmu.h"

namespace devemu {

class AccessorySim {
public:
    enum class Kind { kSocket, kBulb };
    enum class Fail { kNone, kRet, kEmpty, kGarbage, kSilent };

    // Installs itself on |emu| (before Start); false in |*ok| when the
    // fixture cannot be read.
    AccessorySim(DevEmu& emu, Kind kind, bool* ok = nullptr);
    // Gives the device back the ticker it had (the other installs stay:
    // stop the device first).
    ~AccessorySim();
    AccessorySim(const AccessorySim&) = delete;
    AccessorySim& operator=(const AccessorySim&) = delete;

    // "socket" or "bulb"; false for anything else.
    static bool KindFromName(const std::string& name, Kind* kind);
    // The fixture file of a kind.
    static std::string FixturePath(Kind kind);

    // Sets one member of a stored object to a JSON value.
    bool SetMember(const std::string& config, const std::string& member, const std::string& json);
    // How requests of |config| fail from now on (|writesOnly|: its reads
    // are answered as usual).
    void SetFailure(const std::string& config, Fail fail, int ret = 0, bool writesOnly = false);

    struct Clock {
        bool zoneSet = false, timeSet = false;
        int firstUserTimeZone = 0;  // minutes, sign as written
        int64_t time = 0;           // seconds as written
    };
    Clock GetClock() const;

    // Moves the accessory's clock on by |seconds|.
    void Advance(int64_t seconds);

    // The paired accessories, in pairing order: (id, name).
    using Accessory = std::pair<std::string, std::string>;
    std::vector<Accessory> Accessories() const;
    void AddAccessory(const std::string& id, const std::string& name);
    // How the next pairings end: the Ret, after |delayMs| (a negative Ret:
    // no answer at all).
    void SetPairing(int ret, int delayMs);

    static const char* ControlHelp();
    // Control lines starting with "acc"; true when taken.
    bool Control(const std::string& line, std::string* answer);

private:
    bool Failed(Link& link, const Packet& req, int answerId, const std::string& name);
    void WriteState(const std::string& body);
    void WriteCountdown(const std::string& name, const std::string& body);
    bool WriteWorkRecord(const std::string& body);
    void OnConsumerCmd(Link& link, const Packet& req);
    int Tick(DevEmu& emu);
    std::string AccessoryListJson() const;
    DevEmu& m_emu;
    mutable std::mutex m_mu;
    std::vector<Accessory> m_accessories;
    int m_nextAccessory = 1;
    int m_pairRet = 100, m_pairDelayMs = 0;
    struct PendingPair {
        int link;
        uint32_t seq;
        int64_t dueMs;
        int ret;
    };
    std::vector<PendingPair> m_pending;
    DevEmu::Ticker m_prevTicker;
    struct Failure {
        Fail fail;
        int ret;
        bool writesOnly;
    };
    std::map<std::string, Failure> m_fail;
    Clock m_clock;
};

}  // namespace devemu
