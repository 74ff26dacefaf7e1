// Pictures for the code-scanner tests: QR codes made by the qrencode tool
// (and read back with zbarimg, so a fixture is known good before the code
// under test reads it), an interleaved 2 of 5 bar code drawn here, and a
// picture placed on a larger white canvas.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/Image.h"

namespace scan_test {

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string RunText(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A QR code PNG of |text| written to |path| by qrencode; false when the tool failed.
inline bool QrPng(const std::string& text, const std::string& path) {
    return std::system(("qrencode -s 4 -m 4 -o " + Quote(path) + " " + Quote(text)).c_str()) == 0;
}

// What zbarimg reads in |path| (its raw texts, one a line).
inline std::string Zbarimg(const std::string& path) {
    return RunText("zbarimg -q --raw " + Quote(path) + " 2>/dev/null");
}

inline std::optional<platform::Image> LoadPicture(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return platform::DecodeImage(s.str());
}

inline platform::Image White(int w, int h) {
    platform::Image img(w, h);
    platform::FillShapes(img, {{{0, 0, double(w), double(h)}, false}}, platform::Color::White());
    return img;
}

// |pic| on a white canvas of |w| x |h| with its top left corner at (x, y).
inline platform::Image Place(const platform::Image& pic, int w, int h, int x, int y) {
    platform::Image canvas = White(w, h);
    platform::DrawImage(canvas, pic, {double(x), double(y), double(pic.Width()), double(pic.Height())});
    return canvas;
}

// An interleaved 2 of 5 bar code of an even number of digits: narrow 3,
// wide 9 pixels, quiet zones of 40 pixels, 80 pixels high.
inline platform::Image I25(const std::string& digits) {
    static const char* const kPattern[] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                           "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
    std::string seq = "nnnn";  // start: bar, space, bar, space
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        for (int k = 0; k < 5; k++) {
            seq += kPattern[digits[i] - '0'][k];
            seq += kPattern[digits[i + 1] - '0'][k];
        }
    seq += "wnn";  // stop: wide bar, space, bar
    int width = 80;
    for (char c : seq) width += c == 'w' ? 9 : 3;
    platform::Image img = White(width, 80);
    double x = 40;
    bool bar = true;
    for (char c : seq) {
        const double wpx = c == 'w' ? 9 : 3;
        if (bar) platform::FillShapes(img, {{{x, 0, wpx, 80}, false}}, platform::Color::Black());
        x += wpx;
        bar = !bar;
    }
    return img;
}

}  // namespace scan_test
