#include "sdk/cloud/CSSDateFile.h"

#include <cjson/cJSON.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "sdk/account/ZVAccountAPI.h"
#include "sdk/account/http/HttpProtocol.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XThread.h"

namespace {

const char kTag[] = "SDK_LOG";
std::atomic<int> g_runningDownloads{0};

int64_t WallSeconds() {
    return static_cast<int64_t>(XClock::WallMs() / 1000);
}

std::string StringMember(const cJSON* json, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// The threads that run the file objects' downloads. A download goes to an
// idle worker when there is one and to a new thread otherwise, so a stalled
// download (which its file object drops, and which ends on its own) never
// holds up the next. A worker whose download has ended waits for the next
// one instead of ending, as long as fewer than kKeptIdle wait and for at
// most kIdleMs of the SDK clock: a day file starts a download per file, and
// a thread started and ended per file took about a sixth of the CPU of
// reading a day. The workers are counted threads: the SDK's shut-down ends their
// downloads' waits, and idle workers end at once when it asks.
//
// The books, under m_mu: every worker that waits for a job (or will, its
// job having called JobEnding) is either idle (m_idle) or woken for a job
// (one count of m_wakeFd that it has not read yet); each job in m_jobs
// belongs to a woken or a newly started worker, which takes it from the
// front.
class CDownloadWorkers {
public:
    // Two downloads run at a time for a day file (the current file and the
    // one fetched ahead).
    static constexpr int kKeptIdle = 2;
    static constexpr int kIdleMs = 30000;

    static CDownloadWorkers& Instance() {
        // Never destroyed: workers may still use it while the process exits.
        static CDownloadWorkers* workers = new CDownloadWorkers();
        return *workers;
    }

    // Runs |job| on a worker; false when there was no idle worker and no
    // thread could be started.
    bool Run(std::function<void()> job) {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_idle > 0) {
            --m_idle;
            m_jobs.push_back(std::move(job));
            const uint64_t one = 1;
            ssize_t w;
            do w = write(m_wakeFd, &one, sizeof one);
            while (w < 0 && errno == EINTR);
            return true;
        }
        // The new worker takes the job once this lock is let go.
        if (!StartCountedThread(&CDownloadWorkers::Worker, this)) return false;
        m_jobs.push_back(std::move(job));
        m_started.fetch_add(1);
        return true;
    }

    // Called by a job on its worker just before it publishes its end: a
    // worker that stays counts as idle from then on, so that the reader who
    // sees the end and starts the next download hands it to this worker
    // rather than starting a thread while this one has yet to come back.
    void JobEnding() {
        std::lock_guard<std::mutex> g(m_mu);
        if (StaysLocked()) {
            ++m_idle;
            t_bIdle = true;
        }
    }

    int Started() const { return m_started.load(); }
    int Idle() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_idle;
    }

private:
    CDownloadWorkers() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {}

    static void* Worker(void* self) {
        static_cast<CDownloadWorkers*>(self)->Serve();
        return nullptr;
    }

    // Under m_mu: whether a worker whose job ends waits for the next one.
    bool StaysLocked() const { return m_wakeFd >= 0 && m_idle < kKeptIdle && !CountedThreadsStopping(); }

