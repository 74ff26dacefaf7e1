// Pictures: PNG and JPEG files made by the ffmpeg tool decode to what
// ffmpeg itself decodes; PNG writing round-trips; fills and drawing cover
// pixels by their area; single pictures of ffmpeg-made clips are the
// frames ffmpeg decodes there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/AssetImage.h"
#include "platform/Image.h"
#include "support/TempDir.h"

namespace {

using platform::AlphaMode;
using platform::Image;

bool Ffmpeg(const std::string& args) {
    const std::string cmd = "ffmpeg -v error -y " + args + " </dev/null";
    return std::system(cmd.c_str()) == 0;
}

class ImageTest : public ::testing::Test {
protected:
    // The fixture file and ffmpeg's own RGBA decoding of it.
    void Make(const std::string& name, const std::string& makeArgs) {
        file_ = dir_.File(name);
        ASSERT_TRUE(Ffmpeg(makeArgs + " '" + file_ + "'"));
        const std::string raw = dir_.File(name + ".rgba");
        ASSERT_TRUE(Ffmpeg("-i '" + file_ + "' -f rawvideo -pix_fmt rgba '" + raw + "'"));
        bytes_ = support::ReadFile(file_);
        want_ = support::ReadFile(raw);
    }
    support::TempDir dir_;
    std::string file_, bytes_, want_;
};

TEST_F(ImageTest, PngWithAlphaDecodesAsFfmpegDoes) {
    Make("a.png",
         "-f lavfi -i color=black:s=37x21,format=rgba -vf 'geq=r=X*6:g=Y*10:b=128:a=X*7' -frames:v 1");
    auto img = platform::DecodeImage(bytes_);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width(), 37);
    EXPECT_EQ(img->Height(), 21);
    EXPECT_EQ(img->Alpha(), AlphaMode::Last);
    ASSERT_EQ(want_.size(), size_t{37 * 21 * 4});
    for (int y = 0; y < 21; ++y)
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(img->Row(y)), 37 * 4),
                  want_.substr(y * 37 * 4, 37 * 4))
            << "row " << y;
}

TEST_F(ImageTest, JpegDecodesCloseToFfmpeg) {
    Make("a.jpg", "-f lavfi -i testsrc=size=64x48 -pix_fmt yuvj444p -q:v 2 -frames:v 1");
    auto img = platform::DecodeImage(bytes_);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width(), 64);
    EXPECT_EQ(img->Height(), 48);
    EXPECT_EQ(img->Alpha(), AlphaMode::NoneSkipLast);
    ASSERT_EQ(want_.size(), size_t{64 * 48 * 4});
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const int got = img->Row(y)[x * 4 + c];
                const int want = static_cast<uint8_t>(want_[(y * 64 + x) * 4 + c]);
                worst = std::max(worst, std::abs(got - want));
            }
    // Two decoders' IDCT and colour conversion round differently.
    EXPECT_LE(worst, 6);
}

TEST_F(ImageTest, BrokenAndForeignBytesAreRefused) {
    Make("b.png", "-f lavfi -i testsrc=size=16x16 -frames:v 1");
    EXPECT_FALSE(platform::DecodeImage(""));
    EXPECT_FALSE(platform::DecodeImage("GIF89a......"));
    EXPECT_FALSE(platform::DecodeImage(bytes_.substr(0, bytes_.size() / 2)));
    EXPECT_FALSE(platform::DecodeImage("\xFF\xD8\xFF\xE0 not really a jpeg"));
    std::string corrupt = bytes_;
    corrupt[20] ^= 0x55;  // inside IHDR: the CRC no longer matches
    EXPECT_FALSE(platform::DecodePng(corrupt));
}

uint32_t Crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

TEST(Image, TooLargeADeclaredSizeIsRefusedBeforeDecoding) {
    // A valid PNG head declaring 20000 x 20000 pixels, nothing behind it.
    const std::string ihdr("IHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0", 17);
    const uint32_t crc = Crc32(ihdr);
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    png += ihdr;
    for (int i = 3; i >= 0; --i) png += static_cast<char>(crc >> (8 * i));
    EXPECT_FALSE(platform::DecodePng(png));
    EXPECT_FALSE(Image(16384, 1).Empty());
    EXPECT_TRUE(Image(16385, 1).Empty());
    EXPECT_TRUE(Image(8193, 8193).Empty());  // more pixels than allowed
    EXPECT_TRUE(Image(0, 5).Empty());
}

