// Single pictures of a video file, as the platform's asset image generator
// gives them: the picture shown at a time within the default tolerance (the
// key frame at or before the time; the first picture when there is none),
// turned by the video track's display rotation
// when asked. libavformat, libavcodec and libswscale. Any thread; each call
// is independent.
#pragma once

#include <optional>
#include <string>

#include "platform/Image.h"

namespace platform {

// nullopt when the file cannot be opened, has no decodable video picture or
// its picture is too large (kMaxImageSide, kMaxImagePixels).
std::optional<Image> CopyImageAtTime(const std::string& path, double seconds,
                                     bool applyTrackTransform = true);

}  // namespace platform
