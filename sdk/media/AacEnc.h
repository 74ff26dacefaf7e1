// AAC encoding for the record writers: the few FAAC-style calls they make,
// over libavcodec's "aac" encoder with libswresample in front of it.
//
// Input is 16-bit PCM, channels interleaved, any number of samples per
// call. The encoder takes float planar frames of 1024 samples per channel
// at standard rates only: other rates are resampled to the next standard
// one at or above them (4000 Hz to 8000, 20000 to 22050), and that is the
// rate of the output (faacEncGetSampleRate). Output is raw AAC frames
// without ADTS headers; the decoder-specific information is the
// AudioSpecificConfig of the stream.
//
// One call of faacEncEncode may complete more than one frame (resampling
// up) or none (the encoder's delay, a part-filled frame). Each call hands
// out at most one frame; a call without input hands out the next frame
// already waiting, 0 when none.
#pragma once

#include <cstdint>

struct SFaacEnc;
typedef SFaacEnc* faacEncHandle;

enum { FAAC_INPUT_16BIT = 1 };
enum { FAAC_MAIN = 1, FAAC_LOW = 2 };
enum { FAAC_OUTPUT_RAW = 0, FAAC_OUTPUT_ADTS = 1 };

struct faacEncConfiguration {
    unsigned int aacObjectType = FAAC_LOW;
    unsigned int inputFormat = FAAC_INPUT_16BIT;
    unsigned int outputFormat = FAAC_OUTPUT_RAW;
};
typedef faacEncConfiguration* faacEncConfigurationPtr;

// Null when the rate or channel count cannot be encoded. |inputSamples|:
// samples of all channels together that make one frame (1024 x channels);
// |maxOutputBytes|: the largest frame.
faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes);
faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle hEncoder);
// 1 when taken; only AAC LC from 16-bit input to raw frames is offered.
int faacEncSetConfiguration(faacEncHandle hEncoder, faacEncConfigurationPtr config);
// A malloc'd copy of the AudioSpecificConfig (free it with free()); 0 on
// success, -1 otherwise.
int faacEncGetDecoderSpecificInfo(faacEncHandle hEncoder, unsigned char** ppBuffer,
                                  unsigned long* pSizeOfDecoderSpecificInfo);
// |inputBuffer| holds |samplesInput| 16-bit samples (FAAC's 16-bit input
// mode). Returns the bytes of one frame written to |outputBuffer|, 0 when no
// frame is ready, -1 on an error or when the frame does not fit.
int faacEncEncode(faacEncHandle hEncoder, int32_t* inputBuffer, unsigned int samplesInput,
                  unsigned char* outputBuffer, unsigned int bufferSize);
// The end of the input: what is left of it is encoded (the last frame
// shorter) and every frame the encoder still holds is made ready, to be
// taken with calls without input. Later input is refused. 0, or -1.
int faacEncFlush(faacEncHandle hEncoder);
// Samples (at the output rate) the frame handed out last stands for: 1024,
// the last frame of a flushed stream fewer.
unsigned long faacEncGetFrameDuration(faacEncHandle hEncoder);
// Samples of silence the encoder puts before the first input sample (its
// priming), which a file's edit list skips.
unsigned long faacEncGetDelay(faacEncHandle hEncoder);
int faacEncClose(faacEncHandle hEncoder);
// The rate of the encoded stream (the input's, or the standard rate it is
// resampled to).
unsigned long faacEncGetSampleRate(faacEncHandle hEncoder);
