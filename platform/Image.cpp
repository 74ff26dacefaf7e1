/*
 * Decodes PNG and JPEG bytes into 8-bit, four-byte pixels, draws on them in memory and encodes
 * them again. Premultiplied colour is the common form: drawing converts a stored pixel to it,
 * blends, and converts back on storing, so a picture keeps its layout. The decoders check the size
 * before allocating pixels, and the Image constructor checks the layout again; a refused picture
 * is the empty one, with width 0. The JPEG calls share an error manager that turns libjpeg's fatal
 * errors into a longjmp, which dictates where their buffers live.
 */
#include "platform/Image.h"

#include <jpeglib.h>
#include <png.h>
#include <setjmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Sides come in as 64-bit values, so the decoders' unsigned 32-bit sizes cannot turn negative and
// the product cannot overflow once both sides are within the limit. The pixel cap is the tighter
// one for large pictures: 16384 x 4096 is exactly 2^26 and passes, 16384 x 4097 does not.
bool SizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// Adding 127 before dividing rounds to the nearest value: 150 x 200 gives 30127 / 255 = 118, where
// plain division gives 117.
uint8_t Mul255(unsigned a, unsigned b) {
    return static_cast<uint8_t>((a * b + 127) / 255);
}

// An opaque pixel gets alpha 255 whatever its ignored fourth byte holds, so that byte cannot make
// it blend as transparent.
Image::Rgba ToPremultiplied(Image::Rgba p, AlphaMode mode) {
    switch (mode) {
        case AlphaMode::PremultipliedLast:
            return p;
        case AlphaMode::Last:
            return {Mul255(p.r, p.a), Mul255(p.g, p.a), Mul255(p.b, p.a), p.a};
        case AlphaMode::NoneSkipLast:
            return {p.r, p.g, p.b, 255};
    }
    return p;
}

// Undoes ToPremultiplied up to rounding: 200 at alpha 128 premultiplies to 100 and comes back as
// (25500 + 64) / 128 = 199.
Image::Rgba FromPremultiplied(Image::Rgba p, AlphaMode mode) {
    switch (mode) {
        case AlphaMode::PremultipliedLast:
            return p;
        case AlphaMode::Last: {
            // At alpha 0 the colour is gone, and the division below would be by zero.
            if (p.a == 0) return {0, 0, 0, 0};
            auto un = [&](uint8_t c) {
                // The cap matters for a colour byte above its alpha: 200 at alpha 100 comes to
                // 510, which would wrap in a byte.
                return static_cast<uint8_t>(std::min<unsigned>(255, (c * 255u + p.a / 2) / p.a));
            };
            return {un(p.r), un(p.g), un(p.b), p.a};
        }
        case AlphaMode::NoneSkipLast:
            return {p.r, p.g, p.b, 255};
    }
    return p;
}

// The pixel must already be in the picture's own alpha mode and x and y inside the picture;
// nothing is checked here.
void Store(Image& img, int x, int y, Image::Rgba p) {
    uint8_t* q = img.MutableRow(y) + static_cast<size_t>(x) * 4;
    q[0] = p.r;
    q[1] = p.g;
    q[2] = p.b;
    q[3] = p.a;
}

