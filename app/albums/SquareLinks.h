// What the video square's screens read from outside and build for it: the
// links of the account login's answer, the routing of a tapped square link,
// the hosts the square screens may open, the stream record of a shared
// device, the comment page's address and the texts of a share or a
// publication. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/PList.h"

namespace square {

// The login answer 5012's data: four link slots of 512 bytes.
constexpr size_t kLinkSlotBytes = 512;
constexpr int kLinkSlots = 4;
enum LinkSlot { kForumSlot = 0, kShopSlot = 1, kSquareSlot = 2, kMainSiteSlot = 3 };
// The text of slot |slot| of |data| (|len| bytes; null gives ""): up to its
// NUL and at most 511 characters; "" when the data is too short.
std::string LinkSlot(const char* data, size_t len, int slot);

// |text| with its percent escapes replaced by their bytes (a broken escape
// stays as it is).
std::string PercentDecoded(const std::string& text);

// True for an http or https address whose host and port are those of one
// of the square's configured sites: the square, forum and shop sites and
// the sites whose links the login answer carries.
bool AllowedSiteUrl(const std::string& url);

// What a tapped link of a square page does.
enum class Route {
    Load,   // loads in place
    Live,   // the live player of |id|
    Video,  // the video page |videoUrl| of |id|
    Forum,  // the forum screen
    Shop,   // the shop screen
    Refuse  // not a link the application opens
};
struct RouteResult {
    Route route = Route::Load;
    std::string id;
    std::string videoUrl;
};
// The route of |url| (already percent-decoded): "/video/20/" opens the live
// player, "/video/30/" and "/video/10/" the video page (the fifth "/"-part
// replaced by "00"), the forum and shop texts their screens; the rest loads
// in place when AllowedSiteUrl holds for it and is refused otherwise.
RouteResult RouteLink(const std::string& url);

// The stream record of the reply to 5026: the reply's "data" text without
// its first and last characters, parsed as a JSON object; nullopt when the
// reply is no JSON object, has no "data" text of at least two characters or
// the rest is no JSON object.
std::optional<platform::PValue> StreamRecord(const char* reply);
// A record value as text: a text as it is (HTML references decoded), a
// number in decimal, anything else (or a missing key) "".
std::string RecordText(const platform::PValue& record, const std::string& key);

// The comment page of stream |id| under the square site: style=1, vid,
// introduction (the description), praiseQuantity (the record's
// "reportQuantity") and v_u_n (its "userName"), each value percent-encoded
// on its own.
std::string CommentPageUrl(const std::string& id, const platform::PValue& record);

// One field of a share or publication text: the characters that would end
// or split the request path's argument ("&", "/", "?", "#", "%")
// percent-encoded.
std::string EscapedField(const std::string& field);
// The share text: title, location and description, each without its spaces
// and escaped, joined by "&"; at most 1023 bytes, cut on a character
// boundary.
std::string ShareText(const std::string& title, const std::string& location, const std::string& description);
// The public text: the same fields, each without its spaces and line breaks
// and escaped, joined by "&"; not cut.
std::string PublicText(const std::string& title, const std::string& location, const std::string& description);

}  // namespace square
