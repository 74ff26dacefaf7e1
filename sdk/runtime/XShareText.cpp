#include "sdk/runtime/XShareText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"

namespace {

constexpr int kSymbolCount = 61;
constexpr int kTimeModulus = 744;  // t + any byte value stays below 1000

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The key word must be letters only; the alphabet must hold each of a-z, A-Z
// and 1-9 exactly once.
bool SettingsUsable(const std::string& key, const std::string& symbols) {
    if (key.empty()) return false;
    for (char c : key)
        if (!IsLetter(c)) return false;
    if (symbols.size() != kSymbolCount) return false;
    bool seen[256] = {};
    for (char c : symbols) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '0' || !(IsLetter(c) || IsDigit(c)) || seen[u]) return false;
        seen[u] = true;
    }
    return true;
}

// Shifts every letter within its case and every digit by the key letter at
// the same position (the key repeats); |dir| is +1 to encode, -1 to decode.
void KeyedShift(std::string& text, const std::string& key, int dir) {
    for (size_t i = 0; i < text.size(); ++i) {
        int k = static_cast<unsigned char>(key[i % key.size()]);
        char& c = text[i];
        if (IsDigit(c)) {
            c = static_cast<char>('0' + ((c - '0') + dir * (k % 10) + 10) % 10);
        } else {
            char base = (c >= 'a' && c <= 'z') ? 'a' : 'A';
            c = static_cast<char>(base + ((c - base) + dir * (k % 26) + 26) % 26);
        }
    }
}

int DigitSum(int t) {
    return t / 100 + (t / 10) % 10 + t % 10;
}

void Fail(char* out, const char* why) {
    out[0] = 0;
    XLog(XLOG_WARN, 0, "SDK_LOG", "ShareText: %s\n", why);
}

}  // namespace

char* EncodeShareTextAt(char* out, const char* text, time_t now) {
    const SDeploySettings& cfg = DeploySettings();
    if (!SettingsUsable(cfg.shareTextKey, cfg.shareTextSymbols)) {
        Fail(out, "unusable scrambler settings");
        return out;
    }
    if (!text) text = "";
    size_t len = strlen(text);
    if (len > static_cast<size_t>(kShareTextMaxInput)) {
        Fail(out, "text too long to encode");
        return out;
    }
    int t = static_cast<int>(((now % kTimeModulus) + kTimeModulus) % kTimeModulus);
    char three[8];

    // Three digits of t + b per byte, shifted by the digit sum of t.
    std::string digits;
    for (size_t i = 0; i < len; ++i) {
        snprintf(three, sizeof three, "%03d", t + static_cast<unsigned char>(text[i]));
        digits += three;
    }
    int s = DigitSum(t) % 10;
    for (char& d : digits) d = static_cast<char>('0' + (d - '0' + s) % 10);
    snprintf(three, sizeof three, "%03d", t);
    digits += three;

    // Pairs of digits (a lone last digit stands alone) as symbols.
    const std::string& symbols = cfg.shareTextSymbols;
    std::string coded;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int n = digits[i] - '0';
        if (i + 1 < digits.size()) n = n * 10 + (digits[i + 1] - '0');
        if (n < kSymbolCount) {
            coded += symbols[n];
        } else {
            coded += '0';
            coded += symbols[n - kSymbolCount];
        }
    }
    KeyedShift(coded, cfg.shareTextKey, +1);
    coded += 'z';
    memcpy(out, coded.c_str(), coded.size() + 1);  // at most 127 characters
    return out;
}

char* EncodeShareText(char* out, const char* text) {
    return EncodeShareTextAt(out, text, time(nullptr));
}

namespace {

// Reads |encoded| back into |result|; false when it is not a text that
// EncodeShareText can have written with these settings.
bool DecodeDigits(const char* encoded, const SDeploySettings& cfg, std::string& result) {
    size_t len = encoded ? strlen(encoded) : 0;
    if (len < 2 || len > static_cast<size_t>(kShareTextBufSize - 1)) return false;
    std::string coded(encoded, len - 1);  // the closing 'z' is not part of it
    for (char c : coded)
        if (!IsLetter(c) && !IsDigit(c)) return false;
    KeyedShift(coded, cfg.shareTextKey, -1);

    const std::string& symbols = cfg.shareTextSymbols;
    std::vector<int> numbers;
    for (size_t i = 0; i < coded.size(); ++i) {
        int base = 0;
        if (coded[i] == '0') {
            if (++i == coded.size()) return false;
            base = kSymbolCount;
        }
        size_t pos = symbols.find(coded[i]);
        if (pos == std::string::npos) return false;
        numbers.push_back(base + static_cast<int>(pos));
    }

    // Every number but the last is a pair of digits. The digit string always
    // held three digits per byte plus three, so the last number is written
    // with the width that makes the count a multiple of three: a last pair
    // such as "07" comes back whole.
    std::string digits;
    char two[8];
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        snprintf(two, sizeof two, "%02d", numbers[i]);
        digits += two;
    }
    int last = numbers.back();
    bool pair = (digits.size() + 2) % 3 == 0;
    if (!pair && ((digits.size() + 1) % 3 != 0 || last > 9)) return false;
    snprintf(two, sizeof two, pair ? "%02d" : "%d", last);
    digits += two;

    size_t n = digits.size() - 3;
    int t = std::stoi(digits.substr(n));
    if (t >= kTimeModulus) return false;
    int s = DigitSum(t) % 10;
    for (size_t i = 0; i < n; i += 3) {
        int g = 0;
        for (size_t j = i; j < i + 3; ++j) g = g * 10 + (digits[j] - '0' - s + 10) % 10;
        int b = g - t;
        if (b < 1 || b > 255) return false;
        result += static_cast<char>(b);
    }
    return true;
}

}  // namespace

char* DecodeShareText(char* out, const char* encoded) {
    const SDeploySettings& cfg = DeploySettings();
    if (!SettingsUsable(cfg.shareTextKey, cfg.shareTextSymbols)) {
        Fail(out, "unusable scrambler settings");
        return out;
    }
    std::string result;
    if (!DecodeDigits(encoded, cfg, result)) {
        Fail(out, "bad encoded text");
        return out;
    }
    memcpy(out, result.c_str(), result.size() + 1);  // at most 83 bytes
    return out;
}
