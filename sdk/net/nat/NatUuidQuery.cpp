// UUID server (port 8777): on which NAT server a UUID is registered, with the
// manager's cache, and batch online queries.
#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/NatClock.h"
#include "sdk/net/nat/NatQuerySocket.h"
#include "sdk/net/nat/ezprint.h"

using namespace NatDgram;

namespace {

constexpr const char* kMod = "vaded";
constexpr int kLookupLimitS = 5;
constexpr size_t kRspMinLen = 8 + NAT_UUID_FIELD_LEN;  // word, status, UUID
// The address text takes 20 bytes at offset 108 and three integers follow at 128, 132 and 136,
// which makes 140.
constexpr size_t kRspFullLen = 140;                    // with address, port, NAT type and the further integer

}  // namespace

// True means that a UUID answer was recognised, not that it is usable: an online answer that is
// too short or has an unreadable address comes back with status 0, which the callers handle as an
// unknown status. For a received status other than 1, server is empty and natType is -1.
bool ParseUuidRsp(const uint8_t* p, int n, SUuidRsp* out) {
    // The signed comparison also rejects a negative n before it is turned into a size.
    if (n < static_cast<int>(kRspMinLen) || !IsWord(p, static_cast<size_t>(n), UUID_QUERY_RSP)) return false;
    out->status = static_cast<int32_t>(GetLE32(p + 4));
    GetText(p + 8, NAT_UUID_FIELD_LEN, out->uuid, sizeof out->uuid);
    out->server[0] = '\0';
    out->info = dev_natinfo{};
    out->info.natType = -1;
    if (out->status == 1) {
        if (n < static_cast<int>(kRspFullLen)) {
            out->status = 0;  // malformed
            return true;
        }
        GetText(p + 108, 20, out->server, sizeof out->server);
        if (inet_pton(AF_INET, out->server, &out->info.ip) != 1) {
            out->status = 0;  // malformed
            return true;
        }
        out->info.port = static_cast<int32_t>(GetLE32(p + 128));
        out->info.natType = static_cast<int32_t>(GetLE32(p + 132));
        out->info.extra = static_cast<int32_t>(GetLE32(p + 136));
    }
    return true;
}

