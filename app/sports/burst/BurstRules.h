// The burst and time-lapse screen's rules without screens: the frame rate of
// a group, the video's name, the local names of a picture's preview and full
// picture, and the preview request text. Any thread.
#pragma once

#include <optional>
#include <string>

#include "app/files/RecordInfo.h"

namespace BurstRules {

constexpr int kPreviewResultSize = 30000;
constexpr int kPreviewTimeoutMs = 2000;
constexpr int kPreviewQueue = 10;
constexpr size_t kRequestBuffer = 512;  // the request text's buffer, its NUL included

// Frames per second of a group of |n| pictures: 1 for three or fewer;
// otherwise from 5 (burst, kind 2) or 25 (any other kind) down to the first
// rate at which the integer quotient n / rate is 3 or more.
int FrameRateOf(int n, int photoType);

// "/%d-%02d-%02d %02d_%02d_%02d 99.mp4" of the first picture's begin time.
std::string VideoNameOf(const SDK_SYSTEM_TIME& t);

// The camera's file name as a local name: "/" becomes "~"; nullopt for "",
// "." and ".." (the path would be the folder itself) and for control
// characters.
std::optional<std::string> LocalNameOf(const std::string& fileName);
// <folder>/<local name>Press.jpg and <folder>/<local name>; nullopt as LocalNameOf.
std::optional<std::string> PreviewPathOf(const std::string& folder, const std::string& fileName);
std::optional<std::string> PicturePathOf(const std::string& folder, const std::string& fileName);

// The "OPCompressPic" request of a 700 x 486 preview of |fileName| (the name
// escaped as a JSON string); nullopt when the text would not fit the
// request's buffer of 512 bytes.
std::optional<std::string> PreviewRequestOf(const std::string& fileName);

}  // namespace BurstRules
