#include "sdk/account/http/HttpTransport.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/account/http/HttpLogMask.h"
#include "sdk/account/http/HttpSocket.h"
#include "sdk/account/http/HttpTls.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"

namespace {

const char kTag[] = "SDK_LOG";
constexpr int kSendPiece = 1400;
constexpr int kTalkerBuffer = 40960;
constexpr int kTalkerConnectMs = 5000;

// Milliseconds from |now| to |at| as a wait, at least 1.
int WaitUntil(uint64_t now, uint64_t at) {
    if (at <= now) return 1;
    return static_cast<int>(std::min<uint64_t>(at - now, INT32_MAX));
}

// Parse result to transport result.
int ParseFailure(int r) {
    return r == -2 ? EE_HTTP_FILE : EE_HTTP_BAD_REPLY;
}

std::string Masked(const char* text) {
    return HttpMaskSecrets(text ? text : "");
}

// Replies are logged by their head only: a reply may run to megabytes.
constexpr size_t kLoggedReplyHead = 1024;

// The masked head of a reply for the log, with the size of what was left out.
std::string ReplyHead(const std::string& masked) {
    if (masked.size() <= kLoggedReplyHead) return masked;
    size_t cut = kLoggedReplyHead;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80) --cut;
    return masked.substr(0, cut) + "\n[... " + std::to_string(masked.size() - cut) + " more bytes]";
}

// The request's head, or null (logged) when the request was refused.
const char* RequestHead(CHttpProtocol* request, int* length, const char* who) {
    const char* head = request->GetRequest(length);
    if (head == nullptr)
        XLog(XLOG_TRACE, 0, kTag, "%s: request not sent (%s)\n", who, request->GetRequestError());
    return head;
}

// First size of the receive buffer of one exchange: it grows (doubling)
// up to the exchange's limit only for a reply that needs it. A body whose
// length the head gives is received straight into its reply block (modes 1
// and 2), so the buffer holds only the head and the bytes that came with it.
constexpr int kFirstReceiveBuffer = 64 * 1024;
// Bytes of a body received into its block that the logged reply text shows
// after the head (the log shows the first 1024 at most).
constexpr int kLoggedBodyBytes = 4096;

// The receive buffer of one exchange: appends what arrives, hands the whole
// buffer to the parser and reuses it once a download has consumed it; or,
// once the parser has taken the head of a body of known length, receives
// the rest of the body straight into the reply block. The last byte of the
// buffer stays free for a NUL; no reply longer than |size| - 1 bytes is
// taken.
class ReplyReader {
public:
    ReplyReader(CHttpProtocol* request, int size, const char* who, CHttpTlsLink* tls = nullptr)
        : m_request(request),
          m_size(size),
          m_who(who),
          m_tls(tls),
          m_buf(static_cast<size_t>(std::min(size, kFirstReceiveBuffer))) {
        m_buf[0] = '\0';
    }

    // One receive wait of at most |waitMs| (a readable |wakeFd| ends a plain
    // socket's wait early; on a counted thread the SDK's shut-down ends the
    // wait of either kind, as a failure). Returns true when the exchange has ended
    // (Result() holds the outcome); *got receives the bytes that arrived.
    bool Step(int* sock, int waitMs, int* got, int wakeFd = -1) {
        *got = 0;
        if (m_direct != nullptr) return StepDirect(sock, waitMs, got, wakeFd);
        int room = static_cast<int>(m_buf.size()) - 1 - m_used;
        if (room <= 0 && static_cast<int>(m_buf.size()) < m_size) {
            const int64_t grown = std::min<int64_t>(static_cast<int64_t>(m_buf.size()) * 2, m_size);
            m_buf.resize(static_cast<size_t>(grown));
            room = static_cast<int>(m_buf.size()) - 1 - m_used;
        }
        if (room <= 0) {
            XLog(XLOG_TRACE, 0, kTag, "%s reply larger than %d bytes\n", m_who, m_size - 1);
            return End(EE_HTTP_BAD_REPLY);
        }
        int n = Receive(sock, m_buf.data() + m_used, room, waitMs, wakeFd);
        if (n == 0) return false;
        if (n < 0) {
            m_closedEmpty = m_used == 0 && !m_anyData;
            // A reply without length ends with the connection; any other is cut short.
            int r = n == kHttpSocketClosed ? m_request->ParseAtClose(m_buf.data(), m_used) : 0;
            return End(r == 1 ? EE_HTTP_OK : r < 0 ? ParseFailure(r) : EE_HTTP_RECV);
        }
        *got = n;
        m_anyData = true;
        m_used += n;
        m_total += n;
        m_buf[static_cast<size_t>(m_used)] = '\0';
        int r = m_request->Parse(m_buf.data(), m_used);
        if (r < 0) return End(ParseFailure(r));
        if (r == 1) return End(EE_HTTP_OK);
        if (r == 2) {
            m_used = 0;
            m_buf[0] = '\0';
        } else if (r == 3) {
            // The head is in: a body of known length goes straight into its
            // block, as long as the whole reply stays within the limit.
            const int maxBody = m_size - 1 - m_request->GetHeaderLength();
            m_direct = m_request->BeginDirectBody(m_buf.data(), m_used, maxBody, &m_have, &m_want);
        }
        return false;
    }
    bool End(int result) {
        m_result = result;
        if (result != EE_HTTP_OK) m_request->AbandonDownload();
        return true;
    }

