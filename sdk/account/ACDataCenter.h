// The auth client's data centre: a singleton that initialises the auth client
// once with the auth server's address ("AuthServerIP" from the name servers)
// and keeps the account that the SDK uses towards the cloud services (the
// settings' default account until a cloud user logs in), with three keyed
// value lists that are emptied at logout and pruned per device.
//
// Locks: a static lock guards the singleton's creation, the data centre's
// own lock its fields; the auth client's initialisation takes the auth mutex
// (CAuthObj) inside the data centre's locks, never the other way round.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "sdk/runtime/XMSG.h"

class CACDataCenter : public IReferable {
public:
    // Source of the current cloud user id (the account user id kept by the
    // device-list requests); until one is set the id reads as "".
    typedef SZString (*UserIdSource)();
    static void SetUserIdSource(UserIdSource source);

    // The singleton (made on first use) with one reference held by the
    // result; with a non-zero |initAuthClient| the auth client is set up too.
    static CAutoRelease<CACDataCenter> Instance(int initAuthClient = 0);

    // Once: resolves "AuthServerIP" (starting from the settings' address) and
    // initialises the auth client with it; logs "AuthClient_Init[%s,ret:%d]".
    // Returns 0.
    int InitAuthClient();
    // Stores the account (and the current cloud user id). Ignored unless both
    // texts are non-null, non-empty and shorter than 64 characters; nothing
    // changes when all three equal what is stored.
    void SetUserInfo(const char* name, const char* password);
    // Copies the account; 0.
    int GetUserInfo(SZString* name, SZString* password);

    // Entry of a value list: a device serial number and an object of its own
    // (one reference, released with the entry).
    struct SValue {
        SZString key;
        IReferable* obj = nullptr;
    };
    static constexpr int kValueLists = 3;

    // Deletes the first entry with |key| of list |list| (0-2): 0, or -1 when
    // there is none.
    int RemoveValue(int list, const char* key);
    // RemoveValue on all three lists; 0.
    int RemoveValues(const char* key);
    // Deletes every entry of the three lists.
    void ClearValues();

    // Whether the auth client has been initialised through InitAuthClient.
    bool IsAuthClientInit() const;

private:
    friend struct CACDataCenterTestAccess;
    CACDataCenter();
    ~CACDataCenter() override;

    mutable std::mutex m_lock;  // the fields below
    std::mutex m_initLock;      // one InitAuthClient at a time
    std::list<SValue> m_lstEmpty;
    SZString m_strUser;
    SZString m_strPassword;
    SZString m_strUserId;
    std::list<SValue> m_lstValues[kValueLists];
    int m_bAuthInit = 0;
};
