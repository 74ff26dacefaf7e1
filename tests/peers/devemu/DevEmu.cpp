/*
 * Emulates a device on TCP: one service thread accepts links, cuts their bytes into packets, logs
 * each packet and hands it to the handler of its message id, which queues an answer that the next
 * pass of the loop writes. The links and their buffers belong to that thread and carry no lock.
 * What other threads script or read (Ret values, stored configurations, the request log, counters)
 * is guarded by m_mu, which is not recursive, so it is released before handlers or other locking
 * methods are called. Threads waiting for a change sleep on m_cv; Wake cuts the service thread's
 * poll short.
 */
#include "DevEmu.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace devemu {

namespace {

constexpr size_t kHeadSize = 20;
// Largest body length a head may announce: 1048576 bytes.
constexpr uint32_t kMaxBody = 1 << 20;

// Monotonic time, so request times do not jump when the system clock is set.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Little-endian whatever the host's byte order: 1000 (0x3E8) becomes E8 03 00 00. The four bytes
// must already exist in s.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended and setting the
    // higher bits of the result.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

void SetNonBlock(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Returns a non-blocking listening socket, or -1 with nothing left open. The address must be a
// numeric IPv4 one, as inet_pton resolves no host names.
int Listen(const std::string& addr, int port, int* boundPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a restarted device bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 || bind(fd, (sockaddr*)&sa, sizeof sa) != 0 ||
        listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    // With port 0 the system picks a free port; the number really bound is read back here.
    getsockname(fd, (sockaddr*)&sa, &len);
    *boundPort = ntohs(sa.sin_port);
    // The accept loops in Run go on until accept4 fails, which on a blocking socket would hang the
    // service thread.
    SetNonBlock(fd);
    return fd;
}

// Secrets are written to the request log as "***".
void MaskSecrets(cJSON* node) {
    // Goes through nested objects and arrays too. The key is compared in lower case, so "PassWord"
    // and "NewPassWord" both match; values that are not strings stay as they are.
    for (cJSON* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->string && cJSON_IsString(c)) {
            std::string k = c->string;
            for (auto& ch : k) ch = char(tolower(uint8_t(ch)));
            if (k.find("password") != std::string::npos || k.find("pwd") != std::string::npos ||
                k == "keys") {
                cJSON_SetValuestring(c, "***");
                continue;
            }
        }
        MaskSecrets(c);
    }
}

// The result includes the surrounding quotes, so it can be put into JSON text as a complete value.
std::string JsonEscape(const std::string& s) {
    cJSON* str = cJSON_CreateString(s.c_str());
    char* p = cJSON_PrintUnformatted(str);
    std::string out = p ? p : "\"\"";
    cJSON_free(p);
    cJSON_Delete(str);
    return out;
}

std::string ConfigNameOf(const cJSON* root) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(root, "Name");
    return cJSON_IsString(n) ? n->valuestring : "";
}

// "Camera.Param" of a channel's name "Camera.Param.[0]"; "" for other names.
std::string ChannelBase(const std::string& name) {
    const size_t open = name.rfind(".[");
    // At least one digit is needed between the brackets. "Camera.Param.[0]" has ".[" at 12 and 16
    // characters, just enough; "Camera.Param.[]" has 15 and is no channel name.
    if (open == std::string::npos || name.size() < open + 4 || name.back() != ']') return "";
    for (size_t i = open + 2; i + 1 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return "";
    return name.substr(0, open);
}

}  // namespace

std::string Packet::Text() const {
    // SendJson ends its bodies with a NUL, and received ones may carry it as well; it is counted
    // in the body length but is no part of the JSON.
    size_t n = body.size();
    while (n && body[n - 1] == '\0') --n;
    return body.substr(0, n);
}

std::string EncodePacket(uint16_t msgId, uint32_t session, uint32_t seq, const std::string& body,
                         uint8_t channel, uint8_t endMark) {
    // The head starts as zeros, so the bytes not set below (2 and 3) go out as 0.
    std::string out(kHeadSize, '\0');
    out[0] = char(0xFF);
    out[1] = 1;
    Put32(out, 4, session);
    Put32(out, 8, seq);
    out[12] = char(channel);
    out[13] = char(endMark);
    // The id goes out low byte first: 1450 (0x5AA) becomes AA 05. HandleReadable takes it apart
    // the same way.
    out[14] = char(msgId & 0xFF);
    out[15] = char(msgId >> 8);
    Put32(out, 16, uint32_t(body.size()));
    out += body;
    return out;
}

void Link::SendRaw(const std::string& bytes) {
    // Sending only queues. Run writes m_out on its next pass, so a handler never blocks on a slow
    // peer, and the buffer must be touched on the service thread alone.
    m_out += bytes;
}

void Link::Send(uint16_t msgId, uint32_t seq, const std::string& body, uint8_t channel, uint8_t endMark) {
    // The head carries the link's session at the time of the call, so a handler that changes the
    // session must do so before it sends.
    m_out += EncodePacket(msgId, m_session, seq, body, channel, endMark);
}

void Link::SendJson(uint16_t msgId, uint32_t seq, const std::string& json) {
    std::string body = json;
    body.push_back('\0');
    Send(msgId, seq, body);
}

DevEmu::DevEmu(Options options) : m_opt(std::move(options)), m_nextSession(m_opt.firstSession) {
    // The built-in requests sit in the same table that SetHandler writes, so a simulator can
    // replace any of them.
    m_handlers[DEVPTL_LOGIN_REQ] = [](DevEmu& e, Link& l, const Packet& p) { e.OnLogin(l, p); };
    m_handlers[DEVPTL_KEEPALIVE_REQ] = [](DevEmu& e, Link& l, const Packet& p) { e.OnKeepAlive(l, p); };
    m_handlers[DEVPTL_CONFIG_GET_REQ] = [](DevEmu& e, Link& l, const Packet& p) { e.OnConfigGet(l, p); };
    m_handlers[DEVPTL_CONFIG_SET_REQ] = [](DevEmu& e, Link& l, const Packet& p) { e.OnConfigSet(l, p); };
    m_handlers[DEVPTL_MODIFY_PASSWORD_REQ] = [](DevEmu& e, Link& l, const Packet& p) {
        e.OnModifyPassword(l, p);
    };
}

