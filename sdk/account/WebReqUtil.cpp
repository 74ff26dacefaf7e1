/*
 * Gives the web requests their shared steps: encoding values on the way out, sending, and reading
 * the reply on the way back. A caller encodes its texts, runs Talk on a request it has built, then
 * passes that same request to DecodeReply and the decoded text to ReplyCode. Each Talk makes its
 * own transport, so calls share none.
 */
#include "sdk/account/WebReqUtil.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdk/account/http/HttpBuilders.h"
#include "sdk/account/http/HttpLogMask.h"
#include "sdk/account/http/HttpTransport.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XAppConfig.h"
#include "sdk/runtime/XJsonQuote.h"
#include "sdk/runtime/XTextCodec.h"

namespace webreq {

namespace {
const char kHex[] = "0123456789ABCDEF";

// Byte 0xE4 gives "%E4". The unsigned parameter keeps c >> 4 within 0 to 15, the digits of kHex.
void AppendEscape(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}
}  // namespace

std::string JsonQuote(const char* text) {
    return JsonQuoted(text ? text : "", EJsonControls::HexBackspaceFormFeed);
}

std::string FormValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // "a+b&c" becomes "a%2Bb%26c". '%' has to be in the set, or a literal "%41" would be
        // decoded to "A".
        if (c == '%' || c == '&' || c == '+')
            AppendEscape(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

std::string UriEncode(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            AppendEscape(out, c);
    }
    return out;
}

bool DecodeReply(CHttpProtocol* reply, std::string* text) {
    const char* body = reply ? reply->GetContent() : nullptr;
    std::unique_ptr<char[]> decoded(Base64DecodeStr(body));
    // On failure the caller's text stays as it was.
    if (!decoded) return false;
    *text = decoded.get();
    return true;
}

int ReplyCode(const char* text) {
    SZString code;
    GetJsonStrValue(text, "code", code);
    // atoi's reading, without its overflow: a number out of range is clamped.
    long long v = strtoll(code.c_str(), nullptr, 10);
    // strtoll itself stops at the ends of long long, so "99999999999" is still read in full and
    // leaves here as 2147483647.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string Masked(const char* text) {
    return HttpMaskSecrets(JsonMaskSecrets(text).c_str());
}

int Talk(CHttpProtocol* request, int timeoutMs) {
    CSMPHttp http(kReplyBuffer);
    return http.HttpTalk(request, timeoutMs);
}

void ServerAddr(const char* key, const std::string& defHost, int defPort, SZString* host, int* port) {
    CAppConfig::Instance()->GetServerAddr(key, *host, *port, defHost.c_str(), defPort);
}

}  // namespace webreq
