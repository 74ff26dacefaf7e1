// The SDK-wide result codes. Every layer answers with these names; a code
// that belongs to one request family only (a device refusal, an account
// server's mapped code) stays with that family.
#pragma once

// Success.
constexpr int EE_OK = 0;

// A handle-addressed call named no live object.
constexpr int EE_OBJ_NOT_EXIST = -1239510;
// A queued request was cancelled before it ran (answered to its reply handle).
constexpr int EE_MSG_CANCELLED = -90000;

// Failure, not found, or not offered.
constexpr int EE_FAILED = -100000;
// Parameter error (missing, malformed or out of range).
constexpr int EE_PARAM = -99999;
// The destination cannot be created.
constexpr int EE_CREATE_FILE = -99998;
// A file cannot be opened, created or written.
constexpr int EE_OPEN_FILE = -99997;
// A stored file could not be written whole.
constexpr int EE_WRITE_FILE = -99996;
// A start (media, download) was refused, or a fetch brought nothing.
constexpr int EE_START_FAILED = -99995;
// The object does not support the operation or type asked.
constexpr int EE_NOT_SUPPORTED = -99994;
// No connection: the link is not open or cannot be made.
constexpr int EE_NO_CONNECT = -99993;
// The thing already exists: a device already in the list, a setup already running.
constexpr int EE_OBJ_EXIST = -99992;
// Nothing arrived in time.
constexpr int EE_TIMEOUT = -99991;
// Receiving failed or timed out.
constexpr int EE_RECV = -99988;
// Sending failed.
constexpr int EE_SEND = -99987;

// A live main stream through DSS while the DSS channel does not stream.
constexpr int EE_DSS_CHANNEL_DOWN = -210008;
// A live main stream asked over a relay link.
constexpr int EE_RELAY_MAIN_STREAM = -210009;
// The device's serial channel is closed.
constexpr int EE_SERIAL_CLOSED = -11502;
