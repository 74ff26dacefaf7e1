#include "app/account/AccountRules.h"

#include <cstdint>
#include <regex>

#include "app/shell/common/Formatting.h"

namespace AccountRules {
namespace {

// The code points of a UTF-8 text; a malformed byte reads as U+FFFD.
std::wstring CodePoints(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

size_t Utf16Units(const std::wstring& cps) {
    size_t n = 0;
    for (wchar_t c : cps) n += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    return n;
}

// wchar_t holds a whole code point here, so "." and the classes see
// characters, not bytes or UTF-16 halves.
static_assert(sizeof(wchar_t) == 4, "the patterns need UTF-32 wide characters");

const std::wregex& PasswordPattern() {
    static const std::wregex re(L"(?![^a-zA-Z0-9]+$)(?![^a-zA-Z/D]+$)(?![^0-9/D]+$).{8,32}$");
    return re;
}

const std::wregex& NamePattern() {
    static const std::wregex re(L"[-_a-zA-Z\u4E00-\u9FA5][-_a-zA-Z0-9\u4E00-\u9FA5]+");
    return re;
}

}  // namespace

size_t Utf16Length(const std::string& text) {
    return Utf16Units(CodePoints(text));
}

bool PasswordAccepted(const std::string& password) {
    const std::wstring cps = CodePoints(password);
    const size_t units = Utf16Units(cps);
    return units > 7 && units < 33 && std::regex_match(cps, PasswordPattern());
}

bool PhoneAccepted(const std::string& phone) {
    return Utf16Length(phone) == 11 && phone[0] != '0';
}

bool CodeRequestNameAccepted(const std::string& name) {
    const int len = DealInternet::getStringLength(name);
    return len >= 4 && len <= 15;
}

bool RegisterNameAccepted(const std::string& name) {
    const std::wstring cps = CodePoints(name);
    const size_t units = Utf16Units(cps);
    return units > 3 && units < 16 && std::regex_match(cps, NamePattern());
}

}  // namespace AccountRules
