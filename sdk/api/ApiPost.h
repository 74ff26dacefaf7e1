// The posting step shared by the request functions of the function API.
//
// A request is one XMSG: sender -1, reply target the caller's UI handle (0
// for functions without one), the function's id, its parameters and
// sequence number, an owned copy of its text ("" when none) and at most one
// payload object. Payload and message are built first, then the target is
// resolved, then the message is posted; the caller's buffers are copied and
// may be reused as soon as the function returns.
#pragma once

#include "sdk/runtime/XMSG.h"

// An XData owning a copy of |nLen| bytes of |pBytes| (count 0).
XData* NewApiData(const void* pBytes, int nLen);

// A request message (count 0): sender -1, reply target |hWnd|, the copy of
// |szText|, and |pPayload| (count 0 or more) with one reference taken. The
// data pointer is the bytes of the payload when it is an XData, or of its
// first member when it is an XRefObjS that starts with an XData; else null.
XMSG* NewApiMsg(int hWnd, int nId, int nParam1, int nParam2, int nParam3, const char* szText,
                IReferable* pPayload, int nSeq);

// Where a request goes in the target's queue.
enum EApiPost {
    API_POST_BACK,   // behind what is queued (PostMsg)
    API_POST_FRONT,  // at the head (PostMsgFront): the stop of picture requests
};

// Posts |pMsg| (built by NewApiMsg, count 0) to |hTarget|: 0 when the
// target's queue took it; -1 when the handle names no live object, the
// message then freed with its text and payload.
int PostApiMsg(int hTarget, XMSG* pMsg, EApiPost where = API_POST_BACK);
