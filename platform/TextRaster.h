// Text drawn into pixels with the stand-in's own bitmap font, so that what a
// label shows can be turned into a picture without any system font: the
// same picture for the same label on every machine.
//
// The font has a 5 x 7 glyph for every printable ASCII character; any other
// character is drawn as an open box. Characters take the widths of the
// stand-in's text measure (TextWidth in platform/Views.h: 0.5 em an ASCII
// character, 0.55 em bold, 1 em any other), a line is 1.2 em high and the
// glyphs stand 0.25 em below its top, 0.7 em high. Bold glyphs are one pixel
// wider. Pixels are either the text colour or left alone (no smoothing).
// Main thread (labels are main-thread objects); the drawing calls themselves
// keep no state.
#pragma once

#include <string>

#include "platform/Image.h"
#include "platform/Views.h"

namespace platform {

// Draws one line of |text| at |scale| pixels per point with its left edge at
// |x| and the top of its line at |y| (pixels) in |color| (source over).
// Pixels outside the picture are skipped.
void DrawTextLine(Image& image, const std::string& text, const Font& font, Color color, double x, double y,
                  double scale = 1);

// The label as it shows, at |scale| pixels per point: its bounds filled with
// its background colour, then its text on one line in its font and colour,
// placed by its alignment and centred vertically. Premultiplied RGBA; empty
// when the label has no area.
Image RenderLabel(const Label& label, double scale = 1);

}  // namespace platform
