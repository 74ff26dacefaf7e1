/*
 * Decides whether typed text may be used, by its length and, for passwords and registration names,
 * by a pattern run on its code points.
 */
#include "app/account/AccountRules.h"

#include <cstdint>
#include <regex>

#include "app/shell/common/Formatting.h"

namespace AccountRules {
namespace {

// The text's code points as wide characters.
std::wstring CodePoints(const std::string& text) {
    const std::u32string cps = DealInternet::Utf8CodePoints(text);
    return std::wstring(cps.begin(), cps.end());
}

size_t Utf16Units(const std::wstring& cps) {
    size_t n = 0;
    for (wchar_t c : cps) n += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    return n;
}

// wchar_t holds a whole code point here, so "." and the classes see
// characters, not bytes or UTF-16 halves.
static_assert(sizeof(wchar_t) == 4, "the patterns need UTF-32 wide characters");

// The three lookaheads turn away text with no letter or digit, with no letter or "/", and with no
// digit, "/" or "D": "12345678" fails the second, "abcdefgh" the third, and "abcdefg1" passes.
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
    // Both counts matter: 32 characters with one above U+FFFF suit the pattern but make 33 units
    // and are refused.
    const size_t units = Utf16Units(cps);
    return units > 7 && units < 33 && std::regex_match(cps, PasswordPattern());
}

bool PhoneAccepted(const std::string& phone) {
    return Utf16Length(phone) == 11 && phone[0] != '0';
}

// Two ideographs count 4 and pass, while RegisterNameAccepted sees 2 units and refuses them.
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
