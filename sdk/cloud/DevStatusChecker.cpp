/*
 * Keeps the last known status of each device's services and answers status requests from it,
 * asking servers on background threads when a status is missing or old. QueryStatus registers the
 * requests and starts one thread per service and server; the threads report through SetStatus or
 * SetStatusFromQuery, which store the value and collect the requests it completes. Finish then
 * posts one message per completed request with the device's online mask. The device table is
 * shared and reached through the lock object from Instance, while network calls, LAN look-ups and
 * posting are done outside that lock.
 */
#include "sdk/cloud/DevStatusChecker.h"

#include <atomic>
#include <cstring>

#include "sdk/account/ZVAccountAPI.h"
#include "sdk/device/DataCenter.h"
#include "sdk/device/DevAddr.h"
#include "sdk/net/nat/jx_nat.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XThread.h"

using ZVCloudAPI::IZVCloud;
using ZVCloudAPI::SDevStatus;

namespace {

const char kTag[] = "SDK_LOG";

// Record class of each service, in set order.
constexpr EDevStatusKind kRecordKinds[DEV_SERVICE_COUNT] = {
    DEV_STATUS_P2P,    // P2P
    DEV_STATUS_PLAIN,  // TPS_V0
    DEV_STATUS_P2P,    // TPS
    DEV_STATUS_DSS,    // DSS
    DEV_STATUS_INFO,   // CSS
    DEV_STATUS_PLAIN,  // P2P_V0
    DEV_STATUS_PLAIN,  // IP
};

// Peer-to-peer online queries: devices per call, the library's own
// time-out, the pause between failed calls and the time given to a batch.
constexpr int kNatBatch = JX_NAT_MAX_UUIDS;
constexpr int kNatQueryTimeoutSec = 5;
constexpr int kNatRetryMs = 100;
constexpr int kNatBatchMs = 12000;

// The service host text of kinds asked by other means than a status server.
const char kP2PV0Host[] = "P2P_V0";

// Raised before a thread is created and lowered as its last step, so zero means that no query
// thread still holds a group.
std::atomic<int> g_activeQueries{0};

// A return of 0 from the data center means found. Without a data center the device counts as not
// on the LAN.
bool RegistryLanLookup(const char* serial) {
    CDataCenter* center = CDataCenter::Instance();
    SSearchDevInfo found{};
    return center != nullptr && center->GetSearchDevInfo(serial, &found) == 0;
}

// Atomic because SetLanLookup may replace it while Finish calls it on another thread.
std::atomic<CDevStatusChecker::LanLookup> g_lanLookup{&RegistryLanLookup};

int64_t NowSec() {
    return static_cast<int64_t>(XClock::NowMs() / 1000);
}

// The class of the record follows from the table above. The static casts to the P2P and DSS record
// types elsewhere in this file depend on that table, so the two must change together.
SDevStatus* NewRecord(int kind) {
    return static_cast<SDevStatus*>(ZVCloudAPI::NewDevStatusRecord(kRecordKinds[kind]));
}

// Where a service is asked: its server (host, port) and whether auth codes
// go with the devices. False for services that are not asked.
bool ServerOf(int kind, SZString* host, int* port, int* auth) {
    const SDeploySettings& s = DeploySettings();
    switch (kind) {
        case DEV_SERVICE_P2P:
            *host = s.statusP2PServerHost.c_str(), *port = s.statusP2PServerPort, *auth = 0;
            return true;
        case DEV_SERVICE_TPS:
            *host = s.statusTpsServerHost.c_str(), *port = s.statusTpsServerPort, *auth = 1;
            return true;
        case DEV_SERVICE_DSS:
            *host = s.statusDssServerHost.c_str(), *port = s.statusDssServerPort, *auth = 1;
            return true;
        case DEV_SERVICE_P2P_V0:
            *host = kP2PV0Host, *port = 0, *auth = 0;
            return true;
        // The outputs are left untouched here, so callers must check the return value before using
        // them.
        default:
            return false;
    }
}

// The service word of the account service for kinds 2 and 3.
const char* ServiceWord(int kind) {
    return kind == DEV_SERVICE_DSS ? "dss" : "tps";
}

}  // namespace