    int Result() const { return m_result; }
    bool AnyData() const { return m_anyData; }
    // The connection was closed (or failed) before any byte of a reply came.
    bool ClosedBeforeReply() const { return m_closedEmpty; }
    // Bytes received in all.
    int Used() const { return m_total; }
    // The body bytes received (of a reply read in memory), as far as they
    // are held: *length 0 when none.
    const char* ReceivedBody(int* length) const {
        if (m_direct != nullptr) {
            *length = m_have;
            return m_direct;
        }
        const int hl = m_request->GetHeaderLength();
        *length = hl > 0 && hl <= m_used ? m_used - hl : 0;
        return *length > 0 ? m_buf.data() + hl : nullptr;
    }
    // The masked reply as far as the buffer holds it, cut to its head.
    std::string LoggedText() const {
        if (m_direct == nullptr) return ReplyHead(Masked(m_buf.data()));
        std::string text(m_buf.data(), static_cast<size_t>(m_request->GetHeaderLength()));
        text.append(m_direct, static_cast<size_t>(std::min(m_have, kLoggedBodyBytes)));
        return ReplyHead(Masked(text.c_str()));
    }

private:
    int Receive(int* sock, char* into, int room, int waitMs, int wakeFd) {
        return m_tls ? m_tls->Recv(into, room, waitMs) : HttpSocketRecv(sock, into, room, waitMs, wakeFd);
    }
    // A step of a body received into its block: never past the body's end.
    bool StepDirect(int* sock, int waitMs, int* got, int wakeFd) {
        int n = Receive(sock, m_direct + m_have, m_want - m_have, waitMs, wakeFd);
        if (n == 0) return false;
        // Closed or failed before the body was whole: cut short.
        if (n < 0) return End(EE_HTTP_RECV);
        *got = n;
        m_have += n;
        m_total += n;
        if (m_have < m_want) return false;
        m_request->EndDirectBody();
        return End(EE_HTTP_OK);
    }

    CHttpProtocol* m_request;
    int m_size;
    const char* m_who;
    CHttpTlsLink* m_tls;
    std::vector<char> m_buf;
    int m_used = 0;   // bytes in m_buf
    int m_total = 0;  // bytes received in all
    bool m_anyData = false;
    bool m_closedEmpty = false;
    int m_result = EE_HTTP_RECV;
    char* m_direct = nullptr;  // the reply block being filled, or null
    int m_have = 0;            // body bytes in it
    int m_want = 0;            // the body's length
};

void PostProgress(CFormData* part, int id, int percent) {
    PostMsgToWnd(part->GetProgressTarget(),
                 new XMSG(-1, id, percent, 0, 0, nullptr, nullptr, nullptr, part->GetProgressTag(), 0));
}

}  // namespace

// ---------------------------------------------------------------- CSMPHttp

CSMPHttp::CSMPHttp(int64_t bufferSize) : m_nBufferSize(bufferSize <= 100 ? 4096000 : bufferSize) {}

