#include "sdk/cloud/CSSDateFile.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>

#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"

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
}

CCSSFileObj::~CCSSFileObj() {
    Close();
}

int CCSSFileObj::RunningDownloads() {
    return g_runningDownloads.load();
}

int CCSSFileObj::Open(const SCSSFileInfo& info) {
    Close();
    CAutoLock lock(&m_lock);
    auto download = std::make_shared<SDownload>();
    download->info = info;
    m_download = download;
    m_state = 1;
    m_result = 0;
    m_readPos = 0;
    auto* arg = new std::shared_ptr<SDownload>(download);
    g_runningDownloads.fetch_add(1);
    XThread thread;
    if (!thread.CreateThread(&CCSSFileObj::DownloadThread, arg)) {
        // No thread: the download fails at once.
        g_runningDownloads.fetch_sub(1);
        delete arg;
        download->result = EE_START_FAILED;
        download->done.store(1, std::memory_order_release);
    }
    return 0;
}

void* CCSSFileObj::DownloadThread(void* pArg) {
    std::shared_ptr<SDownload> d = std::move(*static_cast<std::shared_ptr<SDownload>*>(pArg));
    delete static_cast<std::shared_ptr<SDownload>*>(pArg);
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
                                 info.file.dateHeader.c_str(), &data, kTimeoutMs);
        // An entry that names no file is not tried again.
        if (r == -1 && data == nullptr) break;
    }
    if (r != 0 && data) {
        data->Release();
        data = nullptr;
    }
    d->result = r;
    d->data = data;
    d->done.store(1, std::memory_order_release);
    d.reset();
    g_runningDownloads.fetch_sub(1);
    return nullptr;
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
    DropAhead();
    if (!m_next || m_current >= m_segments.size()) return;
    SMediaSectInfo& seg = m_segments[m_current];
    for (size_t i = m_cursor; i < seg.files.size(); ++i) {
        SCSSFileInfo2& file = seg.files[i];
        if (CssTimeToSeconds(file.name.c_str()) < m_position) continue;
        if (OpenFile(seg, file, *m_next) != 0) return;
        m_bAhead = true;
        m_aheadSeg = m_current;
        m_aheadIndex = i;
        m_aheadName = file.name;
        return;
    }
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
