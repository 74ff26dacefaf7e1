// A bit-rate meter: bytes per second over a window of 1 to 10 seconds.
#pragma once

#include <cstdint>

// Bytes per second over a window of 1 to 10 seconds, in samples of 100 ms.
class CBitStatistics {
public:
    explicit CBitStatistics(int nWindowSec = 1);
    CBitStatistics(const CBitStatistics&) = delete;
    CBitStatistics& operator=(const CBitStatistics&) = delete;
    virtual ~CBitStatistics();

    int Init(int nWindowSec);
    int AddBytes(uint64_t n);
    uint64_t GetBytesPerSecond();

    int GetWindow() const { return m_nWindow; }

    static constexpr int kSamples = 50;

private:
    int m_nWindow = 1;
    uint64_t* m_pBytes;
    uint64_t* m_pTimes;
    int m_nPos = 0;
    uint64_t m_nLastSample = 0;
    uint64_t m_nCurBytes = 0;
};
