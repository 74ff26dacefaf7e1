/*
 * Finds the media server for a device's stream and then pulls the stream from it one segment at a
 * time. CMediaDss makes one blocking look-up on the blocking-request pool, reports its result and
 * starts two CMediaDssTalker objects, which hand each new segment to the data receiver as a
 * message. A talker is a state machine: messages open, pause or restart its connection, while
 * OnRun sends, reads and waits, and sets the time of its next step. Talkers hold no pointer to
 * CMediaDss; a lost connection goes back to it as EMSG_DSS_LOST, and it decides whether that
 * talker goes on.
 */
#include "sdk/media/MediaDss.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/cloud/ZVCloudAPI.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XStrings.h"

namespace ZVCloudAPI {

namespace {

const char kTag[] = "SDK_LOG";

// Sec and Milli split one clock value for the logs: 12345 ms gives 12 and 345.
int Sec(uint64_t ms) {
    return static_cast<int>(ms / 1000);
}
int Milli(uint64_t ms) {
    return static_cast<int>(ms % 1000);
}

// The stream key is the device's DSS authorisation: logs and debug values
// show it as "***".
std::string MaskKey(std::string text, const char* key) {
    // An empty key matches at every position, so without this return the loop below would not end.
    // The search resumes three characters on, behind the inserted stars, so a key that itself
    // contains stars cannot match its own replacement.
    const size_t n = strlen(key);
    if (n == 0) return text;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
        text.replace(at, n, "***");
    return text;
}

// The record's texts are fixed-size arrays; bounding the length by the array size keeps the read
// inside the field even when the text fills it without a terminator.
std::string InfoText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

void SetCommonHeaders(CHttpProtocol* req, const std::string& host, int port) {
    req->SetHeader("Host", (host + ":" + std::to_string(port)).c_str());
    req->SetHeader("Connection", "Keep-Alive");
    req->SetHeader("Cookie", "");
    req->SetHeader("Accept-Language", "zh-CN");
    req->SetHeader("User-Agent", kHttpUserAgent);
    req->SetHeader("Cache-Control", "no-cache");
}

}  // namespace

// The output host and port are written on success alone, so after a failure the caller's values
// are unchanged.
int ParseDssLookupReply(int status, const char* body, int bodyLength, std::string* host, int* port,
                        const char** note) {
    const char* unused = nullptr;
    if (note == nullptr) note = &unused;
    if (status != 200 || body == nullptr || bodyLength <= 0) {
        *note = "Dss Step2(Reuslt Error)";
        return kDssLookupHttpError;
    }
    const std::string text(body, static_cast<size_t>(bodyLength));
    const size_t at = text.find("http://");
    if (at == std::string::npos) {
        *note = "Dss Step3(Reuslt Error)";
        return kDssLookupBadReply;
    }
    char h[128] = {};
    int p = 0;
    // The width 127 leaves room for the terminator in h. A reply with media:8080/ after the scheme
    // gives h = media and p = 8080. A host longer than 127 characters stops before its colon, so
    // fewer than two values are read and the reply counts as bad.
    if (sscanf(text.c_str() + at, "http://%127[^:]:%d/", h, &p) != 2 || p <= 0 || p > 65535) {
        *note = "Dss Step4(Result Fromat Error)";
        return kDssLookupBadReply;
    }
    *host = h;
    *port = p;
    return 0;
}

// The name is matched with its exact case. The value ends at the first white space and keeps its
// quotes, so it can go back unchanged as If-None-Match; a negative length is taken as an empty
// head.
std::string ReadDssETag(const char* head, int length) {
    const std::string text(head, static_cast<size_t>(length > 0 ? length : 0));
    const size_t at = text.find("ETag:");
    if (at == std::string::npos) return {};
    char value[512] = {};
    if (sscanf(text.c_str() + at, "ETag:%511s", value) != 1) return {};
    return value;
}

// ---- CMediaDss ----

int CMediaDss::Create(int hUser, const SDssStreamInfo* info) {
    if (info == nullptr) return 0;
    CMediaDss* dss = new CMediaDss(hUser, info);
    // After the start is posted the object may already run on a pool thread, so from here on just
    // the handle is used.
    const int h = dss->GetHandle();
    if (h <= 0) return 0;
    PostMsg(h, new XMSG(-1, EMSG_DSS_START));
    return h;
}

// A result of 0 means the message was queued, not that the talkers have paused yet. They take 1 as
// pause and every other value as resume.
int CMediaDss::SetPause(int hMediaDss, int value) {
    if (!IsObjValid(hMediaDss)) return -1;
    return PostMsg(hMediaDss, new XMSG(-1, EMSG_DSS_PAUSE, value)) == 0 ? 0 : -1;
}

void CMediaDss::Destroy(int hMediaDss) {
    if (hMediaDss > 0) PostDestroyObj(hMediaDss);
}

// The blocking driver is needed because GetInfo waits for the name query and the HTTP exchange
// inside a message handler. The record is copied, so the caller's need not outlive this call.
CMediaDss::CMediaDss(int hUser, const SDssStreamInfo* info)
    : CMSGObject(hUser, GetBlockingDriver()), m_info(*info) {
    XLog(XLOG_TRACE, 0, kTag, "MediaDss CMediaDss::CMediaDss[%x]",
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

CMediaDss::~CMediaDss() {
    for (int& h : m_hTalker) {
        if (h != 0) DestroyObj(h);
        h = 0;
    }
    XLog(XLOG_TRACE, 0, kTag, "MediaDss CMediaDss::~CMediaDss[%x]",
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

int CMediaDss::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_DSS_START:
            // The start posted by Create carries no record, so the constructor's copy stays in
            // use; a start with one replaces it before the look-up.
            if (const auto* info = static_cast<const SDssStreamInfo*>(pMsg->pData)) m_info = *info;
            GetInfo();
            return 0;
        case EMSG_DSS_LOOKUP:
            GetInfo();
            return 0;
        case EMSG_DSS_LOST:
            // The two talkers are treated differently: a lost talker 1 is destroyed and its slot
            // cleared, while talker 0 is told to connect again. The test for sender 0 matters
            // because a cleared slot is 0 too and would otherwise match such a message.
            if (pMsg->sender != 0 && pMsg->sender == m_hTalker[1]) {
                DestroyObj(m_hTalker[1]);
                m_hTalker[1] = 0;
            } else if (pMsg->sender == m_hTalker[0] && IsObjValid(m_hTalker[0])) {
                PostMsg(m_hTalker[0], new XMSG(m_hObject, EMSG_DSS_START));
            }
            return 0;
        case EMSG_DSS_PAUSE:
            for (int h : m_hTalker)
                if (h != 0) PostMsg(h, new XMSG(m_hObject, EMSG_DSS_PAUSE, pMsg->param1));
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void CMediaDss::Report(int result) {
    PostMsg(m_info.hConnectReceiver,
            new XMSG(-1, m_info.nConnectMsgId, result, 0, 0, nullptr, nullptr, nullptr, m_info.nSeq));
}

// Ends in one of three ways. A failed exchange reports nothing and tries again later; a reply that
// names no server is reported once and not retried; a good reply is reported and starts the
// talkers.
void CMediaDss::GetInfo() {
    const std::string serial = InfoText(m_info.szSerial, sizeof m_info.szSerial);
    const std::string key = InfoText(m_info.szDssText, sizeof m_info.szDssText);
    const uint64_t now = XClock::NowMs();
    XLog(XLOG_TRACE, 0, kTag, "_____MediaDss[%d:%d]__GetInfo[%s]______\n", Sec(now), Milli(now),
         serial.c_str());

    const SDeploySettings& cfg = DeploySettings();
    // The configured host stays as the fallback when the query below yields no address.
    std::string host = cfg.dssHlsServerHost;
    {
        SZString resolved;
        IZVCloud::Instance()->QueryDevServerIPs(cfg.dssHlsServerHost.c_str(), serial.c_str(), &resolved,
                                                cfg.serviceConfigHost.c_str(), cfg.serviceConfigPort, "",
                                                kDnsTimeoutMs);
        if (resolved.c_str()[0] != '\0') host = resolved.c_str();
    }

    char url[512];
    const int n = snprintf(url, sizeof url, "http://%s:%d/hls/%s/%s/%d.m3u8", host.c_str(), m_info.nPort,
                           key.c_str(), serial.c_str(), m_info.nStream);
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("GET");
    // snprintf returns the length the full text needs, so a value of 512 or more means the text
    // was cut; a cut address is not used.
    req->SetUrl(n > 0 && n < static_cast<int>(sizeof url) ? url : "", host.c_str(), m_info.nPort);
    req->SetHeader("Accept", "*/*");
    SetCommonHeaders(req.get(), host, m_info.nPort);
    int len = 0;
    if (const char* text = req->BuildRequest(&len))
        SetDebugValue("DSS_BaseInfo", MaskKey(text, key.c_str()).c_str());

    CSMPHttp http(4096000);
    const int r = http.HttpTalk(req.get(), kLookupTimeoutMs);
    // This covers the exchange itself; an answer with a status such as 404 goes on to the parser
    // and ends as kDssLookupHttpError. The retry is a delayed message, not a sleep, so the pool
    // thread is free and other messages are handled meanwhile.
    if (r != EE_HTTP_OK) {
        XLog(XLOG_TRACE, 0, kTag, "OnGetBaseInfo Error[%d]\n", -2);
        PostDelayMsg(m_hObject, new XMSG(-1, EMSG_DSS_LOOKUP), kRetryMs);
        return;
    }
    const std::string& body = req->GetBody();
    std::string mediaHost;
    int mediaPort = 0;
    const char* note = nullptr;
    const int status = req->GetStatusCode();
    const int result = ParseDssLookupReply(status, body.data(), static_cast<int>(body.size()), &mediaHost,
                                           &mediaPort, &note);
    if (result != 0) {
        // The note shows what explains the failure: the status for an HTTP error, the body when no
        // server could be read from it.
        AddDebugNote(note, result == kDssLookupHttpError ? std::to_string(status).c_str() : body.c_str(),
                     result);
        Report(result);
        return;
    }
    m_host = mediaHost;
    m_nPort = mediaPort;
    SetDebugValue("DSS_Server/Port", (m_host + ":" + std::to_string(m_nPort)).c_str());
    const uint64_t t = XClock::NowMs();
    XLog(XLOG_TRACE, 0, kTag, "_____MediaDss[%d:%d]__GetInfo_OK[%s:%d]______\n", Sec(t), Milli(t),
         m_host.c_str(), m_nPort);
    // Reported before the talkers exist, so the result is posted ahead of any segment.
    Report(0);
    StartTalkers();
}

void CMediaDss::StartTalkers() {
    const std::string serial = InfoText(m_info.szSerial, sizeof m_info.szSerial);
    const std::string key = InfoText(m_info.szDssText, sizeof m_info.szDssText);
    for (int i = 0; i < 2; ++i) {
        // A talker that still lives is kept, so a repeated look-up fills empty or dead slots and
        // does not double the streams.
        if (m_hTalker[i] != 0 && IsObjValid(m_hTalker[i])) continue;
        // Stream 1 gives 1.ts for talker 0 and 1001.ts for talker 1.
        const int offset = i == 0 ? 0 : 1000;
        const std::string path =
            "/download/" + key + "/" + serial + "/" + std::to_string(m_info.nStream + offset) + ".ts";
        // Each talker needs a request of its own, because it changes the If-None-Match header in
        // it before every send.
        CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
        req->SetMethod("GET");
        req->SetUrl(path.c_str(), m_host.c_str(), m_nPort);
        req->SetRecvMode(2);
        SetCommonHeaders(req.get(), m_host, m_nPort);
        auto* talker = new CMediaDssTalker(m_hObject, &m_info, req.get(),
                                           i == 0 ? m_info.nDataMsgId1 : m_info.nDataMsgId2);
        m_hTalker[i] = talker->GetHandle();
        PostMsg(m_hTalker[i], new XMSG(m_hObject, EMSG_DSS_START));
    }
}

// ---- CMediaDssTalker ----

CMediaDssTalker::CMediaDssTalker(int hUser, const SDssStreamInfo* info, CHttpProtocol* request, int dataMsgId)
    : CMSGObject(hUser, nullptr),
      m_info(*info),
      m_hTarget(info->hDataReceiver),
      m_nSeq(info->nSeq),
      m_pRequest(request),
      m_nDataMsgId(dataMsgId) {
    // All clocks start at the creation time; left at 0 they would make the silence check see a
    // huge gap at once.
    m_nCreated = m_nActivity = m_nLastRecv = m_nLastData = XClock::NowMs();
    m_reply.SetMethod("GET");
    m_reply.SetRecvMode(2);
}

CMediaDssTalker::~CMediaDssTalker() {
    Stop();
    m_nState = STATE_IDLE;
    m_pRequest.SetIReferable(nullptr);
    EndWatch();
    SKT_Close(&m_nSocket);
    XLog(XLOG_TRACE, 0, kTag, "MediaDss CMediaDssTalker::~~~~CMediaDssTalker[%x]",
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

// Leaves the talker idle with no socket and no partial reply. The ETag is dropped too, so the
// first request on the next connection is unconditional and can bring a full segment. The watch
// has to end before the socket closes.
void CMediaDssTalker::Reset() {
    EndWatch();
    SKT_Close(&m_nSocket);
    m_etag.clear();
    m_nState = STATE_IDLE;
    m_nRecv = 0;
    m_pDirect = nullptr;
    m_bServed = false;
}

void CMediaDssTalker::Connect() {
    Reset();
    // The number travels with the connect and returns in param3 of its result. The first attempt
    // is 101; if another Connect follows before its answer, that one is 102 and the late answer
    // for 101 is recognised as stale. The state stays idle until the result arrives.
    ++m_nAttempt;
    SKT_ConnectAsyn(m_hObject, m_pRequest->GetHost(), m_pRequest->GetPort(), m_nAttempt, 0,
                    kConnectTimeoutMs);
    XLog(XLOG_TRACE, 0, kTag, "MediaDss CMediaDssTalker::MConnectAAA[%x]",
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

void CMediaDssTalker::OnConnect(XMSG* pMsg) {
    // A stale result may still bring an open socket that nothing else refers to, so it is closed
    // here and the current attempt is left alone.
    if (pMsg->param3 != m_nAttempt) {
        int stale = pMsg->param1;
        SKT_Close(&stale);
        return;
    }
    if (pMsg->param1 < 0) {
        XLog(XLOG_TRACE, 0, kTag, "MediaDss EMSG_ON_TCP_CONNECT Failed[%x]",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
        m_nState = STATE_RECONNECT;
        m_nActivity = XClock::NowMs();
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "MediaDss EMSG_ON_TCP_CONNECT Success[%d][%x]", pMsg->param1,
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    EndWatch();
    SKT_Close(&m_nSocket);
    m_nSocket = pMsg->param1;
    m_nRecv = 0;
    m_pDirect = nullptr;
    m_buf[0] = 0;
    m_bServed = false;
    // Silence is counted from the new connection, so the time spent connecting does not use up the
    // limit.
    m_nLastData = XClock::NowMs();
    SendRequest();
}

// Starts one request on the open connection. Both outcomes stamp m_nActivity, from which the
// reconnect pause is measured after a failed send. m_nLastData is left alone, since sending is no
// proof that the server still answers.
void CMediaDssTalker::SendRequest() {
    m_nRecv = 0;
    m_pDirect = nullptr;
    m_reply.ResetReply();
    // A forgotten ETag (new connection) leaves the header out again.
    m_pRequest->SetHeader("If-None-Match", m_etag.empty() ? nullptr : m_etag.c_str());
    int len = 0;
    const char* text = m_pRequest->BuildRequest(&len);
    const uint64_t now = XClock::NowMs();
    if (text != nullptr) {
        const std::string key = InfoText(m_info.szDssText, sizeof m_info.szDssText);
        XLog(XLOG_VERBOSE, 0, kTag, "---------------------[%d.%d]%s---------------------\n", Sec(now),
             Milli(now), MaskKey(text, key.c_str()).c_str());
    }
    if (text == nullptr || SKT_Send(&m_nSocket, text, len, kSendTimeoutMs) != 0)
        m_nState = STATE_RECONNECT;
    else
        m_nState = STATE_RECEIVING;
    m_nActivity = XClock::NowMs();
}

int CMediaDssTalker::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_SKT_CONNECT_RESULT:
            OnConnect(pMsg);
            return 0;
        case EMSG_DSS_START:
            // Without a fresh stamp a talker restarted after a long pause would carry its old
            // silence along.
            m_nLastData = XClock::NowMs();
            Connect();
            return 0;
        case EMSG_DSS_PAUSE:
            m_nLastData = XClock::NowMs();
            // A pause closes the connection instead of leaving it unread; a resume therefore opens
            // a new one and begins without an ETag.
            if (pMsg->param1 == 1)
                Reset();
            else
                Connect();
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

// One step: handle a message through the base class, do what the state asks for, then set the next
// wake-up. Nothing here waits, since the talker shares its worker threads.
int CMediaDssTalker::OnRun() {
    XSEQ_CHECK();
    const bool handled = CMSGObject::OnRun() == XRUN_WORKED;
    if (handled) m_nActivity = XClock::NowMs();
    // Read after the message was handled, because handlers stamp the times this is compared with.
    // An earlier value could be smaller than a stamp, and the unsigned difference would wrap to a
    // huge wait already over.
    const uint64_t now = XClock::NowMs();
    // After a message the talker runs again at once for the next one (a
    // second message that came meanwhile did not poke it).
    bool again = handled;
    switch (m_nState) {
        case STATE_AGAIN:
            if (now - m_nActivity > kAgainMs) SendRequest();
            break;
        case STATE_RECONNECT:
            if (now - m_nActivity > kReconnectMs) Connect();
            break;
        case STATE_RECEIVING:
            // A new socket is watched before it is read, so bytes that come
            // after the reads below wake the talker.
            if (m_nSocket >= 0 && m_nSocket != m_nWatchedFd) {
                EndWatch();
                if (WatchFd(m_nSocket) == 0) m_nWatchedFd = m_nSocket;
            }
            if (m_nSocket >= 0 && m_nSocket == m_nWatchedFd) {
                // Edge-wise: read until nothing is left, a few reads a step.
                int reads = 0;
                // The state and socket are checked before each read because Receive may finish a
                // reply, reconnect or lose the connection. Bytes left after the last permitted
                // read raise no new wake-up, so the step then asks to run again at once.
                while (m_nState == STATE_RECEIVING && m_nSocket >= 0 && Receive(now) > 0) {
                    if (++reads == kReadsPerStep) {
                        again = true;
                        break;
                    }
                }
            } else if (now - m_nLastRecv >= static_cast<uint64_t>(kPollMs)) {
                m_nLastRecv = now;
                Receive(now);
            }
            break;
        default:
            break;
    }
    // Has to follow the switch, as the due time depends on the state and stamps this step leaves
    // behind.
    SetPollAt(NextStepAt(again));
    return handled ? XRUN_WORKED : XRUN_STAY;
}

uint64_t CMediaDssTalker::NextStepAt(bool again) const {
    if (again) return 0;
    switch (m_nState) {
        case STATE_AGAIN:
            // The extra millisecond matches the strict comparison in OnRun: with activity at 1000,
            // a wake-up at 1750 would find exactly 750 and do nothing, while 1751 sends. The
            // silence check compares with >= and needs no such addition.
            return m_nActivity + kAgainMs + 1;
        case STATE_RECONNECT:
            return m_nActivity + kReconnectMs + 1;
        case STATE_RECEIVING:
            // A watched socket wakes the talker when bytes come; otherwise
            // (or without any) it looks again after the pause. Either way
            // the silence check is due at its time.
            if (m_nSocket >= 0 && m_nSocket == m_nWatchedFd) return m_nLastData + kSilenceMs;
            return std::min<uint64_t>(XClock::NowMs() + kPollMs, m_nLastData + kSilenceMs);
        default:
            // Idle or connecting: the connect's result or a message wakes it.
            return UINT64_MAX;
    }
}

// May be called with no watch set. Clearing the number matters because the system can give a new
// socket the same descriptor; OnRun would then take it for watched and not register it.
void CMediaDssTalker::EndWatch() {
    if (m_nWatchedFd < 0) return;
    UnwatchFd();
    m_nWatchedFd = -1;
}

// The talker goes idle and does not reconnect by itself; its owner answers the message by
// restarting or destroying it.
void CMediaDssTalker::LoseData() {
    XLog(XLOG_TRACE, 0, kTag, "MediaDss DSS rec data timeout(10S)，disconnect\n");
    Reset();
    PostMsg(m_hUser, new XMSG(m_hObject, EMSG_DSS_LOST));
}

int CMediaDssTalker::Receive(uint64_t now) {
    if (m_pDirect != nullptr) return ReceiveBody(now);
    // Until 16384 bytes are in, reads stop at that mark; after it they may fill the buffer. With
    // nothing received the room is 16384, at 16000 it is 384, and at 16384 in the initial buffer
    // it is 495616.
    const int room = (m_nRecv < kHeadReadBytes ? kHeadReadBytes : m_nCap) - m_nRecv;
    const int n = SKT_Recv(&m_nSocket, m_buf.get() + m_nRecv, room, 0);
    if (n == 0) {
        if (now - m_nLastData >= kSilenceMs) LoseData();
        return 0;
    }
    if (n < 0) {
        EndWatch();  // the socket is closed already
        // A reply without a stated length is complete when the connection closes, so it is offered
        // to the parser before the data counts as lost. It must be delivered before Connect, whose
        // Reset discards the receive state.
        if (m_nRecv > 0 && m_reply.ParseAtClose(m_buf.get(), m_nRecv) == 1) {
            // A reply that ends with the connection.
            OnReply();
            Connect();
            return n;
        }
        if (m_nRecv == 0 && m_bServed) {
            // The server ended its keep-alive between two replies: nothing is lost.
            Connect();
            return n;
        }
        LoseData();
        return n;
    }
    m_nLastData = now;
    m_nRecv += n;
    m_buf[m_nRecv] = 0;
    int headerLength = 0, bodyLength = 0;
    // As used below, 1 is a complete reply, 3 a head whose body is still incomplete, and 0 a head
    // that needs more bytes. Any other result leaves the position in the stream unknown, so the
    // talker starts over on a new connection.
    const int r = m_reply.ParseResponse(m_buf.get(), m_nRecv, &headerLength, &bodyLength);
    // A body whose length the head gives (a segment) is received straight
    // into its block.
    if (r == 3 && bodyLength > 0 && BeginBody(bodyLength)) return n;
    if (r == 3 || r == 0) {
        const int64_t need = static_cast<int64_t>(headerLength) + bodyLength;
        if (r == 3 && need > m_nCap) {
            // Reached when the body could not go straight into a block. A head of 400 bytes with a
            // body of 600000 needs 600400, more than the initial 512000, so the buffer grows to
            // 616784. The bytes so far move along with their terminator.
            const int64_t cap = need + 16384;
            if (cap > kMaxBufferBytes) {
                XLog(XLOG_WARN, 0, kTag, "MediaDss reply of %lld bytes refused\n",
                     static_cast<long long>(need));
                Connect();
                return n;
            }
            std::unique_ptr<char[]> bigger(new char[static_cast<size_t>(cap) + 1]);
            memcpy(bigger.get(), m_buf.get(), static_cast<size_t>(m_nRecv) + 1);
            m_buf = std::move(bigger);
            m_nCap = static_cast<int>(cap);
        } else if (m_nRecv >= m_nCap) {
            // A head that does not end within the buffer.
            Connect();
        }
        return n;
    }
    if (r != 1) {
        Connect();
        return n;
    }
    OnReply();
    return n;
}

bool CMediaDssTalker::BeginBody(int bodyLength) {
    const int headerLength = m_reply.GetHeaderLength();
    // The same limit as a reply held whole in the head buffer.
    const int64_t maxBody = kMaxBufferBytes - 16384 - headerLength;
    if (bodyLength > maxBody) return false;
    // A count of 1 means the talker alone holds the block. While a receiver still has the last
    // segment, writing into it would change data being read, so a new block is made. A body of
    // 100000 bytes gets room for 125000, capped at the limit.
    if (!m_pBlock || m_pBlock->RefCount() != 1 || m_pBlock->Capacity() < bodyLength) {
        // Room for segments a little longer than this one.
        const int64_t capacity =
            std::min<int64_t>(bodyLength + static_cast<int64_t>(bodyLength) / 4, maxBody);
        m_pBlock.SetIReferable(CHttpReplyBlock::New(static_cast<int>(capacity)));
    }
    m_reply.OfferReplyBlock(m_pBlock.get());
    m_pDirect = m_reply.BeginDirectBody(m_buf.get(), m_nRecv, static_cast<int>(maxBody), &m_nHave, &m_nWant);
    // The offer is withdrawn at once, so it applies to this body and no later one. When no direct
    // body was begun, the false result sends Receive back to the head buffer.
    m_reply.OfferReplyBlock(nullptr);
    return m_pDirect != nullptr;
}

int CMediaDssTalker::ReceiveBody(uint64_t now) {
    // Asks for no more than the body still lacks, so bytes behind it are not written past its end.
    const int n = SKT_Recv(&m_nSocket, m_pDirect + m_nHave, m_nWant - m_nHave, 0);
    if (n == 0) {
        if (now - m_nLastData >= kSilenceMs) LoseData();
        return 0;
    }
    if (n < 0) {
        // The body was cut.
        EndWatch();  // the socket is closed already
        LoseData();
        return n;
    }
    m_nLastData = now;
    m_nHave += n;
    if (m_nHave < m_nWant) return n;
    // Direct mode ends before OnReply, so the next Receive reads a head again, and m_reply has its
    // body closed before OnReply takes it.
    m_pDirect = nullptr;
    m_reply.EndDirectBody();
    OnReply();
    return n;
}

void CMediaDssTalker::OnReply() {
    const uint64_t now = XClock::NowMs();
    const int bodyLength = m_reply.GetContentLength();
    XLog(XLOG_VERBOSE, 0, kTag, "_____MediaDss[%d:%d]_%d_[%.*s]\n", Sec(now), Milli(now), bodyLength,
         m_reply.GetHeaderLength(), m_buf.get());
    m_bServed = true;
    // The head must be read before SendRequest reuses the buffer. A reply without an ETag leaves
    // the previous one in force.
    std::string etag = ReadDssETag(m_buf.get(), m_reply.GetHeaderLength());
    if (!etag.empty()) m_etag = etag;
    m_nRecv = 0;
    CAutoRelease<XData> body(m_reply.TakeReplyData(), kAdoptRef);
    if (m_reply.GetStatusCode() == 200 && body && body->m_nLen > 0) {
        if (m_bFirst) {
            m_bFirst = 0;
            XLog(XLOG_TRACE, 0, kTag, "_____MediaDss_TTTT[%d]\n", static_cast<int>(now - m_nCreated));
        }
        // The sequence number from the stream's record goes with every segment, as it does with
        // the look-up's result.
        PostMsg(m_hTarget, new XMSG(-1, m_nDataMsgId, static_cast<int>(body->m_nLen), 0, 0, body->m_pBuf,
                                    nullptr, body.get(), m_nSeq));
        // After a new segment the next request goes out without a pause. When the reply ended with
        // the connection the socket is already gone, and Receive connects again instead.
        if (m_nSocket >= 0) SendRequest();
        return;
    }
    // No new segment, as with status 304 for an ETag that still matches: the same connection is
    // kept and asked again after more than 750 ms.
    m_nState = STATE_AGAIN;
    m_nActivity = now;
}

// ---- the network layer's creator ----

namespace {

// Lets the network layer create, pause and destroy streams through its own interface, by handle,
// without knowing CMediaDss.
class CMediaDssCreator : public ZIreRUV::INetMediaDss {
public:
    int Create(int hUser, const SDssStreamInfo* info) override { return CMediaDss::Create(hUser, info); }
    int SetPause(int hMediaDss, int value) override { return CMediaDss::SetPause(hMediaDss, value); }
    void Destroy(int hMediaDss) override { CMediaDss::Destroy(hMediaDss); }
};

}  // namespace

void InstallMediaDss() {
    // The static is initialised once, so repeated calls install the same creator.
    static CMediaDssCreator* creator = new CMediaDssCreator;  // lives as long as the process
    ZIreRUV::SetNetMediaDss(creator);
}

}  // namespace ZVCloudAPI