// Source over in premultiplied floats (0..1) with a coverage factor.
void BlendOver(Image& img, int x, int y, const float src[4], float coverage) {
    // Uncovered pixels stay byte for byte as they were, spared the rounding of a trip through
    // premultiplied form.
    if (coverage <= 0) return;
    // Coverages summed over several shapes can pass 1, which could make the kept share below
    // negative.
    if (coverage > 1) coverage = 1;
    const Image::Rgba d = ToPremultiplied(img.At(x, y), img.Alpha());
    const float s[4] = {src[0] * coverage, src[1] * coverage, src[2] * coverage, src[3] * coverage};
    // The share of the old pixel that shows through. Opaque white at coverage 0.5 over opaque
    // black gives 127.5, rounded to 128, in the colours, and 127.5 + 255 x 0.5 = 255 in alpha.
    const float keep = 1.0f - s[3];
    auto ch = [&](uint8_t dv, float sv) {
        const float v = sv * 255.0f + dv * keep;
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    Store(img, x, y,
          FromPremultiplied({ch(d.r, s[0]), ch(d.g, s[1]), ch(d.b, s[2]), ch(d.a, s[3])}, img.Alpha()));
}

// Length of [a0, a1) inside [b0, b0 + 1).
double Overlap(double a0, double a1, double b0) {
    // The outer max turns the negative length of disjoint ranges into 0. For a span from 1.25 to
    // 3.5, pixel 1 gets 0.75, pixel 2 gets 1 and pixel 3 gets 0.5.
    return std::max(0.0, std::min(a1, b0 + 1) - std::max(a0, b0));
}

// ---- JPEG ----

struct JpegError {
    // Has to stay the first member: libjpeg holds a pointer to this part, and JpegFail casts it to
    // the whole struct to reach the jump buffer.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default one ends the process. The jump lands
// in the setjmp branch of the running decode or encode, which cleans up.
void JpegFail(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Replaces the default handler, which prints messages to stderr.
void JpegQuiet(j_common_ptr) {}

// Only plain values live in this frame: it is left by longjmp on errors.
// Returns false for data libjpeg refuses; |pixels| is then untouched.
bool DecodeJpegInto(const unsigned char* data, unsigned long size, ImageLayout* layout,
                    std::vector<uint8_t>* pixels) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.output_message = JpegQuiet;
    // Volatile because it changes after setjmp: an ordinary local would be indeterminate after the
    // jump, when the error branch frees it. Until the allocation it is null, which free accepts.
    unsigned char* volatile buf = nullptr;
    if (setjmp(err.jump)) {
        std::free(buf);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    // The header alone gives the size, so an oversized picture is turned away before its pixels
    // are allocated or decoded.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !SizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // This libjpeg-turbo format writes four bytes per pixel, so rows land in the Image layout
    // without repacking. It has to be set after the header is read, which picks a default, and
    // before decompression starts.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
    const size_t total = stride * cinfo.output_height;
    buf = static_cast<unsigned char*>(std::malloc(total));
    if (!buf) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // jpeg_read_scanlines advances output_scanline itself, which moves the row pointer and ends
    // the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = buf + static_cast<size_t>(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    layout->width = static_cast<int>(cinfo.output_width);
    layout->height = static_cast<int>(cinfo.output_height);
    layout->bytesPerRow = stride;
    layout->alpha = AlphaMode::NoneSkipLast;
    jpeg_destroy_decompress(&cinfo);
    // The vector is filled after the last libjpeg call, so no error jump can cut across its
    // allocation.
    pixels->assign(buf, buf + total);
    std::free(buf);
    return true;
}

}  // namespace

// A refused size returns before the members are set, so their defaults stand and Empty() is true.
Image::Image(int width, int height, AlphaMode alpha) {
    if (!SizeAllowed(width, height)) return;
    layout_ = {width, height, static_cast<size_t>(width) * 4, alpha};
    bytes_.assign(layout_.bytesPerRow * height, 0);
}

Image::Image(const ImageLayout& layout, std::vector<uint8_t> bytes) {
    if (!SizeAllowed(layout.width, layout.height)) return;
    if (layout.bytesPerRow < static_cast<size_t>(layout.width) * 4) return;
    // Rows may be padded, but this cap keeps bytesPerRow x height at or below 2^31, so the product
    // in the next check cannot overflow. Surplus bytes are accepted and kept.
    if (layout.bytesPerRow > static_cast<size_t>(kMaxImageSide) * 8) return;
    if (bytes.size() < layout.bytesPerRow * layout.height) return;
    layout_ = layout;
    bytes_ = std::move(bytes);
}

// There is no bounds check: x and y must lie inside a picture that is not empty.
Image::Rgba Image::At(int x, int y) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

Image::Rgba Image::Premultiplied(int x, int y) const {
    return ToPremultiplied(At(x, y), layout_.alpha);
}

std::optional<Image> DecodeImage(std::string_view bytes) {
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePng(bytes);
    // The casts matter where char is signed: a 0xFF byte would otherwise compare as -1.
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xD8 && static_cast<uint8_t>(bytes[2]) == 0xFF)
        return DecodeJpeg(bytes);
    return std::nullopt;
}

std::optional<Image> DecodePng(std::string_view bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng's simplified interface wants the struct zeroed and its version set before the first
    // call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    if (!SizeAllowed(png.width, png.height)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // Set between the two read calls, this makes libpng convert the source, such as palette, grey
    // or 16-bit data, to 8-bit straight RGBA; hence AlphaMode::Last in the layout.
    png.format = PNG_FORMAT_RGBA;
    ImageLayout layout{static_cast<int>(png.width), static_cast<int>(png.height), size_t{png.width} * 4,
                       AlphaMode::Last};
    std::vector<uint8_t> pixels(layout.bytesPerRow * layout.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), static_cast<png_int_32>(layout.bytesPerRow),
                               nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return Image(layout, std::move(pixels));
}

std::optional<Image> DecodeJpeg(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    ImageLayout layout;
    // The vector is owned here, outside the frame that an error jump leaves.
    std::vector<uint8_t> pixels;
    if (!DecodeJpegInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &layout, &pixels))
        return std::nullopt;
    return Image(layout, std::move(pixels));
}

