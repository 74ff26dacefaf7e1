// The auth client: a small UDP client of the cloud's auth server.
//
// It asks the server for the service addresses of a device (peer
// information: the NAT, push and storage servers of a device, identified by
// its serial number, here called uuid), for lists of servers by type and for
// per-device service keys (cloud storage, push, the maker's own service), and
// caches what it gets.
//
// Every datagram begins with its message word: message id * 65536 + protocol
// tag, little-endian, so the tag's two bytes come first on the wire. Server
// information and keys go to the auth server's port (tag 0x2014), peer look-ups
// to its peer port on the same host (tag 0x2015); a reply's id is the
// request's + 1. Replies are taken only from the auth server's address and the
// port the request went to.
//
// CAuthClient is a process-wide singleton used only inside a CAuthObj, the
// scoped holder of one global non-recursive mutex: take it once, never again
// while holding it, and never take the data centre's lock under it (the order
// is: data centre, then auth mutex).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/runtime/XMSG.h"

// Last-error codes (AuthClient_GetLastError names them).
enum {
    AUTH_SUCCEED = 0,
    AUTH_ERROR = -1,
    AUTH_SERVER_TYPE_ERROR = -2,
    AUTH_TIMEOUT = -3,
    AUTH_NO_INIT = -4,
    AUTH_SEND_ERROR = -5,
    AUTH_MSGID_ERROR = -6,
    AUTH_DEV_NOT_ONLINE = -7,
    AUTH_NO_POWER = -8,
};

// Message words (id * 65536 + tag).
constexpr uint32_t AUTH_TAG_SERVER = 0x2014;
constexpr uint32_t AUTH_TAG_PEER = 0x2015;
constexpr uint32_t AuthWord(uint32_t id, uint32_t tag) {
    return id << 16 | tag;
}
enum : uint32_t {
    AUTH_MSG_SERVER_INFO = 0x800C,
    AUTH_MSG_CSS_KEY = 0x8012,
    AUTH_MSG_PMS_KEY = 0x8016,
    AUTH_MSG_ZVS_KEY = 0x801A,
    AUTH_MSG_PEER_INFO = 0xB002,
};

// Server types of AuthClient_GetServerInfo: 0 to 11.
constexpr int AUTH_SERVER_TYPES = 12;

// One record of a server-information reply (20 bytes), passed on as it came.
struct SAuthServerRecord {
    char szText[16];
    int32_t nValue;
};
static_assert(sizeof(SAuthServerRecord) == 20, "server record layout");

// Peer information of a device (124 bytes): six 20-byte texts in the reply's
// order (not always NUL-terminated), then a 32-bit value.
struct SAuthPeerInfo {
    char szNatIP[20];  // NAT server
    char szText2[20];
    char szPmsIP[20];  // push (message) server
    char szText4[20];
    char szStorageIP[20];  // storage server
    char szText6[20];
    int32_t nValue;
};
static_assert(sizeof(SAuthPeerInfo) == 124, "peer record layout");

// A cached peer record: the uuid (at most 32 characters) and its record.
struct SAUDevInfo {
    char uuid[32];
    SAuthPeerInfo info;
};

// Cached keys of one (name, password, uuid): the cache key "%s_%s_%s" and the
// cloud-storage, push and own-service keys ("" until fetched).
struct SAuthCodeValue {
    SZString key;
    SZString cssKey;
    SZString pmsKey;
    SZString zvsKey;
};

// Called by AuthClient_GetPeerInfoV2 on the caller's thread: state 1 (found
// and online, record filled), 0 (answered, not online; record all zeros) or
// 2 (no answer; null record).
typedef void (*AuthPeerInfoCallback)(const char* uuid, int state, const SAuthPeerInfo* info);

// The client's own UDP socket: non-blocking, 128 KiB buffers, bound to
// INADDR_ANY and the given port (0: any).
class CAuthUdp {
public:
    explicit CAuthUdp(int port = 0);
    ~CAuthUdp();
    CAuthUdp(const CAuthUdp&) = delete;
    CAuthUdp& operator=(const CAuthUdp&) = delete;

    // -1 when not ready, else the datagram call's result.
    int SendTo(const void* data, int len, const sockaddr_in& to);
    int RecvFrom(void* buf, int size, sockaddr_in* from);
    void Close();

    int m_bReady = 0;
    int m_nPort = 0;
    int m_fd = -1;
};