DevEmu::~DevEmu() {
    Stop();
}

bool DevEmu::Start() {
    // Starting a running device changes nothing and counts as success.
    if (m_thread.joinable()) return true;
    m_listenFd = Listen(m_opt.bindAddr, m_opt.port, &m_port);
    if (m_listenFd < 0) return false;
    if (m_opt.controlFd >= 0) {
        m_controlFd = m_opt.controlFd;
        // The descriptor now belongs to this object and Stop closes it. Forgetting it in the
        // options keeps a later Start from using a closed number.
        m_opt.controlFd = -1;
        fcntl(m_controlFd, F_SETFL, fcntl(m_controlFd, F_GETFL) | O_NONBLOCK);
    } else if (m_opt.controlPort >= 0) {
        m_controlFd = Listen(m_opt.bindAddr, m_opt.controlPort, &m_controlPort);
        if (m_controlFd < 0) {
            close(m_listenFd);
            m_listenFd = -1;
            return false;
        }
    }
    if (pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (!m_opt.logPath.empty()) m_log = fopen(m_opt.logPath.c_str(), "a");
    // Set before the thread exists, because LogRequest measures its times from here.
    m_startMs = SteadyMs();
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void DevEmu::Stop() {
    // Makes a second Stop, or the one from the destructor after an explicit call, do nothing.
    if (!m_thread.joinable()) return;
    m_stop = true;
    Wake();
    // The maps, sockets and log file below are used by the service thread without a lock, so they
    // may be taken down only once it has ended.
    m_thread.join();
    for (auto& [fd, l] : m_links) close(l->m_fd);
    m_links.clear();
    for (auto& [fd, in] : m_controlIn) close(fd);
    m_controlIn.clear();
    if (m_listenFd >= 0) close(m_listenFd);
    if (m_controlFd >= 0) close(m_controlFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
    m_listenFd = m_controlFd = m_wakePipe[0] = m_wakePipe[1] = -1;
    if (m_log) fclose(m_log);
    m_log = nullptr;
    std::lock_guard<std::mutex> g(m_mu);
    // Wakes threads waiting for the links to go. Links closed here are not added to m_closedLinks;
    // that counter moves in Run.
    m_linkCount = 0;
    m_cv.notify_all();
}

void DevEmu::Wake() {
    // The pipe is non-blocking. If it is full the byte is lost without harm, as the unread ones
    // already make poll return.
    if (m_wakePipe[1] >= 0) {
        char c = 1;
        (void)!write(m_wakePipe[1], &c, 1);
    }
}

void DevEmu::SetTicker(Ticker ticker) {
    // Run holds m_tickerCallMu while it calls the ticker, so after this returns the old ticker is
    // no longer running and what it refers to may be destroyed. The mutex is recursive so that a
    // ticker can replace itself. Taken before m_mu, in the same order as in Run.
    std::lock_guard<std::recursive_mutex> call(m_tickerCallMu);
    std::lock_guard<std::mutex> g(m_mu);
    m_ticker = std::move(ticker);
}

void DevEmu::SetControlExtension(ControlExtension ext) {
    std::lock_guard<std::mutex> g(m_mu);
    m_controlExt = std::move(ext);
}

Link* DevEmu::FindLink(int id) {
    auto it = m_links.find(id);
    // A link that is about to be closed counts as gone, so nothing more is queued on it. Reads
    // m_links without a lock, hence for the service thread.
    return it == m_links.end() || it->second->m_closeAfterWrite ? nullptr : it->second.get();
}

void DevEmu::ForEachLink(const std::function<void(Link&)>& fn) {
    // Run erases links in its own write pass, so a callback that closes a link does not disturb
    // this loop.
    for (auto& [id, l] : m_links)
        if (!l->m_closeAfterWrite) fn(*l);
}

DevEmu::Handler DevEmu::HandlerFor(int msgId) const {
    // Hands out a copy, so the caller can run the handler after m_mu has been released.
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_handlers.find(msgId);
    return it == m_handlers.end() ? Handler() : it->second;
}

DevEmu::Ticker DevEmu::TickerFn() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_ticker;
}

DevEmu::ControlExtension DevEmu::ControlExtensionFn() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_controlExt;
}

void DevEmu::SetHandler(int msgId, Handler handler) {
    std::lock_guard<std::mutex> g(m_mu);
    // An empty handler keeps its entry in the table, but Dispatch treats it as none and gives the
    // generic answer.
    m_handlers[msgId] = std::move(handler);
}

void DevEmu::SetRet(int msgId, int ret) {
    std::lock_guard<std::mutex> g(m_mu);
    m_rets[msgId] = ret;
}

void DevEmu::ClearRet(int msgId) {
    std::lock_guard<std::mutex> g(m_mu);
    m_rets.erase(msgId);
}

bool DevEmu::ScriptedRet(int msgId, int* ret) const {
    std::lock_guard<std::mutex> g(m_mu);
    // *ret is written only when a value is scripted; callers may preset it with their default.
    auto it = m_rets.find(msgId);
    if (it == m_rets.end()) return false;
    *ret = it->second;
    return true;
}

int DevEmu::RetFor(int reqId, int dflt) const {
    int r;
    // A scripted value replaces dflt in both directions: it can refuse a good request and also
    // turn a refusal into 100.
    return ScriptedRet(reqId, &r) ? r : dflt;
}

void DevEmu::SetSilent(int msgId, bool silent) {
    std::lock_guard<std::mutex> g(m_mu);
    // Id -1 stands for every message. Taking -1 out again leaves ids silenced on their own still
    // silent.
    if (silent)
        m_silent.insert(msgId);
    else
        m_silent.erase(msgId);
}

bool DevEmu::IsSilent(int msgId) const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_silent.count(msgId) || m_silent.count(-1);
}

