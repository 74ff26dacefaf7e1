// File and picture search requests of a device object and the handling of
// their answers: file search by record (5101, gathered page by page) and by
// time (5102), picture fetches through a queue (5133, cancelled by 5134).
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/device/DevFileQuery.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

// Size in bytes of the block that carries every by-time answer; the part the device's data does
// not fill stays zero.
constexpr int kFindByTimeBlock = 23172;

// A cached picture of this size or less is taken as broken.
constexpr int64_t kBrokenPictureSize = 99;

// The list holds raw pointers that it owns, so the records must be deleted before the pointers are
// dropped.
void ClearFileData(std::list<D264_AVI_FILE_DATA*>& list) {
    for (D264_AVI_FILE_DATA* d : list) delete d;
    list.clear();
}

}  // namespace

// ---- 5101 ----

void CDeviceV2::OnFindFile(XMSG* pMsg) {
    if (m_hLogin == 0) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE, LoggedOutResult(), 0, 0,
                        m_strLoginDebug.c_str(), nullptr, 0, pMsg->seq);
        return;
    }
    // The list gathers the pages of one search and OnFindFileAnswer only appends to it, so it must
    // be empty before the first page is asked for.
    ClearFileData(m_listFileData);
    D264_AVI_FINDINFO find{};
    // The start must lie strictly before the end: a range from 10:00:00 to 10:00:00 is refused
    // with EE_PARAM, as is a message without a full record.
    if (!pMsg->ReadRecord(&find) || DateTimeToSeconds(&find.startTime) >= DateTimeToSeconds(&find.endTime)) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE, EE_PARAM, 0, 0, "", nullptr, 0,
                        pMsg->seq);
        return;
    }
    SZString body;
    BuildFileQueryJson(body, &find);
    // The caller can lengthen the wait but not shorten it: with a command time-out of 8000, a
    // param3 of 0 gives 8000 and one of 20000 gives 20000.
    const int reqNo = SendDevPtl(DEVPTL_FILE_QUERY_REQ, body.c_str(), std::max(pMsg->param3, m_nCmdTimeout),
                                 "OPFileQuery", pMsg->seq);
    // The query travels with the command because OnFindFileAnswer needs its time range to work out
    // the next page. param2 goes along as the most files wanted and comes back as cmd.nParam1.
    CAutoRelease<XData> copy(new XData(&find, sizeof(find)));
    AddCmd(reqNo, EMSG_DEV_FIND_FILE, "OPFileQuery", pMsg->param2, copy.get(), pMsg->target, pMsg->seq,
           pMsg->seq);
}

