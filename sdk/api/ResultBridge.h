// The result bridge: brings every SDK answer back to the user-interface
// object that asked, on the main thread.
//
// A receiver registers once and gets a UI handle (a number space of its own,
// apart from SDK object handles). Requests carry that handle as their reply
// target; the SDK object that answers hands the result to the runtime's
// PostMsgToWnd, whose sink is this bridge. The bridge queues the message on
// the main-queue hook; on the main thread it finds the receiver registered
// under the handle at that moment, builds an SWndMsg on the stack and calls
// the receiver's result method with the record's address.
//
// The bridge never owns a receiver: a receiver unregisters before it is
// destroyed. Debug builds abort when one is destroyed while registered;
// release builds drop its registrations then, so nothing calls it later.
#pragma once

#include <cstdint>

#include "sdk/runtime/XMSG.h"
// The main-queue hook the application hands over (SetSdkMainQueue).
#include "sdk/runtime/XMainQueue.h"

// The result record a receiver gets. It lives on the stack of the delivery
// and is valid only during the call of the result method; a receiver that
// keeps any of it copies it.
struct SWndMsg {
    int sender;         // handle of the answering SDK object; -1 for SendResultToWnd/SendIntResultToWnd
    int id;             // message id: that of the request answered
    int param1;         // result: 0 or positive on success, a negative error code on failure
    int param2;         //
    int param3;         //
    const char* szStr;  // the message's text, never null ("" when none)
    const char*
        pObject;  // the message's data pointer (XMSG::pData), usually the payload's bytes; may be null
    int seq;      // the caller's sequence number
    XMSG* msg;    // the message itself; its payload stays alive during the call
};

// The name of the result method every screen answers (KIV_RegWnd).
constexpr const char* kKivResultMethod = "OnKivSDKResult:";

// What the bridge needs of a receiver: whether it has a method of a given
// name, and a call of that method with the address of the result record.
class IWndReceiver {
public:
    IWndReceiver() = default;
    IWndReceiver(const IWndReceiver&) = delete;
    IWndReceiver& operator=(const IWndReceiver&) = delete;
    // Forgets the receiver's last handle; a receiver still registered stops
    // a debug build and loses its registrations in a release build.
    virtual ~IWndReceiver();

    // True when the receiver answers the method |name|.
    virtual bool RespondsToMethod(const char* name) const = 0;
    // Runs the method |name| with |recordAddress|, the address of an SWndMsg.
    virtual void PerformMethod(const char* name, uintptr_t recordAddress) = 0;
};

// A receiver whose one result method is "OnKivSDKResult:".
class CKivResultReceiver : public IWndReceiver {
public:
    bool RespondsToMethod(const char* name) const override;
    void PerformMethod(const char* name, uintptr_t recordAddress) override;
    virtual void OnKivSDKResult(SWndMsg* msg) = 0;
};

// Registers |receiver| with its method |methodName|; returns the UI handle,
// or 0 when the name is null or empty, the receiver is null or does not
// answer the name. A receiver registered before and unregistered since gets
// its last handle again (a new receiver at a destroyed one's address does not); one that is still registered
// gets a second, new handle (both deliver until each is unregistered).
int RegisterWnd(IWndReceiver* receiver, const char* methodName);
// Removes the registration of |hWnd|; unknown handles are ignored.
void UnRegisterWnd(int hWnd);

// The bridge as the runtime's delivery function: queues one delivery of
// |pMsg| (whose one reference it takes over) on the main-queue hook; 0, or
// -1 with the reference released when no hook is installed.
int BridgePostMsgToWnd(int hWnd, XMSG* pMsg);
// Installs BridgePostMsgToWnd as the runtime's PostMsgToWnd sink.
void InstallResultBridge();

// The delivery step, on the main thread: builds the record, looks the
// handle up (under the bridge lock, released before the call), calls the
// receiver or prints "NO MSG Object....." on standard error, then releases
// one reference of |pMsg|.
void DeliverWndMsg(int hWnd, XMSG* pMsg);

// Tests: the next handle the counter issues.
void SetNextWndHandle(int hWnd);
