// CMyCloudMediaFile: the media source of cloud playback by day.
//
// It reads the day's recordings through a CCSSDateFile (the device, channel
// and day of the cloud directory's last one-day query) and posts the raw
// bytes, unchanged, to its user, the decoder, as 4009 messages of fresh
// 500,000-byte buffers whose ownership passes with the message. It speaks the
// media-source protocol (XMediaSource.h) with its player and decoder, and
// knows both only by handle:
//
//   4017 open (answer p1 0, p2 begin time, the description text; or -99997)
//   4018 close (answer p1 0)         4024 close (no answer)
//   4020 from the decoder: p1 1 "low" lets the next chunk go
//   4050 seek to a time of day, 4054 seek to a time value: answer 4051
//   5522 stream kind: answered to the screen (reply target)
//   4047, 4048, 5510: not supported (-99994)
//
// A 20 ms timer reads up to 9 chunks a tick; after a seek up to 8 chunks go
// out at once, then one chunk per "low" answer, the question repeated at
// least 201 ms apart. The end of the day's files sends 4019 to the decoder.
//
// It runs on the blocking-request pool: its reads sign and fetch lists and
// files from the cloud (seconds each when a server is slow). Closing and
// seeking never wait for a running download.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "sdk/cloud/CSSDateFile.h"
#include "sdk/runtime/CMSGObject.h"

class CMyCloudMediaFile : public CMSGObject {
public:
    // |serial| and |unused| are not read: the directory's last query names
    // the device.
    CMyCloudMediaFile(int hDecoder, const char* serial, int kind, time_t beginTime, int unused);
    ~CMyCloudMediaFile() override;

    int OnMsg(XMSG* pMsg) override;
    // 0, or -99997 when the day file cannot be opened.
    virtual int Open();
    virtual void Close();

    static constexpr int kChunkBytes = 500000;
    static constexpr int kTickMs = 20;
    static constexpr int kRoundsPerTick = 9;
    static constexpr int kChunksAfterSeek = 8;
    static constexpr int kQuestionMs = 201;
    enum { EMSG_READ_TICK = 2 };

private:
    void OnTick();
    void ReadData();
    int SeekTo(int secondsOfDay);
    // A new answer {sender, id, p1, p2, text} into the queue of |hTo|.
    void Answer(int hTo, int id, int p1, int p2 = 0, const char* text = "", int sender = -1);

    std::unique_ptr<CCSSDateFile> m_dayFile;
    CAutoRelease<XData> m_pending;
    time_t m_beginTime;
    int m_timer = 0;
    int m_reading = 0;
    uint64_t m_lastQuestion = 0;  // SDK clock, ms
    int m_end = 0;
    int m_chunks = 0;
};
