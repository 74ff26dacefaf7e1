// CDevInfoList: the registry's device-info list, the login records of the
// devices the user has (id, name, address, user, password), in the order
// they were given.
//
// Thread-safe. Its lock is a leaf: records are copied in and out, and
// nothing else is locked or called out while it is held.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XThreadSafety.h"

class CDevInfoList {
public:
    // True and a copy of the record whose id is |id|.
    bool Find(const char* id, SDBDeviceInfo* out) XEXCLUDES(m_mu);
    int Count() XEXCLUDES(m_mu);
    // Appends the records (ids cut to their field).
    void Append(const std::vector<SDBDeviceInfo>& records) XEXCLUDES(m_mu);
    // Replaces the first record whose id is the new record's id or name;
    // false when there is none.
    bool Change(const SDBDeviceInfo& record) XEXCLUDES(m_mu);
    // Drops the record whose id is |id|; false when there is none.
    bool Remove(const char* id) XEXCLUDES(m_mu);
    void Clear() XEXCLUDES(m_mu);
    // Appends "<serial>;" to |text| for every record whose id is a serial
    // number; the count.
    int AppendSerials(std::string& text) XEXCLUDES(m_mu);

private:
    XMutex m_mu;
    std::list<SDBDeviceInfo> m_records XGUARDED_BY(m_mu);
};
