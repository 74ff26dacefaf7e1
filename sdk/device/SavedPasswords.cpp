// The remembered device passwords.
#include "sdk/device/SavedPasswords.h"

#include <sys/stat.h>

#include <cstdio>

#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XShareText.h"
#include "sdk/runtime/XStrings.h"

void SavePrivateStore(CKeyValue& store) {
    if (store.Save() == 0) chmod(store.GetPath(), 0600);
}

void CSavedPasswords::Save() {
    SavePrivateStore(m_store);
}

void CSavedPasswords::Open(const char* path) {
    m_bEnabled.store(true);
    MakeDirs(path);
    XMutexLock lock(&m_mu);
    m_store.SetLangFile(path);

    const SDeploySettings& s = DeploySettings();
    std::string id[3];
    for (int i = 0; i < 3; ++i) id[i] = StrFormat("%s:%d", s.demoDeviceHost.c_str(), s.demoDevicePorts[i]);
    const char* first = m_store.GetValue(id[0].c_str(), "");
    // The first demo id stands for all three: if it has a password, nothing is added or written,
    // so an existing store keeps its entries.
    if (first && *first) return;
    char scrambled[kShareTextBufSize] = {};
    EncodeShareText(scrambled, s.demoDevicePassword.c_str());
    for (int i = 0; i < 3; ++i) m_store.SetValue(id[i].c_str(), scrambled);
    Save();
}

// A null id gives an empty string; for an id without an entry the empty default goes through the
// decoder.
SZString CSavedPasswords::Get(const char* id) {
    if (!id) return SZString();
    char plain[kShareTextBufSize] = {};
    XMutexLock lock(&m_mu);
    DecodeShareText(plain, m_store.GetValue(id, ""));
    return SZString(plain);
}

void CSavedPasswords::Set(const char* id, const char* password) {
    if (!id) return;
    char scrambled[kShareTextBufSize] = {};
    // Scrambled before the lock is taken, to hold it for less time. A null password is stored like
    // an empty one and does not remove the entry. The file is then written on each call, with the
    // lock held.
    EncodeShareText(scrambled, password ? password : "");
    XMutexLock lock(&m_mu);
    m_store.SetValue(id, scrambled);
    Save();
}
