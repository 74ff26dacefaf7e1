// Snapshots: JPEG files checked with ffprobe and the test's own I420-to-RGB
// conversion, the paths that are refused, and libjpeg's errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "draw_test_util.h"
#include "support/ClockSpeed.h"

using namespace media_test;

namespace {

struct SSnapCase {
    const char* path;    // under the scratch folder
    int result;          // the answer's param1
    const char* stored;  // the file written, or null
};

class DrawSnapshot : public DrawTest, public ::testing::WithParamInterface<SSnapCase> {};

TEST_P(DrawSnapshot, WritesJpegOrSaysWhyNot) {
    const SSnapCase c = GetParam();
    constexpr int W = 160, H = 120;
    const std::vector<uint8_t> bars = media_test::MakeBars(W, H);
    ASSERT_EQ(bars.size(), static_cast<size_t>(W * H * 3 / 2));
    support::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("dir.d").c_str(), 0700), 0);
    PostMsg(m_hDraw, new XMSG(-1, EMSG_DRAW_START));
    PostPicture(m_hDraw, bars, W, H);
    const std::string path = *c.path ? dir.File(c.path) : std::string();
    PostSnapshot(m_hDraw, path, 9);
    const SGot g = Answer(9);
    EXPECT_EQ(g.param1, c.result);
    EXPECT_EQ(g.hWnd, kScreen);
    EXPECT_EQ(g.text, path);

    // Nothing else was written.
    int files = 0;
    for (const char* name : {"snap.JPG", "snap.jpg", "snap", "snap.bmp", "snap.png", "snap.jpeg",
                             "dir.d/snap", "dir.d/snap.jpg", "nodir"})
        if (support::FileExists(dir.File(name)) && (!c.stored || name != std::string(c.stored))) ++files;
    EXPECT_EQ(files, 0);
    if (!c.stored) return;

    const std::string file = dir.File(c.stored);
    ASSERT_TRUE(support::FileExists(file));
    EXPECT_EQ(
        media_test::Run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + file),
        "mjpeg,160,120\n");
    // The picture's colours as the integer conversion gives them (JPEG
    // compression aside: compared away from colour edges).
    const std::string raw = dir.File("decoded.rgb");
    media_test::Run("ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt rgb24 " + raw);
    const std::string s = support::ReadFile(raw);
    ASSERT_EQ(s.size(), static_cast<size_t>(W * H * 3));
    const std::vector<uint8_t> got(s.begin(), s.end());
    media_test::SCompare cmp = media_test::CompareAwayFromEdges(got, 3, ExpectedRGB(bars, W, H), 3, W, H, 3);
    ASSERT_GT(cmp.compared, static_cast<size_t>(W * H / 3));
    EXPECT_GE(static_cast<double>(cmp.within) / cmp.compared, 0.999)
        << cmp.within << " of " << cmp.compared << ", worst " << cmp.worst;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DrawSnapshot,
    ::testing::Values(SSnapCase{"snap.JPG", 0, "snap.JPG"},    // any case
                      SSnapCase{"snap", 0, "snap.jpg"},        // no dot: .jpg added
                      SSnapCase{"snap.bmp", -99994, nullptr},  // not supported
                      SSnapCase{"snap.png", -99994, nullptr}, SSnapCase{"snap.jpeg", -99994, nullptr},
                      SSnapCase{"dir.d/snap", -99994, nullptr},  // a dot only in a folder
                      SSnapCase{"nodir/snap.jpg", -1, nullptr},  // cannot be opened
                      SSnapCase{"", -1, nullptr}));              // no path

// libjpeg's errors come back as -1; the process goes on and no file is left.
TEST(Snapshot, JpegErrorReturnsInsteadOfExiting) {
    support::TempDir dir;
    const int w = 70000, h = 2;  // wider than JPEG allows
    std::vector<uint8_t> pic = media_test::MakeFlat(w, h, 1, 2, 3);
    EXPECT_EQ(ConvertPic(dir.File("wide.jpg").c_str(), pic.data(), w, h), -1);
    EXPECT_FALSE(support::FileExists(dir.File("wide.jpg")));
    // Too small to convert: no file, and no success.
    EXPECT_EQ(ConvertPic(dir.File("tiny.jpg").c_str(), pic.data(), 1, 2), -1);
    EXPECT_FALSE(support::FileExists(dir.File("tiny.jpg")));
    // And the next snapshot works.
    std::vector<uint8_t> small = media_test::MakeFlat(16, 16, 1, 2, 3);
    EXPECT_EQ(SaveSnapshot(dir.File("ok").c_str(), small.data(), 16, 16), 0);
    EXPECT_TRUE(support::FileExists(dir.File("ok.jpg")));
}

// Hand-computed pixels: arithmetic shifts (rounding down, not towards zero)
// and clamping.
TEST(Snapshot, I420ToRGB24Values) {
    struct {
        uint8_t y, u, v, r, g, b;
    } cases[] = {
        {100, 150, 90, 46, 121, 139},  // -53.3 -> -54, -27.2 -> -28
        {0, 0, 0, 0, 136, 0},          // negative R and B clamp to 0
        {255, 255, 255, 255, 122, 255},
        {128, 128, 128, 128, 128, 128},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pic = media_test::MakeFlat(2, 2, c.y, c.u, c.v);
        uint8_t rgb[12];
        I420ToRGB24(pic.data(), 2, 2, rgb);
        for (int px = 0; px < 4; ++px) {
            EXPECT_EQ(rgb[px * 3], c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
            EXPECT_EQ(rgb[px * 3 + 1], c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
            EXPECT_EQ(rgb[px * 3 + 2], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        }
    }
}

}  // namespace
