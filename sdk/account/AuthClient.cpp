/*
 * Asks an authentication server over UDP for server addresses, access keys and the network details
 * of devices, and caches the keys and details. Requests and replies start with a little-endian
 * word, and a reply's word carries the request's message id plus one. Init must set the server
 * address before anything is sent. Server lists and keys go through ServerExchange on the client's
 * long-lived socket, while peer lookups open their own and use another port. Failures land in one
 * shared last error. The methods take no lock themselves; a CAuthObj held around the calls
 * serialises them.
 */
#include "sdk/account/AuthClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "sdk/net/nat/ezsocket.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"

namespace {

constexpr const char* kTag = "SDK_LOG";
// With the 10 ms sleep, a wait in which nothing arrives lasts at least 500 * 10 ms, or 5 seconds.
// Passes that read a datagram do not sleep.
constexpr int kPasses = 500;
constexpr int kSleepMs = 10;
constexpr int kSocketBuf = 131072;
constexpr int kServerReplySize = 1024;
constexpr int kPeerReplySize = 512;
constexpr int kPeerV2ReplySize = 1024;
constexpr int kKeyField = 100;
// 4 + 4 * 100 = 404 bytes: the message word, then name, password, uuid and a fourth field that
// stays zero.
constexpr int kKeyRequestSize = 4 + 4 * kKeyField;
constexpr int kMaxV2Uuids = 32;
constexpr int kUuidBlock = 32;

// Peer-information reply: word, state, uuid text (offset 8, up to 108), six
// 20-byte texts from offset 108, a 32-bit value at offset 228.
constexpr int kPeerUuidOffset = 8;
// Ends exactly where the texts begin: 8 + 100 = 108. The texts then take 6 * 20 = 120 bytes, up to
// the value at 228.
constexpr int kPeerUuidSize = 100;
constexpr int kPeerTextsOffset = 108;
constexpr int kPeerValueOffset = 228;

// The one last error shared by every operation.
std::atomic<int> g_lastError{AUTH_SUCCEED};

// The global auth mutex: not recursive.
std::mutex g_authMutex;

// Going through unsigned char keeps bytes from 0x80 up from being sign-extended, and reading byte
// by byte needs no alignment or particular host order. The bytes 01 02 00 00 give 513.
uint32_t GetLE32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 |
           static_cast<uint32_t>(u[2]) << 16 | static_cast<uint32_t>(u[3]) << 24;
}

// The inverse of GetLE32; p must have room for four bytes.
void PutLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// For fixed-size fields that may be filled to the last byte without a NUL. Reading stops at size,
// and a field that starts with zero gives an empty text.
std::string Bounded(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

// Three sends within the 500 passes, about two seconds apart while nothing arrives, to make up for
// lost datagrams.
bool IsSendPass(int pass) {
    return pass == 0 || pass == 200 || pass == 400;
}

// The record carried by a peer-information reply.
void ReadPeerRecord(const char* reply, SAuthPeerInfo* info) {
    // One copy fills six texts, so the struct must hold them side by side from szNatIP on, in wire
    // order. The record reaches offset 232; callers pass a larger buffer zeroed before each
    // receive, so a short datagram leaves empty texts instead of old data.
    memcpy(info->szNatIP, reply + kPeerTextsOffset, 6 * 20);
    info->nValue = static_cast<int32_t>(GetLE32(reply + kPeerValueOffset));
}

// Read from the settings at each lookup, whereas the server port is fixed when Init runs.
int PeerPort() {
    return DeploySettings().authPeerPort;
}

}  // namespace

// ---- CAuthUdp ----

CAuthUdp::CAuthUdp(int port) {
    m_fd = ezSocket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) {
        XLog(XLOG_TRACE, 0, kTag, "create socket failed,...\n");
        return;
    }
    const int on = 1;
    const int buf = kSocketBuf;
    // Names the first step that fails. The else-if chain skips everything after it, so the bind is
    // tried only once all options are set. Non-blocking mode is essential: the receive loops count
    // passes and sleep between them, and a blocking receive would stop them.
    const char* failure = nullptr;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (ezSetSockOpt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        failure = "setsockopt:set SO_REUSEADDR error";
    else if (ezSetNonBlock(1, m_fd) != 0)
        failure = "ez_set_nonblock error ";
    else if (ezSetSockOpt(m_fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf) != 0)
        failure = "ez_setsockopt: set SO_RCVBUF error";
    else if (ezSetSockOpt(m_fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf) != 0)
        failure = "ez_setsockopt: set SO_SNDBUF error";
    else if (ezBind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        failure = "ez_bind error ";
    if (failure) {
        XLog(XLOG_TRACE, 0, kTag, "%s\n", failure);
        Close();
        return;
    }
    // Port 0 lets the system choose, so the real port is known only after the bind and is read
    // back here.
    socklen_t len = sizeof local;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) m_nPort = ntohs(local.sin_port);
    XLog(XLOG_TRACE, 0, kTag, "Init socket fd=%d, port=%d Success\n", m_fd, m_nPort);
    // Set last, so an object whose setup broke off stays unready and its SendTo and RecvFrom
    // return -1.
    m_bReady = 1;
}

