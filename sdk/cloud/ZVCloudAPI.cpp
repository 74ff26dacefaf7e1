/*
 * Asks cloud servers for the status and the addresses of devices by serial number, using JSON
 * requests posted over HTTP. A status query fills the caller's records, whose classes each read
 * their own fields on top of those of their base. Address answers go into a cache kept per domain:
 * the blocking lookup asks only for serials the cache lacks and falls back to the domain name,
 * while the asynchronous one just fills the cache for later lookups. Both kinds of query return 0
 * on success, the transport's code when the exchange fails, or the negated ErrorNum of the reply.
 */
#include "sdk/cloud/ZVCloudAPI.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpProtocol.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XThread.h"

namespace ZVCloudAPI {

namespace {

const char kTag[] = "SDK_LOG";
// Receive buffer of one status or DNS exchange.
constexpr int kReplyBuffer = 4096000;
// The success of a cloud JSON answer, and what an unreadable answer counts as.
constexpr int kErrorNumOk = 200;
constexpr int kErrorNumUnreadable = 404;
// Most serials of one DNS query.
constexpr int kMaxDnsSerials = 1000;

// Owns the parsed tree, so the early returns of the reply parsers free it too. Null or unparsable
// text leaves root null, which makes the parsers fall back to kErrorNumUnreadable.
struct JsonTree {
    JsonTree(const char* text, size_t length) : root(text ? cJSON_ParseWithLength(text, length) : nullptr) {}
    ~JsonTree() { cJSON_Delete(root); }
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;
    cJSON* root;
};

// -ErrorNum, kept inside an int.
int NegatedErrorNum(int errorNum) {
    // Negating INT_MIN would overflow, so it maps to INT_MAX. An ErrorNum of 404 comes back as
    // -404.
    return errorNum == INT_MIN ? INT_MAX : -errorNum;
}

// cJSON_Print returns a heap buffer that the caller must free; the text is copied first, and a
// failed print gives an empty string.
std::string PrintJson(const cJSON* root) {
    char* p = cJSON_Print(root);
    std::string s = p ? p : "";
    free(p);
    return s;
}

// "http://host:port/" as the request target and "host:port" as Host.
void SetTarget(CHttpProtocol* req, const char* host, int port) {
    char hostPort[300];
    snprintf(hostPort, sizeof hostPort, "%s:%d", host, port);
    req->SetHeader("Host", hostPort);
    char url[320];
    snprintf(url, sizeof url, "http://%s:%d/", host, port);
    req->SetUrl(url, host, port);
}

// The caller owns the returned object until it adds it to a tree, whose cJSON_Delete then frees it
// as well.
cJSON* CloudHeader(const char* messageType) {
    cJSON* header = cJSON_CreateObject();
    cJSON_AddStringToObject(header, "Version", "1.0");
    cJSON_AddStringToObject(header, "CSeq", "1");
    cJSON_AddStringToObject(header, "MessageType", messageType);
    return header;
}

// The item's serial as a string of at most 63 characters.
std::string ItemSerial(const SStatusQueryItem& item) {
    // strnlen stops at the end of the array, so a field filled without a terminator is not read
    // past its end.
    return std::string(item.SerialNumber, strnlen(item.SerialNumber, sizeof item.SerialNumber - 1));
}

std::string ItemCode(const SStatusQueryItem& item) {
    return std::string(item.AuthCode, strnlen(item.AuthCode, sizeof item.AuthCode - 1));
}

}  // namespace

// ---------------------------------------------------------------- records

int StatusFromText(const char* text) {
    // Only a null text gives the unknown status. FromJSON passes "" when "Status" is missing, and
    // such a text falls through to the last line and counts as offline.
    if (text == nullptr) return DEV_STATUS_UNKNOWN;
    if (StrFindNoCase(text, "Online", 0)) return DEV_STATUS_ONLINE;
    if (StrFindNoCase(text, "Offline", 0)) return DEV_STATUS_OFFLINE;
    if (StrFindNoCase(text, "NotAllowed", 0)) return DEV_STATUS_NOT_ALLOWED;
    return DEV_STATUS_OFFLINE;
}

int SDevStatus::FromJSON(const cJSON* node) {
    Status = StatusFromText(JsonGetStr(node, "Status", "").c_str());
    return 0;
}

void SDevStatus::CopyFrom(const SDevStatus& o) {
    Status = o.Status;
}

int SDevStatusInfo::FromJSON(const cJSON* node) {
    SDevStatus::FromJSON(node);
    ServerIP = JsonGetStr(node, "ServerIP", "");
    ServerPort = JsonGetInt(node, "ServerPort", 0);
    return 0;
}

// The argument may be a plainer record than this one. The cast then fails and only the shared
// Status is copied, while the address and port here keep their old values; the derived classes
// follow the same pattern.
void SDevStatusInfo::CopyFrom(const SDevStatus& o) {
    SDevStatus::CopyFrom(o);
    if (const auto* p = dynamic_cast<const SDevStatusInfo*>(&o)) {
        ServerIP = p->ServerIP;
        ServerPort = p->ServerPort;
    }
}

int SDevP2PStatus::FromJSON(const cJSON* node) {
    SDevStatusInfo::FromJSON(node);
    NatType = JsonGetInt(node, "NatType", 0);
    return 0;
}

void SDevP2PStatus::CopyFrom(const SDevStatus& o) {
    SDevStatusInfo::CopyFrom(o);
    if (const auto* p = dynamic_cast<const SDevP2PStatus*>(&o)) NatType = p->NatType;
}

int SDevDSSStatus::FromJSON(const cJSON* node) {
    SDevStatusInfo::FromJSON(node);
    StreamStatus = JsonGetStr(node, "StreamStatus", "");
    // The text holds two parts per channel, so "0:1:-1:0" has four parts and gives ChannelCount 2.
    // An odd last part is dropped by the division.
    StrArray parts(StreamStatus.c_str(), ":");
    ChannelCount = parts.GetCount() / 2;
    return 0;
}

void SDevDSSStatus::CopyFrom(const SDevStatus& o) {
    SDevStatusInfo::CopyFrom(o);
    if (const auto* p = dynamic_cast<const SDevDSSStatus*>(&o)) {
        StreamStatus = p->StreamStatus;
        ChannelCount = p->ChannelCount;
    }
}

// Splits StreamStatus again on each call and looks at the first part of the channel's pair. With
// "0:1:-1:0", channel 0 reads "0" and is online, channel 1 reads "-1" and is not. A channel
// outside 0 to ChannelCount - 1 is offline.
int SDevDSSStatus::IsChannelOnline(int channel) const {
    if (channel < 0 || channel >= ChannelCount) return 0;
    StrArray parts(StreamStatus.c_str(), ":");
    const char* state = parts.GetAt(2 * channel);
    if (state == nullptr) return 0;
    // Just -1 means offline; text that is not a number reads as 0 and so counts as online.
    return strtol(state, nullptr, 10) == -1 ? 0 : 1;
}

// The caller owns the new record. A kind outside the enum gets the plain record, so the result is
// not null.
IDevStatusRecord* NewDevStatusRecord(EDevStatusKind kind) {
    switch (kind) {
        case DEV_STATUS_INFO:
            return new SDevStatusInfo();
        case DEV_STATUS_P2P:
            return new SDevP2PStatus();
        case DEV_STATUS_DSS:
            return new SDevDSSStatus();
        case DEV_STATUS_PLAIN:
        default:
            return new SDevStatus();
    }
}

// ---------------------------------------------------------------- DNS lists

const char* FindDNSServerIP(const DNSList& list, const char* serial) {
    // The result points into the list entry, so copy it before that entry is changed or removed.
    // Serials are compared with case, and the first match wins.
    if (serial == nullptr) return nullptr;
    for (const SDevDNSInfo& r : list)
        if (strcmp(r.SerialNumber.c_str(), serial) == 0) return r.ServerIP.c_str();
    return nullptr;
}

// Overwrites the address of a known serial instead of adding a second entry, which would leave two
// addresses for one device.
void SetDNSServerIP(DNSList& list, const char* serial, const char* address) {
    if (serial == nullptr) return;
    for (SDevDNSInfo& r : list) {
        if (strcmp(r.SerialNumber.c_str(), serial) == 0) {
            r.ServerIP = address;
            return;
        }
    }
    list.push_front(SDevDNSInfo{serial, address});
}

// ---------------------------------------------------------------- replies

int ParseStatusReply(const char* body, size_t length, const SStatusQueryItem* items,
                     SDevStatus* const* records, int count) {
    JsonTree json(body, length);
    // A reply that is not JSON or has no ErrorNum counts as 404, so the caller gets -404 and the
    // records stay untouched.
    const int errorNum = JsonGetPathInt(json.root, "StatusProtocol/Header/ErrorNum", kErrorNumUnreadable);
    if (errorNum != kErrorNumOk) return NegatedErrorNum(errorNum);
    const cJSON* list = JsonGetPath(json.root, "StatusProtocol/Body");
    const int n = JsonArraySize(list);
    for (int e = 0; e < n; ++e) {
        const cJSON* element = JsonArrayItem(list, e);
        const SZString serial = JsonGetStr(element, "SerialNumber", "");
        for (int i = 0; items && records && i < count; ++i) {
            if (ItemSerial(items[i]) != serial.c_str()) continue;
            if (records[i]) records[i]->FromJSON(element);
            // An element goes to the first item with its serial; a later duplicate in items is not
            // filled. Records whose serial the reply leaves out keep their earlier values, and the
            // result is still 0.
            break;
        }
    }
    return 0;
}

int ParseDNSReply(const char* body, size_t length, DNSList& out) {
    JsonTree json(body, length);
    const int errorNum = JsonGetPathInt(json.root, "CfgProtocol/Header/ErrorNum", kErrorNumUnreadable);
    if (errorNum != kErrorNumOk) return NegatedErrorNum(errorNum);
    const cJSON* list = JsonGetPath(json.root, "CfgProtocol/Body");
    const int n = JsonArraySize(list);
    for (int e = 0; e < n; ++e) {
        const cJSON* element = JsonArrayItem(list, e);
        const SZString serial = JsonGetStr(element, "SerialNumber", "");
        const SZString address = JsonGetStr(element, "ServerIP", "");
        // A serial the server does not know is left out of the list, so later lookups miss it and
        // the caller can apply its fallback. Other answers are appended without clearing what the
        // list already holds.
        if (StrCmpNoCase(address.c_str(), "Not Found") == 0) continue;
        out.push_back(SDevDNSInfo{serial, address});
    }
    return 0;
}

// ---------------------------------------------------------------- IZVCloud

XLockObject<IZVCloud> IZVCloud::Instance() {
    // Made once, also when several threads ask first at the same time; the
    // program keeps one reference to it from then on.
    static IZVCloud* s_instance = [] {
        // The extra reference is not released here, so the object outlives the XLockObject
        // wrappers handed out for it.
        IZVCloud* p = new IZVCloud();
        p->AddRef();
        return p;
    }();
    return XLockObject<IZVCloud>(s_instance);
}

// Blocks for the exchange. Returns -1 for a null host, items or records. items and records run in
// parallel: records[i] receives the status of items[i], and a null record is skipped.
int IZVCloud::QueryDevStatus(const char* host, int port, const SStatusQueryItem* items,
                             SDevStatus* const* records, int count, int timeoutMs) {
    if (host == nullptr || items == nullptr || records == nullptr) return -1;
    if (count < 0) count = 0;
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("POST");
    req->SetHeader("Accept", "*/*");
    req->SetHeader("Connection", "Keep-Alive");
    req->SetHeader("Cookie", "");
    req->SetHeader("Accept-Language", "zh-CN");
    req->SetHeader("User-Agent", kHttpUserAgent);
    req->SetHeader("Cache-Control", "no-cache");
    SetTarget(req.get(), host, port);

    cJSON* root = cJSON_CreateObject();
    cJSON* protocol = cJSON_AddObjectToObject(root, "StatusProtocol");
    cJSON_AddItemToObject(protocol, "Header", CloudHeader("MSG_STATUS_MULTIQUERY_REQ"));
    cJSON* body = cJSON_AddArrayToObject(protocol, "Body");
    for (int i = 0; i < count; ++i) {
        cJSON* element = cJSON_CreateObject();
        cJSON_AddStringToObject(element, "SerialNumber", ItemSerial(items[i]).c_str());
        const std::string code = ItemCode(items[i]);
        if (!code.empty()) cJSON_AddStringToObject(element, "AuthCode", code.c_str());
        cJSON_AddItemToArray(body, element);
    }
    // The printed text is independent of the tree, so the tree can be deleted right after.
    // Deleting root also frees the header, the body and the elements added to it.
    req->SetContent(PrintJson(root).c_str());
    cJSON_Delete(root);

    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), timeoutMs);
    if (r != 0) {
        XLog(XLOG_TRACE, 0, kTag, "IZVCloud::QueryDevStatus[%s:%d] failed[%d]\n", host, port, r);
        return r;
    }
    const std::string& reply = req->GetBody();
    return ParseStatusReply(reply.data(), reply.size(), items, records, count);
}

