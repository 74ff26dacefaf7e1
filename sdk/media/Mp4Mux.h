// MP4 writing: the few mp4v2-style calls the record writers make, over
// libavformat's "mp4" muxer.
//
// The muxer wants every track before it writes its header, while our
// writers add the audio track only when the first audio frame comes (a
// clip joiner even writes all its video before its music). So samples are
// held, in arrival order, until the file has a video and an audio track, or
// until MP4Close: in memory up to a bound, beyond it in a temporary file
// beside the destination ("<name>.hold-XXXXXX", owner-only), removed at
// MP4Close. Then the header is written from what the tracks carry and the
// held samples follow.
//
// H.264 tracks get their configuration record (avcC, 4-byte lengths) from
// the first sequence and picture parameter sets added; samples are written
// as given (NAL units with 4-byte big-endian lengths). Audio tracks take
// their elementary-stream configuration (the AAC AudioSpecificConfig) from
// MP4SetTrackESConfiguration. A track's time scale is the one it was added
// with; the movie's is MP4SetTimeScale's (90000 for the record files).
//
// A handle belongs to one thread at a time.
#pragma once

#include <cstdint>

struct SMP4File;
typedef SMP4File* MP4FileHandle;
typedef uint32_t MP4TrackId;
typedef uint64_t MP4Duration;

constexpr MP4TrackId MP4_INVALID_TRACK_ID = 0;
// Object type of MPEG-4 audio (AAC).
constexpr uint8_t MP4_MPEG4_AUDIO_TYPE = 0x40;
// Bytes of samples held in memory before the temporary file is used.
constexpr uint64_t MP4_DEFAULT_HOLD_BYTES = 8u << 20;

// Creates (truncates) the file; null when it cannot be created.
MP4FileHandle MP4Create(const char* fileName, uint32_t flags = 0);
// Writes what is held and the index, and closes the file. A file that never
// got a track is left empty. The handle is gone afterwards. False when any
// write of the file failed (it is then not a whole file).
bool MP4Close(MP4FileHandle hFile, uint32_t flags = 0);
// Whether a write of the file (or of the samples held for it) has failed:
// a full disk, a file grown past its limit, an I/O error.
bool MP4HasWriteError(MP4FileHandle hFile);

bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value);
// Memory bound of held samples (tests use a small one).
void MP4SetHoldLimit(MP4FileHandle hFile, uint64_t nBytes);

// A video track; MP4_INVALID_TRACK_ID when one exists already, the header
// has been written, or an argument is out of range.
MP4TrackId MP4AddH264VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                                uint16_t width, uint16_t height, uint8_t AVCProfileIndication,
                                uint8_t profile_compat, uint8_t AVCLevelIndication,
                                uint8_t sampleLenFieldSizeMinusOne);
// The first set of each kind goes into the configuration record; later ones
// are ignored (a stream that changes them carries them in its samples).
void MP4AddH264SequenceParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen);
void MP4AddH264PictureParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pPict,
                                   uint16_t pictLen);
// Kept for the calling code's shape; the muxer writes no object descriptor.
void MP4SetVideoProfileLevel(MP4FileHandle hFile, uint8_t value);
void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value);

// An AAC track (audioType MP4_MPEG4_AUDIO_TYPE) whose sample rate is its
// time scale.
MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                            uint8_t audioType = MP4_MPEG4_AUDIO_TYPE);
// The AudioSpecificConfig; its channel configuration sets the track's channels.
bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig,
                                uint32_t configSize);

// The track's first |delay| time units are not shown (an encoder's priming
// samples): its samples start that much before the file's start, which
// the file's edit list skips. Only before the track's first sample.
bool MP4SetTrackStartDelay(MP4FileHandle hFile, MP4TrackId trackId, MP4Duration delay);

// One sample at the track's running time (the sum of the durations before
// it). False when the track is unknown or the write failed.
bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4Duration duration, MP4Duration renderingOffset = 0, bool isSyncSample = true);

// Path of the temporary file holding samples, "" when none (for tests).
const char* MP4GetHoldFileName(MP4FileHandle hFile);
