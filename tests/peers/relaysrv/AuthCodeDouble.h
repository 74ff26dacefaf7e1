// A double for the account services' auth-code source of the relay link
// (INetAuthCodeSource): a table of codes by device UUID that records every
// question. Install it with SetNetAuthCodeSource; uninstall (null) before it
// goes away.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/net/NetRelay.h"

namespace relaysrv {

class AuthCodeDouble : public INetAuthCodeSource {
public:
    void Set(const std::string& uuid, const std::string& code) {
        std::lock_guard<std::mutex> g(m_mu);
        m_codes[uuid] = code;
    }
    void Remove(const std::string& uuid) {
        std::lock_guard<std::mutex> g(m_mu);
        m_codes.erase(uuid);
    }
    bool GetDevAuthCode(const char* uuid, int serverType, std::string* code) override {
        std::lock_guard<std::mutex> g(m_mu);
        m_asked.emplace_back(uuid ? uuid : "", serverType);
        auto it = m_codes.find(uuid ? uuid : "");
        if (it == m_codes.end()) return false;
        *code = it->second;
        return true;
    }
    // (uuid, server type) of every question, in order.
    std::vector<std::pair<std::string, int>> Asked() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_asked;
    }

private:
    std::mutex m_mu;
    std::map<std::string, std::string> m_codes;
    std::vector<std::pair<std::string, int>> m_asked;
};

}  // namespace relaysrv
