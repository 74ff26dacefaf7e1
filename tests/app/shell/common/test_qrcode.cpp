// QR pictures: zbarimg reads back what was encoded; modules, quiet zone and
// the centre picture sit where they belong; the module styles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/shell/common/QRCodeGenerator.h"
#include "platform/Image.h"
#include "support/TempDir.h"

namespace {

using platform::Image;

struct Symbol {
    explicit Symbol(const std::string& text)
        : code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1)) {}
    ~Symbol() { QRcode_free(code); }
    int Width() const { return code->width; }
    bool Dark(int r, int c) const { return code->data[r * code->width + c] & 1; }
    QRcode* code;
};

// What zbarimg reads in the picture, laid over white as a screen shows it.
std::string ZbarRead(const Image& qr) {
    Image shown(qr.Width(), qr.Height());
    platform::FillShapes(shown, {{{0, 0, double(qr.Width()), double(qr.Height())}, false}},
                         platform::Color::White());
    platform::DrawImage(shown, qr, {0, 0, double(qr.Width()), double(qr.Height())});
    support::TempDir dir;
    const std::string file = dir.File("qr.png");
    EXPECT_TRUE(support::WriteFile(file, *platform::EncodePng(shown)));
    std::string out;
    if (FILE* p = popen(("zbarimg --raw -q '" + file + "' 2>/dev/null").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(QRCode, ZbarReadsTheSerialBack) {
    for (const std::string serial : {"1234567890abcdef", "AbCdEf0123456789XyZ", "9a8b7c6d5e4f3a2b1c0d"}) {
        auto qr = QRCodeGenerator::qrImageForString(serial, 240, nullptr);
        ASSERT_TRUE(qr) << serial;
        EXPECT_EQ(qr->Width(), 240);
        EXPECT_EQ(qr->Height(), 240);
        EXPECT_EQ(ZbarRead(*qr), serial + "\n");
    }
    // With a centre picture the code still reads.
    Image logo(8, 8);
    platform::FillShapes(logo, {{{0, 0, 8, 8}, false}}, platform::Color::RGB(255, 0, 0));
    auto qr = QRCodeGenerator::qrImageForString("1234567890abcdef", 240, &logo);
    ASSERT_TRUE(qr);
    EXPECT_EQ(ZbarRead(*qr), "1234567890abcdef\n");
}

TEST(QRCode, ModulesAndQuietZone) {
    const std::string text = "1234567890abcdef";
    Symbol sym(text);
    ASSERT_EQ(sym.Width(), 21);
    auto qr = QRCodeGenerator::qrImageForString(text, 240, nullptr);
    ASSERT_TRUE(qr);
    const double m = 240.0 / 27;
    // The centre of every module, row 0 at the top: black where dark,
    // clear where light.
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) {
            const auto px = qr->At(static_cast<int>(m * (c + 3.5)), static_cast<int>(m * (r + 3.5)));
            const Image::Rgba want = sym.Dark(r, c) ? Image::Rgba{0, 0, 0, 255} : Image::Rgba{0, 0, 0, 0};
            ASSERT_EQ(px, want) << r << "," << c;
        }
    // The quiet zone: three modules of nothing on every side.
    const int q = static_cast<int>(std::floor(3 * m));
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x)
            if (x < q || y < q || x >= 240 - q || y >= 240 - q) {
                ASSERT_EQ(qr->At(x, y).a, 0) << x << "," << y;
            }
}

TEST(QRCode, CentrePictureIsASquareOf35On240) {
    Image logo(5, 5);
    platform::FillShapes(logo, {{{0, 0, 5, 5}, false}}, platform::Color::RGB(255, 0, 0));
    auto qr = QRCodeGenerator::qrImageForString("1234567890abcdef", 240, &logo);
    ASSERT_TRUE(qr);
    // d = 35 at (102.5, 102.5): pixels 103-136 are wholly red.
    for (int v : {103, 120, 136}) {
        EXPECT_EQ(qr->Premultiplied(v, 120), (Image::Rgba{255, 0, 0, 255})) << v;
        EXPECT_EQ(qr->Premultiplied(120, v), (Image::Rgba{255, 0, 0, 255})) << v;
    }
    for (int v : {101, 138}) {
        EXPECT_EQ(qr->Premultiplied(v, 120).r, 0) << v;
        EXPECT_EQ(qr->Premultiplied(120, v).r, 0) << v;
    }
    // Half of the edge pixel is covered.
    EXPECT_NEAR(qr->Premultiplied(137, 120).r, 128, 2);
}

TEST(QRCode, NothingForEmptyTextOrSize) {
    EXPECT_FALSE(QRCodeGenerator::qrImageForString("", 240, nullptr));
    EXPECT_FALSE(QRCodeGenerator::qrImageForString("", 240, 0, 0, std::nullopt));
    EXPECT_FALSE(QRCodeGenerator::qrImageForString("abc", 0, nullptr));
    EXPECT_FALSE(QRCodeGenerator::qrImageForString("abc", -5, 1, 1, std::nullopt));
    // More than a symbol can hold: the encoder fails.
    EXPECT_FALSE(QRCodeGenerator::qrImageForString(std::string(3000, '\x7f'), 240, nullptr));
}

// Module styles at 20 pixels per module: a square fills its corner pixel,
// a circle leaves it clear.
class Styles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sym_.Width(), 21);
        // A dark module outside the finder areas.
        for (int r = 9; r < 21 && other_.first < 0; ++r)
            for (int c = 9; c < 21; ++c)
                if (sym_.Dark(r, c)) {
                    other_ = {r, c};
                    break;
                }
        ASSERT_GE(other_.first, 0);
    }
    std::optional<Image> Draw(int point, int position, std::optional<platform::Color> color = std::nullopt) {
        return QRCodeGenerator::qrImageForString(text_, kSize, point, position, color);
    }
    // Top-left corner pixel and centre pixel of a module.
    static Image::Rgba Corner(const Image& img, int r, int c) { return img.At(20 * (c + 3), 20 * (r + 3)); }
    static Image::Rgba Centre(const Image& img, int r, int c) {
        return img.At(20 * (c + 3) + 10, 20 * (r + 3) + 10);
    }
    static bool Blank(const Image& img) {
        for (uint8_t b : img.Bytes())
            if (b) return false;
        return true;
    }

    static constexpr int kSize = 27 * 20;
    const std::string text_ = "1234567890abcdef";
    Symbol sym_{text_};
    std::pair<int, int> other_{-1, -1};
};