std::optional<std::string> EncodePng(const Image& image) {
    if (image.Empty()) return std::nullopt;
    const bool opaque = image.Alpha() == AlphaMode::NoneSkipLast;
    const int channels = opaque ? 3 : 4;
    const size_t stride = static_cast<size_t>(image.Width()) * channels;
    std::vector<uint8_t> rows(stride * image.Height());
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* out = rows.data() + stride * y;
        for (int x = 0; x < image.Width(); ++x) {
            // PNG needs straight alpha, and going through premultiplied form yields it from any of
            // the three modes. Fully transparent pixels come out as zeros; opaque ones keep their
            // colour exactly.
            const Image::Rgba p = FromPremultiplied(image.Premultiplied(x, y), AlphaMode::Last);
            *out++ = p.r;
            *out++ = p.g;
            *out++ = p.b;
            if (!opaque) *out++ = p.a;
        }
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.Width();
    png.height = image.Height();
    png.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without an output buffer this macro measures the encoded size; it applies the address
    // operators to png and size itself. The result is the capacity for the real write.
    if (!png_image_write_get_memory_size(png, size, 0, rows.data(), static_cast<png_int_32>(stride), nullptr))
        return std::nullopt;
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rows.data(), static_cast<png_int_32>(stride),
                                   nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

void FillShapes(Image& image, const std::vector<FillShape>& shapes, Color color) {
    if (image.Empty() || shapes.empty()) return;
    const int w = image.Width(), h = image.Height();
    // Coverage is gathered over all shapes before any blending. Two rectangles that each cover
    // half of a pixel add up to 1; blending them in turn would leave a seam at 0.75.
    std::vector<float> cover(static_cast<size_t>(w) * h, 0.0f);
    for (const FillShape& s : shapes) {
        const double x0 = s.rect.x, y0 = s.rect.y, x1 = s.rect.MaxX(), y1 = s.rect.MaxY();
        // Written as negations so that NaN edges are skipped along with empty and inverted
        // rectangles. It also keeps the ellipse radii above zero.
        if (!(x1 > x0) || !(y1 > y0)) continue;
        // The bounds grow to whole pixels and are cut to the picture; a shape wholly outside
        // leaves an empty range.
        const int px0 = std::max(0, static_cast<int>(std::floor(x0)));
        const int py0 = std::max(0, static_cast<int>(std::floor(y0)));
        const int px1 = std::min(w, static_cast<int>(std::ceil(x1)));
        const int py1 = std::min(h, static_cast<int>(std::ceil(y1)));
        for (int y = py0; y < py1; ++y) {
            for (int x = px0; x < px1; ++x) {
                double c;
                if (!s.ellipse) {
                    c = Overlap(x0, x1, x) * Overlap(y0, y1, y);
                } else {
                    // 4 x 4 samples of the pixel against the inscribed ellipse.
                    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                    const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
                    int in = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel, scaled so that
                            // the ellipse becomes the unit circle. Ten hits of 16 give a coverage
                            // of 0.625.
                            const double dx = (x + (sx + 0.5) / 4 - cx) / rx;
                            const double dy = (y + (sy + 0.5) / 4 - cy) / ry;
                            if (dx * dx + dy * dy <= 1) ++in;
                        }
                    c = in / 16.0;
                }
                cover[static_cast<size_t>(y) * w + x] += static_cast<float>(c);
            }
        }
    }
    // The colour is multiplied by its alpha here because BlendOver expects premultiplied input.
    const float a = static_cast<float>(std::clamp(color.a, 0.0, 1.0));
    const float src[4] = {static_cast<float>(std::clamp(color.r, 0.0, 1.0)) * a,
                          static_cast<float>(std::clamp(color.g, 0.0, 1.0)) * a,
                          static_cast<float>(std::clamp(color.b, 0.0, 1.0)) * a, a};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) BlendOver(image, x, y, src, cover[static_cast<size_t>(y) * w + x]);
}

