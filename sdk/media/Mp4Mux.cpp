/*
 * Writes MP4 files through libavformat behind a handle with tracks and samples: at most one H.264
 * video and one AAC sound track. The header needs both tracks' settings, so it is written late, by
 * the first sample that finds both tracks present, or by MP4Close. Until then samples are held in
 * memory and, past a limit, in a temporary file, and StartWriting replays them in arrival order.
 * Track, time scale and codec settings therefore have to be in place before the header. Write
 * failures collect in one flag, which decides the result of MP4Close.
 */
#include "sdk/media/Mp4Mux.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "sdk/media/H264Bits.h"
#include "sdk/runtime/XLog.h"

namespace {

// One slot of the file. nNextDts is the running sum of the sample durations written so far, so
// callers pass durations and never timestamps.
struct STrack {
    bool bUsed = false;
    bool bVideo = false;
    AVStream* pStream = nullptr;
    uint32_t nTimeScale = 0;
    int64_t nNextDts = 0;  // in the track's time scale
    // Video.
    uint16_t nWidth = 0;
    uint16_t nHeight = 0;
    uint8_t nProfile = 0;
    uint8_t nCompat = 0;
    uint8_t nLevel = 0;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    // Audio.
    std::vector<uint8_t> esConfig;
    int nChannels = 1;
};

struct SHeldSample {
    MP4TrackId nTrack;
    uint32_t nSize;
    MP4Duration nDuration;
    MP4Duration nOffset;
    bool bSync;
    bool bInFile;
    // An offset rather than a pointer, because the memory block moves when it grows.
    uint64_t nPos;  // in the memory block or the file
};

// The AVC decoder configuration record of one SPS and one PPS (units
// without start codes), 4-byte lengths. Profiles with chroma and bit-depth
// fields get them from the SPS; an SPS too short for them gives none.
std::vector<uint8_t> BuildAvcC(const STrack& t) {
    // 0xFF is six reserved one bits with the length size minus one (3) below them; 0xE1 is three
    // reserved one bits and a count of one SPS.
    std::vector<uint8_t> out = {1, t.nProfile, t.nCompat, t.nLevel, 0xFF, 0xE1};
    // Unit lengths are 16 bits, high byte first: 300 bytes are stored as 1, 44.
    out.push_back(static_cast<uint8_t>(t.sps.size() >> 8));
    out.push_back(static_cast<uint8_t>(t.sps.size()));
    out.insert(out.end(), t.sps.begin(), t.sps.end());
    out.push_back(1);
    out.push_back(static_cast<uint8_t>(t.pps.size() >> 8));
    out.push_back(static_cast<uint8_t>(t.pps.size()));
    out.insert(out.end(), t.pps.begin(), t.pps.end());
    // Taken from the SPS itself, not from the profile the caller gave for the track, since the
    // fields that follow are parsed from the SPS.
    const int profile = t.sps.size() > 1 ? t.sps[1] : 0;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144 || profile == 244) {
        // The first byte is the NAL unit header, so parsing starts behind it.
        CH264Rbsp r(t.sps.data() + 1, t.sps.size() - 1);
        r.Bits(24);  // profile, constraint flags, level
        r.Ue();      // seq_parameter_set_id
        const uint32_t chroma = r.Ue();
        if (chroma == 3) r.Bit();  // separate_colour_plane_flag
        const uint32_t lumaDepth = r.Ue();
        const uint32_t chromaDepth = r.Ue();
        if (!r.Over() && chroma <= 3 && lumaDepth <= 7 && chromaDepth <= 7) {
            // The upper bits are reserved ones. Ordinary 8-bit 4:2:0 video (chroma 1, both depths
            // 0) gives 0xFD, 0xF8, 0xF8.
            out.push_back(static_cast<uint8_t>(0xFC | chroma));
            out.push_back(static_cast<uint8_t>(0xF8 | lumaDepth));
            out.push_back(static_cast<uint8_t>(0xF8 | chromaDepth));
            out.push_back(0);  // no SPS extensions
        }
    }
    return out;
}

