/*
 * Turns media frames or blocks of a device stream into record files, either byte for byte or as
 * MP4. On the MP4 path, stream blocks are cut into frames by a parser, and each frame goes to the
 * video or the sound branch. Video is rewritten from start codes to length prefixes, may wait in a
 * queue until its display order is known, then waits once more as the single pending sample until
 * its duration is known. Sound is copied when it comes as AAC, else decoded, gathered into blocks
 * and encoded. Closing empties these stages in that same order before the file is finished.
 */
#include "sdk/media/MediaFile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "sdk/media/AacEnc.h"
#include "sdk/media/AudioDec.h"
#include "sdk/media/STDStream.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XTime.h"

namespace {

// ---- Annex B ----

// Offset of the next 00 00 01 whose first byte is at or after |from|; |n|
// when there is none.
size_t FindStartCode(const uint8_t* p, size_t n, size_t from) {
    // The index i stands where the 01 byte could be, so the search starts two bytes in and memchr
    // jumps from one 01 to the next. For 00 00 00 01 searched from 0, the 01 is found at 3, the
    // two bytes before it are zero, and the result is 1.
    size_t i = from + 2;
    while (i < n) {
        const void* q = memchr(p + i, 1, n - i);
        if (!q) return n;
        i = static_cast<size_t>(static_cast<const uint8_t*>(q) - p);
        if (p[i - 1] == 0 && p[i - 2] == 0) return i - 2;
        ++i;
    }
    return n;
}

// Calls fn(unit, length) for every NAL unit (without its start code) of
// Annex B data, in order. Data that does not begin with a start code holds
// no unit. A zero before a start code belongs to it (the 4-byte form).
template <class Fn>
void ForEachNal(const uint8_t* p, size_t n, Fn fn) {
    size_t at;
    if (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
        at = 3;
    } else if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
        at = 4;
    } else {
        return;
    }
    while (at < n) {
        const size_t next = FindStartCode(p, n, at);
        size_t end = next;
        // FindStartCode reports the 3-byte form, so the extra zero of a 4-byte start code is still
        // at the unit's end and is cut here. In 67 AA 00 00 00 01 the start code is found at 3,
        // the zero at 2 is dropped, and the unit is the 2 bytes 67 AA.
        if (next < n && end > at && p[end - 1] == 0) --end;
        // Empty units are skipped without a call, so fn may read the unit's first byte unchecked.
        // A false from fn ends the walk.
        if (end > at && !fn(p + at, end - at)) return;
        if (next >= n) return;
        at = next + 3;
    }
}

// H.264 unit types, found in the low five bits of a unit's first byte.
enum { NAL_SLICE_IDR = 5, NAL_SPS = 7, NAL_PPS = 8, NAL_AUD = 9 };

// ---- ADTS ----

constexpr int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};

// What ParseAdts learns from one frame's header: AddAudioTrack takes the configuration and the
// rate for the track, WriteAudio the bounds of the bytes to copy.
struct SAdts {
    int nHeader = 0;      // 7, or 9 with a CRC
    uint64_t nEnd = 0;    // end of the frame within the payload
    uint8_t asc[2] = {};  // the AudioSpecificConfig it describes
    int nRate = 0;
};

