// The error codes of a live video's start answer that the live view and the
// sports camera tell apart, and the message each shows.
#pragma once

namespace LiveStartCodes {
constexpr int kPasswordNotValid = -11301;
constexpr int kNoPower = -11300;
constexpr int kNatMost = -11204;
constexpr int kPlayFailed = -11200;
constexpr int kNotConnected = -11614;
constexpr int kUnstable = -10000;
constexpr int kUnstable2 = -10009;
constexpr int kTimeout = -10005;
constexpr int kOpenFlow = -120;
}  // namespace LiveStartCodes

// The language key of the message shown for the start answer's |code|, or
// null when the code has none of its own.
const char* LiveStartErrorKey(int code);
