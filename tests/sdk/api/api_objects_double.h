// A recording double of the function API's object creators: every object it
// makes is a recording message object, and one ordered list keeps what
// happened to them (creations with their arguments, owners set, integer
// attributes set), with the objects named by kind ("dec", "draw", "player",
// ...) so tests can compare whole sequences.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api_sdk_fixture.h"
#include "sdk/api/ApiObjects.h"
#include "support/Recorder.h"

namespace api_test {

class CObjectsDouble;

// An object the double made: records its messages (also as requests with
// their payload texts), owner changes, attributes and the value its destroy
// hook got.
class CMadeObject : public support::CRecorder {
public:
    CMadeObject(CObjectsDouble& owner, int hUser = 0) : support::CRecorder(hUser), m_owner(owner) {}
    int OnMsg(XMSG* m) override {
        {
            std::lock_guard<std::mutex> g(m_reqMu);
            m_requests.push_back(Describe(m));
        }
        return support::CRecorder::OnMsg(m);
    }
    std::vector<SRequest> Requests() {
        std::lock_guard<std::mutex> g(m_reqMu);
        return m_requests;
    }
    int SetIntAttr(int nKey, int nValue) override;
    int SetUser(int hUser) override;
    void OnDestory(int64_t nParam) override;

private:
    CObjectsDouble& m_owner;
    std::mutex m_reqMu;
    std::vector<SRequest> m_requests;
};

class CObjectsDouble : public IApiObjects {
public:
    int CreateDecoder(int mode) override { return Make("dec", "decoder " + std::to_string(mode)); }
    int CreateDraw(IVideoView* view) override {
        return Make("draw", std::string("draw ") + (view ? "view" : "null"));
    }
    int CreateRealPlayer(int channel, int streamType, int hWnd, int hDevice, int hDecoder,
                         int hDraw) override {
        return MakePlayer("real ch" + std::to_string(channel) + " st" + std::to_string(streamType) + " " +
                          Args({hWnd, hDevice, hDecoder, hDraw}));
    }
    int CreateNetFilePlayer(int hWnd, int hDevice, int hDecoder, int hDraw,
                            const D264_AVI_FILE_DATA* file) override {
        record.assign(reinterpret_cast<const char*>(file), sizeof(*file));
        return MakePlayer("netfile " + Args({hWnd, hDevice, hDecoder, hDraw}));
    }
    int CreateNetFilePlayerByTime(int hWnd, int hDevice, int hDecoder, int hDraw,
                                  const D264_AVI_FINDINFO* find) override {
        record.assign(reinterpret_cast<const char*>(find), sizeof(*find));
        return MakePlayer("nettime " + Args({hWnd, hDevice, hDecoder, hDraw}));
    }
    int CreateCloudMediaFile(int hUser, const char* serial, int mediaType, time_t begin,
                             time_t end) override {
        return Make("src", "cloudfile " + Args({hUser}) + " " + (serial ? serial : "(null)") + " type" +
                               std::to_string(mediaType) + " " + std::to_string(begin) + "-" +
                               std::to_string(end));
    }
    int CreateCloudDateFilePlayer(int hWnd, int hCloudFile, int hDecoder, int hDraw) override {
        return MakePlayer("clouddate " + Args({hWnd, hCloudFile, hDecoder, hDraw}));
    }
    int CreateRtspClient(int hUser, const char* url) override {
        return Make("src", "rtsp " + Args({hUser}) + " " + (url ? url : "(null)"));
    }
    int CreateLocalFilePlayer(int hWnd, int hSource, int hDecoder, int hDraw) override {
        return MakePlayer("local " + Args({hWnd, hSource, hDecoder, hDraw}));
    }
    int CreateTalkPlayer(int hWnd, int hDevice, int hDecoder) override {
        return MakePlayer("talk " + Args({hWnd, hDevice, hDecoder}));
    }
    int CreateCssClient() override { return Make("css", "css"); }
    int PushClient() override {
        if (!push) push = Object(Make("push", "push"));
        return push->GetHandle();
    }
    int IsDevLinked(const char* serial) override {
        std::lock_guard<std::mutex> g(mu);
        return linked.count(serial) ? 1 : 0;
    }
    int CloudDirectory() override {
        if (!directory) directory = Object(Make("dir", "directory"));
        return directory->GetHandle();
    }
    void DestroyCloudDirectory() override { Event("directory destroyed"); }