void DevEmu::SetKeepAliveAnswer(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_keepAlive = on;
}

void DevEmu::DropLinks() {
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Only a flag: the links are closed by Run, which owns them. Calls made before its next
        // pass merge into one.
        m_dropAll = true;
    }
    Wake();
}

void DevEmu::SetDropOn(int msgId) {
    std::lock_guard<std::mutex> g(m_mu);
    m_dropOn = msgId;
}

void DevEmu::ResetLinks() {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_resetAll = true;
    }
    Wake();
}

void DevEmu::ResetNextLinks(int count, ResetWhen when) {
    std::lock_guard<std::mutex> g(m_mu);
    // Replaces what was left of an earlier request instead of adding to it; 0 or less cancels it.
    m_resetNext = count > 0 ? count : 0;
    m_resetWhen = when;
}

void DevEmu::StallLinks() {
    std::unique_lock<std::mutex> lk(m_mu);
    m_stallAll = true;
    Wake();
    // Applied before the service thread reads again.
    m_cv.wait(lk, [&] { return !m_stallAll || !m_thread.joinable(); });
}

int DevEmu::ResetCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_resets;
}

void DevEmu::ResetFd(int fd) {
    // Counted first: a peer that has met the reset finds it counted.
    {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_resets;
    }
    // A zero linger time makes close() send an RST instead of a FIN.
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
    m_cv.notify_all();
}

void DevEmu::SetPassword(const std::string& password) {
    std::lock_guard<std::mutex> g(m_mu);
    m_opt.password = password;
    // m_passHash is filled by a password change over the protocol and would win over the plain
    // password. Clearing it puts the new plain one in force.
    m_passHash.clear();
}

void DevEmu::SetDropAfter(int msgId) {
    std::lock_guard<std::mutex> g(m_mu);
    m_dropAfter = msgId;
}

std::string DevEmu::CurrentPasswordHash() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_passHash.empty() ? PasswordHash(m_opt.password) : m_passHash;
}

std::string DevEmu::UsersJson() const {
    std::string stored, user;
    // GetConfig and CurrentPasswordHash lock m_mu themselves, so the user is copied in a block of
    // its own between them.
    const bool have = GetConfig("Users", &stored);
    {
        std::lock_guard<std::mutex> g(m_mu);
        user = m_opt.user;
    }
    const std::string hash = CurrentPasswordHash();
    cJSON* root = nullptr;
    if (have) {
        // A stored value of another shape goes out as it is.
        root = cJSON_Parse(stored.c_str());
        if (!cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(root, "Users"))) {
            cJSON_Delete(root);
            return stored;
        }
    } else {
        // With no stored record a list holding just the device's own user is built. Its empty
        // "Password" is filled in by the loop below like that of a stored list.
        root = cJSON_CreateObject();
        cJSON* one = cJSON_CreateObject();
        cJSON_AddItemToObject(one, "AuthorityList", cJSON_CreateArray());
        cJSON_AddStringToObject(one, "Group", "admin");
        cJSON_AddStringToObject(one, "Memo", "");
        cJSON_AddStringToObject(one, "Name", user.c_str());
        cJSON_AddFalseToObject(one, "NoMD5");
        cJSON_AddStringToObject(one, "Password", "");
        cJSON_AddTrueToObject(one, "Reserved");
        cJSON_AddTrueToObject(one, "Sharable");
        cJSON* list = cJSON_AddArrayToObject(root, "Users");
        cJSON_AddItemToArray(list, one);
    }
    cJSON* list = cJSON_GetObjectItemCaseSensitive(root, "Users");
    cJSON* u = nullptr;
    cJSON_ArrayForEach(u, list) {
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(u, "Name");
        // The current hash goes into every entry bearing the device user's name and other users
        // keep theirs. The stored record is not changed, so a later password change shows without
        // writing it again.
        if (!cJSON_IsString(name) || user != name->valuestring) continue;
        if (cJSON_GetObjectItemCaseSensitive(u, "Password"))
            cJSON_ReplaceItemInObjectCaseSensitive(u, "Password", cJSON_CreateString(hash.c_str()));
        else
            cJSON_AddStringToObject(u, "Password", hash.c_str());
    }
    char* p = cJSON_PrintUnformatted(root);
    std::string out = p;
    cJSON_free(p);
    cJSON_Delete(root);
    return out;
}

void DevEmu::SetUser(const std::string& user) {
    std::lock_guard<std::mutex> g(m_mu);
    m_opt.user = user;
}

void DevEmu::SetConfig(const std::string& name, const std::string& json) {
    std::lock_guard<std::mutex> g(m_mu);
    // The text is stored unchecked; OnConfigGet copes with a record that is not JSON.
    m_configs[name] = json;
}

bool DevEmu::GetConfig(const std::string& name, std::string* json) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_configs.find(name);
    if (it == m_configs.end()) return false;
    // A null json asks only whether the record exists, as OnConfigSet does.
    if (json) *json = it->second;
    return true;
}

void DevEmu::EraseConfig(const std::string& name) {
    std::lock_guard<std::mutex> g(m_mu);
    m_configs.erase(name);
}

void DevEmu::Broadcast(uint16_t msgId, const std::string& json) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Run sends it with sequence number 0 to the links that have a session on its next pass; a
        // link that logs in after that does not get it.
        m_broadcasts.emplace_back(msgId, json);
    }
    Wake();
}

std::vector<RequestRecord> DevEmu::Requests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_requests;
}

void DevEmu::ClearRequests() {
    std::lock_guard<std::mutex> g(m_mu);
    m_requests.clear();
}

