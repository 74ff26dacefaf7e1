/*
 * Decides where a link tapped in a square page leads, and builds the texts and addresses the
 * square's screens send out. RouteLink tests the scheme, then the path markers and configured
 * texts, and falls back on AllowedSiteUrl, which compares scheme, host and port with the sites in
 * DeploySettings. StreamRecord unwraps a JSON object carried as text inside another, and
 * RecordText turns its values into text for CommentPageUrl. ShareText and PublicText escape their
 * fields before joining them, so a raw "&" in the result is a separator. The functions keep no
 * state between calls.
 */
#include "app/albums/SquareLinks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "app/records/DeviceRecords.h"
#include "app/shell/common/XValue.h"
#include "platform/UrlFetch.h"
#include "sdk/runtime/XSettings.h"

using platform::PValue;

namespace square {

namespace {

std::vector<std::string> SplitSlash(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        const size_t at = s.find('/', pos);
        out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return out;
        pos = at + 1;
    }
}

// Text after the last slash, with any query still attached; a trailing slash gives "", and a text
// without a slash comes back whole.
std::string LastPart(const std::string& s) {
    const size_t at = s.rfind('/');
    return at == std::string::npos ? s : s.substr(at + 1);
}

// An empty |part| counts as not found. std::string::find would report it at position 0, and an
// unset forum text in the settings would then send every link that gets that far to the forum.
bool Contains(const std::string& s, const std::string& part) {
    return !part.empty() && s.find(part) != std::string::npos;
}

bool HttpScheme(const std::string& url) {
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

std::string LowerHost(std::string h) {
    std::transform(h.begin(), h.end(), h.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return h;
}

// Percent-encodes the bytes of |encode|, or without it every byte but the
// unreserved ones.
std::string Encoded(const std::string& s, const char* encode) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // NUL is tested first because strchr also finds the terminator of |encode| and would
        // report a NUL byte as listed. With a list, NUL therefore passes through unescaped.
        if (encode ? c == 0 || std::strchr(encode, c) == nullptr
                   : (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')) {
            out += static_cast<char>(c);
            continue;
        }
        // The high four bits give the first digit and the low four the second: a space, 0x20,
        // becomes "%20".
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string Without(std::string s, const char* chars) {
    // strchr matches the terminator of |chars| too, so NUL bytes are removed along with the listed
    // characters.
    s.erase(std::remove_if(s.begin(), s.end(), [chars](char c) { return std::strchr(chars, c) != nullptr; }),
            s.end());
    return s;
}

}  // namespace

std::string LinkSlot(const char* data, size_t len, int slot) {
    if (!data || slot < 0 || slot >= kLinkSlots) return "";
    const size_t begin = static_cast<size_t>(slot) * kLinkSlotBytes;
    // The whole slot has to be present even if its text is short: slot 2 begins at byte 1024 and
    // needs a length of at least 1536.
    if (len < begin + kLinkSlotBytes) return "";
    const char* p = data + begin;
    const size_t n = strnlen(p, kLinkSlotBytes - 1);
    return std::string(p, n);
}

std::string PercentDecoded(const std::string& text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure both digits exist. "%41" has size 3, so at i = 0 the test 2 < 3
        // holds and 4 * 16 + 1 gives "A". Decoding is a single pass: "%2541" becomes "%41" and is
        // not decoded again.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

bool AllowedSiteUrl(const std::string& url) {
    // These characters are refused before parsing: an "@" can put other text in front of the real
    // host, and browsers commonly read a backslash as a slash. The test covers the whole address,
    // so an "@" in the query refuses it as well.
    if (!HttpScheme(url) || url.find_first_of(" \r\n\t@\\") != std::string::npos) return false;
    const auto got = platform::ParseHttpUrl(url);
    if (!got) return false;
    const SDeploySettings& cfg = DeploySettings();
    for (const std::string* site :
         {&cfg.squareSiteUrl, &cfg.forumSiteUrl, &cfg.shopUrl, &cfg.webLinkForumPrefix,
          &cfg.webLinkMobilePrefix, &cfg.webLinkSquarePrefix}) {
        const auto want = platform::ParseHttpUrl(*site);
        // The path plays no part in the comparison. An http address does not match a site
        // configured as https, and a configured site that does not parse is skipped.
        if (want && LowerHost(want->host) == LowerHost(got->host) && want->port == got->port &&
            want->tls == got->tls)
            return true;
    }
    return false;
}

RouteResult RouteLink(const std::string& url) {
    RouteResult r;
    if (!HttpScheme(url)) {
        r.route = Route::Refuse;
        return r;
    }
    const SDeploySettings& cfg = DeploySettings();
    // The video markers are tested before the forum and shop texts, so a link that holds both goes
    // to a player.
    if (Contains(url, "/video/20/")) {
        r.route = AllowedSiteUrl(url) ? Route::Live : Route::Refuse;
        r.id = LastPart(url);
        return r;
    }
    if (Contains(url, "/video/30/") || Contains(url, "/video/10/")) {
        std::vector<std::string> parts = SplitSlash(url);
        if (parts.size() > 4) parts[4] = "00";
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
        // The rebuilt address is the one checked, because it is the one handed on in videoUrl; the
        // id still comes from the link as tapped.
        r.route = AllowedSiteUrl(joined) ? Route::Video : Route::Refuse;
        r.id = LastPart(url);
        r.videoUrl = joined;
        return r;
    }
    if (Contains(url, cfg.squareForumLinkText)) {
        r.route = Route::Forum;
        return r;
    }
    if (Contains(url, cfg.squareShopLinkText)) {
        r.route = Route::Shop;
        return r;
    }
    r.route = AllowedSiteUrl(url) ? Route::Load : Route::Refuse;
    return r;
}

std::optional<PValue> StreamRecord(const char* reply) {
    const std::optional<PValue> top = XValue::ToDictionary(reply);
    if (!top || top->type() != PValue::Type::Dict) return std::nullopt;
    const PValue* data = top->Find("data");
    if (!data || data->type() != PValue::Type::String || data->Bytes().size() < 2) return std::nullopt;
    // The outer characters are dropped without looking at them: "[{...}]" leaves "{...}". The size
    // test above keeps size - 2 from wrapping around.
    const std::string inner = data->Bytes().substr(1, data->Bytes().size() - 2);
    std::optional<PValue> record = XValue::ToDictionary(inner.c_str());
    if (!record || record->type() != PValue::Type::Dict) return std::nullopt;
    return record;
}

std::string RecordText(const PValue& record, const std::string& key) {
    const PValue* v = record.type() == PValue::Type::Dict ? record.Find(key) : nullptr;
    if (!v) return "";
    if (v->type() == PValue::Type::String) return DecodeHTMLEntities(v->Bytes());
    if (v->type() == PValue::Type::Int) return std::to_string(v->AsInt());
    if (v->type() == PValue::Type::Real) {
        const double d = v->AsReal();
        // A whole number held as a real is written without decimals: 3.0 gives "3", where
        // std::to_string on the double would give "3.000000".
        if (d == static_cast<double>(static_cast<long long>(d)))
            return std::to_string(static_cast<long long>(d));
        return std::to_string(d);
    }
    return "";
}

std::string CommentPageUrl(const std::string& id, const PValue& record) {
    std::string url = DeploySettings().squareSiteUrl + "/player/mobile/review.jsp?style=1";
    // Encoding the values one by one keeps an "&" or "=" in a description from starting a new
    // parameter. A key missing from the record leaves its parameter in place with an empty value.
    url += "&vid=" + Encoded(id, nullptr);
    url += "&introduction=" + Encoded(RecordText(record, "description"), nullptr);
    url += "&praiseQuantity=" + Encoded(RecordText(record, "reportQuantity"), nullptr);
    url += "&v_u_n=" + Encoded(RecordText(record, "userName"), nullptr);
    return url;
}

std::string EscapedField(const std::string& field) {
    return Encoded(field, "&/?#%");
}

std::string ShareText(const std::string& title, const std::string& location, const std::string& description) {
    // Spaces go first, then the escaping: "a b&c" becomes "ab%26c". Since "%" is escaped too, a
    // "%26" typed by the user stays distinct from an escaped "&".
    std::string text = EscapedField(Without(title, " ")) + "&" + EscapedField(Without(location, " ")) + "&" +
                       EscapedField(Without(description, " "));
    constexpr size_t kMost = 1023;
    if (text.size() > kMost) {
        // text[cut] is the first byte to go. While it is a UTF-8 continuation byte the cut moves
        // back to the character's lead byte: for a three-byte character at 1022 to 1024 it moves
        // from 1023 to 1022, and the whole character is dropped.
        size_t cut = kMost;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
        text.resize(cut);
    }
    return text;
}

std::string PublicText(const std::string& title, const std::string& location,
                       const std::string& description) {
    // Both separators are written even for empty fields, so three empty fields give "&&" and a
    // reader can still tell the fields by position.
    return EscapedField(Without(title, " \n")) + "&" + EscapedField(Without(location, " \n")) + "&" +
           EscapedField(Without(description, " \n"));
}

}  // namespace square