int IZVCloud::QueryDevDNS(DNSList& out, const char* host, int port, const char* domain,
                          const char* const* serials, int count, const char* oemId, int timeoutMs) {
    // Accepts 1 to 1000 serials; any other count is refused with -1 before a request is built.
    if (count <= 0 || count > kMaxDnsSerials || host == nullptr || serials == nullptr || domain == nullptr)
        return -1;
    CAutoRelease<CHttpProtocol> req(new CHttpProtocol());
    req->SetMethod("POST");
    req->SetHeader("Accept", "*/*");
    req->SetHeader("User-Agent", kHttpUserAgent);
    SetTarget(req.get(), host, port);

    cJSON* root = cJSON_CreateObject();
    cJSON* protocol = cJSON_AddObjectToObject(root, "CfgProtocol");
    cJSON_AddItemToObject(protocol, "Header", CloudHeader("MSG_ZV_DNS_MULTIQUERY_REQ"));
    cJSON* body = cJSON_AddObjectToObject(protocol, "Body");
    cJSON_AddStringToObject(body, "DomainName", domain);
    if (oemId != nullptr && *oemId != '\0') cJSON_AddStringToObject(body, "OemID", oemId);
    cJSON* devices = cJSON_AddArrayToObject(body, "Deviceinfo");
    for (int i = 0; i < count; ++i) {
        cJSON* element = cJSON_CreateObject();
        // A null serial is sent as an empty string, since cJSON would add no field for a null
        // text.
        cJSON_AddStringToObject(element, "SerialNumber", serials[i] ? serials[i] : "");
        cJSON_AddItemToArray(devices, element);
    }
    req->SetContent(PrintJson(root).c_str());
    cJSON_Delete(root);

    CSMPHttp http(kReplyBuffer);
    const int r = http.HttpTalk(req.get(), timeoutMs);
    if (r != 0) {
        XLog(XLOG_TRACE, 0, kTag, "IZVCloud::QueryDevDNS[%s][%s:%d] failed[%d]\n", domain, host, port, r);
        return r;
    }
    const std::string& reply = req->GetBody();
    return ParseDNSReply(reply.data(), reply.size(), out);
}

