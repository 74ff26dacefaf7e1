/*
 * Turns the start message into a playing stream in two stages, since resolving the address takes
 * blocking HTTP calls. OnMsg hands the start to StartOpen, whose thread asks both servers and
 * posts one result message back; OnResolved then opens the RTSP address through the base class and
 * arms the keep-alive. The threads work only on copies in their job and reach the object through
 * its handle. m_nOpenGen ties the stages together: a start or a close raises it, so results,
 * delays and ticks stamped with an older number are dropped.
 */
#include "sdk/media/MyRtspClient.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/account/http/RequestSign.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/runtime/CXTimer.h"
#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"
#include "sdk/runtime/XThread.h"

namespace {

const char kTag[] = "SDK_LOG";

// One GET of |url| to |host|:|port| (the DSS server's stream-address
// service); the answer from its first "http://" on, or empty.
std::string AskStreamAddress(const std::string& url, const std::string& host, int port) {
    // A failed exchange and an answer without an address both come back empty, so callers need one
    // test. Anything the server puts before the address is cut off.
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("GET");
    req->SetUrl(url.c_str(), host.c_str(), port);
    req->SetHeader("Host", (host + ":" + std::to_string(port)).c_str());
    req->SetHeader("User-Agent", kHttpUserAgent);
    CSMPHttp http(4096000);
    if (http.HttpTalk(req.get(), CMyRtspClient::kHttpTimeoutMs) != EE_HTTP_OK) return {};
    const std::string& body = req->GetBody();
    const size_t at = body.find("http://");
    return at == std::string::npos ? std::string() : body.substr(at);
}

// Joins three texts with zero bytes between them for one message payload. OnResolved splits at the
// first two zeros, and the third part runs to the payload's end.
std::string Pack(const std::string& a, const std::string& b, const std::string& c) {
    std::string s = a;
    s.push_back('\0');
    s += b;
    s.push_back('\0');
    s += c;
    return s;
}

}  // namespace

CMyRtspClient::CMyRtspClient(int hUser, const char* id) : CRtspClient(hUser), m_id(id ? id : "") {
    XLog(XLOG_TRACE, 0, kTag, "CMyRtspClient::CMyRtspClient22[%s]\n", m_id.c_str());
}

CMyRtspClient::~CMyRtspClient() {
    Stop();
    StopKeepAlive();
}

int CMyRtspClient::GetDevInfo(const char* host, int port, const char* id, SZString& url) {
    SZString time, token;
    CAutoRelease<CHttpProtocol> req(CreateHttpGetRequest(host, port, time, token));
    SZString signature;
    // The number and the signature come from the same call and go into the URL together.
    const int64_t ms = Get_EncryptStr(id, signature);
    XLog(XLOG_TRACE, 0, kTag, "AS_GetDevInfo[Get_EncryptStr:%s]\n", "***");
    char szUrl[256];
    const int n = snprintf(szUrl, sizeof szUrl, "http://%s:%d/webservice/v934/%s&%lld&%s", host, port, id,
                           static_cast<long long>(ms), signature.c_str());
    // snprintf returns the length it needed, so 256 or more means the URL was cut. The signature
    // is at the end and would be the part lost, so nothing is sent.
    if (n < 0 || n >= static_cast<int>(sizeof szUrl)) return EE_FAILED;
    req->SetUrl(szUrl, host, port);
    XLog(XLOG_TRACE, 0, kTag, "AS_GetDevInfo[szUrl:http://%s:%d/webservice/v934/%s&%lld&***]\n", host, port,
         id, static_cast<long long>(ms));
    CSMPHttp http(4096000);
    const int r = http.HttpTalk(req.get(), kHttpTimeoutMs);
    if (r != EE_HTTP_OK) return r;
    const std::string& body = req->GetBody();
    // The decoded text is a new array owned here; it is copied into |text| and freed with delete[]
    // at once. An empty body is not decoded and counts as no connection.
    char* decoded = body.empty() ? nullptr : Base64DecodeStr(body.c_str());
    if (decoded == nullptr) return EE_NO_CONNECT;
    SZString text(decoded);
    delete[] decoded;
    // The escapes are undone before the values are looked up: "a\/b" becomes "a/b", and an escaped
    // quote becomes a plain one.
    ReplaceAll(text, "\\/", "/");
    ReplaceAll(text, "\\\"", "\"");
    XLog(XLOG_DEBUG, 0, kTag, "HttpContent[%s]", text.c_str());
    SZString code, value;
    GetJsonStrValue(text.c_str(), "code", code);
    GetJsonStrValue(text.c_str(), "url", value);
    const int nCode = atoi(code.c_str());
    XLog(XLOG_TRACE, 0, kTag, "ShareDevVideo:[nRet:%d]", nCode);
    if (nCode == 10001) {
        url = value;
        return 0;
    }
    // Only the last two digits of the code survive: 10002 gives -210502. A code that is not a
    // number reads as 0 and gives -210500.
    return -(nCode % 100) - 210500;
}