void CSMPHttp::SetTls(bool on, const std::string& caFile) {
    m_bTls = on;
    m_caFile = caFile;
}

int CSMPHttp::SendFormParts(int* sock, CHttpProtocol* request, int timeoutMs) {
    const std::string delimiter = request->GetPartDelimiter();
    const std::string closing = request->GetCloseDelimiter();
    const int delimLen = static_cast<int>(delimiter.size());
    char buf[kSendPiece];
    int lastPercent = 0;
    int index = 0;
    for (CFormData* part : request->GetFormParts()) {
        ++index;
        bool progress = (index == 4 || index == 6) && strcmp(part->GetName(), "file") == 0;
        memcpy(buf, delimiter.data(), static_cast<size_t>(delimLen));
        part->Open();
        int64_t length = part->GetLength();
        int64_t content = 0;
        int64_t counted = 0;
        int n = part->Read(buf + delimLen, kSendPiece - delimLen);
        int piece = delimLen + (n > 0 ? n : 0);
        for (;;) {
            if (n < 0 || HttpSocketSend(sock, buf, piece, timeoutMs) != 0) {
                part->Close();
                return EE_HTTP_SEND;
            }
            content += piece - (content == 0 && counted == 0 ? delimLen : 0);
            counted += piece;
            if (progress && length > 0) {
                int percent = static_cast<int>(counted * 100 / length);
                if (percent != lastPercent) {
                    if (index == 4) {
                        PostProgress(part, EMSG_SYS_UPLOAD_PHOTO, percent);
                        lastPercent = percent;
                    } else if (percent != 100) {
                        int tag = part->GetProgressTag();
                        if (tag == 1) PostProgress(part, EMSG_KSS_API_UP_LOAD_VIDEO, percent);
                        if (tag == 2) PostProgress(part, EMSG_KSS_API_UP_LOAD_PHOTO, percent);
                        lastPercent = percent;
                    }
                }
            }
            n = part->Read(buf, kSendPiece);
            if (n == 0) break;
            piece = n;
        }
        part->Close();
        if (content != length) {
            // Fewer or more bytes than the announced Content-Length would
            // corrupt the exchange.
            XLog(XLOG_TRACE, 0, kTag, "CSMPHttp::HttpTalk form part [%s] gave %lld of %lld bytes\n",
                 part->GetName(), static_cast<long long>(content), static_cast<long long>(length));
            return EE_HTTP_SEND;
        }
    }
    if (HttpSocketSend(sock, closing.data(), static_cast<int>(closing.size()), timeoutMs) != 0)
        return EE_HTTP_SEND;
    return 0;
}

