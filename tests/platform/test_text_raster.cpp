// Text drawn with the built-in bitmap font: only the text and background
// colours appear (the title bitmap thresholds them), the ink stays within
// the measured width and the glyph band, alignment moves it, characters
// keep their shapes, and the same label always gives the same pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Image.h"
#include "platform/TextRaster.h"

using namespace platform;

namespace {

struct Ink {
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1, count = 0;
};

Ink InkOf(const Image& im, Image::Rgba ink) {
    Ink r;
    for (int y = 0; y < im.Height(); y++)
        for (int x = 0; x < im.Width(); x++)
            if (im.At(x, y) == ink) {
                r.minX = std::min(r.minX, x), r.maxX = std::max(r.maxX, x);
                r.minY = std::min(r.minY, y), r.maxY = std::max(r.maxY, y);
                r.count++;
            }
    return r;
}

std::shared_ptr<Label> MakeLabel(const std::string& text, Font font, Rect frame,
                                 TextAlignment align = TextAlignment::Left) {
    auto l = std::make_shared<Label>(frame, text);
    l->SetFont(font);
    l->SetTextColor(Color::White());
    l->SetBackgroundColor(Color::Black());
    l->SetAlignment(align);
    return l;
}

const Image::Rgba kWhite{255, 255, 255, 255};
const Image::Rgba kBlack{0, 0, 0, 255};

TEST(TextRasterTest, TwoColoursWithinTheMeasuredBox) {
    struct Case {
        std::string text;
        Font font;
        double width;
        TextAlignment align;
    };
    const Case cases[] = {
        {"Door 2", Font::Bold(20), 96, TextAlignment::Left},
        {"Door 2", Font::Bold(20), 96, TextAlignment::Center},
        {"Door 2", Font::Bold(20), 96, TextAlignment::Right},
        {"abcdefghijklmnopqrstuvwxyz", Font::System(12), 160, TextAlignment::Left},
        {"前门 x", Font::Bold(17), 72, TextAlignment::Left},
        {"~!@#$%^&*()_+{}|:<>?", Font::System(20), 220, TextAlignment::Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(static_cast<int>(c.align)));
        const auto l = MakeLabel(c.text, c.font, {0, 0, c.width, 24}, c.align);
        const Image im = RenderLabel(*l);
        ASSERT_EQ(im.Width(), static_cast<int>(c.width));
        ASSERT_EQ(im.Height(), 24);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < im.Width(); x++) {
                const Image::Rgba p = im.At(x, y);
                EXPECT_TRUE(p == kWhite || p == kBlack) << x << "," << y;
            }
        const Ink ink = InkOf(im, kWhite);
        ASSERT_GT(ink.count, 0);
        const double tw = TextWidth(c.text, c.font);
        const double left = c.align == TextAlignment::Left     ? 0
                            : c.align == TextAlignment::Center ? (c.width - tw) / 2
                                                               : c.width - tw;
        EXPECT_GE(ink.minX, static_cast<int>(left));
        EXPECT_LE(ink.maxX, static_cast<int>(left + tw) + 1);
        // The glyph band: 0.25 to 0.95 em below the top of the centred line.
        const double top = (24 - 1.2 * c.font.size) / 2;
        EXPECT_GE(ink.minY, static_cast<int>(top + 0.25 * c.font.size));
        EXPECT_LE(ink.maxY, static_cast<int>(top + 0.95 * c.font.size));
        // The same label gives the same pixels.
        EXPECT_EQ(RenderLabel(*l).Bytes(), im.Bytes());
    }
}

// At 60 pixels an em (a 30-point font at scale 2) every glyph cell is 5
// pixels wide and 6 high: the cells' centres read the glyph back.
TEST(TextRasterTest, GlyphShapes) {
    struct Case {
        char ch;
        const char* rows[7];
    };
    const Case cases[] = {
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
        {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.ch));
        const auto l = MakeLabel(std::string(1, c.ch), Font::System(30), {0, 0, 15, 36});
        const Image im = RenderLabel(*l, 2);
        ASSERT_EQ(im.Width(), 30);
        // Line top (72 - 72) / 2 = 0; glyphs from 0.25 em = 15 px.
        for (int row = 0; row < 7; row++) {
            std::string got;
            for (int col = 0; col < 5; col++)
                got += im.At(col * 5 + 2, 15 + row * 6 + 3) == kWhite ? '#' : '.';
            EXPECT_EQ(got, c.rows[row]) << "row " << row;
        }
        EXPECT_EQ(InkOf(im, kWhite).maxX, 24) << "the sixth column is the gap";
    }
    // Bold glyphs are one pixel wider; other characters are open boxes 1 em wide.
    EXPECT_EQ(InkOf(RenderLabel(*MakeLabel("I", Font::Bold(20), {0, 0, 24, 24})), kWhite).maxX -
                  InkOf(RenderLabel(*MakeLabel("I", Font::System(20), {0, 0, 24, 24})), kWhite).maxX,
              1);
    const Ink box = InkOf(RenderLabel(*MakeLabel("门", Font::System(20), {0, 0, 24, 24})), kWhite);
    EXPECT_EQ(box.minX, 2);
    EXPECT_EQ(box.maxX, 17);
}

TEST(TextRasterTest, EmptyLabelsAndClearColours) {
    EXPECT_TRUE(RenderLabel(Label({0, 0, 0, 24}, "x")).Empty());
    Label clear({0, 0, 24, 24}, "");
    const Image im = RenderLabel(clear);
    ASSERT_FALSE(im.Empty());
    for (uint8_t b : im.Bytes()) ASSERT_EQ(b, 0) << "a clear background stays transparent";
    // Drawing off the picture is skipped.
    Image small(8, 8);
    DrawTextLine(small, "WWWW", Font::Bold(20), Color::White(), -30, -10);
    DrawTextLine(small, "WWWW", Font::Bold(20), Color::White(), 100, 100);
}

}  // namespace
