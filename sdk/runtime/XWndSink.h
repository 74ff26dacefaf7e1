// Delivery of results to the UI receivers registered by the function API.
//
// The runtime only forwards: the function API installs the delivery function
// (the result bridge) when the SDK starts; tests install a recording double.
#pragma once

#include <functional>

#include "sdk/runtime/XMSG.h"

// The installed delivery function gets one reference on the message, which it
// must release when the delivery is done. It returns 0 when it took the message.
using PostMsgToWndFn = std::function<int(int hWnd, XMSG* pMsg)>;

// Installs (or, with an empty function, removes) the delivery function. The
// one it replaces is not running once this returns (unless the caller is that
// function itself), so what it reaches may then be destroyed.
void SetPostMsgToWndSink(PostMsgToWndFn fn);

// Hands |pMsg| to the receiver |hWnd|: takes a reference of its own (-1 and
// nothing delivered when the count is not positive afterwards) and passes it
// to the delivery function. The caller keeps and releases its own reference
// and does not change the message afterwards. -1 when no delivery function is
// installed.
int PostMsgToWnd(int hWnd, XMSG* pMsg);

// Builds {sender -1, id, params, copy of the text, seq, target 0; with data
// and length both non-zero an XData copy as pObject and pData = its bytes}
// and hands it to PostMsgToWnd. hSelf is not read.
int SendResultToWnd(int hSelf, int hWnd, int nId, int nParam1, int nParam2, int nParam3, const char* szStr,
                    const void* pData, int nDataLen, int nSeq);

// Integers only (sender -1, empty text).
int SendIntResultToWnd(int hWnd, int nId, int nSeq, int nParam1, int nParam2 = 0, int nParam3 = 0);