// Channels of an AudioSpecificConfig (object type, rate index, channel
// configuration); 0 when it does not say.
int AscChannels(const std::vector<uint8_t>& asc) {
    if (asc.size() < 2) return 0;
    // Five bits of object type come first, and the four bits of the index span both bytes. For
    // 0x12 0x10 the index is 2 << 1 | 0 = 4 (44100 Hz) and the channel field is 2.
    const int rateIndex = (asc[0] & 0x07) << 1 | asc[1] >> 7;
    int cfg;
    if (rateIndex == 15) {
        // A 24-bit explicit rate follows the index.
        if (asc.size() < 5) return 0;
        // Type, index and rate take 5 + 4 + 24 = 33 bits, so the channel field starts at the
        // second bit of the fifth byte.
        cfg = (asc[4] >> 3) & 0x0F;
    } else {
        cfg = (asc[1] >> 3) & 0x0F;
    }
    if (cfg >= 1 && cfg <= 6) return cfg;
    // Configuration 7 stands for eight channels (7.1); the values 1 to 6 are the channel count
    // itself.
    if (cfg == 7) return 8;
    return 0;
}

}  // namespace

// The state behind a handle. Samples are held while bHeader and bFailed are both false, go
// straight to the muxer once bHeader is set, and are refused once bFailed is set.
struct SMP4File {
    std::string path;
    AVFormatContext* pFmt = nullptr;
    AVPacket* pPacket = nullptr;
    bool bHeader = false;
    bool bFailed = false;      // the header could not be written: samples are dropped
    bool bWriteError = false;  // a write of the file or of held samples failed
    uint32_t nMovieScale = 1000;
    STrack tracks[2];
    // Samples waiting for the header.
    std::vector<SHeldSample> held;
    std::vector<uint8_t> heldMem;
    uint64_t nHoldLimit = MP4_DEFAULT_HOLD_BYTES;
    FILE* pHoldFile = nullptr;
    std::string holdPath;
    uint64_t nHoldFileSize = 0;

    // Ids are slot indexes plus one: id 1 is tracks[0]. An id outside 1..2 or an unused slot gives
    // null, which the public functions turn into a refusal.
    STrack* Track(MP4TrackId id) {
        if (id < 1 || id > 2 || !tracks[id - 1].bUsed) return nullptr;
        return &tracks[id - 1];
    }
    bool HasTrack(bool video) const {
        for (const STrack& t : tracks)
            if (t.bUsed && t.bVideo == video) return true;
        return false;
    }
    MP4TrackId FreeSlot() const {
        for (int i = 0; i < 2; ++i)
            if (!tracks[i].bUsed) return static_cast<MP4TrackId>(i + 1);
        return MP4_INVALID_TRACK_ID;
    }
};

namespace {

// Moves the collected track settings into libavformat's streams and writes the file header. A
// video track without both an SPS and a PPS makes it fail, because the decoder record cannot be
// built.
bool WriteHeader(SMP4File* f) {
    for (STrack& t : f->tracks) {
        if (!t.bUsed) continue;
        AVCodecParameters* par = t.pStream->codecpar;
        std::vector<uint8_t> extra;
        if (t.bVideo) {
            if (t.sps.empty() || t.pps.empty()) return false;
            extra = BuildAvcC(t);
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            par->codec_id = AV_CODEC_ID_H264;
            par->width = t.nWidth;
            par->height = t.nHeight;
        } else {
            extra = t.esConfig;
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->codec_id = AV_CODEC_ID_AAC;
            par->sample_rate = static_cast<int>(t.nTimeScale);
            // An AAC frame holds 1024 samples per channel.
            par->frame_size = 1024;
            av_channel_layout_uninit(&par->ch_layout);
            av_channel_layout_default(&par->ch_layout, t.nChannels);
        }
        // Only a request: avformat_write_header may change the time base, which is why WritePacket
        // rescales.
        t.pStream->time_base = AVRational{1, static_cast<int>(t.nTimeScale)};
        if (!extra.empty()) {
            // libavcodec requires zeroed padding behind the extradata. The block belongs to the
            // stream's parameters and is freed with the format context.
            par->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!par->extradata) return false;
            memcpy(par->extradata, extra.data(), extra.size());
            par->extradata_size = static_cast<int>(extra.size());
        }
    }
    AVDictionary* opts = nullptr;
    av_dict_set_int(&opts, "movie_timescale", f->nMovieScale, 0);
    // Without this option the MP4 muxer may pick a finer scale for the video track than the
    // caller's.
    for (const STrack& t : f->tracks)
        if (t.bUsed && t.bVideo) av_dict_set_int(&opts, "video_track_timescale", t.nTimeScale, 0);
    const int r = avformat_write_header(f->pFmt, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "MP4 header failed[%d]\n", r);
        return false;
    }
    return true;
}