// Needs at least the 7 fixed header bytes and the sync pattern. On false the result may be partly
// filled and must not be used.
bool ParseAdts(const uint8_t* p, uint64_t n, SAdts* out) {
    if (n < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return false;
    out->nHeader = (p[1] & 1) ? 7 : 9;
    const int object = (p[2] >> 6) + 1;
    const int rateIndex = (p[2] >> 2) & 0x0F;
    const int channels = (p[2] & 1) << 2 | p[3] >> 6;
    // The four bits can hold 0 to 15, but the rate table has 13 entries, so a larger index is
    // refused before it is used below.
    if (rateIndex > 12) return false;
    // The length is 13 bits spread over three bytes and counts the header too. With the low bits
    // of p[3] at 0, p[4] at 0x20 and p[5] at 0x1F it is 0x20 << 3 = 256.
    const uint64_t frameLen = static_cast<uint64_t>((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
    // A frame that claims more than the payload holds is cut to the payload; one that leaves
    // nothing after its header is refused.
    out->nEnd = std::min(frameLen, n);
    if (out->nEnd <= static_cast<uint64_t>(out->nHeader)) return false;
    // Packs 5 bits of object type, 4 of rate index and 4 of channels into two bytes. Object type
    // 2, index 4 (44100) and 2 channels give 0x12 0x10.
    out->asc[0] = static_cast<uint8_t>(object << 3 | rateIndex >> 1);
    out->asc[1] = static_cast<uint8_t>((rateIndex & 1) << 7 | channels << 3);
    out->nRate = kAacRates[rateIndex];
    return true;
}

// A null string counts as empty. The suffix must be exactly four characters long, since the
// comparison starts four from the end.
bool EndsWithNoCase(const char* s, const char* suffix4) {
    const size_t n = s ? strlen(s) : 0;
    return n >= 4 && strcasecmp(s + n - 4, suffix4) == 0;
}

}  // namespace

// ---- CMediaFile ----

CMediaFile::CMediaFile(const char* szPath) : m_strPath(szPath) {}

CMediaFile::~CMediaFile() {
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
}

int CMediaFile::SetFileName(const char* szPath) {
    m_strPath = szPath;
    // Open is virtual, so a derived writer makes its own kind of file on the new path.
    return Open();
}

int CMediaFile::Open() {
    if (m_pFile) fclose(m_pFile);
    m_nWritten = 0;
    m_pFile = fopen(m_strPath.c_str(), "wb+");
    return m_pFile ? 0 : EE_CREATE_FILE;
}

int CMediaFile::Close() {
    m_nWritten = 0;
    if (!m_pFile) return 0;
    const int r = fclose(m_pFile);
    m_pFile = nullptr;
    // What was buffered could not be written (a full disk).
    return r == 0 ? 0 : EE_WRITE_FILE;
}

int CMediaFile::Write(const void* pData, int nLen) {
    if (nLen == 0) return 0;
    if (nLen < 0 || !m_pFile || !pData) return EE_WRITE_FILE;
    const char* p = static_cast<const char*>(pData);
    int done = 0;
    // A short write is carried on from where it stopped; only a call that takes nothing ends the
    // loop early.
    while (done < nLen) {
        const size_t n = fwrite(p + done, 1, static_cast<size_t>(nLen - done), m_pFile);
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    m_nWritten += done;
    return done == nLen ? 0 : EE_WRITE_FILE;
}

int CMediaFile::WriteFrame(FRAME_INFO* f) {
    // Write takes an int length, so a longer frame is refused before the cast could change its
    // value.
    if (!f || !f->pHeader || f->nFrameLength > INT_MAX) return EE_WRITE_FILE;
    return Write(f->pHeader, static_cast<int>(f->nFrameLength));
}

int CMediaFile::GetFileType() {
    return MEDIA_FILE_RAW;
}

const char* CMediaFile::GetFileName() {
    return m_strPath.c_str();
}

int64_t CMediaFile::GetFileSize() {
    return m_nWritten;
}

// ---- CMediaAVIFile ----

int CMediaAVIFile::WriteFrame(FRAME_INFO*) {
    return 0;
}

int CMediaAVIFile::GetFileType() {
    return MEDIA_FILE_AVI;
}

// ---- CMediaMp4File ----

CMediaMp4File::CMediaMp4File(const char* szPath) : CMediaFile(szPath) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CMediaMp4File[%s]\n", m_strPath.c_str());
}

CMediaMp4File::~CMediaMp4File() {
    // The base destructor only closes m_pFile, which this class never opens, so the MP4 file has
    // to be finished here while the members still exist.
    Close();
}

int CMediaMp4File::GetFileType() {
    return MEDIA_FILE_MP4;
}

int CMediaMp4File::Open() {
    // A file still open is finished first, because the resets below would throw away its held
    // pictures and its error state.
    if (m_hMp4) Close();
    m_nError = 0;
    m_bPendingVideo = false;
    m_order.Reset();
    m_held.clear();
    m_shownPocs.clear();
    m_nShownBelow = m_nRunFirst = m_nVideoIndex = m_nDelay = 0;
    m_bDelayKnown = false;
    m_hMp4 = MP4Create(m_strPath.c_str(), 0);
    if (!m_hMp4) {
        XTrace("ERROR:CMediaMp4File::Open file fialed.\n");
        return -1;
    }
    m_nVideoTrack = MP4_INVALID_TRACK_ID;
    m_nAudioTrack = MP4_INVALID_TRACK_ID;
    MP4SetTimeScale(m_hMp4, kTimeScale);
    m_pParser.reset();
    m_nWritten = 0;
    m_nIFrameTime = 0;
    // Reserved once, 2,592,004 bytes, and kept for later files. WriteNalUnits asks for at most
    // 2,000,000 * 5 / 4 + 8 = 2,500,008 bytes, and decoded PCM uses the same buffer.
    if (m_work.empty()) m_work.resize(1920 * 1080 * 5 / 4 + 4);
    return 0;
}

int CMediaMp4File::Close() {
    // This has to come first: the parser's last frames go through WriteFrame, which needs the open
    // handle and may add to the held pictures and the encoder's block.
    if (m_pParser) {
        // The stream ends here: its last frame, complete, is written too.
        m_pParser->Flush();
        while (FRAME_INFO* f = m_pParser->PopFrame()) {
            WriteFrame(f);
            f->Release();
        }
        m_pParser.reset();
    }
    const bool wasOpen = m_hMp4 != nullptr;
    if (wasOpen) {
        // Releasing the held pictures leaves the last of them as the pending sample, so the
        // pending one is written only afterwards. The encoder is drained while the handle and the
        // audio track are still valid.
        ReleaseAllHeld();
        WritePendingVideo(-1);
        DrainEncoder();
    }
    if (m_hMp4 && !MP4Close(m_hMp4, 0)) m_nError = EE_WRITE_FILE;
    m_hMp4 = nullptr;
    m_nVideoTrack = MP4_INVALID_TRACK_ID;
    m_nAudioTrack = MP4_INVALID_TRACK_ID;
    // The next file has a track of its own, so its parameter sets must not be compared with those
    // of this one.
    m_sps.clear();
    m_pps.clear();
    CloseAudio();
    m_nWritten = 0;
    if (!wasOpen || m_nError == 0) return 0;
    // A file some of whose writes failed is no whole recording: it goes,
    // so that nothing takes it for one (only a file of our own).
    struct stat st;
    // With lstat a symbolic link is judged as a link and not as its target, so only a regular file
    // at the path is removed.
    if (lstat(m_strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(m_strPath.c_str());
    XLog(XLOG_ERROR, 0, "SDK_LOG", "CMediaMp4File: writing failed, file removed\n");
    return m_nError;
}

bool CMediaMp4File::WriteSample(MP4TrackId nTrack, const uint8_t* p, uint32_t n, uint64_t nDuration,
                                uint64_t nOffset, bool bSync) {
    if (MP4WriteSample(m_hMp4, nTrack, p, n, nDuration, nOffset, bSync)) return true;
    // Only a failed write of the file sets the lasting error. A sample refused for another reason
    // returns false and leaves the recording running.
    if (MP4HasWriteError(m_hMp4)) m_nError = EE_WRITE_FILE;
    return false;
}

void CMediaMp4File::DrainEncoder() {
    if (!m_pEncoder || !m_hMp4 || m_nAudioTrack == MP4_INVALID_TRACK_ID) return;
    // The part-filled block, then what the encoder still holds.
    int got = 0;
    // The block's fill is kept in bytes while the encoder counts 16-bit samples, so 1000 bytes are
    // passed as 500 samples.
    if (m_nPcmFilled > 0)
        got = faacEncEncode(m_pEncoder, reinterpret_cast<int32_t*>(m_pcm.data()), m_nPcmFilled / 2,
                            m_aac.data(), static_cast<unsigned int>(m_aac.size()));
    m_nPcmFilled = 0;
    WriteEncoded(got);
    // Encoded frames that were already ready have been collected above; after the flush the
    // encoder gives up the rest through the same empty calls.
    if (faacEncFlush(m_pEncoder) != 0) return;
    WriteEncoded(0);
}

void CMediaMp4File::WriteEncoded(int nFirst) {
    int got = nFirst;
    for (;;) {
        if (got > 0 && got < 40960)
            WriteSample(m_nAudioTrack, m_aac.data(), static_cast<uint32_t>(got),
                        faacEncGetFrameDuration(m_pEncoder), 0, false);
        // A call without input asks for the next frame that is ready. It overwrites m_aac, so the
        // frame before it must have been written by now; zero or a negative result ends the loop.
        got = faacEncEncode(m_pEncoder, nullptr, 0, m_aac.data(), static_cast<unsigned int>(m_aac.size()));
        if (got <= 0) break;
    }
}

void CMediaMp4File::CloseAudio() {
    if (m_pEncoder) faacEncClose(m_pEncoder);
    // A null encoder makes AddAudioTrack open a new one for the next file, with that file's rate
    // and channels.
    m_pEncoder = nullptr;
    m_pcm = {};
    m_nPcmFilled = 0;
    m_pAudioDec.reset();
    m_aac = {};
}

int CMediaMp4File::Write(const void* pData, int nLen) {
    if (!m_hMp4) return EE_WRITE_FILE;
    if (m_nError != 0) return m_nError;
    // Counts the stream bytes handed in, not what reaches the MP4 file, so GetFileSize reports the
    // input. Frames given straight to WriteFrame are not counted.
    if (nLen > 0) m_nWritten += nLen;
    // The parser lives from one call to the next, since a frame may be spread over several blocks.
    if (!m_pParser) m_pParser = std::make_unique<XStreamParser>();
    if (pData && nLen > 0) m_pParser->PushData(static_cast<const uint8_t*>(pData), nLen);
    while (FRAME_INFO* f = m_pParser->PopFrame()) {
        WriteFrame(f);
        f->Release();
    }
    if (m_nError != 0) return m_nError;
    return static_cast<int>(m_nIFrameTime);
}

int CMediaMp4File::WriteFrame(FRAME_INFO* f) {
    if (!m_hMp4) return -2;
    if (m_nError != 0) return m_nError;
    if (!f || !f->pContent || f->nLength < 1 || f->nLength > kMaxPayload) {
        // Later pictures may be predicted from the one lost here, so video stays off until the
        // next accepted I-frame.
        m_bWaitKeyFrame = 1;
        return -1;
    }
    // A frame that is neither video nor audio is ignored and still returns the last I-frame time.
    int r = static_cast<int>(m_nIFrameTime);
    if (f->nType == MEDIA_FRAME_VIDEO) r = WriteVideo(f);
    if (f->nType == MEDIA_FRAME_AUDIO) r = WriteAudio(f);
    return m_nError != 0 ? m_nError : r;
}

namespace {

// Microseconds in the record files' 90 kHz time scale.
int64_t To90k(int64_t us) {
    // Splitting into hundreds and remainder keeps the product within 64 bits for large times.
    // 33366 us gives 333 * 9 + 66 * 9 / 100 = 2997 + 5 = 3002 ticks.
    return us / 100 * 9 + us % 100 * 9 / 100;
}

}  // namespace

bool CMediaMp4File::WritePendingVideo(int64_t nNextDtsUs) {
    if (!m_bPendingVideo) return true;
    // Cleared before the write, so a sample that fails is not tried again.
    m_bPendingVideo = false;
    // WriteVideo accepts only positive frame rates, so the division is defined. At 25 pictures a
    // second the period is 3600 ticks.
    const uint64_t period = kTimeScale / static_cast<uint32_t>(m_nFrameRate);
    uint64_t duration = period;
    uint64_t offset = m_nPendingDtsUs == FRAME_NO_TIME ? m_nPendingOffset : 0;
    if (m_nPendingDtsUs != FRAME_NO_TIME) {
        // A jump of the source's clock (a stream that starts over) is no
        // picture's time: the frame period stands in.
        const int64_t kJump = 10 * static_cast<int64_t>(kTimeScale);
        const int64_t dts = To90k(m_nPendingDtsUs);
        // The duration is the step between two decoding times if it is forward and at most ten
        // seconds. Times of 1,000,000 and 1,040,000 us become 90000 and 93600 ticks, a duration of
        // 3600. Equal or backward times, and the two marker values, keep the frame period.
        if (nNextDtsUs != FRAME_NO_TIME && nNextDtsUs != -1 && To90k(nNextDtsUs) > dts &&
            To90k(nNextDtsUs) - dts <= kJump)
            duration = static_cast<uint64_t>(To90k(nNextDtsUs) - dts);
        const int64_t pts = To90k(m_nPendingPtsUs);
        // The offset is never negative: a presentation time at or before the decoding time leaves
        // it at 0, as does one more than ten seconds ahead. With decoding at 90000 and
        // presentation at 97200 ticks it is 7200.
        if (pts > dts && pts - dts <= kJump) offset = static_cast<uint64_t>(pts - dts);
    }
    return WriteSample(m_nVideoTrack, m_pending.data(), static_cast<uint32_t>(m_pending.size()), duration,
                       offset, m_bPendingSync);
}

bool CMediaMp4File::WriteNalUnits(const FRAME_INFO* f) {
    const uint8_t* p = f->pContent;
    const uint64_t n = f->nLength;
    // A 3-byte start code becomes a 4-byte length: at most 5 bytes for 4.
    const uint64_t need = std::max<uint64_t>(4096, n * 5 / 4 + 8);
    if (need > m_work.size()) {
        m_work.clear();  // nothing in it to keep
        m_work.resize(need);
    }
    uint8_t* work = m_work.data();
    uint32_t out = 0;
    bool sync = false;
    ForEachNal(p, n, [&](const uint8_t* u, size_t len) {
        const int type = u[0] & 0x1F;
        if (type == NAL_AUD) return true;
        // Only exact copies of the track's set are left out; a set that differs stays in the
        // sample, where a decoder can still find it.
        if (type == NAL_SPS && m_sps.size() == len && memcmp(m_sps.data(), u, len) == 0) return true;
        if (type == NAL_PPS && m_pps.size() == len && memcmp(m_pps.data(), u, len) == 0) return true;
        if (type == NAL_SLICE_IDR) sync = true;
        // The length is written high byte first and excludes its own four bytes, so a unit of 300
        // bytes starts with 00 00 01 2C.
        work[out] = static_cast<uint8_t>(len >> 24);
        work[out + 1] = static_cast<uint8_t>(len >> 16);
        work[out + 2] = static_cast<uint8_t>(len >> 8);
        work[out + 3] = static_cast<uint8_t>(len);
        memcpy(work + out + 4, u, len);
        out += static_cast<uint32_t>(len + 4);
        return true;
    });
    // A frame made only of delimiters and known parameter sets gives no sample; false makes
    // WriteVideo wait for an I-frame.
    if (out == 0) return false;
    // A sample's duration is the time to the next one's decoding, known when
    // that one comes: each waits for the next (the last for Close).
    const bool timed = f->nDtsUs != FRAME_NO_TIME && f->nPtsUs != FRAME_NO_TIME;
    bool ok;
    if (timed) {
        // Untimed pictures held so far were decoded earlier, so they must enter the file before
        // this one.
        ok = ReleaseAllHeld();
        ok = SetPending(work, out, sync, f->nDtsUs, f->nPtsUs, 0) && ok;
    } else {
        ok = PlaceUntimed(f, out, sync);
    }
    // A sample refused without a file error counts as done, so the video goes on and does not wait
    // for an I-frame.
    return ok || m_nError == 0;
}

bool CMediaMp4File::SetPending(const uint8_t* p, uint32_t n, bool bSync, int64_t nDtsUs, int64_t nPtsUs,
                               uint64_t nOffset) {
    // The waiting sample goes out before its bytes and times are overwritten, and the new decoding
    // time is what ends its duration. The new bytes must therefore not lie in m_pending.
    const bool ok = WritePendingVideo(nDtsUs);
    m_pending.assign(p, p + n);
    m_bPendingSync = bSync;
    m_nPendingDtsUs = nDtsUs;
    m_nPendingPtsUs = nPtsUs;
    m_nPendingOffset = nOffset;
    m_bPendingVideo = true;
    return ok;
}

// Pictures without times are decoded in the order they come. Their display
// order is that of their order counts within a run of counts (from one IDR
// picture to the next): a picture's display index is the run's first index
// plus the number of the run's pictures with a lower count. The pictures
// shown before a picture come at most kOrderWindow pictures after it, so a
// picture is written once that many have followed it. Every display time
// is moved by the same number of pictures (m_nDelay, taken from the first
// pictures held), so that none is shown before it is decoded.
bool CMediaMp4File::PlaceUntimed(const FRAME_INFO* f, uint32_t nLen, bool bSync) {
    CH264Order::SPicture pic;
    // Without a readable order count, or where the stream does not reorder, the picture is shown
    // in decoding order and need not be held.
    const bool ordered = m_order.Picture(f->pContent, f->nLength, &pic) && pic.bReorder;
    bool ok = true;
    const int64_t index = m_nVideoIndex++;
    if (!ordered || pic.bIdr) {
        ok = ReleaseAllHeld();
        // A run starts at an IDR picture itself, but after a picture without order, which takes an
        // index and belongs to no run.
        m_nRunFirst = ordered ? index : index + 1;
    }
    if (!ordered) {
        const uint64_t period = kTimeScale / static_cast<uint32_t>(m_nFrameRate);
        // Carries the same shift as the reordered pictures, so that switching between the two
        // kinds does not move the display times against each other.
        return SetPending(m_work.data(), nLen, bSync, FRAME_NO_TIME, FRAME_NO_TIME,
                          static_cast<uint64_t>(m_nDelay) * period) &&
               ok;
    }
    // The bytes are copied because m_work is reused by the next video frame and by decoded sound.
    m_held.push_back({std::vector<uint8_t>(m_work.begin(), m_work.begin() + nLen), bSync, pic.nPoc, index});
    while (m_held.size() > kOrderWindow) ok = ReleaseHeld() && ok;
    return ok;
}

bool CMediaMp4File::ReleaseHeld() {
    if (m_held.empty()) return true;
    // Decoded counts 0, 6, 2, 4 with indexes 0 to 3 get display indexes 0, 3, 1, 2. The rank adds
    // up written pictures already folded into m_nShownBelow, those still listed, and those held; a
    // picture's own count is not lower than itself and does not count.
    auto displayIndex = [this](int64_t poc) {
        int64_t rank = m_nShownBelow;
        for (int64_t shown : m_shownPocs) rank += shown < poc ? 1 : 0;
        for (const SHeldPicture& h : m_held) rank += h.nPoc < poc ? 1 : 0;
        return m_nRunFirst + rank;
    };
    // Settled once per file, at the first release, and kept from then on, as a later change would
    // shift pictures against those already written. With counts 0, 6, 2, 4 the index exceeds the
    // display index by at most 1, so the delay is 1.
    if (!m_bDelayKnown) {
        int64_t delay = 0;
        for (const SHeldPicture& h : m_held) delay = std::max(delay, h.nIndex - displayIndex(h.nPoc));
        m_nDelay = std::min<int64_t>(delay, kOrderWindow);
        m_bDelayKnown = true;
    }
    // Display index plus delay minus decoding index. For counts 0, 6, 2, 4 and a delay of 1 this
    // gives 1, 3, 0, 0 pictures, or 3600, 10800, 0, 0 ticks at 25 pictures a second.
    const int64_t shown = displayIndex(m_held.front().nPoc) + m_nDelay - m_held.front().nIndex;
    SHeldPicture pic = std::move(m_held.front());
    m_held.pop_front();
    const uint64_t period = kTimeScale / static_cast<uint32_t>(m_nFrameRate);
    // A picture shown before it is decoded (more reordering than the first
    // pictures showed) keeps its decoding time.
    const bool ok =
        SetPending(pic.bytes.data(), static_cast<uint32_t>(pic.bytes.size()), pic.bSync, FRAME_NO_TIME,
                   FRAME_NO_TIME, static_cast<uint64_t>(std::max<int64_t>(shown, 0)) * period);
    // The picture has left the queue but must still count toward the rank of later ones, so its
    // count moves to this list.
    m_shownPocs.push_back(pic.nPoc);
    if (!m_held.empty()) {
        // Written pictures below every held one stay below every later one.
        int64_t lowest = m_held.front().nPoc;
        for (const SHeldPicture& h : m_held) lowest = std::min(lowest, h.nPoc);
        const auto below = std::remove_if(m_shownPocs.begin(), m_shownPocs.end(),
                                          [lowest](int64_t poc) { return poc < lowest; });
        // The number of removed counts is taken before the erase, which makes the iterator
        // invalid. The sum in displayIndex stays the same while the list stays short.
        m_nShownBelow += m_shownPocs.end() - below;
        m_shownPocs.erase(below, m_shownPocs.end());
    }
    return ok;
}

bool CMediaMp4File::ReleaseAllHeld() {
    bool ok = true;
    while (!m_held.empty()) ok = ReleaseHeld() && ok;
    // Order counts of one run mean nothing in the next, so the list of written ones starts empty
    // again.
    m_shownPocs.clear();
    m_nShownBelow = 0;
    return ok;
}

int CMediaMp4File::WriteVideo(FRAME_INFO* f) {
    if (f->nSubType != MEDIA_FRAME_KEY) {
        // Pictures other than I-frames need a track and an unbroken chain since the last accepted
        // I-frame; otherwise they are dropped without an error.
        if (!m_bWaitKeyFrame && m_nVideoTrack != MP4_INVALID_TRACK_ID && !WriteNalUnits(f))
            m_bWaitKeyFrame = 1;
        return static_cast<int>(m_nIFrameTime);
    }
    // The size goes into the track and the frame rate is a divisor, so an I-frame without them is
    // refused, and the pictures after it are dropped until a good one comes.
    if (f->nWidth < 1 || f->nHeight < 1 || f->nFrameRate <= 0) {
        m_bWaitKeyFrame = 1;
        return 0;
    }
    if (m_nWidth == 0 && m_nHeight == 0) {
        m_nWidth = f->nWidth;
        m_nHeight = f->nHeight;
    } else if (m_nWidth != f->nWidth || m_nHeight != f->nHeight) {
        // A recording keeps one picture size: its video ends here.
        m_bWaitKeyFrame = 1;
        return 0;
    }
    m_nFrameRate = f->nFrameRate;
    m_nIFrameTime =
        MakeTime(static_cast<int>(f->nYear), static_cast<int>(f->nMonth), static_cast<int>(f->nDay),
                 static_cast<int>(f->nHour), static_cast<int>(f->nMinute), static_cast<int>(f->nSecond));
    const uint8_t* sps = nullptr;
    size_t spsLen = 0;
    const uint8_t* pps = nullptr;
    size_t ppsLen = 0;
    ForEachNal(f->pContent, f->nLength, [&](const uint8_t* u, size_t len) {
        const int type = u[0] & 0x1F;
        // The first set of each kind is taken, and the walk stops once both are found. The
        // pointers lead into the frame's payload and hold only during this call.
        if (type == NAL_SPS && !sps) {
            sps = u;
            spsLen = len;
        } else if (type == NAL_PPS && !pps) {
            pps = u;
            ppsLen = len;
        }
        return !(sps && pps);
    });
    // Bytes 1 to 3 of the SPS are read for the track, hence at least 4 bytes, and both lengths are
    // passed on as 16-bit values.
    if (!sps || !pps || spsLen < 4 || spsLen > 0xFFFF || ppsLen > 0xFFFF) {
        m_bWaitKeyFrame = 1;
        return 0;
    }
    if (m_nVideoTrack == MP4_INVALID_TRACK_ID) {
        // The track is made at the first usable I-frame, since size, profile and level are known
        // only then. The final 3 is the length field's size minus one, matching the 4-byte lengths
        // of WriteNalUnits.
        m_nVideoTrack = MP4AddH264VideoTrack(
            m_hMp4, kTimeScale, kTimeScale / static_cast<uint32_t>(m_nFrameRate),
            static_cast<uint16_t>(m_nWidth), static_cast<uint16_t>(m_nHeight), sps[1], sps[2], sps[3], 3);
        if (m_nVideoTrack == MP4_INVALID_TRACK_ID) {
            m_bWaitKeyFrame = 1;
            return 0;
        }
        MP4SetVideoProfileLevel(m_hMp4, 1);
        MP4AddH264SequenceParameterSet(m_hMp4, m_nVideoTrack, sps, static_cast<uint16_t>(spsLen));
        // Remembered before WriteNalUnits runs below, so that this frame's own copy is already
        // left out of its sample.
        m_sps.assign(reinterpret_cast<const char*>(sps), spsLen);
    }
    MP4AddH264PictureParameterSet(m_hMp4, m_nVideoTrack, pps, static_cast<uint16_t>(ppsLen));
    // Only the first PPS is remembered; a different one in a later I-frame is passed to the track
    // and also stays in the sample.
    if (m_pps.empty()) m_pps.assign(reinterpret_cast<const char*>(pps), ppsLen);
    m_bWaitKeyFrame = WriteNalUnits(f) ? 0 : 1;
    return static_cast<int>(m_nIFrameTime);
}

bool CMediaMp4File::OpenEncoder(int nSampleRate, int nChannels) {
    if (nSampleRate < 1 || nChannels < 1) return false;
    unsigned long maxOut = 0;
    m_pEncoder = faacEncOpen(static_cast<unsigned long>(nSampleRate), static_cast<unsigned int>(nChannels),
                             &m_nInputSamples, &maxOut);
    if (!m_pEncoder) return false;
    faacEncConfigurationPtr cfg = faacEncGetCurrentConfiguration(m_pEncoder);
    cfg->inputFormat = FAAC_INPUT_16BIT;
    cfg->aacObjectType = FAAC_LOW;
    // Raw output has no ADTS headers; the decoder's configuration is stored once in the track
    // instead.
    cfg->outputFormat = FAAC_OUTPUT_RAW;
    faacEncSetConfiguration(m_pEncoder, cfg);
    m_nChannels = nChannels;
    m_aac.assign(maxOut, 0);
    // The decoders give 16-bit PCM whatever the source's sample size.
    m_pcm.assign(m_nInputSamples * 2, 0);
    m_nPcmFilled = 0;
    return true;
}

int CMediaMp4File::AddAudioTrack(FRAME_INFO* f) {
    if (f->nEncodeType == AUDIO_ENC_AAC || f->nEncodeType == AUDIO_ENC_AAC2) {
        // Copied sound: the track says what the device's frames are.
        SAdts adts;
        // Returning 0 skips this frame and lets the next one try again; 1 means the track was
        // made, -1 that it could not be.
        if (!ParseAdts(f->pContent, f->nLength, &adts)) return 0;
        m_nAudioTrack =
            MP4AddAudioTrack(m_hMp4, static_cast<uint32_t>(adts.nRate), 1024, MP4_MPEG4_AUDIO_TYPE);
        if (m_nAudioTrack == MP4_INVALID_TRACK_ID) return -1;
        MP4SetTrackESConfiguration(m_hMp4, m_nAudioTrack, adts.asc, 2);
        MP4SetAudioProfileLevel(m_hMp4, 2);
        return 1;
    }
    // An encoder left from an attempt whose track could not be added is used again.
    if (!m_pEncoder && !OpenEncoder(f->nSampleRate, f->nChannels)) return -1;
    const uint32_t rate = static_cast<uint32_t>(faacEncGetSampleRate(m_pEncoder));
    // Track time counts samples per channel, so 2048 input samples in stereo last 2048 / 2 = 1024.
    const MP4Duration perSample = m_nInputSamples / static_cast<unsigned long>(m_nChannels);
    m_nAudioTrack = MP4AddAudioTrack(m_hMp4, rate, perSample, MP4_MPEG4_AUDIO_TYPE);
    if (m_nAudioTrack == MP4_INVALID_TRACK_ID) return -1;
    unsigned char* dsi = nullptr;
    unsigned long dsiLen = 0;
    // The encoder's priming samples are not shown.
    MP4SetTrackStartDelay(m_hMp4, m_nAudioTrack, faacEncGetDelay(m_pEncoder));
    if (faacEncGetDecoderSpecificInfo(m_pEncoder, &dsi, &dsiLen) == 0) {
        MP4SetTrackESConfiguration(m_hMp4, m_nAudioTrack, dsi, static_cast<uint32_t>(dsiLen));
        // The encoder library allocates this block and leaves freeing it to the caller.
        free(dsi);
    }
    MP4SetAudioProfileLevel(m_hMp4, 2);
    return 1;
}

int CMediaMp4File::WriteAudio(FRAME_INFO* f) {
    const int code = f->nEncodeType;
    if (code == AUDIO_ENC_AAC || code == AUDIO_ENC_AAC2) {
        if (m_nAudioTrack == MP4_INVALID_TRACK_ID) {
            const int r = AddAudioTrack(f);
            if (r <= 0) return r;
        }
        SAdts adts;
        if (!ParseAdts(f->pContent, f->nLength, &adts)) return 0;
        // Only the bytes between header and frame end are stored. A 256-byte frame with a 7-byte
        // header gives a sample of 249 bytes.
        WriteSample(m_nAudioTrack, f->pContent + adts.nHeader,
                    static_cast<uint32_t>(adts.nEnd - static_cast<uint64_t>(adts.nHeader)), 1024, 0, false);
        return 0;
    }
    if (code == 100) {
        if (!m_pAudioDec) {
            m_pAudioDec =
                std::make_unique<CAudioDec>(f->nSubType, f->nChannels, f->nBitsPerSample, f->nSampleRate);
            if (m_pAudioDec->Open() != 0) {
                m_pAudioDec.reset();
                return 0;
            }
        } else if (m_pAudioDec->GetCodecId() != f->nSubType) {
            // The decoder is made for the first codec seen and stays until Close, so sound in
            // another codec is dropped.
            return 0;
        }
    } else if (code == AUDIO_ENC_G711A) {
        if (!m_pAudioDec) {
            m_pAudioDec.reset(
                CreateAudioDec(AUDIO_ENC_G711A, f->nChannels, f->nBitsPerSample, f->nSampleRate));
            if (!m_pAudioDec) return static_cast<int>(m_nIFrameTime);
        } else if (m_pAudioDec->GetCodecId() != 0) {
            return 0;
        }
    } else {
        return 0;
    }
    if (m_nAudioTrack == MP4_INVALID_TRACK_ID) {
        const int r = AddAudioTrack(f);
        if (r <= 0) return r;
    }
    if (!m_pEncoder) return 0;  // the track holds copied sound
    // Using m_work here cannot harm video: its samples have already been copied to the held queue
    // or the pending sample.
    const int n = m_pAudioDec->Decode(f->pContent, static_cast<int>(f->nLength), m_work.data(),
                                      static_cast<int>(m_work.size()));
    if (n <= 0) return 0;
    EncodePcm(m_work.data(), n);
    return static_cast<int>(m_nIFrameTime);
}

void CMediaMp4File::EncodePcm(const uint8_t* p, int n) {
    const uint32_t size = static_cast<uint32_t>(m_pcm.size());
    while (n > 0) {
        // Takes only what still fits. With 4000 of 4096 bytes filled and 200 arriving, 96 complete
        // the block, and after encoding the other 104 start the next one.
        const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(n), size - m_nPcmFilled);
        memcpy(m_pcm.data() + m_nPcmFilled, p, k);
        m_nPcmFilled += k;
        p += k;
        n -= static_cast<int>(k);
        if (m_nPcmFilled < size) break;
        // The block starts over whatever the encoder returns, so a failed call loses one block of
        // sound and does not stop the loop.
        m_nPcmFilled = 0;
        WriteEncoded(faacEncEncode(m_pEncoder, reinterpret_cast<int32_t*>(m_pcm.data()), size / 2,
                                   m_aac.data(), static_cast<unsigned int>(m_aac.size())));
    }
}

// ---- the factory ----

CMediaFile* CreateMediaFile(const char* szPath, const char* szSourceName) {
    // A source name of four or more characters that does not end in H264 decides alone, even
    // against an .mp4 path. A null or shorter name leaves the choice to the path.
    if (szSourceName && strlen(szSourceName) >= 4 && !EndsWithNoCase(szSourceName, "H264"))
        return new CMediaFile(szPath);
    if (EndsWithNoCase(szPath, ".avi")) return new CMediaAVIFile(szPath);
    if (EndsWithNoCase(szPath, ".mp4")) return new CMediaMp4File(szPath);
    if (!szPath || strchr(szPath, '.')) return new CMediaFile(szPath);
    char name[128];
    const int n = snprintf(name, sizeof(name), "%s.H264", szPath);
    // snprintf returns the length it needed, so a result of 128 or more means the name was cut.
    // With the 5 characters of the suffix and the closing zero, the path may have up to 122
    // characters.
    if (n < 0 || n >= static_cast<int>(sizeof(name))) return nullptr;
    return new CMediaFile(name);
}
