// Record files: the writers that turn media frames into files.
//
// CreateMediaFile picks a writer for a path; the caller opens it, hands it
// frames (WriteFrame) or blocks of the device stream (Write), closes it and
// deletes it. CMediaFile stores the device stream as received (no header,
// index or trailer), CMediaAVIFile is the same but ignores frames, and
// CMediaMp4File writes an MP4 file with one H.264 track (time scale 90000)
// and one AAC track (Mp4Mux.h, AacEnc.h).
//
// A writer belongs to the object that made it and is used from one thread
// at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sdk/media/FrameInfo.h"
#include "sdk/media/H264Order.h"
#include "sdk/media/Mp4Mux.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

class CAudioDec;
class XStreamParser;
struct SFaacEnc;

// CMediaFile::GetFileType.
enum { MEDIA_FILE_RAW = 0, MEDIA_FILE_AVI = 1, MEDIA_FILE_MP4 = 2 };

class CMediaFile {
public:
    explicit CMediaFile(const char* szPath);
    CMediaFile(const CMediaFile&) = delete;
    CMediaFile& operator=(const CMediaFile&) = delete;
    // Closes the stream when open.
    virtual ~CMediaFile();

    // Replaces the path, then Open.
    virtual int SetFileName(const char* szPath);
    // Creates or truncates the file ("wb+"): 0, or EE_CREATE_FILE.
    virtual int Open();
    // 0 (also when nothing was open), or EE_WRITE_FILE when what was
    // buffered could not be written; the byte count goes to 0.
    virtual int Close();
    // 0 when exactly |nLen| bytes were written (0 for a length of 0), else
    // EE_WRITE_FILE (closed, no data, a short write; what was written stays counted).
    virtual int Write(const void* pData, int nLen);
    // Write of the whole frame, header included.
    virtual int WriteFrame(FRAME_INFO* pFrame);
    virtual int GetFileType();
    virtual const char* GetFileName();
    // Bytes written since the last Open.
    virtual int64_t GetFileSize();

protected:
    SZString m_strPath;
    FILE* m_pFile = nullptr;
    int64_t m_nWritten = 0;
};

class CMediaAVIFile : public CMediaFile {
public:
    explicit CMediaAVIFile(const char* szPath) : CMediaFile(szPath) {}
    // Frames are not stored: 0.
    int WriteFrame(FRAME_INFO* pFrame) override;
    int GetFileType() override;
};

class CMediaMp4File : public CMediaFile {
public:
    explicit CMediaMp4File(const char* szPath);
    ~CMediaMp4File() override;

    // Creates the MP4 file: 0, or -1.
    int Open() override;
    // Writes the last complete frame of the stream given to Write and the
    // sound the encoder still holds, closes the file and the audio path: 0,
    // or EE_WRITE_FILE when a write of the file failed (the file is then
    // removed: it is no whole recording).
    int Close() override;
    // A block of the device stream: every frame completed goes to WriteFrame.
    // Returns the I-frame time; EE_WRITE_FILE when closed or once a write of
    // the file has failed.
    int Write(const void* pData, int nLen) override;
    // -2 closed; EE_WRITE_FILE once a write of the file has failed; -1 no
    // frame, no payload or a payload above 2,000,000 bytes; 0 for a refused
    // I-frame and for dropped sound; else the local time (seconds since the
    // epoch) of the last accepted I-frame. Video frames with presentation and
    // decoding times keep them (B-frames stay in the order they are shown);
    // others follow each other at the frame rate, and where their H.264
    // order counts say that pictures are shown in another order than they
    // are decoded in (B-frames in the device's stream), each sample's
    // composition offset puts it in its place: such pictures are held until
    // their place is known (kOrderWindow pictures, or the next IDR picture).
    int WriteFrame(FRAME_INFO* pFrame) override;
    // 0, or EE_WRITE_FILE once a write of the file has failed.
    int GetError() const { return m_nError; }
    int GetFileType() override;

