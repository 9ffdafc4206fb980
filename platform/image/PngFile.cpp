#include "platform/image/PngFile.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace vantory {
namespace PngFile {

namespace {
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void noFlush(png_structp) {}
}  // namespace

namespace {
// Premultiplied BGRA to straight RGBA, one row.
void straightRow(const uint8_t* in, png_byte* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned a = in[3];
        auto straight = [a](unsigned c) -> png_byte {
            if (a == 255) return static_cast<png_byte>(c);
            if (a == 0) return 0;
            return static_cast<png_byte>(std::min(255u, (c * 255 + a / 2) / a));
        };
        out[0] = straight(in[2]);
        out[1] = straight(in[1]);
        out[2] = straight(in[0]);
        out[3] = static_cast<png_byte>(a);
    }
}
}  // namespace

Result<Bytes> encode(const PixelBuffer& pixels) {
    const int w = pixels.width(), h = pixels.height();
    if (w < 1 || h < 1 || !pixels.data()) return Error("There is no picture to save.");
    // One row at a time: a frame-sized copy would double what a snapshot costs. Allocated
    // first, since nothing below may throw past libpng's longjmp.
    std::vector<png_byte> row(static_cast<size_t>(w) * 4);
    Bytes out;
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return Error("The PNG encoder could not start.");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return Error("The picture could not be encoded as PNG.");
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The rasters are sRGB: say so, with the gAMA and cHRM that readers without sRGB support use.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        straightRow(pixels.row(y), row.data(), w);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Status write(const PixelBuffer& pixels, const std::string& path) {
    auto bytes = encode(pixels);
    if (!bytes) return bytes.error();
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace PngFile
}  // namespace vantory
