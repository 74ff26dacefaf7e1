// Helpers of the device layer's tests: a recording result sink, a recording
// log client, temporary folders, a clock-speed scope and recording doubles of
// the services the higher layers install.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "sdk/runtime/XSettings.h"

namespace dev_test {

inline void StartRuntime() {
    InitXBase(5);
}

// Points the LAN search of registries made from now on at loopback ports of
// their own, so no test datagram leaves the machine. Set once per process and
// kept: the registries' background searches run on detached threads that read
// these settings at any time.
inline void KeepLanSearchOnLoopback() {
    static std::once_flag once;
    std::call_once(once, [] {
        DeploySettings().lanSearchBroadcastAddr = "127.0.0.1";
        DeploySettings().lanSearchPort = 0;
        DeploySettings().lanSearchLocalPort = 0;
    });
}

// A device record with the login name "admin" and port 34567.
inline SDBDeviceInfo Dev(const char* mac, const char* name = "", const char* psw = "", const char* ip = "") {
    SDBDeviceInfo d{};
    snprintf(d.Devmac, sizeof(d.Devmac), "%s", mac);
    snprintf(d.Devname, sizeof(d.Devname), "%s", name);
    snprintf(d.devIP, sizeof(d.devIP), "%s", ip);
    snprintf(d.loginName, sizeof(d.loginName), "admin");
    snprintf(d.loginPsw, sizeof(d.loginPsw), "%s", psw);
    d.nPort = 34567;
    return d;
}

// What a screen received.
struct SResult {
    int hWnd = 0;
    int sender = 0;
    int id = 0;
    int param1 = 0;
    int param2 = 0;
    int param3 = 0;
    int seq = 0;
    std::string str;
    std::string data;  // bytes of an XData payload
    bool pDataIsPayload = false;
};

// Installs itself as the result sink for its lifetime and records everything.
class ResultSink {
public:
    ResultSink() {
        SetPostMsgToWndSink([this](int hWnd, XMSG* msg) {
            SResult r;
            r.hWnd = hWnd;
            r.sender = msg->sender;
            r.id = msg->id;
            r.param1 = msg->param1;
            r.param2 = msg->param2;
            r.param3 = msg->param3;
            r.seq = msg->seq;
            r.str = msg->szStr;
            if (XData* d = dynamic_cast<XData*>(msg->pObject)) {
                r.data.assign(d->m_pBuf, d->m_nLen);
                r.pDataIsPayload = msg->pData == d->m_pBuf;
            }
            msg->Release();
            std::lock_guard<std::mutex> g(m_mu);
            m_results.push_back(r);
            m_cv.notify_all();
            return 0;
        });
    }
    ~ResultSink() { SetPostMsgToWndSink(nullptr); }

    std::vector<SResult> All() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_results;
    }
    // Waits (real time) for a result with this id and seq; false on time-out.
    bool Wait(int id, int seq, SResult* out = nullptr, int ms = 15000) {
        std::unique_lock<std::mutex> lk(m_mu);
        bool ok = m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            for (auto& r : m_results)
                if (r.id == id && r.seq == seq) return true;
            return false;
        });
        if (ok && out) {
            for (auto& r : m_results)
                if (r.id == id && r.seq == seq) *out = r;
        }
        return ok;
    }
    int Count(int id) {
        std::lock_guard<std::mutex> g(m_mu);
        int n = 0;
        for (auto& r : m_results) n += r.id == id;
        return n;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<SResult> m_results;
};