CAuthUdp::~CAuthUdp() {
    Close();
}

// The -1 of an unready socket differs from any request length, so the sending loops treat it as a
// send error and try again.
int CAuthUdp::SendTo(const void* data, int len, const sockaddr_in& to) {
    if (!m_bReady) return -1;
    return ezSendTo(m_fd, data, len, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int CAuthUdp::RecvFrom(void* buf, int size, sockaddr_in* from) {
    if (!m_bReady) return -1;
    return ezRecvFrom(m_fd, buf, size, reinterpret_cast<sockaddr*>(from), sizeof *from);
}

// May be called repeatedly: the descriptor becomes -1 and is not closed twice. The client's
// destructor relies on this, as the socket's own destructor calls Close again.
void CAuthUdp::Close() {
    if (m_fd >= 0) ezClose(m_fd);
    m_fd = -1;
    m_bReady = 0;
}

// ---- CAuthObj ----

CAuthObj::CAuthObj() {
    // Waits until no other CAuthObj exists and holds the mutex for the object's lifetime. A thread
    // that already holds one must not create a second.
    g_authMutex.lock();
}

CAuthObj::~CAuthObj() {
    g_authMutex.unlock();
}

// ---- CAuthClient ----

CAuthClient::CAuthClient() : m_udp(0) {}

CAuthClient::~CAuthClient() {
    m_peers.clear();
    m_keys.clear();
    m_udp.Close();
}

// Accepts a dotted IPv4 address only; a host name gives -1. The address is parsed before any
// member changes, so a bad later call leaves the earlier server in use. The caches are not cleared
// when the server changes, and the last error is not set.
int CAuthClient::Init(const char* serverIp) {
    in_addr addr{};
    if (!serverIp || inet_pton(AF_INET, serverIp, &addr) != 1) return -1;
    m_server = sockaddr_in{};
    m_server.sin_family = AF_INET;
    m_server.sin_addr = addr;
    m_server.sin_port = htons(static_cast<uint16_t>(DeploySettings().authServerPort));
    m_bInit = 1;
    return 0;
}

// The port is a parameter because the same host answers key requests and peer lookups on different
// ports.
bool CAuthClient::IsAuthServer(const sockaddr_in& from, int port) const {
    return from.sin_family == AF_INET && from.sin_addr.s_addr == m_server.sin_addr.s_addr &&
           ntohs(from.sin_port) == port;
}

// Sends req and polls for the reply that starts with replyWord. Returns its length, at least 4, or
// -1 with the last error set. Callers may read fields beyond that length, since the rest of the
// buffer is zero.
int CAuthClient::ServerExchange(const void* req, int len, uint32_t replyWord, char* reply, int size) {
    const int serverPort = ntohs(m_server.sin_port);
    bool sendNext = false;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (IsSendPass(pass) || sendNext) {
            sendNext = false;
            if (m_udp.SendTo(req, len, m_server) != len) {
                g_lastError = AUTH_SEND_ERROR;
                XClock::SleepMs(kSleepMs);
                // A failed send is repeated in the next pass instead of waiting for the next
                // regular send pass.
                sendNext = true;
                continue;
            }
        }
        // Clears what an ignored datagram left behind. Receiving at most size - 1 bytes keeps a
        // zero after the data, so texts in the reply are terminated.
        memset(reply, 0, static_cast<size_t>(size));
        sockaddr_in from{};
        const int n = m_udp.RecvFrom(reply, size - 1, &from);
        if (n <= 0) {
            XClock::SleepMs(kSleepMs);
            continue;
        }
        // Only the server's own address and port may answer; anything else,
        // and any other word, is ignored.
        if (IsAuthServer(from, serverPort) && n >= 4 && GetLE32(reply) == replyWord) return n;
    }
    // Replaces any send error noted on the way, so running out of passes is reported as a timeout.
    g_lastError = AUTH_TIMEOUT;
    return -1;
}

// Request: word and type. Reply: word, error at offset 4, record count at 8, then 20-byte records
// from offset 12. Entries of the caller's array past the copied ones are left as they were.
int CAuthClient::GetServerInfo(int type, SAuthServerRecord* records, int maxRecords) {
    if (type < 0 || type >= AUTH_SERVER_TYPES) {
        g_lastError = AUTH_SERVER_TYPE_ERROR;
        return -1;
    }
    if (!m_bInit) {
        g_lastError = AUTH_NO_INIT;
        return -1;
    }
    if (!records && maxRecords > 0) {
        g_lastError = AUTH_ERROR;
        return -1;
    }
    char req[8];
    PutLE32(req, AuthWord(AUTH_MSG_SERVER_INFO, AUTH_TAG_SERVER));
    PutLE32(req + 4, static_cast<uint32_t>(type));
    char reply[kServerReplySize];
    const int n = ServerExchange(req, sizeof req, AuthWord(AUTH_MSG_SERVER_INFO + 1, AUTH_TAG_SERVER), reply,
                                 sizeof reply);
    if (n < 0) return -1;
    const int32_t error = static_cast<int32_t>(GetLE32(reply + 4));
    if (error != 0) {
        g_lastError = error;
        return -1;
    }
    // As many records as the server names, the datagram holds and the caller has room for.
    int count = static_cast<int32_t>(GetLE32(reply + 8));
    // If the server names 5 records but the datagram has 72 bytes, (72 - 12) / 20 = 3 are taken.
    // The inner max keeps the upper bound from going below zero, which std::clamp requires, when
    // maxRecords is negative; a negative count from the server becomes 0.
    count = std::clamp(count, 0, std::max(0, std::min(maxRecords, (n - 12) / 20)));
    if (count > 0) memcpy(records, reply + 12, static_cast<size_t>(count) * sizeof(SAuthServerRecord));
    return 0;
}

// Looks in the cache, then asks the server and stores the answer. A cached key is served even
// before Init, because the check for it comes after the search.
int CAuthClient::RequestKey(uint32_t id, const char* name, const char* password, const char* uuid,
                            SZString* key) {
    if (!name || !password || !uuid || !key) {
        g_lastError = AUTH_ERROR;
        return -1;
    }
    // The password is part of the cache key, so a changed password misses the old entry and goes
    // to the server.
    const std::string cacheKey = std::string(name) + "_" + password + "_" + uuid;
    // One cache entry holds the three kinds of key for the same name, password and uuid; the
    // message id picks the field, with zvsKey for any id other than the first two.
    auto field = [id](SAuthCodeValue& v) -> SZString& {
        return id == AUTH_MSG_CSS_KEY ? v.cssKey : id == AUTH_MSG_PMS_KEY ? v.pmsKey : v.zvsKey;
    };
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        if (cacheKey == it->key.c_str() && field(*it).Length() > 0) {
            *key = field(*it);
            std::rotate(it, it + 1, m_keys.end());  // the most recently used last
            return 0;
        }
    if (!m_bInit) {
        g_lastError = AUTH_NO_INIT;
        return -1;
    }
    // Zeroed first, so short fields are padded and the fourth stays empty. Each text is cut to 99
    // characters to keep its NUL, and all 404 bytes are sent.
    char req[kKeyRequestSize] = {};
    PutLE32(req, AuthWord(id, AUTH_TAG_SERVER));
    snprintf(req + 4, kKeyField, "%s", name);
    snprintf(req + 4 + kKeyField, kKeyField, "%s", password);
    snprintf(req + 4 + 2 * kKeyField, kKeyField, "%s", uuid);
    char reply[kServerReplySize];
    const int n = ServerExchange(req, sizeof req, AuthWord(id + 1, AUTH_TAG_SERVER), reply, sizeof reply);
    if (n < 0) return -1;
    const int32_t error = static_cast<int32_t>(GetLE32(reply + 4));
    if (error != 0) {
        g_lastError = error;
        return -1;
    }
    *key = reply + 8;  // NUL-terminated: the buffer keeps a zero after the datagram
    // An entry may exist with another kind of key, so its missing field is filled rather than a
    // second entry added. An empty key is stored too, but the search above skips it and asks again
    // next time.
    for (SAuthCodeValue& v : m_keys)
        if (cacheKey == v.key.c_str()) {
            field(v) = *key;
            return 0;
        }
    SAuthCodeValue v;
    v.key = cacheKey.c_str();
    field(v) = *key;
    // Hits move entries to the back, so the front is the one unused for longest.
    if (m_keys.size() >= kMaxCachedKeys) m_keys.erase(m_keys.begin());
    m_keys.push_back(v);
    return 0;
}

int CAuthClient::RequestCSSKey(const char* name, const char* password, const char* uuid, SZString* key) {
    return RequestKey(AUTH_MSG_CSS_KEY, name, password, uuid, key);
}

int CAuthClient::RequestPMSKey(const char* name, const char* password, const char* uuid, SZString* key) {
    return RequestKey(AUTH_MSG_PMS_KEY, name, password, uuid, key);
}

int CAuthClient::RequestZVSKey(const char* name, const char* password, const char* uuid, SZString* key) {
    return RequestKey(AUTH_MSG_ZVS_KEY, name, password, uuid, key);
}

// Returns a cached record if there is one, otherwise asks the server about a single device. A
// cache hit does not touch the last error.
int CAuthClient::GetPeerInfo(const char* uuid, SAuthPeerInfo* info) {
    if (!uuid || !info) {
        g_lastError = AUTH_ERROR;
        return -1;
    }
    if (!m_bInit) {
        g_lastError = AUTH_NO_INIT;
        return -1;
    }
    if (FindPeerInfo(uuid, info) == 0) return 0;
    // From here on a failure leaves the caller with a zeroed record.
    memset(info, 0, sizeof *info);

    CAuthUdp udp(0);
    const int peerPort = PeerPort();
    sockaddr_in dest = m_server;
    dest.sin_port = htons(static_cast<uint16_t>(peerPort));
    char req[4 + 24];
    PutLE32(req, AuthWord(AUTH_MSG_PEER_INFO, AUTH_TAG_PEER));
    snprintf(req + 4, 24, "%s,", uuid);  // cut to 23 characters
    // The terminating NUL is not sent: a 16-character uuid plus its comma gives 4 + 17 = 21 bytes.
    const int len = 4 + static_cast<int>(strlen(req + 4));
    const uint32_t replyWord = AuthWord(AUTH_MSG_PEER_INFO + 1, AUTH_TAG_PEER);

    char reply[kPeerReplySize];
    bool sendNext = false;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (IsSendPass(pass) || sendNext) {
            sendNext = false;
            if (udp.SendTo(req, len, dest) != len) {
                g_lastError = AUTH_SEND_ERROR;
                XClock::SleepMs(kSleepMs);
                sendNext = true;
                continue;
            }
        }
        memset(reply, 0, sizeof reply);
        sockaddr_in from{};
        const int n = udp.RecvFrom(reply, sizeof reply - 1, &from);
        if (n <= 0) {
            g_lastError = AUTH_ERROR;
            XClock::SleepMs(kSleepMs);
            continue;
        }
        if (!IsAuthServer(from, peerPort)) continue;  // not the server: ignored
        // The reply must name the device asked for as well as carry the right word. Unlike
        // ServerExchange, a reply from the server that fits neither ends the lookup at once.
        if (n >= 4 && GetLE32(reply) == replyWord &&
            Bounded(reply + kPeerUuidOffset, kPeerUuidSize) == uuid) {
            // Any state but 1 counts as not online, and nothing is cached, so the next call asks
            // the server again.
            if (static_cast<int32_t>(GetLE32(reply + 4)) != 1) {
                g_lastError = AUTH_DEV_NOT_ONLINE;
                return -1;
            }
            ReadPeerRecord(reply, info);
            g_lastError = AUTH_SUCCEED;
            SetPeerInfo(uuid, info);
            return 0;
        }
        g_lastError = AUTH_SERVER_TYPE_ERROR;
        return -1;
    }
    // The last error is whatever the passes left: after silence it is AUTH_ERROR, not
    // AUTH_TIMEOUT.
    return -1;
}

