// Helpers shared by the account, device-list, square and album requests:
// the texts they put on the wire, the reading of Base64 replies, result
// codes and the masking of what they log.
#pragma once

#include <string>

#include "sdk/account/http/HttpProtocol.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

namespace webreq {

// Receive buffer and time-out of every web request.
constexpr int kReplyBuffer = 4096000;
constexpr int kTalkMs = 8000;

// An empty reply (nothing to decode) counts as no connection.
constexpr int kEmptyReply = EE_NO_CONNECT;

// A JSON string literal of |text| (quotes included; null as ""), as the web
// servers have always got it: sdk/runtime/XJsonQuote.h with backspace and
// form feed as "\u0008" and "\u000c".
std::string JsonQuote(const char* text);

// A value inside a form body: '%', '&' and '+' (which a form parser would
// decode, split at or turn into a blank) are percent-encoded, every other
// byte is kept.
std::string FormValue(const std::string& text);

// Percent-encodes every byte outside RFC 3986's unreserved set
// (A-Z a-z 0-9 - . _ ~), upper-case hex.
std::string UriEncode(const char* text);

// The SDK's result for a server code other than the success code:
// -(code % 100) - base, with C's remainder (the sign of the code).
inline int CodeResult(int code, int base) {
    return -(code % 100) - base;
}

// The Base64-decoded reply body, or false when nothing decodes.
bool DecodeReply(CHttpProtocol* reply, std::string* text);

// The reply value "code" read as atoi does (0 when absent; clamped to the
// int range).
int ReplyCode(const char* text);

// A text for the log with secrets masked: JSON members named as secrets,
// secret form and query pairs, signatures and other long digests.
std::string Masked(const char* text);
inline std::string Masked(const std::string& text) {
    return Masked(text.c_str());
}

// Sends |request| (owned by the caller) with a fresh transport; 0 or the
// transport's code.
int Talk(CHttpProtocol* request, int timeoutMs = kTalkMs);

// The host and port of a server key, with the settings' defaults.
void ServerAddr(const char* key, const std::string& defHost, int defPort, SZString* host, int* port);

}  // namespace webreq
