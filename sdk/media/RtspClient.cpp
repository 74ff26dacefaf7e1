/*
 * Turns the bytes of one RTSP connection into video frames for a user object. Open starts an
 * asynchronous connect, OnConnected sends DESCRIBE, and the good answers to DESCRIBE and SETUP
 * trigger the next request, with m_pending matching an answer to its request by CSeq. OnRun checks
 * deadlines and reads the socket into m_recv; ParseReceived cuts that into text answers for
 * OnAnswer and interleaved packets for InputPacket, whose finished frames come back through
 * OnFrame. m_nGeneration changes with each connect and close, which is how late connect results
 * and retries from an earlier session are told apart.
 */
#include "sdk/media/RtspClient.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sdk/media/MediaPlayer.h"
#include "sdk/net/NetSocket.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace {

const char kTag[] = "SDK_LOG";
const uint8_t kStartCode[4] = {0, 0, 0, 1};

// First occurrence of |needle| in |text| from |from|, ignoring ASCII case.
size_t FindNoCase(const std::string& text, const char* needle, size_t from = 0) {
    const size_t n = strlen(needle);
    // An empty needle counts as not found, so callers can add the needle's length to a hit without
    // a special case.
    if (n == 0 || text.size() < n) return std::string::npos;
    for (size_t i = from; i + n <= text.size(); ++i)
        if (strncasecmp(text.data() + i, needle, n) == 0) return i;
    return std::string::npos;
}

// The first run of decimal digits at or after |at| (before |end|); -1 when none.
int DigitsAfter(const std::string& text, size_t at, size_t end) {
    while (at < end && at < text.size() && !isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= end || at >= text.size()) return -1;
    int64_t v = 0;
    while (at < end && at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
        v = v * 10 + (text[at] - '0');
        // Tested after every digit, so v is at most 2147483647 before the next multiplication and
        // the 64-bit value cannot overflow. "2147483648" therefore gives -1, the same as no
        // digits.
        if (v > 0x7FFFFFFF) return -1;
        ++at;
    }
    return static_cast<int>(v);
}

}  // namespace

// ---- CH264RTPPacket ----

CH264RTPPacket::CH264RTPPacket() : m_frame(kFrameBufferBytes) {}

CH264RTPPacket::~CH264RTPPacket() = default;

int CH264RTPPacket::OnFrame(FRAME_INFO* pFrame) {
    if (pFrame) pFrame->Release();
    return 0;
}

void CH264RTPPacket::PushMediaData(const uint8_t* pData, int nLength) {
    if (nLength <= 0 || nLength > kMaxPiece) return;
    // The spare 1500 bytes keep a long frame from resizing the buffer at every packet. The copy
    // target below is computed after the resize, because resizing may move the buffer.
    if (static_cast<size_t>(m_nFrameLen + nLength) > m_frame.size())
        m_frame.resize(static_cast<size_t>(m_nFrameLen + nLength + 1500));
    memcpy(m_frame.data() + m_nFrameLen, pData, static_cast<size_t>(nLength));
    m_nFrameLen += nLength;
}

