#include "sdk/api/ResultBridge.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "sdk/runtime/XMainQueue.h"
#include "sdk/runtime/XThread.h"
#include "sdk/runtime/XWndSink.h"

namespace {

// One registration: the receiver (not owned) and its result method, a name
// kept in the bridge's name table.
struct SWndInfo {
    IWndReceiver* object = nullptr;
    const char* method = nullptr;
};

// Both maps, the method names and the counter, guarded by one lock. Built
// on first use and never destroyed: SDK threads may post and receivers
// unregister while the process exits.
struct SBridge {
    CLock lock;
    std::map<int, SWndInfo> receivers;         // UI handle -> registration
    std::map<const IWndReceiver*, int> memo;   // receiver -> last handle issued, until it is destroyed
    std::set<std::string, std::less<>> names;  // method names, never removed
    int next = 1;
};

SBridge& Bridge() {
    static SBridge* b = new SBridge;
    return *b;
}

// The kept copy of |name| (bridge lock held).
const char* MethodOf(SBridge& b, const char* name) {
    auto it = b.names.find(std::string_view(name));
    if (it == b.names.end()) it = b.names.emplace(name).first;
    return it->c_str();
}

}  // namespace

IWndReceiver::~IWndReceiver() {
    SBridge& b = Bridge();
    int hWnd = 0;
    {
        CAutoLock lock(&b.lock);
        // A new receiver made at this address later is a stranger: it must
        // not be handed this one's handle (and results still queued for it).
        b.memo.erase(this);
        for (const auto& [h, info] : b.receivers)
            if (info.object == this) {
                hWnd = h;
                break;
            }
    }
#ifndef NDEBUG
    if (hWnd != 0) {
        fprintf(stderr, "Result receiver %p destroyed while registered under UI handle %d\n",
                static_cast<void*>(this), hWnd);
        abort();
    }
#else
    // Release builds: drop its registrations rather than call a dead object later.
    if (hWnd != 0) {
        fprintf(stderr, "Result receiver %p destroyed while registered under UI handle %d\n",
                static_cast<void*>(this), hWnd);
        CAutoLock lock(&b.lock);
        for (auto it = b.receivers.begin(); it != b.receivers.end();)
            it = it->second.object == this ? b.receivers.erase(it) : std::next(it);
    }
#endif
}

bool CKivResultReceiver::RespondsToMethod(const char* name) const {
    return name && strcmp(name, kKivResultMethod) == 0;
}

void CKivResultReceiver::PerformMethod(const char* name, uintptr_t recordAddress) {
    if (RespondsToMethod(name)) OnKivSDKResult(reinterpret_cast<SWndMsg*>(recordAddress));
}

int RegisterWnd(IWndReceiver* receiver, const char* methodName) {
    if (!methodName || !*methodName || !receiver || !receiver->RespondsToMethod(methodName)) return 0;
    SBridge& b = Bridge();
    CAutoLock lock(&b.lock);
    int hWnd = 0;
    auto known = b.memo.find(receiver);
    if (known != b.memo.end() && known->second != 0 && b.receivers.count(known->second) == 0) {
        hWnd = known->second;
    } else {
        hWnd = b.next;
        b.next = b.next == INT_MAX ? 1 : b.next + 1;
    }
    b.memo[receiver] = hWnd;
    b.receivers[hWnd] = SWndInfo{receiver, MethodOf(b, methodName)};
    return hWnd;
}

void UnRegisterWnd(int hWnd) {
    SBridge& b = Bridge();
    CAutoLock lock(&b.lock);
    b.receivers.erase(hWnd);
}

void SetNextWndHandle(int hWnd) {
    SBridge& b = Bridge();
    CAutoLock lock(&b.lock);
    b.next = hWnd > 0 ? hWnd : 1;
}

int BridgePostMsgToWnd(int hWnd, XMSG* pMsg) {
    // The bridge's reference on the message (the sink's, taken over) travels
    // with the job: the delivery step takes it; a job the main queue drops
    // without running it releases it (without a hook, here).
    const bool queued = RunOnMainQueue(
        [hWnd, held = CAutoRelease<XMSG>(pMsg, kAdoptRef)]() mutable { DeliverWndMsg(hWnd, held.Detach()); });
    return queued ? 0 : -1;
}

void InstallResultBridge() {
    SetPostMsgToWndSink(&BridgePostMsgToWnd);
}

void DeliverWndMsg(int hWnd, XMSG* pMsg) {
    if (!pMsg) return;
    SWndMsg rec;
    rec.sender = pMsg->sender;
    rec.id = pMsg->id;
    rec.param1 = pMsg->param1;
    rec.param2 = pMsg->param2;
    rec.param3 = pMsg->param3;
    rec.szStr = pMsg->szStr ? pMsg->szStr : "";
    rec.pObject = static_cast<const char*>(pMsg->pData);
    rec.seq = pMsg->seq;
    rec.msg = pMsg;

    SWndInfo info;
    {
        SBridge& b = Bridge();
        CAutoLock lock(&b.lock);
        auto it = b.receivers.find(hWnd);
        if (it != b.receivers.end()) info = it->second;
    }
    if (!info.object) {
        // Never through the SDK log: forwarded log lines come through here.
        fputs("NO MSG Object.....\n", stderr);
    } else {
        info.object->PerformMethod(info.method, reinterpret_cast<uintptr_t>(&rec));
    }
    pMsg->Release();
}
