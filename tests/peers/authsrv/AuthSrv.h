// authsrv: the cloud's auth server on two UDP ports of one address, for tests.
//
// Every datagram begins with a little-endian word: message id * 65536 + tag.
//   Server port (9000 in a deployment), tag 0x2014:
//     0x800C server information {u32 type 0-11}, 8 bytes in all; answered by
//            0x800D {i32 error, i32 count, count records of 20 bytes}.
//     0x8012 / 0x8016 / 0x801A cloud-storage / push / own-service key
//            {name char[100], password char[100], uuid char[100], 100 zeros},
//            404 bytes in all; answered by id + 1 {i32 error, key text, NUL}.
//   Peer port (8777 in a deployment), tag 0x2015:
//     0xB002 peer look-up: a text of uuids each followed by ',' (the last
//            comma may be cut off when the text was cut to 23 characters);
//            each known uuid is answered in request order by 0xB003
//            {i32 state, uuid char[100], six char[20] texts, i32 value},
//            232 bytes; state 1 online, 0 offline; silent uuids get nothing.
//
// Every request is checked strictly (sizes, words, field terminators, zero
// padding) and logged; requests that fail a check are logged as bad and not
// answered. A forged answer can be sent from another port of the same host
// before each real one, and a datagram with a foreign word before the peer
// answers (from the real port).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace authsrv {

enum class PeerState { Online, Offline, Silent };

struct SPeer {
    PeerState state = PeerState::Online;
    std::string texts[6];  // NAT, -, push, -, storage, - (at most 20 bytes each)
    int32_t value = 0;
    std::string replyUuid;  // answer under this uuid instead ("" = the one asked)
};

struct SServerInfo {
    int32_t error = 0;
    std::vector<std::pair<std::string, int32_t>> records;  // 16-byte text, value
    int32_t countField = -1;                               // count written into the answer; -1: the real one
};

struct SKey {
    int32_t error = 0;
    std::string key;
};

// One request as received.
struct SRequest {
    bool peerPort = false;  // arrived on the peer port
    uint32_t word = 0;
    int length = 0;                    // datagram size
    bool good = false;                 // passed every check
    std::string why;                   // the failed check
    int type = -1;                     // server information
    std::string name, password, uuid;  // keys
    std::string text;                  // peer look-up text
    std::vector<std::string> uuids;    // peer look-up, in order
};

class AuthSrv {
public:
    explicit AuthSrv(std::string bindAddr = "127.0.0.1", int serverPort = 0, int peerPort = 0);
    ~AuthSrv();
    bool Start();
    void Stop();
    int ServerPort() const { return m_serverPort; }
    int PeerPort() const { return m_peerPort; }

    // Unknown uuids are silent; unknown server types and keys unanswered.
    void SetPeer(const std::string& uuid, const SPeer& peer);
    void SetServerInfo(int type, const SServerInfo& info);
    // |id| is the request id (0x8012, 0x8016 or 0x801A).
    void SetKey(uint32_t id, const std::string& uuid, const SKey& key);
    // Before each real answer, the same answer forged (state 1, other texts,
    // key "forged", error 0, one record "forged"): with an empty |fromAddr|
    // from another port of the bind address, else from |fromAddr| with the
    // real answer's own port. False when that source cannot be bound.
    bool SetForge(bool on, const std::string& fromAddr = "");
    // Before the peer answers of a request, a datagram with the request's own
    // word from the peer port.
    void SetForeignWordFirst(bool on);

    std::vector<SRequest> Requests() const;
    // Requests of one port.
    std::vector<SRequest> Requests(bool peerPort) const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    int BadRequests() const;
    // Answers sent (real ones) and forged datagrams sent.
    int Answers() const;
    int Forged() const;

private:
    void Run();
    void Serve(int fd, bool peerPort, const unsigned char* buf, int n, const void* from, unsigned fromLen);
    void SendBoth(int fd, bool peerPort, const std::string& real, const std::string& forged, const void* to,
                  unsigned toLen);

    std::string m_bind;
    int m_serverPort;
    int m_peerPort;
    int m_serverFd = -1;
    int m_peerFd = -1;
    int m_forgeFd = -1;        // another port of the bind address
    int m_forgeServerFd = -1;  // another address, the server port
    int m_forgePeerFd = -1;    // another address, the peer port
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::map<std::string, SPeer> m_peers;
    std::map<int, SServerInfo> m_serverInfo;
    std::map<std::pair<uint32_t, std::string>, SKey> m_keys;
    bool m_forge = false;
    bool m_forgeOtherAddr = false;
    bool m_foreignWordFirst = false;
    std::vector<SRequest> m_requests;
    int m_bad = 0;
    int m_answers = 0;
    int m_forged = 0;
};

}  // namespace authsrv