bool DevEmu::WaitForRequests(int msgId, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        // Counts the whole log, not just what arrives during the wait, so requests already there
        // can satisfy it at once. Use ClearRequests first to wait for new ones. A negative msgId
        // matches every request.
        for (auto& r : m_requests)
            if (msgId < 0 || r.packet.msgId == msgId) ++n;
        return n >= count;
    });
}

int DevEmu::LinkCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    // A copy of the size of m_links kept under m_mu, since the map itself belongs to the service
    // thread.
    return m_linkCount;
}

bool DevEmu::WaitForLinkCount(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    // Waits for the exact number, so a value that holds only briefly can pass before the waiter
    // looks. WaitForClosedLinks compares with >=, because its counter only grows.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_linkCount == count; });
}

int DevEmu::ClosedLinkCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_closedLinks;
}

bool DevEmu::WaitForClosedLinks(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_closedLinks >= count; });
}

int DevEmu::AcceptedCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_accepted;
}

std::string DevEmu::SessionText(uint32_t session) {
    char buf[16];
    // Eight hex digits at least: session 26 gives "0x0000001A".
    snprintf(buf, sizeof buf, "0x%08X", session);
    return buf;
}

std::string DevEmu::AnswerJson(const std::string& name, int ret, uint32_t session,
                               const std::string& extra) const {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", name.c_str());
    cJSON_AddNumberToObject(root, "Ret", ret);
    cJSON_AddStringToObject(root, "SessionID", SessionText(session).c_str());
    if (!extra.empty()) {
        // extra is the text of an object whose members are added after the three fixed ones; text
        // that does not parse to an object adds nothing.
        cJSON* more = cJSON_Parse(extra.c_str());
        if (cJSON_IsObject(more)) {
            while (cJSON* c = more->child) {
                // A cJSON node belongs to one parent, so it is detached before it is added to
                // root. Detaching also shortens the list, which ends the loop.
                cJSON_DetachItemViaPointer(more, c);
                cJSON_AddItemToObject(root, c->string, c);
            }
        }
        cJSON_Delete(more);
    }
    char* p = cJSON_Print(root);
    std::string out = p;
    cJSON_free(p);
    cJSON_Delete(root);
    return out;
}

std::string DevEmu::PasswordHash(const std::string& password) {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // MD5 gives 16 bytes, taken in pairs for eight characters. A pair of 0xFF and 0xFF sums to
    // 510, and 510 % 62 = 14 picks 'E'.
    EVP_Digest(password.data(), password.size(), d, &n, EVP_md5(), nullptr);
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(kAlphabet[(d[2 * i] + d[2 * i + 1]) % 62]);
    return out;
}

bool DevEmu::LoadConfigDir(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Records are collected first and stored only after the whole directory was read, so a bad
    // file leaves the store as it was.
    std::vector<std::pair<std::string, std::string>> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (path.extension() != ".json" || !it->is_regular_file()) continue;
        // Only the last extension is cut off: "Camera.Param.json" must hold a member
        // "Camera.Param".
        const std::string name = path.stem().string();
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        cJSON* root = cJSON_Parse(text.str().c_str());
        // A file that is not JSON gives a null root, which ends in the same "no member" error.
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(root, name.c_str());
        if (!value) {
            cJSON_Delete(root);
            *error = path.string() + ": no member \"" + name + "\"";
            return false;
        }
        char* p = cJSON_PrintUnformatted(value);
        found.emplace_back(name, p);
        cJSON_free(p);
        cJSON_Delete(root);
    }
    // Set when the directory could not be opened or reading it broke off; the loop then ended
    // early.
    if (ec) {
        *error = dir + ": " + ec.message();
        return false;
    }
    for (auto& [name, json] : found) SetConfig(name, json);
    return true;
}

// ---- built-in handlers ----

// Login 1000. The device checks the user and the hashed password and answers
// 1001 with a new session id and its channel counts. Refusals: Ret 205 for an
// unknown user, 203 for a wrong password or an encryption other than "MD5" (a
// device that only keeps hashes has nothing else to compare).
void DevEmu::OnLogin(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    std::string user, pass, enc;
    // A missing or mistyped member, or a body that is no JSON, leaves its text empty and so fails
    // the checks below.
    if (root) {
        const cJSON* u = cJSON_GetObjectItemCaseSensitive(root, "UserName");
        const cJSON* p = cJSON_GetObjectItemCaseSensitive(root, "PassWord");
        const cJSON* e = cJSON_GetObjectItemCaseSensitive(root, "EncryptType");
        if (cJSON_IsString(u)) user = u->valuestring;
        if (cJSON_IsString(p)) pass = p->valuestring;
        if (cJSON_IsString(e)) enc = e->valuestring;
    }
    cJSON_Delete(root);
    std::string ownUser;
    int channels, extra;
    std::string devType;
    {
        // Copied out in one go because CurrentPasswordHash and RetFor below take m_mu themselves.
        std::lock_guard<std::mutex> g(m_mu);
        ownUser = m_opt.user;
        channels = m_opt.channelNum;
        extra = m_opt.extraChannel;
        devType = m_opt.deviceType;
    }
    int ret = 100;
    // The user is checked first, so an unknown user with a wrong password gets 205, not 203.
    if (user != ownUser)
        ret = 205;
    else if (enc != "MD5" || pass != CurrentPasswordHash())
        ret = 203;
    // A scripted Ret has the last word: 205 turns away a good login, and 100 lets in one that
    // failed the checks.
    ret = RetFor(DEVPTL_LOGIN_REQ, ret);
    if (ret != 100) {
        link.SendJson(DEVPTL_LOGIN_RSP, req.seq, AnswerJson("", ret, 0));
        return;
    }
    uint32_t session;
    {
        std::lock_guard<std::mutex> g(m_mu);
        session = m_nextSession++;
    }
    // Before the answer, whose head carries the link's session. From here on the link also
    // receives broadcasts.
    link.SetSession(session);
    char extraJson[256];
    snprintf(extraJson, sizeof extraJson, "{\"ChannelNum\": %d, \"ExtraChannel\": %d, \"DeviceType \": %s}",
             channels, extra, JsonEscape(devType).c_str());
    link.SendJson(DEVPTL_LOGIN_RSP, req.seq, AnswerJson("", ret, session, extraJson));
}