bool WritePacket(SMP4File* f, STrack* t, const uint8_t* p, uint32_t n, MP4Duration dur, MP4Duration offset,
                 bool sync) {
    AVPacket* pkt = f->pPacket;
    av_packet_unref(pkt);
    // The packet only borrows the caller's bytes; the pointer is cleared again after the write so
    // that it does not outlive them.
    pkt->data = const_cast<uint8_t*>(p);
    pkt->size = static_cast<int>(n);
    pkt->stream_index = t->pStream->index;
    // At scale 90000 with durations of 3000, the third sample gets dts 6000, and an offset of 3000
    // makes its pts 9000.
    pkt->dts = t->nNextDts;
    pkt->pts = t->nNextDts + static_cast<int64_t>(offset);
    pkt->duration = static_cast<int64_t>(dur);
    // Sound samples are all independent; the file records sync only for video.
    pkt->flags = (sync || !t->bVideo) ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(pkt, AVRational{1, static_cast<int>(t->nTimeScale)}, t->pStream->time_base);
    // Advanced whether or not the write succeeds, so a failed sample does not shift the times of
    // those after it.
    t->nNextDts += static_cast<int64_t>(dur);
    const int r = av_write_frame(f->pFmt, pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    if (r < 0) f->bWriteError = true;
    return r >= 0;
}

// Gives back the memory as well as the contents and removes the temporary file. It may run again
// on an already empty store, as it does when MP4Close follows StartWriting.
void DropHeld(SMP4File* f) {
    f->held.clear();
    f->held.shrink_to_fit();
    f->heldMem.clear();
    f->heldMem.shrink_to_fit();
    if (f->pHoldFile) {
        fclose(f->pHoldFile);
        f->pHoldFile = nullptr;
    }
    if (!f->holdPath.empty()) {
        unlink(f->holdPath.c_str());
        f->holdPath.clear();
    }
    f->nHoldFileSize = 0;
}

// Writes the header and every held sample in arrival order.
bool StartWriting(SMP4File* f) {
    // Runs its work once; a later call just reports whether the header is there.
    if (f->bHeader || f->bFailed) return f->bHeader;
    if (!WriteHeader(f)) {
        // The failure is final: MP4WriteSample refuses every later sample, and MP4Close does not
        // try the header again.
        f->bFailed = true;
        f->bWriteError = true;
        DropHeld(f);
        return false;
    }
    f->bHeader = true;
    bool ok = true;
    std::vector<uint8_t> buf;
    // The stream was last written to, and data still buffered must reach the file before it is
    // read back; a late disk error also shows up here.
    if (f->pHoldFile && fflush(f->pHoldFile) != 0) ok = false;
    for (const SHeldSample& s : f->held) {
        STrack* t = f->Track(s.nTrack);
        const uint8_t* p;
        if (s.bInFile) {
            buf.resize(s.nSize);
            if (!f->pHoldFile || fseeko(f->pHoldFile, static_cast<off_t>(s.nPos), SEEK_SET) != 0 ||
                fread(buf.data(), 1, s.nSize, f->pHoldFile) != s.nSize) {
                // One unreadable sample does not stop the replay: the others are still written,
                // and the loss is recorded in bWriteError below.
                ok = false;
                continue;
            }
            p = buf.data();
        } else {
            p = f->heldMem.data() + s.nPos;
        }
        if (!WritePacket(f, t, p, s.nSize, s.nDuration, s.nOffset, s.bSync)) ok = false;
    }
    if (!ok) {
        f->bWriteError = true;
        XLog(XLOG_ERROR, 0, "SDK_LOG", "MP4 held samples not all written\n");
    }
    DropHeld(f);
    return ok;
}

bool Hold(SMP4File* f, MP4TrackId id, const uint8_t* p, uint32_t n, MP4Duration dur, MP4Duration offset,
          bool sync) {
    SHeldSample s{id, n, dur, offset, sync, false, 0};
    // Decided for each sample alone. With a limit of 1000 and 900 bytes held, a sample of 200 goes
    // to the file and a following one of 50 still fits in memory; the order is kept by the held
    // list, not by the stores.
    if (f->heldMem.size() + n <= f->nHoldLimit) {
        s.nPos = f->heldMem.size();
        f->heldMem.insert(f->heldMem.end(), p, p + n);
    } else {
        if (!f->pHoldFile) {
            // The file lies beside the destination, and mkstemp replaces the six X characters to
            // get a name not yet in use.
            std::string tmpl = f->path + ".hold-XXXXXX";
            const int fd = mkstemp(tmpl.data());
            if (fd < 0) {
                f->bWriteError = true;
                return false;
            }
            f->pHoldFile = fdopen(fd, "w+b");
            if (!f->pHoldFile) {
                // fdopen did not take over the descriptor, so it has to be closed here.
                close(fd);
                unlink(tmpl.c_str());
                return false;
            }
            f->holdPath = tmpl;
        }
        // Positions at the end of the last complete sample. The size grows only after a full
        // write, so the remains of a failed one are overwritten by the next.
        if (fseeko(f->pHoldFile, static_cast<off_t>(f->nHoldFileSize), SEEK_SET) != 0 ||
            fwrite(p, 1, n, f->pHoldFile) != n) {
            f->bWriteError = true;
            return false;
        }
        s.bInFile = true;
        s.nPos = f->nHoldFileSize;
        f->nHoldFileSize += n;
    }
    f->held.push_back(s);
    return true;
}

}  // namespace