    static constexpr uint64_t kMaxPayload = 2000000;
    static constexpr uint32_t kTimeScale = 90000;
    // Pictures held for their display order: a picture is shown before one
    // decoded at most this many pictures earlier (the decoder's own limit).
    static constexpr size_t kOrderWindow = 16;

private:
    int WriteVideo(FRAME_INFO* f);
    int WriteAudio(FRAME_INFO* f);
    // One video sample of the frame's NAL units from |pData|: every unit
    // but access-unit delimiters and the track's own parameter sets, each
    // with a 4-byte length; sync when it holds an IDR slice. False when no
    // unit is left or the write failed.
    bool WriteNalUnits(const FRAME_INFO* f);
    // Writes the video sample that waits for the next one's decoding time
    // (FRAME_NO_TIME: none known, -1: the end); true when none waited or it
    // was written.
    bool WritePendingVideo(int64_t nNextDtsUs);
    // The untimed sample just made (m_work, |nLen| bytes): held for its
    // display order, or made the pending sample. False when a write failed.
    bool PlaceUntimed(const FRAME_INFO* f, uint32_t nLen, bool bSync);
    // Writes the oldest held picture with its composition offset.
    bool ReleaseHeld();
    // Writes every held picture (the order counts start over or end).
    bool ReleaseAllHeld();
    // Makes |bytes| the pending sample, shown |nOffset| after its decoding.
    bool SetPending(const uint8_t* p, uint32_t n, bool bSync, int64_t nDtsUs, int64_t nPtsUs,
                    uint64_t nOffset);
    // MP4WriteSample that notes a failed write of the file.
    bool WriteSample(MP4TrackId nTrack, const uint8_t* p, uint32_t n, uint64_t nDuration, uint64_t nOffset,
                     bool bSync);
    // Writes |nFirst| bytes of m_aac (when positive) and every encoded
    // frame that is ready.
    void WriteEncoded(int nFirst);
    // The end of the sound: the part-filled block and what the encoder holds.
    void DrainEncoder();
    // Makes the audio track for the first frame that can be recorded.
    int AddAudioTrack(FRAME_INFO* f);
    bool OpenEncoder(int nSampleRate, int nChannels);
    // Adds PCM to the block; each full block is encoded and written.
    void EncodePcm(const uint8_t* pPcm, int nLen);
    void CloseAudio();

    MP4FileHandle m_hMp4 = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nFrameRate = 25;
    MP4TrackId m_nVideoTrack = MP4_INVALID_TRACK_ID;
    MP4TrackId m_nAudioTrack = MP4_INVALID_TRACK_ID;
    int m_bWaitKeyFrame = 1;
    std::vector<uint8_t> m_work;  // video samples and decoded PCM; kept from one file to the next
    SFaacEnc* m_pEncoder = nullptr;
    unsigned long m_nInputSamples = 0;  // all channels together
    int m_nChannels = 1;
    std::vector<uint8_t> m_pcm;  // the block of PCM the encoder takes at once
    uint32_t m_nPcmFilled = 0;
    std::unique_ptr<XStreamParser> m_pParser;
    std::vector<uint8_t> m_aac;  // room for one encoded frame
    int64_t m_nIFrameTime = 0;
    std::unique_ptr<CAudioDec> m_pAudioDec;
    // The track's parameter sets (without start codes): in-stream copies of
    // them are left out of the samples, others stay in.
    std::string m_sps;
    std::string m_pps;
    int m_nError = 0;
    // The video sample written once the next one's decoding time is known.
    std::vector<uint8_t> m_pending;
    bool m_bPendingVideo = false;
    bool m_bPendingSync = false;
    int64_t m_nPendingDtsUs = FRAME_NO_TIME;
    int64_t m_nPendingPtsUs = FRAME_NO_TIME;
    uint64_t m_nPendingOffset = 0;  // of an untimed sample
    // Display order of untimed pictures (indexes count the video samples in
    // decoding order; the order counts run from one IDR picture to the next).
    struct SHeldPicture {
        std::vector<uint8_t> bytes;
        bool bSync = false;
        int64_t nPoc = 0;
        int64_t nIndex = 0;
    };
    CH264Order m_order;
    std::deque<SHeldPicture> m_held;
    std::vector<int64_t> m_shownPocs;  // written pictures of this run of counts
    int64_t m_nShownBelow = 0;         // written ones below every count still to come
    int64_t m_nRunFirst = 0;           // index of this run's first picture
    int64_t m_nVideoIndex = 0;         // of the next untimed picture
    int64_t m_nDelay = 0;              // pictures every display time is moved by
    bool m_bDelayKnown = false;
};

// A new writer (not open) for the path; the caller deletes it. A source
// name (the hint "H264", a device file name, or empty) that does not end in
// "H264" gives a raw writer; else ".avi" / ".mp4" paths give the AVI / MP4
// writers; a path with a dot a raw writer on it; a path without one a raw
// writer on "<path>.H264", or null when that name would not fit 128 bytes.
CMediaFile* CreateMediaFile(const char* szPath, const char* szSourceName);