TEST(Image, PngRoundTripKeepsStraightAlphaAndUnpremultiplies) {
    Image img(3, 2);  // premultiplied
    uint8_t* p = img.MutableRow(0);
    p[0] = 100, p[1] = 50, p[2] = 0, p[3] = 200;  // straight (128, 64, 0, 200)
    img.MutableRow(1)[8 + 3] = 255;               // opaque black at (2, 1)
    auto png = platform::EncodePng(img);
    ASSERT_TRUE(png);
    auto back = platform::DecodePng(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->At(0, 0), (Image::Rgba{128, 64, 0, 200}));
    EXPECT_EQ(back->At(2, 1), (Image::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(back->At(1, 1), (Image::Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(platform::EncodePng(Image()));
}

TEST(Image, FillsCoverPixelsByAreaWithoutSeams) {
    Image img(4, 4);
    // Two squares meeting at x = 1.5: the shared pixel column is covered
    // once, fully, not twice at half strength.
    platform::FillShapes(img, {{{0.5, 0, 1, 2}, false}, {{1.5, 0, 1, 2}, false}}, platform::Color::Black());
    EXPECT_EQ(img.At(0, 0).a, 128);
    EXPECT_EQ(img.At(1, 0).a, 255);
    EXPECT_EQ(img.At(2, 1).a, 128);
    EXPECT_EQ(img.At(3, 0).a, 0);
    EXPECT_EQ(img.At(1, 2).a, 0);
    // A circle covers its centre and leaves the square's corners.
    Image c(10, 10);
    platform::FillShapes(c, {{{0, 0, 10, 10}, true}}, platform::Color::RGB(255, 0, 0));
    EXPECT_EQ(c.At(5, 5), (Image::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(c.At(0, 0).a, 0);
    EXPECT_EQ(c.At(9, 9).a, 0);
}

TEST(Image, DrawImageStretchesOverTheDestination) {
    Image src(2, 1, AlphaMode::NoneSkipLast);
    src.MutableRow(0)[0] = 255;  // red, blue
    src.MutableRow(0)[6] = 255;
    Image dst(8, 2);
    platform::DrawImage(dst, src, {0, 0, 8, 2});
    EXPECT_EQ(dst.At(0, 0), (Image::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(dst.At(7, 1), (Image::Rgba{0, 0, 255, 255}));
    const auto mid = dst.At(4, 0);  // between the two source pixels
    EXPECT_GT(mid.r, 0);
    EXPECT_GT(mid.b, 0);
    EXPECT_EQ(mid.a, 255);
    // Outside the destination nothing changes.
    Image part(4, 4);
    platform::DrawImage(part, src, {1, 1, 2, 2});
    EXPECT_EQ(part.At(0, 0).a, 0);
    EXPECT_EQ(part.At(3, 3).a, 0);
    EXPECT_EQ(part.At(1, 1).a, 255);
}

}  // namespace

namespace {

// Largest difference of a colour component between a picture and RGBA bytes.
int WorstDifference(const Image& img, const std::string& rgba) {
    int worst = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(img.Row(y)[x * 4 + c] -
                                                 static_cast<uint8_t>(rgba[(y * img.Width() + x) * 4 + c])));
    return worst;
}

}  // namespace

TEST_F(ImageTest, VideoPictureIsTheKeyFrameAtOrBeforeTheTime) {
    // 2 s at 10 pictures a second: a key frame every 5 pictures (with B-frames), and the upload
    // scenario's clip (one key frame, no B-frames; its thumbnail at 1 s is the whole first
    // picture, as ffmpeg decodes it).
    struct Clip {
        const char* name;
        const char* encode;
        int width, height;
    } clips[] = {
        {"gop5.mp4", "-f lavfi -i testsrc2=size=64x48:rate=10 -t 2 -c:v libx264 -g 5 -pix_fmt yuv420p", 64,
         48},
        {"fast.mp4",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast",
         160, 120},
    };
    struct Case {
        const char* clip;
        double seconds;
        int frame;
    } cases[] = {{"gop5.mp4", 0, 0},  {"gop5.mp4", 1.0, 10}, {"gop5.mp4", 1.25, 10}, {"gop5.mp4", 0.49, 0},
                 {"gop5.mp4", -3, 0}, {"gop5.mp4", 60, 15},  {"fast.mp4", 1.0, 0},   {"fast.mp4", 0, 0}};
    for (const Clip& c : clips) ASSERT_TRUE(Ffmpeg(std::string(c.encode) + " '" + dir_.File(c.name) + "'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " at " + std::to_string(c.seconds));
        const Clip& clip = *std::find_if(std::begin(clips), std::end(clips),
                                         [&](const Clip& k) { return std::string(k.name) == c.clip; });
        const std::string path = dir_.File(c.clip);
        const std::string raw = dir_.File(std::string(c.clip) + std::to_string(c.frame) + ".rgba");
        ASSERT_TRUE(Ffmpeg("-i '" + path + "' -vf \"select=eq(n\\," + std::to_string(c.frame) +
                           ")\" -frames:v 1 -f rawvideo -pix_fmt rgba '" + raw + "'"));
        auto img = platform::CopyImageAtTime(path, c.seconds);
        ASSERT_TRUE(img);
        ASSERT_EQ(img->Width(), clip.width);
        ASSERT_EQ(img->Height(), clip.height);
        EXPECT_EQ(img->Row(10)[3], 255);
        // Chroma upsampling of the two converters rounds differently.
        EXPECT_LE(WorstDifference(*img, support::ReadFile(raw)), 12);
    }
}

TEST_F(ImageTest, VideoPictureFollowsTheTrackRotationAsFfmpegShowsIt) {
    const std::string plain = dir_.File("plain.mp4"), turned = dir_.File("turned.mp4");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p '" + plain + "'"));
    ASSERT_TRUE(Ffmpeg("-i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + turned + "'"));
    const std::string raw = dir_.File("turned.rgba");
    ASSERT_TRUE(Ffmpeg("-i '" + turned + "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + raw + "'"));
    auto img = platform::CopyImageAtTime(turned, 1.0);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->Width(), 48);
    ASSERT_EQ(img->Height(), 64);
    EXPECT_LE(WorstDifference(*img, support::ReadFile(raw)), 12);
    auto asStored = platform::CopyImageAtTime(turned, 1.0, false);
    ASSERT_TRUE(asStored);
    EXPECT_EQ(asStored->Width(), 64);
}

TEST_F(ImageTest, BrokenOrMissingVideosGiveNoPicture) {
    const std::string clip = dir_.File("ok.mp4");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p '" + clip + "'"));
    const std::string whole = support::ReadFile(clip);
    const std::string cases[] = {whole.substr(0, whole.size() / 3), std::string(4096, '\x5a'), "",
                                 whole.substr(whole.size() / 2)};
    int i = 0;
    for (const std::string& bytes : cases) {
        const std::string path = dir_.File("bad" + std::to_string(i++) + ".mp4");
        support::WriteFile(path, bytes);
        EXPECT_FALSE(platform::CopyImageAtTime(path, 1.0)) << i;
    }
    EXPECT_FALSE(platform::CopyImageAtTime(dir_.File("none.mp4"), 1.0));
}

// A "video" whose bytes are an HLS playlist or an ffconcat list naming a
// local clip is no video: nothing it names is opened.
TEST_F(ImageTest, PlaylistsAndConcatListsNamingLocalFilesGiveNoPicture) {
    const std::string clip = dir_.File("clip.mp4"), seg = dir_.File("seg.ts");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p '" + clip + "'"));
    ASSERT_TRUE(Ffmpeg("-i '" + clip + "' -c copy -f mpegts '" + seg + "'"));
    ASSERT_TRUE(platform::CopyImageAtTime(clip, 0.5));
    const std::string hls = dir_.File("playlist.mp4"), concat = dir_.File("list.mp4");
    ASSERT_TRUE(support::WriteFile(
        hls, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg.ts\n#EXT-X-ENDLIST\n"));
    ASSERT_TRUE(support::WriteFile(concat, "ffconcat version 1.0\nfile 'clip.mp4'\n"));
    EXPECT_FALSE(platform::CopyImageAtTime(hls, 0.5));
    EXPECT_FALSE(platform::CopyImageAtTime(concat, 0.5));
}