// Opens the destination for writing at once, so a path that cannot be written fails here and not
// at the first sample.
MP4FileHandle MP4Create(const char* fileName, uint32_t) {
    if (!fileName || !*fileName) return nullptr;
    auto* f = new SMP4File;
    f->path = fileName;
    // "file:" keeps a name with a colon from naming another protocol.
    const std::string url = std::string("file:") + fileName;
    if (avformat_alloc_output_context2(&f->pFmt, nullptr, "mp4", url.c_str()) < 0 || !f->pFmt ||
        avio_open(&f->pFmt->pb, url.c_str(), AVIO_FLAG_WRITE) < 0 || !(f->pPacket = av_packet_alloc())) {
        if (f->pFmt) avformat_free_context(f->pFmt);
        delete f;
        return nullptr;
    }
    return f;
}

bool MP4Close(MP4FileHandle f, uint32_t) {
    if (!f) return false;
    // The normal way to a header for a file with a single track, whose samples have all been held
    // until now.
    if (!f->bHeader && !f->bFailed && (f->HasTrack(true) || f->HasTrack(false))) StartWriting(f);
    // The trailer completes what avformat_write_header began and must not be written without it.
    if (f->bHeader) {
        const int r = av_write_trailer(f->pFmt);
        if (r < 0) {
            f->bWriteError = true;
            XLog(XLOG_ERROR, 0, "SDK_LOG", "MP4 trailer failed[%d]\n", r);
        }
    }
    DropHeld(f);
    // Closing flushes the remaining buffered bytes, so a full disk may show up only here. The
    // result is taken before the handle is freed, after which it must not be used.
    if (avio_closep(&f->pFmt->pb) < 0) f->bWriteError = true;
    const bool ok = !f->bWriteError;
    avformat_free_context(f->pFmt);
    av_packet_free(&f->pPacket);
    delete f;
    return ok;
}

// Lets a caller notice a failed write while the file is still open; a null handle gives false.
bool MP4HasWriteError(MP4FileHandle f) {
    return f && f->bWriteError;
}

bool MP4SetTimeScale(MP4FileHandle f, uint32_t value) {
    // libavformat keeps time scales in a signed int, hence the upper bound, and the header fixes
    // the value.
    if (!f || value == 0 || value > INT32_MAX || f->bHeader) return false;
    f->nMovieScale = value;
    return true;
}

// Applies to samples held from now on; 0 sends each of them to the temporary file.
void MP4SetHoldLimit(MP4FileHandle f, uint64_t nBytes) {
    if (f) f->nHoldLimit = nBytes;
}

MP4TrackId MP4AddH264VideoTrack(MP4FileHandle f, uint32_t timeScale, MP4Duration, uint16_t width,
                                uint16_t height, uint8_t profile, uint8_t compat, uint8_t level,
                                uint8_t lengthSizeMinusOne) {
    // Samples carry 4-byte lengths: the only size written.
    if (!f || f->bHeader || f->HasTrack(true) || timeScale == 0 || timeScale > INT32_MAX ||
        lengthSizeMinusOne != 3)
        return MP4_INVALID_TRACK_ID;
    const MP4TrackId id = f->FreeSlot();
    if (id == MP4_INVALID_TRACK_ID) return id;
    AVStream* st = avformat_new_stream(f->pFmt, nullptr);
    if (!st) return MP4_INVALID_TRACK_ID;
    STrack& t = f->tracks[id - 1];
    t = STrack{};
    // The slot is taken only once the stream exists, so a failed avformat_new_stream leaves it
    // free.
    t.bUsed = true;
    t.bVideo = true;
    t.pStream = st;
    t.nTimeScale = timeScale;
    t.nWidth = width;
    t.nHeight = height;
    t.nProfile = profile;
    t.nCompat = compat;
    t.nLevel = level;
    return id;
}

