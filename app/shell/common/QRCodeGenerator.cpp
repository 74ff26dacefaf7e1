/*
 * Turns a text into a QR picture: Bitmap makes a transparent square, Encode gives the module
 * matrix, and drawQRCode paints the dark modules onto the square. Both forms of drawQRCode go
 * through Fill and so share the same geometry; they differ in the colour and in the callback that
 * picks a shape for each dark module. Light modules are never painted and stay transparent.
 */
#include "app/shell/common/QRCodeGenerator.h"

#include <memory>
#include <vector>

namespace {

// libqrencode allocates the code, so it has to be released with QRcode_free rather than delete.
// unique_ptr does not call the deleter for a null pointer.
struct QRcodeFree {
    void operator()(QRcode* c) const { QRcode_free(c); }
};
using QRcodePtr = std::unique_ptr<QRcode, QRcodeFree>;

QRcodePtr Encode(const std::string& text) {
    if (text.empty()) return nullptr;
    // The library takes a C string, so the text ends at its first zero byte. It returns null on
    // failure, which becomes an empty pointer that the callers test.
    return QRcodePtr(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
}

bool Dark(const QRcode* code, int row, int col) {
    // The matrix has one byte per module, row by row. Only the lowest bit means dark; the higher
    // bits describe the module's role and must be masked off.
    return code->data[row * code->width + col] & 1;
}

// The three finder areas: the top-left one seven modules deep, the other
// two eight.
bool InFinder(int row, int col, int w) {
    const bool top = row <= 6, left = col <= 6;
    // For a width of 21 the far areas start at 21 - 8 = 13. Their eighth line is the light
    // separator, which Fill skips, so it draws nothing extra.
    return (top && left) || (row >= w - 8 && left) || (top && col >= w - 8);
}

// A module's square: origin m x (index + 3) in single precision.
platform::Rect ModuleRect(float m, int row, int col) {
    const float x = m * static_cast<float>(col + 3);
    const float y = m * static_cast<float>(row + 3);
    return {x, y, m, m};
}

float ModuleSide(const QRcode* code, double size) {
    // The 6 is the quiet zone, three modules on each side, and must agree with the 3 in
    // ModuleRect. A size of 240 and a width of 21 give 240 / 27, about 8.89 pixels a module.
    return static_cast<float>(size / (code->width + 6));
}

// |shape|(row, col) gives 0 for nothing, 1 for a square, 2 for a circle.
template <typename Shape>
void Fill(const QRcode* code, platform::Image& context, double size, platform::Color color, Shape shape) {
    const float m = ModuleSide(code, size);
    std::vector<platform::FillShape> shapes;
    for (int r = 0; r < code->width; ++r)
        for (int c = 0; c < code->width; ++c) {
            // The callback is asked about dark modules only.
            if (!Dark(code, r, c)) continue;
            const int s = shape(r, c);
            if (s) shapes.push_back({ModuleRect(m, r, c), s == 2});
        }
    platform::FillShapes(context, shapes, color);
}

std::optional<platform::Image> Bitmap(int size) {
    if (size < 1) return std::nullopt;
    platform::Image img(size, size);  // premultiplied, transparent
    if (img.Empty()) return std::nullopt;
    return img;
}

}  // namespace

std::optional<platform::Image> QRCodeGenerator::qrImageForString(const std::string& text, int size,
                                                                 const platform::Image* topImg) {
    if (text.empty()) return std::nullopt;
    auto img = Bitmap(size);
    if (!img) return std::nullopt;
    QRcodePtr code = Encode(text);
    if (!code) return std::nullopt;
    drawQRCode(code.get(), *img, size);
    if (topImg && !topImg->Empty()) {
        // The code is drawn first and the picture second, so that the picture covers the middle
        // modules.
        platform::Image framed(img->Width(), img->Height());
        platform::DrawImage(framed, *img,
                            {0, 0, static_cast<double>(img->Width()), static_cast<double>(img->Height())});
        // In a picture 240 wide the side is 35 and the corner lies at (240 - 35) / 2 = 102.5. A
        // larger share would hide more modules, and level L can restore only a few.
        const float d = static_cast<float>(img->Width() * 35.0 / 240.0);
        platform::DrawImage(framed, *topImg, {(img->Width() - d) / 2.0, (img->Height() - d) / 2.0, d, d});
        return framed;
    }
    return img;
}

std::optional<platform::Image> QRCodeGenerator::qrImageForString(const std::string& text, int size,
                                                                 int pointType, int positionType,
                                                                 std::optional<platform::Color> color) {
    if (text.empty()) return std::nullopt;
    auto img = Bitmap(size);
    if (!img) return std::nullopt;
    QRcodePtr code = Encode(text);
    if (!code) return std::nullopt;
    // An unsupported pointType or positionType still returns a picture, but a fully transparent
    // one.
    drawQRCode(code.get(), *img, size, pointType, positionType, color);
    return img;
}

void QRCodeGenerator::drawQRCode(const QRcode* code, platform::Image& context, double size) {
    if (!code || code->width <= 0) return;
    Fill(code, context, size, platform::Color::Black(), [](int, int) { return 1; });
}

void QRCodeGenerator::drawQRCode(const QRcode* code, platform::Image& context, double size, int pointType,
                                 int positionType, std::optional<platform::Color> color) {
    if (!code || code->width <= 0) return;
    platform::Color fill = platform::Color::Black();
    // Only red, green and blue are taken over, so a translucent colour is drawn opaque.
    if (color) fill = {color->r, color->g, color->b, 1};
    const int w = code->width;
    Fill(code, context, size, fill, [&](int r, int c) {
        if (pointType != 0 && pointType != 1) return 0;
        if (positionType == 0) return pointType == 0 ? 1 : 2;
        // With point type 1 and a width of 25, module (3, 3) is in a finder area and stays square,
        // while (12, 12) becomes a circle.
        if (positionType == 1) return (pointType == 0 || InFinder(r, c, w)) ? 1 : 2;
        return 0;
    });
}
