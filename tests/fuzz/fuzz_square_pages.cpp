// What the square screens take from outside: the login answer's link slots,
// a square page's links and script values, a tapped link's route, the
// stream record of the square service and the texts built from it and from
// typed input (the comment page's address and the share texts must stay
// one request-path argument each).
//
// Input: any bytes, used as a page, a reply, a link and typed text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/albums/SquareLinks.h"
#include "platform/WebView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int slot = 0; slot < square::kLinkSlots; ++slot)
        if (square::LinkSlot(text.data(), text.size(), slot).size() > square::kLinkSlotBytes - 1)
            std::abort();
    for (const platform::WebView::Link& l : platform::WebView::LinksOf(text)) (void)square::RouteLink(l.href);
    if (platform::WebView::LinksOf(text).size() > platform::WebView::kMaxLinks) std::abort();
    (void)platform::WebView::ScriptValueOf(text, "click");
    (void)square::RouteLink(square::PercentDecoded(text));
    (void)square::AllowedSiteUrl(text);
    if (auto record = square::StreamRecord(text.c_str())) {
        const std::string url = square::CommentPageUrl(text, *record);
        if (url.find_first_of(" \r\n#") != std::string::npos) std::abort();
    }
    const std::string half = text.substr(0, size / 2), rest = text.substr(size / 2);
    const std::string share = square::ShareText(half, rest, text);
    if (share.size() > 1023) std::abort();
    const std::string field = square::EscapedField(text);
    if (field.find_first_of("&/?#") != std::string::npos) std::abort();
    (void)square::PublicText(half, rest, text);
    return 0;
}
