/*
 * Converts alarm records to archive entries and back, and keeps a bounded list of them that can
 * outlast a run. One table of keys and members drives both directions, so they cannot disagree on
 * a key. Add changes memory alone; WriteAndReadBack has to follow for the change to reach the user
 * defaults, from which Load restores it.
 */
#include "app/shell/AlarmInformation.h"

#include "platform/Storage.h"

namespace {
constexpr const char* kClassName = "AlarmInformation";

struct Member {
    const char* key;
    std::string AlarmInformation::*field;
};
// A new text member needs a row here, or it is neither stored nor restored. Renaming a key makes
// that member come back empty from archives written earlier.
constexpr Member kMembers[] = {
    {"alert", &AlarmInformation::alert},           {"uuid", &AlarmInformation::uuid},
    {"deviceMac", &AlarmInformation::deviceMac},   {"serialNumber", &AlarmInformation::serialNumber},
    {"deviceName", &AlarmInformation::deviceName}, {"devicePsw", &AlarmInformation::devicePsw},
    {"deviceIP", &AlarmInformation::deviceIP},
};
}  // namespace

platform::ArchivedRecord AlarmInformation::ToRecord() const {
    platform::ArchivedRecord r;
    r.className = kClassName;
    for (const Member& m : kMembers) r.fields[m.key] = platform::PValue(this->*m.field);
    return r;
}

AlarmInformation AlarmInformation::FromRecord(const platform::ArchivedRecord& r) {
    AlarmInformation a;
    for (const Member& m : kMembers) {
        auto it = r.fields.find(m.key);
        // A value of another type is treated like a missing key and leaves the member empty.
        if (it != r.fields.end() && it->second.type() == platform::PValue::Type::String)
            a.*m.field = it->second.AsString();
    }
    return a;
}

void AlarmStore::Add(AlarmInformation a) {
    // Makes room before appending: with 64 records held, 64 - 64 + 1 = 1 is erased and the push
    // brings the count back to 64.
    if (list_.size() >= kMaxRecords)
        list_.erase(list_.begin(), list_.begin() + (list_.size() - kMaxRecords + 1));
    list_.push_back(std::move(a));
}

void AlarmStore::Load() {
    platform::PValue stored = platform::UserDefaults::Standard().ObjectForKey(kDefaultsKey);
    if (stored.type() != platform::PValue::Type::Data) return;
    auto records = platform::UnarchiveRecords(stored.Bytes());
    if (!records) return;
    // Cleared only once the archive has been decoded, so an unreadable entry leaves the current
    // list as it was.
    list_.clear();
    // With 70 stored records the first 6 are skipped. The comparison also keeps the unsigned
    // subtraction from wrapping when fewer than 64 are stored.
    const size_t skip = records->size() > kMaxRecords ? records->size() - kMaxRecords : 0;
    for (size_t i = skip; i < records->size(); ++i)
        list_.push_back(AlarmInformation::FromRecord((*records)[i]));
}

void AlarmStore::WriteAndReadBack() {
    std::vector<platform::ArchivedRecord> records;
    for (const AlarmInformation& a : list_) records.push_back(a.ToRecord());
    platform::UserDefaults& d = platform::UserDefaults::Standard();
    d.SetObject(kDefaultsKey, platform::PValue::Data(platform::ArchiveRecords(records)));
    d.Synchronize();
    platform::PValue back = d.ObjectForKey(kDefaultsKey);
    if (back.type() != platform::PValue::Type::Data) return;
    auto copy = platform::UnarchiveRecords(back.Bytes());
    if (!copy) return;
    list_.clear();
    for (const auto& r : *copy) list_.push_back(AlarmInformation::FromRecord(r));
}
