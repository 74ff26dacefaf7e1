/*
 * Answers which days of a device's cloud storage hold recordings, and which time spans one day
 * holds. OnMediaDates asks the server on the object's own pool thread and answers directly.
 * OnMediaDay splits its query into four worker jobs, whose results come back as EMSG_CD_SEG_LIST
 * messages; OnSegList merges them by begin time and SendDayResult answers the screen. SelectDevice
 * must succeed before any request, as it supplies m_uuid and m_code. m_generation ties worker
 * answers to their query, m_done counts them per kind, and m_segLock guards the segment list and
 * its description, which CopyLastQuery may read from another thread.
 */
#include "sdk/cloud/NetDirectory.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "sdk/account/ZVAccountAPI.h"
#include "sdk/cloud/CloudStorageRequests.h"
#include "sdk/runtime/BlockingPool.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"

namespace {

const char kTag[] = "SDK_LOG";
constexpr int kModule = 5;
constexpr int kMaxDates = 128;
constexpr int kWorkers = 4;

std::mutex g_instanceMu;
CNetDirectory* g_instance = nullptr;  // under g_instanceMu

// Lets null text from messages and replies pass as an empty string, which std::string and the
// parsers can take.
const char* S(const char* text) {
    return text ? text : "";
}

// A missing member, a member that is not a text, and a null |json| all give "", so the list
// readers need no checks of their own.
std::string StringMember(const cJSON* json, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// The texts of an array's elements (at most |limit|); non-texts are skipped.
std::vector<std::string> Texts(const cJSON* array, int limit) {
    std::vector<std::string> out;
    for (const cJSON* c = cJSON_IsArray(array) ? array->child : nullptr; c && (int)out.size() < limit;
         c = c->next)
        if (cJSON_IsString(c) && c->valuestring) out.emplace_back(c->valuestring);
    return out;
}

// "%04d-%02d-%02d" of |t| in local time.
std::string DayText(time_t t) {
    char buf[64];
    FormatDate(t, buf, "%04d-%02d-%02d");
    return buf;
}

// The code is copied into a string while the account object is still held, so the result does not
// depend on the account's own buffer.
std::string CssAuthCode(const char* uuid) {
    XLockObject<ZVAccountAPI::IZVAccount> account = ZVAccountAPI::IZVAccount::Instance();
    const char* code = account->GetDevAuthCode(uuid, ZVAccountAPI::SERVER_TYPE_CSS);
    return code ? code : "";
}

}  // namespace

// Seconds for a time written "hh-mm" or "hh-mm-ss": "10-30-15" gives 36000 + 1800 + 15 = 37815,
// and "10-30" gives 37800. Fewer than two parts give 0, which cannot be told from midnight.
int CssTimeToSeconds(const char* text) {
    StrArray parts(S(text), "-");
    if (parts.GetCount() < 2) return 0;
    // Wider than int: a server's figures must not overflow; a time that does
    // not fit is no time.
    int64_t s = int64_t{atoi(parts.GetAt(0))} * 3600 + int64_t{atoi(parts.GetAt(1))} * 60;
    if (parts.GetCount() >= 3) s += atoi(parts.GetAt(2));
    return s < INT_MIN || s > INT_MAX ? 0 : static_cast<int>(s);
}

// One item per element of "streams", even when its name or dates are missing. A reply that is not
// JSON gives an empty list, because the cJSON calls accept the null tree.
std::vector<SStreamItem> ReadStreamList(const char* text) {
    std::vector<SStreamItem> out;
    cJSON* json = cJSON_Parse(S(text));
    const cJSON* streams = cJSON_GetObjectItemCaseSensitive(json, "streams");
    for (const cJSON* s = cJSON_IsArray(streams) ? streams->child : nullptr; s; s = s->next) {
        SStreamItem item;
        item.name = StringMember(s, "name").c_str();
        item.mark = StringMember(s, "mark").c_str();
        const cJSON* dates = cJSON_GetObjectItemCaseSensitive(s, "dates");
        const int n = cJSON_IsArray(dates) ? cJSON_GetArraySize(dates) : 0;
        // Dates are taken only from arrays of 1 to 127 elements; otherwise the item starts without
        // dates and depends on the css_list_date request in OnMediaDates.
        if (n >= 1 && n < kMaxDates) item.dates = Texts(dates, kMaxDates);
        out.push_back(std::move(item));
    }
    cJSON_Delete(json);
    return out;
}

std::vector<std::string> ReadDateList(const char* text) {
    cJSON* json = cJSON_Parse(S(text));
    std::vector<std::string> out = Texts(cJSON_GetObjectItemCaseSensitive(json, "dates"), kMaxDates);
    cJSON_Delete(json);
    return out;
}

// The type and kind are not in the reply: the caller passes those it asked for, and each record is
// stamped with them so that merged lists can be told apart later.
std::vector<SCloudSegRecord> ReadSegList(const char* text, int type, int kind) {
    std::vector<SCloudSegRecord> out;
    cJSON* json = cJSON_Parse(S(text));
    const cJSON* segs = cJSON_GetObjectItemCaseSensitive(json, "segs");
    for (const cJSON* s = cJSON_IsArray(segs) ? segs->child : nullptr; s; s = s->next) {
        SCloudSegRecord r;
        // The records are later posted as raw bytes, so the struct must stay plain data without
        // owning members.
        memset(&r, 0, sizeof r);
        const cJSON* time = cJSON_GetObjectItemCaseSensitive(s, "time");
        StrCopyN(r.id, StringMember(s, "id").c_str(), sizeof r.id);
        StrCopyN(r.begin, StringMember(time, "begin").c_str(), sizeof r.begin);
        StrCopyN(r.end, StringMember(time, "end").c_str(), sizeof r.end);
        r.type = type;
        r.kind = kind;
        out.push_back(r);
    }
    cJSON_Delete(json);
    return out;
}

// ---------------------------------------------------------------- singleton

CNetDirectory* CNetDirectory::Instance() {
    std::lock_guard<std::mutex> g(g_instanceMu);
    if (g_instance == nullptr) g_instance = new CNetDirectory();
    return g_instance;
}

// The pointer is cleared under the mutex before the object is destroyed by handle, so Instance and
// CopyLastQuery can no longer reach it. A later Instance makes a new directory.
void CNetDirectory::DestroyInstance() {
    std::lock_guard<std::mutex> g(g_instanceMu);
    if (g_instance == nullptr) return;
    const int h = g_instance->GetHandle();
    g_instance = nullptr;
    DestroyObj(h);
}

// Does not create a directory: without one it returns -1 and leaves the outputs untouched. The
// mutex is held during the copy so that DestroyInstance cannot take the object away meanwhile.
// Locks are taken in the order g_instanceMu, then m_segLock; code holding m_segLock must not call
// in here.
int CNetDirectory::CopyLastQuery(SCSSFileInfo1* header, std::list<SCloudSegRecord>* segments) {
    std::lock_guard<std::mutex> g(g_instanceMu);
    if (g_instance == nullptr) return -1;
    g_instance->InitSectList(header, segments);
    return 0;
}

CNetDirectory::CNetDirectory() : CMSGObject(GetBlockingDriver()) {}

CNetDirectory::~CNetDirectory() {
    XLog(XLOG_TRACE, kModule, kTag, "CNetDirectory::~CNetDirectory \n");
    Reset();
}

// ---------------------------------------------------------------- device

void CNetDirectory::Reset() {
    m_streams.clear();
    m_uuid.clear();
    m_code.clear();
    ++m_generation;
}

// The same serial keeps its stream list and code. A code that could not be loaded stays empty, so
// the next request for the device tries again.
int CNetDirectory::SelectDevice(const char* serial) {
    if (m_uuid != S(serial)) {
        Reset();
        m_uuid = S(serial);
    }
    return m_code.empty() ? LoadAuthCode() : 0;
}

int CNetDirectory::LoadAuthCode() {
    m_code = CssAuthCode(m_uuid.c_str());
    if (m_code.empty()) {
        XLog(XLOG_TRACE, kModule, kTag, "获取鉴权码失败 错误\n");
        return EE_CSS_NO_AUTH_CODE;
    }
    return 0;
}

// Appends to m_streams, so it may run only while the list is empty, as OnMediaDates ensures; a
// second run would double each stream.
int CNetDirectory::ListStreams() {
    SZString reply;
    const int r = AS_CssAPICommand(m_uuid.c_str(), m_code.c_str(), "css_list_stream", "{}", reply);
    std::vector<SStreamItem> streams = ReadStreamList(reply.c_str());
    m_streams.insert(m_streams.end(), streams.begin(), streams.end());
    return r;
}

// ---------------------------------------------------------------- messages

int CNetDirectory::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_CD_Media_Dates:
            OnMediaDates(pMsg);
            return 0;
        case EMSG_CD_Media_Day:
            OnMediaDay(pMsg);
            return 0;
        case EMSG_CD_SEG_LIST:
            OnSegList(pMsg);
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void CNetDirectory::OnMediaDates(XMSG* pMsg) {
    const int channel = pMsg->param1;
    int r = SelectDevice(pMsg->szStr);
    // The stream list is fetched once per device and reused until SelectDevice sees another
    // serial.
    if (r == 0 && m_streams.empty()) r = ListStreams();
    XLog(XLOG_TRACE, kModule, kTag, "EMSG_CD_Media_Dates:%d,ret=%d\n", static_cast<int>(m_streams.size()), r);
    if (r != 0 || m_streams.empty()) {
        // A device without streams is answered here too, with result 0 and no date record.
        SendIntResultToWnd(pMsg->target, EMSG_CD_Media_Dates, pMsg->seq, r);
        return;
    }
    XData* data = new XData(nullptr, sizeof(SCloudMediaDates));
    CAutoRelease<XData> hold(data);
    // The count below is raised without being set first, so this relies on the block starting out
    // zero-filled.
    auto* dates = reinterpret_cast<SCloudMediaDates*>(data->m_pBuf);
    StrCopyN(dates->serial, pMsg->szStr, sizeof dates->serial);
    dates->channel = channel;
    for (SStreamItem& item : m_streams) {
        for (int kind = 0; kind <= 1; ++kind) {
            for (int type = 0; type <= 1; ++type) {
                const SZString name = CssStreamName(channel, kind, type);
                XTrace("EMSG_CD_Media_Dates:[szName:%s,_szName:%s][type:%s]\n", item.name.c_str(),
                       name.c_str(), item.mark.c_str());
                // The server's stream names are matched against the names built for this channel,
                // kind and type; only matching streams are asked for their dates.
                if (StrFindNoCase(item.name.c_str(), name.c_str(), 64) == nullptr) continue;
                dates->kind = kind;
                cJSON* param = CssStreamParam(item.name.c_str(), type == 1 ? "m" : "n");
                SZString reply;
                AS_CssAPICommand(m_uuid.c_str(), m_code.c_str(), "css_list_date", CssParamText(param).c_str(),
                                 reply);
                std::vector<std::string> days = ReadDateList(reply.c_str());
                // An empty reply leaves the dates that came with the stream list in place; a
                // filled one replaces them in the cached item as well.
                if (!days.empty()) item.dates = std::move(days);
            }
            const int mark = item.mark.c_str()[0] == 'm' ? 1 : 0;
            for (const std::string& d : item.dates) {
                // The record has room for 128 days, whatever number the streams supply together.
                if (dates->count >= kMaxDates) break;
                SCloudMediaDay& e = dates->days[dates->count++];
                StrCopyN(e.day, d.c_str(), sizeof e.day);
                e.mark = mark;
            }
        }
    }
    CAutoRelease<XMSG> answer(new XMSG(-1, EMSG_CD_Media_Dates, sizeof(SCloudMediaDates), dates->count, 0,
                                       dates, "", data, pMsg->seq, 0,
                                       static_cast<int64_t>(reinterpret_cast<uintptr_t>(dates))));
    PostMsgToWnd(pMsg->target, answer.get());
}

// Serves a day from the cache or starts a new query. The answer to a new query is not sent from
// here but from OnSegList, once enough workers have reported.
void CNetDirectory::OnMediaDay(XMSG* pMsg) {
    const std::string serial = S(pMsg->szStr);
    const int channel = pMsg->param1;
    // Kinds 0 and 1 select one stream kind and 2 selects both; out-of-range values are pulled to
    // the nearest of these, so 5 acts as 2.
    const int kind = std::clamp(pMsg->param2, 0, 2);
    const int day = pMsg->param3;
    const uint64_t now = XClock::NowMs();

    // Complete answers of the same day are served again for a while. The
    // kind asked now decides which segments go out: a query for the main
    // stream may have cached the sub stream's as well.
    const bool complete = (kind == 0 && m_done[0] == 2) || (kind == 1 && m_done[1] == 2) ||
                          (kind == 2 && m_done[0] == 2 && m_done[1] == 2);
    // The cache time runs from the start of the query, not from its last answer, and a hit does
    // not extend it.
    if (serial == m_cacheSerial && channel == m_cacheChannel && day == m_cacheDay && complete &&
        now - m_startMs <= kCacheMs) {
        // SendDayResult walks m_segments and leaves the locking to its callers.
        CAutoLock lock(&m_segLock);
        SendDayResult(pMsg->target, pMsg->seq, kind);
        return;
    }
    {
        CAutoLock lock(&m_segLock);
        m_segments.clear();
    }
    // Workers of the previous query may still be running; with the old number their segments would
    // be merged into the new day.
    ++m_generation;
    if (SelectDevice(serial.c_str()) != 0) {
        SendIntResultToWnd(pMsg->target, EMSG_CD_Media_Day, pMsg->seq, 0);
        return;
    }
    m_startMs = now;
    m_cacheSerial = serial;
    m_cacheChannel = channel;
    m_cacheDay = day;
    m_cacheKind = kind;
    m_done[0] = m_done[1] = 0;
    {
        CAutoLock lock(&m_segLock);
        m_day = day;
        m_channel = channel;
        // Kept apart from m_uuid because a dates request may select another device, while this
        // must go on naming the device the segments came from.
        m_queryUuid = m_uuid;
    }
    // Day 0 stands for today in the date text only.
    const time_t dayTime = day != 0 ? static_cast<time_t>(day) : static_cast<time_t>(XClock::WallMs() / 1000);
    const std::string date = DayText(dayTime);

    // The requested kind is started first: kind 1 gives the order 1, 0, while 0 and 2 give 0, 1.
    // Both are fetched in any case, so a later request for the other kind can come from the cache.
    const int first = kind == 1 ? 1 : 0;
    for (int kindIndex : {first, 1 - first}) {
        for (int type = 0; type <= 1; ++type) {
            auto* job = new SJob;
            const SZString name = CssStreamName(channel, kindIndex, type);
            cJSON* param = CssStreamParam(name.c_str(), type == 1 ? "m" : "n");
            cJSON_AddStringToObject(param, "date", date.c_str());
            job->param = CssParamText(param);
            // The job carries copies and handles only, so the worker never touches the directory,
            // which may select another device or be destroyed while the worker runs.
            job->uuid = m_uuid;
            job->code = m_code;
            job->hDirectory = GetHandle();
            job->hScreen = pMsg->target;
            job->day = static_cast<int>(dayTime);
            job->type = type;
            job->kind = kindIndex;
            job->generation = m_generation;
            XThread thread;
            if (!thread.CreateThread(&CNetDirectory::SegListWorker, job)) {
                // No thread: the worker's answer is an empty one.
                job->param.clear();
                // The empty parameter keeps the call from reaching the network on this thread. The
                // answer is still needed: without it m_done would stay below 2 and the screen
                // would wait for good.
                SegListWorker(job);
            }
        }
    }
    static_assert(kWorkers == 4);
}

// Runs on its own thread, owns the job and deletes it. It posts an answer even when the request
// fails or finds nothing, because OnSegList counts answers, not segments.
void* CNetDirectory::SegListWorker(void* pJob) {
    auto* job = static_cast<SJob*>(pJob);
    std::vector<SCloudSegRecord> records;
    if (!job->param.empty()) {
        SZString reply;
        AS_CssAPICommand(job->uuid.c_str(), job->code.c_str(), "css_list_seg", job->param.c_str(), reply);
        records = ReadSegList(reply.c_str(), job->type, job->kind);
    }
    XData* data = nullptr;
    void* bytes = nullptr;
    if (!records.empty()) {
        data = new XData(records.data(), static_cast<int>(records.size() * sizeof(SCloudSegRecord)));
        bytes = data->m_pBuf;
    }
    // The screen's handle travels as the message's target, so OnSegList knows whom to answer
    // without keeping the request.
    PostMsg(job->hDirectory,
            new XMSG(-1, EMSG_CD_SEG_LIST, job->generation, job->day, job->kind, bytes, "", data, 0,
                     job->hScreen, static_cast<int64_t>(reinterpret_cast<uintptr_t>(bytes))));
    delete job;
    return nullptr;
}

// Merges one worker's segments into the day. The four answers may arrive in any order, so the list
// is kept sorted here and not by arrival.
void CNetDirectory::OnSegList(XMSG* pMsg) {
    if (pMsg->param1 != m_generation) return;
    const int kind = pMsg->param3;
    // Each kind is complete at 2, one answer for each of its two types. Counting follows the
    // generation check, so stale answers cannot complete a newer query.
    if (kind == 0 || kind == 1) ++m_done[kind];
    CAutoLock lock(&m_segLock);
    const int count = pMsg->DataLen() / static_cast<int>(sizeof(SCloudSegRecord));
    const auto* records =
        count > 0 ? reinterpret_cast<const SCloudSegRecord*>(pMsg->Data()->m_pBuf) : nullptr;
    for (int i = 0; i < count; ++i) {
        const int begin = CssTimeToSeconds(records[i].begin);
        auto at = std::find_if(m_segments.begin(), m_segments.end(), [begin](const SCloudSegRecord& r) {
            return CssTimeToSeconds(r.begin) >= begin;
        });
        // Goes in before the first segment that begins at the same time or later: 02-00-00 lands
        // between 01-00-00 and 03-00-00, and of two equal begins the later arrival comes first.
        m_segments.insert(at, records[i]);
    }
    // The answer that completes the query goes out; answers of the other
    // kind that come later are kept for the cache and the day file.
    const bool done = (m_cacheKind == 2 && m_done[0] == 2 && m_done[1] == 2) ||
                      (kind == 1 && m_cacheKind == 1 && m_done[1] == 2) ||
                      (kind == 0 && m_cacheKind == 0 && m_done[0] == 2);
    // For kinds 0 and 1 the condition also looks at the kind of this very answer. With kind 0
    // requested, the two kind 1 answers that may follow would otherwise send the result again.
    if (done) SendDayResult(pMsg->target, 0, m_cacheKind);
}

// The caller must hold m_segLock. The answer carries the number of spans in p2, which can be 0.
void CNetDirectory::SendDayResult(int hScreen, int nSeq, int kind) {
    const int total = static_cast<int>(m_segments.size());
    // Sized for all segments, though the filter below may use fewer, and for at least one so that
    // an empty day does not ask for a zero-byte block.
    XData* data = new XData(nullptr, std::max(total, 1) * static_cast<int>(sizeof(SCloudTimeSect)));
    CAutoRelease<XData> hold(data);
    auto* sects = reinterpret_cast<SCloudTimeSect*>(data->m_pBuf);
    int n = 0;
    for (const SCloudSegRecord& r : m_segments) {
        if (kind != 2 && r.kind != kind) continue;
        SCloudTimeSect& s = sects[n++];
        // The server's times count from the start of the day, so adding the day's time value makes
        // them absolute: day 1700000000 and begin 01-00-00 give 1700003600.
        s.start = m_day + CssTimeToSeconds(r.begin);
        s.end = m_day + CssTimeToSeconds(r.end);
        s.type = r.type;
        s.kind = r.kind;
        XLog(XLOG_TRACE, kModule, kTag, "MediaTimeSect_T:%s-%s,%d\n", r.begin, r.end, r.type);
    }
    CAutoRelease<XMSG> answer(new XMSG(-1, EMSG_CD_Media_Day, 0, n, 0, sects, "", data, nSeq, 0,
                                       static_cast<int64_t>(reinterpret_cast<uintptr_t>(sects))));
    PostMsgToWnd(hScreen, answer.get());
}

// Copies the description and the segments under one lock, so both come from the same query. Either
// output may be null. While workers are still reporting, the list holds only what has arrived so
// far.
void CNetDirectory::InitSectList(SCSSFileInfo1* header, std::list<SCloudSegRecord>* segments) {
    CAutoLock lock(&m_segLock);
    if (header) {
        header->uuid = m_queryUuid.c_str();
        header->channel = m_channel;
        header->date = DayText(static_cast<time_t>(m_day)).c_str();
    }
    if (segments) {
        *segments = m_segments;
        for (const SCloudSegRecord& r : m_segments) XTrace("InitSectList:[%s<----->%s]\n", r.begin, r.end);
    }
}
