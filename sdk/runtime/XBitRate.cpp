/*
 * Gathers byte counts into a ring of samples and turns the samples inside the window into a rate.
 * AddBytes closes a sample on the first call at least 100 ms after the previous close, and
 * GetBytesPerSecond leaves out bytes whose sample is still open.
 */
#include "sdk/runtime/XBitRate.h"

#include <cstring>

#include "sdk/runtime/XClock.h"

CBitStatistics::CBitStatistics(int nWindowSec)
    : m_pBytes(new uint64_t[kSamples]), m_pTimes(new uint64_t[kSamples]) {
    Init(nWindowSec);
}

CBitStatistics::~CBitStatistics() {
    delete[] m_pBytes;
    delete[] m_pTimes;
}

int CBitStatistics::Init(int nWindowSec) {
    // Clamps the window: 0 gives 1 second, 30 gives 10.
    m_nWindow = nWindowSec > 10 ? 10 : (nWindowSec <= 0 ? 1 : nWindowSec);
    memset(m_pBytes, 0, sizeof(uint64_t) * kSamples);
    memset(m_pTimes, 0, sizeof(uint64_t) * kSamples);
    m_nPos = 0;
    m_nCurBytes = 0;
    m_nLastSample = XClock::NowMs();
    return 1;
}

int CBitStatistics::AddBytes(uint64_t n) {
    // The bytes of the call that closes a sample belong to that sample.
    m_nCurBytes += n;
    uint64_t now = XClock::NowMs();
    uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(m_nLastSample);
    if (elapsed >= 100) {
        m_pBytes[m_nPos] = m_nCurBytes;
        m_pTimes[m_nPos] = now;
        m_nPos = (m_nPos + 1) % kSamples;
        m_nLastSample = now;
        m_nCurBytes = 0;
    }
    return 1;
}

uint64_t CBitStatistics::GetBytesPerSecond() {
    uint64_t now = XClock::NowMs();
    uint64_t window = static_cast<uint64_t>(m_nWindow) * 1000;
    uint64_t from = now > window ? now - window : 0;
    uint64_t sum = 0, oldest = now;
    for (int i = 0; i < kSamples; ++i) {
        // A zero time marks an unfilled slot; the SDK clock starts at 1,000,000, so no real sample
        // has it.
        if (m_pTimes[i] == 0 || m_pTimes[i] < from) continue;
        sum += m_pBytes[i];
        if (m_pTimes[i] < oldest) oldest = m_pTimes[i];
    }
    // With no usable sample the span would be zero, and so the divisor below.
    if (oldest >= now) return 0;
    return sum * 1000 / (now - oldest);
}