TEST_F(Styles, PointAndPositionTypes) {
    const auto [r, c] = other_;
    const int w = sym_.Width();
    struct Case {
        int point, position;
        bool finderSquare, otherSquare;
    } cases[] = {
        {0, 0, true, true},
        {1, 0, false, false},
        {0, 1, true, true},
        {1, 1, true, false},
    };
    for (const auto& k : cases) {
        auto img = Draw(k.point, k.position);
        ASSERT_TRUE(img);
        SCOPED_TRACE("point " + std::to_string(k.point) + " position " + std::to_string(k.position));
        // Corners of the three finders' outer dark modules.
        for (auto [fr, fc] : {std::pair{0, 0}, std::pair{w - 7, 0}, std::pair{0, w - 7}}) {
            EXPECT_EQ(Centre(*img, fr, fc).a, 255);
            EXPECT_EQ(Corner(*img, fr, fc).a, k.finderSquare ? 255 : 0) << fr << "," << fc;
        }
        EXPECT_EQ(Centre(*img, r, c).a, 255);
        EXPECT_EQ(Corner(*img, r, c).a, k.otherSquare ? 255 : 0);
    }
    for (auto [point, position] : {std::pair{0, 2}, std::pair{1, -1}, std::pair{2, 0}, std::pair{-1, 1}}) {
        auto img = Draw(point, position);
        ASSERT_TRUE(img);
        EXPECT_TRUE(Blank(*img)) << point << "/" << position;
    }
}

TEST_F(Styles, ColourIsDrawnOpaque) {
    auto img = Draw(0, 0, platform::Color{1, 0, 0, 0.3});
    ASSERT_TRUE(img);
    EXPECT_EQ(Centre(*img, 0, 0), (Image::Rgba{255, 0, 0, 255}));
    auto black = Draw(1, 1);
    EXPECT_EQ(Centre(*black, 0, 0), (Image::Rgba{0, 0, 0, 255}));
}

}  // namespace
