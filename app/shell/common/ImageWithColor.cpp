/*
 * Makes and recolours pictures in memory, and serves downloaded ones from a disk cache that fills
 * itself on demand. Both cache lookups go through CachedOrFetch, which names the file, tries to
 * decode it and otherwise queues a download. The caller gets its fallback at once and has to ask
 * again after the notification to obtain the picture. The set of addresses being fetched is shared
 * with the background job and guarded by a lock. The date helpers at the end split the wall clock
 * into local calendar fields.
 */
#include "app/shell/common/ImageWithColor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/UrlFetch.h"

namespace ImageWithColor {

namespace {

// FNV-1a over the whole address: the cache key.
uint64_t AddressHash(const std::string& url) {
    // These are the standard 64-bit FNV start value and prime. Cached files are found again by
    // this hash, so changing either number orphans the files already on disk.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : url) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

platform::Image createImageWithColor(platform::Color color) {
    platform::Image img(1, 1);
    platform::FillShapes(img, {{{0, 0, 1, 1}, false}}, color);
    return img;
}

platform::Image scaleToSize(const platform::Image& image, platform::Size size) {
    const long w = std::lround(size.width), h = std::lround(size.height);
    // The sides are rounded before the test, so 0.5 becomes 1 and passes while 0.4 becomes 0 and
    // is refused. The test runs on the long values, before they are narrowed to int.
    if (image.Empty() || w < 1 || h < 1 || w > platform::kMaxImageSide || h > platform::kMaxImageSide)
        return {};
    platform::Image out(static_cast<int>(w), static_cast<int>(h));
    platform::DrawImage(out, image, {0, 0, static_cast<double>(w), static_cast<double>(h)});
    return out;
}

platform::Image grayscale(const platform::Image& image, int type) {
    platform::Image out = image;
    if (out.Empty()) return out;
    for (int y = 0; y < out.Height(); ++y) {
        uint8_t* p = out.MutableRow(y);
        for (int x = 0; x < out.Width(); ++x, p += 4) {
            switch (type) {
                case 1: {
                    // The weights add up to 256, so the shift divides by their sum and 255 stays
                    // 255. Bytes 100, 200, 50 give 20850 >> 8 = 81.
                    const auto g = static_cast<uint8_t>((77 * p[0] + 28 * p[1] + 151 * p[2]) >> 8);
                    p[0] = p[1] = p[2] = g;
                    break;
                }
                case 2:
                    // The cast drops the fraction: 101 becomes 70 here and 40 on the next line.
                    p[1] = static_cast<uint8_t>(p[1] * 0.7);
                    p[2] = static_cast<uint8_t>(p[2] * 0.4);
                    break;
                case 3:
                    p[0] = static_cast<uint8_t>(255 - p[0]);
                    p[1] = static_cast<uint8_t>(255 - p[1]);
                    p[2] = static_cast<uint8_t>(255 - p[2]);
                    break;
                default:
                    break;
            }
        }
    }
    return out;
}

std::string CacheFileName(const std::string& url) {
    const size_t slash = url.find_last_of('/');
    const std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return "";
    // Sixteen hex digits and the terminating zero; the zero padding keeps the prefix at a fixed
    // width.
    char key[17];
    snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(AddressHash(url)));
    // The address's own name follows as a readable suffix, limited to
    // plain file-name characters.
    std::string name = std::string(key) + "-";
    // Works on bytes, so a multi-byte UTF-8 character turns into several underscores. With the
    // prefix a name has at most 97 characters.
    for (size_t i = 0; i < last.size() && i < 80; ++i) {
        const char c = last[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name;
}

namespace {

// The cache file of |url| and its decoded picture when the file decodes;
// otherwise starts the background download (none for a refused address).
std::optional<platform::Image> CachedOrFetch(const std::string& url, std::string* path) {
    const std::string name = CacheFileName(url);
    if (name.empty()) return std::nullopt;
    *path = Extention::getMZPictureCacheDirectory() + "/" + name;
    // A file that exists but does not decode falls through to the download, which replaces it if
    // it succeeds.
    if (auto bytes = platform::ReadFile(*path)) {
        if (auto img = platform::DecodeImage(*bytes)) return img;
    }
    // One download per address at a time: every list fill that still finds
    // no picture would start another, and each would redraw the lists once
    // more when it arrives.
    static std::mutex s_lock;
    static std::set<std::string> s_fetching;
    {
        std::lock_guard<std::mutex> g(s_lock);
        if (!s_fetching.insert(url).second) return std::nullopt;
    }
    // The path is captured by value because the pointer leads to a local of the caller, which is
    // gone when the job runs.
    platform::Global().Async([url, file = *path] {
        const platform::UrlReply reply = platform::FetchUrl(url);
        const bool saved = reply.ok && platform::WriteFileAtomically(file, reply.body);
        {
            std::lock_guard<std::mutex> g(s_lock);
            // Erased only after the write, so that a call arriving in between does not start a
            // second download; erased on failure too, so that a later call can try again.
            s_fetching.erase(url);
        }
        if (saved) {
            // Posted through the main loop so that observers do not run on the background thread.
            platform::RunLoop::Main().Post(
                [] { platform::NotificationCenter::Default().Post(AppNotification::kMZImageCached); });
            return;
        }
        AppLog("Save Failed!");
    });
    return std::nullopt;
}

}  // namespace

platform::Image getCacheImageWithURL(const std::string& url, const platform::Image& placeholder) {
    std::string path;
    if (auto img = CachedOrFetch(url, &path)) return std::move(*img);
    return placeholder;
}

std::string getCachePathWithURL(const std::string& url) {
    std::string path;
    return CachedOrFetch(url, &path) ? path : "";
}

}  // namespace ImageWithColor

namespace CalendarHelper {

DateParts getCurrentDate() {
    const int64_t ms = platform::WallMs();
    // Rounds down before 1970 as well: -1 ms gives second -1, where plain division would give 0.
    const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm tm;
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// This and the next two read the clock anew on each call; code that needs a matching year, month
// and day takes them from one getCurrentDate.
int getCurrentYear() {
    return getCurrentDate().year;
}
int getCurrentMonth() {
    return getCurrentDate().month;
}
int getCurrentDay() {
    return getCurrentDate().day;
}

}  // namespace CalendarHelper