// Keep-alive 1006 -> 1007, unless switched off.
void DevEmu::OnKeepAlive(Link& link, const Packet& req) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        // The request is already in the log by now; only the answer is withheld.
        if (!m_keepAlive) return;
    }
    link.SendJson(DEVPTL_KEEPALIVE_RSP, req.seq,
                  AnswerJson("KeepAlive", RetFor(DEVPTL_KEEPALIVE_REQ, 100), link.Session()));
}

// Configuration read 1042 -> 1043: {"Name": N, N: <stored value>, "Ret": 100}.
// A name the store does not hold is refused with Ret 607 (the device's "no
// such configuration"; the SDK passes any refusal on as it came).
void DevEmu::OnConfigGet(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    std::string name = ConfigNameOf(root);
    cJSON_Delete(root);
    std::string stored;
    // A channel's configuration not stored by itself is the plain one.
    bool have =
        GetConfig(name, &stored) || (!ChannelBase(name).empty() && GetConfig(ChannelBase(name), &stored));
    int ret = RetFor(DEVPTL_CONFIG_GET_REQ, have ? 100 : 607);
    std::string extra;
    if (have && ret == 100) {
        cJSON* value = cJSON_Parse(stored.c_str());
        // A record that is not valid JSON is answered as a JSON string holding its text.
        if (!value) value = cJSON_CreateString(stored.c_str());
        cJSON* obj = cJSON_CreateObject();
        // The value goes under the name that was asked for, even when it came from the plain
        // record: "Camera.Param.[0]" is answered under that name.
        cJSON_AddItemToObject(obj, name.c_str(), value);
        char* p = cJSON_PrintUnformatted(obj);
        extra = p;
        cJSON_free(p);
        cJSON_Delete(obj);
    }
    link.SendJson(DEVPTL_CONFIG_GET_RSP, req.seq, AnswerJson(name, ret, link.Session(), extra));
}

// Configuration write 1040 -> 1041: stores the member named by "Name".
void DevEmu::OnConfigSet(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    std::string name = ConfigNameOf(root);
    const cJSON* value = name.empty() ? nullptr : cJSON_GetObjectItemCaseSensitive(root, name.c_str());
    int ret = RetFor(DEVPTL_CONFIG_SET_REQ, value ? 100 : 607);
    if (value && ret == 100) {
        char* p = cJSON_PrintUnformatted(value);
        const std::string base = ChannelBase(name);
        // A channel without a record of its own writes to the plain record if there is one, the
        // place OnConfigGet reads for it. When neither exists, a record under the full channel
        // name is created.
        if (!base.empty() && !GetConfig(name, nullptr) && GetConfig(base, nullptr)) name = base;
        SetConfig(name, p);
        cJSON_free(p);
    }
    cJSON_Delete(root);
    link.SendJson(DEVPTL_CONFIG_SET_RSP, req.seq, AnswerJson(name, ret, link.Session()));
}

// Password change 1488 -> 1489. The command is
// {"EncryptType": "MD5", "NewPassWord": H, "PassWord": H, "UserName": U} (also
// taken inside a "ModifyPassword" object): "PassWord" must be the hash the
// device holds for its user U; the device then holds "NewPassWord" instead.
// Refusals: Ret 205 for an unknown user, 203 for a wrong hash or encryption,
// 102 for a missing new hash.
void DevEmu::OnModifyPassword(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(root, "ModifyPassword");
    if (!cJSON_IsObject(cmd)) cmd = root;
    // Returns copies, so the texts outlive the tree deleted below.
    auto text = [&](const char* key) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(cmd, key);
        return cJSON_IsString(v) ? std::string(v->valuestring) : std::string();
    };
    const std::string user = text("UserName"), old = text("PassWord"), next = text("NewPassWord"),
                      enc = text("EncryptType");
    cJSON_Delete(root);
    std::string ownUser;
    {
        std::lock_guard<std::mutex> g(m_mu);
        ownUser = m_opt.user;
    }
    int ret = 100;
    if (user != ownUser)
        ret = 205;
    else if (enc != "MD5" || old != CurrentPasswordHash())
        ret = 203;
    else if (next.empty())
        ret = 102;
    ret = RetFor(DEVPTL_MODIFY_PASSWORD_REQ, ret);
    if (ret == 100) {
        std::lock_guard<std::mutex> g(m_mu);
        // CurrentPasswordHash prefers this over the plain password, so the next login must bring
        // the new hash.
        m_passHash = next;
    }
    link.SendJson(uint16_t(DEVPTL_MODIFY_PASSWORD_REQ + 1), req.seq,
                  AnswerJson("ModifyPassword", ret, link.Session()));
}

// ---- service thread ----

void DevEmu::LogRequest(const Packet& pkt) {
    // The record in memory keeps the packet as received; masking applies to the log file alone.
    RequestRecord rec{SteadyMs() - m_startMs, pkt};
    if (m_log) {
        std::string text = pkt.Text();
        cJSON* body = cJSON_Parse(text.c_str());
        if (body)
            MaskSecrets(body);
        else
            body = cJSON_CreateString(text.c_str());
        cJSON* line = cJSON_CreateObject();
        cJSON_AddNumberToObject(line, "time", double(rec.timeMs));
        cJSON_AddNumberToObject(line, "link", pkt.link);
        cJSON_AddNumberToObject(line, "msgId", pkt.msgId);
        cJSON_AddNumberToObject(line, "seq", pkt.seq);
        cJSON_AddNumberToObject(line, "session", pkt.session);
        cJSON_AddNumberToObject(line, "channel", pkt.channel);
        cJSON_AddNumberToObject(line, "endMark", pkt.endMark);
        cJSON_AddNumberToObject(line, "bodyLength", double(pkt.body.size()));
        cJSON_AddItemToObject(line, "body", body);
        char* p = cJSON_PrintUnformatted(line);
        fprintf(m_log, "%s\n", p);
        // Flushed per request so that a reader of the file sees it while the device still runs.
        fflush(m_log);
        cJSON_free(p);
        cJSON_Delete(line);
    }
    std::lock_guard<std::mutex> g(m_mu);
    m_requests.push_back(std::move(rec));
    m_cv.notify_all();
}

