// Picture helpers of the screens: plain-colour pictures, stretching, the
// recolouring that greys out offline devices, and the disk cache of
// pictures downloaded from the cloud albums and the video square. Main
// thread.
#pragma once

#include <string>

#include "platform/Image.h"

namespace ImageWithColor {

// A 1 x 1 picture filled with |color|.
platform::Image createImageWithColor(platform::Color color);
// |image| stretched into a new picture of |size| pixels; empty for an
// empty picture or a size below one pixel.
platform::Image scaleToSize(const platform::Image& image, platform::Size size);
// A recoloured copy with the same layout. Each pixel's bytes b0 b1 b2 in
// memory order (b3 never changes): type 1 all become
// (77 b0 + 28 b1 + 151 b2) >> 8; type 2 keeps b0 and truncates b1 x 0.7 and
// b2 x 0.4; type 3 inverts them; other types change nothing.
platform::Image grayscale(const platform::Image& image, int type);

// The cached picture of |url| when its file decodes; otherwise
// |placeholder|, after starting a background download of |url| into the
// cache file (written atomically; "MZImageCached" is then posted on the
// main loop, "Save Failed!" logged when the download or the write fails,
// and an answer other than 2xx is never stored). An address whose last
// part (after its last "/") is empty, "." or ".." names no picture: it is
// refused and the placeholder stays.
platform::Image getCacheImageWithURL(const std::string& url, const platform::Image& placeholder);
// The cache file of |url| (an absolute path, which a view shows as the
// picture it holds) when it decodes; otherwise "", after starting the same
// background download.
std::string getCachePathWithURL(const std::string& url);
// The cache file's name for |url|: a hash of the whole address (so that
// two servers' or albums' "1.jpg" never meet) followed by "-" and the
// address's last part with characters other than letters, digits, ".",
// "-" and "_" replaced by "_" (at most 80 of them); "" when refused.
std::string CacheFileName(const std::string& url);

}  // namespace ImageWithColor

namespace CalendarHelper {

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The current moment in local time.
DateParts getCurrentDate();
int getCurrentYear();
int getCurrentMonth();
int getCurrentDay();

}  // namespace CalendarHelper
