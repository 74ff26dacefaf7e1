// CDevStatusChecker: how each device can be reached right now. For every
// device it keeps seven statuses, one per way of reaching it (the services
// of EDevService: 0 P2P, 1 TPS_V0, 2 TPS, 3 DSS, 4 CSS, 5 P2P_V0, 6 IP), asks
// the cloud for the stale ones in batches (one HTTP POST per service and
// server, peer-to-peer online queries of 32 devices), and tells each waiting
// requester the device's status mask (XMSG 4044) once enough answers are in.
//
// A device given by serial number is asked for P2P, TPS, DSS and P2P_V0
// (mask 45); a device given by address only gets IP (mask 64). A service is
// asked for one device at most every 10 s; answers and times are seconds of
// the SDK clock.
//
// Locking: the map, the records and the requests are touched only under the
// singleton's recursive lock. Nothing slow runs under it: the status
// queries, auth-code look-ups and peer-to-peer queries run on threads of
// their own (one per batch) and fill records of their own, which SetStatus
// copies in under the lock; the LAN-search record that a completed request
// needs is read before the lock is taken, and the result messages are posted
// after it is released. Call QueryStatus and SetStatus without holding the
// checker.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "sdk/cloud/ZVCloudAPI.h"
#include "sdk/device/DeviceMsgIds.h"
#include "sdk/runtime/XDevStatusSet.h"
#include "sdk/runtime/XMSG.h"

// The checker's result message is the device layer's EMSG_ON_DEV_STATUS
// (4044): p1 the device's mask, string its id.

// A requester waiting for one device.
struct SStatusRequest {
    int hNotify = 0;    // receives the result message
    int hReply = 0;     // the result message's target
    int nSeq = 0;       // the result message's sequence number
    int nAwaited = 0;   // mask of the services still awaited
    int64_t nTime = 0;  // creation, seconds
    int nTimeout = 0;   // seconds
};

// One device.
struct SStatusDevInfo {
    explicit SStatusDevInfo(const char* id);
    SStatusDevInfo(const SStatusDevInfo&) = delete;
    SStatusDevInfo& operator=(const SStatusDevInfo&) = delete;

    // The record of a service, of the class that service's answers fill.
    ZVCloudAPI::SDevStatus* Record(int kind) const;

    SZString serial;
    int64_t lastQuery[DEV_SERVICE_COUNT] = {};   // seconds, 0 = never asked
    int64_t lastStatus[DEV_SERVICE_COUNT] = {};  // seconds, 0 = never answered
    SDevStatusSet status;
    std::list<SStatusRequest> requests;
};

// One entry of a device list (68 bytes): the id and the services to ask.
struct SStatusDevEntry {
    char szId[64];
    int nMask;  // 45 for a serial number, 64 otherwise
};

// One batch for one service and server; owned by the thread that runs it.
struct SStatusQueryGroup {
    struct SElement {
        SZString serial;
        // The thread's own record: the query fills it without any lock.
        CAutoRelease<ZVCloudAPI::SDevStatus> record;
    };
    std::list<SElement> elements;
    int kind = 0;
    SZString host;
    int port = 0;
    int auth = 0;  // 1 when each device's auth code goes with it
};

class CDevStatusChecker : public CSingletonObject {
public:
    // The singleton, locked and referenced for as long as the holder lives.
    // The first call creates it (once, also when threads race for it).
    static XLockObject<CDevStatusChecker> Instance();

    // Registers one request per entry of the ';'-separated list and starts
    // the queries; 0. Each device's result message (4044) goes to |hNotify|
    // with target |hReply| and sequence |seq| once its answers are in, or,
    // after |timeoutSec|, with the next answer for it. Takes the singleton
    // itself: call without holding it.
    static int QueryStatus(const char* list, int hNotify, int hReply, int timeoutSec, int seq);

    // Splits a device list: each ';' ends an entry and the search for the
    // next one resumes two characters on (so a separator right after another
    // belongs to the next entry); at most 256 entries, the last keeping the
    // rest of the text; ids cut to 63 characters. The count.
    static int SplitDevList(const char* list, std::vector<SStatusDevEntry>* out);