// Closes the frame gathered so far and hands it to OnFrame. With nothing gathered it does nothing,
// so InputPacket can call it both before a new NAL unit and again on the marker bit.
void CH264RTPPacket::CompleteFrame() {
    if (m_nFrameLen <= 0) return;
    // Each frame is counted as 100 bytes, which makes the byte rate a frame rate with two
    // decimals. A rate of 2460 gives (2460 + 50) / 100 = 25 below.
    m_frameStats.AddBytes(100);
    XData* bytes = new XData(m_frame.data(), m_nFrameLen);
    FRAME_INFO* f = new FRAME_INFO(bytes);
    // This is the reference that OnFrame receives and must release.
    f->AddRef();
    f->pContent = f->pHeader;
    f->nFrameLength = f->nLength = static_cast<uint64_t>(m_nFrameLen);
    f->nType = MEDIA_FRAME_VIDEO;
    f->nEncodeType = MEDIA_ENC_VIDEO;
    // Byte 4 follows the four-byte start code and is the NAL header. The mask ignores bit 1, so
    // both 0x65 (IDR slice) and 0x67 (sequence parameter set) count as key; 0x61 (a non-IDR slice)
    // does not.
    const bool key = m_nFrameLen > 4 && (m_frame[4] & 0xFD) == 0x65;
    f->nSubType = key ? MEDIA_FRAME_KEY : MEDIA_FRAME_P;
    // A fixed size: nothing here reads the dimensions from the parameter sets, so the user must
    // not take them as the picture's real size.
    f->nWidth = 352;
    f->nHeight = 288;
    if (key) {
        m_nFrameRate = static_cast<int>((m_frameStats.GetBytesPerSecond() + 50) / 100);
        printf("Frame:%d\n", m_nFrameRate);
        // A measurement outside 1 to 30, as can happen before enough frames were counted, falls
        // back to 25. Frames between two key frames reuse the last value.
        if (m_nFrameRate < 1 || m_nFrameRate > 30) m_nFrameRate = 25;
    }
    f->nFrameRate = m_nFrameRate;
    f->SetTime(XClock::WallMs());
    m_nFrameLen = 0;
    OnFrame(f);
}

int CH264RTPPacket::InputPacket(int nChannel, const uint8_t* p, int n) {
    if (nChannel != 0) return 1;
    // 12 bytes of fixed RTP header and at least one byte of payload.
    if (p == nullptr || n < 13) return -1;
    // Header, contributing sources and extension, each bounded by the packet.
    int head = 12 + (p[0] & 0x0F) * 4;
    if (p[0] & 0x10) {
        if (head + 4 > n) return -1;
        // The extension length counts 32-bit words after its own 4-byte header. With one
        // contributing source and a two-word extension, head goes 12 + 4 = 16, then 16 + 4 + 8 =
        // 28. A length that runs past the packet is caught by the head >= end test below.
        head += 4 + ((p[head + 2] << 8) | p[head + 3]) * 4;
    }
    int end = n;
    // With the padding bit set, the last byte tells how many bytes at the end are padding, itself
    // included. A count that eats the whole payload also ends in the head >= end test.
    if (p[0] & 0x20) end -= p[n - 1];
    if (head >= end) return -1;
    const bool marker = (p[1] & 0x80) != 0;
    const uint8_t* payload = p + head;
    const int len = end - head;
    const int type = payload[0] & 0x1F;
    // Aggregation packets (STAP-A and STAP-B) are appended without a start code and without
    // closing the frame before them.
    if (type == 24 || type == 25) {
        PushMediaData(payload, len);
    } else if (type == 28 || type == 29) {
        if (len < 2) return -1;
        // Start bit of a fragmented unit: whatever was gathered before belongs to an earlier unit
        // and goes out first. The original NAL header is rebuilt from the top three bits of the
        // indicator and the type in the fragment header: 0x7C and 0x85 give 0x60 | 0x05 = 0x65.
        // Later fragments only add their bytes after these two.
        if (payload[1] & 0x80) {
            CompleteFrame();
            const uint8_t start[5] = {0, 0, 0, 1,
                                      static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F))};
            PushMediaData(start, 5);
        }
        PushMediaData(payload + 2, len - 2);
    } else {
        // A single NAL unit closes what was gathered before it, so parameter sets and slices sent
        // as separate packets become separate frames.
        CompleteFrame();
        PushMediaData(kStartCode, 4);
        PushMediaData(payload, len);
    }
    if (marker) CompleteFrame();
    return 0;
}

// ---- CRtspClient ----

CRtspClient::CRtspClient(int hUser)
    : CMSGObject(hUser, nullptr), m_recv(static_cast<size_t>(kRecvBytes) + 1) {}