// Takes the media server's address from the DSS answer and puts it in both URLs. The three outputs
// are written only at the very end, so a failure leaves the caller's strings as they were.
int CMyRtspClient::BuildRtspUrl(const std::string& streamUrl, const std::string& dssHost,
                                const std::string& dssAnswer, int rtspPort, std::string* mediaIp,
                                std::string* newStreamUrl, std::string* rtspUrl) {
    const size_t slashes = dssAnswer.find("//");
    if (slashes == std::string::npos) return EE_FAILED;
    // The address is the run of digits and dots after the first "//". A host that starts with a
    // letter gives an empty run and fails below.
    size_t end = slashes + 2;
    while (end < dssAnswer.size() &&
           (isdigit(static_cast<unsigned char>(dssAnswer[end])) || dssAnswer[end] == '.'))
        ++end;
    const std::string ip = dssAnswer.substr(slashes + 2, end - slashes - 2);
    if (ip.empty() || ip.size() >= 64) return EE_FAILED;
    std::string stream = streamUrl;
    // An empty host would match at every position and the loop would never end. The search goes on
    // after the inserted address, so a host text contained in that address is not replaced again.
    if (!dssHost.empty())
        for (size_t at = stream.find(dssHost); at != std::string::npos;
             at = stream.find(dssHost, at + ip.size()))
            stream.replace(at, dssHost.size(), ip);
    const size_t last = dssAnswer.rfind('/');
    if (last == std::string::npos) return EE_FAILED;
    std::string name = dssAnswer.substr(last + 1);
    // Everything from ".m3u8" on is replaced, including what follows it: "cam.m3u8?x=1" becomes
    // "cam.sdp". A name without it is used unchanged.
    const size_t m3u8 = name.find(".m3u8");
    if (m3u8 != std::string::npos) name = name.substr(0, m3u8) + ".sdp";
    char url[512];
    const int n = snprintf(url, sizeof url, "rtsp://%s:%d/%s", ip.c_str(), rtspPort, name.c_str());
    if (n < 0 || n >= static_cast<int>(sizeof url) || !IsRequestText(url)) return EE_FAILED;
    *mediaIp = ip;
    *newStreamUrl = stream;
    *rtspUrl = url;
    return 0;
}

// Gathers on the object's side all that the thread needs, so that the thread never reads a member
// of an object that may be gone by then.
void CMyRtspClient::StartOpen(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "RTSP::Open Id[%s]\n", m_id.c_str());
    SZString squareHost, dssHost;
    int squarePort = 80, dssPort = 8088;
    const SDeploySettings& cfg = DeploySettings();
    CAppConfig::Instance()->GetServerAddr("SQUARE", squareHost, squarePort, cfg.squareServerHost.c_str(),
                                          cfg.squareServerPort);
    CAppConfig::Instance()->GetServerAddr("DSS_SERVER", dssHost, dssPort, cfg.dssServerHost.c_str(),
                                          cfg.dssServerPort);
    auto* job = new SOpenJob;
    job->self = m_hObject;
    // A second start makes the result of the first one stale, even if its thread is still running.
    job->gen = ++m_nOpenGen;
    job->id = m_id;
    job->squareHost = squareHost.c_str();
    job->squarePort = squarePort;
    job->dssHost = dssHost.c_str();
    job->dssPort = dssPort;
    job->rtspPort = cfg.squareRtspPort;
    job->request.SetIReferable(pMsg);
    // Without a thread the job is still ours. Detach moves the request's reference out to Answer
    // first, so deleting the job does not release it a second time.
    if (!StartCountedThread(&CMyRtspClient::OpenThread, job)) {
        XLog(XLOG_ERROR, 0, kTag, "RTSP::Open no thread\n");
        Answer(job->request.Detach(), EE_FAILED);
        delete job;
    }
}

