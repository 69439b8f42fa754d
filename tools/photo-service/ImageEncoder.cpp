/*
 * Encodes synthetic pictures in memory as JPEG, PNG and GIF, plus a large blank PNG. The tinted
 * encoders share TintOf, which turns a number into an RGB tint, and FillRow, which draws one row
 * of a diagonal gradient with a darker frame. The same tint and size therefore give the same
 * picture in each format. Each encoder returns the whole file as a string; the PNG and GIF
 * encoders throw std::runtime_error when their library reports a failure.
 */
#include "ImageEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace {

struct TTint {
    int R, G, B;
};

TTint TintOf(std::uint64_t tint) {
    // Each channel comes from one base-200 digit of the tint, plus 30, giving 30 to 229. For
    // example, tint 12345 gives R 145+30 = 175, G 61+30 = 91 and B 0+30 = 30.
    return {static_cast<int>(tint % 200) + 30, static_cast<int>((tint / 200) % 200) + 30,
            static_cast<int>((tint / 40000) % 200) + 30};
}

// One row of RGB: a diagonal gradient over the tint, with a darker frame so
// that the edges of the picture show.
void FillRow(unsigned char* row, int width, int height, int y, TTint tint) {
    // The frame is a fortieth of the shorter side, at least one pixel; 640 x 480 gives 12.
    const int frame = std::max(1, std::min(width, height) / 40);
    for (int x = 0; x < width; ++x) {
        // Shade averages the x and y fractions, from 0 at the top left to 255 at the bottom right.
        // The max(1, …) keeps a one-pixel side from dividing by zero.
        const int shade = (x * 255 / std::max(1, width - 1) + y * 255 / std::max(1, height - 1)) / 2;
        const bool edge = x < frame || y < frame || x >= width - frame || y >= height - frame;
        // Frame pixels get 64/255 of the tint, and inner pixels get between half and full tint.
        const int scale = edge ? 64 : 128 + shade / 2;
        row[3 * x + 0] = static_cast<unsigned char>(tint.R * scale / 255);
        row[3 * x + 1] = static_cast<unsigned char>(tint.G * scale / 255);
        row[3 * x + 2] = static_cast<unsigned char>(tint.B * scale / 255);
    }
}

} // namespace

std::string EncodeJpeg(int width, int height, std::uint64_t tint) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    const long pixels = static_cast<long>(width) * height;
    // Quality falls as the picture grows: above 2000000 pixels it is 20, above 300000 it is 50,
    // and otherwise 80. For example, 1600 x 1200 = 1920000 gives 50.
    jpeg_set_quality(&info, pixels > 2000000 ? 20 : pixels > 300000 ? 50 : 80, TRUE);
    info.dct_method = JDCT_IFAST;
    jpeg_start_compress(&info, TRUE);
    const TTint colours = TintOf(tint);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        FillRow(row.data(), width, height, static_cast<int>(info.next_scanline), colours);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed, and the buffer from
    // jpeg_mem_dest is then released with free.
    std::string file(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

std::string EncodePng(int width, int height, std::uint64_t tint) {
    const TTint colours = TintOf(tint);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        FillRow(pixels.data() + static_cast<std::size_t>(y) * width * 3, width, height, y, colours);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer, the call only reports the size needed. The second call writes the file,
    // and the resize trims it to the size actually written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("PNG encoding failed");
    std::string file(size, '\0');
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("PNG encoding failed");
    file.resize(size);
    return file;
}

namespace {

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

} // namespace

std::string EncodeGiantPng(int width, int height, bool interlaced) {
    std::string file;
    // Every row is zeros, so the picture is all black.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 0); // before the jump point below
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns nonzero when libpng jumps back here on an error. The structs are then
    // destroyed before throwing.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &file, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Rows of zeros, unfiltered and compressed at level 9, take little space however large the
    // dimensions are.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Adam7 needs seven passes and a plain image needs one. Each pass is given all height rows,
    // and libpng takes from each row the pixels that pass needs.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

namespace {

int AppendToString(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    // Returning the full length tells giflib that every byte was written.
    return length;
}

} // namespace

std::string EncodeGif(int width, int height, std::uint64_t tint) {
    // A palette of 256 shades of the tint; the gradient picks among them.
    const TTint colours = TintOf(tint);
    GifColorType palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<GifByteType>(colours.R * i / 255),
                      static_cast<GifByteType>(colours.G * i / 255),
                      static_cast<GifByteType>(colours.B * i / 255)};
    std::string file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, AppendToString, &error);
    if (!gif)
        throw std::runtime_error("GIF encoding failed");
    ColorMapObject* map = GifMakeMapObject(256, palette);
    // Writes the file as GIF89.
    EGifSetGifVersion(gif, true);
    // The screen uses colour resolution 8, background index 0 and the 256-entry global map; the
    // image is not interlaced and has no local map.
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3);
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = 0; ok && y < height; ++y) {
        FillRow(rgb.data(), width, height, y, colours);
        for (int x = 0; x < width; ++x) {
            // Rescales the tint's brightest channel of each pixel to 0–255, so that palette entry
            // i (tint × i / 255) comes closest to the pixel's shade.
            const int brightest = std::max({colours.R, colours.G, colours.B});
            const int channel = brightest == colours.R ? 0 : brightest == colours.G ? 1 : 2;
            line[static_cast<std::size_t>(x)] =
                static_cast<GifPixelType>(std::min(255, rgb[3 * x + channel] * 255 / std::max(1, brightest)));
        }
        ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
    }
    GifFreeMapObject(map);
    // The file is closed before ok is checked, so the handle is released on both paths before any
    // throw.
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok)
        throw std::runtime_error("GIF encoding failed");
    return file;
}
