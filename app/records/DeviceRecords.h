// The small records of the device screens: the device at hand (Device with
// its DeviceInfomation), one row of the device list (TableItemInfo), a LAN
// search result (NetDevInfo), the managed-device row, the device-database
// entry, the cloud-device entry, and the identifier classifier. They hold
// data only and never call the SDK. Texts that may be "nil" are optionals.
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PList.h"
#include "sdk/api/KivSDK.h"

class DeviceChannel;  // one channel of a device (app/channel/DeviceChannel.h, a library below this one)

using OptText = std::optional<std::string>;

// Descriptive and login fields of one device.
class DeviceInfomation {
public:
    static constexpr const char* kClassName = "DeviceInfomation";
    // The defaults: empty serial, address, name, password and model texts,
    // port 34567, user "admin", device type 1, everything else 0 or nil.
    DeviceInfomation();

    OptText deviceName = std::string();
    OptText deviceSerialNo = std::string();
    OptText deviceMac = std::string();  // serial, IP address or domain name
    int32_t devicePort = 34567;
    OptText loginName = std::string("admin");
    OptText loginPsw = std::string();
    int64_t loginID = 0;
    int32_t videoChanNum = 0, byChanNum = 0, digitalChanNum = 0, alarmChanNum = 0;
    int32_t deviceType = 1;
    OptText deviceModel = std::string();
    int32_t loginType = 0;
    int32_t loginStatus = 0;
    int32_t socketType = 0;
    OptText softWare, hardWare, chineseName, deviceIp;
    OptText model;  // what this record's archive carries under "DeviceModel"
    OptText deviceUpdateTime;
    const char* encyPsw = nullptr;  // not owned
    OptText ip;

    // A record made with the defaults that takes the serial, address, name,
    // login, port, login type, device type, model text, login state and the
    // four channel counts of this one; nothing else.
    std::shared_ptr<DeviceInfomation> copy() const;
    // The nine archive keys ("DeviceModel" from |model|).
    platform::ArchivedRecord encode() const;
    // Reads the nine keys into a record whose other fields are all zero or
    // nil (no defaults run); a missing key gives nil or 0.
    static std::shared_ptr<DeviceInfomation> decode(const platform::PValue::Dict& fields);
    // The record for a developer; the login password is never shown.
    std::string description() const;

    struct Zeroed {};
    explicit DeviceInfomation(Zeroed);
};

// The device being opened or added (one, made by the application delegate).
class Device {
public:
    static constexpr const char* kClassName = "Device";
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::shared_ptr<DeviceInfomation> info;
    std::vector<std::shared_ptr<DeviceChannel>> videoChannelArray;
    std::vector<std::shared_ptr<DeviceChannel>> alarmChannelArray;
    int32_t imgLoadStatus = 0;
    int32_t deviceID = 0;
    int32_t status = 1;
    int32_t error = 0;
    bool isTalk = false;
    int64_t talkHandler = 0;
    bool isSynTimeToLocal = false;
    int32_t usecLoginTimeout = 5000;
    int32_t loginTryTimes = 2;
    int32_t usecReconnectInterval = 10000;
    void* statusDelegate = nullptr;  // not owned; nothing sets it

    // Stores |i| and sets the login timings by its login type (0: 5000,
    // 7000, 2 tries; 1: 10000, 10000, 3 tries; else unchanged). True.
    bool setDeviceInfo(std::shared_ptr<DeviceInfomation> i);
    // Element |index|, or null outside the array.
    std::shared_ptr<DeviceChannel> videoChannel(int index) const;
    std::shared_ptr<DeviceChannel> alarmChannel(int index) const;
    // A new Device with default runtime fields and no channels whose info
    // takes the nine descriptive fields of this one.
    std::shared_ptr<Device> copy() const;
    // The nine keys of the info ("DeviceModel" from its deviceModel).
    platform::ArchivedRecord encode() const;
    // A Device in its start state whose info takes the nine keys.
    static std::shared_ptr<Device> decode(const platform::PValue::Dict& fields);
};

// One row of the device list. The item owns its copy of the device record,
// so anything that holds the item (or a copy of the record) reads valid data.
class TableItemInfo {
public:
    int32_t state = 0;  // 0 not queried (or failed), 1 online, 2 offline
    int32_t type = 0;   // device kind (nType)
    std::shared_ptr<const SDBDeviceInfo> obj;
    int32_t param1 = 0, param2 = 0;

    // An item of state 0 holding a zero-filled copy of |rec|.
    static std::shared_ptr<TableItemInfo> FromRecord(const SDBDeviceInfo& rec);
    // The record's Devmac as text.
    std::string Serial() const;
};

// One device found by a LAN search.
struct NetDevInfo {
    OptText sSn, sid, ip;
    int32_t port = 0;
    int32_t deviceType = 0;
};

struct MZManageDeviceModel {
    std::string imgName, devName, devMac;
};

struct DeviceCookie {
    int64_t isAPModel = 0;
    OptText buildTime, name;
    int64_t type = 0;
    OptText version;
    bool _haveNewVersionForUpdate = false;
    void set_haveNewVersionForUpdate(bool v) { _haveNewVersionForUpdate = v; }
};

struct CloudDevice {
    std::string dvName, dvMac, dvUser;
    bool ifOpen = false;
    std::vector<platform::PValue> mediaArray;
    bool ifRequested = true;
};

class MyStringManager {
public:
    // 0 none (also two characters or fewer), 1 an IPv4 address, 2 a
    // domain-like name (a dot, not first or last), 3 sixteen lower-case hex
    // digits. Whole-text matches.
    static int32_t getStrType(const OptText& text);
};

// A C text field of the SDK record as text (up to its first zero).
std::string RecordText(const char* field, size_t size);
// Puts |password| into the record's 16-byte loginPsw: at most 15 bytes, cut
// before a UTF-8 character that would not fit whole, then zeros.
void CopyLoginPassword(SDBDeviceInfo& rec, const std::string& password);
// Asks the SDK to save |password| as the login password of the device in
// use (its record in the device table, an all-zero one when it has none);
// the answer comes to |msgHandle| with |seq|.
void SaveCurrentDevicePassword(int msgHandle, const std::string& password, int seq);
#define SDB_TEXT(rec, field) RecordText((rec).field, sizeof((rec).field))

// |s| with HTML character references resolved: the named ones "&amp;",
// "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" and numeric ones "&#N;" and
// "&#xH;"; anything else stays as it is.
std::string DecodeHTMLEntities(const std::string& s);

// Copies |text| into a fixed-width text field of an SDK record: at most
// size - 1 bytes, cut back to the start of a UTF-8 sequence, then zeros to
// the end of the field (so the field always ends with a NUL).
void CopyRecordText(char* field, size_t size, const std::string& text);
#define SDB_SET_TEXT(rec, field, text) CopyRecordText((rec).field, sizeof((rec).field), (text))

// The current-device record of the application (the application
// delegate's `devices`): installed at launch; tests may install their own.
// Until one is installed a record of its own is used. Main thread.
Device& AppDevices();
void SetAppDevices(std::shared_ptr<Device> devices);

// The devices of a LAN-search answer: |count| records of 244 bytes one
// after the other in |data| (at most as many as |len| holds; none for a
// negative count), in order, none dropped. The address is HostIP's four
// bytes lowest-addressed first; texts end at their field's width.
std::vector<NetDevInfo> ReadLanSearchRecords(const char* data, size_t len, int count);
