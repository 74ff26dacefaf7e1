// Entry points of the network layer: start the layer, create a device session
// over a link of the requested kind, send a message or a device-protocol
// command to a net object, destroy a net object, and the two server
// endpoints. Every function may be called from any thread. The vocabulary of
// the commands, notices and attributes is in sdk/net/NetDefs.h.
//
// A device object drives its session with the net commands below (posted
// with ZIreRUV_SendMsg / ZIreRUV_SendDevPtl, reply handle = its own handle).
// The session answers each command by posting the command message itself
// back to the reply handle, with the result in param1 (0 success, else a
// net-layer result or a device result index, see ZIreRUV::NET_ERR_*), param3
// = the request number ZIreRUV_SendMsg returned, seq and szStr unchanged.
#pragma once

#include <cstdint>

#include "sdk/net/NetDefs.h"

// Starts the SDK runtime with 4 worker threads when it is not running yet and
// stores the customer mode for the login packet builder; 0.
int ZIreRUV_Init(int customerMode);

// Handle of a new device session for the connect record; -1 for a null
// record; 0 for an unknown type or when no link object could be made. It
// does not connect: the login (ECMD_LOGIN) does.
int ZIreRUV_CreateDevice(const SNetConnectInfo* info);

// Has the manager destroy the net object on a thread of its own; the
// result of the deferred destruction request.
int ZIreRUV_DestroyObject(int hObj);

// Posts {sender -1, target = hReply, id, param1, param2 (time-out ms),
// param3 = a new request number, seq, the payload copy, the name} to hTarget.
// A payload of size above 0 is copied as bytes; with size 0 a non-null
// payload is taken as a NUL-terminated text and copied with its NUL.
// Returns the request number, or the post's non-zero result (-1 for a handle
// that names no live object).
int ZIreRUV_SendMsg(int hTarget, int hReply, int msgId, int param1, int param2, const char* name,
                    const void* payload, int size, int seq);

// ZIreRUV_SendMsg with id ECMD_DEV_PTL, param1 = the device message id,
// param2 = the time-out and the command body as payload. A body given with
// a size above 0 is sent as it is; a text body (size 0) gets the session's
// "SessionID" member.
int ZIreRUV_SendDevPtl(int hTarget, int hReply, int devMsgId, const void* body, int size, int timeoutMs,
                       const char* name, int seq);

// Next request number of the layer: 1016, 1024 ... 10000, then 1008 again.
int ZIreRUV_NewSeq();

// ---- server endpoints (sdk/net/NetServer.h) ----

// Handle of endpoint |index| (NET_SERVER_P2P, NET_SERVER_TRANSPORT), created
// on first use; 0 for any other index.
int ZIreRUV_GetServer(int index);
// Names the device the user is opening now: a serial number (no ':' and no
// '.') goes first among the peer-to-peer connects; IP addresses, host names
// and null change nothing.
void ZIreRUV_SetPriorityDevice(const char* device);
// Destroys the peer-to-peer endpoint, then the relay endpoint (each through
// the manager), and forgets them.
void ZIreRUV_UnInit();
// Destroys endpoint |index| and forgets it; other indexes do nothing.
void ZIreRUV_DestroyServer(int index);