    void Serve() {
        do {
            t_bIdle = false;
            std::function<void()> job;
            {
                std::lock_guard<std::mutex> g(m_mu);
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        } while (WaitForJob());
    }

    // True when woken for a job; false when this worker ends.
    bool WaitForJob() {
        if (!t_bIdle) {
            std::lock_guard<std::mutex> g(m_mu);
            if (!StaysLocked()) return false;
            ++m_idle;
        }
        t_bIdle = false;
        const int stopFd = CountedThreadsStopFd();
        const auto wait = XClock::ToReal(kIdleMs);
        const timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                          static_cast<long>(wait.count() % 1000000000)};
        for (;;) {
            pollfd p[2] = {{m_wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int n = ppoll(p, stopFd >= 0 ? 2 : 1, &ts, nullptr);
            uint64_t count;
            if (read(m_wakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return true;
            // Woken, but another worker took the count: wait again.
            if (n > 0 && !CountedThreadsStopping()) continue;
            // Idle for long enough, or the shut-down asks: this worker ends,
            // unless every waiting worker has been woken for a job (then one
            // count is left for this one).
            std::lock_guard<std::mutex> g(m_mu);
            if (m_idle > 0) {
                --m_idle;
                return false;
            }
        }
    }

    // On a worker: it counts as idle already (JobEnding).
    static thread_local bool t_bIdle;

    std::mutex m_mu;
    std::deque<std::function<void()>> m_jobs;
    int m_idle = 0;
    const int m_wakeFd;
    std::atomic<int> m_started{0};
};

thread_local bool CDownloadWorkers::t_bIdle = false;

}  // namespace

void ReadSigLocation(const char* text, SZString* host, int* port, SZString* bucket) {
    cJSON* json = cJSON_Parse(text ? text : "");
    const cJSON* sig = cJSON_GetObjectItemCaseSensitive(json, "sig");
    *host = StringMember(sig, "host").c_str();
    const cJSON* p = cJSON_GetObjectItemCaseSensitive(sig, "port");
    *port = cJSON_IsNumber(p) ? p->valueint : 0;
    *bucket = StringMember(sig, "bucket").c_str();
    cJSON_Delete(json);
}

std::string ReadSigCommonAuth(const char* text) {
    cJSON* json = cJSON_Parse(text ? text : "");
    const cJSON* sig = cJSON_GetObjectItemCaseSensitive(json, "sig");
    const cJSON* first = cJSON_IsArray(sig) ? cJSON_GetArrayItem(sig, 0) : nullptr;
    std::string auth = cJSON_IsString(first) && first->valuestring ? first->valuestring : "";
    cJSON_Delete(json);
    return auth;
}

bool ReadSigGet(const char* text, SZString* dateHeader, SZString* auth) {
    cJSON* json = cJSON_Parse(text ? text : "");
    const cJSON* sig = cJSON_GetObjectItemCaseSensitive(json, "sig");
    *dateHeader = StringMember(sig, "time").c_str();
    const cJSON* auths = cJSON_GetObjectItemCaseSensitive(sig, "objs");
    const bool one = cJSON_IsArray(auths) && cJSON_GetArraySize(auths) == 1;
    if (one) *auth = StringMember(cJSON_GetArrayItem(auths, 0), "auth").c_str();
    cJSON_Delete(json);
    return one;
}

std::vector<std::string> ReadFileList(const char* text) {
    std::vector<std::string> out;
    cJSON* json = cJSON_Parse(text ? text : "");
    for (const cJSON* c = cJSON_IsArray(json) ? json->child : nullptr; c; c = c->next)
        out.emplace_back(JsonToStr(c, "").c_str());
    cJSON_Delete(json);
    return out;
}

// ---------------------------------------------------------------- CCSSFileObj

CCSSFileObj::SDownload::~SDownload() {
    if (data) data->Release();
    if (spare) spare->Release();
}

CCSSFileObj::~CCSSFileObj() {
    Close();
}

int CCSSFileObj::RunningDownloads() {
    return g_runningDownloads.load();
}

int CCSSFileObj::DownloadThreadsStarted() {
    return CDownloadWorkers::Instance().Started();
}

int CCSSFileObj::IdleDownloadThreads() {
    return CDownloadWorkers::Instance().Idle();
}

int CCSSFileObj::Open(const SCSSFileInfo& info) {
    // The block of the file read before, when nothing else holds it (a
    // download that has just ended may still hold its reference: then a new
    // block is made).
    CHttpReplyBlock* spare = nullptr;
    {
        CAutoLock lock(&m_lock);
        Collect();
        if (m_state == 2 && m_data && m_data->RefCount() == 1) {
            spare = dynamic_cast<CHttpReplyBlock*>(m_data.get());
            if (spare) spare->AddRef();
        }
    }
    Close();
    CAutoLock lock(&m_lock);
    auto download = std::make_shared<SDownload>();
    download->info = info;
    download->spare = spare;
    m_download = download;
    m_state = 1;
    m_result = 0;
    m_readPos = 0;
    g_runningDownloads.fetch_add(1);
    if (!CDownloadWorkers::Instance().Run([d = download]() mutable { RunDownload(std::move(d)); })) {
        // No thread: the download fails at once.
        g_runningDownloads.fetch_sub(1);
        download->result = EE_START_FAILED;
        download->done.store(1, std::memory_order_release);
    }
    return 0;
}

void CCSSFileObj::RunDownload(std::shared_ptr<SDownload> d) {
    const SCSSFileInfo& info = d->info;
    const SZString name = CssStreamName(info.header.channel, info.kind, info.type);
    const SZString mark = CssMarkText(info.type);
    int r = -1;
    XData* data = nullptr;
    for (int attempt = 0; attempt < kAttempts && r != 0; ++attempt) {
        if (data) data->Release();
        data = nullptr;
        r = AS_KssGetSegmentData(info.file.host.c_str(), info.file.port, info.header.uuid.c_str(),
                                 name.c_str(), mark.c_str(), info.header.date.c_str(), info.segId.c_str(),
                                 info.file.name.c_str(), info.file.bucket.c_str(), info.file.auth.c_str(),
                                 info.file.dateHeader.c_str(), &data, kTimeoutMs, d->spare);
        // An entry that names no file is not tried again.
        if (r == -1 && data == nullptr) break;
    }
    if (r != 0 && data) {
        data->Release();
        data = nullptr;
    }
    // The spare block is the data now, or not needed.
    if (d->spare) {
        d->spare->Release();
        d->spare = nullptr;
    }
    d->result = r;
    d->data = data;
    CDownloadWorkers::Instance().JobEnding();
    d->done.store(1, std::memory_order_release);
    // The worker keeps nothing of a download that counts as ended.
    d.reset();
    g_runningDownloads.fetch_sub(1);
}

void CCSSFileObj::Collect() {
    if (m_state != 1 || !m_download || m_download->done.load(std::memory_order_acquire) == 0) return;
    m_result = m_download->result;
    m_data.SetIReferable(m_download->data);
    m_readPos = 0;
    m_state = 2;
    m_download.reset();
}

int CCSSFileObj::Read(char* buf, int size) {
    CAutoLock lock(&m_lock);
    Collect();
    switch (m_state) {
        case 0:
            return -1;
        case 1:
            return 0;
        default:
            break;
    }
    if (m_result != 0) return m_result;
    // No data after a close: nothing more comes from this file.
    if (!m_data) return ECSS_FILE_ALL_READ;
    const int left = static_cast<int>(m_data->m_nLen) - m_readPos;
    if (left <= 0) return ECSS_FILE_ALL_READ;
    const int n = std::min(left, std::max(size, 0));
    memcpy(buf, m_data->m_pBuf + m_readPos, static_cast<size_t>(n));
    m_readPos += n;
    return n;
}

void CCSSFileObj::Close() {
    CAutoLock lock(&m_lock);
    // A running download keeps its own record and ends into it.
    m_download.reset();
    if (m_state == 1) m_state = 2;
    m_data.SetIReferable(nullptr);
    m_readPos = 0;
}

// ---------------------------------------------------------------- CCSSDateFile

CCSSDateFile::CCSSDateFile(int kind) : m_kind(std::clamp(kind, 0, 2)) {}

CCSSDateFile::~CCSSDateFile() {
    Close();
}

int CCSSDateFile::Open() {
    Close();
    std::list<SCloudSegRecord> segs;
    CNetDirectory::CopyLastQuery(&m_header, &segs);
    for (const SCloudSegRecord& r : segs) {
        SMediaSectInfo s;
        s.seg = r;
        m_segments.push_back(std::move(s));
    }
    m_file = std::make_unique<CCSSFileObj>();
    m_next = std::make_unique<CCSSFileObj>();
    m_bAhead = false;
    m_current = 0;
    m_cursor = 0;
    return 0;
}

void CCSSDateFile::Close() {
    m_file.reset();
    m_next.reset();
    m_bAhead = false;
    m_segments.clear();
    m_current = 0;
    m_cursor = 0;
}

int CCSSDateFile::SetKind(int kind) {
    if (kind > 2) return EE_PARAM;
    m_kind = std::max(kind, 0);
    return 0;
}

int CCSSDateFile::CssCommand(const char* cmd, const char* param, SZString& reply) {
    std::string code;
    {
        XLockObject<ZVAccountAPI::IZVAccount> account = ZVAccountAPI::IZVAccount::Instance();
        const char* c = account->GetDevAuthCode(m_header.uuid.c_str(), ZVAccountAPI::SERVER_TYPE_CSS);
        if (c) code = c;
    }
    if (code.empty()) {
        XLog(XLOG_TRACE, 0, kTag, "CCSSDateFile::Open[Get AuthCode Error][%s]\n", m_header.uuid.c_str());
        return -1;
    }
    if (AS_CssAPICommand(m_header.uuid.c_str(), code.c_str(), cmd, param, reply) != 0) {
        XLog(XLOG_TRACE, 0, kTag, "CCSSDateFile::Open[AS_CssAPICommand Error][%s]\n", m_header.uuid.c_str());
        return -1;
    }
    return 0;
}

int CCSSDateFile::GetLocation() {
    if (m_host.Length() > 0 && m_port != 0 && m_bucket.Length() > 0) return 0;
    SZString reply;
    if (CssCommand("css_sig_location", "{}", reply) != 0) return -1;
    ReadSigLocation(reply.c_str(), &m_host, &m_port, &m_bucket);
    return 0;
}

int CCSSDateFile::LoadSegmentList(SMediaSectInfo& seg) {
    const SZString name = CssStreamName(m_header.channel, seg.seg.kind, seg.seg.type);
    const SZString mark = CssMarkText(seg.seg.type);
    char key[512];
    snprintf(key, sizeof key, "_plt_%s_%s_%s_seg=%s.dat", name.c_str(), mark.c_str(), m_header.date.c_str(),
             seg.seg.id);
    if (seg.last == 0) seg.first = seg.last = CssTimeToSeconds(seg.seg.begin);
    if (m_host.Length() == 0) GetLocation();
    const SZString now = CssDateNow();

    // Built with cJSON: the bucket and the segment id are texts the servers gave.
    cJSON* param = cJSON_CreateObject();
    cJSON_AddStringToObject(param, "verb", "GET");
    cJSON_AddStringToObject(param, "bucket", m_bucket.c_str());
    cJSON* list = cJSON_AddArrayToObject(param, "sig");
    cJSON* entry = cJSON_CreateObject();
    cJSON_AddStringToObject(entry, "md5", "");
    cJSON_AddStringToObject(entry, "contenttype", "");
    cJSON_AddStringToObject(entry, "date", now.c_str());
    cJSON_AddStringToObject(entry, "xkss", "");
    cJSON_AddStringToObject(entry, "objectkey", key);
    cJSON_AddStringToObject(entry, "subresource", "");
    cJSON_AddItemToArray(list, entry);
    SZString reply;
    if (CssCommand("css_sig_common", CssParamText(param).c_str(), reply) != 0) {
        XTrace("Exit:CssAPICommand error!\n");
        return -1;
    }
    const std::string auth = ReadSigCommonAuth(reply.c_str());
    const std::string object = std::string(m_header.uuid.c_str()) + key;
    SZString text;
    if (AS_KssGetListText(m_host.c_str(), m_port, object.c_str(), m_bucket.c_str(), auth.c_str(), now.c_str(),
                          text) != 0) {
        XTrace("EMEDIA_LIST_SUB\n");
        seg.state = ECSS_SECT_FAILED;
        seg.last = CssTimeToSeconds(seg.seg.end) + 1;
        return -1;
    }
    // The list replaces what an earlier fetch brought (never appended to it).
    seg.files.clear();
    for (const std::string& name : ReadFileList(text.c_str())) {
        SCSSFileInfo2 f;
        f.name = name.c_str();
        seg.files.push_back(std::move(f));
    }
    seg.state = ECSS_SECT_LOADED;
    // The list holds the whole segment: any position up to its end uses it
    // (one before the segment takes all its files).
    seg.first = 0;
    seg.last = CssTimeToSeconds(seg.seg.end);
    return 0;
}

int CCSSDateFile::OpenFile(SMediaSectInfo& seg, SCSSFileInfo2& file, CCSSFileObj& into) {
    const int64_t now = WallSeconds();
    if (file.auth.Length() == 0 || file.signedAt + kSignReuseSeconds < now) {
        file.signedAt = now;
        const SZString name = CssStreamName(m_header.channel, seg.seg.kind, seg.seg.type);
        const SZString mark = CssMarkText(seg.seg.type);
        // Built with cJSON: the segment id and the file name are texts the
        // servers gave.
        cJSON* param = CssStreamParam(name.c_str(), mark.c_str());
        cJSON_AddStringToObject(param, "date", m_header.date.c_str());
        cJSON_AddStringToObject(param, "seg", seg.seg.id);
        cJSON* objs = cJSON_AddArrayToObject(param, "objs");
        cJSON_AddItemToArray(objs, cJSON_CreateString(file.name.c_str()));
        const std::string paramText = CssParamText(param);
        for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
            SZString reply;
            if (CssCommand("css_sig_get", paramText.c_str(), reply) != 0) continue;
            SZString auth;
            const bool one = ReadSigGet(reply.c_str(), &file.dateHeader, &auth);
            if (m_host.Length() == 0) GetLocation();
            file.host = m_host;
            file.port = m_port;
            file.bucket = m_bucket;
            if (one) file.auth = auth;
            break;
        }
    }
    SCSSFileInfo info;
    info.header = m_header;
    info.file = file;
    info.segId = seg.seg.id;
    info.type = seg.seg.type;
    info.kind = seg.seg.kind;
    return into.Open(info);
}

void CCSSDateFile::DropAhead() {
    if (m_next) m_next->Close();
    m_bAhead = false;
}

void CCSSDateFile::FetchAhead() {
    // A fetch ahead not taken is dropped at once; the file read before stays
    // in m_next until the next Open there reuses its block.
    if (m_bAhead) DropAhead();
    if (m_next && m_current < m_segments.size()) {
        SMediaSectInfo& seg = m_segments[m_current];
        for (size_t i = m_cursor; i < seg.files.size(); ++i) {
            SCSSFileInfo2& file = seg.files[i];
            if (CssTimeToSeconds(file.name.c_str()) < m_position) continue;
            if (OpenFile(seg, file, *m_next) != 0) break;
            m_bAhead = true;
            m_aheadSeg = m_current;
            m_aheadIndex = i;
            m_aheadName = file.name;
            return;
        }
    }
    DropAhead();
}

int CCSSDateFile::OpenNextFile() {
    if (m_current >= m_segments.size()) return -1;
    SMediaSectInfo& seg = m_segments[m_current];
    if (!KindPasses(seg) || CssTimeToSeconds(seg.seg.end) < m_position || seg.files.empty()) return -1;
    while (m_cursor < seg.files.size()) {
        const size_t index = m_cursor++;
        SCSSFileInfo2& file = seg.files[index];
        const int t = CssTimeToSeconds(file.name.c_str());
        if (t < m_position) continue;
        if (m_bAhead && m_aheadSeg == m_current && m_aheadIndex == index && m_aheadName == file.name) {
            // Fetched ahead: it becomes the current file.
            std::swap(m_file, m_next);
            m_bAhead = false;
        } else if (OpenFile(seg, file, *m_file) != 0) {
            continue;
        }
        m_position = t + 1;
        FetchAhead();
        return 0;
    }
    return -1;
}

int CCSSDateFile::FindFrom() {
    for (; m_current < m_segments.size(); ++m_current) {
        SMediaSectInfo& seg = m_segments[m_current];
        if (!KindPasses(seg)) continue;
        if (CssTimeToSeconds(seg.seg.end) < m_position) continue;
        if (seg.state == ECSS_SECT_NOT_LOADED)
            seg.first = seg.last = std::max(CssTimeToSeconds(seg.seg.begin), m_position);
        m_cursor = 0;
        if (seg.state == ECSS_SECT_FAILED && seg.first <= m_position && m_position <= seg.last) continue;
        if (seg.state == ECSS_SECT_NOT_LOADED || m_position < seg.first || m_position > seg.last) {
            if (LoadSegmentList(seg) != 0 || seg.files.empty()) continue;
            m_cursor = 0;
        }
        if (OpenNextFile() == 0) return 0;
    }
    return -1;
}

int CCSSDateFile::NextFile() {
    if (!m_file || m_segments.empty() || GetLocation() != 0) return -1;
    if (OpenNextFile() == 0) return 0;
    return FindFrom();
}

int CCSSDateFile::Read(char* buf, int size) {
    if (!m_file) return -1;
    const int r = m_file->Read(buf, size);
    if (r >= 0) return r;
    // This file is done (or failed): the next one, or the end.
    if (NextFile() != 0) return -1;
    // The next file, fetched ahead, may be there already: its first bytes
    // now rather than at the reader's next turn.
    const int n = m_file->Read(buf, size);
    return n > 0 ? n : 0;
}

int CCSSDateFile::Seek(int t) {
    if (!m_file || m_segments.empty()) return -1;
    m_file->Close();
    DropAhead();
    for (SMediaSectInfo& seg : m_segments) {
        if (seg.state == ECSS_SECT_LOADED) continue;
        if (seg.state == ECSS_SECT_FAILED && seg.first < t && t < seg.last) continue;
        seg.state = ECSS_SECT_NOT_LOADED;
        seg.files.clear();
        seg.first = seg.last = 0;
    }
    m_position = t;
    m_current = 0;
    m_cursor = 0;
    return FindFrom();
}
