// Helpers of the MP4 editing tests: clips, pictures and music made by the
// ffmpeg tool once per test program, and checks of what we wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DevStream.h"
#include "media_test_util.h"
#include "sdk/runtime/XMSG.h"
#include "support/TempDir.h"
#include "support/TreePaths.h"

namespace edit_test {

// Fixtures are made once and kept in the build folder (EDIT_FIXTURES), so
// that the test processes ctest starts share them.
inline std::string FixturePath(const std::string& name) {
    mkdir(support::BuildPath(EDIT_FIXTURES).c_str(), 0755);
    return support::BuildPath(EDIT_FIXTURES) + "/" + name;
}

// |make| writes the fixture to the path it is given (a temporary name with
// the same extension), which then takes the fixture's name at once; an
// existing fixture is kept.
inline bool MakeOnce(const std::string& name, const std::function<bool(const std::string&)>& make) {
    const std::string path = FixturePath(name);
    if (support::FileExists(path)) return true;
    const std::string tmp = FixturePath("tmp-" + std::to_string(getpid()) + "-" + name);
    return make(tmp) && rename(tmp.c_str(), path.c_str()) == 0;
}

// An MP4 clip of testsrc2 (no B-frames, a key frame every |gop| frames),
// with a sine tone in AAC when |audio|.
inline bool MakeClip(const std::string& path, int w, int h, double seconds, int gop, bool audio,
                     int fps = 25) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::string> a = {
        "-f", "lavfi", "-i",
        "testsrc2=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds)};
    if (audio) {
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=16000:duration=" + std::to_string(seconds)});
    }
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g",
                       std::to_string(gop), "-keyint_min", std::to_string(gop), "-sc_threshold", "0"});
    if (audio) a.insert(a.end(), {"-c:a", "aac", "-b:a", "32k"});
    a.push_back(path);
    std::string err;
    const bool ok = devstream::RunFfmpeg(a, &err);
    EXPECT_TRUE(ok) << err;
    return ok;
}

// A picture of four coloured quadrants (top left red, top right light grey,
// bottom left blue, bottom right dark grey) as a JPEG in |pixFmt|.
inline bool MakeQuadJpeg(const std::string& path, int w, int h, const std::string& pixFmt) {
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool left = x < w / 2, top = y < h / 2;
            uint8_t r, g, b;
            if (top && left) {
                r = 220, g = 30, b = 30;
            } else if (top) {
                r = g = b = 224;
            } else if (left) {
                r = 30, g = 40, b = 200;
            } else {
                r = g = b = 32;
            }
            ppm += static_cast<char>(r);
            ppm += static_cast<char>(g);
            ppm += static_cast<char>(b);
        }
    const std::string src = path + ".ppm";
    if (!devstream::WriteFile(src, ppm)) return false;
    std::string err;
    const bool ok = devstream::RunFfmpeg({"-i", src, "-pix_fmt", pixFmt, "-q:v", "2", path}, &err);
    EXPECT_TRUE(ok) << err;
    return ok;
}

// The colours of the quadrant centres; must be within |tol| of each.
inline const int kQuadColours[4][3] = {{220, 30, 30}, {224, 224, 224}, {30, 40, 200}, {32, 32, 32}};

// Frame |index| of a video file as ffmpeg decodes it, in RGB24 at its size.
inline std::string DecodeRgb(const std::string& path, int index) {
    return media_test::Capture("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," +
                               std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// Averages a 8x8 block of an RGB24 picture around (cx, cy).
inline void BlockMean(const std::string& rgb, int w, int cx, int cy, int out[3]) {
    long sum[3] = {0, 0, 0};
    for (int y = cy - 4; y < cy + 4; ++y)
        for (int x = cx - 4; x < cx + 4; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * w + x) * 3 + c]);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int>(sum[c] / 64);
}

// Checks the quadrant colours of frame |index| of a w x h video.
inline void ExpectQuadColours(const std::string& path, int index, int w, int h, int tol) {
    const std::string rgb = DecodeRgb(path, index);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3) << path;
    const int cx[4] = {w / 4, 3 * w / 4, w / 4, 3 * w / 4};
    const int cy[4] = {h / 4, h / 4, 3 * h / 4, 3 * h / 4};
    for (int q = 0; q < 4; ++q) {
        int m[3];
        BlockMean(rgb, w, cx[q], cy[q], m);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[c], kQuadColours[q][c], tol) << "quadrant " << q << " channel " << c;
    }
}

// The count of video frames ffprobe finds.
inline size_t VideoFrames(const std::string& path) {
    return media_test::Probe(path).Packets("video").size();
}

}  // namespace edit_test
