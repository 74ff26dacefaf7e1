// HTTP transports: CSMPHttp runs one exchange on the calling thread;
// CXHttpTalker runs one on a thread of its own, retries it and reports every
// stage as a copy of a reply message chosen by its creator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "sdk/account/http/HttpMsgIds.h"
#include "sdk/account/http/HttpProtocol.h"
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XThread.h"

// Result codes of both transports.
constexpr int EE_HTTP_OK = EE_OK;
constexpr int EE_HTTP_NO_HOST = EE_PARAM;       // the request has no host (HttpTalk)
constexpr int EE_HTTP_CONNECT = EE_NO_CONNECT;  // the connection cannot be made
constexpr int EE_HTTP_SEND = EE_SEND;           // sending failed
constexpr int EE_HTTP_RECV = EE_RECV;           // receiving failed or timed out
constexpr int EE_HTTP_FILE = EE_OPEN_FILE;      // the download file cannot be created or written
constexpr int EE_HTTP_BAD_REPLY = EE_FAILED;    // reply not usable, request refused, or no host (talker)

// Upload progress messages posted to a form part's progress target:
// sdk/account/http/HttpMsgIds.h.

class CSMPHttp {
public:
    // Receive buffer size in bytes; 100 or less selects 4,096,000.
    explicit CSMPHttp(int64_t bufferSize = 4096000);
    virtual ~CSMPHttp() = default;

    // One exchange on the calling thread: connect, send the head and the form
    // parts, receive and parse until the reply is complete. The request stays
    // the caller's and holds the reply afterwards. A time-out outside
    // 1..600000 ms is used as 8000 ms; the receive phase ends after 2 x T, or
    // after T when nothing arrived for 2001 ms. When |replyCopy| is not null
    // and the receive phase was reached, it receives an XData (one
    // reference, the caller's) with the reply body: a new copy, or for a
    // whole reply in receive mode 1 or 2 the request's reply block itself
    // (shared, to be read only). Returns 0 or an EE_HTTP_ code.
    int HttpTalk(CHttpProtocol* request, int timeoutMs, XData** replyCopy = nullptr);

    // Runs the exchanges over TLS (https): the server's certificate chain is
    // checked against |caFile| ("" the system's store) and must name the
    // request's host; a failed check ends the exchange with EE_HTTP_CONNECT.
    // Plain http (the default) is unchanged.
    void SetTls(bool on, const std::string& caFile = "");

    // Kept connections (HTTP/1.1 keep-alive) for plain http exchanges whose
    // reply stays in memory: an exchange takes an idle connection to its
    // server when one is kept (HttpSocketTakeKept) and keeps its own after a
    // reply that leaves it open and ended exactly at its length. When the
    // server has closed a kept connection by the time the request goes out
    // (the send fails, or the connection closes before any byte of a reply),
    // the request is made once more on a new connection. Off by default.
    void SetKeepAlive(bool on) { m_bKeepAlive = on; }

private:
    int SendFormParts(int* sock, CHttpProtocol* request, int timeoutMs);

    int64_t m_nBufferSize;
    bool m_bTls = false;
    bool m_bKeepAlive = false;
    std::string m_caFile;
};

// Stage messages (copies of the reply template):
//   attempt start      p1 0, p2 unchanged, p3 0
//   connected          p1 0, p2 length of the request head, p3 1
//   head sent          p1 0, p2 0, p3 2
//   data received      p1 bytes received in this attempt, p2 body length, p3 2
//   attempt failed     p1 the error, p2 unchanged, p3 the stage reached (0 connect, 1 send, 2 receive)
//   end of the run     p1 the result, p2 the receive mode, p3 3; mode 3: string = download path;
//                      mode 2: object = the reply block, p1 its length, pData its bytes;
//                      other modes with a reply block: string = its text.
//
// A failed attempt (connect, send or receive) is made again after a pause of
// 1 s that doubles with each retry up to 60 s (SDK clock), as long as
// attempts and the budget last; the run ends when the budget ends during a
// pause.
class CXHttpTalker : public CMSGObject {
public:
    static constexpr int kFirstRetryPauseMs = 1000;
    static constexpr int kMaxRetryPauseMs = 60000;

    // Creates the talker, takes over |request| (deleted with the talker), adds
    // a reference to |replyTemplate| and starts the thread. Stage messages go
    // to |hUser| (when it is a live object) and, unless |hReceiver| is -1, to
    // that result receiver. Returns the talker's handle.
    static int Create(int hUser, XMSG* replyTemplate, CHttpProtocol* request, int hReceiver, int attempts,
                      int budgetSeconds);
    // Asks the runtime to destroy the talker; sets *phTalker to 0.
    static int Destroy(int* phTalker);

    ~CXHttpTalker() override;

private:
    CXHttpTalker(int hUser, XMSG* replyTemplate, CHttpProtocol* request, int hReceiver, int attempts,
                 int budgetSeconds);
    static void* ThreadProc(void* arg);
    void Run();
    int Attempt(uint64_t deadlineMs);
    // Waits |pauseMs| before a retry; false when the talker is being
    // destroyed or the budget ends first.
    bool PauseBeforeRetry(int pauseMs);
    // Posts a copy of the template with the current p1-p3 to the user and the receiver.
    void SendStage();
    XMSG* CopyTemplate();

    CHttpProtocol* m_pRequest;
    int m_nAttempts;
    int m_nBudget;
    XThread m_thread;
    std::atomic<int> m_bRunning{1};
    // Written when the talker goes: ends the thread's wait on its socket
    // (-1 when it could not be made: the wait then ends at the deadline).
    int m_nWakeFd;
    std::mutex m_pauseMutex;  // with m_pauseCond: wakes a pause when the talker goes
    std::condition_variable m_pauseCond;
    uint64_t m_nStartMs = 0;
    uint64_t m_nDeadlineMs = 0;
    int m_hReceiver;
    CAutoRelease<XMSG> m_pTemplate;
    int m_p1 = 0;
    int m_p2 = 0;
    int m_p3 = 0;
    bool m_bEnding = false;
    CAutoRelease<XData> m_pEndBlock;
};
