// QR-code pictures (libqrencode: smallest version that fits, level L,
// 8-bit data, case-sensitive), drawn with a quiet zone of three modules on
// a transparent background, module row 0 at the top. The device about
// screen shows a serial number this way.
#pragma once

#include <qrencode.h>

#include <optional>
#include <string>

#include "platform/Image.h"

class QRCodeGenerator {
public:
    // A size x size picture with the dark modules in black; with |topImg|,
    // that picture drawn over the middle as a square of side
    // size x 35 / 240. nullopt for an empty text, a size below one pixel or
    // a failed encoding.
    static std::optional<platform::Image> qrImageForString(const std::string& text, int size,
                                                           const platform::Image* topImg);
    // The same with modules drawn as squares or circles by |pointType| and
    // |positionType| (see the styled drawQRCode), in |color| (black when
    // none).
    static std::optional<platform::Image> qrImageForString(const std::string& text, int size, int pointType,
                                                           int positionType,
                                                           std::optional<platform::Color> color);

    // Fills the dark modules of |code| as black squares of side
    // size / (width + 6), three modules in from each edge.
    static void drawQRCode(const QRcode* code, platform::Image& context, double size);
    // Position type 0: every module a square (point type 0) or a circle
    // (point type 1). Position type 1: squares (point type 0), or squares in
    // the three finder areas and circles elsewhere (point type 1). Any
    // other combination draws nothing. The colour's alpha is taken as 1.
    static void drawQRCode(const QRcode* code, platform::Image& context, double size, int pointType,
                           int positionType, std::optional<platform::Color> color);
};