CRtspClient::~CRtspClient() {
    Stop();
    CloseSocket();
    // Each entry owns one reference to its request; here it is dropped without an answer being
    // posted.
    for (auto& kv : m_pending) kv.second.pRequest->Release();
    m_pending.clear();
    m_pConnecting.SetIReferable(nullptr);
}

bool CRtspClient::IsRequestText(const char* text) {
    if (text == nullptr) return false;
    // The bytes are compared as unsigned, since with a signed char those from 0x80 up would be
    // negative and refused. A CR LF let through would end the request line and begin a header of
    // its own. An empty string passes.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c <= ' ' || *c == 0x7F) return false;
    return true;
}

// A null url or host, or a port of 0 or less, keeps the value of the previous call, so the check
// below looks at the stored strings and not at the arguments. The reference taken here is used up
// by Answer on refusal; otherwise it is released once Connect has stored the request in
// m_pConnecting.
int CRtspClient::Open(XMSG* request, const char* url, const char* host, int port) {
    if (url) m_url = url;
    if (host) m_host = host;
    if (port > 0) m_nPort = port;
    m_nAttempts = 0;
    if (request) request->AddRef();
    if (!IsRequestText(m_url.c_str()) || !IsRequestText(m_host.c_str())) {
        XLog(XLOG_WARN, 0, kTag, "RTSP URL or host refused\n");
        if (request) Answer(request, EE_FAILED);
        return EE_FAILED;
    }
    Connect(request);
    if (request) request->Release();
    return 0;
}

void CRtspClient::ClearParse() {
    m_nFilled = 0;
    m_recv[0] = 0;
}

void CRtspClient::CloseSocket() {
    EndWatch();
    SKT_Close(&m_nSocket);
}

void CRtspClient::WatchSocket() {
    EndWatch();
    if (m_nSocket >= 0 && WatchFd(m_nSocket) == 0) m_nWatchedFd = m_nSocket;
}

void CRtspClient::EndWatch() {
    if (m_nWatchedFd < 0) return;
    UnwatchFd();
    m_nWatchedFd = -1;
}

// Uses up one reference of the caller, who must not touch the request afterwards unless it holds
// another. param1 is overwritten, so values that came in it, such as the port, must have been read
// before.
void CRtspClient::Answer(XMSG* request, int result) {
    request->param1 = result;
    const int to = request->sender > 0 ? request->sender : m_hUser;
    PostMsg(to, request);  // the queue takes a reference of its own
    request->Release();
}

void CRtspClient::Connect(XMSG* request) {
    ++m_nAttempts;
    // The new number makes the result of an earlier connect fail the test in OnConnected, and an
    // earlier delayed retry fail the one in OnMsg.
    ++m_nGeneration;
    if (m_nState != STATE_IDLE) {
        ++m_nGeneration;
        m_nState = STATE_IDLE;
        ClearParse();
        CloseSocket();
    }
    ClearParse();
    CloseSocket();
    // SendRequest increments before use, so the first request of a connection carries CSeq 2.
    m_nCSeq = 1;
    const int port = m_nPort > 0 ? m_nPort : 554;
    XLog(XLOG_TRACE, 0, kTag, "RTSP Connect[%s:%d]\n", m_host.c_str(), port);
    m_pConnecting.SetIReferable(request);
    m_nConnectId = m_nGeneration;
    SKT_ConnectAsyn(m_hObject, m_host.c_str(), port, m_nConnectId, 0, kConnectTimeoutMs);
}