void MP4AddH264SequenceParameterSet(MP4FileHandle f, MP4TrackId id, const uint8_t* p, uint16_t n) {
    STrack* t = f ? f->Track(id) : nullptr;
    // Only the first SPS is kept, as BuildAvcC writes exactly one; repeated ones from the stream
    // are ignored. The PPS is treated the same way.
    if (!t || !t->bVideo || !p || n == 0 || !t->sps.empty()) return;
    t->sps.assign(p, p + n);
}

void MP4AddH264PictureParameterSet(MP4FileHandle f, MP4TrackId id, const uint8_t* p, uint16_t n) {
    STrack* t = f ? f->Track(id) : nullptr;
    if (!t || !t->bVideo || !p || n == 0 || !t->pps.empty()) return;
    t->pps.assign(p, p + n);
}

// Neither call has an effect: the video profile comes from MP4AddH264VideoTrack and the sound
// profile from the configuration bytes.
void MP4SetVideoProfileLevel(MP4FileHandle, uint8_t) {}
void MP4SetAudioProfileLevel(MP4FileHandle, uint8_t) {}

// For sound the time scale is also the sample rate written to the file, so durations count
// samples.
MP4TrackId MP4AddAudioTrack(MP4FileHandle f, uint32_t timeScale, MP4Duration, uint8_t audioType) {
    if (!f || f->bHeader || f->HasTrack(false) || audioType != MP4_MPEG4_AUDIO_TYPE || timeScale == 0 ||
        timeScale > INT32_MAX)
        return MP4_INVALID_TRACK_ID;
    const MP4TrackId id = f->FreeSlot();
    if (id == MP4_INVALID_TRACK_ID) return id;
    AVStream* st = avformat_new_stream(f->pFmt, nullptr);
    if (!st) return MP4_INVALID_TRACK_ID;
    STrack& t = f->tracks[id - 1];
    t = STrack{};
    t.bUsed = true;
    t.bVideo = false;
    t.pStream = st;
    t.nTimeScale = timeScale;
    return id;
}

bool MP4SetTrackStartDelay(MP4FileHandle f, MP4TrackId id, MP4Duration delay) {
    STrack* t = f ? f->Track(id) : nullptr;
    // Samples get their times only when they are written, so a delay set while samples are still
    // held applies to them too. Once a delay other than 0 is set, it cannot be changed.
    if (!t || f->bHeader || t->nNextDts != 0 || delay > INT32_MAX) return false;
    // A delay of 1024 puts the first sample at -1024, and with a duration of 1024 the second one
    // lands at 0.
    t->nNextDts = -static_cast<int64_t>(delay);
    return true;
}

bool MP4SetTrackESConfiguration(MP4FileHandle f, MP4TrackId id, const uint8_t* p, uint32_t n) {
    STrack* t = f ? f->Track(id) : nullptr;
    if (!t || t->bVideo || f->bHeader || !p || n == 0 || n > 64) return false;
    t->esConfig.assign(p, p + n);
    const int ch = AscChannels(t->esConfig);
    // A configuration that names no channel count is taken as mono.
    t->nChannels = ch > 0 ? ch : 1;
    return true;
}

bool MP4WriteSample(MP4FileHandle f, MP4TrackId id, const uint8_t* p, uint32_t n, MP4Duration duration,
                    MP4Duration offset, bool sync) {
    STrack* t = f ? f->Track(id) : nullptr;
    // The size limit comes from AVPacket, whose size is a signed int.
    if (!t || !p || n == 0 || n > INT32_MAX || f->bFailed) return false;
    if (!f->bHeader) {
        // With one track the sample waits, because the other track may still be added and cannot
        // be once the header is written.
        if (!(f->HasTrack(true) && f->HasTrack(false))) return Hold(f, id, p, n, duration, offset, sync);
        // Held samples that could not be replayed do not refuse this one; only a missing header
        // does.
        if (!StartWriting(f) && !f->bHeader) return false;
    }
    return WritePacket(f, t, p, n, duration, offset, sync);
}

// The text belongs to the handle and changes when the temporary file is created or dropped. It is
// empty while the held samples fit in memory.
const char* MP4GetHoldFileName(MP4FileHandle f) {
    return f ? f->holdPath.c_str() : "";
}