    // Stores one answer of a service for a device (the device's status
    // record's Status), telling the requests it completes. Takes the
    // singleton itself.
    static void SetStatus(const char* serial, int kind, int value);

    // Mask of the device's statuses that are 1 or more; 0 for an unknown device.
    int GetDevStatusMask(const char* serial);
    // The DSS record's Status; 0 for an unknown device.
    int GetDssStatus(const char* serial);
    // Whether the channel streams on the DSS; 0 for an unknown device.
    int GetDssChannelStatus(const char* serial, int channel);
    // Logs the device's statuses (level 3); nothing for an unknown device.
    void PrintStatus(const char* serial);
    // Drops every device with its pending requests (their requesters are
    // never answered); 0.
    int ClearAll();

    // Devices known (tests).
    int DeviceCount() const { return static_cast<int>(m_devs.size()); }
    // Query threads (status queries, peer-to-peer queries, service
    // openings) still running.
    static int ActiveQueries();

    // Whether the LAN search saw the device lately; by default the
    // registry's record (CDataCenter::GetSearchDevInfo, which may wait for
    // the first search round). Tests install another; null restores it.
    using LanLookup = bool (*)(const char* serial);
    static void SetLanLookup(LanLookup lookup);

    static constexpr int kMaskSerial = 45;
    static constexpr int kMaskAddress = 64;
    static constexpr int kMaxEntries = 256;
    static constexpr int kQueryIntervalSec = 10;
    static constexpr int kNotAllowedRetrySec = 60000;
    static constexpr int kQueryTimeoutMs = 10000;

    // A completed request waiting for its result message.
    struct SDone {
        SZString serial;
        SStatusRequest request;
        uint64_t generation;
    };
    // A device's peer-to-peer server, to be handed to the NAT library.
    struct SP2PRegistration {
        bool bNeeded = false;
        SZString serial;
        SZString server;
        int port = 0;
        int natType = 0;
    };

private:
    CDevStatusChecker() = default;
    ~CDevStatusChecker() override;

    SStatusDevInfo* Find(const char* serial);
    // Registers the requests and starts the queries (caller holds the lock);
    // requests that complete at once go to |done|.
    void AddRequests(const std::vector<SStatusDevEntry>& entries, int hNotify, int hReply, int timeoutSec,
                     int seq, std::vector<SDone>* done);
    // Stores one answer (caller holds the lock). |fresh|, when given, is the
    // answer's whole record; otherwise only Status becomes |value|.
    // |keepCurrent| reports the stored Status again instead (a failed query).
    void StoreStatus(SStatusDevInfo* dev, int kind, int value, const ZVCloudAPI::SDevStatus* fresh,
                     bool keepCurrent, std::vector<SDone>* done, SP2PRegistration* reg);
    // Removes the requests of |dev| that this answer completes into |done|.
    void Notify(SStatusDevInfo* dev, int kind, int value, std::vector<SDone>* done);

    // The thread-side entry of an answer: a copy of |fresh| (or the stored
    // Status when null) for the device.
    static void SetStatusFromQuery(const char* serial, int kind, const ZVCloudAPI::SDevStatus* fresh);
    static void StoreAndFinish(const char* serial, int kind, int value, const ZVCloudAPI::SDevStatus* fresh,
                               bool keepCurrent);
    // Applies the LAN-search rule to completed requests and posts their
    // result messages (without the lock held).
    static void Finish(std::vector<SDone>& done);

    static void StartGroup(SStatusQueryGroup* group, XThreadProc proc);
    static void* StatusQueryThread(void* arg);
    static void* P2PV0Thread(void* arg);
    static void* OpenServiceThread(void* arg);
    static void RunStatusQuery(SStatusQueryGroup* group);
    static void OnP2PStatusV0(const char* uuid, int online, int user);

    std::map<std::string, SStatusDevInfo*> m_devs;
    uint64_t m_nGeneration = 0;  // advanced by ClearAll
};