// Runs off the object's thread and owns the job, which is freed on every way out. Success or
// failure, exactly one result is posted, because the start request is answered from it.
void* CMyRtspClient::OpenThread(void* arg) {
    std::unique_ptr<SOpenJob> job(static_cast<SOpenJob*>(arg));
    int result = EE_FAILED;
    std::string packed;
    SZString url;
    // The id becomes part of a URL, so it is checked before the request is built; the address the
    // service returns is checked in the same way before it is used.
    const int r = IsRequestText(job->id.c_str())
                      ? GetDevInfo(job->squareHost.c_str(), job->squarePort, job->id.c_str(), url)
                      : EE_FAILED;
    if (r != 0 || !IsRequestText(url.c_str())) {
        XLog(XLOG_TRACE, 0, kTag, "RTSP Error\n");
    } else {
        XLog(XLOG_TRACE, 0, kTag, "RTSP::Get Url[%s]\n", url.c_str());
        const std::string answer = AskStreamAddress(url.c_str(), job->dssHost, job->dssPort);
        std::string ip, stream, rtsp;
        // The comma expression logs the answer only when there is one, then tests whether the URL
        // could be built from it.
        if (answer.empty() ||
            (XLog(XLOG_TRACE, 0, kTag, "RTSP::Url To IP[%s]\n", answer.c_str()),
             BuildRtspUrl(url.c_str(), job->dssHost, answer, job->rtspPort, &ip, &stream, &rtsp) != 0)) {
            XLog(XLOG_TRACE, 0, kTag, "RTSP Error\n");
        } else {
            XLog(XLOG_TRACE, 0, kTag, "RTSP::Open Rtsp Url[%s]\n", rtsp.c_str());
            result = 0;
            packed = Pack(stream, ip, rtsp);
        }
    }
    // The result holds the start request in its payload, next to the
    // addresses: whichever way the result ends (handled, refused by a gone
    // object, or released unhandled with the queue of an object destroyed
    // before it came to it), the request's reference ends with it.
    XData* data = new XData(packed.data(), static_cast<int>(packed.size()));
    // The order matters: OnResolved expects the addresses at index 0 and the request at index 1.
    // After a failure the address block is empty and the result code says so.
    auto* parts = new XRefObjS(data, job->request.get());
    PostMsg(job->self,
            new XMSG(job->self, EMSG_SQUARE_RESOLVED, result, job->gen, 0, nullptr, nullptr, parts));
    return nullptr;
}

// The request itself is the purpose; its answer is not used, and a failed one is simply followed
// by the next tick's.
void* CMyRtspClient::KeepAliveThread(void* arg) {
    std::unique_ptr<SKeepAliveJob> job(static_cast<SKeepAliveJob*>(arg));
    AskStreamAddress(job->url, job->ip, job->port);
    return nullptr;
}

