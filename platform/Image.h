// Pictures: RGBA bitmaps of 8 bits per component with their layout, PNG
// and JPEG reading, PNG writing, and the few drawing calls of a bitmap
// context (filled rectangles and ellipses, a picture drawn into a
// rectangle). Row 0 is the top row; coordinates are pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Views.h"

namespace platform {

// How the fourth byte of each pixel is read.
enum class AlphaMode {
    PremultipliedLast,  // R G B A with colour already multiplied by alpha (bitmap contexts)
    Last,               // R G B A, straight alpha (PNG files)
    NoneSkipLast,       // R G B x, opaque; the fourth byte is ignored (JPEG files)
};

struct ImageLayout {
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;  // at least width x 4
    AlphaMode alpha = AlphaMode::PremultipliedLast;
};

// Pictures larger than this are refused by the decoders and constructors.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

class Image {
public:
    Image() = default;  // the empty picture
    // A transparent (zeroed) picture with rows of width x 4 bytes; empty
    // when a side is not positive or the picture would be too large.
    Image(int width, int height, AlphaMode alpha = AlphaMode::PremultipliedLast);
    // A picture over |bytes|; empty when the layout is impossible or the
    // bytes are fewer than bytesPerRow x height.
    Image(const ImageLayout& layout, std::vector<uint8_t> bytes);

    bool Empty() const { return layout_.width == 0; }
    int Width() const { return layout_.width; }
    int Height() const { return layout_.height; }
    size_t BytesPerRow() const { return layout_.bytesPerRow; }
    AlphaMode Alpha() const { return layout_.alpha; }
    const ImageLayout& Layout() const { return layout_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t>& MutableBytes() { return bytes_; }
    const uint8_t* Row(int y) const { return bytes_.data() + static_cast<size_t>(y) * layout_.bytesPerRow; }
    uint8_t* MutableRow(int y) { return bytes_.data() + static_cast<size_t>(y) * layout_.bytesPerRow; }

    struct Rgba {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    };
    // The four bytes of a pixel as stored.
    Rgba At(int x, int y) const;
    // The pixel premultiplied, whatever the layout (opaque: alpha 255).
    Rgba Premultiplied(int x, int y) const;

private:
    ImageLayout layout_;
    std::vector<uint8_t> bytes_;
};

// PNG (any colour type, as straight RGBA) or JPEG (as opaque RGBx),
// chosen by the leading bytes; nullopt for anything else or broken data.
std::optional<Image> DecodeImage(std::string_view bytes);
std::optional<Image> DecodePng(std::string_view bytes);
std::optional<Image> DecodeJpeg(std::string_view bytes);
// An RGBA PNG (RGB for an opaque picture); nullopt for the empty picture.
std::optional<std::string> EncodePng(const Image& image);
// A baseline JPEG of |quality| 1-100 (transparency drawn over black);
// nullopt for the empty picture.
std::optional<std::string> EncodeJpeg(const Image& image, int quality);

// A shape of a fill: a rectangle, or the ellipse inscribed in it.
struct FillShape {
    Rect rect;
    bool ellipse = false;
};

// Fills the union of |shapes| with |color| over |image| (source over,
// edges anti-aliased by their pixel coverage). Shapes should not overlap:
// their coverages add up.
void FillShapes(Image& image, const std::vector<FillShape>& shapes, Color color);
// Draws |src| stretched into |dest| over |image| (source over, bilinear).
void DrawImage(Image& image, const Image& src, Rect dest);

// The side of the box a blur of |amount| averages over: amount x 40 made
// odd (amounts outside 0-1 count as 0.5); 0.15 gives 7.
int BoxBlurSize(double amount);
// Every byte of every pixel becomes the rounded mean of that byte over the
// BoxBlurSize(amount) square around the pixel, the edge pixels repeated
// outside the picture. The layout stays; the empty picture stays empty.
Image BoxBlur(const Image& src, double amount);

}  // namespace platform
