// CSavedPasswords: the remembered device passwords, a key/value file of
// scrambled passwords by device id, written owner-only. Remembering is off
// until the application names the file.
//
// Thread-safe. Its lock is a leaf: nothing else is locked or called out
// while it is held (only the file is read and written).
#pragma once

#include <atomic>

#include "sdk/runtime/XKeyValue.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XThreadSafety.h"

class CSavedPasswords {
public:
    // Whether a file was named (the device-info list then keeps the
    // passwords here too).
    bool Enabled() const { return m_bEnabled.load(); }
    // Names the file and reads it; a store without the demo devices'
    // passwords gets them (settings) and is written at once.
    void Open(const char* path) XEXCLUDES(m_mu);
    // The device's password in the clear, "" when none.
    SZString Get(const char* id) XEXCLUDES(m_mu);
    // Stores the password and writes the file.
    void Set(const char* id, const char* password) XEXCLUDES(m_mu);

private:
    void Save() XREQUIRES(m_mu);

    std::atomic<bool> m_bEnabled{false};
    XMutex m_mu;
    CKeyValue m_store XGUARDED_BY(m_mu);
};

// Writes a store of passwords or hashes; the file is owner-only, also when an
// older version made it readable to others.
void SavePrivateStore(CKeyValue& store);