// A log client that records every line. The recording object is a message
// object of its own, destroyed through the handle table with this holder.
class LogRecorder {
public:
    LogRecorder() : m_obj(new CLogObj) { SetLogClientHandle(m_obj->GetHandle()); }
    ~LogRecorder() {
        if (GetLogClientHandle() == m_obj->GetHandle()) SetLogClientHandle(0);
        DestroyObj(m_obj->GetHandle());
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(m_obj->mu);
        return m_obj->lines;
    }
    bool Has(const std::string& part) {
        for (auto& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    bool WaitFor(const std::string& part, int ms = 15000) {
        std::unique_lock<std::mutex> lk(m_obj->mu);
        return m_obj->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            for (auto& l : m_obj->lines)
                if (l.find(part) != std::string::npos) return true;
            return false;
        });
    }
    // Every line logged before this call has arrived when it returns.
    bool Sync() {
        static std::atomic<int> n{0};
        const std::string marker = "log-sync-marker-" + std::to_string(++n);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "%s\n", marker.c_str());
        return WaitFor(marker);
    }
    // Lines that contain |secret| anywhere, among all logged so far.
    std::vector<std::string> Leaks(const std::string& secret) {
        Sync();
        std::vector<std::string> out;
        for (auto& l : Lines())
            if (l.find(secret) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    class CLogObj : public CMSGObject {
    public:
        CLogObj() : CMSGObject(nullptr, 0, 0) {}
        int OnMsg(XMSG* msg) override {
            if (msg->id == XLOG_MSG_LINE) {
                std::lock_guard<std::mutex> g(mu);
                lines.emplace_back(msg->szStr);
                cv.notify_all();
            }
            return 0;
        }
        std::mutex mu;
        std::condition_variable cv;
        std::vector<std::string> lines;
    };
    CLogObj* m_obj;
};

// Creates a fresh folder under /tmp and removes it with its content.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/brindle-dev-XXXXXX";
        char* p = mkdtemp(tmpl);
        m_path = p ? p : "/tmp";
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + m_path + "'";
        (void)!system(cmd.c_str());
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

inline int FileMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Runs the SDK clock faster for its lifetime.
class ClockSpeed {
public:
    explicit ClockSpeed(double factor) { XClock::SetSpeed(factor); }
    ~ClockSpeed() { XClock::SetSpeed(1.0); }
};

// Waits (real time) until pred() holds.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A message object that does nothing; stands for objects of higher layers.
class CNullObj : public CMSGObject {
public:
    CNullObj() : CMSGObject(nullptr, 0, 0) {}
    int OnMsg(XMSG* msg) override {
        std::lock_guard<std::mutex> g(m_mu);
        m_ids.push_back(msg->id);
        m_params.push_back(msg->param1);
        return 0;
    }
    std::vector<int> Ids() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_ids;
    }
    std::vector<int> Params() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_params;
    }

private:
    std::mutex m_mu;
    std::vector<int> m_ids;
    std::vector<int> m_params;
};

// The calls a double received, as texts.
class CallLog {
public:
    void Record(const std::string& s) {
        std::lock_guard<std::mutex> g(mu);
        calls.push_back(s);
    }
    // Calls that begin with |prefix|.
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> g(mu);
        int n = 0;
        for (auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(mu);
        return calls;
    }

protected:
    std::mutex mu;
    std::vector<std::string> calls;
};

// Recording doubles of the higher layers' services.
class FakeAccount : public IDevAccountServices, public CallLog {
public:
    int CreateServer(const char* serverList, int port) override {
        Record("CreateServer " + std::string(serverList ? serverList : "") + ":" + std::to_string(port));
        auto* obj = new CNullObj();
        return obj->GetHandle();
    }
    void QueryHlsUrl(const char* serial, int a, int b) override {
        Record("QueryHlsUrl " + std::string(serial) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void RemoveAuthCode(const char* id) override { Record("RemoveAuthCode " + std::string(id)); }
    void ClearAuthCodes() override { Record("ClearAuthCodes"); }
    void RemoveAuthClientValues(const char* id) override {
        Record("RemoveAuthClientValues " + std::string(id));
    }
    void SetClientMessagePath(int, const char* folder) override {
        Record("SetClientMessagePath " + std::string(folder));
    }
    void RequestClientMessages() override { Record("RequestClientMessages"); }
    int StartTestAppUpdate(XMSG* msg) override {
        Record("StartTestAppUpdate " + std::to_string(msg->seq) + " " + std::to_string(msg->target));
        return 0;
    }
};

class FakeCloud : public IDevCloudServices, public CallLog {
public:
    int CreateUpgradeObj(const char* folder) override {
        Record("CreateUpgradeObj " + std::string(folder));
        upgrade = new CNullObj();
        return upgrade->GetHandle();
    }
    int QueryStatus(const char* ids, int hAnswer, int hReceiver, int a, int b) override {
        Record("QueryStatus " + std::string(ids) + " " + std::to_string(a) + " " + std::to_string(b));
        lastAnswer = hAnswer;
        lastReceiver = hReceiver;
        return 0;
    }
    void PrintStatus(const char* id) override { Record("PrintStatus " + std::string(id)); }
    void ClearAllStatus() override { Record("ClearAllStatus"); }
    void QueryDevServerIPsAsync(const char* domain, const char* serials, const char* host, int port,
                                const char*, int timeoutMs) override {
        Record("QueryDevServerIPsAsync " + std::string(domain) + " " + serials + " " + host + " " +
               std::to_string(port) + " " + std::to_string(timeoutMs));
    }

    CNullObj* upgrade = nullptr;  // read after a barrier
    std::atomic<int> lastAnswer{0};
    std::atomic<int> lastReceiver{0};
};

class FakeMedia : public IDevMediaServices {
public:
    void ReleaseDecDriver() override { ++released; }
    std::atomic<int> released{0};
};

}  // namespace dev_test