void CRtspClient::OnConnected(XMSG* pMsg) {
    // The result belongs to a connect that was replaced or closed in the meantime. Its socket is
    // closed here because nobody else holds the number.
    if (pMsg->param3 != m_nConnectId || !m_pConnecting) {
        int stale = pMsg->param1;
        SKT_Close(&stale);
        return;
    }
    XMSG* request = m_pConnecting.Detach();  // ours, handed on below
    XLog(XLOG_TRACE, 0, kTag, "RTSP Connect Result[%d]\n", pMsg->param1 >= 0 ? 0 : -1);
    if (pMsg->param1 < 0) {
        XLog(XLOG_TRACE, 0, kTag, "RTSP SKT_Connect Error[%s:%d]\n", m_host.c_str(), m_nPort);
        Answer(request, EE_NO_CONNECT);
        return;
    }
    m_nSocket = pMsg->param1;
    // Watched before anything is sent, so that the answer wakes the client.
    WatchSocket();
    SendRequest(KIND_DESCRIBE, request);
    // SendRequest took a reference of its own for m_pending, so the one detached above can go.
    request->Release();
}

bool CRtspClient::SendRequest(int kind, XMSG* request) {
    int cseq = -1;
    if (request != nullptr) {
        // The request is entered in m_pending before it is sent, and the entry keeps its own
        // reference until an answer, a time-out or a failed send removes it.
        cseq = ++m_nCSeq;
        if (cseq == -1) cseq = m_nCSeq = 2;
        request->AddRef();
        const int timeout = kind == KIND_TEARDOWN ? 1500 : kAnswerTimeoutMs;
        const int64_t deadline = static_cast<int64_t>(XClock::NowMs()) + timeout;
        XLog(XLOG_TRACE, 0, kTag, "Rtsp push[%d][%d][%lld]\n", kind, timeout,
             static_cast<long long>(deadline));
        auto old = m_pending.find(cseq);  // only after the counter went round
        if (old != m_pending.end()) old->second.pRequest->Release();
        m_pending[cseq] = SWaitCmdInfo{request, deadline, kind};
    }
    char buf[512];
    int n = 0;
    switch (kind) {
        case KIND_DESCRIBE:
            n = snprintf(buf, sizeof buf, "DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\n\r\n", m_url.c_str(), cseq);
            break;
        // Channels 0 and 1 are asked for; by the usual pairing 0 carries RTP and 1 RTCP, and
        // InputPacket uses channel 0 only.
        case KIND_SETUP:
            n = snprintf(buf, sizeof buf,
                         "SETUP %s/trackID=%d RTSP/1.0\r\nCSeq: %d\r\nUser-Agent: Mobile\r\nTransport: "
                         "RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
                         m_url.c_str(), m_nTrackId, cseq);
            break;
        // No blank is written after "Session:" because m_session still has the one from the
        // server's answer, if there was one.
        case KIND_PLAY:
            n = snprintf(buf, sizeof buf, "PLAY %s RTSP/1.0\r\nCSeq: %d\r\nSession:%s\r\n\r\n", m_url.c_str(),
                         cseq, m_session.c_str());
            break;
        default:
            n = snprintf(buf, sizeof buf, "TEARDOWN %s RTSP/1.0\r\nCSeq: %d\r\nSession:%s\r\n\r\n",
                         m_url.c_str(), cseq, m_session.c_str());
            break;
    }
    // snprintf returns the length the full text would have had, so 512 or more means it was cut. A
    // cut request is not sent at all, since without its closing blank line the server would wait
    // for more.
    const bool fits = n > 0 && n < static_cast<int>(sizeof buf);
    if (fits) XLog(XLOG_TRACE, 0, kTag, "\n<<<<<<<<<<<Rtsp Send>>>>>>>>>>>>>\n%s\n", buf);
    if (!fits || m_nSocket < 0 || SKT_Send(&m_nSocket, buf, n, kSendTimeoutMs) != 0) {
        CloseSocket();
        auto it = m_pending.find(cseq);
        if (request != nullptr && it != m_pending.end()) {
            it->second.pRequest->Release();
            m_pending.erase(it);
        }
        return false;
    }
    return true;
}