class CAuthClient {
public:
    // The caches keep at most this many entries each; the one used least
    // recently goes first.
    static constexpr size_t kMaxCachedPeers = 256;
    static constexpr size_t kMaxCachedKeys = 256;

    CAuthClient();
    // Empties both caches and closes the socket.
    virtual ~CAuthClient();

    // Stores the server's IPv4 address (with the server port of the settings)
    // and marks the client initialised: 0. A text that is not an IPv4 address
    // leaves it as it was: -1.
    virtual int Init(const char* serverIp);
    // Server records of a type (0-11): 0 and at most |maxRecords| records,
    // or -1. Checked before the initialised flag: a type outside 0-11 gives
    // last error -2.
    virtual int GetServerInfo(int type, SAuthServerRecord* records, int maxRecords);
    // Peer information of one uuid (a cached record answers at once): 0 or -1.
    virtual int GetPeerInfo(const char* uuid, SAuthPeerInfo* info);
    // Peer information of a block of 32-byte uuid texts (up to the first empty
    // one, at most 32) during |factor| * 100 passes of about 10 ms; every
    // answer is called back in reply order, then each unanswered uuid with
    // state 2. 0, or -1 when not initialised.
    virtual int GetPeerInfoV2(const char* uuids, AuthPeerInfoCallback callback, int factor);
    // Service keys (a cached non-empty key answers at once): 0 and the key, or -1.
    virtual int RequestCSSKey(const char* name, const char* password, const char* uuid, SZString* key);
    virtual int RequestPMSKey(const char* name, const char* password, const char* uuid, SZString* key);
    virtual int RequestZVSKey(const char* name, const char* password, const char* uuid, SZString* key);
    // The last error; its name copied into |buf| (at most |size| bytes, cut)
    // when the code is one of the table's.
    virtual int GetLastError(char* buf, int size);
    // Drops a uuid's cached peer information; 0.
    virtual int RemovePeerInfo(const char* uuid);

    // Replaces the cached record of a uuid, adds a new entry, or with a null
    // record removes the entry. A uuid of more than 32 characters is not
    // kept (the entry could never be found).
    void SetPeerInfo(const char* uuid, const SAuthPeerInfo* info);
    // Copies a cached record (and marks it used): 0, or -1 when none.
    int FindPeerInfo(const char* uuid, SAuthPeerInfo* info);

private:
    int RequestKey(uint32_t id, const char* name, const char* password, const char* uuid, SZString* key);
    // Sends |req| to the server port and waits for |replyWord| from there:
    // the reply's length, or -1 (last error set).
    int ServerExchange(const void* req, int len, uint32_t replyWord, char* reply, int size);
    bool IsAuthServer(const sockaddr_in& from, int port) const;

    int m_bInit = 0;
    sockaddr_in m_server{};
    CAuthUdp m_udp;
    std::vector<SAUDevInfo> m_peers;
    std::vector<SAuthCodeValue> m_keys;
};

// Holds the global auth mutex for its lifetime.
class CAuthObj {
public:
    CAuthObj();
    virtual ~CAuthObj();
    CAuthObj(const CAuthObj&) = delete;
    CAuthObj& operator=(const CAuthObj&) = delete;
};

// The singleton, made on first use (callers hold a CAuthObj).
CAuthClient* AuthClient_GetInstance();

// The operations on the singleton (callers hold a CAuthObj).
int AuthClient_Init(const char* serverIp);
int AuthClient_GetServerInfo(int type, SAuthServerRecord* records, int maxRecords);
int AuthClient_GetPeerInfo(const char* uuid, SAuthPeerInfo* info);
int AuthClient_GetPeerInfoV2(const char* uuids, AuthPeerInfoCallback callback, int factor);
int AuthClient_RequestCSSKey(const char* name, const char* password, const char* uuid, SZString* key);
int AuthClient_RequestPMSKey(const char* name, const char* password, const char* uuid, SZString* key);
int AuthClient_RequestZVSKey(const char* name, const char* password, const char* uuid, SZString* key);
int AuthClient_GetLastError(char* buf, int size);
int AuthClient_RemovePeerInfo(const char* uuid);
void AuthClient_SetPeerInfo(const char* uuid, const SAuthPeerInfo* info);
int AuthClient_FindPeerInfo(const char* uuid, SAuthPeerInfo* info);