// ---------------------------------------------------------------- records

SStatusDevInfo::SStatusDevInfo(const char* id) : serial(id) {
    // The set is made by the factory the cloud services install; whatever it
    // could not make (no factory, a foreign record) is made here.
    for (int i = 0; i < DEV_SERVICE_COUNT; ++i) {
        // This check guarantees that every place holds an SDevStatus, which is what makes the
        // unchecked cast in Record valid.
        if (dynamic_cast<SDevStatus*>(status.m_pStatus[i].get())) continue;
        status.m_pStatus[i].SetIReferable(NewRecord(i));
    }
}

SDevStatus* SStatusDevInfo::Record(int kind) const {
    return static_cast<SDevStatus*>(status.m_pStatus[kind].get());
}

// ---------------------------------------------------------------- singleton

XLockObject<CDevStatusChecker> CDevStatusChecker::Instance() {
    // Made once, also when several threads ask first at the same time; the
    // program keeps one reference to it from then on.
    static CDevStatusChecker* s_instance = [] {
        // The function-local static gives the one-time creation; the added reference keeps the
        // object alive when the lock objects handed out are released.
        CDevStatusChecker* p = new CDevStatusChecker();
        p->AddRef();
        return p;
    }();
    return XLockObject<CDevStatusChecker>(s_instance);
}

CDevStatusChecker::~CDevStatusChecker() {
    for (auto& kv : m_devs) delete kv.second;
}