int CSMPHttp::HttpTalk(CHttpProtocol* request, int timeoutMs, XData** replyCopy) {
    if (request == nullptr) return EE_HTTP_BAD_REPLY;
    if (*request->GetHost() == '\0') {
        XLog(XLOG_TRACE, 0, kTag, "CSMPHttp::HttpTalk NO IP\n");
        return EE_HTTP_NO_HOST;
    }
    const int64_t t = (timeoutMs < 1 || timeoutMs > 600000) ? 8000 : timeoutMs;
    int headLen = 0;
    const char* head = RequestHead(request, &headLen, "CSMPHttp::HttpTalk");
    if (head == nullptr) return EE_HTTP_BAD_REPLY;

    // A kept connection serves plain exchanges whose reply stays in memory.
    const bool keep =
        m_bKeepAlive && !m_bTls && !request->HasFormParts() && *request->GetDownloadFile() == '\0';
    int sock = keep ? HttpSocketTakeKept(request->GetHost(), request->GetPort()) : -1;
    bool reused = sock >= 0;
    if (sock < 0) sock = HttpSocketConnect(request->GetHost(), request->GetPort(), static_cast<int>(t));
    if (sock < 0) return EE_HTTP_CONNECT;
    std::unique_ptr<CHttpTlsLink> tls;
    if (m_bTls) {
        if (request->HasFormParts()) {
            // Form uploads go over plain http only.
            HttpSocketClose(&sock);
            return EE_HTTP_SEND;
        }
        tls = std::make_unique<CHttpTlsLink>();
        const int s = sock;
        sock = -1;  // the link owns the socket now
        if (tls->Open(s, request->GetHost(), m_caFile, static_cast<int>(t)) != 0) {
            XLog(XLOG_ERROR, 0, kTag, "CSMPHttp::HttpTalk TLS: %s\n", tls->Error().c_str());
            return EE_HTTP_CONNECT;
        }
    }
    const int requestId = static_cast<int>(reinterpret_cast<uintptr_t>(request) & 0x7fffffff);
    XLog(XLOG_ERROR, 0, kTag, "\n-------CSMPHttpsend[%d]------\n%s\n----------END------------\n", requestId,
         Masked(std::string(head, static_cast<size_t>(headLen)).c_str()).c_str());

    const int size = static_cast<int>(m_nBufferSize > INT32_MAX ? INT32_MAX : m_nBufferSize);
    std::unique_ptr<ReplyReader> reader;
    for (;;) {
        if (tls) {
            if (tls->Send(head, headLen, static_cast<int>(t)) != 0) return EE_HTTP_SEND;
        } else if (HttpSocketSend(&sock, head, headLen, static_cast<int>(t)) != 0) {
            if (!reused) return EE_HTTP_SEND;
            // The server closed the kept connection: once more on a new one.
            reused = false;
            if ((sock = HttpSocketConnect(request->GetHost(), request->GetPort(), static_cast<int>(t))) < 0)
                return EE_HTTP_CONNECT;
            continue;
        }
        if (request->HasFormParts()) {
            int r = SendFormParts(&sock, request, static_cast<int>(t));
            if (r != 0) {
                HttpSocketClose(&sock);
                return r;
            }
        }

        reader = std::make_unique<ReplyReader>(request, size, "CSMPHttp::HttpTalk", tls.get());
        const uint64_t start = XClock::NowMs();
        uint64_t lastData = start;
        int got = 0;
        // Each wait lasts until bytes come or the next time-out is due: the
        // whole phase ends after 2 x T, or after T once nothing came for 2001 ms.
        const uint64_t hardEnd = start + static_cast<uint64_t>(2 * t) + 1;
        const auto nextCheck = [&](uint64_t last) {
            return std::min(hardEnd, std::max(start + static_cast<uint64_t>(t) + 1, last + 2001));
        };
        while (!reader->Step(&sock, WaitUntil(XClock::NowMs(), nextCheck(lastData)), &got)) {
            uint64_t now = XClock::NowMs();
            if (got > 0) {
                lastData = now;
                continue;
            }
            if (now - start > static_cast<uint64_t>(2 * t) ||
                (now - start > static_cast<uint64_t>(t) && now - lastData >= 2001)) {
                reader->End(EE_HTTP_RECV);
                break;
            }
        }
        if (!reused || !reader->ClosedBeforeReply() || (OnCountedThread() && CountedThreadsStopping())) break;
        // A kept connection the server closed as the request came, before
        // any byte of a reply: the request is made once more on a new one.
        XLog(XLOG_TRACE, 0, kTag, "CSMPHttp::HttpTalk kept connection closed by the server, reconnecting\n");
        reused = false;
        request->ResetReply();
        if ((sock = HttpSocketConnect(request->GetHost(), request->GetPort(), static_cast<int>(t))) < 0)
            return EE_HTTP_CONNECT;
    }
    const ReplyReader& replyReader = *reader;
    if (keep && sock >= 0 && replyReader.Result() == EE_HTTP_OK && request->ReplyKeepsConnection() &&
        replyReader.Used() == request->GetHeaderLength() + request->GetContentLength())
        HttpSocketKeep(&sock, request->GetHost(), request->GetPort());
    HttpSocketClose(&sock);
    if (tls) tls->Close();
    const int result = replyReader.Result();
    const bool complete = result == EE_HTTP_OK;
    if (complete) {
        XLog(XLOG_TRACE, 0, kTag,
             "\n-------------RecvBuffer[%d]---------\n%s\n------------END--------------\n", requestId,
             replyReader.LoggedText().c_str());
    } else if (replyReader.AnyData()) {
        XLog(XLOG_ERROR, 0, kTag,
             "\n-------------RecvBuffer Error---------\n%s\n------------END--------------\n",
             replyReader.LoggedText().c_str());
    }
    if (replyCopy != nullptr) {
        XData* copy;
        if (complete && request->PeekReplyData() != nullptr) {
            // Modes 1 and 2: the reply block itself, shared with the request.
            copy = request->PeekReplyData();
        } else if (complete) {
            const std::string& body = request->GetBody();
            copy = new XData(body.data(), static_cast<int>(body.size()));
        } else {
            // What arrived of the body, as far as the buffer still holds it.
            int have = 0;
            const char* received = replyReader.ReceivedBody(&have);
            if (*request->GetDownloadFile() != '\0') have = 0;
            int want = request->GetContentLength();
            copy = new XData(have > 0 ? received : "", have < want ? have : want);
        }
        copy->AddRef();
        *replyCopy = copy;
    }
    return result;
}