void DevEmu::Dispatch(Link& link, const Packet& pkt) {
    // Logged before anything else, so requests that are dropped or left unanswered can still be
    // waited for.
    LogRequest(pkt);
    Handler h;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_dropOn >= 0 && pkt.msgId == m_dropOn) {
            // The queue is emptied as well; otherwise answers to earlier requests would still go
            // out before the link closes.
            link.m_out.clear();
            link.Close();
            return;
        }
        auto it = m_handlers.find(pkt.msgId);
        if (it != m_handlers.end()) h = it->second;
    }
    // Comes before the dropafter handling: a silenced request is neither answered nor does it
    // close its link.
    if (IsSilent(pkt.msgId)) return;
    bool dropAfter;
    {
        std::lock_guard<std::mutex> g(m_mu);
        dropAfter = m_dropAfter >= 0 && pkt.msgId == m_dropAfter;
    }
    if (h) {
        // Called without m_mu, since handlers use methods that lock it.
        h(*this, link, pkt);
        // Run closes a link only once its queue is empty, so the answer still reaches the peer.
        if (dropAfter) link.Close();
        return;
    }
    // A request without a handler: a device answers id + 1 with its Ret.
    cJSON* root = cJSON_Parse(pkt.Text().c_str());
    std::string name = ConfigNameOf(root);
    cJSON_Delete(root);
    // The answer of 1450 goes out as 1451, with Ret 100 unless one is scripted for the request's
    // id.
    link.SendJson(uint16_t(pkt.msgId + 1), pkt.seq, AnswerJson(name, RetFor(pkt.msgId, 100), link.Session()));
    if (dropAfter) link.Close();
}

void DevEmu::HandleReadable(Link& link) {
    char buf[65536];
    for (;;) {
        ssize_t n = recv(link.m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            if (link.m_resetOnRead) {
                // The bytes are thrown away unparsed, so such a request never shows in the log.
                link.m_in.clear();
                link.Reset();
                return;
            }
            link.m_in.append(buf, size_t(n));
            continue;
        }
        // Nothing more to read for now; poll reports the socket again when there is.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // The peer has closed or the connection failed. Whole packets that came in before that are
        // still dispatched below.
        link.Close();
        link.m_out.clear();
        break;
    }
    while (link.m_in.size() >= kHeadSize) {
        if (uint8_t(link.m_in[0]) != 0xFF) {  // not a packet: the device drops the link
            link.m_in.clear();
            link.m_out.clear();
            link.Close();
            return;
        }
        uint32_t bodyLen = Get32(link.m_in, 16);
        // Checked before waiting for the body, so an absurd length ends the link at once instead
        // of filling m_in.
        if (bodyLen > kMaxBody) {
            link.m_in.clear();
            link.m_out.clear();
            link.Close();
            return;
        }
        // An incomplete packet stays in m_in until more arrives. With a body length of 5 and 30
        // bytes held, 25 make a packet and 10 are left, fewer than the 20 of another head.
        if (link.m_in.size() < kHeadSize + bodyLen) break;
        Packet pkt;
        pkt.session = Get32(link.m_in, 4);
        pkt.seq = Get32(link.m_in, 8);
        pkt.channel = uint8_t(link.m_in[12]);
        pkt.endMark = uint8_t(link.m_in[13]);
        pkt.msgId = uint16_t(uint8_t(link.m_in[14]) | uint8_t(link.m_in[15]) << 8);
        pkt.body = link.m_in.substr(kHeadSize, bodyLen);
        pkt.link = link.m_id;
        link.m_in.erase(0, kHeadSize + bodyLen);
        Dispatch(link, pkt);
    }
}

