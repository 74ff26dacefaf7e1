// Scrambling of remembered passwords.
//
// EncodeShareText turns a short text into letters and digits that change with
// the time of encoding; DecodeShareText turns such a text back. This is an
// obfuscation of the SDK's own (key word and symbol alphabet come from
// SDeploySettings), not encryption.
#pragma once

#include <ctime>

// Longest text EncodeShareText accepts, in bytes.
constexpr int kShareTextMaxInput = 41;
// Least size of the output buffers of both functions.
constexpr int kShareTextBufSize = 128;

// Writes the scrambled form of |text| (null counts as "") into |out| and
// returns |out|. A text longer than kShareTextMaxInput bytes, or unusable
// scrambler settings, give "".
char* EncodeShareText(char* out, const char* text);

// The same with the time of encoding given in seconds.
char* EncodeShareTextAt(char* out, const char* text, time_t now);

// Writes the text that |encoded| stands for into |out| and returns |out|;
// "" when |encoded| is not a text EncodeShareText can have written.
char* DecodeShareText(char* out, const char* encoded);