// ---------------------------------------------------------------- CXHttpTalker

CXHttpTalker::CXHttpTalker(int hUser, XMSG* replyTemplate, CHttpProtocol* request, int hReceiver,
                           int attempts, int budgetSeconds)
    : CMSGObject(hUser, nullptr),
      m_pRequest(request),
      m_nAttempts(attempts),
      m_nBudget(budgetSeconds),
      m_nWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_hReceiver(hReceiver),
      m_pTemplate(replyTemplate) {}

int CXHttpTalker::Create(int hUser, XMSG* replyTemplate, CHttpProtocol* request, int hReceiver, int attempts,
                         int budgetSeconds) {
    CXHttpTalker* talker =
        new CXHttpTalker(hUser, replyTemplate, request, hReceiver, attempts, budgetSeconds);
    int handle = talker->GetHandle();
    if (talker->m_thread.CreateThread(&CXHttpTalker::ThreadProc, talker) != 1) talker->m_bRunning = 0;
    return handle;
}

int CXHttpTalker::Destroy(int* phTalker) {
    if (phTalker == nullptr) return -1;
    int r = PostDestroyObj(*phTalker);
    *phTalker = 0;
    return r;
}

CXHttpTalker::~CXHttpTalker() {
    {
        std::lock_guard<std::mutex> g(m_pauseMutex);
        m_bRunning = 0;
    }
    m_pauseCond.notify_all();
    if (m_nWakeFd >= 0) {
        const uint64_t one = 1;
        (void)!write(m_nWakeFd, &one, sizeof one);
    }
    if (m_thread.HasThread()) m_thread.Join();
    if (m_nWakeFd >= 0) close(m_nWakeFd);
    delete m_pRequest;
}

void* CXHttpTalker::ThreadProc(void* arg) {
    static_cast<CXHttpTalker*>(arg)->Run();
    return nullptr;
}

XMSG* CXHttpTalker::CopyTemplate() {
    XMSG* t = m_pTemplate.get();
    XMSG* m = t ? new XMSG(t->sender, t->id, m_p1, m_p2, m_p3, t->pData, t->szStr, t->pObject, t->seq,
                           t->target, t->param64)
                : new XMSG(GetHandle(), 0, m_p1, m_p2, m_p3);
    if (!m_bEnding) return m;
    // The end message carries the outcome of the run.
    if (m_p2 == 3) {
        m->SetText(m_pRequest->GetDownloadFile());
    } else if (m_pEndBlock && m_p2 == 2) {
        m->SetPayload(m_pEndBlock.get(), m_pEndBlock->m_pBuf);
        m->param1 = static_cast<int>(m_pEndBlock->m_nLen);
    } else if (m_pEndBlock) {
        m->SetText(m_pEndBlock->m_pBuf);
    }
    return m;
}

void CXHttpTalker::SendStage() {
    if (IsObjValid(m_hUser)) PostMsg(m_hUser, CopyTemplate());
    if (m_hReceiver != -1) {
        PostMsgToWnd(m_hReceiver, CopyTemplate());
    }
}

