// Signatures of the web-service requests.
//
// The account, square and album servers accept a request only with a
// signature they can recompute: the MD5 of a text that mixes a secret prefix,
// the time in milliseconds and the request's data, shuffled by a position
// rule. The secret prefixes and moduli live in SDeploySettings.
#pragma once

#include <cstdint>
#include <mutex>

#include "sdk/runtime/XMSG.h"

// Shuffles |text| of |n| characters in place by the position rule with
// modulus |m| (m < 1 leaves the text alone).
void ApplyPositionRule(char* text, int n, int m);

// Signs |text| for the square, sharing and album calls; returns the time in
// milliseconds that was mixed in.
int64_t Get_EncryptStr(const char* text, SZString& signature);

// The same for the device-list server and the account web-service calls.
int64_t Get_EncryptStr2(const char* text, SZString& signature);

// The same two signers with the time given (tests, and callers that must
// sign a known time).
int64_t Get_EncryptStrAt(const char* text, SZString& signature, int64_t timeMs);
int64_t Get_EncryptStr2At(const char* text, SZString& signature, int64_t timeMs);

// Time texts of the ".rs" requests: a seven-digit counter followed by the
// time in milliseconds.
class IZVTimeMillisUtil {
public:
    static IZVTimeMillisUtil* Instance();
    virtual ~IZVTimeMillisUtil() = default;

    // The next counter text: "0000001" .. "9999999", then "0000001" again.
    SZString getCounter();
    // The next counter text followed by the current time in milliseconds.
    SZString getTimMillis();

    // Sets the counter (tests).
    void SetCounter(int64_t c);

private:
    SZString NextCounterLocked();

    std::mutex m_lock;
    int64_t m_lastTimeMs = 0;
    int64_t m_counter = 0;
};

// Signer of the ".rs" requests.
class IZVEncrypt {
public:
    static IZVEncrypt* Instance();
    virtual ~IZVEncrypt() = default;

    // Signs a fresh time text; returns that text (valid until the next Sign).
    const char* Sign(SZString& signature);
    // Signs the given time text (tests).
    static void SignText(const char* timeText, SZString& signature);

private:
    std::mutex m_lock;
    SZString m_lastTime;
};