// Looks up several devices and reports through the callback: 1 with a record, 0 with a zeroed one,
// 2 with null when no answer came. It does not read the cache, but fills it. The callback runs
// inside this call, so it must not create a CAuthObj if the caller holds one, and must copy a
// record it wants to keep.
int CAuthClient::GetPeerInfoV2(const char* uuids, AuthPeerInfoCallback callback, int factor) {
    if (!uuids || !callback) {
        g_lastError = AUTH_ERROR;
        return -1;
    }
    if (!m_bInit) {
        g_lastError = AUTH_NO_INIT;
        return -1;
    }
    std::vector<std::string> list;
    // The input is a packed array of 32-byte blocks, ended by an empty block or after 32 of them.
    // A uuid of 32 characters fills its block without a NUL.
    for (int i = 0; i < kMaxV2Uuids; ++i) {
        std::string u = Bounded(uuids + i * kUuidBlock, kUuidBlock);
        if (u.empty()) break;
        list.push_back(std::move(u));
    }
    std::vector<bool> answered(list.size(), false);

    CAuthUdp udp(0);
    const int peerPort = PeerPort();
    sockaddr_in dest = m_server;
    dest.sin_port = htons(static_cast<uint16_t>(peerPort));
    const uint32_t replyWord = AuthWord(AUTH_MSG_PEER_INFO + 1, AUTH_TAG_PEER);

    char reply[kPeerV2ReplySize];
    bool sendNext = false;
    // A factor of 3 gives 300 passes, at least 3 seconds of silence, with requests at passes 0 and
    // 200. With zero or less nothing is sent and every uuid is reported as 2.
    const int passes = factor > 0 ? factor * 100 : 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass % 200 == 0 || sendNext) {
            sendNext = false;
            std::string text;
            // A repeated request names just the devices still without an answer.
            for (size_t i = 0; i < list.size(); ++i)
                if (!answered[i]) text += list[i] + ",";
            XLog(XLOG_TRACE, 0, kTag, "AuthClient_GetPeerInfoV2-->uuids[%s]\n", text.c_str());
            std::string req(4, '\0');
            PutLE32(req.data(), AuthWord(AUTH_MSG_PEER_INFO, AUTH_TAG_PEER));
            req += text;
            const int len = static_cast<int>(req.size());
            if (udp.SendTo(req.data(), len, dest) != len) {
                g_lastError = AUTH_SEND_ERROR;
                XClock::SleepMs(kSleepMs);
                sendNext = true;
                continue;
            }
        }
        memset(reply, 0, sizeof reply);
        sockaddr_in from{};
        const int n = udp.RecvFrom(reply, sizeof reply - 1, &from);
        if (n <= 0) {
            XClock::SleepMs(kSleepMs);
            continue;
        }
        if (!IsAuthServer(from, peerPort)) continue;  // not the server: ignored
        if (n < 4 || GetLE32(reply) != replyWord) {
            sendNext = true;
            continue;
        }
        const std::string ruuid = Bounded(reply + kPeerUuidOffset, kPeerUuidSize);
        // Marks one entry per reply, so a uuid listed twice needs two replies to be fully
        // answered.
        for (size_t i = 0; i < list.size(); ++i)
            if (!answered[i] && list[i] == ruuid) {
                answered[i] = true;
                break;
            }
        SAuthPeerInfo rec{};
        if (static_cast<int32_t>(GetLE32(reply + 4)) == 1) {
            ReadPeerRecord(reply, &rec);
            SetPeerInfo(ruuid.c_str(), &rec);
            callback(ruuid.c_str(), 1, &rec);
        } else {
            callback(ruuid.c_str(), 0, &rec);
        }
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (!answered[i]) callback(list[i].c_str(), 2, nullptr);
    // Success means that the passes ran, not that a device answered; the callback carries the
    // results.
    return 0;
}