// The result points into the table and ClearAll deletes it, so it may be used only while the
// checker is held.
SStatusDevInfo* CDevStatusChecker::Find(const char* serial) {
    if (serial == nullptr) return nullptr;
    auto it = m_devs.find(serial);
    return it == m_devs.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- requests

int CDevStatusChecker::SplitDevList(const char* list, std::vector<SStatusDevEntry>* out) {
    out->clear();
    if (list == nullptr) return 0;
    // The whole text: 256 entries of serial numbers need more than 4 KB.
    const std::string text = list;
    const size_t len = text.size();
    auto add = [&](size_t from, size_t to) {
        SStatusDevEntry e{};
        // Longer texts are cut to fit. The entry starts out zeroed, so the copied text is always
        // terminated.
        const size_t n = to - from < sizeof e.szId - 1 ? to - from : sizeof e.szId - 1;
        memcpy(e.szId, text.data() + from, n);
        e.nMask = IsDevSerialNumber(e.szId) ? kMaskSerial : kMaskAddress;
        out->push_back(e);
    };
    size_t start = 0;
    size_t search = 0;
    while (start < len) {
        // The entry count is capped at kMaxEntries: once one place is left, it takes the remaining
        // text, other separators included. The length test keeps a remainder that is just ";" from
        // becoming an empty entry.
        if (static_cast<int>(out->size()) == kMaxEntries - 1) {
            // The last entry keeps the rest; a separator at the very end
            // still ends the list.
            add(start, text[len - 1] == ';' && len - 1 > start ? len - 1 : len);
            break;
        }
        const size_t at = search < len ? text.find(';', search) : std::string::npos;
        if (at == std::string::npos) {
            add(start, len);
            break;
        }
        add(start, at);
        start = at + 1;
        // The search starts one character after the new entry's start, so an entry after the first
        // has at least one character. "A;B" gives A and B, and "A;" gives only A, because the
        // start then equals the length.
        search = at + 2;
    }
    return static_cast<int>(out->size());
}

int CDevStatusChecker::QueryStatus(const char* list, int hNotify, int hReply, int timeoutSec, int seq) {
    std::vector<SStatusDevEntry> entries;
    SplitDevList(list, &entries);
    std::vector<SDone> done;
    {
        XLockObject<CDevStatusChecker> checker = Instance();
        // Only the registration runs under the lock. Requests that can be answered from stored
        // values land in done and are posted by Finish after the lock is released, since Finish
        // takes it again itself.
        checker->AddRequests(entries, hNotify, hReply, timeoutSec, seq, &done);
    }
    Finish(done);
    return 0;
}

void CDevStatusChecker::AddRequests(const std::vector<SStatusDevEntry>& entries, int hNotify, int hReply,
                                    int timeoutSec, int seq, std::vector<SDone>* done) {
    const int64_t now = NowSec();
    std::vector<SStatusDevInfo*> devs;
    // All requests are registered before any status is looked at, so that answers found in the
    // second pass reach every request of this list. devs runs parallel to entries.
    for (const SStatusDevEntry& e : entries) {
        SStatusDevInfo* dev = Find(e.szId);
        if (dev == nullptr) {
            dev = new SStatusDevInfo(e.szId);
            m_devs[e.szId] = dev;
        }
        SStatusRequest r;
        r.hNotify = hNotify;
        r.hReply = hReply;
        r.nSeq = seq;
        r.nAwaited = e.nMask;
        r.nTime = NowSec();
        r.nTimeout = timeoutSec;
        dev->requests.push_back(r);
        devs.push_back(dev);
    }

    std::vector<SStatusQueryGroup*> groups;
    for (size_t i = 0; i < entries.size(); ++i) {
        SStatusDevInfo* dev = devs[i];
        if (entries[i].nMask == kMaskAddress) {
            // An address has no status server to ask, so its IP service is stored as online at
            // once. No registration is wanted here, hence the null last argument.
            StoreStatus(dev, DEV_SERVICE_IP, ZVCloudAPI::DEV_STATUS_ONLINE, nullptr, false, done, nullptr);
            continue;
        }
        for (int k = 0; k < DEV_SERVICE_IP; ++k) {
            if (!(entries[i].nMask & (1 << k))) continue;
            // A zero time means never asked. Within the interval, its last second included, the
            // stored status answers and no query is sent.
            if (dev->lastQuery[k] != 0 && now - dev->lastQuery[k] <= kQueryIntervalSec) {
                Notify(dev, k, dev->Record(k)->Status, done);
                continue;
            }
            SZString host;
            int port = 0, auth = 0;
            if (!ServerOf(k, &host, &port, &auth)) continue;
            // Stamped when the query is queued and not when it is answered, so later requests do
            // not start a second one while the first is running.
            dev->lastQuery[k] = now;
            // Devices that share service, host and port travel in one query. Three serials that
            // each need P2P and TPS give two groups of three elements, and so two threads rather
            // than six.
            SStatusQueryGroup* group = nullptr;
            for (SStatusQueryGroup* g : groups)
                if (g->kind == k && g->port == port && strcmp(g->host.c_str(), host.c_str()) == 0) group = g;
            if (group == nullptr) {
                group = new SStatusQueryGroup();
                group->kind = k;
                group->host = host;
                group->port = port;
                group->auth = auth;
                groups.push_back(group);
            }
            // The element gets a record of its own, which the query thread can fill without the
            // lock; the shared record changes only in StoreStatus.
            group->elements.push_back({dev->serial, CAutoRelease<SDevStatus>(NewRecord(k))});
        }
    }
    // Groups start only once they are complete, because the thread owns its group from then on and
    // deletes it.
    for (SStatusQueryGroup* g : groups)
        StartGroup(g, g->kind == DEV_SERVICE_P2P_V0 ? &CDevStatusChecker::P2PV0Thread
                                                    : &CDevStatusChecker::StatusQueryThread);
}

// ---------------------------------------------------------------- answers

void CDevStatusChecker::SetStatus(const char* serial, int kind, int value) {
    StoreAndFinish(serial, kind, value, nullptr, false);
}

void CDevStatusChecker::SetStatusFromQuery(const char* serial, int kind, const SDevStatus* fresh) {
    // Without a fresh record the stored status is reported again, so that waiting requests still
    // get their answer for this service.
    StoreAndFinish(serial, kind, 0, fresh, fresh == nullptr);
}

void CDevStatusChecker::StoreAndFinish(const char* serial, int kind, int value, const SDevStatus* fresh,
                                       bool keepCurrent) {
    // The kind is used as an array index and a shift count further on, so it is checked before
    // anything else.
    if (serial == nullptr || kind < 0 || kind >= DEV_SERVICE_COUNT) return;
    std::vector<SDone> done;
    SP2PRegistration reg;
    {
        XLockObject<CDevStatusChecker> checker = Instance();
        SStatusDevInfo* dev = checker->Find(serial);
        // A late answer for a device that ClearAll has removed ends here and does not create the
        // device again.
        if (dev == nullptr) return;
        checker->StoreStatus(dev, kind, value, fresh, keepCurrent, &done, &reg);
    }
    // The registration was copied out under the lock and is passed to the NAT library after it, so
    // the library call does not hold up other users of the checker.
    if (reg.bNeeded) {
        // Where the device is registered, so that a connect needs no look-up.
        jx_nat_register_info info{};
        info.count = 1;
        StrCopyN(info.uuid[0], reg.serial.c_str(), JX_NAT_UUID_TEXT);
        info.online[0] = 1;
        StrCopyN(info.server[0], reg.server.c_str(), JX_NAT_UUID_TEXT);
        info.port[0] = reg.port;
        info.nat_type[0] = reg.natType;
        jx_nat_set_uuids_register_info(&info);
        XLog(XLOG_TRACE, 0, kTag, "jx_nat_set_uuids_register_info[%s:%d]\n", reg.server.c_str(), reg.port);
    }
    Finish(done);
}

// Must run with the checker held. The value is chosen in order: the stored status if keepCurrent,
// then the fresh record's, then the plain argument. Completed requests go to done for the caller
// to pass to Finish once the lock is gone.
void CDevStatusChecker::StoreStatus(SStatusDevInfo* dev, int kind, int value, const SDevStatus* fresh,
                                    bool keepCurrent, std::vector<SDone>* done, SP2PRegistration* reg) {
    const int64_t now = NowSec();
    SDevStatus* record = dev->Record(kind);
    if (keepCurrent)
        value = record->Status;
    else if (fresh)
        value = fresh->Status;

    // lastStatus is the guard against an endless loop of opening and asking. With it at 0 or too
    // old, a refusal stamps it and starts OpenServiceThread; if the repeated query is refused
    // again within kNotAllowedRetrySec, this test fails and the refusal is stored and reported
    // like any other status.
    if ((kind == DEV_SERVICE_TPS || kind == DEV_SERVICE_DSS) && value == ZVCloudAPI::DEV_STATUS_NOT_ALLOWED &&
        (dev->lastStatus[kind] == 0 || now - dev->lastStatus[kind] > kNotAllowedRetrySec)) {
        // The first refusal in a long time: open the service and ask again;
        // the requests hear of it with the new answer.
        dev->lastStatus[kind] = now;
        if (fresh) record->CopyFrom(*fresh);
        record->Status = value;
        auto* group = new SStatusQueryGroup();
        group->kind = kind;
        ServerOf(kind, &group->host, &group->port, &group->auth);
        group->elements.push_back({dev->serial, CAutoRelease<SDevStatus>(NewRecord(kind))});
        StartGroup(group, &CDevStatusChecker::OpenServiceThread);
        // Leaving without Notify keeps the requests waiting for the answer of the second query.
        return;
    }

    dev->lastStatus[kind] = now;
    // Details such as server or channel data change only with a fresh record; a plain value
    // replaces just the status. The status is written after the copy so that the chosen value
    // wins.
    if (fresh) record->CopyFrom(*fresh);
    record->Status = value;
    // The data is copied because the record may change or be deleted as soon as the lock is
    // released.
    if (kind == DEV_SERVICE_P2P && value == ZVCloudAPI::DEV_STATUS_ONLINE && reg) {
        const auto* p2p = static_cast<const ZVCloudAPI::SDevP2PStatus*>(record);
        reg->bNeeded = true;
        reg->serial = dev->serial;
        reg->server = p2p->ServerIP;
        reg->port = p2p->ServerPort;
        reg->natType = p2p->NatType;
    }
    Notify(dev, kind, value, done);
}

// One answer serves every waiting request of the device, whichever of them caused the query.
// Finished requests move from the device to done, so each is delivered at most once.
void CDevStatusChecker::Notify(SStatusDevInfo* dev, int kind, int value, std::vector<SDone>* done) {
    const int64_t now = NowSec();
    const int bit = 1 << kind;
    const bool onlineWay = value == ZVCloudAPI::DEV_STATUS_ONLINE &&
                           (kind == DEV_SERVICE_P2P || kind == DEV_SERVICE_TPS || kind == DEV_SERVICE_P2P_V0);
    for (auto it = dev->requests.begin(); it != dev->requests.end();) {
        it->nAwaited &= ~bit;
        // A request is done when nothing is awaited, when its time is over, or when the device is
        // online by P2P, TPS or P2P_V0 and DSS is not outstanding. With a start at second 100 and
        // a time-out of 10, it still waits at 110 and completes with an answer at 111. P2P online
        // ends a request that still awaits TPS, but not one that still awaits DSS.
        const bool complete = it->nAwaited == 0 || it->nTime + it->nTimeout < now ||
                              (onlineWay && !(it->nAwaited & (1 << DEV_SERVICE_DSS)));
        if (!complete) {
            ++it;
            continue;
        }
        // The generation records which filling of the table the request belongs to; Finish
        // compares it later.
        done->push_back(SDone{dev->serial, *it, m_nGeneration});
        it = dev->requests.erase(it);
    }
}

// Must be called without the checker held. Entries with the same serial are handled together, so a
// device gets one LAN look-up and one mask however many requests it completes.
void CDevStatusChecker::Finish(std::vector<SDone>& done) {
    std::vector<bool> handled(done.size(), false);
    for (size_t i = 0; i < done.size(); ++i) {
        if (handled[i]) continue;
        const SZString serial = done[i].serial;
        const bool bySerial = GetDevAddrType(serial.c_str()) == DEV_ADDR_SERIAL;
        // Read before the checker is locked: the LAN search may wait for
        // its first round. An address keeps its IP status either way.
        const bool onLan = bySerial && g_lanLookup.load()(serial.c_str());
        int mask = 0;
        bool alive = false;
        {
            XLockObject<CDevStatusChecker> checker = Instance();
            SStatusDevInfo* dev = checker->Find(serial.c_str());
            // Finding the serial is not enough: ClearAll may have run and the device may have been
            // added anew since. A request collected in generation 4 is dropped once the checker is
            // at 5. All entries of one list were collected under one lock, so the first one's
            // generation stands for the rest.
            alive = dev != nullptr && done[i].generation == checker->m_nGeneration;
            if (alive) {
                SDevStatus* ip = dev->Record(DEV_SERVICE_IP);
                if (onLan)
                    ip->Status = ZVCloudAPI::DEV_STATUS_ONLINE;
                else if (bySerial)
                    ip->Status = ZVCloudAPI::DEV_STATUS_OFFLINE;
                mask = dev->status.GetOnlineMask();
            }
        }
        // Starts at i so that the entry itself is posted too; entries marked here are skipped by
        // the outer loop.
        for (size_t j = i; j < done.size(); ++j) {
            if (handled[j] || strcmp(done[j].serial.c_str(), serial.c_str()) != 0) continue;
            handled[j] = true;
            if (!alive) continue;  // dropped by ClearAll meanwhile
            const SStatusRequest& r = done[j].request;
            PostMsg(r.hNotify, new XMSG(-1, EMSG_ON_DEV_STATUS, mask, 0, 0, nullptr, serial.c_str(), nullptr,
                                        r.nSeq, r.hReply));
        }
    }
}

// ---------------------------------------------------------------- threads

void CDevStatusChecker::SetLanLookup(LanLookup lookup) {
    // Passing null restores the data center look-up.
    g_lanLookup.store(lookup ? lookup : &RegistryLanLookup);
}

int CDevStatusChecker::ActiveQueries() {
    return g_activeQueries.load();
}

// Takes over the group: the thread deletes it, or this function does when no thread could be made.
// The counter goes up first because a quick thread could otherwise lower it before it was raised.
void CDevStatusChecker::StartGroup(SStatusQueryGroup* group, XThreadProc proc) {
    ++g_activeQueries;
    XThread thread;  // detached when it goes
    if (thread.CreateThread(proc, group) != 1) {
        XLog(XLOG_TRACE, 0, kTag, "CDevStatusChecker: no thread for kind %d\n", group->kind);
        delete group;
        --g_activeQueries;
    }
}

void CDevStatusChecker::RunStatusQuery(SStatusQueryGroup* group) {
    std::vector<ZVCloudAPI::SStatusQueryItem> items;
    std::vector<SDevStatus*> records;
    for (SStatusQueryGroup::SElement& e : group->elements) {
        ZVCloudAPI::SStatusQueryItem item{};
        StrCopyN(item.SerialNumber, e.serial.c_str(), sizeof item.SerialNumber);
        if (group->auth) {
            const int type = group->kind == DEV_SERVICE_DSS ? ZVAccountAPI::SERVER_TYPE_DSS
                                                            : ZVAccountAPI::SERVER_TYPE_TPS;
            bool have = false;
            {
                // The account is held just long enough to copy one device's code. It is released
                // before SetStatus below locks the checker, so the two locks are not nested here.
                XLockObject<ZVAccountAPI::IZVAccount> account = ZVAccountAPI::IZVAccount::Instance();
                const char* code = account->GetDevAuthCode(e.serial.c_str(), type);
                if (code != nullptr && *code != '\0') {
                    StrCopyN(item.AuthCode, code, sizeof item.AuthCode);
                    have = true;
                }
            }
            if (!have) {
                // A missing code is treated as a refusal, which lets StoreStatus open the service
                // and ask again. The other devices of the group go on.
                SetStatus(e.serial.c_str(), group->kind, ZVCloudAPI::DEV_STATUS_NOT_ALLOWED);
                continue;
            }
        }
        // Both lists grow together because skipped devices leave gaps in the group. If the second
        // of three has no code, items[1] and records[1] both belong to the third.
        items.push_back(item);
        records.push_back(e.record.get());
    }
    if (items.empty()) return;
    IZVCloud::QueryDevStatus(group->host.c_str(), group->port, items.data(), records.data(),
                             static_cast<int>(items.size()), kQueryTimeoutMs);
    // A record that read an answer holds a status; the others (not named, or
    // the query failed) report the stored one again.
    for (size_t i = 0; i < items.size(); ++i) {
        const SDevStatus* fresh = records[i]->Status != ZVCloudAPI::DEV_STATUS_UNKNOWN ? records[i] : nullptr;
        SetStatusFromQuery(items[i].SerialNumber, group->kind, fresh);
    }
}

void* CDevStatusChecker::StatusQueryThread(void* arg) {
    auto* group = static_cast<SStatusQueryGroup*>(arg);
    RunStatusQuery(group);
    delete group;
    --g_activeQueries;
    return nullptr;
}

// Used for the one-device group that StoreStatus makes after a refusal. The query follows whatever
// the opening returned, so the waiting requests get an answer in either case.
void* CDevStatusChecker::OpenServiceThread(void* arg) {
    auto* group = static_cast<SStatusQueryGroup*>(arg);
    if (!group->elements.empty()) {
        const char* serial = group->elements.front().serial.c_str();
        const int r =
            ZVAccountAPI::IZVAccount::Instance()->OpenDevService(serial, ServiceWord(group->kind), 0);
        XLog(XLOG_TRACE, 0, kTag, "CDevStatusChecker open %s[%s] %d\n", ServiceWord(group->kind), serial, r);
    }
    RunStatusQuery(group);
    delete group;
    --g_activeQueries;
    return nullptr;
}

void CDevStatusChecker::OnP2PStatusV0(const char* uuid, int online, int /*user*/) {
    XLog(XLOG_TRACE, 0, kTag, "OnP2PStatus_V0:%s-->%d\n", uuid ? uuid : "", online);
    // Only 1 counts as online; any other value is stored as offline. A null uuid is dropped by the
    // check in StoreAndFinish.
    SetStatus(uuid, DEV_SERVICE_P2P_V0,
              online == 1 ? ZVCloudAPI::DEV_STATUS_ONLINE : ZVCloudAPI::DEV_STATUS_OFFLINE);
}

// Gathers serials into the library's fixed-size list and asks whenever it is full. With two more
// devices than kNatBatch, the loop sends one full list and the last flush sends the remaining two.
void* CDevStatusChecker::P2PV0Thread(void* arg) {
    auto* group = static_cast<SStatusQueryGroup*>(arg);
    jx_nat_uuid_list list{};
    auto flush = [&list] {
        if (list.count == 0) return;
        const uint64_t start = XClock::NowMs();
        // Failed calls are repeated after 100 ms. The time is checked only after a failure, so a
        // call that begins just before the 12 seconds are up is still allowed to finish.
        while (jx_nat_query_uuids_online(kNatQueryTimeoutSec, &list, &OnP2PStatusV0, 0) != 0) {
            if (XClock::NowMs() - start >= static_cast<uint64_t>(kNatBatchMs)) break;
            XClock::SleepMs(kNatRetryMs);
        }
        // Clearing resets the count to 0, so the next batch fills from the first place and no old
        // serial remains.
        memset(&list, 0, sizeof list);
    };
    for (const SStatusQueryGroup::SElement& e : group->elements) {
        StrCopyN(list.uuid[list.count], e.serial.c_str(), JX_NAT_UUID_TEXT);
        if (++list.count == kNatBatch) flush();
    }
    flush();
    delete group;
    --g_activeQueries;
    return nullptr;
}

// ---------------------------------------------------------------- getters

int CDevStatusChecker::GetDevStatusMask(const char* serial) {
    // Reads stored values and starts no query. An unknown device gives 0, the same as a known one
    // with nothing online, so 0 does not tell the two apart.
    SStatusDevInfo* dev = Find(serial);
    return dev ? dev->status.GetOnlineMask() : 0;
}

int CDevStatusChecker::GetDssStatus(const char* serial) {
    SStatusDevInfo* dev = Find(serial);
    return dev ? dev->Record(DEV_SERVICE_DSS)->Status : 0;
}

int CDevStatusChecker::GetDssChannelStatus(const char* serial, int channel) {
    SStatusDevInfo* dev = Find(serial);
    if (dev == nullptr) return 0;
    // The cast relies on the record table giving the DSS place a DSS record.
    return static_cast<const ZVCloudAPI::SDevDSSStatus*>(dev->Record(DEV_SERVICE_DSS))
        ->IsChannelOnline(channel);
}

void CDevStatusChecker::PrintStatus(const char* serial) {
    SStatusDevInfo* dev = Find(serial);
    if (dev == nullptr) return;
    const auto* p2p = static_cast<const ZVCloudAPI::SDevP2PStatus*>(dev->Record(DEV_SERVICE_P2P));
    const auto* dss = static_cast<const ZVCloudAPI::SDevDSSStatus*>(dev->Record(DEV_SERVICE_DSS));
    XLog(XLOG_TRACE, 0, kTag, "\n---------------Status[%s]---------------\n", serial);
    XLog(XLOG_TRACE, 0, kTag, "P2P[%d][Server/Port:%s:%d][Type:%d]\n", p2p->Status, p2p->ServerIP.c_str(),
         p2p->ServerPort, p2p->NatType);
    XLog(XLOG_TRACE, 0, kTag, "TPS_V0[%d]\n", dev->Record(DEV_SERVICE_TPS_V0)->Status);
    XLog(XLOG_TRACE, 0, kTag, "TPS[%d]\n", dev->Record(DEV_SERVICE_TPS)->Status);
    XLog(XLOG_TRACE, 0, kTag, "DSS[%d][Channel:%s]\n", dss->Status, dss->StreamStatus.c_str());
    XLog(XLOG_TRACE, 0, kTag, "CSS[%d]\n", dev->Record(DEV_SERVICE_CSS)->Status);
    XLog(XLOG_TRACE, 0, kTag, "P2P_V0[%d]\n", dev->Record(DEV_SERVICE_P2P_V0)->Status);
    XLog(XLOG_TRACE, 0, kTag, "IP[%d]\n", dev->Record(DEV_SERVICE_IP)->Status);
    XLog(XLOG_TRACE, 0, kTag, "------------------------------------------\n");
}

int CDevStatusChecker::ClearAll() {
    // Waiting requests are deleted with their devices and get no answer. Raising the generation
    // makes Finish drop requests that were already collected, and query threads still running find
    // no device to store into.
    for (auto& kv : m_devs) delete kv.second;
    m_devs.clear();
    ++m_nGeneration;
    return 0;
}