// Adds one page to m_listFileData, then either asks for the next page and returns without
// replying, or packs everything gathered into a single reply. The requester therefore gets one
// message however many pages it took.
void CDeviceV2::OnFindFileAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    const char* text = AnswerText(pMsg);
    D264_AVI_FINDINFO find{};
    const auto* kept = dynamic_cast<XData*>(cmd.pObject.get());
    if (kept && kept->m_nLen >= sizeof(find)) memcpy(&find, kept->m_pBuf, sizeof(find));
    int items = 0;
    if (ok && text) {
        cJSON* root = cJSON_Parse(text);
        const cJSON* arr = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
        const int size = JsonArraySize(arr);
        for (int i = 0; i < size; ++i) {
            // The limit counts files over all pages: with a limit of 100 and 64 files gathered,
            // the next page adds at most 36. With 0 or less a page is taken whole, but the paging
            // test below then fails, so the search ends after that one page.
            if (cmd.nParam1 > 0 && static_cast<int>(m_listFileData.size()) >= cmd.nParam1) break;
            auto* data = new D264_AVI_FILE_DATA{};
            // An item that cannot be parsed ends the page; the items before it are kept.
            if (!ParseFileQueryItem(JsonArrayItem(arr, i), data)) {
                delete data;
                break;
            }
            m_listFileData.push_back(data);
            ++items;
        }
        cJSON_Delete(root);
    }
    // The maximum is taken over all gathered files, so the next start does not depend on the order
    // in which the device lists them.
    time_t latest = 0;
    for (const D264_AVI_FILE_DATA* d : m_listFileData)
        latest = std::max(latest, SystemTimeToSeconds(&d->stEndTime));
    const time_t start = DateTimeToSeconds(&find.startTime);
    // Another page is asked for only if this one brought files, the limit is not reached and the
    // range is not used up. The last test makes each new start later than the one before, so
    // paging cannot repeat itself: with a start of 1000 and a latest end of 1499 the next page
    // starts at 1500, while a latest end of 999 stops the search.
    if (items > 0 && static_cast<int>(m_listFileData.size()) < cmd.nParam1 && latest != 0 &&
        latest < DateTimeToSeconds(&find.endTime) && latest + 1 > start) {
        // Next page: from the latest end on.
        SecondsToDateTime(latest + 1, &find.startTime);
        SZString body;
        BuildFileQueryJson(body, &find);
        const int reqNo =
            SendDevPtl(DEVPTL_FILE_QUERY_REQ, body.c_str(), m_nCmdTimeout, "OPFileQuery", pMsg->seq);
        CAutoRelease<XData> copy(new XData(&find, sizeof(find)));
        // Limit, reply target and sequence number are handed on from the first command, so the
        // final reply matches the original request.
        AddCmd(reqNo, EMSG_DEV_FIND_FILE, "OPFileQuery", cmd.nParam1, copy.get(), cmd.hReply, cmd.nSeq,
               cmd.nSeq);
        return;
    }
    if (m_listFileData.empty()) {
        // A failed page with nothing gathered is reported as the failure.
        SendIntResultToWnd(cmd.hReply, EMSG_DEV_FIND_FILE, cmd.nSeq, ok ? 0 : r, 0, 0);
        return;
    }
    // A later page that failed also ends up here: the files gathered before it are delivered as a
    // normal result.
    const int count = static_cast<int>(m_listFileData.size());
    // The receiver gets the records back to back in one block, with their number in param1.
    XData* block = XData::NewBlock(static_cast<int>(sizeof(D264_AVI_FILE_DATA)) * count);
    int i = 0;
    for (D264_AVI_FILE_DATA* d : m_listFileData) {
        XLog(XLOG_TRACE, 0, kTag, "FindFile:%s\n", DevFieldText(d->sFileName).c_str());
        memcpy(block->m_pBuf + sizeof(D264_AVI_FILE_DATA) * i++, d, sizeof(D264_AVI_FILE_DATA));
        delete d;
    }
    // The records were deleted in the loop above; pointers left here would be deleted again by
    // ClearFileData at the next search.
    m_listFileData.clear();
    auto* msg =
        new XMSG(GetHandle(), EMSG_DEV_FIND_FILE, count, 0, 0, nullptr, GetSerial(), nullptr, cmd.nSeq);
    msg->SetPayload(block, block->m_pBuf);
    PostMsgToWnd(cmd.hReply, msg);
}

// ---- 5102 ----