int CXHttpTalker::Attempt(uint64_t deadlineMs) {
    m_p1 = 0;
    m_p3 = 0;
    SendStage();
    int stage = 0;
    int result = EE_HTTP_RECV;
    int sock = -1;
    int headLen = 0;
    const char* head = nullptr;
    if (*m_pRequest->GetHost() == '\0') {
        result = EE_HTTP_BAD_REPLY;
    } else if ((head = RequestHead(m_pRequest, &headLen, "CXHttpTalker")) == nullptr) {
        result = EE_HTTP_BAD_REPLY;
    } else if ((sock = HttpSocketConnect(m_pRequest->GetHost(), m_pRequest->GetPort(), kTalkerConnectMs)) <
               0) {
        result = EE_HTTP_CONNECT;
    } else {
        m_p1 = 0;
        m_p2 = headLen;
        m_p3 = 1;
        SendStage();
        stage = 1;
        XLog(XLOG_ERROR, 0, kTag, "%s\n",
             Masked(std::string(head, static_cast<size_t>(headLen)).c_str()).c_str());
        if (HttpSocketSend(&sock, head, headLen, kTalkerConnectMs) != 0) {
            result = EE_HTTP_SEND;
        } else {
            m_p1 = 0;
            m_p2 = 0;
            m_p3 = 2;
            SendStage();
            stage = 2;
            ReplyReader reader(m_pRequest, kTalkerBuffer, "CXHttpTalker");
            int got = 0;
            for (;;) {
                // Until bytes come, the budget ends or the talker goes (its
                // destructor wakes the wait).
                const int waitMs = m_nWakeFd >= 0 ? WaitUntil(XClock::NowMs(), deadlineMs) : 10;
                bool ended = m_bRunning ? reader.Step(&sock, waitMs, &got, m_nWakeFd) : false;
                if (got > 0) {
                    m_p1 += got;
                    if (m_p2 == 0) m_p2 = m_pRequest->GetContentLength();
                    if (m_p2 > 0) SendStage();
                }
                if (!ended && (!m_bRunning || XClock::NowMs() >= deadlineMs))
                    ended = reader.End(EE_HTTP_RECV);
                if (ended) break;
            }
            result = reader.Result();
            if (result == EE_HTTP_OK)
                XLog(XLOG_TRACE, 0, kTag,
                     "\n-------------RecvBuffer---------\n%s\n------------END--------------\n",
                     reader.LoggedText().c_str());
        }
    }
    HttpSocketClose(&sock);
    if (result != EE_HTTP_OK) {
        m_p1 = result;
        m_p3 = stage;
        SendStage();
        XLog(XLOG_ERROR, 0, kTag, "\n-------------RecvFileBuffer Error--------END--------------\n");
    }
    return result;
}

bool CXHttpTalker::PauseBeforeRetry(int pauseMs) {
    const uint64_t now = XClock::NowMs();
    if (now >= m_nDeadlineMs) return false;
    const uint64_t left = m_nDeadlineMs - now;
    const bool budgetEnds = left <= static_cast<uint64_t>(pauseMs);
    const int64_t waitMs = budgetEnds ? static_cast<int64_t>(left) : pauseMs;
    std::unique_lock<std::mutex> lk(m_pauseMutex);
    const bool stopped = XClock::WaitFor(m_pauseCond, lk, waitMs, [this] { return !m_bRunning; });
    return !stopped && !budgetEnds;
}

void CXHttpTalker::Run() {
    m_nStartMs = XClock::NowMs();
    m_nDeadlineMs = m_nStartMs + static_cast<uint64_t>(m_nBudget > 0 ? m_nBudget : 0) * 1000;
    int result = EE_HTTP_RECV;
    int made = 0;
    int pauseMs = kFirstRetryPauseMs;
    for (;;) {
        result = Attempt(m_nDeadlineMs);
        ++made;
        if (result != EE_HTTP_CONNECT && result != EE_HTTP_RECV && result != EE_HTTP_SEND) break;
        m_pRequest->ResetReply();
        if (!m_bRunning || made >= m_nAttempts || XClock::NowMs() >= m_nDeadlineMs) break;
        if (!PauseBeforeRetry(pauseMs)) break;
        pauseMs = std::min(pauseMs * 2, kMaxRetryPauseMs);
    }
    // The end message.
    m_p1 = result;
    m_p2 = m_pRequest->GetRecvMode();
    m_p3 = 3;
    m_pEndBlock = CAutoRelease<XData>(m_pRequest->TakeReplyData(), kAdoptRef);
    m_bEnding = true;
    SendStage();
    m_bRunning = 0;
}
