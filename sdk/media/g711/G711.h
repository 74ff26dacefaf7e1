// G.711 A-law encoding of 16-bit PCM (ITU-T G.711), used for the sound that
// goes from the phone's microphone to a device during two-way talk.
#pragma once

#include <cstdint>

// Encodes |inLen| bytes of 16-bit native-endian PCM into |inLen| / 2 A-law
// bytes at |out| (an odd last byte is ignored) and stores that count in
// |*outCount|. Returns 1.
int G711a_Encode(const int16_t* pcm, uint8_t* out, int inLen, int* outCount);

// The A-law code of one 16-bit sample.
uint8_t G711a_EncodeSample(int16_t sample);
