/*
 * Works out the frame rate, file names and request text for a picture group from its arguments
 * alone. The path helpers run LocalNameOf first and give nullopt where it refuses the name.
 */
#include "app/sports/burst/BurstRules.h"

#include <algorithm>
#include <cstdio>

#include "app/files/DownloadAndSearch.h"
#include "app/sports/pictures/SportPictureRules.h"

namespace BurstRules {

int FrameRateOf(int n, int photoType) {
    if (n <= 3) return 1;
    // Ten burst pictures: 10 / 5 and 10 / 4 give 2, 10 / 3 gives 3, so the rate is 3.
    int r = photoType == 2 ? 5 : 25;
    while (r > 1 && n / r < 3) r--;
    return r;
}

std::string VideoNameOf(const SDK_SYSTEM_TIME& t) {
    char b[96];
    snprintf(b, sizeof b, "/%d-%02d-%02d %02d_%02d_%02d %d.mp4", t.year, t.month, t.day, t.hour, t.minute,
             t.second, 99);
    return b;
}

std::optional<std::string> LocalNameOf(const std::string& fileName) {
    auto name = SportPictureRules::LocalNameOf(fileName);
    if (!name) return std::nullopt;
    // Unsigned, since UTF-8 bytes above 0x7f could be negative as plain char and pass for control
    // characters.
    for (unsigned char c : *name)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return name;
}

std::optional<std::string> PreviewPathOf(const std::string& folder, const std::string& fileName) {
    if (!LocalNameOf(fileName)) return std::nullopt;
    return SportPictureRules::ThumbnailPath(folder, fileName);
}

std::optional<std::string> PicturePathOf(const std::string& folder, const std::string& fileName) {
    if (!LocalNameOf(fileName)) return std::nullopt;
    return SportPictureRules::DetailPath(folder, fileName);
}

std::optional<std::string> PreviewRequestOf(const std::string& fileName) {
    std::string text = PictureFiles::ThumbnailRequest(fileName);
    // The NUL takes one byte: 511 fit, 512 do not.
    if (text.size() >= kRequestBuffer || fileName.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace BurstRules
