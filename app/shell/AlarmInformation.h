// The alarm record built from a remote notification, and the alarm store:
// the last 64 records, oldest first, kept by the application delegate and
// copied to the user defaults under "AlarmData" as one keyed archive.
// Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/PList.h"

struct AlarmInformation {
    std::string alert;
    std::string uuid;
    std::string deviceMac;
    std::string serialNumber;
    std::string deviceName;
    std::string devicePsw;
    std::string deviceIP;

    platform::ArchivedRecord ToRecord() const;
    // A missing key gives an empty member.
    static AlarmInformation FromRecord(const platform::ArchivedRecord& r);
    bool operator==(const AlarmInformation&) const = default;
};

class AlarmStore {
public:
    static constexpr size_t kMaxRecords = 64;
    static constexpr const char* kDefaultsKey = "AlarmData";

    // Appends |a|, dropping the oldest record when 64 are kept.
    void Add(AlarmInformation a);
    // Writes the whole list under "AlarmData", synchronises the defaults,
    // reads the entry back and, when it holds a list, takes that copy.
    void WriteAndReadBack();
    // Takes the list stored under "AlarmData" (its newest 64 records), so
    // that a run goes on with what earlier runs kept; nothing changes when
    // the entry is absent or holds no list.
    void Load();
    const std::vector<AlarmInformation>& List() const { return list_; }

private:
    std::vector<AlarmInformation> list_;
};
