// The device-info list.
#include "sdk/device/DevInfoList.h"

#include "sdk/device/DevAddr.h"

bool CDevInfoList::Find(const char* id, SDBDeviceInfo* out) {
    if (!id) return false;
    XMutexLock lock(&m_mu);
    for (const SDBDeviceInfo& rec : m_records) {
        // The first match wins, and a null out just tests whether the id is there.
        if (DevFieldText(rec.Devmac) == id) {
            if (out) *out = rec;
            return true;
        }
    }
    return false;
}

int CDevInfoList::Count() {
    XMutexLock lock(&m_mu);
    return static_cast<int>(m_records.size());
}

// Ids are not checked for duplicates. Find, Change and Remove act on the first match, so a second
// record with the same id stays hidden behind it.
void CDevInfoList::Append(const std::vector<SDBDeviceInfo>& records) {
    XMutexLock lock(&m_mu);
    for (const SDBDeviceInfo& rec : records) {
        m_records.push_back(rec);
        m_records.back().Devmac[sizeof(rec.Devmac) - 1] = '\0';
    }
}

bool CDevInfoList::Change(const SDBDeviceInfo& record) {
    const std::string mac = DevFieldText(record.Devmac);
    const std::string name = DevFieldText(record.Devname);
    XMutexLock lock(&m_mu);
    for (SDBDeviceInfo& rec : m_records) {
        const std::string stored = DevFieldText(rec.Devmac);
        // Matching the new record's name as well lets an entry stored under that text receive a
        // new id. The whole record is replaced, but its place in the list stays.
        if (stored == mac || stored == name) {
            rec = record;
            return true;
        }
    }
    return false;
}

bool CDevInfoList::Remove(const char* id) {
    if (!id) return false;
    XMutexLock lock(&m_mu);
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if (DevFieldText(it->Devmac) == id) {
            // Erasing makes the iterator invalid, so the loop must end here. One call removes one
            // record.
            m_records.erase(it);
            return true;
        }
    }
    return false;
}

void CDevInfoList::Clear() {
    XMutexLock lock(&m_mu);
    m_records.clear();
}

int CDevInfoList::AppendSerials(std::string& text) {
    int count = 0;
    XMutexLock lock(&m_mu);
    for (const SDBDeviceInfo& rec : m_records) {
        const std::string mac = DevFieldText(rec.Devmac);
        // IsDevSerialNumber accepts lower-case hex only, so a list with one serial and one IP
        // address adds one entry and returns 1.
        if (IsDevSerialNumber(mac.c_str())) {
            text += mac + ";";
            ++count;
        }
    }
    return count;
}