// Returns the shared code and, if it has a name, its text: -3 picks kNames[3], "TIMEOUT". The
// names must therefore follow the order of the codes. Codes a server sent outside this range leave
// buf unchanged. Most successes do not reset the code, so read it only after a failure.
int CAuthClient::GetLastError(char* buf, int size) {
    static const char* const kNames[] = {"SUCCEED",     "ERROR",          "SERVER_TYPE_ERROR",
                                         "TIMEOUT",     "NO_INIT",        "SEND_ERROR",
                                         "MSGID_ERROR", "DEV_NOT_ONLINE", "NO_POWER"};
    const int code = g_lastError;
    if (buf && size > 0 && code <= 0 && code >= AUTH_NO_POWER)
        snprintf(buf, static_cast<size_t>(size), "%s", kNames[-code]);
    return code;
}

// Reports 0 whether or not the device was cached.
int CAuthClient::RemovePeerInfo(const char* uuid) {
    SetPeerInfo(uuid, nullptr);
    return 0;
}

// Replaces or adds the entry, or erases it when info is null. Erasing invalidates the iterator,
// which the immediate return makes harmless.
void CAuthClient::SetPeerInfo(const char* uuid, const SAuthPeerInfo* info) {
    if (!uuid) return;
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        if (Bounded(it->uuid, sizeof it->uuid) == uuid) {
            if (info)
                it->info = *info;
            else
                m_peers.erase(it);
            return;
        }
    // A uuid as long as the field is allowed and is then stored without a NUL, which is why
    // comparisons go through Bounded. Longer ones are not cached.
    if (!info || strlen(uuid) > sizeof(SAUDevInfo::uuid)) return;
    SAUDevInfo e{};
    memcpy(e.uuid, uuid, strlen(uuid));
    e.info = *info;
    if (m_peers.size() >= kMaxCachedPeers) m_peers.erase(m_peers.begin());
    m_peers.push_back(e);
    XLog(XLOG_TRACE, 0, kTag, ">>>[%s]ServerIno\npmsIP[%s]\nnatIP[%s]\nstorageIP[%s]\n", uuid,
         Bounded(info->szPmsIP, 20).c_str(), Bounded(info->szNatIP, 20).c_str(),
         Bounded(info->szStorageIP, 20).c_str());
}

