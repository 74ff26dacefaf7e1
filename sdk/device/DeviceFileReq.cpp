// File and picture search requests of a device object: file search by
// record (5101) and by time (5102), picture fetches through a queue (5133,
// cancelled by 5134).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "sdk/device/DevFileQuery.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

// A cached picture of this size or less is taken as broken.
constexpr int64_t kBrokenPictureSize = 99;

void ClearFileData(std::list<D264_AVI_FILE_DATA*>& list) {
    for (D264_AVI_FILE_DATA* d : list) delete d;
    list.clear();
}

}  // namespace

// ---- 5101 ----

void CDeviceV2::OnFindFile(XMSG* pMsg) {
    if (m_hLogin == 0) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE, m_nLoginResult, 0, 0,
                        m_strLoginDebug.c_str(), nullptr, 0, pMsg->seq);
        return;
    }
    ClearFileData(m_listFileData);
    D264_AVI_FINDINFO find{};
    if (!pMsg->ReadRecord(&find) || DateTimeToSeconds(&find.startTime) >= DateTimeToSeconds(&find.endTime)) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE, EE_PARAM, 0, 0, "", nullptr, 0,
                        pMsg->seq);
        return;
    }
    SZString body;
    BuildFileQueryJson(body, &find);
    const int reqNo = SendDevPtl(DEVPTL_FILE_QUERY_REQ, body.c_str(), std::max(pMsg->param3, m_nCmdTimeout),
                                 "OPFileQuery", pMsg->seq);
    CAutoRelease<XData> copy(new XData(&find, sizeof(find)));
    AddCmd(reqNo, EMSG_DEV_FIND_FILE, "OPFileQuery", pMsg->param2, copy.get(), pMsg->target, pMsg->seq,
           pMsg->seq);
}

// ---- 5102 ----

void CDeviceV2::OnFindFileByTime(XMSG* pMsg) {
    if (m_hLogin == 0) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE_BY_TIME, m_nLoginResult, 0, 0,
                        m_strLoginDebug.c_str(), nullptr, 0, pMsg->seq);
        return;
    }
    SDK_SearchByTime find{};
    if (!pMsg->ReadRecord(&find) ||
        SystemTimeToSeconds(&find.stBeginTime) >= SystemTimeToSeconds(&find.stEndTime)) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE_BY_TIME, EE_PARAM, 0, 0, "", nullptr, 0,
                        pMsg->seq);
        return;
    }
    SZString body;
    BuildFileQueryByTimeJson(body, &find);
    const int reqNo =
        SendDevPtl(DEVPTL_FILE_QUERY_BY_TIME_REQ, body.c_str(), m_nCmdTimeout, "OPFileQuery", 0);
    AddCmd(reqNo, EMSG_DEV_FIND_FILE_BY_TIME, "OPFileQuery", 0, nullptr, pMsg->target, 0, 0);
}

// ---- 5133, 5134 ----

void CDeviceV2::OnSearchPicReq(XMSG* pMsg) {
    pMsg->param1 = m_nLoginResult;
    if (m_hLogin == 0) {
        pMsg->sender = GetHandle();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC Enter: seq = %d", pMsg->seq);
    QueueSearchPic(pMsg);
}

void CDeviceV2::QueueSearchPic(XMSG* pMsg) {
    m_nMaxSearchPic = (pMsg->param2 >= 2 && pMsg->param2 <= 40) ? pMsg->param2 : 40;
    pMsg->AddRef();
    m_listSearchPic.push_back(pMsg);
    if (m_listSearchPic.size() == 1) SearchPic();
}

void CDeviceV2::SearchPic() {
    if (m_listSearchPic.empty()) return;
    XMSG* req = m_listSearchPic.front();
    m_listSearchPic.pop_front();
    SAutoDelIRefObj hold(req);

    const char* path = req->szStr;
    struct stat st {};
    if (path[0] && stat(path, &st) == 0) {
        if (st.st_size > kBrokenPictureSize) {
            XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC exist: seq = %d", req->seq);
            PostMsgToWnd(req->target, new XMSG(GetHandle(), req->id, static_cast<int>(st.st_size), 0, 0,
                                               nullptr, path, nullptr, req->seq));
            return;
        }
        // A broken earlier fetch: fetched again below.
        unlink(path);
    }

    SDevCmdRequest cmd{};
    std::string text;
    const bool ok = req->ReadRecord(&cmd) && req->DataBytes(sizeof(cmd), cmd.nLength, &text);
    text = std::string(text.c_str());
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC nCmdReq[%d], nParamLen[%d], pInParam[%s]", cmd.nCmdId,
         cmd.nLength, cmd.nLength > 0 ? text.c_str() : "(null)");
    if (!ok) {
        PostMsgToWnd(req->target,
                     new XMSG(GetHandle(), req->id, EE_PARAM, 0, 0, nullptr, path, nullptr, req->seq));
        return;
    }
    const int reqNo =
        SendDevPtl(cmd.nCmdId, text.empty() ? nullptr : text.c_str(), cmd.nTimeout, path, req->seq);
    AddCmd(reqNo, EMSG_DEV_SEARCH_PIC, "OPCompressPic", 0, nullptr, req->target, 0, req->seq);
}