// The message carries the current generation: a Connect or Close before the delay is over changes
// it, and OnMsg then ignores the retry.
void CRtspClient::Retry(XMSG* request) {
    // The request's reference passes to the delayed message.
    XMSG* retry = new XMSG(m_hObject, EMSG_RTSP_RETRY, m_nGeneration, 0, 0, nullptr, nullptr, request);
    request->Release();
    PostDelayMsg(m_hObject, retry, kRetryDelayMs);
}

int CRtspClient::AnswerCSeq(const std::string& text) {
    const size_t at = FindNoCase(text, "CSeq:");
    if (at == std::string::npos) return -1;
    // Five is the length of "CSeq:"; blanks after it are skipped by DigitsAfter, so "CSeq: 3"
    // gives 3.
    return DigitsAfter(text, at + 5, text.size());
}

bool CRtspClient::AnswerSession(const std::string& text, std::string* session) {
    // The leading newline ties the match to the start of a line, and the 9 added below covers it
    // and "Session:".
    const size_t at = FindNoCase(text, "\nSession:");
    if (at == std::string::npos) return false;
    const size_t from = at + 9;
    size_t end = text.find("\r\n", from);
    if (end == std::string::npos) end = text.size();
    const size_t semi = text.find(';', from);
    if (semi != std::string::npos && semi < end) end = semi;
    std::string s = text.substr(from, end - from);
    // Leading blanks are skipped only for the checks; the id is stored with them. "Session:
    // 12ab;timeout=60" is stored as " 12ab", which SendRequest writes straight after the colon.
    size_t first = 0;
    while (first < s.size() && (s[first] == ' ' || s[first] == '\t')) ++first;
    if (first == s.size()) return false;
    for (size_t i = first; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) <= ' ' || s[i] == 0x7F) return false;
    *session = s;
    return true;
}

void CRtspClient::OnAnswer(const std::string& text) {
    XLog(XLOG_TRACE, 0, kTag, "\n<<<<<<<<<<<<<<<<<<<<<<<<<Rtsp>>>>>>>>>>>>>>>>\n%s\n", text.c_str());
    const int cseq = AnswerCSeq(text);
    auto it = m_pending.find(cseq);
    // Text with no CSeq, or with one that nothing waits for (already answered or timed out), is
    // ignored.
    if (cseq < 0 || it == m_pending.end()) return;
    const SWaitCmdInfo wait = it->second;
    // Removed before the answer is handled, because SendRequest adds the next entry to the same
    // map. From here on this function owns the request's reference, and each path must use it up
    // exactly once: by Answer, by Retry or by the Release after the switch.
    m_pending.erase(it);
    XMSG* request = wait.pRequest;  // our reference
    if (text.find("200 OK\r\n") != std::string::npos) {
        switch (wait.nKind) {
            case KIND_DESCRIBE: {
                // The first track named in the session description is used: "trackID=1" gives 1.
                // When there is none, m_nTrackId keeps its value, 0 on a new client.
                const size_t at = text.find("trackID=");
                if (at != std::string::npos) {
                    size_t end = text.find("\r\n", at);
                    if (end == std::string::npos) end = text.size();
                    const int id = DigitsAfter(text, at + 8, end);
                    if (id >= 0) m_nTrackId = id;
                }
                m_nState = STATE_SETUP;
                SendRequest(KIND_SETUP, request);
                break;
            }
            case KIND_SETUP: {
                std::string session;
                if (AnswerSession(text, &session)) {
                    m_session = session;
                } else if (FindNoCase(text, "\nSession:") != std::string::npos) {
                    // A session id that cannot be sent back.
                    Answer(request, EE_FAILED);
                    return;
                }
                const size_t at = text.find("server_port=");
                m_nServerPort = -1;
                if (at != std::string::npos) {
                    size_t end = text.find("\r\n", at);
                    if (end == std::string::npos) end = text.size();
                    // Only the first port of a pair is kept: "server_port=6970-6971" gives 6970.
                    m_nServerPort = DigitsAfter(text, at + 12, end);
                }
                m_nState = STATE_PLAY;
                SendRequest(KIND_PLAY, request);
                break;
            }
            case KIND_PLAY:
                // OnRtpFrame drops frames until this state is set. Since messages are handled in
                // the order they arrived, packets right behind the PLAY answer in the same read
                // already get through.
                m_nState = STATE_PLAYING;
                m_nPlayTime = static_cast<int64_t>(XClock::NowMs());
                // Answer uses up one reference and the Release after the switch another, hence the
                // extra one.
                request->AddRef();
                Answer(request, 0);
                break;
            default:
                SendRequest(KIND_DESCRIBE, request);
                break;
        }
        request->Release();
        return;
    }
    // m_nAttempts counts connects and Open sets it to 0, so failures on connects 1 to 4 lead to
    // another try and the fifth is answered with EE_FAILED. Refused SETUP and PLAY requests are
    // not retried.
    if (wait.nKind == KIND_DESCRIBE && m_nAttempts < kMaxConnects) {
        Retry(request);
        return;
    }
    Answer(request, EE_FAILED);
}