DNSList& IZVCloud::GetDomainDNSList(const char* domain) {
    // A null domain shares the cache entry of the empty name. The entry is made on first use and
    // returned by reference, so callers fill the cache in place.
    const std::string key = domain ? domain : "";
    auto it = m_dnsCache.find(key);
    if (it == m_dnsCache.end()) {
        it = m_dnsCache.emplace(key, DNSList()).first;
        XLog(XLOG_TRACE, 0, kTag, "IZVCloud[%s]", key.c_str());
    }
    return it->second;
}

// Writes one address per serial into out, which must have room for as many entries as serials has
// parts. With "A;B" and A cached, only B is asked for; if the server does not know B, out[1]
// becomes the domain name. Returns 0 when nothing had to be asked, otherwise the result of
// QueryDevDNS; out is filled even when that query fails.
int IZVCloud::QueryDevServerIPs(const char* domain, const char* serials, SZString* out, const char* host,
                                int port, const char* oemId, int timeoutMs) {
    if (serials == nullptr || out == nullptr) return 0;
    StrArray parts(serials, ";");
    const int n = parts.GetCount();
    if (n == 0) return 0;
    DNSList& cache = GetDomainDNSList(domain);
    std::vector<const char*> missing;
    for (int j = 0; j < n; ++j) {
        const char* found = FindDNSServerIP(cache, parts.GetAt(j));
        out[j] = found ? found : "";
        // These pointers belong to parts, which therefore has to stay alive until the query is
        // done.
        if (!found) missing.push_back(parts.GetAt(j));
    }
    if (missing.empty()) return 0;
    // The answers are appended straight to the cache, where the second pass looks them up.
    const int r = QueryDevDNS(cache, host, port, domain, missing.data(), static_cast<int>(missing.size()),
                              oemId, timeoutMs);
    for (int j = 0; j < n; ++j) {
        if (out[j].Length() != 0) continue;
        const char* found = FindDNSServerIP(cache, parts.GetAt(j));
        // The domain fallback goes only to the caller and not into the cache, so the next call
        // asks for this serial again.
        out[j] = found ? found : (domain ? domain : "");
    }
    return r;
}

