/*
 * Builds MD5 request signatures in two ways, both scrambling text with ApplyPositionRule first.
 * The Get_EncryptStr functions hash a configured prefix, a time and the caller's text, and return
 * the time used. IZVEncrypt instead signs a text made of a counter and the wall clock, which it
 * gets from IZVTimeMillisUtil and returns beside the signature. Each singleton guards its own
 * state with a mutex, and Sign takes its own lock before the time utility's.
 */
#include "sdk/account/http/RequestSign.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMD5.h"
#include "sdk/runtime/XSettings.h"

// Works in place, so later steps read characters that earlier ones already changed, and the loop
// must run over the full length in ascending order. With "abcd" and m 3: f=0 copies d (dbcd), f=1
// swaps (dcbd), f=2 copies c (dccd), f=3 changes nothing.
void ApplyPositionRule(char* text, int n, int m) {
    if (text == nullptr || n < 1 || m < 1) return;
    for (int f = 0; f < n; ++f) {
        int b = n - 1 - f;
        if (f == b) continue;
        if (f % m > (b + 1) % m) {
            char c = text[f];
            text[f] = text[b];
            text[b] = c;
        } else {
            // The old text[f] is lost here, so the scrambling cannot in general be reversed.
            text[f] = text[b];
        }
    }
}

namespace {

// Signs prefix + time + text (cut to 255 characters) with modulus |m|. The
// secret prefix is never logged.
int64_t SignWithPrefix(const std::string& prefix, int m, const char* text, SZString& signature,
                       int64_t timeMs) {
    char s[256];
    // Text beyond the 255 characters does not influence the signature.
    snprintf(s, sizeof s, "%s%lld%s", prefix.c_str(), static_cast<long long>(timeMs), text ? text : "");
    int n = static_cast<int>(strlen(s));
    ApplyPositionRule(s, n, m);
    char md5[33];
    MD5String(md5, s, n);
    signature = md5;
    return timeMs;
}

int64_t NowWallMs() {
    return static_cast<int64_t>(XClock::WallMs());
}

}  // namespace

int64_t Get_EncryptStrAt(const char* text, SZString& signature, int64_t timeMs) {
    const SDeploySettings& cfg = DeploySettings();
    return SignWithPrefix(cfg.signPrefix1, cfg.signModulus1, text, signature, timeMs);
}

int64_t Get_EncryptStr2At(const char* text, SZString& signature, int64_t timeMs) {
    const SDeploySettings& cfg = DeploySettings();
    return SignWithPrefix(cfg.signPrefix2, cfg.signModulus2, text, signature, timeMs);
}

int64_t Get_EncryptStr(const char* text, SZString& signature) {
    return Get_EncryptStrAt(text, signature, NowWallMs());
}

int64_t Get_EncryptStr2(const char* text, SZString& signature) {
    return Get_EncryptStr2At(text, signature, NowWallMs());
}

IZVTimeMillisUtil* IZVTimeMillisUtil::Instance() {
    static IZVTimeMillisUtil* s = new IZVTimeMillisUtil();
    return s;
}

void IZVTimeMillisUtil::SetCounter(int64_t c) {
    std::lock_guard<std::mutex> g(m_lock);
    m_counter = c;
}

// The caller must hold m_lock. Values run from 1 to 9999999 and then restart at 1; zero padding
// keeps seven digits, so 42 gives "0000042".
SZString IZVTimeMillisUtil::NextCounterLocked() {
    m_counter = m_counter > 9999998 ? 1 : m_counter + 1;
    char buf[32];
    snprintf(buf, sizeof buf, "%07ld", static_cast<long>(m_counter));
    return SZString(buf);
}

SZString IZVTimeMillisUtil::getCounter() {
    std::lock_guard<std::mutex> g(m_lock);
    SZString c = NextCounterLocked();
    XTrace("IZVTimeMillisUtil[getCounter:%s]\n", c.c_str());
    return c;
}

// Counter 42 at time 1700000000000 gives "00000421700000000000"; one lock covers both parts.
SZString IZVTimeMillisUtil::getTimMillis() {
    std::lock_guard<std::mutex> g(m_lock);
    m_lastTimeMs = NowWallMs();
    SZString c = NextCounterLocked();
    char buf[32];
    snprintf(buf, sizeof buf, "%s%lld", c.c_str(), static_cast<long long>(m_lastTimeMs));
    XTrace("IZVTimeMillisUtil[getTimMillis:%s]\n", buf);
    return SZString(buf);
}

IZVEncrypt* IZVEncrypt::Instance() {
    static IZVEncrypt* s = new IZVEncrypt();
    return s;
}

void IZVEncrypt::SignText(const char* timeText, SZString& signature) {
    char s[256];
    snprintf(s, sizeof s, "%s", timeText ? timeText : "");
    int n = static_cast<int>(strlen(s));
    char scrambled[256];
    memcpy(scrambled, s, static_cast<size_t>(n) + 1);
    ApplyPositionRule(scrambled, n, DeploySettings().signScrambleModulus);
    std::string merged(static_cast<size_t>(2 * n), '\0');
    for (int k = 0; k < n; ++k) {
        merged[static_cast<size_t>(k)] = s[k];
        // Fills from the end, so the scrambled copy follows the plain text in reverse: with n 3,
        // scrambled[0] lands at index 5.
        merged[static_cast<size_t>(2 * n - 1 - k)] = scrambled[k];
    }
    char md5[33];
    MD5String(md5, merged.c_str(), 2 * n);
    signature = md5;
}

// The returned pointer refers to m_lastTime, which the next Sign call overwrites.
const char* IZVEncrypt::Sign(SZString& signature) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lastTime = IZVTimeMillisUtil::Instance()->getTimMillis();
    // The time text is no secret; the modulus and the shuffled text are.
    XLog(XLOG_TRACE, 0, "SDK_LOG", "IZVEncrypt change[enSrct:%s]\n", m_lastTime.c_str());
    SignText(m_lastTime.c_str(), signature);
    return m_lastTime.c_str();
}