void CRtspClient::Close(XMSG* request) {
    ++m_nGeneration;
    if (m_nState != STATE_IDLE) {
        m_nState = STATE_IDLE;
        ClearParse();
    }
    CloseSocket();
    m_nState = STATE_CLOSED;
    // With no request waiting and the number at 0, a connect result that still arrives is treated
    // as stale by OnConnected, which closes its socket.
    m_pConnecting.SetIReferable(nullptr);
    m_nConnectId = 0;
    if (request) {
        // Answer drops a reference, but the message being handled is still its caller's, so one is
        // added first.
        request->AddRef();
        Answer(request, 0);
    }
}

void CRtspClient::CheckTimeouts() {
    const int64_t now = static_cast<int64_t>(XClock::NowMs());
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Without a socket no answer can arrive, so entries end at once instead of waiting for
        // their deadline.
        if (m_nSocket >= 0 && it->second.nDeadline > now) {
            ++it;
            continue;
        }
        // The entry is copied and erased before its request is passed on. Retry and Answer only
        // post messages and leave m_pending alone, so the iterator stays valid.
        const SWaitCmdInfo wait = it->second;
        it = m_pending.erase(it);
        XLog(XLOG_TRACE, 0, kTag, "Rtsp timeout[%d][%lld,%lld]\n", wait.nKind,
             static_cast<long long>(wait.nDeadline), static_cast<long long>(now));
        if (wait.nKind == KIND_DESCRIBE && m_nAttempts <= 4) {
            Retry(wait.pRequest);
        } else {
            Answer(wait.pRequest, EE_TIMEOUT);
        }
    }
}

int CRtspClient::MessageLength(const char* data, int length) {
    if (length < 4) return 0;
    if (data[0] == '$') {
        // The bytes are made unsigned first, as a char may be signed. Length bytes 0x05 and 0xB4
        // give 4 + 1460 = 1464. The largest value, 4 + 65535, is exactly kMaxMessage, so a packet
        // of this kind never gives -1.
        const int n = 4 + ((static_cast<uint8_t>(data[2]) << 8) | static_cast<uint8_t>(data[3]));
        return n <= length ? n : 0;
    }
    const std::string text(data, static_cast<size_t>(length));
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return length >= kMaxMessage ? -1 : 0;
    int64_t total = static_cast<int64_t>(end) + 4;
    // Only the headers are searched, so a body that mentions the name has no effect. The + 2 keeps
    // the CR LF of the last header line. With the blank line found at 96 and "Content-Length:
    // 460", the total is 96 + 4 + 460 = 560.
    const size_t at = FindNoCase(text.substr(0, end + 2), "Content-Length:");
    if (at != std::string::npos) {
        const size_t eol = text.find("\r\n", at);
        const int body = DigitsAfter(text, at + 15, eol);
        if (body > 0) total += body;
    }
    if (total > kMaxMessage) return -1;
    return total <= length ? static_cast<int>(total) : 0;
}