void DrawImage(Image& image, const Image& src, Rect dest) {
    if (image.Empty() || src.Empty() || !(dest.width > 0) || !(dest.height > 0)) return;
    const int w = image.Width(), h = image.Height();
    const double x0 = dest.x, y0 = dest.y, x1 = dest.MaxX(), y1 = dest.MaxY();
    const int px0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int py0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int px1 = std::min(w, static_cast<int>(std::ceil(x1)));
    const int py1 = std::min(h, static_cast<int>(std::ceil(y1)));
    const double sx = src.Width() / dest.width, sy = src.Height() / dest.height;
    for (int y = py0; y < py1; ++y) {
        // Maps pixel centre to pixel centre, hence the halves. Two source rows drawn 4 high give
        // -0.25, 0.25, 0.75 and 1.25, clamped to 0 and 1 at the ends, so the edge rows repeat
        // instead of reading outside.
        const double v = std::clamp((y + 0.5 - y0) * sy - 0.5, 0.0, src.Height() - 1.0);
        const int v0 = static_cast<int>(v);
        const int v1 = std::min(v0 + 1, src.Height() - 1);
        const double fv = v - v0;
        const double cy = Overlap(y0, y1, y);
        for (int x = px0; x < px1; ++x) {
            const double u = std::clamp((x + 0.5 - x0) * sx - 0.5, 0.0, src.Width() - 1.0);
            const int u0 = static_cast<int>(u);
            const int u1 = std::min(u0 + 1, src.Width() - 1);
            const double fu = u - u0;
            // Interpolating premultiplied values keeps the hidden colour of transparent pixels
            // from bleeding into their neighbours.
            const Image::Rgba p00 = src.Premultiplied(u0, v0), p10 = src.Premultiplied(u1, v0);
            const Image::Rgba p01 = src.Premultiplied(u0, v1), p11 = src.Premultiplied(u1, v1);
            auto lerp = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
                const double top = a + (b - a) * fu, bottom = c + (d - c) * fu;
                return static_cast<float>((top + (bottom - top) * fv) / 255.0);
            };
            const float s[4] = {lerp(p00.r, p10.r, p01.r, p11.r), lerp(p00.g, p10.g, p01.g, p11.g),
                                lerp(p00.b, p10.b, p01.b, p11.b), lerp(p00.a, p10.a, p01.a, p11.a)};
            BlendOver(image, x, y, s, static_cast<float>(Overlap(x0, x1, x) * cy));
        }
    }
}

std::optional<std::string> EncodeJpeg(const Image& image, int quality) {
    if (image.Empty()) return std::nullopt;
    // The output buffer lives in memory that a failed jump leaves valid.
    struct Out {
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        ~Out() { std::free(bytes); }
    };
    auto out = std::make_unique<Out>();
    // Built before setjmp, so that an error jump does not skip its destructor.
    std::vector<uint8_t> row(static_cast<size_t>(image.Width()) * 3);
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.output_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows this buffer itself; the pointer and size are final only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out->bytes, &out->size);
    cinfo.image_width = static_cast<JDIMENSION>(image.Width());
    cinfo.image_height = static_cast<JDIMENSION>(image.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 0 becomes 1 and 150 becomes 100. TRUE limits the quantisation tables to baseline
    // values.
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < image.Width(); x++) {
            // Premultiplied colour is what the pixel looks like over black: 200 at alpha 128 is
            // written as 100.
            const Image::Rgba px = image.Premultiplied(x, y);
            row[static_cast<size_t>(x) * 3] = px.r;
            row[static_cast<size_t>(x) * 3 + 1] = px.g;
            row[static_cast<size_t>(x) * 3 + 2] = px.b;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::string(reinterpret_cast<const char*>(out->bytes), out->size);
}

}  // namespace platform