namespace {

bool SameAddr(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

// Builds a copy under the configuration lock, so a query keeps one address and port for its whole
// run without holding the lock.
sockaddr_in CConnectManager::UuidServerAddr() {
    CGuard g(m_cfgLock);
    sockaddr_in a{};
    MakeSockAddr(m_serverIp, m_ports.uuid, &a);
    return a;
}

int CConnectManager::GetSvrIPFromMap(const char* uuid, dev_natinfo* out) {
    if (!uuid) return -1;
    CGuard g(m_cacheLock);
    auto it = m_uuidCache.find(uuid);
    if (it == m_uuidCache.end()) return -1;
    if (out) *out = it->second;
    return 0;
}

int CConnectManager::EraseOfflineUUIDFromMap(const char* uuid) {
    if (!uuid) return -1;
    CGuard g(m_cacheLock);
    return m_uuidCache.erase(uuid) ? 0 : -1;
}

// emplace leaves an existing entry untouched, so fresh data for a known UUID takes effect only
// after EraseOfflineUUIDFromMap; the batch query and SetUuidsRegisterInfo both erase first.
void CConnectManager::AddUUIDToMap(const char* uuid, const dev_natinfo& info) {
    if (!uuid) return;
    CGuard g(m_cacheLock);
    m_uuidCache.emplace(uuid, info);
}

// A cached UUID costs no network traffic; otherwise the call blocks for up to about 5 s. The cache
// lock is not held during the query, and a failure is not cached, so the next call asks again.
int CConnectManager::GetUUIDSvrAddr(const char* uuid, dev_natinfo* out) {
    if (GetSvrIPFromMap(uuid, out) == 0) return 0;
    dev_natinfo info{};
    if (QueryUUIDSvr(&info, uuid, kLookupLimitS) != 0) return -1;
    AddUUIDToMap(uuid, info);
    if (out) *out = info;
    return 0;
}

int CConnectManager::QueryUUIDSvr(dev_natinfo* out, const char* uuid, int limitSec) {
    if (!uuid || !*uuid) return -1;
    std::unique_ptr<CUdpSender> sock = NatOpenQuerySocket();
    if (!sock) return -1;
    sockaddr_in to = UuidServerAddr();
    // The UUID goes without a NUL, and the datagram's length tells where it ends: a 20-character
    // UUID makes 24 bytes.
    uint8_t req[4 + NAT_UUID_FIELD_LEN];
    size_t ulen = strnlen(uuid, NAT_UUID_FIELD_LEN);
    PutLE32(req, UUID_QUERY_REQ);
    memcpy(req + 4, uuid, ulen);
    uint8_t buf[2048];
    // Time is counted in 100 ms sleeps rather than read from a clock. A limit of 5 s gives 50
    // passes, with the request sent at 0, 500 and so on up to 4500 ms, ten times in all; each pass
    // reads at most one datagram.
    for (int elapsed = 0; elapsed < limitSec * 1000; elapsed += 100) {
        if (elapsed % 500 == 0) sock->SendTo(req, static_cast<int>(ulen + 4), to);
        NatClock::SleepMs(100);
        sockaddr_in from{};
        int n = sock->RecvFrom(buf, sizeof buf, &from);
        SUuidRsp r;
        if (n <= 0 || !SameAddr(from, to) || !ParseUuidRsp(buf, n, &r)) continue;
        if (strcmp(r.uuid, uuid) != 0) continue;  // an answer about another UUID
        switch (r.status) {
            case 1:
                ezInfoL(kMod, "要连接的目的UUID在服务器地址[%s], 端口[%d]上\n", r.server, r.info.port);
                if (out) *out = r.info;
                return 0;
            case -3:
                ezInfoL(kMod, "查询到序列号%s设备不在线\n", r.uuid);
                break;
            case -2:
                ezInfoL(kMod, "vaded超时===查询%s的设备超时!!!!!!!!\n", r.uuid);
                break;
            case -1:
                ezErrorL(kMod, "unknown error of check UUID%s...\n", r.uuid);
                EZ_WHERE(kMod);
                break;
            default:
                ezErrorL(kMod, "please check out the format of uuid ...\n");
                EZ_WHERE(kMod);
                break;
        }
        // Any answer but "registered" leaves nothing to connect to.
        return -1;
    }
    ezErrorL(kMod, "超时===查询设备所在的服务器地址 端口8777\n");
    return -1;
}

// Asks for the UUIDs of the list in one datagram and repeats it for those still unanswered.
// list->answers serves as the state of each UUID: 0 is unanswered, so an entry that is already
// non-zero at the start is left out of the first request. A timeout is no error: the result is 0,
// and cb reports the silent ones as offline. cb runs on the calling thread, inside this call.
int CConnectManager::QueryUuidsOnline(int timeoutSec, jx_nat_uuid_list* list, jx_nat_online_cb cb, int user) {
    if (!list || list->count > JX_NAT_MAX_UUIDS || list->count < 0) {
        ezErrorL(kMod, "the number is more than 32!!!!\n");
        return -1;
    }
    const int count = list->count;
    std::vector<std::string> uuids;
    for (int i = 0; i < count; ++i) {
        char t[JX_NAT_UUID_TEXT + 1];
        GetText(reinterpret_cast<const uint8_t*>(list->uuid[i]), JX_NAT_UUID_TEXT, t, sizeof t);
        uuids.emplace_back(t);
        EraseOfflineUUIDFromMap(t);
    }
    std::unique_ptr<CUdpSender> sock = NatOpenQuerySocket();
    if (!sock) return -1;
    sockaddr_in to = UuidServerAddr();
    std::vector<dev_natinfo> results(static_cast<size_t>(count));
    auto find = [&](const char* uuid) {
        for (int i = 0; i < count; ++i)
            if (uuids[static_cast<size_t>(i)] == uuid) return i;
        return -1;
    };
    int answered = 0;
    bool timedOut = true;
    uint8_t buf[2048];
    for (int elapsed = 0; elapsed < timeoutSec * 1000; elapsed += 100) {
        if (elapsed % 500 == 0) {
            std::string text;
            for (int i = 0; i < count; ++i) {
                if (list->answers[i] != 0) continue;
                text += uuids[static_cast<size_t>(i)];
                if (i != count - 1) text += ",";
            }
            std::vector<uint8_t> req(text.size() + 5);
            PutLE32(req.data(), UUID_QUERY_REQ);
            memcpy(req.data() + 4, text.data(), text.size());
            req.back() = 0;
            sock->SendTo(req.data(), static_cast<int>(req.size()), to);
        }
        NatClock::SleepMs(100);
        // One request can bring a separate answer for each UUID, so a pass reads up to count
        // datagrams and stops early at an empty queue.
        for (int k = 0; k < count; ++k) {
            sockaddr_in from{};
            int n = sock->RecvFrom(buf, sizeof buf, &from);
            SUuidRsp r;
            if (n <= 0) break;
            if (!SameAddr(from, to) || !ParseUuidRsp(buf, n, &r)) continue;
            int i = find(r.uuid);
            if (r.status == 1) {
                if (i < 0) continue;
                // The first online answer raises the counter from 0 to 1; a repeat, which a
                // re-sent request can cause, makes it 2 and is neither counted nor reported again.
                if (++list->answers[i] > 1) continue;  // a repeated online answer
                results[static_cast<size_t>(i)] = r.info;
                ++answered;
                if (cb) cb(uuids[static_cast<size_t>(i)].c_str(), 1, user);
            } else if (r.status == -3) {
                // The first offline answer takes an untouched counter from 0 to -1 and is counted;
                // the next one gives -2 and is only logged.
                if (i >= 0 && --list->answers[i] >= -1) {
                    ++answered;
                    if (cb) cb(uuids[static_cast<size_t>(i)].c_str(), 0, user);
                    ezInfoL(kMod, "查询到序列号%s设备不在线\n", r.uuid);
                } else {
                    ezInfoL(kMod, "the offline answer of %s was already received\n", r.uuid);
                }
            } else if (r.status == -2) {
                // This status and the ones below leave the counter alone, so a UUID still at 0 is
                // asked about again, whereas QueryUUIDSvr gives up on such answers.
                ezInfoL(kMod, "vaded超时===查询%s的设备超时!!!!!!!!\n", r.uuid);
            } else if (r.status == -1) {
                ezErrorL(kMod, "unknown error of check UUID%s...\n", r.uuid);
            } else {
                ezErrorL(kMod, "please check out the format of uuid ...\n");
            }
        }
        if (answered >= count) {
            timedOut = false;
            break;
        }
    }
    if (timedOut) {
        for (int i = 0; i < count; ++i)
            if (list->answers[i] == 0 && cb) cb(uuids[static_cast<size_t>(i)].c_str(), 0, user);
        ezInfoL(kMod, "some devices are not online\n");
    }
    for (int i = 0; i < count; ++i)
        if (list->answers[i] == 1)
            AddUUIDToMap(uuids[static_cast<size_t>(i)].c_str(), results[static_cast<size_t>(i)]);
    return 0;
}

// Loads the cache from data the caller already has, so that later look-ups skip the server. Each
// listed UUID is erased first; one that is not online, or whose server text is no IPv4 address,
// then stays uncached and the next GetUUIDSvrAddr queries it.
int CConnectManager::SetUuidsRegisterInfo(const jx_nat_register_info* info) {
    if (!info || info->count > JX_NAT_MAX_UUIDS || info->count < 0) {
        ezErrorL(kMod, "the number is more than 32 or dev_info_v2 is null!!!!\n");
        return -1;
    }
    for (int i = 0; i < info->count; ++i) {
        char uuid[JX_NAT_UUID_TEXT + 1];
        char server[JX_NAT_UUID_TEXT + 1];
        GetText(reinterpret_cast<const uint8_t*>(info->uuid[i]), JX_NAT_UUID_TEXT, uuid, sizeof uuid);
        GetText(reinterpret_cast<const uint8_t*>(info->server[i]), JX_NAT_UUID_TEXT, server, sizeof server);
        EraseOfflineUUIDFromMap(uuid);
        if (info->online[i] != 1) continue;
        dev_natinfo e{};
        if (inet_pton(AF_INET, server, &e.ip) != 1) continue;
        e.port = info->port[i];
        e.natType = info->nat_type[i];
        e.extra = info->extra[i];
        AddUUIDToMap(uuid, e);
    }
    return 0;
}