// Searches the cache alone and sends nothing. Entries have no age limit: they last until replaced,
// removed or pushed out by newer ones.
int CAuthClient::FindPeerInfo(const char* uuid, SAuthPeerInfo* info) {
    if (!uuid || !info) return -1;
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        if (Bounded(it->uuid, sizeof it->uuid) == uuid) {
            *info = it->info;
            std::rotate(it, it + 1, m_peers.end());  // the most recently used last
            return 0;
        }
    return -1;
}

// ---- the functions on the singleton ----

CAuthClient* AuthClient_GetInstance() {
    // Created on first use, which also opens its socket. It is never deleted, so code that runs
    // during process exit can still use it.
    static CAuthClient* client = new CAuthClient;  // lives until the process ends
    return client;
}

// This and the functions below only forward and do not take the auth mutex.
int AuthClient_Init(const char* serverIp) {
    return AuthClient_GetInstance()->Init(serverIp);
}
int AuthClient_GetServerInfo(int type, SAuthServerRecord* records, int maxRecords) {
    return AuthClient_GetInstance()->GetServerInfo(type, records, maxRecords);
}
int AuthClient_GetPeerInfo(const char* uuid, SAuthPeerInfo* info) {
    return AuthClient_GetInstance()->GetPeerInfo(uuid, info);
}
int AuthClient_GetPeerInfoV2(const char* uuids, AuthPeerInfoCallback callback, int factor) {
    return AuthClient_GetInstance()->GetPeerInfoV2(uuids, callback, factor);
}
int AuthClient_RequestCSSKey(const char* name, const char* password, const char* uuid, SZString* key) {
    return AuthClient_GetInstance()->RequestCSSKey(name, password, uuid, key);
}
int AuthClient_RequestPMSKey(const char* name, const char* password, const char* uuid, SZString* key) {
    return AuthClient_GetInstance()->RequestPMSKey(name, password, uuid, key);
}
int AuthClient_RequestZVSKey(const char* name, const char* password, const char* uuid, SZString* key) {
    return AuthClient_GetInstance()->RequestZVSKey(name, password, uuid, key);
}
// The code is shared by all operations, so hold one CAuthObj across the failing call and this one
// to be sure the code belongs to that call.
int AuthClient_GetLastError(char* buf, int size) {
    return AuthClient_GetInstance()->GetLastError(buf, size);
}
int AuthClient_RemovePeerInfo(const char* uuid) {
    return AuthClient_GetInstance()->RemovePeerInfo(uuid);
}
void AuthClient_SetPeerInfo(const char* uuid, const SAuthPeerInfo* info) {
    AuthClient_GetInstance()->SetPeerInfo(uuid, info);
}
int AuthClient_FindPeerInfo(const char* uuid, SAuthPeerInfo* info) {
    return AuthClient_GetInstance()->FindPeerInfo(uuid, info);
}
