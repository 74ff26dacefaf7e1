// A main queue for tests: installed as the SDK's main-queue hook for its
// lifetime; the test thread drains it and so plays the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "sdk/runtime/XMainQueue.h"
#include "support/Wait.h"

namespace support {

class MainQueue {
public:
    MainQueue() {
        SetMainQueueHook([this](MainQueueJob job) {
            {
                std::lock_guard<std::mutex> g(m_mu);
                m_jobs.push_back(std::move(job));
            }
            m_cv.notify_all();
            Signal::Get().Notify();
        });
    }
    ~MainQueue() {
        SetMainQueueHook(nullptr);
        std::lock_guard<std::mutex> g(m_mu);
        m_jobs.clear();
    }
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Runs every job queued so far (and those they queue), one at a time, in
    // order, on the calling thread. Returns how many ran.
    int Drain() {
        int n = 0;
        for (;;) {
            MainQueueJob job;
            {
                std::lock_guard<std::mutex> g(m_mu);
                if (m_jobs.empty()) return n;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
            ++n;
        }
    }
    // Drains as jobs come until pred() holds or |ms| real milliseconds pass.
    bool DrainUntil(const std::function<bool()>& pred, int ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Drain();
            if (pred()) return true;
            std::unique_lock<std::mutex> lk(m_mu);
            if (!m_cv.wait_until(
                    lk, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)),
                    [&] { return !m_jobs.empty(); }) &&
                std::chrono::steady_clock::now() >= deadline) {
                lk.unlock();
                Drain();
                return pred();
            }
        }
    }
    size_t Pending() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_jobs.size();
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::deque<MainQueueJob> m_jobs;
};

}  // namespace support