void DevEmu::Run() {
    // One pass takes over scripted actions, runs the ticker, writes and closes, then polls and
    // reads. Answers queued while reading go out in the write step of the next pass.
    while (!m_stop) {
        // Scripted actions queued by other threads.
        std::vector<std::pair<uint16_t, std::string>> casts;
        bool dropAll, resetAll, stallAll;
        Ticker ticker;
        {
            std::lock_guard<std::mutex> g(m_mu);
            // Actions are taken under the lock and carried out after it. A link accepted later in
            // this pass is not touched by them.
            casts.swap(m_broadcasts);
            dropAll = m_dropAll;
            m_dropAll = false;
            resetAll = m_resetAll;
            m_resetAll = false;
            stallAll = m_stallAll;
            ticker = m_ticker;
        }
        for (auto& [id, l] : m_links) {
            l->m_moreWhenWritable = false;  // the ticker below says it again
            if (dropAll) {
                l->m_out.clear();
                l->Close();
            }
            if (resetAll) l->Reset();
            if (stallAll && !l->m_stalled) {
                // A stalled link is left out of the poll set below, so nothing is read from it.
                // Its own queue is still written, and a drop or reset still ends it.
                l->m_stalled = true;
                // A small window: the peer's sends soon find no room.
                int small = 4096;
                setsockopt(l->m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            }
            for (auto& [msgId, json] : casts)
                if (l->Session()) l->SendJson(msgId, 0, json);
        }
        if (stallAll) {
            std::lock_guard<std::mutex> g(m_mu);
            // Cleared only after the links are marked, unlike the two flags above, because
            // StallLinks waits for this.
            m_stallAll = false;
            m_cv.notify_all();
        }
        int waitMs = 1000;
        if (ticker) {
            // The ticker installed now (SetTicker may have replaced it since).
            std::lock_guard<std::recursive_mutex> call(m_tickerCallMu);
            ticker = TickerFn();
            // The ticker returns how many milliseconds it can wait. The result is kept within 0 to
            // 1000: 5000 gives 1000, 40 stays, -3 gives 0. It runs before the write step, so what
            // it queues leaves in this pass.
            if (ticker) waitMs = std::max(0, std::min(waitMs, ticker(*this)));
        }
        // Write what is queued; close links that asked for it.
        for (auto it = m_links.begin(); it != m_links.end();) {
            Link& l = *it->second;
            // Comes first because a reset abandons whatever is still queued.
            if (l.m_reset) {
                ResetFd(l.m_fd);
                it = m_links.erase(it);
                std::lock_guard<std::mutex> g(m_mu);
                m_linkCount = int(m_links.size());
                ++m_closedLinks;
                m_cv.notify_all();
                continue;
            }
            // Remembers that there was something to write; together with the test after the loop,
            // m_drained means that this pass emptied a queue that was not empty.
            l.m_drained = !l.m_out.empty();
            while (!l.m_out.empty()) {
                // May take only part of the data. MSG_NOSIGNAL turns a write to a closed peer into
                // an error instead of a SIGPIPE that would end the process.
                ssize_t n = send(l.m_fd, l.m_out.data(), l.m_out.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    l.m_out.erase(0, size_t(n));
                } else {
                    if (n < 0 && errno != EAGAIN && errno != EINTR) {
                        // On a real error the rest can never be sent. Emptying the queue lets the
                        // close below happen in this same pass.
                        l.m_out.clear();
                        l.Close();
                    }
                    break;
                }
            }
            l.m_drained = l.m_drained && l.m_out.empty();
            if (l.m_closeAfterWrite && l.m_out.empty()) {
                close(l.m_fd);
                it = m_links.erase(it);
                std::lock_guard<std::mutex> g(m_mu);
                m_linkCount = int(m_links.size());
                ++m_closedLinks;
                m_cv.notify_all();
            } else {
                ++it;
            }
        }

        std::vector<pollfd> fds;
        // The order matters: the wake pipe is 0, the listener 1 and the control listener, if there
        // is one, 2, and the code below uses these indexes. Links and control connections follow
        // from firstLink and firstControl.
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        if (m_controlFd >= 0) fds.push_back({m_controlFd, POLLIN, 0});
        size_t firstLink = fds.size();
        std::vector<Link*> polled;
        for (auto& [id, l] : m_links) {
            if (l->m_stalled) continue;
            // POLLOUT is asked for only when something waits to be sent; an idle socket is nearly
            // always writable and would make poll return at once each time.
            const bool wantOut = !l->m_out.empty() || (l->m_moreWhenWritable && !l->m_closeAfterWrite);
            fds.push_back({l->m_fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0});
            // Stalled links are skipped, so polled, not m_links, runs parallel to the entries from
            // firstLink on.
            polled.push_back(l.get());
        }
        size_t firstControl = fds.size();
        std::vector<int> controls;
        for (auto& [fd, in] : m_controlIn) {
            fds.push_back({fd, POLLIN, 0});
            controls.push_back(fd);
        }
        const int ready = poll(fds.data(), fds.size(), waitMs);
        if (ready < 0) continue;
        if (ready == 0 && waitMs > 0) {
            // A wait that ran out while a link whose queue had just been
            // written whole could take more: the peer was kept waiting.
            for (Link* l : polled) {
                pollfd out{l->m_fd, POLLOUT, 0};
                // Looks at the socket without waiting. The break below counts a wait once, however
                // many links had room.
                if (!l->m_drained || poll(&out, 1, 0) != 1) continue;
                m_idleWaitsWithRoom.fetch_add(1);
                break;
            }
        }
        if (fds[0].revents) {
            char tmp[64];
            // Reads the pipe empty, or poll would keep returning for bytes already acted on.
            while (read(m_wakePipe[0], tmp, sizeof tmp) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                int c = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0) break;
                bool resetNow = false, resetOnRead = false;
                {
                    std::lock_guard<std::mutex> g(m_mu);
                    if (m_resetNext > 0) {
                        // Each accepted connection uses up one: after "reset next 2 accept" the
                        // third is served normally.
                        --m_resetNext;
                        resetNow = m_resetWhen == ResetWhen::kAtAccept;
                        resetOnRead = !resetNow;
                    }
                }
                if (resetNow) {
                    // Such a connection never becomes a Link: it counts as accepted and reset, but
                    // not among the open or closed links.
                    ResetFd(c);
                    std::lock_guard<std::mutex> g(m_mu);
                    ++m_accepted;
                    m_cv.notify_all();
                    continue;
                }
                auto l = std::make_unique<Link>();
                l->m_resetOnRead = resetOnRead;
                // Links are known by a running number rather than by descriptor, which the system
                // hands out again after a close.
                l->m_id = m_nextLinkId++;
                l->m_fd = c;
                m_links[l->m_id] = std::move(l);
                std::lock_guard<std::mutex> g(m_mu);
                m_linkCount = int(m_links.size());
                ++m_accepted;
                m_cv.notify_all();
            }
        }
        if (m_controlFd >= 0 && (fds[2].revents & POLLIN)) {
            for (;;) {
                int c = accept4(m_controlFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0) break;
                m_controlIn[c] = "";
            }
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            // The pointers in polled are still valid: links are erased in the write step alone,
            // and HandleReadable merely marks them for closing.
            if (fds[firstLink + i].revents & (POLLIN | POLLHUP | POLLERR)) HandleReadable(*polled[i]);
        }
        for (size_t i = 0; i < controls.size(); ++i) {
            if (!(fds[firstControl + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int fd = controls[i];
            char buf[4096];
            // One read per pass is enough, as poll reports the descriptor again while data is
            // left.
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                close(fd);
                m_controlIn.erase(fd);
                continue;
            }
            std::string& in = m_controlIn[fd];
            in.append(buf, size_t(n));
            size_t nl;
            bool quit = false;
            // Handles each complete line and keeps the rest: "port\nlin" answers "port" and holds
            // "lin" until its end arrives.
            while ((nl = in.find('\n')) != std::string::npos) {
                std::string line = in.substr(0, nl);
                in.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line == "quit") {
                    quit = true;
                    // Lines sent after "quit" are thrown away with the connection.
                    break;
                }
                std::string answer = Control(line) + "\n";
                (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            if (quit) {
                close(fd);
                m_controlIn.erase(fd);
            }
        }
    }
}

// ---- control protocol ----

const char* DevEmu::ControlHelp() {
    return "devemu control commands (one per line; answers start with OK or ERR):\n"
           "  port                      the device port\n"
           "  ret <msgId> <ret>         answers of msgId carry Ret <ret>\n"
           "  ret <msgId> clear         back to the normal Ret\n"
           "  silence <msgId|all> on|off  read but never answer\n"
           "  keepalive on|off          answer keep-alives or not\n"
           "  drop                      close every open link now\n"
           "  dropon <msgId>|off        close the link that carries msgId\n"
           "  dropafter <msgId>|off     answer msgId, then close its link\n"
           "  reset                     reset (RST) every open link now\n"
           "  stall                     stop reading every open link\n"
           "  reset next <n> accept|read  reset the next n links at accept or after their first bytes\n"
           "  user <name> / password <text>\n"
           "  config set <name> <json>  store a configuration record\n"
           "  config get <name>         print a stored record\n"
           "  config del <name>\n"
           "  requests                  number of requests so far\n"
           "  clear                     forget the request log\n"
           "  links                     number of open links\n"
           "  quit                      close the control connection\n";
}

std::string DevEmu::Control(const std::string& line) {
    ControlExtension ext;
    {
        std::lock_guard<std::mutex> g(m_mu);
        ext = m_controlExt;
    }
    std::string extAnswer;
    // The extension sees each line first, so it can also take over a built-in command. It is
    // called without m_mu, as it may call back into the device.
    if (ext && ext(line, &extAnswer)) return extAnswer;
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    // The port really bound, which makes a device started with port 0 reachable.
    if (cmd == "port") return "OK " + std::to_string(m_port);
    if (cmd == "help") return std::string("OK\n") + ControlHelp();
    if (cmd == "ret") {
        int id;
        std::string v;
        if (!(in >> id >> v)) return "ERR usage: ret <msgId> <ret>|clear";
        if (v == "clear")
            ClearRet(id);
        else
            SetRet(id, atoi(v.c_str()));
        return "OK";
    }
    if (cmd == "silence") {
        std::string id, v;
        if (!(in >> id >> v) || (v != "on" && v != "off")) return "ERR usage: silence <msgId|all> on|off";
        SetSilent(id == "all" ? -1 : atoi(id.c_str()), v == "on");
        return "OK";
    }
    if (cmd == "keepalive") {
        std::string v;
        in >> v;
        if (v != "on" && v != "off") return "ERR usage: keepalive on|off";
        SetKeepAliveAnswer(v == "on");
        return "OK";
    }
    if (cmd == "drop") {
        DropLinks();
        return "OK";
    }
    if (cmd == "reset") {
        std::string sub, when;
        int n = 0;
        in >> sub;
        if (sub.empty()) {
            ResetLinks();
            return "OK";
        }
        // A count of 0 is accepted and cancels resets still outstanding.
        if (sub != "next" || !(in >> n >> when) || n < 0 || (when != "accept" && when != "read"))
            return "ERR usage: reset | reset next <n> accept|read";
        ResetNextLinks(n, when == "accept" ? ResetWhen::kAtAccept : ResetWhen::kAfterFirstBytes);
        return "OK";
    }
    if (cmd == "stall") {
        StallLinks();
        return "OK";
    }
    if (cmd == "dropon") {
        std::string v;
        in >> v;
        SetDropOn(v == "off" ? -1 : atoi(v.c_str()));
        return "OK";
    }
    if (cmd == "dropafter") {
        std::string v;
        in >> v;
        if (v.empty()) return "ERR usage: dropafter <msgId>|off";
        SetDropAfter(v == "off" ? -1 : atoi(v.c_str()));
        return "OK";
    }
    if (cmd == "user" || cmd == "password") {
        std::string v;
        // Takes the rest of the line after leading blanks, so names and passwords may contain
        // spaces. With nothing there the value is empty.
        std::getline(in >> std::ws, v);
        if (cmd == "user")
            SetUser(v);
        else
            SetPassword(v);
        return "OK";
    }
    if (cmd == "config") {
        std::string sub, name;
        in >> sub >> name;
        if (name.empty()) return "ERR usage: config set|get|del <name> [json]";
        if (sub == "set") {
            std::string json;
            std::getline(in >> std::ws, json);
            // Parsed only to reject bad input; the record keeps the text as typed. A missing value
            // is an empty text and also ends in "ERR not JSON".
            cJSON* v = cJSON_Parse(json.c_str());
            if (!v) return "ERR not JSON";
            cJSON_Delete(v);
            SetConfig(name, json);
            return "OK";
        }
        if (sub == "get") {
            std::string json;
            if (!GetConfig(name, &json)) return "ERR no such record";
            return "OK " + json;
        }
        if (sub == "del") {
            EraseConfig(name);
            return "OK";
        }
        return "ERR usage: config set|get|del <name> [json]";
    }
    if (cmd == "requests") {
        std::lock_guard<std::mutex> g(m_mu);
        return "OK " + std::to_string(m_requests.size());
    }
    if (cmd == "clear") {
        ClearRequests();
        return "OK";
    }
    if (cmd == "links") {
        std::lock_guard<std::mutex> g(m_mu);
        return "OK " + std::to_string(m_linkCount);
    }
    return "ERR unknown command (try help)";
}

}  // namespace devemu