    // Names a handle the test made (a source of its own, the caller's UI handle, a device).
    void Name(int handle, const std::string& name) {
        std::lock_guard<std::mutex> g(mu);
        names[handle] = name;
    }
    std::string NameOf(int handle) {
        std::lock_guard<std::mutex> g(mu);
        auto it = names.find(handle);
        return it == names.end() ? std::to_string(handle) : it->second;
    }
    void Event(const std::string& e) {
        std::lock_guard<std::mutex> g(mu);
        events.push_back(e);
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(mu);
        return events;
    }
    // The object made under |name| (the last one of that name).
    CMadeObject* Object(int handle) {
        std::lock_guard<std::mutex> g(mu);
        auto it = made.find(handle);
        return it == made.end() ? nullptr : it->second;
    }
    CMadeObject* Named(const std::string& name) {
        std::lock_guard<std::mutex> g(mu);
        for (auto& [h, n] : names)
            if (n == name && made.count(h)) return made[h];
        return nullptr;
    }
    // The objects made under |name|, in the order they were made.
    std::vector<CMadeObject*> AllNamed(const std::string& name) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<CMadeObject*> out;
        for (auto& [o, n] : order)
            if (n == name) out.push_back(o);
        return out;
    }
    void Reset() {
        std::lock_guard<std::mutex> g(mu);
        events.clear();
        names.clear();
        made.clear();
        order.clear();
        record.clear();
    }
    // Back to the state of a new double, for the next test of the process
    // (the objects made so far stay alive for whoever still holds them).
    void ResetAll() {
        Reset();
        std::lock_guard<std::mutex> g(mu);
        makePlayers = true;
        playerHook = nullptr;
        linked.clear();
        push = nullptr;
        directory = nullptr;
    }

    std::atomic<bool> makePlayers{true};  // false: the player kinds are not built
    std::function<void(CMadeObject*, XMSG*)> playerHook;
    std::string record;  // the last record a file player got
    std::map<std::string, int> linked;
    CMadeObject* push = nullptr;
    CMadeObject* directory = nullptr;

private:
    std::string Args(std::initializer_list<int> handles) {
        std::string s;
        for (int h : handles) s += (s.empty() ? "" : " ") + NameOf(h);
        return s;
    }
    int Make(const std::string& name, const std::string& event) {
        auto* o = new CMadeObject(*this);
        std::lock_guard<std::mutex> g(mu);
        names[o->GetHandle()] = name;
        made[o->GetHandle()] = o;
        order.emplace_back(o, name);
        events.push_back(event);
        return o->GetHandle();
    }
    int MakePlayer(const std::string& event) {
        if (!makePlayers) {
            Event("no " + event);
            return 0;
        }
        const int h = Make("player", event);
        if (playerHook) {
            CMadeObject* o = Object(h);
            o->m_hook = [this, o](XMSG* m) { playerHook(o, m); };
        }
        return h;
    }

    std::mutex mu;
    std::vector<std::string> events;
    std::map<int, std::string> names;
    std::map<int, CMadeObject*> made;
    std::vector<std::pair<CMadeObject*, std::string>> order;
};

inline int CMadeObject::SetIntAttr(int nKey, int nValue) {
    m_owner.Event("attr " + m_owner.NameOf(GetHandle()) + " " + std::to_string(nKey) + "=" +
                  m_owner.NameOf(nValue));
    return support::CRecorder::SetIntAttr(nKey, nValue);
}

inline int CMadeObject::SetUser(int hUser) {
    m_owner.Event("user " + m_owner.NameOf(GetHandle()) + "->" + m_owner.NameOf(hUser));
    return support::CRecorder::SetUser(hUser);
}

inline void CMadeObject::OnDestory(int64_t nParam) {
    m_owner.Event("destroyed " + m_owner.NameOf(GetHandle()) + " " + std::to_string(nParam));
    support::CRecorder::OnDestory(nParam);
}

}  // namespace api_test