// The buffer has two sizes, kRecvBytes and then kMaxMessage, each with one byte more for the NUL
// that ParseReceived writes at m_nFilled. Resizing may move the buffer, so callers take
// m_recv.data() anew afterwards.
bool CRtspClient::MakeRoom() {
    if (m_nFilled < m_nRecvCap) return true;
    if (m_nRecvCap >= kMaxMessage) {
        XLog(XLOG_WARN, 0, kTag, "RTSP message over %d bytes, closing\n", kMaxMessage);
        CloseSocket();
        ClearParse();
        return false;
    }
    m_recv.resize(static_cast<size_t>(kMaxMessage) + 1);
    m_nRecvCap = kMaxMessage;
    return true;
}

bool CRtspClient::ReadSocket() {
    // A socket closed by a failed read or send is no longer watched (its
    // number may come back with the next connection).
    if (m_nSocket < 0) EndWatch();
    const bool watched = m_nSocket >= 0 && m_nSocket == m_nWatchedFd;
    // Watched: edge-wise, read until nothing is left; else one read with a
    // short wait per poll.
    for (int i = 0; i < kReadsPerStep; ++i) {
        if (m_nSocket < 0 || !MakeRoom()) return false;
        const int n = SKT_Recv(&m_nSocket, m_recv.data() + m_nFilled, m_nRecvCap - m_nFilled,
                               watched ? 0 : kRecvWaitMs);
        if (n <= 0) {
            if (m_nSocket < 0) EndWatch();
            return false;
        }
        m_nFilled += n;
        // An unwatched socket gets one read per step, and NextStepAt then sets the next poll. If
        // ParseReceived fails, the connection is gone and reading must stop.
        if (!ParseReceived() || !watched) return false;
    }
    return true;
}

uint64_t CRtspClient::NextStepAt(bool readMore) const {
    if (readMore) return 0;
    const uint64_t now = XClock::NowMs();
    if (m_nSocket >= 0 && m_nSocket != m_nWatchedFd) return now + kRecvWaitMs;
    // Stays at the maximum when nothing is pending: a watched socket or a message then wakes the
    // client. With deadlines 12000 and 15000 the result is 12000.
    uint64_t due = UINT64_MAX;
    for (const auto& kv : m_pending) {
        // Without a connection every pending request is answered at once.
        if (m_nSocket < 0) return 0;
        // At least 1, because 0 already means at once and a negative value would become a huge
        // unsigned one.
        due = std::min(due, static_cast<uint64_t>(std::max<int64_t>(kv.second.nDeadline, 1)));
    }
    return due;
}

// Takes the same way as ReadSocket, through MakeRoom and ParseReceived, so a message may be split
// at any point between calls. On -1 the rest of the data is not used.
int CRtspClient::FeedBytes(const char* data, int length) {
    int used = 0;
    while (used < length) {
        if (!MakeRoom()) return -1;
        const int n = std::min(length - used, m_nRecvCap - m_nFilled);
        memcpy(m_recv.data() + m_nFilled, data + used, static_cast<size_t>(n));
        m_nFilled += n;
        used += n;
        if (!ParseReceived()) return -1;
    }
    return 0;
}

