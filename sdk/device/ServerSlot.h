// CServerSlot: the registry's login mode and the server object that serves
// the device list in that mode (the account layer's server in cloud mode, a
// CLocServer in local and AP mode).
//
// The mode and the handle are atomics any thread reads without a lock. The
// slot's lock serialises a change of mode and every use of the local server
// object, so the object is not destroyed while it is used. It is the first
// lock of the registry: the work run under it (emptying the registry and the
// device-info list, destroying the old object, creating the new one, the
// local server's own calls) takes the local server's lock, the registry
// locks and the handle-table lock after it; nothing under those takes it.
#pragma once

#include <atomic>
#include <functional>

#include "sdk/runtime/XThreadSafety.h"

class CLocServer;

// Login modes.
enum { LOGIN_MODE_LOCAL = 0, LOGIN_MODE_AP = 1, LOGIN_MODE_CLOUD = 2 };

class CServerSlot {
public:
    // A new server object: its handle, and the local server when it is one.
    struct SNewServer {
        int hServer = 0;
        CLocServer* pLocal = nullptr;
    };

    int LoginType() const { return m_nLoginType.load(); }
    int Handle() const { return m_hServer.load(); }

    // Switches to |mode| unless it is the mode already and has a server
    // object: under the slot's lock, runs |clear|, destroys the old object
    // and installs the one |create| makes. False when nothing changed.
    bool Switch(int mode, const std::function<void()>& clear, const std::function<SNewServer()>& create)
        XEXCLUDES(m_mu);
    // Runs |use| with the local server under the slot's lock when the mode is
    // |mode| and the object is a local server; false otherwise.
    bool UseLocal(int mode, const std::function<void(CLocServer*)>& use) XEXCLUDES(m_mu);
    // Destroys the server object (at shut-down).
    void Release() XEXCLUDES(m_mu);

private:
    std::atomic<int> m_nLoginType{LOGIN_MODE_LOCAL};
    std::atomic<int> m_hServer{0};
    XMutex m_mu;
    CLocServer* m_pLocal XGUARDED_BY(m_mu) = nullptr;
};
