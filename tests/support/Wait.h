// Waiting in tests: on the event, with a generous bound that only matters
// when the code under test is wrong.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace support {

// Notified by the kit's recorders whenever something happened. Waits check
// their condition at every notification and, for conditions that nothing
// notifies (a value freed on a worker, a file written by a peer process),
// every 2 ms.
class Signal {
public:
    static Signal& Get() {
        static Signal* s = new Signal;  // outlives every SDK thread at exit
        return *s;
    }
    void Notify() {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_nEvents;
        m_cond.notify_all();
    }
    // The predicate runs without the signal's lock, so it may take any lock
    // of the code under test.
    bool WaitUntil(const std::function<bool()>& pred, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                seen = m_nEvents;
            }
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return pred();
            std::unique_lock<std::mutex> lk(m_mutex);
            const auto until =
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
            m_cond.wait_until(lk, until, [&] { return m_nEvents != seen; });
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    uint64_t m_nEvents = 0;
};

// Waits (real time, at most |ms|) until pred() holds; the final answer of pred().
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 15000) {
    return Signal::Get().WaitUntil(pred, ms);
}

}  // namespace support
