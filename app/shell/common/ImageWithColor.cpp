#include "app/shell/common/ImageWithColor.h"

#include <cmath>
#include <ctime>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/AppNotifications.h"
#include "app/shell/common/FilePaths.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/RunLoop.h"
#include "platform/UrlFetch.h"

namespace ImageWithColor {

namespace {

// The cache file's name: the URL after its last "/". Names that would not
// name a file of the cache folder are refused.
bool CacheName(const std::string& url, std::string* name) {
    const size_t slash = url.find_last_of('/');
    *name = slash == std::string::npos ? url : url.substr(slash + 1);
    return !name->empty() && *name != "." && *name != ".." && name->find('\0') == std::string::npos;
}

}  // namespace

platform::Image createImageWithColor(platform::Color color) {
    platform::Image img(1, 1);
    platform::FillShapes(img, {{{0, 0, 1, 1}, false}}, color);
    return img;
}

platform::Image scaleToSize(const platform::Image& image, platform::Size size) {
    const long w = std::lround(size.width), h = std::lround(size.height);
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
                    const auto g = static_cast<uint8_t>((77 * p[0] + 28 * p[1] + 151 * p[2]) >> 8);
                    p[0] = p[1] = p[2] = g;
                    break;
                }
                case 2:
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

platform::Image getCacheImageWithURL(const std::string& url, const platform::Image& placeholder) {
    std::string name;
    if (!CacheName(url, &name)) return placeholder;
    const std::string path = Extention::getMZPictureCacheDirectory() + "/" + name;
    if (auto bytes = platform::ReadFile(path)) {
        if (auto img = platform::DecodeImage(*bytes)) return std::move(*img);
    }
    platform::Global().Async([url, path] {
        const platform::UrlReply reply = platform::FetchUrl(url);
        if (reply.ok && platform::WriteFileAtomically(path, reply.body)) {
            platform::RunLoop::Main().Post(
                [] { platform::NotificationCenter::Default().Post(AppNotification::kMZImageCached); });
            return;
        }
        AppLog("Save Failed!");
    });
    return placeholder;
}

}  // namespace ImageWithColor

namespace CalendarHelper {

DateParts getCurrentDate() {
    const int64_t ms = platform::WallMs();
    const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm tm;
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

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