namespace {

// The request an asynchronous DNS job owns.
struct SDnsJob {
    SZString domain;
    SZString serials;
    SZString host;
    int port = 0;
    SZString oemId;
    int timeoutMs = 0;
};

// Thread body that owns its job and deletes it at the end. It works in three steps: collect the
// serials the cache lacks, query them, then merge the answers.
void* DnsJobProc(void* arg) {
    SDnsJob* job = static_cast<SDnsJob*>(arg);
    StrArray parts(job->serials.c_str(), ";");
    std::vector<std::string> missing;
    if (parts.GetCount() > 0) {
        // The wrapper lives only in this block, so it is gone before the network request and is
        // not held while the server answers.
        XLockObject<IZVCloud> cloud = IZVCloud::Instance();
        DNSList& cache = cloud->GetDomainDNSList(job->domain.c_str());
        for (int j = 0; j < parts.GetCount(); ++j)
            if (!FindDNSServerIP(cache, parts.GetAt(j))) missing.emplace_back(parts.GetAt(j));
    }
    if (!missing.empty()) {
        std::vector<const char*> texts;
        for (const std::string& s : missing) texts.push_back(s.c_str());
        // Answers are gathered in a list of the job's own, away from the shared cache. A failed
        // query leaves it empty, so the merge changes nothing, which is why the result can be
        // ignored.
        DNSList answers;
        IZVCloud::QueryDevDNS(answers, job->host.c_str(), job->port, job->domain.c_str(), texts.data(),
                              static_cast<int>(texts.size()), job->oemId.c_str(), job->timeoutMs);
        XLockObject<IZVCloud> cloud = IZVCloud::Instance();
        DNSList& cache = cloud->GetDomainDNSList(job->domain.c_str());
        // The cache may have gained the same serial during the request; SetDNSServerIP then
        // replaces that entry rather than doubling it.
        for (const SDevDNSInfo& a : answers)
            SetDNSServerIP(cache, a.SerialNumber.c_str(), a.ServerIP.c_str());
    }
    delete job;
    return nullptr;
}

}  // namespace

// Returns without waiting and reports no result; the addresses show up in later QueryDevServerIPs
// calls for the same domain.
void IZVCloud::QueryDevServerIPsAsync(const char* domain, const char* serials, const char* host, int port,
                                      const char* oemId, int timeoutMs) {
    SDnsJob* job = new SDnsJob{domain, serials, host, port, oemId, timeoutMs};
    XThread thread;  // detached when it goes
    // Once the thread has started, the job belongs to DnsJobProc and must not be touched here.
    // Only when no thread starts is it deleted on this side.
    if (thread.CreateThread(&DnsJobProc, job) != 1) {
        XLog(XLOG_TRACE, 0, kTag, "IZVCloud::QueryDevServerIPsAsync no thread\n");
        delete job;
    }
}

}  // namespace ZVCloudAPI