void CDeviceV2::OnFindFileByTime(XMSG* pMsg) {
    if (m_hLogin == 0) {
        SendResultToWnd(GetHandle(), pMsg->target, EMSG_DEV_FIND_FILE_BY_TIME, LoggedOutResult(), 0, 0,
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
    // No query is kept with the command, as this search has a single answer and no further pages.
    AddCmd(reqNo, EMSG_DEV_FIND_FILE_BY_TIME, "OPFileQuery", 0, nullptr, pMsg->target, 0, 0);
}

void CDeviceV2::OnFindFileByTimeAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    const int r = DevResultToError(pMsg->param1);
    const bool ok = pMsg->param1 == 0;
    auto* block = new XData(nullptr, kFindByTimeBlock);  // zeros
    const XData* d = pMsg->Data();
    // An answer of 100 bytes fills the first 100 and leaves the rest zero; an empty one, or one
    // larger than the block, leaves it all zero.
    if (d && d->m_nLen >= 1 && d->m_nLen <= static_cast<unsigned>(kFindByTimeBlock))
        memcpy(block->m_pBuf, d->m_pBuf, d->m_nLen);
    // A device refusal is reported, not taken for an empty answer.
    auto* msg = new XMSG(GetHandle(), EMSG_DEV_FIND_FILE_BY_TIME, ok ? 0 : r, 0, 0, nullptr, nullptr, nullptr,
                         pMsg->seq);
    msg->SetPayload(block, block->m_pBuf);
    PostMsgToWnd(cmd.hReply, msg);
}

// ---- 5133, 5134 ----

void CDeviceV2::OnSearchPicReq(XMSG* pMsg) {
    if (m_hLogin == 0) {
        // The request itself is sent back as the answer, so it keeps its id and sequence number.
        pMsg->param1 = LoggedOutResult();
        pMsg->sender = GetHandle();
        PostMsgToWnd(pMsg->target, pMsg);
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC Enter: seq = %d", pMsg->seq);
    QueueSearchPic(pMsg);
}

void CDeviceV2::QueueSearchPic(XMSG* pMsg) {
    // A value out of range becomes 40, not the nearest bound: 1 gives 40, and so does 41.
    m_nMaxSearchPic = (pMsg->param2 >= 2 && pMsg->param2 <= 40) ? pMsg->param2 : 40;
    m_listSearchPic.emplace_back(pMsg);
    if (m_listSearchPic.size() == 1) SearchPic();
}

void CDeviceV2::SearchPic() {
    if (m_listSearchPic.empty()) return;
    // This copy keeps the request alive once pop_front has removed the list's own entry; path
    // below points into it.
    CAutoRelease<XMSG> hold = m_listSearchPic.front();
    m_listSearchPic.pop_front();
    XMSG* req = hold.get();

    const char* path = req->szStr;
    struct stat st {};
    if (path[0] && stat(path, &st) == 0) {
        // A file of 100 bytes is answered at once with its size in param1, without asking the
        // device; one of 99 bytes is deleted and fetched anew.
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
    // The parameter text follows directly after the fixed record in the message data, nLength
    // bytes long.
    const bool ok = req->ReadRecord(&cmd) && req->DataBytes(sizeof(cmd), cmd.nLength, &text);
    // Cuts the text at its first zero byte: three bytes holding {} and a terminator become the two
    // characters {}. A text that starts with a zero becomes empty and is sent as null.
    text = std::string(text.c_str());
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC nCmdReq[%d], nParamLen[%d], pInParam[%s]", cmd.nCmdId,
         cmd.nLength, cmd.nLength > 0 ? text.c_str() : "(null)");
    if (!ok) {
        PostMsgToWnd(req->target,
                     new XMSG(GetHandle(), req->id, EE_PARAM, 0, 0, nullptr, path, nullptr, req->seq));
        return;
    }
    // The path stands where the other requests pass a command name; OnSearchPicAnswer takes the
    // file name from its answer's text.
    const int reqNo =
        SendDevPtl(cmd.nCmdId, text.empty() ? nullptr : text.c_str(), cmd.nTimeout, path, req->seq);
    AddCmd(reqNo, EMSG_DEV_SEARCH_PIC, "OPCompressPic", 0, nullptr, req->target, 0, req->seq);
}

void CDeviceV2::OnSearchPicAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd) {
    // The next parked picture goes out first.
    const bool ok = pMsg->param1 == 0;
    SearchPic();
    const XData* d = pMsg->Data();
    if (!ok || !d) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC Fail: seq = %d, nResult:%d, file[%s]\n", pMsg->seq,
             pMsg->param1, pMsg->szStr);
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC Success: seq = %d, nResult:%d, file[%s]\n", pMsg->seq, 0,
         pMsg->szStr);
    XLog(XLOG_TRACE, 0, kTag, "EMSG_DEV_SEARCH_PIC File[%s,%d]\n", pMsg->szStr, static_cast<int>(d->m_nLen));
    // Written whole under its name: screens take a picture that is there for
    // a fetched one.
    const int result = WriteWholeFile(pMsg->szStr, d->m_pBuf, d->m_nLen) ? 0 : EE_OPEN_FILE;
    PostMsgToWnd(cmd.hReply,
                 new XMSG(GetHandle(), cmd.nMsgId, result, 0, 0, nullptr, pMsg->szStr, nullptr, pMsg->seq));
}

void CDeviceV2::OnStopSearchPic(XMSG*) {
    ClearSearchPic();
}

// Drops only requests not yet sent, and sends no reply for them. The command entry of a fetch
// already sent is left alone, so its answer is still handled.
void CDeviceV2::ClearSearchPic() {
    m_listSearchPic.clear();
}
