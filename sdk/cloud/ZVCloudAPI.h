// The cloud status and DNS client: which devices are reachable through
// which service (status servers, "MSG_STATUS_MULTIQUERY_REQ"), and which
// server address serves a device within a service domain (the configuration
// server's DNS service, "MSG_ZV_DNS_MULTIQUERY_REQ"). Both are JSON over one
// HTTP POST per batch of devices.
//
// IZVCloud is a singleton reached only through the locked holder that
// Instance returns. It keeps the DNS answers per domain for the life of the
// process. QueryDevServerIPs runs under that holder, HTTP exchange included
// (up to its time-out): never ask for the holder while holding a lock that
// such a caller might need. The status query and the DNS exchange itself
// touch nothing of the singleton and run without it.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <list>
#include <map>
#include <string>

#include "sdk/runtime/XDevStatusSet.h"
#include "sdk/runtime/XMSG.h"

namespace ZVCloudAPI {

// Status values.
enum {
    DEV_STATUS_UNKNOWN = 0,  // no answer read yet
    DEV_STATUS_ONLINE = 1,
    DEV_STATUS_OFFLINE = -1,      // also any word that is not recognised
    DEV_STATUS_NOT_ALLOWED = -3,  // the service is not opened for this account
};

// "Online", "Offline" and "NotAllowed" searched in that order inside the
// text, ignoring ASCII case: 1, -1, -3; none of them -1; a null text 0.
int StatusFromText(const char* text);

// A device's status for one service. Each class reads one element of a
// status answer (its base's members first); keys ignore case.
class SDevStatus : public IDevStatusRecord {
public:
    int GetStatus() const override { return Status; }
    // "Status": the status word (an absent key reads as "", hence -1).
    virtual int FromJSON(const cJSON* node);
    // Copies the members of |o| that this class has (o is of the same class
    // or a subclass). Status records are shared only under their owner's
    // lock; a query fills records of its own and copies them over.
    virtual void CopyFrom(const SDevStatus& o);

    int Status = DEV_STATUS_UNKNOWN;
};

class SDevStatusInfo : public SDevStatus {
public:
    // "ServerIP" ("" when absent), "ServerPort" (a number or numeric text; 0).
    int FromJSON(const cJSON* node) override;
    void CopyFrom(const SDevStatus& o) override;

    SZString ServerIP;
    int ServerPort = 0;
};

class SDevP2PStatus : public SDevStatusInfo {
public:
    // "NatType" (0 when absent).
    int FromJSON(const cJSON* node) override;
    void CopyFrom(const SDevStatus& o) override;

    int NatType = 0;
};

class SDevDSSStatus : public SDevStatusInfo {
public:
    // "StreamStatus": two ':'-separated values per channel, the first of each
    // pair the channel's stream state (-1 not streaming).
    int FromJSON(const cJSON* node) override;
    void CopyFrom(const SDevStatus& o) override;
    // 1 when the channel is streaming on the DSS, else 0 (also for channels
    // outside 0 .. ChannelCount - 1).
    int IsChannelOnline(int channel) const;

    SZString StreamStatus;
    int ChannelCount = 0;  // parts of StreamStatus / 2
};

// A new record of the class the device layer names (count 0).
IDevStatusRecord* NewDevStatusRecord(EDevStatusKind kind);

// One device of a status query (128 bytes, built by the caller).
struct SStatusQueryItem {
    char SerialNumber[64];  // NUL-terminated
    char AuthCode[64];      // NUL-terminated; "" when the service needs none
};
static_assert(sizeof(SStatusQueryItem) == 128, "SStatusQueryItem is 128 bytes");

// One DNS answer.
struct SDevDNSInfo {
    SZString SerialNumber;
    SZString ServerIP;
};
using DNSList = std::list<SDevDNSInfo>;

// The address of the first record with exactly this serial, or null.
const char* FindDNSServerIP(const DNSList& list, const char* serial);
// Replaces the address of the first record with that serial, or puts a new
// record at the front.
void SetDNSServerIP(DNSList& list, const char* serial, const char* address);

// Reads a status answer body: the result QueryDevStatus gives for a reply
// that arrived (0, -404 for no JSON or no ErrorNum, -ErrorNum), and for
// ErrorNum 200 each element whose "SerialNumber" equals an item's serial
// exactly fills that item's record (the first such item).
int ParseStatusReply(const char* body, size_t length, const SStatusQueryItem* items,
                     SDevStatus* const* records, int count);
// Reads a DNS answer body: 0 with the answers appended to |out| ("Not
// Found" in any letter case is no answer), -404 or -ErrorNum otherwise.
int ParseDNSReply(const char* body, size_t length, DNSList& out);

class IZVCloud : public CSingletonObject {
public:
    // The singleton, locked and referenced for as long as the holder lives.
    // The first call creates it (once, also when threads race for it).
    static XLockObject<IZVCloud> Instance();

    // Asks the status server |host|:|port| for every item's status; the
    // records (one per item, same order) of the devices the answer names
    // read their element. 0 for ErrorNum 200; -1 for missing arguments; the
    // transport's code (EE_HTTP_*), -404 or -ErrorNum otherwise (records
    // untouched).
    // Uses nothing of the singleton: call it without the holder.
    static int QueryDevStatus(const char* host, int port, const SStatusQueryItem* items,
                              SDevStatus* const* records, int count, int timeoutMs);

    // Resolves the ';'-separated serials of |serials| within |domain| into
    // |out| (at least one element per entry): cached answers at once, the
    // rest with one DNS query; a device the DNS does not know (or a failed
    // query) resolves to the domain itself. 0, or the query's result. Call
    // through a held Instance(): the holder stays locked for the exchange.
    int QueryDevServerIPs(const char* domain, const char* serials, SZString* out, const char* host, int port,
                          const char* oemId, int timeoutMs);

    // The same without waiting: a thread of its own asks for the devices
    // the cache lacks (without holding the singleton during the exchange)
    // and stores the answers. Reports nothing.
    static void QueryDevServerIPsAsync(const char* domain, const char* serials, const char* host, int port,
                                       const char* oemId, int timeoutMs);

    // One DNS query for |count| serials (1..1000); appends one record per
    // answered device to |out|. 0, -1 for bad arguments, the transport's
    // code, -404 or -ErrorNum. Uses nothing of the singleton.
    static int QueryDevDNS(DNSList& out, const char* host, int port, const char* domain,
                           const char* const* serials, int count, const char* oemId, int timeoutMs);

    // The domain's cached answers, created empty (and logged) on first use.
    DNSList& GetDomainDNSList(const char* domain);

private:
    IZVCloud() = default;
    ~IZVCloud() override = default;

    std::map<std::string, DNSList> m_dnsCache;
};

}  // namespace ZVCloudAPI