void CMyRtspClient::OnResolved(XMSG* pMsg) {
    auto* parts = pMsg->Payload<XRefObjS>();
    XData* d = parts ? dynamic_cast<XData*>(parts->m_pObjs[0]) : nullptr;
    XMSG* request = parts ? dynamic_cast<XMSG*>(parts->m_pObjs[1]) : nullptr;
    if (request == nullptr || pMsg->param2 != m_nOpenGen) return;  // released with the result
    // The payload's own reference ends with the result message, so the request needs one more to
    // outlive it.
    request->AddRef();                                             // ours, handed on below
    if (pMsg->param1 != 0) {
        Answer(request, EE_FAILED);
        return;
    }
    std::string all;
    if (d) all.assign(d->m_pBuf, d->m_nLen);
    // For "S\0I\0R" the zeros are at 1 and 3, giving "S", "I" and "R". Both zeros are there
    // whenever the result is 0, since Pack has written them.
    const size_t a = all.find('\0');
    const size_t b = all.find('\0', a + 1);
    m_streamUrl = all.substr(0, a);
    m_mediaIp = all.substr(a + 1, b - a - 1);
    const std::string rtsp = all.substr(b + 1);
    // Ends the delay or timer of an earlier opening first; its id would be overwritten below and
    // could no longer be cancelled.
    StopKeepAlive();
    // This delay only leads to the repeating timer being set, so no keep-alive request goes out in
    // the first 20 seconds.
    m_nDelayId =
        PostDelayMsg(m_hObject, new XMSG(m_hObject, EMSG_SQUARE_KEEPALIVE, m_nOpenGen), kKeepAliveMs);
    Open(request, rtsp.c_str(), m_mediaIp.c_str(), DeploySettings().squareRtspPort);
    request->Release();
}

// The keep-alive is either waiting on the delay or running on the timer, so both are ended. Zeroed
// ids make a repeated call harmless.
void CMyRtspClient::StopKeepAlive() {
    if (m_nDelayId) CancelDelayMsg(m_nDelayId);
    m_nDelayId = 0;
    if (m_nTimerId) XKillTimer(m_nTimerId);
    m_nTimerId = 0;
}

int CMyRtspClient::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_START_GET_DATA:
            if (!m_id.empty()) StartOpen(pMsg);
            return 0;
        case EMSG_SQUARE_RESOLVED:
            // OpenThread sends the result in the object's own name; one from another sender is
            // ignored.
            if (pMsg->sender == m_hObject) OnResolved(pMsg);
            return 0;
        case EMSG_STOP_GET_DATA:
        case EMSG_SOURCE_CLOSE:
            // A resolving thread cannot be called back. Raising the number makes its result stale,
            // so a closed stream is not opened again when it arrives.
            ++m_nOpenGen;
            StopKeepAlive();
            Close(pMsg);
            return 0;
        case EMSG_SOURCE_CLOSE2:
            ++m_nOpenGen;
            StopKeepAlive();
            Close(nullptr);
            DestroySelf();
            return 0;
        case EMSG_SQUARE_KEEPALIVE:
            // The delay has fired and its id is spent. The timer is set only if this opening is
            // still the current one and has no timer yet.
            m_nDelayId = 0;
            if (pMsg->param1 == m_nOpenGen && m_nTimerId == 0)
                m_nTimerId =
                    XSetTimer(m_hObject, kKeepAliveMs, new XMSG(m_hObject, EMSG_SQUARE_TICK, m_nOpenGen));
            return 0;
        case EMSG_SQUARE_TICK:
            // The base class uses the same message id for its own purpose, so the sender decides
            // who handles it.
            if (pMsg->sender != m_hObject) return CRtspClient::OnMsg(pMsg);  // a connect result
            if (pMsg->param1 == m_nOpenGen && !m_mediaIp.empty()) {
                auto* job = new SKeepAliveJob{m_streamUrl, m_mediaIp, DeploySettings().squareKeepAlivePort};
                // A thread that does not start never takes the job, so it is freed here. This tick
                // is skipped and the next one tries again.
                if (!StartCountedThread(&CMyRtspClient::KeepAliveThread, job)) delete job;
            }
            return 0;
        // Swallowed here, so the base class does not see these.
        case EMSG_SOURCE_BUFFER_STATE:
        case EMSG_SOURCE_IGNORED:
        case EMSG_SOURCE_SEEK_POS:
        case EMSG_ON_SEEK_TO_TIME:
            return 0;
        default:
            return CRtspClient::OnMsg(pMsg);
    }
}