bool CRtspClient::ParseReceived() {
    m_recv[m_nFilled] = 0;
    int pos = 0;
    // Remembers whether there was a socket at all: FeedBytes may run without one, and that must
    // not look like a connection closed by an answer.
    const bool wasOpen = m_nSocket >= 0;
    while (m_nFilled - pos > 4) {
        const int len = MessageLength(m_recv.data() + pos, m_nFilled - pos);
        if (len < 0) {
            XLog(XLOG_WARN, 0, kTag, "RTSP message over %d bytes, closing\n", kMaxMessage);
            CloseSocket();
            ClearParse();
            return false;
        }
        // The message is incomplete; its first bytes stay in the buffer until the next read adds
        // to them.
        if (len == 0) break;
        const char* msg = m_recv.data() + pos;
        if (msg[0] == '$')
            InputPacket(static_cast<uint8_t>(msg[1]), reinterpret_cast<const uint8_t*>(msg) + 4, len - 4);
        else
            OnAnswer(std::string(msg, static_cast<size_t>(len)));
        pos += len;
        if (wasOpen && m_nSocket < 0) break;  // an answer closed the connection
    }
    if (wasOpen && m_nSocket < 0) {
        ClearParse();
        return false;
    }
    if (pos > 0) {
        // One move after the loop brings the unfinished rest to the front. If 1500 bytes are
        // filled and 1464 were used, 36 remain.
        memmove(m_recv.data(), m_recv.data() + pos, static_cast<size_t>(m_nFilled - pos));
        m_nFilled -= pos;
        m_recv[m_nFilled] = 0;
    }
    return true;
}

// Deadlines come before reading, so an answer that arrives after its deadline finds no entry and
// is ignored. The base class then handles queued messages.
int CRtspClient::OnRun() {
    XSEQ_CHECK();
    CheckTimeouts();
    const bool readMore = ReadSocket();
    // Messages handled: the next step comes at once (more may be queued, and
    // what they did may have changed the due times).
    if (CMSGObject::OnRun() == XRUN_WORKED) {
        SetPollAt(0);
        return XRUN_STAY;
    }
    // Woken by the socket, a message or the earliest answer's deadline.
    SetPollAt(NextStepAt(readMore));
    return XRUN_STAY;
}

int CRtspClient::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_SKT_CONNECT_RESULT:
            if (pMsg->sender == -1) OnConnected(pMsg);
            return 0;
        case EMSG_REAL_PLAY:
        case EMSG_START_GET_DATA: {
            // Object: "url\0host\0".
            std::string url, host;
            if (XData* d = pMsg->Data()) {
                const std::string all(d->m_pBuf, d->m_nLen);
                const size_t z = all.find('\0');
                // The text splits at the first NUL: "u\0h\0" gives the url "u" and the host "h".
                // An empty part is passed to Open as null and so leaves the stored value as it is.
                url = all.substr(0, z);
                if (z != std::string::npos) host = all.c_str() + z + 1;
            }
            Open(pMsg, url.empty() ? nullptr : url.c_str(), host.empty() ? nullptr : host.c_str(),
                 pMsg->param1);
            return 0;
        }
        case EMSG_STOP_GET_DATA:
        case EMSG_SOURCE_CLOSE:
            Close(pMsg);
            return 0;
        case EMSG_RTSP_RETRY:
            // Connect is called directly, not Open, so m_nAttempts keeps counting across retries
            // and the limit holds.
            if (pMsg->param1 == m_nGeneration)
                if (XMSG* request = pMsg->Payload<XMSG>()) Connect(request);
            return 0;
        case EMSG_SOURCE_BUFFER_STATE:
        case EMSG_SOURCE_IGNORED:
        case EMSG_SOURCE_SEEK_POS:
        case EMSG_ON_SEEK_TO_TIME:
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

int CRtspClient::OnFrame(FRAME_INFO* pFrame) {
    return OnRtpFrame(pFrame);
}

int CRtspClient::OnRtpFrame(FRAME_INFO* pFrame) {
    if (m_nState != STATE_PLAYING) {
        pFrame->Release();
        return 0;
    }
    // param64 is a bare pointer into the frame, valid only as long as the message keeps the frame
    // alive. The message is therefore built before our reference is released.
    XMSG* m = new XMSG(m_hObject, EMSG_SOURCE_FRAME, static_cast<int>(pFrame->nFrameLength), 0, 0, nullptr,
                       nullptr, pFrame, 0, 0, reinterpret_cast<int64_t>(pFrame->pHeader));
    pFrame->Release();
    PostMsg(m_hUser, m);
    return 0;
}
