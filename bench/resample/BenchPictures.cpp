/*
 * Builds a fixed 24-bit test picture and encodes it to JPEG through libjpeg's in-memory
 * destination. PhotoLike seeds its generator with a constant, so the same size always yields the
 * same bytes. WriteJpeg compresses the whole picture into a heap buffer first, then writes that
 * buffer to the file in one call.
 */
#include "BenchPictures.h"

#include <QFile>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace BenchPictures {

TBitmap PhotoLike(int width, int height) {
    TBitmap picture(width, height, TPixelFormat::pf24bit);
    // The fixed seed makes the noise, and so the picture, identical on every call.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const double shade = 0.5 + 0.5 * std::sin(x * 0.003 + y * 0.002);
            const double texture = 20.0 * std::sin(x * 0.15) * std::cos(y * 0.11);
            for (int c = 0; c < 3; ++c) {
                // The range is 40 + 0 - 20 - 6 = 14 at the darkest to 40 + 150 * 1.0 + 20 + 6 =
                // 216 at the brightest (shade 1, c 2), so the clamp only guards the cast.
                const double v = 40.0 + 150.0 * shade * (0.6 + 0.2 * c) + texture + noise(random);
                row[x * 3 + c] = uchar(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return picture;
}

bool WriteJpeg(const TBitmap& picture, const QString& fileName, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width());
    info.image_height = JDIMENSION(picture.Height());
    info.input_components = 3;
    // Rows are handed to libjpeg unconverted, so the input colour space must match the bitmap's B,
    // G, R byte order.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is non-const, but it only reads input rows.
        JSAMPROW row = const_cast<uchar*>(picture.ScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the compressed data into buffer and sets size; the buffer outlives destroy
    // and is released by std::free below.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QFile file(fileName);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(reinterpret_cast<const char*>(buffer), qint64(size)) == qint64(size);
    std::free(buffer);
    return written;
}

} // namespace BenchPictures
