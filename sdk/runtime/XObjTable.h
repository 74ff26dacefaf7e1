// The process-wide handle table and posting.
//
// Every active SDK object is known by an integer handle: generation in the
// upper 16 bits, slot (0..4095) in the lower 16 bits. 0 and -1 never name an
// object. A handle that outlives its object fails the generation check.
//
// Posting: PostMsg(handle, msg) takes one reference on the message for the
// receiver; on failure (-1) it releases that reference again, which destroys
// a message that nobody else holds. So a freshly built message is simply
// posted: PostMsg(h, new XMSG(...)). A caller that holds a reference of its
// own keeps it and releases it when done.
//
// Locks: the table lock only guards changes of the slots; no object code
// runs under it. A call through a handle (posting, the attribute calls
// below) pins the object's slot (one atomic step, no lock), then calls the
// object; destruction closes the slot and waits until those calls have
// ended before the object goes. So PushMsg overrides and attribute
// calls may take their object's lock, post and log, but must not wait for
// the destruction of their own object.
#pragma once

#include <cstdint>
#include <functional>

#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

class CMSGObject;
class CRunDriver;

constexpr int XOBJ_TABLE_SIZE = 4096;

// ---- start-up ----

// The runtime's one-time start: timer, handle table with a pool of
// |nThreads| workers, the manager, then the socket layer's start hook. Later
// calls return 0 at once.
int InitXBase(int nThreads);
// Creates the table, the worker pool and the manager (called by InitXBase).
int InitObjTable(int nThreads);
// The socket layer's start hook run by InitXBase (no-op until installed).
// Installing it after the runtime has started runs it at once.
void SetSKTInitHook(std::function<int()> fn);
int SKT_Init();
// The SDK's worker pool (null before start-up).
CRunDriver* GetSDKDriver();
// The manager's handle; -1 before start-up.
int GetManagerHandle();

// ---- registration (used by CMSGObject) ----

int RegisterObj(CMSGObject* pObj);  // handle, or -1 when every slot is taken
void UnRegisterObj(int hObj);
int IsObjValid(int hObj);  // 1 when the handle names a live object

// ---- posting ----

// 0 when the receiver accepted the message, -1 otherwise (message released).
int PostMsg(int hObj, XMSG* pMsg);
// As PostMsg, but the message goes to the head of the receiver's queue.
int PostMsgFront(int hObj, XMSG* pMsg);

// Has the manager post |pMsg| to |hTarget| once |nDelayMs| have passed.
// Returns the delayed-message id (2, 3, 4 ... in call order), also when the
// manager refused it. The message is kept alive by the manager; a caller
// that built it only for this call keeps no reference of its own.
int PostDelayMsg(int hTarget, XMSG* pMsg, int nDelayMs);
// Drops a delayed message that has not been delivered yet.
int CancelDelayMsg(int nId);
// Deferred destruction: releases the queued messages now (each through the
// object's OnDropMsg), then the manager destroys the object on a thread of
// its own. -1 before start-up.
int PostDestroyObj(int hObj);

// Immediate destruction in the caller's thread: unregister, release queued
// messages (each through OnDropMsg), Stop, OnDestory(nParam), delete. Never
// from the object's own handler.
int DestroyObj(int hObj, int64_t nParam = 0);
// PostDestroyObj (bDeferred != 0) or DestroyObj; then *phObj = 0.
int ReleaseObjHandle(int* phObj, int bDeferred);

// ---- handle-addressed calls (the object pinned, the table lock released) ----

int GetObjIntAttr(int hObj, int nKey);       // EE_OBJ_NOT_EXIST for a bad handle
SZString GetObjStrAttr(int hObj, int nKey);  // "" for a bad handle
int SetObjIntAttr(int hObj, int nKey, int nValue);
int SetObjStrAttr(int hObj, int nKey, const char* szValue);
int SetObjUser(int hObj, int hUser);
int GetObjAttr(int hObj, int nKey, void* pBuf);
int SetObjAttr(int hObj, int nKey, void* pData);
int DumpHandleDebugInfo(int hObj, char* pBuf, int nSize);  // 0 for a bad handle
int DumpObjDebugInfo(int hObj, SZString* pStr);            // 0 for a bad handle
