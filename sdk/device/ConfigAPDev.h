// Wi-Fi setup of new devices.
//
// CConfigAPDev adds a new device to the user's Wi-Fi network. The setup
// screen gives it the network name, the password and the phone's network
// data; it sends them to the device with the quick-config sender while it
// listens on three paths for the device to announce itself once it joined:
// UDP datagrams on the LAN (port 34571), TCP connections on the LAN (port
// 34565) and a query to the maker's configuration server (UDP 9009, from
// local port 14886). As a last resort it compares a LAN search before and
// after. Every device found goes to the device registry as a LAN-search
// record (4030) and to the screen as result 5106; failures reach the screen
// as 5106 with the error in param1.
//
// One setup runs at a time: StartAPConfig / StopAPConfig. Addresses and ports
// are settings (SDeploySettings, wifi*); times read the SDK clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "sdk/device/DeviceMsgIds.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

// Time-out when the caller gives less than 1 (ms).
constexpr int kAPConfigDefaultTimeoutMs = 120000;

// What the setup needs of the registry and the LAN search. Empty members use
// the defaults: the handle of CDataCenter::Instance() and
// CDevice::SearchDevices. Tests install doubles; set them while no setup runs.
struct SAPConfigHooks {
    std::function<int()> registryHandle;
    // Same contract as CDevice::SearchDevices: records into |buffer|, their
    // size into |*bytes|; 1 when the search ran.
    std::function<int(char* buffer, int size, int* bytes, int timeoutMs)> searchDevices;
};
void SetAPConfigHooks(const SAPConfigHooks& hooks);

// Starts a setup: 1, or EE_OBJ_EXIST while one runs, whichever
// thread asks. A start while a setup is being stopped waits for that stop.
// |mac| is the router's MAC (6 bytes; its first four bytes all 0 choose the
// first-generation sender). |timeoutAndMode|: the time-out in ms in its low
// 32 bits (below 1: 120000), the sender generation mode in its high 32 bits.
int StartAPConfig(int hScreen, const char* ssid, const char* configText, const char* networkText,
                  const char* gatewayText, int encIndex, int broadcastFlag, const uint8_t* mac,
                  int64_t timeoutAndMode);
// Stops and deletes the running setup; nothing when none runs.
void StopAPConfig();

class CConfigAPDev {
public:
    CConfigAPDev();
    virtual ~CConfigAPDev();
    CConfigAPDev(const CConfigAPDev&) = delete;
    CConfigAPDev& operator=(const CConfigAPDev&) = delete;

    // Posts 4053 to the registry, stores the texts and starts the five threads.
    void Start(int hScreen, const char* ssid, const char* configText, const char* networkText,
               const char* gatewayText, int encIndex, int broadcastFlag, const uint8_t* mac, int timeoutMs,
               int genMode);
    // Posts 4052, stops the sender, joins every thread and clears the found list.
    void Stop();

    // A device's "NetWork.NetCommon" answer: 0 when it named a device (reported
    // or resolved through a LAN search), -1 when it holds no serial number.
    int OnDevConfig(const char* text);
    // Result 0 or more with a record: a new device (once per serial number and
    // TCP port); otherwise a failure to the screen.
    void ReportDevice(int result, const SSearchDevInfo* record);

    // Waits (real milliseconds) until the sender thread has returned; for tests.
    bool WaitSenderDone(int timeoutMs);

private:
    // The five threads: LAN datagrams, configuration server, LAN connections,
    // the quick-config sender and the search check.
    void ThreadWork1();
    void ThreadWork3();
    void ThreadWork4();
    void ThreadSender();
    void ThreadSearchCheck();
    template <void (CConfigAPDev::*Fn)()>
    static void* ThreadMain(void* p) {
        (static_cast<CConfigAPDev*>(p)->*Fn)();
        return nullptr;
    }

    // Not stopped and before the deadline.
    bool IsRunning() const;
    // Waits up to |ms| (SDK clock); true when the setup was stopped.
    bool WaitStopped(int64_t ms);
    // Stops the quick-config sender (also one that has not started yet).
    void StopSender();
    bool HasFound();
    int SearchLan(SSearchDevInfo* records, int maxCount, int timeoutMs);
    int RegistryHandle();

    struct SSN_PORT {
        SZString serial;
        int port = 0;
    };

    bool m_bStarted = false;  // Start ran and Stop has not
    XThread m_threads[5];
    // The found list, the last answer and the last resolved record. Re-enters:
    // OnDevConfig holds it across ReportDevice for a MAC resolved before.
    CRecursiveLock m_lock;
    uint64_t m_nDeadline = 0;  // SDK clock, ms
    std::atomic<int> m_bStop{0};
    int m_hScreen = 0;
    SZString m_strConfig;
    SZString m_strNetwork;
    SZString m_strGateway;
    SZString m_strSSID;
    int m_nEncIndex = 0;
    int m_bBroadcast = 0;
    uint8_t m_mac[6] = {};
    int m_nGenMode = 0;
    std::list<SSN_PORT> m_lstFound;
    int m_nLastResult = 0;
    SZString m_strLastMac;
    SSearchDevInfo m_lastResolved{};
    std::mutex m_resolveMutex;  // one MAC resolution at a time

    std::atomic<bool> m_bSenderAbort{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;  // stop and sender-done
    bool m_bSenderDone = true;
};
